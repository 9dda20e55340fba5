/*
 * Checks a ReviewState and its parts through their public calls, with transcripts built in memory
 * or read from a project folder. replace() installs a transcript and resets what belonged to the
 * former one; loadEdits() then lays stored edits over it, so it comes second, and names the store
 * that later writes go to. A scheduled write waits for a timer, and a flush, teardown or quit
 * brings it forward. The opening tests take the same path through ReviewOpening::open, from the
 * folder's files to the installed state and back to disk.
 */
#include "review/review_state.h"

#include "review/review_opening.h"
#include "review/waveform_store.h"
#include "support/async_test.h"
#include "support/project_folder.h"
#include "support/review_fixtures.h"

#include <QCoreApplication>
#include <QFile>
#include <QMetaProperty>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

using namespace kavri;
using namespace kavri::test;

namespace {

// Spans below count words within a clip from 0. In A these are so 0, um 1, today 2, we 3, talk 4,
// uh 5, about 6, light 7; the machine has cut 1 and 5, marked by the asterisk.
ReviewFixture twoClips()
{
    return ReviewFixture::make({spokenClip(s("A"), s("so um* today we talk uh* about light")),
                                spokenClip(s("B"), s("next [pause] we go outside"))});
}

// The end is exclusive: span("A", 2, 4) covers words 2 and 3. A stored cut without a reason is
// read back as a manual one, while restores carry no reason at all.
ReviewEdits::Span span(const char* clip, qint64 from, qint64 to, std::optional<CutReason> reason = {})
{
    return ReviewEdits::Span{s(clip), from, to, reason};
}

} // namespace

TEST(ReviewStateCore, ConstructionComputesNothing)
{
    const auto f = twoClips();
    ReviewState state(f.transcript);
    EXPECT_EQ(state.document().transcript(), f.transcript);
    EXPECT_TRUE(state.document().clips().isEmpty());
    EXPECT_TRUE(state.selection().sectionBlocks().isEmpty());
    // The transcript handed in does hold two machine cuts; the constructor stores it without
    // collecting them, which is left to replace().
    EXPECT_TRUE(state.document().baselineReasons().isEmpty());
    EXPECT_FALSE(state.selection().selectedRange());
    EXPECT_TRUE(state.showsCuts());
    EXPECT_FALSE(state.document().canUndo());
    EXPECT_EQ(state.document().undoTitle(), QString());
    EXPECT_EQ(state.selection().selectionOrigin(), ReviewState::SelectionOrigin::program);
    EXPECT_TRUE(state.document().media().clips.isEmpty());
}

TEST(ReviewStateCore, ReplaceDecidesTheTextDirection)
{
    const QString hebrew = s("\u05e9\u05dc\u05d5\u05dd");
    QString latin100;
    // Fills the counted 100 words exactly, so the three Hebrew words added in the fourth case are
    // numbers 101 to 103 and have no say.
    for (int i = 0; i < 100; ++i) latin100 += s("word ");
    struct Case {
        const char* name;
        QString text;
        std::optional<QString> language;
        bool rtl;
    };
    const Case cases[] = {
        {"language decides over the words", hebrew + s(" ") + hebrew, s("en"), false},
        {"right-to-left language", s("hello there"), s("he"), true},
        {"no language: the words decide", hebrew + s(" ") + hebrew + s(" hi"), std::nullopt, true},
        {"only the first 100 non-pause words count", latin100 + hebrew + s(" ") + hebrew + s(" ") + hebrew,
         std::nullopt, false},
        {"pauses are not counted among the 100", s("[pause] [pause] ") + hebrew, std::nullopt, true},
    };
    for (const Case& c : cases) {
        const auto f = ReviewFixture::make({spokenClip(s("A"), c.text)});
        // A new state for each case, so the direction decided for the previous one cannot carry
        // over.
        ReviewState state;
        state.replace(f.transcript, f.media, c.language);
        EXPECT_EQ(state.document().isRTL(), c.rtl) << c.name;
    }
}

