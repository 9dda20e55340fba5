// The media side of the footage queue: staging folders, the compact copy and
// which failures are worth retrying.

#include "cloud/footage_uploader.h"

#include "cloud/upload_manager.h"
#include "media/background_work.h"
#include "media/ffmpeg_runner.h"
#include "media/private_temp_folder.h"
#include "media/process_runner.h"
#include "media/tool_versions.h"
#include "model/atomic_write.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <cmath>

namespace kavri::cloud {

namespace {

// A double, so that dividing it by the height in videoSettings() keeps the fraction.
constexpr double kMaxLines = 480;
// Both the upper limit and the rate used when the source's own is unknown.
constexpr qint64 kMaxBitRate = 1'000'000;

// The name depends on the kind alone. stagedFile() and stagedTranscode() both take it from here,
// so a finished copy is looked for exactly where it was put.
QString finalName(const FootageUploadItem& item)
{
    return item.kind == FootageUploadItem::Kind::externalAudio ? QStringLiteral("footage.m4a")
                                                               : QStringLiteral("footage.mp4");
}

// The source's video rate in bit/s as the container reports it, 0 when it
// reports none.
QCoro::Task<double> videoBitRate(QString ffprobe, QString source, CancellationToken cancel)
{
    // The whitelist keeps ffprobe to local files and pipes, even if the source refers to other
    // addresses. Capital "V" passes over attached cover pictures, and the output options leave
    // just the bare number to parse.
    const QStringList args{QStringLiteral("-v"),
                           QStringLiteral("error"),
                           QStringLiteral("-protocol_whitelist"),
                           QStringLiteral("file,pipe"),
                           QStringLiteral("-select_streams"),
                           QStringLiteral("V:0"),
                           QStringLiteral("-show_entries"),
                           QStringLiteral("stream=bit_rate"),
                           QStringLiteral("-of"),
                           QStringLiteral("default=noprint_wrappers=1:nokey=1"),
                           FFmpegRunner::toolPath(source)};
    // The slot is held until this coroutine ends. export480p() therefore awaits the rate before
    // taking its own slot; the other way round it would wait for a second slot while holding the
    // first, and could hang if none were free.
    auto waiting = BackgroundWork::tools().acquire(cancel);
    auto slot = co_await std::move(waiting);
    auto task = ProcessRunner::runSeparated(ffprobe, args, {QualityOfService::background, cancel, {}});
    const auto out = co_await std::move(task);
    // An unknown rate is no failure: 0 makes videoSettings() fall back to its limit.
    if (out.status != 0) co_return 0.0;
    bool ok = false;
    const double rate = out.stdout.trimmed().toDouble(&ok);
    // ffprobe prints "N/A" for a missing rate, which does not parse and so gives 0. The finite
    // check is needed because "inf" and "nan" do parse.
    co_return ok&& std::isfinite(rate) && rate > 0 ? rate : 0.0;
}

// Tells a full disk from a bad source by ffmpeg's message. The difference matters to
// isPermanent(): OutOfSpace may be retried, a plain tool failure is final.
bool outOfSpace(const QString& output)
{
    return output.contains(QLatin1String("No space left on device"), Qt::CaseInsensitive);
}

} // namespace

QString FootageUploader::stagingRoot()
{
    try {
        return PrivateTempFolder::folder(QStringLiteral("kavri-footage"));
    } catch (const Error&) {
        // An empty path stands for "no staging folder"; callers must test for it, as
        // sweepStaging() does.
        return {};
    }
}

QString FootageUploader::stagingKey(const FootageUploadItem& item)
{
    // The first 16 hex digits, 64 bits of the hash. The key rests on identity() alone, so the same
    // item finds its folder again after a restart, while a changed identity leads to a new one.
    return QString::fromLatin1(
        QCryptographicHash::hash(item.identity().toUtf8(), QCryptographicHash::Sha256).toHex().left(16));
}

std::optional<QString> FootageUploader::stagedFile(const FootageUploadItem& item, const QString& stagingFolder)
{
    const QFileInfo info(QDir(stagingFolder).filePath(finalName(item)));
    // A link in its place is no copy we made: what it points to is not sent.
    if (info.isSymLink() || !info.isFile() || info.size() < 1) return std::nullopt;
    // Being there and not empty is all that marks a copy as finished. This relies on
    // stagedTranscode() writing under a temporary name and committing only after success.
    return info.filePath();
}

void FootageUploader::sweepStaging(const QString& root, const std::vector<FootageUploadItem>& keeping)
{
    // Must come first: QDir takes an empty path as the current directory, whose contents would
    // then be deleted.
    if (root.isEmpty()) return;
    const QDir dir(root);
    if (!dir.exists()) return;
    // Whatever is not named after a kept item goes, so `keeping` must include items whose copy is
    // still being made.
    QSet<QString> keys;
    for (const auto& item : keeping) keys.insert(stagingKey(item));
    const auto entries = dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& e : entries)
        if (!keys.contains(e.fileName())) UploadManager::cleanup(e.filePath());
}

