/*
 * Lays out and runs a strip of clip chips that can be reordered, with an optional audio zone and
 * trailing widget beside them. The review's document holds the order: mouse, keyboard and
 * accessibility input on a chip goes through the bar, which asks the document to move or focus a
 * clip, and the document's change signals make the bar rebuild its rows. During a drag the bar
 * holds the moving clip's ID, and the chips consult it before they accept a drop. Widths are
 * worked out from the measured zones, so a change to the chips, the audio zone or the bar's size
 * has to refit the trailing widget.
 */
#include "ui/review/bars/legend_bar.h"

#include "review/review_state.h"
#include "ui/kit/accessibility.h"
#include "ui/kit/icons.h"
#include "ui/kit/motion.h"
#include "ui/kit/plain_text.h"
#include "ui/kit/shadow.h"
#include "ui/kit/theme.h"
#include "ui/review/bars/bar_look.h"

#include <QApplication>
#include <QDrag>
#include <QGraphicsEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>

namespace kavri {

// The payload under this type is the clip ID in UTF-8; startDrag writes it and acceptsDrag
// compares it.
const QString LegendBar::kClipMimeType = QStringLiteral("application/x-kavri-clip-id");

namespace {

// SourceChip::sizeHint and paintEvent both step along the chip with these sizes, so a changed size
// or gap has to reach both or the name no longer fits its chip.
constexpr int kGripPx = 7;
constexpr int kSwatch = 8;
constexpr int kWavePx = 9;
// Also part of the sums in audioZoneWidth and zonesIdealWidth, which count on the divider having
// exactly this fixed width.
constexpr int kDividerWidth = 33; // the line and 16 on either side

// Used for measuring as well as painting the name; with two different fonts the text could be cut
// off at the chip's end.
QFont chipNameFont() { return Theme::Typography::system(11); }

// A hovered clip chip grows by 3 % about its centre over a soft shadow (black
// at 35 %, radius 6, 2 down). An effect may paint past its widget's
// rectangle, which the chip's own paint cannot.
class LiftEffect : public QGraphicsEffect {
public:
    explicit LiftEffect(QObject* parent) : QGraphicsEffect(parent) {}

    // Level runs from 0 at rest to 1 fully lifted. A repaint is enough here, because the bounds do
    // not depend on the level.
    void setLevel(double level)
    {
        m_level = level;
        update();
    }

    // Reserves the room of the full lift at every level. Bounds that followed m_level would have
    // to be announced with updateBoundingRect on each step of the animation.
    QRectF boundingRectFor(const QRectF& rect) const override
    {
        const QSizeF grown = rect.size() * 1.03;
        return shadowBounds(QRectF(rect.center() - QPointF(grown.width(), grown.height()) / 2, grown), look(1));
    }

protected:
    // Takes the chip as a pixmap and draws it enlarged about its own centre, with the shadow
    // underneath. At level 1 a chip of 100 by 20 becomes 103 by 20.6, so its left edge moves out
    // by 1.5 and its top by 0.3.
    void draw(QPainter* painter) override
    {
        QPoint offset;
        const QPixmap source = sourcePixmap(Qt::LogicalCoordinates, &offset, NoPad);
        if (source.isNull()) return;
        // The pixmap may hold more than one pixel per point, so the geometry uses its device
        // independent size, while the source rectangle of drawPixmap below stays in pixels.
        const QRectF rest(offset, source.deviceIndependentSize());
        const QSizeF grown = rest.size() * (1 + 0.03 * m_level);
        const QRectF target(rest.center() - QPointF(grown.width(), grown.height()) / 2, grown);
        paintShadow(*painter, target, target.height() / 2, look(m_level));
        painter->save();
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        painter->drawPixmap(target, source, QRectF(source.rect()));
        painter->restore();
    }

private:
    // 89 of 255 is the 35 % of a full lift, and the alpha fades with the level: 0.5 gives 45.
    // Radius and offset stay the same throughout.
    static ShadowLook look(double level) { return {QColor(0, 0, 0, qRound(89 * level)), 6, {0, 2}}; }

