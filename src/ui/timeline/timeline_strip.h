#pragma once

#include "review/cut_boundary.h"
#include "review/review_selection.h"
#include "ui/timeline/timeline_blocks.h"
#include "ui/timeline/timeline_geometry.h"
#include "ui/timeline/timeline_viewport.h"

#include <QAbstractScrollArea>
#include <QHash>
#include <QImage>
#include <QPointer>
#include <QRectF>
#include <QVariant>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>
#include <optional>
#include <utility>

class QShortcut;
class QSlider;
class QToolButton;
class QLabel;
class QNativeGestureEvent;

namespace kavri {

namespace Motion {
class Ease;
}

class PlayerController;
class ReviewState;
class ThumbnailStore;
struct ThumbnailRequest;
class TimelineLanes;
class TimelineHeader;

// The zoomable timeline at the bottom of the review screen: a header (title,
// kept summary, go-to clock, zoom controls, or the adjust bar while a
// boundary is being resized) over one painted, virtualised lane view
// (ruler, clip lane with filmstrips, waveform rows, chapter chips,
// selection, playhead, adjust scrim and handles). No widget per block:
// only the exposed part is painted, at double-precision offsets, so the
// widest zoom of a long review stays far below Qt's widget size limit.
//
// Reads the review and the player and changes nothing itself: every edit is
// a call of one model operation. Main thread only.
class TimelineStrip : public QWidget {
    Q_OBJECT

public:
    using Block = timeline::Block;
    using BlockCache = timeline::BlockCache;

    // Widgets other screens own, made for the strip's header. Without a
    // factory the strip shows a plain stand-in.
    struct Slots {
        std::function<QWidget*(QWidget* parent)> adjustBar; // shown while adjusting
        std::function<QWidget*(QWidget* parent)> goToField; // fed by playheadChanged()
    };

    // Lanes of the stack, top to bottom.
    enum class Lane { ruler, clips, waveform, externalWaveform, chapters };

    TimelineStrip(ReviewState& review, PlayerController& player, Slots slots = {}, ThumbnailStore* thumbnails = nullptr,
                  QWidget* parent = nullptr);
    ~TimelineStrip() override;

    // ---- derived values ----
    double duration() const;
    bool isAdjusting() const;
    const KeptRanges& ranges() const;
    const QList<Block>& blocks();
    qint64 blockBuilds() const noexcept { return m_blockCache.builds(); }
    // Where the block of this id stands in blocks() now.
    std::optional<qsizetype> blockIndex(qint64 id);
    double pointsPerSecond() const;
    double contentWidth() const { return m_view.contentWidth(); }
    QString title() const;
    QString detail() const;
    // The play position on the strip's axis (timeline or kept seconds).
    double playheadPosition() const;
    bool hasExternalLane() const;
    bool hasChapterLane() const;

    // ---- zoom and scrolling ----
    double zoom() const noexcept { return m_view.zoom; }
    double scrollX() const noexcept { return m_view.scrollX; }
    double viewportWidth() const noexcept { return m_view.width; }
    void setZoom(double zoom);
    double anchorTime() const;
    void applyDefaultZoom();
    void scrollToSelection();
    // Moves the content to `x` (clamped to the content), animated or at once.
    void scrollTo(double x, bool animated = false);
    // Pinch: relative to the zoom at its start.
    void pinch(double magnification);
    void endPinch();

    // ---- geometry in lane-view coordinates ----
    QRectF laneRect(Lane lane) const;
    // From the top of the ruler to the bottom of the last lane.
    QRectF stackRect() const;
    // The view x of display time t.
    double viewX(double t) const { return m_view.viewX(t, duration()); }

    // The tooltip at a point of the lane view: a handle's, a chip's or the
    // edited marker's; empty elsewhere.
    QString toolTipAt(const QPointF& pos) const;
    // The block of the clip lane at a point of the lane view, and the
    // chapter chip (none while a boundary is adjusted: chips are inert).
    std::optional<qsizetype> blockAtPoint(const QPointF& pos);
    std::optional<qsizetype> chapterAt(const QPointF& pos) const;

    // ---- conversions ----
    double displayToTimeline(double t) const;
    double timelineToDisplay(double t) const;

    // ---- what a click on a block or a chapter chip does ----
    void pressBlock(qsizetype index);
    void pressChapter(qsizetype index);
    ReviewState& review() const { return m_review; }

    // ---- parts, for the screen and tests ----
    QAbstractScrollArea* laneView() const;
    QWidget* header() const;
    QWidget* adjustBar() const { return m_adjustBar; }
    QWidget* goToField() const { return m_goToField; }
    QWidget* headerClock() const { return m_clock; }
    QToolButton* zoomOutButton() const { return m_zoomOut; }
    QToolButton* zoomInButton() const { return m_zoomIn; }
    QSlider* zoomSlider() const { return m_slider; }

    // While adjusting, the micro focus (Qt::ImCursorRectangle) is the
    // active handle over the lanes: a page around the strip shows it.
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

Q_SIGNALS:
    // The play position for the go-to field (timeline seconds with cuts
    // shown, kept seconds with them hidden).
    void playheadChanged(double position);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class TimelineLanes;
    // A drag in progress on the lanes.
    struct Gesture {
        enum class Kind { scrub, range, adjustPoint, handle, chapter };
        Kind kind = Kind::scrub;
        QPointF start;
        // The press on the lane stack, which does not move if the strip
        // scrolls during the drag.
        double startContentX = 0;
        CutBoundary::Side side = CutBoundary::Side::in;
        std::optional<qsizetype> chapter;
    };
    // A filmstrip tile: its file, its block (by where the block starts in
    // the clip) and its place in the block's row.
    struct ShownTile {
        QString path;
        double clipStart = 0;
        int index = 0;
        bool operator==(const ShownTile&) const = default;
        friend size_t qHash(const ShownTile& t, size_t seed = 0) noexcept
        {
            return qHashMulti(seed, t.path, t.clipStart, t.index);
        }
    };

