/*
 * Tests how ReviewSelection, reached through ReviewState, turns a set of word ids into a selection
 * and the summary derived from it. Most tests build a clip fixture, load it with replace, drive
 * the selection through apply or one of the select calls, and compare the ids, signals and summary
 * values with a table of named cases. Word ids come from the clip name and a zero-based position
 * in that clip, so expectations can be written without looking words up. That position also counts
 * cut words, pause tokens and hidden trims. Later tests cover the adjust guard, section blocks,
 * scrolling and the playhead lookups that share the same transcript.
 */
#include "review/review_state.h"
#include "review/review_view_state.h"

#include "support/review_fixtures.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <tuple>
#include <vector>

using namespace kavri;
using namespace kavri::test;

namespace {

using Origin = ReviewState::SelectionOrigin;

// A clip whose words have the given clip-local bounds; the clip starts at 0
// on the timeline when it comes first.
FixtureClip timedClip(const char* clipID, std::vector<FixtureWord> words)
{
    // The 0 is the clip's own start. Bounds are given word by word here, for cases that
    // spokenClip's even spacing cannot express, such as overlapping or zero-length words.
    return FixtureClip{s(clipID), 0, std::move(words), {}};
}

// The cut reason is left unset, and that is what makes the word count as kept.
FixtureWord kept(const char* text, double start, double end) { return FixtureWord{s(text), start, end}; }

// Any reason would make the word cut; filler is set on all of them so that cases differ in their
// times alone.
FixtureWord cut(const char* text, double start, double end)
{
    FixtureWord w{s(text), start, end};
    w.reason = CutReason::filler;
    return w;
}

// Holds a state already loaded from a fixture. The fixture stays alongside it, so a test can load
// the same transcript again with altered media, as the span test does with r.f.media.
struct SelectionLoaded {
    ReviewFixture f;
    std::unique_ptr<ReviewState> state = std::make_unique<ReviewState>();

    explicit SelectionLoaded(const std::vector<FixtureClip>& clips) : f(ReviewFixture::make(clips))
    {
        state->replace(f.transcript, f.media, std::nullopt);
    }
    // Reads the state's current transcript and not the fixture, so the result reflects edits made
    // since loading. An id that names no word makes value() throw, which fails the test at the
    // lookup.
    TranscriptWord word(const char* clip, qint64 i) const
    {
        return state->document().transcript().word(id(clip, i)).value();
    }
};

} // namespace

// ---- apply and the summary ----

TEST(ReviewSelection, ApplySignalsEveryTimeButAnnouncesOnlyChanges)
{
    SelectionLoaded r({spokenClip(s("A"), s("so um* today"))});
    ReviewState& state = *r.state;
    QSignalSpy selectionSpy(&state.selection(), &ReviewSelection::selectionChanged);
    QSignalSpy originSpy(&state.selection(), &ReviewSelection::selectionOriginChanged);
    QSignalSpy appliedSpy(&state.selection(), &ReviewSelection::selectionApplied);

    state.selection().apply(ids("A", {0}), Origin::transcript);
    state.selection().apply(ids("A", {0}), Origin::transcript);
    // Two identical applies give one change of selection and one of origin. The origin count of 1
    // also shows that a fresh state does not start with the transcript origin.
    EXPECT_EQ(selectionSpy.count(), 1);
    EXPECT_EQ(originSpy.count(), 1);
    ASSERT_EQ(appliedSpy.count(), 2);
    // The signal carries the selection first and the origin second, even when neither differs from
    // the call before.
    EXPECT_EQ(appliedSpy.at(1).at(0).value<QSet<QUuid>>(), ids("A", {0}));
    EXPECT_EQ(appliedSpy.at(1).at(1).value<Origin>(), Origin::transcript);

    // Same words, new origin: just the origin signal moves on, from 1 to 2, and selectionChanged
    // stays at 1.
    state.selection().apply(ids("A", {0}), Origin::program);
    EXPECT_EQ(selectionSpy.count(), 1);
    EXPECT_EQ(originSpy.count(), 2);
    EXPECT_EQ(state.selection().selectionOrigin(), Origin::program);
}

// The two flags are independent: one kept word is enough for canRemove and one cut word for
// canRestore, so a mixed selection sets both.
TEST(ReviewSelection, SummaryFlagsFollowTheSelectedWords)
{
    // A: so, um (cut), today, [pause], we.
    SelectionLoaded r({spokenClip(s("A"), s("so um* today [pause] we")), spokenClip(s("B"), s("next"))});
    ReviewState& state = *r.state;
    struct Case {
        const char* name;
        QSet<QUuid> selection;
        bool canRemove;
        bool canRestore;
        bool hasRange;
    };
    // A pause token counts as kept material here, so it can be removed and gives a range. An id
    // that names no word gives the same empty summary as no selection at all.
    const Case cases[] = {
        {"nothing", {}, false, false, false},
        {"only cut words", ids("A", {1}), false, true, true},
        {"kept and cut", ids("A", {0, 1}), true, true, true},
        {"a kept pause token alone", ids("A", {3}), true, false, true},
        {"an id that names no word", {QUuid::createUuid()}, false, false, false},
    };
    for (const Case& c : cases) {
        // Selecting B's word sets canRemove and gives a range, so a summary left over from the
        // previous step would fail the empty cases. It also makes the empty selection a real
        // change.
        state.selection().apply(ids("B", {0}), Origin::transcript); // something else first
        state.selection().apply(c.selection, Origin::transcript);
        EXPECT_EQ(state.selection().canRemove(), c.canRemove) << c.name;
        EXPECT_EQ(state.selection().canRestore(), c.canRestore) << c.name;
        EXPECT_EQ(state.selection().selectedRange().has_value(), c.hasRange) << c.name;
        // Without a range the remaining parts must be empty too. The air verdict has no empty
        // value and falls back to clipEdge.
        if (!c.hasRange) {
            EXPECT_FALSE(state.selection().selectedSourceID()) << c.name;
            EXPECT_FALSE(state.selection().selectedParagraphID()) << c.name;
            EXPECT_TRUE(state.selection().selectedRuns().isEmpty()) << c.name;
            EXPECT_TRUE(state.selection().selectedSpans().isEmpty()) << c.name;
            EXPECT_FALSE(state.selection().adjustTarget()) << c.name;
            EXPECT_EQ(state.selection().airBefore(), WordlessCuts::Verdict::clipEdge()) << c.name;
        }
    }
}

