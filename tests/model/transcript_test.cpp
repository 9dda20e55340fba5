/*
 * Checks Transcript, which holds sources and paragraphs of tokens and derives from them the flat
 * word list, segments, kept ranges, totals, paragraph views, locations and colours. Small helpers
 * build tokens, and tables compare the derived values with hand-worked results. The three
 * mutators, setCutReason, setBounds and setWords, are then tested for what they change and for how
 * the revision moves. The last test applies random edits and compares the derived state with a
 * newly built transcript after each step.
 */
#include "model/json_coding.h"
#include "model/transcript.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>

namespace kavri {
// Readable failures.
void PrintTo(const ThemeColor& c, std::ostream* os)
{
    *os << "rgb(" << int(c.r) << ", " << int(c.g) << ", " << int(c.b) << ")";
}
// GoogleTest finds these printers by argument-dependent lookup, so they have to stand in the
// namespace of the types they print.
void PrintTo(const Transcript::Location& l, std::ostream* os)
{
    *os << "{paragraph " << l.paragraph << ", word " << l.word << ", order " << l.order << "}";
}
} // namespace kavri

using namespace kavri;

namespace {

// The second number separates the id spaces: 1 for tokens, 2 for paragraphs and 9 for sources.
// Token 1 and paragraph 1 thus never share an id.
QUuid uid(uint n, ushort kind = 1) { return QUuid(n, kind, 0, 0, 0, 0, 0, 0, 0, 0, 0); }

const QUuid sourceA = uid(1, 9);
const QUuid sourceB = uid(2, 9);

// A kept spoken word of clip "c1" from source A, its local times equal to its
// timeline times.
TranscriptWord tok(uint n, double start, double end, std::optional<CutReason> reason = std::nullopt)
{
    TranscriptWord w;
    w.id = uid(n);
    w.text = QStringLiteral("w%1").arg(n);
    w.start = w.localStart = w.rawStart = start;
    w.end = w.localEnd = w.rawEnd = end;
    w.sourceID = sourceA;
    w.clipID = QStringLiteral("c1");
    w.clipIndex = n;
    w.wordIndex = n;
    w.cutReason = reason;
    return w;
}
// Clears the word index, as a pause is no word of the clip's transcript. The clip index and the
// times stay.
TranscriptWord pause(TranscriptWord w)
{
    w.isPauseToken = true;
    w.wordIndex.reset();
    return w;
}
TranscriptWord hidden(TranscriptWord w)
{
    w.isHiddenTrim = true;
    w.wordIndex.reset();
    return w;
}
TranscriptWord fromB(TranscriptWord w)
{
    w.sourceID = sourceB;
    w.clipID = QStringLiteral("c2");
    return w;
}
// The marker a user cut leaves in the token list: cut as manual, with no word index and a clip
// index of -1. It belongs to clip c1 and source A unless the caller changes that.
TranscriptWord marker(uint n, double start, double end)
{
    TranscriptWord w = tok(n, start, end, CutReason::manual);
    w.text = QStringLiteral("[user cut]");
    w.clipIndex = -1;
    w.wordIndex.reset();
    w.isUserCut = true;
    return w;
}

TranscriptParagraph para(uint n, QList<TranscriptWord> words)
{
    // The source is read before the words are moved into the result; the other way round the list
    // could already be empty. A paragraph without words falls back to source A.
    const QUuid source = words.isEmpty() ? sourceA : words.constFirst().sourceID;
    return TranscriptParagraph{uid(n, 2), source, std::move(words)};
}

// The second source has no URL, which is an allowed state.
QList<SourceFile> twoSources()
{
    return {SourceFile{sourceA, QStringLiteral("a.mov"), 0, QUrl(QStringLiteral("file:///a.mov")), SourceKind::video},
            SourceFile{sourceB, QStringLiteral("b.wav"), 1, std::nullopt, SourceKind::externalAudio}};
}

Transcript single(QList<TranscriptWord> words) { return Transcript(twoSources(), {para(1, std::move(words))}); }

QList<QUuid> ids(const QList<TranscriptParagraph>& ps)
{
    QList<QUuid> out;
    for (const auto& p : ps) out.append(p.id);
    return out;
}

// Every derived view equals that of a fresh build from the same inputs.
void expectDerivedMatchesFreshBuild(const Transcript& t)
{
    // A mutator that updates one derived view and forgets another is caught here. The revision is
    // left out on purpose, because a new build starts again at 1. Whether the build itself is
    // right must come from the tests with written-out values.
    const Transcript fresh(t.sources(), t.paragraphs());
    EXPECT_EQ(t.words(), fresh.words());
    EXPECT_EQ(t.segments(), fresh.segments());
    EXPECT_EQ(t.duration(), fresh.duration());
    EXPECT_EQ(t.cutCount(), fresh.cutCount());
    EXPECT_EQ(t.keptDuration(), fresh.keptDuration());
    EXPECT_EQ(t.keptRanges(), fresh.keptRanges());
    EXPECT_EQ(t.paragraphsShowingCuts(), fresh.paragraphsShowingCuts());
    EXPECT_EQ(t.paragraphsHidingCuts(), fresh.paragraphsHidingCuts());
    EXPECT_EQ(t.locations(), fresh.locations());
    EXPECT_EQ(t.colors(), fresh.colors());
}

} // namespace

