#include "ui/timeline/timeline_strip.h"

#include "review/kept_ranges_lookup.h"
#include "review/review_state.h"
#include "review/timecode.h"
#include "review/waveform_store.h"
#include "ui/kit/icons.h"
#include "ui/kit/key_names.h"
#include "ui/kit/motion.h"
#include "ui/kit/plain_text.h"
#include "ui/kit/theme.h"
#include "ui/review/player/player_controller.h"
#include "ui/timeline/block_menu.h"
#include "ui/timeline/thumbnail_store.h"
#include "ui/timeline/timeline_accessibility.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QShortcut>
#include <QSlider>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace kavri {

using namespace timeline;

namespace {

constexpr double kHeaderHeight = 30;
constexpr double kStackInset = 4;
constexpr double kSideInset = 16;
constexpr double kClickSlop = 3;
constexpr double kHandleWidth = 14;
// Painting reaches this far past the viewport, so rounded ends of clipped
// shapes stay outside it.
constexpr double kBleed = 12;
// Narrower blocks are drawn as plain rectangles.
constexpr double kNarrowBlock = 2 * kBlockRadius + 2;

QString handleTooltip(CutBoundary::Side side)
{
    return QStringLiteral("Drag the segment's ")
           + (side == CutBoundary::Side::in ? QStringLiteral("IN") : QStringLiteral("OUT"))
           + QStringLiteral(" point — out to reclaim the cut, in to trim; ") + KeyNames::of(Qt::Key_Alt)
           + QStringLiteral(" ignores word boundaries");
}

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

// ---- the header ------------------------------------------------------------

class TimelineHeader : public QWidget {
public:
    explicit TimelineHeader(TimelineStrip& strip) : QWidget(&strip), m_strip(strip)
    {
        setFixedHeight(int(kHeaderHeight));
    }

    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::TextAntialiasing);
        QFont titleFont = Theme::Typography::system(10, QFont::DemiBold);
        titleFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
        p.setFont(titleFont);
        p.setPen(Theme::textSecondary);
        const QString title = m_strip.title().toUpper();
        const QRectF band(kSideInset, 0, width() - 2 * kSideInset, height());
        p.drawText(band, Qt::AlignLeft | Qt::AlignVCenter, title);
        const double titleWidth = QFontMetricsF(titleFont).horizontalAdvance(title);
        p.setFont(Theme::Typography::system(10));
        p.setPen(Theme::textTertiary);
        p.drawText(band.adjusted(titleWidth + 10, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, m_strip.detail());
    }

private:
    TimelineStrip& m_strip;
};

// The clock box around the go-to field: a field background with a hairline.
class ClockBox : public QWidget {
public:
    explicit ClockBox(QWidget* parent) : QWidget(parent) { setFixedSize(74 + 8, 16 + 2); }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        Theme::kavriPanel(p, QRectF(rect()), Theme::field, 4, Theme::stroke, 1);
    }
};

// ---- the lane view ---------------------------------------------------------

class TimelineLanes : public QAbstractScrollArea {
public:
    explicit TimelineLanes(TimelineStrip& strip) : QAbstractScrollArea(&strip), m_strip(strip)
    {
        setFrameShape(QFrame::NoFrame);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        viewport()->setMouseTracking(true);
        viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
        viewport()->setAttribute(Qt::WA_AcceptTouchEvents, false);
        viewport()->grabGesture(Qt::PinchGesture);
        setFocusPolicy(Qt::NoFocus);
        // A thin indicator rather than a full scroll bar with arrows.
        horizontalScrollBar()->setStyleSheet(QStringLiteral(
            "QScrollBar:horizontal { height: 8px; background: transparent; margin: 0; }"
            "QScrollBar::handle:horizontal { background: rgba(255, 255, 255, 46); border-radius: 3px; min-width: 24px;"
            " margin: 1px 0; }"
            "QScrollBar::add-line:horizontal, QScrollBar::sub-line:horizontal { width: 0; }"
            "QScrollBar::add-page:horizontal, QScrollBar::sub-page:horizontal { background: transparent; }"));
        connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, [this](int v) {
            if (m_settingBar) return;
            m_strip.setScrollXDirect(v);
        });
    }

    void setBar(int maximum, int page, int value)
    {
        m_settingBar = true;
        auto* bar = horizontalScrollBar();
        bar->setRange(0, maximum);
        bar->setPageStep(page);
        bar->setSingleStep(24);
        bar->setValue(value);
        m_settingBar = false;
    }

protected:
    void paintEvent(QPaintEvent* e) override
    {
        QPainter p(viewport());
        m_strip.paintLanes(p, e->rect());
    }
    void resizeEvent(QResizeEvent* e) override
    {
        QAbstractScrollArea::resizeEvent(e);
        m_strip.setViewportWidth(viewport()->width());
    }
    void scrollContentsBy(int, int) override {}
    void mousePressEvent(QMouseEvent* e) override { m_strip.pointerPressed(e); }
    void mouseMoveEvent(QMouseEvent* e) override { m_strip.pointerMoved(e); }
    void mouseReleaseEvent(QMouseEvent* e) override { m_strip.pointerReleased(e); }
    void wheelEvent(QWheelEvent* e) override { m_strip.wheelTurned(e); }
    void contextMenuEvent(QContextMenuEvent* e) override { m_strip.contextMenuAt(e); }
    bool viewportEvent(QEvent* e) override
    {
        if (e->type() == QEvent::NativeGesture && m_strip.nativeGesture(static_cast<QNativeGestureEvent*>(e)))
            return true;
        if (e->type() == QEvent::Leave) m_strip.pointerLeft();
        if (e->type() == QEvent::ToolTip) {
            viewport()->setToolTip(m_strip.toolTipAt(static_cast<QHelpEvent*>(e)->pos()));
            return PlainText::showToolTip(viewport(), e);
        }
        return QAbstractScrollArea::viewportEvent(e);
    }

