/*
 * Puts together the transcript column (header, find bar, cut legend, word list) with an action bar
 * and a suggestion card floating above it, and keeps them in step with the review. Buttons and the
 * shortcut change only the model; its signals then call the refresh methods, which read the
 * present state afresh and so may run at any time and in any order. Header, find bar and legend
 * are made by the functions in the slots. The card follows a path of its own: refreshPopover()
 * makes or closes it, and placePopover() moves it and first shows it.
 */
#include "ui/transcript/transcript_pane.h"

#include "review/review_state.h"
#include "review/review_view_state.h"
#include "ui/kit/kavri_button.h"
#include "ui/kit/plain_text.h"
#include "ui/kit/symbol_button.h"
#include "ui/kit/theme.h"
#include "ui/review/player/player_controller.h"
#include "ui/transcript/pane_fonts.h"
#include "ui/transcript/selection_action_bar.h"
#include "ui/transcript/suggestion_popover.h"
#include "ui/transcript/transcript_view.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QShortcut>
#include <QVBoxLayout>

namespace kavri::transcript {

namespace PaneText {

QString title(bool showsCuts) { return showsCuts ? QStringLiteral("Transcript") : QStringLiteral("Transcript — cut"); }

QString cutCount(qint64 cuts) { return QString::number(cuts) + QStringLiteral(" cuts"); }

QString suggestionCount(qsizetype open)
{
    // Only exactly one is singular: "1 suggestion", but "0 suggestions" and "3 suggestions".
    return QString::number(open) + QStringLiteral(" suggestion") + (open == 1 ? QString() : QStringLiteral("s"));
}

// Label and symbol name what a click will do, not the present state: with cuts shown the button
// offers to hide them.
QString toggleLabel(bool showsCuts) { return showsCuts ? QStringLiteral("Hide cuts") : QStringLiteral("Show cuts"); }

QString toggleSymbol(bool showsCuts) { return showsCuts ? QStringLiteral("eye.slash") : QStringLiteral("eye"); }

} // namespace PaneText

namespace {

// Stand-ins until the review screen's own bars are wired in.
class PlaceholderHeader : public QWidget {
public:
    // Adding the trailing row to this layout also makes the header its parent, and so its owner.
    PlaceholderHeader(QWidget* trailing, QWidget* parent) : QWidget(parent)
    {
        setFixedHeight(30);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(16, 0, 16, 0);
        row->setSpacing(10);
        QFont font = Theme::Typography::system(10, QFont::DemiBold);
        font.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
        m_title = PlainText::label({}, font, Theme::textSecondary, this);
        row->addWidget(m_title);
        row->addStretch(1);
        row->addWidget(trailing);
    }
    void setTitle(const QString& title) { m_title->setText(title.toUpper()); }

private:
    QLabel* m_title;
};

// An empty strip that only keeps the height; the parent owns it.
QWidget* placeholderBar(int height, QWidget* parent)
{
    auto* bar = new QWidget(parent);
    bar->setFixedHeight(height);
    return bar;
}

} // namespace

TranscriptPaneSlots TranscriptPaneSlots::placeholders()
{
    TranscriptPaneSlots slots;
    slots.header = [](QWidget* trailing, QWidget* parent) -> QWidget* {
        return new PlaceholderHeader(trailing, parent);
    };
    slots.setHeaderTitle = [](QWidget* header, const QString& title) {
        // The slot is handed a plain QWidget, so the type is checked: a header of another kind is
        // left alone. The class has no Q_OBJECT, which rules out qobject_cast.
        if (auto* h = dynamic_cast<PlaceholderHeader*>(header)) h->setTitle(title);
    };
    slots.findBar = [](QWidget* parent) { return placeholderBar(36, parent); };
    slots.cutLegend = [](QWidget* parent) { return placeholderBar(22, parent); };
    return slots;
}

// The player may be null; the pane then shows no playhead movement. Of the slots, header is called
// without a check and must be set, while the others may be empty.
TranscriptPane::TranscriptPane(ReviewState& review, ReviewViewState& view, PlayerController* player,
                               TranscriptPaneSlots slots, QWidget* parent)
    : QWidget(parent), m_review(review), m_viewState(view), m_player(player), m_slots(std::move(slots))
{
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);

