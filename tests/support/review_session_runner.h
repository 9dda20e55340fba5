#pragma once

// Random editing sessions on a review, and what an edit can change, keyed so
// that it compares across rebuilds of the transcript. Shared by the property
// tests of undo and of saving and reopening.

#include "review/review_state.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace kavri::test {

// Everything an edit can change, keyed so that it compares across rebuilds of
// the transcript: words by clip and clip index, cuts between words by content.
struct Observed {
    std::map<std::pair<QString, qint64>, std::optional<CutReason>> reasons;
    std::map<std::pair<QString, qint64>, WordBounds> bounds;
    std::vector<std::tuple<QString, double, double, WordBounds>> tokens;
    std::vector<ReviewEdits::BoundaryOverride> overrides;
    SuggestionDecisions decisions;
    std::vector<QString> clipOrder;
    ReviewEdits edits;

    // Exactly equal; `difference` forgives rounding.
    bool operator==(const Observed&) const = default;
};

inline bool near(double a, double b) { return std::abs(a - b) < 1e-9; }
inline bool near(const WordBounds& a, const WordBounds& b)
{
    return near(a.start, b.start) && near(a.end, b.end) && near(a.localStart, b.localStart)
           && near(a.localEnd, b.localEnd);
}

inline Observed observe(const ReviewState& state)
{
    Observed o;
    for (const auto& w : state.document().transcript().words()) {
        const WordBounds b{w.start, w.end, w.localStart, w.localEnd};
        if (w.clipIndex >= 0) {
            o.reasons[{w.clipID, w.clipIndex}] = w.cutReason;
            o.bounds[{w.clipID, w.clipIndex}] = b;
        } else {
            const WordlessCut cut = state.wordlessCuts().wordlessTokens().value(w.id);
            o.tokens.emplace_back(cut.clip, cut.startS, cut.endS, b);
        }
    }
    std::sort(o.tokens.begin(), o.tokens.end(), [](const auto& a, const auto& b) {
        return std::tie(std::get<0>(a), std::get<1>(a)) < std::tie(std::get<0>(b), std::get<1>(b));
    });
    o.overrides = state.document().boundaryOverrides();
    o.decisions = state.suggestions().decisions();
    o.clipOrder = state.document().clipOrder();
    o.edits = state.savedEdits().currentEdits();
    return o;
}

// Describes the first difference, or nothing.
inline std::optional<std::string> difference(const Observed& a, const Observed& b)
{
    std::ostringstream out;
    if (a.reasons != b.reasons) return "cut reasons differ";
    if (a.bounds.size() != b.bounds.size()) return "word count differs";
    for (const auto& [key, bound] : a.bounds) {
        const auto other = b.bounds.find(key);
        if (other == b.bounds.end() || !near(bound, other->second)) {
            out << "bounds of " << key.first.toStdString() << "[" << key.second << "] differ: clip seconds "
                << bound.localStart << "-" << bound.localEnd;
            if (other != b.bounds.end()) out << " and " << other->second.localStart << "-" << other->second.localEnd;
            return out.str();
        }
    }
    if (a.tokens.size() != b.tokens.size()) {
        out << "cuts between words: " << a.tokens.size() << " vs " << b.tokens.size();
        return out.str();
    }
    for (size_t i = 0; i < a.tokens.size(); ++i) {
        const auto& [c1, s1, e1, b1] = a.tokens[i];
        const auto& [c2, s2, e2, b2] = b.tokens[i];
        if (c1 != c2 || !near(s1, s2) || !near(e1, e2) || !near(b1, b2)) return "a cut between words differs";
    }
    if (a.overrides != b.overrides) return "boundary overrides differ";
    if (a.decisions != b.decisions) return "suggestion decisions differ";
    if (a.clipOrder != b.clipOrder) return "clip order differs";
    if (!(a.edits == b.edits)) return "saved edits differ";
    return std::nullopt;
}

// The first word that ends before it starts or is shorter than the shortest
// word (a cut between words: than the shortest cut), described; the
// machine's own shorter words keep their length.
inline std::optional<std::string> brokenWord(const ReviewState& state)
{
    for (const auto& w : state.document().transcript().words()) {
        const double least =
            w.isUserCut ? WordlessCuts::minimumCut : std::min(CutBoundary::minimumWordLength, w.rawEnd - w.rawStart);
        if (w.localEnd - w.localStart < least - 1e-9 || w.end - w.start < least - 1e-9) {
            std::ostringstream out;
            out << "word " << w.text.toStdString() << " of clip " << w.clipID.toStdString() << " is " << w.localStart
                << "-" << w.localEnd << " s";
            return out.str();
        }
    }
    return std::nullopt;
}