TEST(Transcript, SourceKindAndToleranceSourceTexts)
{
    const json::Context context;
    const std::pair<SourceKind, const char*> kinds[] = {{SourceKind::video, "video"},
                                                        {SourceKind::externalAudio, "externalAudio"}};
    for (const auto& [kind, text] : kinds) {
        EXPECT_EQ(json::Codec<SourceKind>::encode(kind, context), QJsonValue(QLatin1String(text)));
        EXPECT_EQ(json::Codec<SourceKind>::decode(QJsonValue(QLatin1String(text)), context), kind);
    }
    const std::pair<ToleranceSource, const char*> tolerances[] = {{ToleranceSource::measured, "measured"},
                                                                  {ToleranceSource::prior, "prior"}};
    for (const auto& [source, text] : tolerances) {
        EXPECT_EQ(json::Codec<ToleranceSource>::encode(source, context), QJsonValue(QLatin1String(text)));
        EXPECT_EQ(json::Codec<ToleranceSource>::decode(QJsonValue(QLatin1String(text)), context), source);
    }
    // Each text is wrong for both enums, by its spelling, its case or a trailing space, so nothing
    // is trimmed or folded.
    for (const char* bad : {"external_audio", "Video", "measured "}) {
        EXPECT_THROW(json::Codec<SourceKind>::decode(QJsonValue(QLatin1String(bad)), context), json::DecodeError);
        EXPECT_THROW(json::Codec<ToleranceSource>::decode(QJsonValue(QLatin1String(bad)), context), json::DecodeError);
    }
}

TEST(Transcript, EmptyTranscriptsHaveNothingDerived)
{
    const Transcript built({}, {});
    const Transcript defaulted;
    // The shared empty instance, a build from empty lists and the default constructor must not be
    // distinguishable, their first revision of 1 included.
    for (const Transcript* t : {&Transcript::empty(), &built, &defaulted}) {
        EXPECT_TRUE(t->words().isEmpty());
        EXPECT_TRUE(t->segments().isEmpty());
        EXPECT_EQ(t->duration(), 0);
        EXPECT_EQ(t->cutCount(), 0);
        EXPECT_EQ(t->keptDuration(), 0);
        EXPECT_TRUE(t->keptRanges().spans.isEmpty());
        EXPECT_TRUE(t->paragraphsShowingCuts().isEmpty());
        EXPECT_TRUE(t->paragraphsHidingCuts().isEmpty());
        EXPECT_TRUE(t->locations().isEmpty());
        EXPECT_EQ(t->revision(), 1);
    }
}

TEST(Transcript, SegmentsAreRunsOfEqualReasonAndSource)
{
    using S = TranscriptSegment;
    const auto silence = CutReason::silence;
    struct Case {
        const char* name;
        QList<TranscriptWord> words;
        QList<S> segments;
    };
    // The segment fields are timeline start and end, local start and end, source, reason, hidden
    // and word-backed. A run breaks on a new reason or source, never on a gap in time. In the
    // first row the last token ends at 2.5, but the segment ends at 3, the largest end in the run.
    const Case cases[] = {
        {"kept run ends at the largest end",
         {tok(1, 0, 1), tok(2, 1, 3), tok(3, 2, 2.5)},
         {S{0, 3, 0, 3, sourceA, {}, false, true}}},
        {"a cut token splits the run",
         {tok(1, 0, 1), tok(2, 1, 2, silence), tok(3, 2, 3)},
         {S{0, 1, 0, 1, sourceA, {}, false, true}, S{1, 2, 1, 2, sourceA, silence, false, true},
          S{2, 3, 2, 3, sourceA, {}, false, true}}},
        {"a source change splits equal reasons",
         {tok(1, 0, 1), fromB(tok(2, 1, 2))},
         {S{0, 1, 0, 1, sourceA, {}, false, true}, S{1, 2, 1, 2, sourceB, {}, false, true}}},
        {"time gaps never split", {tok(1, 0, 1), tok(2, 50, 51)}, {S{0, 51, 0, 51, sourceA, {}, false, true}}},
        {"a pause with a word is word-backed",
         {pause(tok(1, 0, 1)), tok(2, 1, 2)},
         {S{0, 2, 0, 2, sourceA, {}, false, true}}},
        {"pauses and trims only are not word-backed",
         {pause(tok(1, 0, 1)), hidden(tok(2, 1, 2))},
         {S{0, 2, 0, 2, sourceA, {}, false, false}}},
        {"hidden trims only make a hidden segment",
         {hidden(tok(1, 0, 1, silence)), hidden(tok(2, 1, 2, silence))},
         {S{0, 2, 0, 2, sourceA, silence, true, false}}},
        {"one visible token makes the run visible",
         {hidden(tok(1, 0, 1, silence)), tok(2, 1, 2, silence)},
         {S{0, 2, 0, 2, sourceA, silence, false, true}}},
    };
    for (const auto& c : cases) EXPECT_EQ(single(c.words).segments(), c.segments) << c.name;
}

