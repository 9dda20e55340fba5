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
    QSignalSpy bar(&view, &ReviewViewState::showsFindBarChanged);
    QSignalSpy presenting(&view, &ReviewViewState::presentingWordIDChanged);

    state.find().openFind();
    EXPECT_TRUE(view.showsFindBar());
    // Opening another review closes the find bar.
    state.replace(f.transcript, f.media, std::nullopt);
    EXPECT_FALSE(view.showsFindBar());
    EXPECT_EQ(bar.count(), 2);

    // The pane clears the presenting word when its popover closes.
    const QUuid word = f.transcript.words().at(1).id;
    Q_EMIT state.suggestions().presentingWordChosen(word);
    Q_EMIT state.suggestions().presentingWordChosen(word);
    EXPECT_EQ(view.presentingWordID(), word);
    view.setPresentingWordID(std::nullopt);
    view.setPresentingWordID(std::nullopt);
    EXPECT_FALSE(view.presentingWordID().has_value());
    EXPECT_EQ(presenting.count(), 2);
}
