/*
 * Checks an undo manager whose steps are callables and whose redo steps exist only because an
 * undone action registers its own inverse while it runs. Model supplies such self-inverting edits
 * of one integer, and run() plays short scripts against it for the UndoScript table. The other
 * tests drive the manager directly through grouping, refused calls, a throwing action and change
 * signals. Groups have to be closed before undo() does anything.
 */
#include "review/undo_manager.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QStringList>

#include <optional>
#include <stdexcept>

using namespace kavri;

namespace {

// A value edited the way the review edits its state: every change registers,
// as one named step, a re-run of itself with the previous value; that re-run
// registers its own inverse, which is the whole redo mechanism.
struct Model {
    // The registered actions capture the Model's address, so it must stay where it was built for
    // as long as they can run.
    UndoManager manager;
    int value = 0;

    // inverseName: the name the re-run gives its own step.
    void set(int v, const QString& name, std::optional<QString> inverseName = {})
    {
        // Read before value changes, because the registered action has to bring back the earlier
        // number.
        const int old = value;
        manager.beginUndoGrouping();
        // With "Cut=1" the value goes from 0 to 1 and set(0) is registered. Undo runs set(0),
        // which finds 1 as the old value and registers set(1); that lands on the redo stack. When
        // an inverse name is given, the re-run takes it as its own name and passes it on, so
        // "Reset=3>Adjust" is called Adjust from the first undo onwards.
        manager.registerUndo([this, old, name, inverseName] { set(old, inverseName.value_or(name), inverseName); });
        manager.setActionName(name);
        manager.endUndoGrouping();
        value = v;
    }

    // Names its own step, but its re-runs name nothing.
    void setNamedOnce(int v, const QString& name)
    {
        setUnnamed(v);
        // The group is already closed, so this names the step on top of the undo stack.
        manager.setActionName(name);
    }

