/*
 * Exercises the suggestions part of ReviewState: which words a suggestion covers, which
 * suggestions are open and mark words, and what accepting, rejecting, focusing and stepping do.
 * Tests that need words build a SuggestionsOpened, which loads suggestions and a decisions store
 * into a state and then gives it a two-clip transcript. They act through the state and check the
 * result in several places: the word cut reasons, the decisions in memory and on disk, the undo
 * stack, the emitted signals and the events in a recording sink. The expected numbers all derive
 * from the word times of that one fixture.
 */
#include "review/review_state.h"
#include "review/review_view_state.h"

#include "support/review_fixtures.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace kavri;
using namespace kavri::test;
using Kind = C4Suggestions::Kind;
using Suggestion = C4Suggestions::Suggestion;
using Action = ReviewEvent::Action;

namespace {

// A: eight kept words, word i at 0.5 + 0.6 i ... 0.9 + 0.6 i (A is 5.6 s
// long). B starts at 5.6 s: alpha 0.5-0.9, beta (cut) 1.1-1.5, gamma (a
// hidden trim) 1.7-2.1, delta 2.3-2.7, in clip seconds.
ReviewFixture suggestionsFixture()
{
    // Clip B needs one word of each sort: a plain one, a starred one that starts out cut as a
    // filler, and one with a tilde that is a hidden trim. Changing the words or their order shifts
    // the ids and seconds expected throughout the tests.
    return ReviewFixture::make({spokenClip(s("A"), s("zero one two three four five six seven")),
                                spokenClip(s("B"), s("alpha beta* ~gamma delta"))});
}

// The seconds count from the start of the clip when one is named and known, and along the timeline
// otherwise. The word range is half open, so 1 and 3 mean words 1 and 2. Nothing checks that range
// and seconds agree, which lets a test make them differ on purpose.
Suggestion suggestion(const char* sid, Kind kind, std::optional<QString> clip, std::optional<qint64> wordStart,
                      std::optional<qint64> wordEnd, double startS, double endS)
{
    Suggestion out;
    out.id = s(sid);
    out.kind = kind;
    out.clipID = std::move(clip);
    out.wordStart = wordStart;
    out.wordEnd = wordEnd;
    out.startS = startS;
    out.endS = endS;
    out.reason = s("because");
    out.source = s("test");
    return out;
}

// A word-range suggestion of clip A; its seconds match the words.
Suggestion onA(const char* sid, qint64 from, qint64 to, Kind kind = Kind::retake)
{
    // The range excludes word "to", so the end is that of word to - 1: 0.9 + 0.6 (to - 1) = 0.3 +
    // 0.6 to. For words 1 to 3 this gives 1.1 to 2.1, the start of word 1 and the end of word 2.
    return suggestion(sid, kind, s("A"), from, to, 0.5 + 0.6 * double(from), 0.3 + 0.6 * double(to));
}

// Reads the decisions back from disk, so a test sees what was really written and not what the
// state holds in memory. Gives nullopt when the file cannot be opened; callers that dereference
// the result at once rely on the file being there.
std::optional<SuggestionDecisions> readDecisions(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    return SuggestionDecisions::decoder.decode<SuggestionDecisions>(f.readAll());
}

// Keeps the order of the list, so comparing the result checks sorting as well as membership.
std::vector<QString> suggestionIDs(const std::vector<Suggestion>& list)
{
    std::vector<QString> out;
    for (const auto& x : list) out.push_back(x.id);
    return out;
}

// A review opened the way the application opens one: suggestions first,
// then the transcript.
struct SuggestionsOpened {
    // Must stay the first member: decisionsPath is built from it, and since members are destroyed
    // in reverse order the directory also outlives the state that writes into it.
    QTemporaryDir dir;
    QString decisionsPath = dir.filePath(s("suggestion_decisions.json"));
    ReviewFixture f = suggestionsFixture();
    std::unique_ptr<ReviewState> state = std::make_unique<ReviewState>();
    std::shared_ptr<test::RecordingSink> sink = std::make_shared<test::RecordingSink>();