// A set has no order, so the summary has to find the earliest word by transcript position. The
// later word is listed first here to show that the order of listing does not matter.
TEST(ReviewSelection, SummaryTakesSourceAndParagraphFromTheEarliestWord)
{
    FixtureClip a = spokenClip(s("A"), s("one two three four"));
    // The second paragraph of A starts at position 2, so "three" and "four" belong to
    // paragraphs().at(1), the one expected below.
    a.paragraphStarts = {2};
    SelectionLoaded r({a, spokenClip(s("B"), s("five six"))});
    ReviewState& state = *r.state;

    state.selection().apply({id("B", 1), id("A", 2)}, Origin::transcript);
    ASSERT_TRUE(state.selection().selectedRange());
    // The range is one stretch of the timeline from the first selected word's start to the last
    // one's end. It covers "four" and "five" as well, although they are not selected.
    EXPECT_EQ(*state.selection().selectedRange(), (ClosedRange{r.word("A", 2).start, r.word("B", 1).end}));
    EXPECT_EQ(state.selection().selectedSourceID(), ReviewFixture::sourceID(s("A")));
    EXPECT_EQ(state.selection().selectedParagraphID(), state.document().transcript().paragraphs().at(1).id);
}

// The set of ids stays the same throughout; what changes is the state of the word behind the id,
// and the summary has to follow that.
TEST(ReviewSelection, SummaryIsRecomputedWhenTheTranscriptChanges)
{
    SelectionLoaded r({spokenClip(s("A"), s("so today"))});
    ReviewState& state = *r.state;
    state.selection().apply(ids("A", {0}), Origin::transcript);
    ASSERT_TRUE(state.selection().canRemove());
    ASSERT_EQ(state.selection().selectedSpans().size(), 1);

    state.document().setCutReason(CutReason::filler, ids("A", {0}), ReviewEvent::Source::user);
    // Brings the summary in line with the edited word without a new apply. The word flips from
    // removable to restorable, and its span goes because spans hold kept words.
    state.selection().refreshSelectionSummary();
    EXPECT_FALSE(state.selection().canRemove());
    EXPECT_TRUE(state.selection().canRestore());
    EXPECT_TRUE(state.selection().selectedSpans().isEmpty());
}

// Whatever takes selected words or tokens away leaves a selection of what
// is left, with an anchor and a summary to match; an edit that only takes a
// token out on its way and puts it back leaves it selected.
TEST(ReviewSelection, AnEditTakingSelectedWordsAwayLeavesTheRestSelected)
{
    // A: one 0.5-0.9, two 1.5-1.9, three 2.5-2.9, with room between them; B after it.
    const ReviewFixture f =
        ReviewFixture::make({spokenClip(s("A"), s("one two three"), 0.4, 0.6), spokenClip(s("B"), s("four"))});
    // "two" stays kept and "three" is cut in each case below, so a range from the token through
    // "three" mixes a wordless cut, a kept word and a cut word.
    const QUuid two = id("A", 1), three = id("A", 2);
    // The test picks the id and passes it to addWordlessCut, so the token can be found again after
    // edits that remove it and bring it back.
    const QUuid token = QUuid::createUuid(); // the cut between one and two
    using Act = std::function<void(ReviewState&)>;
    const Act nothing = [](ReviewState&) {};
    // An adjustment of the token's cut, one end moved 0.04 s.
    const auto adjust = [](ReviewState& state) {
        const auto target = state.selection().adjustTarget();
        ASSERT_TRUE(target && target->kind == ReviewSelection::AdjustTarget::Kind::cut);
        ASSERT_TRUE(state.cutAdjustment().beginAdjustCut(target->span));
        // The nudge moves whichever handle has the focus, so the focus has to be set first.
        state.cutAdjustment().focusAdjustHandle(CutBoundary::Side::out);
        ASSERT_TRUE(state.cutAdjustment().nudgeAdjustBoundary(-0.04));
    };
    // The values index the anchors array in the loop below, so the order of both must stay the
    // same.
    enum class Anchor { none, token, two };
    struct Case {
        const char* name;
        Act prepare;       // before the selection
        bool throughThree; // the token alone, or the words from it through "three"
        Act act;
        // What stays selected.
        bool tokenSelected;
        QSet<QUuid> wordsSelected;
        Anchor anchor;
    };
    // Three outcomes are expected. Removing the token keeps the other selected words and moves the
    // anchor to the first of them, "two". A clip reorder, its undo or a reopen empties the
    // selection outright. A cancelled or undone adjustment leaves the token both selected and
    // anchored.
    const Case cases[] = {
        {"Restore of the token",
         nothing,
         false,
         [](ReviewState& r) { r.document().restoreSelected(); },
         false,
         {},
         Anchor::none},
        {"Restore of the token and the words after it",
         nothing,
         true,
         [](ReviewState& r) { r.document().restoreSelected(); },
         false,
         {two, three},
         Anchor::two},
        {"Undo of its Cut Sound", nothing, false, [](ReviewState& r) { r.undo(); }, false, {}, Anchor::none},
        {"Redo of its Restore Sound",
         [&](ReviewState& r) {
             // Removing the cut and undoing that brings the token back with a redo step waiting.
             // The redo then takes the token away while it is selected.
             r.wordlessCuts().removeWordlessCut(token);
             r.undo();
         },
         false,
         [](ReviewState& r) { r.redo(); },
         false,
         {},
         Anchor::none},
        {"Restore All of the user's cuts",
         nothing,
         true,
         [](ReviewState& r) { r.document().restoreAll(CutReason::manual); },
         false,
         {two, three},
         Anchor::two},
        {"a clip reorder",
         nothing,
         true,
         [](ReviewState& r) { r.document().moveClip(s("B"), s("A")); },
         false,
         {},
         Anchor::none},
        {"Undo of a clip reorder",
         [](ReviewState& r) { r.document().moveClip(s("B"), s("A")); },
         false,
         [](ReviewState& r) { r.undo(); },
         false,
         {},
         Anchor::none},
        {"a reopen",
         nothing,
         false,
         [&](ReviewState& r) { r.replace(f.transcript, f.media, std::nullopt); },
         false,
         {},
         Anchor::none},
        {"an adjustment of its cut cancelled",
         nothing,
         false,
         [&](ReviewState& r) {
             // The adjustment is still open at this point, so cancelling has to put the original
             // cut back under the same token id.
             adjust(r);
             r.cutAdjustment().cancelAdjust();
         },
         true,
         {},
         Anchor::token},
        {"an adjustment of its cut undone",
         nothing,
         false,
         [&](ReviewState& r) {
             adjust(r);
             // The commit makes the adjustment an undo step of its own. The undo therefore takes
             // back the 0.04 s move and not the cut that created the token.
             r.cutAdjustment().commitAdjust();
             r.undo();
         },
         true,
         {},
         Anchor::token},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReviewState state;
        state.replace(f.transcript, f.media, std::nullopt);
        // The order matters: "three" is cut first and the wordless cut is added second, so a
        // single undo takes back the wordless cut and leaves "three" cut.
        state.document().setCutReason(CutReason::manual, {three}, ReviewEvent::Source::user);
        ASSERT_TRUE(state.wordlessCuts().addWordlessCut(WordlessCut{s("A"), 1.0, 1.4}, token));
        c.prepare(state);
        // If the preparation had lost the token, the selection below would name nothing and the
        // case would prove nothing.
        ASSERT_TRUE(state.document().transcript().find(token));
        if (c.throughThree) {
            // selectRange sets the anchor to its first argument, here the token. The other branch
            // sets the anchor by hand, so both start from the same anchor.
            state.selection().selectRange(token, three);
        } else {
            state.selection().setAnchorID(token);
            state.selection().apply({token}, Origin::transcript);
        }

        c.act(state);
        // The surviving words come from the table and the token is added by flag, since its id is
        // created at run time and has no position in the clip.
        QSet<QUuid> left = c.wordsSelected;
        if (c.tokenSelected) left.insert(token);
        ReviewSelection& selection = state.selection();
        EXPECT_EQ(selection.selection(), left);
        const std::optional<QUuid> anchors[] = {std::nullopt, token, two};
        EXPECT_EQ(selection.anchorID(), anchors[int(c.anchor)]);
        // The summary is that of these words, as if they had been selected now.
        const auto summary = [&] {
            return std::tuple{selection.selectedRange(), selection.canRemove(),     selection.canRestore(),
                              selection.selectedRuns(),  selection.selectedSpans(), selection.selectedSourceID(),
                              selection.adjustTarget(),  selection.airBefore(),     selection.airAfter()};
        };
        // Read before anything is recomputed, so these are the values the edit itself left behind.
        const auto trimmed = summary();
        // Dropping the summary first makes the refresh compute it from the words, which gives an
        // independent value to compare with.
        selection.invalidateSummary();
        selection.refreshSelectionSummary();
        EXPECT_TRUE(trimmed == summary());
        EXPECT_EQ(selection.selectedRange().has_value(), !left.isEmpty());
    }
}

