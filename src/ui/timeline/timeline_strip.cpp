/*
 * Builds the timeline strip and keeps its view in step with the review and the player. The header
 * paints title and totals beside the zoom controls, and the lane view hands painting, pointer and
 * wheel events back to the strip, which owns zoom, scroll offset and width in m_view. Model
 * signals end in a header refresh, a scroll bar refresh or a repaint, often several of them. A
 * zoom change has a fixed order: set the zoom, refresh the scroll bar so that its range fits, then
 * scroll. While a cut or segment is being adjusted, the strip zooms to it and afterwards restores
 * the earlier view.
 */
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

} // namespace

// ---- the header ------------------------------------------------------------

class TimelineHeader : public QWidget {
public:
    explicit TimelineHeader(TimelineStrip& strip) : QWidget(&strip), m_strip(strip)
    {
        setFixedHeight(int(kHeaderHeight));
    }

    // Title and detail are fetched from the strip at each paint, so a change in them shows only
    // after update() is called on the header.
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
        // Measured with the title's own font and letter spacing, so that the detail text starts 10
        // px after the last letter.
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
    // Leaves 4 px at each side and 1 px above and below a field of 74 × 16, the geometry the
    // strip's constructor gives to the go-to field.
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
        // Without tracking, move events would arrive only while a button is held, and pointerMoved
        // could not follow a hovering pointer.
        viewport()->setMouseTracking(true);
        // Qt no longer clears the background before a paint, so paintLanes has to cover the whole
        // exposed rectangle itself.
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
            // Changes made by setBar must not come back as scrolling: the bar holds whole pixels,
            // so an offset of 100.4 would be overwritten with 100.
            if (m_settingBar) return;
            m_strip.setScrollXDirect(v);
        });
    }

    void setBar(int maximum, int page, int value)
    {
        // The guard goes up before setRange, because a smaller range can already move the value
        // and emit valueChanged.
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
        // The viewport's width counts here, not the strip's, since the lanes are inset at both
        // sides.
        m_strip.setViewportWidth(viewport()->width());
    }
    // Left empty because nothing is shifted on screen: paintLanes draws from the strip's own
    // offset, and setScrollXDirect asks for the repaint.
    void scrollContentsBy(int, int) override {}
    void mousePressEvent(QMouseEvent* e) override { m_strip.pointerPressed(e); }
    void mouseMoveEvent(QMouseEvent* e) override { m_strip.pointerMoved(e); }
    void mouseReleaseEvent(QMouseEvent* e) override { m_strip.pointerReleased(e); }
    void wheelEvent(QWheelEvent* e) override { m_strip.wheelTurned(e); }
    void contextMenuEvent(QContextMenuEvent* e) override { m_strip.contextMenuAt(e); }
    bool viewportEvent(QEvent* e) override
    {
        // Only a gesture the strip reports as handled stops here; others go on to the base class.
        if (e->type() == QEvent::NativeGesture && m_strip.nativeGesture(static_cast<QNativeGestureEvent*>(e)))
            return true;
        if (e->type() == QEvent::Leave) m_strip.pointerLeft();
        if (e->type() == QEvent::ToolTip) {
            // The text depends on what lies under the pointer, so it is looked up for each request
            // instead of being set once.
            viewport()->setToolTip(m_strip.toolTipAt(static_cast<QHelpEvent*>(e)->pos()));
            return PlainText::showToolTip(viewport(), e);
        }
        return QAbstractScrollArea::viewportEvent(e);
    }

