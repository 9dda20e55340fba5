#include "account_fixture.h"

#include "ui/account/account_widgets.h"
#include "ui/account/auth_view.h"
#include "ui/account/walls.h"
#include "ui/kit/inline_notice.h"
#include "ui/kit/motion.h"
#include "ui/kit/theme.h"

#include "support/ui/animations.h"
#include "support/ui/real_input.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QEasingCurve>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QVariantAnimation>

using namespace kavri;
using namespace kavri::test;
using kavri::account::AuthView;

namespace {

class SignInScreen : public AccountFixture {
protected:
    void SetUp() override
    {
        AccountFixture::SetUp();
        finishRestore();
    }
    std::unique_ptr<AuthView> view(app::AuthModel& model)
    {
        auto v = std::make_unique<AuthView>(model, opener, s("2.3.0"));
        v->resize(700, 560);
        return v;
    }
    // Waits until the model's work has started and ended again.
    static void waitForWork(app::AuthModel& model, QSignalSpy& working)
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return working.count() >= 2 && !model.isWorking(); }));
    }
    // The screen shown, and one sign-in attempt with `model` clicked and ended.
    std::unique_ptr<AuthView> attempted(app::AuthModel& model)
    {
        auto v = view(model);
        ui::showActive(v.get());
        QSignalSpy working(&model, &app::AuthModel::isWorkingChanged);
        ui::click(v->signInButton());
        waitForWork(model, working);
        return v;
    }
};

} // namespace

TEST_F(SignInScreen, IdleShowsTheButtonAndNamesTheWebsite)
{
    auto v = view(*auth);
    EXPECT_TRUE(v->signInButton()->isEnabled());
    EXPECT_EQ(v->signInButton()->text(), s("Sign in or create an account"));
    EXPECT_FALSE(v->errorNotice());
    EXPECT_EQ(v->explanationView()->text(), AuthView::explanation(QUrl(service->website()).host()));
    EXPECT_TRUE(v->explanationView()->wordWrap());
}

TEST_F(SignInScreen, ClickAndReturnEachStartAnAttemptWithItsOwnPage)
{
    auto v = view(*auth);
    ui::showActive(v.get());
    QSignalSpy working(auth.get(), &app::AuthModel::isWorkingChanged);
    // What the screen shows while the attempt runs.
    std::optional<std::pair<std::optional<AuthView::Pending>, bool>> whileWorking;
    QObject::connect(auth.get(), &app::AuthModel::isWorkingChanged, v.get(), [&] {
        if (auth->isWorking() && !whileWorking) whileWorking = {v->pending(), v->signInButton()->isSpinning()};
    });
    ui::click(v->signInButton());
    waitForWork(*auth, working);
    ASSERT_TRUE(whileWorking);
    EXPECT_EQ(whileWorking->first, AuthView::Pending::browser);
    EXPECT_TRUE(whileWorking->second);
    EXPECT_FALSE(v->pending());
    EXPECT_FALSE(v->signInButton()->isSpinning());
    EXPECT_TRUE(v->signInButton()->isEnabled());
    ASSERT_EQ(opener.opened.size(), 1);

    working.clear();
    ui::pressKey(Qt::Key_Return);
    waitForWork(*auth, working);
    ASSERT_EQ(opener.opened.size(), 2);
    EXPECT_NE(opener.opened[0], opener.opened[1]);
}

TEST_F(SignInScreen, ABrowserThatWillNotOpenLeavesTheErrorAboveAnEnabledButton)
{
    FakeOpener refusing;
    refusing.accepts = false;
    app::AuthModel model(*session, refusing, nullptr);
    auto v = attempted(model);
    ASSERT_TRUE(v->errorNotice());
    EXPECT_EQ(v->errorNotice()->titleView()->text(),
              s("Kavri couldn't open the sign-in page in your browser. Try again."));
    EXPECT_TRUE(v->signInButton()->isEnabled());
    EXPECT_FALSE(v->signInButton()->isSpinning());
    EXPECT_TRUE(matchesReference(*v, accountReference("sign_in_error")));

    // The address of the page no browser took can be copied and opened by
    // hand; its sign-in attempt is still the pending one.
    ASSERT_EQ(refusing.opened.size(), 1);
    auto* copy = v->errorNotice()->findChild<QAbstractButton*>(QStringLiteral("copySignInAddress"));
    ASSERT_TRUE(copy);
    QGuiApplication::clipboard()->clear();
    ui::click(copy);
    EXPECT_EQ(QUrl(QGuiApplication::clipboard()->text()), refusing.opened[0]);
    EXPECT_TRUE(session->pendingWebSignIn());

    // The next attempt clears the sentence as it starts.
    refusing.accepts = true;
    QSignalSpy working(&model, &app::AuthModel::isWorkingChanged);
    QPointer<QWidget> notice = v->errorNotice();
    ui::click(v->signInButton());
    EXPECT_FALSE(notice);
    waitForWork(model, working);
    EXPECT_FALSE(v->errorNotice());
}

