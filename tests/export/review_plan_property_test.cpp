// What the review shows kept is what plays and exports, after any order of
// edits: random sessions on a project of three clips at different frame
// rates, with the plan judged frame by frame after every step against the
// words as the review shows them, by a judge that shares no code with the
// planner.

#include "export/export_planner.h"
#include "review/cut_boundary.h"
#include "review/review_opening.h"
#include "review/review_state.h"
#include "review/waveform_store.h"

#include "support/async_test.h"
#include "support/project_folder.h"
#include "support/review_fixtures.h"
#include "support/review_session_runner.h"
#include "support/test_support.h"
#include "support/three_clip_folder.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <set>
#include <sstream>

using namespace kavri;
using namespace kavri::test;

namespace {

// Three clips at 25, 29.97 and 24 fps; word 3 is a filler of 0.08 s,
// shorter than the join tolerance and right against its neighbours.
C0Probe writePlanFolder(const ProjectFolder& folder)
{
    ThreeClipShape shape;
    shape.gaps = {0.0, 0.5, 0.25, 0.35, 0.06, 0.7, 0.15, 0.4, 0.09};
    shape.firstStart = 0.37;
    shape.startStep = 0.11;
    shape.firstCount = 16;
    shape.length = [](int i, int c) { return i == 3 ? 0.08 : 0.23 + 0.07 * ((i + c) % 4); };
    shape.filler = 3;
    shape.fps = {25.0, 30000.0 / 1001.0, 24.0};
    return writeThreeClipFolder(folder, shape);
}

std::unique_ptr<ReviewState> openReview(const ProjectFolder& folder)
{
    auto state = std::make_unique<ReviewState>();
    if (!await(ReviewOpening::open(state.get(), folder.pipeline(), kProject))) return nullptr;
    if (state->waveforms() && state->waveforms()->isLoading()) {
        QSignalSpy loaded(state->waveforms(), &WaveformStore::loadFinished);
        loaded.wait(60000);
    }
    return state;
}

// ---- the judge ----
//
// From the words as the review shows them, in transcript order: a run of kept
// tokens keeps everything from its earliest start to its latest end, the air
// between its words too, wherever their edges were moved; stretches at most
// 0.12 s apart play as one, whatever machine cut lies in between (a cut word
// included), unless an off-script or manual cut does. Rounding to frames never
// takes a joined stretch's edge onto a cut word the user left where it was
// beyond it; a cut word whose edge was moved (it was kept then) gives way to
// the kept words under it.

struct Interval {
    double a;
    double b;
};

struct JudgedToken {
    Interval at;
    std::optional<CutReason> reason;
    bool word = false;
    bool moved = false;
};

constexpr double kJoin = 0.12;
constexpr double kMeasurable = 1e-6; // overlaps below this are rounding

bool overlaps(const Interval& x, double a, double b) { return std::min(x.b, b) - std::max(x.a, a) > kMeasurable; }

bool keepsApart(const std::vector<JudgedToken>& tokens, double from, double to)
{
    for (const auto& t : tokens)
        if (t.reason && (*t.reason == CutReason::manual || *t.reason == CutReason::offScript) && t.at.a < to
            && t.at.b > from)
            return true;
    return false;
}

// Merges stretches pairwise until none meet, overlap or lie close enough to
// join: slow and plain, so that it shares nothing with the planner's sweep.
std::vector<Interval> keptMaterial(const std::vector<JudgedToken>& tokens)
{
    std::vector<Interval> stretches;
    for (size_t i = 0; i < tokens.size();) {
        if (tokens[i].reason) {
            ++i;
            continue;
        }
        Interval run = tokens[i].at;
        for (; i < tokens.size() && !tokens[i].reason; ++i) {
            run.a = std::min(run.a, tokens[i].at.a);
            run.b = std::max(run.b, tokens[i].at.b);
        }
        stretches.push_back(run);
    }
    for (bool merged = true; merged;) {
        merged = false;
        for (size_t i = 0; i < stretches.size() && !merged; ++i)
            for (size_t j = 0; j < stretches.size() && !merged; ++j) {
                if (i == j) continue;
                Interval& x = stretches[i];
                const Interval& y = stretches[j];
                if (y.a < x.a || (y.a == x.a && j < i)) continue; // look forward from x only
                const double gap = y.a - x.b;
                if (gap <= 0 || (gap <= kJoin && !keepsApart(tokens, x.b, y.a))) {
                    x.b = std::max(x.b, y.b);
                    stretches.erase(stretches.begin() + std::ptrdiff_t(j));
                    merged = true;
                }
            }
    }
    return stretches;
}

// The first frame of a clip that breaks the rule, described; nothing when all
// hold.
std::optional<std::string> judgeClip(const std::vector<JudgedToken>& tokens, const ExportPlan::Clip* planned,
                                     double fps, double durationS, const QString& clipID)
{
    const std::vector<Interval> material = keptMaterial(tokens);
    const auto frames = qint64(std::floor(durationS * fps + 1e-6));
    std::vector<int> output(size_t(std::max<qint64>(frames, 0)), 0);
    if (planned)
        for (const auto& segment : planned->segments) {
            if (!segment.isKept()) continue;
            const auto from = qint64(std::llround(segment.sourceStart * fps));
            const auto to = qint64(std::llround(segment.sourceEnd * fps));
            for (qint64 k = std::max<qint64>(from, 0); k < std::min(to, frames); ++k) ++output[size_t(k)];
        }
    for (qint64 k = 0; k < frames; ++k) {
        const double a = double(k) / fps, b = double(k + 1) / fps;
        const auto stretch =
            std::find_if(material.begin(), material.end(), [&](const Interval& m) { return overlaps(m, a, b); });
        const bool kept = stretch != material.end();
        // Kept material within rounding of the frame: either way is right.
        const bool nearKept = std::any_of(material.begin(), material.end(), [&](const Interval& m) {
            return std::min(m.b, b) - std::max(m.a, a) > -kMeasurable;
        });
        // A cut word inside a joined stretch plays; one reaching out of the
        // stretch may take the frame its edge lies on.
        const bool cutWord = kept && std::any_of(tokens.begin(), tokens.end(), [&](const JudgedToken& t) {
                                 return t.reason && t.word && !t.moved && overlaps(t.at, a, b)
                                        && (t.at.a < stretch->a - kMeasurable || t.at.b > stretch->b + kMeasurable);
                             });
        const int times = output[size_t(k)];
        std::ostringstream what;
        if (times > 1)
            what << "is in the output " << times << " times";
        else if (!nearKept && times == 1)
            what << "holds only cut material but is in the output";
        else if (kept && !cutWord && times == 0)
            what << "holds kept material and no cut word at its edge but is not in the output";
        else
            continue;
        what << " (clip " << clipID.toStdString() << ", frame " << k << " at " << a << " s)";
        return what.str();
    }
    return std::nullopt;
}

std::optional<std::string> judge(const ReviewState& state, const C0Probe& probe)
{
    const ReviewDocument& doc = state.document();
    std::set<std::tuple<QString, qint64, BoundaryEdge>> moved;
    for (const auto& o : doc.boundaryOverrides()) moved.insert({o.clip, o.wordIndex, o.edge});
    const ExportPlan plan =
        ExportPlanner::plan(s("Plan"), doc.transcript(), doc.media(), probe, nullptr, doc.boundaryOverrides());

    for (const ReviewMedia::Clip& clip : doc.media().clips) {
        std::vector<JudgedToken> tokens;
        for (const TranscriptWord& w : doc.transcript().words()) {
            if (w.sourceID != clip.sourceID) continue;
            const bool movedEdge = moved.count({w.clipID, w.clipIndex, BoundaryEdge::in}) > 0
                                   || moved.count({w.clipID, w.clipIndex, BoundaryEdge::out}) > 0;
            tokens.push_back(
                JudgedToken{{w.localStart, w.localEnd}, w.cutReason, !w.isPauseToken && !w.isHiddenTrim, movedEdge});
        }
        const auto probed = probe.clip(clip.clipID);
        const double fps = probed->media->fps.value();
        const ExportPlan::Clip* planned = nullptr;
        for (const auto& c : plan.clips)
            if (c.clipID == clip.clipID) planned = &c;
        if (auto broken = judgeClip(tokens, planned, fps, clip.durationS, clip.clipID)) return broken;
    }

    // The timeline and the transcript's kept time hold every word shown kept.
    const Transcript& t = doc.transcript();
    const auto removed = CutBoundary::removedSpans(t.segments(), t.duration());
    for (const TranscriptWord& w : t.words()) {
        if (w.cutReason || w.isHiddenTrim || w.end - w.start < 0.02) continue;
        const double mid = (w.start + w.end) / 2;
        for (const auto& r : removed)
            if (mid > r.start && mid < r.end)
                return "the timeline shows kept word " + w.text.toStdString() + " removed";
        const auto& spans = t.keptRanges().spans;
        if (!std::any_of(spans.cbegin(), spans.cend(),
                         [&](const auto& k) { return mid >= k.timelineStart && mid <= k.timelineEnd; }))
            return "kept word " + w.text.toStdString() + " is outside the review's kept time";
    }
    return std::nullopt;
}

int setting(const char* name, int fallback)
{
    bool ok = false;
    const int v = qEnvironmentVariableIntValue(name, &ok);
    return ok && v > 0 ? v : fallback;
}

// One random session; its trail of steps and what went wrong, if anything.
struct Session {
    std::vector<std::string> trail;
    std::optional<std::string> fault;
    std::string fingerprint; // the plan after every step, for replays

