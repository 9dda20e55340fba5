/*
 * Checks how ClipReorder normalizes a requested clip order, reads the current order from a
 * transcript, and lays clips out again on the timeline. The make helper turns short paragraph and
 * media lists into a matching transcript and ReviewMedia. Those go through ClipReorder::apply,
 * which gives an empty result when there is nothing to do, or else a new transcript, new media and
 * a shift per clip. The table tests then compare these outputs with the input and with each other,
 * so words, media and sources have to move together.
 */
#include "review/clip_reorder.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <map>

using namespace kavri;
using kavri::test::s;

namespace {

std::vector<QString> ids(std::initializer_list<const char*> list)
{
    std::vector<QString> out;
    for (const char* x : list) out.push_back(s(x));
    return out;
}

// A version 5 UUID depends on the name alone, so tests can work out a clip's source id again
// instead of carrying it out of make.
QUuid sourceOf(const QString& clip) { return QUuid::createUuidV5(QUuid(), clip); }

// One paragraph of a clip whose origin (timeline start of its clip second 0)
// is `origin`, with words at the given clip seconds.
struct Para {
    const char* clip;
    double origin;
    std::vector<std::pair<double, double>> words;
};

struct Review {
    Transcript transcript;
    ReviewMedia media;
};

// Media clips given as clip id and duration; the external recording is a
// source no clip names.
Review make(const std::vector<Para>& paras, const std::vector<std::pair<const char*, double>>& mediaClips)
{
    Review r;
    QList<SourceFile> sources;
    const QUuid external = QUuid::createUuidV5(QUuid(), s("external"));
    // The external recording is put first in the source list here, while a reordered transcript
    // must have it last. A result that merely kept the old list would therefore be noticed.
    sources.append(SourceFile{external, s("mic.wav"), 0, std::nullopt, SourceKind::externalAudio});
    QList<TranscriptParagraph> paragraphs;
    qint64 n = 0;
    for (const auto& p : paras) {
        const QString clip = s(p.clip);
        // A clip may have several paragraphs, as A has in SplitClipJoins, but gets one source,
        // added when it first appears. The external entry already holds index 0, so the first clip
        // gets sources.size() = 1.
        if (std::none_of(sources.begin(), sources.end(), [&](const SourceFile& f) { return f.id == sourceOf(clip); }))
            sources.append(SourceFile{sourceOf(clip), clip, sources.size(), std::nullopt, SourceKind::video});
        TranscriptParagraph para{QUuid::createUuid(), sourceOf(clip), {}};
        for (const auto& [a, b] : p.words) {
            TranscriptWord w;
            w.id = QUuid::createUuid();
            w.localStart = w.rawStart = a;
            w.localEnd = w.rawEnd = b;
            // Timeline time is origin plus clip time, so start - localStart gives the origin back.
            // The media check in LaysTheClipsOutAnew relies on this.
            w.start = p.origin + a;
            w.end = p.origin + b;
            w.sourceID = sourceOf(clip);
            w.clipID = clip;
            // The counter runs on across clips and does not restart at 0 for a new one.
            w.clipIndex = n++;
            para.words.append(w);
        }
        paragraphs.append(para);
    }
    r.transcript = Transcript(sources, paragraphs);
    // Media are laid end to end from 0, whatever origins the paragraphs have. In GapTravels B's
    // media therefore starts at 10 while its words have origin 12, and the expected result follows
    // the words.
    double t = 0;
    for (const auto& [clip, duration] : mediaClips) {
        r.media.clips.append(ReviewMedia::Clip{sourceOf(s(clip)), s(clip), QUrl::fromLocalFile(s("/m/") + s(clip)),
                                               duration, t, std::nullopt});
        t += duration;
    }
    r.media.externalURL = QUrl::fromLocalFile(s("/m/mic.wav"));
    r.media.externalSourceID = external;
    return r;
}

TEST(ClipReorderTest, Normalized)
{
    struct Case {
        std::vector<QString> requested, current, expected;
    };
    // Unknown ids and repeats are dropped, then current clips that were not requested follow in
    // their current order. For B, X, B over A, B, C: B stays, X and the second B go, A and C are
    // appended, giving B, A, C.
    const Case cases[] = {
        {ids({"C", "A"}), ids({"A", "B", "C"}), ids({"C", "A", "B"})},
        {ids({"A", "A", "B"}), ids({"B", "A"}), ids({"A", "B"})},
        {ids({"X", "Y"}), ids({"A", "B"}), ids({"A", "B"})},
        {{}, ids({"A", "B"}), ids({"A", "B"})},
        {ids({"B", "X", "B"}), ids({"A", "B", "C"}), ids({"B", "A", "C"})},
    };
    for (const auto& c : cases) EXPECT_EQ(ClipReorder::normalized(c.requested, c.current), c.expected);
}

TEST(ClipReorderTest, OrderAndSourcesSkipEmptyParagraphs)
{
    // A has two paragraphs around B, so the order must list it once, at its first appearance.
    auto r = make({{"A", 0, {{0, 1}}}, {"B", 1, {{0, 1}}}, {"A", 2, {{1, 2}}}}, {});
    auto paragraphs = r.transcript.paragraphs();
    paragraphs.insert(1, TranscriptParagraph{QUuid::createUuid(), QUuid(), {}});
    const Transcript t(r.transcript.sources(), paragraphs);
    EXPECT_EQ(ClipReorder::order(t), ids({"A", "B"}));
    const auto src = ClipReorder::sourceIDs(t);
    EXPECT_EQ(src.size(), 2);
    EXPECT_EQ(src.value(s("B")), sourceOf(s("B")));
    // ... but such a paragraph stops every reorder.
    EXPECT_FALSE(ClipReorder::apply(ids({"B", "A"}), t, r.media));
}

TEST(ClipReorderTest, NothingToDo)
{
    const auto two = make({{"A", 0, {{0, 10}}}, {"B", 10, {{0, 5}}}}, {{"A", 10}, {"B", 5}});
    const auto one = make({{"A", 0, {{0, 10}}}}, {{"A", 10}});
    const auto extraMedia = make({{"A", 0, {{0, 10}}}, {"B", 10, {{0, 5}}}}, {{"A", 10}, {"B", 5}, {"C", 2}});
    struct Case {
        const char* name;
        std::vector<QString> requested;
        // A reference, so the reviews built above must outlive the table.
        const Review& review;
    };
    // A request is judged after normalizing: X alone falls back to A, B, and B, A with a single
    // clip leaves just A, so neither changes anything. In the last case the swap would be a real
    // change, but C has media and no words, and apply must refuse.
    const Case cases[] = {
        {"SameOrder", ids({"A", "B"}), two},
        {"OnlyUnknownIds", ids({"X"}), two},
        {"Empty", {}, two},
        {"OneClip", ids({"B", "A"}), one},
        {"MediaClipWithoutWords", ids({"B", "A"}), extraMedia},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(ClipReorder::apply(c.requested, c.review.transcript, c.review.media)) << c.name;
}

TEST(ClipReorderTest, LaysTheClipsOutAnew)
{
    struct Case {
        const char* name;
        Review review;
        std::vector<QString> requested;
        std::vector<QString> order;      // clips of the result
        std::map<QString, double> shift; // per clip
    };
    // A shift is the clip's new origin minus its old one. A clip's length runs to the next clip's
    // origin, not below 0; the last clip uses its media duration. In NewFirstClipAtZero the old
    // layout began at 2, but B goes to 0 (0 - 5 = -5), lasts 1, and puts A at 1 (1 - 2 = -1).
    const Case cases[] = {
        // Lengths A 10 (to B's origin), B 5 (its media): B at 0, A at 5.
        {"WorkedExample",
         make({{"A", 0, {{0, 4}, {4, 10}}}, {"B", 10, {{2, 2.5}}}}, {{"A", 10}, {"B", 5}}),
         ids({"B", "A"}),
         ids({"B", "A"}),
         {{s("A"), 5.0}, {s("B"), -10.0}}},
        // The 2 s gap after A travels with A.
        {"GapTravels",
         make({{"A", 0, {{0, 10}}}, {"B", 12, {{0, 8}}}, {"C", 20, {{0, 3}}}}, {{"A", 10}, {"B", 8}, {"C", 3}}),
         ids({"B", "A"}),
         ids({"B", "A", "C"}),
         {{s("A"), 8.0}, {s("B"), -12.0}, {s("C"), 0.0}}},
        // B starts before A: A's length is 0.
        {"Overlap",
         make({{"A", 5, {{0, 2}}}, {"B", 3, {{0, 4}}}}, {{"A", 2}, {"B", 4}}),
         ids({"B", "A"}),
         ids({"B", "A"}),
         {{s("A"), -1.0}, {s("B"), -3.0}}},
        {"NewFirstClipAtZero",
         make({{"A", 2, {{0, 3}}}, {"B", 5, {{0, 1}}}}, {{"A", 3}, {"B", 1}}),
         ids({"B", "A"}),
         ids({"B", "A"}),
         {{s("A"), -1.0}, {s("B"), -5.0}}},
        // Two paragraphs of A around one of B end up together.
        {"SplitClipJoins",
         make({{"A", 0, {{0, 2}}}, {"B", 6, {{0, 3}}}, {"A", 0, {{3, 5}}}}, {{"A", 6}, {"B", 3}}),
         ids({"B"}),
         ids({"B", "A"}),
         {{s("A"), 3.0}, {s("B"), -6.0}}},
        // The last clip has no media: its words give its length (3.5).
        {"LastClipWithoutMedia",
         make({{"A", 0, {{0, 9}}}, {"B", 10, {{0.5, 3.5}}}}, {{"A", 10}}),
         ids({"B", "A"}),
         ids({"B", "A"}),
         {{s("A"), 3.5}, {s("B"), -10.0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = ClipReorder::apply(c.requested, c.review.transcript, c.review.media);
        // Must stop the test here on failure, because the lines below dereference the result.
        ASSERT_TRUE(result);
        EXPECT_EQ(ClipReorder::order(result->transcript), c.order);
        // value() returns 0 for a missing clip, which would pass for the unmoved C in GapTravels.
        // Comparing the counts as well shows that such a clip still needs its own entry.
        ASSERT_EQ(std::size_t(result->shifts.size()), c.shift.size());
        for (const auto& [clip, shift] : c.shift)
            EXPECT_DOUBLE_EQ(result->shifts.value(clip), shift) << clip.toStdString();

        // Every word moved by its clip's shift on the timeline only.
        QHash<QUuid, TranscriptWord> before;
        for (const auto& w : c.review.transcript.words()) before.insert(w.id, w);
        ASSERT_EQ(result->transcript.words().size(), before.size());
        for (const auto& w : result->transcript.words()) {
            const auto& old = before.value(w.id);
            const double shift = c.shift.at(w.clipID);
            EXPECT_DOUBLE_EQ(w.start, old.start + shift);
            EXPECT_DOUBLE_EQ(w.end, old.end + shift);
            // With the two timeline fields put back, one comparison covers the other fields that
            // word equality looks at, such as clip times and clipIndex.
            auto same = w;
            same.start = old.start;
            same.end = old.end;
            EXPECT_EQ(same, old);
        }
        // Media follow the new order at the new starts; the external
        // recording stays.
        QHash<QString, double> oldStart;
        for (const auto& m : c.review.media.clips) oldStart.insert(m.clipID, m.timelineStartS);
        EXPECT_EQ(result->media.clips.size(), c.review.media.clips.size());
        for (const auto& m : result->media.clips) {
            // Dereferencing without a check works because each media clip in the table also has
            // words. Taking the first word's start less its clip time gives the clip's new origin,
            // so media and words are held to the same layout.
            const auto& firstWord = *std::find_if(result->transcript.words().begin(), result->transcript.words().end(),
                                                  [&](const TranscriptWord& w) { return w.clipID == m.clipID; });
            EXPECT_DOUBLE_EQ(m.timelineStartS, firstWord.start - firstWord.localStart) << m.clipID.toStdString();
        }
        EXPECT_EQ(result->media.externalURL, c.review.media.externalURL);
        EXPECT_EQ(result->media.externalSourceID, c.review.media.externalSourceID);
        // Sources: the clips' in the new order, then the external one.
        QList<QUuid> sources;
        for (const auto& f : result->transcript.sources()) sources.append(f.id);
        QList<QUuid> expected;
        for (const auto& clip : c.order) expected.append(sourceOf(clip));
        expected.append(*c.review.media.externalSourceID);
        EXPECT_EQ(sources, expected);
    }
}

TEST(ClipReorderTest, WorkedExampleWordAndMedia)
{
    // B's only word sits at 12 to 12.5 on the timeline and moves by -10. A must start at 5, the
    // end of B's media, and not at 2.5 where B's last word ends.
    const auto r = make({{"A", 0, {{0, 10}}}, {"B", 10, {{2, 2.5}}}}, {{"A", 10}, {"B", 5}});
    const auto result = ClipReorder::apply(ids({"B", "A"}), r.transcript, r.media);
    ASSERT_TRUE(result);
    const auto& first = result->transcript.words().front();
    EXPECT_EQ(first.clipID, s("B"));
    EXPECT_DOUBLE_EQ(first.start, 2.0);
    EXPECT_DOUBLE_EQ(first.end, 2.5);
    // Asserted before the indexing below, which needs both entries to exist.
    ASSERT_EQ(result->media.clips.size(), 2);
    EXPECT_EQ(result->media.clips[0].clipID, s("B"));
    EXPECT_DOUBLE_EQ(result->media.clips[0].timelineStartS, 0.0);
    EXPECT_EQ(result->media.clips[1].clipID, s("A"));
    EXPECT_DOUBLE_EQ(result->media.clips[1].timelineStartS, 5.0);
}

} // namespace