private:
    TimelineStrip& m_strip;
    bool m_settingBar = false;
};

// A drag in progress on the lanes.
struct TimelineStrip::Gesture {
    enum class Kind { scrub, range, adjustPoint, handle, chapter };
    Kind kind = Kind::scrub;
    QPointF start;
    // The press on the lane stack, which does not move if the strip
    // scrolls during the drag.
    double startContentX = 0;
    CutBoundary::Side side = CutBoundary::Side::in;
    std::optional<qsizetype> chapter;
};

// ---- construction ----------------------------------------------------------

TimelineStrip::TimelineStrip(ReviewState& review, PlayerController& player, Slots slots, ThumbnailStore* thumbnails,
                             QWidget* parent)
    : QWidget(parent),
      m_review(review),
      m_player(player),
      m_thumbnails(thumbnails ? *thumbnails : ThumbnailStore::shared())
{
    installTimelineAccessibility();
    const auto repaintChips = [this] { m_lanes->viewport()->update(laneRect(Lane::chapters).toAlignedRect()); };
    m_chapterIn = new Motion::Ease(this, QStringLiteral("chapterHover"), 120, repaintChips);
    m_chapterOut = new Motion::Ease(this, QStringLiteral("chapterLeave"), 120, repaintChips);
    m_frameFade = new Motion::Ease(this, QStringLiteral("frameFade"), 200,
                                   [this] { m_lanes->viewport()->update(laneRect(Lane::clips).toAlignedRect()); });
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Theme::panel);
    setPalette(pal);
    setFocusPolicy(Qt::NoFocus);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_header = new TimelineHeader(*this);
    auto* headerRow = new QHBoxLayout(m_header);
    headerRow->setContentsMargins(int(kSideInset), 0, int(kSideInset), 0);
    headerRow->setSpacing(10);
    headerRow->addStretch(1);

    m_zoomControls = new QWidget(m_header);
    auto* trailing = new QHBoxLayout(m_zoomControls);
    trailing->setContentsMargins(0, 0, 0, 0);
    trailing->setSpacing(6);
    m_clock = new ClockBox(m_zoomControls);
    if (slots.goToField) {
        m_goToField = slots.goToField(m_clock);
    } else {
        auto* label = new QLabel(m_clock);
        QFont mono = Theme::Typography::system(10);
        mono.setStyleHint(QFont::Monospace);
        mono.setFamily(QStringLiteral("DejaVu Sans Mono"));
        label->setFont(mono);
        label->setAlignment(Qt::AlignCenter);
        label->setTextFormat(Qt::PlainText);
        QPalette lp = label->palette();
        lp.setColor(QPalette::WindowText, Theme::textSecondary);
        label->setPalette(lp);
        label->setToolTip(QStringLiteral("Go to a timecode — double-click a segment to change just that one"));
        connect(this, &TimelineStrip::playheadChanged, label,
                [label](double t) { label->setText(Timecode::precise(t)); });
        m_goToField = label;
    }
    m_goToField->setGeometry(4, 1, 74, 16);
    trailing->addWidget(m_clock, 0, Qt::AlignVCenter);

    const auto makeZoomButton = [this](const QString& symbol, const QString& name) {
        auto* b = new QToolButton(m_zoomControls);
        b->setAccessibleName(name);
        b->setAutoRaise(true);
        b->setFixedSize(22, 22);
        b->setIcon(QIcon(Icons::pixmap(symbol, 12, Theme::textSecondary)));
        b->setIconSize(QSize(12, 12));
        b->setCursor(Qt::PointingHandCursor);
        b->setFocusPolicy(Qt::NoFocus);
        return b;
    };
    m_zoomOut = makeZoomButton(QStringLiteral("minus.magnifyingglass"), QStringLiteral("Zoom out"));
    m_slider = new QSlider(Qt::Horizontal, m_zoomControls);
    m_slider->setRange(0, 1000);
    m_slider->setFixedWidth(120);
    m_slider->setFocusPolicy(Qt::NoFocus);
    m_slider->setAccessibleName(QStringLiteral("Zoom"));
    m_zoomIn = makeZoomButton(QStringLiteral("plus.magnifyingglass"), QStringLiteral("Zoom in"));
    trailing->addWidget(m_zoomOut, 0, Qt::AlignVCenter);
    trailing->addWidget(m_slider, 0, Qt::AlignVCenter);
    trailing->addWidget(m_zoomIn, 0, Qt::AlignVCenter);
    headerRow->addWidget(m_zoomControls, 0, Qt::AlignVCenter);
    connect(m_zoomOut, &QToolButton::clicked, this, [this] { setZoom(m_zoom / 1.6); });
    connect(m_zoomIn, &QToolButton::clicked, this, [this] { setZoom(m_zoom * 1.6); });
    connect(m_slider, &QSlider::valueChanged, this, [this](int v) {
        if (m_updatingSlider) return;
        setZoom(zoomAtSlider(v / 1000.0, duration(), isAdjusting()));
    });
    // The window's shortcuts; they live only while the controls are shown.
    m_zoomOutKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Minus), this);
    m_zoomInKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Equal), this);
    m_zoomOutKey->setContext(Qt::WindowShortcut);
    m_zoomInKey->setContext(Qt::WindowShortcut);
    connect(m_zoomOutKey, &QShortcut::activated, this, [this] { setZoom(m_zoom / 1.6); });
    connect(m_zoomInKey, &QShortcut::activated, this, [this] { setZoom(m_zoom * 1.6); });

    if (slots.adjustBar) {
        m_adjustBar = slots.adjustBar(m_header);
    } else {
        m_adjustBar = new QWidget(m_header); // stand-in until the adjust bar is wired
        m_adjustBar->setFixedSize(1, 1);
    }
    m_adjustBar->hide();

    column->addWidget(m_header);
    auto* laneHolder = new QWidget(this);
    auto* laneLayout = new QVBoxLayout(laneHolder);
    laneLayout->setContentsMargins(int(kSideInset), 0, int(kSideInset), int(kSideInset));
    m_lanes = new TimelineLanes(*this);
    laneLayout->addWidget(m_lanes);
    column->addWidget(laneHolder, 1);

    m_scrollAnimation.setEasingCurve(QEasingCurve::OutCubic);
    connect(&m_scrollAnimation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& v) { setScrollXDirect(v.toDouble()); });

    // ---- the models ----
    const auto repaint = [this] { m_lanes->viewport()->update(); };
    connect(&m_review.document(), &ReviewDocument::transcriptChanged, this, [this, repaint] {
        refreshHeader();
        repaint();
    });
    connect(&m_review, &ReviewState::showsCutsChanged, this, [this, repaint] {
        refreshHeader();
        refreshScrollBar();
        onPlayerMoved();
        repaint();
    });
    connect(&m_review.document(), &ReviewDocument::mediaChanged, this, [this, repaint] {
        m_appliedDefaultZoom = false;
        applyDefaultZoom();
        repaint();
    });
    connect(&m_review.document(), &ReviewDocument::boundaryOverridesChanged, this, repaint);
    const auto watchWaveforms = [this, repaint] {
        disconnect(m_waveformConnection);
        if (auto* w = m_review.waveforms())
            m_waveformConnection = connect(w, &WaveformStore::tracksChanged, this, repaint);
        repaint();
    };
    connect(&m_review, &ReviewState::waveformsChanged, this, watchWaveforms);
    watchWaveforms();
    auto& selection = m_review.selection();
    connect(&selection, &ReviewSelection::selectedRangeChanged, this, [this] { scrollToSelection(); });
    connect(&selection, &ReviewSelection::selectedRunsChanged, this, repaint);
    connect(&selection, &ReviewSelection::sectionBlocksChanged, this, [this, repaint] {
        refreshHeight();
        repaint();
    });
    auto& adjust = m_review.cutAdjustment();
    connect(&adjust, &ReviewCutAdjustment::adjustSessionChanged, this, [this] { onAdjustSessionChanged(); });
    connect(&m_player, &PlayerController::keptTimeChanged, this, [this] { onPlayerMoved(); });
    connect(&m_player, &PlayerController::keptDurationChanged, this, [this] { onPlayerMoved(); });
    connect(&m_player, &PlayerController::auditionTimeChanged, this, [this] { onPlayerMoved(); });
    connect(&m_player, &PlayerController::isAuditioningChanged, this, [this] { onPlayerMoved(); });
    connect(&m_player, &PlayerController::rangesChanged, this, [this, repaint] {
        refreshHeader();
        refreshScrollBar();
        onPlayerMoved();
        repaint();
    });
    connect(&m_thumbnails, &ThumbnailStore::finished, this, [repaint](const ThumbnailRequest&, bool has) {
        if (has) repaint();
    });

    m_adjustSegment = adjust.adjustSession() ? std::optional(adjust.adjustSession()->segment) : std::nullopt;
    m_wasAdjusting = isAdjusting();
    refreshHeight();
    refreshHeader();
    onPlayerMoved();
}