    void setUnnamed(int v)
    {
        const int old = value;
        manager.beginUndoGrouping();
        // The re-run sets no name either, so its title can only come from the step being replayed,
        // which the manager has to carry over.
        manager.registerUndo([this, old] { setUnnamed(old); });
        manager.endUndoGrouping();
        value = v;
    }
};

// Script words: "Name=N" sets N in a step named Name; "Name=N>Other" as
// well, but the re-run names its step Other; "Name=N>" leaves the re-run
// unnamed; "u" undoes, "r" redoes, "x" empties the history.
void run(Model& m, const QString& script)
{
    for (const QString& word : script.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (word == QLatin1String("u")) {
            // The result is ignored, so "u" with nothing to undo is a harmless script word; the "u
            // r" row relies on that.
            m.manager.undo();
        } else if (word == QLatin1String("r")) {
            m.manager.redo();
        } else if (word == QLatin1String("x")) {
            m.manager.removeAllActions();
        } else {
            // "Reset=3>Adjust" splits into the name Reset, the value 3 and the re-run name Adjust.
            const QStringList nameValue = word.section(QLatin1Char('>'), 0, 0).split(QLatin1Char('='));
            std::optional<QString> inverse;
            // The check for ">" keeps two cases apart: section() would give an empty string both
            // for a word without ">" and for one that ends in it.
            if (word.contains(QLatin1Char('>'))) inverse = word.section(QLatin1Char('>'), 1);
            if (inverse && inverse->isEmpty())
                m.setNamedOnce(nameValue[1].toInt(), nameValue[0]);
            else
                m.set(nameValue[1].toInt(), nameValue[0], inverse);
        }
    }
}

// The state expected after the whole script. Titles are complete menu texts: a bare "Undo" or
// "Redo" belongs to an empty stack.
struct ScriptCase {
    const char* script;
    int value;
    const char* undoTitle;
    const char* redoTitle;
    qsizetype undoCount;
    qsizetype redoCount;
};

class UndoScript : public testing::TestWithParam<ScriptCase> {};

TEST_P(UndoScript, EndsInExpectedState)
{
    const ScriptCase& c = GetParam();
    Model m;
    run(m, QString::fromUtf8(c.script));
    EXPECT_EQ(m.value, c.value);
    EXPECT_EQ(m.manager.undoMenuItemTitle(), QString::fromUtf8(c.undoTitle));
    EXPECT_EQ(m.manager.redoMenuItemTitle(), QString::fromUtf8(c.redoTitle));
    EXPECT_EQ(m.manager.undoCount(), c.undoCount);
    EXPECT_EQ(m.manager.redoCount(), c.redoCount);
    // Both flags have to agree with the counts, so the table needs no columns for them.
    EXPECT_EQ(m.manager.canUndo(), c.undoCount > 0);
    EXPECT_EQ(m.manager.canRedo(), c.redoCount > 0);
    EXPECT_FALSE(m.manager.isUndoing());
    EXPECT_FALSE(m.manager.isRedoing());
}

// Take "Cut=1 Restore=2 u Adjust=7 u u". The first undo brings back 1 and puts Restore on the redo
// stack; Adjust empties that stack and sets 7. Two more undos go to 1 and then 0, leaving Adjust
// and Cut to redo with Cut on top. Emptying the history with "x" leaves the value as it is.
INSTANTIATE_TEST_SUITE_P(Table, UndoScript,
                         testing::Values(ScriptCase{"", 0, "Undo", "Redo", 0, 0},
                                         ScriptCase{"u r", 0, "Undo", "Redo", 0, 0},
                                         ScriptCase{"Cut=1", 1, "Undo Cut", "Redo", 1, 0},
                                         // the step re-run by undo lands on the redo stack
                                         ScriptCase{"Cut=1 Restore=2 u", 1, "Undo Cut", "Redo Restore", 1, 1},
                                         ScriptCase{"Cut=1 Restore=2 u u", 0, "Undo", "Redo Cut", 0, 2},
                                         // ... and re-run by redo back on the undo stack, redo stack kept
                                         ScriptCase{"Cut=1 Restore=2 u u r", 1, "Undo Cut", "Redo Restore", 1, 1},
                                         ScriptCase{"Cut=1 Restore=2 u u r r", 2, "Undo Restore", "Redo", 2, 0},
                                         ScriptCase{"Cut=1 u r u r u", 0, "Undo", "Redo Cut", 0, 1},
                                         // a new edit empties the redo stack
                                         ScriptCase{"Cut=1 Restore=2 u Adjust=7", 7, "Undo Adjust", "Redo", 2, 0},
                                         ScriptCase{"Cut=1 Restore=2 u Adjust=7 u u", 0, "Undo", "Redo Cut", 0, 2},
                                         // the re-run may rename its step
                                         ScriptCase{"Reset=3>Adjust u", 0, "Undo", "Redo Adjust", 0, 1},
                                         ScriptCase{"Reset=3>Adjust u r", 3, "Undo Adjust", "Redo", 1, 0},
                                         // an unnamed re-run keeps the name of the step it replays
                                         ScriptCase{"Cut=4>", 4, "Undo Cut", "Redo", 1, 0},
                                         ScriptCase{"Cut=4> u", 0, "Undo", "Redo Cut", 0, 1},
                                         ScriptCase{"Cut=4> u r", 4, "Undo Cut", "Redo", 1, 0},
                                         ScriptCase{"Cut=1 Restore=2 u x", 1, "Undo", "Redo", 0, 0},
                                         ScriptCase{"Cut=1 x u", 1, "Undo", "Redo", 0, 0}));

// A nested group joins the step of the group around it, so a, b and c make one step. They run back
// as c, b, a, which takes each change away before the one it was built on.
TEST(UndoManager, GroupIsOneStepUndoneInReverseOrder)
{
    UndoManager m;
    QStringList log;
    m.beginUndoGrouping();
    m.registerUndo([&] { log << QStringLiteral("a"); });
    m.beginUndoGrouping(); // nested: still the same step
    m.registerUndo([&] { log << QStringLiteral("b"); });
    m.endUndoGrouping();
    EXPECT_FALSE(m.canUndo()) << "filed only when the outermost group closes";
    // Registered after the inner group has closed, and still part of the same step because the
    // outer one is open.
    m.registerUndo([&] { log << QStringLiteral("c"); });
    m.setActionName(QStringLiteral("Restore All"));
    m.endUndoGrouping();

    EXPECT_EQ(m.undoCount(), 1);
    EXPECT_EQ(m.undoMenuItemTitle(), QStringLiteral("Undo Restore All"));
    ASSERT_TRUE(m.undo());
    EXPECT_EQ(log, (QStringList{QStringLiteral("c"), QStringLiteral("b"), QStringLiteral("a")}));
    EXPECT_FALSE(m.canRedo()) << "the actions registered no inverse";
}

TEST(UndoManager, EmptyGroupAndUngroupedRegistrations)
{
    UndoManager m;
    // A name alone makes no step: a group without registrations files nothing when it closes.
    m.beginUndoGrouping();
    m.setActionName(QStringLiteral("Cut"));
    m.endUndoGrouping();
    EXPECT_FALSE(m.canUndo());

    int runs = 0;
    m.registerUndo([&] { ++runs; });
    m.registerUndo([&] { ++runs; });
    EXPECT_EQ(m.undoCount(), 2) << "outside a group every registration is its own step";
    m.setActionName(QStringLiteral("Cut Sound")); // names the top step
    EXPECT_EQ(m.undoMenuItemTitle(), QStringLiteral("Undo Cut Sound"));
    // Runs only the newest of the two steps, hence one run and not two.
    m.undo();
    EXPECT_EQ(runs, 1);

    m.endUndoGrouping(); // unbalanced: ignored
    // The level stays at 0. If it fell below, the next group would not be seen as the outermost
    // one.
    EXPECT_EQ(m.groupingLevel(), 0);
}

TEST(UndoManager, RefusesUndoWhileGroupOpenOrReplaying)
{
    Model model;
    EXPECT_FALSE(model.manager.undo());
    EXPECT_FALSE(model.manager.redo());
    model.set(1, QStringLiteral("Cut"));

    // "Cut" is available at this point, so the refusal comes from the open group alone. Closing
    // the group empty files nothing and leaves "Cut" on top.
    model.manager.beginUndoGrouping();
    EXPECT_FALSE(model.manager.undo());
    model.manager.endUndoGrouping();

    // Starts as true so that false proves the action ran and its inner undo() was refused.
    bool nested = true;
    model.manager.beginUndoGrouping();
    model.manager.registerUndo([&] { nested = model.manager.undo(); });
    model.manager.endUndoGrouping();
    EXPECT_TRUE(model.manager.undo());
    EXPECT_FALSE(nested);
    EXPECT_EQ(model.value, 1) << "the step below was not run by the nested call";
}

TEST(UndoManager, ThrowingActionLeavesManagerUsable)
{
    Model model;
    model.set(1, QStringLiteral("Cut"));
    model.manager.beginUndoGrouping();
    // This step lies above "Cut", so the first undo meets the exception.
    model.manager.registerUndo([] { throw std::runtime_error("boom"); });
    model.manager.endUndoGrouping();

    EXPECT_THROW(model.manager.undo(), std::runtime_error);
    EXPECT_FALSE(model.manager.isUndoing());
    EXPECT_EQ(model.manager.groupingLevel(), 0);
    // The step that threw is gone from the stack, so this undo reaches "Cut" and takes the value
    // from 1 back to 0. The redo title then names "Cut", with no trace of the failed step on top.
    EXPECT_TRUE(model.manager.undo());
    EXPECT_EQ(model.value, 0);
    EXPECT_EQ(model.manager.redoMenuItemTitle(), QStringLiteral("Redo Cut"));
}

TEST(UndoManager, SignalsOnlyOnRealChange)
{
    Model model;
    UndoManager& m = model.manager;
    // The spies are attached before the first edit, so their counts cover every change from the
    // empty history on.
    QSignalSpy canUndo(&m, &UndoManager::canUndoChanged);
    QSignalSpy canRedo(&m, &UndoManager::canRedoChanged);
    QSignalSpy undoTitle(&m, &UndoManager::undoMenuItemTitleChanged);
    QSignalSpy redoTitle(&m, &UndoManager::redoMenuItemTitleChanged);

    model.set(1, QStringLiteral("Cut"));
    model.set(2, QStringLiteral("Cut"));
    // Only the first edit moves canUndo from false to true; the second finds it true already.
    EXPECT_EQ(canUndo.count(), 1);
    EXPECT_EQ(undoTitle.count(), 1) << "second step has the same title";
    EXPECT_EQ(canRedo.count(), 0);
    EXPECT_EQ(redoTitle.count(), 0);

    m.undo(); // still one "Cut" to undo; redo becomes "Redo Cut"
    EXPECT_EQ(canUndo.count(), 1);
    EXPECT_EQ(undoTitle.count(), 1);
    EXPECT_EQ(canRedo.count(), 1);
    EXPECT_EQ(redoTitle.count(), 1);
    // The signal's first argument is the new title, as the can-signals carry the new flag.
    EXPECT_EQ(redoTitle.last().at(0).toString(), QStringLiteral("Redo Cut"));

    model.set(3, QStringLiteral("Adjust"));
    // The new edit empties the redo stack, so canRedo changes a second time, now back to false.
    EXPECT_EQ(canRedo.count(), 2);
    EXPECT_FALSE(canRedo.last().at(0).toBool());
    EXPECT_EQ(undoTitle.last().at(0).toString(), QStringLiteral("Undo Adjust"));

    m.removeAllActions();
    EXPECT_EQ(canUndo.count(), 2);
    EXPECT_FALSE(canUndo.last().at(0).toBool());
    EXPECT_EQ(undoTitle.last().at(0).toString(), QStringLiteral("Undo"));
    // The history is empty by now, so emptying it again changes no flag and no title, and the sum
    // of all four counts has to stay the same.
    const auto before = canUndo.count() + canRedo.count() + undoTitle.count() + redoTitle.count();
    m.removeAllActions();
    EXPECT_EQ(canUndo.count() + canRedo.count() + undoTitle.count() + redoTitle.count(), before);
}

} // namespace