TEST(Transcript, Totals)
{
    const auto silence = CutReason::silence, filler = CutReason::filler;
    struct Case {
        const char* name;
        QList<TranscriptWord> words;
        double duration;
        qint64 cutCount;
        double keptDuration;
    };
    // Cuts are counted by segment, so two filler tokens in a row make one cut. The third row
    // separates the two times: the last token ends at 2, giving a duration of 2, while the kept
    // segment reaches to 5 and gives 5 kept seconds.
    const Case cases[] = {
        {"one cut of many tokens counts once", {tok(1, 0, 1), tok(2, 1, 2, filler), tok(3, 2, 3, filler)}, 3, 1, 1},
        {"hidden cut segments are not counted", {tok(1, 0, 1), hidden(tok(2, 1, 2, silence)), tok(3, 2, 4)}, 4, 0, 3},
        {"duration is the last token's end, not the largest", {tok(1, 0, 5), tok(2, 1, 2)}, 2, 0, 5},
        {"two cut runs count twice", {tok(1, 0, 1, filler), tok(2, 1, 2), tok(3, 2, 3, silence)}, 3, 2, 1},
    };
    for (const auto& c : cases) {
        const Transcript t = single(c.words);
        EXPECT_EQ(t.duration(), c.duration) << c.name;
        EXPECT_EQ(t.cutCount(), c.cutCount) << c.name;
        EXPECT_DOUBLE_EQ(t.keptDuration(), c.keptDuration) << c.name;
    }
}

TEST(Transcript, ParagraphViewsChooseWholeParagraphs)
{
    const auto filler = CutReason::filler;
    // The five paragraphs cover the choices. To show up at all a paragraph needs a token that is
    // not a hidden trim, and to stay when cuts are hidden it needs such a token that is also kept.
    const TranscriptParagraph allCut = para(1, {tok(1, 0, 1, filler), tok(2, 1, 2, filler)});
    const TranscriptParagraph trimsOnly = para(2, {hidden(tok(3, 2, 3, CutReason::silence))});
    const TranscriptParagraph mixed = para(3, {tok(4, 3, 4, filler), tok(5, 4, 5), tok(6, 5, 6, filler)});
    const TranscriptParagraph keptTrimsOnly = para(4, {hidden(tok(7, 6, 7))});
    const TranscriptParagraph none = para(5, {});
    const Transcript t(twoSources(), {allCut, trimsOnly, mixed, keptTrimsOnly, none});

    EXPECT_EQ(ids(t.paragraphsShowingCuts()), (QList<QUuid>{allCut.id, mixed.id}));
    EXPECT_EQ(ids(t.paragraphsHidingCuts()), (QList<QUuid>{mixed.id}));
    // Views copy paragraphs whole, cut tokens included.
    EXPECT_EQ(t.paragraphsHidingCuts().constFirst(), mixed);
}

TEST(Transcript, KeptRangesJoinAcrossShortMachineCutsOnly)
{
    // A span is start, end and the kept time that lies before it. The pause of 0.1 seconds is
    // played through, so one span runs from 0 to 8 and swallows it.
    const Transcript soft = single({tok(1, 0, 5), pause(tok(2, 5, 5.1, CutReason::silence)), tok(3, 5.1, 8)});
    EXPECT_EQ(soft.keptRanges().spans, (QList<KeptRanges::Span>{{0, 8, 0}}));
    // Machine cuts shorter than the tolerance play, a cut word included; the
    // user's own and off-script cuts always separate.
    const struct {
        const char* name;
        TranscriptWord between;
        QList<KeptRanges::Span> expected;
    } cases[] = {
        {"filler word", tok(2, 5, 5.1, CutReason::filler), {{0, 8, 0}}},
        {"retake word", tok(2, 5, 5.1, CutReason::retake), {{0, 8, 0}}},
        {"noise word", tok(2, 5, 5.1, CutReason::noise), {{0, 8, 0}}},
        {"manual pause", pause(tok(2, 5, 5.1, CutReason::manual)), {{0, 5, 0}, {5.1, 8, 5}}},
        {"manual word", tok(2, 5, 5.1, CutReason::manual), {{0, 5, 0}, {5.1, 8, 5}}},
        {"off-script word", tok(2, 5, 5.1, CutReason::offScript), {{0, 5, 0}, {5.1, 8, 5}}},
        {"filler word longer than the tolerance", tok(2, 5, 5.5, CutReason::filler), {{0, 5, 0}, {5.5, 8, 5}}},
    };
    // The last token starts where the middle one ends, so the length of the cut is the only gap. A
    // separating cut gives a second span whose third value is 5, the length of the first.
    for (const auto& c : cases) {
        const double after = c.between.end;
        const Transcript t = single({tok(1, 0, 5), c.between, tok(3, after, 8)});
        EXPECT_EQ(t.keptRanges().spans, c.expected) << c.name;
    }
}

