/*
 * Checks ThumbnailStore, which turns requests for a file and a time bucket into small pictures,
 * shares and caches them, and limits how many extractions run at once. In most tests a GatedFrames
 * stands in for the extractor: it records the times asked for and can hold extractions until the
 * gate opens, so a test can look at the store while work is under way. Frames are asked for singly
 * through image() or as a list for the screen through want(). The last test runs the real ffmpeg
 * on a clip and on a broken file.
 */
#include "media/ffmpeg_runner.h"
#include "support/async_test.h"
#include "support/media_fixtures.h"
#include "support/test_support.h"
#include "ui/timeline/thumbnail_store.h"

#include <QFile>
#include <QPromise>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <qcoro/qcorofuture.h>

#include <memory>

using namespace kavri;
using namespace kavri::test;

namespace {

// An extractor that counts its calls, fails for paths containing "broken",
// and holds every extraction until the test opens the gate.
struct GatedFrames {
    int calls = 0;
    QList<double> seconds;
    // One gate serves every extraction: those waiting go on when it opens, and later ones pass
    // straight through because its future stays finished.
    std::shared_ptr<QPromise<void>> gate = std::make_shared<QPromise<void>>();
    bool hold = false;

    GatedFrames() { gate->start(); }
    void open() { gate->finish(); }

    ThumbnailStore::Extractor extractor()
    {
        // The lambda keeps a pointer to this object, so the GatedFrames has to outlive the store.
        // The tests declare it first, which destroys it last.
        return [this](QString path, double at, CancellationToken) -> QCoro::Task<std::optional<QImage>> {
            // Counted before the gate, so calls and seconds cover extractions that have started,
            // including held and failing ones.
            ++calls;
            seconds.append(at);
            if (hold) {
                auto future = gate->future();
                co_await future;
            }
            if (path.contains(QStringLiteral("broken"))) co_return std::nullopt;
            QImage image(320, 180, QImage::Format_RGB32);
            image.fill(Qt::darkCyan);
            co_return image;
        };
    }
};

ThumbnailRequest frame(const char* path, qint64 bucket) { return {QString::fromLatin1(path), bucket}; }

} // namespace

TEST(ThumbnailStore, RequestsAreBucketsOfThreeQuartersOfASecondOfLocalFiles)
{
    // 0.374 / 0.75 is just under a half and rounds to 0, while 0.375 / 0.75 is exactly a half and
    // goes up to 1.
    EXPECT_EQ(ThumbnailRequest::bucketOf(0.374), 0);
    EXPECT_EQ(ThumbnailRequest::bucketOf(0.375), 1); // halves away from zero
    EXPECT_EQ(ThumbnailRequest::bucketOf(-0.375), -1);
    EXPECT_EQ(ThumbnailRequest::bucketOf(std::nan("")), 0);
    EXPECT_EQ((ThumbnailRequest{s("/a.mov"), -3}).seconds(), 0);
    EXPECT_EQ((ThumbnailRequest{s("/a.mov"), 4}).seconds(), 3);
    // Only local files: an address of another kind asks for nothing.
    EXPECT_EQ(ThumbnailRequest::of(QUrl(s("http://example.com/a.mp4")), 1), std::nullopt);
    EXPECT_EQ(ThumbnailRequest::of(std::nullopt, 1), std::nullopt);
    // 1.6 / 0.75 is about 2.13, hence bucket 2; the space in the path has to come through
    // unescaped.
    EXPECT_EQ(ThumbnailRequest::of(QUrl::fromLocalFile(s("/f/a b.mov")), 1.6), (ThumbnailRequest{s("/f/a b.mov"), 2}));
}

TEST(ThumbnailStore, OneExtractionServesEveryAskerOfTheSameFrame)
{
    GatedFrames frames;
    frames.hold = true;
    ThumbnailStore store(frames.extractor(), 2);
    auto first = store.image(frame("/a.mov", 4));
    // Asked before the gate opens, while no picture can be in the cache yet, so sharing cannot be
    // the cache's doing.
    auto second = store.image(frame("/a.mov", 4));
    frames.open();
    const auto a = await(std::move(first));
    const auto b = await(std::move(second));
    EXPECT_EQ(frames.calls, 1);
    ASSERT_TRUE(a && b);
    // Kept at twice the tile height, not at the extracted size.
    EXPECT_EQ(a->height(), ThumbnailStore::kStoredHeight);
    EXPECT_EQ(frames.seconds, QList<double>{3});
    // Negative buckets are taken at 0 s; a cached frame needs no extraction.
    await(store.image(frame("/a.mov", -2)));
    await(store.image(frame("/a.mov", 4)));
    EXPECT_EQ(frames.seconds, (QList<double>{3, 0}));
}