TimelineStrip::~TimelineStrip() = default;

QAbstractScrollArea* TimelineStrip::laneView() const { return m_lanes; }
QWidget* TimelineStrip::header() const { return m_header; }

// ---- derived values --------------------------------------------------------

bool TimelineStrip::isAdjusting() const { return m_review.cutAdjustment().adjustSession().has_value(); }

const KeptRanges& TimelineStrip::ranges() const
{
    return stripRanges(m_player.ranges(), m_review.document().transcript().keptRanges());
}

double TimelineStrip::duration() const
{
    return stripDuration(m_review.showsCuts(), m_review.document().transcript().duration(), ranges());
}

const QList<TimelineStrip::Block>& TimelineStrip::blocks()
{
    const Transcript& t = m_review.document().transcript();
    const BlockKey key{t.revision(), m_review.showsCuts(), m_review.document().media(), ranges()};
    return m_blockCache.blocks(
        key, [&] { return tiledBlocks(t.segments(), t.duration(), key.showsCuts, key.media, key.ranges); });
}

double TimelineStrip::pointsPerSecond() const { return timeline::pointsPerSecond(m_viewportWidth, m_zoom, duration()); }

QString TimelineStrip::title() const
{
    if (isAdjusting()) {
        const auto& s = m_review.cutAdjustment().adjustSession();
        return QStringLiteral("Timeline — resizing ")
               + (s && s->isCut ? QStringLiteral("cut") : QStringLiteral("segment"));
    }
    return m_review.showsCuts() ? QStringLiteral("Timeline") : QStringLiteral("Timeline — cut");
}

