/*
 * Shows what the colours of cut passages mean and offers bulk restoring and cutting again per
 * reason. The legend holds two sets of chips for the same reasons, one in a row and one in a
 * popover, and its width decides whether the row or the "Key" chip shows. Each transcript change
 * runs refresh, which reads the counts once and hands them to both sets; setCounts then rebuilds a
 * chip's menu, tooltip, cursor and hover. A menu action goes to the document and leaves the chip's
 * own counts alone, so the display follows when the document announces the change.
 */
#include "ui/review/bars/cut_legend.h"

#include "ui/kit/motion.h"
#include "ui/kit/plain_text.h"
#include "ui/kit/theme.h"
#include "ui/review/bars/bar_look.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QVBoxLayout>

namespace kavri {

namespace {

constexpr int kSwatchWidth = 10;
constexpr int kKeySwatchWidth = 8;

QFont chipFont() { return Theme::Typography::system(10); }

// The "Key" chip of the collapsed legend.
class KeyButton : public QAbstractButton {
public:
    explicit KeyButton(QWidget* parent) : QAbstractButton(parent)
    {
        setText(QStringLiteral("Key"));
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus);
        setToolTip(QStringLiteral("Cut-reason colours — click a colour for its bulk actions"));
    }
    QSize sizeHint() const override
    {
        const QFontMetrics fm(chipFont());
        // The sum mirrors paintEvent: 8 before the swatch, 8 of swatch and 4 of gap put the text
        // at x = 20, and 8 more follow it. Change both together or the text is cut off.
        return {8 + kKeySwatchWidth + 4 + fm.horizontalAdvance(text()) + 8, fm.height() + 6};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        bars::paintCapsule(p, QRectF(rect()), Theme::card, Theme::stroke);
        const int mid = height() / 2;
        // The swatch is 3 high, so it starts 1.5 above the middle: at a height of 20 it spans 8.5
        // to 11.5.
        bars::paintCapsule(p, QRectF(8, mid - 1.5, kKeySwatchWidth, 3), Theme::textTertiary);
        p.setFont(chipFont());
        p.setPen(Theme::textSecondary);
        p.drawText(QRect(8 + kKeySwatchWidth + 4, 0, width(), height()), Qt::AlignLeft | Qt::AlignVCenter, text());
    }
    bool event(QEvent* event) override
    {
        // True means the tooltip has been dealt with; passing the event on as well would let the
        // base class show its own.
        if (PlainText::showToolTip(this, event)) return true;
        return QAbstractButton::event(event);
    }
};

} // namespace

// ---- CutKeyChip ----

CutKeyChip::CutKeyChip(ReviewState& review, CutReason reason, QWidget* parent)
    : QAbstractButton(parent),
      m_review(&review),
      m_reason(reason),
      m_hover(new Motion::Ease(this, QStringLiteral("hover"), Motion::kHoverMs)),
      m_menu(new QMenu(this))
{
    setText(cutReasonLabel(reason));
    setFocusPolicy(Qt::NoFocus);
    connect(this, &QAbstractButton::clicked, this, &CutKeyChip::openMenu);
    // Starts as a plain label until the legend supplies counts. This has to come after m_hover and
    // m_menu exist, as setCounts uses both.
    setCounts({});
}

// Builds the tooltip from the counts that are not zero. With 3 restorable and 1 recuttable, the
// label is followed by " — 3 in the cut, 1 restored. Click for bulk actions"; with neither, the
// label stands alone and invites no click, just as openMenu then does nothing.
QString CutKeyChip::helpText(CutReason reason, const Counts& counts)
{
    QStringList parts;
    if (counts.restorable >= 1) parts << QString::number(counts.restorable) + QStringLiteral(" in the cut");
    if (counts.recuttable >= 1) parts << QString::number(counts.recuttable) + QStringLiteral(" restored");
    if (parts.isEmpty()) return cutReasonLabel(reason);
    return cutReasonLabel(reason) + QStringLiteral(" — ") + parts.join(QStringLiteral(", "))
           + QStringLiteral(". Click for bulk actions");
}