TEST(ReviewStateCore, ReplaceRecordsTheMachineCutAndTheClipOrder)
{
    const auto f = twoClips();
    ReviewState state;
    state.replace(f.transcript, f.media, std::nullopt);
    // Words 1 and 5 of A are "um" and "uh". B has no machine cut and must add no entry, although
    // it holds a pause.
    const QHash<QUuid, CutReason> expected{{ReviewFixture::wordID(s("A"), 1), CutReason::filler},
                                           {ReviewFixture::wordID(s("A"), 5), CutReason::filler}};
    EXPECT_EQ(state.document().baselineReasons(), expected);
    EXPECT_EQ(state.document().plannerClipOrder(), (std::vector<QString>{s("A"), s("B")}));

    const auto uncut = ReviewFixture::make({spokenClip(s("A"), s("nothing cut here"))});
    // The same state takes a second transcript. Word ids follow from clip and index, so a reason
    // left over from the first would land on word 1 of this clip A; the record has to be replaced,
    // not added to.
    state.replace(uncut.transcript, uncut.media, std::nullopt);
    EXPECT_TRUE(state.document().baselineReasons().isEmpty());
}

TEST(ReviewStateCore, ReplaceWithAnEqualTranscriptStillResetsTheReview)
{
    const auto f = twoClips();
    ReviewState state;
    state.replace(f.transcript, f.media, std::nullopt);
    // The step is registered directly with the undo manager, so refreshUndoState() has to run
    // before canUndo() can be relied on to report it.
    state.document().undoManager().registerUndo([] {});
    state.document().refreshUndoState();
    ASSERT_TRUE(state.document().canUndo());
    state.find().setSearchText(s("light"));
    state.find().runSearch(true);
    state.find().setGoToText(s("1:00"));

    // Watches the second replace only. An equal transcript sends no transcriptChanged, so the
    // reset checked below must not depend on that signal.
    QSignalSpy transcriptSpy(&state.document(), &ReviewDocument::transcriptChanged);
    state.replace(f.transcript, f.media, std::nullopt);
    EXPECT_EQ(transcriptSpy.count(), 0);
    EXPECT_FALSE(state.document().canUndo());
    EXPECT_FALSE(state.find().searchedFor());
    EXPECT_EQ(state.find().goToText(), QString());
    // The baseline is taken again from the new transcript: "um" and "uh" make two entries, neither
    // lost nor doubled.
    EXPECT_EQ(state.document().baselineReasons().size(), 2);
}

TEST(ReviewStateCore, ReplaceClearsANonEmptySelectionWithOneApply)
{
    const auto f = twoClips();
    ReviewState state;
    state.replace(f.transcript, f.media, std::nullopt);
    QSignalSpy ticks(&state.selection(), &ReviewSelection::selectionApplied);
    state.replace(f.transcript, f.media, std::nullopt);
    EXPECT_EQ(ticks.count(), 0) << "an empty selection is not cleared again";
    state.selection().apply(f.ids(s("A"), {0, 2}), ReviewState::SelectionOrigin::transcript);
    // Drops the signal sent by the test's own apply(), so the single one expected below comes from
    // replace().
    ticks.clear();
    state.replace(f.transcript, f.media, std::nullopt);
    EXPECT_TRUE(state.selection().selection().isEmpty());
    EXPECT_EQ(ticks.count(), 1);
    EXPECT_EQ(state.selection().selectionOrigin(), ReviewState::SelectionOrigin::program);
}

TEST(ReviewStateCore, SettableFieldsAnnounceOnlyRealChanges)
{
    ReviewState state;
    QSignalSpy cuts(&state, &ReviewState::showsCutsChanged);
    QSignalSpy editing(&state, &ReviewState::isEditingTextChanged);
    // Cuts are shown from the start, so this sets the value already held and must stay silent.
    state.setShowsCuts(true);
    EXPECT_EQ(cuts.count(), 0);
    state.setShowsCuts(false);
    EXPECT_EQ(cuts.count(), 1);

    // isEditingText() is true while at least one field is being edited. Search on, go-to on,
    // search off, go-to off changes it only at the first and last call, hence two signals for four
    // calls.
    state.find().setIsEditingSearch(true);
    state.find().setIsEditingGoTo(true); // still editing: the combination does not change
    EXPECT_TRUE(state.isEditingText());
    state.find().setIsEditingSearch(false);
    state.find().setIsEditingGoTo(false);
    EXPECT_FALSE(state.isEditingText());
    EXPECT_EQ(editing.count(), 2);

    // The adjust bar's time fields count as text fields too.
    QSignalSpy boundary(&state.cutAdjustment(), &ReviewCutAdjustment::isEditingBoundaryChanged);
    state.cutAdjustment().setIsEditingBoundary(true);
    state.cutAdjustment().setIsEditingBoundary(true);
    EXPECT_TRUE(state.isEditingText());
    state.cutAdjustment().setIsEditingBoundary(false);
    EXPECT_FALSE(state.isEditingText());
    // Three calls but two changes, as the second true repeats the first. The combined flag also
    // goes on and off once more, which takes its count from 2 to 4.
    EXPECT_EQ(boundary.count(), 2);
    EXPECT_EQ(editing.count(), 4);
}

