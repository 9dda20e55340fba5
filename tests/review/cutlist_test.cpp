/*
 * Follows a clip from word times to its finished cutlist. reasons() decides for each word whether
 * and why it is cut, seamBounds() uses those reasons to move the edges of kept words into the cuts
 * beside them, and entries() returns the words in one list with tokens for pauses, trims and
 * sounds. clipToRemovals() and closingGaps() work on such a list afterwards, the first pulling
 * kept words out of removals and the second stretching them over small gaps. An empty reason means
 * kept throughout, and word ranges exclude their end. Index values outside the clip are tolerated
 * and mark nothing there.
 */
#include "review/cutlist.h"
#include "support/project_folder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace kavri;
using Cutlist::Entry;
using kavri::test::gap;

namespace {

using CutReason::filler;
using CutReason::manual;
using CutReason::noise;
using CutReason::offScript;
using CutReason::retake;
using CutReason::silence;
constexpr std::optional<CutReason> notCut;
// Used with both signs as a range bound, so that clamping has to happen before any loop or
// arithmetic on the indexes.
constexpr qint64 huge = std::numeric_limits<qint64>::max();

struct WordTime {
    double start;
    double end;
};

C1Transcript::Clip clipOf(const std::vector<WordTime>& times)
{
    C1Transcript::Clip clip;
    clip.clipID = QStringLiteral("clip-a");
    // The ids run w0, w1 and so on, which lets a word be recognised by its text in the entries.
    for (std::size_t i = 0; i < times.size(); ++i)
        clip.words.push_back(TimedWord{QStringLiteral("w%1").arg(i), times[i].start, times[i].end, {}, false, {}});
    return clip;
}

// Ten one-second words, 0.1 s apart: word i spans [i, i + 0.9].
C1Transcript::Clip tenWords()
{
    std::vector<WordTime> times;
    for (int i = 0; i < 10; ++i) times.push_back({double(i), i + 0.9});
    return clipOf(times);
}

// The end is exclusive: range(2, 5) covers words 2, 3 and 4.
C3Cuts::WordRange range(qint64 from, qint64 to)
{
    C3Cuts::WordRange r;
    r.wordStart = from;
    r.wordEnd = to;
    return r;
}

C3Cuts::NoiseCut sound(qint64 afterWord, double start, double end, const char* label)
{
    return C3Cuts::NoiseCut{afterWord, start, end, QString::fromUtf8(label)};
}

// Spells out runs as one reason per word: {3, notCut}, {7, manual} becomes ten elements. The
// counts must add up to the clip's word count, or the comparison fails on length alone.
Cutlist::Reasons expand(std::initializer_list<std::pair<int, std::optional<CutReason>>> runs)
{
    Cutlist::Reasons out;
    for (const auto& [count, reason] : runs)
        for (int i = 0; i < count; ++i) out.append(reason);
    return out;
}

// Leaves wordIndex at its default, since a token stands for no word. The raw times equal the
// current ones because tokens are not moved.
Entry token(const char* text, double start, double end, std::optional<CutReason> reason, bool isPause = false,
            bool isHiddenTrim = false)
{
    Entry e;
    e.text = QString::fromUtf8(text);
    e.start = e.rawStart = start;
    e.end = e.rawEnd = end;
    e.reason = reason;
    e.isPause = isPause;
    e.isHiddenTrim = isHiddenTrim;
    return e;
}

Entry cutlistWord(qint64 index, double start, double end, std::optional<CutReason> reason = {})
{
    Entry e;
    e.text = QStringLiteral("w%1").arg(index);
    e.start = e.rawStart = start;
    e.end = e.rawEnd = end;
    e.wordIndex = index;
    e.reason = reason;
    return e;
}

} // namespace