// A run is a stretch of timeline that the selection covers without a kept word missing from it.
// Cut words and hidden trims in between are bridged even when they are not selected.
TEST(ReviewSelection, RunsSplitOnlyAtUnselectedKeptWords)
{
    // a, b (cut), c, d (hidden trim), e, f, g
    SelectionLoaded r({spokenClip(s("A"), s("a b* c ~d e f g"))});
    ReviewState& state = *r.state;
    auto w = [&](qint64 i) { return r.word("A", i); };
    struct Case {
        const char* name;
        QSet<QUuid> selection;
        QList<ClosedRange> runs;
    };
    // In the first case "a" is 0.5-0.9 and "c" is 1.7-2.1, and the cut "b" between them is skipped
    // over, so the result is the single run 0.5-2.1. In the third case the kept "f" is missing, so
    // "e" and "g" become two runs.
    const Case cases[] = {
        {"an unselected cut word does not split", ids("A", {0, 2}), {{w(0).start, w(2).end}}},
        {"an unselected hidden trim does not split", ids("A", {2, 4}), {{w(2).start, w(4).end}}},
        {"an unselected kept word splits", ids("A", {4, 6}), {{w(4).start, w(4).end}, {w(6).start, w(6).end}}},
        {"a selected cut word alone", ids("A", {1}), {{w(1).start, w(1).end}}},
    };
    for (const Case& c : cases) {
        state.selection().apply(c.selection, Origin::transcript);
        EXPECT_EQ(state.selection().selectedRuns(), c.runs) << c.name;
    }

    // A run's end is the largest end of its words, not the last word's.
    SelectionLoaded overlap({timedClip("A", {kept("long", 0.5, 2.0), kept("inside", 0.6, 0.8)})});
    // "long" ends at 2.0 and "inside", which comes later in order, ends at 0.8. Taking the last
    // word's end would shorten the run by 1.2 s.
    overlap.state->selection().apply(ids("A", {0, 1}), Origin::transcript);
    EXPECT_EQ(overlap.state->selection().selectedRuns(), (QList<ClosedRange>{{0.5, 2.0}}));

    // The clip has seven words, so 6 is the last valid position and the upper bound is inclusive.
    // A bound of -1 or 7, or a reversed pair, gives an empty list instead of being clamped.
    const QSet<QUuid> all = ids("A", {0, 1, 2, 3, 4, 5, 6});
    EXPECT_TRUE(state.selection().runs(all, -1, 2).isEmpty());
    EXPECT_TRUE(state.selection().runs(all, 0, 7).isEmpty());
    EXPECT_TRUE(state.selection().runs(all, 3, 2).isEmpty());
}

// Spans are stricter than runs: they hold kept words alone, and an unselected cut word between two
// selected ones separates them.
TEST(ReviewSelection, SpansJoinConsecutiveKeptWordsOfOneClip)
{
    // A: a, b, c (cut), d, e; B: f, g.
    SelectionLoaded r({spokenClip(s("A"), s("a b c* d e")), spokenClip(s("B"), s("f g"))});
    ReviewState& state = *r.state;
    // A span carries clip-local start and end times plus the timeline start of its first word, so
    // both time bases are checked at once.
    auto span = [&](const char* clip, qint64 from, qint64 to) {
        const TranscriptWord first = r.word(clip, from);
        return SelectionSpan{s(clip), first.localStart, r.word(clip, to).localEnd, first.start};
    };
    struct Case {
        const char* name;
        QSet<QUuid> selection;
        QList<SelectionSpan> spans;
    };
    // Both {1, 3} and {1, 2, 3} give two spans, because "c" at position 2 is cut whether or not it
    // is selected. The last case splits between A's final word and B's first, although the two are
    // neighbours in the transcript.
    const Case cases[] = {
        {"neighbours in one clip", ids("A", {0, 1}), {span("A", 0, 1)}},
        {"a gap in the clip indices", ids("A", {1, 3}), {span("A", 1, 1), span("A", 3, 3)}},
        {"a cut word ends the span", ids("A", {1, 2, 3}), {span("A", 1, 1), span("A", 3, 3)}},
        {"only a cut word", ids("A", {2}), {}},
        {"a clip change", ids("A", {3, 4}) + ids("B", {0, 1}), {span("A", 3, 4), span("B", 0, 1)}},
    };
    for (const Case& c : cases) {
        state.selection().apply(c.selection, Origin::transcript);
        EXPECT_EQ(state.selection().selectedSpans(), c.spans) << c.name;
    }

    // A word of a clip the media does not play gives nothing to play.
    ReviewMedia onlyA = r.f.media;
    // B leaves the media while its words stay in the transcript, so selecting B's word is still
    // possible but adds no span.
    onlyA.clips.removeLast();
    state.replace(r.f.transcript, onlyA, std::nullopt);
    state.selection().apply(ids("A", {0}) + ids("B", {0}), Origin::transcript);
    EXPECT_EQ(state.selection().selectedSpans(), QList<SelectionSpan>{span("A", 0, 0)});

    // A word that starts and ends at 1.0 is kept and selected, yet has no length and gives no
    // span.
    SelectionLoaded instant({timedClip("A", {kept("blip", 1.0, 1.0)})});
    instant.state->selection().apply(ids("A", {0}), Origin::transcript);
    EXPECT_TRUE(instant.state->selection().selectedSpans().isEmpty());
}