    std::string history() const
    {
        std::string out;
        for (const auto& t : trail) out += t + ", ";
        return out;
    }
};

std::string describe(const ExportPlan& plan)
{
    std::ostringstream out;
    out.precision(17);
    for (const auto& c : plan.clips)
        for (const auto& s : c.segments) out << c.clipID.toStdString() << s.sourceStart << '-' << s.sourceEnd << ';';
    return out.str();
}

Session runSession(unsigned seed, int steps)
{
    Session session;
    ProjectFolder folder;
    const C0Probe probe = writePlanFolder(folder);
    std::unique_ptr<ReviewState> state = openReview(folder);
    if (!state) {
        session.fault = "the review did not open";
        return session;
    }
    Observed opening = observe(*state);
    SteplessMoves stepless;
    std::mt19937 random(seed);
    const auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
    const auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(random); };

    for (int i = 0; i < steps && !session.fault; ++i) {
        ReviewState& review = *state;
        ReviewCutAdjustment& adjust = review.cutAdjustment();
        Runner runner(review, seed * 7919u + unsigned(i));
        const Transcript& t = review.document().transcript();
        switch (pick(12)) {
        case 0:
        case 1:
        case 2:
            stepless.before(review);
            session.trail.push_back(runner.step());
            stepless.after(review);
            break;
        case 3: { // an adjustment left open, moved past whole words
            const auto removedSpans = CutBoundary::removedSpans(t.segments(), t.duration());
            const auto keptSpans = CutBoundary::keptSegments(t.segments(), t.duration());
            bool begun = false;
            stepless.before(review);
            if (pick(2) == 0 && !removedSpans.isEmpty())
                begun = adjust.beginAdjustCut(removedSpans[pick(int(removedSpans.size()))]);
            else if (!keptSpans.isEmpty())
                begun = adjust.beginAdjustSegment(keptSpans[pick(int(keptSpans.size()))]);
            stepless.after(review);
            if (begun) {
                const auto side = pick(2) == 0 ? CutBoundary::Side::in : CutBoundary::Side::out;
                if (const auto at = adjust.adjustTime(side)) adjust.setAdjustBoundary(side, *at + uniform(-1.5, 1.5));
            }
            session.trail.push_back(begun ? "open adjustment" : "no adjustment");
            break;
        }
        case 4:
            if (adjust.isAdjustingCut()) {
                const auto side = pick(2) == 0 ? CutBoundary::Side::in : CutBoundary::Side::out;
                adjust.focusAdjustHandle(side);
                adjust.nudgeAdjustBoundary(uniform(-0.3, 0.3));
            }
            session.trail.push_back("nudge");
            break;
        case 5:
            if (pick(3) == 0)
                adjust.cancelAdjust();
            else
                adjust.commitAdjust();
            session.trail.push_back("done or cancel");
            break;
        case 6: { // the word menu
            const QUuid id = runner.randomWord(false);
            if (const auto* w = id.isNull() ? nullptr : t.find(id)) {
                const TranscriptWord word = *w;
                if (pick(2) == 0) {
                    review.document().remove(word);
                } else if (word.cutReason) {
                    review.selection().setAnchorID(word.id);
                    review.selection().apply({word.id}, ReviewSelection::SelectionOrigin::transcript);
                    if (review.selection().selection().contains(word.id)) review.document().restoreSelected();
                }
            }
            session.trail.push_back("word menu");
            break;
        }
        case 7: {
            const auto order = review.document().clipOrder();
            stepless.before(review);
            review.document().moveClip(order[size_t(pick(int(order.size())))], order[size_t(pick(int(order.size())))]);
            stepless.after(review);
            session.trail.push_back("reorder");
            break;
        }
        case 8:
            review.undo();
            session.trail.push_back("undo");
            break;
        case 9:
            review.redo();
            session.trail.push_back("redo");
            break;
        case 10:
            review.setShowsCuts(!review.showsCuts());
            session.trail.push_back("hide or show cuts");
            break;
        default: { // close and reopen
            adjust.commitAdjust();
            review.savedEdits().flushEdits();
            const Observed before = observe(review);
            state.reset();
            state = openReview(folder);
            if (!state) {
                session.fault = "the review did not reopen";
                return session;
            }
            if (auto d = difference(observe(*state), before)) session.fault = "the reopened review differs: " + *d;
            opening = observe(*state);
            stepless.clear();
            session.trail.push_back("reopen");
            break;
        }
        }
        if (session.fault) break;
        session.fingerprint +=
            describe(ExportPlanner::plan(s("Plan"), state->document().transcript(), state->document().media(), probe,
                                         nullptr, state->document().boundaryOverrides()));
        if (auto broken = judge(*state, probe)) session.fault = *broken;
    }
    if (session.fault) return session;

