/*
 * Wraps a text field in a painted box whose border fades between a plain, a focused and an invalid
 * look. An event filter on the field turns its focus events into setFocused(), while the caller
 * reports bad input through setInvalid(). Both go through refresh(), which picks the target border
 * and starts a fade; the fade's steps update m_current, which paintEvent() draws. LabelledField
 * puts a label and an optional hint above such a box and forwards the invalid state to it.
 */
#include "ui/kit/field_box.h"

#include "ui/kit/motion.h"
#include "ui/kit/plain_text.h"
#include "ui/kit/theme.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

namespace kavri {

namespace {

constexpr int kFieldHorizontalPadding = 10;
constexpr int kFieldVerticalPadding = 9;
constexpr qreal kFieldRadius = 8;

// The field draws only its text: no frame, no base of its own, the caret and
// selection in the accent.
void makeBare(QWidget* field)
{
    if (auto* line = qobject_cast<QLineEdit*>(field)) line->setFrame(false);
    if (auto* frame = qobject_cast<QFrame*>(field)) frame->setFrameShape(QFrame::NoFrame);
    QPalette p = field->palette();
    p.setColor(QPalette::Base, Qt::transparent);
    p.setColor(QPalette::Window, Qt::transparent);
    p.setColor(QPalette::Text, Theme::textPrimary);
    p.setColor(QPalette::WindowText, Theme::textPrimary);
    p.setColor(QPalette::Highlight, Theme::selection);
    p.setColor(QPalette::HighlightedText, Theme::textPrimary);
    p.setColor(QPalette::PlaceholderText, Theme::textTertiary);
    field->setPalette(p);
    field->setAutoFillBackground(false);
    // A scroll area paints its content on a separate viewport widget, which needs the same palette
    // and no fill of its own, or it could cover the box's fill.
    if (auto* area = qobject_cast<QAbstractScrollArea*>(field)) {
        area->viewport()->setAutoFillBackground(false);
        area->viewport()->setPalette(p);
    }
}

} // namespace

KavriFieldBox::Border KavriFieldBox::border(bool focused, bool invalid)
{
    // Invalid is tested first, so a field that is both focused and invalid gets the failed colour;
    // the glow still tells that it has the focus.
    if (invalid) return {Theme::withOpacity(Theme::failed, 0.7), 1.5};
    if (focused) return {Theme::focusRing, 1.5};
    return {Theme::stroke, 1};
}

KavriFieldBox::KavriFieldBox(QWidget* field, QWidget* parent) : QWidget(parent), m_field(field)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(kFieldHorizontalPadding, kFieldVerticalPadding, kFieldHorizontalPadding,
                               kFieldVerticalPadding);
    layout->setSpacing(0);
    layout->addWidget(field);
    makeBare(field);
    field->installEventFilter(this);
    setFocusProxy(field);

    m_glow = new QGraphicsDropShadowEffect(this);
    m_glow->setOffset(0, 0);
    m_glow->setBlurRadius(8);
    m_glow->setColor(Theme::focusGlow);
    m_glow->setEnabled(false);
    setGraphicsEffect(m_glow);

    // Blends colour and width by the fade's level: from width 1 to 1.5, a level of 0.5 draws 1.25.
    // At the end the target is copied as it is, so m_current equals it exactly, without rounding.
    m_fade = new Motion::Ease(this, QStringLiteral("fade"), Motion::kFocusMs, [this] {
        const double t = m_fade->level();
        m_current = t >= 1 ? m_target
                           : Border{Motion::mix(m_from.colour, m_target.colour, t),
                                    m_from.width + (m_target.width - m_from.width) * t};
        update();
    });
    // Set before setFocused(), because refresh() compares with m_target and fades from m_current.
    // A field that already has the focus thus fades in from the plain border.
    m_target = m_current = border(false, false);
    setFocused(field->hasFocus());
}

// Does nothing when the value is unchanged, so the signal tells of real changes only. It is
// emitted after refresh(), when the flag and the target border are already new.
void KavriFieldBox::setInvalid(bool invalid)
{
    if (m_invalid == invalid) return;
    m_invalid = invalid;
    refresh();
    Q_EMIT invalidChanged(invalid);
}

bool KavriFieldBox::showsGlow() const { return m_glow->isEnabled(); }

void KavriFieldBox::setFocused(bool focused)
{
    if (m_focused == focused) return;
    m_focused = focused;
    // The glow depends on focus alone.
    m_glow->setEnabled(focused);
    refresh();
    Q_EMIT focusedChanged(focused);
}

void KavriFieldBox::refresh()
{
    const Border next = border(m_focused, m_invalid);
    // Compared with the target, not with the border drawn now, so a running fade towards the same
    // look is not restarted. Focusing an invalid field ends here too, as its border stays the
    // same.
    if (next == m_target) return;
    // Starting from what is drawn now avoids a jump when a fade is turned round: focus lost at
    // width 1.25 fades from 1.25 back to 1.
    m_from = m_current;
    m_target = next;
    m_fade->restart(0, true);
}

bool KavriFieldBox::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_field) {
        if (event->type() == QEvent::FocusIn)
            setFocused(true);
        else if (event->type() == QEvent::FocusOut)
            setFocused(false);
    }
    return QWidget::eventFilter(watched, event);
}

void KavriFieldBox::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    Theme::kavriPanel(p, rect(), Theme::field, kFieldRadius, m_current.colour, m_current.width);
}

LabelledField::LabelledField(const QString& label, QWidget* field, const std::optional<QString>& hint, QWidget* parent)
    : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    m_label = PlainText::label(label, Theme::Typography::label(), Theme::textSecondary);
    row->addWidget(m_label, 0, Qt::AlignVCenter);
    if (hint) {
        m_hint = PlainText::label(*hint, Theme::Typography::micro(), Theme::textTertiary);
        row->addWidget(m_hint, 0, Qt::AlignVCenter);
    }
    // Keeps label and hint together at the leading edge.
    row->addStretch(1);
    column->addLayout(row);
    field->setFont(Theme::Typography::body());
    // The label sits outside the box, too far for Qt to find it as a buddy.
    if (field->accessibleName().isEmpty()) field->setAccessibleName(label);
    // Made without a parent; the layout below adopts it, as the box's own layout adopts the field,
    // so both are deleted with this row.
    m_box = new KavriFieldBox(field);
    column->addWidget(m_box);
}

void LabelledField::setInvalid(bool invalid) { m_box->setInvalid(invalid); }

} // namespace kavri