// The verdicts look at the first and last selected word and their neighbours within the same clip.
// A neighbour in another clip is not considered; the clip edge is reported instead.
TEST(ReviewSelection, AirBesideTheSelectionStaysInsideItsClip)
{
    using Verdict = WordlessCuts::Verdict;
    // The air runs from the earlier word's raw end to the later word's raw start. The neighbour is
    // the word outside the selection, so it is the later word for the air after and the earlier
    // one for the air before.
    auto air = [](const TranscriptWord& earlier, const TranscriptWord& later, const TranscriptWord& neighbour) {
        return Verdict::withAir(WordlessCuts::Air{earlier.rawEnd, later.rawStart, neighbour.id});
    };
    // A: x (hidden trim), so, um (cut), today; B: next, we; C: two words 0.05 s apart.
    SelectionLoaded r({spokenClip(s("A"), s("~x so um* today")), spokenClip(s("B"), s("next we")),
                       spokenClip(s("C"), s("close by"), 0.4, 0.05)});
    ReviewState& state = *r.state;
    struct Case {
        const char* name;
        QSet<QUuid> selection;
        Verdict before;
        Verdict after;
    };
    // Positions in A are x 0, so 1, um 2, today 3. For {3} the word before is cut, hence
    // alreadyCut. For {0, 1} the first word that counts is "so", whose neighbour is the hidden
    // trim, and that also reads as alreadyCut.
    const Case cases[] = {
        {"the last word of a clip has the clip's edge after it", ids("A", {3}), Verdict::alreadyCut(),
         Verdict::clipEdge()},
        {"the first word of a clip has the clip's edge before it", ids("B", {0}), Verdict::clipEdge(),
         air(r.word("B", 0), r.word("B", 1), r.word("B", 1))},
        // Taking the hidden trim as the first word would give the clip's edge.
        {"a hidden trim is not the first word", ids("A", {0, 1}), Verdict::alreadyCut(), Verdict::alreadyCut()},
        {"words too close", ids("C", {0}), Verdict::clipEdge(), Verdict::noAir()},
        {"first and last word in different clips", ids("B", {0}) + ids("C", {1}), Verdict::clipEdge(),
         Verdict::clipEdge()},
        {"nothing selected", {}, Verdict::clipEdge(), Verdict::clipEdge()},
    };
    for (const Case& c : cases) {
        state.selection().apply(c.selection, Origin::transcript);
        EXPECT_EQ(state.selection().airBefore(), c.before) << c.name;
        EXPECT_EQ(state.selection().airAfter(), c.after) << c.name;
    }

    // Restoring the neighbour changes the verdict of the same selection.
    state.selection().apply(ids("A", {3}), Origin::transcript);
    // An empty reason restores the word. With "um" kept again, the verdict before "today" turns
    // from alreadyCut into real air that names "um" as the neighbour.
    state.document().setCutReason(std::nullopt, ids("A", {2}), ReviewEvent::Source::user);
    state.selection().refreshSelectionSummary();
    // The words are looked up after the edit, so the expected air is built from the current
    // transcript.
    EXPECT_EQ(state.selection().airBefore(), air(r.word("A", 2), r.word("A", 3), r.word("A", 2)));
}

// The target is what an adjustment would act on: the removed span for a cut word, the kept segment
// for a kept word, and nothing when the transcript has no cut.
TEST(ReviewSelection, AdjustTargetFollowsTheSelection)
{
    using Target = ReviewState::AdjustTarget;
    using Span = CutBoundary::Span;
    // One removed span, 0.4-1.2.
    const FixtureClip base =
        timedClip("A", {kept("so", 0, 0.4), cut("um", 0.6, 1.0), kept("today", 1.2, 1.6), kept("we", 1.8, 2.2)});

    // The same words with no word able to carry a boundary of that cut.
    ReviewFixture stuck = ReviewFixture::make({base});
    QList<TranscriptParagraph> paragraphs = stuck.transcript.paragraphs();
    // Kept words lose their clip position and cut words keep theirs. The removed span is still
    // there, but neither of its ends can be moved, which forces the fallback to a segment.
    for (auto& w : paragraphs[0].words)
        if (!w.cutReason) w.clipIndex = -1;
    // The edits were made on a copy of the paragraphs, so the transcript is built again from them.
    // The words keep their ids, so ids("A", {1}) still finds "um".
    stuck.transcript = Transcript(stuck.transcript.sources(), paragraphs);

    struct Case {
        const char* name;
        ReviewFixture fixture;
        QSet<QUuid> selection;
        std::optional<Target> target;
    };
    // In the case just before the cut, "um" starts at 0.3995 and "so" ends at 0.4. The word begins
    // 0.0005 s before the span 0.4-1.2, and that small overlap must not send it to the segment.
    const Case cases[] = {
        {"a kept word: its segment", ReviewFixture::make({base}), ids("A", {0}), Target::segment(Span{0, 0.4})},
        {"a cut word: the cut", ReviewFixture::make({base}), ids("A", {1}), Target::cut(Span{0.4, 1.2})},
        {"a cut whose boundaries cannot move: the segment before it", stuck, ids("A", {1}),
         Target::segment(Span{0, 0.4})},
        {"no cut at all", ReviewFixture::make({timedClip("A", {kept("so", 0, 0.4), kept("today", 0.6, 1.0)})}),
         ids("A", {0}), std::nullopt},
        {"starting just before the cut counts as inside it",
         ReviewFixture::make({timedClip("A", {kept("so", 0, 0.4), cut("um", 0.3995, 1.0), kept("today", 1.2, 1.6)})}),
         ids("A", {1}), Target::cut(Span{0.4, 1.2})},
        {"nothing selected", ReviewFixture::make({base}), {}, std::nullopt},
    };
    for (const Case& c : cases) {
        ReviewState state;
        state.replace(c.fixture.transcript, c.fixture.media, std::nullopt);
        state.selection().apply(c.selection, Origin::transcript);
        EXPECT_EQ(state.selection().adjustTarget(), c.target) << c.name;
        // The target stored with the summary and the one derived on request must agree, including
        // when there is none.
        EXPECT_EQ(state.selection().derivedAdjustTarget(), c.target) << c.name;
    }
}

