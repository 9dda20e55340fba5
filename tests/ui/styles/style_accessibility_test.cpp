#include "style_screen_fixture.h"

#include "support/ui/accessibility_checks.h"
#include "support/ui/real_input.h"
#include "ui/styles/your_style_view.h"

#include <QAccessible>
#include <QApplication>
#include <QMessageBox>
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
    // From the profile list, where the focus starts: its rows and its
    // button, then the selected profile's pane top to bottom, and round to
    // the list.
    EXPECT_EQ(ui::tabOrder(), (QStringList{s("Talks"), s("New profile"), s("Add videos…"), s("Add from YouTube…"),
                                           s("Reference videos"), s("Retry"), s("Profiles")}));
}

TEST_F(StyleScreenAccess, ProfileRowsAreRadioButtonsThatKeysReachSelectAndDelete)
{
    const QUuid talks = makeProfile(s("Talks"));
    const QUuid vlogs = makeProfile(s("Vlogs"));
    app->setPendingVideos({video(vlogs, s("a.mp4"), StyleVideoStatus::analyzed)});
    app->select(talks);
    auto& screen = show();
    const auto rows = screen.profileRows();
    ASSERT_EQ(rows.size(), 2u);
    auto* second = QAccessible::queryAccessibleInterface(rows[1]);
    ASSERT_TRUE(second && second->actionInterface());
    EXPECT_EQ(second->role(), QAccessible::RadioButton);
    EXPECT_EQ(second->text(QAccessible::Name), s("Vlogs"));
    EXPECT_EQ(second->text(QAccessible::Description), s("1 video"));
    EXPECT_FALSE(second->state().checked);
    second->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_EQ(app->selectedProfileID(), vlogs);
    EXPECT_TRUE(second->state().checked);

    // A click focuses a row; Up goes to the one above, Space selects it,
    // Delete asks whether to delete it.
    ui::click(rows[1]);
    ASSERT_EQ(QApplication::focusWidget(), rows[1]);
    ui::pressKey(Qt::Key_Up);
    EXPECT_EQ(QApplication::focusWidget(), rows[0]);
    ui::pressKey(Qt::Key_Space);
    EXPECT_EQ(app->selectedProfileID(), talks);
    ui::pressKey(Qt::Key_Delete);
    ASSERT_TRUE(screen.deletionDialog());
    EXPECT_TRUE(screen.deletionDialog()->text().contains(s("Talks")));
}
