/*
 * Drives the find bar and the go-to field of a loaded review and reads the outcome from three
 * places: the find object for matches, index and summary, the selection for the words picked, and
 * the view state for the bar and scrolling. The find object remembers the text last searched.
 * Running the same text again steps through the matches; another text, or the same one after the
 * results were cleared, starts a new search from the selection. Results and selection are
 * separate, so dropping the results leaves the picked word selected.
 */
#include "review/review_state.h"
#include "review/review_view_state.h"

#include "support/review_fixtures.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

using namespace kavri;
using namespace kavri::test;

namespace {

using Origin = ReviewState::SelectionOrigin;

FixtureWord findWord(const char* text, double start, double end) { return FixtureWord{s(text), start, end}; }

FixtureWord cutWord(const char* text, double start, double end)
{
    FixtureWord w{s(text), start, end};
    w.reason = CutReason::filler;
    return w;
}

// A single clip at the start of the timeline, so clip seconds are timeline seconds.
ReviewFixture timed(std::vector<FixtureWord> words)
{
    return ReviewFixture::make({FixtureClip{s("A"), 0, std::move(words), {}}});
}

// A table test that calls this inside its loop gives each row a state of its own, so no selection,
// match or cut visibility carries over from the row before.
std::unique_ptr<ReviewState> load(const ReviewFixture& f)
{
    auto state = std::make_unique<ReviewState>();
    state->replace(f.transcript, f.media, std::nullopt);
    return state;
}

// Two calls in a row with the same text are not the same search twice: the second one moves to the
// next or the previous match, by forward.
void search(ReviewState& state, const char* text, bool forward = true)
{
    state.find().setSearchText(s(text));
    state.find().runSearch(forward);
}

} // namespace

TEST(ReviewFind, OpeningFocusesTheFieldEveryTimeAndClosingClearsTheSearch)
{
    auto state = load(ReviewFixture::make({spokenClip(s("A"), s("one cafe two"))}));
    ReviewViewState view(*state);
    QSignalSpy barSpy(&view, &ReviewViewState::showsFindBarChanged);
    QSignalSpy focusSpy(&view, &ReviewViewState::findFocusRequested);
    state->find().openFind();
    // The bar is already open, so its property stays as it is and signals once in all, while the
    // focus is requested again: 1 and 2.
    state->find().openFind();
    EXPECT_TRUE(view.showsFindBar());
    EXPECT_EQ(barSpy.count(), 1);
    EXPECT_EQ(focusSpy.count(), 2);

    state->find().setIsEditingSearch(true);
    search(*state, "cafe");
    ASSERT_EQ(state->find().searchMatches().size(), 1);
    state->find().closeFind();
    EXPECT_FALSE(view.showsFindBar());
    EXPECT_FALSE(state->find().isEditingSearch());
    EXPECT_EQ(state->find().searchText(), QString());
    EXPECT_TRUE(state->find().searchMatches().isEmpty());
    EXPECT_TRUE(state->find().searchHighlight().isEmpty());
    EXPECT_EQ(state->find().searchIndex(), 0);
    EXPECT_FALSE(state->find().searchedFor());
    EXPECT_EQ(state->find().searchSummary(), std::nullopt);
    EXPECT_EQ(state->selection().selection(), ids("A", {1})) << "closing the bar keeps the selection";
}