    // The header's trailing row: stepper, count, toggle.
    auto* trailing = new QWidget;
    auto* row = new QHBoxLayout(trailing);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    m_stepper = new QWidget(trailing);
    auto* stepperRow = new QHBoxLayout(m_stepper);
    stepperRow->setContentsMargins(0, 0, 0, 0);
    stepperRow->setSpacing(2);
    m_stepperLabel =
        PlainText::label({}, Theme::Typography::system(10), Theme::withOpacity(Theme::accent, 0.85), m_stepper);
    m_previous = new SymbolButton(QStringLiteral("chevron.up"), 8, QSize(14, 13), m_stepper);
    m_previous->setColour(Theme::textTertiary);
    m_previous->setToolTip(QStringLiteral("Previous suggestion"));
    m_next = new SymbolButton(QStringLiteral("chevron.down"), 8, QSize(14, 13), m_stepper);
    m_next->setColour(Theme::textTertiary);
    m_next->setToolTip(QStringLiteral("Next suggestion"));
    stepperRow->addWidget(m_stepperLabel);
    stepperRow->addWidget(m_previous);
    stepperRow->addWidget(m_next);
    m_count = PlainText::label({}, monospaced(10), Theme::textTertiary, trailing);
    m_toggle = new KavriButton(QString(), KavriButton::Kind::secondary, KavriButton::Size::small, trailing);
    m_toggle->setToolTip(QStringLiteral("Switch between the full recording and the finished cut (Ctrl+D)"));
    // A click on the toggle leaves the keyboard focus where it was, in the list for instance.
    m_toggle->setFocusPolicy(Qt::NoFocus);
    row->addWidget(m_stepper);
    row->addWidget(m_count);
    row->addWidget(m_toggle);

    // The trailing row was made without a parent, so the header function has to take it in;
    // otherwise nothing would own it.
    m_header = m_slots.header(trailing, this);
    m_column->addWidget(m_header);

    m_legendBox = new QWidget(this);
    auto* legendRow = new QVBoxLayout(m_legendBox);
    legendRow->setContentsMargins(16, 0, 16, 6);
    m_column->addWidget(m_legendBox);

    m_list = new TranscriptView(review, view, this);
    m_column->addWidget(m_list, 1);
    // Focus given to the pane (as when a bar closes) goes to the list.
    setFocusProxy(m_list);

    // Not added to the column: it floats over the list and is positioned by its own place(),
    // called on each resize.
    m_bar = new SelectionActionBar(review, player, this);
    m_bar->hide();

    m_toggleShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_D), this);
    // Works wherever the focus is in the window, not only inside the pane. refreshHeader() turns
    // it off while text is being edited.
    m_toggleShortcut->setContext(Qt::WindowShortcut);
    // Shared by button and shortcut. It touches only the model; header and legend follow from
    // showsCutsChanged.
    const auto toggle = [this] { m_review.setShowsCuts(!m_review.showsCuts()); };
    connect(m_toggle, &QAbstractButton::clicked, this, toggle);
    connect(m_toggleShortcut, &QShortcut::activated, this, toggle);
    connect(m_previous, &QAbstractButton::clicked, this, [this] { m_review.suggestions().step(-1); });
    connect(m_next, &QAbstractButton::clicked, this, [this] { m_review.suggestions().step(1); });

    connect(&review, &ReviewState::showsCutsChanged, this, [this] {
        refreshHeader();
        refreshLegend();
    });
    connect(&review.document(), &ReviewDocument::transcriptChanged, this, &TranscriptPane::refreshHeader);
    connect(&review, &ReviewState::isEditingTextChanged, this, &TranscriptPane::refreshHeader);
    connect(&review.suggestions(), &ReviewSuggestions::openSuggestionsChanged, this, [this] {
        refreshHeader();
        refreshPopover();
    });
    connect(&view, &ReviewViewState::showsFindBarChanged, this, &TranscriptPane::refreshFindBar);
    connect(&review.selection(), &ReviewSelection::selectionChanged, this, &TranscriptPane::refreshActionBar);
    connect(&review.cutAdjustment(), &ReviewCutAdjustment::adjustSessionChanged, this,
            &TranscriptPane::refreshActionBar);
    // The card needs both a presented word and a focused suggestion, which change separately.
    // Whichever signal comes first finds the other half missing or old, and the second one puts
    // the card right.
    connect(&view, &ReviewViewState::presentingWordIDChanged, this, &TranscriptPane::refreshPopover);
    connect(&review.suggestions(), &ReviewSuggestions::focusedSuggestionIDChanged, this,
            &TranscriptPane::refreshPopover);
    connect(m_list, &TranscriptView::geometryMoved, this, &TranscriptPane::placePopover);

    if (player) {
        // Each of these can change the time the timeline shows, so they share one handler. Updates
        // from the player pass true for following; the first placement just below passes false.
        for (auto signal : {&PlayerController::keptTimeChanged, &PlayerController::auditionTimeChanged,
                            &PlayerController::isAuditioningChanged, &PlayerController::rangesChanged})
            connect(player, signal, this, [this] { followPlayer(true); });
        followPlayer(false);
    }

    // The signals tell only of later changes, so the state the review already has is read once
    // here.
    refreshHeader();
    refreshFindBar();
    refreshLegend();
    refreshActionBar();
}

