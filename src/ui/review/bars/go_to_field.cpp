/*
 * Shows the playhead's timecode and becomes an entry field while it has the focus. Outside
 * editing, setPlayhead keeps the text current; during editing it only stores the time, which
 * setEditing shows once editing ends. Return passes the text to the review's find state, runs the
 * jump and ends editing, while Esc ends it without a jump. Tab and Shift+Tab walk through the
 * parts of the timecode before they move the focus on.
 */
#include "ui/review/bars/go_to_field.h"

#include "review/review_state.h"
#include "review/timecode.h"
#include "ui/kit/plain_text.h"
#include "ui/kit/theme.h"
#include "ui/review/bars/bar_look.h"

#include <QFocusEvent>
#include <QKeyEvent>

#include <algorithm>
#include <vector>

namespace kavri {

GoToField::GoToField(ReviewState& review, double playhead, QWidget* parent)
    : QLineEdit(Timecode::precise(playhead), parent), m_review(&review), m_playhead(playhead)
{
    setFrame(false);
    setFont(bars::monospaced(10));
    setAlignment(Qt::AlignCenter);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Text, Theme::textSecondary);
    palette.setColor(QPalette::Base, Qt::transparent);
    setPalette(palette);
    setToolTip(QStringLiteral("Go to a timecode — double-click a segment to change just that one"));
    setAccessibleName(QStringLiteral("Go to timecode"));
}

void GoToField::setPlayhead(double seconds)
{
    // Stored before the check below, so the time is at hand when editing ends.
    m_playhead = seconds;
    // The user's typing is never overwritten.
    if (m_editing) return;
    const QString shown = Timecode::precise(seconds);
    // Setting the same text again would still reset the caret and the selection.
    if (text() != shown) setText(shown);
}

void GoToField::setEditing(bool editing)
{
    // True only on the change from editing to not editing, so the second call that endEditing
    // causes leaves the text alone. m_editing must be cleared before setPlayhead runs, which
    // otherwise returns early.
    const bool ended = m_editing && !editing;
    m_editing = editing;
    if (m_review) m_review->find().setIsEditingGoTo(editing);
    // The playhead moved by a jump while the text was still the user's.
    if (ended) setPlayhead(m_playhead);
}

void GoToField::endEditing()
{
    clearFocus();
    // Without a window there is no focus to lose.
    setEditing(false);
}

// Selects the part that lies step places from the one at the caret. With three parts and the caret
// in the second, +1 selects index 2; a further +1 gives 3, which is out of range, and the false
// result lets Tab leave the field.
bool GoToField::selectPiece(int step)
{
    const QString typed = text();
    std::vector<Timecode::Segment> present;
    for (Timecode::Segment segment : Timecode::allSegments)
        if (Timecode::range(segment, typed)) present.push_back(segment);
    // After a step the caret sits at the end of the selection, so the start is the sure sign of
    // which part is selected.
    const qsizetype caret = hasSelectedText() ? selectionStart() : cursorPosition();
    const std::optional<Timecode::Segment> here = Timecode::segment(caret, typed);
    if (!here) return false;
    const auto at = std::find(present.begin(), present.end(), *here);
    if (at == present.end()) return false;
    const auto index = (at - present.begin()) + step;
    if (index < 0 || index >= qsizetype(present.size())) return false;
    const std::optional<Timecode::Range> target = Timecode::range(present[std::size_t(index)], typed);
    if (!target) return false;
    setSelection(int(target->start), int(target->end - target->start));
    return true;
}

bool GoToField::event(QEvent* event)
{
    // Tab moves the focus before keyPressEvent sees it: take it here.
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const auto mods = key->modifiers() & ~Qt::KeypadModifier;
        if (key->key() == Qt::Key_Tab && mods == Qt::NoModifier && selectPiece(+1)) return true;
        // Qt delivers Shift+Tab as Key_Backtab with Shift still set, so the modifiers are not
        // compared here.
        if (key->key() == Qt::Key_Backtab && selectPiece(-1)) return true;
    }
    if (PlainText::showToolTip(this, event)) return true;
    return QLineEdit::event(event);
}

void GoToField::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (m_review) {
            // The text has to be handed over before endEditing, which replaces it with the
            // playhead's timecode.
            m_review->find().setGoToText(text());
            m_review->find().runGoTo();
        }
        endEditing();
        event->accept();
        return;
    case Qt::Key_Escape:
        endEditing();
        event->accept();
        return;
    case Qt::Key_Period:
        if (event->modifiers() == Qt::ControlModifier) {
            endEditing();
            event->accept();
            return;
        }
        break;
    default:
        break;
    }
    QLineEdit::keyPressEvent(event);
}

void GoToField::focusInEvent(QFocusEvent* event)
{
    QLineEdit::focusInEvent(event);
    setEditing(true);
}

void GoToField::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    // A context menu borrows the focus; editing goes on.
    if (event->reason() != Qt::PopupFocusReason) setEditing(false);
}

void GoToField::hideEvent(QHideEvent* event)
{
    QLineEdit::hideEvent(event);
    // Ends editing that a context menu kept going after the focus had left.
    setEditing(false);
}

} // namespace kavri