// The error comes in from the card's top edge while it fades in and goes
// out the same way; the card grows and shrinks with it, and the 16 points
// between the error and the button come and go with it, as far as its curve
// has gone. At rest the card is spaced as always.
TEST_F(SignInScreen, TheErrorComesInFromTheTopOfTheCardAndGoesOutTheSameWay)
{
    FakeOpener refusing;
    refusing.accepts = false;
    app::AuthModel model(*session, refusing, nullptr);
    ui::AnimationsOn motion;
    auto v = attempted(model);
    QPointer<Motion::Reveal> reveal = ui::revealOf(v->errorNotice());
    ASSERT_TRUE(reveal);
    ui::settle();
    EXPECT_EQ(reveal->height(), 0) << "no room made yet";
    QWidget* card = reveal->parentWidget();
    QWidget* button = v->signInButton();
    const int closed = card->height();
    // From the bottom of the error as drawn to the button.
    const auto gap = [&] { return button->y() - (reveal->y() + reveal->content()->geometry().bottom() + 1); };
    EXPECT_EQ(gap(), 0);
    const double quarter = QEasingCurve(QEasingCurve::OutCubic).valueForProgress(0.25);
    int open = 0;
    // A quarter of the way in (or out): the spacing and the card where the
    // curve is.
    const auto expectAQuarter = [&](double part) {
        Motion::Ease* ease = ui::runningEase(reveal, s("reveal"), Motion::kFadeMs);
        ASSERT_TRUE(ease);
        ease->setCurrentTime(Motion::kFadeMs / 4);
        ui::settle();
        EXPECT_GT(gap(), 0);
        EXPECT_LT(gap(), 16);
        EXPECT_NEAR(gap(), 16 * part, 1.0);
        EXPECT_NEAR(card->height(), closed + (open - closed) * part, 2);
        ease->setCurrentTime(0);
    };

    // Where it ends, known before it moves.
    QWidget* error = reveal->content();
    open = closed + (error->hasHeightForWidth() ? error->heightForWidth(reveal->width()) : error->sizeHint().height())
           + 16;
    expectAQuarter(quarter);
    ui::expectRevealMotion(reveal, true);
    // The card makes room for all of it and the spacing below it, once the
    // layouts up to the window have followed.
    EXPECT_TRUE(QTest::qWaitFor([&] { return reveal->height() == reveal->content()->height() + 16; }))
        << reveal->height() << " of " << reveal->content()->height() << " and 16";
    EXPECT_EQ(card->height(), open);
    EXPECT_EQ(gap(), 16);

    // The next attempt clears the error as it starts.
    refusing.accepts = true;
    QSignalSpy working(&model, &app::AuthModel::isWorkingChanged);
    ui::click(button);
    ASSERT_TRUE(reveal) << "still on its way out";
    expectAQuarter(1 - quarter);
    ui::expectRevealMotion(reveal, false);
    ui::settle();
    EXPECT_FALSE(reveal);
    EXPECT_EQ(card->height(), closed);
    waitForWork(model, working);
}

TEST(SignInGlow, FadesOutBeforeTheEdgesOfTheScreen)
{
    account::Surface surface(Theme::panel);
    surface.setTopGlow(true);
    surface.resize(AuthView::kWidth, 460);
    const QImage picture = surface.grab().toImage();
    const QRgb plain = Theme::panel.rgb();
    // Lit below the middle of the top edge, the plain panel colour along
    // every edge beside and below it.
    EXPECT_NE(picture.pixel(AuthView::kWidth / 2, 1), plain);
    for (const QPoint at : {QPoint(0, 0), QPoint(0, 120), QPoint(AuthView::kWidth - 1, 0),
                            QPoint(AuthView::kWidth - 1, 120), QPoint(AuthView::kWidth / 2, 459)})
        EXPECT_EQ(picture.pixel(at), plain) << at.x() << "," << at.y();
}

TEST_F(SignInScreen, AnUpdateRequirementShowsTheCompactWallAlone)
{
    auto v = view(*auth);
    requireUpdate(s("9.1.0"), s("Kavri 9.1 is required to sign in."));
    ASSERT_TRUE(v->updateWall());
    EXPECT_TRUE(v->updateWall()->isCompact());
    EXPECT_EQ(v->updateWall()->messageView()->text(), s("Kavri 9.1 is required to sign in."));
    v->show();
    EXPECT_FALSE(v->signInButton()->isVisible());
    EXPECT_TRUE(matchesReference(*v, accountReference("sign_in_update_wall")));
}

TEST_F(SignInScreen, LooksAsReviewedWhenIdle)
{
    auto v = view(*auth);
    EXPECT_TRUE(matchesReference(*v, accountReference("sign_in_idle")));
}