// Closed while the members still exist, because the card's closed handler reads them.
TranscriptPane::~TranscriptPane() { closePopover(); }

SuggestionPopover* TranscriptPane::popover() const { return m_popover; }

void TranscriptPane::followPlayer(bool follow)
{
    if (m_player) m_list->setPlayheadTime(m_player->timelineTime(), follow);
}

void TranscriptPane::refreshHeader()
{
    const bool shows = m_review.showsCuts();
    if (m_slots.setHeaderTitle) m_slots.setHeaderTitle(m_header, PaneText::title(shows));
    const auto open = qsizetype(m_review.suggestions().openSuggestions().size());
    // The count and its two arrows go together when no suggestion is open.
    m_stepper->setVisible(open > 0);
    m_stepperLabel->setText(PaneText::suggestionCount(open));
    m_count->setText(PaneText::cutCount(m_review.document().transcript().cutCount()));
    m_toggle->setText(PaneText::toggleLabel(shows));
    m_toggle->setSymbol(PaneText::toggleSymbol(shows));
    m_toggleShortcut->setEnabled(!m_review.isEditingText());
}

void TranscriptPane::refreshFindBar()
{
    const bool shows = m_viewState.showsFindBar();
    // Already as wanted. This also keeps a repeated signal from making a second bar.
    if (shows == bool(m_findBar)) return;
    if (!shows) {
        // Later: the bar closes from its own key and button handlers, which
        // still run on it after this returns.
        QWidget* bar = m_findBar;
        // Cleared before the old bar is gone, so that opening again at once makes a new bar
        // instead of finding one about to be deleted.
        m_findBar = nullptr;
        // Hidden with the focus, it would hand it on to whatever comes next.
        if (bar->isAncestorOf(QApplication::focusWidget())) m_list->setFocus(Qt::OtherFocusReason);
        bar->hide();
        bar->deleteLater();
        return;
    }
    m_findBar = m_slots.findBar ? m_slots.findBar(this) : nullptr;
    // Position 0 is the header, so the bar comes between it and the legend.
    if (m_findBar) m_column->insertWidget(1, m_findBar);
}

void TranscriptPane::refreshLegend()
{
    const bool shows = m_review.showsCuts();
    // The box is hidden along with its content, as its bottom margin of 6 would otherwise still
    // take up height.
    m_legendBox->setVisible(shows);
    if (shows == bool(m_legend)) return;
    if (!shows) {
        delete m_legend;
        return;
    }
    m_legend = m_slots.cutLegend ? m_slots.cutLegend(m_legendBox) : nullptr;
    if (m_legend) m_legendBox->layout()->addWidget(m_legend);
}

