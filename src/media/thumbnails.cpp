#include "media/thumbnails.h"

#include "model/atomic_write.h"
#include "model/decimal_text.h"
#include "model/logging.h"
#include "model/stored_file.h"

#include "media/ffmpeg_runner_internal.h"
#include "media/process_runner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>
#include <memory>

#include <sys/stat.h>

namespace kavri {

namespace {

const QString kPicture = QStringLiteral("thumbnail.jpg");
const QString kStamp = QStringLiteral("thumbnail.src");

} // namespace

QString ThumbnailService::stamp(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return name + QStringLiteral("|0|0.0");
    const double mtime = double(st.st_mtim.tv_sec) + double(st.st_mtim.tv_nsec) / 1e9;
    return name + QLatin1Char('|') + QString::number(qint64(st.st_size)) + QLatin1Char('|') + shortestDecimal(mtime);
}

double ThumbnailService::frameTime(std::optional<double> durationS)
{
    if (!durationS || !(*durationS > 0)) return 3.0;
    const double d = *durationS;
    const double t = std::min(std::max(0.1 * d, 1.0), 30.0);
    return t < d ? t : d / 2;
}

QStringList ThumbnailService::arguments(const QString& source, double timeS, const QString& picture)
{
    QStringList args{QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-ss"),
                     QString::number(timeS, 'f', 2)};
    args += ffmpeg_detail::localInputOnly();
    // "-update 1": one picture written as named, so a "%" in the project's
    // path is not read as a frame-number pattern.
    args += {QStringLiteral("-i"), FFmpegRunner::toolPath(source), QStringLiteral("-frames:v"), QStringLiteral("1"),
             QStringLiteral("-vf"), QStringLiteral("scale=480:-2"), QStringLiteral("-q:v"), QStringLiteral("4"),
             QStringLiteral("-update"), QStringLiteral("1"),
             // Named, as the file it is written to may not end in ".jpg".
             QStringLiteral("-c:v"), QStringLiteral("mjpeg"), QStringLiteral("-f"), QStringLiteral("image2"),
             QStringLiteral("-y"), picture};
    return args;
}

QCoro::Task<std::optional<QString>> ThumbnailService::thumbnail(QString source, std::optional<double> durationS,
                                                                QString projectFolder, CancellationToken cancel)
{
    const QDir folder(projectFolder);
    const QString picture = folder.filePath(kPicture);
    const QString stampPath = folder.filePath(kStamp);
    const QString newStamp = stamp(source);
    const QString sourceName = QFileInfo(source).fileName();

    if (QFileInfo::exists(picture)) {
        // A stamp is one short line; anything else under its name is not one.
        const auto stored = StoredFile::read(stampPath, 64 * 1024);
        if (stored && QString::fromUtf8(*stored) == newStamp) co_return picture;
    }

    const auto tool = ProcessRunner::resolve(QStringLiteral("ffmpeg"), ProcessRunner::standardExtraDirectories());
    if (!tool) co_return std::nullopt;

    try {
        ffmpeg_detail::requireRegularInput(source);
    } catch (const FFmpegRunner::NotAFile&) {
        qCInfo(lcThumbnail, "thumbnail grab failed for %s: %s", qUtf8Printable(sourceName), "it is not a regular file");
        co_return std::nullopt;
    }

    if (!QDir().mkpath(projectFolder)) {
        qCInfo(lcThumbnail, "thumbnail grab failed for %s: %s", qUtf8Printable(sourceName),
               "the project folder cannot be created");
        co_return std::nullopt;
    }

    // ffmpeg exits with 0 without writing a picture when the seek lands past
    // the end. Grabbing beside the old picture and putting it in place on
    // success keeps an old picture from being stamped as the new source's.
    std::unique_ptr<AtomicFile> grab;
    ProcessRunner::Output out;
    try {
        grab = std::make_unique<AtomicFile>(picture);
        auto task =
            ffmpeg_detail::runTool(tool->path, arguments(source, frameTime(durationS), grab->temporaryPath()), cancel);
        out = co_await std::move(task);
        if (out.status == 0 && QFileInfo(grab->temporaryPath()).size() > 0) {
            grab->commit();
            try {
                writeAtomically(stampPath, newStamp.toUtf8());
            } catch (const FileWriteError&) {
                // Without a stamp the picture is only made again next time.
            }
            co_return picture;
        }
    } catch (const Cancelled&) {
        throw;
    } catch (const Error& e) {
        qCInfo(lcThumbnail, "thumbnail grab failed for %s: %s", qUtf8Printable(sourceName), e.what());
        co_return std::nullopt;
    }
    qCInfo(lcThumbnail, "no frame from %s: %s", qUtf8Printable(sourceName), qUtf8Printable(out.text.right(200)));
    co_return std::nullopt;
}

} // namespace kavri
