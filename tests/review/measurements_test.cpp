/*
 * Covers the measurement document from three sides: how a decode check turns into a loss ratio and
 * a verdict, how float series are packed into base64 text, and which JSON is written and accepted.
 * The integrity and series tests build values straight from numbers in memory. The document tests
 * start from plainClip() and pass through M::encoder and M::decoder, first against exact text and
 * then with altered copies of good output. No media file is opened, so the paths in the clips are
 * only text.
 */
#include "review/measurements.h"

#include <QtEndian>

#include <gtest/gtest.h>

using namespace kavri;
using M = Measurements;

namespace {

// Sets just the clip's own facts and leaves the optional measurements unset. The role keeps its
// default, which the expected JSON shows as "a_roll".
M::Clip plainClip()
{
    M::Clip c;
    c.clip.clipID = QStringLiteral("0123456789abcdef");
    c.clip.filename = QStringLiteral("a.mov");
    c.clip.path = QStringLiteral("/footage/a.mov");
    c.clip.state = ProjectFileState::ok;
    return c;
}

} // namespace

TEST(MeasurementsIntegrity, LossRatioAndVerdict)
{
    struct Case {
        qint64 decoded, expected, errorLines;
        double ratio;
        const char* verdict;
    };
    // The rows sit on both sides of each limit. With 100 frames expected, 95 decoded is a loss of
    // 5 / 100 = 0.05 and still a warning, while 94 gives 0.06 and is damaged. The error lines
    // matter on their own too: 51 of them make a warning even at a ratio of 0.
    const Case cases[] = {
        {0, 0, 51, 0, "warning"},                                     // nothing expected: only the error lines count
        {0, 0, 50, 0, "clean"},         {120, 100, 0, 0, "clean"},    // more decoded than expected never goes negative
        {95, 100, 0, 0.05, "warning"},                                // exactly 5 % is not yet damaged
        {94, 100, 0, 0.06, "damaged"},  {99, 100, 50, 0.01, "clean"}, // exactly 1 % with 50 lines is clean
        {99, 100, 51, 0.01, "warning"}, {98, 100, 0, 0.02, "warning"},
    };
    for (const Case& c : cases) {
        FFmpegRunner::DecodeIntegrity check{c.decoded, c.expected, c.errorLines, std::nullopt};
        const M::Integrity i(check);
        // Ratios such as 0.01 have no exact binary form, so the compare leaves a tiny margin, far
        // below the steps between the rows.
        EXPECT_NEAR(i.frameLossRatio, c.ratio, 1e-12) << c.decoded << "/" << c.expected;
        EXPECT_EQ(i.verdict, QString::fromLatin1(c.verdict)) << c.decoded << "/" << c.expected << " " << c.errorLines;
        EXPECT_EQ(i.version, QStringLiteral("media-integrity/2"));
    }
    // The fourth value of the decode check comes through as sampledS; the rows above leave it
    // unset.
    EXPECT_EQ(M::Integrity(FFmpegRunner::DecodeIntegrity{10, 10, 0, 60.0}).sampledS, 60.0);
}

TEST(MeasurementsData, LittleEndianFloatsInBase64)
{
    struct Case {
        std::vector<float> values;
        QByteArray raw;
    };
    // 1.0f is 0x3F800000 in IEEE 754, so with the lowest byte first it is stored as 00 00 80 3f.
    const Case cases[] = {
        {{}, {}},
        {{1.0f}, QByteArray::fromHex("0000803f")},
        {{1.0f, -2.0f, 0.5f}, QByteArray::fromHex("0000803f000000c00000003f")},
    };
    for (const Case& c : cases) {
        const auto e = M::Envelope::of(c.values);
        EXPECT_EQ(e.frames, qint64(c.values.size()));
        // One float is 4 bytes and its text ends in "==", while three floats are 12 bytes and need
        // no padding, so both forms are covered.
        EXPECT_EQ(e.data.base64, c.raw.toBase64()) << "standard alphabet, padded, one line";
        EXPECT_EQ(e.data.bytes(), c.raw);
        EXPECT_EQ(e.data.bytes()->size(), 4 * e.frames);
        // The rate belongs to the envelope itself: of() is given only the values. Motion::of()
        // below takes its frame rate from the caller instead.
        EXPECT_EQ(e.rateHz, 200);
    }
    EXPECT_EQ(M::Envelope::of({}).data.base64, QByteArray()) << "no values: the empty text";
    const auto m = M::Motion::of({3.5f, 0.0f}, 25);
    EXPECT_EQ(m.frames, 2);
    EXPECT_EQ(m.fps, 25);
    EXPECT_EQ(m.version, QStringLiteral("motion-envelope/1"));
}

