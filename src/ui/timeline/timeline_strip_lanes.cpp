#include "ui/timeline/timeline_strip.h"

#include "review/kept_ranges_lookup.h"
#include "review/review_state.h"
#include "review/timecode.h"
#include "review/waveform_store.h"
#include "ui/kit/icons.h"
#include "ui/kit/motion.h"
#include "ui/kit/theme.h"
#include "ui/review/player/player_controller.h"
#include "ui/timeline/thumbnail_store.h"

#include <QAbstractScrollArea>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace kavri {

using namespace timeline;

namespace {

// Painting reaches this far past the viewport, so rounded ends of clipped
// shapes stay outside it.
constexpr double kBleed = 12;
// Narrower blocks are drawn as plain rectangles.
constexpr double kNarrowBlock = 2 * kBlockRadius + 2;

// A rectangle on whole pixels, at least one wide.
QRect pixelRect(const QRectF& r)
{
    const int left = int(std::floor(r.left()));
    const int right = std::max(left + 1, int(std::lround(r.right())));
    return QRect(left, int(std::lround(r.top())), right - left, int(std::lround(r.height())));
}

QColor removedGapColor(const Block& b, const Transcript& t)
{
    // A gap no removed segment lies under has no reason: it takes its source's colour.
    return b.cutReason ? Theme::cutColor(*b.cutReason) : Theme::toQColor(t.color(b.sourceID));
}

// Rows of one band of a lane. Qt hands the spans of one antialiased shape
// to its fill threads once they pass about a hundred; a narrow block is
// three spans a row, so a lane-high one would wake the threads for a few
// pixels, several times per block, which costs far more than the pixels
// when a zoomed-out lane shows dozens of blocks. Drawn band by band, each
// shape stays under that and is filled at once.
constexpr double kBandRows = 16;

// Runs `draw` once per band of `lane`, clipped to that band.
template <typename Draw>
void inBands(QPainter& p, const QRectF& lane, double fromX, double toX, const Draw& draw)
{
    for (double y = lane.top(); y < lane.bottom(); y += kBandRows) {
        p.save();
        p.setClipRect(QRectF(fromX - kBleed, y, toX - fromX + 2 * kBleed, std::min(kBandRows, lane.bottom() - y)),
                      Qt::IntersectClip);
        draw();
        p.restore();
    }
}

// A horizontal stretch clamped to the painted part, in view pixels.
QRectF clampedRect(double x0, double y, double w, double h, double fromX, double toX)
{
    const double l = std::max(x0, fromX - kBleed);
    const double r = std::min(x0 + w, toX + kBleed);
    return QRectF(l, y, std::max(r - l, 0.0), h);
}

} // namespace

// ---- painting --------------------------------------------------------------

std::optional<QImage> TimelineStrip::shownFrame(const ShownTile& tile) const
{
    for (const auto* frames : {&m_shownFrames, &m_earlierFrames}) {
        const auto it = frames->constFind(tile);
        if (it != frames->constEnd()) return *it;
    }
    return std::nullopt;
}

void TimelineStrip::fadeIn(const ShownTile& tile, const std::optional<QImage>& before)
{
    if (!Motion::enabled()) return;
    // Frames arriving while others fade join that fade where it stands.
    if (m_frameFade->state() != QAbstractAnimation::Running) {
        m_fadingFrames.clear();
        m_frameFade->restart(0, true);
    }
    if (m_frameFade->state() == QAbstractAnimation::Running) m_fadingFrames.insert(tile, before);
}

void TimelineStrip::paintLanes(QPainter& p, const QRect& exposed)
{
    // A paint of the whole view starts the frames shown afresh, so only the
    // tiles on screen keep theirs.
    const bool whole = exposed.left() <= 0 && exposed.right() + 1 >= laneView()->viewport()->width();
    if (whole) m_earlierFrames = std::exchange(m_shownFrames, {});
    p.fillRect(exposed, Theme::panel);
    p.setRenderHint(QPainter::Antialiasing);
    const double fromX = exposed.left();
    const double toX = exposed.right() + 1;
    paintRuler(p, laneRect(Lane::ruler), fromX, toX);
    paintClipLane(p, laneRect(Lane::clips), fromX, toX);
    paintWaveformRow(p, laneRect(Lane::waveform), false, fromX, toX);
    if (hasExternalLane()) paintWaveformRow(p, laneRect(Lane::externalWaveform), true, fromX, toX);
    if (hasChapterLane()) paintChapters(p, laneRect(Lane::chapters), fromX, toX);
    paintOverlays(p, fromX, toX);
    m_earlierFrames.clear();
}