TEST(Cutlist, ReasonsFollowPrecedenceAndClampRanges)
{
    struct Case {
        const char* name;
        std::vector<WordIndexRange> retakes;
        std::vector<WordIndexRange> userCuts;
        std::optional<C3Cuts::Clip> cleanup;
        Cutlist::Reasons expected;
    };

    C3Cuts::Clip chatterOverFiller;
    // Word 4 lies in both ranges and shows which rule wins; word 5 is filler alone.
    chatterOverFiller.chatterCuts = std::vector{range(2, 5)};
    chatterOverFiller.fillerCuts = {range(4, 6)};

    C3Cuts::Clip islands;
    // Word 1 is also inside the first island below and keeps its filler reason, so islands fill in
    // only what earlier rules left uncut.
    islands.fillerCuts = {range(1, 2)};
    // Words 1..3 lie inside [0.95, 3.95]; word 4 sticks out by 0.01 s.
    islands.mergedIslands = {gap(0, 0.95, 3.95), gap(3, 4.0, 4.89, noise), gap(5, 5.0, 5.9, noise)};

    // Overlapping islands: the first in list order wins, not the earliest
    // starting one; an island with an undefined bound holds nothing.
    C3Cuts::Clip overlapping;
    // Words 2 and 3 fit both the noise and the silence island and take noise, which is listed
    // first; word 1 fits silence alone. Word 5 spans 5.0 to 5.9 and fits none, while words 6 and 7
    // take noise ahead of the retake island at the end.
    overlapping.mergedIslands = {gap(2, 2.0, 5.0, noise), gap(0, 0.5, 3.95, silence), gap(6, 5.9, 9.0, noise),
                                 gap(6, std::nan(""), 9.0, filler), gap(0, 6.0, 7.95, retake)};

    C3Cuts::Clip everything;
    // Every word is both off-script and filler, so a single user cut on word 0 must show as manual
    // and the rest as off-script.
    everything.chatterCuts = std::vector{range(0, 10)};
    everything.fillerCuts = {range(0, 10)};

    const Case cases[] = {
        {"nothing cut", {}, {}, std::nullopt, expand({{10, notCut}})},
        {"user cut past the end is clamped", {}, {{3, 100}}, std::nullopt, expand({{3, notCut}, {7, manual}})},
        {"range starting past the last word", {}, {{12, 15}}, std::nullopt, expand({{10, notCut}})},
        {"reversed range marks nothing", {{6, 2}}, {}, std::nullopt, expand({{10, notCut}})},
        {"corrupt huge and negative bounds",
         {{-huge, 2}},
         {{8, huge}},
         std::nullopt,
         expand({{2, retake}, {6, notCut}, {2, manual}})},
        {"manual wins over retake",
         {{2, 6}},
         {{4, 8}},
         std::nullopt,
         expand({{2, notCut}, {2, retake}, {4, manual}, {2, notCut}})},
        {"off-script wins over filler",
         {},
         {},
         chatterOverFiller,
         expand({{2, notCut}, {3, offScript}, {1, filler}, {4, notCut}})},
        {"retake wins over off-script",
         {{1, 3}},
         {},
         chatterOverFiller,
         expand({{1, notCut}, {2, retake}, {2, offScript}, {1, filler}, {4, notCut}})},
        {"islands mark only words wholly inside, filler stays",
         {},
         {},
         islands,
         expand({{1, notCut}, {1, filler}, {2, silence}, {1, notCut}, {1, noise}, {4, notCut}})},
        {"islands in list order",
         {},
         {},
         overlapping,
         expand({{1, notCut}, {1, silence}, {3, noise}, {1, notCut}, {3, noise}, {1, notCut}})},
        {"cleanup rules skipped without a record", {}, {}, std::nullopt, expand({{10, notCut}})},
        {"user cuts beat every cleanup rule", {}, {{0, 1}}, everything, expand({{1, manual}, {9, offScript}})},
    };
    // Together the rows fix the order manual, retake, off-script, filler, island. Clamping is
    // checked by {3, 100}, which marks words 3 to 9.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Cutlist::reasons(tenWords(), c.retakes, c.userCuts, c.cleanup), c.expected);
    }
}