QString TimelineStrip::detail() const
{
    return Timecode::string(keptTotal(ranges())) + QStringLiteral(" kept of ")
           + Timecode::string(m_review.document().transcript().duration());
}

double TimelineStrip::playheadPosition() const
{
    return m_review.showsCuts() ? m_player.timelineTime() : m_player.keptTime();
}

bool TimelineStrip::hasExternalLane() const
{
    const auto& sources = m_review.document().transcript().sources();
    return std::any_of(sources.cbegin(), sources.cend(),
                       [](const SourceFile& s) { return s.kind == SourceKind::externalAudio; });
}

bool TimelineStrip::hasChapterLane() const { return !m_review.selection().sectionBlocks().isEmpty(); }

double TimelineStrip::displayToTimeline(double t) const { return m_review.showsCuts() ? t : timelineTime(ranges(), t); }

double TimelineStrip::timelineToDisplay(double t) const { return m_review.showsCuts() ? t : keptTime(ranges(), t); }

// ---- geometry --------------------------------------------------------------

QRectF TimelineStrip::laneRect(Lane lane) const
{
    const double w = m_viewportWidth;
    const double ruler = kStackInset;
    const double clips = ruler + kRulerHeight + 2 * kTrackSpacing;
    const double wave = clips + kVideoTrackHeight + kTrackSpacing;
    const double external = wave + kAudioTrackHeight + kTrackSpacing;
    const double lanesEnd = hasExternalLane() ? external + kAudioTrackHeight : wave + kAudioTrackHeight;
    switch (lane) {
    case Lane::ruler:
        return {0, ruler, w, kRulerHeight};
    case Lane::clips:
        return {0, clips, w, kVideoTrackHeight};
    case Lane::waveform:
        return {0, wave, w, kAudioTrackHeight};
    case Lane::externalWaveform:
        return hasExternalLane() ? QRectF(0, external, w, kAudioTrackHeight) : QRectF();
    case Lane::chapters:
        return hasChapterLane() ? QRectF(0, lanesEnd + 2 * kTrackSpacing, w, kChapterHeight) : QRectF();
    }
    return {};
}

QRectF TimelineStrip::stackRect() const
{
    const QRectF last = hasChapterLane()
                            ? laneRect(Lane::chapters)
                            : (hasExternalLane() ? laneRect(Lane::externalWaveform) : laneRect(Lane::waveform));
    return {0, kStackInset, m_viewportWidth, last.bottom() - kStackInset};
}

// ---- model hooks -----------------------------------------------------------

void TimelineStrip::refreshHeight() { setFixedHeight(hasChapterLane() ? 194 + int(kTrackSpacing) : 178); }

void TimelineStrip::refreshHeader()
{
    const bool adjusting = isAdjusting();
    m_zoomControls->setVisible(!adjusting);
    m_zoomOutKey->setEnabled(!adjusting);
    m_zoomInKey->setEnabled(!adjusting);
    m_adjustBar->setVisible(adjusting);
    if (adjusting) {
        const QSize hint = m_adjustBar->sizeHint().isValid() ? m_adjustBar->sizeHint() : m_adjustBar->size();
        const int w = std::min(hint.width(), m_header->width() - 2 * int(kSideInset));
        const int h = std::min(std::max(hint.height(), 1), int(kHeaderHeight));
        m_adjustBar->setGeometry((m_header->width() - w) / 2, (int(kHeaderHeight) - h) / 2, w, h);
        m_adjustBar->raise();
    }
    m_updatingSlider = true;
    m_slider->setValue(int(std::lround(std::clamp(sliderPosition(m_zoom, duration(), adjusting), 0.0, 1.0) * 1000)));
    m_updatingSlider = false;
    m_header->update();
}

void TimelineStrip::onPlayerMoved()
{
    const double position = playheadPosition();
    Q_EMIT playheadChanged(position);
    // Only the old and the new mark are repainted.
    const QRectF now = playheadRect();
    auto* vp = m_lanes->viewport();
    if (m_lastPlayheadX >= 0) vp->update(QRect(int(m_lastPlayheadX) - 6, 0, 13, vp->height()));
    if (!now.isNull()) vp->update(now.toAlignedRect().adjusted(-1, 0, 1, 0));
    m_lastPlayheadX = now.isNull() ? -1 : now.center().x();
    m_header->update();
}

