/*
 * Exercises the ExportPlanner steps that turn review decisions into an export plan. Runs, which
 * are kept or cut spans in clip seconds, go through `tile`, which lays them on the clip's frame
 * grid without holes; `assignTimeline` then places the kept segments end to end across clips.
 * `plan` is driven through PlannerReview, which builds transcript, review media and probe with
 * matching ids. Tilings are compared as whole frames by framesOf, and expectWellFormedTiling
 * repeats the general rules on them. The last test carries a plan on through FCPXMLWriter and the
 * FCPXMLValidation checks.
 */
#include "export/export_planner.h"

#include "export/fcpxml_validation.h"
#include "export/fcpxml_writer.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <vector>

using namespace kavri;
// Plain `Run` would name the test fixture's member function inside TEST bodies.
using ExportRun = ExportPlanner::Run;

namespace {

constexpr auto silence = CutReason::silence;
constexpr auto filler = CutReason::filler;
constexpr auto retake = CutReason::retake;
constexpr auto noise = CutReason::noise;
constexpr auto offScript = CutReason::offScript;
constexpr auto manual = CutReason::manual;

// A kept run is marked word-backed, a cut one only on request. The flag matters where a cut edge
// falls inside a frame: kept material may take that frame from a plain cut, but not from a
// word-backed one.
ExportRun kept(double s, double e) { return ExportRun{s, e, std::nullopt, true}; }
ExportRun cut(double s, double e, CutReason r, bool wordBacked = false) { return ExportRun{s, e, r, wordBacked}; }

// A segment as whole frames of its clip, for readable expectations.
struct FrameSegment {
    // The range is half-open: `b` is the first frame after the segment, so neighbours share a
    // number.
    qint64 a;
    qint64 b;
    std::optional<CutReason> reason;
    bool operator==(const FrameSegment&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// FrameSegment; otherwise a failed comparison would print raw bytes.
void PrintTo(const FrameSegment& s, std::ostream* os)
{
    *os << "[" << s.a << "," << s.b << ") " << (s.reason ? enumText(*s.reason).toStdString() : "kept");
}

// Converts tiled segments to frames, checking on the way that every bound is
// exactly the double a frame number gives (k × frameNum ÷ frameDen).
std::vector<FrameSegment> framesOf(const QList<ExportPlan::Segment>& segments, double fps)
{
    const FCPXMLFrameRate f(fps);
    const auto frameOf = [&](double t) {
        // Rounding alone would hide a bound that is slightly off, so the frame number is turned
        // back into seconds and compared without tolerance. A fatal ASSERT cannot be used in a
        // lambda that returns a value, so conversion goes on after a mismatch.
        const qint64 k = std::llround(t * double(f.frameDen) / double(f.frameNum));
        EXPECT_EQ(t, double(k * f.frameNum) / double(f.frameDen)) << "off the frame grid: " << t;
        return k;
    };
    std::vector<FrameSegment> out;
    for (const auto& s : segments) {
        // `tile` sees one clip only and leaves the timeline start at 0; assignTimeline sets it
        // later across clips.
        EXPECT_EQ(s.timelineStart, 0);
        out.push_back({frameOf(s.sourceStart), frameOf(s.sourceEnd), s.reason});
    }
    return out;
}

// The invariants every tiling keeps, whatever its runs.
void expectWellFormedTiling(const QList<ExportPlan::Segment>& segments, double durationS, double fps)
{
    const FCPXMLFrameRate f(fps);
    // A partial last frame is dropped: 4.99 s at 25 fps is 124.75, so 124 frames. The 1e-6 keeps a
    // product that lands just under a whole number from losing a frame, and the minimum of 1 gives
    // a clip shorter than a frame its single frame.
    const qint64 total = std::max<qint64>(qint64(durationS * double(f.frameDen) / double(f.frameNum) + 1e-6), 1);
    const auto frames = framesOf(segments, fps);
    // front() and back() below are undefined on an empty list. The assertion leaves only this
    // helper; the calling test goes on.
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.front().a, 0);
    EXPECT_EQ(frames.back().b, total);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        EXPECT_LT(frames[i].a, frames[i].b) << i;
        if (i == 0) continue;
        EXPECT_EQ(frames[i].a, frames[i - 1].b) << "hole or overlap at " << i;
        EXPECT_FALSE(!frames[i].reason && !frames[i - 1].reason) << "kept segments touch at " << i;
    }
}

} // namespace