// Every observed property of each part of the review is announced by the
// signal named after it, which is what the views bind to.
TEST(ReviewStateCore, EveryObservedPropertyOfThePartsHasItsChangedSignal)
{
    ReviewState state;
    for (const QObject* part : std::initializer_list<const QObject*>{
             &state.document(), &state.find(), &state.suggestions(), &state.cutAdjustment(), &state.selection()}) {
        const QMetaObject* meta = part->metaObject();
        // The loop starts at propertyOffset() to leave out what is inherited, such as objectName.
        // Without this check a class with no property of its own would pass with nothing tested.
        ASSERT_GT(meta->propertyCount(), meta->propertyOffset()) << meta->className();
        for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
            const QMetaProperty p = meta->property(i);
            ASSERT_TRUE(p.hasNotifySignal()) << meta->className() << "::" << p.name();
            // The name has to match exactly: a property called value would need a signal called
            // valueChanged.
            EXPECT_EQ(p.notifySignal().name(), QByteArray(p.name()) + "Changed") << meta->className();
            // read() gives an invalid QVariant for a property that cannot be read.
            EXPECT_TRUE(p.read(part).isValid()) << meta->className() << "::" << p.name();
        }
    }
}

// ---- saved edits ----

TEST(ReviewStateSavedEdits, TheDifferenceFromTheMachineCut)
{
    // A: so um* today we talk uh* about light; B: next [pause] we go outside.
    struct Case {
        // stored goes in through loadEdits(); cuts and restores are what currentEdits() must then
        // report, compared with the machine's cut and not with the stored lists.
        const char* name;
        ReviewEdits stored;
        std::vector<ReviewEdits::Span> cuts;
        std::vector<ReviewEdits::Span> restores;
    };
    const auto edits = [](std::vector<ReviewEdits::Span> cuts, std::vector<ReviewEdits::Span> restores) {
        ReviewEdits e;
        e.cuts = std::move(cuts);
        e.restores = std::move(restores);
        return e;
    };
    // Word 1 of A is the machine's filler cut. Restored and cut again as filler, it ends where it
    // began and nothing is reported; cut again as a retake, it differs in its reason and is
    // reported as a cut, with no restore beside it. In the clip change case, word 7 is the last of
    // A and word 0 the first of B: they follow each other in the transcript but must not join into
    // one span.
    const Case cases[] = {
        {"nothing edited", edits({}, {}), {}, {}},
        {"restored and cut again with the machine reason",
         edits({span("A", 1, 2, CutReason::filler)}, {span("A", 1, 2)}),
         {},
         {}},
        {"cut again with another reason",
         edits({span("A", 1, 2, CutReason::retake)}, {span("A", 1, 2)}),
         {span("A", 1, 2, CutReason::retake)},
         {}},
        {"a kept word cut by the user", edits({span("A", 3, 4)}, {}), {span("A", 3, 4, CutReason::manual)}, {}},
        {"neighbouring words with one reason form one span",
         edits({span("A", 2, 4)}, {}),
         {span("A", 2, 4, CutReason::manual)},
         {}},
        {"a gap in the indices splits",
         edits({span("A", 2, 3), span("A", 4, 5)}, {}),
         {span("A", 2, 3, CutReason::manual), span("A", 4, 5, CutReason::manual)},
         {}},
        {"another reason splits",
         edits({span("A", 2, 3, CutReason::manual), span("A", 3, 4, CutReason::noise)}, {}),
         {span("A", 2, 3, CutReason::manual), span("A", 3, 4, CutReason::noise)},
         {}},
        {"a clip change splits",
         edits({span("A", 7, 8), span("B", 0, 1)}, {}),
         {span("A", 7, 8, CutReason::manual), span("B", 0, 1, CutReason::manual)},
         {}},
        {"restores", edits({}, {span("A", 1, 2), span("A", 5, 6)}), {}, {span("A", 1, 2), span("A", 5, 6)}},
    };
    for (const Case& c : cases) {
        const auto f = twoClips();
        ReviewState state;
        state.replace(f.transcript, f.media, std::nullopt);
        // Stored as made on these words: the difference is taken anew. (Ones
        // from older files without fingerprints are written back as stored.)
        ReviewEdits stored = c.stored;
        // Has to come after replace(), since the fingerprints are taken from the transcript
        // together with the machine's reasons that replace() recorded.
        stored.fingerprint(f.transcript, state.document().baselineReasons(), {});
        state.loadEdits(stored, {}, {}, ReviewEditsStore{}, std::nullopt);
        const ReviewEdits now = state.savedEdits().currentEdits();
        // The expected spans are written without fingerprints, so these are taken off before
        // comparing.
        EXPECT_EQ(withoutFingerprints(now.cuts), c.cuts) << c.name;
        EXPECT_EQ(withoutFingerprints(now.restores), c.restores) << c.name;
        // Clip order and wordless cuts stay without a value, rather than becoming empty lists,
        // while nobody has touched them.
        EXPECT_FALSE(now.clipOrder) << c.name;
        EXPECT_FALSE(now.wordlessCuts) << c.name;
    }
}

