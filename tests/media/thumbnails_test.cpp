/*
 * Checks how ThumbnailService turns a video frame into thumbnail.jpg in a project folder, with a
 * thumbnail.src stamp beside it that ties the picture to its source. The frame time, argument list
 * and stamp text are checked on fixed values, while the other tests run real grabs and read both
 * files back. A second request may reuse the picture only while both files exist and the stamp
 * still fits the source. A grab that fails must leave the old pair as it was. Where a test has to
 * know whether ffmpeg ran, a fake takes its place through the static resources override.
 */
#include "media/process_runner.h"
#include "media/thumbnails.h"
#include "support/async_test.h"
#include "support/media_fixtures.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <QEventLoop>

#include <gtest/gtest.h>

#include <exception>
#include <optional>

#include <sys/stat.h>
#include <utime.h>

using namespace kavri;
using kavri::test::await;
using kavri::test::readFile;
using kavri::test::writeFile;
namespace fx = kavri::test::media;

namespace {

// Gives a test its own file to rename or re-date without touching the shared fixture. A failed
// copy is recorded as a test failure, but the path is still returned.
QString copyOf(const QString& source, const QString& folder, const QString& name)
{
    const QString path = QDir(folder).filePath(name);
    // QFile::copy refuses to overwrite, so a file already at that path has to go first.
    QFile::remove(path);
    EXPECT_TRUE(QFile::copy(source, path));
    return path;
}

// A fake ffmpeg in the resources tools folder (searched first) that only
// records that it ran.
class RecordingFfmpeg {
public:
    RecordingFfmpeg()
    {
        QDir(m_dir.path()).mkpath(QStringLiteral("ffmpeg"));
        const QString tool = m_dir.filePath(QStringLiteral("ffmpeg/ffmpeg"));
        // Touching the marker proves the start, and exit code 1 makes the same call count as a
        // failed grab.
        writeFile(tool, "#!/bin/sh\ntouch '" + marker().toUtf8() + "'\necho 'fake ffmpeg says no'\nexit 1\n");
        // Without the execute bit the script could not be started by its path.
        QFile::setPermissions(tool, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        BundledTools::setResourcesDirectoryOverride(m_dir.path());
    }
    // Runs before m_dir is destroyed, so the override is gone by the time its folder is deleted.
    ~RecordingFfmpeg() { BundledTools::setResourcesDirectoryOverride(std::nullopt); }
    bool ran() const { return QFileInfo::exists(marker()); }
    void reset() const { QFile::remove(marker()); }

private:
    QString marker() const { return m_dir.filePath(QStringLiteral("ran")); }
    QTemporaryDir m_dir;
};

} // namespace

// The listed values fit a tenth of the duration, held between 1 and 30 seconds and never past the
// middle: 20 gives 2, 5 gives 1 instead of 0.5, and 0.5 gives 0.25. An unknown, zero or negative
// duration gives 3.
TEST(Thumbnails, FrameTime)
{
    const std::pair<std::optional<double>, double> cases[] = {
        {std::nullopt, 3}, {0, 3}, {-4, 3}, {0.5, 0.25}, {1, 0.5}, {5, 1}, {20, 2}, {300, 30}, {1000, 30},
    };
    for (const auto& [duration, time] : cases)
        EXPECT_DOUBLE_EQ(ThumbnailService::frameTime(duration), time) << duration.value_or(-1);
    // Written with two decimals right after the seek option.
    const QStringList args =
        ThumbnailService::arguments(QStringLiteral("/a.mov"), 0.25, QStringLiteral("/p/thumbnail.jpg"));
    EXPECT_EQ(args[args.indexOf(QStringLiteral("-ss")) + 1], QStringLiteral("0.25"));
    // ffmpeg applies options to the file that follows them, so -ss must precede -i to seek in the
    // input.
    EXPECT_LT(args.indexOf(QStringLiteral("-ss")), args.indexOf(QStringLiteral("-i")));
    EXPECT_EQ(args.last(), QStringLiteral("/p/thumbnail.jpg"));
}

TEST(Thumbnails, StampOfAFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("clip 1.mov"));
    writeFile(path, "12345");
    struct utimbuf times {
        // Fixed access and modification times make the last part of the stamp predictable.
        1700000000, 1700000000
    };
    ASSERT_EQ(::utime(QFile::encodeName(path).constData(), &times), 0);
    // The parts are the name without its folder, the size (5 bytes for "12345") and the
    // modification time in seconds.
    EXPECT_EQ(ThumbnailService::stamp(path), QStringLiteral("clip 1.mov|5|1700000000.0"));
    // A missing file gives zeros for size and time, not an error.
    EXPECT_EQ(ThumbnailService::stamp(dir.filePath(QStringLiteral("gone.mov"))), QStringLiteral("gone.mov|0|0.0"));
}

// "%" in a project's path must not be read as a frame-number pattern.
TEST(Thumbnails, GrabsIntoAFolderWithPercentSigns)
{
    QTemporaryDir dir;
    // Neither this folder nor its parent exists yet, so the grab has to create both.
    const QString project = dir.filePath(QStringLiteral("100% done %d %s/project"));
    const QString source = fx::toneVideo();
    const auto picture = await(ThumbnailService::thumbnail(source, fx::kToneVideoSeconds, project));
    ASSERT_TRUE(picture);
    EXPECT_EQ(*picture, QDir(project).filePath(QStringLiteral("thumbnail.jpg")));
    // Every JPEG begins with the bytes FF D8.
    EXPECT_TRUE(readFile(*picture).startsWith("\xFF\xD8")) << "not a JPEG";
    EXPECT_EQ(QString::fromUtf8(readFile(QDir(project).filePath(QStringLiteral("thumbnail.src")))),
              ThumbnailService::stamp(source));
    // The two are the picture and its stamp. Hidden files are listed too, so a temporary file with
    // a leading dot would be counted.
    EXPECT_EQ(QDir(project).entryList(QDir::Files | QDir::Hidden).size(), 2) << "no leftovers";
}