std::optional<FootageUploader::VideoSettings> FootageUploader::videoSettings(double width, double height,
                                                                             double estimatedDataRate)
{
    // The sign is dropped, so -1080 counts as 1080; NaN and infinity survive abs() and are refused
    // below.
    const double w = std::abs(width), h = std::abs(height);
    if (!std::isfinite(w) || !std::isfinite(h) || w < 2 || h < 2) return std::nullopt;
    // Capped at 1, so small pictures are not enlarged. Only the height is limited: 1920x1080 gives
    // a scale of 0.444 and 852x480, and 1080x1920 gives 270x480.
    const double scale = std::min(kMaxLines / h, 1.0);
    // Rounds down to an even number, as yuv420p with libx264 needs, but not below 2: 853.3 becomes
    // 852, and 0.2 becomes 2.
    const auto even = [](double v) {
        const qint64 n = std::max<qint64>(2, qint64(v));
        return n - n % 2;
    };
    qint64 rate = estimatedDataRate > 0 && std::isfinite(estimatedDataRate) ? qint64(estimatedDataRate) : kMaxBitRate;
    rate = std::min(rate, kMaxBitRate);
    // Catches a positive rate below 1, such as 0.5, which the conversion has cut to 0.
    if (rate < 1) rate = kMaxBitRate;
    return VideoSettings{even(w * scale), even(h * scale), rate};
}

QCoro::Task<void> FootageUploader::export480p(QString source, QString output, CancellationToken cancel)
{
    const auto ffmpeg = FFmpegRunner::ffmpegPath();
    if (!ffmpeg) throw ProcessRunner::Failure::toolNotFound(QStringLiteral("ffmpeg"));
    const auto ffprobe = FFmpegRunner::ffprobePath();
    if (!ffprobe) throw ProcessRunner::Failure::toolNotFound(QStringLiteral("ffprobe"));

    FFmpegRunner::Probe probe;
    try {
        auto task = FFmpegRunner::probe(source, cancel);
        probe = co_await std::move(task);
    } catch (const ProcessRunner::Failure& f) {
        // A missing tool says nothing about the file, so it passes unchanged and the item can be
        // retried. Other probe failures become Unsupported, which is permanent.
        if (f.kind() == ProcessRunner::Failure::Kind::toolNotFound) throw;
        throw Unsupported();
    } catch (const Cancelled&) {
        // Listed ahead of Error so that a cancelled probe is not reported as Unsupported, which
        // would count as permanent.
        throw;
    } catch (const Error&) {
        throw Unsupported();
    }
    if (!probe.videoCodec) throw Unsupported();
    auto rateTask = videoBitRate(*ffprobe, source, cancel);
    const double rate = co_await std::move(rateTask);
    // The limit applies to the picture as stored; the rotation flag is kept
    // (no automatic turning), so players still show it upright.
    const auto settings = videoSettings(double(probe.width), double(probe.height), rate);
    if (!settings) throw Unsupported();

    QFile::remove(output);
    const QString rateText = QString::number(settings->bitRate);
    const auto arguments = [&](bool withSound) {
        // Without "-nostdin" ffmpeg may read the standard input. "-noautorotate" is an input
        // option and has to stay before "-i".
        QStringList args{QStringLiteral("-nostdin"), QStringLiteral("-y"), QStringLiteral("-v"),
                         QStringLiteral("error"), QStringLiteral("-protocol_whitelist"), QStringLiteral("file,pipe"),
                         QStringLiteral("-noautorotate"), QStringLiteral("-i"), FFmpegRunner::toolPath(source),
                         // Video streams only, never an attached cover picture.
                         QStringLiteral("-map"), QStringLiteral("0:V:0")};
        // The trailing "?" makes the stream optional, so a source without sound passes on the
        // first run.
        if (withSound) args += {QStringLiteral("-map"), QStringLiteral("0:a:0?")};
        // The peak is held to the average rate, over a buffer of twice that: 1,000,000 bit/s gives
        // 2,000,000 bits, two seconds' worth.
        args += {QStringLiteral("-vf"),      QStringLiteral("scale=%1:%2").arg(settings->width).arg(settings->height),
                 QStringLiteral("-c:v"),     QStringLiteral("libx264"),
                 QStringLiteral("-preset"),  QStringLiteral("veryfast"),
                 QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"),
                 QStringLiteral("-b:v"),     rateText,
                 QStringLiteral("-maxrate"), rateText,
                 QStringLiteral("-bufsize"), QString::number(settings->bitRate * 2)};
        if (withSound)
            args += {QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-ar"),  QStringLiteral("44100"),
                     QStringLiteral("-ac"),  QStringLiteral("2"),   QStringLiteral("-b:a"), QStringLiteral("96k")};
        else
            args += QStringLiteral("-an");
        // The format is named because the output may be a work file whose name does not show it;
        // "+faststart" puts the index ahead of the media data.
        args += {QStringLiteral("-movflags"), QStringLiteral("+faststart"), QStringLiteral("-f"), QStringLiteral("mp4"),
                 FFmpegRunner::toolPath(output)};
        return args;
    };
    // Held over both runs below, so the attempt without sound need not queue again.
    auto waiting = BackgroundWork::tools().acquire(cancel);
    auto slot = co_await std::move(waiting);
    auto run = ProcessRunner::run(*ffmpeg, arguments(true), {QualityOfService::background, cancel, {}});
    auto out = co_await std::move(run);
    // Sound that cannot be read or encoded is no reason to give the copy up:
    // it is made without sound instead.
    if (out.status != 0 && probe.hasAudio() && !outOfSpace(out.text)) {
        // Skipped on a full disk, where it would fail too, and without sound, where the fault lies
        // elsewhere. "-y" lets it overwrite what the first run left.
        auto silent = ProcessRunner::run(*ffmpeg, arguments(false), {QualityOfService::background, cancel, {}});
        out = co_await std::move(silent);
    }
    if (out.status != 0) {
        if (outOfSpace(out.text)) throw OutOfSpace();
        throw ProcessRunner::Failure::failed(QStringLiteral("ffmpeg -i … mp4"), out.status, out.text);
    }
}