TEST(ReviewStateSavedEdits, LoadingIsNotAnEdit)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(s("review_edits.json"));
    const auto f = twoClips();
    ReviewState state;
    state.replace(f.transcript, f.media, std::nullopt);
    // Puts a step into the history, so that the check after loadEdits() shows it being cleared
    // rather than empty from the start.
    state.document().undoManager().registerUndo([] {});
    state.document().refreshUndoState();
    ReviewEdits stored;
    stored.jobID = s("job-1");
    stored.cuts = {span("A", 3, 4)};
    state.loadEdits(stored, {}, {}, ReviewEditsStore{QUrl::fromLocalFile(path)}, s("job-2"));
    EXPECT_FALSE(state.document().canUndo());
    EXPECT_FALSE(state.savedEdits().hasPendingEditsWrite());
    EXPECT_EQ(state.savedEdits().editsJobID(), s("job-2")) << "the stamp's job wins over the stored one";
    EXPECT_EQ(state.document().transcript().word(ReviewFixture::wordID(s("A"), 3))->cutReason, CutReason::manual);
    // Gives a write queued by the load the chance to run before the file is looked for.
    QCoreApplication::processEvents();
    EXPECT_FALSE(QFile::exists(path));

    // With no job handed in, the id inside the stored edits is used, and "job-2" from the previous
    // load must not linger.
    state.loadEdits(stored, {}, {}, ReviewEditsStore{QUrl::fromLocalFile(path)}, std::nullopt);
    EXPECT_EQ(state.savedEdits().editsJobID(), s("job-1"));
}

TEST(ReviewStateSavedEdits, ABurstIsWrittenOnceAfterItsLastEdit)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(s("review_edits.json"));
    const auto f = twoClips();
    ReviewState state;
    state.replace(f.transcript, f.media, std::nullopt);
    ReviewEdits stored;
    stored.cuts = {span("A", 3, 4)};
    state.loadEdits(stored, {}, {}, ReviewEditsStore{QUrl::fromLocalFile(path)}, std::nullopt);

    // The delay is the timer's interval; the test fires it instead of waiting.
    auto* delay = state.findChild<QTimer*>(s("editsWrite"));
    // The timer is found by its object name, so renaming it in the code that creates it fails
    // here.
    ASSERT_TRUE(delay);
    EXPECT_EQ(delay->interval(), SavedEdits::editsWriteDelayMs);
    EXPECT_TRUE(delay->isSingleShot());
    // Only the test runs the delay out, however slowly the events below run.
    const test::HeldTimer held(*delay);

    state.savedEdits().scheduleEditsWrite();
    ASSERT_TRUE(delay->isActive());
    state.savedEdits().scheduleEditsWrite(); // postpones the write: the delay starts again
    EXPECT_TRUE(delay->isActive());
    QCoreApplication::processEvents();
    EXPECT_FALSE(QFile::exists(path)) << "written before the burst ended";
    EXPECT_TRUE(state.savedEdits().hasPendingEditsWrite());
    test::fireTimer(*delay);
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_FALSE(state.savedEdits().hasPendingEditsWrite());
    // Reads the file back through the decoder: what was written must equal the state's present
    // edits, including what currentEdits() fills in.
    const auto written = ReviewEdits::decoder().decode<ReviewEdits>(readFile(path));
    EXPECT_EQ(written, state.savedEdits().currentEdits());

    // A flush writes at once; the timer it cancels writes nothing later.
    QFile::remove(path);
    // The file was removed just before, so its presence after flushEdits() proves a second write.
    state.savedEdits().scheduleEditsWrite();
    state.savedEdits().flushEdits();
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_FALSE(state.savedEdits().hasPendingEditsWrite());
    // Removed once more, so that a late write from the cancelled timer would show as a new file.
    QFile::remove(path);
    EXPECT_FALSE(delay->isActive());
    QCoreApplication::processEvents();
    EXPECT_FALSE(QFile::exists(path));
}