    double m_level = 0;
};

QLabel* zoneLabel(const QString& title, QWidget* parent)
{
    QLabel* label = PlainText::label(title.toUpper(), bars::spacedCapitals(), Theme::textSecondary, parent);
    label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return label;
}

// A horizontal scroll view without visible scroll bars: an ordinary wheel
// scrolls it sideways, or a mouse without a tilt wheel could never reach the
// chips out of sight.
class SidewaysScroller : public QScrollArea {
public:
    using QScrollArea::QScrollArea;

protected:
    // A sideways delta wins over a vertical one. Turning the wheel down gives a negative delta,
    // which raises the bar's value and moves the row on towards its end.
    void wheelEvent(QWheelEvent* event) override
    {
        const QPoint delta = event->angleDelta();
        const int along = delta.x() != 0 ? delta.x() : delta.y();
        QScrollBar* bar = horizontalScrollBar();
        // A notch (120) moves 60 points.
        bar->setValue(bar->value() - along / 2);
        // With nothing to scroll the event is left ignored, so Qt offers it to the parent widget.
        event->setAccepted(bar->maximum() > 0);
    }
};

// Wraps content in a scroller that lets the bar's background show through. The scroller becomes
// the owner of content, which may therefore be created without a parent.
QScrollArea* quietScroller(QWidget* content, QWidget* parent)
{
    auto* scroller = new SidewaysScroller(parent);
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroller->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The content keeps the size its own layout gives it (see chipRowLayout); a resizable widget
    // would be fitted to the viewport instead.
    scroller->setWidgetResizable(false);
    scroller->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    scroller->viewport()->setAutoFillBackground(false);
    scroller->setStyleSheet(QString());
    // Children inherit this palette, so a viewport or content that fills itself with its Window
    // colour still leaves the bar visible.
    QPalette palette = scroller->palette();
    palette.setColor(QPalette::Window, Qt::transparent);
    scroller->setPalette(palette);
    scroller->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    scroller->setWidget(content);
    scroller->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    scroller->setMinimumWidth(0);
    return scroller;
}

// A row whose content is laid out at its own size and padded 4 at top and bottom.
QHBoxLayout* chipRowLayout(QWidget* row, int spacing)
{
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->setSpacing(spacing);
    // Makes the row follow its layout's size hint, so adding or removing chips changes the range
    // the scroller can cover.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    return layout;
}

} // namespace

// ---- SourceChip ----

SourceChip::SourceChip(const SourceFile& source, bool showsGrip, QWidget* parent)
    : QWidget(parent), m_source(source), m_showsGrip(showsGrip)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// An equal source returns early, so a rebuild that changes nothing about a chip costs no layout or
// repaint. Otherwise the size hint may change with the file name, hence updateGeometry as well as
// update.
void SourceChip::setSource(const SourceFile& source)
{
    if (m_source == source) return;
    m_source = source;
    // Only clip chips carry an accessible name, set first in their constructor; it has to follow
    // the file name here.
    if (qobject_cast<ClipChipView*>(this)) setAccessibleName(source.filename);
    updateGeometry();
    update();
}

void SourceChip::setShowsGrip(bool shows)
{
    if (m_showsGrip == shows) return;
    m_showsGrip = shows;
    update();
}

// Adds up the same steps that paintEvent takes. For a name 60 wide, a video chip is 10 + 13 + 14 +
// 60 + 10 = 107 and an external recording 10 + 14 + 15 + 60 + 10 = 109. The grip counts even while
// it is hidden.
QSize SourceChip::sizeHint() const
{
    const QFontMetrics fm(chipNameFont());
    int w = 10;
    if (m_source.kind == SourceKind::video) w += kGripPx + 6;
    w += kSwatch + 6;
    if (m_source.kind == SourceKind::externalAudio) w += kWavePx + 6;
    w += fm.horizontalAdvance(m_source.filename) + 10;
    return {w, fm.height() + 6};
}

void SourceChip::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    bars::paintCapsule(p, QRectF(rect()), Theme::card);
    const qreal mid = height() / 2.0;
    // x is the left edge of the next piece; each piece drawn moves it on by its own size and a gap
    // of 6.
    qreal x = 10;
    if (m_source.kind == SourceKind::video) {
        // Keeps its room while hidden, so the chip does not change width on hover.
        if (m_showsGrip)
            p.drawPixmap(QPointF(x, mid - kGripPx / 2.0),
                         Icons::pixmap(QStringLiteral("circle.grid.3x2.fill"), kGripPx, Theme::textFaint));
        x += kGripPx + 6;
    }
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Theme::toQColor(Theme::sourceColor(m_source.colorIndex)));
    p.drawRoundedRect(QRectF(x, mid - kSwatch / 2.0, kSwatch, kSwatch), 2, 2);
    x += kSwatch + 6;
    if (m_source.kind == SourceKind::externalAudio) {
        p.drawPixmap(QPointF(x, mid - kWavePx / 2.0),
                     Icons::pixmap(QStringLiteral("waveform"), kWavePx, Theme::textTertiary));
        x += kWavePx + 6;
    }
    p.setFont(chipNameFont());
    p.setPen(Theme::textSecondary);
    p.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               m_source.filename);
}

