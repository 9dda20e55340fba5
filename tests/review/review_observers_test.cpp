// What an observer of the review reads when one of its signals arrives: the
// whole new state, never a mix of the old and the new. The views decide on
// what they read there (the timeline scrolls or not by the selection's
// origin, the player is rebuilt from the transcript and the media).

#include "review/review_state.h"

#include "support/review_fixtures.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

using namespace kavri;
using namespace kavri::test;

namespace {

// Pairs a label for failure messages with a pointer to a signal; the type admits only signals
// without arguments.
template <typename Object>
using NamedSignals = std::vector<std::pair<const char*, void (Object::*)()>>;

// Runs `change`, reading the state whenever one of the signals arrives;
// every reading must equal the state after the change.
template <typename Object, typename Read>
void expectObserversReadTheNewState(Object& object, const NamedSignals<Object>& watched, Read read,
                                    const std::function<void()>& change)
{
    using Reading = decltype(read());
    // Each reading is a copy taken while the signal is being delivered. They are compared only
    // after the change, when the final state is known.
    std::vector<std::pair<const char*, Reading>> seen;
    std::vector<QMetaObject::Connection> connections;
    // Sender and receiver are the same object on this thread, so the slot runs inside the
    // emission; a queued one would read too late to catch a mix. The label is copied with name =
    // name because C++17 lambdas cannot capture a structured binding.
    for (const auto& [name, signal] : watched)
        connections.push_back(
            QObject::connect(&object, signal, &object, [&, name = name] { seen.emplace_back(name, read()); }));
    change();
    // The slots refer to locals of this function, so none may outlive it. Disconnecting before the
    // last read also keeps any signal it might raise out of the list.
    for (const auto& c : connections) QObject::disconnect(c);
    const Reading after = read();
    // Without this a change that emitted nothing would pass, since the loop below would have
    // nothing to compare.
    EXPECT_FALSE(seen.empty()) << "the change announced nothing";
    for (const auto& [name, reading] : seen) EXPECT_TRUE(reading == after) << "read on " << name;
}

std::unique_ptr<ReviewState> observedReview(const ReviewFixture& f)
{
    auto state = std::make_unique<ReviewState>();
    state->replace(f.transcript, f.media, std::nullopt);
    return state;
}

// Suggestions are compared by ID and order alone; a change in another field goes unnoticed.
std::vector<QString> suggestionIDsOf(const std::vector<C4Suggestions::Suggestion>& list)
{
    std::vector<QString> out;
    for (const auto& x : list) out.push_back(x.id);
    return out;
}

} // namespace

