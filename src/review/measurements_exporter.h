#pragma once

#include "media/ffmpeg_runner.h"
#include "model/cancellation.h"
#include "model/error.h"
#include "model/probe_document.h"
#include "model/project.h"
#include "model/sync_document.h"
#include "review/measurements.h"
#include "review/media_validator.h"
#include "review/project_workspace.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

namespace kavri {

// The local measurement pass before a cloud job is submitted: for every clip
// the probe facts, file size, decode integrity, sync entry, loudness
// envelope and silences of its sound, and the motion of its picture (project
// jobs) or its scene cuts (style-video jobs), plus one small audio file per
// clip for the service. Writes "measurements.json" and the audio files into
// the staging folder it is given and returns what is to be uploaded.
//
// A plain value without state. Per-clip failures never fail a pass: the clip
// is written with what could be measured. Clips are measured at the same
// time; the tools they run share the media runner's per-thread limit, so no
// more than BackgroundWork::toolLimit() run at once.
struct MeasurementsExporter {
    using Measurements = kavri::Measurements;

    // One compact audio file for the upload.
    struct AudioFile {
        QString clipID;
        QString name; // clip id + ".m4a"
        QString url;  // its path in the staging folder
        qint64 bytes = 0;

        bool operator==(const AudioFile&) const = default;
    };

    // Which sound a clip is measured on: a file, and a window of it.
    struct AudioPass {
        QString url; // path of the media file to read
        std::optional<double> startS;
        std::optional<double> durationS;
        Measurements::Silences::Source source = Measurements::Silences::Source::clip;
        bool measuresSilence = false;

        bool operator==(const AudioPass&) const = default;
    };

    struct Result {
        Measurements document;
        QString measurementsURL; // path of the written "measurements.json"
        qint64 measurementsBytes = 0;
        std::vector<AudioFile> audio; // in clip order, one per clip id

        bool operator==(const Result&) const = default;
    };

    class ExportError : public Error {
    public:
        enum class Kind { unreadable, noUsableClips };

        static ExportError unreadable(QString message) { return {Kind::unreadable, std::move(message)}; }
        static ExportError noUsableClips()
        {
            return {Kind::noUsableClips, QStringLiteral("No usable clips to export")};
        }
        Kind kind() const noexcept { return m_kind; }

    private:
        ExportError(Kind kind, QString message) : Error(std::move(message)), m_kind(kind) {}
        Kind m_kind;
    };

    // Fixed settings of the measurements.
    static constexpr double kDecodeSampleS = 60;
    static constexpr double kSceneThreshold = 3.5;
    static constexpr double kSceneMinSeparationS = 0.25;
    static constexpr double kSilenceNoiseDb = -35;
    static constexpr double kSilenceMinDurationS = 0.2;

    ProjectWorkspace workspace;
    MediaValidator validator;
    FFmpegRunner ffmpeg;

    bool operator==(const MeasurementsExporter&) const = default;

    // A project's "process" pass. Reads the project's probe document (a
    // missing, unreadable or outdated one is replaced by a fresh check of its
    // files, not written) and sync document. Throws ExportError
    // (noUsableClips), the error of creating the staging folder or of writing
    // the document, or Cancelled.
    QCoro::Task<Result> exportProject(Project project, QString stagingFolder, CancellationToken cancel = {}) const;

    // A style video's "ingest" pass, one step after another. Throws
    // ExportError (unreadable) when the file check fails, the errors of the
    // content hash, the probe, the scene-cut pass, the staging folder and the
    // write, or Cancelled.
    QCoro::Task<Result> exportIngest(QString videoPath, std::optional<QDateTime> publishedAt, QString stagingFolder,
                                     CancellationToken cancel = {}) const;

    // The sound a clip is measured on; none without an audio stream. A
    // synced A-roll clip is measured on its stretch of the external
    // recording; one that would start before that recording (a negative
    // offset) on its own sound.
    static std::optional<AudioPass> audioPass(const C0Probe::Clip& clip, const C0Probe* probe, const C05Sync* sync);

    // Encodes the document and writes it atomically as "measurements.json"
    // in the folder; returns the result without audio. Throws the write's
    // error.
    static Result writeDocument(Measurements document, const QString& stagingFolder);

    // The file's size in bytes; none when it cannot be read.
    static std::optional<qint64> fileSize(const QString& path);

    // "measurements: " + text, one line on standard error.
    static void warn(const QString& text);
};

} // namespace kavri