// ---- ClipChipView ----

ClipChipView::ClipChipView(const QString& clipID, const SourceFile& source, LegendBar& bar, QWidget* parent)
    : SourceChip(source, false, parent),
      m_clipID(clipID),
      m_bar(bar),
      m_lift(new Motion::Ease(this, QStringLiteral("hover"), Motion::kFocusMs, [this] { applyLift(); }))
{
    setAcceptDrops(true);
    setToolTip(QStringLiteral("Drag to reorder your timeline"));
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(source.filename);
    // Gives assistive tools a button whose press does the same as a click on the chip.
    Accessibility::describe(this, {QAccessible::Button, {}, [](QWidget* w) {
                                       auto* chip = static_cast<ClipChipView*>(w);
                                       chip->m_bar.focus(*chip);
                                   }});
    // Sets the open hand cursor from the start; the setters return early on unchanged state and
    // would not do it.
    refreshLook();
}

void ClipChipView::setGrabbing(bool grabbing)
{
    if (m_grabbing == grabbing) return;
    m_grabbing = grabbing;
    refreshLook();
}

void ClipChipView::setTargeted(bool targeted)
{
    if (m_targeted == targeted) return;
    m_targeted = targeted;
    // The drop marker is drawn by the row, beside the chip.
    if (parentWidget()) parentWidget()->update();
}

// Derives grip, cursor and lift from the two flags, so it has to run after either changes. A
// grabbed chip keeps its grip but loses its lift, even under the pointer.
void ClipChipView::refreshLook()
{
    setShowsGrip(m_hovering || m_grabbing);
    setCursor(m_grabbing ? Qt::ClosedHandCursor : Qt::OpenHandCursor);
    m_lift->setOn(m_hovering && !m_grabbing);
}

// Runs on the steps of the hover animation. The effect exists only while the level is above 0.
void ClipChipView::applyLift()
{
    // Without a lift the chip paints as before, straight into its row.
    const double level = m_lift->level();
    // LiftEffect has no Q_OBJECT macro, so qobject_cast cannot find it.
    auto* lift = dynamic_cast<LiftEffect*>(graphicsEffect());
    if (level <= 0) {
        // The widget owns its effect, and replacing it with null deletes it; lift must not be used
        // afterwards.
        if (lift) setGraphicsEffect(nullptr);
        return;
    }
    if (!lift) {
        lift = new LiftEffect(this);
        setGraphicsEffect(lift);
    }
    lift->setLevel(level);
}

void ClipChipView::enterEvent(QEnterEvent* event)
{
    SourceChip::enterEvent(event);
    m_hovering = true;
    // Entering also ends a grab that is still shown. The flag is set directly because refreshLook
    // follows anyway.
    m_grabbing = false;
    refreshLook();
}

void ClipChipView::leaveEvent(QEvent* event)
{
    SourceChip::leaveEvent(event);
    m_hovering = false;
    refreshLook();
}

