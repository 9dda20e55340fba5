#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <mutex>
#include <optional>

namespace kavri {

// Small ffmpeg services of the cloud uploads: which ffmpeg the measurements
// were made with, and the command line of the compact audio copy.
struct ToolVersions {
    ToolVersions() = delete;

    // Runs the ffmpeg that tool lookup finds with "-version" and reads its
    // version. Nothing when ffmpeg is missing, cannot be launched or prints
    // nothing useful; never throws.
    static QCoro::Task<std::optional<QString>> readBinaryVersion();

    // The version in ffmpeg's "-version" output: the third word of the first
    // non-empty line when it reads "ffmpeg version X …", otherwise that whole
    // line trimmed; nothing when there is no such line.
    static std::optional<QString> versionFromOutput(QStringView text);

    // ffmpeg's arguments that turn `input` into an AAC audio file (M4A, index
    // at the start) at `output` with the given bitrate. Runs nothing.
    static QStringList compressAudioArguments(const QString& input, const QString& output, int bitrateKbps);
};

// The ffmpeg version, asked once per run of the application. Callers that
// arrive while the first lookup is still running start their own; the answer
// stored last stays. A lookup that found no ffmpeg is remembered too.
class FFmpegVersionCache {
public:
    FFmpegVersionCache() = default;
    FFmpegVersionCache(const FFmpegVersionCache&) = delete;
    FFmpegVersionCache& operator=(const FFmpegVersionCache&) = delete;

    // The one instance of the application, made on first use.
    static FFmpegVersionCache& shared();

    // Never throws. Safe from any thread whose event loop runs.
    QCoro::Task<std::optional<QString>> version();

private:
    std::mutex m_mutex;
    std::optional<std::optional<QString>> m_resolved;
};

} // namespace kavri