TEST(MeasurementsDocument, SortedKeysAndAbsentFieldsLeftOut)
{
    M doc;
    doc.jobType = M::JobType::process;
    doc.projectID = QStringLiteral("3C2B1A09-8F7E-4D6C-9B5A-493827160544");
    // The second clip adds optional fields to the same base, so the two entries differ only by
    // what was set here.
    M::Clip full = plainClip();
    full.sizeBytes = 1234;
    full.audioName = QStringLiteral("0123456789abcdef.m4a");
    full.creationTime = QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9), Qt::UTC);
    full.envelope = M::Envelope::of({1.0f, 1.0f, 1.0f});
    full.silences =
        M::Silences{QStringLiteral("silencedetect/1"), -35, 0.2, M::Silences::Source::external, {{1.5, 2.5}}};
    doc.clips = {plainClip(), full};

    // Compared byte for byte, including the indent of four spaces, the sorted keys and the newline
    // after the last brace. The three floats of 1.0 become 12 bytes and so 16 characters, and the
    // "/" at their end also shows the standard base64 alphabet.
    const QByteArray expected = R"({
    "clips": [
        {
            "clip": {
                "clip_id": "0123456789abcdef",
                "filename": "a.mov",
                "path": "/footage/a.mov",
                "role": "a_roll",
                "state": "ok"
            }
        },
        {
            "audio_name": "0123456789abcdef.m4a",
            "clip": {
                "clip_id": "0123456789abcdef",
                "filename": "a.mov",
                "path": "/footage/a.mov",
                "role": "a_roll",
                "state": "ok"
            },
            "creation_time": "2024-05-06T07:08:09Z",
            "envelope": {
                "data": "AACAPwAAgD8AAIA/",
                "frames": 3,
                "rate_hz": 200
            },
            "silences": {
                "intervals": [
                    {
                        "end_s": 2.5,
                        "start_s": 1.5
                    }
                ],
                "min_duration_s": 0.2,
                "noise_db": -35,
                "source": "external",
                "version": "silencedetect/1"
            },
            "size_bytes": 1234
        }
    ],
    "job_type": "process",
    "project_id": "3C2B1A09-8F7E-4D6C-9B5A-493827160544",
    "schema": "measurements/3"
}
)";
    const QByteArray written = M::encoder.encode(doc);
    EXPECT_EQ(written.toStdString(), expected.toStdString());
    // Reading the text back must also leave the omitted fields unset, or the two documents would
    // differ.
    EXPECT_EQ(M::decoder.decode<M>(written), doc);
}

TEST(MeasurementsDocument, DecodingIsStrictOnlyWhereItMatters)
{
    M doc;
    doc.jobType = M::JobType::ingest;
    M::Clip c = plainClip();
    // The interval list stays empty; the silences are here so that the text holds a source for a
    // row below to replace.
    c.silences = M::Silences{QStringLiteral("silencedetect/1"), -35, 0.2, M::Silences::Source::clip, {}};
    doc.clips = {c};
    // Each row alters its own copy of these bytes, so a refusal can come only from that one
    // replacement.
    const QByteArray good = M::encoder.encode(doc);

    struct Case {
        const char* what;
        QByteArray from, to;
        bool decodes;
    };
    // The search texts follow the encoder's layout, with one space after the colon. The schema has
    // to be a text but its value is not compared, so "measurements/9" passes and null does not.
    // Job type and silence source must be known values.
    const Case cases[] = {
        {"as written", {}, {}, true},
        {"an unknown key", "\"job_type\"", "\"extra\": 1, \"job_type\"", true},
        {"another schema text", "measurements/3", "measurements/9", true},
        {"an unknown job type", "\"ingest\"", "\"review\"", false},
        {"an unknown silence source", "\"source\": \"clip\"", "\"source\": \"mic\"", false},
        {"a missing schema", "\"schema\": \"measurements/3\"", "\"schema\": null", false},
    };
    for (const Case& k : cases) {
        QByteArray bytes = good;
        if (!k.from.isEmpty()) {
            // If the layout changed and the search text no longer occurred, the bytes would stay
            // as they were and the rows that expect success would pass without testing a thing.
            ASSERT_TRUE(bytes.contains(k.from)) << k.what;
            bytes.replace(k.from, k.to);
        }
        bool decoded = true;
        try {
            M::decoder.decode<M>(bytes);
        } catch (const json::DecodeError&) {
            decoded = false;
        }
        EXPECT_EQ(decoded, k.decodes) << k.what;
    }
}