TEST(ReviewStateSavedEdits, PendingEditsSurviveTeardownAndQuit)
{
    QTemporaryDir dir;
    const auto f = twoClips();
    ReviewEdits stored;
    stored.cuts = {span("A", 3, 4)};

    // Either way the write is still waiting for its delay when the end comes. Each round has a
    // file of its own, so one round's write cannot pass for the other's.
    for (const bool quit : {false, true}) {
        const QString path = dir.filePath(quit ? s("quit.json") : s("teardown.json"));
        auto state = std::make_unique<ReviewState>();
        state->replace(f.transcript, f.media, std::nullopt);
        state->loadEdits(stored, {}, {}, ReviewEditsStore{QUrl::fromLocalFile(path)}, std::nullopt);
        state->savedEdits().scheduleEditsWrite();
        if (quit) {
            // aboutToQuit is a signal that only QCoreApplication itself can emit, so it is invoked
            // by name through the meta-object. The direct connection runs its slots before the
            // call returns, and the application carries on for the tests that follow.
            QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection);
        } else {
            state.reset();
        }
        EXPECT_TRUE(QFile::exists(path)) << (quit ? "quit" : "teardown");
        // After teardown the pointer is null and there is no state left to ask; the file alone is
        // the proof.
        if (state) {
            EXPECT_FALSE(state->savedEdits().hasPendingEditsWrite());
        }
    }
}

// ---- opening a review ----

namespace {

void writeReviewFolder(const ProjectFolder& folder)
{
    folder.probe({probeClip("A", 20.0), probeClip("B", 20.0)});
    // Five words in A and three in B make the 8 expected after opening. A is silent from 3.4 to
    // 4.0, between "friends" and "today", which leaves room for the cut without a word made
    // further down.
    folder.transcript(
        {transcriptClip(
             "A",
             {{"Hello", 1.0, 1.4}, {"there", 1.5, 1.9}, {"my", 2.6, 2.8}, {"friends", 2.9, 3.4}, {"today", 4.0, 4.5}}),
         transcriptClip("B", {{"we", 1.0, 1.2}, {"look", 1.3, 1.6}, {"outside", 1.7, 2.3}})});
}

// Looks a word up by its index within the clip, which a reorder of clips does not change. The
// result refers into the given transcript, so it must not outlive it.
const TranscriptWord& wordAt(const Transcript& t, const char* clip, qint64 clipIndex)
{
    for (const auto& w : t.words())
        if (w.clipID == QLatin1String(clip) && w.clipIndex == clipIndex) return w;
    // A function that returns a value cannot use the ASSERT macros. A missing word is therefore
    // recorded as a failure and this empty one returned, so the caller still holds a valid
    // reference.
    static const TranscriptWord none;
    ADD_FAILURE() << clip << "[" << clipIndex << "] missing";
    return none;
}

} // namespace

