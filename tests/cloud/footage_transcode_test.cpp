/*
 * Follows a footage file from source to staged copy and on to the decision after a failed upload.
 * videoSettings works out the size and bit rate, export480p runs the real ffmpeg with them, and
 * stagedTranscode puts the finished copy into a folder where stagedFile can find it again.
 * stagingKey names such folders and sweepStaging removes those no queued item owns. The last test
 * maps errors to dropping, retrying or refreshing. Most tests work in a temporary folder of their
 * own, and the transcoding ones need ffmpeg installed.
 */
#include "cloud/footage_uploader.h"

#include "media/ffmpeg_runner.h"
#include "media/process_runner.h"
#include "support/async_test.h"
#include "support/export_fixtures.h"
#include "support/fake_tools.h"
#include "support/media_fixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kavri;
using namespace kavri::cloud;
using FU = FootageUploader;
using Kind = FootageUploadItem::Kind;

namespace {

// Each call creates a new id while the project stays fixed, so two items differ in identity only
// by their kind, path or hash.
FootageUploadItem transcodeItem(Kind kind, QString path)
{
    FootageUploadItem i;
    i.id = QUuid::createUuid();
    i.kind = kind;
    i.path = std::move(path);
    i.projectID = QStringLiteral("0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9");
    return i;
}

// Creates the file or cuts an existing one to the given bytes; with no bytes it leaves an empty
// file. A failed ASSERT returns only from this helper, so the calling test carries on.
void touchSource(const QString& path, const QByteArray& bytes = {})
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

TEST(FootageTranscode, VideoSettings)
{
    // The height is capped at 480, the width follows the aspect ratio, and both are rounded down
    // to even numbers: 1920x1080 gives 853.3, so 852. Smaller sources are not enlarged, though 3x3
    // still becomes 2x2. A side of 1 rounds to 0 and gives no settings, as do sizes that are not
    // finite, while a negative width counts by its magnitude. The bit rate is the source's up to
    // 1,000,000, and an unknown rate of 0 takes that maximum.
    struct Case {
        double w, h, rate;
        std::optional<FU::VideoSettings> expected;
    } cases[] = {
        {1920, 1080, 5e6, FU::VideoSettings{852, 480, 1'000'000}},
        {1280, 720, 5e6, FU::VideoSettings{852, 480, 1'000'000}},
        {720, 576, 2e6, FU::VideoSettings{600, 480, 1'000'000}},
        {640, 480, 800'000.5, FU::VideoSettings{640, 480, 800'000}},
        {320, 240, 300'000, FU::VideoSettings{320, 240, 300'000}},
        {320, 240, 0, FU::VideoSettings{320, 240, 1'000'000}},
        {1080, 1920, 3e6, FU::VideoSettings{270, 480, 1'000'000}},
        {4096, 2160, 3e6, FU::VideoSettings{910, 480, 1'000'000}},
        {-1920, 1080, 3e6, FU::VideoSettings{852, 480, 1'000'000}},
        {3, 3, 1000, FU::VideoSettings{2, 2, 1000}},
        {1, 100, 1000, std::nullopt},
        {100, 1, 1000, std::nullopt},
        {std::nan(""), 100, 1000, std::nullopt},
        {INFINITY, 100, 1000, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FU::videoSettings(c.w, c.h, c.rate), c.expected) << c.w << "x" << c.h << " @" << c.rate;
}

TEST(FootageTranscode, RotatedPhoneKeepsItsRotationAndSound)
{
    const auto phone = test::exportfx::rotatedPhone2997();
    QTemporaryDir dir;
    // The name ends in .partial, which tells ffmpeg nothing about the container, so the export
    // must not depend on the suffix.
    const QString out = dir.filePath("footage.mp4.partial");
    kavri::test::await(FU::export480p(phone.path, out));
    const auto source = kavri::test::await(FFmpegRunner::probe(phone.path));
    const auto copy = kavri::test::await(FFmpegRunner::probe(out));
    // The stored frame keeps its size and the rotation travels as metadata. Turning the picture as
    // well would make players rotate it twice.
    EXPECT_EQ(copy.width, source.width);
    EXPECT_EQ(copy.height, source.height);
    // Guards the fixture: with a rotation of zero the next comparison would prove nothing.
    EXPECT_NE(source.rotation, 0);
    EXPECT_EQ(copy.rotation, source.rotation);
    EXPECT_EQ(copy.videoCodec, QStringLiteral("h264"));
    EXPECT_EQ(copy.audioCodec, QStringLiteral("aac"));
}