    // Every step is in Undo: undoing all reaches the opening (or the last
    // reopening) but for the moves a reorder or a new begin left in place
    // without a step, redoing all the end (with the steps undone at the end
    // redone too).
    ReviewState& review = *state;
    review.cutAdjustment().commitAdjust();
    for (int redone = 0; review.document().canRedo() && redone < 2000; ++redone) review.redo();
    const Observed end = observe(review);
    int undone = 0;
    while (review.document().canUndo() && undone < 2000) {
        // A step "Adjust" holds moves: undoing it changes something, if only
        // in the last bits of a time.
        const bool adjust = review.document().undoManager().undoActionName() == s("Adjust");
        const std::optional<Observed> adjusted = adjust ? std::optional(observe(review)) : std::nullopt;
        review.undo();
        ++undone;
        if (adjusted && observe(review) == *adjusted) {
            session.fault = "undoing step " + std::to_string(undone) + ", an \"Adjust\", changed nothing";
            return session;
        }
    }
    if (auto d = difference(stepless.without(observe(review)), stepless.without(opening))) {
        session.fault = "after undoing " + std::to_string(undone) + " steps: " + *d;
        return session;
    }
    if (auto broken = judge(review, probe)) {
        session.fault = "undone: " + *broken;
        return session;
    }
    int redone = 0;
    while (review.document().canRedo() && redone < 2000) {
        review.redo();
        ++redone;
    }
    if (auto d = difference(observe(review), end)) session.fault = "after redoing: " + *d;
    return session;
}

} // namespace