void TranscriptPane::refreshActionBar()
{
    // The bar makes way while a cut is being adjusted, even though words are still selected, and
    // comes back when the adjustment ends.
    const bool shows = !m_review.selection().selection().isEmpty() && !m_review.cutAdjustment().isAdjustingCut();
    if (shows) {
        m_bar->refresh();
        // A find bar made later is a newer sibling and would lie on top, so the bar is raised each
        // time.
        m_bar->raise();
    }
    m_bar->setVisible(shows);
}

void TranscriptPane::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_bar->place();
    placePopover();
}

// The card lies over the window, not in the pane: it goes with the pane.
void TranscriptPane::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Goes through closePopover(), so hiding the pane does not count as the user dismissing the
    // card, and the model goes on presenting the word.
    closePopover();
}

void TranscriptPane::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), Theme::panel);
}

// Ends in one of three ways: no card, the same card moved, or a new card in place of the old one.
void TranscriptPane::refreshPopover()
{
    const auto word = m_viewState.presentingWordID();
    const auto& focused = m_review.suggestions().focusedSuggestionID();
    const C4Suggestions::Suggestion* shown = nullptr;
    if (word && focused)
        for (const auto& s : m_review.suggestions().openSuggestions())
            if (s.id == *focused) shown = &s;
    // A decided suggestion leaves nothing to show: no empty card.
    if (!shown) {
        closePopover();
        return;
    }
    // The same suggestion at the same word keeps its card, and with it the focus. The same
    // suggestion at another word gets a new one.
    if (m_popover && m_popover->suggestionID() == shown->id && m_popoverWord == *word) {
        placePopover();
        return;
    }
    closePopover();
    auto& suggestions = m_review.suggestions();
    const auto& timeline = suggestions.suggestionTimeline();
    // The start comes from the suggestion timeline where it has an entry, and otherwise from the
    // lower end of the suggestion's own range.
    const double start =
        timeline.contains(shown->id) ? timeline.value(shown->id) : suggestions.timelineRange(*shown).lower;
    // Copied, because the card's accept and reject run later, when the list of open suggestions
    // may have changed and `shown` may point at nothing.
    const C4Suggestions::Suggestion suggestion = *shown;
    m_popover = new SuggestionPopover(
        suggestion, start, [this, suggestion] { m_review.suggestions().accept(suggestion); },
        [this, suggestion] { m_review.suggestions().reject(suggestion); }, this);
    m_popoverWord = *word;
    // Kept by value to tell whose closing is being reported: if another suggestion has the focus
    // by then, a late signal from this card must not end the new presentation.
    const QString id = suggestion.id;
    connect(m_popover, &SuggestionPopover::closed, this, [this, id] {
        if (m_closingPopover) return;
        // Dismissed by the user: the model stops presenting it.
        if (m_review.suggestions().focusedSuggestionID() == id) m_viewState.setPresentingWordID(std::nullopt);
    });
    // During a scroll the card is made but stays hidden; the next placePopover() after the scroll
    // shows it.
    if (!m_list->isScrolling()) placePopover();
}

void TranscriptPane::placePopover()
{
    if (!m_popover || m_list->isScrolling()) return;
    const auto rect = m_list->wordRect(m_popoverWord);
    // With no rectangle for the word, the card stays as it is: hidden if new, otherwise where it
    // last stood.
    if (!rect) return;
    // The card is placed in screen coordinates. A word at (40.4, 120.6) in a viewport whose corner
    // is at (300, 200) on the screen rounds to (40, 121) and gives (340, 321).
    const QRect global(m_list->viewport()->mapToGlobal(rect->topLeft().toPoint()), rect->size().toSize());
    m_popover->placeUnder(global);
    // Only the first successful placement shows the card and gives it the focus. Later ones just
    // move it, so scrolling or resizing does not pull the focus back to it.
    if (!m_popover->isVisible() && isVisible()) {
        m_popover->show();
        m_popover->setFocus();
    }
}

void TranscriptPane::closePopover()
{
    if (!m_popover) return;
    // Raised only around close(), so that the closed handler can tell the pane's own closing from
    // the user's and leaves the model alone.
    m_closingPopover = true;
    m_popover->close();
    m_closingPopover = false;
    m_popover = nullptr;
}

} // namespace kavri::transcript