TEST(Cutlist, KeptWordsReachIntoSoftCutsOnly)
{
    // notCut 9.5-10.0, removed 10.2-10.5, notCut 10.6-11.0.
    const auto clip = clipOf({{9.5, 10.0}, {10.2, 10.5}, {10.6, 11.0}});
    using Seam = C3Seams::Seam;
    // All the seams are filed under the id that clipOf() gives its clip.
    auto seamsOf = [](std::vector<Seam> list) { return C3Seams::Clip{QStringLiteral("clip-a"), std::move(list)}; };

    struct Case {
        const char* name;
        CutReason middle;
        std::optional<C3Seams::Clip> seams;
        double firstEnd;
        double lastStart;
    };
    const Case cases[] = {
        // 10.0 + min(0.2, 0.075) + min(0.4 * 0.3, 0.05); 10.6 - min(0.1, 0.075) - 0.05.
        {"filler", filler, std::nullopt, 10.125, 10.475},
        {"silence", silence, std::nullopt, 10.125, 10.475},
        {"retake", retake, std::nullopt, 10.125, 10.475},
        {"noise", noise, std::nullopt, 10.125, 10.475},
        {"manual is a hard edge", manual, std::nullopt, 10.0, 10.6},
        {"off-script is a hard edge", offScript, std::nullopt, 10.0, 10.6},
        {"negative seams leave the bounds", filler,
         seamsOf({{0, C3Seams::Edge::trailing, -0.02}, {2, C3Seams::Edge::leading, -0.01}}), 10.0, 10.6},
        {"seams replace the gap rule", filler,
         seamsOf({{0, C3Seams::Edge::trailing, 0.03}, {2, C3Seams::Edge::leading, 0.3}}), 10.03, 10.3},
        {"the later seam for one edge wins", filler,
         seamsOf({{0, C3Seams::Edge::trailing, 0.5}, {0, C3Seams::Edge::trailing, 0.04}}), 10.04, 10.475},
        {"a seam of another word changes nothing here", filler, seamsOf({{1, C3Seams::Edge::trailing, 0.5}}), 10.125,
         10.475},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the middle word varies, so both kept neighbours face the same cut, one with its end
        // and one with its start.
        const Cutlist::Reasons reasons{notCut, c.middle, notCut};
        // Half of the 0.150 is available to each side, hence the 0.075 in the sums above. A stored
        // seam takes the place of that rule for its own edge only: with 0.04 for the trailing
        // edge, the end is 10.04 while the start still follows the rule at 10.475. A negative seam
        // also replaces the rule but moves nothing.
        const auto bounds = Cutlist::seamBounds(clip.words, reasons, 0.150, c.seams);
        ASSERT_EQ(bounds.size(), 3);
        EXPECT_DOUBLE_EQ(bounds[0].start, 9.5);
        EXPECT_DOUBLE_EQ(bounds[0].end, c.firstEnd);
        // The removed word keeps its own times even where a neighbour now reaches into it.
        EXPECT_EQ(bounds[1], (Cutlist::Bounds{10.2, 10.5}));
        EXPECT_DOUBLE_EQ(bounds[2].start, c.lastStart);
        EXPECT_DOUBLE_EQ(bounds[2].end, 11.0);
    }
}

TEST(Cutlist, SeamAllowanceGrowsWithTheRemovedRun)
{
    // notCut, then a removed run of three words 1.0-1.6, then notCut.
    const auto clip = clipOf({{0.0, 0.9}, {1.0, 1.1}, {1.2, 1.3}, {1.4, 1.6}, {1.7, 2.0}});
    // Three different reasons in a row still count as one removed run.
    const Cutlist::Reasons reasons{notCut, filler, silence, retake, notCut};
    // The span runs from the first start to the last end, 1.6 - 1.0, so the pauses between the
    // words are included; the words alone add up to 0.4.
    EXPECT_DOUBLE_EQ(Cutlist::removedSpanFrom(1, clip.words, reasons), 0.6);
    EXPECT_DOUBLE_EQ(Cutlist::removedSpanEndingAt(3, clip.words, reasons), 0.6);
    // The run stops at the notCut word, and the first word's own reason is not tested.
    EXPECT_DOUBLE_EQ(Cutlist::removedSpanFrom(0, clip.words, reasons), 1.6);
    // Counted back from the kept last word, the run reaches to word 1: 2.0 - 1.0.
    EXPECT_DOUBLE_EQ(Cutlist::removedSpanEndingAt(4, clip.words, reasons), 1.0);
    // An index past the five words gives a span of zero.
    EXPECT_DOUBLE_EQ(Cutlist::removedSpanFrom(7, clip.words, reasons), 0.0);

    const auto bounds = Cutlist::seamBounds(clip.words, reasons, 0.3, std::nullopt);
    // The allowance is capped at 0.05 s: 0.9 + min(0.1, 0.15) + 0.05.
    EXPECT_DOUBLE_EQ(bounds[0].end, 1.05);
    // The mirror of the sum above: 1.7 - min(0.1, 0.15) - 0.05. The uncapped allowance would be
    // 0.4 * 0.6 = 0.24.
    EXPECT_DOUBLE_EQ(bounds[4].start, 1.55);
    // The first word never moves its start, the last never its end.
    EXPECT_DOUBLE_EQ(bounds[0].start, 0.0);
    EXPECT_DOUBLE_EQ(bounds[4].end, 2.0);
}

