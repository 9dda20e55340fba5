/*
 * Builds review bundles from project documents and checks how those documents combine. Each test
 * writes a probe and a transcript through Folder, adds optional documents such as sync, order,
 * takes, cleanup, seams, plan or stored edits, then calls build(), or buildCapturing() when the
 * printed lines matter too. The checks follow the data through the result: which clips are laid
 * out and in what order, where their words fall in clip time and on the timeline, which words are
 * cut, and which stored edits are applied, skipped or set aside. Documents have to be written
 * before the build that is meant to see them, and some tests change one document and build again
 * in the same folder.
 */
#include "review/process_pipeline.h"

#include "model/clip_order_document.h"
#include "model/cuts_document.h"
#include "model/plan_document.h"
#include "model/seams_document.h"
#include "model/takes_document.h"
#include "model/transcript_document.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "support/project_folder.h"
#include "support/test_support.h"

using namespace kavri;
using kavri::test::s;

namespace {

using test::cleanupClip;
using test::gap;
using test::kProject;
using test::kWhen;
using test::manyWords;
using test::probeClip;
using test::transcriptClip;
using test::W;
using Folder = test::ProjectFolder;

// By default the clip carries a shooting index and nothing else, which is enough for ordering;
// synced and offset matter only to the external recording test.
C05Sync::Clip syncClip(const char* id, qint64 shootingIndex, bool synced = false, std::optional<double> offset = {})
{
    C05Sync::Clip c;
    c.clipID = s(id);
    c.filename = s(id) + QStringLiteral(".mov");
    c.shootingIndex = shootingIndex;
    c.isSynced = synced;
    c.offsetS = offset;
    return c;
}

QStringList texts(const QList<TranscriptWord>& words)
{
    QStringList out;
    for (const auto& w : words) out << w.text;
    return out;
}

// Keeps the transcript's order and includes tokens as well as spoken words, since both carry the
// clip id. Callers that index the result rely on knowing which tokens their documents produce.
QList<TranscriptWord> wordsOf(const Transcript& t, const char* clip)
{
    QList<TranscriptWord> out;
    for (const auto& w : t.words())
        if (w.clipID == QLatin1String(clip)) out.append(w);
    return out;
}

QStringList sourceNames(const Transcript& t)
{
    QStringList out;
    for (const auto& src : t.sources()) out << src.filename;
    return out;
}

} // namespace

TEST(ReviewBundle, FoldersWithoutAUsableReviewGiveNothing)
{
    struct Case {
        const char* name;
        std::function<void(const Folder&)> setUp;
    };
    // The smallest folder that does build: one clip with a length and one word. The cases start
    // from it and spoil one document, so the missing bundle can be put down to that document
    // alone.
    const auto usable = [](const Folder& f) {
        f.probe({probeClip("A", 5.0)});
        f.transcript({transcriptClip("A", {{"hi", 0.5, 0.9}})});
    };
    const Case cases[] = {
        {"empty folder", [](const Folder&) {}},
        {"probe of schema 1",
         [&](const Folder& f) {
             usable(f);
             f.probe({probeClip("A", 5.0)}, 1);
         }},
        {"no transcript", [](const Folder& f) { f.probe({probeClip("A", 5.0)}); }},
        {"unreadable transcript",
         [&](const Folder& f) {
             usable(f);
             f.putText("c1_transcript.json", "{\"clips\": [");
         }},
        {"no clip with words or a length to show",
         [](const Folder& f) {
             // Each clip fails for a different reason: A has neither words nor a length, and B has
             // a length but is B-roll without words.
             f.probe({probeClip("A", std::nullopt), probeClip("B", 5.0, ProjectFileRole::bRoll)});
             f.transcript({transcriptClip("A", {}), transcriptClip("B", {})});
         }},
        {"an order of unknown clips",
         [&](const Folder& f) {
             usable(f);
             // The order is a selection as well as a sequence. It names only X, which neither the
             // probe nor the transcript has, so A is left out and nothing remains to build.
             f.order({QStringLiteral("X")});
         }},
    };
    for (const Case& c : cases) {
        Folder folder;
        c.setUp(folder);
        const auto [bundle, printed] = folder.buildCapturing();
        // The absence of a bundle is an ordinary result here: it comes back empty and prints no
        // line, even for the unreadable transcript.
        EXPECT_FALSE(bundle) << c.name;
        EXPECT_TRUE(printed.isEmpty()) << c.name;
    }
}

