/*
 * Checks how the shell shows an account's minutes and the app's alerts: the rules that word a
 * balance, the column of notices, and the account chip with its menu and popover. The widget tests
 * change the account or the app state, let the layout settle and read the widgets, or press a
 * button and read the state back. Motion is off unless an AnimationsOn is alive. The spacing test
 * then sets the animation's time by hand, so it can check points partway through.
 */
#include "shell_fixture.h"

#include "ui/kit/icons.h"
#include "ui/kit/inline_notice.h"
#include "ui/kit/kavri_button.h"
#include "ui/kit/motion.h"
#include "ui/kit/theme.h"
#include "ui/shell/account_chip.h"
#include "ui/shell/account_minutes.h"
#include "ui/shell/notice_stack.h"

#include "support/ui/animations.h"
#include "support/ui/real_input.h"

#include <QAction>
#include <QEasingCurve>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QSignalSpy>
#include <QVBoxLayout>

#include <limits>

using namespace kavri;
using namespace kavri::test;
using kavri::shell::AccountChip;
using kavri::shell::NoticeStack;
namespace AccountMinutes = kavri::shell::AccountMinutes;

namespace {

// The ends of the range, for balances whose difference from the held minutes doesn't fit in 64
// bits.
constexpr qint64 kMax = std::numeric_limits<qint64>::max();
constexpr qint64 kMin = std::numeric_limits<qint64>::min();

// The free minutes are the balance less the held ones, so record(100, 41) has 59 free.
cloud::Me record(qint64 balance, qint64 held, std::optional<QString> role = std::nullopt)
{
    cloud::Me me;
    me.userID = QStringLiteral("u1");
    me.balanceMinutes = balance;
    me.heldMinutes = held;
    me.role = std::move(role);
    return me;
}

// The names come in column order, so a comparison checks the order of the notices as well as which
// ones are there.
QStringList noticeNames(const NoticeStack& stack)
{
    QStringList names;
    for (const InlineNotice* n : stack.notices()) names << n->objectName();
    return names;
}

// Separators come out as "---", so their place in the menu is compared along with the texts.
QStringList menuTexts(QMenu& menu)
{
    QStringList out;
    for (QAction* a : menu.actions()) out << (a->isSeparator() ? QStringLiteral("---") : a->text());
    return out;
}

class AccountNotices : public ShellFixture {
protected:
    // A column shown at the top of `window`, as the shell places it.
    NoticeStack* shownColumn(QWidget& window)
    {
        auto* column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        // The layout gives the column to the window, which deletes it, so the returned pointer is
        // good only while the window lives.
        auto* stack = new NoticeStack(context());
        column->addWidget(stack);
        // The stretch takes the height left over, so the column keeps its own height, which the
        // motion tests measure.
        column->addStretch();
        window.resize(900, 400);
        ui::showActive(&window);
        return stack;
    }
};

} // namespace