void TimelineStrip::paintRuler(QPainter& p, const QRectF& lane, double fromX, double toX)
{
    const double pps = pointsPerSecond();
    const double d = duration();
    const double h = lane.height();
    const double y0 = lane.top();
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    // The base line as one row of pixels: a line this long goes through the
    // rasteriser a pixel at a time, and across several threads at that.
    const double lineFrom = std::max(fromX, -m_view.scrollX);
    const double lineTo = std::min(toX, contentWidth() - m_view.scrollX);
    if (lineTo > lineFrom)
        p.fillRect(QRectF(std::round(lineFrom), std::floor(y0 + h - 0.5), std::round(lineTo) - std::round(lineFrom), 1),
                   Theme::stroke);
    p.setPen(QPen(Theme::stroke, 1));
    const RulerStep step = rulerStep(pps);
    // The visible ticks only, but counted by the same running sum as a full
    // walk, so a scrolled view puts them where a full one would.
    const auto eachTick = [&](double stepS, double slop, const auto& draw) {
        for (double t = 0; t <= d; t += stepS) {
            const double x = tickX(pps, t) - m_view.scrollX;
            if (x < fromX - slop) continue;
            if (x > toX + 1) break;
            draw(t, x);
        }
    };
    QList<QLineF> minor;
    if (showsMinorTicks(pps, step))
        eachTick(step.minor, 1, [&](double, double x) { minor.append(QLineF(x, y0 + h - 4.5, x, y0 + h - 0.5)); });
    p.drawLines(minor);
    QFont labelFont = Theme::Typography::system(9, QFont::Medium);
    labelFont.setStyleHint(QFont::Monospace);
    labelFont.setFamily(QStringLiteral("DejaVu Sans Mono"));
    p.setFont(labelFont);
    const double labelWidth = QFontMetricsF(labelFont).horizontalAdvance(QStringLiteral("00:00:00")) + 8;
    eachTick(step.major, labelWidth, [&](double t, double x) {
        p.setPen(QPen(Theme::strokeStrong, 1));
        p.drawLine(QPointF(x, y0 + h - 8.5), QPointF(x, y0 + h - 0.5));
        p.setPen(Theme::textTertiary);
        p.drawText(QRectF(x + 4, y0 + 7 - 8, 200, 16), Qt::AlignLeft | Qt::AlignVCenter, Timecode::string(t));
    });
    p.restore();
}

void TimelineStrip::beginLane(QPainter& p, const QRectF& lane, double fromX, double toX) const
{
    QPainterPath shape;
    shape.addRoundedRect(clampedRect(-m_view.scrollX, lane.top(), contentWidth(), lane.height(), fromX, toX), 6, 6);
    // Filled, not clipped to: a path clip would make every later shape of
    // the lane slow, and the blocks round their own ends.
    p.fillPath(shape, Theme::window);
}