TEST(Thumbnails, MatchingStampIsReusedWithoutRunningFfmpeg)
{
    QTemporaryDir dir;
    const QString project = dir.filePath(QStringLiteral("project"));
    const QString source = copyOf(fx::toneVideo(), dir.path(), QStringLiteral("a.mp4"));
    ASSERT_TRUE(await(ThumbnailService::thumbnail(source, fx::kToneVideoSeconds, project)));
    const QString picture = QDir(project).filePath(QStringLiteral("thumbnail.jpg"));
    const QString stampPath = QDir(project).filePath(QStringLiteral("thumbnail.src"));
    const QByteArray grabbed = readFile(picture);

    // From here on a grab can only fail, so a returned picture must come from the matching stamp.
    RecordingFfmpeg fake;
    EXPECT_EQ(await(ThumbnailService::thumbnail(source, fx::kToneVideoSeconds, project)), picture);
    EXPECT_FALSE(fake.ran());

    // A changed source (here: its modification time) makes the stamp differ.
    struct utimbuf times {
        1600000000, 1600000000
    };
    ASSERT_EQ(::utime(QFile::encodeName(source).constData(), &times), 0);
    const QByteArray oldStamp = readFile(stampPath);
    // The old picture is still on disk, but it no longer fits the source and so is not returned.
    EXPECT_EQ(await(ThumbnailService::thumbnail(source, fx::kToneVideoSeconds, project)), std::nullopt);
    EXPECT_TRUE(fake.ran());
    EXPECT_EQ(readFile(stampPath), oldStamp) << "a failed grab leaves the stamp alone";
    EXPECT_EQ(readFile(picture), grabbed);
}

TEST(Thumbnails, MissingHalfOrOtherSourceGrabsAgain)
{
    QTemporaryDir dir;
    const QString project = dir.filePath(QStringLiteral("project"));
    const QString picture = QDir(project).filePath(QStringLiteral("thumbnail.jpg"));
    const QString stampPath = QDir(project).filePath(QStringLiteral("thumbnail.src"));
    const QString a = copyOf(fx::toneVideo(), dir.path(), QStringLiteral("a.mp4"));
    // Same bytes as a.mp4, but the name is part of the stamp, so the two stamps differ.
    const QString b = copyOf(fx::toneVideo(), dir.path(), QStringLiteral("b.mp4"));

    struct Case {
        const char* name;
        std::function<void()> prepare;
        QString source;
    };
    const Case cases[] = {
        {"no stamp", [&] { QFile::remove(stampPath); }, a},
        {"no picture", [&] { QFile::remove(picture); }, a},
        {"stamp of another file", [] {}, b},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every round starts from a picture and stamp that belong to a, whatever the round before
        // left behind.
        ASSERT_TRUE(await(ThumbnailService::thumbnail(a, fx::kToneVideoSeconds, project)));
        // This text is no JPEG, so a wrongly reused file fails the FF D8 check below. It must be
        // written before prepare(), which deletes the picture in one case.
        writeFile(picture, "stale");
        c.prepare();
        EXPECT_EQ(await(ThumbnailService::thumbnail(c.source, fx::kToneVideoSeconds, project)), picture);
        EXPECT_TRUE(readFile(picture).startsWith("\xFF\xD8"));
        EXPECT_EQ(QString::fromUtf8(readFile(stampPath)), ThumbnailService::stamp(c.source));
    }
}

// ffmpeg exits with 0 but writes nothing when the seek lands past the end.
TEST(Thumbnails, NoFrameKeepsTheOldPictureAndStamp)
{
    QTemporaryDir dir;
    const QString project = dir.filePath(QStringLiteral("project"));
    const QString picture = QDir(project).filePath(QStringLiteral("thumbnail.jpg"));
    const QString stampPath = QDir(project).filePath(QStringLiteral("thumbnail.src"));
    ASSERT_TRUE(await(ThumbnailService::thumbnail(fx::toneVideo(), fx::kToneVideoSeconds, project)));
    const QByteArray oldPicture = readFile(picture);
    const QByteArray oldStamp = readFile(stampPath);

    // No duration given: the grab seeks to 3 s in a 0.1 s clip.
    EXPECT_EQ(await(ThumbnailService::thumbnail(fx::tinyClip(), std::nullopt, project)), std::nullopt);
    EXPECT_EQ(readFile(picture), oldPicture);
    EXPECT_EQ(readFile(stampPath), oldStamp);
    // With the duration the frame is taken halfway.
    EXPECT_TRUE(await(ThumbnailService::thumbnail(fx::tinyClip(), 0.1, project)));
    // Half of 0.1 s is 0.05 s, which lies inside the clip, so this grab succeeds and the stamp now
    // names the new source.
    EXPECT_EQ(QString::fromUtf8(readFile(stampPath)), ThumbnailService::stamp(fx::tinyClip()));
}