TEST(ReviewBundle, ClipsAreLaidOutOneAfterAnother)
{
    Folder f;
    // A, B, C with probe durations; D has no probe record; E's record has no
    // media facts.
    f.probe({probeClip("A", 10.0), probeClip("B", 5.5), probeClip("C", 4.0), probeClip("E", std::nullopt)});
    // D and E take their length from the end of their last word, as the probe gives none: 7.5 s
    // and 2.25 s. D starts at 10.0 + 5.5 + 4.0 = 19.5, which puts E at 19.5 + 7.5 = 27.0.
    f.transcript({
        transcriptClip("A", {{"one", 1.0, 1.4}}),
        transcriptClip("B", {{"two", 0.5, 0.9}}),
        transcriptClip("C", {{"three", 0.2, 0.6}}),
        transcriptClip("D", {{"four", 0.1, 0.3}, {"five", 0.4, 7.5}}),
        transcriptClip("E", {{"six", 0.0, 2.25}}),
    });
    const auto bundle = f.build();
    ASSERT_TRUE(bundle);

    const QList<ReviewMedia::Clip>& clips = bundle->media.clips;
    // Four media clips against five transcript sources below: D is absent from the media list, yet
    // its 7.5 s still show as the jump from C's end at 19.5 to E's start at 27.0.
    ASSERT_EQ(clips.size(), 4);
    const struct {
        const char* id;
        double start;
        double duration;
    } expected[] = {{"A", 0.0, 10.0}, {"B", 10.0, 5.5}, {"C", 15.5, 4.0}, {"E", 27.0, 2.25}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(clips[i].clipID, s(expected[i].id));
        EXPECT_DOUBLE_EQ(clips[i].timelineStartS, expected[i].start) << expected[i].id;
        EXPECT_DOUBLE_EQ(clips[i].durationS, expected[i].duration) << expected[i].id;
        EXPECT_EQ(clips[i].url,
                  QUrl::fromLocalFile(QStringLiteral("/footage/") + s(expected[i].id) + QStringLiteral(".mov")));
        EXPECT_FALSE(clips[i].externalOffsetS);
    }
    EXPECT_EQ(bundle->media.clipStarts(),
              (QHash<QString, double>{{s("A"), 0.0}, {s("B"), 10.0}, {s("C"), 15.5}, {s("E"), 27.0}}));

    // D takes timeline time without a media clip or a URL.
    const auto& sources = bundle->transcript.sources();
    ASSERT_EQ(sources.size(), 5);
    for (qsizetype i = 0; i < sources.size(); ++i) {
        // The color index is the source's position in the build, D included, so it does not match
        // an index into media.clips after D.
        EXPECT_EQ(sources[i].colorIndex, i);
        EXPECT_EQ(sources[i].kind, SourceKind::video);
    }
    EXPECT_FALSE(sources[3].url);
    const auto d = wordsOf(bundle->transcript, "D");
    ASSERT_EQ(d.size(), 2);
    // Timeline time is the clip's start plus the clip's own time: 19.5 + 0.1 = 19.6, while
    // localStart stays 0.1.
    EXPECT_DOUBLE_EQ(d[0].start, 19.6);
    EXPECT_DOUBLE_EQ(d[0].localStart, 0.1);
    EXPECT_EQ(d[0].sourceID, sources[3].id);

    // The defaults of a folder with nothing but a probe and a transcript.
    EXPECT_EQ(bundle->edits, ReviewEdits{});
    EXPECT_TRUE(bundle->sections.empty());
    EXPECT_FALSE(bundle->media.externalURL);
    EXPECT_FALSE(bundle->language);
    EXPECT_TRUE(bundle->editNotes.isEmpty());
}