// ---- the adjust guard ----

TEST(ReviewSelection, AnAdjustSessionLimitsTranscriptAndTimelineSelections)
{
    // The cut 0.4-1.2 is adjusted. Midpoints: far 0.15, edge2 0.398 (0.002 s
    // outside), edge 0.3995 (0.0005 s outside), um 0.8.
    const auto f =
        ReviewFixture::make({timedClip("A", {kept("far", 0, 0.3), kept("edge2", 0.396, 0.4), kept("edge", 0.399, 0.4),
                                             cut("um", 0.6, 1.0), kept("today", 1.2, 1.6)})});
    const QUuid far = id("A", 0), edge2 = id("A", 1), edge = id("A", 2), um = id("A", 3);
    struct Case {
        const char* name;
        QSet<QUuid> selection;
        Origin origin;
        bool accepted;
    };
    // The tolerance lies between the accepted 0.0005 s and the refused 0.002 s. Clearing passes
    // because no word can be outside, whereas an unknown id is refused. The program and suggestion
    // origins may select "far" although it lies well before the cut.
    const Case cases[] = {
        {"a word 0.0005 s outside", {edge}, Origin::transcript, true},
        {"a word 0.002 s outside", {edge2}, Origin::transcript, false},
        {"a drag reaching one word outside", {um, edge, far}, Origin::transcript, false},
        {"from the timeline", {far}, Origin::timeline, false},
        {"an id that names no word", {QUuid::createUuid()}, Origin::transcript, false},
        {"clearing", {}, Origin::transcript, true},
        {"the program", {far}, Origin::program, true},
        {"a suggestion", {far}, Origin::suggestion, true},
    };
    for (const Case& c : cases) {
        ReviewState state;
        state.replace(f.transcript, f.media, std::nullopt);
        ASSERT_TRUE(state.cutAdjustment().beginAdjustCut(CutBoundary::Span{0.4, 1.2})) << c.name;
        // The distances in the case names are measured from 0.4, so the live span has to match
        // exactly before they mean anything.
        ASSERT_EQ(state.cutAdjustment().liveAdjustSpan(), (CutBoundary::Span{0.4, 1.2})) << c.name;
        // Taken after the adjustment has begun, so a refusal is compared with the selection in
        // place at the time of the apply. The spies are likewise created late, to count that one
        // call.
        const QSet<QUuid> before = state.selection().selection();
        QSignalSpy selections(&state.selection(), &ReviewSelection::selectionApplied);
        QSignalSpy selectionSpy(&state.selection(), &ReviewSelection::selectionChanged);

        state.selection().apply(c.selection, c.origin);
        if (c.accepted) {
            EXPECT_EQ(state.selection().selection(), c.selection) << c.name;
            EXPECT_EQ(selections.count(), 1) << c.name;
        } else {
            EXPECT_EQ(state.selection().selection(), before) << c.name;
            EXPECT_EQ(selections.count(), 0) << c.name;
            // A refusal is silent: neither signal fires, so listeners see no trace of the attempt.
            EXPECT_EQ(selectionSpy.count(), 0) << c.name;
        }
    }
}

// ---- select operations ----

TEST(ReviewSelection, SelectRangeTakesEveryWordBetweenButHiddenTrims)
{
    // a, b (cut), [pause], c (hidden trim), d
    SelectionLoaded r({spokenClip(s("A"), s("a b* [pause] ~c d"))});
    ReviewState& state = *r.state;
    state.selection().selectRange(id("A", 4), id("A", 0));
    EXPECT_EQ(state.selection().selection(), ids("A", {0, 1, 2, 4}));
    // The anchor is the first argument, "d" at position 4, and not the earliest word. That keeps
    // the fixed end in place when a range is drawn backwards.
    EXPECT_EQ(state.selection().anchorID(), id("A", 4));
    EXPECT_EQ(state.selection().selectionOrigin(), Origin::transcript);

    QSignalSpy selections(&state.selection(), &ReviewSelection::selectionApplied);
    // If one end names no word, the call does nothing: the old selection stays and no applied
    // signal is sent.
    state.selection().selectRange(id("A", 0), QUuid::createUuid());
    EXPECT_EQ(state.selection().selection(), ids("A", {0, 1, 2, 4}));
    EXPECT_EQ(selections.count(), 0);
}