TEST(ReviewFind, ANewSearchStartsAtTheFirstMatchFromTheSelectionOn)
{
    struct Case {
        const char* name;
        double middleMatch; // start of the second "cafe"
        bool selectAt12;
        qint64 index;
    };
    const Case cases[] = {
        {"a match 0.0005 s before the selection counts", 11.9995, true, 1},
        {"a match 0.0015 s before the selection does not", 11.9985, true, 2},
        {"without a selection the first match", 11.9995, false, 0},
    };
    for (const Case& c : cases) {
        const auto f = timed({findWord("cafe", 5.0, 5.3), findWord("cafe", c.middleMatch, 11.9999),
                              findWord("here", 12.0, 12.3), findWord("cafe", 20.0, 20.3)});
        auto state = load(f);
        ReviewViewState view(*state);
        if (c.selectAt12) state->selection().apply(ids("A", {2}), Origin::transcript);
        search(*state, "cafe");
        EXPECT_EQ(state->find().searchIndex(), c.index) << c.name;
        // Turns a match index into a word index: word 2 is "here", so matches 0, 1 and 2 are words
        // 0, 1 and 3.
        const qint64 matched = c.index == 0 ? 0 : c.index == 1 ? 1 : 3;
        EXPECT_EQ(state->selection().selection(), ids("A", {matched})) << c.name;
        EXPECT_EQ(state->selection().selectionOrigin(), Origin::program) << c.name;
        EXPECT_EQ(state->selection().anchorID(), id("A", matched)) << c.name;
        EXPECT_EQ(view.scrollTarget(), f.transcript.paragraphs().at(0).id) << c.name;
    }
}

TEST(ReviewFind, ReturnOnTheSameTextStepsWithWrapAround)
{
    // cafe at clip indices 0, 2, 4.
    const auto f = ReviewFixture::make({spokenClip(s("A"), s("cafe x Café y CAFE"))});
    auto state = load(f);
    struct Step {
        const char* text;
        bool forward;
        qint64 index;
        const char* summary;
    };
    // The rows share one state and each steps from the index the row before left, so their order
    // matters. All three spellings count as matches, so neither letter case nor the accent tells
    // words apart.
    const Step steps[] = {
        {"cafe", true, 0, "1 of 3"},                                    // a new search: the first match
        {"cafe", false, 2, "3 of 3"},                                   // before the first comes the last
        {"cafe", true, 0, "1 of 3"},                                    // after the last comes the first
        {"cafe", true, 1, "2 of 3"},  {"\t cafe  ", true, 2, "3 of 3"}, // only the trimmed text counts
    };
    QSignalSpy scrollSpy(&state->selection(), &ReviewSelection::scrollRequested);
    qsizetype scrolls = 0;
    for (const Step& step : steps) {
        search(*state, step.text, step.forward);
        EXPECT_EQ(state->find().searchIndex(), step.index) << step.text;
        EXPECT_EQ(state->find().searchSummary(), s(step.summary)) << step.text;
        // The matches sit on every other word, so match 2 is word 4.
        EXPECT_EQ(state->selection().selection(), ids("A", {2 * step.index})) << step.text;
        EXPECT_EQ(scrollSpy.count(), ++scrolls) << step.text;
    }
    EXPECT_EQ(state->find().searchHighlight(), ids("A", {0, 2, 4}));
}

TEST(ReviewFind, AMatchOverSeveralWordsSelectsThemAll)
{
    // Good, uh (hidden trim), morning,
    const auto f = ReviewFixture::make({spokenClip(s("A"), s("well Good ~uh morning, all"))});
    auto state = load(f);
    // The query has no comma and no "uh": the match runs from word 1 to word 3 across the hidden
    // trim at word 2, which is neither selected nor highlighted.
    search(*state, "good morning");
    ASSERT_EQ(state->find().searchMatches().size(), 1);
    EXPECT_EQ(state->find().searchMatches().at(0).start, f.word(s("A"), 1).start);
    EXPECT_EQ(state->selection().selection(), ids("A", {1, 3}));
    EXPECT_EQ(state->find().searchHighlight(), ids("A", {1, 3}));
    EXPECT_EQ(state->selection().anchorID(), id("A", 1));
}