// What the user did, read off a review input by input: each edge move,
// cut between words (by token id), word reason and suggestion verdict under
// a key of its own, with its value as text.
inline std::map<std::string, std::string> inputsOf(const ReviewState& state)
{
    std::map<std::string, std::string> out;
    const auto number = [](double x) {
        std::ostringstream text;
        text.precision(17);
        text << x;
        return text.str();
    };
    for (const auto& o : state.document().boundaryOverrides())
        out["move " + o.clip.toStdString() + "[" + std::to_string(o.wordIndex) + "]."
            + (o.edge == BoundaryEdge::in ? "in" : "out")] = number(o.seconds);
    const auto& cuts = state.wordlessCuts().wordlessTokens();
    for (auto it = cuts.cbegin(); it != cuts.cend(); ++it)
        out["cut " + it.key().toString().toStdString()] =
            it->clip.toStdString() + " " + number(it->startS) + "-" + number(it->endS);
    for (const auto& w : state.document().transcript().words())
        if (w.clipIndex >= 0)
            out["reason " + w.clipID.toStdString() + "[" + std::to_string(w.clipIndex) + "]"] =
                w.cutReason ? enumText(*w.cutReason).toStdString() : std::string("kept");
    for (const auto& id : state.suggestions().decisions().accepted) out["verdict " + id.toStdString()] = "accepted";
    for (const auto& id : state.suggestions().decisions().rejected) out["verdict " + id.toStdString()] = "rejected";
    return out;
}

// The inputs whose value differs between two readings (one that only one of
// them holds included).
inline std::set<std::string> changedInputs(const std::map<std::string, std::string>& a,
                                           const std::map<std::string, std::string>& b)
{
    std::set<std::string> out;
    for (const auto& [key, value] : a) {
        const auto other = b.find(key);
        if (other == b.end() || other->second != value) out.insert(key);
    }
    for (const auto& [key, value] : b)
        if (!a.count(key)) out.insert(key);
    return out;
}

// Edges an open adjustment left moved without an undo step of their own: a
// reorder or a new begin ends the adjustment so. Undoing everything leads
// back to the start but for these edges.
class SteplessMoves {
public:
    // Before an action that may end an open adjustment: the edges it moved so far.
    void before(const ReviewState& state)
    {
        m_pending.clear();
        const ReviewCutAdjustment& adjust = state.cutAdjustment();
        if (!adjust.adjustSession()) return;
        for (const auto& h : adjust.adjustSession()->handles()) {
            const auto now = adjust.adjustHandle(h.anchor);
            if (now && now->overrideAtStart != h.overrideAtStart)
                m_pending.emplace_back(h.anchor.clip, h.anchor.clipIndex, h.anchor.edge);
        }
        // A handle beside a cut between words moves that cut, and a Reset
        // moves both its ends: every edge an input the session changed
        // decides counts.
        if (const auto& start = adjust.sessionInputs()) {
            for (auto it = start->moves.cbegin(); it != start->moves.cend(); ++it)
                m_pending.emplace_back(it.key().clip, it.key().wordIndex, it.key().edge);
            const auto& words = state.document().transcript().words();
            for (qsizetype i = 0; i < words.size(); ++i) {
                if (!start->cuts.contains(words[i].id)) continue;
                if (i > 0 && words[i - 1].clipIndex >= 0)
                    m_pending.emplace_back(words[i - 1].clipID, words[i - 1].clipIndex, BoundaryEdge::out);
                if (i + 1 < words.size() && words[i + 1].clipIndex >= 0)
                    m_pending.emplace_back(words[i + 1].clipID, words[i + 1].clipIndex, BoundaryEdge::in);
            }
        }
        m_session = adjust.adjustSession();
    }

    // After it: the moved edges are left in place when it ended or replaced that adjustment.
    void after(const ReviewState& state)
    {
        if (m_session && state.cutAdjustment().adjustSession() != m_session)
            m_edges.insert(m_pending.begin(), m_pending.end());
        m_pending.clear();
        m_session.reset();
    }

    void clear() { m_edges.clear(); }
    bool empty() const { return m_edges.empty(); }

    // The observation without what those edges decide: their overrides,
    // their words' bounds, the extents of the cuts between words of their
    // clips (an edge moves the one it borders), and the saved edits, which
    // hold all of these.
    Observed without(Observed o) const
    {
        std::set<QString> clips;
        for (const auto& [clip, index, edge] : m_edges) {
            o.bounds.erase({clip, index});
            clips.insert(clip);
        }
        std::erase_if(o.overrides, [&](const ReviewEdits::BoundaryOverride& x) {
            return m_edges.count({x.clip, x.wordIndex, x.edge}) > 0;
        });
        for (auto& [clip, start, end, bounds] : o.tokens)
            if (clips.count(clip) > 0) std::tie(start, end, bounds) = std::tuple(0.0, 0.0, WordBounds{});
        o.edits = {};
        return o;
    }

private:
    using Edge = std::tuple<QString, qint64, BoundaryEdge>;
    std::set<Edge> m_edges;
    std::vector<Edge> m_pending;
    std::optional<CutAdjustSession> m_session;
};

