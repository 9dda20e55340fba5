#include "ui/transcript/suggestion_popover.h"

#include "app/user_facing_error.h"
#include "model/logging.h"
#include "review/timecode.h"
#include "ui/kit/accessibility.h"
#include "ui/kit/kavri_button.h"
#include "ui/kit/plain_text.h"
#include "ui/kit/theme.h"
#include "ui/transcript/pane_fonts.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTextLayout>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace kavri::transcript {

namespace PopoverText {

QString kind(C4Suggestions::Kind kind) { return C4Suggestions::label(kind).toUpper(); }

QString start(double timelineStart) { return Timecode::string(timelineStart); }

QString length(double startS, double endS)
{
    const double l = std::round(std::max(endS - startS, 0.0) * 100) / 100;
    return QString::number(l, 'g', 6) + QStringLiteral("s");
}

QString acceptTitle(const C4Suggestions::Suggestion& suggestion)
{
    using Kind = C4Suggestions::Kind;
    const bool advisory = suggestion.kind == Kind::videoLength || suggestion.kind == Kind::hookLength
                          || suggestion.kind == Kind::outroLength;
    return advisory || !suggestion.wordStart ? QStringLiteral("Noted") : QStringLiteral("Accept");
}

QString reason(const QString& reason) { return app::UserFacingError::plainLine(reason, 240); }

QString clampLines(const QString& text, const QFont& font, double width, int maxLines)
{
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    int lines = 0;
    int cutAt = -1;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        if (++lines == maxLines) {
            cutAt = line.textStart() + line.textLength();
            if (layout.createLine().isValid()) break;
            cutAt = -1;
            break;
        }
    }
    layout.endLayout();
    if (cutAt < 0 || cutAt >= text.size()) return text;
    // Make room for the ellipsis inside the last line.
    const QFontMetricsF fm(font);
    QString head = text.left(cutAt).trimmed();
    const int lastStart = [&] {
        QTextLayout again(head, font);
        again.setTextOption(option);
        again.beginLayout();
        int start = 0;
        for (QTextLine l = again.createLine(); l.isValid(); l = again.createLine()) {
            l.setLineWidth(width);
            start = l.textStart();
        }
        again.endLayout();
        return start;
    }();
    QString last = head.mid(lastStart);
    while (!last.isEmpty() && fm.horizontalAdvance(last + QChar(0x2026)) > width) last.chop(1);
    return head.left(lastStart) + last.trimmed() + QChar(0x2026);
}

} // namespace PopoverText