TEST(Cutlist, TokensComeFromTheCleanupListsInPlace)
{
    const auto clip = clipOf({{0.0, 1.0}, {6.0, 7.0}});
    C3Cuts::Clip cleanup;
    cleanup.silenceCuts = {gap(0, 5.0, 5.5)};
    cleanup.noiseCuts = std::vector{sound(0, 5.2, 5.3, "[cough]")};
    // The index names the word a gap follows, so -1 places this pause ahead of w0.
    cleanup.bandPauses = std::vector{gap(-1, -0.5, -0.1)};
    cleanup.hiddenSilenceCuts = std::vector{gap(0, 1.0, 1.2), gap(-2, 0, 1), gap(2, 9, 10)};
    // Stored out of time order on purpose: [click] follows word 0 and must come out between the
    // silence and [cough], although it is in a different list from both.
    cleanup.keptAudioEvents = std::vector{sound(1, 7.5, 7.8, "[laugh]"), sound(0, 5.0, 5.1, "[click]")};

    const auto entries = Cutlist::entries(clip, {}, {}, cleanup, 0.15, std::nullopt);
    QStringList texts;
    for (const Entry& e : entries) texts << e.text;
    // Items before word -1 and past the last word make no token; equal starts
    // keep the order silence, band pause, hidden trim, noise, notCut event.
    EXPECT_EQ(texts, (QStringList{"…", "w0", "···", "…", "[click]", "[cough]", "w1", "[laugh]"}));

    // A band pause is shown as a pause but has no reason, because its time is kept.
    EXPECT_EQ(entries[0], token("…", -0.5, -0.1, notCut, true));
    // A hidden trim is flagged as a trim and not as a pause, though it is cut as silence.
    EXPECT_EQ(entries[2], token("···", 1.0, 1.2, silence, false, true));
    EXPECT_EQ(entries[3], token("…", 5.0, 5.5, silence, true));
    EXPECT_EQ(entries[4], token("[click]", 5.0, 5.1, notCut));
    EXPECT_EQ(entries[5], token("[cough]", 5.2, 5.3, noise));
    EXPECT_EQ(entries[7], token("[laugh]", 7.5, 7.8, notCut));
}

TEST(Cutlist, ClipWithoutWordsGivesOnlyLeadingTokensSorted)
{
    C3Cuts::Clip cleanup;
    // The gap after word 0 has no word to follow in an empty clip and is dropped; the one at -1
    // stays.
    cleanup.silenceCuts = {gap(-1, 2.0, 3.0), gap(0, 4.0, 5.0)};
    cleanup.noiseCuts = std::vector{sound(-1, 1.0, 1.5, "[hum]")};
    const auto entries = Cutlist::entries(clipOf({}), {}, {}, cleanup, 0.15, std::nullopt);
    ASSERT_EQ(entries.size(), 2);
    // The sound starts at 1.0 and so precedes the silence at 2.0, even though silences come first
    // on equal starts.
    EXPECT_EQ(entries[0], token("[hum]", 1.0, 1.5, noise));
    EXPECT_EQ(entries[1], token("…", 2.0, 3.0, silence, true));
}