TEST(ReviewStateOpen, InstallsTheReviewAndItsStores)
{
    ProjectFolder folder;
    writeReviewFolder(folder);
    // Suggestions that cannot be parsed must not stop the opening: the rest is installed and the
    // list of suggestions stays empty.
    folder.putText("c4_suggestions.json", "not json");
    ReviewState state;
    ASSERT_TRUE(await(ReviewOpening::open(&state, folder.pipeline(), kProject)));
    EXPECT_EQ(state.document().transcript().words().size(), 8);
    EXPECT_EQ(state.document().media().clips.size(), 2);
    EXPECT_EQ(state.events().eventLog().url, QUrl::fromLocalFile(folder.path("events.jsonl")));
    EXPECT_EQ(state.savedEdits().editsStore().url, QUrl::fromLocalFile(folder.path("review_edits.json")));
    EXPECT_EQ(state.suggestions().suggestionStore().url, QUrl::fromLocalFile(folder.path("suggestion_decisions.json")));
    EXPECT_TRUE(state.suggestions().suggestions().empty());
    EXPECT_EQ(state.document().clipOrder(), (std::vector<QString>{s("A"), s("B")}));
    EXPECT_FALSE(state.document().canUndo());
}

TEST(ReviewStateOpen, EachOpeningHandsInAFreshWaveformStore)
{
    ProjectFolder folder;
    writeReviewFolder(folder);
    ReviewState state;
    EXPECT_EQ(state.waveforms(), nullptr) << "an empty review measures nothing";
    QSignalSpy handed(&state, &ReviewState::waveformsChanged);

    ASSERT_TRUE(await(ReviewOpening::open(&state, folder.pipeline(), kProject)));
    // A QPointer becomes null when its object is deleted. That is how the check after the second
    // opening can tell that the first store is gone, which a plain pointer could not show.
    const QPointer<WaveformStore> first = state.waveforms();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->parent(), &state);
    ASSERT_TRUE(await(ReviewOpening::open(&state, folder.pipeline(), kProject)));
    EXPECT_TRUE(state.waveforms());
    EXPECT_NE(state.waveforms(), first.data());
    EXPECT_FALSE(first) << "the previous review's store goes with it";
    EXPECT_EQ(handed.count(), 2);

    // Handing in the store already held must neither send the signal nor count as a new one.
    state.setWaveforms(state.waveforms());
    EXPECT_EQ(handed.count(), 2) << "the same store again is no change";
}

TEST(ReviewStateOpen, AReviewThatCannotBeBuiltLeavesTheStoredEditsAlone)
{
    ProjectFolder folder;
    const QByteArray stored = "{\"schema\": 1, \"cuts\": [], \"restores\": [], \"boundary_overrides\": []}";
    // The folder gets stored edits but neither probe nor transcript, so there is nothing to build
    // from. open() still reports success and leaves an empty state.
    folder.putText("review_edits.json", stored);
    auto state = std::make_unique<ReviewState>();
    ASSERT_TRUE(await(ReviewOpening::open(state.get(), folder.pipeline(), kProject)));
    EXPECT_TRUE(state->document().transcript().words().isEmpty());
    // With no file to write to, the schedule, the flush and the teardown below all come to
    // nothing. Had the store been set, the edits of an empty transcript would replace the user's
    // stored ones.
    EXPECT_FALSE(state->savedEdits().editsStore().url);
    state->savedEdits().scheduleEditsWrite();
    state->savedEdits().flushEdits();
    state.reset();
    EXPECT_EQ(readFile(folder.path("review_edits.json")), stored);
}

TEST(ReviewStateOpen, ACancelledOpenWritesNothing)
{
    ProjectFolder folder;
    writeReviewFolder(folder);
    ReviewState state;
    // Cancelled while the review is built (the check comes after the build).
    CancellationSource cancel;
    cancel.cancel();
    EXPECT_FALSE(await(ReviewOpening::open(&state, folder.pipeline(), kProject, cancel.token())));
    EXPECT_TRUE(state.document().transcript().words().isEmpty());
    // The log and the edits store must stay without a file as well, so that nothing done to this
    // state later reaches the folder.
    EXPECT_FALSE(state.events().eventLog().url);
    EXPECT_FALSE(state.savedEdits().editsStore().url);
}