void ClipChipView::mousePressEvent(QMouseEvent* event)
{
    // A recorded position means that a left press is pending, which may still become a click or a
    // drag.
    if (event->button() == Qt::LeftButton) m_pressedAt = event->position().toPoint();
    event->accept();
}

void ClipChipView::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_pressedAt || !(event->buttons() & Qt::LeftButton)) return;
    // Horizontal and vertical travel are added: with a start distance of 10, moving 6 across and 5
    // down makes 11 and starts the drag.
    if ((event->position().toPoint() - *m_pressedAt).manhattanLength() < QApplication::startDragDistance()) return;
    // Cleared before the drag runs, so that a release arriving later does not count as a click and
    // further moves do not start a second drag.
    m_pressedAt.reset();
    m_bar.startDrag(*this);
}

void ClipChipView::mouseReleaseEvent(QMouseEvent* event)
{
    // A click needs a pending press, the left button and a release inside the chip. It is worked
    // out first because the next line forgets the press.
    const bool click = m_pressedAt && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_pressedAt.reset();
    if (click) m_bar.focus(*this);
}

void ClipChipView::dragEnterEvent(QDragEnterEvent* event)
{
    if (!m_bar.acceptsDrag(event->mimeData())) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
    setTargeted(true);
}

void ClipChipView::dragMoveEvent(QDragMoveEvent* event)
{
    if (!m_bar.acceptsDrag(event->mimeData())) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void ClipChipView::dragLeaveEvent(QDragLeaveEvent* event)
{
    SourceChip::dragLeaveEvent(event);
    setTargeted(false);
}

void ClipChipView::dropEvent(QDropEvent* event)
{
    // A drop is not followed by a leave event, so the marker has to go here, whether or not the
    // drop is accepted.
    setTargeted(false);
    if (!m_bar.acceptsDrag(event->mimeData())) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
    m_bar.drop(*this);
}

bool ClipChipView::event(QEvent* event)
{
    if (PlainText::showToolTip(this, event)) return true;
    // The screen's own keys (Space plays, the arrows step) wait while a chip
    // has the focus.
    if (event->type() == QEvent::ShortcutOverride && isChipKey(*static_cast<QKeyEvent*>(event))) {
        event->accept();
        return true;
    }
    return SourceChip::event(event);
}

bool ClipChipView::isChipKey(const QKeyEvent& event)
{
    // Keypad keys carry a modifier of their own; without this mask the keypad's Enter would be
    // refused.
    const Qt::KeyboardModifiers modifiers = event.modifiers() & ~Qt::KeypadModifier;
    switch (event.key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return modifiers == Qt::NoModifier;
    case Qt::Key_Left:
    case Qt::Key_Right:
        return modifiers == Qt::NoModifier || modifiers == Qt::ControlModifier;
    default:
        return false;
    }
}

// Chip keys are accepted even when they have no effect, such as Right on the last chip, so they do
// not travel on to the parent.
void ClipChipView::keyPressEvent(QKeyEvent* event)
{
    if (!isChipKey(*event)) {
        SourceChip::keyPressEvent(event);
        return;
    }
    event->accept();
    if (event->key() != Qt::Key_Left && event->key() != Qt::Key_Right) {
        m_bar.focus(*this);
        return;
    }
    // Turns the arrow into a step through the clip order. Right is +1 in a left to right layout
    // and -1 in a right to left one, where the comparison comes out false; Left is the reverse.
    const int direction = (event->key() == Qt::Key_Right) != (layoutDirection() == Qt::RightToLeft) ? 1 : -1;
    if (event->modifiers() & Qt::ControlModifier)
        m_bar.step(*this, direction);
    else if (ClipChipView* next = m_bar.neighbour(*this, direction))
        next->setFocus(Qt::TabFocusReason);
}

void ClipChipView::focusInEvent(QFocusEvent* event)
{
    SourceChip::focusInEvent(event);
    // A chip scrolled out of the row comes into view when the keys reach it.
    if (auto* scroller = m_bar.videoScroller()) scroller->ensureWidgetVisible(this, 8, 0);
    update();
}

void ClipChipView::focusOutEvent(QFocusEvent* event)
{
    SourceChip::focusOutEvent(event);
    update();
}

void ClipChipView::paintEvent(QPaintEvent* event)
{
    SourceChip::paintEvent(event);
    if (!hasFocus()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Inset by half the ring's width of 1.5, which leaves a line centred on this rectangle room
    // within the chip.
    const QRectF ring = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
    Theme::kavriPanel(p, ring, Qt::transparent, ring.height() / 2, Theme::focusRing, 1.5);
}

// ---- LegendBar ----

LegendBar::LegendBar(ReviewState& review, QWidget* trailing, QWidget* parent)
    : QWidget(parent), m_review(&review), m_dragRunner([](QDrag& drag) { drag.exec(Qt::MoveAction); })
{
    setFixedHeight(kHeight);
    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(16, 0, 16, 0);
    m_row->setSpacing(16);

    m_zones = new QWidget(this);
    m_zones->installEventFilter(this);
    auto* zones = new QHBoxLayout(m_zones);
    zones->setContentsMargins(0, 0, 0, 0);
    zones->setSpacing(0);

    // Video zone: label, note, the scrolling row of clip chips.
    m_videoZone = new QWidget(m_zones);
    auto* video = new QHBoxLayout(m_videoZone);
    video->setContentsMargins(0, 0, 0, 0);
    video->setSpacing(10);
    video->addWidget(zoneLabel(QStringLiteral("Video files"), m_videoZone), 0, Qt::AlignVCenter);
    auto* note = new QWidget(m_videoZone);
    auto* noteLines = new QVBoxLayout(note);
    noteLines->setContentsMargins(0, 0, 0, 0);
    noteLines->setSpacing(0);
    const QFont noteFont = Theme::Typography::system(9);
    noteLines->addWidget(PlainText::label(QStringLiteral("Kavri's order"), noteFont, Theme::textTertiary, note));
    noteLines->addWidget(PlainText::label(QStringLiteral("drag to rearrange"), noteFont, Theme::textTertiary, note));
    note->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    video->addWidget(note, 0, Qt::AlignVCenter);
    // Has no parent until quietScroller hands it to the scroll area a few lines down.
    m_clipRow = new QWidget;
    m_clipRow->installEventFilter(this);
    m_clipLayout = chipRowLayout(m_clipRow, 6);
    // Room for the first chip's drop marker.
    m_clipLayout->setContentsMargins(6, 4, 0, 4);
    m_videoScroller = quietScroller(m_clipRow, m_videoZone);
    m_videoScroller->setAccessibleName(QStringLiteral("Video files"));
    video->addWidget(m_videoScroller, 1);
    zones->addWidget(m_videoZone, 1);

    // Divider and audio zone, only with external recordings.
    m_divider = new QWidget(m_zones);
    m_divider->setFixedWidth(kDividerWidth);
    m_divider->installEventFilter(this);
    zones->addWidget(m_divider);
    m_audioZone = new QWidget(m_zones);
    auto* audio = new QHBoxLayout(m_audioZone);
    audio->setContentsMargins(0, 0, 0, 0);
    audio->setSpacing(10);
    audio->addWidget(zoneLabel(QStringLiteral("Audio files"), m_audioZone), 0, Qt::AlignVCenter);
    m_audioRow = new QWidget;
    m_audioLayout = chipRowLayout(m_audioRow, 10);
    QScrollArea* audioScroller = quietScroller(m_audioRow, m_audioZone);
    audioScroller->setAccessibleName(QStringLiteral("Audio files"));
    audio->addWidget(audioScroller, 1);
    zones->addWidget(m_audioZone);

    m_row->addWidget(m_zones, 1);
    // Has to come after the zones are built, because fitTrailing measures the clip row and asks
    // whether the audio zone is shown.
    setTrailing(trailing);

    connect(&review.document(), &ReviewDocument::clipsChanged, this, &LegendBar::rebuildClips);
    connect(&review.document(), &ReviewDocument::transcriptChanged, this, &LegendBar::rebuildAudio);
    // The signals only report later changes, so both rows are filled once by hand.
    rebuildClips();
    rebuildAudio();
}

// The bar takes ownership: the previous widget is deleted once control returns to the event loop,
// so callers must not keep using it. Null leaves the zones alone in the row.
void LegendBar::setTrailing(QWidget* trailing)
{
    if (m_trailing == trailing) return;
    if (m_trailing) {
        m_row->removeWidget(m_trailing);
        m_trailing->deleteLater();
    }
    m_trailing = trailing;
    if (!trailing) return;
    trailing->setParent(this);
    // Up to its own width, never taking the chips' room (fitTrailing); the
    // zones take the rest.
    QSizePolicy policy = trailing->sizePolicy();
    policy.setHorizontalPolicy(QSizePolicy::Maximum);
    trailing->setSizePolicy(policy);
    m_row->addWidget(trailing, 0, Qt::AlignVCenter);
    // setParent hides a widget, so it has to be shown again.
    trailing->show();
    fitTrailing();
}

// Sums the label, the note, the gaps and the clip row. The scroller is skipped, since its own hint
// does not tell how wide its content is. With 70, 80, two gaps of 10 and a row of 300 this gives
// 470; with the audio zone it becomes 705 + 33 = 738, of which audioZoneWidth takes 235 and leaves
// the video zone its 470.
int LegendBar::zonesIdealWidth() const
{
    const QHBoxLayout* video = static_cast<QHBoxLayout*>(m_videoZone->layout());
    int width = 0;
    for (int i = 0; i < video->count(); ++i)
        if (QWidget* w = video->itemAt(i)->widget(); w && w != m_videoScroller) width += w->sizeHint().width();
    width += video->spacing() * (video->count() - 1) + m_clipRow->sizeHint().width();
    // The audio zone takes a third of what the divider leaves.
    if (m_audioZone->isVisibleTo(this)) width = width * 3 / 2 + kDividerWidth;
    return width;
}

void LegendBar::fitTrailing()
{
    if (!m_trailing) return;
    const QMargins margins = m_row->contentsMargins();
    // What zones and trailing widget share, without the outer margins and the gap between them. A
    // bar of 1000 leaves 1000 - 32 - 16 = 952; zones that need 738 let the trailing widget have up
    // to 214.
    const int contents = width() - margins.left() - margins.right() - m_row->spacing();
    // The chips keep all the room they need to read whole: what the
    // trailing content does not fit in beside them (a status) finds a place
    // of its own. Only the least it needs (the menu) comes first, so chips
    // too many for any room scroll.
    m_trailing->setMaximumWidth(std::max(m_trailing->minimumSizeHint().width(), contents - zonesIdealWidth()));
}

void LegendBar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    fitTrailing();
}

// Reads the layout because m_chips is a hash and has no order. The cast passes over the chevrons
// that sit between the chips.
QList<ClipChipView*> LegendBar::clipChips() const
{
    QList<ClipChipView*> out;
    for (int i = 0; i < m_clipLayout->count(); ++i)
        if (auto* chip = qobject_cast<ClipChipView*>(m_clipLayout->itemAt(i)->widget())) out.append(chip);
    return out;
}

QList<SourceChip*> LegendBar::audioChips() const
{
    QList<SourceChip*> out;
    for (int i = 0; i < m_audioLayout->count(); ++i)
        if (auto* chip = qobject_cast<SourceChip*>(m_audioLayout->itemAt(i)->widget())) out.append(chip);
    return out;
}

bool LegendBar::showsAudioZone() const { return m_audioZone->isVisibleTo(this); }

// Empties the layout and fills it again in the document's order, reusing the chip of each clip
// still present. This can run while a chip is still handling the drop or key that caused it, so
// widgets are never deleted on the spot.
void LegendBar::rebuildClips()
{
    if (!m_review) return;
    // Chips are kept by clip, so a chip that takes a drop outlives the
    // reorder it starts; only the chevrons are made anew.
    while (m_clipLayout->count() > 0) delete m_clipLayout->takeAt(0);
    for (QWidget* chevron : std::as_const(m_chevrons)) {
        chevron->hide();
        chevron->deleteLater();
    }
    m_chevrons.clear();

    QHash<QString, ClipChipView*> kept;
    bool first = true;
    for (const ReviewDocument::ClipChip& clip : m_review->document().clips()) {
        if (!first) {
            auto* chevron = new SymbolView(QStringLiteral("chevron.right"), 8, Theme::textTertiary, m_clipRow);
            m_chevrons.append(chevron);
            m_clipLayout->addWidget(chevron, 0, Qt::AlignVCenter);
            chevron->show();
        }
        first = false;
        // Taking a chip out of m_chips marks it as used, so what remains after the loop belongs to
        // clips that are gone.
        ClipChipView* chip = m_chips.take(clip.clipID);
        if (chip)
            chip->setSource(clip.source);
        else
            chip = new ClipChipView(clip.clipID, clip.source, *this, m_clipRow);
        kept.insert(clip.clipID, chip);
        m_clipLayout->addWidget(chip, 0, Qt::AlignVCenter);
        chip->show();
    }
    for (ClipChipView* gone : std::as_const(m_chips)) {
        gone->hide();
        gone->deleteLater();
    }
    m_chips = kept;
    // Tab goes through the chips in their order on screen.
    const QList<ClipChipView*> ordered = clipChips();
    for (qsizetype i = 1; i < ordered.size(); ++i) QWidget::setTabOrder(ordered[i - 1], ordered[i]);
    // Applies the new layout at once, so that the row has its new size before fitTrailing measures
    // it.
    m_clipLayout->activate();
    m_clipRow->update();
    fitTrailing();
}

// Makes the audio chips anew each time; unlike the clip chips they hold no focus or drag state
// that would have to survive.
void LegendBar::rebuildAudio()
{
    if (!m_review) return;
    while (m_audioLayout->count() > 0) {
        QLayoutItem* item = m_audioLayout->takeAt(0);
        if (item->widget()) item->widget()->deleteLater();
        delete item;
    }
    bool any = false;
    for (const SourceFile& source : m_review->document().transcript().sources()) {
        if (source.kind != SourceKind::externalAudio) continue;
        any = true;
        auto* chip = new SourceChip(source, false, m_audioRow);
        m_audioLayout->addWidget(chip, 0, Qt::AlignVCenter);
        chip->show();
    }
    m_audioLayout->activate();
    m_divider->setVisible(any);
    m_audioZone->setVisible(any);
    // Showing or hiding the audio zone need not resize the zones, so the last measured width is
    // applied again. Before the first measurement it is 0 and changes nothing.
    measureZones(m_zonesWidth);
    fitTrailing();
}

// A width of 933 gives (933 - 33) / 3 = 300. A width below the divider's, such as 20, would come
// out negative and is held at 0.
std::optional<int> LegendBar::audioZoneWidth(qreal zonesWidth)
{
    // A third of what the divider leaves; the video zone takes the rest.
    if (zonesWidth <= 0) return std::nullopt;
    return int(std::max<qreal>(0, (zonesWidth - kDividerWidth) / 3));
}

void LegendBar::measureZones(qreal width)
{
    m_zonesWidth = width;
    if (const std::optional<int> audio = audioZoneWidth(width)) m_audioZone->setFixedWidth(*audio);
}

// Records the clip before the drag runs, since acceptsDrag refuses everything without it. The
// runner returns only when the drag is over, and by then a rebuild may have removed the chip.
void LegendBar::startDrag(ClipChipView& chip)
{
    m_dragging = chip.clipID();
    chip.setGrabbing(true);
    auto* data = new QMimeData;
    data->setData(kClipMimeType, chip.clipID().toUtf8());
    // Owned by the bar: the chip may go while the drag runs (the review
    // replaced under it).
    QPointer<QDrag> drag = new QDrag(this);
    drag->setMimeData(data);
    drag->setPixmap(chip.grab());
    drag->setHotSpot(QPoint(chip.width() / 2, chip.height() / 2));
    // A copy of the ID, for finding the chip again afterwards; chip itself must not be touched
    // once the runner has been called.
    const QString dragged = chip.clipID();
    m_dragRunner(*drag);
    // Dropped or given up, the drag is over: a later drop from elsewhere
    // must find nothing recorded.
    m_dragging.reset();
    for (ClipChipView* c : std::as_const(m_chips)) c->setTargeted(false);
    // A drag given up ends the grab too; the pointer entering the chip again
    // would otherwise be the only way out of the closed hand.
    if (ClipChipView* source = m_chips.value(dragged)) source->setGrabbing(false);
    // Qt may already have disposed of the drag object after running it, in which case the QPointer
    // is null.
    if (drag) drag->deleteLater();
}

// The type alone is not enough: the payload must name the clip this bar is dragging now, so a chip
// drag from another bar is refused.
bool LegendBar::acceptsDrag(const QMimeData* data) const
{
    return m_dragging && data && data->hasFormat(kClipMimeType)
           && QString::fromUtf8(data->data(kClipMimeType)) == *m_dragging;
}

// Copies the ID and clears the record before the move, so a second drop finds nothing to do. The
// move comes last because it can rebuild the row.
void LegendBar::drop(ClipChipView& target)
{
    if (!m_dragging || !m_review) return;
    const QString moving = *m_dragging;
    m_dragging.reset();
    target.setGrabbing(false);
    m_review->document().moveClip(moving, target.clipID());
}

// Concerns the clip in the document, not the keyboard focus. Clicks, Space, Return and the
// accessibility action end up here.
void LegendBar::focus(ClipChipView& chip)
{
    if (m_review) m_review->document().focusClip(chip.clipID());
}

// Null at either end of the row and for a chip no longer in it. With three chips, +1 from index 2
// would be 3 and gives null; the row does not wrap round.
ClipChipView* LegendBar::neighbour(const ClipChipView& chip, int direction) const
{
    const QList<ClipChipView*> chips = clipChips();
    const qsizetype at = chips.indexOf(const_cast<ClipChipView*>(&chip));
    if (at < 0) return nullptr;
    const qsizetype next = at + direction;
    return next >= 0 && next < chips.size() ? chips[next] : nullptr;
}

// At the ends of the row there is no neighbour and the order stays as it is.
void LegendBar::step(ClipChipView& chip, int direction)
{
    ClipChipView* onto = neighbour(chip, direction);
    if (!onto || !m_review) return;
    // Removed and put back in its new place, the chip still has the focus.
    m_review->document().moveClip(chip.clipID(), onto->clipID());
}

void LegendBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), Theme::window);
    bars::paintBottomHairline(p, *this);
}

// Paints for plain child widgets, which saves a subclass for each, and watches the zones for a new
// width. Events are passed on in every case, so the children still handle them.
bool LegendBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_zones && event->type() == QEvent::Resize) {
        const qreal width = static_cast<QResizeEvent*>(event)->size().width();
        if (width != m_zonesWidth) measureZones(width);
    } else if (watched == m_divider && event->type() == QEvent::Paint) {
        // Centred in the divider's 33 points: 16, the line of 1, and 16 again. At a height of 40
        // it starts at 11 and is 18 tall.
        QPainter p(m_divider);
        p.fillRect(QRect(16, (m_divider->height() - 18) / 2, 1, 18), Theme::stroke);
    } else if (watched == m_clipRow && event->type() == QEvent::Paint) {
        // The drop marker: an accent capsule 5 points before the targeted chip.
        QPainter p(m_clipRow);
        // The marker is 2 wide and starts 6 before the chip. For the first chip, at x = 6, that is
        // 0, just inside the row thanks to the left margin set in the constructor.
        for (ClipChipView* chip : std::as_const(m_chips))
            if (chip->isTargeted())
                bars::paintCapsule(p, QRectF(chip->x() - 5 - 1, chip->y(), 2, chip->height()), Theme::accent);
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace kavri
