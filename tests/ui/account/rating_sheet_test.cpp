/*
 * Exercises the star rating sheet along two paths. Hover, animation and appearance are checked on
 * a sheet built directly from a prompt. Clicks and closing go through the application model, which
 * is asked to put up a prompt that presentRatingSheet() then turns into a sheet over the fixture's
 * window. There the tests look at what is left afterwards: no prompt in the model, and either one
 * rating at the service or none. Sending is asynchronous, so a test lets the network finish before
 * it reads the requests.
 */
#include "account_fixture.h"

#include "model/json_coding.h"
#include "ui/account/rating_sheet.h"
#include "ui/kit/kavri_button.h"

#include "support/ui/animations.h"
#include "support/ui/real_input.h"
#include "ui/kit/motion.h"

#include <QTest>

using namespace kavri;
using namespace kavri::test;
using kavri::account::RatingSheet;

namespace {

class Rating : public AccountFixture {
protected:
    void SetUp() override
    {
        AccountFixture::SetUp();
        reachApp();
        // A new random id for each test, because a project that has been asked about once is not
        // asked about again.
        project.id = QUuid::createUuid();
        project.name = s("Studio talk");
    }
    // Gives null when the model puts up no prompt for the project, so callers check the pointer
    // before using it.
    RatingSheet* present(const QString& exportType)
    {
        state->askForRating(project, exportType);
        return account::presentRatingSheet(*state, *auth, &window);
    }
    QList<QJsonObject> ratings() { return requests(s("POST"), s("/v1/rating")); }
    // What the service kept of each rating, as it was sent.
    QJsonArray sentRatings() const { return service->admin(s("GET"), s("ratings")).json()[s("ratings")].toArray(); }
    // Collects the numbers in rising order, starting at 1, so a gap in the row would show as a
    // list such as {1, 3}.
    QList<int> lit(RatingSheet& sheet)
    {
        QList<int> on;
        for (int n = 1; n <= 5; ++n)
            if (sheet.star(n)->isLit()) on.append(n);
        return on;
    }

    Project project;
    QWidget window;
};

} // namespace

// The stars up to the pointer fill in over 0.12 s; moving back lets the
// ones beyond it go out the same way.
TEST_F(Rating, StarsFadeInAndOutWithTheHover)
{
    RatingSheet sheet(app::RatingPrompt{QUuid::createUuid(), project.id, project.name, s("mp4")}, *auth);
    ui::showActive(&sheet);
    // The pointer starts in the corner, off the stars, and animations are turned on only after
    // that, so the first ease to run comes from the move onto star 3.
    ui::hoverOver(&sheet, QPoint(2, 2));
    ui::AnimationsOn motion;
    ui::hoverOver(sheet.star(3));
    for (int n = 1; n <= 5; ++n) {
        SCOPED_TRACE(n);
        // The ease exists for stars that stay dark too, resting at level 0, so it is fetched
        // whether or not it is running.
        auto* lit = static_cast<Motion::Ease*>(ui::animationOf(sheet.star(n), s("lit")));
        ASSERT_TRUE(lit);
        if (n > 3) {
            EXPECT_EQ(lit->level(), 0);
            continue;
        }
        ASSERT_TRUE(ui::runningEase(sheet.star(n), s("lit"), 120));
        // Jumps to the end instead of waiting: 120 of 120 ms must give level 1.
        lit->setCurrentTime(120);
        EXPECT_EQ(lit->level(), 1);
    }
    ui::hoverOver(sheet.star(2));
    // From star 3 to star 2 only star 3 goes out. Star 2 was lit already and has to stay at level
    // 1.
    auto* third = ui::runningEase(sheet.star(3), s("lit"), 120);
    ASSERT_TRUE(third);
    third->setCurrentTime(120);
    EXPECT_EQ(third->level(), 0);
    EXPECT_EQ(static_cast<Motion::Ease*>(ui::animationOf(sheet.star(2), s("lit")))->level(), 1);
}

