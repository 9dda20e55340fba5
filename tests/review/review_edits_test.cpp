/*
 * Checks how a reviewer's cuts, restores and edge moves are recorded against the machine's result,
 * stored as JSON and put back on a later build of the transcript. Hand-written entries go through
 * build(), which yields a transcript and the machine's reasons by word id; diff turns these into
 * spans of clip name and index, the store saves them, and apply replays them on a build whose word
 * ids are new. Clip name and index are therefore the link between builds, and results are compared
 * by position. Edge moves are tested separately on a fixed six-word clip, once with the strict
 * checks and once with the looser ones used for stored overrides. Files are written only inside
 * temporary folders.
 */
#include "review/review_edits.h"

#include "model/atomic_write.h"
#include "review/project_workspace.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <limits>

using namespace kavri;
using kavri::test::readFile;
using kavri::test::s;

namespace {

using Edge = ReviewEdits::BoundaryOverride::Edge;
using EditSpan = ReviewEdits::Span;
using Override = ReviewEdits::BoundaryOverride;

using CutReason::filler;
using CutReason::manual;
using CutReason::silence;

// One entry of a hand-made review: a word of a clip with the machine's reason
// and the reason it has now. A `token` is the marker of a cut between words,
// which has no address.
struct Entry {
    // The clip name also decides the paragraph and the index: build() numbers entries per clip, in
    // the order they are listed.
    QString clip;
    // Empty means the machine kept the word. Empty in `now` means the word is kept at present, so
    // a machine reason with an empty `now` is a restore.
    std::optional<CutReason> machine;
    std::optional<CutReason> now;
    bool token = false;
    // A pause takes a clip index like a word does, but gets no word index. A token takes neither.
    bool pause = false;
};

// With no reasons the word is kept by both sides. One reason, as in w("A", silence), is a word the
// machine cut and the user restored; w("A", {}, manual) is the user's own cut.
Entry w(const char* clip, std::optional<CutReason> machine = {}, std::optional<CutReason> now = {})
{
    return {s(clip), machine, now};
}
// The reason given here is only for show: build() sets manual on a token whatever `now` holds, in
// both kinds of build.
Entry token(const char* clip) { return {s(clip), {}, manual, true}; }
Entry pause(const char* clip, std::optional<CutReason> machine = {}, std::optional<CutReason> now = {})
{
    return {s(clip), machine, now, false, true};
}

// The baseline belongs to the transcript next to it, since its keys are that build's word ids. It
// lists only words the machine cut; an id that is not found means the machine kept the word.
struct Build {
    Transcript transcript;
    QHash<QUuid, CutReason> baseline;
};

// Lays the entries out 0.5 s apart, one paragraph per run of a clip, with
// fresh word ids as every real build has. `edited` picks the current reasons
// over the machine's.
Build build(const std::vector<Entry>& entries, bool edited)
{
    Build out;
    // One source per clip name, so a clip that comes back after another one reuses its source
    // while still starting a new paragraph.
    QHash<QString, QUuid> sourceOf;
    // The count runs on across paragraphs and skips markers: word, token, word of one clip get 0,
    // -1 and 1.
    QHash<QString, qint64> nextIndex;
    QList<SourceFile> sources;
    QList<TranscriptParagraph> paragraphs;
    double t = 0;
    for (const auto& e : entries) {
        if (!sourceOf.contains(e.clip)) {
            sourceOf.insert(e.clip, QUuid::createUuid());
            sources.append(SourceFile{sourceOf.value(e.clip), e.clip + s(".mov"), sources.size(), std::nullopt,
                                      SourceKind::video});
        }
        // Reading the front word is valid because a paragraph is appended only when a word is
        // about to be put into it in the same pass.
        if (paragraphs.isEmpty() || paragraphs.back().words.front().clipID != e.clip)
            paragraphs.append(TranscriptParagraph{QUuid::createUuid(), sourceOf.value(e.clip), {}});
        TranscriptWord word;
        word.id = QUuid::createUuid();
        word.text = e.token ? s("[user cut]") : s("w");
        // Transcript, clip and raw times are all the same running value and do not start again per
        // clip. The tests built on this compare indices and reasons, not times.
        word.start = word.localStart = word.rawStart = t;
        word.end = word.localEnd = word.rawEnd = t + 0.5;
        word.sourceID = sourceOf.value(e.clip);
        word.clipID = e.clip;
        // A marker must not use up an index, or the words after it would shift and stored spans
        // would hit the wrong words.
        word.clipIndex = e.token ? -1 : nextIndex[e.clip]++;
        // The word index copies the clip index, so it has a hole where a pause stands: word,
        // pause, word gives word indices 0 and 2.
        if (!e.token && !e.pause) word.wordIndex = word.clipIndex;
        word.isPauseToken = e.pause;
        // A marker of a cut between words is re-inserted cut in every build.
        word.cutReason = e.token ? std::optional(manual) : (edited ? e.now : e.machine);
        word.isUserCut = e.token;
        // Filled from the machine's reason even when `edited` is set; that gap between baseline
        // and current reason is what diff has to find.
        if (e.machine && !e.token) out.baseline.insert(word.id, *e.machine);
        paragraphs.back().words.append(word);
        t += 0.5;
    }
    out.transcript = Transcript(sources, paragraphs);
    return out;
}

// Reasons in transcript order, without ids, so that two builds of the same entries can be compared
// although their ids differ.
std::vector<std::optional<CutReason>> reasons(const Transcript& t)
{
    std::vector<std::optional<CutReason>> out;
    for (const auto& word : t.words()) out.push_back(word.cutReason);
    return out;
}

// ---- diff ----------------------------------------------------------------

struct DiffCase {
    // Also becomes part of the test's name, so it has to be unique and made of letters, digits or
    // underscores.
    const char* name;
    std::vector<Entry> entries;
    // Spans are half-open: {A, 3, 6} covers the indices 3, 4 and 5.
    std::vector<EditSpan> cuts;
    std::vector<EditSpan> restores;
};

class ReviewEditsDiff : public ::testing::TestWithParam<DiffCase> {};

// Only the spans vary between the cases; overrides, clip order, wordless cuts and job id are left
// out so that nothing else can affect the result.
TEST_P(ReviewEditsDiff, RecordsRunsOfEqualEdits)
{
    const auto& c = GetParam();
    const auto b = build(c.entries, true);
    const auto edits = ReviewEdits::diff(b.transcript, b.baseline, {}, std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(edits.schema, 1);
    EXPECT_EQ(edits.cuts, c.cuts);
    EXPECT_EQ(edits.restores, c.restores);
}

// A span grows while clip, kind of edit and reason stay the same and the indices follow on. A
// marker has no index, so cuts at 0 and 1 around it join to [0, 2); a kept pause holds index 1, so
// the cuts at 0 and 2 stay apart. Restores carry no reason, which is why a silence and a filler
// restored side by side make one span [1, 3). Changing the machine's reason counts as a cut with
// the new reason, while a reason equal to the machine's is no edit at all.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReviewEditsDiff,
    ::testing::Values(
        DiffCase{"Unedited", {w("A"), w("A", silence, silence), w("A")}, {}, {}},
        DiffCase{"RunOfThree",
                 {w("A"), w("A"), w("A"), w("A", {}, filler), w("A", {}, filler), w("A", {}, filler), w("A")},
                 {{s("A"), 3, 6, filler}},
                 {}},
        DiffCase{"GapSplits",
                 {w("A"), w("A"), w("A"), w("A", {}, manual), w("A"), w("A", {}, manual)},
                 {{s("A"), 3, 4, manual}, {s("A"), 5, 6, manual}},
                 {}},
        DiffCase{"ReasonChangeSplits",
                 {w("A"), w("A"), w("A"), w("A", {}, filler), w("A", {}, manual)},
                 {{s("A"), 3, 4, filler}, {s("A"), 4, 5, manual}},
                 {}},
        DiffCase{"OtherReasonThanMachine", {w("A", silence, filler)}, {{s("A"), 0, 1, filler}}, {}},
        DiffCase{"RestoreHasNoReason", {w("A"), w("A", silence), w("A", filler)}, {}, {{s("A"), 1, 3, std::nullopt}}},
        DiffCase{"TokenBetweenDoesNotSplit",
                 {w("A", {}, manual), token("A"), w("A", {}, manual)},
                 {{s("A"), 0, 2, manual}},
                 {}},
        DiffCase{"KeptPauseSplits",
                 {w("A", {}, manual), pause("A"), w("A", {}, manual)},
                 {{s("A"), 0, 1, manual}, {s("A"), 2, 3, manual}},
                 {}},
        DiffCase{"ClipChangeSplits",
                 {w("B", {}, manual), w("A", {}, manual), w("A", {}, manual)},
                 {{s("B"), 0, 1, manual}, {s("A"), 0, 2, manual}},
                 {}},
        DiffCase{"CutsAndRestoresMergeApart",
                 {w("A", {}, manual), w("A", silence), w("A", {}, manual), w("A", silence)},
                 {{s("A"), 0, 1, manual}, {s("A"), 2, 3, manual}},
                 {{s("A"), 1, 2, std::nullopt}, {s("A"), 3, 4, std::nullopt}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReviewEditsDiffTest, SortsOverridesAndPassesTheRestThrough)
{
    const auto b = build({w("A")}, true);
    // Given out of order on purpose. The result is sorted by clip, then word index, then in before
    // out, so the two records for b at index 2 swap places.
    const std::vector<Override> given{{s("b"), 2, Edge::out, 1.0},
                                      {s("a"), 7, Edge::out, 2.0},
                                      {s("b"), 2, Edge::in, 0.5},
                                      {s("a"), 3, Edge::in, 0.1}};
    // Not alphabetical, so sorting this list by mistake would show: unlike the overrides, the clip
    // order is itself the user's edit.
    const std::vector<QString> order{s("b"), s("a")};
    const std::vector<WordlessCut> wordless{{s("a"), 1.0, 1.2}};
    const auto edits = ReviewEdits::diff(b.transcript, b.baseline, given, order, wordless, s("job-1"));
    const std::vector<Override> sorted{{s("a"), 3, Edge::in, 0.1},
                                       {s("a"), 7, Edge::out, 2.0},
                                       {s("b"), 2, Edge::in, 0.5},
                                       {s("b"), 2, Edge::out, 1.0}};
    EXPECT_EQ(edits.boundaryOverrides, sorted);
    EXPECT_EQ(edits.clipOrder, order);
    EXPECT_EQ(edits.wordlessCuts, wordless);
    EXPECT_EQ(edits.jobID, s("job-1"));

    // Values not given stay absent instead of turning into empty ones; for the clip order the
    // stored form tells the two apart.
    const auto bare = ReviewEdits::diff(b.transcript, b.baseline, {}, std::nullopt, std::nullopt, std::nullopt);
    EXPECT_FALSE(bare.clipOrder);
    EXPECT_FALSE(bare.wordlessCuts);
    EXPECT_FALSE(bare.jobID);
}

// ---- stored form and round trip ------------------------------------------

TEST(ReviewEditsStoreTest, DiffSaveLoadApplyRestoresTheEditsOnANewBuild)
{
    // Indices count per clip. In B, 0 is a restore, 1 a changed reason, 2 untouched, and 3 and 4
    // are cuts on both sides of a marker. In A, 0 is a machine cut left alone, 1 a restore, 2 a
    // new cut and 3 a restored pause.
    const std::vector<Entry> review{
        w("B", silence),
        w("B", silence, filler),
        w("B"),
        w("B", {}, manual),
        token("B"),
        w("B", {}, manual),
        w("A", filler, filler),
        w("A", CutReason::retake),
        w("A", {}, CutReason::offScript),
        pause("A", silence),
    };
    const auto edited = build(review, true);
    // Neither this nor the wordless cut shows up in the word reasons compared at the end; their
    // round trip is covered by comparing the loaded edits with the saved ones.
    const std::vector<Override> overrides{{s("A"), 1, Edge::out, 4.25}};
    const std::vector<WordlessCut> wordless{{s("B"), 1.5, 1.75}};
    const auto edits = ReviewEdits::diff(edited.transcript, edited.baseline, overrides,
                                         std::vector<QString>{s("A"), s("B")}, wordless, s("job/7"));

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(s("review_edits.json"));
    ReviewEditsStore{QUrl::fromLocalFile(path)}.save(edits);
    const QByteArray bytes = readFile(path);
    ASSERT_FALSE(bytes.isEmpty());
    EXPECT_TRUE(bytes.contains("\"job/7\"")) << "slashes are written as they are";

    // Decoded from the bytes on disk, so the comparison covers encoding, writing and decoding
    // together.
    const auto loaded = ReviewEdits::decoder().decode<ReviewEdits>(bytes);
    EXPECT_EQ(loaded, edits);

    // The same words with new ids and only the machine's reasons, as after a rebuild. Matching can
    // succeed only through clip name and index.
    auto fresh = build(review, false);
    // No notes means that the words in the stored spans were all found in this build.
    EXPECT_TRUE(loaded.apply(fresh.transcript).isEmpty());
    EXPECT_EQ(reasons(fresh.transcript), reasons(edited.transcript));
}

// Pins the key names, since files already saved depend on them. QJsonObject returns its keys
// sorted, so the expected lists are alphabetical and not in writing order.
TEST(ReviewEditsStoreTest, StoredKeys)
{
    ReviewEdits edits;
    edits.cuts = {{s("A"), 3, 6, filler}};
    edits.restores = {{s("A"), 8, 9, std::nullopt}};
    edits.boundaryOverrides = {{s("A"), 3, Edge::in, 1.5}};
    // Present but empty: it must be written as an empty array, whereas the job id, which is not
    // set, must leave no key behind.
    edits.clipOrder = std::vector<QString>{};
    edits.wordlessCuts = std::vector<WordlessCut>{{s("A"), 2.0, 2.5}};
    const auto o = test::parseJson(ReviewEdits::encoder().encode(edits)).toObject();
    EXPECT_EQ(o.keys(), (QStringList{s("boundary_overrides"), s("clip_order"), s("cuts"), s("restores"), s("schema"),
                                     s("wordless_cuts")}));
    EXPECT_EQ(o.value(s("clip_order")), QJsonArray());
    EXPECT_EQ(o.value(s("cuts")).toArray().at(0).toObject().keys(),
              (QStringList{s("clip"), s("reason"), s("word_end"), s("word_start")}));
    EXPECT_EQ(o.value(s("cuts")).toArray().at(0).toObject().value(s("reason")), s("filler"));
    // A restore has no reason, and the key is then left out, not written as null.
    EXPECT_EQ(o.value(s("restores")).toArray().at(0).toObject().keys(),
              (QStringList{s("clip"), s("word_end"), s("word_start")}));
    const auto ov = o.value(s("boundary_overrides")).toArray().at(0).toObject();
    EXPECT_EQ(ov.keys(), (QStringList{s("clip"), s("edge"), s("seconds"), s("word_index")}));
    EXPECT_EQ(ov.value(s("edge")), s("in"));
    EXPECT_EQ(o.value(s("wordless_cuts")).toArray().at(0).toObject().keys(),
              (QStringList{s("clip"), s("end_s"), s("start_s")}));
}

// The schema and the three lists are required even when empty, while unknown keys are ignored. One
// bad record, such as a span without its end, an edge other than in or out, or an unknown reason,
// makes the whole document fail; it is not skipped by itself.
TEST(ReviewEditsStoreTest, Decoding)
{
    struct Case {
        const char* json;
        bool decodes;
    };
    const Case cases[] = {
        {R"({"schema":1,"cuts":[],"restores":[],"boundary_overrides":[]})", true},
        {R"({"schema":1,"cuts":[],"restores":[],"boundary_overrides":[],"extra":true})", true},
        {R"({"schema":1,"cuts":[],"restores":[]})", false},
        {R"({"cuts":[],"restores":[],"boundary_overrides":[]})", false},
        {R"({"schema":1,"cuts":[{"clip":"A","word_start":0}],"restores":[],"boundary_overrides":[]})", false},
        {R"({"schema":1,"cuts":[],"restores":[],"boundary_overrides":[{"clip":"A","word_index":0,"edge":"up","seconds":1}]})",
         false},
        {R"({"schema":1,"cuts":[],"restores":[],"boundary_overrides":[{"clip":"A","word_index":0,"edge":"out"}]})",
         false},
        {R"({"schema":1,"cuts":[{"clip":"A","word_start":0,"word_end":1,"reason":"bored"}],"restores":[],"boundary_overrides":[]})",
         false},
    };
    for (const auto& c : cases) {
        bool ok = true;
        // Only a decode error counts as a refusal. Another exception type would leave the loop and
        // fail the test.
        try {
            const auto e = ReviewEdits::decoder().decode<ReviewEdits>(QByteArray(c.json));
            // Reached only for documents that decode; none of those carries the optional keys, so
            // the three fields must come back unset.
            EXPECT_FALSE(e.jobID);
            EXPECT_FALSE(e.clipOrder);
            EXPECT_FALSE(e.wordlessCuts);
        } catch (const json::DecodeError&) {
            ok = false;
        }
        EXPECT_EQ(ok, c.decodes) << c.json;
    }
}

TEST(ReviewEditsStoreTest, EmptyDifferenceDeletesTheFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(s("review_edits.json"));
    const ReviewEditsStore store{QUrl::fromLocalFile(path)};
    // A file has to exist first, or the deletion below would prove nothing.
    ReviewEdits edits;
    edits.cuts = {{s("A"), 0, 1, manual}};
    store.save(edits);
    ASSERT_TRUE(QFile::exists(path));

    // Only a job id: still empty. So is an empty clip order or wordless list.
    ReviewEdits empty;
    empty.jobID = s("job-1");
    empty.clipOrder = std::vector<QString>{};
    empty.wordlessCuts = std::vector<WordlessCut>{};
    store.save(empty);
    EXPECT_FALSE(QFile::exists(path));
    store.save(empty); // nothing to delete: no complaint
    EXPECT_FALSE(QFile::exists(path));

    // Edits cancelling out give the empty difference as well.
    const auto b = build({w("A", silence, silence), w("A")}, true);
    EXPECT_TRUE(ReviewEdits::diff(b.transcript, b.baseline, {}, std::nullopt, std::nullopt, s("j")).isEmpty());
}

// A store made without a URL has nowhere to write. Both paths are tried, the empty edits that
// would delete a file and the real ones that would write it, and a file under the usual name has
// to survive both.
TEST(ReviewEditsStoreTest, StoreWithoutLocationTouchesNothing)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(s("review_edits.json"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("keep");
    f.close();
    ReviewEditsStore{}.save(ReviewEdits{});
    ReviewEdits edits;
    edits.cuts = {{s("A"), 0, 1, manual}};
    ReviewEditsStore{}.save(edits);
    EXPECT_EQ(readFile(path), QByteArray("keep"));
}

// Failures come in three kinds: edits that cannot be encoded are given up without an exception, a
// missing folder throws FolderGone, and a failed write in an existing folder throws
// FileWriteError. Where an earlier file exists, its bytes must not change.
TEST(ReviewEditsStoreTest, UnwritableLocationKeepsTheEarlierFileAndSaysWhy)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(s("review_edits.json"));
    const ReviewEditsStore store{QUrl::fromLocalFile(path)};
    ReviewEdits edits;
    edits.cuts = {{s("A"), 0, 1, manual}};
    store.save(edits);
    const QByteArray before = readFile(path);

    ReviewEdits bad = edits;
    // JSON has no way to write NaN, so encoding fails before the file is touched.
    bad.boundaryOverrides = {{s("A"), 0, Edge::in, std::numeric_limits<double>::quiet_NaN()}};
    EXPECT_NO_THROW(store.save(bad)); // cannot be encoded
    EXPECT_EQ(readFile(path), before);

    // A file where the folder should be: the project's folder is gone.
    const ReviewEditsStore blocked{QUrl::fromLocalFile(path + s("/inner/review_edits.json"))};
    EXPECT_THROW(blocked.save(edits), ProjectWorkspace::FolderGone);
    EXPECT_EQ(readFile(path), before);

    // A folder removed on disk is not made again for the edits alone.
    const QString removed = dir.filePath(s("PROJECT"));
    EXPECT_THROW(ReviewEditsStore{QUrl::fromLocalFile(removed + s("/review_edits.json"))}.save(edits),
                 ProjectWorkspace::FolderGone);
    // Throwing is not enough: the save must not have created the folder on its way to the error.
    EXPECT_FALSE(QFileInfo::exists(removed));

    // A name that cannot be written, in a folder that is there.
    ASSERT_TRUE(QDir().mkpath(dir.filePath(s("taken/review_edits.json"))));
    EXPECT_THROW(ReviewEditsStore{QUrl::fromLocalFile(dir.filePath(s("taken/review_edits.json")))}.save(edits),
                 FileWriteError);
}

// ---- apply ---------------------------------------------------------------

TEST(ReviewEditsApplyTest, RestoresBeforeCutsAndCutsWithoutReasonAreManual)
{
    // Word 1 is in both the restore [0, 2) and the cut [1, 2). Restoring first clears words 0 and
    // 1 and the cut then sets word 1 to filler; the other way round it would end up kept.
    auto b = build({w("A", silence), w("A", silence), w("A")}, false);
    ReviewEdits edits;
    edits.restores = {{s("A"), 0, 2, filler}}; // a stray reason on a restore is ignored
    edits.cuts = {{s("A"), 1, 2, filler}, {s("A"), 2, 3, std::nullopt}};
    EXPECT_TRUE(edits.apply(b.transcript).isEmpty());
    EXPECT_EQ(reasons(b.transcript), (std::vector<std::optional<CutReason>>{std::nullopt, filler, manual}));
}

// The note counts the indices of the span that the clip does not have: [0, 3) on a clip of two
// words cuts both and reports 1. An empty span is silently fine, while a reversed one is reported
// and changes nothing.
TEST(ReviewEditsApplyTest, WordsMissingFromTheBuildGiveOneNotePerSpan)
{
    struct Case {
        const char* name;
        EditSpan span;
        std::vector<std::optional<CutReason>> result;
        QStringList notes;
    };
    const auto cutAll = std::vector<std::optional<CutReason>>{filler, filler, std::nullopt};
    // From 0 to this end there are 9223372036854775807 indices; less the two words found, the note
    // says 9223372036854775805.
    const qint64 big = std::numeric_limits<qint64>::max();
    // From the smallest to the largest value the length is 18446744073709551615, more than a
    // signed 64-bit integer holds, so the count needs unsigned arithmetic. Less the two words
    // found, that gives the 18446744073709551613 in the note.
    const qint64 small = std::numeric_limits<qint64>::min();
    const Case cases[] = {
        {"PastTheEnd",
         {s("a1b2"), 0, 3, filler},
         cutAll,
         {s("review_edits: 1 word(s) of a1b2[0..<3] are not in this build — skipped")}},
        {"UnknownClip",
         {s("zz"), 40, 45, filler},
         {std::nullopt, std::nullopt, std::nullopt},
         {s("review_edits: 5 word(s) of zz[40..<45] are not in this build — skipped")}},
        {"Reversed",
         {s("a1b2"), 2, 0, filler},
         {std::nullopt, std::nullopt, std::nullopt},
         {s("review_edits: a1b2[2..<0] is reversed — kept as stored")}},
        {"Empty", {s("a1b2"), 1, 1, filler}, {std::nullopt, std::nullopt, std::nullopt}, {}},
        {"NegativeStart",
         {s("a1b2"), -2, 1, filler},
         {filler, std::nullopt, std::nullopt},
         {s("review_edits: 2 word(s) of a1b2[-2..<1] are not in this build — skipped")}},
        // A corrupt file must neither hang nor overrun: only the clip's own
        // indices are walked.
        {"HugeEnd",
         {s("a1b2"), 0, big, filler},
         cutAll,
         {s("review_edits: 9223372036854775805 word(s) of a1b2[0..<9223372036854775807] are not in this build — "
            "skipped")}},
        {"WholeRange",
         {s("a1b2"), small, big, filler},
         cutAll,
         {s("review_edits: 18446744073709551613 word(s) of a1b2[-9223372036854775808..<9223372036854775807] are "
            "not in this build — skipped")}},
    };
    for (const auto& c : cases) {
        // Built anew per case because apply changes the transcript in place. The third word, index
        // 0 of another clip, must stay kept throughout, which shows that spans match on the clip
        // and not on the index alone.
        auto b = build({w("a1b2"), w("a1b2"), w("other")}, false);
        ReviewEdits edits;
        edits.cuts = {c.span};
        const auto notes = edits.apply(b.transcript);
        EXPECT_EQ(notes, c.notes) << c.name;
        EXPECT_EQ(reasons(b.transcript), c.result) << c.name;
    }
}

TEST(ReviewEditsApplyTest, HugeStoredEndReadFromAFileIsClamped)
{
    // Here the large end comes through the JSON reader. The span [1, 4000000000000000) has
    // 3999999999999999 indices and one of them exists, leaving 3999999999999998 in the note. The
    // record has no reason, so word 1 is cut as manual.
    auto b = build({w("A"), w("A")}, false);
    const auto edits = ReviewEdits::decoder().decode<ReviewEdits>(
        R"({"schema":1,"cuts":[{"clip":"A","word_start":1,"word_end":4000000000000000}],"restores":[],"boundary_overrides":[]})");
    const auto notes = edits.apply(b.transcript);
    ASSERT_EQ(notes.size(), 1);
    EXPECT_TRUE(notes[0].startsWith(s("review_edits: 3999999999999998 word(s) of A[1..<4000000000000000]")))
        << notes[0].toStdString();
    EXPECT_EQ(reasons(b.transcript), (std::vector<std::optional<CutReason>>{std::nullopt, manual}));
}

TEST(ReviewEditsApplyTest, TokensAreNeverAddressed)
{
    // The marker's own clip index is -1, which the restore [-1, 0) names exactly. It must still
    // count as missing and leave the marker cut, and the cut over [0, 2) must not change the
    // marker's manual to filler either.
    auto b = build({w("A"), token("A"), w("A")}, false);
    // The marker stays as it was; the words at indices 0 and 1 are cut.
    ReviewEdits edits;
    edits.cuts = {{s("A"), 0, 2, filler}};
    edits.restores = {{s("A"), -1, 0, std::nullopt}};
    const auto notes = edits.apply(b.transcript);
    EXPECT_EQ(notes, QStringList{s("review_edits: 1 word(s) of A[-1..<0] are not in this build — skipped")});
    EXPECT_EQ(reasons(b.transcript), (std::vector<std::optional<CutReason>>{filler, manual, filler}));
}

// ---- boundary overrides --------------------------------------------------

// Words of clip "a1b2" in clip seconds: 0 kept 0.5–1.0, 1 kept 2.17–3.0,
// 2 cut 3.0–3.05, 3 kept 3.1–3.6, 4 kept 3.6–3.605 (too short to move its out
// edge past word 5), 5 kept 3.608–4.0.
QList<TranscriptWord> clipWords()
{
    // Word 4 is 0.005 s long. An edge must leave the word at least 0.01 s, so its out edge could
    // go no lower than 3.61, yet the next kept word starts at 3.608: no allowed position is left.
    // Word 2 is cut, so it does not limit word 1, whose out edge may go up to 3.1.
    const struct {
        double a, b;
        std::optional<CutReason> r;
    } spec[] = {{0.5, 1.0, {}}, {2.17, 3.0, {}},  {3.0, 3.05, silence},
                {3.1, 3.6, {}}, {3.6, 3.605, {}}, {3.608, 4.0, {}}};
    QList<TranscriptWord> out;
    qint64 i = 0;
    for (const auto& x : spec) {
        TranscriptWord word;
        // Fixed ids, unlike in build(), so that two calls give equal lists and a test can compare
        // against a new copy to see that nothing changed.
        word.id = QUuid(uint(i + 1), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
        word.localStart = word.rawStart = x.a;
        word.localEnd = word.rawEnd = x.b;
        // The clip begins at 100 s in the transcript, which is the offset the tests pass in. A
        // moved edge has to change both times by that relation.
        word.start = 100 + x.a;
        word.end = 100 + x.b;
        word.clipID = s("a1b2");
        word.clipIndex = i;
        word.wordIndex = i++;
        word.cutReason = x.r;
        out.append(word);
    }
    return out;
}

// The edge text closes the bracket opened here: "1].out" gives "boundary a1b2[1].out dropped".
QString dropped(const char* edge, const char* why)
{
    return s("review_edits: boundary a1b2[") + s(edge) + s(" dropped — ") + s(why);
}

// The strict check: an out edge lies between the word's own start plus 0.01 s and the start of the
// next kept word, both ends included. Refused records are dropped with a note, except that records
// of another clip are passed over without one.
TEST(ReviewEditsBoundaryTest, ChecksEachOverride)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        std::vector<Override> given;
        std::vector<Override> applied;
        QStringList notes;
    };
    const Override outOfRange{s("a1b2"), 1, Edge::out, 3.25};
    // Written as a sum because the bound is computed that way; the literal 2.18 need not be the
    // same double and could fall just below it.
    const Override lowest{s("a1b2"), 1, Edge::out, 2.17 + 0.01}; // the lower bound as computed
    const Override highest{s("a1b2"), 1, Edge::out, 3.1};
    // The first record for a word's edge claims it even when it is dropped, so in
    // DuplicateAfterDropped the valid 2.18 that follows is refused as a duplicate. Negative, NaN
    // and infinite seconds are refused as not being times, but negative zero passes because it
    // compares equal to zero.
    const Case cases[] = {
        {"OutsideTheRange", {outOfRange}, {}, {dropped("1].out", "3.250 is outside [2.180, 3.100]")}},
        {"BoundsAreAllowed", {lowest}, {lowest}, {}},
        {"UpperBound", {highest}, {highest}, {}},
        {"DuplicateAfterValid", {lowest, highest}, {lowest}, {dropped("1].out", "duplicate record")}},
        {"DuplicateAfterDropped",
         {outOfRange, lowest},
         {},
         {dropped("1].out", "3.250 is outside [2.180, 3.100]"), dropped("1].out", "duplicate record")}},
        {"IndexBelow", {{s("a1b2"), -1, Edge::in, 1}}, {}, {dropped("-1].in", "no word at that index in this build")}},
        {"IndexPast", {{s("a1b2"), 6, Edge::in, 1}}, {}, {dropped("6].in", "no word at that index in this build")}},
        {"Negative", {{s("a1b2"), 0, Edge::in, -0.5}}, {}, {dropped("0].in", "-0.5 is not a time")}},
        {"NotANumber", {{s("a1b2"), 0, Edge::in, nan}}, {}, {dropped("0].in", "nan is not a time")}},
        {"Infinite", {{s("a1b2"), 0, Edge::in, inf}}, {}, {dropped("0].in", "inf is not a time")}},
        {"NegativeZeroIsZero", {{s("a1b2"), 0, Edge::in, -0.0}}, {{s("a1b2"), 0, Edge::in, -0.0}}, {}},
        {"TooShort",
         {{s("a1b2"), 4, Edge::out, 3.605}},
         {},
         {dropped("4].out", "the word is too short to have two edges")}},
        {"OtherClipIgnored", {{s("zz"), 0, Edge::in, 99}}, {}, {}},
    };
    for (const auto& c : cases) {
        // The function moves edges in the list it is given, so a case must not see the words left
        // by the one before.
        auto words = clipWords();
        const auto result = ReviewEdits::applyBoundaryOverrides(c.given, words, s("a1b2"), 100);
        EXPECT_EQ(result.applied, c.applied) << c.name;
        EXPECT_EQ(result.notes, c.notes) << c.name;
        // One entry per moved word, and no case here moves more than one. A dropped override must
        // not leave an entry.
        EXPECT_EQ(result.pristineBounds.size(), qsizetype(c.applied.empty() ? 0 : 1)) << c.name;
        if (c.applied.empty()) {
            // Compares whole words, so a refused move may not leave even one of the time fields
            // changed.
            EXPECT_EQ(words, clipWords()) << c.name;
        }
    }
}

TEST(ReviewEditsBoundaryTest, BothEdgesOfOneWordInEdgeFirst)
{
    // Edges depend on each other within a word, so the order of checking decides the outcome:
    // 2.905 would fit the untouched range from 2.18, but not once the in edge stands at 2.9.
    auto words = clipWords();
    const auto before = words[1];
    // Given out first: sorted, the in edge moves to 2.9 first, and the out
    // edge is then checked against the range that starts at 2.91.
    const std::vector<Override> given{{s("a1b2"), 1, Edge::out, 2.905}, {s("a1b2"), 1, Edge::in, 2.9}};
    auto result = ReviewEdits::applyBoundaryOverrides(given, words, s("a1b2"), 100);
    EXPECT_EQ(result.applied, (std::vector<Override>{given[1]}));
    EXPECT_EQ(result.notes, QStringList{dropped("1].out", "2.905 is outside [2.910, 3.100]")});
    EXPECT_DOUBLE_EQ(words[1].localStart, 2.9);
    EXPECT_DOUBLE_EQ(words[1].start, 102.9);
    EXPECT_DOUBLE_EQ(words[1].localEnd, 3.0);

    words = clipWords();
    // Both fit: the word before ends at 1.0, so the in edge may go back to 2.0, and 3.08 passes
    // over the cut word 2 but stays below the next kept start at 3.1.
    const std::vector<Override> both{{s("a1b2"), 1, Edge::out, 3.08}, {s("a1b2"), 1, Edge::in, 2.0}};
    result = ReviewEdits::applyBoundaryOverrides(both, words, s("a1b2"), 100);
    EXPECT_EQ(result.applied, (std::vector<Override>{both[1], both[0]}));
    EXPECT_TRUE(result.notes.isEmpty());
    // The bounds from before the first move. Taking them again at the second edge would record the
    // already moved start of 2.0.
    EXPECT_EQ(result.pristineBounds.value(before.id),
              (WordBounds{before.start, before.end, before.localStart, before.localEnd}));
    EXPECT_EQ(result.pristineBounds.size(), 1);
    EXPECT_DOUBLE_EQ(words[1].localStart, 2.0);
    EXPECT_DOUBLE_EQ(words[1].start, 102.0);
    EXPECT_DOUBLE_EQ(words[1].localEnd, 3.08);
    EXPECT_DOUBLE_EQ(words[1].end, 103.08);
    // The raw bounds and the other words stay.
    EXPECT_DOUBLE_EQ(words[1].rawStart, 2.17);
    // Word 2 included, although the moved out edge at 3.08 now lies beyond its whole length:
    // neighbours are not trimmed to make room.
    const auto fresh = clipWords();
    for (qsizetype i : {0, 2, 3, 4, 5}) EXPECT_DOUBLE_EQ(words[i].localStart, fresh[i].localStart);
}

TEST(ReviewEditsBoundaryTest, RestoringStoredOverridesAcceptsEveryStateTheLiveReviewReaches)
{
    // Live, an edge may cross words the user cut and stay there when they are
    // restored, and a word's two edges are each checked against the other as
    // it was then: at reopen only the clip's length and the word's own
    // shortest length bound them.
    struct Case {
        // Used only in the trace of a failure, so unlike the parameterised names it may hold
        // spaces and punctuation.
        const char* name;
        std::vector<Override> given;
        // The latest time an edge may take; without it an out edge has no upper limit.
        std::optional<double> clipDuration;
        std::vector<Override> applied;
        QStringList notes;
        // Edges that a cut between words gives a word, keyed by word index, in then out. An unset
        // side leaves the word's own edge in place.
        QHash<qint64, ReviewEdits::ClosedEdges> closing = {};
        // Overrides that the word has no room for at present. They are neither applied nor
        // dropped, so they come back here without a note.
        std::vector<Override> yielding = {};
    };
    // Goes past the start of word 3 at 3.1, which the strict check would refuse.
    const Override pastNextWord{s("a1b2"), 1, Edge::out, 3.5};
    const Override pastClipEnd{s("a1b2"), 1, Edge::out, 4.5};
    // Starts after the word's old end of 3.0, so it fits only together with the out edge moved to
    // 3.5. Judged against the old end alone it would have no room.
    const Override shiftedIn{s("a1b2"), 1, Edge::in, 3.2};
    const Override shiftedOut{s("a1b2"), 1, Edge::out, 3.5};
    const Override nearEnd{s("a1b2"), 1, Edge::in, 2.9};
    // Only 0.005 s after the in edge at 2.9. The in edge is taken first and applied, and this one
    // yields.
    const Override tooClose{s("a1b2"), 1, Edge::out, 2.905};
    const Override shortWord{s("a1b2"), 4, Edge::out, 3.7};
    // Against the word's own end of 3.0, an in edge at 2.995 leaves less than 0.01 s and yields.
    // With the end given as 3.05 by a cut between words, 3.04 leaves just enough and is applied. A
    // time past the clip's length is dropped with a note, not kept as yielding: 4.5 is outside
    // [2.180, 4.200].
    const Case cases[] = {
        {"past the next kept word", {pastNextWord}, 4.2, {pastNextWord}, {}},
        {"past the clip's end", {pastClipEnd}, 4.2, {}, {dropped("1].out", "4.500 is outside [2.180, 4.200]")}},
        {"no clip length: no end", {pastClipEnd}, std::nullopt, {pastClipEnd}, {}},
        {"both edges past the old end", {shiftedOut, shiftedIn}, 4.2, {shiftedIn, shiftedOut}, {}},
        // A move the word cannot hold stays in force, yielding.
        {"both edges too close: in first", {tooClose, nearEnd}, 4.2, {nearEnd}, {}, {}, {tooClose}},
        {"an in edge past its own end",
         {{s("a1b2"), 1, Edge::in, 2.995}},
         4.2,
         {},
         {},
         {},
         {{s("a1b2"), 1, Edge::in, 2.995}}},
        {"an in edge up to the end a cut between words gives the word",
         {{s("a1b2"), 1, Edge::in, 3.04}},
         4.2,
         {{s("a1b2"), 1, Edge::in, 3.04}},
         {},
         {{1, {std::nullopt, 3.05}}}},
        {"a short word's edge over its neighbour", {shortWord}, 4.2, {shortWord}, {}},
        {"duplicate", {pastNextWord, pastClipEnd}, 4.2, {pastNextWord}, {dropped("1].out", "duplicate record")}},
        {"not a time", {{s("a1b2"), 0, Edge::in, -0.5}}, 4.2, {}, {dropped("0].in", "-0.5 is not a time")}},
        {"no such word",
         {{s("a1b2"), 6, Edge::in, 1}},
         4.2,
         {},
         {dropped("6].in", "no word at that index in this build")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto words = clipWords();
        const auto result =
            ReviewEdits::restoreBoundaryOverrides(c.given, words, s("a1b2"), 100, c.clipDuration, c.closing);
        EXPECT_EQ(result.applied, c.applied);
        EXPECT_EQ(result.yielding, c.yielding);
        EXPECT_EQ(result.notes, c.notes);
        for (const auto& o : c.applied) {
            // The stored index can be used directly as the list position because clipWords()
            // numbers its words from 0 without gaps.
            const auto& w = words[o.wordIndex];
            EXPECT_DOUBLE_EQ(o.edge == Edge::in ? w.localStart : w.localEnd, o.seconds);
            EXPECT_DOUBLE_EQ(o.edge == Edge::in ? w.start : w.end, 100 + o.seconds);
            const auto was = clipWords()[o.wordIndex]; // a copy: the list is a temporary
            // The original bounds are the word's own: where a closing edge of 3.05 was given, the
            // recorded end is still 3.0.
            EXPECT_EQ(result.pristineBounds.value(w.id),
                      (WordBounds{was.start, was.end, was.localStart, was.localEnd}));
        }
    }
}

} // namespace