SuggestionPopover::SuggestionPopover(const C4Suggestions::Suggestion& suggestion, double timelineStart,
                                     std::function<void()> onAccept, std::function<void()> onReject, QWidget* parent)
    // Laid over the whole window rather than a popup window of its own: a
    // popup grabs the pointer, and a click outside it that should close it
    // and also do what it names loses its release to the grab on a real X
    // server. Over the window, that click simply goes where it was aimed.
    : QFrame(parent ? parent->window() : nullptr, parent ? Qt::Widget : Qt::Tool | Qt::FramelessWindowHint),
      m_suggestionID(suggestion.id),
      m_onAccept(std::move(onAccept)),
      m_onReject(std::move(onReject))
{
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedWidth(kWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(6);

    auto* top = new QHBoxLayout;
    top->setSpacing(6);
    QFont kindFont = Theme::Typography::system(9, QFont::DemiBold);
    kindFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    m_kind =
        PlainText::label(PopoverText::kind(suggestion.kind), kindFont, Theme::withOpacity(Theme::accent, 0.9), this);
    m_start = PlainText::label(PopoverText::start(timelineStart), monospaced(9), Theme::textTertiary, this);
    m_length = PlainText::label(PopoverText::length(suggestion.startS, suggestion.endS), monospaced(9),
                                Theme::textTertiary, this);
    top->addWidget(m_kind);
    top->addSpacing(10);
    top->addStretch(1);
    top->addWidget(m_start);
    top->addWidget(m_length);
    column->addLayout(top);

    const QFont reasonFont = Theme::Typography::system(11);
    const int textWidth = kWidth - 20;
    const QString reasonText =
        PopoverText::clampLines(PopoverText::reason(suggestion.reason), reasonFont, textWidth, 4);
    m_reason = PlainText::wrappingLabel(reasonText, reasonFont, Theme::textPrimary, textWidth, this);
    m_reason->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    column->addWidget(m_reason);

    column->addSpacing(2);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(6);
    m_accept = new KavriButton(PopoverText::acceptTitle(suggestion), KavriButton::Kind::primary,
                               KavriButton::Size::small, this);
    m_reject = new KavriButton(QStringLiteral("Reject"), KavriButton::Kind::secondary, KavriButton::Size::small, this);
    buttons->addWidget(m_accept);
    buttons->addWidget(m_reject);
    buttons->addStretch(1);
    column->addLayout(buttons);

    connect(m_accept, &QAbstractButton::clicked, this, [this] {
        if (m_onAccept) m_onAccept();
    });
    connect(m_reject, &QAbstractButton::clicked, this, [this] {
        if (m_onReject) m_onReject();
    });
    setFocusPolicy(Qt::StrongFocus);
    // Read as a dialog by its kind and reason when it takes the keys: no
    // window of its own tells a screen reader that it opened.
    setAccessibleName(C4Suggestions::label(suggestion.kind) + QStringLiteral(" suggestion"));
    setAccessibleDescription(PopoverText::reason(suggestion.reason));
    Accessibility::describe(this, {QAccessible::Dialog, {}, {}});
    adjustSize();
}

void SuggestionPopover::placeUnder(const QRect& anchor)
{
    adjustSize();
    QPoint topLeft(anchor.center().x() - width() / 2, anchor.bottom() + 1);
    QRect area;
    if (QWidget* host = parentWidget())
        area = QRect(host->mapToGlobal(QPoint(0, 0)), host->size());
    else if (const QScreen* screen = QGuiApplication::screenAt(anchor.center()))
        area = screen->availableGeometry();
    if (!area.isEmpty())
        topLeft.setX(std::clamp(topLeft.x(), area.left(), std::max(area.left(), area.right() - width())));
    move(parentWidget() ? parentWidget()->mapFromGlobal(topLeft) : topLeft);
    raise();
}

bool SuggestionPopover::event(QEvent* event)
{
    // The card's own keys come before the window's shortcuts for them
    // (Delete cuts, Escape clears the selection there).
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool own = key->key() == Qt::Key_Escape || key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter
                         || key->key() == Qt::Key_Delete;
        if (own && !(key->modifiers() & ~Qt::KeypadModifier)) {
            event->accept();
            return true;
        }
    }
    return QFrame::event(event);
}

bool SuggestionPopover::focusNextPrevChild(bool next)
{
    // Tab goes round the card's two buttons, as in a popup.
    QWidget* focused = QApplication::focusWidget();
    if (focused == m_accept)
        m_reject->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    else
        m_accept->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

void SuggestionPopover::keyPressEvent(QKeyEvent* event)
{
    if (event->modifiers() & ~Qt::KeypadModifier) {
        QFrame::keyPressEvent(event);
        return;
    }
    switch (event->key()) {
    case Qt::Key_Escape:
        close();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        m_accept->click();
        return;
    case Qt::Key_Delete:
        m_reject->click();
        return;
    default:
        QFrame::keyPressEvent(event);
    }
}

bool SuggestionPopover::eventFilter(QObject* watched, QEvent* event)
{
    // A press anywhere else closes the card and goes on to what it was
    // aimed at.
    if ((event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick)
        && watched->isWidgetType()) {
        auto* target = static_cast<QWidget*>(watched);
        if (target != this && !isAncestorOf(target)) close();
    }
    return QFrame::eventFilter(watched, event);
}

void SuggestionPopover::showEvent(QShowEvent* event)
{
    QFrame::showEvent(event);
    // Told before the card can take a key, and again as it goes: the log
    // then shows which card was on screen when a decision came.
    qCDebug(lcReview).noquote() << "suggestion card shown:" << m_suggestionID;
    QWidget* focused = QApplication::focusWidget();
    m_returnFocus = focused != this && !isAncestorOf(focused) ? focused : nullptr;
    qApp->installEventFilter(this);
}

void SuggestionPopover::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), Theme::card);
    p.setPen(QPen(Theme::stroke, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

void SuggestionPopover::hideEvent(QHideEvent* event)
{
    qApp->removeEventFilter(this);
    // The keys go back where they were, as from a popup.
    QWidget* focused = QApplication::focusWidget();
    if (m_returnFocus && (focused == this || isAncestorOf(focused))) m_returnFocus->setFocus(Qt::PopupFocusReason);
    QFrame::hideEvent(event);
    qCDebug(lcReview).noquote() << "suggestion card closed:" << m_suggestionID;
    Q_EMIT closed();
}

} // namespace kavri::transcript