TEST(FootageTranscode, TallSourceIsScaledToFourHundredEightyLines)
{
    const QString tall = test::media::ffmpegFile(
        QStringLiteral("footage-tall-1280x720.mp4"),
        {"-f", "lavfi", "-i", "testsrc2=s=1280x720:r=25:d=1", "-c:v", "libx264", "-preset", "ultrafast"});
    QTemporaryDir dir;
    const QString out = dir.filePath("copy.mp4");
    kavri::test::await(FU::export480p(tall, out));
    const auto copy = kavri::test::await(FFmpegRunner::probe(out));
    // 1280 * 480 / 720 is 853.3, rounded down to the even 852, the same result the settings table
    // expects.
    EXPECT_EQ(copy.width, 852);
    EXPECT_EQ(copy.height, 480);
    EXPECT_FALSE(copy.audioCodec);
}

TEST(FootageTranscode, SourcesThatCannotBeCopiedAreUnsupported)
{
    QTemporaryDir dir;
    const QString text = dir.filePath("notes.mov");
    touchSource(text, "not a movie at all");
    // Makes a picture a single line high, whose height rounds down to 0. Gray raw video is used
    // because it has no subsampled colour planes and so can store an odd height.
    const QString onePixel = test::media::ffmpegFile(
        QStringLiteral("footage-one-line.mkv"),
        {"-f", "lavfi", "-i", "color=s=64x2:r=5:d=1,format=gray,crop=64:1", "-c:v", "rawvideo", "-pix_fmt", "gray"});
    // No video track, no media at all, too small to scale, and no file: the causes differ, but
    // each must surface as Unsupported.
    const QString cases[] = {test::media::audioOnlyFile(), text, onePixel, dir.filePath("missing.mp4")};
    for (const QString& source : cases) {
        SCOPED_TRACE(source.toStdString());
        try {
            kavri::test::await(FU::export480p(source, dir.filePath("out.mp4")));
            ADD_FAILURE() << "copied";
        } catch (const FU::Unsupported& e) {
            // Retrying cannot help with such a source, so the queue has to see the error as
            // permanent.
            EXPECT_TRUE(FU::isPermanent(std::make_exception_ptr(e)));
        }
    }
}

TEST(FootageTranscode, VideoWithoutSoundGivesVideoOnlyCopy)
{
    QTemporaryDir dir;
    const auto i = transcodeItem(Kind::rawVideo, test::media::videoOnlyFile());
    const QString copy = kavri::test::await(FU::stagedTranscode(i, i.path, dir.filePath("stage")));
    EXPECT_EQ(copy, dir.filePath("stage/footage.mp4"));
    // Hidden files are listed too, so a partial file left beside the finished copy would fail the
    // test.
    EXPECT_EQ(QDir(dir.filePath("stage")).entryList(QDir::Files | QDir::Hidden), QStringList{"footage.mp4"});
    const auto probe = kavri::test::await(FFmpegRunner::probe(copy));
    EXPECT_TRUE(probe.videoCodec);
    EXPECT_FALSE(probe.audioCodec);
    // A finished copy is reused as it is.
    const auto before = QFileInfo(copy).lastModified();
    // The second call must return the existing copy without encoding again, which the unchanged
    // modification time below shows.
    EXPECT_EQ(kavri::test::await(FU::stagedTranscode(i, i.path, dir.filePath("stage"))), copy);
    EXPECT_EQ(QFileInfo(copy).lastModified(), before);
}