TEST(ReviewBundle, AKeptClipWithoutWordsPlaysWholeInItsPlace)
{
    Folder f;
    // V has no sound, so no transcript; Q is too short to hold a word; N has
    // no length to show; R is B-roll.
    f.probe({probeClip("A", 4.0), probeClip("V", 6.0), probeClip("Q", 0.3), probeClip("N", std::nullopt),
             probeClip("R", 2.0, ProjectFileRole::bRoll)});
    f.transcript({transcriptClip("A", {{"hi", 0.5, 0.9}}), transcriptClip("Q", {}), transcriptClip("N", {})});
    f.order({s("V"), s("A"), s("Q"), s("N"), s("R")});
    const auto bundle = f.build();
    ASSERT_TRUE(bundle);

    // N and R drop out although the order names them, and they take no timeline time either: V
    // runs from 0 to 6, A from 6 to 10, and Q starts at 10.
    EXPECT_EQ(sourceNames(bundle->transcript), (QStringList{s("V.mov"), s("A.mov"), s("Q.mov")}));
    EXPECT_EQ(bundle->media.clipStarts(), (QHash<QString, double>{{s("V"), 0.0}, {s("A"), 6.0}, {s("Q"), 10.0}}));
    const struct {
        const char* id;
        double start;
        double duration;
    } whole[] = {{"V", 0.0, 6.0}, {"Q", 10.0, 0.3}};
    // A clip that is kept but has no words gets one uncut pause token spanning its whole length.
    // That gives it an entry in the transcript, and so a kept segment to play.
    for (const auto& c : whole) {
        const auto words = wordsOf(bundle->transcript, c.id);
        ASSERT_EQ(words.size(), 1) << c.id;
        EXPECT_FALSE(words[0].cutReason) << c.id;
        EXPECT_TRUE(words[0].isPauseToken) << c.id;
        EXPECT_DOUBLE_EQ(words[0].start, c.start) << c.id;
        EXPECT_DOUBLE_EQ(words[0].end, c.start + c.duration) << c.id;
        EXPECT_DOUBLE_EQ(words[0].localStart, 0.0) << c.id;
        EXPECT_DOUBLE_EQ(words[0].localEnd, c.duration) << c.id;
        const auto clip = std::find_if(bundle->media.clips.cbegin(), bundle->media.clips.cend(),
                                       [&](const ReviewMedia::Clip& m) { return m.clipID == s(c.id); });
        ASSERT_NE(clip, bundle->media.clips.cend()) << c.id;
        EXPECT_DOUBLE_EQ(clip->durationS, c.duration) << c.id;
        // One kept stretch over the whole clip.
        QList<TranscriptSegment> segments;
        // Segments are matched by source id, and comparing the whole list also proves that the
        // clip is not split into several stretches.
        for (const auto& seg : bundle->transcript.segments())
            if (seg.sourceID == words[0].sourceID) segments.append(seg);
        EXPECT_EQ(segments, (QList<TranscriptSegment>{{c.start, c.start + c.duration, 0.0, c.duration,
                                                       words[0].sourceID, std::nullopt, false, false}}))
            << c.id;
    }
}

TEST(ReviewBundle, TheOrderDocumentDecidesThenTheShootingOrder)
{
    const auto setUp = [](const Folder& f) {
        f.probe({probeClip("A", 1.0), probeClip("B", 1.0), probeClip("C", 1.0)});
        f.transcript({transcriptClip("A", {{"a", 0, 0.5}}), transcriptClip("B", {{"b", 0, 0.5}}),
                      transcriptClip("C", {{"c", 0, 0.5}})});
    };
    Folder plain;
    setUp(plain);
    EXPECT_EQ(sourceNames(plain.build()->transcript), (QStringList{s("A.mov"), s("B.mov"), s("C.mov")}));

    Folder synced;
    setUp(synced);
    // The shooting indexes are A 2, B 0 and C 1, so sorting by them gives B, C, A, which differs
    // from the document order tested above.
    synced.sync({syncClip("A", 2), syncClip("B", 0), syncClip("C", 1)});
    EXPECT_EQ(sourceNames(synced.build()->transcript), (QStringList{s("B.mov"), s("C.mov"), s("A.mov")}));

    // The sync document is still in the folder, so this shows that the order document wins over
    // the shooting index and does not merely fill in for it.
    synced.order({s("C"), s("A"), s("B")});
    EXPECT_EQ(sourceNames(synced.build()->transcript), (QStringList{s("C.mov"), s("A.mov"), s("B.mov")}));

    // A clip named twice is built once, at its first place.
    synced.order({s("B"), s("A"), s("B"), s("C"), s("A")});
    const auto twice = synced.build();
    EXPECT_EQ(sourceNames(twice->transcript), (QStringList{s("B.mov"), s("A.mov"), s("C.mov")}));
    EXPECT_EQ(twice->transcript.words().size(), 3);
    EXPECT_EQ(twice->media.clips.size(), 3);
}

// The same footage sent under two names: the documents hold two clips with
// one id, and the retake of the other one's words must not strike these.
TEST(ReviewBundle, RetakesOfAnIDTranscribedTwiceStrikeNoWord)
{
    Folder f;
    f.probe({probeClip("A", 6.0), probeClip("A", 6.0)});
    f.transcript({transcriptClip("A", {{"one", 0.5, 1.5}, {"two", 2.5, 4.0}, {"three", 5.0, 6.0}}),
                  transcriptClip("A", {{"w0", 0.5, 0.9},
                                       {"w1", 1.1, 1.5},
                                       {"w2", 1.7, 2.1},
                                       {"w3", 2.3, 2.7},
                                       {"w4", 2.9, 3.3},
                                       {"w5", 3.5, 3.9}})});
    // The range 0 to 3 would cover all three words of the first "A" if it were applied by id and
    // index alone. The expected words are those of the first transcript clip, all uncut.
    f.takes({C2Takes::Cut{s("A"), 0, 3}});
    f.order({s("A")});
    const auto bundle = f.build();
    ASSERT_TRUE(bundle);
    QStringList texts;
    for (const TranscriptWord& w : bundle->transcript.words()) {
        texts << w.text;
        EXPECT_FALSE(w.cutReason) << w.text.toStdString();
    }
    EXPECT_EQ(texts, (QStringList{s("one"), s("two"), s("three")}));
}