class Runner {
public:
    Runner(ReviewState& state, unsigned seed) : m_state(state), m_random(seed) {}

    // Edits only as the review screen offers them: Restore through the
    // selection (a cut between words goes as Restore Sound), verdicts on the
    // suggestions shown.
    void actAsTheScreen() { m_asScreen = true; }

    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_random); }
    double uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(m_random); }

    QUuid randomWord(bool keptOnly)
    {
        QList<QUuid> ids;
        for (const auto& w : m_state.document().transcript().words())
            if (!w.isHiddenTrim && (!keptOnly || !w.cutReason)) ids.append(w.id);
        return ids.isEmpty() ? QUuid() : ids[pick(int(ids.size()))];
    }

    QSet<QUuid> randomRun()
    {
        const auto& words = m_state.document().transcript().words();
        const int from = pick(int(words.size()));
        const int to = std::min(int(words.size()) - 1, from + pick(4));
        QSet<QUuid> ids;
        for (int i = from; i <= to; ++i)
            if (!words[i].isHiddenTrim) ids.insert(words[i].id);
        return ids;
    }

    std::string step()
    {
        const auto& t = m_state.document().transcript();
        const CutReason reasons[] = {CutReason::filler, CutReason::manual, CutReason::offScript};
        switch (pick(11)) {
        case 0:
            m_state.document().setCutReason(CutReason::manual, randomRun(), ReviewEvent::Source::user);
            return "cut";
        case 1:
            if (m_asScreen) {
                m_state.selection().apply(randomRun(), ReviewState::SelectionOrigin::transcript);
                m_state.document().restoreSelected();
            } else {
                m_state.document().setCutReason(std::nullopt, randomRun(), ReviewEvent::Source::user);
            }
            return "restore";
        case 2:
            m_state.selection().apply(randomRun(), ReviewState::SelectionOrigin::transcript);
            m_state.document().restoreSelected();
            return "restore selected";
        case 3:
            m_state.document().restoreAll(reasons[pick(3)]);
            return "restore all";
        case 4:
            m_state.document().cutAllAgain(reasons[pick(3)]);
            return "cut all again";
        case 5: {
            const QUuid id = randomWord(true);
            if (id.isNull()) return "no word";
            m_state.selection().apply({id}, ReviewState::SelectionOrigin::transcript);
            m_state.wordlessCuts().cutWordlessAir(pick(2) == 0);
            return "cut sound";
        }
        case 6:
        case 7: {
            const auto removed = CutBoundary::removedSpans(t.segments(), t.duration());
            const auto kept = CutBoundary::keptSegments(t.segments(), t.duration());
            bool begun = false;
            if (pick(2) == 0 && !removed.isEmpty())
                begun = m_state.cutAdjustment().beginAdjustCut(removed[pick(int(removed.size()))]);
            else if (!kept.isEmpty())
                begun = m_state.cutAdjustment().beginAdjustSegment(kept[pick(int(kept.size()))]);
            if (!begun) return "no adjustment";
            for (int moves = 1 + pick(3); moves > 0; --moves) {
                const auto side = pick(2) == 0 ? CutBoundary::Side::in : CutBoundary::Side::out;
                if (pick(3) == 0) {
                    m_state.cutAdjustment().focusAdjustHandle(side);
                    m_state.cutAdjustment().nudgeAdjustBoundary(uniform(-0.2, 0.2));
                } else if (const auto at = m_state.cutAdjustment().adjustTime(side)) {
                    m_state.cutAdjustment().setAdjustBoundary(side, *at + uniform(-0.6, 0.6));
                }
                if (pick(5) == 0) m_state.cutAdjustment().resetAdjustBoundaries();
            }
            if (pick(5) == 0) {
                m_state.cutAdjustment().cancelAdjust();
                return "adjust, cancelled";
            }
            m_state.cutAdjustment().commitAdjust();
            return "adjust";
        }
        case 8: {
            const auto removed = CutBoundary::removedSpans(t.segments(), t.duration());
            if (removed.isEmpty()) return "no reset";
            const auto anchors = CutBoundary::anchors(removed[pick(int(removed.size()))], t.words());
            m_state.document().resetAsOneStep({anchors.incoming, anchors.outgoing});
            return "reset";
        }
        case 9: {
            const auto order = m_state.document().clipOrder();
            m_state.document().moveClip(order[size_t(pick(int(order.size())))], order[size_t(pick(int(order.size())))]);
            return "reorder";
        }
        default: {
            const auto& all =
                m_asScreen ? m_state.suggestions().openSuggestions() : m_state.suggestions().suggestions();
            if (all.empty()) return "no suggestion";
            const auto& x = all[size_t(pick(int(all.size())))];
            if (pick(2) == 0)
                m_state.suggestions().accept(x);
            else
                m_state.suggestions().reject(x);
            return "verdict";
        }
        }
    }

private:
    ReviewState& m_state;
    std::mt19937 m_random;
    bool m_asScreen = false;
};

} // namespace kavri::test