private:
    TimelineStrip& m_strip;
    bool m_settingBar = false;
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
    // These callbacks reach through m_lanes, which is created further down, so no ease may run
    // before that. Without a chapter lane the rectangle is empty and nothing is repainted.
    const auto repaintChips = [this] { m_lanes->viewport()->update(laneRect(Lane::chapters).toAlignedRect()); };
    m_chapterIn = new Motion::Ease(this, QStringLiteral("chapterHover"), Motion::kFocusMs, repaintChips);
    m_chapterOut = new Motion::Ease(this, QStringLiteral("chapterLeave"), Motion::kFocusMs, repaintChips);
    m_frameFade = new Motion::Ease(this, QStringLiteral("frameFade"), Motion::kScrollMs,
                                   [this] { m_lanes->viewport()->update(laneRect(Lane::clips).toAlignedRect()); });
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Theme::panel);
    setPalette(pal);
    // The strip normally leaves the keyboard alone; onAdjustSessionChanged changes the policy for
    // the length of an adjustment.
    setFocusPolicy(Qt::NoFocus);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_header = new TimelineHeader(*this);
    auto* headerRow = new QHBoxLayout(m_header);
    headerRow->setContentsMargins(int(kSideInset), 0, int(kSideInset), 0);
    headerRow->setSpacing(10);
    // The stretch pushes the controls to the right and leaves the left side free for the text that
    // the header paints itself.
    headerRow->addStretch(1);

    m_zoomControls = new QWidget(m_header);
    auto* trailing = new QHBoxLayout(m_zoomControls);
    trailing->setContentsMargins(0, 0, 0, 0);
    trailing->setSpacing(6);
    m_clock = new ClockBox(m_zoomControls);
    // The slot receives the clock box as parent for its field. Without a slot a plain label shows
    // the time; it follows playheadChanged and gets its first text from the onPlayerMoved call
    // that ends this constructor.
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
    // The slider counts in thousandths of the 0 to 1 position used by sliderPosition and
    // zoomAtSlider.
    m_slider->setRange(0, 1000);
    m_slider->setFixedWidth(120);
    m_slider->setFocusPolicy(Qt::NoFocus);
    m_slider->setAccessibleName(QStringLiteral("Zoom"));
    m_zoomIn = makeZoomButton(QStringLiteral("plus.magnifyingglass"), QStringLiteral("Zoom in"));
    trailing->addWidget(m_zoomOut, 0, Qt::AlignVCenter);
    trailing->addWidget(m_slider, 0, Qt::AlignVCenter);
    trailing->addWidget(m_zoomIn, 0, Qt::AlignVCenter);
    headerRow->addWidget(m_zoomControls, 0, Qt::AlignVCenter);
    // Steps are factors, so zooming in and out again returns to the same zoom, as 10 to 16 and
    // back to 10, unless setZoom clamped one of them.
    connect(m_zoomOut, &QToolButton::clicked, this, [this] { setZoom(m_view.zoom / 1.6); });
    connect(m_zoomIn, &QToolButton::clicked, this, [this] { setZoom(m_view.zoom * 1.6); });
    connect(m_slider, &QSlider::valueChanged, this, [this](int v) {
        // refreshHeader moves the slider to show the zoom. Taken as input, the rounded value would
        // alter it: over 600 s, zoom 10 is shown as 435, which maps back to about 10.02.
        if (m_updatingSlider) return;
        setZoom(zoomAtSlider(v / 1000.0, duration(), isAdjusting()));
    });
    // The window's shortcuts; they live only while the controls are shown.
    m_zoomOutKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Minus), this);
    m_zoomInKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Equal), this);
    // The window context lets the keys work although the strip does not have the focus.
    m_zoomOutKey->setContext(Qt::WindowShortcut);
    m_zoomInKey->setContext(Qt::WindowShortcut);
    connect(m_zoomOutKey, &QShortcut::activated, this, [this] { setZoom(m_view.zoom / 1.6); });
    connect(m_zoomInKey, &QShortcut::activated, this, [this] { setZoom(m_view.zoom * 1.6); });

    // The adjust bar belongs to no layout; refreshHeader centres it by hand and shows it only
    // while adjusting.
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
    // The same side inset as in the header, so that the lanes start below the title.
    laneLayout->setContentsMargins(int(kSideInset), 0, int(kSideInset), int(kSideInset));
    m_lanes = new TimelineLanes(*this);
    laneLayout->addWidget(m_lanes);
    column->addWidget(laneHolder, 1);

    // Each animation step takes the same path as a direct scroll, so clamping, scroll bar and
    // repaint follow along.
    connect(&m_scrollAnimation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& v) { setScrollXDirect(v.toDouble()); });

    // ---- the models ----
    const auto repaint = [this] { m_lanes->viewport()->update(); };
    // A change of the blocks, the chips or the selection is also told to
    // assistive technology, when it listens.
    const auto changed = [this] {
        m_lanes->viewport()->update();
        announceTimelineChanges(*this);
    };
    connect(&m_review.document(), &ReviewDocument::transcriptChanged, this, [this, changed] {
        refreshHeader();
        changed();
    });
    // Showing or hiding cuts changes the display time scale itself, so the duration, the slider
    // and the playhead all have to be worked out again.
    connect(&m_review, &ReviewState::showsCutsChanged, this, [this, changed] {
        refreshHeader();
        refreshScrollBar();
        onPlayerMoved();
        changed();
    });
    connect(&m_review.document(), &ReviewDocument::mediaChanged, this, [this, changed] {
        // Clearing the flag lets the default zoom apply once more for the new media. If the width
        // or duration is not usable yet, applyDefaultZoom leaves the flag clear for a later call.
        m_appliedDefaultZoom = false;
        applyDefaultZoom();
        changed();
    });
    connect(&m_review.document(), &ReviewDocument::boundaryOverridesChanged, this, repaint);
    const auto watchWaveforms = [this, repaint] {
        // The old store's connection is dropped first, so that a replaced store no longer triggers
        // repaints. On the first run there is no connection yet, and disconnect merely returns
        // false.
        disconnect(m_waveformConnection);
        if (auto* w = m_review.waveforms())
            m_waveformConnection = connect(w, &WaveformStore::tracksChanged, this, repaint);
        repaint();
    };
    connect(&m_review, &ReviewState::waveformsChanged, this, watchWaveforms);
    // Called once by hand, since a store that is already there sends no waveformsChanged.
    watchWaveforms();
    auto& selection = m_review.selection();
    // The starting point for updateSelectionMarks, which repaints only the difference from the
    // runs held here.
    m_shownRuns = selection.selectedRuns();
    connect(&selection, &ReviewSelection::selectedRangeChanged, this, [this] { scrollToSelection(); });
    connect(&selection, &ReviewSelection::selectedRunsChanged, this, [this] {
        updateSelectionMarks();
        announceTimelineChanges(*this);
    });
    // The chapter lane exists only while there are section blocks, so the strip's height may
    // change with them.
    connect(&selection, &ReviewSelection::sectionBlocksChanged, this, [this, changed] {
        refreshHeight();
        changed();
    });
    auto& adjust = m_review.cutAdjustment();
    connect(&adjust, &ReviewCutAdjustment::adjustSessionChanged, this, [this] { onAdjustSessionChanged(); });
    connect(&m_player, &PlayerController::keptTimeChanged, this, [this] { onPlayerMoved(); });
    connect(&m_player, &PlayerController::keptDurationChanged, this, [this] { onPlayerMoved(); });
    connect(&m_player, &PlayerController::auditionTimeChanged, this, [this] { onPlayerMoved(); });
    connect(&m_player, &PlayerController::isAuditioningChanged, this, [this] { onPlayerMoved(); });
    connect(&m_player, &PlayerController::rangesChanged, this, [this, changed] {
        refreshHeader();
        refreshScrollBar();
        onPlayerMoved();
        changed();
    });
    connect(&m_thumbnails, &ThumbnailStore::finished, this, [repaint](const ThumbnailRequest&, bool has) {
        // A request that brought no picture changes nothing on screen.
        if (has) repaint();
    });

    // Sets the values that onAdjustSessionChanged compares with, so that only a later change
    // counts as one.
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
    // The key has to cover everything tiledBlocks reads; segments and duration are represented by
    // the transcript's revision. An input added to the builder but not to the key could leave an
    // outdated list in use.
    const BlockKey key{t.revision(), m_review.showsCuts(), m_review.document().media(), ranges()};
    return m_blockCache.blocks(
        key, [&] { return tiledBlocks(t.segments(), t.duration(), key.showsCuts, key.media, key.ranges); });
}

