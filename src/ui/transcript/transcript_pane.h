#pragma once

#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <functional>

class QLabel;
class QShortcut;
class QVBoxLayout;

namespace kavri {
class KavriButton;
class PlayerController;
class ReviewState;
class ReviewViewState;
class SymbolButton;
} // namespace kavri

namespace kavri::transcript {

class SelectionActionBar;
class SuggestionPopover;
class TranscriptView;

// The texts of the pane's header, as pure functions.
namespace PaneText {
QString title(bool showsCuts);
QString cutCount(qint64 cuts);
QString suggestionCount(qsizetype open);
QString toggleLabel(bool showsCuts);
QString toggleSymbol(bool showsCuts);
} // namespace PaneText

// The bars the pane hosts but another part of the review screen builds: the
// pane header (given the pane's trailing row), the find bar and the cut
// legend. The pane makes the find bar and the legend afresh each time they
// appear and deletes them when they go. placeholders() stands in for them.
struct TranscriptPaneSlots {
    std::function<QWidget*(QWidget* trailing, QWidget* parent)> header;
    std::function<void(QWidget* header, const QString& title)> setHeaderTitle;
    std::function<QWidget*(QWidget* parent)> findBar;
    std::function<QWidget*(QWidget* parent)> cutLegend;

    static TranscriptPaneSlots placeholders();
};

// The word-level transcript editor of the review screen: header with the
// cut count, the suggestion stepper and the cuts toggle (Ctrl+D while no
// text is being typed), the find bar and cut legend when shown, the
// paragraph list, and the selection action bar floating over the bottom.
class TranscriptPane : public QWidget {
    Q_OBJECT

public:
    // `player` may be null: nothing plays and no playhead is shown.
    TranscriptPane(ReviewState& review, ReviewViewState& view, PlayerController* player,
                   TranscriptPaneSlots slots = TranscriptPaneSlots::placeholders(), QWidget* parent = nullptr);
    ~TranscriptPane() override;

    TranscriptView* view() const { return m_list; }
    QWidget* header() const { return m_header; }
    QWidget* findBar() const { return m_findBar; }
    QWidget* cutLegend() const { return m_legend; }
    QLabel* countLabel() const { return m_count; }
    QWidget* stepper() const { return m_stepper; }
    QLabel* stepperLabel() const { return m_stepperLabel; }
    SymbolButton* previousButton() const { return m_previous; }
    SymbolButton* nextButton() const { return m_next; }
    KavriButton* cutsToggle() const { return m_toggle; }
    QShortcut* cutsShortcut() const { return m_toggleShortcut; }
    SelectionActionBar* actionBar() const { return m_bar; }
    SuggestionPopover* popover() const;

    QSize sizeHint() const override { return {800, 600}; }
    QSize minimumSizeHint() const override { return {400, 200}; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void refreshHeader();
    void refreshFindBar();
    void refreshLegend();
    void refreshActionBar();
    void refreshPopover();
    void placePopover();
    void closePopover();
    void followPlayer(bool follow);

    ReviewState& m_review;
    ReviewViewState& m_viewState;
    QPointer<PlayerController> m_player;
    TranscriptPaneSlots m_slots;

    QVBoxLayout* m_column = nullptr;
    QWidget* m_header = nullptr;
    QWidget* m_stepper = nullptr;
    QLabel* m_stepperLabel = nullptr;
    SymbolButton* m_previous = nullptr;
    SymbolButton* m_next = nullptr;
    QLabel* m_count = nullptr;
    KavriButton* m_toggle = nullptr;
    QShortcut* m_toggleShortcut = nullptr;
    QPointer<QWidget> m_findBar;
    QWidget* m_legendBox = nullptr;
    QPointer<QWidget> m_legend;
    TranscriptView* m_list = nullptr;
    SelectionActionBar* m_bar = nullptr;
    QPointer<SuggestionPopover> m_popover;
    QUuid m_popoverWord;
    bool m_closingPopover = false;
};

} // namespace kavri::transcript
