/*
 * Checks the menu offered for one block of the timeline: which entries it lists, which of them are
 * enabled, and what running one does. The tests load a spoken clip in which a starred word is a
 * cut, then point a BlockMenu at a block by a time inside it and a flag saying whether it is a
 * cut. Effects are read back from the same ReviewState, through the document's undo title and the
 * cut adjustment session.
 */
#include "support/review_fixtures.h"
#include "ui/timeline/block_menu.h"

#include <gtest/gtest.h>

using namespace kavri;
using namespace kavri::test;

namespace {

QList<bool> enablement(const BlockMenu& menu)
{
    QList<bool> out;
    for (const auto& e : menu.entries()) out.append(e.enabled);
    return out;
}

QStringList titles(const BlockMenu& menu)
{
    QStringList out;
    for (const auto& e : menu.entries()) out.append(e.title);
    return out;
}

} // namespace

TEST(TimelineBlockMenu, EntriesOfCutAndKeptBlocksAreEnabledByWhatLiesAround)
{
    // center is a time inside the block meant, such as 1.9 for the cut from 1.7 to 2.1. enabled
    // follows the order of the menu: four flags for a cut, two for a kept segment.
    struct Case {
        const char* text;
        double lead;
        double center;
        bool isCut;
        QList<bool> enabled;
    };
    const Case cases[] = {
        // Hello 0.5–0.9, there 1.1–1.5, um 1.7–2.1 (cut), friends 2.3–2.7.
        {"Hello there um* friends", 0.5, 1.9, true, {true, true, true, false}},
        // A cut at the very start has no segment before it.
        {"um* Hello there", 0.5, 0.7, true, {true, false, true, false}},
        {"Hello there um* friends", 0.5, 1.0, false, {true, false}},
        // A kept segment over the whole review cannot be resized.
        {"Hello there", 0.0, 0.5, false, {false, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        LoadedReview l(ReviewFixture::make({spokenClip(s("A"), s(c.text), 0.4, 0.2, c.lead)}));
        EXPECT_EQ(enablement(BlockMenu(*l.state, c.center, c.isCut)), c.enabled);
    }
    LoadedReview l(ReviewFixture::make({spokenClip(s("A"), s("Hello there um* friends"))}));
    EXPECT_EQ(titles(BlockMenu(*l.state, 1.9, true)),
              (QStringList{s("Adjust this cut…"), s("Resize segment before…"), s("Resize segment after…"),
                           s("Reset to Kavri's cut")}));
    EXPECT_EQ(titles(BlockMenu(*l.state, 1.0, false)), (QStringList{s("Resize segment…"), s("Reset to Kavri's cut")}));
}

TEST(TimelineBlockMenu, ResetIsOfferedOnceABoundaryMovedAndUndoesAsOneStep)
{
    LoadedReview l(ReviewFixture::make({spokenClip(s("A"), s("Hello there um* friends"))}));
    ReviewState& state = *l.state;
    const BlockMenu cut(state, 1.9, true);
    EXPECT_FALSE(cut.entries().last().enabled);
    ASSERT_TRUE(state.document().setBoundaryOverride(word(state, "A", 1), BoundaryEdge::out, 1.6));
    // The same menu object is asked again after the edit, so its entries have to follow the state
    // and not what held when it was built.
    EXPECT_TRUE(cut.entries().last().enabled);
    cut.run(BlockMenu::Action::resetCut);
    EXPECT_FALSE(cut.entries().last().enabled);
    EXPECT_EQ(state.document().undoTitle(), s("Undo Reset to Kavri's Cut"));
}

TEST(TimelineBlockMenu, AdjustEntriesStartASessionOnTheRightSpan)
{
    LoadedReview l(ReviewFixture::make({spokenClip(s("A"), s("Hello there um* friends"))}));
    ReviewState& state = *l.state;
    BlockMenu(state, 1.9, true).run(BlockMenu::Action::adjustCut);
    ASSERT_TRUE(state.cutAdjustment().adjustSession());
    EXPECT_TRUE(state.cutAdjustment().adjustSession()->isCut);
    // Without this the assertion after the next run could be met by the session that adjustCut
    // started.
    state.cutAdjustment().cancelAdjust();

    BlockMenu(state, 1.9, true).run(BlockMenu::Action::resizeAfter);
    ASSERT_TRUE(state.cutAdjustment().adjustSession());
    const auto segment = state.cutAdjustment().adjustSession()->segment;
    EXPECT_FALSE(state.cutAdjustment().adjustSession()->isCut);
    // The segment before the cut starts well ahead of 2.0, so this bound tells the two neighbours
    // apart.
    EXPECT_GE(segment.start, 2.0);
}