    // An empty decisionsFile writes no file at all, so the review opens with a store whose file
    // does not exist yet. The sink is attached before anything is loaded, so events sent during
    // opening would be recorded too; tests that count events after one action therefore also check
    // that opening sends none.
    explicit SuggestionsOpened(const std::vector<Suggestion>& suggestions, const QByteArray& decisionsFile = {})
    {
        if (!decisionsFile.isEmpty()) writeFile(decisionsPath, decisionsFile);
        state->events().setEventSink(sink);
        state->suggestions().loadSuggestions(suggestions, SuggestionStore{QUrl::fromLocalFile(decisionsPath)});
        // No words exist until this call, so the marks that tests read straight after construction
        // depend on the suggestions being resolved again when the transcript arrives.
        state->replace(f.transcript, f.media, std::nullopt);
    }

    // Gives nullopt for a kept word. The word must exist, since the lookup result is unwrapped
    // without a check.
    std::optional<CutReason> reason(const char* clip, qint64 clipIndex) const
    {
        return state->document().transcript().word(id(clip, clipIndex)).value().cutReason;
    }
};

} // namespace

TEST(ReviewSuggestions, WordsOfASuggestion)
{
    // Opened with no suggestions, as wordsIn and timelineRange work on a suggestion passed to them
    // whether or not it was loaded.
    SuggestionsOpened o({});
    const struct {
        const char* name;
        Suggestion suggestion;
        QSet<QUuid> expected;
    } cases[] = {
        {"word range", onA("x", 1, 3), {id("A", 1), id("A", 2)}},
        {"empty word range: by its clip seconds", suggestion("x", Kind::pause, s("A"), 2, 2, 0.5, 0.9), {id("A", 0)}},
        {"no word start: by its clip seconds",
         suggestion("x", Kind::pause, s("A"), std::nullopt, 3, 1.1, 2.1),
         {id("A", 1), id("A", 2)}},
        {"range the clip lacks: by its clip seconds",
         suggestion("x", Kind::pause, s("A"), 100, 105, 0.5, 0.9),
         {id("A", 0)}},
        {"clip seconds of the second clip",
         suggestion("x", Kind::pause, s("B"), std::nullopt, std::nullopt, 0.5, 1.5),
         {id("B", 0), id("B", 1)}},
        {"clip seconds over a cut word and a hidden trim",
         suggestion("x", Kind::pause, s("B"), std::nullopt, std::nullopt, 1.0, 2.2),
         {id("B", 1), id("B", 2)}},
        {"clip seconds match nothing: no timeline fallback",
         suggestion("x", Kind::pause, s("A"), std::nullopt, std::nullopt, 6.0, 6.6),
         {}},
        {"unknown clip: timeline seconds",
         suggestion("x", Kind::pause, s("Z"), std::nullopt, std::nullopt, 6.0, 6.6),
         {id("B", 0)}},
        {"no clip: words wholly inside",
         suggestion("x", Kind::pause, std::nullopt, std::nullopt, std::nullopt, 0.45, 1.55),
         {id("A", 0), id("A", 1)}},
        {"no clip: 0.01 s of slack",
         suggestion("x", Kind::pause, std::nullopt, std::nullopt, std::nullopt, 0.51, 1.49),
         {id("A", 0), id("A", 1)}},
        {"no clip: beyond the slack",
         suggestion("x", Kind::pause, std::nullopt, std::nullopt, std::nullopt, 0.52, 1.48),
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(o.state->suggestions().wordsIn(c.suggestion), c.expected);

        // The refresh resolves the words its own faster way; it must mark
        // exactly the kept, visible ones among them.
        SuggestionsOpened alone({c.suggestion});
        // The suggestion is alone in this review, so no other can take a word from it. The filter
        // matters for B from 1.0 to 2.2: beta and gamma are its words, yet one is cut and the
        // other hidden, so no mark is expected.
        QSet<QUuid> kept;
        for (const auto& w : alone.state->document().transcript().words())
            if (c.expected.contains(w.id) && !w.cutReason && !w.isHiddenTrim) kept.insert(w.id);
        const auto& marks = alone.state->suggestions().suggestionMarks();
        EXPECT_EQ(QSet<QUuid>(marks.keyBegin(), marks.keyEnd()), kept);
    }
}

// Clip seconds are moved by the clip's start, so 0.5 to 1.5 in B becomes 6.1 to 7.1. Without a
// known clip the seconds are taken as timeline seconds unchanged. An end before the start
// collapses to the start: 2.0 to 1.0 in B gives 7.6 to 7.6, so lower never exceeds upper here.
TEST(ReviewSuggestions, TimelineRangeOfASuggestion)
{
    SuggestionsOpened o({});
    const struct {
        const char* name;
        Suggestion suggestion;
        ClosedRange expected;
    } cases[] = {
        {"clip seconds of the second clip", suggestion("x", Kind::pause, s("B"), 0, 1, 0.5, 1.5), {6.1, 7.1}},
        {"no clip", suggestion("x", Kind::pause, std::nullopt, 0, 1, 0.5, 1.5), {0.5, 1.5}},
        {"unknown clip", suggestion("x", Kind::pause, s("Z"), 0, 1, 0.5, 1.5), {0.5, 1.5}},
        {"end before start", suggestion("x", Kind::pause, s("B"), 0, 1, 2.0, 1.0), {7.6, 7.6}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ClosedRange got = o.state->suggestions().timelineRange(c.suggestion);
        EXPECT_DOUBLE_EQ(got.lower, c.expected.lower);
        EXPECT_DOUBLE_EQ(got.upper, c.expected.upper);
    }
}

TEST(ReviewSuggestions, OpenSuggestionsMarksAndTimes)
{
    // The mix separates three outcomes. Kinds videoLength, ramble and sparseCuts ("e", "f", "g")
    // do not even appear in the loaded list. "c", "d" and "h" are loaded but not open, having no
    // word to mark or an earlier decision. The rest are open, and where two share a word the one
    // loaded later gets it: A1 goes to "b" and A5 to "10", although "10" sorts before "9".
    SuggestionsOpened o(
        {
            onA("a", 0, 2), onA("b", 1, 3, Kind::hesitation),     // takes A1 from "a"
            suggestion("c", Kind::pause, s("B"), 1, 3, 1.1, 2.1), // cut word and hidden trim only
            suggestion("d", Kind::tinyCut, std::nullopt, std::nullopt, std::nullopt, 100, 101), // no words
            suggestion("e", Kind::videoLength, std::nullopt, std::nullopt, std::nullopt, 0, 5),
            suggestion("f", Kind::ramble, s("A"), 0, 8, 0, 5), suggestion("g", Kind::sparseCuts, s("A"), 0, 8, 0, 5),
            suggestion("h", Kind::offScript, s("B"), 0, 1, 0.5, 0.9), // rejected earlier
            onA("9", 5, 7), onA("10", 5, 6),                          // same time as "9"; takes A5 but leaves it A6
        },
        R"({"accepted":[],"rejected":["h"]})");
    const ReviewState& state = *o.state;

    EXPECT_EQ(suggestionIDs(state.suggestions().suggestions()),
              (std::vector<QString>{s("a"), s("b"), s("c"), s("d"), s("h"), s("9"), s("10")}));
    // Equal times go by id as text: "10" before "9".
    EXPECT_EQ(suggestionIDs(state.suggestions().openSuggestions()),
              (std::vector<QString>{s("a"), s("b"), s("10"), s("9")}));
    EXPECT_EQ(state.suggestions().suggestionMarks(), (QHash<QUuid, QString>{{id("A", 0), s("a")},
                                                                            {id("A", 1), s("b")},
                                                                            {id("A", 2), s("b")},
                                                                            {id("A", 5), s("10")},
                                                                            {id("A", 6), s("9")}}));
    // Every loaded suggestion has a time, decided or open or not.
    const QHash<QString, double> expected{{s("a"), 0.5}, {s("b"), 1.1}, {s("c"), 6.7}, {s("d"), 100},
                                          {s("h"), 6.1}, {s("9"), 3.5}, {s("10"), 3.5}};
    // The size is checked first because the loop looks only at expected keys and would not notice
    // an extra one. The default of -1 matches no expected time, so a missing key fails as well.
    ASSERT_EQ(state.suggestions().suggestionTimeline().size(), expected.size());
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        EXPECT_DOUBLE_EQ(state.suggestions().suggestionTimeline().value(it.key(), -1), it.value())
            << it.key().toStdString();

    // A refresh that changes nothing announces only the open list.
    QSignalSpy marks(&state.suggestions(), &ReviewSuggestions::suggestionMarksChanged);
    QSignalSpy times(&state.suggestions(), &ReviewSuggestions::suggestionTimelineChanged);
    QSignalSpy open(&state.suggestions(), &ReviewSuggestions::openSuggestionsChanged);
    o.state->suggestions().refreshSuggestions();
    EXPECT_EQ(marks.count(), 0);
    EXPECT_EQ(times.count(), 0);
    EXPECT_EQ(open.count(), 1);

    // The lookup goes from word to suggestion: a word with a mark gives its holder, while a kept
    // word without one and an id that is in no clip both give nothing.
    EXPECT_EQ(state.suggestions().suggestionMarking(id("A", 1))->id, s("b"));
    EXPECT_FALSE(state.suggestions().suggestionMarking(id("A", 3)).has_value());
    EXPECT_FALSE(state.suggestions().suggestionMarking(QUuid::createUuid()).has_value());
}

TEST(ReviewSuggestions, AWildWordRangeCostsNoMoreThanTheClip)
{
    // The range spans 2^61 indices, so a loop over it would not finish; it has to be clipped to
    // A's eight words first. With both seconds at 0 no word could be found by time, so eight marks
    // prove that the range was used. A range wholly outside the clip, such as 100 to 105, falls
    // back to seconds instead.
    SuggestionsOpened o({suggestion("w", Kind::retake, s("A"), -(qint64(1) << 60), qint64(1) << 60, 0, 0)});
    EXPECT_EQ(o.state->suggestions().suggestionMarks().size(), 8);
    EXPECT_EQ(suggestionIDs(o.state->suggestions().openSuggestions()), std::vector<QString>{s("w")});
}

TEST(ReviewSuggestions, DecisionsFileProblemsGiveNoDecisions)
{
    // A file counts only if it decodes as a whole: with "rejected" missing, the valid "accepted"
    // list is not used either. In the first case the file is present and readable, but the store
    // has no location, so it must not be found.
    const struct {
        const char* name;
        std::optional<QByteArray> file; // none: no file
        bool withURL;
        std::set<QString> accepted;
        std::set<QString> rejected;
    } cases[] = {
        {"store without a location", QByteArray(R"({"accepted":["a"],"rejected":[]})"), false, {}, {}},
        {"no file", std::nullopt, true, {}, {}},
        {"not JSON", QByteArray("{accepted"), true, {}, {}},
        {"a required key missing", QByteArray(R"({"accepted":["a"]})"), true, {}, {}},
        {"wrong type", QByteArray(R"({"accepted":"a","rejected":[]})"), true, {}, {}},
        {"readable", QByteArray(R"({"accepted":["a"],"rejected":["b","c"]})"), true, {s("a")}, {s("b"), s("c")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(s("suggestion_decisions.json"));
        if (c.file) writeFile(path, *c.file);
        const SuggestionStore store{c.withURL ? std::optional<QUrl>(QUrl::fromLocalFile(path)) : std::nullopt};

        ReviewState state;
        QSignalSpy decisions(&state.suggestions(), &ReviewSuggestions::decisionsChanged);
        QSignalSpy suggestions(&state.suggestions(), &ReviewSuggestions::suggestionsChanged);
        state.suggestions().loadSuggestions({}, store);
        EXPECT_EQ(state.suggestions().decisions().accepted, c.accepted);
        EXPECT_EQ(state.suggestions().decisions().rejected, c.rejected);
        EXPECT_EQ(state.suggestions().suggestionStore(), store);
        // Both signals come once per load, even though the list is empty and the decisions may be
        // empty too, so listeners cannot take a signal to mean that the content differs.
        EXPECT_EQ(decisions.count(), 1);
        EXPECT_EQ(suggestions.count(), 1);
    }
}

TEST(ReviewSuggestions, AcceptingCutsByKindAsOneStep)
{
    // The kind alone chooses the cut reason here, as the words are the same each time. For
    // hookLength and outroLength there is none: accepting records the decision and leaves the
    // words kept.
    const struct {
        Kind kind;
        std::optional<CutReason> reason;
    } cases[] = {
        {Kind::retake, CutReason::manual},       {Kind::pause, CutReason::manual},
        {Kind::tinyCut, CutReason::manual},      {Kind::discourseFiller, CutReason::manual},
        {Kind::hesitation, CutReason::manual},   {Kind::shortIsland, CutReason::manual},
        {Kind::offScript, CutReason::offScript}, {Kind::hookLength, std::nullopt},
        {Kind::outroLength, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(enumText(c.kind).toStdString());
        const Suggestion x = onA("x", 1, 3, c.kind);
        SuggestionsOpened o({x});
        o.state->suggestions().accept(x);

        EXPECT_EQ(o.reason("A", 1), c.reason);
        EXPECT_EQ(o.reason("A", 2), c.reason);
        // The cut and the decision share a single undo step, so one undo takes back both. A kind
        // that cuts nothing still adds its step, since the decision itself can be undone.
        EXPECT_EQ(o.state->document().undoManager().undoCount(), 1);
        EXPECT_EQ(o.state->document().undoTitle(), s("Undo Accept Suggestion"));
        EXPECT_TRUE(o.state->suggestions().openSuggestions().empty());
        EXPECT_EQ(o.state->suggestions().decisions().accepted, std::set<QString>{s("x")});

        QList<Action> actions;
        for (const auto& e : o.sink->events) actions.append(e.action);
        // The cut is logged before the verdict. Without a cut only the verdict is logged, so the
        // number of events depends on the kind.
        if (c.reason) {
            EXPECT_EQ(actions, (QList<Action>{Action::cut, Action::suggestionAccepted}));
            EXPECT_EQ(o.sink->events.first().reason, enumText(*c.reason));
        } else {
            EXPECT_EQ(actions, QList<Action>{Action::suggestionAccepted});
        }
    }
}

TEST(ReviewSuggestions, UndoingAnAcceptancePutsBackReasonsAndDecisions)
{
    // B's alpha is kept, beta was cut by the machine as a filler.
    const Suggestion r = suggestion("r", Kind::retake, s("B"), 0, 2, 0.5, 1.5);
    // The range mixes a kept word with one already cut. Accepting overwrites beta's filler reason
    // with manual, so undo has to bring back each word's earlier reason; simply restoring the
    // words would lose the filler cut.
    SuggestionsOpened o({r});
    ReviewState& state = *o.state;
    ASSERT_EQ(suggestionIDs(state.suggestions().openSuggestions()), std::vector<QString>{s("r")});

    state.suggestions().accept(r);
    EXPECT_EQ(o.reason("B", 0), CutReason::manual);
    EXPECT_EQ(o.reason("B", 1), CutReason::manual);
    EXPECT_TRUE(state.suggestions().openSuggestions().empty());
    EXPECT_TRUE(state.suggestions().suggestionMarks().isEmpty());
    // The decisions are on disk as soon as accept returns, whereas the word edits are still
    // waiting to be written.
    EXPECT_EQ(readDecisions(o.decisionsPath)->accepted, std::set<QString>{s("r")});
    EXPECT_TRUE(state.savedEdits().hasPendingEditsWrite());

    // The cut in timeline seconds over the words found, the verdict in the
    // suggestion's own clip seconds.
    ASSERT_EQ(o.sink->events.size(), 2);
    // Clip B starts at 5.6 s, so alpha's start of 0.5 becomes 6.1 and beta's end of 1.5 becomes
    // 7.1. Beta counts towards the two words even though it was cut before.
    const ReviewEvent& cut = o.sink->events[0];
    EXPECT_EQ(cut.action, Action::cut);
    EXPECT_EQ(cut.source, ReviewEvent::Source::suggestion);
    EXPECT_EQ(cut.reason, s("manual"));
    EXPECT_DOUBLE_EQ(cut.startS, 6.1);
    EXPECT_DOUBLE_EQ(cut.endS, 7.1);
    EXPECT_EQ(cut.wordCount, 2);
    EXPECT_EQ(cut.suggestionID, s("r"));
    const ReviewEvent& verdict = o.sink->events[1];
    EXPECT_EQ(verdict.action, Action::suggestionAccepted);
    EXPECT_EQ(verdict.source, ReviewEvent::Source::suggestion);
    EXPECT_FALSE(verdict.reason.has_value());
    EXPECT_EQ(verdict.startS, 0.5);
    EXPECT_EQ(verdict.endS, 1.5);
    EXPECT_EQ(verdict.wordCount, 2);
    EXPECT_EQ(verdict.suggestionID, s("r"));

    // Undo must also rewrite the decisions file. If it changed only the memory, the suggestion
    // would still be read as accepted when the review is next opened.
    ASSERT_TRUE(state.undo());
    EXPECT_EQ(o.reason("B", 0), std::nullopt);
    EXPECT_EQ(o.reason("B", 1), CutReason::filler);
    EXPECT_TRUE(state.suggestions().decisions().accepted.empty());
    EXPECT_TRUE(readDecisions(o.decisionsPath)->accepted.empty());
    EXPECT_EQ(suggestionIDs(state.suggestions().openSuggestions()), std::vector<QString>{s("r")});
    EXPECT_EQ(o.sink->events.size(), 2); // undo logs nothing

    ASSERT_TRUE(state.redo());
    EXPECT_EQ(o.reason("B", 0), CutReason::manual);
    EXPECT_EQ(readDecisions(o.decisionsPath)->accepted, std::set<QString>{s("r")});
    EXPECT_EQ(o.sink->events.size(), 2);
}

TEST(ReviewSuggestions, RejectingAnAcceptedSuggestionKeepsItsCuts)
{
    // Rejecting moves the id from accepted to rejected, so it is never left in both sets, but it
    // does not touch the words. Taking back the cuts is the job of undo.
    const Suggestion r = onA("r", 1, 3);
    SuggestionsOpened o({r});
    ReviewState& state = *o.state;
    state.suggestions().accept(r);
    // Drops the two events of the acceptance so that the checks below see only what the rejection
    // logs.
    o.sink->events.clear();

    state.suggestions().reject(r);
    EXPECT_TRUE(state.suggestions().decisions().accepted.empty());
    EXPECT_EQ(state.suggestions().decisions().rejected, std::set<QString>{s("r")});
    EXPECT_EQ(o.reason("A", 1), CutReason::manual);
    EXPECT_EQ(state.document().undoTitle(), s("Undo Reject Suggestion"));
    const auto saved = readDecisions(o.decisionsPath);
    ASSERT_TRUE(saved.has_value());
    EXPECT_TRUE(saved->accepted.empty());
    EXPECT_EQ(saved->rejected, std::set<QString>{s("r")});

    ASSERT_EQ(o.sink->events.size(), 1);
    EXPECT_EQ(o.sink->events[0].action, Action::suggestionRejected);
    // No words change in a rejection, so the count is 0 although the suggestion covers two words.
    // The seconds are still those of the suggestion.
    EXPECT_EQ(o.sink->events[0].wordCount, 0);
    EXPECT_DOUBLE_EQ(o.sink->events[0].startS, r.startS);
    EXPECT_DOUBLE_EQ(o.sink->events[0].endS, r.endS);

    // Restoring the words of a decided suggestion does not reopen it.
    state.document().applyReasons({{id("A", 1), std::nullopt}, {id("A", 2), std::nullopt}}, s("Restore"));
    EXPECT_TRUE(state.suggestions().openSuggestions().empty());
}

TEST(ReviewSuggestions, FocusSelectsAndPresentsTheSuggestion)
{
    const Suggestion a = onA("a", 0, 2);
    const Suggestion b = onA("b", 1, 3);
    const Suggestion c = suggestion("c", Kind::pause, s("B"), 1, 2, 1.1, 1.5); // the cut beta
    const Suggestion d = onA("d", 3, 5);
    // "a" and "b" overlap on A1, which "b" marks because it is loaded later; that is why "b"
    // presents against A1 below. "c" covers only a cut word and so has nothing to present against.
    SuggestionsOpened o({a, b, c, d});
    ReviewState& state = *o.state;
    ReviewViewState view(state);

    QSignalSpy tick(&state.suggestions(), &ReviewSuggestions::suggestionFocused);
    QSignalSpy scrolls(&state.selection(), &ReviewSelection::scrollRequested);
    state.suggestions().focus(b);
    // Focusing the same suggestion again must signal and scroll again, even though the focused id
    // stays the same. A check that skips unchanged ids would break this.
    state.suggestions().focus(b);
    ASSERT_EQ(tick.count(), 2);
    EXPECT_EQ(tick.at(1).at(0).toString(), s("b"));
    EXPECT_EQ(state.suggestions().focusedSuggestionID(), s("b"));
    EXPECT_EQ(view.presentingWordID(), id("A", 1));
    EXPECT_EQ(state.selection().selection(), (QSet<QUuid>{id("A", 1), id("A", 2)}));
    EXPECT_EQ(state.selection().selectionOrigin(), ReviewState::SelectionOrigin::suggestion);
    EXPECT_EQ(scrolls.count(), 2);

    // Its first word is cut elsewhere: it presents against the next one.
    state.document().applyReasons({{id("A", 1), CutReason::manual}}, s("Cut"));
    EXPECT_EQ(state.suggestions().focusedSuggestionID(), s("b"));
    EXPECT_EQ(view.presentingWordID(), id("A", 2));

    // Decided: no longer focused.
    state.suggestions().reject(b);
    EXPECT_FALSE(state.suggestions().focusedSuggestionID().has_value());
    EXPECT_FALSE(view.presentingWordID().has_value());

    // Kept words do not show the cuts; cut ones do.
    state.setShowsCuts(false);
    state.suggestions().focus(d);
    EXPECT_FALSE(state.showsCuts());
    // The capture encloses just this focus call, and the text is later compared in full, so any
    // other output to stderr during the call would fail the test too.
    testing::internal::CaptureStderr();
    state.suggestions().focus(c);
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(state.showsCuts());
    EXPECT_EQ(state.selection().selection(), QSet<QUuid>{id("B", 1)});
    EXPECT_FALSE(view.presentingWordID().has_value());
    EXPECT_EQ(printed, "c4: suggestion c has no marked word to present against\n");
}

TEST(ReviewSuggestions, FocusingASuggestionWithoutWordsSelectsWhatLiesAroundIt)
{
    // None of these suggestions is loaded, so none has a marked word, and each focus prints the
    // message. One review serves all cases because every focus replaces the selection of the one
    // before.
    SuggestionsOpened o({});
    const struct {
        const char* name;
        Suggestion suggestion;
        QSet<QUuid> selected;
    } cases[] = {
        {"the visible words it overlaps",
         suggestion("x", Kind::pause, std::nullopt, std::nullopt, std::nullopt, 0.7, 1.2),
         {id("A", 0), id("A", 1)}},
        // gamma, a hidden trim, lies closer but is never chosen.
        {"else the visible word starting nearest to it",
         suggestion("x", Kind::pause, std::nullopt, std::nullopt, std::nullopt, 7.35, 7.45),
         {id("B", 3)}},
        // 0.0 s of B is 5.6 s on the timeline, nearest to alpha at 6.1 s.
        {"nearest to its place on the timeline",
         suggestion("x", Kind::pause, s("B"), std::nullopt, std::nullopt, 0.0, 0.1),
         {id("B", 0)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::internal::CaptureStderr();
        o.state->suggestions().focus(c.suggestion);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "c4: suggestion x has no marked word to present against\n");
        EXPECT_EQ(o.state->selection().selection(), c.selected);
        EXPECT_EQ(o.state->selection().selectionOrigin(), ReviewState::SelectionOrigin::suggestion);
    }
}

// Each case opens its own review, so no focus is carried over. The three suggestions sit at
// different times in A, which fixes their order as s1, s2, s3. With nothing focused, a step
// forward lands on the first and a step back on the last.
TEST(ReviewSuggestions, SteppingWrapsAroundTheOpenSuggestions)
{
    const std::vector<Suggestion> three{onA("s1", 0, 1), onA("s2", 2, 3), onA("s3", 4, 5)};
    const struct {
        const char* name;
        std::optional<size_t> focused;
        qint64 by;
        QString expected;
    } cases[] = {
        {"nothing focused, forward", std::nullopt, 1, s("s1")},
        {"nothing focused, back", std::nullopt, -1, s("s3")},
        {"past the last", 2, 1, s("s1")},
        {"before the first", 0, -1, s("s3")},
        {"more than once around, forward", 0, 4, s("s2")},
        {"more than once around, back", 1, -5, s("s3")},
        {"standing still", 1, 0, s("s2")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SuggestionsOpened o(three);
        if (c.focused) o.state->suggestions().focus(three[*c.focused]);
        // The target is the focused index plus the step, wrapped into 0 to 2. From 0 by 4 this is
        // 4, which wraps to 1, or s2. From 1 by -5 it is -4, which must wrap to 2, or s3; the C++
        // remainder of -4 by 3 is -1, so negative steps need a correction.
        o.state->suggestions().step(c.by);
        EXPECT_EQ(o.state->suggestions().focusedSuggestionID(), c.expected);
    }

    // Nothing open: nothing happens.
    SuggestionsOpened none({});
    // With an empty list there is no count to wrap by, so step has to return early, without a
    // signal and without setting a focus.
    QSignalSpy focused(&none.state->suggestions(), &ReviewSuggestions::suggestionFocused);
    none.state->suggestions().step(1);
    EXPECT_EQ(focused.count(), 0);
    EXPECT_FALSE(none.state->suggestions().focusedSuggestionID().has_value());
}
