#pragma once

#include <QLineEdit>
#include <QPointer>

namespace kavri {

class ReviewState;

// The clock of the timeline header that doubles as a go-to field: it shows
// the playhead as a precise timecode until the user clicks into it; then the
// text is the user's until editing ends. Return jumps to the typed time (the
// review classifies it), Esc gives up, Tab and Shift+Tab select the next or
// previous piece of the typed timecode and leave the field past either end.
// Editing is mirrored into isEditingGoTo; hiding the field clears it. The host draws the box around it.
class GoToField : public QLineEdit {
    Q_OBJECT
public:
    explicit GoToField(ReviewState& review, double playhead = 0, QWidget* parent = nullptr);

    // Shown unless the field is being edited.
    void setPlayhead(double seconds);
    double playhead() const { return m_playhead; }
    bool isEditing() const { return m_editing; }

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // Selects the neighbouring piece of the typed timecode; false when there
    // is none to go to.
    bool selectPiece(int step);
    void setEditing(bool editing);
    void endEditing();

    QPointer<ReviewState> m_review;
    double m_playhead = 0;
    bool m_editing = false;
};

} // namespace kavri
