/*
 * Cuts and restores words of a loaded review and checks every trace the edit leaves: the words'
 * cut reasons, the undo stack, the saved edits, and the event in the sink and in the log on disk.
 * Each case opens its own EditingOpened, so counts of steps and events start at zero. Edits go
 * through the review's document, or through cutIDBetween for a cut that holds no word, and the
 * results are read back from the transcript, the tokens, the sink and the log. Undo and redo then
 * have to bring the same state back without sending a further event.
 */
#include "review/review_state.h"

#include "support/review_fixtures.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>

using namespace kavri;
using namespace kavri::test;

namespace {

// A (5.6 s): so um* today we talk uh* about light, word i at
// 0.5 + 0.6 i ... 0.9 + 0.6 i. B starts at 5.6 s: next [pause] we go
// outside, same spacing.
ReviewFixture editingFixture()
{
    // A star makes a word start out cut as filler, so um (index 1) and uh (index 5) of clip A are
    // cut before a test does anything. The bracketed pause takes an index of its own, which puts
    // go at 3 and outside at 4 in clip B.
    return ReviewFixture::make({spokenClip(s("A"), s("so um* today we talk uh* about light")),
                                spokenClip(s("B"), s("next [pause] we go outside"))});
}

// A review opened with an event log in a temporary folder and a sink that
// keeps what the uploader would get.
struct EditingOpened {
    // The order of the members matters. The path is built from the folder, so the folder has to be
    // declared first; and as members are destroyed in reverse, the state is gone before the folder
    // is deleted.
    QTemporaryDir dir;
    QString eventsPath = dir.filePath(s("events.jsonl"));
    ReviewFixture f;
    std::unique_ptr<ReviewState> state = std::make_unique<ReviewState>();
    std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();

    explicit EditingOpened(ReviewFixture fixture_ = editingFixture()) : f(std::move(fixture_))
    {
        // Sink and log are in place before the transcript is loaded. Loading sends no event
        // itself, so whatever a test finds in them comes from its own edits.
        state->events().setEventSink(sink);
        state->events().setEventLog(EventLog{QUrl::fromLocalFile(eventsPath)});
        state->replace(f.transcript, f.media, std::nullopt);
    }

    TranscriptWord word(const char* clip, qint64 clipIndex) const
    {
        // An id that is not in the transcript makes value() throw, which fails the test at once.
        // The word comes back as a copy, so bounds taken from it stay as they were when later
        // edits move the word.
        return state->document().transcript().word(id(clip, clipIndex)).value();
    }
    std::optional<CutReason> reason(const char* clip, qint64 clipIndex) const
    {
        return word(clip, clipIndex).cutReason;
    }

    QList<QJsonObject> logged() const
    {
        QList<QJsonObject> out;
        QFile file(eventsPath);
        // A log that was never written cannot be opened and reads as an empty list, so a case
        // without events needs no special handling. The file is read afresh on every call.
        if (!file.open(QIODevice::ReadOnly)) return out;
        // A line break at the end of the log leaves an empty last piece after the split, which
        // must not count as an event. A line that is not valid JSON still counts, as an empty
        // object, and so fails the comparisons.
        for (const QByteArray& line : file.readAll().split('\n'))
            if (!line.isEmpty()) out.append(QJsonDocument::fromJson(line).object());
        return out;
    }
};

// What an event says, without its time stamp.
struct Logged {
    // The values are given by position, so the order of the fields is part of every row below.
    // Source and suggestion come last because their defaults suit an edit made by the user, whose
    // row can then stop at the word count.
    ReviewEvent::Action action = ReviewEvent::Action::cut;
    std::optional<QString> reason;
    double startS = 0;
    double endS = 0;
    qint64 wordCount = 0;
    ReviewEvent::Source source = ReviewEvent::Source::user;
    std::optional<QString> suggestionID = std::nullopt;
};

// Times are compared within 1e-9 because sums such as 5.6 + 2.88 need not be exact in binary. A
// missing reason and an empty one are different values here, and the time stamp only has to be
// valid.
void expectEvent(const ReviewEvent& event, const Logged& expected)
{
    EXPECT_EQ(event.action, expected.action);
    EXPECT_EQ(event.source, expected.source);
    EXPECT_EQ(event.reason, expected.reason);
    EXPECT_NEAR(event.startS, expected.startS, 1e-9);
    EXPECT_NEAR(event.endS, expected.endS, 1e-9);
    EXPECT_EQ(event.wordCount, expected.wordCount);
    EXPECT_EQ(event.suggestionID, expected.suggestionID);
    EXPECT_TRUE(event.timestamp.isValid());
}

// A cut between two kept words of clip A, inserted the way the user makes one.
QUuid cutIDBetween(ReviewState& state, const char* clip, double startS, double endS)
{
    const QUuid token = QUuid::createUuid();
    // Start and end are times within the clip. The token chosen here becomes the id of the cut, in
    // the token map and as a word of the transcript. EXPECT is used because ASSERT can only stand
    // in a function that returns void, so a refused cut is reported while the test runs on.
    EXPECT_TRUE(state.wordlessCuts().addWordlessCut(WordlessCut{s(clip), startS, endS}, token));
    return token;
}

} // namespace