TEST(ReviewStateOpen, EditsRoundTripThroughTheFileAndTheReview)
{
    ProjectFolder folder;
    writeReviewFolder(folder);
    ReviewEdits before;
    {
        ReviewState state;
        ASSERT_TRUE(await(ReviewOpening::open(&state, folder.pipeline(), kProject)));
        const Transcript& t = state.document().transcript();
        state.document().setCutReason(CutReason::manual, {wordAt(t, "A", 1).id, wordAt(t, "B", 0).id},
                                      ReviewEvent::Source::user);
        // The word is looked up again in the transcript as it stands after the cut. Its end moves
        // from 4.5 to 4.7, still well within the 20 s clip.
        ASSERT_TRUE(state.document().setBoundaryOverride(wordAt(state.document().transcript(), "A", 4),
                                                         ReviewEdits::BoundaryOverride::Edge::out, 4.7));
        // From 3.5 to 3.9 lies inside the silence between 3.4 and 4.0, so this cut touches no
        // word.
        ASSERT_TRUE(state.wordlessCuts().addWordlessCut(WordlessCut{s("A"), 3.5, 3.9}, QUuid::createUuid()));
        ASSERT_TRUE(state.document().reorderClips({s("B"), s("A")}));
        before = state.savedEdits().currentEdits();
        // The two words cut are in different clips, so they cannot join and must give two spans.
        ASSERT_EQ(before.cuts.size(), 2u);
        ASSERT_EQ(before.boundaryOverrides.size(), 1u);
        ASSERT_TRUE(before.wordlessCuts);
        ASSERT_TRUE(before.clipOrder);
    } // torn down within the save delay: the edits are flushed

    ReviewState reopened;
    ASSERT_TRUE(await(ReviewOpening::open(&reopened, folder.pipeline(), kProject)));
    // Compared whole, fingerprints included, unlike in the table of differences above.
    EXPECT_EQ(reopened.savedEdits().currentEdits(), before);
    EXPECT_EQ(reopened.document().clipOrder(), (std::vector<QString>{s("B"), s("A")}));
    EXPECT_EQ(wordAt(reopened.document().transcript(), "A", 1).cutReason, CutReason::manual);
    // localEnd is counted in the clip's own time, so it is still 4.7 although B now comes before
    // A.
    EXPECT_DOUBLE_EQ(wordAt(reopened.document().transcript(), "A", 4).localEnd, 4.7);
    EXPECT_FALSE(reopened.document().canUndo());
}

TEST(ReviewStateSavedEdits, SuggestionMarksFollowTheStoredEdits)
{
    const auto f = twoClips();
    ReviewState state;
    C4Suggestions::Suggestion retake;
    retake.id = s("r1");
    retake.kind = C4Suggestions::Kind::retake;
    retake.clipID = s("A");
    retake.wordStart = 2; // "today we"
    retake.wordEnd = 4;
    // Loaded before there is a transcript; once replace() brings the words, the suggestion must
    // count as open.
    state.suggestions().loadSuggestions({retake}, SuggestionStore{});
    state.replace(f.transcript, f.media, std::nullopt);
    ASSERT_EQ(state.suggestions().openSuggestions().size(), 1u);

    // The user had cut both words: the suggestion marks nothing any more.
    ReviewEdits stored;
    // The same two words that the suggestion covers, with the same exclusive end at 4.
    stored.cuts = {span("A", 2, 4)};
    state.loadEdits(stored, {}, {}, ReviewEditsStore{}, std::nullopt);
    EXPECT_TRUE(state.suggestions().openSuggestions().empty());
    EXPECT_TRUE(state.suggestions().suggestionMarks().isEmpty());
}

TEST(ReviewStateCore, CachesFollowATranscriptReplacedByAReorder)
{
    // A new transcript value counts its revisions afresh, so its revision can
    // equal the old one's: caches keyed by revision must not serve it.
    const auto f = twoClips();
    ReviewState state;
    state.replace(f.transcript, f.media, std::nullopt);
    // Reading the starts now also fills any cache kept for them. Without this call the later read
    // could not show a stale one.
    const QList<double> before = state.selection().playheadWordStarts();
    ASSERT_TRUE(state.document().reorderClips({s("B"), s("A")}));
    const QList<double> after = state.selection().playheadWordStarts();
    QList<double> expected;
    for (const auto& w : state.document().transcript().words())
        if (!w.cutReason && !w.isHiddenTrim) expected.append(w.start);
    // The starts are expected in ascending order, whatever order the words come in.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(after, expected);
    // Makes sure the reorder really moved the words; if the starts had stayed the same, a stale
    // cache would pass the check above.
    EXPECT_NE(after, before);
}
