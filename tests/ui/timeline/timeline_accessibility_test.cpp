/*
 * Checks what a screen reader gets from the timeline strip: a button for each block and chapter
 * chip, with names, positions, press actions and change events. AccessibleStrip builds a shown
 * strip over a review of two clips, and the tests reach its items through the accessibility
 * interface of the lane viewport. Children are numbered with the blocks first and the two chips
 * after them, so blocks.size() is the index of the first chip. Edits go through ReviewState, and
 * the tests then compare the items with the strip's own blocks or with the effect of a real mouse
 * click.
 */
#include "review/cut_boundary.h"
#include "review/review_state.h"
#include "review/timecode.h"
#include "support/player/fake_player_backend.h"
#include "support/player/fake_prober.h"
#include "support/review_fixtures.h"
#include "support/ui/accessibility_checks.h"
#include "support/ui/real_input.h"
#include "ui/review/player/player_controller.h"
#include "ui/timeline/thumbnail_store.h"
#include "ui/timeline/timeline_strip.h"

#include <QAbstractScrollArea>
#include <QAccessible>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <algorithm>
#include <functional>
#include <memory>

using namespace kavri;
using namespace kavri::test;

namespace {

// Thumbnails play no part in these tests, so each request ends at once without a picture and no
// video is decoded.
QCoro::Task<std::optional<QImage>> noStripFrames(QString, double, CancellationToken) { co_return std::nullopt; }

// Two clips with a filler cut in each, and a chapter over each clip.
struct AccessibleStrip {
    LoadedReview review{ReviewFixture::make({spokenClip(s("A"), s("Hello there um* friends of the show")),
                                             spokenClip(s("B"), s("So uh* today we talk about cuts"))})};
    FakePlayerBackend* backend = new FakePlayerBackend;
    PlayerController player{backend, fakeProber()};
    ThumbnailStore thumbnails{noStripFrames};
    // Declared last so that it is destroyed first: it was given the state, the player and the
    // thumbnails, which have to outlive it.
    std::unique_ptr<TimelineStrip> strip;

    AccessibleStrip()
    {
        // Each clip has seven words, so the span {0, 7} covers the whole of it.
        std::vector<PlanSections::Resolved> sections(2);
        sections[0].name = s("Opening");
        sections[0].about = s("Who we are");
        sections[0].spans = {{s("A"), {0, 7}}};
        sections[1].name = s("Main part");
        sections[1].order = 1;
        sections[1].spans = {{s("B"), {0, 7}}};
        state().selection().setSections(sections);
        state().selection().refreshSectionBlocks();
        strip = std::make_unique<TimelineStrip>(state(), player, TimelineStrip::Slots{}, &thumbnails);
        strip->resize(900, strip->height());
        ui::showActive(strip.get());
    }

    ReviewState& state() { return *review.state; }
    QWidget* viewport() { return strip->laneView()->viewport(); }
    QAccessibleInterface* lanes() { return QAccessible::queryAccessibleInterface(viewport()); }
    // Null when the viewport has no interface, so a test can assert on the item instead of
    // crashing here.
    QAccessibleInterface* item(int index) { return lanes() ? lanes()->child(index) : nullptr; }
    // The item's centre, in the lane view.
    QPoint centre(int index) { return viewport()->mapFromGlobal(item(index)->rect().center()); }
};

// Presses the way an assistive client does, through the action interface with no mouse involved. A
// failed assertion leaves this helper but not the test that called it.
void pressItem(QAccessibleInterface* item)
{
    ASSERT_TRUE(item && item->actionInterface());
    item->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ui::settle();
}

} // namespace

TEST(TimelineAccessibility, BlocksThenChipsAreButtonsNamedByWhatTheyHold)
{
    AccessibleStrip t;
    auto* lanes = t.lanes();
    ASSERT_TRUE(lanes);
    const auto& blocks = t.strip->blocks();
    // The two extra children are the chips, one for each section.
    ASSERT_EQ(lanes->childCount(), blocks.size() + 2);
    int removed = 0;
    for (int i = 0; i < lanes->childCount(); ++i) {
        auto* item = lanes->child(i);
        ASSERT_TRUE(item) << i;
        EXPECT_EQ(item->role(), QAccessible::Button) << i;
        // Going from index to item and back, and from the item's centre to the item, has to end at
        // the same interface object, since clients use both ways.
        EXPECT_EQ(lanes->indexOfChild(item), i);
        const QRect r = item->rect();
        EXPECT_FALSE(r.isEmpty()) << i;
        EXPECT_EQ(lanes->childAt(r.center().x(), r.center().y()), item) << i;
        if (i < blocks.size()) {
            const QString name = item->text(QAccessible::Name);
            // The name carries the end of the block as shown on the strip, so it changes when an
            // earlier edit shifts the block.
            EXPECT_TRUE(name.endsWith(Timecode::string(blocks[i].displayEnd()))) << name.toStdString();
            if (blocks[i].cutReason) {
                ++removed;
                EXPECT_TRUE(name.startsWith(s("Removed: Filler, "))) << name.toStdString();
            } else {
                EXPECT_TRUE(name.startsWith(s("Kept, "))) << name.toStdString();
            }
        }
    }
    EXPECT_EQ(removed, 2);
    EXPECT_EQ(lanes->child(blocks.size())->text(QAccessible::Name), s("Opening"));
    EXPECT_EQ(lanes->child(blocks.size())->text(QAccessible::Description), s("Who we are"));
    EXPECT_EQ(lanes->child(blocks.size() + 1)->text(QAccessible::Name), s("Main part"));
}