// A range is summarised from the words in place; the summary must be the one
// the same words give when selected one by one.
TEST(ReviewSelection, ARangeIsSummarisedAsTheSameWordsSelectedAnyOtherWay)
{
    SelectionLoaded r({spokenClip(s("A"), s("~x so um* today [pause] well")), spokenClip(s("B"), s("next er* we ~y")),
                       spokenClip(s("C"), s("close by"), 0.4, 0.05)});
    ReviewSelection& selection = r.state->selection();
    const struct {
        const char* name;
        QUuid from, to;
    } cases[] = {
        {"one clip, cut word inside", id("A", 1), id("A", 3)},
        {"from a hidden trim", id("A", 0), id("A", 5)},
        {"backwards across clips", id("C", 1), id("A", 4)},
        {"to a hidden trim at a clip's end", id("B", 0), id("B", 3)},
        {"one word", id("B", 1), id("B", 1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        selection.selectRange(c.from, c.to);
        // The set and the values below are copies, so the second selection cannot change what it
        // is compared with.
        const QSet<QUuid> words = selection.selection();
        const auto range = selection.selectedRange();
        const auto spans = selection.selectedSpans();
        const auto runs = selection.selectedRuns();
        const auto source = selection.selectedSourceID();
        const auto paragraph = selection.selectedParagraphID();
        const auto target = selection.adjustTarget();
        const auto before = selection.airBefore();
        const auto after = selection.airAfter();
        const bool canRemove = selection.canRemove();
        const bool canRestore = selection.canRestore();

        // Applying the same set again would be no change, so the selection is emptied first.
        // Otherwise the second reading might be the first summary once more.
        selection.apply({}, Origin::program);
        selection.apply(words, Origin::transcript);
        EXPECT_EQ(selection.selectedRange(), range);
        EXPECT_EQ(selection.selectedSpans(), spans);
        EXPECT_EQ(selection.selectedRuns(), runs);
        EXPECT_EQ(selection.selectedSourceID(), source);
        EXPECT_EQ(selection.selectedParagraphID(), paragraph);
        EXPECT_EQ(selection.adjustTarget(), target);
        EXPECT_EQ(selection.airBefore(), before);
        EXPECT_EQ(selection.airAfter(), after);
        EXPECT_EQ(selection.canRemove(), canRemove);
        EXPECT_EQ(selection.canRestore(), canRestore);
    }
}

// A sentence runs from the word after the previous full stop through the next word that ends in
// one. Pause tokens inside are taken and hidden trims are not.
TEST(ReviewSelection, SelectSentenceSelectsByTranscriptOrder)
{
    // Hello there. | We uh(hidden) [pause] go now. | Next one.
    SelectionLoaded r({spokenClip(s("A"), s("Hello there. We ~uh [pause] go now. Next one."))});
    ReviewState& state = *r.state;
    // "go" at position 5 is clicked. The sentence starts at "We", position 2, skips the hidden
    // "uh" at 3, takes the pause at 4 and ends with "now." at 6.
    state.selection().selectSentence(id("A", 5));
    EXPECT_EQ(state.selection().selection(), ids("A", {2, 4, 5, 6}));
    // The anchor goes to the sentence's first word and not to the clicked one.
    EXPECT_EQ(state.selection().anchorID(), id("A", 2));
    EXPECT_EQ(state.selection().selectionOrigin(), Origin::transcript);

    QSignalSpy selections(&state.selection(), &ReviewSelection::selectionApplied);
    state.selection().selectSentence(QUuid::createUuid());
    EXPECT_EQ(selections.count(), 0);
}

// A click takes the words around it of the same kind: cut words within one removed span, or kept
// words within one kept segment.
TEST(ReviewSelection, SelectSegmentStaysWithTheClickedKind)
{
    // a 0.5-0.9, b 1.1-1.5, c* 1.7-2.1, d* 2.3-2.7, e 2.9-3.3, f 3.5-3.9, h (hidden) 4.1-4.5
    const auto words = ReviewFixture::make({spokenClip(s("A"), s("a b c* d* e f ~h"))});
    // A cut word too short to make a removed span of its own.
    const auto sliver =
        ReviewFixture::make({timedClip("A", {kept("a", 0.5, 1.0), cut("t", 1.0, 1.0005), kept("b", 1.0005, 1.5)})});
    struct Case {
        const char* name;
        // A reference, so the fixtures must outlive the table; both are locals of the test
        // declared before it.
        const ReviewFixture& fixture;
        qint64 clicked;
        QSet<QUuid> selection; // empty: nothing happens
        // The first word of the selection where one is expected; -1 means that the click does
        // nothing and no signal is sent.
        qint64 anchor = -1;
    };
    // Clicking "d" at position 3 gives {2, 3} with the anchor on "c". Clicking "e" gives {4, 5}
    // and stops before the hidden "h" at 6.
    const Case cases[] = {
        {"a cut word: the cut words of its removed span", words, 3, ids("A", {2, 3}), 2},
        {"a kept word: its kept segment", words, 1, ids("A", {0, 1}), 0},
        {"a kept word before a hidden trim", words, 4, ids("A", {4, 5}), 4},
        {"a hidden trim: nothing", words, 6, {}},
        {"a word in no span: the word alone", sliver, 1, ids("A", {1}), 1},
    };
    for (const Case& c : cases) {
        ReviewState state;
        state.replace(c.fixture.transcript, c.fixture.media, std::nullopt);
        QSignalSpy selections(&state.selection(), &ReviewSelection::selectionApplied);
        state.selection().selectSegment(id("A", c.clicked));
        EXPECT_EQ(state.selection().selection(), c.selection) << c.name;
        if (c.anchor >= 0) {
            EXPECT_EQ(state.selection().anchorID(), id("A", c.anchor)) << c.name;
            EXPECT_EQ(selections.count(), 1) << c.name;
        } else {
            EXPECT_EQ(selections.count(), 0) << c.name;
        }
    }
}

// The overlap is strict: a word that merely touches a bound of the range is not taken. A range
// that takes no word leaves the selection and its origin as they were.
TEST(ReviewSelection, SelectTimeRangeTakesOverlappingWordsOnly)
{
    // a 0.5-0.9, b 1.1-1.5, c (hidden) 1.7-2.1, d 2.3-2.7
    SelectionLoaded r({spokenClip(s("A"), s("a b ~c d"))});
    ReviewState& state = *r.state;
    struct Case {
        const char* name;
        ClosedRange range;
        QSet<QUuid> selection; // empty: the selection stays
    };
    // The first range is 0.9 to 1.2: "a" ends exactly at 0.9 and stays out, while "b" starts at
    // 1.1 and is taken. The second ends at 0.5, exactly where "a" starts, so it takes nothing.
    const Case cases[] = {
        {"touching the end of a word at the lower bound", {r.word("A", 0).end, 1.2}, ids("A", {1})},
        {"touching the start of a word at the upper bound", {0.0, r.word("A", 0).start}, {}},
        {"a gap between words", {0.95, 1.05}, {}},
        {"hidden trims stay out", {1.0, 2.5}, ids("A", {1, 3})},
    };
    for (const Case& c : cases) {
        // Each case starts with "a" selected from the transcript, so a range that takes nothing
        // can be told apart from one that clears the selection or changes its origin.
        state.selection().apply(ids("A", {0}), Origin::transcript);
        QSignalSpy selections(&state.selection(), &ReviewSelection::selectionApplied);
        state.selection().selectTimeRange(c.range, Origin::timeline);
        if (c.selection.isEmpty()) {
            EXPECT_EQ(state.selection().selection(), ids("A", {0})) << c.name;
            EXPECT_EQ(selections.count(), 0) << c.name;
            EXPECT_EQ(state.selection().selectionOrigin(), Origin::transcript) << c.name;
        } else {
            EXPECT_EQ(state.selection().selection(), c.selection) << c.name;
            EXPECT_EQ(state.selection().selectionOrigin(), Origin::timeline) << c.name;
            // In both cases that select something, "b" is the earliest word taken, so it becomes
            // the anchor.
            EXPECT_EQ(state.selection().anchorID(), id("A", 1)) << c.name;
        }
    }
}

// ---- sections ----

namespace {

// Ranges are in word indices with the end left out: {0, 10} owns words 0 to 9. The about text is
// derived from the name so that expected blocks can be spelled out easily.
PlanSections::Resolved section(const char* name, std::vector<std::pair<qint64, qint64>> ranges, const char* clip = "A")
{
    PlanSections::Resolved out;
    out.name = s(name);
    out.about = s("about ") + out.name;
    for (const auto& [from, to] : ranges) out.spans.push_back({s(clip), WordIndexRange{from, to}});
    return out;
}

} // namespace

// Blocks are stretches of timeline built by walking the words and asking which section owns each.
// A block carries its own number, its section's index, a title, an optional description and its
// start and end.
TEST(ReviewSelection, SectionBlocksFollowTheOwnersOfTheWords)
{
    using Block = ReviewState::SectionBlock;
    const auto numbered = ReviewFixture::make({test::numberedClip(s("A"), 21)});
    // a, b, [pause], c, d: word indices 0, 1, -, 2, 3.
    const auto paused = ReviewFixture::make({spokenClip(s("A"), s("a b [pause] c d"))});
    // A speaks, V was kept without words (one pause over it), B speaks.
    const auto wordless = ReviewFixture::make(
        {spokenClip(s("A"), s("a b [pause]")), spokenClip(s("V"), s("[pause]")), spokenClip(s("B"), s("c d"))});
    // Positions here count pause tokens, unlike the word indices used in the sections. In the
    // paused clip "c" is position 3 but word index 2.
    auto w = [](const ReviewFixture& f, qint64 i, const char* clip = "A") { return f.word(s(clip), i); };
    struct Case {
        const char* name;
        const ReviewFixture& fixture;
        std::vector<PlanSections::Resolved> sections;
        QList<Block> blocks;
    };
    // With sections {0, 3} and {2, 4}, word index 2 belongs to both and goes to the later one. The
    // first block therefore ends with the pause at position 2, and the second starts at "c",
    // position 3. The clip without words gets kNoSection, a file name as its title and no
    // description.
    const Case cases[] = {
        {"a word of no section splits a section in two",
         numbered,
         {section("Intro", {{0, 10}, {11, 21}})},
         {Block{0, 0, s("Intro"), s("about Intro"), w(numbered, 0).start, w(numbered, 9).end},
          Block{1, 0, s("Intro"), s("about Intro"), w(numbered, 11).start, w(numbered, 20).end}}},
        {"a word without a word index extends the open block",
         paused,
         {section("Intro", {{0, 2}})},
         {Block{0, 0, s("Intro"), s("about Intro"), w(paused, 0).start, w(paused, 2).end}}},
        {"the later of two sections gets a shared word",
         paused,
         {section("One", {{0, 3}}), section("Two", {{2, 4}})},
         {Block{0, 0, s("One"), s("about One"), w(paused, 0).start, w(paused, 2).end},
          Block{1, 1, s("Two"), s("about Two"), w(paused, 3).start, w(paused, 4).end}}},
        {"a clip without words ends the section before it and is a stretch of its own",
         wordless,
         {section("Intro", {{0, 2}}), section("Outro", {{0, 2}}, "B")},
         {Block{0, 0, s("Intro"), s("about Intro"), w(wordless, 0).start, w(wordless, 2).end},
          Block{1, ReviewSelection::kNoSection, s("V.mov"), std::nullopt, w(wordless, 0, "V").start,
                w(wordless, 0, "V").end},
          Block{2, 1, s("Outro"), s("about Outro"), w(wordless, 0, "B").start, w(wordless, 1, "B").end}}},
        {"no sections", paused, {}, {}},
    };
    for (const Case& c : cases) {
        ReviewState state;
        state.replace(c.fixture.transcript, c.fixture.media, std::nullopt);
        // The blocks are derived from the sections together with the loaded transcript, so both
        // have to be in place before the refresh.
        state.selection().setSections(c.sections);
        state.selection().refreshSectionBlocks();
        EXPECT_EQ(state.selection().sectionBlocks(), c.blocks) << c.name;
    }
}

// A block with a section selects by the section's word ranges, while one with kNoSection selects
// by its own start and end times.
TEST(ReviewSelection, SelectSectionSelectsItsRunsAndScrolls)
{
    // a, [pause], b, x (hidden), c, d, e: word indices 0, -, 1, 2, 3, 4, 5.
    FixtureClip clip = spokenClip(s("A"), s("a [pause] b ~x c d e"));
    // The first paragraph holds "a" and the pause. The section starts there, so that is the
    // paragraph the scroll must reach.
    clip.paragraphStarts = {2};
    const auto f = ReviewFixture::make({clip});
    struct Case {
        const char* name;
        std::vector<PlanSections::Resolved> sections;
        qint64 block;
        QSet<QUuid> selection; // empty: nothing happens
    };
    // Section {0, 2} plus {3, 5} owns word indices 0, 1, 3 and 4, which are positions 0, 2, 4 and
    // 5; the pause at 1 lies inside the first run and comes along. With {0, 5} the hidden "x" is
    // owned as well but is still left out, so both give the same set.
    const Case cases[] = {
        {"two runs, the unowned word between them left out",
         {section("S", {{0, 2}, {3, 5}})},
         0,
         ids("A", {0, 1, 2, 4, 5})},
        {"a hidden trim inside a run stays out", {section("S", {{0, 5}})}, 0, ids("A", {0, 1, 2, 4, 5})},
        {"a section index past the sections", {section("S", {{0, 5}})}, 1, {}},
        {"a section owning no word of the transcript", {section("S", {{0, 5}}, "Z")}, 0, {}},
        {"the stretch of a clip without words: what lies within it",
         {section("S", {{0, 5}})},
         ReviewSelection::kNoSection,
         ids("A", {0})},
    };
    for (const Case& c : cases) {
        ReviewState state;
        state.replace(f.transcript, f.media, std::nullopt);
        state.selection().setSections(c.sections);
        // Created before the selection is made, because the view learns its scroll target from the
        // state's signal.
        ReviewViewState view(state);
        QSignalSpy selections(&state.selection(), &ReviewSelection::selectionApplied);
        QSignalSpy scrolls(&state.selection(), &ReviewSelection::scrollRequested);
        // The times 0 to 1 are the same in each case. They decide the selection for the kNoSection
        // block alone, where "a" at 0.5-0.9 fits inside; the section cases reach well past 1 s.
        state.selection().selectSection(ReviewState::SectionBlock{0, c.block, s("S"), std::nullopt, 0, 1});
        EXPECT_EQ(state.selection().selection(), c.selection) << c.name;
        if (c.selection.isEmpty()) {
            EXPECT_EQ(selections.count(), 0) << c.name;
            EXPECT_EQ(scrolls.count(), 0) << c.name;
        } else {
            EXPECT_EQ(state.selection().selectionOrigin(), Origin::program) << c.name;
            EXPECT_EQ(state.selection().anchorID(), id("A", 0)) << c.name;
            EXPECT_EQ(view.scrollTarget(), f.transcript.paragraphs().at(0).id) << c.name;
            EXPECT_EQ(scrolls.count(), 1) << c.name;
        }
    }
}

// ---- scrolling and the playhead ----

TEST(ReviewSelection, RequestScrollTargetsTheParagraphAndAlwaysSignals)
{
    FixtureClip clip = spokenClip(s("A"), s("one two three"));
    clip.paragraphStarts = {2};
    SelectionLoaded r({clip});
    ReviewState& state = *r.state;
    ReviewViewState view(state);
    QSignalSpy targetSpy(&view, &ReviewViewState::scrollTargetChanged);
    QSignalSpy requestSpy(&state.selection(), &ReviewSelection::scrollRequested);
    QSignalSpy relaySpy(&view, &ReviewViewState::scrollRequested);

    state.selection().requestScroll(id("A", 0));
    state.selection().requestScroll(id("A", 1));
    EXPECT_EQ(view.scrollTarget(), state.document().transcript().paragraphs().at(0).id);
    // Words 0 and 1 share a paragraph, so the target changes once while both requests are
    // signalled and relayed.
    EXPECT_EQ(targetSpy.count(), 1);
    EXPECT_EQ(requestSpy.count(), 2);
    EXPECT_EQ(relaySpy.count(), 2);
    // The signal carries the id of the paragraph, not that of the word it was asked for.
    EXPECT_EQ(requestSpy.at(1).at(0).value<QUuid>(), state.document().transcript().paragraphs().at(0).id);

    state.selection().requestScroll(id("A", 2));
    EXPECT_EQ(view.scrollTarget(), state.document().transcript().paragraphs().at(1).id);

    // No word and an unknown word are both ignored, so the count stays at the three valid
    // requests.
    state.selection().requestScroll(std::nullopt);
    state.selection().requestScroll(QUuid::createUuid());
    EXPECT_EQ(requestSpy.count(), 3);
}

// The lookup allows a little lead before the first word and a longer tail after the last one.
// Inside a gap the word before it still counts, and cut and hidden words are found like kept ones.
TEST(ReviewSelection, WordAtTimelineFindsTheWordUnderThePlayhead)
{
    // a 0.5-0.9, b (cut) 1.1-1.5, c (hidden) 1.7-2.1
    SelectionLoaded r({spokenClip(s("A"), s("a b* ~c"))});
    struct Case {
        const char* name;
        double t;
        std::optional<QUuid> word;
    };
    // The last word ends at 2.1, so 2.4 is still within the tail and 2.5 is past it. Before the
    // first word at 0.5, a lead of 0.002 s is accepted and one of 0.004 s is not.
    const Case cases[] = {
        {"0.002 s before the first word", 0.498, id("A", 0)},
        {"0.004 s before the first word", 0.496, std::nullopt},
        {"in the gap after a word", 1.0, id("A", 0)},
        {"a cut word", 1.2, id("A", 1)},
        {"a hidden trim", 1.8, id("A", 2)},
        {"0.3 s after the last word", 2.4, id("A", 2)},
        {"0.4 s after the last word", 2.5, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(r.state->selection().wordAtTimeline(c.t), c.word) << c.name;

    // A state with nothing loaded has no words to search, and the lookup answers with nothing.
    ReviewState empty;
    EXPECT_EQ(empty.selection().wordAtTimeline(0), std::nullopt);
}

// Stops come from kept words and pause tokens. Cut words and hidden trims give none, since the
// playhead has nothing to land on there.
TEST(ReviewSelection, PlayheadStopsAreTheDistinctStartsOfKeptWords)
{
    FixtureWord pause{s(""), 4.0, 4.5};
    pause.pause = true;
    // A hidden trim is a cut word with an extra flag, so it needs both the reason and the flag.
    FixtureWord trim = cut("trim", 5.0, 5.5);
    trim.hiddenTrim = true;
    // "one" and "onetoo" start 0.0000005 s apart and count as a single stop at 1.0. The cut word
    // at 3.0 and the trim at 5.0 are absent, while the pause at 4.0 is a stop.
    SelectionLoaded r({timedClip("A", {kept("one", 1.0, 1.2), kept("onetoo", 1.0000005, 1.3), kept("two", 2.0, 2.5),
                                       cut("three", 3.0, 3.5), pause, trim})});
    ReviewState& state = *r.state;
    EXPECT_EQ(state.selection().playheadWordStarts(), (QList<double>{1.0, 2.0, 4.0}));

    // Once restored, the word adds its start at 3.0, in order, and the list shows it without a
    // refresh call in between.
    state.document().setCutReason(std::nullopt, ids("A", {3}), ReviewEvent::Source::user);
    EXPECT_EQ(state.selection().playheadWordStarts(), (QList<double>{1.0, 2.0, 3.0, 4.0}));
}

// A paragraph made up of cut words alone disappears when cuts are not shown. The second paragraph
// here holds just "gone" and "too", both cut.
TEST(ReviewSelection, VisibleParagraphsFollowShowsCuts)
{
    FixtureClip clip = spokenClip(s("A"), s("kept words gone* too*"));
    clip.paragraphStarts = {2};
    SelectionLoaded r({clip});
    ReviewState& state = *r.state;
    // Both paragraphs are listed before the setting is touched, so a new state shows cuts.
    EXPECT_EQ(state.selection().visibleParagraphs().size(), 2);
    state.setShowsCuts(false);
    EXPECT_EQ(state.selection().visibleParagraphs().size(), 1);
}