TEST(Cutlist, KeptWordsStopAtRemovalsAndCloseOverGaps)
{
    struct Case {
        const char* name;
        QList<Entry> in;
        QList<Entry> out;
    };
    auto w = [](double s, double e, std::optional<CutReason> r = {}) { return cutlistWord(0, s, e, r); };
    // Changes the current bounds and leaves rawStart and rawEnd, so an expected entry still
    // carries the word's original times.
    auto moved = [](Entry e, double s, double end) {
        e.start = s;
        e.end = end;
        return e;
    };
    const Entry silenceAt120 = token("…", 1.20, 1.60, silence, true);
    // Starts 0.005 s into the word; stopping there would leave less than the 0.01 s a word has to
    // keep, so the end becomes 1.01.
    const Entry silenceAt1005 = token("…", 1.005, 1.60, silence, true);
    const Entry removedBefore = token("[cough]", 0.80, 1.30, noise);
    // Kept, yet a neighbouring word closes up to it: 2.0 moves back to 1.9. A kept sound such as
    // keptEvent has no such effect.
    const Entry pauseBefore = token("…", 1.50, 1.90, notCut, true);
    const Entry removedAfter = token("[cough]", 2.50, 2.70, noise);
    const Entry keptEvent = token("[laugh]", 2.50, 2.70, notCut);

    const Case cases[] = {
        {"end stops at a removed token", {w(1.0, 1.5), silenceAt120}, {moved(w(1.0, 1.5), 1.0, 1.2), silenceAt120}},
        {"but keeps its first 0.01 s", {w(1.0, 1.5), silenceAt1005}, {moved(w(1.0, 1.5), 1.0, 1.01), silenceAt1005}},
        {"start stops at a removed token", {removedBefore, w(1.0, 1.5)}, {removedBefore, moved(w(1.0, 1.5), 1.3, 1.5)}},
        {"closes over a pause and a removal",
         {pauseBefore, w(2.0, 2.4), removedAfter},
         {pauseBefore, moved(w(2.0, 2.4), 1.9, 2.5), removedAfter}},
        {"a kept event is no edge", {w(2.0, 2.4), keptEvent}, {w(2.0, 2.4), keptEvent}},
        {"removed words are left alone", {w(1.0, 1.5, filler), silenceAt120}, {w(1.0, 1.5, filler), silenceAt120}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clipping runs first, so that closing works on edges already outside the removals. For
        // the word at 2.0-2.4 nothing overlaps, and closing alone stretches it to 1.9-2.5.
        EXPECT_EQ(Cutlist::closingGaps(Cutlist::clipToRemovals(c.in)), c.out);
    }
}

TEST(Cutlist, EntriesFlagKeptTicsAndKeepWordOrder)
{
    // Times out of order on purpose: nothing is sorted.
    const auto clip = clipOf({{3.0, 3.5}, {1.0, 1.5}, {2.0, 2.5}, {4.0, 4.5}, {5.0, 5.5}});
    C3Cuts::Clip cleanup;
    cleanup.fillerCuts = {range(2, 3)};
    // Word 0 is the only entry that takes effect: -7 and 99 name no word and are skipped.
    cleanup.keptTics = std::vector<qint64>{0, 2, -7, 99};
    // The first range is clamped to words 3 and 4, and the reversed one marks nothing.
    cleanup.keptMicroRepeats = std::vector{range(3, huge), range(2, 1)};

    const auto entries = Cutlist::entries(clip, {}, {}, cleanup, 0.15, std::nullopt);
    ASSERT_EQ(entries.size(), 5);
    std::vector<bool> tics;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        // Entry i is word i even though word 0 starts later than word 1; callers may rely on this
        // order when the clip has no tokens.
        EXPECT_EQ(entries[i].wordIndex, i);
        EXPECT_EQ(entries[i].rawStart, clip.words[std::size_t(i)].start);
        tics.push_back(entries[i].isKeptTic);
    }
    // Word 2 is listed but cut, so it is no notCut tic.
    EXPECT_EQ(tics, (std::vector<bool>{true, false, false, true, true}));
    EXPECT_EQ(entries[2].reason, filler);
}

TEST(Cutlist, SilenceGlyphsAreTheThreePauseTexts)
{
    // Three plain dots count as a pause text too, although the tokens checked above use just the
    // other two.
    EXPECT_EQ(Entry::silenceGlyphs(), (QSet<QString>{"…", "···", "..."}));
}
