#include "style_screen_fixture.h"

#include "support/ui/accessibility_checks.h"
#include "support/ui/real_input.h"
#include "ui/styles/your_style_view.h"

#include <gtest/gtest.h>

using namespace kavri;
using namespace kavri::test;

namespace {

class StyleScreenAccess : public StyleScreenFixture {};

} // namespace

TEST_F(StyleScreenAccess, EveryControlHasARoleAndANameAndTabGoesInOrder)
{
    const QUuid profile = makeProfile(s("Talks"));
    app->setPendingVideos(
        {video(profile, s("a.mp4"), StyleVideoStatus::analyzed), video(profile, s("b.mp4"), StyleVideoStatus::failed)});
    app->select(profile);
    auto& screen = show();
    EXPECT_GT(ui::actionableControlCount(&screen), 3);
    EXPECT_EQ(ui::unreadableControls(&screen), QStringList());
    // From the profile list, where the focus starts: its button, then the
    // selected profile's pane top to bottom, and round to the list.
    EXPECT_EQ(ui::tabOrder(), (QStringList{s("New profile"), s("Add videos…"), s("Add from YouTube…"),
                                           s("Reference videos"), s("Retry"), s("Profiles")}));
}