TEST(ReviewFind, FruitlessAndBlankSearchesLeaveTheSelection)
{
    auto state = load(ReviewFixture::make({spokenClip(s("A"), s("one cafe two"))}));
    state->selection().apply(ids("A", {2}), Origin::transcript);
    // Attached after apply() so that the setup is not counted; the 0 below then covers both
    // searches for "tea".
    QSignalSpy selections(&state->selection(), &ReviewSelection::selectionApplied);

    search(*state, "tea");
    EXPECT_TRUE(state->find().searchMatches().isEmpty());
    EXPECT_EQ(state->find().searchIndex(), 0);
    // A search without a hit still records its text and has a summary. A blank one, further down,
    // has none.
    EXPECT_EQ(state->find().searchedFor(), s("tea"));
    EXPECT_EQ(state->find().searchSummary(), s("No matches"));
    search(*state, "tea"); // stepping through nothing
    EXPECT_EQ(state->find().searchSummary(), s("No matches"));
    EXPECT_EQ(state->selection().selection(), ids("A", {2}));
    EXPECT_EQ(selections.count(), 0);

    search(*state, "cafe");
    ASSERT_EQ(state->find().searchMatches().size(), 1);
    // Only the results go; word 1, picked by the search for "cafe", stays selected.
    search(*state, "   ");
    EXPECT_TRUE(state->find().searchMatches().isEmpty());
    EXPECT_TRUE(state->find().searchHighlight().isEmpty());
    EXPECT_EQ(state->find().searchSummary(), std::nullopt);
    EXPECT_EQ(state->selection().selection(), ids("A", {1}));
}

TEST(ReviewFind, AMatchOnAHiddenCutShowsTheCuts)
{
    const auto f = ReviewFixture::make({spokenClip(s("A"), s("one um* two"))});
    struct Case {
        const char* query;
        bool showsCuts;
    };
    // Words under hidden cuts are searched too. A hit on the cut "um" turns the cuts on so that
    // the selected word can be seen; "two" is not cut, so the setting stays off.
    const Case cases[] = {{"um", true}, {"two", false}};
    for (const Case& c : cases) {
        auto state = load(f);
        state->setShowsCuts(false);
        search(*state, c.query);
        EXPECT_EQ(state->showsCuts(), c.showsCuts) << c.query;
        EXPECT_EQ(state->selection().selection().size(), 1) << c.query;
    }
}

TEST(ReviewFind, ReplacingTheWordsStartsTheNextSearchAnew)
{
    const auto f = ReviewFixture::make({spokenClip(s("A"), s("cafe x cafe"))});
    auto state = load(f);
    search(*state, "cafe");
    search(*state, "cafe");
    ASSERT_EQ(state->find().searchIndex(), 1);
    state->find().clearSearchResults();
    EXPECT_EQ(state->selection().selection(), ids("A", {2})) << "clearing the results keeps the selection";
    // A step would wrap to the first match; a new search starts at the selection.
    search(*state, "cafe");
    EXPECT_EQ(state->find().searchIndex(), 1);
}

TEST(ReviewFind, ASearchAfterTheWordsChangedReadsTheNewWords)
{
    auto state = load(ReviewFixture::make({spokenClip(s("A"), s("one cafe two"))}));
    search(*state, "cafe");
    ASSERT_EQ(state->find().searchMatches().size(), 1);
    const auto f = ReviewFixture::make({spokenClip(s("B"), s("cafe x cafe"))});
    state->replace(f.transcript, f.media, std::nullopt);
    // "caf" is only part of "cafe" and still matches. The two matches can come only from the new
    // clip, since the old one held a single cafe.
    search(*state, "caf");
    ASSERT_EQ(state->find().searchMatches().size(), 2);
    EXPECT_EQ(state->find().searchMatches().at(1).wordIDs, QList<QUuid>{id("B", 2)});
}

