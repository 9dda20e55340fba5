// Edits survive reopening: what a live review accepted comes back exactly
// when the project is opened again from its folder, and nothing stored is
// lost by a save.

#include "review/review_opening.h"
#include "review/review_state.h"
#include "review/set_aside.h"
#include "review/waveform_store.h"

#include "support/async_test.h"
#include "support/project_folder.h"
#include "support/review_fixtures.h"
#include "support/review_session_runner.h"
#include "support/test_support.h"
#include "support/three_clip_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <tuple>

using namespace kavri;
using namespace kavri::test;

namespace {

using Edge = ReviewEdits::BoundaryOverride::Edge;

QByteArray readAll(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

// Lines logged on one category while it lives.
class LogCapture {
public:
    explicit LogCapture(const char* category) : m_category(category)
    {
        current() = this;
        m_previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext& context, const QString& message) {
            if (current() && context.category && QByteArray(context.category) == current()->m_category)
                current()->lines.append(message);
        });
    }
    ~LogCapture()
    {
        qInstallMessageHandler(m_previous);
        current() = nullptr;
    }

    QStringList lines;

private:
    static LogCapture*& current()
    {
        static LogCapture* capture = nullptr;
        return capture;
    }
    QByteArray m_category;
    QtMessageHandler m_previous = nullptr;
};

// Opens the folder's project on the state and waits until its waveforms are
// in, so that nothing arrives in the middle of what a test does next.
void open(ReviewState& state, const ProjectFolder& folder)
{
    ASSERT_TRUE(await(ReviewOpening::open(&state, folder.pipeline(), kProject)));
    ASSERT_NE(state.waveforms(), nullptr) << "the opener hands the review its waveform store";
    if (!state.document().media().clips.isEmpty() && state.waveforms()->isLoading()) {
        QSignalSpy loaded(state.waveforms(), &WaveformStore::loadFinished);
        ASSERT_TRUE(loaded.wait(30000));
    }
}

// The same, where the opening says on stderr what it could not use.
void openQuietly(ReviewState& state, const ProjectFolder& folder)
{
    ::testing::internal::CaptureStderr();
    open(state, folder);
    ::testing::internal::GetCapturedStderr();
}

const TranscriptWord& wordAt(const ReviewState& state, const char* clip, qint64 clipIndex)
{
    for (const auto& w : state.document().transcript().words())
        if (w.clipID == QLatin1String(clip) && w.clipIndex == clipIndex) return w;
    static const TranscriptWord none;
    ADD_FAILURE() << clip << "[" << clipIndex << "] missing";
    return none;
}

QSet<QUuid> idsOf(const ReviewState& state, const char* clip, std::initializer_list<qint64> indices)
{
    QSet<QUuid> out;
    for (const qint64 i : indices) out.insert(wordAt(state, clip, i).id);
    return out;
}

// one 1.0–1.4, two 1.5–1.9, three 2.0–2.4, four 2.5–2.9, five 3.3–3.7 (air
// of 0.4 s before "five"); "um" 4.0–4.2 is a machine-cut filler between
// "five" and "six" 4.6–5.0.
void writeWordsFolder(const ProjectFolder& folder)
{
    folder.probe({probeClip("A", 8.0)});
    // Silent: cuts between words take their air less the margins.
    WaveformStore::CacheFile waveforms;
    waveforms.tracks.emplace(s("A"), WaveformStore::encodeTrack(WaveformStore::Envelope(400, 0.0f)));
    folder.put("waveform.json", waveforms, json::propertyEncoder);
    folder.transcript({transcriptClip("A", {{"one", 1.0, 1.4},
                                            {"two", 1.5, 1.9},
                                            {"three", 2.0, 2.4},
                                            {"four", 2.5, 2.9},
                                            {"five", 3.3, 3.7},
                                            {"um", 4.0, 4.2},
                                            {"six", 4.6, 5.0}})});
    C3Cuts::Clip cuts = cleanupClip("A");
    cuts.fillerCuts = {C3Cuts::WordRange{5, 6, 4.0, 4.2, s("um")}};
    folder.cleanup({cuts});
}

// A project of three clips with everything the machine cut puts between
// words, and a click in the wider gaps.
void writeRichFolder(const ProjectFolder& folder)
{
    ThreeClipShape shape;
    shape.gaps = {0.12, 0.5, 0.25, 0.35, 0.2, 0.7, 0.15, 0.4};
    shape.length = [](int i, int c) { return 0.28 + 0.06 * ((i + c) % 3); };
    shape.clicksInWideGaps = true;
    writeThreeClipFolder(folder, shape);
}

// Runs the session on a freshly opened review of the folder, saves, reopens
// the folder on a new review, and tells how the two differ, or whether
// closing the reopened review wrote another file; nothing when they agree.
std::optional<std::string> reopenedDifference(const ProjectFolder& folder,
                                              const std::function<void(ReviewState&)>& session)
{
    ReviewState live;
    open(live, folder);
    session(live);
    if (live.cutAdjustment().isAdjustingCut()) return "the session left an adjustment open";
    live.savedEdits().flushEdits();
    const QByteArray saved = readAll(folder.path("review_edits.json"));

    LogCapture log("kavri.review");
    ReviewState reopened;
    open(reopened, folder);
    if (auto different = difference(observe(reopened), observe(live))) return different;
    if (!log.lines.isEmpty()) return log.lines.join(QLatin1Char('\n')).toStdString();
    if (!(reopened.savedEdits().unappliedEdits() == ReviewEdits{})) return "stored edits were left unapplied";
    reopened.savedEdits().flushEdits();
    if (readAll(folder.path("review_edits.json")) != saved) return "closing the reopened review wrote another file";
    return std::nullopt;
}

bool adjustCutEndingAfter(ReviewState& state, const char* clip, qint64 clipIndex)
{
    const auto cut = state.cutAdjustment().cutStartingAt(wordAt(state, clip, clipIndex).end);
    return cut && state.cutAdjustment().beginAdjustCut(*cut);
}

} // namespace