TEST_F(Rating, HoverLightsTheStarsUpToThePointerWhicheverEventComesFirst)
{
    RatingSheet sheet(app::RatingPrompt{QUuid::createUuid(), project.id, project.name, s("mp4")}, *auth);
    using Step = std::pair<bool, int>; // entered?, star
    // Enter and leave events of two stars can arrive in either order. In the enter-first case the
    // late leave of 4 comes when 2 is already the current star, so it must be ignored and {1, 2}
    // stays lit; taking it for a move off the row would leave nothing lit.
    const struct {
        const char* name;
        QList<Step> steps;
        QList<int> lit;
    } cases[] = {
        {"nothing under the pointer", {}, {}},
        {"on star 3", {{true, 3}}, {1, 2, 3}},
        {"4 to 2, leave first", {{true, 4}, {false, 4}, {true, 2}}, {1, 2}},
        {"4 to 2, enter first", {{true, 4}, {true, 2}, {false, 4}}, {1, 2}},
        {"off the row", {{true, 5}, {false, 5}}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One sheet serves all the cases, so each starts by leaving every star. Entering and
        // leaving star 1 then makes the last star entered a known one, with the row dark again.
        for (int n = 1; n <= 5; ++n) sheet.hoverLeft(n);
        sheet.hoverEntered(1);
        sheet.hoverLeft(1);
        for (const Step& step : c.steps) step.first ? sheet.hoverEntered(step.second) : sheet.hoverLeft(step.second);
        EXPECT_EQ(lit(sheet), c.lit);
    }
    EXPECT_EQ(sheet.star(3)->toolTip(), s("Okay"));
    EXPECT_EQ(sheet.star(1)->accessibleName(), s("1 star"));
    EXPECT_EQ(sheet.star(5)->accessibleName(), s("5 stars"));
}

TEST_F(Rating, AClickClosesAtOnceAndSendsTheFourKeysInOrder)
{
    RatingSheet* sheet = present(s("mp4"));
    ASSERT_TRUE(sheet);
    // Turns null when the sheet is deleted, so its end can be checked without touching freed
    // memory. There is no wait before the checks, as closing must not depend on the answer from
    // the service.
    QPointer<RatingSheet> alive(sheet);
    ui::click(sheet->star(1));
    EXPECT_FALSE(state->ratingPrompt());
    EXPECT_FALSE(alive);

    ASSERT_TRUE(QTest::qWaitFor([&] { return !ratings().isEmpty(); }));
    const QJsonObject entry = ratings().first();
    EXPECT_EQ(entry.value(s("status")).toInt(), 204);
    ASSERT_EQ(sentRatings().size(), 1);
    // Compares the raw text and not parsed JSON, since parsing would lose the order of the keys.
    EXPECT_EQ(sentRatings()[0].toObject().value(s("body")).toString(),
              s("{\"export_type\":\"mp4\",\"project_id\":\"") + json::formatUuid(project.id)
                  + s("\",\"project_name\":\"Studio talk\",\"rating\":1}"));
    // The body above is built with the same formatUuid(), so it could not tell the letter case of
    // the id; this line does.
    EXPECT_EQ(json::formatUuid(project.id), json::formatUuid(project.id).toUpper());
}

TEST_F(Rating, EscapeClosesWithoutSendingAndTheProjectIsNotAskedAgain)
{
    RatingSheet* sheet = present(s("fcpxml"));
    ASSERT_TRUE(sheet);
    // pressKey() names no widget, so the sheet has to be the active window first.
    ui::showActive(sheet);
    ui::pressKey(Qt::Key_Escape);
    EXPECT_FALSE(state->ratingPrompt());
    // A request made after the close ends after anything the close started.
    await(auth->refreshMe());
    EXPECT_TRUE(ratings().isEmpty());
    // Asks with another export type than before, so it is the project and not the format that
    // decides.
    EXPECT_FALSE(present(s("mp4")));
}

TEST_F(Rating, TheCloseButtonSendsNothing)
{
    RatingSheet* sheet = present(s("mp4"));
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->closeButton()->toolTip(), s("Close"));
    ui::click(sheet->closeButton());
    EXPECT_FALSE(state->ratingPrompt());
    await(auth->refreshMe());
    EXPECT_TRUE(ratings().isEmpty());
}

TEST_F(Rating, ThreeLitStarsLookAsReviewed)
{
    RatingSheet sheet(app::RatingPrompt{QUuid::createUuid(), project.id, project.name, s("mp4")}, *auth);
    sheet.hoverEntered(3);
    EXPECT_TRUE(matchesReference(sheet, accountReference("rating_three_stars")));
}