std::optional<qsizetype> TimelineStrip::blockIndex(qint64 id)
{
    // Has to come before the check of builds(), since this call may rebuild the list. The map
    // stores positions, which would point at the wrong blocks in a new list.
    const auto& list = blocks();
    if (m_blockIndexBuild != m_blockCache.builds()) {
        m_blockIndex.clear();
        m_blockIndex.reserve(list.size());
        // Two blocks within a microsecond of each other: the first keeps the id.
        for (qsizetype i = list.size() - 1; i >= 0; --i) m_blockIndex.insert(list[i].id, i);
        m_blockIndexBuild = m_blockCache.builds();
    }
    const auto it = m_blockIndex.constFind(id);
    return it == m_blockIndex.cend() ? std::nullopt : std::optional(*it);
}

double TimelineStrip::pointsPerSecond() const { return m_view.pointsPerSecond(duration()); }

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
    // Must use the same scale as the lanes: timeline seconds when cuts are shown, kept seconds
    // when they are hidden.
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
    // Rectangles are in viewport pixels and span its width, independent of scrolling. From the top
    // the clips start at 30, the waveform at 89 and the external waveform at 110; chapters start
    // at 134, or at 113 without an external lane. A lane that is not there gives an empty
    // rectangle, so updating it does nothing.
    const double w = m_view.width;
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
    // Runs from the top of the ruler to the bottom of the lowest lane there is: from 4 to 107 with
    // only the standard lanes, a height of 103.
    return {0, kStackInset, m_view.width, last.bottom() - kStackInset};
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
        // A plain widget without a layout has no valid size hint, so its current size is used
        // instead.
        const QSize hint = m_adjustBar->sizeHint().isValid() ? m_adjustBar->sizeHint() : m_adjustBar->size();
        // Keeps the bar within the header's insets when the window is narrow.
        const int w = std::min(hint.width(), m_header->width() - 2 * int(kSideInset));
        const int h = std::min(std::max(hint.height(), 1), int(kHeaderHeight));
        m_adjustBar->setGeometry((m_header->width() - w) / 2, (int(kHeaderHeight) - h) / 2, w, h);
        m_adjustBar->raise();
    }
    m_updatingSlider = true;
    // The current zoom can lie outside the range for this duration, so the position is clamped
    // before it becomes a slider value.
    m_slider->setValue(
        int(std::lround(std::clamp(sliderPosition(m_view.zoom, duration(), adjusting), 0.0, 1.0) * 1000)));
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
    // An old position of -1 means there is no mark to erase. Otherwise a band 13 px wide is
    // repainted, 6 px to each side of the old mark.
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
    // Compares segments and not just whether a session is open, so moving straight from one
    // segment to another refocuses the view as well.
    if (segment != m_adjustSegment) {
        const auto old = m_adjustSegment;
        m_adjustSegment = segment;
        enterOrLeaveAdjust(old, segment);
    }
    // Focus changes only when adjusting starts or ends; a new segment within an adjustment does
    // not take the keyboard again.
    if (adjusting != m_wasAdjusting) {
        m_wasAdjusting = adjusting;
        // The strip takes the keyboard for the arrow keys while adjusting.
        setFocusPolicy(adjusting ? Qt::StrongFocus : Qt::NoFocus);
        if (adjusting)
            setFocus(Qt::OtherFocusReason);
        else if (hasFocus())
            clearFocus();
    }
    // Runs after enterOrLeaveAdjust, so that the slider is set from the new zoom.
    refreshHeader();
    m_lanes->viewport()->update();
}