// An in edge moved back over cut words, then two of those words restored:
// the kept time still starts at the moved edge, and so does the segment.
TEST(Transcript, AMovedEdgeReachingBeforeTheTokensAheadKeepsItsMaterial)
{
    Transcript t = single({tok(1, 0, 0.9), tok(2, 1.05, 1.5, CutReason::filler), tok(3, 1.6, 1.9, CutReason::filler),
                           tok(4, 2.0, 2.3, CutReason::filler), tok(5, 2.4, 4)});
    // Pulls the start of token 5 from 2.4 back to 1.1, ahead of the starts of tokens 3 and 4,
    // which still precede it in the list.
    t.setBounds(WordBounds{1.1, 4, 1.1, 4}, uid(5));
    // Tokens 3, 4 and 5 are now one kept run whose first token starts at 1.6. The run must take
    // its smallest start, 1.1, or half a second of kept material would be lost.
    t.setCutReason(std::nullopt, {uid(3), uid(4)});
    // The second span carries 0.9, the kept length of the first. Token 2 remains cut between them.
    EXPECT_EQ(t.keptRanges().spans, (QList<KeptRanges::Span>{{0, 0.9, 0}, {1.1, 4, 0.9}}));
    const TranscriptSegment& last = t.segments().constLast();
    EXPECT_EQ(last.start, 1.1);
    EXPECT_EQ(last.localStart, 1.1);
    expectDerivedMatchesFreshBuild(t);
}

TEST(Transcript, SetCutReasonRebuildsOnlyOnChange)
{
    Transcript t = single({tok(1, 0, 1), tok(2, 1, 2, CutReason::filler), tok(3, 2, 3)});
    ASSERT_EQ(t.revision(), 1);

    // Setting what is already there must not raise the revision, so anything that watches it does
    // no needless work.
    t.setCutReason(CutReason::filler, {uid(2)});
    EXPECT_EQ(t.revision(), 1) << "same reason";
    t.setCutReason(std::nullopt, {uid(1), uid(3)});
    EXPECT_EQ(t.revision(), 1) << "already kept";
    t.setCutReason(CutReason::manual, {uid(99)});
    EXPECT_EQ(t.revision(), 1) << "unknown id";

    // Token 2 already has this reason and id 99 is unknown, so token 1 alone changes. One call
    // raises the revision by one at most, however many ids it names.
    t.setCutReason(CutReason::filler, {uid(1), uid(2), uid(99)});
    EXPECT_EQ(t.revision(), 2) << "one change among several ids";
    EXPECT_EQ(t.word(uid(1))->cutReason, CutReason::filler);
    EXPECT_EQ(t.segments().size(), 2);

    t.setCutReason(std::nullopt, {uid(1), uid(2)});
    EXPECT_EQ(t.revision(), 3) << "restore";
    EXPECT_EQ(t.cutCount(), 0);
    EXPECT_FALSE(t.word(uid(2))->cutReason);
    // The paragraphs and the flat word list both hold the token, so the change has to be visible
    // in both.
    EXPECT_EQ(t.paragraphs().constFirst().words.at(1).cutReason, std::nullopt);
    expectDerivedMatchesFreshBuild(t);
}

TEST(Transcript, SetBoundsMovesOnlyTheAdjustableBounds)
{
    Transcript t = single({tok(1, 0, 1), tok(2, 1, 2), tok(3, 2, 3)});
    t.setBounds(WordBounds{1, 2, 1, 2}, uid(2));
    EXPECT_EQ(t.revision(), 1) << "current bounds";
    t.setBounds(WordBounds{5, 6, 5, 6}, uid(99));
    EXPECT_EQ(t.revision(), 1) << "unknown id";

    // The local times are shifted by 10 from the timeline times, so mixing up the two pairs would
    // show. The new end of 2.5 runs past the start of token 3 at 2: setBounds does not stop at
    // neighbours.
    t.setBounds(WordBounds{1.2, 2.5, 11.2, 12.5}, uid(2));
    EXPECT_EQ(t.revision(), 2);
    const TranscriptWord w = *t.word(uid(2));
    EXPECT_EQ((WordBounds{w.start, w.end, w.localStart, w.localEnd}), (WordBounds{1.2, 2.5, 11.2, 12.5}));
    // The raw times keep the original bounds and survive every move.
    EXPECT_EQ(w.rawStart, 1);
    EXPECT_EQ(w.rawEnd, 2);
    EXPECT_EQ(w.text, QStringLiteral("w2"));
    EXPECT_EQ(t.words().at(1), w);
    expectDerivedMatchesFreshBuild(t);
}