void CutKeyChip::setCounts(const Counts& counts)
{
    m_counts = counts;
    // The totals are part of the action texts, so the old actions go before new ones are added;
    // otherwise outdated entries would pile up.
    m_menu->clear();
    if (counts.restorable >= 1)
        m_menu->addAction(QStringLiteral("Restore all ") + QString::number(counts.restorable), this, [this] {
            // The number in the menu is only text: the action passes the reason, not a list of
            // passages. The pointer is checked because the review may be gone before the chip.
            if (m_review) m_review->document().restoreAll(m_reason);
        });
    if (counts.recuttable >= 1)
        m_menu->addAction(QStringLiteral("Cut all ") + QString::number(counts.recuttable) + QStringLiteral(" again"),
                          this, [this] {
                              if (m_review) m_review->document().cutAllAgain(m_reason);
                          });
    setToolTip(helpText(m_reason, counts));
    if (offersActions())
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
    // The pointer may already rest on the chip when its counts change, and no new enter event
    // comes then. The remembered m_hovering lets the highlight appear or fade at once.
    m_hover->setOn(m_hovering && offersActions());
    update();
}

QSize CutKeyChip::sizeHint() const
{
    const QFontMetrics fm(chipFont());
    // The hover capsule reaches 6 beyond the row at the sides, 3 above and below.
    return {6 + kSwatchWidth + 4 + fm.horizontalAdvance(text()) + 6, fm.height() + 6};
}

void CutKeyChip::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const double level = m_hover->level();
    if (level > 0) bars::paintCapsule(p, QRectF(rect()), Motion::mix(QColor(0, 0, 0, 0), Theme::card, level));
    const int mid = height() / 2;
    bars::paintCapsule(p, QRectF(6, mid - 1.5, kSwatchWidth, 3), Theme::cutColor(m_reason));
    p.setFont(chipFont());
    p.setPen(Motion::mix(Theme::textTertiary, Theme::textSecondary, level));
    p.drawText(QRect(6 + kSwatchWidth + 4, 0, width(), height()), Qt::AlignLeft | Qt::AlignVCenter, text());
}

void CutKeyChip::enterEvent(QEnterEvent* event)
{
    QAbstractButton::enterEvent(event);
    m_hovering = true;
    // Hovering is recorded even for a plain label, but only a chip with actions lights up.
    m_hover->setOn(offersActions());
}

void CutKeyChip::leaveEvent(QEvent* event)
{
    QAbstractButton::leaveEvent(event);
    m_hovering = false;
    m_hover->setOn(false);
}

bool CutKeyChip::event(QEvent* event)
{
    if (PlainText::showToolTip(this, event)) return true;
    return QAbstractButton::event(event);
}

void CutKeyChip::openMenu()
{
    // A plain label is still a button and emits clicked, so the empty menu has to be held back
    // here.
    if (!offersActions()) return;
    m_menu->popup(mapToGlobal(QPoint(0, height())));
}

// ---- CutLegend ----