TEST(FootageTranscode, SoundThatCannotBeEncodedGivesVideoOnlyCopy)
{
    // Looked up before PATH changes, because the script must call the real program; afterwards the
    // lookup could find the script itself, and it would run itself endlessly.
    const auto real = FFmpegRunner::ffmpegPath();
    ASSERT_TRUE(real);
    const auto i = transcodeItem(Kind::rawVideo, test::media::toneVideo());
    // An ffmpeg whose AAC encoder refuses the sound; everything else is the real one.
    test::FakeTools tools;
    const QString bin = tools.folder(QStringLiteral("bin"));
    // The script fails whenever one of its arguments is exactly "aac" and otherwise hands
    // everything to the real ffmpeg. An attempt with sound therefore fails, and only one without
    // it can produce the copy.
    test::FakeTools::script(bin, QStringLiteral("ffmpeg"),
                            QStringLiteral("for a; do [ \"$a\" = aac ] && { echo 'Error while opening encoder for "
                                           "output stream #0:1' >&2; exit 1; }; done\nexec '%1' \"$@\"")
                                .arg(*real)
                                .toUtf8());
    // The fake folder goes in front and the old PATH stays behind it, so the other tools are still
    // found.
    const test::ScopedEnv path("PATH", bin.toUtf8() + ':' + qgetenv("PATH"));
    QTemporaryDir dir;
    // The source must have sound to begin with, or its absence in the copy would say nothing.
    ASSERT_TRUE(kavri::test::await(FFmpegRunner::probe(i.path)).audioCodec);
    const QString copy = kavri::test::await(FU::stagedTranscode(i, i.path, dir.filePath("stage")));
    const auto probe = kavri::test::await(FFmpegRunner::probe(copy));
    EXPECT_EQ(probe.videoCodec, QStringLiteral("h264"));
    EXPECT_FALSE(probe.audioCodec);
}

TEST(FootageStaging, StagedFileNeedsAFinishedNonEmptyCopy)
{
    QTemporaryDir dir;
    const auto video = transcodeItem(Kind::rawVideo, "/a.mov");
    const auto audio = transcodeItem(Kind::externalAudio, "/a.wav");
    // Checked step by step: an empty folder, a partial file under its temporary name and an empty
    // footage.mp4 all count as not staged. Only a finished file with content does.
    EXPECT_FALSE(FU::stagedFile(video, dir.path()));
    touchSource(dir.filePath(".kavri-0123456789abcdef.part"), "x");
    EXPECT_FALSE(FU::stagedFile(video, dir.path()));
    touchSource(dir.filePath("footage.mp4"));
    EXPECT_FALSE(FU::stagedFile(video, dir.path()));
    touchSource(dir.filePath("footage.mp4"), "x");
    EXPECT_EQ(FU::stagedFile(video, dir.path()), dir.filePath("footage.mp4"));
    // The finished video must not be taken for the audio item's copy; audio looks for footage.m4a
    // instead.
    EXPECT_FALSE(FU::stagedFile(audio, dir.path()));
    touchSource(dir.filePath("footage.m4a"), "x");
    EXPECT_EQ(FU::stagedFile(audio, dir.path()), dir.filePath("footage.m4a"));
}

TEST(FootageStaging, KeyIsStableHexOfTheIdentity)
{
    const auto a = transcodeItem(Kind::rawVideo, "/a.mov");
    // The queue id is not part of the key, so an item queued again with the same identity finds
    // its earlier copy. Kind and content hash are part of it, so adding a hash later leads to a
    // different folder.
    auto sameIdentity = a;
    sameIdentity.id = QUuid::createUuid();
    auto otherKind = a;
    otherKind.kind = Kind::externalAudio;
    auto hashed = a;
    hashed.contentHash = QStringLiteral("0123456789abcdef");
    const QString key = FU::stagingKey(a);
    EXPECT_EQ(key.size(), 16);
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{16}$").match(key).hasMatch());
    EXPECT_EQ(FU::stagingKey(sameIdentity), key);
    EXPECT_NE(FU::stagingKey(otherKind), key);
    EXPECT_NE(FU::stagingKey(hashed), key);
}