    // model hooks
    void onAdjustSessionChanged();
    void onPlayerMoved();
    void refreshHeader();
    void refreshHeight();
    void refreshScrollBar();
    // Repaints where the selection's marks changed since they were last shown.
    void updateSelectionMarks();
    void enterOrLeaveAdjust(const std::optional<CutBoundary::Span>& from, const std::optional<CutBoundary::Span>& to);
    void focusAdjust(const CutBoundary::Span& span);
    // The active handle, in the strip's coordinates, while adjusting.
    std::optional<QRect> activeHandleRect() const;
    // Scrolls the lanes, and any page around the strip, to the active handle.
    void showActiveHandle();
    void setViewportWidth(double width);
    void setScrollXDirect(double x);
    double maxScroll() const;

    // painting (TimelineLanes calls these)
    void paintLanes(QPainter& p, const QRect& exposed);
    void paintRuler(QPainter& p, const QRectF& lane, double fromX, double toX);
    // Fills a lane's rounded background and clips to it.
    void beginLane(QPainter& p, const QRectF& lane, double fromX, double toX) const;
    void paintClipLane(QPainter& p, const QRectF& lane, double fromX, double toX);
    // The frames of a kept block over its tint; `shown` is the block's
    // painted part, `wanted` collects the frames still to extract.
    void paintFilmstrip(QPainter& p, const Block& b, const QRectF& rect, const QRectF& shown, double fromX, double toX,
                        QList<ThumbnailRequest>& wanted);
    void paintWaveformRow(QPainter& p, const QRectF& lane, bool isExternal, double fromX, double toX);
    void paintChapters(QPainter& p, const QRectF& lane, double fromX, double toX);
    void paintOverlays(QPainter& p, double fromX, double toX);
    QRectF playheadRect() const;
    std::optional<QImage> shownFrame(const ShownTile& tile) const;
    void fadeIn(const ShownTile& tile, const std::optional<QImage>& before);

    // pointer (TimelineLanes calls these)
    void pointerPressed(QMouseEvent* e);
    void pointerMoved(QMouseEvent* e);
    void pointerReleased(QMouseEvent* e);
    void pointerLeft();
    void hoverChapter(std::optional<qsizetype> chip);
    void wheelTurned(QWheelEvent* e);
    void contextMenuAt(QContextMenuEvent* e);
    bool nativeGesture(QNativeGestureEvent* e);
    void scrub(double x);
    void rangeSelect(double startX, double x, double translation);
    void markAdjustPoint(double t);
    void handleDrag(CutBoundary::Side side, double x, Qt::KeyboardModifiers modifiers);
    std::optional<CutBoundary::Side> handleAt(const QPointF& pos) const;
    // A chip's view x and drawn width.
    std::pair<double, double> chapterExtent(const ReviewSelection::SectionBlock& block) const;
    void updateCursor(const QPointF& pos);

    ReviewState& m_review;
    PlayerController& m_player;
    ThumbnailStore& m_thumbnails;

    timeline::Viewport m_view;
    std::optional<double> m_zoomBase;
    std::optional<double> m_savedZoom;
    std::optional<double> m_savedScrollX;
    bool m_appliedDefaultZoom = false;
    bool m_measured = false;
    std::optional<CutBoundary::Span> m_adjustSegment;
    bool m_wasAdjusting = false;
    BlockCache m_blockCache;
    // Block ids to places, for the list of this many builds.
    QHash<qint64, qsizetype> m_blockIndex;
    qint64 m_blockIndexBuild = -1;
    double m_lastPlayheadX = -1;
    std::optional<qsizetype> m_hoveredChapter;
    // The chip the pointer left, while its highlight fades.
    std::optional<qsizetype> m_leftChapter;
    Motion::Ease* m_chapterIn;
    Motion::Ease* m_chapterOut;
    // Frames that arrive fade in over what the tile showed before them.
    Motion::Ease* m_frameFade;
    QHash<ShownTile, std::optional<QImage>> m_fadingFrames;
    std::unique_ptr<Gesture> m_gesture;
    QVariantAnimation m_scrollAnimation;
    QMetaObject::Connection m_waveformConnection;
    // The frame each tile on screen shows, and during a whole repaint the
    // ones shown before it.
    QHash<ShownTile, QImage> m_shownFrames;
    QHash<ShownTile, QImage> m_earlierFrames;
    // The selection's runs as the lanes show them.
    QList<ClosedRange> m_shownRuns;

    TimelineHeader* m_header = nullptr;
    TimelineLanes* m_lanes = nullptr;
    QWidget* m_clock = nullptr;
    QWidget* m_goToField = nullptr;
    QWidget* m_adjustBar = nullptr;
    QWidget* m_zoomControls = nullptr;
    QToolButton* m_zoomOut = nullptr;
    QToolButton* m_zoomIn = nullptr;
    QSlider* m_slider = nullptr;
    QShortcut* m_zoomOutKey = nullptr;
    QShortcut* m_zoomInKey = nullptr;
    bool m_updatingSlider = false;
};

} // namespace kavri