TEST(ReviewBundle, SeamLengthAndDocumentVersions)
{
    // A kept word, a word cut as a retake, a kept word: the first word's end
    // reaches into the cut by half the seam length plus a little.
    const auto setUp = [](const Folder& f) {
        // The gap from 1.0 to 1.5 is wider than any extension expected below, so the start of the
        // cut word does not limit the result.
        f.probe({probeClip("A", 5.0)});
        f.transcript({transcriptClip("A", {{"keep", 0.0, 1.0}, {"again", 1.5, 2.0}, {"end", 2.5, 3.0}})});
        f.takes({C2Takes::Cut{s("A"), 1, 2}});
    };
    struct Case {
        const char* name;
        std::function<void(const Folder&)> extra;
        std::optional<CutReason> secondReason;
        double firstEnd;
    };
    // The default seam gives 1.0 + 0.150 / 2 + 0.05 = 1.125, a tightness of 200 ms gives 1.0 + 0.1
    // + 0.05 = 1.15, and a tightness of 0 still leaves the fixed 0.05, so 1.05.
    const Case cases[] = {
        {"no cleanup: 0.150 s", [](const Folder&) {}, CutReason::retake, 1.0 + 0.075 + 0.05},
        {"seam tightness 200 ms", [](const Folder& f) { f.cleanup({}, 200); }, CutReason::retake, 1.0 + 0.1 + 0.05},
        {"cleanup of any version", [](const Folder& f) { f.cleanup({}, 0); }, CutReason::retake, 1.0 + 0.0 + 0.05},
        {"takes of schema 1 ignored",
         [](const Folder& f) {
             // Writes the takes again, now as schema 1. With the document ignored nothing is cut,
             // so there is no seam and the first word keeps its end at 1.0.
             f.takes({C2Takes::Cut{s("A"), 1, 2}}, 1);
         },
         std::nullopt, 1.0},
        {"seams of schema 2 used",
         [](const Folder& f) {
             // A stored seam replaces the computed extension entirely: 1.0 + 0.03, with neither
             // the half seam nor the 0.05 added.
             f.seams({C3Seams::Clip{s("A"), {C3Seams::Seam{0, C3Seams::Edge::trailing, 0.03}}}});
         },
         CutReason::retake, 1.03},
        {"seams of schema 1 ignored",
         [](const Folder& f) {
             f.seams({C3Seams::Clip{s("A"), {C3Seams::Seam{0, C3Seams::Edge::trailing, 0.03}}}}, 1);
         },
         CutReason::retake, 1.0 + 0.075 + 0.05},
    };
    for (const Case& c : cases) {
        Folder f;
        setUp(f);
        // Has to run after setUp, since some cases write a document that setUp has already written
        // and theirs must be the one that remains.
        c.extra(f);
        const auto bundle = f.build();
        ASSERT_TRUE(bundle) << c.name;
        const auto words = bundle->transcript.words();
        ASSERT_EQ(words.size(), 3) << c.name;
        EXPECT_EQ(words[1].cutReason, c.secondReason) << c.name;
        EXPECT_NEAR(words[0].end, c.firstEnd, 1e-9) << c.name;
        // Only the effective end moves; rawEnd keeps the transcript's time whatever seam applies.
        EXPECT_DOUBLE_EQ(words[0].rawEnd, 1.0) << c.name;
    }
}

