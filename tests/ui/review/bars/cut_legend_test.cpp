/*
 * Checks the row of cut-reason chips against the review document: what their menus and tool tips
 * offer, what the bulk actions do, and how the row gives way to a key button with a popover in a
 * narrow pane. The counts are of passages, meaning runs of neighbouring words with the same
 * reason, not of words. A change to the document, made through a menu or directly, must reach the
 * chips without the legend being built again. Tests that click, resize or grab the legend host it
 * in a window; some that just read menus do without.
 */
#include "ui/review/bars/cut_legend.h"

#include "bars_test_support.h"
#include "support/ui/animations.h"
#include "support/ui/screenshot.h"
#include "ui/kit/motion.h"

#include <QAction>
#include <QMenu>

using namespace kavri;
using namespace kavri::test;

namespace {

// Clip A: three fillers in one passage; three silences, the middle one restored below.
ReviewFixture mixedCuts()
{
    FixtureClip clip = spokenClip(s("A"), s("hello um* uh* er* there wait* now hush* go stop* end"));
    // The starred words come out cut as fillers, so wait, hush and stop are changed to silence
    // here. Kept words stand between them, which makes three passages, while um, uh and er run
    // together as one.
    for (qint64 i : {5, 7, 9}) clip.words[std::size_t(i)].reason = CutReason::silence;
    return ReviewFixture::make({clip});
}

// The texts come in menu order, so comparing the list also catches an extra, missing or misplaced
// action.
QStringList menuTexts(const CutKeyChip& chip)
{
    QStringList out;
    for (QAction* a : chip.menu()->actions()) out << a->text();
    return out;
}

// The host's window owns the legend after layout. As the last member it is destroyed first, while
// the review that the legend reads still exists.
struct LegendSetUp {
    LoadedReview review{mixedCuts()};
    CutLegend* legend = new CutLegend(*review.state);
    BarWindow host{legend, {640, 40}};

    // The body runs after the legend is built and shown, so the chips must pick this change up
    // from the document. It leaves two silence passages cut and one restored.
    LegendSetUp()
    {
        // Restore the second silence passage by hand.
        review.state->document().setCutReason(std::nullopt, review.f.ids(s("A"), {7}), ReviewEvent::Source::user);
    }
};

} // namespace

// An action appears only when it has something to act on. Silence has words 5 and 9 cut and word 7
// restored, hence Restore all 2 followed by Cut all 1 again; the three fillers in a row count as
// 1. A reason with neither has an empty menu and a bare label.
TEST(CutLegend, EachChipOffersWhatItsCountsAllow)
{
    struct Case {
        CutReason reason;
        QStringList items;
        const char* help;
    };
    const Case cases[] = {
        {CutReason::filler, {s("Restore all 1")}, "Filler — 1 in the cut. Click for bulk actions"},
        {CutReason::silence,
         {s("Restore all 2"), s("Cut all 1 again")},
         "Silence — 2 in the cut, 1 restored. Click for bulk actions"},
        {CutReason::retake, {}, "Retake"},
        {CutReason::noise, {}, "Noise"},
        {CutReason::offScript, {}, "Off-script"},
        {CutReason::manual, {}, "Your cut"},
    };
    LegendSetUp t;
    for (const Case& c : cases) {
        SCOPED_TRACE(enumText(c.reason).data());
        CutKeyChip* chip = t.legend->chip(c.reason);
        EXPECT_EQ(menuTexts(*chip), c.items);
        EXPECT_EQ(chip->toolTip(), s(c.help));
        EXPECT_EQ(chip->offersActions(), !c.items.isEmpty());
        EXPECT_EQ(menuTexts(*t.legend->popoverChip(c.reason)), c.items) << "the popover's chips agree";
    }
}

TEST(CutLegend, OnlyRestoredPassagesOfferOnlyCuttingAgain)
{
    LoadedReview review(ReviewFixture::make({spokenClip(s("A"), s("one two* three"))}));
    review.state->document().setCutReason(std::nullopt, review.f.ids(s("A"), {1}), ReviewEvent::Source::user);
    // This legend lives on the stack, so it must not be handed to a BarWindow, whose window would
    // delete it as well. Its menus and tool tips can be read without showing it.
    CutLegend legend(*review.state);
    EXPECT_EQ(menuTexts(*legend.chip(CutReason::filler)), QStringList{s("Cut all 1 again")});
    EXPECT_EQ(legend.chip(CutReason::filler)->toolTip(), s("Filler — 1 restored. Click for bulk actions"));
}

TEST(CutLegend, WithNothingCutEveryChipIsAPlainLabel)
{
    LoadedReview review(ReviewFixture::make({spokenClip(s("A"), s("one two three"))}));
    auto* legend = new CutLegend(*review.state);
    BarWindow host(legend, {640, 40});
    for (CutReason reason : CutLegend::kReasons) {
        CutKeyChip* chip = legend->chip(reason);
        EXPECT_EQ(chip->toolTip(), cutReasonLabel(reason));
        // The legend is shown in a window so that the click really lands on the chip; an empty
        // menu must then stay closed.
        ui::click(chip);
        EXPECT_FALSE(chip->menu()->isVisible());
    }
}