TEST(FootageStaging, SweepKeepsExactlyTheQueuedItemsFolders)
{
    QTemporaryDir dir;
    const auto a = transcodeItem(Kind::rawVideo, "/a.mov");
    const auto b = transcodeItem(Kind::externalAudio, "/b.wav");
    // Two folders belong to queued items and two do not. One of the strays is hidden, so the sweep
    // has to list hidden entries as well.
    for (const QString& name :
         {FU::stagingKey(a), FU::stagingKey(b), QStringLiteral("0000000000000000"), QStringLiteral(".hidden")})
        QDir(dir.path()).mkpath(name);
    touchSource(dir.filePath("loose.mp4"), "x");
    touchSource(dir.filePath(FU::stagingKey(a) + "/footage.mp4"), "x");

    FU::sweepStaging(dir.path(), {a, b});
    auto left = QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    left.sort();
    QStringList expected{FU::stagingKey(a), FU::stagingKey(b)};
    expected.sort();
    EXPECT_EQ(left, expected);
    // Keeping the folder is not enough: the finished copy inside it has to survive too.
    EXPECT_TRUE(QFile::exists(dir.filePath(FU::stagingKey(a) + "/footage.mp4")));

    // With an empty queue nothing has an owner, so every entry goes, but the staging folder itself
    // may stay.
    FU::sweepStaging(dir.path(), {});
    EXPECT_TRUE(QDir(dir.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    FU::sweepStaging(dir.filePath("absent"), {a}); // nothing to list: nothing happens
}

TEST(FootageStaging, PermanenceAndRecovery)
{
    using R = FU::PutRecovery;
    // The two recoveries are the answers before and after the upload address has been refreshed
    // once for this item.
    struct Case {
        const char* name;
        std::exception_ptr error;
        bool permanent;
        R first, afterRefresh;
    } cases[] = {
        {"unsupported", std::make_exception_ptr(FU::Unsupported()), true, R::drop, R::drop},
        {"cancelled", std::make_exception_ptr(Cancelled()), false, R::retryLater, R::retryLater},
        {"not found", std::make_exception_ptr(APIError::notFound("x")), true, R::drop, R::drop},
        {"too large", std::make_exception_ptr(APIError::payloadTooLarge("x")), true, R::drop, R::drop},
        {"bad request", std::make_exception_ptr(APIError::badRequest("x")), true, R::drop, R::drop},
        {"unauthorized", std::make_exception_ptr(APIError::unauthorized("x")), false, R::retryLater, R::retryLater},
        {"unreachable", std::make_exception_ptr(APIError::transport("x")), false, R::retryLater, R::retryLater},
        {"storage 403", std::make_exception_ptr(APIError::server(403, "s3_put", "x")), false, R::refresh,
         R::retryLater},
        {"storage 400", std::make_exception_ptr(APIError::server(400, "s3_put", "x")), false, R::refresh,
         R::retryLater},
        {"storage 500", std::make_exception_ptr(APIError::server(500, "s3_put", "x")), false, R::retryLater,
         R::retryLater},
        {"service 403", std::make_exception_ptr(APIError::server(403, "http_403", "x")), false, R::retryLater,
         R::retryLater},
        {"ffmpeg missing", std::make_exception_ptr(ProcessRunner::Failure::toolNotFound("ffmpeg")), false,
         R::retryLater, R::retryLater},
        {"ffmpeg failed", std::make_exception_ptr(ProcessRunner::Failure::failed("ffmpeg", 1, "")), true, R::drop,
         R::drop},
        {"disk full", std::make_exception_ptr(FU::OutOfSpace()), false, R::retryLater, R::retryLater},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FU::isPermanent(c.error), c.permanent);
        // The second argument tells whether a refresh was already tried; for the errors listed it
        // changes the answer only where the first one was to refresh.
        EXPECT_EQ(FU::recovery(c.error, false), c.first);
        EXPECT_EQ(FU::recovery(c.error, true), c.afterRefresh);
    }
}

} // namespace