TEST(ReviewObservers, SeeTheSelectionItsOriginAndItsSummaryTogether)
{
    auto state = observedReview(
        ReviewFixture::make({spokenClip(s("A"), s("so um* today we edit")), spokenClip(s("B"), s("next one"))}));
    ReviewSelection& selection = state->selection();
    const NamedSignals<ReviewSelection> watched = {
        {"selection", &ReviewSelection::selectionChanged},
        {"origin", &ReviewSelection::selectionOriginChanged},
        {"range", &ReviewSelection::selectedRangeChanged},
        {"runs", &ReviewSelection::selectedRunsChanged},
        {"spans", &ReviewSelection::selectedSpansChanged},
        {"source", &ReviewSelection::selectedSourceIDChanged},
        {"paragraph", &ReviewSelection::selectedParagraphIDChanged},
        {"canRemove", &ReviewSelection::canRemoveChanged},
        {"canRestore", &ReviewSelection::canRestoreChanged},
        {"adjustTarget", &ReviewSelection::adjustTargetChanged},
    };
    // Each signal triggers a reading of the whole tuple, not just its own property, so one that
    // goes out before the others are updated is caught.
    const auto read = [&] {
        return std::tuple(selection.selection(), selection.selectionOrigin(), selection.selectedRange(),
                          selection.selectedRuns(), selection.selectedSpans(), selection.selectedSourceID(),
                          selection.canRemove(), selection.canRestore(), selection.adjustTarget(),
                          selection.airBefore().kind, selection.airAfter().kind);
    };
    struct Case {
        const char* name;
        std::function<void()> change;
    };
    // The cases run in order on one selection, each starting from what the last one left: word A0,
    // block B0, then A1 to A3, which spans the cut "um" and two kept words. The fourth cuts those
    // words through the document, and the selection must still announce what changed. The last one
    // empties it.
    const Case cases[] = {
        {"a click in the transcript",
         [&] { selection.apply(ids("A", {0}), ReviewState::SelectionOrigin::transcript); }},
        {"then a block on the timeline",
         [&] {
             const TranscriptWord next = state->document().transcript().word(id("B", 0)).value();
             selection.selectTimeRange({next.start, next.end}, ReviewState::SelectionOrigin::timeline);
         }},
        {"then a range in the transcript", [&] { selection.selectRange(id("A", 1), id("A", 3)); }},
        {"the selection cut",
         [&] { state->document().setCutReason(CutReason::manual, selection.selection(), ReviewEvent::Source::user); }},
        {"cleared", [&] { selection.apply({}, ReviewState::SelectionOrigin::program); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectObserversReadTheNewState(selection, watched, read, c.change);
    }
}

TEST(ReviewObservers, SeeTheMarksTheFocusAndTheOpenSuggestionsTogether)
{
    auto state = std::make_unique<ReviewState>();
    const auto f = ReviewFixture::make({spokenClip(s("A"), s("zero one two three four five"))});
    // Two retakes by word range: "zero one" and "three four".
    std::vector<C4Suggestions::Suggestion> list;
    // wordEnd is exclusive: 0 to 2 covers words 0 and 1, 3 to 5 covers words 3 and 4, and word 2
    // belongs to neither.
    for (const auto& [sid, from, to] : {std::tuple("p", 0, 2), std::tuple("q", 3, 5)})
        list.push_back({.id = s(sid),
                        .kind = C4Suggestions::Kind::retake,
                        .clipID = s("A"),
                        .wordStart = from,
                        .wordEnd = to,
                        .reason = s("said twice"),
                        .source = s("test")});
    // Loaded before the transcript they point into; the assertion after replace() checks that both
    // are then open.
    state->suggestions().loadSuggestions(list, SuggestionStore{});
    state->replace(f.transcript, f.media, std::nullopt);
    ReviewSuggestions& suggestions = state->suggestions();
    ASSERT_EQ(suggestions.openSuggestions().size(), 2u);

    const NamedSignals<ReviewSuggestions> watched = {
        {"timeline", &ReviewSuggestions::suggestionTimelineChanged},
        {"marks", &ReviewSuggestions::suggestionMarksChanged},
        {"focus", &ReviewSuggestions::focusedSuggestionIDChanged},
        {"open", &ReviewSuggestions::openSuggestionsChanged},
    };
    const auto read = [&] {
        return std::tuple(suggestions.suggestionMarks(), suggestionIDsOf(suggestions.openSuggestions()),
                          suggestions.focusedSuggestionID());
    };
    // The focus is put on the suggestion accepted next, so its mark, its place in the open list
    // and the focus are all in play at once.
    suggestions.focus(list[0]);
    expectObserversReadTheNewState(suggestions, watched, read, [&] { suggestions.accept(list[0]); });
    expectObserversReadTheNewState(suggestions, watched, read, [&] { state->undo(); });
}

TEST(ReviewObservers, SeeTheSearchMatchesWithTheirIndex)
{
    // "a" twice, then "b" three times before the second "a".
    auto state = observedReview(ReviewFixture::make({spokenClip(s("A"), s("a b b b a"))}));
    ReviewFind& find = state->find();
    find.setSearchText(s("a"));
    find.runSearch(true);
    find.runSearch(true); // on the second "a"
    ASSERT_EQ(find.searchSummary(), s("2 of 2"));

    const NamedSignals<ReviewFind> watched = {
        {"matches", &ReviewFind::searchMatchesChanged},
        {"highlight", &ReviewFind::searchHighlightChanged},
        {"index", &ReviewFind::searchIndexChanged},
    };
    const auto read = [&] { return std::tuple(find.searchSummary(), find.searchIndex(), find.searchHighlight()); };
    expectObserversReadTheNewState(find, watched, read, [&] {
        // The selection is on word 4, after the last "b", so the new search wraps to the first
        // match. The index goes from 1 to 0 and the count from 2 to 3; a signal sent between the
        // two would read "2 of 3" or "1 of 2".
        find.setSearchText(s("b"));
        find.runSearch(true);
    });
    EXPECT_EQ(find.searchSummary(), s("1 of 3"));
    expectObserversReadTheNewState(find, watched, read, [&] { find.clearSearchResults(); });
}

TEST(ReviewObservers, SeeTheTranscriptWithItsMediaClipsAndHistory)
{
    const auto two = ReviewFixture::make({spokenClip(s("A"), s("alpha beta")), spokenClip(s("B"), s("one two"))});
    auto state = observedReview(two);
    ReviewDocument& document = state->document();
    const NamedSignals<ReviewDocument> watched = {
        {"transcript", &ReviewDocument::transcriptChanged}, {"media", &ReviewDocument::mediaChanged},
        {"clips", &ReviewDocument::clipsChanged},           {"canUndo", &ReviewDocument::canUndoChanged},
        {"undoTitle", &ReviewDocument::undoTitleChanged},   {"overrides", &ReviewDocument::boundaryOverridesChanged},
    };
    // Takes the clip order from three sources: the words, the media and clipOrder(). After the
    // reorder all put B before A, and a reading with one still on the old order does not match.
    const auto read = [&] {
        QList<QString> wordClips;
        for (const auto& w : document.transcript().words()) wordClips.append(w.clipID);
        QList<QString> mediaClips;
        for (const auto& c : document.media().clips) mediaClips.append(c.clipID);
        return std::tuple(wordClips, mediaClips, document.clipOrder(), document.boundaryOverrides().size());
    };
    expectObserversReadTheNewState(document, watched, read, [&] {
        // ASSERT_TRUE returns only from this lambda; the helper goes on and compares the readings.
        ASSERT_TRUE(document.reorderClips({s("B"), s("A")}));
    });
    // A new review also comes without the old one's history.
    ASSERT_TRUE(document.canUndo());
    // Adds the undo flag and title, which the reorder above has filled, so new clips read together
    // with the old history would not match the final state.
    const auto readWithHistory = [&] { return std::tuple(read(), document.canUndo(), document.undoTitle()); };
    const auto other = ReviewFixture::make({spokenClip(s("C"), s("gamma delta"))});
    expectObserversReadTheNewState(document, watched, readWithHistory,
                                   [&] { state->replace(other.transcript, other.media, std::nullopt); });
}