TEST(CutLegend, TheMenusRunTheBulkActionsAndTheCountsFollow)
{
    LegendSetUp t;
    CutKeyChip* silence = t.legend->chip(CutReason::silence);
    // The click returns with the menu open, so the chip has to open it without blocking. A menu
    // run modally would hold the test here.
    ui::click(silence);
    EXPECT_TRUE(silence->menu()->isVisible());
    silence->menu()->actions().at(0)->trigger(); // Restore all 2
    // Triggering an action from code does not close its menu, so it is hidden by hand.
    silence->menu()->hide();
    EXPECT_EQ(t.review.state->document().undoTitle(), s("Undo Restore All"));
    // The two passages just restored join the one restored in the set-up, and the sole action left
    // is at index 0. Cutting again therefore takes in all three, one more than was cut at the
    // start.
    EXPECT_EQ(menuTexts(*silence), QStringList{s("Cut all 3 again")});

    silence->menu()->actions().at(0)->trigger();
    EXPECT_EQ(t.review.state->document().undoTitle(), s("Undo Cut All Again"));
    EXPECT_EQ(menuTexts(*silence), QStringList{s("Restore all 3")});
}

TEST(CutLegend, ANarrowPaneShowsTheKeyWhosePopoverToggles)
{
    LegendSetUp t;
    EXPECT_FALSE(t.legend->isCollapsed());
    EXPECT_FALSE(t.legend->keyButton()->isVisible());

    t.host.window().resize(200, 40);
    // Pending resize and layout events are run so that the legend has settled at its new width
    // before it is asked.
    QApplication::processEvents();
    EXPECT_TRUE(t.legend->isCollapsed());
    EXPECT_TRUE(t.legend->keyButton()->isVisible());
    EXPECT_EQ(t.legend->keyButton()->toolTip(), s("Cut-reason colours — click a colour for its bulk actions"));

    ui::click(t.legend->keyButton());
    EXPECT_TRUE(t.legend->showsKey());
    ui::click(t.legend->keyButton());
    EXPECT_FALSE(t.legend->showsKey());

    // Wide again: the row comes back and the popover goes.
    ui::click(t.legend->keyButton());
    t.host.window().resize(640, 40);
    QApplication::processEvents();
    EXPECT_FALSE(t.legend->isCollapsed());
    EXPECT_FALSE(t.legend->showsKey());
}

TEST(CutLegend, HandMadeCutsCountAsYourCut)
{
    LoadedReview review(ReviewFixture::make({spokenClip(s("A"), s("one two three four"))}));
    // Words 1 and 2 are neighbours with the same reason, so they form one passage and the count is
    // 1, not 2.
    review.state->document().setCutReason(CutReason::manual, review.f.ids(s("A"), {1, 2}), ReviewEvent::Source::user);
    CutLegend legend(*review.state);
    EXPECT_EQ(menuTexts(*legend.chip(CutReason::manual)), QStringList{s("Restore all 1")});
}

TEST(CutLegendScreenshots, WideAndCollapsed)
{
    LegendSetUp t;
    // The legend paints its own background, so the picture does not depend on what lies behind it.
    t.legend->setAutoFillBackground(true);
    // Wherever the pointer was left, no chip is hovered.
    for (CutKeyChip* chip : t.legend->findChildren<CutKeyChip*>()) {
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(chip, &leave);
    }
    EXPECT_TRUE(matchesReference(*t.legend, barsReference("cut_legend_wide")));
    t.host.window().resize(200, 40);
    QApplication::processEvents();
    EXPECT_TRUE(matchesReference(*t.legend, barsReference("cut_legend_collapsed")));
    ui::click(t.legend->keyButton());
    // The popover is not part of the legend's own picture, so it is grabbed separately while the
    // click above keeps it open.
    EXPECT_TRUE(matchesReference(t.legend->popover()->grab().toImage(), barsReference("cut_legend_popover")));
}

// A chip with bulk actions lights up under the pointer over 0.1 s; a plain
// label does not.
TEST(CutLegend, AChipWithActionsEasesItsHoverCapsuleIn)
{
    LegendSetUp t;
    // The window may have opened under the pointer.
    ui::hoverOver(&t.host.window(), QPoint(t.host.window().width() - 2, t.host.window().height() - 2));
    // Animations are switched on after the pointer has been parked in the corner, so the ease
    // found below is the one that hovering the chip starts.
    ui::AnimationsOn motion;
    CutKeyChip* silence = t.legend->chip(CutReason::silence);
    // A chip that was already hovered would have no reason to start an ease, and the lookup below
    // would fail for the wrong cause.
    ASSERT_FALSE(silence->isHovering());
    ui::hoverOver(silence);
    auto* hover = ui::runningEase(silence, s("hover"), 100);
    ASSERT_TRUE(hover);
    // Time is set by hand instead of waited for. Halfway, the level need only lie between 0 and 1,
    // which leaves the shape of the curve free; at 100 ms it must be exactly 1.
    hover->setCurrentTime(50);
    EXPECT_GT(hover->level(), 0);
    EXPECT_LT(hover->level(), 1);
    hover->setCurrentTime(100);
    EXPECT_EQ(hover->level(), 1);

    CutKeyChip* retake = t.legend->chip(CutReason::retake);
    // Moving onto this chip also leaves the silence chip. The plain chip's ease stays at rest at
    // 0, while the silence chip's ease is sent back down.
    ui::hoverOver(retake);
    auto* plain = static_cast<Motion::Ease*>(ui::animationOf(retake, s("hover")));
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->level(), 0);
    EXPECT_NE(plain->state(), QAbstractAnimation::Running);
    // This is the same ease as before, now heading the other way, so its end is level 0 where it
    // was 1.
    hover->setCurrentTime(100);
    EXPECT_EQ(hover->level(), 0);
}