CutLegend::CutLegend(ReviewState& review, QWidget* parent) : QWidget(parent), m_review(&review)
{
    m_inline = new QWidget(this);
    auto* row = new QHBoxLayout(m_inline);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    for (std::size_t i = 0; i < kReasons.size(); ++i) {
        // The row's chips are children of m_inline, so hiding that one widget hides the whole row.
        m_chips[i] = new CutKeyChip(review, kReasons[i], m_inline);
        row->addWidget(m_chips[i], 0, Qt::AlignVCenter);
    }
    m_inline->adjustSize();

    m_key = new KeyButton(this);
    m_key->adjustSize();
    connect(m_key, &QAbstractButton::clicked, this, &CutLegend::toggleKey);

    // The popover is owned by the legend but, as a Qt::Popup, is a window of its own: it can reach
    // beyond the legend and closes on a click outside it.
    m_popover = new QFrame(this, Qt::Popup);
    // A click on the "Key" chip that closes the popover must not reopen it.
    m_popover->setAttribute(Qt::WA_NoMouseReplay);
    m_popover->setAutoFillBackground(true);
    QPalette palette = m_popover->palette();
    palette.setColor(QPalette::Window, Theme::panel);
    m_popover->setPalette(palette);
    auto* stack = new QVBoxLayout(m_popover);
    stack->setContentsMargins(10, 10, 10, 10);
    stack->setSpacing(6);
    for (std::size_t i = 0; i < kReasons.size(); ++i) {
        m_popoverChips[i] = new CutKeyChip(review, kReasons[i], m_popover);
        stack->addWidget(m_popoverChips[i], 0, Qt::AlignLeft);
    }

    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    connect(&review.document(), &ReviewDocument::transcriptChanged, this, &CutLegend::refresh);
    // The signal reports only later changes, so the first counts are fetched here.
    refresh();
    chooseLayout();
}

CutKeyChip* CutLegend::chip(CutReason reason) const
{
    for (CutKeyChip* c : m_chips)
        if (c->reason() == reason) return c;
    return nullptr;
}

CutKeyChip* CutLegend::popoverChip(CutReason reason) const
{
    for (CutKeyChip* c : m_popoverChips)
        if (c->reason() == reason) return c;
    return nullptr;
}

// Asks whether the row would show if the legend did, so the answer also holds while the legend
// itself is hidden.
bool CutLegend::isCollapsed() const { return !m_inline->isVisibleTo(this); }

bool CutLegend::showsKey() const { return m_popover->isVisible(); }

// Stays the row's size even when collapsed, so the legend keeps asking for the room it needs to
// unfold again.
QSize CutLegend::sizeHint() const { return m_inline->sizeHint(); }

// The smaller minimum is what allows a layout to squeeze the legend below the row's width and so
// collapse it.
QSize CutLegend::minimumSizeHint() const { return m_key->sizeHint(); }

void CutLegend::refresh()
{
    if (!m_review) return;
    // Once per change, for all twelve chips.
    const std::map<CutReason, ReviewDocument::BulkCutCounts> counts = m_review->document().bulkCutCounts();
    for (std::size_t i = 0; i < kReasons.size(); ++i) {
        const auto found = counts.find(kReasons[i]);
        // A reason absent from the map gets empty counts, which also clears the actions a chip had
        // before.
        const ReviewDocument::BulkCutCounts c = found == counts.end() ? ReviewDocument::BulkCutCounts{} : found->second;
        m_chips[i]->setCounts(c);
        m_popoverChips[i]->setCounts(c);
    }
}

void CutLegend::chooseLayout()
{
    // Only the width decides.
    const bool fits = width() >= m_inline->sizeHint().width();
    m_inline->setVisible(fits);
    m_key->setVisible(!fits);
    // The popover hangs from the "Key" chip, which has just been hidden.
    if (fits && m_popover->isVisible()) m_popover->hide();
    const QSize inlineSize = m_inline->sizeHint();
    // The legend has no layout of its own, so both children are placed by hand, centred
    // vertically: a row 18 high in a legend 30 high starts at 6.
    m_inline->setGeometry(0, (height() - inlineSize.height()) / 2, inlineSize.width(), inlineSize.height());
    const QSize keySize = m_key->sizeHint();
    m_key->setGeometry(0, (height() - keySize.height()) / 2, keySize.width(), keySize.height());
}

void CutLegend::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    chooseLayout();
}

void CutLegend::toggleKey()
{
    if (m_popover->isVisible()) {
        m_popover->hide();
        return;
    }
    m_popover->adjustSize();
    // The popover is a window, so its position has to be in global coordinates, here 4 below the
    // chip.
    const QPoint below = m_key->mapToGlobal(QPoint(0, m_key->height() + 4));
    m_popover->move(below);
    m_popover->show();
}

} // namespace kavri