TEST(TimelineAccessibility, PressingABlockOrAChipSelectsAsAClickAndNothingWhileAdjusting)
{
    AccessibleStrip probe;
    const int blocks = int(probe.strip->blocks().size());
    // Kept and removed blocks with words in them (the first is the lead-in), and both chips.
    for (const int index : {1, 2, blocks - 2, blocks, blocks + 1}) {
        // The click and the press each get a fresh strip, so neither sees a selection the other
        // made. The two are built alike, which makes their selections comparable.
        AccessibleStrip clicked;
        ui::click(clicked.viewport(), clicked.centre(index));
        AccessibleStrip pressed;
        EXPECT_FALSE(pressed.item(index)->state().selected) << index;
        pressItem(pressed.item(index));
        // Without this, two empty selections would count as agreement.
        EXPECT_FALSE(clicked.state().selection().selection().isEmpty()) << index;
        EXPECT_EQ(pressed.state().selection().selection(), clicked.state().selection().selection()) << index;
        EXPECT_EQ(pressed.state().selection().selectionOrigin(), clicked.state().selection().selectionOrigin())
            << index;
        EXPECT_TRUE(pressed.item(index)->state().selected) << index;
    }

    // While a cut is adjusted a click on the lanes moves the play point
    // and the chips are inert: nothing to press.
    const auto cuts = CutBoundary::removedSpans(probe.state().document().transcript().segments(),
                                                probe.state().document().transcript().duration());
    // The first cut after the first word: the lead-in has no in edge.
    const auto cut = std::find_if(cuts.begin(), cuts.end(), [](const auto& c) { return c.start > 1; });
    ASSERT_NE(cut, cuts.end());
    ASSERT_TRUE(probe.state().cutAdjustment().beginAdjustCut(*cut));
    // One block and one chip stand for the two kinds of item.
    for (const int index : {0, blocks}) EXPECT_TRUE(probe.item(index)->actionInterface()->actionNames().isEmpty());
    const auto before = probe.state().selection().selection();
    // A client may still send a press although no action is listed, so the press itself must also
    // leave the selection alone.
    probe.item(blocks)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(probe.state().selection().selection(), before);
}

TEST(TimelineAccessibility, AHeldBlockStaysTheSameStretchWhenAnEditMovesItOnTheStrip)
{
    AccessibleStrip t;
    // With the cuts hidden, a removed word takes up no room, so cutting one moves what follows.
    // With them shown, this test would have no shift to follow.
    t.state().setShowsCuts(false);
    ui::settle();
    // A kept block late in the strip, as a client holds it.
    const auto& before = t.strip->blocks();
    // With two blocks or more, the last is not the one that holds the first word, which is cut
    // below.
    ASSERT_GE(before.size(), 2);
    const int last = int(before.size()) - 1;
    // Kept in timeline time, which the edit leaves as it is; the display position is the part that
    // moves.
    const double start = t.strip->displayToTimeline(before[last].displayStart);
    QAccessibleInterface* held = t.item(last);
    ASSERT_TRUE(held);
    const QString name = held->text(QAccessible::Name);
    // Cutting the first word moves every later block on the strip.
    t.state().document().setCutReason(CutReason::manual, t.review.f.ids(s("A"), {0}), ReviewEvent::Source::user);
    ui::settle();
    ASSERT_TRUE(held->isValid());
    // The edit may change the number of blocks, so the item is looked up again instead of trusting
    // the old index.
    const int now = t.lanes()->indexOfChild(held);
    ASSERT_GE(now, 0);
    EXPECT_DOUBLE_EQ(t.strip->displayToTimeline(t.strip->blocks()[now].displayStart), start);
    // The end time in the name has moved along with the block.
    EXPECT_NE(held->text(QAccessible::Name), name);
    EXPECT_EQ(t.lanes()->childAt(held->rect().center().x(), held->rect().center().y()), held);
}

TEST(TimelineAccessibility, AScreenReaderHearsBlocksComeGoAndChange)
{
    AccessibleStrip t;
    ui::HeardEvents heard;
    using Heard = ui::HeardEvents::Event;
    const auto& blocks = t.strip->blocks();
    // Held: the first removed block and the kept one after it.
    int removed = -1;
    // Stops at the first removed block, the filler in clip A. The edit in the second step is in
    // clip B, after both held items, so they are still there for the third.
    for (int i = 0; i < blocks.size() && removed < 0; ++i)
        if (blocks[i].cutReason) removed = i;
    ASSERT_GE(removed, 0);
    QAccessibleInterface* cut = t.item(removed);
    QAccessibleInterface* kept = t.item(removed + 1);
    ASSERT_TRUE(cut && kept);
    const QPoint keptCentre = t.centre(removed + 1);

    // The new block has no interface to compare with beforehand, so its event is recognised by its
    // parent and by a name that starts with "Removed".
    const auto isNew = [&](const Heard& e) {
        return e.target && e.target->parent() == t.lanes()
               && e.target->text(QAccessible::Name).startsWith(s("Removed"));
    };
    const ui::HeardStep steps[] = {
        {"a click selects the block",
         [&] { ui::click(t.viewport(), keptCentre); },
         {{QAccessible::SelectionAdd, kept}}},
        {"a cut makes a new removed block",
         [&] {
             t.state().document().setCutReason(CutReason::manual, t.review.f.ids(s("B"), {5}),
                                               ReviewEvent::Source::user);
         },
         {{QAccessible::ObjectCreated, nullptr, isNew}}},
        {"hiding the cuts takes the removed blocks away and renames the later ones",
         [&] { t.state().setShowsCuts(false); },
         {{QAccessible::ObjectDestroyed, cut}, {QAccessible::NameChanged, kept}}},
    };
    // The steps build on each other: the kept block is renamed in the last one because the hidden
    // cut before it no longer takes up room.
    ui::expectHeard(heard, steps);
}