// An edit is counted by the call, not by its effect: any set of ids that is not empty gives one
// undo step and one event, even if no word changes. The event spans from the start of the first
// known word to the end of the last; today and we give 1.7 to 2.7 with a count of 2.
TEST(ReviewDocumentEditing, EachCutOrRestoreIsOneStepAndOneEvent)
{
    const QUuid unknown = QUuid::createUuid();
    const struct {
        const char* name;
        std::optional<CutReason> reason;
        QSet<QUuid> ids;
        ReviewEvent::Source source;
        std::optional<QString> suggestionID;
        QString step; // empty: no step, no event
        Logged event;
    } cases[] = {
        {"kept words are cut; an unknown id is not counted",
         CutReason::manual,
         {id("A", 2), id("A", 3), unknown},
         ReviewEvent::Source::user,
         std::nullopt,
         s("Cut"),
         {ReviewEvent::Action::cut, s("manual"), 1.7, 2.7, 2}},
        {"cutting with the reason a word already has still counts",
         CutReason::filler,
         {id("A", 1)},
         ReviewEvent::Source::suggestion,
         s("s-7"),
         s("Cut"),
         {ReviewEvent::Action::cut, s("filler"), 1.1, 1.5, 1, ReviewEvent::Source::suggestion, s("s-7")}},
        {"a restore spans clips and has no reason",
         std::nullopt,
         {id("A", 1), id("B", 0)},
         ReviewEvent::Source::user,
         std::nullopt,
         s("Restore"),
         {ReviewEvent::Action::restore, std::nullopt, 1.1, 6.5, 2}},
        {"only unknown ids: a step, an event at 0",
         CutReason::manual,
         {unknown},
         ReviewEvent::Source::user,
         std::nullopt,
         s("Cut"),
         {ReviewEvent::Action::cut, s("manual"), 0, 0, 0}},
        {"no ids: nothing", CutReason::manual, {}, ReviewEvent::Source::user, std::nullopt, QString(), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EditingOpened o;
        // Taken before the edit, for the row that cuts a filler as filler again and must leave the
        // saved edits equal.
        const ReviewEdits before = o.state->savedEdits().currentEdits();
        o.state->document().setCutReason(c.reason, c.ids, c.source, c.suggestionID);

        if (c.step.isEmpty()) {
            // An empty set has to return before anything is touched: no step, no event, no log
            // line and no write waiting.
            EXPECT_FALSE(o.state->document().canUndo());
            EXPECT_TRUE(o.sink->events.isEmpty());
            EXPECT_TRUE(o.logged().isEmpty());
            EXPECT_FALSE(o.state->savedEdits().hasPendingEditsWrite());
            continue;
        }
        EXPECT_EQ(o.state->document().undoManager().undoCount(), 1);
        EXPECT_EQ(o.state->document().undoManager().undoActionName(), c.step);
        EXPECT_TRUE(o.state->savedEdits().hasPendingEditsWrite());
        for (const QUuid& word : c.ids) {
            // The made-up id has no word to look up, and reading through the empty optional would
            // be undefined.
            if (word != unknown) {
                EXPECT_EQ(o.state->document().transcript().word(word)->cutReason, c.reason);
            }
        }
        // The one word in this row, um, already has the filler reason, so the edits come out equal
        // to those at the start, although the step, the event and the pending write are still
        // there.
        if (c.reason == CutReason::filler) {
            EXPECT_EQ(o.state->savedEdits().currentEdits(), before);
        }

        ASSERT_EQ(o.sink->events.size(), 1);
        expectEvent(o.sink->events.front(), c.event);

        // The same event, in snake case, in the project's log.
        const auto lines = o.logged();
        ASSERT_EQ(lines.size(), 1);
        const QJsonObject& line = lines.front();
        EXPECT_EQ(line.value(s("action")).toString(), enumText(c.event.action));
        EXPECT_EQ(line.value(s("source")).toString(), enumText(c.event.source));
        // An event without a reason leaves the key out of its line instead of writing an empty
        // one, so presence is checked apart from the text. The suggestion id below is handled in
        // the same way.
        EXPECT_EQ(line.contains(s("reason")), c.event.reason.has_value());
        EXPECT_EQ(line.value(s("reason")).toString(), c.event.reason.value_or(QString()));
        // The fallback of -1 keeps a missing number from passing as 0, which is what the row with
        // only unknown ids expects for start, end and count.
        EXPECT_NEAR(line.value(s("start_s")).toDouble(-1), c.event.startS, 1e-9);
        EXPECT_NEAR(line.value(s("end_s")).toDouble(-1), c.event.endS, 1e-9);
        EXPECT_EQ(line.value(s("word_count")).toInteger(-1), c.event.wordCount);
        EXPECT_EQ(line.contains(s("suggestion_id")), c.event.suggestionID.has_value());
        EXPECT_EQ(line.value(s("suggestion_id")).toString(), c.event.suggestionID.value_or(QString()));
    }
}

// One restore covers words with different reasons, so its undo cannot put one reason back for all
// of them; it needs the reason each word had before the step.
TEST(ReviewDocumentEditing, UndoGivesEveryWordItsOwnReasonBackAndLogsNothing)
{
    EditingOpened o;
    o.state->document().setCutReason(CutReason::manual, {id("A", 2)}, ReviewEvent::Source::user);
    o.state->document().setCutReason(CutReason::retake, {id("A", 6)}, ReviewEvent::Source::suggestion, s("s-1"));
    const Transcript mixed = o.state->document().transcript();
    const ReviewEdits mixedEdits = o.state->savedEdits().currentEdits();

    // The selection holds two machine fillers (1 and 5), a manual cut (2), a word that was never
    // cut (3) and a retake (6). The kept word shows that undo does not turn it into a cut.
    const QSet<QUuid> selection{id("A", 1), id("A", 2), id("A", 3), id("A", 5), id("A", 6)};
    o.state->document().setCutReason(std::nullopt, selection, ReviewEvent::Source::user);
    for (const QUuid& w : selection) EXPECT_FALSE(o.state->document().transcript().word(w)->cutReason);
    EXPECT_EQ(o.state->document().undoTitle(), s("Undo Restore"));
    ASSERT_EQ(o.sink->events.size(), 3);

    ASSERT_TRUE(o.state->undo());
    EXPECT_EQ(o.state->document().transcript(), mixed);
    EXPECT_EQ(o.reason("A", 1), CutReason::filler);
    EXPECT_EQ(o.reason("A", 2), CutReason::manual);
    EXPECT_EQ(o.reason("A", 3), std::nullopt);
    EXPECT_EQ(o.reason("A", 5), CutReason::filler);
    EXPECT_EQ(o.reason("A", 6), CutReason::retake);
    EXPECT_EQ(o.state->savedEdits().currentEdits(), mixedEdits);
    EXPECT_EQ(o.state->document().redoTitle(), s("Redo Restore"));
    // With the restore undone, the step on top is the second of the two cuts made at the start.
    EXPECT_EQ(o.state->document().undoTitle(), s("Undo Cut"));

    ASSERT_TRUE(o.state->redo());
    for (const QUuid& w : selection) EXPECT_FALSE(o.state->document().transcript().word(w)->cutReason);
    EXPECT_EQ(o.state->document().undoTitle(), s("Undo Restore"));
    EXPECT_FALSE(o.state->document().canRedo());

    ASSERT_TRUE(o.state->undo());
    EXPECT_EQ(o.state->document().transcript(), mixed);

    // The three events are the two cuts and the restore; two undos and a redo have added nothing
    // to the sink or to the log.
    EXPECT_EQ(o.sink->events.size(), 3);
    EXPECT_EQ(o.logged().size(), 3);
}

// Removing a word takes the whole selection along only if the word is part of it. With today
// selected and talk removed, talk alone is cut and today stays kept.
TEST(ReviewDocumentEditing, RemoveCutsTheWordOrTheSelectionHoldingIt)
{
    const struct {
        const char* name;
        QSet<QUuid> selected;
        QUuid word;
        QSet<QUuid> cut;
    } cases[] = {
        {"nothing selected", {}, id("A", 3), {id("A", 3)}},
        {"the word is selected with others",
         {id("A", 2), id("A", 3), id("A", 4)},
         id("A", 3),
         {id("A", 2), id("A", 3), id("A", 4)}},
        {"another word is selected", {id("A", 2)}, id("A", 4), {id("A", 4)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EditingOpened o;
        if (!c.selected.isEmpty()) o.state->selection().apply(c.selected, ReviewState::SelectionOrigin::transcript);
        o.state->document().remove(o.state->document().transcript().word(c.word).value());

        for (const auto& w : o.state->document().transcript().words()) {
            // The words um and uh were cut by the machine before the test, so they are expected to
            // keep their filler reason while all other words outside the set stay kept.
            const bool machineCut = w.id == id("A", 1) || w.id == id("A", 5);
            const std::optional<CutReason> expected =
                c.cut.contains(w.id) ? std::optional(CutReason::manual)
                                     : (machineCut ? std::optional(CutReason::filler) : std::nullopt);
            EXPECT_EQ(w.cutReason, expected) << w.text.toStdString();
        }
        // The selection ends up as the set that was cut, so it changes in two rows: from nothing
        // to we, and from today to talk.
        EXPECT_EQ(o.state->selection().selection(), c.cut);
        EXPECT_EQ(o.state->document().undoManager().undoCount(), 1);
        ASSERT_EQ(o.sink->events.size(), 1);
        // Three words removed together give one event with a count of 3, not three events.
        EXPECT_EQ(o.sink->events.front().wordCount, c.cut.size());
        EXPECT_EQ(o.sink->events.front().reason, s("manual"));
    }
}

// Selected cuts between words are restored one at a time, each with its own step and event, while
// all selected words share a single step that comes last.
TEST(ReviewDocumentEditing, RestoringSelectedCutsBetweenWords)
{
    const struct {
        const char* name;
        bool withWord; // a cut word is selected along with the two cuts between words
    } cases[] = {{"only cuts between words", false}, {"with a cut word", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EditingOpened o;
        // The bounds are taken before the cuts go in, since a cut between words moves the edges of
        // its neighbours and the restore has to bring back the times from before.
        const WordBounds today = bounds(o.word("A", 2));
        const WordBounds we = bounds(o.word("A", 3));
        const QUuid first = cutIDBetween(*o.state, "A", 2.12, 2.28);  // today | we
        const QUuid second = cutIDBetween(*o.state, "B", 2.72, 2.88); // go | outside
        ASSERT_EQ(o.state->wordlessCuts().wordlessTokens().size(), 2);
        // Steps are counted from here on, so it does not matter how many the two added cuts made.
        const qsizetype steps = o.state->document().undoManager().undoCount();

        // A set has no order, so the order checked below has to come from sorting by place in the
        // transcript, not from the selection.
        QSet<QUuid> selected{second, first};
        if (c.withWord) selected.insert(id("A", 1));
        o.state->selection().apply(selected, ReviewState::SelectionOrigin::transcript);
        o.state->document().restoreSelected();

        EXPECT_TRUE(o.state->wordlessCuts().wordlessTokens().isEmpty());
        EXPECT_EQ(bounds(o.word("A", 2)), today);
        EXPECT_EQ(bounds(o.word("A", 3)), we);
        EXPECT_EQ(o.reason("A", 1), c.withWord ? std::nullopt : std::optional(CutReason::filler));

        // One "Restore Sound" per cut, in transcript order, then the words.
        EXPECT_EQ(o.state->document().undoManager().undoCount(), steps + (c.withWord ? 3 : 2));
        // The words are restored last, so their step is the one on top when a cut word was
        // selected too.
        EXPECT_EQ(o.state->document().undoManager().undoActionName(), c.withWord ? s("Restore") : s("Restore Sound"));
        // The sink was not cleared after the cuts were added, so these counts also show that
        // adding a cut between words sends no event. Such a cut holds no word, which is why its
        // restore has a word count of 0.
        ASSERT_EQ(o.sink->events.size(), c.withWord ? 3 : 2);
        expectEvent(o.sink->events[0], {ReviewEvent::Action::restore, std::nullopt, 2.12, 2.28, 0});
        expectEvent(o.sink->events[1], {ReviewEvent::Action::restore, std::nullopt, 2.72, 2.88, 0});
        if (c.withWord) expectEvent(o.sink->events[2], {ReviewEvent::Action::restore, std::nullopt, 1.1, 1.5, 1});
        EXPECT_EQ(o.logged().size(), o.sink->events.size());
    }
}

// A run is a stretch of neighbouring words in one clip with the same reason. Runs are counted
// twice for each reason: those still cut, which can be restored, and those of machine cuts the
// user has kept, which can be cut again.
TEST(ReviewDocumentEditing, LegendCountsRunsNotWords)
{
    using Counts = std::map<CutReason, ReviewDocument::BulkCutCounts>;
    // In the expected pairs the first number counts runs to restore and the second runs to cut
    // again. With b, c and e restored in a b* c* d e*, the runs are b c and e, which gives 0 and
    // 2.
    const struct {
        const char* name;
        std::vector<FixtureClip> clips;
        QSet<QUuid> restore; // kept by the user
        QSet<QUuid> cutManually;
        Counts expected;
    } cases[] = {
        {"cuts separated only by hidden trims are one run",
         {spokenClip(s("A"), s("a b* ~t ~u c* d"))},
         {},
         {},
         {{CutReason::filler, {1, 0}}}},
        {"a kept word splits a run", {spokenClip(s("A"), s("a b* x c* d"))}, {}, {}, {{CutReason::filler, {2, 0}}}},
        {"a clip change splits a run",
         {spokenClip(s("A"), s("a b*")), spokenClip(s("B"), s("c* d"))},
         {},
         {},
         {{CutReason::filler, {2, 0}}}},
        {"another reason splits a run",
         {spokenClip(s("A"), s("a b* c d"))},
         {},
         {id("A", 2)},
         {{CutReason::filler, {1, 0}}, {CutReason::manual, {1, 0}}}},
        {"restored machine cuts are recuttable runs",
         {spokenClip(s("A"), s("a b* c* d e*"))},
         {id("A", 1), id("A", 2), id("A", 4)},
         {},
         {{CutReason::filler, {0, 2}}}},
        {"a machine cut cut again by hand is restorable under the new reason",
         {spokenClip(s("A"), s("a b* c* d"))},
         {id("A", 1)},
         {id("A", 2)},
         {{CutReason::filler, {0, 1}}, {CutReason::manual, {1, 0}}}},
        {"nothing cut: no entry", {spokenClip(s("A"), s("a b c"))}, {}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EditingOpened o(ReviewFixture::make(c.clips));
        // Rows without ids pass an empty set, which is no edit at all, so the same two calls serve
        // every row.
        o.state->document().setCutReason(std::nullopt, c.restore, ReviewEvent::Source::user);
        o.state->document().setCutReason(CutReason::manual, c.cutManually, ReviewEvent::Source::user);
        // The maps are compared whole, so a reason with nothing to count must have no entry, not
        // one with two zeros.
        EXPECT_EQ(o.state->document().bulkCutCounts(), c.expected);
    }
}

// Both bulk edits go by reason and pass over hidden trims and words whose reason the user has
// changed. Each is one undo step with one event.
TEST(ReviewDocumentEditing, RestoreAllAndCutAllAgain)
{
    // b and e are machine fillers, c a hidden trim the machine cut as filler, d
    // a filler the user then cuts as manual.
    EditingOpened o(ReviewFixture::make({spokenClip(s("A"), s("a b* ~c* d* e*"))}));
    o.state->document().setCutReason(CutReason::manual, {id("A", 3)}, ReviewEvent::Source::user);
    // Drops the event of the manual cut, so the indexes below start with the first bulk edit.
    o.sink->events.clear();

    EXPECT_FALSE(o.state->document().restoreAll(CutReason::retake));
    EXPECT_FALSE(o.state->document().cutAllAgain(CutReason::filler)); // every filler is in place
    // A bulk edit that finds nothing to do returns false and adds no step; the one step counted
    // here is the manual cut of d.
    EXPECT_EQ(o.state->document().undoManager().undoCount(), 1);

    ASSERT_TRUE(o.state->document().restoreAll(CutReason::filler));
    EXPECT_EQ(o.reason("A", 1), std::nullopt);
    EXPECT_EQ(o.reason("A", 2), CutReason::filler); // hidden trims are left alone
    EXPECT_EQ(o.reason("A", 3), CutReason::manual);
    EXPECT_EQ(o.reason("A", 4), std::nullopt);
    EXPECT_EQ(o.state->document().undoManager().undoActionName(), s("Restore All"));
    ASSERT_EQ(o.sink->events.size(), 1);
    // The span runs from the start of b at 1.1 to the end of e at 3.3 and so covers c and d, which
    // were not restored. Only the count of 2 tells how many words changed.
    expectEvent(o.sink->events[0], {ReviewEvent::Action::restore, s("filler"), 1.1, 3.3, 2});

    // A kept hidden trim is not cut again, nor a word the user cut otherwise.
    o.state->document().setCutReason(std::nullopt, {id("A", 2)}, ReviewEvent::Source::user);
    // Restoring the hidden trim by its id was the second event since the sink was cleared, so the
    // one sent here is the third.
    ASSERT_TRUE(o.state->document().cutAllAgain(CutReason::filler));
    EXPECT_EQ(o.reason("A", 1), CutReason::filler);
    EXPECT_EQ(o.reason("A", 2), std::nullopt);
    EXPECT_EQ(o.reason("A", 3), CutReason::manual);
    EXPECT_EQ(o.reason("A", 4), CutReason::filler);
    EXPECT_EQ(o.state->document().undoManager().undoActionName(), s("Cut All Again"));
    ASSERT_EQ(o.sink->events.size(), 3);
    expectEvent(o.sink->events[2], {ReviewEvent::Action::cut, s("filler"), 1.1, 3.3, 2});
    EXPECT_FALSE(o.state->document().cutAllAgain(CutReason::filler));

    // Undo and redo re-run the bulk step and log nothing.
    ASSERT_TRUE(o.state->undo());
    EXPECT_EQ(o.reason("A", 1), std::nullopt);
    EXPECT_EQ(o.reason("A", 4), std::nullopt);
    ASSERT_TRUE(o.state->redo());
    EXPECT_EQ(o.reason("A", 1), CutReason::filler);
    EXPECT_EQ(o.sink->events.size(), 3);
}

// Cuts between words count as manual, so restoring all manual cuts takes them out in the same step
// as the words. Undo then has to rebuild them with their old ids, extents and neighbours.
TEST(ReviewDocumentEditing, RestoreAllOfManualCutsTakesCutsBetweenWordsAlongAsOneStep)
{
    EditingOpened o;
    // Made in an order other than by clip and start.
    const QUuid inB = cutIDBetween(*o.state, "B", 2.72, 2.88); // go | outside
    const QUuid inA = cutIDBetween(*o.state, "A", 2.12, 2.28); // today | we
    o.state->document().setCutReason(CutReason::manual, {id("A", 4), id("B", 0)}, ReviewEvent::Source::user);
    const Transcript edited = o.state->document().transcript();
    const auto tokens = o.state->wordlessCuts().wordlessTokens();
    const ReviewEdits edits = o.state->savedEdits().currentEdits();
    const qsizetype steps = o.state->document().undoManager().undoCount();
    o.sink->events.clear();

    // Putting back a cut that does not fit prints a line to standard error, so the captured text
    // must stay empty through the restore and both rounds of undo and redo.
    testing::internal::CaptureStderr();
    ASSERT_TRUE(o.state->document().restoreAll(CutReason::manual));
    const auto restored = o.state->document().transcript();
    EXPECT_EQ(o.state->document().undoManager().undoCount(), steps + 1);
    EXPECT_EQ(o.state->document().undoManager().undoActionName(), s("Restore All"));
    EXPECT_TRUE(o.state->wordlessCuts().wordlessTokens().isEmpty());
    for (const auto& w : restored.words()) {
        // The tokens of cuts between words stand in the transcript as words with this flag, so
        // none may be left once all are restored.
        EXPECT_FALSE(w.isUserCut);
        EXPECT_NE(w.cutReason, CutReason::manual);
    }
    // The neighbours are back at their own times.
    for (const auto& [clip, index] :
         std::initializer_list<std::pair<const char*, qint64>>{{"A", 2}, {"A", 3}, {"B", 3}, {"B", 4}})
        EXPECT_EQ(bounds(o.word(clip, index)), bounds(o.f.word(s(clip), index)));
    // Start and end cover the cuts between words; the count leaves them out.
    ASSERT_EQ(o.sink->events.size(), 1);
    // The words talk and next alone would span 2.9 to 6.5. The cut after today moves the start
    // back to 2.12, and the one after go moves the end to 8.48, which is clip B's start of 5.6
    // plus 2.88.
    expectEvent(o.sink->events[0], {ReviewEvent::Action::restore, s("manual"), 2.12, 5.6 + 2.88, 2});

    // The second round starts from what a redo left behind, so it shows that redo keeps all that
    // the next undo needs.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(o.state->undo());
        EXPECT_EQ(o.state->document().transcript(), edited);
        EXPECT_EQ(o.state->wordlessCuts().wordlessTokens(), tokens);
        EXPECT_EQ(o.state->savedEdits().currentEdits(), edits);
        EXPECT_TRUE(o.state->document().transcript().word(inA)->isUserCut);
        EXPECT_TRUE(o.state->document().transcript().word(inB)->isUserCut);
        EXPECT_EQ(o.state->document().redoTitle(), s("Redo Restore All"));

        ASSERT_TRUE(o.state->redo());
        EXPECT_EQ(o.state->document().transcript(), restored);
        EXPECT_TRUE(o.state->wordlessCuts().wordlessTokens().isEmpty());
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string());
    EXPECT_EQ(o.sink->events.size(), 1);
}

// Undo must put a cut between words back even if the word beside it is cut by then.
TEST(ReviewDocumentEditing, UndoingRestoreAllPutsBackACutBesideAWordCutSince)
{
    EditingOpened o;
    // "um" is restored, parted from "so" by a cut between words, then cut
    // again with its machine reason; the cut between words stays beside it.
    o.state->document().setCutReason(std::nullopt, {id("A", 1)}, ReviewEvent::Source::user);
    // The cut lies in the gap from 0.9 to 1.1 and is made while um is kept. Cutting um again
    // afterwards leads to a cut between words next to a word that is cut.
    const QUuid besideCut = cutIDBetween(*o.state, "A", 0.92, 1.08);  // so | um
    const QUuid besideKept = cutIDBetween(*o.state, "A", 2.12, 2.28); // today | we
    ASSERT_TRUE(o.state->document().cutAllAgain(CutReason::filler));
    const Transcript before = o.state->document().transcript();
    // Takes out both cuts between words, as they count as manual, while um keeps its filler reason
    // and stays cut.
    ASSERT_TRUE(o.state->document().restoreAll(CutReason::manual));
    ASSERT_TRUE(o.state->wordlessCuts().wordlessTokens().isEmpty());

    testing::internal::CaptureStderr();
    ASSERT_TRUE(o.state->undo());
    // An empty capture means that no cut was turned down on the way back; the checks below find
    // both under their old ids.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string());
    EXPECT_TRUE(o.state->wordlessCuts().wordlessTokens().contains(besideCut));
    EXPECT_TRUE(o.state->wordlessCuts().wordlessTokens().contains(besideKept));
    EXPECT_EQ(o.state->document().transcript(), before);
}

// When a bulk step cannot place one of its cuts, it places the others, prints one line about the
// one left out and can still be undone.
TEST(ReviewDocumentEditing, ACutBetweenWordsThatCannotGoBackIsReported)
{
    // Two cuts in the one gap between "so" and "um": only one can stand.
    const WordlessCut early{s("A"), 0.92, 0.99};
    const WordlessCut late{s("A"), 1.01, 1.08};
    const QUuid earlyID = QUuid::createUuid();
    const QUuid lateID = QUuid::createUuid();
    // The same two cuts are given in both orders, to show that the outcome depends on their place
    // in the clip and not on the order of the list.
    const ReviewDocument::TokenCuts orders[] = {{{earlyID, early}, {lateID, late}}, {{lateID, late}, {earlyID, early}}};
    for (const auto& adding : orders) {
        SCOPED_TRACE(adding.front().first == earlyID ? "early first" : "late first");
        EditingOpened o;
        // Restoring um first makes both neighbours of the gap kept words.
        o.state->document().setCutReason(std::nullopt, {id("A", 1)}, ReviewEvent::Source::user);
        const Transcript before = o.state->document().transcript();

        testing::internal::CaptureStderr();
        // The first two arguments are left empty, so the step does nothing but add the two cuts.
        o.state->document().applyBulk({}, {}, adding, s("Restore All"));
        const std::string printed = testing::internal::GetCapturedStderr();

        // Whatever the order given, the earlier one is placed.
        EXPECT_EQ(o.state->wordlessCuts().wordlessTokens().keys(), QList<QUuid>{earlyID});
        // One line break means one report. It has to name the clip and the extent of the later cut
        // with three decimals, so that the cut left out can be told from the one placed.
        EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;
        EXPECT_NE(printed.find("clip A"), std::string::npos) << printed;
        EXPECT_NE(printed.find("1.010-1.080"), std::string::npos) << printed;

        // The step takes out what it put in.
        ASSERT_TRUE(o.state->undo());
        // Undo takes out the one cut that was placed; the one turned down was never in the
        // transcript and must not get in its way.
        EXPECT_TRUE(o.state->wordlessCuts().wordlessTokens().isEmpty());
        EXPECT_EQ(o.state->document().transcript(), before);
    }
}