TEST(AccountMinutesRules, TheLowBalanceRuleAndTheWordingHoldAtTheEdges)
{
    struct Case {
        const char* name;
        std::optional<cloud::Me> me;
        bool low;
        const char* label;
        const char* help;
        std::optional<const char*> menu;
    };
    // A balance is low under 60 free minutes: 100 - 41 = 59 is low, 100 - 40 = 60 isn't. More held
    // than owned, 10 - 50 = -40, is shown as 0. The role must be exactly "admin" to count as
    // unlimited. The chip's label stops at 99999+, while the help and the menu give the whole
    // number. Without a record nothing is called low, and the menu has no minutes line.
    const Case cases[] = {
        {"no record", std::nullopt, false, "—", "Balance unknown", std::nullopt},
        {"59 free", record(100, 41), true, "59", "59 minutes available — running low, a big job may not fit",
         "59 minutes available"},
        {"60 free", record(100, 40), false, "60", "60 minutes available", "60 minutes available"},
        {"55 free", record(100, 45), true, "55", "55 minutes available — running low, a big job may not fit",
         "55 minutes available"},
        {"held above balance", record(10, 50), true, "0", "0 minutes available — running low, a big job may not fit",
         "0 minutes available"},
        {"admin at zero", record(0, 0, QStringLiteral("admin")), false, "∞", "Unlimited minutes on an admin account",
         "Unlimited minutes"},
        {"Admin is not admin", record(0, 0, QStringLiteral("Admin")), true, "0",
         "0 minutes available — running low, a big job may not fit", "0 minutes available"},
        {"150,000 free", record(150000, 0), false, "99999+", "150000 minutes available", "150000 minutes available"},
        {"largest balance, smallest hold", record(kMax, kMin), false, "99999+", "9223372036854775807 minutes available",
         "9223372036854775807 minutes available"},
        {"smallest balance, largest hold", record(kMin, kMax), true, "0",
         "0 minutes available — running low, a big job may not fit", "0 minutes available"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AccountMinutes::isRunningLow(c.me), c.low);
        EXPECT_EQ(AccountMinutes::chipLabel(c.me), QString::fromUtf8(c.label));
        EXPECT_EQ(AccountMinutes::balanceHelp(c.me), QString::fromUtf8(c.help));
        // The expected text is converted only where the row has one. The row without a record
        // compares with an empty optional, which is not the same as an empty text.
        EXPECT_EQ(AccountMinutes::menuLine(c.me),
                  c.menu ? std::optional(QString::fromUtf8(*c.menu)) : std::optional<QString>());
    }
    // Neither difference fits in qint64, so the result stops at the nearer end of the range. The
    // value itself may be negative; showing it as 0 is left to the wording.
    EXPECT_EQ(AccountMinutes::available(record(kMax, kMin)), kMax);
    EXPECT_EQ(AccountMinutes::available(record(kMin, kMax)), kMin);
}

TEST(AccountMinutesRules, LongAddressesAreShortenedInTheMiddleByCharacter)
{
    struct Case {
        std::optional<QString> email;
        QString shown;
    };
    // Up to 26 characters an address is shown whole. This one has 13 letters, the @ and 12 more,
    // which is just 26; the next has one letter more.
    const QString e26 = QStringLiteral("abcdefghijklm@example.comx"); // 26
    const QString e27 = QStringLiteral("abcdefghijklmn@example.comx");
    // Accented letters built from two code points count once each.
    const QString combining = QStringLiteral("e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301"
                                             "e\u0301e\u0301e\u0301@example.comxy");
    // A longer address keeps its first 12 characters and its last 13 around an ellipsis, 26 in
    // all. The accented one has 13 letters of two code points each and 14 plain characters, so 27
    // as a reader counts. Its first 12 letters are 24 QChars, hence left(24), and no accent is
    // parted from its letter.
    const Case cases[] = {
        {std::nullopt, QStringLiteral("Signed in")},
        {e26, e26},
        {e27, QStringLiteral("abcdefghijkl\u2026@example.comx")},
        {combining, combining.left(24) + QStringLiteral("\u2026") + QStringLiteral("@example.comxy").right(13)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AccountMinutes::displayEmail(c.email), c.shown);
    }
}

