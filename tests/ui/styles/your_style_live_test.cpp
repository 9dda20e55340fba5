// Creating and deleting profiles from the screen, against the local service.

#include "ui/shell/shell_fixture.h"

#include "app/style_library.h"
#include "ui/kit/kavri_button.h"
#include "ui/shell/root_view.h"
#include "ui/styles/install_your_style.h"
#include "ui/styles/your_style_view.h"

#include "support/ui/real_input.h"

#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

using namespace kavri;
using namespace kavri::test;
using kavri::styles::ProfileRow;

namespace {

// Drives the profile list against a running local service, so a click only starts a call and its
// result comes later. SetUp() signs the way through to the app and loads the profiles before a
// test builds its view. Tests then wait until calm() holds and the expected row or error is there,
// and only then check the list.
class YourStyleLive : public ShellFixture {
protected:
    void SetUp() override
    {
        ShellFixture::SetUp();
        reachApp();
        await(state->loadProfiles());
    }
    // Used together with a second condition in the waits: right after a click it could still hold,
    // or hold again, without the list showing the result.
    bool calm() const { return state->styles().runningProfileCalls() == 0; }
    ProfileRow* rowNamed(styles::YourStyleView& view, const QString& name) const
    {
        // Compares the whole name and gives null when no row has it, which the waits use as "not
        // there yet" or "gone".
        for (ProfileRow* r : view.profileRows())
            if (r->profile().name == name) return r;
        return nullptr;
    }
};

} // namespace

TEST_F(YourStyleLive, ANewProfileJoinsTheListSelectedAndAFailureShowsNoRow)
{
    styles::YourStyleView view(*state, {});
    view.resize(1100, 700);
    ui::showActive(&view);
    // The account may already hold profiles, so the test checks growth by one and not a fixed
    // number.
    const size_t before = view.profileRows().size();

    ui::click(view.newProfileButton());
    ui::typeText(s("  Studio talks  "));
    ui::pressKey(Qt::Key_Return);
    // Closed at once, before the service answered.
    EXPECT_FALSE(view.nameFieldRow()->isVisible());
    // The row is looked up without the typed blanks: "  Studio talks  " has to arrive as "Studio
    // talks".
    ASSERT_TRUE(QTest::qWaitFor([&] { return calm() && rowNamed(view, s("Studio talks")); }, 30000));
    EXPECT_EQ(view.profileRows().size(), before + 1);
    EXPECT_TRUE(rowNamed(view, s("Studio talks"))->isSelected());
    EXPECT_EQ(state->profileError(), std::nullopt);

    // The service refuses: the model words the failure, the list is unchanged.
    service->admin(QStringLiteral("POST"), QStringLiteral("faults"),
                   QJsonArray{QJsonObject{{"method", "POST"},
                                          {"path", "/v1/profiles"},
                                          {"status", 500},
                                          {"body", QJsonObject{{"error", "internal"}, {"message", "boom"}}},
                                          {"times", 1}}});
    // This time the Add button submits, so both ways of sending the name are covered.
    ui::click(view.newProfileButton());
    ui::typeText(s("Vlogs"));
    ui::click(view.addProfileButton());
    ASSERT_TRUE(QTest::qWaitFor([&] { return calm() && state->profileError().has_value(); }, 30000));
    // Only the model's own opening is compared; what follows it is left open.
    EXPECT_TRUE(state->profileError()->startsWith(s("Could not create that profile. ")));
    EXPECT_FALSE(rowNamed(view, s("Vlogs")));
    EXPECT_EQ(view.profileRows().size(), before + 1);
}

TEST_F(YourStyleLive, OnlyTheConfirmedDeletionReachesTheService)
{
    styles::YourStyleView view(*state, {});
    view.resize(1100, 700);
    ui::showActive(&view);
    // Neither call is awaited here; the wait below covers both, in whichever order they end.
    state->createProfile(s("Old"));
    state->createProfile(s("Kept"));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return calm() && rowNamed(view, s("Old")) && rowNamed(view, s("Kept")); }, 30000));

    // Stages the deletion directly, without the row's menu, since the subject here is what happens
    // after the confirmation.
    view.stageDeletion(rowNamed(view, s("Old"))->profile());
    QMessageBox* box = view.deletionDialog();
    ASSERT_TRUE(box);
    QPushButton* remove = nullptr;
    for (QAbstractButton* b : box->buttons())
        if (b->text() == s("Delete Profile")) remove = qobject_cast<QPushButton*>(b);
    ASSERT_TRUE(remove);
    ui::click(remove);
    // The staged profile is cleared by the click itself, while the row goes only once the call has
    // ended, hence the wait that follows.
    EXPECT_FALSE(view.pendingDeletion());
    ASSERT_TRUE(QTest::qWaitFor([&] { return calm() && !rowNamed(view, s("Old")); }, 30000));
    EXPECT_TRUE(rowNamed(view, s("Kept")));
}

TEST_F(YourStyleLive, TheShellShowsThisScreenForTheStyleSection)
{
    shell::ScreenFactories factories = shell::ScreenFactories::standIns();
    // Must come before the RootView is built, which receives these factories.
    styles::installYourStyle(factories);
    shell::RootView root(context(), factories, shell::RootView::StartUp::never);
    root.resize(1280, 820);
    root.show();
    // The screen is not built ahead of time: it appears only after its section has been selected
    // and the events have run.
    EXPECT_FALSE(root.findChild<styles::YourStyleView*>());
    state->setSelectedSection(app::AppSection::yourStyle);
    QCoreApplication::processEvents();
    EXPECT_TRUE(root.findChild<styles::YourStyleView*>());
}