void TimelineStrip::onAdjustSessionChanged()
{
    const auto& session = m_review.cutAdjustment().adjustSession();
    const std::optional<CutBoundary::Span> segment = session ? std::optional(session->segment) : std::nullopt;
    const bool adjusting = session.has_value();
    if (segment != m_adjustSegment) {
        const auto old = m_adjustSegment;
        m_adjustSegment = segment;
        enterOrLeaveAdjust(old, segment);
    }
    if (adjusting != m_wasAdjusting) {
        m_wasAdjusting = adjusting;
        // The strip takes the keyboard for the arrow keys while adjusting.
        setFocusPolicy(adjusting ? Qt::StrongFocus : Qt::NoFocus);
        if (adjusting)
            setFocus(Qt::OtherFocusReason);
        else if (hasFocus())
            clearFocus();
    }
    refreshHeader();
    m_lanes->viewport()->update();
}

// ---- zoom and scrolling ----------------------------------------------------

double TimelineStrip::maxScroll() const { return std::max(0.0, contentWidth() - m_viewportWidth); }

void TimelineStrip::refreshScrollBar()
{
    m_scrollX = std::clamp(m_scrollX, 0.0, maxScroll());
    // Zooming in and out again can leave the content a rounding error wider
    // than the viewport: that fits, and needs no bar.
    m_lanes->setBar(int(std::lround(maxScroll())), int(m_viewportWidth), int(std::lround(m_scrollX)));
}

void TimelineStrip::setScrollXDirect(double x)
{
    const double clamped = std::clamp(x, 0.0, maxScroll());
    if (clamped == m_scrollX) return;
    m_scrollX = clamped;
    refreshScrollBar();
    m_lastPlayheadX = -1;
    m_lanes->viewport()->update();
}

void TimelineStrip::scrollTo(double x, bool animated)
{
    m_scrollAnimation.stop();
    if (animated) {
        m_scrollAnimation.setStartValue(m_scrollX);
        m_scrollAnimation.setEndValue(std::clamp(x, 0.0, maxScroll()));
        if (Motion::run(m_scrollAnimation, 200)) return;
    }
    setScrollXDirect(x);
}

void TimelineStrip::setViewportWidth(double width)
{
    if (width == m_viewportWidth && m_measured) return;
    m_measured = true;
    m_viewportWidth = width;
    refreshScrollBar();
    applyDefaultZoom();
    m_lanes->viewport()->update();
}

double TimelineStrip::anchorTime() const
{
    if (const auto& range = m_review.selection().selectedRange())
        return timelineToDisplay((range->lower + range->upper) / 2);
    const double pps = pointsPerSecond();
    return pps > 0 ? (m_scrollX + m_viewportWidth / 2) / pps : 0;
}

void TimelineStrip::setZoom(double z)
{
    const double c = clampZoom(z, duration(), isAdjusting());
    if (c == m_zoom) return;
    const double anchor = anchorTime();
    m_zoom = c;
    refreshScrollBar();
    scrollTo(centredOffset(anchor, m_viewportWidth, c, duration()));
    refreshHeader();
    m_lanes->viewport()->update();
}

void TimelineStrip::pinch(double magnification)
{
    const double base = m_zoomBase.value_or(m_zoom);
    m_zoomBase = base;
    setZoom(base * magnification);
}

void TimelineStrip::endPinch() { m_zoomBase.reset(); }

void TimelineStrip::applyDefaultZoom()
{
    const double d = duration();
    if (m_appliedDefaultZoom || isAdjusting() || d <= 1 || m_viewportWidth <= 0) return;
    m_appliedDefaultZoom = true;
    const double z = defaultZoom(d, false);
    if (z == m_zoom) return;
    m_zoom = z;
    refreshScrollBar();
    const double x = centredOffset(playheadPosition(), m_viewportWidth, z, d);
    scrollTo(x);
    // Once more after the layout settled at the new width.
    QTimer::singleShot(0, this, [this, x] { scrollTo(x); });
    refreshHeader();
    m_lanes->viewport()->update();
}

void TimelineStrip::scrollToSelection()
{
    m_lanes->viewport()->update();
    const auto& selection = m_review.selection();
    if (isAdjusting() || m_zoom <= 1 || selection.selectionOrigin() == ReviewSelection::SelectionOrigin::timeline)
        return;
    const auto& range = selection.selectedRange();
    if (!range) return;
    const double m = timelineToDisplay((range->lower + range->upper) / 2);
    scrollTo(std::max(0.0, m * pointsPerSecond() - m_viewportWidth / 2), true);
}

void TimelineStrip::enterOrLeaveAdjust(const std::optional<CutBoundary::Span>& from,
                                       const std::optional<CutBoundary::Span>& to)
{
    if (to) {
        if (!from) {
            m_savedZoom = m_zoom;
            m_savedScrollX = m_scrollX;
        }
        const auto& session = m_review.cutAdjustment().adjustSession();
        focusAdjust(session ? session->resizeSpace : *to);
        return;
    }
    if (m_savedZoom) {
        m_zoom = *m_savedZoom;
        refreshScrollBar();
    }
    if (m_savedScrollX) {
        const double x = *m_savedScrollX;
        QTimer::singleShot(0, this, [this, x] { scrollTo(x, true); });
    }
    m_savedZoom.reset();
    m_savedScrollX.reset();
    m_lanes->viewport()->update();
}

