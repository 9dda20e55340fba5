#include "review/review_state.h"

#include "review/waveform_store.h"
#include "support/review_fixtures.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>

using namespace kavri;
using namespace kavri::test;

namespace {

// A: 0.5-0.9, 1.1-1.5 (2 s long). B starts at 2 s on the timeline, its
// words 0.6 s apart: one 0.5-0.9, two 1.5-1.9, three (cut) 2.5-2.9,
// four 3.5-3.9, five 4.5-4.9. C's two words are only 0.09 s apart. D has
// room on both sides of green: red 0.5-0.9, green 1.5-1.9, blue 2.5-2.9.
ReviewFixture wordlessFixture()
{
    return ReviewFixture::make(
        {spokenClip(s("A"), s("alpha beta")), spokenClip(s("B"), s("one two three* four five"), 0.4, 0.6),
         spokenClip(s("C"), s("near by"), 0.4, 0.09), spokenClip(s("D"), s("red green blue"), 0.4, 0.6)});
}

struct WordlessLoaded {
    ReviewFixture f = wordlessFixture();
    std::unique_ptr<ReviewState> state = std::make_unique<ReviewState>();
    std::shared_ptr<test::RecordingSink> sink = std::make_shared<test::RecordingSink>();

    WordlessLoaded()
    {
        state->events().setEventSink(sink);
        state->replace(f.transcript, f.media, std::nullopt);
    }
};

// Envelope of a clip at 50 values a second: loud throughout except for
// the quiet stretches given in clip seconds.
WaveformStore::Envelope envelope(double durationS, std::vector<std::pair<double, double>> quiet = {})
{
    WaveformStore::Envelope e(size_t(durationS * 50), 1.0f);
    for (const auto& [from, to] : quiet)
        for (size_t i = size_t(from * 50 + 0.5); i < size_t(to * 50 + 0.5) && i < e.size(); ++i) e[i] = 0.0f;
    return e;
}

// Gives the state's waveform store these envelopes through a cache file,
// the way a review's waveforms arrive; clips not named get a loud track.
void loadWaveforms(ReviewState& state, const ReviewMedia& media, const QString& folder,
                   const std::map<QString, WaveformStore::Envelope>& given)
{
    WaveformStore::CacheFile file;
    for (const auto& clip : media.clips) {
        const auto it = given.find(clip.clipID);
        file.tracks[clip.clipID] =
            WaveformStore::encodeTrack(it != given.end() ? it->second : envelope(clip.durationS));
    }
    const QString path = folder + s("/waveform.json");
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(json::propertyEncoder.encode(file));
    out.close();

    state.setWaveforms(new WaveformStore);
    QSignalSpy done(state.waveforms(), &WaveformStore::loadFinished);
    state.waveforms()->load(media, path);
    ASSERT_TRUE(done.wait(120'000));
    ASSERT_EQ(state.waveforms()->tracks().size(), size_t(media.clips.size()));
}

} // namespace

TEST(ReviewWordlessCuts, ACutClosesItsNeighboursAndRemovingItRestoresThemExactly)
{
    WordlessLoaded l;
    ReviewState& state = *l.state;
    const TranscriptWord one = word(state, "B", 0);
    const TranscriptWord two = word(state, "B", 1);
    QSignalSpy changed(&state.document(), &ReviewDocument::transcriptChanged);

    const QUuid token = QUuid::createUuid();
    ASSERT_TRUE(state.wordlessCuts().addWordlessCut(WordlessCut{s("B"), 1.0, 1.4}, token));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(state.savedEdits().hasPendingEditsWrite());

    // The neighbours meet the cut exactly; clip B starts at 2 s.
    EXPECT_EQ(bounds(word(state, "B", 0)), (WordBounds{2.5, 3.0, 0.5, 1.0}));
    EXPECT_EQ(bounds(word(state, "B", 1)), (WordBounds{3.4, 3.9, 1.4, 1.9}));

    const auto t = state.document().transcript().word(token);
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(t->text, s("[user cut]"));
    EXPECT_EQ(bounds(*t), (WordBounds{3.0, 3.4, 1.0, 1.4}));
    EXPECT_EQ(t->rawStart, 1.0);
    EXPECT_EQ(t->rawEnd, 1.4);
    EXPECT_EQ(t->sourceID, ReviewFixture::sourceID(s("B")));
    EXPECT_EQ(t->clipID, s("B"));
    EXPECT_EQ(t->clipIndex, -1);
    EXPECT_FALSE(t->wordIndex.has_value());
    EXPECT_EQ(t->cutReason, CutReason::manual);
    EXPECT_TRUE(t->isUserCut);
    EXPECT_FALSE(t->isPauseToken || t->isKeptTic || t->isHiddenTrim);

    // It sits between the two words it closes.
    const auto entries = state.wordlessCuts().clipEntries(s("B"));
    ASSERT_EQ(entries.size(), 6);
    EXPECT_EQ(entries[0].id, one.id);
    EXPECT_EQ(entries[1].id, token);
    EXPECT_EQ(entries[2].id, two.id);
    // Clip word lists leave it out.
    EXPECT_EQ(state.wordlessCuts().clipWords(s("B")).size(), 5);

    EXPECT_EQ(state.wordlessCuts().wordlessTokens().value(token), (WordlessCut{s("B"), 1.0, 1.4}));

    ASSERT_TRUE(state.wordlessCuts().removeWordlessCut(token));
    EXPECT_EQ(state.document().transcript(), l.f.transcript);
    EXPECT_TRUE(state.wordlessCuts().wordlessTokens().isEmpty());

    // Nothing left to remove; an ordinary word is no token.
    EXPECT_FALSE(state.wordlessCuts().removeWordlessCut(token));
    EXPECT_FALSE(state.wordlessCuts().removeWordlessCut(one.id));
    EXPECT_EQ(state.document().transcript(), l.f.transcript);
}

TEST(ReviewWordlessCuts, RefusedCutsChangeNothing)
{
    const struct {
        const char* name;
        WordlessCut cut;
        bool useWordID = false; // a token id that already names a word
    } cases[] = {
        {"0.05 s is too short", {s("B"), 1.0, 1.05}},
        {"unknown clip", {s("Z"), 1.0, 1.4}},
        {"before the clip's first word", {s("B"), 0.1, 0.4}},
        {"after the clip's last word", {s("B"), 5.0, 5.3}},
        {"reaches into the word before", {s("B"), 0.85, 1.2}},
        {"reaches into the word after", {s("B"), 1.2, 1.6}},
        {"spans a whole word", {s("B"), 1.0, 2.2}},
        {"the id already names a word", {s("B"), 1.0, 1.4}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WordlessLoaded l;
        const QUuid token = c.useWordID ? id("A", 0) : QUuid::createUuid();
        EXPECT_FALSE(l.state->wordlessCuts().addWordlessCut(c.cut, token));
        EXPECT_EQ(l.state->document().transcript(), l.f.transcript);
        EXPECT_TRUE(l.state->wordlessCuts().wordlessTokens().isEmpty());
        EXPECT_FALSE(l.state->document().canUndo());
        EXPECT_FALSE(l.state->savedEdits().hasPendingEditsWrite());
    }

    // 0.07 s inside the raw gap is enough; a second cut in the air that is
    // left finds the first one's token in its way.
    WordlessLoaded l;
    ASSERT_TRUE(l.state->wordlessCuts().addWordlessCut(WordlessCut{s("B"), 1.0, 1.07}, QUuid::createUuid()));
    EXPECT_FALSE(l.state->wordlessCuts().addWordlessCut(WordlessCut{s("B"), 1.2, 1.4}, QUuid::createUuid()));
    EXPECT_EQ(l.state->wordlessCuts().wordlessTokens().size(), 1);
}

TEST(ReviewWordlessCuts, RemovingOneOfTwoCutsAroundAWordReopensOnlyItsOwnEdge)
{
    WordlessLoaded l;
    ReviewState& state = *l.state;
    const TranscriptWord green = word(state, "D", 1);
    const double t0 = green.start - green.localStart;
    const QUuid before = QUuid::createUuid(), after = QUuid::createUuid();
    ASSERT_TRUE(state.wordlessCuts().addWordlessCut(WordlessCut{s("D"), 1.0, 1.4}, before));
    ASSERT_TRUE(state.wordlessCuts().addWordlessCut(WordlessCut{s("D"), 2.0, 2.4}, after));
    EXPECT_EQ(bounds(word(state, "D", 1)), (WordBounds{t0 + 1.4, t0 + 2.0, 1.4, 2.0}));

    // Taken out first, the earlier cut must leave green closed against the
    // later one, and the later one must not bring back the earlier closing.
    ASSERT_TRUE(state.wordlessCuts().removeWordlessCut(before));
    EXPECT_EQ(bounds(word(state, "D", 1)), (WordBounds{green.start, t0 + 2.0, 1.5, 2.0}));
    ASSERT_TRUE(state.wordlessCuts().removeWordlessCut(after));
    EXPECT_EQ(state.document().transcript(), l.f.transcript);

    // Undone in the same order as made, both come back as they were.
    ASSERT_TRUE(state.undo());
    ASSERT_TRUE(state.undo());
    EXPECT_EQ(bounds(word(state, "D", 1)), (WordBounds{t0 + 1.4, t0 + 2.0, 1.4, 2.0}));
    EXPECT_EQ(state.wordlessCuts().wordlessTokens().size(), 2);
}

TEST(ReviewWordlessCuts, TakingACutOutAfterItsClipMovedLeavesTheWordsWithTheClip)
{
    WordlessLoaded l;
    ReviewState& state = *l.state;
    const QUuid token = QUuid::createUuid();
    ASSERT_TRUE(state.wordlessCuts().addWordlessCut(WordlessCut{s("A"), 0.95, 1.05}, token));
    ASSERT_TRUE(state.document().reorderClips({s("B"), s("A"), s("C"), s("D")})); // A now starts at 5.4 s

    ASSERT_TRUE(state.wordlessCuts().removeWordlessCut(token));
    for (qint64 i : {0, 1}) {
        SCOPED_TRACE(i);
        const TranscriptWord now = word(state, "A", i);
        const TranscriptWord was = l.f.word(s("A"), i);
        EXPECT_EQ(now.localStart, was.localStart);
        EXPECT_EQ(now.localEnd, was.localEnd);
        EXPECT_NEAR(now.start, 5.4 + was.localStart, 1e-9);
        EXPECT_NEAR(now.end, 5.4 + was.localEnd, 1e-9);
    }
}

TEST(ReviewWordlessCuts, ACutComesBackBesideAWordCutSinceItWasMade)
{
    WordlessLoaded l;
    ReviewState& state = *l.state;
    const QUuid token = QUuid::createUuid();
    const WordlessCut cut{s("D"), 1.0, 1.4};
    ASSERT_TRUE(state.wordlessCuts().addWordlessCut(cut, token));
    state.document().applyReasons({{id("D", 1), CutReason::manual}}, s("Cut"));
    const Transcript withBoth = state.document().transcript();

    // Restored by hand and undone: it must return although green is cut now.
    ASSERT_TRUE(state.wordlessCuts().removeWordlessCut(token));
    ASSERT_TRUE(state.undo());
    EXPECT_EQ(state.document().transcript(), withBoth);
    EXPECT_EQ(state.wordlessCuts().wordlessTokens().value(token), cut);

    // The same for a reset to its default extent, a removal and re-addition.
    ASSERT_TRUE(state.wordlessCuts().resetWordlessCut(token, cut));
    EXPECT_EQ(state.wordlessCuts().wordlessTokens().value(token), (WordlessCut{s("D"), 0.92, 1.48}));
    EXPECT_EQ(word(state, "D", 1).localStart, 1.48);
}

TEST(ReviewWordlessCuts, UndoAndRedoKeepTheTokenIDAndExtent)
{
    WordlessLoaded l;
    ReviewState& state = *l.state;
    const QUuid token = QUuid::createUuid();
    const WordlessCut cut{s("B"), 1.0, 1.4};
    ASSERT_TRUE(state.wordlessCuts().addWordlessCut(cut, token));
    const Transcript cutTranscript = state.document().transcript();
    EXPECT_EQ(state.document().undoTitle(), s("Undo Cut Sound"));
    EXPECT_EQ(state.document().undoManager().undoCount(), 1);

    ASSERT_TRUE(state.undo());
    EXPECT_FALSE(state.document().transcript().word(token).has_value());
    EXPECT_EQ(state.document().transcript(), l.f.transcript);
    EXPECT_TRUE(state.wordlessCuts().wordlessTokens().isEmpty());
    EXPECT_TRUE(state.document().canRedo());

    ASSERT_TRUE(state.redo());
    EXPECT_EQ(state.document().transcript(), cutTranscript);
    EXPECT_EQ(state.wordlessCuts().wordlessTokens().value(token), cut);
    EXPECT_EQ(state.document().undoTitle(), s("Undo Cut Sound"));

    // Removing by hand is a step of its own, undone by adding it back.
    ASSERT_TRUE(state.wordlessCuts().removeWordlessCut(token));
    EXPECT_EQ(state.document().undoTitle(), s("Undo Restore Sound"));
    ASSERT_TRUE(state.undo());
    EXPECT_EQ(state.document().transcript(), cutTranscript);
    EXPECT_EQ(state.wordlessCuts().wordlessTokens().value(token), cut);
}

// Green's start closed against a cut, then its end pulled in to 0.01 s
// after that start: the move fits only while the cut is there. Taking the
// cut out, alone or in bulk, leaves green whole at its machine bounds, the
// move yielding but kept; undo brings the cut back and the move stands
// again, exactly; redo yields it again.
TEST(ReviewWordlessCuts, TakingOutACutLetsAMoveThatFitOnlyBesideItYield)
{
    using Removal = std::function<void(ReviewState&, const QUuid&)>;
    const std::pair<const char*, Removal> removals[] = {
        {"by hand",
         [](ReviewState& st, const QUuid& token) { ASSERT_TRUE(st.wordlessCuts().removeWordlessCut(token)); }},
        {"restore all",
         [](ReviewState& st, const QUuid&) { ASSERT_TRUE(st.document().restoreAll(CutReason::manual)); }},
    };
    for (const auto& [name, removal] : removals) {
        SCOPED_TRACE(name);
        WordlessLoaded l;
        ReviewState& state = *l.state;
        const TranscriptWord green = word(state, "D", 1);
        const QUuid token = QUuid::createUuid();
        ASSERT_TRUE(state.wordlessCuts().addWordlessCut(WordlessCut{s("D"), 1.0, 1.4}, token));
        ASSERT_TRUE(state.document().setBoundaryOverride(word(state, "D", 1), BoundaryEdge::out, 1.41));
        const Transcript beside = state.document().transcript();
        const auto overrides = state.document().boundaryOverrides();

        removal(state, token);
        const Transcript after = state.document().transcript();
        EXPECT_EQ(bounds(word(state, "D", 1)), bounds(green));
        EXPECT_EQ(state.document().boundaryOverrides(), overrides);
        EXPECT_EQ(state.document().transcript(), l.f.transcript);

        ASSERT_TRUE(state.undo());
        EXPECT_EQ(state.document().transcript(), beside);
        EXPECT_EQ(state.document().boundaryOverrides(), overrides);

        ASSERT_TRUE(state.redo());
        EXPECT_EQ(state.document().transcript(), after);
        EXPECT_EQ(state.document().boundaryOverrides(), overrides);
    }
}

// A move that still fits without the cut stays where the user put it.
TEST(ReviewWordlessCuts, TakingOutACutKeepsAMoveThatFitsWithoutIt)
{
    WordlessLoaded l;
    ReviewState& state = *l.state;
    const QUuid token = QUuid::createUuid();
    ASSERT_TRUE(state.wordlessCuts().addWordlessCut(WordlessCut{s("D"), 1.0, 1.4}, token));
    ASSERT_TRUE(state.document().setBoundaryOverride(word(state, "D", 1), BoundaryEdge::out, 1.7));
    ASSERT_TRUE(state.wordlessCuts().removeWordlessCut(token));
    EXPECT_EQ(word(state, "D", 1).localStart, 1.5);
    EXPECT_EQ(word(state, "D", 1).localEnd, 1.7);
    EXPECT_EQ(state.document().boundaryOverrides().size(), size_t(1));
}

TEST(ReviewWordlessCuts, SavedEditsListCutsByClipThenStart)
{
    WordlessLoaded l;
    ReviewState& state = *l.state;
    ASSERT_TRUE(state.wordlessCuts().addWordlessCut(WordlessCut{s("B"), 3.95, 4.4}, QUuid::createUuid()));
    ASSERT_TRUE(state.wordlessCuts().addWordlessCut(WordlessCut{s("B"), 1.0, 1.4}, QUuid::createUuid()));
    ASSERT_TRUE(state.wordlessCuts().addWordlessCut(WordlessCut{s("A"), 0.95, 1.05}, QUuid::createUuid()));
    const auto saved = state.savedEdits().currentEdits().wordlessCuts;
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(*saved, (std::vector<WordlessCut>{{s("A"), 0.95, 1.05}, {s("B"), 1.0, 1.4}, {s("B"), 3.95, 4.4}}));
    // Tokens are no word edits.
    EXPECT_TRUE(state.savedEdits().currentEdits().cuts.empty());
}

TEST(ReviewWordlessCuts, FindsTheCutBorderingAWordEdge)
{
    WordlessLoaded l;
    ReviewState& state = *l.state;
    const QUuid token = QUuid::createUuid();
    const WordlessCut cut{s("B"), 1.0, 1.4};
    ASSERT_TRUE(state.wordlessCuts().addWordlessCut(cut, token));
    TranscriptWord stranger = word(state, "B", 0);
    stranger.id = QUuid::createUuid();

    using Edge = ReviewWordlessCuts::Edge;
    using Found = std::optional<std::pair<QUuid, WordlessCut>>;
    const struct {
        const char* name;
        TranscriptWord word;
        Edge edge;
        Found expected;
    } cases[] = {
        {"out edge of the word before", word(state, "B", 0), Edge::out, Found{{token, cut}}},
        {"in edge of the word after", word(state, "B", 1), Edge::in, Found{{token, cut}}},
        {"in edge of the word before", word(state, "B", 0), Edge::in, std::nullopt},
        {"out edge of the word after", word(state, "B", 1), Edge::out, std::nullopt},
        {"a word of another clip", word(state, "A", 1), Edge::out, std::nullopt},
        {"last word of the clip", word(state, "B", 4), Edge::out, std::nullopt},
        {"a word the transcript lacks", stranger, Edge::out, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(state.wordlessCuts().wordlessCutBordering(c.word, c.edge), c.expected);
    }
}

TEST(ReviewWordlessCuts, DefaultExtentFollowsTheWaveformTrackOfTheMoment)
{
    QTemporaryDir dir;
    WordlessLoaded l;
    ReviewState& state = *l.state;
    const QUuid token = QUuid::createUuid();

    // No track yet: the air (0.9 to 1.5, as it was before the cut closed
    // the words) less 0.02 s at each end.
    ASSERT_TRUE(state.wordlessCuts().addWordlessCut(WordlessCut{s("B"), 1.0, 1.4}, token));
    const auto air = state.wordlessCuts().wordlessAir(token);
    ASSERT_TRUE(air.has_value());
    EXPECT_DOUBLE_EQ(air->start, 0.9);
    EXPECT_DOUBLE_EQ(air->end, 1.5);
    EXPECT_EQ(air->neighbourID, id("B", 0));
    auto fallback = state.wordlessCuts().defaultExtent(token);
    ASSERT_TRUE(fallback.has_value());
    EXPECT_NEAR(fallback->lower, 0.92, 1e-9);
    EXPECT_NEAR(fallback->upper, 1.48, 1e-9);

    // Away from its default: moved; at it (within 0.001 s): not moved.
    const CutBoundary::Span aroundToken{3.0, 3.1};
    EXPECT_TRUE(state.wordlessCuts().hasMovedWordlessCut(aroundToken));
    const WordlessCut atDefault{s("B"), fallback->lower + 0.0005, fallback->upper - 0.0005};
    ASSERT_TRUE(state.wordlessCuts().resetWordlessCut(token, state.wordlessCuts().wordlessTokens().value(token)));
    EXPECT_EQ(state.wordlessCuts().wordlessTokens().value(token),
              (WordlessCut{s("B"), fallback->lower, fallback->upper}));
    ASSERT_TRUE(state.wordlessCuts().removeWordlessCut(token));
    ASSERT_TRUE(state.wordlessCuts().addWordlessCut(atDefault, token));
    EXPECT_FALSE(state.wordlessCuts().hasMovedWordlessCut(aroundToken));
    const qsizetype steps = state.document().undoManager().undoCount();
    EXPECT_FALSE(state.wordlessCuts().resetWordlessCut(token, atDefault));
    EXPECT_EQ(state.wordlessCuts().wordlessTokens().value(token), atDefault);

    // The track arrives: quiet only from 1.1 s to 1.3 s of clip B, so the
    // default shrinks to that and the same cut now counts as moved.
    loadWaveforms(state, l.f.media, dir.path(), {{s("B"), envelope(5.4, {{1.1, 1.3}})}});
    const auto quiet = state.wordlessCuts().defaultExtent(token);
    ASSERT_TRUE(quiet.has_value());
    EXPECT_NEAR(quiet->lower, 1.1, 0.021);
    EXPECT_NEAR(quiet->upper, 1.3, 0.021);

    // The token lies at 2.9205 ... 3.4795 on the timeline.
    const struct {
        const char* name;
        CutBoundary::Span span;
        bool moved;
    } spans[] = {
        {"inside", {3.0, 3.1}, true},
        {"touching its end within 0.001 s", {3.4804, 4.0}, true},
        {"past its end", {3.49, 4.0}, false},
        {"touching its start within 0.001 s", {2.0, 2.9196}, true},
        {"before its start", {2.0, 2.91}, false},
    };
    for (const auto& c : spans) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(state.wordlessCuts().hasMovedWordlessCut(c.span), c.moved);
    }

    // Reset puts it at the default under the same id, as no step of its own.
    ASSERT_TRUE(state.wordlessCuts().resetWordlessCut(token, atDefault));
    EXPECT_EQ(state.wordlessCuts().wordlessTokens().value(token), (WordlessCut{s("B"), quiet->lower, quiet->upper}));
    EXPECT_EQ(state.wordlessCuts().defaultExtent(token), quiet);
    EXPECT_EQ(state.document().undoManager().undoCount(), steps);
    EXPECT_FALSE(state.wordlessCuts().hasMovedWordlessCut(aroundToken));
    EXPECT_FALSE(state.wordlessCuts().resetWordlessCut(token, atDefault));
    EXPECT_EQ(bounds(word(state, "B", 0)).localEnd, quiet->lower);
    EXPECT_EQ(bounds(word(state, "B", 1)).localStart, quiet->upper);
}

TEST(ReviewWordlessCuts, AirTooShortForAnExtentHasNoDefault)
{
    WordlessLoaded l;
    ReviewState& state = *l.state;
    // C's words are 0.09 s apart: 0.05 s would remain after the margins.
    const QUuid token = QUuid::createUuid();
    const WordlessCut cut{s("C"), 0.905, 0.985};
    ASSERT_TRUE(state.wordlessCuts().addWordlessCut(cut, token));
    EXPECT_TRUE(state.wordlessCuts().wordlessAir(token).has_value());
    EXPECT_FALSE(state.wordlessCuts().defaultExtent(token).has_value());
    EXPECT_FALSE(state.wordlessCuts().hasMovedWordlessCut(CutBoundary::Span{0, 100}));
    EXPECT_FALSE(state.wordlessCuts().resetWordlessCut(token, cut));
    EXPECT_EQ(state.wordlessCuts().wordlessTokens().value(token), cut);

    // Neither an unknown id nor an ordinary word has air or a default.
    for (const QUuid& other : {QUuid::createUuid(), id("A", 0)}) {
        EXPECT_FALSE(state.wordlessCuts().wordlessAir(other).has_value());
        EXPECT_FALSE(state.wordlessCuts().defaultExtent(other).has_value());
        EXPECT_FALSE(state.wordlessCuts().resetWordlessCut(other, cut));
    }
}

TEST(ReviewWordlessCutsAir, CutsTheQuietPartOfTheAirBesideTheSelection)
{
    QTemporaryDir dir;
    WordlessLoaded l;
    ReviewState& state = *l.state;
    loadWaveforms(state, l.f.media, dir.path(), {{s("B"), envelope(5.4, {{1.1, 1.3}})}});

    state.selection().apply({id("B", 1)}, ReviewState::SelectionOrigin::transcript);
    ASSERT_TRUE(state.wordlessCuts().cutWordlessAir(true));
    ASSERT_EQ(state.wordlessCuts().wordlessTokens().size(), 1);
    const QUuid token = state.wordlessCuts().wordlessTokens().keys().first();
    const WordlessCut cut = state.wordlessCuts().wordlessTokens().value(token);
    EXPECT_EQ(cut.clip, s("B"));
    EXPECT_NEAR(cut.startS, 1.1, 0.021);
    EXPECT_NEAR(cut.endS, 1.3, 0.021);
    EXPECT_EQ(state.document().undoTitle(), s("Undo Cut Sound"));

    // Logged in clip seconds (clip B starts at 2 s), with no words.
    ASSERT_EQ(l.sink->events.size(), 1);
    const ReviewEvent& e = l.sink->events.first();
    EXPECT_EQ(e.action, ReviewEvent::Action::cut);
    EXPECT_EQ(e.source, ReviewEvent::Source::user);
    EXPECT_EQ(e.reason, s("manual"));
    EXPECT_EQ(e.startS, cut.startS);
    EXPECT_EQ(e.endS, cut.endS);
    EXPECT_EQ(e.wordCount, 0);
    EXPECT_FALSE(e.suggestionID.has_value());
    EXPECT_TRUE(e.timestamp.isValid());
}

TEST(ReviewWordlessCutsAir, NothingIsCutWithoutAirBesideTheSelection)
{
    const struct {
        const char* name;
        QSet<QUuid> selection;
        bool before;
    } cases[] = {
        {"nothing selected", {}, true},
        {"before the first word of a clip", {id("B", 0)}, true},
        {"after the last word of a clip", {id("B", 4)}, false},
        {"next to a cut word", {id("B", 3)}, true},
        {"after, where the selection's last word meets a cut", {id("B", 0), id("B", 1)}, false},
        {"words 0.09 s apart", {id("C", 1)}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WordlessLoaded l;
        l.state->selection().apply(c.selection, ReviewState::SelectionOrigin::transcript);
        EXPECT_FALSE(l.state->wordlessCuts().cutWordlessAir(c.before));
        EXPECT_TRUE(l.state->wordlessCuts().wordlessTokens().isEmpty());
        EXPECT_EQ(l.state->document().transcript(), l.f.transcript);
        EXPECT_TRUE(l.sink->events.isEmpty());
    }
}