// Short silence, filler, retake and noise cuts between kept runs are played through, while manual
// and off-script cuts keep the runs apart. The exception is a cut within one frame: 1.01–1.02 s
// lies inside frame 25, which both kept runs claim, so they join.
TEST(ExportPlannerTile, SegmentsAt25fps)
{
    // One frame is 0.04 s here. Time that no run covers, such as 0–1 s and 3–5 s in the first
    // case, comes out as silence. A manual cut ending at 2.1 s, frame 52.5, shows the two ways of
    // snapping: the next kept segment starts at 52 when the cut is plain and at 53 when it is
    // word-backed.
    const struct Case {
        const char* name;
        std::vector<ExportRun> runs;
        double durationS;
        std::vector<FrameSegment> expected;
    } cases[] = {
        {"a 0.10 s silence between kept runs is kept",
         {kept(1.0, 2.0), cut(2.0, 2.1, silence), kept(2.1, 3.0)},
         5,
         {{0, 25, silence}, {25, 75, {}}, {75, 125, silence}}},
        {"a 0.20 s gap splits",
         {kept(1.0, 2.0), cut(2.0, 2.2, silence), kept(2.2, 3.0)},
         5,
         {{0, 25, silence}, {25, 50, {}}, {50, 55, silence}, {55, 75, {}}, {75, 125, silence}}},
        {"a short filler word between kept runs plays with them",
         {kept(1.0, 2.0), cut(2.0, 2.1, filler, true), kept(2.1, 3.0)},
         5,
         {{0, 25, silence}, {25, 75, {}}, {75, 125, silence}}},
        {"a short retake or noise word plays as well",
         {kept(1.0, 2.0), cut(2.0, 2.05, retake, true), cut(2.05, 2.1, noise, true), kept(2.1, 3.0)},
         5,
         {{0, 25, silence}, {25, 75, {}}, {75, 125, silence}}},
        {"a short manual cut keeps the runs apart",
         {kept(1.0, 2.0), cut(2.0, 2.1, manual), kept(2.1, 3.0)},
         5,
         {{0, 25, silence}, {25, 50, {}}, {50, 52, manual}, {52, 75, {}}, {75, 125, silence}}},
        {"a short off-script cut keeps the runs apart",
         {kept(1.0, 2.0), cut(2.0, 2.1, offScript), kept(2.1, 3.0)},
         5,
         {{0, 25, silence}, {25, 50, {}}, {50, 52, offScript}, {52, 75, {}}, {75, 125, silence}}},
        {"kept frames stay out of a word-backed manual cut on both sides",
         {kept(1.0, 2.0), cut(2.0, 2.1, manual, true), kept(2.1, 3.0)},
         5,
         {{0, 25, silence}, {25, 50, {}}, {50, 53, manual}, {53, 75, {}}, {75, 125, silence}}},
        {"the barrier clears once a kept run follows it",
         {kept(0, 1.0), cut(1.0, 1.05, manual), kept(1.05, 2.0), cut(2.0, 2.1, silence), kept(2.1, 3.0)},
         3,
         {{0, 25, {}}, {25, 26, manual}, {26, 75, {}}}},
        {"a barrier narrower than a frame cannot separate frames",
         {kept(1.0, 1.01), cut(1.01, 1.02, manual), kept(1.02, 2.0)},
         2,
         {{0, 25, silence}, {25, 50, {}}}},
        {"kept 0.50-1.00 s snaps outwards to frames 12-25",
         {kept(0.5, 1.0)},
         2,
         {{0, 12, silence}, {12, 25, {}}, {25, 50, silence}}},
        {"a kept end never reaches into a following word cut",
         {kept(0.2, 1.0), cut(0.99, 1.3, filler, true), kept(1.3, 2.0)},
         2,
         {{0, 5, silence}, {5, 24, {}}, {24, 33, filler}, {33, 50, {}}}},
        {"a kept span inside a word cut vanishes",
         {cut(0.5, 3.0, retake, true), kept(1.0, 2.0)},
         5,
         {{0, 125, retake}}},
        {"all cut gives one segment with the dominant reason",
         {cut(0, 2.0, noise), cut(2.0, 5.0, filler, true)},
         5,
         {{0, 125, filler}}},
        {"a gap takes its reason from the cut inside it",
         {cut(1.0, 1.5, retake, true), kept(1.5, 5.0)},
         5,
         {{0, 38, retake}, {38, 125, {}}}},
        {"a kept run past the clip's end stops at its last frame", {kept(0, 9.0)}, 4.99, {{0, 124, {}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto segments = ExportPlanner::tile(c.runs, c.durationS, 25);
        EXPECT_EQ(framesOf(segments, 25), c.expected);
        expectWellFormedTiling(segments, c.durationS, 25);
    }
}

TEST(ExportPlannerTile, AMovedEdgeKeepsMaterialToWhereItWasMoved)
{
    // Words one 1.0–1.4, two 1.5–1.9, three 2.0–2.4, four 2.5–2.9 at 25 fps,
    // "two three" cut. A kept edge the user moved into the cut words stays
    // where it was put (snapped outwards to its frame); an edge the machine
    // cut gave is still held back at the cut word.
    const auto movedEnd = [](ExportRun r) {
        r.movedEnd = true;
        return r;
    };
    const auto movedStart = [](ExportRun r) {
        r.movedStart = true;
        return r;
    };
    // An out edge at 1.7 s is frame 42.5. Moved, it snaps up to 43 although the cut word starts at
    // 1.5 s; not moved, it is held at that start, frame 37.5, and rounds down to 37. In edges
    // mirror this: moved to 1.6 s the edge is frame 40, not moved it waits for the cut's end at
    // 2.4 s, frame 60.
    const struct Case {
        const char* name;
        // When kept runs merge, a moved end counts only on the run that gives the merged span its
        // end. With 1.0–1.4 and a moved 1.45–1.7 the span ends at frame 43; with the move on an
        // earlier run ending at 1.3 it is held at 37.
        std::vector<ExportRun> runs;
        std::vector<FrameSegment> expected;
    } cases[] = {
        {"out edge moved into a manual cut",
         {movedEnd(kept(1.0, 1.7)), cut(1.5, 2.4, manual, true), kept(2.5, 2.9)},
         {{0, 25, silence}, {25, 43, {}}, {43, 62, manual}, {62, 73, {}}, {73, 100, silence}}},
        {"the same edge not moved is held at the cut word",
         {kept(1.0, 1.7), cut(1.5, 2.4, manual, true), kept(2.5, 2.9)},
         {{0, 25, silence}, {25, 37, {}}, {37, 62, manual}, {62, 73, {}}, {73, 100, silence}}},
        {"in edge moved back into a manual cut",
         {kept(1.0, 1.4), cut(1.5, 2.4, manual, true), movedStart(kept(1.6, 2.9))},
         {{0, 25, silence}, {25, 35, {}}, {35, 40, manual}, {40, 73, {}}, {73, 100, silence}}},
        {"that edge not moved",
         {kept(1.0, 1.4), cut(1.5, 2.4, manual, true), kept(1.6, 2.9)},
         {{0, 25, silence}, {25, 35, {}}, {35, 60, manual}, {60, 73, {}}, {73, 100, silence}}},
        {"a machine-cut filler beside a moved edge",
         {movedEnd(kept(1.0, 1.7)), cut(1.5, 1.9, filler, true), kept(2.0, 2.9)},
         {{0, 25, silence}, {25, 43, {}}, {43, 50, filler}, {50, 73, {}}, {73, 100, silence}}},
        {"a retake beside a moved edge",
         {kept(1.0, 1.4), cut(1.5, 1.9, retake, true), movedStart(kept(1.55, 2.9))},
         {{0, 25, silence}, {25, 35, {}}, {35, 38, retake}, {38, 73, {}}, {73, 100, silence}}},
        {"the later of two merged runs decides whether the end moved",
         {kept(1.0, 1.4), movedEnd(kept(1.45, 1.7)), cut(1.5, 2.4, manual, true), kept(2.5, 2.9)},
         {{0, 25, silence}, {25, 43, {}}, {43, 62, manual}, {62, 73, {}}, {73, 100, silence}}},
        // Cut after its out edge was moved over the filler, which is then
        // restored: the restored word is heard.
        {"a cut word's moved edge gives way to the kept word under it",
         {movedEnd(cut(1.0, 1.9, manual, true)), kept(1.5, 1.9), cut(2.0, 2.4, manual, true), kept(2.5, 2.9)},
         {{0, 37, manual}, {37, 48, {}}, {48, 62, manual}, {62, 73, {}}, {73, 100, silence}}},
        // In edge moved back over three cut words, the middle one restored.
        {"a moved in edge before the kept word ahead of it",
         {cut(1.0, 1.2, filler, true), kept(1.25, 1.4), cut(1.45, 1.6, filler, true), movedStart(kept(0.95, 2.0))},
         {{0, 23, silence}, {23, 50, {}}, {50, 100, silence}}},
        {"a moved edge that is not the merged span's end",
         {movedEnd(kept(1.0, 1.3)), kept(1.35, 1.7), cut(1.5, 2.4, manual, true), kept(2.5, 2.9)},
         {{0, 25, silence}, {25, 37, {}}, {37, 62, manual}, {62, 73, {}}, {73, 100, silence}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto segments = ExportPlanner::tile(c.runs, 4, 25);
        EXPECT_EQ(framesOf(segments, 25), c.expected);
        expectWellFormedTiling(segments, 4, 25);
    }
}

TEST(ExportPlannerTile, FrameSnappingAtNtscRates)
{
    // At the fractional rates even whole seconds fall inside a frame: at 29.97 fps 1.0 s is frame
    // 29.97 and 2.0 s is frame 59.94, so the kept span widens to 29–60. At 23.976 fps 0.5–2.0 s is
    // about 11.99–47.95 and becomes 11–48, while 24 fps gives exactly 12–48, so treating the two
    // rates as one would fail here.
    const struct Case {
        double fps;
        std::vector<ExportRun> runs;
        double durationS;
        std::vector<FrameSegment> expected;
    } cases[] = {
        // 10 × 30000 ÷ 1001 = 299.7 frames: the last partial frame is not part of the clip.
        {29.97, {kept(0, 10.0)}, 10, {{0, 299, {}}}},
        {29.97, {kept(1.0, 2.0)}, 10, {{0, 29, silence}, {29, 60, {}}, {60, 299, silence}}},
        // 1.0 s is frame 29.97: a following word cut pulls the end down to frame 29.
        {29.97,
         {kept(0, 1.0), cut(1.0, 2.0, filler, true), kept(2.0, 3.0)},
         3,
         {{0, 29, {}}, {29, 60, filler}, {60, 89, {}}}},
        {23.976, {kept(0, 10.0)}, 10, {{0, 239, {}}}},
        {23.976, {kept(0.5, 2.0)}, 10, {{0, 11, silence}, {11, 48, {}}, {48, 239, silence}}},
        {24, {kept(0.5, 2.0)}, 10, {{0, 12, silence}, {12, 48, {}}, {48, 240, silence}}},
        {59.94, {kept(1.0, 2.0)}, 3, {{0, 59, silence}, {59, 120, {}}, {120, 179, silence}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fps);
        const auto segments = ExportPlanner::tile(c.runs, c.durationS, c.fps);
        EXPECT_EQ(framesOf(segments, c.fps), c.expected);
        expectWellFormedTiling(segments, c.durationS, c.fps);
    }
    // The last bound is the exact frame time: 299 × 1001 ÷ 30000.
    const auto ntsc = ExportPlanner::tile(std::vector{kept(0, 10)}, 10, 29.97);
    ASSERT_EQ(ntsc.size(), 1);
    EXPECT_EQ(ntsc[0].sourceEnd, double(299 * 1001) / 30000.0);
}

TEST(ExportPlannerTile, NothingToTile)
{
    const std::vector<ExportRun> runs{kept(0, 1)};
    EXPECT_TRUE(ExportPlanner::tile(std::vector<ExportRun>{}, 5, 25).isEmpty());
    // NaN fails every ordered comparison, so a guard written as `<= 0` would let it through, and
    // an infinite rate passes such a guard as well. Each must still give an empty list.
    for (double duration : {0.0, -1.0, std::nan("")})
        EXPECT_TRUE(ExportPlanner::tile(runs, duration, 25).isEmpty()) << duration;
    for (double fps : {0.0, -25.0, std::nan(""), double(INFINITY)})
        EXPECT_TRUE(ExportPlanner::tile(runs, 5, fps).isEmpty()) << fps;
    // A clip shorter than a frame still has its one frame.
    EXPECT_EQ(framesOf(ExportPlanner::tile(runs, 0.01, 25), 25), (std::vector<FrameSegment>{{0, 1, {}}}));
}

// Whatever the runs, the tiling covers the clip frame by frame with kept
// segments that never touch, at every rate.
TEST(ExportPlannerTile, RandomRunsAlwaysTileTheClip)
{
    // The fixed seed and own generator give the same runs each time, so a failing trial can be
    // repeated. The state runs on through all rates and trials: adding a rate in front changes the
    // runs of those after it. Unsigned overflow wraps, which the generator relies on.
    quint64 state = 0x9E3779B97F4A7C15ull;
    const auto next = [&](double lo, double hi) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        // The top 53 bits fit a double exactly, and dividing by 2^53 gives a fraction from 0 up to
        // but not including 1.
        return lo + (hi - lo) * double(state >> 11) / double(1ull << 53);
    };
    const CutReason reasons[] = {silence, filler, retake, noise, offScript, manual};
    for (double fps : {25.0, 29.97, 23.976, 24.0, 59.94, 12.5}) {
        for (int trial = 0; trial < 50; ++trial) {
            std::vector<ExportRun> runs;
            double t = next(0, 0.5);
            while (t < 20) {
                // The shortest runs are below one frame at each of these rates, so runs too narrow
                // to fill a frame are covered too.
                const double len = next(0.01, 1.2);
                const int pick = int(next(0, 8));
                // Picks 6 and 7 give a kept run, about one in four. Picks 0 to 5 index `reasons`,
                // so the test for kept has to come first to stay inside the array.
                runs.push_back(pick >= 6 ? kept(t, t + len) : cut(t, t + len, reasons[pick], next(0, 1) < 0.5));
                t += len;
            }
            SCOPED_TRACE(testing::Message() << fps << " fps, trial " << trial);
            expectWellFormedTiling(ExportPlanner::tile(runs, 20, fps), 20, fps);
        }
    }
}

TEST(ExportPlannerDominantReason, LargestOverlapWinsTiesByStoredText)
{
    // The ties are ties only on paper: as doubles 2.7 − 2.3 comes out slightly above 3.1 − 2.7, so
    // comparing the raw differences would pick off-script where noise is expected. Runs count only
    // inside the window: from 0.9 to 2 s, a retake of 1 s weighs 0.1 s and loses to 0.5 s of
    // silence. Two noise pieces of 0.3 s together beat 0.5 s of filler.
    const struct Case {
        const char* name;
        std::vector<ExportRun> runs;
        double from, to;
        std::optional<CutReason> expected;
    } cases[] = {
        {"no runs", {}, 0, 1, std::nullopt},
        {"kept runs only", {kept(0, 1)}, 0, 1, std::nullopt},
        {"touching without overlap", {cut(1, 2, filler)}, 0, 1, std::nullopt},
        {"0.4 s silence against 0.4 s filler", {cut(1.3, 1.7, silence), cut(1.7, 2.1, filler)}, 1.3, 2.1, filler},
        {"0.4 s noise against 0.4 s off-script", {cut(2.3, 2.7, offScript), cut(2.7, 3.1, noise)}, 2.3, 3.1, noise},
        {"manual before off-script and retake",
         {cut(0, 1, retake), cut(1, 2, offScript), cut(2, 3, manual)},
         0,
         3,
         manual},
        {"only the overlap counts", {cut(0, 1, retake), cut(1.5, 2, silence)}, 0.9, 2, silence},
        {"totals add up per reason", {cut(0, 0.3, noise), cut(0.3, 0.8, filler), cut(0.8, 1.1, noise)}, 0, 1.1, noise},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ExportPlanner::dominantReasonIfAny(c.from, c.to, c.runs), c.expected);
        // The same choice, but with silence where the other call returns nothing.
        EXPECT_EQ(ExportPlanner::dominantReason(c.from, c.to, c.runs), c.expected.value_or(silence));
    }
}

namespace {

// A small review: clips with transcript words, their probe entries and the
// review media, built together so that ids and sources agree.
struct PlannerReview {
    struct ClipSpec {
        QString clipID;
        double durationS;
        std::optional<double> fps;
        std::vector<ExportRun> runs; // become one token each
        std::optional<double> externalOffsetS;
    };

    QList<SourceFile> sources;
    QList<TranscriptParagraph> paragraphs;
    ReviewMedia media;
    C0Probe probe;
    // Where the next clip starts in review time: the sum of the durations added so far.
    double timeline = 0;

    // Enters one clip in the sources, transcript, review media and probe, tied together by source
    // id, clipID and path, so these have to be changed together. The order of calls fixes the clip
    // order and the review offsets. A clip left out of the probe still takes up its review time.
    void add(const ClipSpec& spec, bool inProbe = true, bool probeHasMedia = true)
    {
        const QUuid source = QUuid::createUuid();
        const QString file = spec.clipID + QStringLiteral(".mov");
        const QString path = QStringLiteral("/footage/") + file;
        sources.append(SourceFile{source, file, 0, QUrl::fromLocalFile(path), SourceKind::video});
        TranscriptParagraph para{QUuid::createUuid(), source, {}};
        qint64 index = 0;
        for (const ExportRun& r : spec.runs) {
            TranscriptWord w;
            w.id = QUuid::createUuid();
            // Text and the pause flag are all that carries `wordBacked` into the transcript.
            w.text = r.wordBacked ? QStringLiteral("word") : QString();
            w.isPauseToken = !r.wordBacked;
            // Local and raw times are set equal and a run's movedStart and movedEnd flags are not
            // carried over, so moved edges cannot be tested through this builder.
            w.localStart = w.rawStart = r.start;
            w.localEnd = w.rawEnd = r.end;
            w.start = timeline + r.start;
            w.end = timeline + r.end;
            w.sourceID = source;
            w.clipID = spec.clipID;
            w.clipIndex = index++;
            w.cutReason = r.reason;
            para.words.append(w);
        }
        // A clip without runs gets no paragraph but stays in the sources and review media.
        if (!para.words.isEmpty()) paragraphs.append(para);
        media.clips.append(ReviewMedia::Clip{source, spec.clipID, QUrl::fromLocalFile(path), spec.durationS, timeline,
                                             spec.externalOffsetS});
        timeline += spec.durationS;
        if (!inProbe) return;
        C0Probe::Clip pc;
        pc.clipID = spec.clipID;
        pc.filename = file;
        pc.path = path;
        pc.role = ProjectFileRole::aRoll;
        if (probeHasMedia) {
            ClipMedia m;
            m.clipID = spec.clipID;
            m.durationS = spec.durationS;
            m.fps = spec.fps;
            m.width = 1920;
            m.height = 1080;
            pc.media = m;
        }
        probe.clips.push_back(pc);
    }

    // The recording goes into the probe only. The sync document or media.externalURL that points
    // to it has to be set by the test.
    void addRecording(const QString& clipID, ProjectFileRole role, bool withMedia = true)
    {
        C0Probe::Clip pc;
        pc.clipID = clipID;
        pc.filename = clipID + QStringLiteral(".wav");
        pc.path = QStringLiteral("/footage/") + pc.filename;
        pc.role = role;
        if (withMedia) {
            ClipMedia m;
            m.clipID = clipID;
            m.durationS = 120;
            m.audioSampleRate = 48000;
            m.audioChannels = 1;
            m.startTimecode = MediaTimecode{48000 * 10, 48000, MediaTimecode::Source::bwfTimeReference, std::nullopt};
            pc.media = m;
        }
        probe.clips.push_back(pc);
    }

    Transcript transcript() const { return Transcript(sources, paragraphs); }
    // A null `sync` means no sync document, which is not the same as a document that names no
    // recording. The transcript is rebuilt on each call, so clips added since are included.
    ExportPlan plan(const C05Sync* sync = nullptr) const
    {
        return ExportPlanner::plan(QStringLiteral("Demo"), transcript(), media, probe, sync, {});
    }
};

} // namespace

TEST(ExportPlannerPlan, ClipsFromReviewMediaAndProbe)
{
    // Only c1 and c5 reach the plan: c2 has no probe entry, c3 has an entry without media, and c4
    // has no words.
    PlannerReview f;
    f.add({QStringLiteral("c1"), 4, 25.0, {kept(0, 1.5), cut(1.5, 2.5, filler, true), kept(2.5, 4)}, 1.25});
    f.add({QStringLiteral("c2"), 3, 29.97, {kept(0, 3)}, std::nullopt}, /*inProbe=*/false);
    f.add({QStringLiteral("c3"), 3, 29.97, {kept(0, 3)}, std::nullopt}, true, /*probeHasMedia=*/false);
    f.add({QStringLiteral("c4"), 3, 29.97, {}, std::nullopt}); // no transcript segments
    f.add({QStringLiteral("c5"), 2, std::nullopt, {cut(0, 0.5, silence), kept(0.5, 2)}, std::nullopt});

    const ExportPlan plan = f.plan();
    EXPECT_EQ(plan.projectName, QStringLiteral("Demo"));
    EXPECT_FALSE(plan.externalAudio);
    ASSERT_EQ(plan.clips.size(), 2);

    const ExportPlan::Clip& first = plan.clips[0];
    EXPECT_EQ(first.clipID, QStringLiteral("c1"));
    EXPECT_EQ(first.filename, QStringLiteral("c1.mov"));
    EXPECT_EQ(first.url, QUrl::fromLocalFile(QStringLiteral("/footage/c1.mov")));
    EXPECT_EQ(first.media, *f.probe.clips[0].media);
    EXPECT_EQ(first.externalOffsetS, 1.25);
    // The half-frame edges at 1.5 s and 2.5 s snap away from the filler word.
    ASSERT_EQ(first.segments.size(), 3);
    EXPECT_EQ(first.segments[0], (ExportPlan::Segment{0, 1.48, 0, std::nullopt}));
    // At 25 fps the edges are frames 37.5 and 62.5, which become 37 and 63, so 1.48 s and 2.52 s.
    // The filler takes no timeline, so it shares its start of 1.48 s with the kept segment after
    // it.
    EXPECT_EQ(first.segments[1], (ExportPlan::Segment{1.48, 2.52, 1.48, filler}));
    EXPECT_EQ(first.segments[2], (ExportPlan::Segment{2.52, 4, 1.48, std::nullopt}));

    // Without a probed rate the clip is tiled on the 25 fps grid.
    const ExportPlan::Clip& last = plan.clips[1];
    EXPECT_EQ(last.clipID, QStringLiteral("c5"));
    ASSERT_EQ(last.segments.size(), 2);
    // c5 starts at 2.96 s, after the two 1.48 s pieces of c1, and not at 13 s where it lies in the
    // review. Its silence is not word-backed, so the kept edge at 0.5 s, frame 12.5, snaps
    // outwards to 12, or 0.48 s.
    EXPECT_EQ(last.segments[0], (ExportPlan::Segment{0, 0.48, 2.96, silence}));
    EXPECT_EQ(last.segments[1], (ExportPlan::Segment{0.48, 2, 2.96, std::nullopt}));
    EXPECT_EQ(last.frameDuration(), FCPXMLFrameRate(100, 2500));
}

TEST(ExportPlannerPlan, ExternalRecordingChoice)
{
    const QString recordingPath = QStringLiteral("/footage/mic.wav");
    // `syncID` and `hasSyncDocument` are separate so that a document without a recording differs
    // from no document. A recording named by the document comes first, then one whose path matches
    // externalURL, provided its role is external audio. The rows also expect no recording when it
    // lacks probe media or when no clip has an offset.
    const struct Case {
        const char* name;
        std::optional<QString> syncID; // a sync document naming this recording
        bool hasSyncDocument;
        std::optional<QUrl> externalURL;
        ProjectFileRole recordingRole;
        bool recordingHasMedia;
        bool clipSynced;
        std::optional<QString> expected;
    } cases[] = {
        {"sync document names it", QStringLiteral("mic"), true, std::nullopt, ProjectFileRole::externalAudio, true,
         true, QStringLiteral("mic")},
        {"the sync document wins over the URL", QStringLiteral("mic"), true,
         QUrl::fromLocalFile(QStringLiteral("/footage/other.wav")), ProjectFileRole::externalAudio, true, true,
         QStringLiteral("mic")},
        {"found by path without a sync document", std::nullopt, false, QUrl::fromLocalFile(recordingPath),
         ProjectFileRole::externalAudio, true, true, QStringLiteral("mic")},
        {"a sync document without a recording falls back to the URL", std::nullopt, true,
         QUrl::fromLocalFile(recordingPath), ProjectFileRole::externalAudio, true, true, QStringLiteral("mic")},
        {"the path must belong to an external recording", std::nullopt, false, QUrl::fromLocalFile(recordingPath),
         ProjectFileRole::bRoll, true, true, std::nullopt},
        {"no clip is synced", QStringLiteral("mic"), true, std::nullopt, ProjectFileRole::externalAudio, true, false,
         std::nullopt},
        {"the recording has no probe media", QStringLiteral("mic"), true, std::nullopt, ProjectFileRole::externalAudio,
         false, true, std::nullopt},
        {"the sync document names an unknown clip", QStringLiteral("gone"), true, std::nullopt,
         ProjectFileRole::externalAudio, true, true, std::nullopt},
        {"nothing names a recording", std::nullopt, false, std::nullopt, ProjectFileRole::externalAudio, true, true,
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlannerReview f;
        f.add({QStringLiteral("c1"), 2, 25.0, {kept(0, 2)}, c.clipSynced ? std::optional(0.5) : std::nullopt});
        f.addRecording(QStringLiteral("mic"), c.recordingRole, c.recordingHasMedia);
        f.media.externalURL = c.externalURL;
        C05Sync sync;
        sync.externalClipID = c.syncID;
        const ExportPlan plan = f.plan(c.hasSyncDocument ? &sync : nullptr);
        // Equal presence is asserted first so that both dereferences below are valid.
        ASSERT_EQ(plan.externalAudio.has_value(), c.expected.has_value());
        if (!plan.externalAudio) continue;
        const ExportPlan::ExternalAudio& audio = *plan.externalAudio;
        EXPECT_EQ(audio.clipID, *c.expected);
        EXPECT_EQ(audio.filename, QStringLiteral("mic.wav"));
        EXPECT_EQ(audio.url, QUrl::fromLocalFile(recordingPath));
        EXPECT_EQ(audio.durationS, 120);
        EXPECT_EQ(audio.sampleRate, 48000);
        EXPECT_EQ(audio.channels, 1);
        ASSERT_TRUE(audio.startTimecode);
        EXPECT_EQ(audio.startTimecode->value, 480000);
    }
}

TEST(ExportPlannerTimeline, KeptSegmentsEndToEndRemovedAtTheNextKeptStart)
{
    ExportPlan plan;
    ExportPlan::Clip a;
    a.clipID = QStringLiteral("a");
    a.media.fps = 25;
    // A start of 9 occurs in no expected value, so a segment that assignTimeline left alone would
    // show.
    a.segments = {{0, 1, 9, silence}, {1, 3, 9, std::nullopt}, {3, 4, 9, filler}, {4, 4.5, 9, std::nullopt}};
    ExportPlan::Clip b = a;
    b.clipID = QStringLiteral("b");
    b.segments = {{0, 2, 9, retake}, {2, 2.4, 9, std::nullopt}, {2.4, 3, 9, silence}};
    plan.clips = {a, b};
    ExportPlanner::assignTimeline(plan);

    // Clip a keeps 2 s and 0.5 s, clip b 0.4 s, so the kept segments start at 0, 2 and 2.5. A cut
    // gets the total kept so far and adds nothing to it; the last one, with no kept segment after
    // it, sits at the very end, 2.9.
    const std::vector<double> expected{0, 0, 2, 2, 2.5, 2.5, 2.9};
    std::vector<double> actual;
    for (const auto& clip : plan.clips)
        for (const auto& s : clip.segments) actual.push_back(s.timelineStart);
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_DOUBLE_EQ(actual[i], expected[i]) << i;
}

// Clips of 25, 29.97 and 23.976 fps in one cut: every kept segment starts
// exactly where the kept material before it ends, with no drift however many
// segments come before it.
TEST(ExportPlannerTimeline, MixedRatesStayExact)
{
    PlannerReview f;
    const double rates[] = {25.0, 29.97, 23.976};
    for (int c = 0; c < 30; ++c) {
        std::vector<ExportRun> runs;
        for (int k = 0; k < 20; ++k) {
            // Twenty periods of 1.5 s fill the 30 s clip. The cuts alternate between plain silence
            // and a filler word, so kept edges snap both outwards and inwards.
            const double t = k * 1.5;
            runs.push_back(kept(t, t + 1.013));
            runs.push_back(cut(t + 1.013, t + 1.5, k % 2 ? filler : silence, k % 2 == 1));
        }
        f.add({QStringLiteral("c%1").arg(c), 30, rates[c % 3], runs, std::nullopt});
    }
    const ExportPlan plan = f.plan();
    ASSERT_EQ(plan.clips.size(), 30);

    // The kept lengths are added as exact fractions, which gives a reference free of rounding; a
    // running sum of doubles could drift over the 600 kept segments.
    RationalTime expectedStart;
    for (const auto& clip : plan.clips) {
        const FCPXMLFrameRate frame = clip.frameDuration();
        for (const auto& s : clip.segments) {
            // Bounds are whole frames of the clip, recovered exactly.
            EXPECT_TRUE(clip.exactTime(s.sourceStart).isWholeFrames(frame));
            EXPECT_EQ(clip.exactTime(s.sourceStart).seconds(), s.sourceStart);
            // Compared without tolerance, so the start has to equal the exact sum converted to a
            // double. Cuts are checked as well, before the next line skips them, and must show the
            // same sum as the kept segment that follows.
            EXPECT_EQ(s.timelineStart, expectedStart.seconds());
            if (!s.isKept()) continue;
            expectedStart += clip.exactLength(s);
        }
    }
    EXPECT_EQ(plan.exactKeptDuration(), expectedStart);
    EXPECT_NEAR(plan.timelineDuration(), expectedStart.seconds(), 1e-9);
    // The exact sum is a whole number of 1/120000 s: the common grid of all three rates.
    EXPECT_EQ(120000 % plan.exactKeptDuration().timescale(), 0);
}

// The same mixed-rate cut, written as a document: its storyline must stay
// contiguous, frame-aligned and as long as the plan says, with removed
// material riding along in full.
TEST(ExportPlannerTimeline, MixedRatePlanPassesTheDocumentsTimingChecks)
{
    PlannerReview f;
    const double rates[] = {23.976, 29.97, 25.0, 59.94};
    for (int c = 0; c < 24; ++c) {
        std::vector<ExportRun> runs;
        for (int k = 0; k < 20; ++k) {
            // The shift of 0 to 0.06 s makes bounds fall at different points of the frame grid
            // from clip to clip. The runs end by 30.06 s of the 31 s clip, so there is also a tail
            // that no run covers.
            const double t = k * 1.5 + 0.01 * (c % 7);
            runs.push_back(kept(t, t + 0.9 + 0.013 * k));
            runs.push_back(cut(t + 0.9 + 0.013 * k, t + 1.5, k % 3 ? filler : retake, true));
        }
        f.add({QStringLiteral("c%1").arg(c), 31, rates[c % 4], runs, std::nullopt});
    }
    const ExportPlan plan = f.plan();
    // Going through the written text puts the times as the writer prints them under test, not just
    // the plan's own numbers.
    const FCPXMLValidation::Parsed parsed = FCPXMLValidation::parse(FCPXMLWriter::document(plan).text());
    ASSERT_FALSE(parsed.error);
    ASSERT_TRUE(parsed.root);
    const auto elements = FCPXMLValidation::flatten(*parsed.root);
    QList<FCPXMLValidation::Check> checks = FCPXMLValidation::frameAlignmentChecks(*parsed.root, elements);
    checks.append(FCPXMLValidation::layoutChecks(elements, plan));
    QStringList names;
    for (const auto& check : checks) names.append(check.name);
    // The loop after this one can fail only checks that are present, so one that was renamed or
    // not produced would go unnoticed; these five are therefore looked up by name.
    for (const char* name : {"spine times frame-aligned", "spine is contiguous", "kept duration matches plan",
                             "ride-along duration matches plan", "sequence duration is the kept cut"})
        EXPECT_TRUE(names.contains(QLatin1String(name))) << name;
    for (const auto& check : checks)
        EXPECT_TRUE(check.passed) << check.name.toStdString() << ": " << check.detail.value_or(QString()).toStdString();
}