TEST(ReviewFind, GoToSelectsTheWordAtATypedTime)
{
    // uh is a hidden trim; gamma is cut.
    FixtureWord pause = findWord("", 91.0, 92.0);
    pause.pause = true;
    FixtureWord trim = cutWord("uh", 96.0, 98.0);
    trim.hiddenTrim = true;
    // Clip indices: intro 0, alpha 1, beta 2, the pause 3, gamma 4, uh 5, delta 6.
    const auto f = timed({findWord("intro", 1.0, 1.5), findWord("alpha", 89.8, 90.2), findWord("beta", 90.4, 90.7),
                          pause, cutWord("gamma", 95.0, 95.5), trim, findWord("delta", 99.0, 99.4)});
    struct Case {
        const char* text;
        bool timecode;
        std::optional<qint64> target; // clip index
    };
    // A time inside a word picks that word: 1:30 is 90 s, within alpha. Otherwise the nearest
    // start wins: 90.3 is 0.5 from alpha and 0.1 from beta. At 93 the pause (91) and gamma (95)
    // are both 2 away, so the pause is taken. 97.5 falls inside uh, which is passed over; gamma
    // starts 2.5 away and delta 1.5, so delta is chosen.
    const Case cases[] = {
        {"1:30", true, 1},      {"90", true, 1},
        {"0:01:30.5", true, 2}, {"1:30.3", true, 2}, // between words: the nearest start
        {"1:31.5", true, 3},                         // inside the pause token
        {"93", true, 3},                             // equally near two starts: the earlier word
        {"97.5", true, 6},                           // a hidden trim is never the target
        {"95.2", true, 4},                           // a cut word, so the cuts are shown
        {"2:00", true, 6},                           // past the end: the end of the transcript
        {"1.5:00", false, {}},  {"-3", false, {}},
        {"hello", false, {}},   {"  ", false, {}},
    };
    for (const Case& c : cases) {
        auto state = load(f);
        QSignalSpy selections(&state->selection(), &ReviewSelection::selectionApplied);
        QSignalSpy scrolls(&state->selection(), &ReviewSelection::scrollRequested);
        state->setShowsCuts(false);
        state->find().setGoToText(s(c.text));
        // The result tells whether the text could be read as a time, not whether a word was
        // selected; rejected text touches neither the selection nor the cuts.
        EXPECT_EQ(state->find().runGoTo(), c.timecode) << c.text;
        if (c.target) {
            EXPECT_EQ(state->selection().selection(), ids("A", {*c.target})) << c.text;
            EXPECT_EQ(state->selection().anchorID(), id("A", *c.target)) << c.text;
            EXPECT_EQ(state->selection().selectionOrigin(), Origin::program) << c.text;
            EXPECT_EQ(scrolls.count(), 1) << c.text;
            EXPECT_EQ(state->showsCuts(), *c.target == 4) << c.text;
        } else {
            EXPECT_TRUE(state->selection().selection().isEmpty()) << c.text;
            EXPECT_EQ(selections.count(), 0) << c.text;
            EXPECT_FALSE(state->showsCuts()) << c.text;
        }
    }

    // No words to select, yet "10" is a valid time, so the call still returns true.
    ReviewState empty;
    empty.find().setGoToText(s("10"));
    EXPECT_TRUE(empty.find().runGoTo());
    EXPECT_TRUE(empty.selection().selection().isEmpty());
}

TEST(ReviewFind, ObserversOfClearedResultsAlreadyReadNoSummary)
{
    const auto f = timed({findWord("alpha", 0.0, 0.4), findWord("beta", 0.5, 0.9)});
    auto state = load(f);
    ReviewFind& find = state->find();
    find.setSearchText(s("beta"));
    find.runSearch(true);
    ASSERT_EQ(find.searchSummary(), s("1 of 1"));

    std::vector<std::optional<QString>> seen;
    // Reads the summary while the signal is being delivered; a check after runSearch() would see
    // only the final state.
    QObject::connect(&find, &ReviewFind::searchMatchesChanged, [&] { seen.push_back(find.searchSummary()); });
    find.setSearchText(QString());
    find.runSearch(true);
    ASSERT_EQ(seen.size(), 1u);
    // "No matches" here would mean that the signal went out with the matches gone but the searched
    // text still recorded.
    EXPECT_EQ(seen.front(), std::nullopt);
}