// KAVRI_PLAN_SEEDS sets how many seeds run (the long run sets thousands),
// KAVRI_PLAN_FIRST_SEED where they start, KAVRI_PLAN_STEPS the steps of each;
// KAVRI_PLAN_TWICE=1 runs each seed twice and checks both runs agree;
// KAVRI_PLAN_PRINT=1 prints a digest of each seed's plans.
TEST(ReviewPlanProperty, EveryFrameFollowsTheWordsAfterAnyOrderOfEdits)
{
    const int seeds = setting("KAVRI_PLAN_SEEDS", 200);
    const int first = setting("KAVRI_PLAN_FIRST_SEED", 1);
    const int steps = setting("KAVRI_PLAN_STEPS", 40);
    const bool twice = setting("KAVRI_PLAN_TWICE", 0) == 1;
    // Prints each seed's plans in short, to compare runs of separate processes.
    const bool print = setting("KAVRI_PLAN_PRINT", 0) == 1;
    int failures = 0;
    for (int seed = first; seed < first + seeds; ++seed) {
        const Session session = runSession(unsigned(seed), steps);
        if (print)
            std::printf("seed %d: %zx %s\n", seed, std::hash<std::string>{}(session.fingerprint),
                        session.fault.value_or("").c_str());
        if (twice) {
            const Session again = runSession(unsigned(seed), steps);
            EXPECT_EQ(again.trail, session.trail) << "seed " << seed << " took other steps when replayed";
            EXPECT_EQ(again.fingerprint, session.fingerprint) << "seed " << seed << " planned otherwise when replayed";
            EXPECT_EQ(again.fault, session.fault) << "seed " << seed << " ended otherwise when replayed";
        }
        if (session.fault) {
            ADD_FAILURE() << "seed " << seed << ": " << *session.fault << "\nsteps: " << session.history();
            if (++failures >= 10) break;
        }
    }
    std::printf("plan sessions checked: %d from seed %d, %d steps each\n", seeds, first, steps);
}

// Long sessions that once lost an edit, replayed whole on every run.
TEST(ReviewPlanProperty, LongSessionsThatOnceLostAnEditKeepEveryEdit)
{
    const struct {
        unsigned seed;
        int steps;
    } sessions[] = {{32701, 80}, {32701, 62}, {2568, 60},   {2752, 60},
                    {3538, 60},  {4190, 60},  {108635, 80}, {201099, 120}};
    for (const auto& c : sessions) {
        const Session session = runSession(c.seed, c.steps);
        EXPECT_FALSE(session.fault) << "seed " << c.seed << " at " << c.steps << " steps: " << *session.fault
                                    << "\nsteps: " << session.history();
    }
}
