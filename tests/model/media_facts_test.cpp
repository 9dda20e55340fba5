/*
 * Tests the facts kept about a clip's media: parsing timecode text into an exact fraction of a
 * second, writing seconds as a label, giving the picture size as text, and storing and reading the
 * whole record as JSON. Tables hold ordinary values next to the limits, such as drop-frame
 * counting, rates that are not finite and numbers too large for 64 bits. The JSON tests cover the
 * two key forms, document and property, and which input is refused with a DecodeError.
 */
#include "model/media_facts.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace kavri;
using json::DecodeError;

namespace {
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
} // namespace

// The time is the frame count times the length of one frame. At 25, one hour is 90,000 frames of
// 100/2500 s, giving 9,000,000 over 2500. At 29.97 the nominal rate is 30, so one hour is 108,000
// frames of 1001/30000 s. With a semicolon, two frame numbers are dropped in 54 of the 60 minutes,
// leaving 107,892 frames, or 107,999,892 over 30000.
TEST(MediaTimecode, Parse)
{
    struct Expected {
        // Seconds are value divided by timescale, so 2400 over 2500 is 0.96 s, or 24 frames at 25.
        qint64 value, timescale;
    };
    const struct {
        const char* text;
        double fps;
        // Empty means the text must be refused. Empty fields between colons are skipped and a
        // leading sign is read, so minus zero hours passes as zero while minus one is refused. The
        // overflow rows sit on both sides of the limit: 10^13 hours at 25 are 9 * 10^17 frames,
        // which fit in 64 bits, but times 100 they do not; 10^12 hours give 9 * 10^18, which fits.
        std::optional<Expected> expected;
    } cases[] = {
        {"01:00:00:00", 25, Expected{9'000'000, 2500}},
        {"01:00:00:00", 29.97, Expected{108'108'000, 30000}},
        {"01:00:00;00", 29.97, Expected{107'999'892, 30000}},
        {"00:01:00;00", 29.97, Expected{1798 * 1001, 30000}},               // two frame numbers dropped in minute 1
        {"00:10:00;00", 29.97, Expected{17982 * 1001, 30000}},              // none in minute 10
        {"01:00:00;00", 59.94, Expected{(216'000 - 4 * 54) * 1001, 60000}}, // four per minute at 60
        {"00:00:10:12", 23.976, Expected{252'252, 24000}},
        {"00:00:00:00", 25, Expected{0, 2500}},
        {"00:00:00:24", 25, Expected{2400, 2500}},
        {"00:00:00:25", 25, std::nullopt}, // frames must stay below the nominal rate
        {"100:00:00:00", 25, Expected{900'000'000, 2500}},
        {"01::00:00:00", 25, Expected{9'000'000, 2500}},
        {":01:00:00:00:", 25, Expected{9'000'000, 2500}},
        {"+01:00:00:00", 25, Expected{9'000'000, 2500}},
        {"-00:00:00:01", 25, Expected{100, 2500}},
        {"01:00:00;00", 25, std::nullopt}, // drop-frame needs a multiple of 30
        {"01:00:00;00", 23.976, std::nullopt},
        {"01:60:00:00", 25, std::nullopt},
        {"01:00:60:00", 25, std::nullopt},
        {"01:00:-1:00", 25, std::nullopt},
        {"-01:00:00:00", 25, std::nullopt},
        {"01:00:00:00:00", 25, std::nullopt},
        {"01:00:00", 25, std::nullopt},
        {"", 25, std::nullopt},
        {" 01:00:00:00", 25, std::nullopt},
        {"01:00:00:00 ", 25, std::nullopt},
        {"01:00:00.00", 25, std::nullopt},
        {"01:+-1:00:00", 25, std::nullopt},
        {"01:+:00:00", 25, std::nullopt},
        {"01:0x1:00:00", 25, std::nullopt},
        {"\u0661:00:00:00", 25, std::nullopt}, // only ASCII digits
        {"10:00:00:00", 0.4, std::nullopt},    // nominal rate 0
        {"10:00:00:00", 0, std::nullopt},
        {"10:00:00:00", -25, std::nullopt},
        // Hostile rates never reach integer arithmetic.
        {"00:00:00:00", kNaN, std::nullopt},
        {"00:00:00:00", kInf, std::nullopt},
        {"00:00:00:00", -kInf, std::nullopt},
        {"00:00:00:00", 1e300, std::nullopt},
        {"00:00:00:00", 1000.5, std::nullopt},
        {"00:00:01:999", 1000, Expected{199'900, 100'000}},
        // Numbers that do not fit, and totals that would overflow.
        {"99999999999999999999:00:00:00", 25, std::nullopt},
        {"9223372036854775807:00:00:00", 25, std::nullopt},
        {"10000000000000:00:00:00", 25, std::nullopt}, // frame count fits, value does not
        {"1000000000000:00:00:00", 25, Expected{9'000'000'000'000'000'000, 2500}},
    };
    for (const auto& c : cases) {
        // Read as UTF-8 so that the non-ASCII digit reaches the parser as one character and is
        // refused for being that digit.
        const QString text = QString::fromUtf8(c.text);
        const auto tc = MediaTimecode::parse(text, c.fps);
        // Stops the test on a mismatch, because the lines below read both optionals.
        ASSERT_EQ(tc.has_value(), c.expected.has_value()) << c.text << " at " << c.fps;
        if (!tc) continue;
        EXPECT_EQ(tc->value, c.expected->value) << c.text << " at " << c.fps;
        EXPECT_EQ(tc->timescale, c.expected->timescale) << c.text << " at " << c.fps;
        EXPECT_EQ(tc->source, MediaTimecode::Source::timecodeTrack);
        // The text is kept exactly as given, stray colons and signs included, not rewritten from
        // the parsed numbers.
        EXPECT_EQ(tc->text, text);
    }
}

// Whole seconds are split off first and the rest is rounded to milliseconds, capped at 999:
// 59.9996 has 59 seconds and 999.6 ms, which would round to 1000 and is written as 999. Negative
// and NaN input gives zero. The largest label is 2^63 - 1 seconds, whose last 1807 seconds past
// the full hours read 30:07.
TEST(MediaTimecode, Label)
{
    const std::pair<double, const char*> cases[] = {
        {3725.25, "01:02:05.250"},
        {3600, "01:00:00.000"},
        {0.0004, "00:00:00.000"},
        {59.9996, "00:00:59.999"}, // never carried into the seconds
        {0.0015, "00:00:00.002"},
        {360000, "100:00:00.000"},
        {-3, "00:00:00.000"},
        {kNaN, "00:00:00.000"},
        {-kInf, "00:00:00.000"},
        // Beyond 64 bits: the largest time that can be written.
        {kInf, "2562047788015215:30:07.000"},
        {1e300, "2562047788015215:30:07.000"},
    };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(MediaTimecode::label(seconds), QString::fromLatin1(text)) << seconds;
}

// Both sides must be present and above zero; the sign between them is the multiplication sign
// U+00D7, not the letter x.
TEST(ClipMedia, Resolution)
{
    const struct {
        std::optional<qint64> width, height;
        std::optional<QString> expected;
    } cases[] = {
        {1920, 1080, QStringLiteral("1920\u00D71080")},
        {1, 1, QStringLiteral("1\u00D71")},
        {1920, std::nullopt, std::nullopt},
        {std::nullopt, 1080, std::nullopt},
        {0, 1080, std::nullopt},
        {1920, -1, std::nullopt},
    };
    for (const auto& c : cases) {
        ClipMedia m;
        m.width = c.width;
        m.height = c.height;
        // In the failure message, -99 stands for an absent side.
        EXPECT_EQ(m.resolution(), c.expected) << c.width.value_or(-99) << "x" << c.height.value_or(-99);
    }
}

namespace {

// Fills in the optional facts as well, so that a key lost or misspelt in either stored form shows
// up in the comparison.
ClipMedia fullMedia()
{
    ClipMedia m;
    m.clipID = QStringLiteral("c_1a2b");
    m.durationS = 245.5;
    m.fps = 29.97;
    m.width = 1920;
    m.height = 1080;
    m.videoCodec = QStringLiteral("h264");
    m.audioCodec = QStringLiteral("aac");
    m.audioSampleRate = 48000;
    m.audioChannels = 2;
    // Here the timescale equals the audio sample rate: 172,800,000 samples at 48000 are 3600 s,
    // the same hour as the text.
    m.startTimecode =
        MediaTimecode{172'800'000, 48000, MediaTimecode::Source::bwfTimeReference, QStringLiteral("01:00:00.000")};
    return m;
}

} // namespace

// The two forms differ only in their keys, snake case for documents and camel case for properties.
// The source value keeps its snake case spelling in both. Comparing parsed JSON leaves layout out
// of the test, and decoding again must give back an equal record.
TEST(ClipMedia, StoredInBothKeyForms)
{
    const ClipMedia media = fullMedia();

    const QByteArray doc = json::documentEncoder.encode(media);
    EXPECT_EQ(test::parseJson(doc), test::parseJson(R"({
        "clip_id": "c_1a2b", "duration_s": 245.5, "fps": 29.97, "width": 1920, "height": 1080,
        "video_codec": "h264", "audio_codec": "aac", "audio_sample_rate": 48000, "audio_channels": 2,
        "start_timecode": {"value": 172800000, "timescale": 48000, "source": "bwf_time_reference",
                           "text": "01:00:00.000"}})"));
    EXPECT_EQ(json::documentDecoder.decode<ClipMedia>(doc), media);

    const QByteArray state = json::propertyEncoder.encode(media);
    EXPECT_EQ(test::parseJson(state), test::parseJson(R"({
        "clipId": "c_1a2b", "durationS": 245.5, "fps": 29.97, "width": 1920, "height": 1080,
        "videoCodec": "h264", "audioCodec": "aac", "audioSampleRate": 48000, "audioChannels": 2,
        "startTimecode": {"value": 172800000, "timescale": 48000, "source": "bwf_time_reference",
                          "text": "01:00:00.000"}})"));
    EXPECT_EQ(json::propertyDecoder.decode<ClipMedia>(state), media);

    // Absent facts are left out, never written as null.
    const ClipMedia bare{QStringLiteral("c"), 1.0};
    EXPECT_EQ(test::parseJson(json::documentEncoder.encode(bare)),
              test::parseJson(R"({"clip_id": "c", "duration_s": 1.0})"));
}

// A row with a record must decode to it, and a row without one must throw. Null counts as absent
// for optional facts and unknown keys are ignored, but the clip id and duration must be there with
// the right type. A width must be a whole number, a timecode needs its timescale, and its source
// must use the stored spelling, not the name of the C++ enumerator.
TEST(ClipMedia, Reading)
{
    const ClipMedia bare{QStringLiteral("c"), 12.0};
    const std::pair<const char*, std::optional<ClipMedia>> cases[] = {
        {R"({"clip_id": "c", "duration_s": 12})", bare},
        {R"({"clip_id": "c", "duration_s": 12, "fps": null, "width": null, "start_timecode": null, "x": 1})", bare},
        {R"({"duration_s": 12})", std::nullopt},
        {R"({"clip_id": "c"})", std::nullopt},
        {R"({"clip_id": "c", "duration_s": null})", std::nullopt},
        {R"({"clip_id": 7, "duration_s": 12})", std::nullopt},
        {R"({"clip_id": "c", "duration_s": "12"})", std::nullopt},
        {R"({"clip_id": "c", "duration_s": 12, "width": 19.5})", std::nullopt},
        {R"({"clip_id": "c", "duration_s": 12, "start_timecode": {"value": 0, "timescale": 25,
            "source": "timecodeTrack"}})",
         std::nullopt},
        {R"({"clip_id": "c", "duration_s": 12, "start_timecode": {"value": 0, "source": "timecode_track"}})",
         std::nullopt},
        // What a probe writes when it found no rate or length is still read;
        // numbers no media has are refused, so nothing downstream meets them.
        {R"({"clip_id": "c", "duration_s": 0, "fps": 0})",
         [] {
             ClipMedia m{QStringLiteral("c"), 0};
             // An fps of zero is a present value and not equal to an absent one, so the plain
             // record would not match here.
             m.fps = 0.0;
             return m;
         }()},
        {R"({"clip_id": "c", "duration_s": 1e15})", std::nullopt},
        {R"({"clip_id": "c", "duration_s": -1e15})", std::nullopt},
        {R"({"clip_id": "c", "duration_s": 12, "fps": 1e300})", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        if (expected)
            EXPECT_EQ(json::documentDecoder.decode<ClipMedia>(text), *expected) << text;
        else
            EXPECT_THROW(json::documentDecoder.decode<ClipMedia>(text), DecodeError) << text;
    }

    // A null text inside the timecode is read as no text, and the rest of the timecode still
    // stands.
    const auto tc = json::documentDecoder.decode<ClipMedia>(
        R"({"clip_id": "c", "duration_s": 1, "start_timecode": {"value": 2400, "timescale": 2500,
            "source": "timecode_track", "text": null}})");
    ASSERT_TRUE(tc.startTimecode);
    EXPECT_EQ(*tc.startTimecode, (MediaTimecode{2400, 2500, MediaTimecode::Source::timecodeTrack, std::nullopt}));
}
