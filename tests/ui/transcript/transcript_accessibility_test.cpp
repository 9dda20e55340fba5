/*
 * Reads and operates the transcript through Qt's accessibility interfaces, the way a screen reader
 * would. The list's viewport is the parent interface and the words are its children, in reading
 * order. Tests change the review by mouse, key, press action or direct calls on its state, let the
 * view settle, and then compare the word interfaces or the recorded events with the outcome.
 * Several tests hold on to word interfaces across those changes, so their identity and validity
 * are checked along with their contents.
 */
#include "pane_fixture.h"

#include "support/ui/accessibility_checks.h"

#include <QAccessible>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>

using namespace kavri;
using namespace kavri::test;

namespace {

QAccessibleInterface* wordsOf(PaneFixture& f) { return QAccessible::queryAccessibleInterface(f.list()->viewport()); }

// The word's interface, found as a client finds it: among the children.
QAccessibleInterface* wordItem(PaneFixture& f, const QUuid& id)
{
    // Matches by position, not by text, so that repeated words cannot be mixed up. The result is
    // null when the word has no rectangle or no child lies exactly there.
    auto* words = wordsOf(f);
    const auto rect = f.list()->wordRect(id);
    if (!words || !rect) return nullptr;
    // Child rectangles are in screen coordinates, so the corner is mapped from the viewport. The
    // fractional rectangle is widened to whole pixels first, because the comparison with a child's
    // rectangle is exact.
    const QRect global(f.list()->viewport()->mapToGlobal(rect->toAlignedRect().topLeft()),
                       rect->toAlignedRect().size());
    for (int i = 0; i < words->childCount(); ++i)
        if (auto* c = words->child(i); c && c->rect() == global) return c;
    return nullptr;
}

// Requires press to be the one action on offer. A failed assertion here leaves only this helper,
// so the calling test carries on and its own checks must catch the rest.
void press(QAccessibleInterface* item)
{
    ASSERT_TRUE(item && item->actionInterface());
    ASSERT_EQ(item->actionInterface()->actionNames(), QStringList{QAccessibleActionInterface::pressAction()});
    item->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ui::settle();
}

} // namespace

