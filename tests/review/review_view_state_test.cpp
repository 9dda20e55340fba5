/*
 * Drives a ReviewViewState through the ReviewState it is built on and checks what it shows and how
 * often it signals. Calls on the state's find, suggestions and document parts reach the view
 * without the tests touching it; the tests call the view itself only to clear the presenting word,
 * as the pane does. Each test loads a transcript with replace() before building the view.
 */
#include "review/review_view_state.h"

#include "review/review_state.h"
#include "support/review_fixtures.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace kavri;
using namespace kavri::test;

TEST(ReviewViewState, FollowsTheReviewAndAnnouncesOnlyChanges)
{
    const auto f = ReviewFixture::make({spokenClip(s("A"), s("one two three"))});
    ReviewState state;
    state.replace(f.transcript, f.media, std::nullopt);
    ReviewViewState view(state);
    // The spies start after the first replace(), so the counts below cover only what follows.
    QSignalSpy bar(&view, &ReviewViewState::showsFindBarChanged);
    QSignalSpy presenting(&view, &ReviewViewState::presentingWordIDChanged);

    state.find().openFind();
    EXPECT_TRUE(view.showsFindBar());
    // Opening another review closes the find bar.
    state.replace(f.transcript, f.media, std::nullopt);
    EXPECT_FALSE(view.showsFindBar());
    // One signal for opening and one for the closing that replace() caused.
    EXPECT_EQ(bar.count(), 2);

    // The pane clears the presenting word when its popover closes.
    const QUuid word = f.transcript.words().at(1).id;
    Q_EMIT state.suggestions().presentingWordChosen(word);
    // Choosing the same word again must stay silent.
    Q_EMIT state.suggestions().presentingWordChosen(word);
    EXPECT_EQ(view.presentingWordID(), word);
    view.setPresentingWordID(std::nullopt);
    view.setPresentingWordID(std::nullopt);
    EXPECT_FALSE(view.presentingWordID().has_value());
    // Four calls but two changes: nothing to "two", then back to nothing.
    EXPECT_EQ(presenting.count(), 2);
}

TEST(ReviewViewState, ADismissedCardStaysClosedThroughEditsUntilItsSuggestionIsAskedForAgain)
{
    const auto f = ReviewFixture::make({spokenClip(s("A"), s("one two three four five six"))});
    ReviewState state;
    state.replace(f.transcript, f.media, std::nullopt);
    ReviewViewState view(state);
    // The suggestion starts at index 1, "two", the word its card is presented on. "five" and
    // "six", at 4 and 5, lie outside it, so cutting them leaves it open.
    state.suggestions().loadSuggestions({suggestionOver("r1", C4Suggestions::Kind::retake, "A", 1, 3)},
                                        SuggestionStore{});
    state.suggestions().refreshSuggestions();
    const QUuid two = f.transcript.words().at(1).id;
    const QUuid five = f.transcript.words().at(4).id;

    state.suggestions().focus(state.suggestions().openSuggestions().front());
    ASSERT_EQ(view.presentingWordID(), two);
    // An edit while the card is shown keeps it on its word.
    state.document().setCutReason(CutReason::manual, {f.transcript.words().at(5).id}, ReviewEvent::Source::user);
    EXPECT_EQ(view.presentingWordID(), two);

    view.setPresentingWordID(std::nullopt); // the user closed the card
    state.document().setCutReason(CutReason::manual, {five}, ReviewEvent::Source::user);
    EXPECT_FALSE(view.presentingWordID().has_value()) << "an edit elsewhere does not bring the card back";
    // Undo changes the transcript once more, and that must not reopen the card either.
    state.undo();
    EXPECT_FALSE(view.presentingWordID().has_value());

    state.suggestions().focus(state.suggestions().openSuggestions().front());
    EXPECT_EQ(view.presentingWordID(), two) << "asked for again";
}
