/*
 * Checks the reading and lookup of C1Transcript documents, along with AudioEvent equality and the
 * clamping of WordIndexRange. A helper wraps a clip list in the required document keys, so each
 * test spells out its clips alone. The lookup, the word counts and the clamped ranges belong
 * together: a range is valid only against the count of the clip that the lookup returns.
 */
#include "model/transcript_document.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

using namespace kavri;

namespace {

// The argument is pasted in as raw JSON and must be a complete array.
QByteArray transcriptDocument(const char* clips)
{
    return QByteArray(R"({"schema_version": 7, "project_id": "P", "created_at": "2026-03-01T10:00:00Z",
                          "extraction": {"signals": {}}, "clips": )")
           + clips + "}";
}

} // namespace

TEST(TranscriptDocument, OptionalClipFieldsMissingOrNull)
{
    const auto bare = C1Transcript::decoder.decode<C1Transcript>(
        transcriptDocument(R"([{"clip_id": "a", "filename": "a.mov", "words": [], "audio_source": "camera"}])"));
    // The same clip, with the four optional keys present but null. Missing and null must give
    // equal documents.
    const auto nulls = C1Transcript::decoder.decode<C1Transcript>(transcriptDocument(
        R"([{"clip_id": "a", "filename": "a.mov", "words": [], "audio_source": "camera",
             "language": null, "note": null, "audio_events": null, "transcription": null}])"));
    ASSERT_EQ(bare.clips.size(), 1u);
    const auto& c = bare.clips[0];
    EXPECT_FALSE(c.language || c.note || c.audioEvents || c.transcription);
    EXPECT_EQ(c.audioSource, C1Transcript::AudioSource::camera);
    EXPECT_EQ(bare, nulls);
    // Any version is read.
    EXPECT_EQ(bare.schemaVersion, 7);
}

TEST(TranscriptDocument, LookupAndWordCountsTakeTheFirstClip)
{
    // Two clips share the id "a", with two words in the first and one in the second. The filenames
    // 1 to 3 show which clip a lookup returned.
    const auto t = C1Transcript::decoder.decode<C1Transcript>(transcriptDocument(R"([
        {"clip_id": "a", "filename": "1", "audio_source": "none", "words": [
            {"text": "hi", "start": 0, "end": 0.5, "is_filler": false},
            {"text": "there", "start": 0.5, "end": 1, "is_filler": false}]},
        {"clip_id": "empty", "filename": "2", "audio_source": "none", "words": []},
        {"clip_id": "a", "filename": "3", "audio_source": "none", "words": [
            {"text": "x", "start": 0, "end": 0.5, "is_filler": false}]}
    ])"));
    ASSERT_TRUE(t.clip(QStringLiteral("a")));
    EXPECT_EQ(t.clip(QStringLiteral("a"))->filename, QStringLiteral("1"));
    // Ids are compared with case, and a miss is a null pointer.
    EXPECT_EQ(t.clip(QStringLiteral("A")), nullptr);
    // The count of a repeated id is that of the clip a lookup finds, so its
    // words can be indexed with it.
    const auto counts = t.wordCounts();
    EXPECT_EQ(counts.value(QStringLiteral("a")), 2);
    // The fallback of -1 tells a clip that is listed with no words from one that is not listed at
    // all.
    EXPECT_EQ(counts.value(QStringLiteral("empty"), -1), 0);
    EXPECT_EQ(counts.size(), 2);
}

TEST(TranscriptDocument, AudioEventEqualityAndHash)
{
    const AudioEvent a{QStringLiteral("laughter"), 0.0, 1.5};
    // Zero and negative zero compare equal but differ in their bits. Hashing the raw bits would
    // therefore give equal events different hashes and break lookups in a QHash or QSet.
    const AudioEvent negativeZero{QStringLiteral("laughter"), -0.0, 1.5};
    EXPECT_EQ(a, negativeZero);
    EXPECT_EQ(qHash(a, 7), qHash(negativeZero, 7));
    EXPECT_NE(a, (AudioEvent{QStringLiteral("laughter"), 0.0, 1.25}));
    EXPECT_NE(a, (AudioEvent{QStringLiteral("cough"), 0.0, 1.5}));
}

TEST(WordIndexRange, ClampedToTheClip)
{
    struct Case {
        qint64 start, end, count;
        WordIndexRange expected;
    };
    // The start is clamped into 0..count first, then the end may not fall below it: 6..2 of 10
    // gives 6..6. A negative count acts as 0. In the last row end minus start does not fit a
    // qint64, so the clamping must not depend on that difference.
    const Case cases[] = {
        {3, 5, 10, {3, 5}},     {3, 3, 10, {3, 3}},
        {-2, 4, 10, {0, 4}},    {8, 15, 10, {8, 10}},
        {12, 15, 10, {10, 10}}, {6, 2, 10, {6, 6}},
        {-5, -1, 10, {0, 0}},   {0, 3, 0, {0, 0}},
        {2, 4, -1, {0, 0}},     {std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max(), 4, {0, 4}},
    };
    for (const auto& c : cases) {
        const auto r = WordIndexRange::clamped(c.start, c.end, c.count);
        EXPECT_EQ(r, c.expected) << c.start << ".." << c.end << " of " << c.count;
        // These three rules hold whatever the input, so a caller can index the clip's words from
        // start up to end without further checks.
        EXPECT_GE(r.start, 0);
        EXPECT_LE(r.end, std::max<qint64>(c.count, 0));
        EXPECT_LE(r.start, r.end);
    }
    // A range built directly may be reversed. Its size is then 0 and not -4.
    EXPECT_EQ((WordIndexRange{6, 2}).size(), 0);
    EXPECT_TRUE((WordIndexRange{6, 2}).isEmpty());
}