TEST(ReviewBundle, EntriesBecomeWordsAndTokens)
{
    Folder f;
    f.probe({probeClip("A", 10.0)});
    f.transcript({transcriptClip("A", {{"So", 0.2, 0.5}, {"um", 0.9, 1.1}, {"yes", 2.0, 2.4}, {"done.", 3.6, 4.0}})});
    C3Cuts::Clip cuts = cleanupClip("A");
    // Word ranges are half-open, so 1 to 2 covers "um" alone. The gaps and the noise name the word
    // they follow: gap 0 runs from the end of "So" at 0.5 to the start of "um" at 0.9.
    cuts.fillerCuts = {C3Cuts::WordRange{1, 2, 0.9, 1.1, s("um")}};
    cuts.bandPauses = std::vector{gap(0, 0.5, 0.9)};
    cuts.hiddenSilenceCuts = std::vector{gap(1, 1.1, 2.0)};
    cuts.silenceCuts = {gap(2, 2.4, 3.0)};
    // Follows the same word as the silence above and starts where it ends, at 3.0, so two tokens
    // stand between "yes" and "done." and their order comes from time.
    cuts.keptAudioEvents = std::vector{C3Cuts::NoiseCut{2, 3.0, 3.6, s("...")}};
    f.cleanup({cuts});

    const auto bundle = f.build();
    ASSERT_TRUE(bundle);
    const auto& words = bundle->transcript.words();
    EXPECT_EQ(texts(words), (QStringList{s("So"), s("\u2026"), s("um"), s("\u00b7\u00b7\u00b7"), s("yes"), s("\u2026"),
                                         s("..."), s("done.")}));
    const struct {
        std::optional<qint64> wordIndex;
        std::optional<CutReason> reason;
        bool pause;
        bool hiddenTrim;
    } expected[] = {
        {0, {}, false, false},
        {{}, {}, true, false}, // kept band pause
        {1, CutReason::filler, false, false},
        {{}, CutReason::silence, false, true}, // hidden trim: no pause token
        {2, {}, false, false},
        {{}, CutReason::silence, true, false}, // removed silence
        {{}, {}, true, false},                 // "..." without a word index
        {3, {}, false, false},
    };
    ASSERT_EQ(words.size(), 8);
    for (int k = 0; k < 8; ++k) {
        // clipIndex numbers every entry of the clip, tokens included, from 0 to 7. wordIndex
        // counts transcript words only, so "done." has clip index 7 but word index 3. Stored edits
        // refer to words by the second kind.
        EXPECT_EQ(words[k].clipIndex, k);
        EXPECT_EQ(words[k].wordIndex, expected[k].wordIndex) << k;
        EXPECT_EQ(words[k].cutReason, expected[k].reason) << k;
        EXPECT_EQ(words[k].isPauseToken, expected[k].pause) << k;
        EXPECT_EQ(words[k].isHiddenTrim, expected[k].hiddenTrim) << k;
        EXPECT_FALSE(words[k].isUserCut);
        EXPECT_EQ(words[k].clipID, s("A"));
    }
}

TEST(ReviewBundle, StoredBoundaryOverridesAreAppliedOrDroppedWithANote)
{
    Folder f;
    // Z fills the first 10 s, so each of A's timeline times is its clip time plus 10. An override
    // that changed only one of the two would show up below.
    f.probe({probeClip("Z", 10.0), probeClip("A", 10.0)});
    f.transcript({transcriptClip("Z", {{"first", 1.0, 2.0}}),
                  transcriptClip("A", {{"one", 1.0, 1.4}, {"two", 2.0, 2.6}, {"three", 3.0, 3.5}})});
    ReviewEdits edits;
    using Edge = ReviewEdits::BoundaryOverride::Edge;
    edits.boundaryOverrides = {
        {s("A"), 0, Edge::out, 1.5},
        {s("A"), 1, Edge::in, 1.8},
        {s("A"), 7, Edge::in, 2.0},    // no such word
        {s("GONE"), 0, Edge::in, 0.5}, // a clip that is not built
    };
    f.edits(edits);

    const auto [bundle, printed] = f.buildCapturing();
    ASSERT_TRUE(bundle);
    // The bundle's edits hold just the overrides that took effect. The missing word yields a note,
    // while the clip that is not built is dropped without one, so a single note is expected.
    EXPECT_EQ(bundle->edits.boundaryOverrides,
              (std::vector<ReviewEdits::BoundaryOverride>{{s("A"), 0, Edge::out, 1.5}, {s("A"), 1, Edge::in, 1.8}}));
    EXPECT_EQ(bundle->editNotes,
              QStringList{s("review_edits: boundary A[7].in dropped \u2014 no word at that index in this build")});
    EXPECT_EQ(printed, bundle->editNotes);

    const auto a = wordsOf(bundle->transcript, "A");
    // The override at 1.5 replaces the end of "one", 1.4, and the timeline end follows it to 11.5.
    // The start of "two" moves from 2.0 to 1.8 and so to 11.8.
    EXPECT_DOUBLE_EQ(a[0].localEnd, 1.5);
    EXPECT_DOUBLE_EQ(a[0].end, 11.5);
    EXPECT_DOUBLE_EQ(a[1].localStart, 1.8);
    EXPECT_DOUBLE_EQ(a[1].start, 11.8);
    // Only the two words that were moved have an entry. It holds their bounds from before the
    // override, the timeline pair first and then the clip pair, keyed by the word's id.
    ASSERT_EQ(bundle->pristineBounds.size(), 2);
    EXPECT_EQ(bundle->pristineBounds.value(a[0].id), (WordBounds{11.0, 11.4, 1.0, 1.4}));
    EXPECT_EQ(bundle->pristineBounds.value(a[1].id), (WordBounds{12.0, 12.6, 2.0, 2.6}));
}