QCoro::Task<QString> FootageUploader::stagedTranscode(FootageUploadItem item, QString source, QString stagingFolder,
                                                      CancellationToken cancel)
{
    // A copy from an earlier attempt is used again, so a failed upload does not cost a second
    // transcode.
    if (auto done = stagedFile(item, stagingFolder)) co_return *done;
    if (!QDir().mkpath(stagingFolder)) throw FFmpegRunner::FolderError(stagingFolder);
    const QString finalPath = QDir(stagingFolder).filePath(finalName(item));
    AtomicFile copy(finalPath);
    const QString work = copy.temporaryPath();

    if (item.kind == FootageUploadItem::Kind::externalAudio) {
        const auto ffmpeg = FFmpegRunner::ffmpegPath();
        if (!ffmpeg) throw ProcessRunner::Failure::toolNotFound(QStringLiteral("ffmpeg"));
        // The work file's name does not say "m4a": the format is named.
        auto waiting = BackgroundWork::tools().acquire(cancel);
        auto slot = co_await std::move(waiting);
        auto run = ProcessRunner::run(*ffmpeg, ToolVersions::compressAudioArguments(source, work, 96),
                                      {QualityOfService::background, cancel, {}});
        const auto out = co_await std::move(run);
        if (out.status != 0) {
            if (outOfSpace(out.text)) throw OutOfSpace();
            throw ProcessRunner::Failure::failed(QStringLiteral("ffmpeg -i … m4a"), out.status, out.text);
        }
    } else {
        auto task = export480p(source, work, cancel);
        co_await std::move(task);
    }
    // Reached only when the work file is complete, since each failure above throws first.
    // Committing earlier would let stagedFile() take a partial file for a finished one.
    copy.commit();
    co_return finalPath;
}

bool FootageUploader::isPermanent(const std::exception_ptr& error)
{
    // Rethrowing is the way to sort an exception_ptr by type. It must not be null, which
    // rethrow_exception() does not allow.
    try {
        std::rethrow_exception(error);
    } catch (const Unsupported&) {
        return true;
    } catch (const Cancelled&) {
        return false;
    } catch (const APIError& e) {
        using K = APIError::Kind;
        // Asking again would get the same answer for these three; other API errors, transport ones
        // included, may pass.
        return e.kind() == K::NotFound || e.kind() == K::PayloadTooLarge || e.kind() == K::BadRequest;
    } catch (const ProcessRunner::Failure& f) {
        // The tool ran and rejected the input, so another run would most likely end the same way.
        // A tool that was not found may be there later.
        return f.kind() == ProcessRunner::Failure::Kind::failed;
    } catch (...) {
        // Disk space, file-system trouble, a tool that would not start.
        return false;
    }
}

FootageUploader::PutRecovery FootageUploader::recovery(const std::exception_ptr& error, bool alreadyRefreshed)
{
    try {
        std::rethrow_exception(error);
    } catch (const APIError& e) {
        // A 4xx from the storage PUT, such as 403, asks for a fresh address once. If it comes back
        // after that, the item waits and is not dropped. A 500 skips this branch and ends as
        // retryLater below.
        if (e.kind() == APIError::Kind::Server && e.code() == QLatin1String("s3_put") && e.status() >= 400
            && e.status() <= 499)
            return alreadyRefreshed ? PutRecovery::retryLater : PutRecovery::refresh;
    } catch (...) {}
    // Errors of other types were swallowed by the empty handler only to arrive here, where
    // isPermanent() sorts them again.
    return isPermanent(error) ? PutRecovery::drop : PutRecovery::retryLater;
}

} // namespace kavri::cloud
