#pragma once

#include "model/transcript.h"

#include <QHash>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QDrag;
class QHBoxLayout;
class QLabel;
class QMimeData;
class QScrollArea;

namespace kavri {

namespace Motion {
class Ease;
}

class ReviewState;
class LegendBar;

// The chip of one media source: a colour swatch and the file name, with the
// grip of a video source (shown on request, its room always kept) or the
// waveform of an external recording.
class SourceChip : public QWidget {
    Q_OBJECT
public:
    explicit SourceChip(const SourceFile& source, bool showsGrip = false, QWidget* parent = nullptr);

    const SourceFile& source() const { return m_source; }
    void setSource(const SourceFile& source);
    bool showsGrip() const { return m_showsGrip; }
    void setShowsGrip(bool shows);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SourceFile m_source;
    bool m_showsGrip;
};

// The chip of one camera clip in the legend bar: dragged onto another chip it
// moves its clip there; clicked, it selects the clip's start. From the
// keyboard: Space or Return selects, Left and Right go to the next chip,
// Ctrl+Left and Ctrl+Right move the clip one place.
class ClipChipView : public SourceChip {
    Q_OBJECT
public:
    ClipChipView(const QString& clipID, const SourceFile& source, LegendBar& bar, QWidget* parent);

    const QString& clipID() const { return m_clipID; }
    bool isHovering() const { return m_hovering; }
    bool isTargeted() const { return m_targeted; }
    bool isGrabbing() const { return m_grabbing; }
    void setGrabbing(bool grabbing);
    void setTargeted(bool targeted);

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // The keys a focused chip takes before the screen's shortcuts.
    static bool isChipKey(const QKeyEvent& event);
    void refreshLook();
    void applyLift();

    QString m_clipID;
    LegendBar& m_bar;
    Motion::Ease* m_lift;
    bool m_hovering = false;
    bool m_targeted = false;
    bool m_grabbing = false;
    std::optional<QPoint> m_pressedAt;
};

// The strip across the top of the review screen: the camera clips in
// timeline order as chips that reorder by dragging and focus by a click, the
// external recordings after a divider when there are any, and trailing
// content the screen hands in (the export status and menu).
//
// Only a chip drag of this bar moves clips: it carries the clip in a type of
// our own, and the bar remembers the dragged clip until the drag ends,
// whether it was dropped or given up.
class LegendBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 40;
    // The type a chip drag carries; nothing else is accepted.
    static const QString kClipMimeType;

    // Runs a started drag to its end; the default executes it. Tests hand in
    // one that performs the drop themselves.
    using DragRunner = std::function<void(QDrag&)>;

    // `trailing` (may be null) becomes a child of the bar.
    explicit LegendBar(ReviewState& review, QWidget* trailing = nullptr, QWidget* parent = nullptr);

    QWidget* trailing() const { return m_trailing; }
    void setTrailing(QWidget* trailing);
    void setDragRunner(DragRunner runner) { m_dragRunner = std::move(runner); }

    // The clip chips in their order on screen.
    QList<ClipChipView*> clipChips() const;
    QList<SourceChip*> audioChips() const;
    bool showsAudioZone() const;
    QWidget* audioZone() const { return m_audioZone; }
    QWidget* videoZone() const { return m_videoZone; }
    QScrollArea* videoScroller() const { return m_videoScroller; }
    const std::optional<QString>& dragging() const { return m_dragging; }
    qreal zonesWidth() const { return m_zonesWidth; }

    // The fixed width of the audio zone for a measured zones width; none
    // before the first measurement.
    static std::optional<int> audioZoneWidth(qreal zonesWidth);

    // For the chips.
    void startDrag(ClipChipView& chip);
    bool acceptsDrag(const QMimeData* data) const;
    void drop(ClipChipView& target);
    void focus(ClipChipView& chip);
    // Moves the chip's clip one place left (-1) or right (+1) in the order,
    // as a drop on its neighbour does; the chip keeps the keyboard focus.
    void step(ClipChipView& chip, int direction);
    // The chip `direction` places from `chip`, if there is one.
    ClipChipView* neighbour(const ClipChipView& chip, int direction) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuildClips();
    void rebuildAudio();
    void measureZones(qreal width);
    // What the zones take to show every chip whole.
    int zonesIdealWidth() const;
    void fitTrailing();

    QPointer<ReviewState> m_review;
    QHBoxLayout* m_row;
    QWidget* m_zones;
    QWidget* m_videoZone;
    QScrollArea* m_videoScroller;
    QWidget* m_clipRow;
    QHBoxLayout* m_clipLayout;
    QWidget* m_divider;
    QWidget* m_audioZone;
    QWidget* m_audioRow;
    QHBoxLayout* m_audioLayout;
    QWidget* m_trailing = nullptr;
    QHash<QString, ClipChipView*> m_chips;
    QList<QWidget*> m_chevrons;
    std::optional<QString> m_dragging;
    qreal m_zonesWidth = 0;
    DragRunner m_dragRunner;
};

} // namespace kavri