TEST_F(AccountNotices, TheColumnShowsWhatTheModelsHoldInItsOrder)
{
    reachApp();
    NoticeStack stack(context());
    EXPECT_TRUE(stack.notices().isEmpty());
    EXPECT_EQ(stack.sizeHint().height(), 0) << "no notice, no room";

    // The same edge as in the rules: 59 free brings the notice, 60 takes it away again.
    setMe(100, 41);
    EXPECT_EQ(noticeNames(stack), QStringList{s("lowMinutesNotice")});
    setMe(100, 40);
    EXPECT_TRUE(stack.notices().isEmpty());
    setMe(0, 0, s("admin"));
    EXPECT_TRUE(stack.notices().isEmpty());
    // The role is compared with its case here too, so this account is an ordinary one with nothing
    // left.
    setMe(0, 0, s("ADMIN"));
    EXPECT_EQ(noticeNames(stack), QStringList{s("lowMinutesNotice")});
    setMe(kMin, kMax);
    EXPECT_EQ(noticeNames(stack), QStringList{s("lowMinutesNotice")});

    // The low-balance notice is already up when these four arrive, yet it comes out last: the
    // place in the column depends on the kind of notice, not on when it came.
    state->setPauseAlert(app::PauseAlert::raised(std::nullopt, s("Talk"), s("The service paused it.")));
    state->setMinutesAlert(app::MinutesAlert{QUuid::createUuid(), 30, 1, 1, s("Top up.")});
    state->setProfileError(s("Profiles could not load."));
    state->setCreditError(s("<b>No browser</b> would open the request page."));
    EXPECT_EQ(noticeNames(stack), (QStringList{s("pauseNotice"), s("minutesNotice"), s("profileErrorNotice"),
                                               s("creditErrorNotice"), s("lowMinutesNotice")}));
    const InlineNotice* pause = stack.notices()[0];
    EXPECT_EQ(pause->titleView()->text(), s("“Talk” is paused"));
    // The service's own text comes first, then a blank line and the advice about support.
    EXPECT_EQ(pause->messageView()->text(), s("The service paused it.\n\nIf this keeps happening, contact support."));
    // Another job paused keeps the alert's id; the notice says so in place.
    state->setPauseAlert(app::PauseAlert::raised(state->pauseAlert(), s("Intro"), s("Paused too.")));
    // Raising an alert on top of the current one counts the jobs, so the title no longer names
    // "Talk". The notice is looked up by its place again instead of through the earlier pointer.
    EXPECT_EQ(stack.notices()[0]->titleView()->text(), s("2 jobs are paused"));
    EXPECT_EQ(stack.notices()[1]->titleView()->text(), s("Not enough minutes"));
    // By default a QLabel guesses the format and would draw the <b> in this text as bold. Plain
    // text shows the tags as characters.
    const QLabel* credit = stack.notices()[3]->titleView();
    EXPECT_EQ(credit->textFormat(), Qt::PlainText) << "service text is shown as it stands";
    EXPECT_GT(stack.sizeHint().height(), 0);
}

TEST_F(AccountNotices, DismissingClearsTheModelAndRequestingMoreClearsTheCreditError)
{
    reachApp();
    // 50 minutes free is under 60, so the low-balance notice is there from the start and makes the
    // third one below.
    setMe(100, 50);
    NoticeStack stack(context());
    stack.resize(900, 400);
    ui::showActive(&stack);
    state->setMinutesAlert(app::MinutesAlert{QUuid::createUuid(), 30, 1, 1, s("Top up.")});
    state->setProfileError(s("Profiles could not load."));
    ui::settle(); // laid out, as a person sees it
    ASSERT_EQ(stack.notices().size(), 3);

    // A QPointer turns null when its widget is deleted, so it can be read after the click even
    // though the button is gone.
    QPointer<KavriButton> dismiss = stack.notices()[0]->findChild<KavriButton*>(s("dismiss"));
    ui::click(dismiss);
    EXPECT_FALSE(dismiss) << "the dismissed notice is gone, its button with it";
    EXPECT_EQ(state->minutesAlert(), std::nullopt);
    EXPECT_EQ(noticeNames(stack), (QStringList{s("profileErrorNotice"), s("lowMinutesNotice")}))
        << "the low-balance notice stays";
    // The low-balance notice has no dismiss button. It follows the balance and goes when the
    // balance is no longer low.
    EXPECT_EQ(stack.notices()[1]->findChild<KavriButton*>(s("dismiss")), nullptr);

    // The same text again is no change; another text is.
    QSignalSpy changed(state.get(), &app::AppState::profileErrorChanged);
    // The pointers are compared, not the texts: setting an equal error must leave the very same
    // widget in place.
    const InlineNotice* before = stack.notices()[0];
    state->setProfileError(s("Profiles could not load."));
    EXPECT_EQ(stack.notices()[0], before);
    state->setProfileError(s("Another failure."));
    EXPECT_EQ(stack.notices()[0]->titleView()->text(), s("Another failure."));

    state->setCreditError(s("Could not open the request page."));
    ui::settle();
    ASSERT_EQ(stack.notices().size(), 3);
    // The low-balance notice is third here, after the profile and the credit error. Its button
    // clears the credit error left by the try before.
    ui::click(stack.notices()[2]->findChild<KavriButton*>(s("requestMoreMinutes")));
    EXPECT_EQ(state->creditError(), std::nullopt) << "cleared at once";
}

