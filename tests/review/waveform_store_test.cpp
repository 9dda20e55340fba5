/*
 * Exercises WaveformStore from its pure helpers up to whole loads: grouping and scaling of values,
 * the text form of a track, acceptance of a cache file, measuring of real sound, and publishing
 * through signals. Media files are generated with ffmpeg, and each cache lives in a temporary
 * directory. The load tests go through loadAndWait or wait on the static count of running loads,
 * because results arrive through the event loop after load() has returned. That count is shared by
 * the stores in the process, so a test that expects zero relies on earlier loads having ended.
 */
#include "review/waveform_store.h"

#include "support/async_test.h"
#include "support/media_fixtures.h"
#include "support/test_support.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

using namespace kavri;
using kavri::test::readFile;
using kavri::test::s;
using kavri::test::writeFile;
namespace media = kavri::test::media;

namespace {

using Tracks = WaveformStore::Tracks;
using Envelope = WaveformStore::Envelope;

// Only the ID and the URL are set. The path need not exist for tests that compare keys or read a
// cache, since those never open the media.
ReviewMedia::Clip clip(const char* id, const QString& path)
{
    ReviewMedia::Clip c;
    c.clipID = s(id);
    c.url = QUrl::fromLocalFile(path);
    return c;
}

// Leaves externalURL untouched when no path is given, which is how a project without a separate
// recording is expressed.
ReviewMedia mediaOf(QList<ReviewMedia::Clip> clips, std::optional<QString> external = std::nullopt)
{
    ReviewMedia m;
    m.clips = std::move(clips);
    if (external) m.externalURL = QUrl::fromLocalFile(*external);
    return m;
}

// Loads and waits for the store to publish.
Tracks loadAndWait(WaveformStore& store, const ReviewMedia& m, const QString& cachePath)
{
    // The spy must exist before load(). Its wait() returns true only for a signal emitted during
    // the wait, so a store that published inside load() would make it sit out the full timeout;
    // the zero count checked first names that cause.
    QSignalSpy done(&store, &WaveformStore::loadFinished);
    store.load(m, cachePath);
    EXPECT_EQ(done.count(), 0) << "published before load() returned";
    EXPECT_TRUE(done.wait(120'000));
    EXPECT_FALSE(store.isLoading());
    return store.tracks();
}

// Tone from 0.5 s to 1.0 s in 2 s of otherwise exact silence, as plain PCM
// so no codec delay moves the edges.
QString toneBurst()
{
    // A quarter of the file is tone, far more than the top two percent, so the scaling reference
    // falls inside the tone and the loud part comes out near 1.
    return media::ffmpegFile(s("waveform-burst.wav"),
                             {s("-f"), s("lavfi"), s("-i"),
                              s("aevalsrc='if(between(t,0.5,1.0),0.5*sin(2*PI*440*t),0)':s=48000:d=2"), s("-c:a"),
                              s("pcm_s16le")});
}

// The largest value among the envelope's values between the two times.
float peakBetween(const Envelope& e, double fromS, double toS)
{
    // The envelope holds 50 values a second, so times become indexes by multiplying: 0.55 s to
    // 0.95 s reads indexes 27 to 46. The end is cut to the envelope's size, and a range without
    // values gives 0.
    float peak = 0;
    for (auto i = std::size_t(fromS * 50); i < std::min(e.size(), std::size_t(toS * 50)); ++i)
        peak = std::max(peak, e[i]);
    return peak;
}
float floorBetween(const Envelope& e, double fromS, double toS)
{
    // Starts at 1, the highest value an envelope may hold. A range without values therefore gives
    // 1 and would pass a "loud enough" check, so callers need to check the envelope's length as
    // well.
    float low = 1;
    for (auto i = std::size_t(fromS * 50); i < std::min(e.size(), std::size_t(toS * 50)); ++i)
        low = std::min(low, e[i]);
    return low;
}

// --- pure parts ---

TEST(WaveformStoreTest, DownsampleKeepsTheLoudestOfEachGroupOfFour)
{
    // 10 values: groups of 4, 4 and 2; the reference of 3 values is index 1.
    const std::vector<float> raw{0.1f, 0.4f, 0.2f, 0.3f, 0.0f, 0.0f, 0.8f, 0.1f, 0.2f, 0.6f};
    // The groups' peaks are 0.4, 0.8 and 0.6. Sorted, index 1 is 0.6, so the first becomes 0.4 /
    // 0.6, the second would be 1.33 and is capped at 1, and the third is exactly 1.
    EXPECT_EQ(WaveformStore::downsample(raw), (Envelope{0.4f / 0.6f, 1.0f, 1.0f}));
    EXPECT_TRUE(WaveformStore::downsample({}).empty());
    // A single value is its own reference, so it scales to 1 whatever its level.
    EXPECT_EQ(WaveformStore::downsample({0.5f}), (Envelope{1.0f}));
}

TEST(WaveformStoreTest, NormalizeDividesByTheTwoPercentReference)
{
    // 100 values 1..100 in shuffled order: sorted index 97 holds 98.
    Envelope values;
    // 37 and 100 share no factor, so i * 37 modulo 100 visits each of 0 to 99 once. The input is
    // unsorted, which catches code that picks the reference without sorting.
    for (int i = 0; i < 100; ++i) values.push_back(float((i * 37) % 100 + 1));
    const Envelope out = WaveformStore::normalize(values);
    ASSERT_EQ(out.size(), values.size());
    // The two values above the reference, 99 and 100, must be capped at 1 instead of going over
    // it.
    for (std::size_t i = 0; i < values.size(); ++i) EXPECT_FLOAT_EQ(out[i], std::min(values[i] / 98.0f, 1.0f)) << i;

    struct Case {
        const char* name;
        Envelope in;
    };
    // 100 values: the reference (sorted index 97) is still silence.
    Envelope mostlySilence(98, 0.0f);
    // Two loud values in 100 land at sorted indexes 98 and 99, just past the reference at 97.
    // Dividing by that zero would give infinities or NaN, so the input has to come back as it was,
    // with 0.7 and 0.9 unscaled.
    mostlySilence.insert(mostlySilence.end(), {0.7f, 0.9f});
    const Case unchanged[] = {
        {"empty", {}},
        {"mostly silence", mostlySilence},
        {"all silence", {0, 0, 0}},
    };
    for (const auto& c : unchanged) EXPECT_EQ(WaveformStore::normalize(c.in), c.in) << c.name;
}

TEST(WaveformStoreTest, KeysListClipsInOrderThenTheExternalRecording)
{
    // "b" is placed before "a" so that sorting the IDs would fail the test.
    const auto m = mediaOf({clip("b", s("/m/b.mp4")), clip("a", s("/m/a.mp4"))}, s("/m/mic.wav"));
    const QList<WaveformStore::TrackSource> expected{{s("b"), QUrl::fromLocalFile(s("/m/b.mp4"))},
                                                     {s("a"), QUrl::fromLocalFile(s("/m/a.mp4"))},
                                                     {s("external"), QUrl::fromLocalFile(s("/m/mic.wav"))}};
    EXPECT_EQ(WaveformStore::keys(m), expected);
    EXPECT_EQ(WaveformStore::keys(mediaOf({clip("b", s("/m/b.mp4"))})).size(), 1);
}

TEST(WaveformStoreTest, TrackTextIsLittleEndianBinary32InBase64)
{
    // 1.0f has the bits 3F800000, stored lowest byte first as 00 00 80 3F, which is AACAPw== in
    // base64. Big-endian output would give a different text.
    EXPECT_EQ(WaveformStore::encodeTrack({1.0f}), s("AACAPw=="));
    EXPECT_EQ(WaveformStore::encodeTrack({}), QString());
    const Envelope values{0.0f, 0.25f, 1.0f, 0.123456f};
    // Compared exactly, not within a tolerance: the text carries the bits of each float, so even
    // 0.123456f must survive unchanged.
    EXPECT_EQ(WaveformStore::decodeTrack(WaveformStore::encodeTrack(values)), values);
    EXPECT_EQ(WaveformStore::decodeTrack(QString()), Envelope{});
}

// --- the cache file ---

class WaveformCacheTest : public ::testing::Test {
protected:
    // Google Test builds a new fixture for each test, so every test starts with an empty directory
    // and no cache file.
    QTemporaryDir dir;
    QString path() const { return dir.filePath(s("waveform.json")); }

    // The smallest file accepted for a clip "a" plus an external recording. The external track's
    // empty text is a present track with no values, which differs from a missing key.
    static QJsonObject validFile()
    {
        return QJsonObject{{s("version"), 1},
                           {s("rateHz"), 50},
                           {s("tracks"), QJsonObject{{s("a"), s("AACAPw==")}, {s("external"), s("")}}}};
    }
    static QJsonObject withTrack(const char* key, const QJsonValue& value)
    {
        QJsonObject o = validFile();
        // toObject() returns a copy, so the changed tracks have to be stored back into the file
        // object below.
        QJsonObject t = o[s("tracks")].toObject();
        t[s(key)] = value;
        o[s("tracks")] = t;
        return o;
    }
    static QJsonObject with(const char* key, const QJsonValue& value)
    {
        QJsonObject o = validFile();
        // An undefined value asks for the key to be absent, so one helper covers both wrong and
        // missing fields.
        if (value.isUndefined())
            o.remove(s(key));
        else
            o[s(key)] = value;
        return o;
    }
};

TEST_F(WaveformCacheTest, AcceptsAFileWithEveryCurrentKeyAndReturnsExtraOnes)
{
    const auto m = mediaOf({clip("a", s("/m/a.mp4"))}, s("/m/mic.wav"));
    // The text decodes to four zero bytes, one value of 0.0. Its key belongs to no clip in the
    // media, as after a clip's removal, and it must still be returned.
    QJsonObject o = withTrack("gone", s("AAAAAA=="));
    o[s("note")] = s("ignored");
    writeFile(path(), QJsonDocument(o).toJson());
    const auto tracks = WaveformStore::cached(m, path());
    ASSERT_TRUE(tracks);
    EXPECT_EQ(*tracks, (Tracks{{s("a"), {1.0f}}, {s("external"), {}}, {s("gone"), {0.0f}}}));
}

TEST_F(WaveformCacheTest, RejectsTheWholeFileOnAnyViolation)
{
    // These media match validFile(), so that file would be accepted as it stands. A rejection
    // below therefore comes from the case's own change.
    const auto m = mediaOf({clip("a", s("/m/a.mp4"))}, s("/m/mic.wav"));
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    const auto doc = [](const QJsonObject& o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); };
    // The base64 cases need a strict decoder: by default Qt's skips characters outside the
    // alphabet. "AAAAAAAA" is well-formed base64 but decodes to six bytes, which is not a whole
    // number of four-byte floats.
    const Case cases[] = {
        {"version 2", doc(with("version", 2))},
        {"version as text", doc(with("version", s("1")))},
        {"rate 25", doc(with("rateHz", 25))},
        {"no tracks", doc(with("tracks", QJsonValue::Undefined))},
        {"no version", doc(with("version", QJsonValue::Undefined))},
        {"tracks not an object", doc(with("tracks", s("x")))},
        {"not base64", doc(withTrack("a", s("AAC!Pw==")))},
        {"whitespace in base64", doc(withTrack("a", s("AACA Pw==")))},
        {"missing padding", doc(withTrack("a", s("AACAPw")))},
        {"six bytes", doc(withTrack("a", s("AAAAAAAA")))},
        {"track not text", doc(withTrack("a", 1))},
        {"external missing",
         doc(QJsonObject{{s("version"), 1}, {s("rateHz"), 50}, {s("tracks"), QJsonObject{{s("a"), s("")}}}})},
        {"corrupt", QByteArray("{\"version\":1,\"rateHz\":50,\"tra")},
        {"not an object", QByteArray("[1,2]")},
        {"empty file", QByteArray()},
    };
    for (const auto& c : cases) {
        writeFile(path(), c.bytes);
        EXPECT_FALSE(WaveformStore::cached(m, path())) << c.name;
    }
    QFile::remove(path());
    EXPECT_FALSE(WaveformStore::cached(m, path())) << "missing file";
}

// --- measuring ---

TEST(WaveformMeasureTest, EnvelopeIsLoudWhereTheToneIsAndSilentElsewhere)
{
    // The time ranges stop short of each edge by 0.05 s or more. One value covers 0.02 s, so a
    // value that straddles an edge stays out of both checks.
    struct Case {
        const char* name;
        QString file;
        double seconds;
        std::vector<std::pair<double, double>> silences; // with margins
        std::vector<std::pair<double, double>> tones;
    };
    const Case cases[] = {
        {"burst", toneBurst(), 2.0, {{0.0, 0.45}, {1.05, 2.0}}, {{0.55, 0.95}}},
        {"gated video",
         media::gatedToneVideo(),
         media::kGatedToneSeconds,
         {{1.6, 2.4}, {4.1, 4.9}},
         {{0.1, 1.4}, {2.6, 3.9}, {5.1, 5.9}}},
    };
    for (const auto& c : cases) {
        const Envelope e = test::await(WaveformStore::envelope(QUrl::fromLocalFile(c.file)));
        // Three values, or 0.06 s, of slack are allowed around the expected length, such as 97 to
        // 103 for the 2 s burst.
        EXPECT_NEAR(double(e.size()), c.seconds * 50, 3) << c.name;
        for (float v : e) ASSERT_TRUE(v >= 0 && v <= 1) << c.name;
        for (auto [from, to] : c.silences) EXPECT_LT(peakBetween(e, from, to), 0.05f) << c.name << " " << from;
        for (auto [from, to] : c.tones) EXPECT_GT(floorBetween(e, from, to), 0.8f) << c.name << " " << from;
    }
}

TEST(WaveformMeasureTest, EnvelopeOfAnUnreadableFileIsEmpty)
{
    QTemporaryDir dir;
    const QString garbage = dir.filePath(s("garbage.mp4"));
    writeFile(garbage, "not a movie");
    // Failure is reported as an empty envelope. Since await() rethrows, a task that threw instead
    // would fail the test. The two cases are a file with unusable content and a path with no file.
    EXPECT_TRUE(test::await(WaveformStore::envelope(QUrl::fromLocalFile(garbage))).empty());
    EXPECT_TRUE(test::await(WaveformStore::envelope(QUrl::fromLocalFile(dir.filePath(s("absent.mp4"))))).empty());
}

// --- the store ---

TEST(WaveformStoreLoadTest, MeasuresWritesTheCacheAndServesItNextTime)
{
    QTemporaryDir dir;
    const QString cache = dir.filePath(s("waveform.json"));
    // The external recording is the same file as the clip "burst", so their two tracks must come
    // out identical.
    const auto m = mediaOf({clip("burst", toneBurst()), clip("gated", media::gatedToneVideo())}, toneBurst());

    WaveformStore store;
    QSignalSpy changed(&store, &WaveformStore::tracksChanged);
    const Tracks measured = loadAndWait(store, m, cache);
    // The store had no tracks to clear, so the first load announces a change once, when it
    // publishes.
    EXPECT_EQ(changed.count(), 1);
    ASSERT_EQ(measured.size(), 3u);
    EXPECT_NEAR(double(measured.at(s("burst")).size()), 100, 3);
    EXPECT_NEAR(double(measured.at(s("gated")).size()), 300, 3);
    EXPECT_EQ(measured.at(s("external")), measured.at(s("burst")));

    // The stored form: property-name keys, each track's floats exactly.
    const QJsonObject file = test::parseJson(readFile(cache)).toObject();
    EXPECT_EQ(file[s("version")].toInt(), 1);
    EXPECT_EQ(file[s("rateHz")].toDouble(), 50.0);
    const QJsonObject stored = file[s("tracks")].toObject();
    ASSERT_EQ(stored.size(), 3);
    for (const auto& [key, values] : measured)
        EXPECT_EQ(WaveformStore::decodeTrack(stored[key].toString()), values) << key.toStdString();

    // Same keys, files gone: served from the cache without decoding.
    const auto moved = mediaOf({clip("burst", dir.filePath(s("x.mp4"))), clip("gated", dir.filePath(s("y.mp4")))},
                               dir.filePath(s("z.wav")));
    WaveformStore again;
    // None of the moved paths exists, so measuring would give empty tracks. Equality shows that
    // the cache is matched by clip ID and not by file path.
    EXPECT_EQ(loadAndWait(again, moved, cache), measured);

    // A reload of the same project clears first, then publishes.
    changed.clear();
    EXPECT_EQ(loadAndWait(store, moved, cache), measured);
    // One change for the clearing and one for the publishing, unlike the single one of the first
    // load.
    EXPECT_EQ(changed.count(), 2);
}

TEST(WaveformStoreLoadTest, AnUnusableCacheIsMeasuredAndRewritten)
{
    QTemporaryDir dir;
    const QString cache = dir.filePath(s("waveform.json"));
    const auto m = mediaOf({clip("burst", toneBurst())}, toneBurst());
    // Version 2, and no "external" entry either.
    writeFile(cache, QByteArray(R"({"version":2,"rateHz":50,"tracks":{"burst":""}})"));

    WaveformStore store;
    const Tracks tracks = loadAndWait(store, m, cache);
    ASSERT_EQ(tracks.size(), 2u);
    // The old file held an empty text for "burst", so a track with values must have been measured
    // afresh.
    EXPECT_FALSE(tracks.at(s("burst")).empty());
    EXPECT_EQ(WaveformStore::cached(m, cache), tracks);
}

TEST(WaveformStoreLoadTest, RepeatedClipIDsAreMeasuredOnceFromTheFirstClip)
{
    QTemporaryDir dir;
    const auto m = mediaOf({clip("a", toneBurst()), clip("a", media::gatedToneVideo())});
    WaveformStore store;
    const Tracks tracks = loadAndWait(store, m, dir.filePath(s("waveform.json")));
    ASSERT_EQ(tracks.size(), 1u);
    // The burst gives about 100 values and the gated video about 300, so the length tells which of
    // the two clips was measured.
    EXPECT_NEAR(double(tracks.at(s("a")).size()), 100, 3);
}

TEST(WaveformStoreLoadTest, MediaWithoutClipsGetNoTracksEvenWithAnExternalRecording)
{
    QTemporaryDir dir;
    const QString cache = dir.filePath(s("waveform.json"));
    WaveformStore store;
    QSignalSpy changed(&store, &WaveformStore::tracksChanged);
    store.load(mediaOf({}, toneBurst()), cache);
    EXPECT_FALSE(store.isLoading());
    EXPECT_TRUE(store.tracks().empty());
    // The count covers the whole process. It is zero here only because the test listener waits
    // after each test for that test's loads to end.
    EXPECT_EQ(WaveformStore::runningLoads(), 0) << "a load was started";
    // Gives a queued signal its chance to arrive; without this the zero count below would prove
    // little.
    QCoreApplication::processEvents();
    EXPECT_EQ(changed.count(), 0);
    EXPECT_FALSE(QFile::exists(cache));
}

TEST(WaveformStoreLoadTest, AFailedMeasurementIsPublishedEmptyButMeasuredAgainNextTime)
{
    QTemporaryDir dir;
    const QString cache = dir.filePath(s("waveform.json"));
    const QString late = dir.filePath(s("late.mp4"));
    // The file exists but cannot be decoded yet, like one whose copy is still in progress.
    writeFile(late, "still copying");
    const auto m = mediaOf({clip("good", toneBurst()), clip("late", late)});

    WaveformStore store;
    const Tracks first = loadAndWait(store, m, cache);
    ASSERT_EQ(first.size(), 2u);
    EXPECT_FALSE(first.at(s("good")).empty());
    EXPECT_TRUE(first.at(s("late")).empty());
    // The failure is not kept: the cache lacks the track, so it is unusable.
    const QJsonObject stored = test::parseJson(readFile(cache)).toObject()[s("tracks")].toObject();
    EXPECT_TRUE(stored.contains(s("good")));
    EXPECT_FALSE(stored.contains(s("late")));
    // A cache must hold every current key. Leaving out the failed track is what forces a new
    // measurement; storing it as empty text would make the failure permanent.
    EXPECT_FALSE(WaveformStore::cached(m, cache));

    // Once the file is readable, the next load measures it.
    QFile::remove(late);
    // QFile::copy does not overwrite, hence the removal just before. The copy is the burst, so the
    // "late" track must now equal the "good" one.
    ASSERT_TRUE(QFile::copy(toneBurst(), late));
    WaveformStore reopened;
    const Tracks second = loadAndWait(reopened, m, cache);
    EXPECT_EQ(second.at(s("late")), first.at(s("good")));
    EXPECT_EQ(WaveformStore::cached(m, cache), second);
}

TEST(WaveformStoreLoadTest, ANewerLoadDropsTheOlderResultButTheOlderCacheIsWritten)
{
    QTemporaryDir dir;
    const QString firstCache = dir.filePath(s("first.json"));
    const QString secondCache = dir.filePath(s("second.json"));
    WaveformStore store;
    QSignalSpy changed(&store, &WaveformStore::tracksChanged);
    QSignalSpy done(&store, &WaveformStore::loadFinished);

    // No event loop turn separates the two calls, so the second load begins before the first can
    // publish.
    store.load(mediaOf({clip("old", media::gatedToneVideo())}), firstCache);
    store.load(mediaOf({clip("new", toneBurst())}), secondCache);
    // Both loads run to their end; only the newer one publishes.
    ASSERT_TRUE(QTest::qWaitFor([] { return WaveformStore::runningLoads() == 0; }, 120'000));
    // The older load publishes nothing, so loadFinished cannot tell when it is over. The wait is
    // on the running count, and the cache file shows that its work was kept.
    EXPECT_TRUE(QFile::exists(firstCache));

    EXPECT_EQ(done.count(), 1);
    EXPECT_EQ(changed.count(), 1);
    ASSERT_EQ(store.tracks().size(), 1u);
    EXPECT_TRUE(store.tracks().contains(s("new")));
    // Only the key has to match, so a made-up path is enough to read the older cache back.
    EXPECT_TRUE(WaveformStore::cached(mediaOf({clip("old", s("/x"))}), firstCache));
}

TEST(WaveformStoreLoadTest, AStoreTornDownMidLoadLetsTheMeasurementFinish)
{
    QTemporaryDir dir;
    const QString cache = dir.filePath(s("waveform.json"));
    const auto m = mediaOf({clip("burst", toneBurst())});
    // Held by a plain pointer so that it can be destroyed while its load is pending, with no event
    // loop turn between load() and delete.
    auto* store = new WaveformStore;
    store->load(m, cache);
    delete store;
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(cache); }, 120'000));
    // The file may appear before the load has fully ended, so the count is awaited too, while the
    // directory still exists.
    ASSERT_TRUE(QTest::qWaitFor([] { return WaveformStore::runningLoads() == 0; }, 120'000));
    EXPECT_TRUE(WaveformStore::cached(m, cache));
}

} // namespace