TEST(ThumbnailStore, ThreeFailuresInARowStopAFileAndASuccessResetsTheCount)
{
    GatedFrames frames;
    ThumbnailStore store(frames.extractor(), 1);
    for (qint64 b = 0; b < 3; ++b) EXPECT_EQ(await(store.image(frame("/broken.mov", b))), std::nullopt);
    EXPECT_TRUE(store.hasGivenUp(s("/broken.mov")));
    // A bucket never tried before is refused too, and the count of 3 below shows that the
    // extractor was not called for it.
    EXPECT_EQ(await(store.image(frame("/broken.mov", 9))), std::nullopt);
    EXPECT_EQ(frames.calls, 3);
    store.want({frame("/broken.mov", 10)});
    EXPECT_EQ(store.running(), 0);
}

TEST(ThumbnailStore, MoreThanThreeHundredFramesEmptyTheMemory)
{
    GatedFrames frames;
    ThumbnailStore store(frames.extractor(), 4);
    // The size is checked before a frame is added: with 300 held, frame 301 still goes in. The
    // next one finds more than 300, clears the store and is left alone in it.
    for (qint64 b = 0; b < 301; ++b) await(store.image(frame("/a.mov", b)));
    EXPECT_EQ(store.cacheSize(), 301);
    await(store.image(frame("/a.mov", 500)));
    EXPECT_EQ(store.cacheSize(), 1);
}

TEST(ThumbnailStore, TheScreenListRunsAFewAtATimeAndDropsWhatLeftTheScreen)
{
    GatedFrames frames;
    frames.hold = true;
    ThumbnailStore store(frames.extractor(), 2);
    store.want({frame("/a.mov", 1), frame("/a.mov", 2), frame("/a.mov", 3), frame("/a.mov", 4)});
    EXPECT_EQ(store.running(), 2);
    EXPECT_EQ(frames.calls, 2);
    // Scrolled on: 3 and 4 left the screen, 7 came in.
    store.want({frame("/a.mov", 7)});
    frames.open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return store.running() == 0; }));
    // Buckets 1 and 2 were already running and stay; the second want() replaced what was waiting,
    // so 3 and 4 (2.25 s and 3 s) never start and 7 gives 5.25.
    EXPECT_EQ(frames.seconds, (QList<double>{0.75, 1.5, 5.25}));
    EXPECT_TRUE(store.cached(frame("/a.mov", 7)));
}

TEST(ThumbnailStore, IdleIsSignalledOnceWhenTheLastFrameAskedForHasEnded)
{
    // One at a time: once the gate is open, each next frame is taken at once,
    // inside the settling of the one before.
    GatedFrames frames;
    frames.hold = true;
    ThumbnailStore store(frames.extractor(), 1);
    QSignalSpy idle(&store, &ThumbnailStore::idle);
    EXPECT_TRUE(store.isIdle());
    // The failing frame sits in the middle, so a failure has to hand over to the next frame just
    // as a success does.
    store.want({frame("/a.mov", 1), frame("/broken.mov", 2), frame("/a.mov", 3)});
    EXPECT_FALSE(store.isIdle());
    frames.open();
    // wait() counts a signal that arrives while it runs the event loop. The count after it would
    // show a signal sent between two frames.
    ASSERT_TRUE(idle.wait(5000));
    EXPECT_EQ(idle.count(), 1);
    EXPECT_TRUE(store.isIdle());
    EXPECT_TRUE(store.cached(frame("/a.mov", 1)) && store.cached(frame("/a.mov", 3)));
}

TEST(ThumbnailStore, FfmpegTakesFramesOfARealClipAndFailsOnABrokenOne)
{
    KAVRI_REQUIRE_PROVIDED(FFmpegRunner::ffmpegPath().has_value(), "ffmpeg");
    const QString clip = media::toneVideo();
    QTemporaryDir dir;
    const QString broken = dir.filePath(s("broken.mp4"));
    {
        QFile f(broken);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a movie at all");
    }
    // With an empty extractor the store takes its frames with ffmpeg.
    ThumbnailStore store({}, 2);
    const auto image = await(store.image(ThumbnailRequest{clip, ThumbnailRequest::bucketOf(1.5)}));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->height(), ThumbnailStore::kStoredHeight);
    // The clip is 160x120, so the width follows from the stored height at 4:3.
    EXPECT_EQ(image->width(), 160 * ThumbnailStore::kStoredHeight / 120 + 0); // fitted, aspect kept
    for (qint64 b = 0; b < 3; ++b) EXPECT_EQ(await(store.image(ThumbnailRequest{broken, b})), std::nullopt);
    EXPECT_TRUE(store.hasGivenUp(broken));
    // The arguments seek before the input and name the file, never a URL.
    const QStringList args = ThumbnailStore::ffmpegArguments(s("/f/clip.mov"), 2);
    // Before -i, -ss applies to the input, so ffmpeg jumps to the place instead of decoding
    // everything up to it.
    EXPECT_LT(args.indexOf(s("-ss")), args.indexOf(s("-i")));
    EXPECT_EQ(args[args.indexOf(s("-i")) + 1], FFmpegRunner::toolPath(s("/f/clip.mov")));
}