// A render goes on after its review closed (or its project was deleted):
// the column shows it running, finished or failed.
TEST_F(AccountNotices, ARenderIsShownWhileNoReviewShowsIt)
{
    reachApp();
    // 100 minutes free keeps the low-balance notice away, so the render's notice is alone in the
    // column.
    setMe(100, 0);
    NoticeStack stack(context());
    stack.resize(900, 400);
    ui::showActive(&stack);
    state->setRenderState(app::RenderState::working(0.379));
    ui::settle();
    ASSERT_EQ(noticeNames(stack), QStringList{s("renderNotice")});
    const InlineNotice* running = stack.notices()[0];
    EXPECT_EQ(running->titleView()->text(), s("Rendering the MP4"));
    // The percentage is cut, not rounded: 0.379 is shown as 37%, not 38%.
    EXPECT_EQ(running->messageView()->text(), s("37%"));
    // Progress can change many times during a render. Keeping the widget means that its Cancel
    // button stays the same one, and the pointer held here stays good for the click below.
    state->setRenderState(app::RenderState::working(0.5));
    EXPECT_EQ(stack.notices()[0], running) << "progress changes the text, not the notice";
    EXPECT_EQ(running->messageView()->text(), s("50%"));
    // Cancelling puts the render state back to idle, and idle has no notice.
    ui::click(running->findChild<KavriButton*>(s("cancelRender")));
    EXPECT_EQ(state->renderState(), app::RenderState::idle());
    EXPECT_TRUE(stack.notices().isEmpty());

    const QString file = s("/home/someone/Videos/Talk.mp4");
    state->setRenderState(app::RenderState::done(QUrl::fromLocalFile(file), 41.6, 12'345'678, QSizeF(1920, 1080)));
    ui::settle();
    ASSERT_EQ(noticeNames(stack), QStringList{s("renderNotice")});
    EXPECT_EQ(stack.notices()[0]->titleView()->text(), s("MP4 ready"));
    // The message is the plain local path, not the file URL held in the state.
    EXPECT_EQ(stack.notices()[0]->messageView()->text(), file);
    // Dismissing a finished render resets the state to idle, the same as cancelling a running one.
    ui::click(stack.notices()[0]->findChild<KavriButton*>(s("dismiss")));
    EXPECT_EQ(state->renderState(), app::RenderState::idle());

    state->setRenderState(app::RenderState::failed(s("There isn\u2019t enough space.")));
    ui::settle();
    ASSERT_EQ(noticeNames(stack), QStringList{s("renderNotice")});
    EXPECT_EQ(stack.notices()[0]->titleView()->text(), s("The MP4 render failed"));
    EXPECT_EQ(stack.notices()[0]->messageView()->text(), s("There isn\u2019t enough space."));
}

