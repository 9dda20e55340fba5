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
#include "support/folder_review.h"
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

// Suggestions over words of each clip, for the sessions that decide them.
void writePlanSuggestions(const ProjectFolder& folder)
{
    using K = C4Suggestions::Kind;
    C4Suggestions doc;
    doc.schemaVersion = 1;
    doc.projectID = kProject.toString(QUuid::WithoutBraces);
    doc.createdAt = kWhen;
    doc.suggestions = {suggestionOver("s1", K::retake, "A", 4, 6), suggestionOver("s2", K::offScript, "B", 6, 9),
                       suggestionOver("s3", K::pause, "C", 3, 5), suggestionOver("s4", K::hesitation, "B", 1, 2),
                       suggestionOver("s5", K::tinyCut, "A", 11, 12)};
    folder.put("c4_suggestions.json", doc);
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

// Which edits a session draws from: the original mix (kept for the long
// sessions replayed below), or every edit the review screen offers, with
// adjustments around cuts between words weighted up and the document judged
// after every step.
enum class Edits { original, every };

// The edits only the review screen's every-edit sessions make: on cuts
// between words, their neighbours and the whole legend. Returns the step's
// name; sets `fault` when an edit that said it changed nothing changed the
// review, if only in the last bits of a time, or registered a step.
std::string everyEditStep(ReviewState& review, const std::function<int(int)>& pick,
                          const std::function<double(double, double)>& uniform, std::optional<std::string>& fault)
{
    ReviewCutAdjustment& adjust = review.cutAdjustment();
    const Transcript& t = review.document().transcript();
    std::vector<TranscriptWord> tokens;
    for (const auto& w : t.words())
        if (w.isUserCut) tokens.push_back(w);
    const auto anyToken = [&]() -> std::optional<TranscriptWord> {
        if (tokens.empty()) return std::nullopt;
        return tokens[size_t(pick(int(tokens.size())))];
    };
    const auto tried = [&](const char* what, const std::function<bool()>& edit) {
        const Observed before = observe(review);
        const qsizetype steps = review.document().undoManager().undoCount();
        if (edit() || fault) return;
        if (!(observe(review) == before) || review.document().undoManager().undoCount() != steps)
            fault = std::string("a refused ") + what
                    + " changed the review: " + difference(observe(review), before).value_or("in the last bits");
    };
    const CutReason reasons[] = {CutReason::manual, CutReason::manual, CutReason::filler, CutReason::silence};

    switch (pick(8)) {
    case 0: { // Cut Sound of the air before or after a kept word
        QList<QUuid> kept;
        for (const auto& w : t.words())
            if (!w.cutReason && !w.isHiddenTrim && !w.isPauseToken) kept.append(w.id);
        if (kept.isEmpty()) return "no kept word";
        review.selection().apply({kept[pick(int(kept.size()))]}, ReviewState::SelectionOrigin::transcript);
        const bool before = pick(2) == 0;
        tried("Cut Sound", [&] { return review.wordlessCuts().cutWordlessAir(before); });
        return "cut sound";
    }
    case 1: { // Restore Sound: the token selected, then Restore
        const auto token = anyToken();
        if (!token) return "no cut sound to restore";
        review.selection().apply({token->id}, ReviewState::SelectionOrigin::transcript);
        review.document().restoreSelected();
        return "restore sound";
    }
    case 2: { // the timeline's Reset to Kavri's Cut on a cut between words
        const auto token = anyToken();
        if (!token) return "no cut sound to reset";
        const auto anchors = CutBoundary::anchors(CutBoundary::Span{token->start, token->end}, t.words());
        review.document().resetAsOneStep({anchors.incoming, anchors.outgoing});
        return "reset cut sound";
    }
    case 3:
    case 4: { // an adjustment on a cut between words or a segment beside one
        const auto token = anyToken();
        if (!token) return "no cut sound to adjust";
        bool begun = false;
        const int on = pick(3);
        if (on == 0) {
            begun = adjust.beginAdjustCut(CutBoundary::Span{token->start, token->end});
        } else {
            for (const auto& k : CutBoundary::keptSegments(t.segments(), t.duration())) {
                const bool after = std::abs(k.start - token->end) <= CutBoundary::tolerance;
                const bool before = std::abs(k.end - token->start) <= CutBoundary::tolerance;
                if ((on == 1 && after) || (on == 2 && before)) begun = adjust.beginAdjustSegment(k);
                if (begun) break;
            }
        }
        if (!begun) return "no adjustment beside cut sound";
        for (int moves = 1 + pick(3); moves > 0; --moves) {
            const auto side = pick(2) == 0 ? CutBoundary::Side::in : CutBoundary::Side::out;
            if (const auto at = adjust.adjustTime(side)) {
                const double to = *at + uniform(-0.8, 0.8);
                tried("move", [&] { return adjust.setAdjustBoundary(side, to); });
            }
        }
        switch (pick(5)) {
        case 0:
            adjust.commitAdjust();
            return "adjust cut sound, done";
        case 1:
            adjust.cancelAdjust();
            return "adjust cut sound, cancel";
        case 2:
            adjust.resetAdjustBoundaries();
            adjust.commitAdjust();
            return "adjust cut sound, reset, done";
        case 3:
            adjust.resetAdjustBoundaries();
            return "adjust cut sound, reset, left open";
        default:
            return "adjust cut sound, left open";
        }
    }
    case 5: {
        const CutReason reason = reasons[pick(4)];
        tried("Restore All", [&] { return review.document().restoreAll(reason); });
        return "restore all";
    }
    case 6: {
        const CutReason reason = reasons[pick(4)];
        tried("Cut All Again", [&] { return review.document().cutAllAgain(reason); });
        return "cut all again";
    }
    default: {
        const auto open = review.suggestions().openSuggestions();
        if (open.empty()) return "no suggestion";
        const auto x = open[size_t(pick(int(open.size())))];
        if (pick(2) == 0)
            review.suggestions().accept(x);
        else
            review.suggestions().reject(x);
        return "verdict";
    }
    }
}

// After every step of an every-edit session: no word is broken, and the step
// on top of the history (when no adjustment is open) undoes to something
// else, changing no input the step did not change (`stepInputs`, when the
// step was just made), and redoes to exactly where it was; what was saved
// reopens as shown.
std::optional<std::string> judgeEveryStep(ReviewState& review, const ProjectFolder& folder, bool newStep,
                                          const std::optional<std::set<std::string>>& stepInputs)
{
    if (auto broken = brokenWord(review)) return *broken;
    if (review.cutAdjustment().isAdjustingCut() || !review.document().canUndo()) return reopenedDiffers(review, folder);
    const QString name = review.document().undoManager().undoActionName();
    const Observed before = observe(review);
    const auto inputsAtTop = inputsOf(review);
    review.undo();
    if (stepInputs)
        for (const auto& input : changedInputs(inputsAtTop, inputsOf(review)))
            if (!stepInputs->count(input))
                return "undoing \"" + name.toStdString() + "\" changed " + input + ", which the step did not change";
    // A Cut or Restore of words that already had that reason is a step too.
    const bool mayDoNothing = name == s("Cut") || name == s("Restore");
    if (newStep && !mayDoNothing && !difference(observe(review), before))
        return "undoing the new step \"" + name.toStdString() + "\" changed nothing";
    if (auto broken = brokenWord(review)) return "undone: " + *broken;
    review.redo();
    if (auto d = difference(observe(review), before)) return "undoing then redoing " + name.toStdString() + ": " + *d;
    return reopenedDiffers(review, folder);
}

Session runSession(unsigned seed, int steps, Edits edits = Edits::original)
{
    Session session;
    ProjectFolder folder;
    const C0Probe probe = writePlanFolder(folder);
    if (edits == Edits::every) writePlanSuggestions(folder);
    std::unique_ptr<ReviewState> state = openFolderReview(folder);
    if (!state) {
        session.fault = "the review did not open";
        return session;
    }
    Observed opening = observe(*state);
    SteplessMoves stepless;
    // The inputs when the open adjustment began: its step holds what
    // changed since.
    std::optional<std::map<std::string, std::string>> sessionStart;
    std::mt19937 random(seed);
    const auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
    const auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(random); };

    for (int i = 0; i < steps && !session.fault; ++i) {
        ReviewState& review = *state;
        ReviewCutAdjustment& adjust = review.cutAdjustment();
        Runner runner(review, seed * 7919u + unsigned(i));
        if (edits == Edits::every) runner.actAsTheScreen();
        const Transcript& t = review.document().transcript();
        const qsizetype stepsBefore = review.document().undoManager().undoCount();
        const auto inputsBefore = inputsOf(review);
        const std::optional<CutAdjustSession> sessionBefore = adjust.adjustSession();
        const auto sessionStartBefore = sessionStart;
        const int kind = pick(edits == Edits::every ? 20 : 12);
        if (kind >= 12) {
            stepless.before(review);
            session.trail.push_back(everyEditStep(review, pick, uniform, session.fault));
            stepless.after(review);
        }
        switch (kind >= 12 ? -1 : kind) {
        case -1:
            break;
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
            state = openFolderReview(folder);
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
        // An adjustment begun by this action (which may have moved it at
        // once) began with the inputs before the action.
        const auto& sessionNow = state->cutAdjustment().adjustSession();
        if (!sessionNow)
            sessionStart.reset();
        else if (!sessionBefore || sessionBefore->segment != sessionNow->segment
                 || sessionBefore->isCut != sessionNow->isCut)
            sessionStart = inputsBefore;
        if (edits == Edits::every) {
            // A reopening (the switch's last case) replaced the review
            // `review` named, history and all.
            const bool reopened = kind == 11;
            const qsizetype made = state->document().undoManager().undoCount() - stepsBefore;
            const bool newStep = !reopened && made > 0 && kind != 9;
            // What the new step changed, as seen from outside: what this
            // action changed, and for an adjustment's step what changed
            // since the adjustment began.
            std::optional<std::set<std::string>> stepInputs;
            if (newStep) {
                stepInputs = changedInputs(inputsBefore, inputsOf(*state));
                if (made == 1 && state->document().undoManager().undoActionName() == s("Adjust")) {
                    if (sessionStartBefore)
                        stepInputs->merge(changedInputs(*sessionStartBefore, inputsOf(*state)));
                    else
                        stepInputs.reset();
                }
            }
            if (auto wrong = judgeEveryStep(*state, folder, newStep, stepInputs)) {
                session.fault = *wrong;
                break;
            }
        }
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
        // in the last bits of a time; unless a later adjustment that ended
        // without a step moved them back.
        const bool adjust = review.document().undoManager().undoActionName() == s("Adjust") && stepless.empty();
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
// KAVRI_PLAN_PRINT=1 prints a digest of each seed's plans;
// KAVRI_PLAN_ORIGINAL=1 draws from the original mix of edits instead of
// every edit the screen offers.
TEST(ReviewPlanProperty, EveryFrameFollowsTheWordsAfterAnyOrderOfEdits)
{
    const int seeds = setting("KAVRI_PLAN_SEEDS", 200);
    const int first = setting("KAVRI_PLAN_FIRST_SEED", 1);
    const int steps = setting("KAVRI_PLAN_STEPS", 40);
    const bool twice = setting("KAVRI_PLAN_TWICE", 0) == 1;
    const Edits edits = setting("KAVRI_PLAN_ORIGINAL", 0) == 1 ? Edits::original : Edits::every;
    // Prints each seed's plans in short, to compare runs of separate processes.
    const bool print = setting("KAVRI_PLAN_PRINT", 0) == 1;
    int failures = 0;
    for (int seed = first; seed < first + seeds; ++seed) {
        const Session session = runSession(unsigned(seed), steps, edits);
        if (print)
            std::printf("seed %d: %zx %s\n", seed, std::hash<std::string>{}(session.fingerprint),
                        session.fault.value_or("").c_str());
        if (twice) {
            const Session again = runSession(unsigned(seed), steps, edits);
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

// Long sessions that once failed (lost an edit, or judged a fault that was
// none), replayed whole on every run.
TEST(ReviewPlanProperty, LongSessionsThatOnceLostAnEditKeepEveryEdit)
{
    const struct {
        unsigned seed;
        int steps;
        Edits edits;
    } sessions[] = {
        {32701, 80, Edits::original},  {32701, 62, Edits::original},   {2568, 60, Edits::original},
        {2752, 60, Edits::original},   {3538, 60, Edits::original},    {4190, 60, Edits::original},
        {108635, 80, Edits::original}, {201099, 120, Edits::original}, {505488, 80, Edits::every},
        {505075, 80, Edits::every},    {501514, 80, Edits::every},     {601799, 120, Edits::every},
    };
    for (const auto& c : sessions) {
        const Session session = runSession(c.seed, c.steps, c.edits);
        EXPECT_FALSE(session.fault) << "seed " << c.seed << " at " << c.steps << " steps: " << *session.fault
                                    << "\nsteps: " << session.history();
    }
}