// ---- zoom and scrolling ----------------------------------------------------

double TimelineStrip::maxScroll() const { return m_view.maxScroll(); }

void TimelineStrip::refreshScrollBar()
{
    // Belongs after a change of zoom or width, which can leave the old offset beyond the new end
    // of the content.
    m_view.scrollX = std::clamp(m_view.scrollX, 0.0, maxScroll());
    // Zooming in and out again can leave the content a rounding error wider
    // than the viewport: that fits, and needs no bar.
    m_lanes->setBar(int(std::lround(maxScroll())), int(m_view.width), int(std::lround(m_view.scrollX)));
}

void TimelineStrip::setScrollXDirect(double x)
{
    const double clamped = std::clamp(x, 0.0, maxScroll());
    // Scroll bar, animation and scrollTo all end here, and an unchanged offset stops at this line
    // without a repaint.
    if (clamped == m_view.scrollX) return;
    m_view.scrollX = clamped;
    refreshScrollBar();
    // The whole viewport is repainted and the old x no longer fits the new offset, so
    // onPlayerMoved has no old mark to erase next time.
    m_lastPlayheadX = -1;
    m_lanes->viewport()->update();
}

void TimelineStrip::scrollTo(double x, bool animated)
{
    // A running animation would otherwise go on and overwrite the new target with its next step.
    m_scrollAnimation.stop();
    if (animated) {
        m_scrollAnimation.setStartValue(m_view.scrollX);
        // Clamped beforehand, so that the easing ends at the edge instead of running on past it.
        // If Motion::run returns false, the view jumps straight to x.
        m_scrollAnimation.setEndValue(std::clamp(x, 0.0, maxScroll()));
        if (Motion::run(m_scrollAnimation, Motion::kScrollMs, QEasingCurve::OutCubic)) return;
    }
    setScrollXDirect(x);
}