TEST(TranscriptAccessibility, WordsAreButtonsNamedByTheirTextInReadingOrder)
{
    PaneFixture f;
    auto* words = wordsOf(f);
    ASSERT_TRUE(words);
    EXPECT_EQ(words->text(QAccessible::Name), s("Transcript"));
    // "Hello there. This is* a test. [pause] Another sentence here."
    const QStringList expected{s("Hello"), s("there."),  s("This"),    s("is"),       s("a"),
                               s("test."), s("[pause]"), s("Another"), s("sentence"), s("here.")};
    // The pause and the word cut from the start are counted too, since cuts are showing.
    ASSERT_EQ(words->childCount(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        auto* w = words->child(i);
        ASSERT_TRUE(w) << i;
        EXPECT_EQ(w->role(), QAccessible::Button) << i;
        EXPECT_EQ(w->text(QAccessible::Name), expected[i]) << i;
        EXPECT_EQ(w->parent(), words);
        EXPECT_EQ(words->indexOfChild(w), i);
        // Asked again, the same interface.
        EXPECT_EQ(words->child(i), w);
        // Hit testing must lead back to the same interface: childAt takes screen coordinates, as
        // rect returns them.
        EXPECT_EQ(words->childAt(w->rect().center().x(), w->rect().center().y()), w) << i;
        EXPECT_FALSE(w->state().offscreen) << i;
    }
}

TEST(TranscriptAccessibility, AWordReportsItsSelectionAndItsCut)
{
    PaneFixture f;
    auto* hello = wordItem(f, id("A", 0));
    auto* there = wordItem(f, id("A", 1));
    ASSERT_TRUE(hello && there);
    EXPECT_TRUE(hello->state().selectable);
    EXPECT_FALSE(hello->state().selected);

    f.click("A", 0);
    EXPECT_TRUE(hello->state().selected);
    EXPECT_FALSE(there->state().selected);

    // A cut reads as its reason; hidden with the cuts, the word is gone.
    EXPECT_EQ(there->text(QAccessible::Description), QString());
    // The cut is made on the document directly, not through the pane, so the view has to pick it
    // up by itself before the description is read.
    f.state().document().setCutReason(CutReason::manual, {id("A", 1)}, ReviewEvent::Source::user);
    ui::settle();
    EXPECT_EQ(there->text(QAccessible::Description), s("Your cut"));
    // Of the ten words, "is" and "there." are now both cut, which leaves eight children once cuts
    // are hidden.
    f.state().setShowsCuts(false);
    ui::settle();
    // The held interface outlives its word: it can still be asked, but it reports itself invalid
    // and offers no actions.
    EXPECT_FALSE(there->isValid());
    EXPECT_TRUE(there->actionInterface()->actionNames().isEmpty());
    // "is" was cut from the start.
    EXPECT_EQ(wordsOf(f)->childCount(), 8);
}

TEST(TranscriptAccessibility, PressingAWordDoesWhatAClickDoes)
{
    struct Case {
        const char* name;
        qint64 word;
        bool withSuggestion;
        bool withSelection;
    };
    // The second row starts with another word selected, so the press has to replace that
    // selection. The third uses a word inside a suggestion, where a click also opens the
    // suggestion.
    const Case cases[] = {
        {"plain word", 3, false, false},
        {"plain word over another selection", 8, false, true},
        {"word marked by a suggestion", 0, true, false},
    };
    for (const auto& c : cases) {
        QTemporaryDir dir;
        // Run on both fixtures, so that the click and the press start from equal states.
        const auto prepare = [&](PaneFixture& f) {
            if (c.withSuggestion) {
                f.state().suggestions().loadSuggestions(
                    {paneSuggestion("s1", 0, 1)}, SuggestionStore{QUrl::fromLocalFile(dir.filePath(s("d.json")))});
                f.state().suggestions().refreshSuggestions();
            }
            if (c.withSelection) f.click("A", 1);
        };
        PaneFixture clicked;
        prepare(clicked);
        clicked.click("A", c.word);
        // A click on a suggestion's word opens it once no second click can follow.
        if (clicked.list()->presentSoon().isActive()) fireTimer(clicked.list()->presentSoon());
        PaneFixture pressed;
        prepare(pressed);
        press(wordItem(pressed, id("A", c.word)));

        // Guards the comparisons below, which two empty selections would also pass.
        EXPECT_FALSE(clicked.selection().selection().isEmpty()) << c.name;
        EXPECT_EQ(pressed.selection().selection(), clicked.selection().selection()) << c.name;
        EXPECT_EQ(pressed.selection().anchorID(), clicked.selection().anchorID()) << c.name;
        EXPECT_EQ(pressed.state().suggestions().focusedSuggestionID(),
                  clicked.state().suggestions().focusedSuggestionID())
            << c.name;
        EXPECT_TRUE(wordItem(pressed, id("A", c.word))->state().selected) << c.name;
    }
}

TEST(TranscriptAccessibility, WordsBelowTheViewAreThereButOffscreen)
{
    // A small pane with 400 words, so that the last ones lie far below the visible part.
    PaneFixture f({numberedClip(s("L"), 400)}, QSize(420, 200));
    auto* words = wordsOf(f);
    ASSERT_EQ(words->childCount(), 400);
    auto* last = words->child(399);
    ASSERT_TRUE(last);
    EXPECT_TRUE(last->state().offscreen);
    EXPECT_FALSE(words->child(0)->state().offscreen);
    // A word can be pressed where it is, without the client scrolling to it first.
    press(last);
    EXPECT_EQ(f.selection().selection(), ids("L", {399}));
}

TEST(TranscriptAccessibility, AScreenReaderHearsWhatChangesAboutTheWords)
{
    PaneFixture f;
    // Recording starts once the pane is up, so it covers the steps below.
    ui::HeardEvents heard;
    auto* words = wordsOf(f);
    // Held by the client, as a screen reader holds what it has read.
    auto* hello = wordItem(f, id("A", 0));
    auto* there = wordItem(f, id("A", 1));
    auto* is = wordItem(f, id("A", 3)); // cut from the start
    ASSERT_TRUE(words && hello && there && is);
    // A cut word is on, a kept one off.
    EXPECT_TRUE(is->state().checkable);
    EXPECT_TRUE(is->state().checked);
    EXPECT_FALSE(hello->state().checked);

    using Heard = ui::HeardEvents::Event;
    // Matches a state change only if the checked bit is what changed. It holds in both directions,
    // so it serves for cutting and for restoring.
    const auto cut = [](const Heard& e) { return bool(e.changed.checked); };
    // For a word whose interface no test variable holds, the event is recognised by name. The name
    // is captured by value because the returned lambda outlives this call.
    const auto named = [](const char* name) { return [=](const Heard& e) { return e.name == s(name); }; };
    // One user's steps in order, and what each is heard as: the desktop's
    // bridge passes a selection on as SelectionAdd and SelectionRemove.
    const ui::HeardStep steps[] = {
        {"a click focuses and selects the word",
         [&] { f.click("A", 0); },
         {{QAccessible::Focus, hello}, {QAccessible::SelectionAdd, hello}}},
        {"a Shift-click moves the focus on and selects up to the next word",
         [&] { f.click("A", 1, Qt::ShiftModifier); },
         {{QAccessible::Focus, there}, {QAccessible::SelectionAdd, there}}},
        {"a click on a word no client has read yet focuses and selects it",
         [&] { f.click("A", 4); },
         {{QAccessible::Focus, nullptr, named("a")},
          {QAccessible::SelectionAdd, nullptr, named("a")},
          {QAccessible::SelectionRemove, hello}}},
        {"a click back selects the first word again", [&] { f.click("A", 0); }, {{QAccessible::SelectionAdd, hello}}},
        {"a Shift-click selects up to the next word again",
         [&] { f.click("A", 1, Qt::ShiftModifier); },
         {{QAccessible::SelectionAdd, there}}},
        {"Delete cuts the selected words, which read their reason",
         [&] { ui::pressKey(Qt::Key_Delete); },
         {{QAccessible::StateChanged, hello, cut},
          {QAccessible::StateChanged, there, cut},
          {QAccessible::DescriptionChanged, hello}}},
        {"restored words are kept again",
         [&] { f.state().document().restoreSelected(); },
         {{QAccessible::StateChanged, hello, cut}, {QAccessible::DescriptionChanged, there}}},
        {"hiding the cuts takes the cut words away and lays the rest out anew",
         [&] { f.state().setShowsCuts(false); },
         {{QAccessible::ObjectDestroyed, is}, {QAccessible::ObjectReorder, words}}},
    };
    // The steps build on each other and must stay in order: the click on "a" deselects both
    // earlier words, which is why the next two steps hear them added again. The lists name events
    // to expect, not all that occur; that same click lists the removal of "Hello" but not of
    // "there.".
    ui::expectHeard(heard, steps);
    // The selection survived the cut, the restore and the new layout, and the restored word is not
    // checked any more.
    EXPECT_TRUE(hello->state().selected);
    EXPECT_FALSE(hello->state().checked);
}

TEST(TranscriptAccessibility, TheFirstQuestionIsAnsweredFromWhatIsLaidOutAndSlicesAreAnnounced)
{
    // Enough words that layout cannot finish before the first question is asked.
    constexpr int kWords = 6000;
    PaneFixture f({numberedClip(s("L"), kWords)}, QSize(420, 300));
    ui::HeardEvents heard;
    // Laid out anew, the words on screen are there at once; the rest follow.
    f.state().setShowsCuts(false);
    // Asked without settling first, so that the answer comes while most of the layout is still to
    // do.
    auto* words = wordsOf(f);
    ASSERT_TRUE(words);
    const int first = words->childCount();
    EXPECT_GT(first, 0);
    EXPECT_LT(first, kWords);
    // The words available early are an unbroken run from the start: with n children, the last one
    // is named w followed by n - 1.
    EXPECT_EQ(words->child(first - 1)->text(QAccessible::Name), s("w%1").arg(first - 1));
    // Waiting runs the event loop, which lets the remaining slices be laid out and announced.
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.list()->isLayoutComplete(); }));
    ui::settle();
    EXPECT_EQ(words->childCount(), kWords);
    // Every word laid out after the first answer was announced once.
    QList<int> created;
    // Other objects may be created meanwhile, so only direct children of the word list are
    // counted.
    for (const auto& e : heard.of(QAccessible::ObjectCreated))
        if (e.target && e.target->parent() == words) created.append(words->indexOfChild(e.target));
    // Sorting makes the check independent of the order of announcement. The right count, the right
    // first and last index and no duplicates together prove that no word was missed: if 40 were
    // there at first, the 5960 distinct indices from 40 to 5999 must be exactly the rest.
    std::sort(created.begin(), created.end());
    ASSERT_EQ(created.size(), kWords - first);
    EXPECT_EQ(created.front(), first);
    EXPECT_EQ(created.back(), kWords - 1);
    EXPECT_EQ(std::adjacent_find(created.begin(), created.end()), created.end());
}