TEST(Transcript, SetWordsPlacesNewTokensBesideTheirNeighbours)
{
    // Clip c1 in two paragraphs, clip c2 in one.
    const QList<TranscriptParagraph> paragraphs{para(1, {tok(1, 0, 1), tok(2, 1, 2)}), para(2, {tok(3, 2, 3)}),
                                                para(3, {fromB(tok(4, 3, 4))})};
    // Lists the token ids of one paragraph, to show where a new token landed.
    const auto words = [](const Transcript& t, qsizetype p) {
        QList<QUuid> out;
        for (const auto& w : t.paragraphs().at(p).words) out.append(w.id);
        return out;
    };

    {
        SCOPED_TRACE("after a known token");
        Transcript t(twoSources(), paragraphs);
        // The new list holds all tokens of the clip, not just the additions. The marker follows
        // token 2 and so joins that token's paragraph, not the one that begins with token 3.
        t.setWords({tok(1, 0, 1), tok(2, 1, 2), marker(50, 2, 2), tok(3, 2, 3)}, QStringLiteral("c1"));
        EXPECT_EQ(words(t, 0), (QList<QUuid>{uid(1), uid(2), uid(50)}));
        EXPECT_EQ(words(t, 1), (QList<QUuid>{uid(3)}));
        EXPECT_EQ(words(t, 2), (QList<QUuid>{uid(4)}));
        EXPECT_EQ(t.revision(), 2);
        // Paragraph 0, third word in it, and third in the whole transcript, counted from 0.
        EXPECT_EQ(t.location(uid(50)), (Transcript::Location{0, 2, 2}));
        expectDerivedMatchesFreshBuild(t);
    }
    {
        SCOPED_TRACE("before the clip's first word");
        Transcript t(twoSources(), paragraphs);
        // Nothing known comes before these two markers, so they go in front of the clip's first
        // word and keep their given order.
        t.setWords({marker(50, 0, 0), marker(51, 0, 0), tok(1, 0, 1), tok(2, 1, 2), tok(3, 2, 3)},
                   QStringLiteral("c1"));
        EXPECT_EQ(words(t, 0), (QList<QUuid>{uid(50), uid(51), uid(1), uid(2)}));
        EXPECT_EQ(words(t, 1), (QList<QUuid>{uid(3)}));
        expectDerivedMatchesFreshBuild(t);
    }
    {
        SCOPED_TRACE("before the first word of a later clip");
        Transcript t(twoSources(), paragraphs);
        // Clip c1 ends right before this one. The marker must open the paragraph of c2 and not
        // trail into the last paragraph of c1.
        t.setWords({fromB(marker(50, 3, 3)), fromB(tok(4, 3, 4))}, QStringLiteral("c2"));
        EXPECT_EQ(words(t, 2), (QList<QUuid>{uid(50), uid(4)}));
        EXPECT_EQ(words(t, 0), (QList<QUuid>{uid(1), uid(2)}));
    }
    {
        SCOPED_TRACE("removing a marker, and emptying a paragraph");
        Transcript t(twoSources(), paragraphs);
        t.setWords({tok(1, 0, 1), marker(50, 1, 1), tok(2, 1, 2), tok(3, 2, 3)}, QStringLiteral("c1"));
        // Leaves out the marker and token 3, which removes both. The paragraph of token 3 remains,
        // with no words.
        t.setWords({tok(1, 0, 1), tok(2, 1, 2)}, QStringLiteral("c1"));
        EXPECT_EQ(words(t, 0), (QList<QUuid>{uid(1), uid(2)}));
        EXPECT_TRUE(words(t, 1).isEmpty());
        EXPECT_FALSE(t.location(uid(50)));
        EXPECT_FALSE(t.location(uid(3)));
        // The emptied paragraph drops out of this view, though it is still in paragraphs().
        EXPECT_EQ(ids(t.paragraphsShowingCuts()), (QList<QUuid>{uid(1, 2), uid(3, 2)}));
        expectDerivedMatchesFreshBuild(t);
    }
    {
        SCOPED_TRACE("tokens known to another clip's paragraph are not placed");
        Transcript t(twoSources(), paragraphs);
        // Token 4 is known, but in a paragraph of c2, so it is neither moved nor doubled. The
        // marker after it has no neighbour within c1 and is left out as well.
        t.setWords({tok(1, 0, 1), tok(2, 1, 2), tok(3, 2, 3), fromB(tok(4, 3, 4)), marker(50, 4, 4)},
                   QStringLiteral("c1"));
        EXPECT_EQ(words(t, 0), (QList<QUuid>{uid(1), uid(2)}));
        EXPECT_EQ(words(t, 2), (QList<QUuid>{uid(4)}));
        EXPECT_FALSE(t.location(uid(50)));
    }
    {
        SCOPED_TRACE("an unchanged list still rebuilds");
        Transcript t(twoSources(), paragraphs);
        // No paragraph belongs to this clip, so the content stays the same. The revision rises all
        // the same, unlike with the other two mutators.
        t.setWords({tok(4, 3, 4)}, QStringLiteral("nope"));
        EXPECT_EQ(t.revision(), 2);
        EXPECT_EQ(t.paragraphs(), paragraphs);
        // Without paragraphs there is nowhere to put a token, and setWords creates none.
        Transcript none;
        none.setWords({tok(1, 0, 1)}, QStringLiteral("c1"));
        EXPECT_EQ(none.revision(), 2);
        EXPECT_TRUE(none.words().isEmpty());
    }
}