// A notice that goes, or is made again, while one of its buttons has the
// focus drops it: Qt would pass it on to the next button in the tab chain,
// another notice's Cancel among them, which the next Space would press.
TEST_F(AccountNotices, ANoticeGoingWithTheFocusPassesItToNoOtherNotice)
{
    reachApp();
    // With 1000 minutes free there is no low-balance notice, so its button isn't in the tab chain.
    setMe(1000, 0);
    QWidget window;
    NoticeStack* stack = shownColumn(window);
    // Moves the focus with real Tab presses, as a keyboard user would. It gives up after 20, so a
    // button that can't be reached fails the test instead of looping for ever.
    const auto tabTo = [](QWidget* target) {
        for (int i = 0; i < 20 && QApplication::focusWidget() != target; ++i) ui::pressKey(Qt::Key_Tab);
        return QApplication::focusWidget() == target;
    };
    // The button is looked up afresh on each call, because a notice can be made again with new
    // widgets.
    const auto dismissOf = [&](const char* notice) {
        auto* n = stack->findChild<InlineNotice*>(s(notice));
        return n ? n->findChild<KavriButton*>(s("dismiss")) : nullptr;
    };
    // No focus at all is fine, and so is focus outside the column.
    const auto focusIsInNoNotice = [&] {
        QWidget* focus = QApplication::focusWidget();
        return !focus || !stack->isAncestorOf(focus);
    };
    // Without motion a dismissed notice is gone at once. With motion its widgets stay until it has
    // faded out, so the focus has to be dropped in both cases.
    for (const bool motion : {false, true}) {
        SCOPED_TRACE(motion ? "with motion" : "without motion");
        // Kept in an optional so that motion, once on, lasts to the end of this round and no
        // longer.
        std::optional<ui::AnimationsOn> on;
        if (motion) on.emplace();
        state->setPauseAlert(app::PauseAlert::raised(std::nullopt, s("Intro"), s("The service paused it.")));
        state->setProfileError(s("The profiles couldn\u2019t be loaded."));
        state->setRenderState(app::RenderState::working(0.3));
        ui::settle();

        // Dismissed from the keyboard, the alert goes with the focus.
        ASSERT_TRUE(tabTo(dismissOf("pauseNotice")));
        // This Space presses Dismiss. The next one goes to whatever has the focus by then: had it
        // moved to another notice, the press would clear the profile error or cancel the render,
        // and the two state checks would fail.
        ui::pressKey(Qt::Key_Space);
        ASSERT_FALSE(state->pauseAlert());
        EXPECT_TRUE(focusIsInNoNotice());
        ui::pressKey(Qt::Key_Space);
        EXPECT_TRUE(state->profileError());
        EXPECT_EQ(state->renderState().kind, app::RenderState::Kind::working);

        // Made again in place (another notice joined), it drops the focus too.
        ASSERT_TRUE(tabTo(dismissOf("profileErrorNotice")));
        // The credit error joins the column, and the profile notice is made again although its own
        // text hasn't changed.
        state->setCreditError(s("Could not open the request page."));
        ui::settle();
        EXPECT_TRUE(focusIsInNoNotice());
        ui::pressKey(Qt::Key_Space);
        EXPECT_TRUE(state->profileError());
        EXPECT_TRUE(state->creditError());
        EXPECT_EQ(state->renderState().kind, app::RenderState::Kind::working);

        // Leaves the state empty for the round with motion. The pause alert needs no clearing
        // here, as it was dismissed above.
        state->setProfileError(std::nullopt);
        state->setCreditError(std::nullopt);
        state->setRenderState(app::RenderState::idle());
        ui::settle();
    }
}

// A notice comes in from the top while it fades in and goes out the same way
// in reverse; the column (its top padding too) opens and closes with it.
TEST_F(AccountNotices, ANoticeComesInFromTheTopAndGoesOutTheSameWay)
{
    reachApp();
    setMe(1000, 0);
    QWidget window;
    NoticeStack* stack = shownColumn(window);
    // An empty column takes no height, not even its top padding, so the opening below starts from
    // 0.
    ASSERT_EQ(stack->height(), 0);

    ui::AnimationsOn motion;
    state->setProfileError(s("Profiles could not load."));
    ASSERT_EQ(stack->notices().size(), 1);
    // Watched through a QPointer because the reveal is deleted when the notice has gone, and the
    // test checks for that at the end.
    QPointer<Motion::Reveal> reveal = ui::revealOf(stack->notices()[0]);
    ASSERT_TRUE(reveal);
    ui::settle();
    EXPECT_EQ(stack->height(), 0) << "the column has not opened yet";
    ui::expectRevealMotion(reveal, true);
    ui::settle();
    // At rest the notice sits below 16 points of padding, which are part of the column's height.
    EXPECT_EQ(reveal->y(), 16);
    EXPECT_EQ(stack->height(), 16 + reveal->height());

    ui::click(stack->notices()[0]->findChild<KavriButton*>(s("dismiss")));
    // A dismissed notice leaves the list at once, while its reveal stays in the column to show it
    // going out. Code that reads notices() therefore doesn't see one that is leaving.
    EXPECT_TRUE(stack->notices().isEmpty());
    ASSERT_TRUE(reveal) << "still on its way out";
    ui::expectRevealMotion(reveal, false);
    ui::settle();
    EXPECT_FALSE(reveal);
    EXPECT_EQ(stack->height(), 0) << "closed, its padding too";
}