void TimelineStrip::focusAdjust(const CutBoundary::Span& span)
{
    const double d = duration();
    const auto z = adjustZoom(span, m_viewportWidth, d);
    if (!z) return;
    m_zoom = *z;
    refreshScrollBar();
    const double x = centredOffset((span.start + span.end) / 2, m_viewportWidth, *z, d);
    scrollTo(x);
    QTimer::singleShot(0, this, [this, x] { scrollTo(x, true); });
    m_lanes->viewport()->update();
}

void TimelineStrip::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    refreshHeader();
}

// ---- keyboard --------------------------------------------------------------

void TimelineStrip::keyPressEvent(QKeyEvent* event)
{
    const bool arrow = event->key() == Qt::Key_Left || event->key() == Qt::Key_Right;
    if (!arrow || !isAdjusting()) {
        QWidget::keyPressEvent(event);
        return;
    }
    const double frames = (event->modifiers() & Qt::ShiftModifier) ? 10 : 1;
    const double sign = event->key() == Qt::Key_Left ? -1 : 1;
    m_review.cutAdjustment().nudgeAdjustBoundary(sign * frames * m_player.frameDurationS());
    m_lanes->viewport()->update();
    event->accept();
}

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
    const bool whole = exposed.left() <= 0 && exposed.right() + 1 >= m_lanes->viewport()->width();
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
    p.setPen(QPen(Theme::stroke, 1));
    p.drawLine(QPointF(std::max(fromX, -m_scrollX), y0 + h - 0.5),
               QPointF(std::min(toX, contentWidth() - m_scrollX), y0 + h - 0.5));
    const RulerStep step = rulerStep(pps);
    // The visible ticks only, but counted by the same running sum as a full
    // walk, so a scrolled view puts them where a full one would.
    const auto eachTick = [&](double stepS, double slop, const auto& draw) {
        for (double t = 0; t <= d; t += stepS) {
            const double x = tickX(pps, t) - m_scrollX;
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
    shape.addRoundedRect(clampedRect(-m_scrollX, lane.top(), contentWidth(), lane.height(), fromX, toX), 6, 6);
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
    const double t0 = (m_scrollX + fromX - kBleed) / std::max(pps, 1e-9);
    const double t1 = (m_scrollX + toX + kBleed) / std::max(pps, 1e-9);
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
    const double t0 = (m_scrollX + fromX - kBleed) / std::max(pps, 1e-9);
    const double t1 = (m_scrollX + toX + kBleed) / std::max(pps, 1e-9);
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
        const QRectF back = clampedRect(x0 - m_scrollX, lane.top(), std::max(x1 - x0 - kBlockGap, 1.0), H, fromX, toX);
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
             waveformBars(b, track->second, pps, H, isExternal, fromX + m_scrollX - 3, toX + m_scrollX + 3)) {
            const int height = std::max(2, int(std::lround(bar.height)));
            const int top = int(std::lround(lane.top() + H / 2 - height / 2.0));
            p.fillRect(QRect(int(std::floor(bar.x - m_scrollX)), top, 2, height), barColour);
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
            p.fillRect(clampedRect(x0 - m_scrollX, stack.top(), w, stack.height(), fromX, toX),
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

// ---- pointer ---------------------------------------------------------------

std::optional<CutBoundary::Side> TimelineStrip::handleAt(const QPointF& pos) const
{
    if (!isAdjusting() || !stackRect().contains(pos)) return std::nullopt;
    const auto& adjust = m_review.cutAdjustment();
    // The out handle lies above the in handle, as it is drawn last.
    for (auto side : {CutBoundary::Side::out, CutBoundary::Side::in}) {
        const auto time = adjust.adjustTime(side);
        if (time && std::abs(pos.x() - viewX(timelineToDisplay(*time))) <= kHandleWidth / 2) return side;
    }
    return std::nullopt;
}

std::pair<double, double> TimelineStrip::chapterExtent(const ReviewSelection::SectionBlock& block) const
{
    // Sections lie in timeline seconds; with cuts hidden the strip counts
    // kept seconds, so a chip shrinks with its clip's removed material.
    const double start = timelineToDisplay(block.start);
    const double end = timelineToDisplay(block.end);
    return {viewX(start), drawnWidth(std::max(end - start, 0.0), pointsPerSecond())};
}

std::optional<qsizetype> TimelineStrip::chapterAt(const QPointF& pos) const
{
    if (!hasChapterLane() || isAdjusting() || !laneRect(Lane::chapters).contains(pos)) return std::nullopt;
    const auto& sections = m_review.selection().sectionBlocks();
    // Later chips lie over earlier ones.
    for (qsizetype i = sections.size() - 1; i >= 0; --i) {
        const auto [x, w] = chapterExtent(sections[i]);
        if (pos.x() >= x && pos.x() < x + w) return i;
    }
    return std::nullopt;
}

void TimelineStrip::updateCursor(const QPointF& pos)
{
    auto* vp = m_lanes->viewport();
    if (handleAt(pos)) {
        vp->setCursor(Qt::SplitHCursor);
        return;
    }
    const QRectF ruler = laneRect(Lane::ruler).adjusted(0, 0, 0, kTrackSpacing);
    const QRectF lanes(0, laneRect(Lane::clips).top(), m_viewportWidth,
                       (hasExternalLane() ? laneRect(Lane::externalWaveform) : laneRect(Lane::waveform)).bottom()
                           - laneRect(Lane::clips).top());
    if (ruler.contains(pos) || lanes.contains(pos) || chapterAt(pos))
        vp->setCursor(Qt::PointingHandCursor);
    else
        vp->unsetCursor();
}

void TimelineStrip::pointerPressed(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) return;
    const QPointF pos = e->position();
    m_gesture.reset();
    auto g = std::make_unique<Gesture>();
    g->start = pos;
    g->startContentX = pos.x() + m_scrollX;
    const QRectF ruler = laneRect(Lane::ruler).adjusted(0, 0, 0, kTrackSpacing);
    const QRectF lanesColumn(0, laneRect(Lane::clips).top(), m_viewportWidth,
                             (hasExternalLane() ? laneRect(Lane::externalWaveform) : laneRect(Lane::waveform)).bottom()
                                 - laneRect(Lane::clips).top());
    if (const auto side = handleAt(pos)) {
        g->kind = Gesture::Kind::handle;
        g->side = *side;
    } else if (ruler.contains(pos)) {
        g->kind = Gesture::Kind::scrub;
    } else if (lanesColumn.contains(pos)) {
        g->kind = isAdjusting() ? Gesture::Kind::adjustPoint : Gesture::Kind::range;
    } else if (const auto chip = chapterAt(pos)) {
        g->kind = Gesture::Kind::chapter;
        g->chapter = chip;
    } else {
        return;
    }
    m_gesture = std::move(g);
    pointerMoved(e);
}

void TimelineStrip::pointerMoved(QMouseEvent* e)
{
    const QPointF pos = e->position();
    if (!m_gesture || !(e->buttons() & Qt::LeftButton)) {
        const auto chip = chapterAt(pos);
        if (chip != m_hoveredChapter) hoverChapter(chip);
        updateCursor(pos);
        if (!m_gesture) return;
    }
    const double x = pos.x() + m_scrollX;
    switch (m_gesture->kind) {
    case Gesture::Kind::scrub:
        scrub(x);
        break;
    case Gesture::Kind::range:
        rangeSelect(m_gesture->startContentX, x, x - m_gesture->startContentX);
        break;
    case Gesture::Kind::adjustPoint:
        if (pointsPerSecond() > 0) markAdjustPoint(x / pointsPerSecond());
        break;
    case Gesture::Kind::handle:
        handleDrag(m_gesture->side, x, e->modifiers());
        break;
    case Gesture::Kind::chapter:
        break;
    }
}

void TimelineStrip::pointerReleased(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton || !m_gesture) return;
    if (m_gesture->kind == Gesture::Kind::chapter && m_gesture->chapter
        && chapterAt(e->position()) == m_gesture->chapter) {
        pressChapter(*m_gesture->chapter);
    }
    m_gesture.reset();
}

void TimelineStrip::pressChapter(qsizetype index)
{
    const auto& sections = m_review.selection().sectionBlocks();
    if (index >= 0 && index < sections.size()) m_review.selection().selectSection(sections[index]);
}

void TimelineStrip::pressBlock(qsizetype index)
{
    const auto& list = blocks();
    if (index < 0 || index >= list.size()) return;
    const Block& b = list[index];
    const double start = displayToTimeline(b.displayStart);
    m_review.selection().selectTimeRange({start, start + b.durationS}, ReviewSelection::SelectionOrigin::timeline);
}

QString TimelineStrip::toolTipAt(const QPointF& pos) const
{
    if (const auto side = handleAt(pos)) return handleTooltip(*side);
    if (const auto chip = chapterAt(pos)) {
        const auto& s = m_review.selection().sectionBlocks()[*chip];
        return s.about ? s.name + QStringLiteral(" — ") + *s.about : s.name;
    }
    const QRectF lane = laneRect(Lane::clips);
    const double pps = pointsPerSecond();
    if (!lane.contains(pos) || pps <= 0) return {};
    const auto& list = const_cast<TimelineStrip*>(this)->blocks();
    const auto i = blockAt((pos.x() + m_scrollX) / pps, list);
    if (!i) return {};
    const Block& b = list[*i];
    const double right = viewX(b.displayStart) + drawnWidth(b.durationS, pps);
    const QRectF marker(right - 2 - 9, lane.top() + 2, 9, 9);
    if (isEdited(b, const_cast<ReviewState&>(m_review).document().overriddenBoundaryTimes(),
                 [this](double t) { return timelineToDisplay(t); })
        && marker.adjusted(-2, -2, 2, 2).contains(pos))
        return QStringLiteral("You moved this cut's boundary");
    return {};
}

void TimelineStrip::pointerLeft()
{
    if (m_hoveredChapter) hoverChapter(std::nullopt);
}

void TimelineStrip::hoverChapter(std::optional<qsizetype> chip)
{
    // The chip left fades out from wherever its highlight had come to.
    m_leftChapter = m_hoveredChapter;
    m_chapterOut->restart(m_leftChapter ? m_chapterIn->level() : 0, false);
    m_hoveredChapter = chip;
    m_chapterIn->restart(0, chip.has_value());
}

void TimelineStrip::scrub(double x)
{
    const double pps = pointsPerSecond();
    if (pps <= 0) return;
    const double t = x / pps;
    if (isAdjusting()) {
        markAdjustPoint(t);
        return;
    }
    m_player.seek(m_review.showsCuts() ? keptTime(m_player.ranges(), t) : t);
}

void TimelineStrip::rangeSelect(double startX, double x, double translation)
{
    const double pps = pointsPerSecond();
    if (pps <= 0) return;
    auto& selection = m_review.selection();
    const double s = startX / pps;
    const double e = x / pps;
    if (std::abs(translation) < kClickSlop) {
        const auto& list = blocks();
        if (const auto i = blockAt(s, list)) {
            pressBlock(*i);
        } else if (!selection.selection().isEmpty()) {
            selection.setAnchorID(std::nullopt);
            selection.apply({}, ReviewSelection::SelectionOrigin::program);
        }
        return;
    }
    const double lo = displayToTimeline(std::min(s, e));
    const double hi = displayToTimeline(std::max(s, e));
    selection.selectTimeRange({lo, hi}, ReviewSelection::SelectionOrigin::timeline);
}

void TimelineStrip::markAdjustPoint(double t)
{
    const double T = displayToTimeline(t);
    auto& adjust = m_review.cutAdjustment();
    const auto span = adjust.liveAdjustSpan();
    if (!span || T < span->start - kTimeTolerance || T > span->end + kTimeTolerance) return;
    adjust.setAdjustPlayPoint(T);
    m_player.seek(keptTime(m_player.ranges(), T));
}

void TimelineStrip::handleDrag(CutBoundary::Side side, double x, Qt::KeyboardModifiers modifiers)
{
    const double pps = pointsPerSecond();
    if (pps <= 0) return;
    auto& adjust = m_review.cutAdjustment();
    adjust.focusAdjustHandle(side);
    double t = x / pps;
    // Alt lets the edge go between words; some window managers keep Alt+drag
    // for themselves, so Ctrl does the same.
    if (!(modifiers & (Qt::AltModifier | Qt::ControlModifier))) {
        QSet<QUuid> excluded;
        if (const auto& session = adjust.adjustSession())
            for (const auto& h : session->handles()) excluded.insert(h.anchor.wordID);
        const auto& words = m_review.document().transcript().words();
        t = snapped(t, pps, std::span(words.constData(), std::size_t(words.size())), excluded,
                    [this](double edge) { return timelineToDisplay(edge); });
    }
    adjust.setAdjustBoundary(side, displayToTimeline(t));
    m_lanes->viewport()->update();
}

void TimelineStrip::wheelTurned(QWheelEvent* e)
{
    const QPoint angle = e->angleDelta();
    if (e->modifiers() & Qt::ControlModifier) {
        // Ctrl+wheel stands in for a pinch where the desktop sends none.
        if (angle.y() != 0) setZoom(m_zoom * std::pow(1.6, angle.y() / 120.0));
        e->accept();
        return;
    }
    double dx = 0;
    if (!e->pixelDelta().isNull())
        dx = e->pixelDelta().x() != 0 ? e->pixelDelta().x()
                                      : ((e->modifiers() & Qt::ShiftModifier) ? e->pixelDelta().y() : 0);
    else
        dx = (angle.x() != 0 ? angle.x() : ((e->modifiers() & Qt::ShiftModifier) ? angle.y() : 0)) / 120.0 * 48;
    if (dx == 0) {
        e->ignore();
        return;
    }
    scrollTo(m_scrollX - dx);
    e->accept();
}

bool TimelineStrip::nativeGesture(QNativeGestureEvent* e)
{
    switch (e->gestureType()) {
    case Qt::BeginNativeGesture:
        m_zoomBase.reset();
        return true;
    case Qt::ZoomNativeGesture: {
        // The event carries the step; the pinch scales relative to its start.
        const double base = m_zoomBase.value_or(m_zoom);
        const double current = m_zoomBase ? m_zoom / base : 1;
        pinch(current * (1 + e->value()));
        return true;
    }
    case Qt::EndNativeGesture:
        endPinch();
        return true;
    default:
        return false;
    }
}

void TimelineStrip::contextMenuAt(QContextMenuEvent* e)
{
    const QPointF pos = e->pos();
    if (!laneRect(Lane::clips).contains(pos)) return;
    const double pps = pointsPerSecond();
    if (pps <= 0) return;
    const auto& list = blocks();
    const auto i = blockAt((pos.x() + m_scrollX) / pps, list);
    if (!i) return;
    const Block b = list[*i];
    const BlockMenu menu(m_review, displayToTimeline(b.displayStart + b.durationS / 2), b.cutReason.has_value());
    QMenu popup(this);
    for (const auto& entry : menu.entries()) {
        QAction* a = popup.addAction(entry.title);
        a->setEnabled(entry.enabled);
        const auto action = entry.action;
        connect(a, &QAction::triggered, this, [this, b, action] {
            BlockMenu(m_review, displayToTimeline(b.displayStart + b.durationS / 2), b.cutReason.has_value())
                .run(action);
        });
    }
    popup.exec(e->globalPos());
}

} // namespace kavri