void TimelineStrip::setViewportWidth(double width)
{
    // m_measured lets the first call through even when the width equals the initial value, so the
    // default zoom gets its chance.
    if (width == m_view.width && m_measured) return;
    m_measured = true;
    m_view.width = width;
    refreshScrollBar();
    // Needs the width set above, since it does nothing while that is 0.
    applyDefaultZoom();
    m_lanes->viewport()->update();
}

double TimelineStrip::anchorTime() const
{
    // The middle of the selection stays fixed while zooming; without a selection it is the middle
    // of the view. At 10 px per second, an offset of 500 and a width of 800 give 90 s.
    if (const auto& range = m_review.selection().selectedRange())
        return timelineToDisplay((range->lower + range->upper) / 2);
    const double pps = pointsPerSecond();
    return pps > 0 ? (m_view.scrollX + m_view.width / 2) / pps : 0;
}

void TimelineStrip::setZoom(double z)
{
    const double c = clampZoom(z, duration(), isAdjusting());
    if (c == m_view.zoom) return;
    // Has to be read before the zoom changes, because without a selection it is worked out from
    // the current scale and offset.
    const double anchor = anchorTime();
    m_view.zoom = c;
    refreshScrollBar();
    scrollTo(centredOffset(anchor, m_view.width, c, duration()));
    refreshHeader();
    m_lanes->viewport()->update();
}

void TimelineStrip::pinch(double magnification)
{
    // The magnification counts from the start of the gesture, so the zoom at that moment is kept
    // as the base: from 10, factors 1.1 and then 1.2 give 11 and 12, not 13.2. endPinch has to
    // clear the base, or the next gesture would start from the old one.
    const double base = m_zoomBase.value_or(m_view.zoom);
    m_zoomBase = base;
    setZoom(base * magnification);
}

void TimelineStrip::endPinch() { m_zoomBase.reset(); }

void TimelineStrip::applyDefaultZoom()
{
    const double d = duration();
    // The flag is set only after these tests pass, so a call that comes too early, before the
    // first width or a usable duration, is made good by a later one.
    if (m_appliedDefaultZoom || isAdjusting() || d <= 1 || m_view.width <= 0) return;
    m_appliedDefaultZoom = true;
    const double z = defaultZoom(d, false);
    if (z == m_view.zoom) return;
    m_view.zoom = z;
    refreshScrollBar();
    const double x = centredOffset(playheadPosition(), m_view.width, z, d);
    scrollTo(x);
    // Once more after the layout settled at the new width.
    QTimer::singleShot(0, this, [this, x] { scrollTo(x); });
    refreshHeader();
    m_lanes->viewport()->update();
}