// The 10 points between two notices come and go with the one coming or
// going, as far as its curve has gone, instead of showing or vanishing at
// once; at rest the column is laid out as always: 16 above, 10 between.
TEST_F(AccountNotices, TheSpacingBetweenTwoNoticesEasesWithTheOneComingOrGoing)
{
    reachApp();
    setMe(1000, 0);
    QWidget window;
    NoticeStack* stack = shownColumn(window);

    const QString profile = s("Profiles could not load."), credit = s("The credit page could not open.");
    // Sets both errors every time. The one that already has the wanted value doesn't change, so
    // just the other notice moves.
    const auto show = [&](bool withProfile, bool withCredit) {
        state->setProfileError(withProfile ? std::optional(profile) : std::nullopt);
        state->setCreditError(withCredit ? std::optional(credit) : std::nullopt);
    };
    // The notices' reveals in the column, top to bottom.
    const auto reveals = [&] {
        // Read from the layout, not from notices(), since a notice on its way out is still in the
        // layout but no longer in that list.
        QList<Motion::Reveal*> out;
        for (int i = 0; i < stack->layout()->count(); ++i)
            if (auto* reveal = qobject_cast<Motion::Reveal*>(stack->layout()->itemAt(i)->widget())) out.append(reveal);
        return out;
    };
    // From the bottom of the upper notice as drawn to the top of the lower
    // one's room.
    const auto gap = [&] {
        // Measured from the upper notice's content, because its reveal can be taller than the
        // content. The content's position is relative to the reveal, so the two are added.
        // bottom() is the last row inside a rectangle, hence the + 1. With content ending at 56
        // and the next reveal at 66, the gap is 10.
        const QList<Motion::Reveal*> both = reveals();
        if (both.size() != 2) {
            ADD_FAILURE() << both.size() << " notices";
            return -1;
        }
        return both[1]->y() - (both[0]->y() + both[0]->content()->geometry().bottom() + 1);
    };

    // The profile error stands above the credit error, so changing the first moves the upper
    // notice and changing the second moves the lower one.
    const struct Case {
        const char* what;
        bool profileBefore, creditBefore, profileAfter, creditAfter;
    } cases[] = {
        {"one coming in below", true, false, true, true},
        {"one going out below", true, true, true, false},
        {"one coming in above", false, true, true, true},
        {"one going out above", true, true, false, true},
    };
    // The curve is ahead of the clock: after a quarter of the time OutCubic has gone 1 - 0.75³,
    // about 0.58 of the way. The gap is then about 5.8 for a notice coming in and 4.2 for one
    // going out.
    const double quarter = QEasingCurve(QEasingCurve::OutCubic).valueForProgress(0.25);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The starting notices are set while motion is off, so they are at rest before the change
        // being tested.
        show(c.profileBefore, c.creditBefore);
        ui::settle();
        const bool entering = c.profileAfter && c.creditAfter;
        const QString moving = c.profileBefore != c.profileAfter ? s("profileErrorNotice") : s("creditErrorNotice");
        // Declared outside the block with motion, so that the checks after it can still ask
        // whether the reveal was deleted.
        QPointer<Motion::Reveal> reveal;
        {
            ui::AnimationsOn motion;
            // A leaving notice has to be found before the change, since it drops out of notices()
            // at once. One coming in exists only after it, so that one is looked up below.
            if (!entering)
                for (InlineNotice* n : stack->notices())
                    if (n->objectName() == moving) reveal = ui::revealOf(n);
            show(c.profileAfter, c.creditAfter);
            if (entering)
                for (InlineNotice* n : stack->notices())
                    if (n->objectName() == moving) reveal = ui::revealOf(n);
            ASSERT_TRUE(reveal);
            Motion::Ease* ease = ui::runningEase(reveal, s("reveal"), Motion::kFadeMs);
            ASSERT_TRUE(ease);
            ui::settle();
            // Nothing jumps as the motion starts: a new notice has no gap yet, and a leaving one
            // still has the full 10.
            EXPECT_EQ(gap(), entering ? 0 : 10) << "at the start";

            ease->setCurrentTime(Motion::kFadeMs / 4);
            ui::settle();
            const int part = gap();
            EXPECT_GT(part, 0);
            EXPECT_LT(part, 10);
            // Positions are whole pixels, so the gap may be up to one off the curve.
            EXPECT_NEAR(part, 10 * (entering ? quarter : 1 - quarter), 1.0);

            // Goes to the end of the ease while motion is still on. That finishes it, and a
            // leaving notice's reveal is then deleted.
            ease->setCurrentTime(Motion::kFadeMs);
            ui::settle();
        }
        if (entering) {
            const QList<Motion::Reveal*> both = reveals();
            ASSERT_EQ(both.size(), 2);
            EXPECT_EQ(both[0]->y(), 16);
            EXPECT_EQ(gap(), 10);
            // Both contents are back at the top of their reveals, with nothing left of the slide.
            EXPECT_EQ(both[0]->content()->y(), 0);
            EXPECT_EQ(both[1]->content()->y(), 0);
            EXPECT_EQ(stack->height(), 16 + both[0]->content()->height() + 10 + both[1]->content()->height());
        } else {
            EXPECT_FALSE(reveal);
            const QList<Motion::Reveal*> left = reveals();
            ASSERT_EQ(left.size(), 1);
            EXPECT_EQ(left[0]->y(), 16);
            EXPECT_EQ(stack->height(), 16 + left[0]->height());
            // The spacing belongs between two notices, so the one that is left gives up the room
            // it had for it.
            EXPECT_EQ(left[0]->height(), left[0]->content()->height()) << "nothing below the last notice";
        }
    }

    // One going from between two: the two keep their 10 points all the way.
    show(true, true);
    state->setReviewSaveError(s("The edits could not be saved."));
    ui::settle();
    ui::AnimationsOn motion;
    // The credit notice is the middle one, with the profile error above it and the save error
    // below.
    QPointer<Motion::Reveal> middle = reveals()[1];
    state->setCreditError(std::nullopt);
    Motion::Ease* ease = ui::runningEase(middle, s("reveal"), Motion::kFadeMs);
    ASSERT_TRUE(ease);
    // The step just before the end matters most: the leaving notice has almost no height left
    // there, and the outer two could come closer than 10 for a moment. At the last step it is
    // gone.
    for (const int ms : {Motion::kFadeMs / 4, Motion::kFadeMs - 1, Motion::kFadeMs}) {
        ease->setCurrentTime(ms);
        ui::settle();
        const QList<Motion::Reveal*> shown = reveals();
        // Three notices while the middle one is leaving and two once it is gone, so the outer pair
        // is taken as first and last.
        ASSERT_GE(shown.size(), 2);
        EXPECT_GE(shown.last()->y() - (shown[0]->y() + shown[0]->content()->height()), 10) << ms << " ms";
    }
    EXPECT_FALSE(middle);
    EXPECT_EQ(gap(), 10);
}