TEST(ReviewBundle, StoredWordlessCutsAreReinsertedInTheSilenceBetweenWords)
{
    Folder f;
    // Z puts clip A at 10.0 on the timeline.
    f.probe({probeClip("Z", 10.0), probeClip("A017", 20.0)});
    f.transcript({transcriptClip("Z", {{"first", 1.0, 2.0}}), transcriptClip("A017", {{"p", 1.5, 2.0},
                                                                                      {"n", 2.5, 3.0},
                                                                                      {"again", 3.6, 4.0},
                                                                                      {"after", 5.0, 5.5},
                                                                                      {"more", 6.0, 6.4},
                                                                                      {"far", 9.0, 9.5}})});
    // "again" is a machine cut; off-script, so no seam moves its neighbours.
    C3Cuts::Clip cuts = cleanupClip("A017");
    cuts.chatterCuts = std::vector{C3Cuts::WordRange{2, 3, 3.6, 4.0, s("again")}};
    f.cleanup({cuts});
    ReviewEdits edits;
    // Stored out of order; the later one is tried first.
    edits.wordlessCuts = std::vector<WordlessCut>{
        {s("A017"), 5.6, 5.9},  // between "after" and "more": fits
        {s("A017"), 2.1, 2.4},  // between "p" and "n": fits
        {s("A017"), 3.25, 3.5}, // next to the machine-cut "again": fits all the same
        {s("A017"), 7.0, 7.05}, // too short, in a wide gap: skipped
        {s("OTHER"), 1.0, 2.0}, // not built: passed over silently
    };
    // The live review kept the cut after restoring "again"; however "again"
    // is cut now, the cut comes back.
    edits.restores = {ReviewEdits::Span{s("A017"), 3, 4, {}}};
    f.edits(edits);

    const auto bundle = f.build();
    ASSERT_TRUE(bundle);
    // The tokens come back in timeline order whatever order the cuts were stored in, so index 0 is
    // the cut at 2.1 although it is second in the list above.
    ASSERT_EQ(bundle->wordlessTokens.size(), 3);
    EXPECT_EQ(bundle->wordlessTokens[0].cut, (WordlessCut{s("A017"), 2.1, 2.4}));
    EXPECT_EQ(bundle->wordlessTokens[1].cut, (WordlessCut{s("A017"), 3.25, 3.5}));
    EXPECT_EQ(bundle->wordlessTokens[2].cut, (WordlessCut{s("A017"), 5.6, 5.9}));
    EXPECT_EQ(
        bundle->editNotes,
        (QStringList{s("review_edits: wordless cut A017[7.0\u20267.05] no longer sits in a gap \u2014 skipped")}));
    // The stored list stays whole, and what was not put back is kept apart.
    EXPECT_EQ(bundle->edits.wordlessCuts->size(), 5u);
    // Holds both kinds of leftover: the cut that was skipped with a note and the one for a clip
    // that is not built, which leaves no note. Reading editNotes alone would miss the second.
    EXPECT_EQ(bundle->unapplied.wordlessCuts,
              (std::vector<WordlessCut>{{s("A017"), 7.0, 7.05}, {s("OTHER"), 1.0, 2.0}}));

    const auto a = wordsOf(bundle->transcript, "A017");
    const QStringList expectedTexts{s("p"),     s("[user cut]"), s("n"),    s("[user cut]"), s("again"),
                                    s("after"), s("[user cut]"), s("more"), s("far")};
    ASSERT_EQ(texts(a), expectedTexts);
    const TranscriptWord& p = a[0];
    const TranscriptWord& token = a[1];
    const TranscriptWord& n = a[2];
    // Both neighbours are stretched to meet the token, leaving no gap: "p" ends at 12.1 instead of
    // 12.0 and "n" starts at 12.4 instead of 12.5, with the clip times moved alongside.
    EXPECT_DOUBLE_EQ(p.end, 12.1);
    EXPECT_DOUBLE_EQ(p.localEnd, 2.1);
    EXPECT_DOUBLE_EQ(token.start, 12.1);
    EXPECT_DOUBLE_EQ(token.end, 12.4);
    EXPECT_DOUBLE_EQ(n.start, 12.4);
    EXPECT_DOUBLE_EQ(n.localStart, 2.4);
    EXPECT_EQ(token.id, bundle->wordlessTokens[0].tokenID);
    // The token is not an entry of the clip and has no word index, so -1 marks it. Code that looks
    // entries up by clipIndex has to allow for this value.
    EXPECT_EQ(token.clipIndex, -1);
    EXPECT_EQ(token.cutReason, CutReason::manual);
    EXPECT_TRUE(token.isUserCut);
    EXPECT_FALSE(token.wordIndex);
    EXPECT_FALSE(token.isPauseToken);
    // Raw times are in clip time, hence 2.1 here beside a timeline start of 12.1.
    EXPECT_DOUBLE_EQ(token.rawStart, 2.1);
    EXPECT_DOUBLE_EQ(token.localEnd, 2.4);
    // What the neighbours had before they were closed against the token.
    EXPECT_EQ(bundle->wordlessTokens[0].closed, (QHash<QUuid, WordBounds>{{p.id, WordBounds{11.5, 12.0, 1.5, 2.0}},
                                                                          {n.id, WordBounds{12.5, 13.0, 2.5, 3.0}}}));
    // The entries keep their clip indexes; the tokens do not shift them.
    EXPECT_EQ(n.clipIndex, 1);
    // "more" is at position 7 because three tokens stand before it, yet its clip index is still 4,
    // its place among the clip's own entries.
    EXPECT_EQ(a[7].clipIndex, 4);
}