TEST(Transcript, ParagraphCoveringATime)
{
    // 0–2, gap, 3–5, 5–7 (shared boundary).
    const QList<TranscriptParagraph> ps{para(1, {tok(1, 0, 1), tok(2, 1, 2)}), para(2, {tok(3, 3, 5)}),
                                        para(3, {tok(4, 5, 7)})};
    struct Case {
        double time;
        std::optional<QUuid> expected;
    };
    // Both ends count as covered, so time 2 is still in the first paragraph. At 5 two paragraphs
    // touch and the later one wins. Times in the gap, outside the range or NaN give none.
    const Case cases[] = {
        {-0.5, std::nullopt}, {0, ps[0].id},
        {1.5, ps[0].id},      {2, ps[0].id},
        {2.5, std::nullopt},  {3, ps[1].id},
        {5, ps[2].id},        {7, ps[2].id},
        {7.01, std::nullopt}, {std::numeric_limits<double>::quiet_NaN(), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(Transcript::paragraph(ps, c.time), c.expected) << c.time;

    EXPECT_EQ(Transcript::paragraph({}, 0), std::nullopt);
    // A paragraph without words acts as if it began and ended at 0, so it covers that single
    // instant.
    const QList<TranscriptParagraph> empty{para(9, {})};
    EXPECT_EQ(Transcript::paragraph(empty, 0), empty[0].id);
    EXPECT_EQ(Transcript::paragraph(empty, -1), std::nullopt);
    EXPECT_EQ(Transcript::paragraph(empty, 0.5), std::nullopt);
}

TEST(Transcript, SourceColours)
{
    constexpr qint64 lowest = std::numeric_limits<qint64>::min();
    constexpr qint64 highest = std::numeric_limits<qint64>::max();
    // Any qint64 is allowed as an index, negative ones too. The palette entry is the magnitude
    // modulo 7, so -13 gives entry 6.
    struct Case {
        qint64 colorIndex;
        std::size_t palette;
    };
    // 2^63 ≡ 1 and 2^63 − 1 ≡ 0 (mod 7).
    const Case cases[] = {{0, 0}, {6, 6}, {7, 0}, {-1, 1}, {-7, 0}, {-13, 6}, {lowest, 1}, {highest, 0}};
    // The lowest qint64 is the hard case, as its magnitude of 2^63 does not fit the type and a
    // plain negation would overflow.
    for (const auto& c : cases) {
        const Transcript t({SourceFile{sourceA, {}, c.colorIndex, {}, SourceKind::video}}, {});
        EXPECT_EQ(t.color(sourceA), Theme::sourcePalette[c.palette]) << c.colorIndex;
    }
    const Transcript t(twoSources(), {});
    // An id that names no source gets a neutral colour instead of an error.
    EXPECT_EQ(t.color(uid(77)), Theme::cardRaised);
    EXPECT_EQ(Theme::cardRaised, (ThemeColor{41, 51, 65}));

    // Two sources with one id: the first wins, as in source(_:).
    const Transcript dup({SourceFile{sourceA, QStringLiteral("first"), 2, {}, SourceKind::video},
                          SourceFile{sourceA, QStringLiteral("second"), 3, {}, SourceKind::video}},
                         {});
    EXPECT_EQ(dup.color(sourceA), Theme::sourcePalette[2]);
    EXPECT_EQ(dup.source(sourceA)->filename, QStringLiteral("first"));
    EXPECT_FALSE(dup.source(sourceB));
}

TEST(Transcript, LookupsSeeTheLaterOfTwoEqualIDs)
{
    // Two tokens with one id, the second at 1 to 2 seconds.
    TranscriptWord twin = tok(2, 1, 2);
    twin.id = uid(1);
    Transcript t = single({tok(1, 0, 1), twin});
    EXPECT_EQ(t.location(uid(1)), (Transcript::Location{0, 1, 1}));
    EXPECT_EQ(t.words().size(), 2);
    // The change goes to the token that the lookup finds, which is the later one. The earlier twin
    // stays kept, and both remain in the word list.
    t.setCutReason(CutReason::manual, {uid(1)});
    EXPECT_FALSE(t.words().at(0).cutReason);
    EXPECT_EQ(t.words().at(1).cutReason, CutReason::manual);
    expectDerivedMatchesFreshBuild(t);
}

TEST(Transcript, EqualityIgnoresHistoryAndCopiesAreIndependent)
{
    Transcript a = single({tok(1, 0, 1), tok(2, 1, 2)});
    Transcript b = a;
    // Edits the copy alone; the original must keep its kept token.
    b.setCutReason(CutReason::filler, {uid(1)});
    EXPECT_FALSE(a.word(uid(1))->cutReason) << "a copy's edit leaks into the original";
    EXPECT_NE(a, b);
    // Brings the content of b back to that of a while its revision has moved on to 3. Equality and
    // hash must look at the content and leave the revision out.
    b.setCutReason(std::nullopt, {uid(1)});
    EXPECT_EQ(b.revision(), 3);
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    EXPECT_EQ(qHash(a, 7), qHash(b, 7));

    // The paragraphs are identical here, so the source list alone makes the two unequal.
    const Transcript otherSources({twoSources().constLast()}, a.paragraphs());
    EXPECT_NE(a, otherSources);
}

TEST(Transcript, RevisionWrapsWithoutOverflow)
{
    constexpr qint64 lowest = std::numeric_limits<qint64>::min();
    constexpr qint64 highest = std::numeric_limits<qint64>::max();
    // These run at compile time, where signed overflow is an error. The step from the highest to
    // the lowest value therefore has to be computed without overflowing a qint64.
    static_assert(Transcript::nextRevision(0) == 1);
    static_assert(Transcript::nextRevision(-1) == 0);
    static_assert(Transcript::nextRevision(highest - 1) == highest);
    static_assert(Transcript::nextRevision(highest) == lowest);
    static_assert(Transcript::nextRevision(lowest) == lowest + 1);
}

// Random edits through the three mutators: after each one the derived state
// equals a fresh build, and the revision rises exactly when the content
// changed (setWords always rebuilds).
TEST(Transcript, RandomEditsKeepDerivedStateExact)
{
    // All choices of reason, with none for a kept token. Every edit below draws from these or from
    // reasons already present.
    const std::optional<CutReason> reasons[] = {std::nullopt,      CutReason::silence, CutReason::filler,
                                                CutReason::retake, CutReason::noise,   CutReason::offScript,
                                                CutReason::manual};
    const QString clips[] = {QStringLiteral("c1"), QStringLiteral("c2"), QStringLiteral("c3")};

    for (unsigned seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE(seed);
        // A fixed seed repeats the same edits on each run with the same toolchain, and the traces
        // name the seed and the step that failed.
        std::mt19937 rng(seed);
        // Gives 0 to n - 1, so n must be at least 1; the callers check for empty lists first.
        auto pick = [&](int n) { return int(std::uniform_int_distribution<int>(0, n - 1)(rng)); };
        auto chance = [&](int percent) { return pick(100) < percent; };
        // Shared by paragraphs, tokens and markers. A round uses at most 108 ids for the build (3
        // clips of 4 paragraphs with 8 tokens each) and 150 for markers, so ids from 100000 up are
        // sure to be unknown.
        uint nextID = 1;

        // Clips one after another, each in a few paragraphs of one source.
        QList<SourceFile> sources;
        QList<TranscriptParagraph> paragraphs;
        double time = 0;
        for (int c = 0; c < 3; ++c) {
            const QUuid source = uid(uint(c + 1), 9);
            // The colour index runs from -10 to 9, which brings in negative values.
            sources.append(SourceFile{source, clips[c], qint64(pick(20)) - 10, {}, SourceKind::video});
            for (int p = 0, np = 1 + pick(4); p < np; ++p) {
                TranscriptParagraph para{uid(nextID++, 2), source, {}};
                for (int w = 0, nw = 1 + pick(8); w < nw; ++w) {
                    // Lengths run from 0.05 to 0.5 seconds, so some machine cuts are short enough
                    // to be played through and others separate the kept ranges.
                    TranscriptWord t = tok(nextID++, time, time + 0.05 * (1 + pick(10)), reasons[pick(7)]);
                    t.sourceID = source;
                    t.clipID = clips[c];
                    t.isPauseToken = chance(15);
                    // A token is never both a pause and a hidden trim here.
                    t.isHiddenTrim = !t.isPauseToken && chance(15);
                    time = t.end + (chance(30) ? 0.1 : 0);
                    para.words.append(t);
                }
                paragraphs.append(para);
            }
        }
        Transcript t(sources, paragraphs);
        expectDerivedMatchesFreshBuild(t);

        for (int step = 0; step < 150; ++step) {
            SCOPED_TRACE(step);
            // Copies taken before the edit. The flat list supplies ids to choose from, and the
            // paragraphs decide afterwards whether anything changed.
            const QList<TranscriptWord> all = t.words();
            const QList<TranscriptParagraph> before = t.paragraphs();
            const qint64 revision = t.revision();
            const int op = pick(3);
            if (op == 0) {
                // Up to three ids, about one in ten of them unknown. An empty set is possible too
                // and must do nothing.
                QSet<QUuid> set;
                for (int i = 0, n = pick(4); i < n; ++i)
                    set.insert(all.isEmpty() || chance(10) ? uid(100000 + uint(pick(5)))
                                                           : all.at(pick(int(all.size()))).id);
                // Often a reason some token already has, so no-ops happen.
                const auto reason = !set.isEmpty() && !all.isEmpty() && chance(40)
                                        ? all.at(pick(int(all.size()))).cutReason
                                        : reasons[pick(7)];
                t.setCutReason(reason, set);
                // The expectation follows from the outcome: the revision must have risen by one if
                // the paragraphs differ, and must be the same if they do not.
                EXPECT_EQ(t.revision(), t.paragraphs() == before ? revision : revision + 1);
            } else if (op == 1) {
                const QUuid id = all.isEmpty() || chance(10) ? uid(100000) : all.at(pick(int(all.size()))).id;
                const auto current = t.word(id);
                WordBounds b = current
                                   ? WordBounds{current->start, current->end, current->localStart, current->localEnd}
                                   : WordBounds{};
                // In the other cases the current bounds are set again, which must not count as a
                // change.
                if (chance(70)) {
                    // Moves each bound by up to 0.05 seconds either way. A token can end up
                    // overlapping its neighbours or even reversed, and the derived state must
                    // still match.
                    b.start += 0.01 * (pick(11) - 5);
                    b.end += 0.01 * (pick(11) - 5);
                    b.localStart = b.start;
                    b.localEnd = b.end;
                }
                t.setBounds(b, id);
                EXPECT_EQ(t.revision(), t.paragraphs() == before ? revision : revision + 1);
                // An unknown id has no token to look at afterwards.
                if (current) {
                    EXPECT_EQ(t.word(id)->rawStart, current->rawStart);
                    EXPECT_EQ(t.word(id)->rawEnd, current->rawEnd);
                }
            } else {
                // A clip's tokens with one cut marker added or one token removed.
                const QString clip = clips[pick(3)];
                // Collected from the flat list and so in transcript order, as setWords expects. If
                // the clip has run out of tokens the list stays empty and is passed on as it is.
                QList<TranscriptWord> tokens;
                for (const auto& w : all)
                    if (w.clipID == clip) tokens.append(w);
                if (!tokens.isEmpty() && chance(40)) {
                    tokens.removeAt(pick(int(tokens.size())));
                } else if (!tokens.isEmpty()) {
                    // The extra 1 allows a place after the last token; place 0 tests the case with
                    // no known token ahead.
                    const int at = pick(int(tokens.size()) + 1);
                    TranscriptWord m = marker(nextID++, 0, 0);
                    // marker() names clip c1 and source A, so both are set to those of the chosen
                    // clip. Otherwise the filter below would miss the new token.
                    m.clipID = clip;
                    m.sourceID = tokens.constFirst().sourceID;
                    tokens.insert(at, m);
                }
                t.setWords(tokens, clip);
                // Even an empty list for a clip without tokens counts as a rebuild.
                EXPECT_EQ(t.revision(), revision + 1);
                // The clip now holds exactly the given tokens, in order.
                QList<TranscriptWord> now;
                for (const auto& w : t.words())
                    if (w.clipID == clip) now.append(w);
                EXPECT_EQ(now, tokens);
            }
            expectDerivedMatchesFreshBuild(t);
            // Every location points at its token.
            for (auto it = t.locations().constBegin(); it != t.locations().constEnd(); ++it) {
                const auto& l = it.value();
                // These two are assertions because the next lines index with the values, and at()
                // must not be called out of range.
                ASSERT_LT(l.paragraph, t.paragraphs().size());
                ASSERT_LT(l.word, t.paragraphs().at(l.paragraph).words.size());
                EXPECT_EQ(t.paragraphs().at(l.paragraph).words.at(l.word).id, it.key());
                // The order is the position in the flat list, so both ways to reach a token must
                // end at the same id.
                EXPECT_EQ(t.words().at(l.order).id, it.key());
            }
            // After a first mismatch the later steps would only repeat it, so the test ends with
            // the step that caused it.
            if (HasFailure()) return;
        }
    }
}