void TimelineStrip::updateSelectionMarks()
{
    const QList<ClosedRange> before = std::exchange(m_shownRuns, m_review.selection().selectedRuns());
    const QList<ClosedRange>& now = m_shownRuns;
    QWidget* vp = m_lanes->viewport();
    // Past this many marks one repaint of the lanes is cheaper than many small ones.
    constexpr qsizetype kManyMarks = 32;
    // Counts the longer of the two lists, so clearing many marks also takes the short way.
    if (std::max(before.size(), now.size()) > kManyMarks) {
        vp->update();
        return;
    }
    // Marks are rounded rectangles over the whole stack: where two differ
    // only at their ends, only around those ends do they look different.
    constexpr double kMargin = kBlockRadius + 4;
    const auto extent = [this](const ClosedRange& run) {
        const double lo = timelineToDisplay(run.lower);
        const double hi = timelineToDisplay(run.upper);
        const double x = viewX(lo);
        // At least 2 px, so that a very short run still gets an area to repaint.
        return std::pair(x, x + std::max(2.0, (hi - lo) * pointsPerSecond()));
    };
    const auto dirty = [vp](double from, double to) {
        const int left = int(std::floor(std::min(from, to) - kMargin));
        const int right = int(std::ceil(std::max(from, to) + kMargin));
        if (right < 0 || left > vp->width()) return;
        vp->update(QRect(left, 0, right - left, vp->height()));
    };
    // Runs are paired by index. Whatever differs between two of them lies between their starts or
    // between their ends: when 10–20 s becomes 10–25 s at 10 px per second, 16 px around the start
    // and 66 px around the end are repainted.
    for (qsizetype i = 0; i < std::max(before.size(), now.size()); ++i) {
        if (i < before.size() && i < now.size()) {
            if (before[i] == now[i]) continue;
            const auto [a0, a1] = extent(before[i]);
            const auto [b0, b1] = extent(now[i]);
            dirty(a0, b0);
            dirty(a1, b1);
            continue;
        }
        // A run found in only one list was added or removed, so its whole width is repainted.
        const auto [x0, x1] = extent(i < before.size() ? before[i] : now[i]);
        dirty(x0, x1);
    }
}

void TimelineStrip::scrollToSelection()
{
    const auto& selection = m_review.selection();
    // At zoom 1 everything is already in view, and a selection made on the timeline itself must
    // not move the lanes under the pointer.
    if (isAdjusting() || m_view.zoom <= 1 || selection.selectionOrigin() == ReviewSelection::SelectionOrigin::timeline)
        return;
    const auto& range = selection.selectedRange();
    if (!range) return;
    const double m = timelineToDisplay((range->lower + range->upper) / 2);
    scrollTo(std::max(0.0, m * pointsPerSecond() - m_view.width / 2), true);
}

void TimelineStrip::enterOrLeaveAdjust(const std::optional<CutBoundary::Span>& from,
                                       const std::optional<CutBoundary::Span>& to)
{
    if (to) {
        // Only the step from no adjustment saves the view. Going from one segment to the next
        // keeps the first saved values, so leaving returns to the view before the whole
        // adjustment.
        if (!from) {
            m_savedZoom = m_view.zoom;
            m_savedScrollX = m_view.scrollX;
        }
        const auto& session = m_review.cutAdjustment().adjustSession();
        // Shows the whole space in which the edges can be moved, not only the segment itself.
        focusAdjust(session ? session->resizeSpace : *to);
        return;
    }
    if (m_savedZoom) {
        m_view.zoom = *m_savedZoom;
        refreshScrollBar();
    }
    if (m_savedScrollX) {
        // Copied because the member is cleared below, before the timer fires.
        const double x = *m_savedScrollX;
        QTimer::singleShot(0, this, [this, x] { scrollTo(x, true); });
    }
    m_savedZoom.reset();
    m_savedScrollX.reset();
    m_lanes->viewport()->update();
}

void TimelineStrip::focusAdjust(const CutBoundary::Span& span)
{
    // Sets the zoom directly, since setZoom would centre on the selection and not on this span.
    // For 100 to 106 s of 600 s in a 900 px viewport the zoom is 70 and the scale 105 px per
    // second, so the span takes 630 px and the offset is 10365.
    const double d = duration();
    const auto z = adjustZoom(span, m_view.width, d);
    // A span or viewport too small to zoom to leaves the view as it is.
    if (!z) return;
    m_view.zoom = *z;
    refreshScrollBar();
    const double x = centredOffset((span.start + span.end) / 2, m_view.width, *z, d);
    scrollTo(x);
    QTimer::singleShot(0, this, [this, x] { scrollTo(x, true); });
    m_lanes->viewport()->update();
}

void TimelineStrip::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The adjust bar is placed by hand, so it has to be centred again at each new width.
    refreshHeader();
}

} // namespace kavri