TEST(ReviewBundle, TheLanguageWithTheMostWords)
{
    // Makes a language that is present even when its text is empty, so the last case covers both a
    // clip without a language and one with an empty string.
    const auto q = [](const char* t) { return std::make_optional(s(t)); };
    struct Case {
        const char* name;
        std::vector<C1Transcript::Clip> clips;
        std::optional<QString> language;
    };
    // The tie is settled by the text itself and not by clip order: "de" sorts before "en" although
    // the "en" clip comes first. In the third case "en" has 50 + 80 = 130 words against 120,
    // though the largest single clip is "de".
    const Case cases[] = {
        {"a tie goes to the first text", {manyWords("A", 120, q("en")), manyWords("B", 120, q("de"))}, q("de")},
        {"more words win", {manyWords("A", 130, q("en")), manyWords("B", 120, q("de"))}, q("en")},
        {"counts add up per language",
         {manyWords("A", 50, q("en")), manyWords("B", 120, q("de")), manyWords("C", 80, q("en"))},
         q("en")},
        {"no or empty languages", {manyWords("A", 10), manyWords("B", 10, q(""))}, std::nullopt},
    };
    for (const Case& c : cases) {
        Folder f;
        // An empty probe is enough here, because clips with words get their timeline length from
        // those words.
        f.probe({});
        f.transcript(c.clips);
        const auto bundle = f.build();
        ASSERT_TRUE(bundle) << c.name;
        EXPECT_EQ(bundle->language, c.language) << c.name;
    }
}

TEST(ReviewBundle, EditNotesArePrintedBeforePlanNotes)
{
    Folder f;
    f.probe({probeClip("A", 5.0)});
    f.transcript({transcriptClip("A", {{"a", 0.5, 0.9}, {"b", 1.5, 1.9}})});
    C1Plan plan;
    plan.schemaVersion = 2; // refused, with a note
    plan.clipOrder = {s("A")};
    f.put("c1_plan.json", plan);
    ReviewEdits edits;
    // The cut lies inside the silence from 0.9 to 1.5 but lasts only 0.02 s, so it is skipped and
    // leaves the one edit note this test needs.
    edits.wordlessCuts = std::vector<WordlessCut>{{s("A"), 1.0, 1.02}};
    f.edits(edits);

    const auto [bundle, printed] = f.buildCapturing();
    ASSERT_TRUE(bundle);
    EXPECT_TRUE(bundle->sections.empty());
    ASSERT_EQ(bundle->editNotes.size(), 1);
    // One line from each source and nothing more; the refused plan costs the sections, not the
    // bundle.
    ASSERT_EQ(printed.size(), 2);
    EXPECT_EQ(printed[0], bundle->editNotes[0]);
    EXPECT_TRUE(printed[1].startsWith(QStringLiteral("c1_plan: "))) << printed[1].toStdString();
}

TEST(ReviewBundle, SectionsCountTheWordsOfEveryTranscriptClip)
{
    Folder f;
    f.probe({probeClip("A", 5.0), probeClip("B", 5.0)});
    f.transcript({manyWords("A", 4), manyWords("B", 6)});
    f.order({s("A")}); // B is not on the timeline, but the plan may name it
    C1Plan plan;
    plan.schemaVersion = 1;
    plan.clipOrder = {s("A"), s("B")};
    // Section positions run across the plan's clips in order: 0 to 4 are A's four words and 4 to
    // 10 are B's six. If B's words were not counted, the second section would point past the end.
    plan.sections = {C1Plan::Section{0, 4, s("Intro"), {}}, C1Plan::Section{4, 10, s("Body"), {}}};
    f.put("c1_plan.json", plan);
    const auto bundle = f.build();
    ASSERT_TRUE(bundle);
    ASSERT_EQ(bundle->sections.size(), 2u);
    EXPECT_EQ(bundle->sections[1].name, s("Body"));
    EXPECT_EQ(bundle->sections[1].spans.at(0).clip, s("B"));
}