TEST_F(AccountNotices, TheChipShowsTheMinutesTheTipAndTheMenu)
{
    finishRestore();
    finishBooting();
    QWidget bar;
    // The bar is the chip's parent and deletes it, so the reference is good as long as the bar
    // lives.
    auto& chip = *new AccountChip(context(), &bar);
    bar.show();
    EXPECT_FALSE(chip.isVisible()) << "signed out: nothing";
    // The address has 35 characters, so the button shows its first 12 and last 13 around an
    // ellipsis. The menu below gives it in full.
    signIn(s("ada.lovelace.analytical@example.com"));
    EXPECT_TRUE(chip.isVisible());
    EXPECT_EQ(chip.minutesLabel()->text(), s("—"));
    EXPECT_EQ(chip.minutesIndicator()->toolTip(), s("Balance unknown"));
    EXPECT_EQ(chip.menuButton()->text(), s("ada.lovelace…l@example.com"));
    chip.openMenu();
    // No record has come yet, so the menu has no minutes line. Once there is one, that line comes
    // second, after the address.
    EXPECT_EQ(menuTexts(*chip.menu()),
              (QStringList{s("ada.lovelace.analytical@example.com"), s("How minutes work"), s("---"), s("Sign out")}));
    chip.menu()->close();

    struct Case {
        qint64 balance, held;
        std::optional<QString> role;
        const char* label;
        QColor colour;
    };
    // The label takes the processing colour when the balance is low and the secondary text colour
    // otherwise, unlimited accounts included.
    const Case cases[] = {
        {100, 45, std::nullopt, "55", Theme::processing},
        {100, 40, std::nullopt, "60", Theme::textSecondary},
        {10, 50, std::nullopt, "0", Theme::processing},
        {0, 0, s("admin"), "∞", Theme::textSecondary},
        {150000, 0, std::nullopt, "99999+", Theme::textSecondary},
    };
    for (const Case& c : cases) {
        setMe(c.balance, c.held, c.role);
        EXPECT_EQ(chip.minutesLabel()->text(), QString::fromUtf8(c.label));
        EXPECT_EQ(chip.minutesLabel()->palette().color(QPalette::WindowText), c.colour) << c.label;
        // Compared with the rule's own answer for the current record, since the wording itself is
        // checked in the rules test above.
        EXPECT_EQ(chip.minutesIndicator()->toolTip(), AccountMinutes::balanceHelp(auth->me()));
    }
    // The last row's 150000 minutes are still set. The menu gives the whole number where the label
    // stops at 99999+.
    chip.openMenu();
    EXPECT_EQ(menuTexts(*chip.menu())[1], s("150000 minutes available"));
    chip.menu()->close();
}