TEST(ReviewPersistence, WhatTheLiveReviewAcceptedComesBack)
{
    using Session = std::function<void(ReviewState&)>;
    const auto cut = [](ReviewState& st, std::initializer_list<qint64> indices) {
        st.document().setCutReason(CutReason::manual, idsOf(st, "A", indices), ReviewEvent::Source::user);
    };
    const auto restore = [](ReviewState& st, std::initializer_list<qint64> indices) {
        st.document().setCutReason(std::nullopt, idsOf(st, "A", indices), ReviewEvent::Source::user);
    };
    const auto cutSoundBefore = [](ReviewState& st, qint64 index) {
        st.selection().apply({wordAt(st, "A", index).id}, ReviewState::SelectionOrigin::transcript);
        ASSERT_TRUE(st.wordlessCuts().cutWordlessAir(true));
    };
    struct Case {
        const char* name;
        Session session;
    };
    const Case cases[] = {
        // The cut's in side moved over the words the user cut.
        {"an edge moved over words the user cut",
         [&](ReviewState& st) {
             cut(st, {1, 2});
             ASSERT_TRUE(adjustCutEndingAfter(st, "A", 0));
             ASSERT_TRUE(st.cutAdjustment().setAdjustBoundary(CutBoundary::Side::in, 1.7));
             st.cutAdjustment().commitAdjust();
             ASSERT_DOUBLE_EQ(wordAt(st, "A", 0).localEnd, 1.7);
         }},
        {"an edge moved over cut words that were restored afterwards",
         [&](ReviewState& st) {
             cut(st, {1, 2});
             ASSERT_TRUE(adjustCutEndingAfter(st, "A", 0));
             ASSERT_TRUE(st.cutAdjustment().setAdjustBoundary(CutBoundary::Side::in, 2.3));
             st.cutAdjustment().commitAdjust();
             restore(st, {1, 2});
         }},
        // Out edge first, then the in edge past the word's old end: the word
        // shifted to the right over the cut after it.
        {"both edges of one word, the in edge past the old end",
         [&](ReviewState& st) {
             cut(st, {0, 2});
             const auto& two = wordAt(st, "A", 1);
             ASSERT_TRUE(st.cutAdjustment().beginAdjustSegment(CutBoundary::Span{two.start, two.end}));
             ASSERT_TRUE(st.cutAdjustment().setAdjustBoundary(CutBoundary::Side::out, 2.35));
             ASSERT_TRUE(st.cutAdjustment().setAdjustBoundary(CutBoundary::Side::in, 2.0));
             st.cutAdjustment().commitAdjust();
             ASSERT_DOUBLE_EQ(wordAt(st, "A", 1).localStart, 2.0);
         }},
        // The in edge was moved first against an end that a later move
        // pulled in: each move was legal when it was made.
        {"both edges of one word, the out edge pulled in last",
         [&](ReviewState& st) {
             cut(st, {0, 2});
             const auto& two = wordAt(st, "A", 1);
             ASSERT_TRUE(st.cutAdjustment().beginAdjustSegment(CutBoundary::Span{two.start, two.end}));
             ASSERT_TRUE(st.cutAdjustment().setAdjustBoundary(CutBoundary::Side::in, 1.2));
             ASSERT_TRUE(st.cutAdjustment().setAdjustBoundary(CutBoundary::Side::out, 1.3));
             st.cutAdjustment().commitAdjust();
         }},
        // The end of "four" is closed against a cut between words, later
        // than the machine put it; the start moves up to that end.
        {"an edge moved against the end a cut between words gave the word",
         [&](ReviewState& st) {
             cutSoundBefore(st, 4);
             cut(st, {2});
             const auto& four = wordAt(st, "A", 3);
             ASSERT_GT(four.localEnd, 2.9);
             ASSERT_TRUE(st.cutAdjustment().beginAdjustSegment(CutBoundary::Span{four.start, four.end}));
             ASSERT_TRUE(st.cutAdjustment().setAdjustBoundary(CutBoundary::Side::in, 5.0));
             st.cutAdjustment().commitAdjust();
             ASSERT_GT(wordAt(st, "A", 3).localStart, 2.9 - 0.01);
         }},
        // "um" is the machine's filler; restored, it has air after it.
        {"a cut between words beside a restored machine-cut word",
         [&](ReviewState& st) {
             restore(st, {5});
             cutSoundBefore(st, 6);
         }},
        {"a cut between words beside a word the user cut afterwards",
         [&](ReviewState& st) {
             cutSoundBefore(st, 4);
             cut(st, {3});
         }},
        {"a cut between words beside a machine-cut word restored and cut again",
         [&](ReviewState& st) {
             restore(st, {5});
             cutSoundBefore(st, 6);
             ASSERT_TRUE(st.document().cutAllAgain(CutReason::filler));
         }},
        // The end pulled in to just after the start the cut gave the word:
        // without the cut the move no longer fits.
        {"a move that fit only beside a cut between words restored afterwards",
         [&](ReviewState& st) {
             cutSoundBefore(st, 4);
             const TranscriptWord five = wordAt(st, "A", 4);
             ASSERT_TRUE(st.document().setBoundaryOverride(five, BoundaryEdge::out, five.localStart + 0.01));
             ASSERT_TRUE(st.document().restoreAll(CutReason::manual));
             const TranscriptWord& now = wordAt(st, "A", 4);
             ASSERT_GE(now.localEnd - now.localStart, 0.01 - 1e-9);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProjectFolder folder;
        writeWordsFolder(folder);
        const auto different = reopenedDifference(folder, c.session);
        EXPECT_FALSE(different) << c.name << ": " << *different;
    }
}

TEST(ReviewPersistence, TheMovedEdgeOfTheIssueExampleComesBack)
{
    ProjectFolder folder;
    writeWordsFolder(folder);
    {
        ReviewState live;
        open(live, folder);
        live.document().setCutReason(CutReason::manual, idsOf(live, "A", {1, 2}), ReviewEvent::Source::user);
        ASSERT_TRUE(adjustCutEndingAfter(live, "A", 0));
        ASSERT_TRUE(live.cutAdjustment().setAdjustBoundary(CutBoundary::Side::in, 1.7));
        live.cutAdjustment().commitAdjust();
    }
    const auto [bundle, printed] = folder.buildCapturing();
    ASSERT_TRUE(bundle);
    EXPECT_TRUE(printed.isEmpty()) << printed.join(QLatin1Char('\n')).toStdString();
    ASSERT_EQ(bundle->edits.boundaryOverrides.size(), 1u);
    EXPECT_EQ(withoutFingerprints(bundle->edits.boundaryOverrides),
              (std::vector<ReviewEdits::BoundaryOverride>{{s("A"), 0, Edge::out, 1.7}}));

    ReviewState reopened;
    open(reopened, folder);
    EXPECT_DOUBLE_EQ(wordAt(reopened, "A", 0).localEnd, 1.7);
    ASSERT_EQ(reopened.document().boundaryOverrides().size(), 1u);
}

TEST(ReviewPersistence, AnAdjustmentsMovesAreWrittenAsTheyComeDoneAtOnceCancelPutsThemBack)
{
    ProjectFolder folder;
    writeWordsFolder(folder);
    ReviewState live;
    open(live, folder);
    const auto saved = [&] {
        live.savedEdits().flushEdits(); // as the save delay running out, or quitting, would
        return ReviewEdits::decoder().decode<ReviewEdits>(readAll(folder.path("review_edits.json")));
    };
    const ReviewEdits::BoundaryOverride moved{s("A"), 0, Edge::out, 1.7};
    live.document().setCutReason(CutReason::manual, idsOf(live, "A", {1, 2}), ReviewEvent::Source::user);
    ASSERT_TRUE(adjustCutEndingAfter(live, "A", 0));
    ASSERT_TRUE(live.cutAdjustment().setAdjustBoundary(CutBoundary::Side::in, 1.7));
    ASSERT_TRUE(live.savedEdits().hasPendingEditsWrite()) << "the move schedules the save";
    const ReviewEdits during = saved();
    EXPECT_EQ(during.cuts.size(), 1u);
    EXPECT_EQ(withoutFingerprints(during.boundaryOverrides), std::vector{moved})
        << "the moving end is written while it moves";

    live.cutAdjustment().cancelAdjust();
    EXPECT_TRUE(live.savedEdits().hasPendingEditsWrite()) << "the cancel schedules the save";
    EXPECT_TRUE(saved().boundaryOverrides.empty());

    ASSERT_TRUE(adjustCutEndingAfter(live, "A", 0));
    ASSERT_TRUE(live.cutAdjustment().setAdjustBoundary(CutBoundary::Side::in, 1.7));
    live.cutAdjustment().commitAdjust();
    EXPECT_FALSE(live.savedEdits().hasPendingEditsWrite()) << "Done writes at once";
    const ReviewEdits done = ReviewEdits::decoder().decode<ReviewEdits>(readAll(folder.path("review_edits.json")));
    EXPECT_EQ(withoutFingerprints(done.boundaryOverrides), std::vector{moved});
}

TEST(ReviewPersistence, StoredEditsThatCannotBeAppliedStayInTheFile)
{
    ProjectFolder folder;
    writeWordsFolder(folder);
    ReviewEdits stored;
    stored.jobID = s("job-1");
    stored.cuts = {ReviewEdits::Span{s("A"), 0, 1, CutReason::manual}, ReviewEdits::Span{s("Z"), 3, 5, {}},
                   ReviewEdits::Span{s("A"), 6, 9, CutReason::filler}, ReviewEdits::Span{s("A"), 5, 2, {}}};
    stored.restores = {ReviewEdits::Span{s("Z"), 0, 1, {}}, ReviewEdits::Span{s("A"), 4, 1, {}}};
    stored.boundaryOverrides = {
        {s("A"), 3, Edge::out, 2.95}, // applies
        {s("A"), 4, Edge::out, 99.0}, // past the clip's end (8 s)
        {s("A"), 40, Edge::in, 1.0},  // no such word
        {s("Z"), 0, Edge::in, 0.5},   // no such clip
    };
    stored.wordlessCuts = std::vector<WordlessCut>{{s("A"), 3.35, 3.5}, {s("Z"), 1.0, 1.2}};
    stored.clipOrder = std::vector<QString>{s("Z"), s("A")};
    folder.edits(stored);

    LogCapture log("kavri.review");
    ReviewState state;
    open(state, folder);
    EXPECT_EQ(log.lines.size(), 1) << log.lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(wordAt(state, "A", 0).cutReason, CutReason::manual);
    EXPECT_DOUBLE_EQ(wordAt(state, "A", 3).localEnd, 2.95);

    // Opening another project saves this one first: nothing of it is lost.
    ProjectFolder other;
    writeWordsFolder(other);
    open(state, other);
    auto written = ReviewEdits::decoder().decode<ReviewEdits>(readAll(folder.path("review_edits.json")));
    EXPECT_EQ(written.clipOrder, stored.clipOrder);
    EXPECT_EQ(withoutFingerprints(written.boundaryOverrides),
              (std::vector<ReviewEdits::BoundaryOverride>{{s("A"), 3, Edge::out, 2.95},
                                                          {s("A"), 4, Edge::out, 99.0},
                                                          {s("A"), 40, Edge::in, 1.0},
                                                          {s("Z"), 0, Edge::in, 0.5}}));
    EXPECT_EQ(written.wordlessCuts, stored.wordlessCuts);
    EXPECT_EQ(written.restores, stored.restores);
    // Stored without fingerprints and left alone, the cuts stay as stored:
    // the filler span still names word 6 (cut as filler now) and the
    // missing 7, 8.
    EXPECT_EQ(written.cuts, stored.cuts);

    // Reopened and closed without an edit, the file stays as it is.
    const QByteArray before = readAll(folder.path("review_edits.json"));
    ReviewState again;
    open(again, folder);
    again.savedEdits().flushEdits();
    EXPECT_EQ(readAll(folder.path("review_edits.json")), before);

    // Edits made since take the place of the stored ones they replace.
    ASSERT_TRUE(again.document().setBoundaryOverride(wordAt(again, "A", 4), Edge::out, 3.9));
    const ReviewEdits now = again.savedEdits().currentEdits();
    EXPECT_EQ(std::count_if(now.boundaryOverrides.begin(), now.boundaryOverrides.end(),
                            [](const auto& o) { return o.wordIndex == 4; }),
              1);
}

// A hand-edited or damaged file can name one word in cut spans of several
// reasons; whichever reason the opening gives it, every later opening of the
// file as saved gives it again, and a save without an edit changes nothing
// more once written.
TEST(ReviewPersistence, AFileWithOverlappingSpansOpensToTheSameReasonsEveryTime)
{
    using Span = ReviewEdits::Span;
    // The fingerprint the review gives a manual cut of A[0].
    const QString fingerprint = [] {
        ProjectFolder folder;
        writeRichFolder(folder);
        ReviewState state;
        open(state, folder);
        state.document().setCutReason(CutReason::manual, {wordAt(state, "A", 0).id}, ReviewEvent::Source::user);
        state.savedEdits().flushEdits();
        const auto written = ReviewEdits::decoder().decode<ReviewEdits>(readAll(folder.path("review_edits.json")));
        return written.cuts.empty() ? QString() : written.cuts.front().fingerprint.value_or(QString());
    }();
    ASSERT_FALSE(fingerprint.isEmpty());
    const Span zero{s("A"), 0, 1, CutReason::manual, fingerprint};
    const Span fourFiller{s("A"), 4, 5, CutReason::filler};
    const Span fourManual{s("A"), 4, 5, CutReason::manual};
    struct Case {
        const char* name;
        std::vector<Span> cuts;
        std::vector<Span> restores;
    };
    const Case cases[] = {
        {"a fingerprinted span, then two reasons for one word", {zero, fourFiller, fourManual}, {}},
        {"two reasons for one word, then a fingerprinted span", {fourManual, fourFiller, zero}, {}},
        {"a span over part of another",
         {{s("A"), 3, 7, CutReason::filler}, zero, {s("A"), 4, 6, CutReason::retake}},
         {}},
        {"a machine-cut word given two other reasons",
         {{s("A"), 2, 3, CutReason::retake}, zero, {s("A"), 2, 3, CutReason::manual}},
         {}},
        {"a restore and a cut of one word", {fourFiller, zero}, {{s("A"), 4, 5, {}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProjectFolder folder;
        writeRichFolder(folder);
        folder.edits(ReviewEdits{1, {}, c.cuts, c.restores, {}, {}, {}});
        std::optional<Observed> first;
        QByteArray saved;
        for (int opening = 1; opening <= 3; ++opening) {
            SCOPED_TRACE(opening);
            ReviewState state;
            open(state, folder);
            Observed now = observe(state);
            now.edits = ReviewEdits{};
            if (first) {
                const auto different = difference(now, *first);
                EXPECT_FALSE(different) << *different;
            } else {
                first = now;
            }
            state.savedEdits().flushEdits(); // no edit
            const QByteArray written = readAll(folder.path("review_edits.json"));
            if (opening > 1) {
                EXPECT_EQ(written, saved) << written.toStdString();
            }
            saved = written;
        }
    }
}

TEST(ReviewPersistence, AStoredOrderIsReplacedByTheUsersNewOrder)
{
    ProjectFolder folder;
    folder.probe({probeClip("A", 3.0), probeClip("B", 3.0)});
    folder.transcript({manyWords("A", 3), manyWords("B", 3)});
    ReviewEdits stored;
    stored.clipOrder = std::vector<QString>{s("B"), s("X"), s("A")};
    folder.edits(stored);

    ReviewState state;
    open(state, folder);
    EXPECT_EQ(state.document().clipOrder(), (std::vector<QString>{s("B"), s("A")}));
    EXPECT_EQ(state.savedEdits().currentEdits().clipOrder, stored.clipOrder);
    ASSERT_TRUE(state.document().moveClip(s("A"), s("B")));
    EXPECT_EQ(state.savedEdits().currentEdits().clipOrder, std::nullopt); // the planner's order again
}

namespace {

// The stage documents a review reads, each of which the service may deliver
// changed, or a damaged copy may replace.
enum class Document { transcript, cuts, takes, suggestions, order, seams };

// Clip A: one two three, a silence the machine cut, four, "um" (a filler),
// five, six (a retake); clip B: eight kept words, with a retake suggested.
// `changed`: that document as changed under the stored edits.
void writeDocuments(const ProjectFolder& folder, std::optional<Document> changed)
{
    const auto is = [&](Document d) { return changed == d; };
    folder.probe({probeClip("A", 8.0), probeClip("B", 4.0)});
    std::vector<W> a = {{"one", 1.0, 1.4}, {"two", 1.5, 1.9},  {"three", 2.0, 2.4}, {"four", 3.3, 3.7},
                        {"um", 4.0, 4.2},  {"five", 4.6, 5.0}, {"six", 5.1, 5.5}};
    if (is(Document::transcript)) a.insert(a.begin(), W{"so", 0.3, 0.6}); // every word one place on
    folder.transcript({transcriptClip("A", a), manyWords("B", 8)});
    // Changed: the cleanup of clips this project does not have.
    C3Cuts::Clip cleanup = cleanupClip(is(Document::cuts) ? "Q" : "A");
    cleanup.silenceCuts = {gap(2, 2.45, 3.25, CutReason::silence)};
    cleanup.fillerCuts = {C3Cuts::WordRange{4, 5, 4.0, 4.2, s("um")}};
    folder.cleanup({cleanup});
    const qint64 retake = is(Document::takes) ? 5 : 6; // "five" instead of "six"
    folder.takes({C2Takes::Cut{s("A"), retake, retake + 1}});
    folder.seams({C3Seams::Clip{s("A"), {C3Seams::Seam{2, C3Seams::Edge::trailing, is(Document::seams) ? 0.3 : 0.1}}}});
    folder.order(is(Document::order) ? std::vector{s("B"), s("A")} : std::vector{s("A"), s("B")});
    C4Suggestions suggestions;
    suggestions.schemaVersion = 1;
    suggestions.projectID = json::formatUuid(kProject);
    suggestions.createdAt = kWhen;
    const qint64 from = is(Document::suggestions) ? 4 : 1;
    suggestions.suggestions = {suggestionOver("s1", C4Suggestions::Kind::retake, "B", from, from + 2)};
    folder.put("c4_suggestions.json", suggestions);
}

const TranscriptWord& wordNamed(const ReviewState& state, const char* clip, const char* text)
{
    for (const auto& w : state.document().transcript().words())
        if (w.clipID == QLatin1String(clip) && w.text == QLatin1String(text)) return w;
    static const TranscriptWord none;
    ADD_FAILURE() << clip << " has no " << text;
    return none;
}

// A word as the documents transcribed it, the same in every build.
using Identity = std::tuple<QString, QString, double, double>;
Identity identity(const TranscriptWord& w) { return {w.clipID, w.text, w.rawStart, w.rawEnd}; }

// The number the review logs of stored edits it could not apply, 0 without
// the line.
std::optional<CutReason> machineReason(const ReviewState& state, const TranscriptWord& w)
{
    const auto& baseline = state.document().baselineReasons();
    return baseline.contains(w.id) ? std::optional(baseline.value(w.id)) : std::nullopt;
}

int unappliedLogged(const QStringList& lines)
{
    int count = 0;
    for (const QString& line : lines) {
        const int at = line.indexOf(QLatin1String(" stored edit(s) could not be applied"));
        if (at < 0) continue;
        const int start = int(line.lastIndexOf(QLatin1Char(' '), at - 1)) + 1;
        count += line.mid(start, at - start).toInt();
    }
    return count;
}

} // namespace

TEST(ReviewPersistence, EditsSurviveADocumentThatChangedUnderThem)
{
    struct Case {
        Document changed;
        int unapplied; // of the stored edits, on the changed documents
    };
    // Stored: restores of "um" and "six", a cut of "two", the moved start of
    // "one" (all of A), a cut of two words of B, the clip order B, A.
    const Case cases[] = {
        {Document::transcript, 4},                        // every edit of A lies one word off
        {Document::cuts, 2},                              // no filler: "um" kept; no silence: "six" a place back
        {Document::takes, 1},                             // "six" kept
        {Document::suggestions, 0}, {Document::order, 0}, // the planner's order is now the user's
        {Document::seams, 0},                             // the same words, other edges
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.changed));
        ProjectFolder folder;
        writeDocuments(folder, std::nullopt);

        Observed made;
        std::map<Identity, std::optional<CutReason>> edited; // by the user, with the reason given
        Identity moved;
        {
            ReviewState live;
            open(live, folder);
            auto& doc = live.document();
            doc.setCutReason(std::nullopt, {wordNamed(live, "A", "um").id, wordNamed(live, "A", "six").id},
                             ReviewEvent::Source::user);
            doc.setCutReason(CutReason::manual, {wordNamed(live, "A", "two").id}, ReviewEvent::Source::user);
            ASSERT_EQ(live.suggestions().suggestions().size(), 1u);
            live.suggestions().accept(live.suggestions().suggestions()[0]);
            ASSERT_TRUE(doc.setBoundaryOverride(wordNamed(live, "A", "one"), Edge::in, 0.95));
            moved = identity(wordNamed(live, "A", "one"));
            ASSERT_TRUE(doc.moveClip(s("B"), s("A")));
            for (const auto& w : doc.transcript().words())
                if (w.cutReason != machineReason(live, w)) edited[identity(w)] = w.cutReason;
            ASSERT_EQ(edited.size(), 5) << "two restores, a cut in A, two words cut in B";
            made = observe(live);
            live.savedEdits().flushEdits();
        }

        writeDocuments(folder, c.changed);
        {
            LogCapture log("kavri.review");
            ReviewState review;
            openQuietly(review, folder);
            EXPECT_EQ(unappliedLogged(log.lines), c.unapplied) << log.lines.join(QLatin1Char('\n')).toStdString();
            // Each word has the machine's reason or, being a word the user
            // edited, the user's.
            const auto& doc = review.document();
            for (const auto& w : doc.transcript().words()) {
                if (w.cutReason == machineReason(review, w)) continue;
                const auto user = edited.find(identity(w));
                EXPECT_TRUE(user != edited.end() && user->second == w.cutReason)
                    << w.clipID.toStdString() << "[" << w.clipIndex << "] " << w.text.toStdString()
                    << " was changed by an edit made on another word";
            }
            for (const auto& o : doc.boundaryOverrides()) {
                const TranscriptWord& w = wordAt(review, o.clip.toUtf8().constData(), o.wordIndex);
                EXPECT_EQ(identity(w), moved) << w.text.toStdString() << " took the move made on another word";
            }
            review.savedEdits().flushEdits(); // closed without an edit
            review.document().setCutReason(CutReason::manual, {wordAt(review, "B", 7).id}, ReviewEvent::Source::user);
            review.savedEdits().flushEdits(); // and with one
        }

        writeDocuments(folder, std::nullopt);
        LogCapture log("kavri.review");
        ReviewState reopened;
        open(reopened, folder);
        EXPECT_TRUE(log.lines.isEmpty()) << log.lines.join(QLatin1Char('\n')).toStdString();
        Observed back = observe(reopened);
        made.reasons[{s("B"), 7}] = CutReason::manual; // the edit made on the changed documents
        made.edits = back.edits = ReviewEdits{};
        const auto different = difference(back, made);
        EXPECT_FALSE(different) << *different;
    }
}

// A word now at the index of a stored move is another word: a move made on
// it is kept beside the stored one, and each comes back on its own word.
TEST(ReviewPersistence, AMoveOnTheWordNowAtAStoredMovesIndexKeepsBoth)
{
    ProjectFolder folder;
    writeDocuments(folder, std::nullopt);
    {
        ReviewState live;
        open(live, folder);
        ASSERT_TRUE(live.document().setBoundaryOverride(wordNamed(live, "A", "one"), Edge::in, 0.95));
        live.savedEdits().flushEdits();
    }
    writeDocuments(folder, Document::transcript); // "so" before "one"
    {
        ReviewState changed;
        open(changed, folder);
        ASSERT_EQ(wordNamed(changed, "A", "so").clipIndex, 0);
        ASSERT_TRUE(changed.document().setBoundaryOverride(wordNamed(changed, "A", "so"), Edge::in, 0.25));
        changed.savedEdits().flushEdits();
    }
    struct Case {
        std::optional<Document> changed;
        const char* moved;
        double start;
    };
    for (const Case& c : {Case{std::nullopt, "one", 0.95}, Case{Document::transcript, "so", 0.25}}) {
        SCOPED_TRACE(c.moved);
        writeDocuments(folder, c.changed);
        LogCapture log("kavri.review");
        ReviewState review;
        openQuietly(review, folder);
        EXPECT_EQ(unappliedLogged(log.lines), 1) << "the other word's move";
        ASSERT_EQ(review.document().boundaryOverrides().size(), 1u);
        EXPECT_EQ(wordAt(review, "A", 0).text, QLatin1String(c.moved));
        EXPECT_DOUBLE_EQ(wordAt(review, "A", 0).localStart, c.start);
    }
}

namespace {

// How the documents changed under an edits file, one word of clip A each:
// `respelt`, that word now spelt otherwise; `umKept`, the cleanup no longer
// cutting "um"; `sixDropped`, the last word no longer transcribed.
struct OneWordChanged {
    std::optional<qint64> respelt;
    bool umKept = false;
    bool sixDropped = false;
};

// Clip A as writeWordsFolder lays it out ("um" a machine-cut filler) and clip
// B of three kept words, in the order A, B, their silent waveforms cached.
void writeOneWordFolder(const ProjectFolder& folder, OneWordChanged changed = {})
{
    folder.probe({probeClip("A", 8.0), probeClip("B", 4.0)});
    WaveformStore::CacheFile waveforms;
    for (const char* clip : {"A", "B"})
        waveforms.tracks.emplace(s(clip), WaveformStore::encodeTrack(WaveformStore::Envelope(400, 0.0f)));
    folder.put("waveform.json", waveforms, json::propertyEncoder);
    std::vector<W> a = {{"one", 1.0, 1.4},  {"two", 1.5, 1.9}, {"three", 2.0, 2.4}, {"four", 2.5, 2.9},
                        {"five", 3.3, 3.7}, {"um", 4.0, 4.2},  {"six", 4.6, 5.0}};
    if (changed.respelt) a[size_t(*changed.respelt)].text = "said";
    if (changed.sixDropped) a.pop_back();
    folder.transcript({transcriptClip("A", a), manyWords("B", 3)});
    C3Cuts::Clip cuts = cleanupClip("A");
    if (!changed.umKept) cuts.fillerCuts = {C3Cuts::WordRange{5, 6, 4.0, 4.2, s("um")}};
    folder.cleanup({cuts});
    folder.order({s("A"), s("B")});
}

} // namespace

// An edits file written before edits carried fingerprints, opened over
// documents that changed one word: the edits are applied by index, and what
// the user leaves alone is written back exactly as stored, so each edit is on
// its own word again once the documents change back.
TEST(ReviewPersistence, AnOlderFilesEditsKeepTheirWordsThroughDocumentsThatChangedOneWord)
{
    using Span = ReviewEdits::Span;
    const Span cutTwoThree{s("A"), 1, 3, CutReason::manual};
    const Span restoreUm{s("A"), 5, 6, {}};
    const ReviewEdits::BoundaryOverride movedSix{s("A"), 6, Edge::out, 5.1};
    const std::vector<WordlessCut> betweenFourAndFive{{s("A"), 3.0, 3.2}};
    const std::vector<QString> bFirst{s("B"), s("A")};
    struct Case {
        const char* name;
        ReviewEdits stored; // none with a fingerprint
        OneWordChanged changed;
    };
    const Case cases[] = {
        {"a cut of kept words", {1, {}, {cutTwoThree}, {}, {}, {}, {}}, {1}},
        {"a cut without a reason", {1, {}, {{s("A"), 2, 3, {}}}, {}, {}, {}, {}}, {2}},
        {"a cut of words one of which is no longer transcribed",
         {1, {}, {{s("A"), 5, 7, CutReason::retake}}, {}, {}, {}, {}},
         {std::nullopt, false, true}},
        {"a restore of a machine cut", {1, {}, {}, {restoreUm}, {}, {}, {}}, {5}},
        {"a restore of a word the machine no longer cuts", {1, {}, {}, {restoreUm}, {}, {}, {}}, {std::nullopt, true}},
        {"a moved edge", {1, {}, {}, {}, {movedSix}, {}, {}}, {6}},
        {"a cut between words", {1, {}, {}, {}, {}, {}, betweenFourAndFive}, {3}},
        {"a clip order", {1, {}, {}, {}, {}, bFirst, {}}, {1}},
        {"all of them", {1, {}, {cutTwoThree}, {restoreUm}, {movedSix}, bFirst, betweenFourAndFive}, {1}},
    };
    for (const Case& c : cases)
        for (const bool edited : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (edited ? ", saved with another edit" : ""));
            ProjectFolder folder;
            writeOneWordFolder(folder);
            folder.edits(c.stored);
            const QByteArray stored = readAll(folder.path("review_edits.json"));
            Observed made; // the edits on the words they were made on
            {
                ReviewState first;
                open(first, folder);
                made = observe(first);
            }

            writeOneWordFolder(folder, c.changed);
            {
                ReviewState changed;
                openQuietly(changed, folder);
                changed.savedEdits().flushEdits();
                EXPECT_EQ(readAll(folder.path("review_edits.json")), stored) << "saved without an edit";
                if (edited) {
                    changed.document().setCutReason(CutReason::manual, {wordAt(changed, "B", 1).id},
                                                    ReviewEvent::Source::user);
                    changed.savedEdits().flushEdits();
                    const auto written =
                        ReviewEdits::decoder().decode<ReviewEdits>(readAll(folder.path("review_edits.json")));
                    ASSERT_FALSE(written.cuts.empty());
                    const Span added = written.cuts.back();
                    EXPECT_TRUE(added.fingerprint) << "made on the words the review shows";
                    ReviewEdits expected = c.stored;
                    expected.cuts.push_back({s("B"), 1, 2, CutReason::manual, added.fingerprint});
                    EXPECT_EQ(written, expected) << readAll(folder.path("review_edits.json")).toStdString();
                }
            }

            writeOneWordFolder(folder);
            LogCapture log("kavri.review");
            ReviewState reopened;
            open(reopened, folder);
            EXPECT_TRUE(log.lines.isEmpty()) << log.lines.join(QLatin1Char('\n')).toStdString();
            if (edited) made.reasons[{s("B"), 1}] = CutReason::manual;
            Observed back = observe(reopened);
            made.edits = back.edits = ReviewEdits{};
            const auto different = difference(back, made);
            EXPECT_FALSE(different) << *different;
        }
}

// Of such a file's edits, one the user changes is written as made on the
// words the review shows, with a fingerprint; the rest of a span changed in
// part stays as stored, and so does what Undo puts back as it was.
TEST(ReviewPersistence, AnOlderFilesEditTheUserChangesIsFingerprinted)
{
    using Span = ReviewEdits::Span;
    using Override = ReviewEdits::BoundaryOverride;
    const Override movedSix{s("A"), 6, Edge::out, 5.1};
    const Span twoThree{s("A"), 1, 3, CutReason::manual};
    const ReviewEdits stored{1, {}, {twoThree}, {}, {movedSix}, {}, {}};
    const std::vector<Span> threeRetaken{{s("A"), 1, 2, CutReason::manual}, {s("A"), 2, 3, CutReason::retake}};
    using Session = std::function<void(ReviewState&)>;
    const Session retakeThree = [](ReviewState& st) {
        st.document().setCutReason(CutReason::retake, {wordAt(st, "A", 2).id}, ReviewEvent::Source::user);
    };
    const Session restoreTwo = [](ReviewState& st) {
        st.document().setCutReason(std::nullopt, {wordAt(st, "A", 1).id}, ReviewEvent::Source::user);
    };
    const Session moveSix = [](ReviewState& st) {
        ASSERT_TRUE(st.document().setBoundaryOverride(wordAt(st, "A", 6), Edge::out, 5.2));
    };
    const Session resetSix = [](ReviewState& st) {
        st.document().resetAsOneStep({CutBoundary::Anchor{wordAt(st, "A", 6).id, s("A"), 6, Edge::out}});
    };
    const auto then = [](Session first, std::vector<bool (ReviewState::*)()> steps) -> Session {
        return [=](ReviewState& st) {
            first(st);
            for (const auto step : steps) ASSERT_TRUE((st.*step)());
        };
    };
    struct Case {
        const char* name;
        Session session;
        std::vector<Span> cuts; // as written, but for fingerprints
        std::vector<bool> cutsFingerprinted;
        std::vector<Override> overrides;
        std::vector<bool> overridesFingerprinted;
    };
    const Case cases[] = {
        {"a word of the cut given another reason", retakeThree, threeRetaken, {false, true}, {movedSix}, {false}},
        {"a word of the cut restored", restoreTwo, {{s("A"), 2, 3, CutReason::manual}}, {false}, {movedSix}, {false}},
        {"the moved edge moved again", moveSix, {twoThree}, {false}, {{s("A"), 6, Edge::out, 5.2}}, {true}},
        {"the moved edge reset", resetSix, {twoThree}, {false}, {}, {}},
        {"another reason, undone", then(retakeThree, {&ReviewState::undo}), {twoThree}, {false}, {movedSix}, {false}},
        {"another reason, undone and redone",
         then(retakeThree, {&ReviewState::undo, &ReviewState::redo}),
         threeRetaken,
         {false, true},
         {movedSix},
         {false}},
        {"the reset undone", then(resetSix, {&ReviewState::undo}), {twoThree}, {false}, {movedSix}, {false}},
    };
    const auto fingerprinted = [](const auto& list) {
        std::vector<bool> out;
        for (const auto& x : list) out.push_back(x.fingerprint.has_value());
        return out;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProjectFolder folder;
        writeOneWordFolder(folder, {1}); // "two" respelt
        folder.edits(stored);
        Observed made;
        {
            ReviewState live;
            open(live, folder);
            c.session(live);
            made = observe(live);
            live.savedEdits().flushEdits();
        }
        const auto written = ReviewEdits::decoder().decode<ReviewEdits>(readAll(folder.path("review_edits.json")));
        EXPECT_EQ(withoutFingerprints(written.cuts), c.cuts);
        EXPECT_EQ(fingerprinted(written.cuts), c.cutsFingerprinted);
        EXPECT_EQ(withoutFingerprints(written.boundaryOverrides), c.overrides);
        EXPECT_EQ(fingerprinted(written.boundaryOverrides), c.overridesFingerprinted);

        // Where the documents change back, each is on its word again.
        writeOneWordFolder(folder);
        LogCapture log("kavri.review");
        ReviewState reopened;
        open(reopened, folder);
        EXPECT_TRUE(log.lines.isEmpty()) << log.lines.join(QLatin1Char('\n')).toStdString();
        Observed back = observe(reopened);
        made.edits = back.edits = ReviewEdits{};
        const auto different = difference(back, made);
        EXPECT_FALSE(different) << *different;
    }
}

TEST(ReviewPersistence, AnEditsFileTheReviewCannotUseIsSetAsideBeforeAnythingIsWritten)
{
    struct Case {
        const char* name;
        QByteArray text;
        QString suffixStart;
    };
    const QByteArray valid =
        ReviewEdits::encoder().encode(ReviewEdits{1, s("job-1"), {{s("A"), 0, 1, {}}}, {}, {}, {}, {}});
    const Case cases[] = {
        {"truncated", valid.left(valid.size() / 2), s(".unreadable-")},
        {"garbage", QByteArray("\0\xff", 2) + QByteArray(" not json at all"), s(".unreadable-")},
        {"newer schema",
         ReviewEdits::encoder().encode(ReviewEdits{2, s("job-1"), {{s("A"), 0, 1, {}}}, {}, {}, {}, {}}),
         s(".unreadable-")},
        {"another job", ReviewEdits::encoder().encode(ReviewEdits{1, s("job-0"), {{s("A"), 0, 1, {}}}, {}, {}, {}, {}}),
         s(".job-job-0")},
        {"another job with a path for an id",
         ReviewEdits::encoder().encode(ReviewEdits{1, s("../../x"), {{s("A"), 0, 1, {}}}, {}, {}, {}, {}}),
         s(".job-______x")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProjectFolder folder;
        writeWordsFolder(folder);
        folder.pipeline().stampArtifactsJob(s("job-1"), kProject);
        folder.putText("review_edits.json", c.text);

        LogCapture log("kavri.review");
        {
            ReviewState state;
            openQuietly(state, folder);
            EXPECT_EQ(log.lines.size(), 1);
            EXPECT_FALSE(QFile::exists(folder.path("review_edits.json")));
            // A save without edits would delete the file, one with edits replace it.
            state.savedEdits().flushEdits();
            state.document().setCutReason(CutReason::manual, idsOf(state, "A", {3}), ReviewEvent::Source::user);
            state.savedEdits().flushEdits();
        }
        const QDir dir(QFileInfo(folder.path("review_edits.json")).absolutePath());
        const QStringList aside = dir.entryList({s("review_edits.json.*")}, QDir::Files | QDir::System);
        ASSERT_EQ(aside.size(), 1) << aside.join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(aside[0].startsWith(s("review_edits.json") + c.suffixStart)) << aside[0].toStdString();
        EXPECT_EQ(readAll(dir.filePath(aside[0])), c.text);
        const auto now = ReviewEdits::decoder().decode<ReviewEdits>(readAll(folder.path("review_edits.json")));
        EXPECT_EQ(withoutFingerprints(now.cuts), (std::vector<ReviewEdits::Span>{{s("A"), 3, 4, CutReason::manual}}));
        EXPECT_EQ(now.jobID, s("job-1"));
    }
}

TEST(ReviewPersistence, SettingAsideNeverReplacesAnEarlierCopy)
{
    ProjectFolder folder;
    writeWordsFolder(folder);
    const QString path = folder.path("review_edits.json");
    for (const char* text : {"first", "second", "third"}) {
        folder.putText("review_edits.json", text);
        ASSERT_TRUE(setAside(path, otherJobSuffix(s("old"))));
    }
    EXPECT_EQ(readAll(path + s(".job-old")), QByteArray("first"));
    EXPECT_EQ(readAll(path + s(".job-old-2")), QByteArray("second"));
    EXPECT_EQ(readAll(path + s(".job-old-3")), QByteArray("third"));
    EXPECT_EQ(unreadableSuffix(QDateTime(QDate(2026, 12, 14), QTime(16, 30, 5), Qt::UTC)),
              s(".unreadable-20261214T163005Z"));
}

TEST(ReviewPersistence, AnUnreadableDecisionsFileIsSetAsideBeforeTheNextVerdict)
{
    ProjectFolder folder;
    writeWordsFolder(folder);
    folder.putText("suggestion_decisions.json", "{\"accepted\": [\"s1\"");
    const auto x = suggestionOver("s1", C4Suggestions::Kind::retake, "A", 1, 2);

    LogCapture log("kavri.review");
    ReviewState state;
    state.suggestions().loadSuggestions({x},
                                        SuggestionStore{QUrl::fromLocalFile(folder.path("suggestion_decisions.json"))});
    EXPECT_EQ(log.lines.size(), 1);
    EXPECT_TRUE(state.suggestions().decisions().accepted.empty());
    state.suggestions().reject(x);

    const QDir dir(QFileInfo(folder.path("suggestion_decisions.json")).absolutePath());
    const QStringList aside = dir.entryList({s("suggestion_decisions.json.unreadable-*")}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(readAll(dir.filePath(aside[0])), QByteArray("{\"accepted\": [\"s1\""));
    EXPECT_TRUE(readAll(folder.path("suggestion_decisions.json")).contains("s1"));
}

// Random sessions on a project with fillers, silences, hidden trims, band
// pauses and a retake: reopened from the folder, the review equals the live
// one, and closing it writes the same file. KAVRI_PERSISTENCE_SEEDS sets how
// many seeds run (a longer run by hand), KAVRI_PERSISTENCE_FIRST_SEED where
// they start.
TEST(ReviewPersistenceProperty, AReopenedReviewEqualsTheLiveOne)
{
    const auto setting = [](const char* name, int fallback) {
        bool ok = false;
        const int v = qEnvironmentVariableIntValue(name, &ok);
        return ok && v > 0 ? v : fallback;
    };
    const int seeds = setting("KAVRI_PERSISTENCE_SEEDS", 25);
    const int first = setting("KAVRI_PERSISTENCE_FIRST_SEED", 1);
    int sessions = 0;
    for (int seed = first; seed < first + seeds; ++seed) {
        ProjectFolder folder;
        writeRichFolder(folder);
        std::vector<std::string> trail;
        const auto history = [&] {
            std::string out;
            for (const auto& t : trail) out += t + ", ";
            return out;
        };
        const auto different = reopenedDifference(folder, [&](ReviewState& live) {
            Runner runner(live, unsigned(seed));
            for (int i = 0; i < 30; ++i) trail.push_back(runner.step());
        });
        ASSERT_FALSE(different) << "seed " << seed << ": " << *different << "\nsteps: " << history();
        ++sessions;
    }
    std::printf("persistence sessions checked: %d\n", sessions);
}