TEST(ReviewBundle, SectionsCountTheClipTheWordsComeFrom)
{
    // Two clips with one id: the review builds the first, so the plan's word
    // positions must count its words, not the later one's.
    Folder f;
    f.probe({probeClip("A", 5.0), probeClip("B", 5.0)});
    f.transcript({manyWords("A", 3), manyWords("A", 5), manyWords("B", 2)});
    f.order({s("A"), s("B")});
    C1Plan plan;
    plan.schemaVersion = 1;
    plan.clipOrder = {s("A"), s("B")};
    // With A counted as three words, positions 3 to 5 are B's words 0 to 2. Counted as the later
    // A's five words, the same positions would still fall inside A and "Body" would name the wrong
    // clip.
    plan.sections = {C1Plan::Section{0, 3, s("Intro"), {}}, C1Plan::Section{3, 5, s("Body"), {}}};
    f.put("c1_plan.json", plan);
    const auto bundle = f.build();
    ASSERT_TRUE(bundle);
    ASSERT_EQ(bundle->sections.size(), 2u);
    // Exactly one span, so "Body" does not spill over into A.
    ASSERT_EQ(bundle->sections[1].spans.size(), 1u);
    EXPECT_EQ(bundle->sections[1].spans[0].clip, s("B"));
    EXPECT_EQ(bundle->sections[1].spans[0].words.start, 0);
    EXPECT_EQ(bundle->sections[1].spans[0].words.end, 2);
}

TEST(ReviewBundle, TheExternalRecordingNeedsASyncedClip)
{
    struct Case {
        const char* name;
        std::vector<C05Sync::Clip> sync;
        std::optional<double> offset;
        bool external;
    };
    // The recording is used only when a clip is both marked as synced and has an offset. Each of
    // the last two cases lacks one of these, and the clip then reports no offset, even where the
    // document stores 1.2.
    const Case cases[] = {
        {"synced", {syncClip("A", 0, true, 1.5)}, 1.5, true},
        {"synced with a negative offset", {syncClip("A", 0, true, -0.8)}, -0.8, true},
        {"an offset without sync", {syncClip("A", 0, false, 1.2)}, std::nullopt, false},
        {"synced without an offset", {syncClip("A", 0, true)}, std::nullopt, false},
    };
    for (const Case& c : cases) {
        Folder f;
        f.probe({probeClip("A", 5.0), probeClip("mic", 60.0, ProjectFileRole::externalAudio)});
        f.transcript({transcriptClip("A", {{"a", 0.5, 0.9}})});
        // The sync document names the recording in every case, so the differing results come from
        // the clip entry alone.
        f.sync(c.sync, s("mic"));
        const auto bundle = f.build();
        ASSERT_TRUE(bundle) << c.name;
        EXPECT_EQ(bundle->media.clips.at(0).externalOffsetS, c.offset) << c.name;
        const auto& sources = bundle->transcript.sources();
        // The recording comes after the clips as a source of its own, taking the next color index.
        // Its id is also given in the media, which is how the two are tied together.
        ASSERT_EQ(sources.size(), c.external ? 2 : 1) << c.name;
        if (c.external) {
            EXPECT_EQ(sources[1].kind, SourceKind::externalAudio);
            EXPECT_EQ(sources[1].filename, s("mic.mov"));
            EXPECT_EQ(sources[1].colorIndex, 1);
            EXPECT_EQ(bundle->media.externalURL, QUrl::fromLocalFile(s("/footage/mic.mov")));
            EXPECT_EQ(bundle->media.externalSourceID, sources[1].id);
        } else {
            EXPECT_FALSE(bundle->media.externalURL) << c.name;
            EXPECT_FALSE(bundle->media.externalSourceID) << c.name;
        }
    }
}

TEST(ReviewBundle, EditsOfAnotherJobAreSetAside)
{
    Folder f;
    f.probe({probeClip("A", 5.0)});
    f.transcript({transcriptClip("A", {{"a", 0.5, 0.9}, {"b", 1.5, 1.9}})});
    ReviewEdits edits;
    edits.jobID = s("job-A");
    edits.cuts = {ReviewEdits::Span{s("A"), 0, 1, CutReason::manual}};
    edits.clipOrder = std::vector<QString>{s("A")};
    f.edits(edits);
    // The stamp is written by the pipeline itself into the same project, so the build sees a valid
    // stamp whose job differs from the one in the edits.
    f.pipeline().stampArtifactsJob(s("job-B"), kProject);

    const auto [bundle, printed] = f.buildCapturing();
    ASSERT_TRUE(bundle);
    // The edits are dropped as a whole, the clip order included, and the bundle is still built as
    // if none had been stored.
    EXPECT_EQ(bundle->edits, ReviewEdits{});
    EXPECT_EQ(printed, QStringList{s("review_edits.json was written against job job-A but the artifacts are from job-B "
                                     "\u2014 dropping 1 cut(s), 0 restore(s) and 0 boundary override(s)")});
}
