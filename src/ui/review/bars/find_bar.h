#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;
class QLineEdit;

namespace kavri {

class KavriButton;
class ReviewState;
class SymbolButton;
class SymbolView;

// The strip in which the user searches the transcript of the open review.
// It binds the field to the review's search text, runs the search on Return
// (backwards with Shift), shows where the user stands among the matches and
// closes with Esc or "Done". The field's focus is mirrored into
// isEditingSearch, so the screen's single-key commands stay silent while the
// user types; hiding the bar clears it.
//
// The transcript pane shows it while the review's view state says so.
class FindBar : public QWidget {
    Q_OBJECT
public:
    explicit FindBar(ReviewState& review, QWidget* parent = nullptr);
    ~FindBar() override;

    QLineEdit* field() const { return m_field; }
    QLabel* summaryLabel() const { return m_summary; }
    SymbolButton* previousButton() const { return m_previous; }
    SymbolButton* nextButton() const { return m_next; }
    KavriButton* doneButton() const { return m_done; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void search(bool forward);
    void close();
    void takeFocus();
    void setEditing(bool editing);
    void refresh();

    QPointer<ReviewState> m_review;
    SymbolView* m_glass;
    QLineEdit* m_field;
    QLabel* m_summary;
    SymbolButton* m_previous;
    SymbolButton* m_next;
    KavriButton* m_done;
};

} // namespace kavri