void TimelineStrip::paintClipLane(QPainter& p, const QRectF& lane, double fromX, double toX)
{
    const double pps = pointsPerSecond();
    p.save();
    beginLane(p, lane, fromX, toX);

    const auto& list = blocks();
    const Transcript& t = m_review.document().transcript();
    const auto& adjust = m_review.cutAdjustment();
    const auto& session = adjust.adjustSession();
    const auto live = adjust.liveAdjustSpan();
    const QList<double>& edited = m_review.document().overriddenBoundaryTimes();
    const auto toDisplay = [this](double time) { return timelineToDisplay(time); };
    const double t0 = (m_view.scrollX + fromX - kBleed) / std::max(pps, 1e-9);
    const double t1 = (m_view.scrollX + toX + kBleed) / std::max(pps, 1e-9);
    QList<ThumbnailRequest> wanted;
    // The rounded blocks, drawn layer by layer (fill, filmstrip, bottom bar,
    // outline) so that each layer goes in bands; blocks never overlap, so
    // the result is that of drawing them one by one.
    struct Rounded {
        const Block* block;
        QRectF full;
        QRectF rect;
        QColor fill;
        QColor bar;
        QColor line;
        double lineWidth;
    };
    std::vector<Rounded> rounded;
    std::vector<QPointF> pencils;
    // Blocks lie in display order: start at the first one reaching the view.
    auto it = std::partition_point(list.cbegin(), list.cend(), [&](const Block& b) { return b.displayEnd() < t0; });
    for (; it != list.cend() && it->displayStart <= t1; ++it) {
        const Block& b = *it;
        const double x = viewX(b.displayStart);
        const double w = drawnWidth(b.durationS, pps);
        const QRectF full(x, lane.top(), w, lane.height());
        const QRectF rect = clampedRect(x, lane.top(), w, lane.height(), fromX, toX);
        if (rect.width() <= 0) continue;
        const AdjustRole r = role(b, session, live);
        const QColor colour = b.cutReason ? removedGapColor(b, t) : Theme::toQColor(t.color(b.sourceID));
        QColor line = b.cutReason ? Theme::withOpacity(colour, 0.35) : Theme::stroke;
        double lineWidth = 1;
        if (r == AdjustRole::adjusted) {
            line = Theme::accent;
            lineWidth = 1.5;
        } else if (r == AdjustRole::inReach) {
            line = Theme::withOpacity(colour, 0.6);
        }
        const QColor fill = Theme::withOpacity(colour, b.cutReason ? (r == AdjustRole::inReach ? 0.24 : 0.14) : 0.45);
        const QColor bar = Theme::withOpacity(colour, b.cutReason ? 0.55 : 0.85);
        if (rect.width() < kNarrowBlock) {
            // Too narrow for rounding to show: plain rectangles, which also
            // spare the painter a shape per block when a long review is zoomed out.
            // Whole pixels without antialiasing: one span a row, which Qt
            // fills at once instead of handing the rows to its threads.
            const QRect px = pixelRect(rect);
            p.save();
            p.setRenderHint(QPainter::Antialiasing, false);
            p.fillRect(px, fill);
            p.fillRect(QRect(px.left(), px.bottom() - 1, px.width(), 2), bar);
            if (r != AdjustRole::none) p.fillRect(px, Theme::withOpacity(line, 0.5));
            p.restore();
        } else {
            rounded.push_back({&b, full, rect, fill, bar, line, lineWidth});
        }
        if (isEdited(b, edited, toDisplay)) pencils.emplace_back(full.right() - 2 - 9, full.top() + 2);
    }
    p.setPen(Qt::NoPen);
    inBands(p, lane, fromX, toX, [&] {
        for (const Rounded& r : rounded) {
            p.setBrush(r.fill);
            p.drawRoundedRect(r.rect, kBlockRadius, kBlockRadius);
        }
    });
    for (const Rounded& r : rounded)
        if (!r.block->cutReason && r.block->url) paintFilmstrip(p, *r.block, r.full, r.rect, fromX, toX, wanted);
    // The bottom bar: the block's shape seen through a 2-px slit.
    p.save();
    p.setClipRect(QRectF(fromX - kBleed, lane.bottom() - 2, toX - fromX + 2 * kBleed, 2), Qt::IntersectClip);
    for (const Rounded& r : rounded) {
        p.setBrush(r.bar);
        p.drawRoundedRect(r.rect, kBlockRadius, kBlockRadius);
    }
    p.restore();
    // The outline, inside the block's edge.
    p.setBrush(Qt::NoBrush);
    inBands(p, lane, fromX, toX, [&] {
        for (const Rounded& r : rounded) {
            p.setPen(QPen(r.line, r.lineWidth, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
            const double inset = r.lineWidth / 2;
            p.drawRoundedRect(r.rect.adjusted(inset, inset, -inset, -inset), kBlockRadius - inset,
                              kBlockRadius - inset);
        }
    });
    if (!pencils.empty()) {
        const QPixmap pencil = Icons::pixmap(QStringLiteral("pencil.circle.fill"), 9, Theme::accent);
        for (const QPointF& at : pencils) p.drawPixmap(at, pencil);
    }
    p.restore();
    m_thumbnails.want(wanted);
}

void TimelineStrip::paintFilmstrip(QPainter& p, const Block& b, const QRectF& rect, const QRectF& shown, double fromX,
                                   double toX, QList<ThumbnailRequest>& wanted)
{
    const FilmstripLayout layout = filmstripLayout(rect.width());
    const int first = std::max(0, int(std::floor((fromX - rect.left()) / layout.tileWidth)));
    const int last = std::min(layout.count - 1, int(std::floor((toX - rect.left()) / layout.tileWidth)));
    for (int i = first; i <= last; ++i) {
        const QRectF tile(rect.left() + i * layout.tileWidth, rect.top(), layout.tileWidth, rect.height());
        const auto request =
            ThumbnailRequest::of(b.url, tileTime(b.clipLocalStart, b.durationS, rect.width(), layout, i));
        if (!request) continue;
        const ShownTile key{request->path, b.clipLocalStart, i};
        auto image = m_thumbnails.cached(*request);
        if (!image) {
            if (!wanted.contains(*request)) wanted.append(*request);
            // The tile keeps the frame it showed (before a zoom step, say)
            // until its new one arrives, unless none ever will.
            image = shownFrame(key);
            if (!image || m_thumbnails.hasGivenUp(request->path)) continue;
        } else if (const auto before = shownFrame(key); !before || before->cacheKey() != image->cacheKey()) {
            fadeIn(key, before);
        }
        m_shownFrames.insert(key, *image);
        std::optional<QImage> under;
        double opacity = 1;
        if (m_frameFade->state() != QAbstractAnimation::Running) {
            m_fadingFrames.clear();
        } else if (const auto fading = m_fadingFrames.constFind(key); fading != m_fadingFrames.constEnd()) {
            under = *fading;
            opacity = m_frameFade->level();
        }
        const auto fitted = [&tile](const QImage& frame) {
            const QSizeF size = QSizeF(frame.size()).scaled(tile.size(), Qt::KeepAspectRatio);
            return QRectF(tile.center().x() - size.width() / 2, tile.center().y() - size.height() / 2, size.width(),
                          size.height());
        };
        p.save();
        // Only the tiles at the block's ends reach its rounded corners; the
        // others take the cheap rectangular clip.
        if (tile.left() < shown.left() + kBlockRadius || tile.right() > shown.right() - kBlockRadius) {
            QPainterPath corners;
            corners.addRoundedRect(shown, kBlockRadius, kBlockRadius);
            QPainterPath square;
            square.addRect(tile);
            p.setClipPath(corners.intersected(square), Qt::IntersectClip);
        } else {
            p.setClipRect(tile, Qt::IntersectClip);
        }
        if (under) p.drawImage(fitted(*under), *under);
        p.setOpacity(opacity);
        p.drawImage(fitted(*image), *image);
        p.restore();
    }
}

void TimelineStrip::paintWaveformRow(QPainter& p, const QRectF& lane, bool isExternal, double fromX, double toX)
{
    const double pps = pointsPerSecond();
    p.save();
    beginLane(p, lane, fromX, toX);
    const Transcript& t = m_review.document().transcript();
    std::optional<QColor> override;
    if (isExternal) {
        for (const auto& s : t.sources())
            if (s.kind == SourceKind::externalAudio) {
                override = Theme::toQColor(Theme::sourceColor(s.colorIndex));
                break;
            }
    }
    const WaveformStore::Tracks empty;
    const auto& tracks = m_review.waveforms() ? m_review.waveforms()->tracks() : empty;
    const auto& list = blocks();
    const double H = lane.height();
    const double t0 = (m_view.scrollX + fromX - kBleed) / std::max(pps, 1e-9);
    const double t1 = (m_view.scrollX + toX + kBleed) / std::max(pps, 1e-9);
    const auto first =
        std::partition_point(list.cbegin(), list.cend(), [&](const Block& b) { return b.displayEnd() < t0; });
    const auto shown = [&](const Block& b) {
        return !(isExternal && !b.externalOffsetS) && b.displayEnd() * pps - b.displayStart * pps > 0.5;
    };
    // The backs first, the rounded ones in bands (see inBands); the bars
    // stay inside their own block's back.
    std::vector<std::pair<QRectF, QColor>> backs;
    for (auto it = first; it != list.cend() && it->displayStart <= t1; ++it) {
        const Block& b = *it;
        if (!shown(b)) continue;
        const double x0 = b.displayStart * pps;
        const double x1 = b.displayEnd() * pps;
        const QColor c = override.value_or(Theme::toQColor(t.colors().value(b.sourceID, Theme::cardRaised)));
        const QColor base = b.cutReason ? Theme::cutColor(*b.cutReason) : c;
        const QRectF back =
            clampedRect(x0 - m_view.scrollX, lane.top(), std::max(x1 - x0 - kBlockGap, 1.0), H, fromX, toX);
        if (back.width() < kNarrowBlock) {
            p.save();
            p.setRenderHint(QPainter::Antialiasing, false);
            p.fillRect(pixelRect(back), Theme::withOpacity(base, 0.14));
            p.restore();
        } else {
            backs.emplace_back(back, Theme::withOpacity(base, 0.14));
        }
    }
    p.setPen(Qt::NoPen);
    inBands(p, lane, fromX, toX, [&] {
        for (const auto& [back, colour] : backs) {
            p.setBrush(colour);
            p.drawRoundedRect(back, 3, 3);
        }
    });
    for (auto it = first; it != list.cend() && it->displayStart <= t1; ++it) {
        const Block& b = *it;
        if (!shown(b)) continue;
        std::optional<QString> key = isExternal ? std::optional(WaveformStore::kExternalKey) : b.clipID;
        if (!key) continue;
        const auto track = tracks.find(*key);
        if (track == tracks.end() || track->second.empty()) continue;
        const QColor c = override.value_or(Theme::toQColor(t.colors().value(b.sourceID, Theme::cardRaised)));
        // Bars on whole pixels without antialiasing: at 2 px wide a rounded
        // corner does not show, and plain rectangles fill many times faster.
        const QColor barColour = Theme::withOpacity(c, b.cutReason ? 0.3 : 0.75);
        p.save();
        p.setRenderHint(QPainter::Antialiasing, false);
        for (const WaveformBar& bar :
             waveformBars(b, track->second, pps, H, isExternal, fromX + m_view.scrollX - 3, toX + m_view.scrollX + 3)) {
            const int height = std::max(2, int(std::lround(bar.height)));
            const int top = int(std::lround(lane.top() + H / 2 - height / 2.0));
            p.fillRect(QRect(int(std::floor(bar.x - m_view.scrollX)), top, 2, height), barColour);
        }
        p.restore();
    }
    p.restore();
}

void TimelineStrip::paintChapters(QPainter& p, const QRectF& lane, double fromX, double toX)
{
    const auto& sections = m_review.selection().sectionBlocks();
    const bool inert = isAdjusting();
    QFont font = Theme::Typography::system(9, QFont::Medium);
    p.save();
    p.setFont(font);
    const QFontMetricsF metrics(font);
    for (qsizetype i = 0; i < sections.size(); ++i) {
        const auto& s = sections[i];
        const auto [x, w] = chapterExtent(s);
        if (x > toX + kBleed || x + w < fromX - kBleed) continue;
        const double hover = inert                   ? 0
                             : m_hoveredChapter == i ? m_chapterIn->level()
                             : m_leftChapter == i    ? m_chapterOut->level()
                                                     : 0;
        const QRectF rect = clampedRect(x, lane.top(), w, lane.height(), fromX, toX);
        const QColor rest = s.id % 2 != 0 ? Theme::card : Theme::toQColor(Theme::cardRaised);
        Theme::kavriPanel(p, rect, Motion::mix(rest, Theme::accentMuted, hover), 4,
                          Motion::mix(Theme::stroke, Theme::withOpacity(Theme::accent, 0.5), hover), 1);
        const QRectF text(x + 5, lane.top(), w - 10, lane.height());
        if (text.width() <= 0) continue;
        p.setPen(Motion::mix(Theme::textSecondary, Theme::textPrimary, hover));
        p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, metrics.elidedText(s.name, Qt::ElideRight, text.width()));
    }
    p.restore();
}

QRectF TimelineStrip::playheadRect() const
{
    if (m_player.keptDuration() <= 0) return {};
    const double x = viewX(playheadPosition());
    const QRectF stack = stackRect();
    return {x - 3.5, stack.top() - 3, 7, stack.height() + 3};
}

void TimelineStrip::paintOverlays(QPainter& p, double fromX, double toX)
{
    const double pps = pointsPerSecond();
    const QRectF stack = stackRect();
    const auto& adjust = m_review.cutAdjustment();
    const auto& session = adjust.adjustSession();
    const auto live = adjust.liveAdjustSpan();
    p.save();
    p.setPen(Qt::NoPen);
    // The scrim: dim outside the resize space, lightly inside it beside the live span.
    if (session && live) {
        const double W = contentWidth();
        const auto& s = session->resizeSpace;
        const auto rect = [&](double x0, double w, double opacity) {
            if (w <= 0) return;
            p.fillRect(clampedRect(x0 - m_view.scrollX, stack.top(), w, stack.height(), fromX, toX),
                       Theme::withOpacity(Theme::window, opacity));
        };
        rect(0, std::max(0.0, s.start * pps), 0.55);
        rect(s.start * pps, std::max(0.0, (live->start - s.start) * pps), 0.18);
        rect(live->end * pps, std::max(0.0, (s.end - live->end) * pps), 0.18);
        rect(s.end * pps, std::max(0.0, W - s.end * pps), 0.55);
    }
    // The selection, one mark per run.
    if (!session) {
        for (const auto& run : m_review.selection().selectedRuns()) {
            const double lo = timelineToDisplay(run.lower);
            const double hi = timelineToDisplay(run.upper);
            const double w = std::max(2.0, (hi - lo) * pps);
            const QRectF r = clampedRect(viewX(lo), stack.top(), w, stack.height(), fromX, toX);
            if (r.width() <= 0) continue;
            Theme::kavriPanel(p, r, Theme::withOpacity(Theme::selection, 0.35), kBlockRadius, Theme::accent, 1.5);
        }
    }
    // The playhead: a line over the stack with a dot on top.
    if (m_player.keptDuration() > 0) {
        const double x = viewX(playheadPosition());
        p.setPen(Qt::NoPen);
        p.fillRect(QRectF(x, stack.top(), 1, stack.height()), Theme::accent);
        p.setBrush(Theme::accent);
        p.drawEllipse(QRectF(x + 0.5 - 3.5, stack.top() - 3, 7, 7));
    }
    // The handles.
    if (session) {
        for (auto side : {CutBoundary::Side::in, CutBoundary::Side::out}) {
            const auto time = adjust.adjustTime(side);
            if (!time) continue;
            const double x = viewX(timelineToDisplay(*time));
            const bool active = session->active == side;
            const double barWidth = active ? 3 : 2;
            if (active) {
                p.fillRect(QRectF(x - barWidth / 2 - 3, stack.top(), barWidth + 6, stack.height()),
                           Theme::withOpacity(Theme::accent, 0.25));
            }
            p.fillRect(QRectF(x - barWidth / 2, stack.top(), barWidth, stack.height()), Theme::accent);
            const QString symbol = side == CutBoundary::Side::in ? QStringLiteral("chevron.compact.left")
                                                                 : QStringLiteral("chevron.compact.right");
            const QPixmap grip = Icons::pixmap(symbol, 11, Theme::accent);
            for (double y : {stack.top(), stack.bottom() - 12}) {
                const QRectF badge(x - 7, y, 14, 12);
                p.setBrush(Theme::withOpacity(Theme::window, 0.85));
                p.drawRoundedRect(badge, 3, 3);
                p.drawPixmap(QPointF(badge.center().x() - 5.5, badge.center().y() - 5.5), grip);
            }
        }
    }
    p.restore();
}

} // namespace kavri