TEST_F(AccountNotices, TheAccountButtonEasesItsHighlightUnderThePointer)
{
    QWidget window;
    window.resize(300, 40);
    auto* button = new shell::AccountMenuButton(&window);
    button->setText(s("ada@example.com"));
    button->resize(button->sizeHint());
    ui::showActive(&window);
    ui::AnimationsOn motion;
    ui::expectHoverEase(button, &window, QPoint(290, 30), 100);
}

TEST_F(AccountNotices, HowMinutesWorkOpensAPopoverThatEscCloses)
{
    reachApp();
    AccountChip chip(context());
    ui::showActive(&chip);
    chip.openMenu();
    QAction* help = chip.menu()->findChild<QAction*>(s("howMinutesWork"));
    ASSERT_TRUE(help);
    // Clicks where the item is drawn instead of triggering the action, so the popover has to open
    // while the menu handles a real click.
    ui::click(chip.menu(), chip.menu()->actionGeometry(help).center());
    ASSERT_TRUE(chip.minutesHelp());
    EXPECT_TRUE(chip.minutesHelp()->isVisible());
    EXPECT_EQ(chip.minutesHelp()->width(), shell::MinutesHelpPopover::kWidth);
    ui::pressKey(Qt::Key_Escape);
    // Escape doesn't just hide the popover: the chip no longer holds one.
    EXPECT_FALSE(chip.minutesHelp());
}

TEST_F(AccountNotices, SignOutFromTheMenuEndsTheSession)
{
    reachApp();
    AccountChip chip(context());
    chip.show();
    chip.openMenu();
    // Signing out ends the session in the app, hides the chip and also opens a page, which the
    // recorded opener catches.
    chip.menu()->findChild<QAction*>(s("signOut"))->trigger();
    EXPECT_FALSE(auth->isSignedIn());
    EXPECT_FALSE(chip.isVisible());
    ASSERT_FALSE(opener.opened.isEmpty()) << "the website's sign-out page opens";
}
