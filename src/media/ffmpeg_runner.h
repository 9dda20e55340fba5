#pragma once

#include "media/process_runner.h"
#include "model/cancellation.h"
#include "model/detected_cut.h"
#include "model/json_coding.h"
#include "model/media_facts.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <optional>
#include <vector>

namespace kavri {

// The operations that run ffmpeg or ffprobe on one media file and turn what
// the tool prints into records. Every call looks the tool up anew; the only
// state is the probe's per-file cache of facts.
//
// Inputs are local files: every path reaches the tools as "file:" and an
// absolute path, and every run limits ffmpeg and ffprobe to the "file" and
// "pipe" protocols, so neither a file's name nor a crafted file can make
// them read anything else.
//
// However many operations callers start at once (one per clip of a project),
// each tool run waits for a slot of the one tool budget
// (BackgroundWork::tools()); the rest wait their turn. Results do not
// change, only the start times do.
struct FFmpegRunner {
    using DetectedCut = kavri::DetectedCut;

    // The measured facts of one media file.
    struct Probe {
        double durationS = 0;
        double fps = 0;
        qint64 width = 0;
        qint64 height = 0;
        std::optional<QString> videoCodec;
        std::optional<QString> audioCodec;
        std::optional<qint64> sampleRate;
        std::optional<qint64> channels;
        qint64 sizeBytes = 0;
        std::optional<QDateTime> creationTime;
        std::optional<qint64> nbFrames; // as the container declares it
        std::optional<MediaTimecode> startTimecode;
        // Quarter turns clockwise that the picture asks for on display
        // (phone footage stored on its side): 0, 90, 180 or 270. `width` and
        // `height` stay the picture as stored.
        int rotation = 0;
        // Timestamps as stored: the file's time 0 (the earliest stream's
        // start, from which ffmpeg counts) and its first picture's.
        std::optional<double> startS;
        std::optional<double> videoStartS;

        bool operator==(const Probe&) const = default;
        static auto fields()
        {
            using namespace json;
            return std::tuple{required("durationS", &Probe::durationS),
                              required("fps", &Probe::fps),
                              required("width", &Probe::width),
                              required("height", &Probe::height),
                              optional("videoCodec", &Probe::videoCodec),
                              optional("audioCodec", &Probe::audioCodec),
                              optional("sampleRate", &Probe::sampleRate),
                              optional("channels", &Probe::channels),
                              required("sizeBytes", &Probe::sizeBytes),
                              optional("creationTime", &Probe::creationTime),
                              optional("nbFrames", &Probe::nbFrames),
                              optional("startTimecode", &Probe::startTimecode),
                              defaulted("rotation", &Probe::rotation, 0),
                              optional("startS", &Probe::startS),
                              optional("videoStartS", &Probe::videoStartS)};
        }

        bool hasVideo() const { return videoCodec.has_value(); }
        bool hasAudio() const { return audioCodec.has_value(); }

        // Frames the whole file should hold: the declared count when
        // positive, else fps × duration rounded; none when neither is known.
        std::optional<qint64> expectedVideoFrames() const;
    };

    // The outcome of decoding a file (or its first seconds).
    struct DecodeIntegrity {
        enum class Verdict { clean, warning, damaged };

        qint64 decodedFrames = 0;
        qint64 expectedFrames = 0; // 0 when unknown
        qint64 decodeErrorLines = 0;
        std::optional<double> sampledS; // absent: the whole file was decoded

        bool operator==(const DecodeIntegrity&) const = default;

        // (expected − decoded) / expected; only with at least one expected frame.
        std::optional<double> frameLoss() const;
        Verdict verdict() const;
        bool isDamaged() const { return verdict() == Verdict::damaged; }
        // The sentence for the user.
        QString message() const;
        // The message, except for a clean file.
        std::optional<QString> note() const;
    };

    // One silent interval, in seconds on the file's time line.
    struct Silence {
        double startS = 0;
        double endS = 0;

        bool operator==(const Silence&) const = default;
        static auto fields()
        {
            using namespace json;
            return std::tuple{required("startS", &Silence::startS), required("endS", &Silence::endS)};
        }
    };

    struct CutCandidate {
        double t = 0;
        double score = 0;
        bool operator==(const CutCandidate&) const = default;
    };

    struct CutsWithIntegrity {
        std::vector<DetectedCut> cuts;
        DecodeIntegrity integrity;
    };

    // --- tools ---

    // Where ffprobe / ffmpeg are, looked up with the standard extra folders.
    static std::optional<QString> ffprobePath();
    static std::optional<QString> ffmpegPath();

    // --- probe ---

    // A path that exists but is no regular file (a FIFO, a device, a
    // folder): refused before any tool would wait on it. The detail names it.
    class NotAFile : public Error {
    public:
        explicit NotAFile(QString path);
        const QString& path() const noexcept { return m_path; }

    private:
        QString m_path;
    };

    // Runs ffprobe on the file. Throws NotAFile, ProcessRunner::Failure (tool
    // missing, non-zero exit), ProcessRunner::LaunchError, json::DecodeError
    // (a report of the wrong shape) or Cancelled.
    //
    // Facts are kept per file while the application runs: a file whose size,
    // modification time and identity are unchanged is not probed again.
    static QCoro::Task<Probe> probe(QString path, CancellationToken cancel = {});

    // Forgets every kept probe (tests and benchmarks that measure probing).
    static void clearProbeCache();

    // How a local path is handed to ffmpeg and ffprobe: "file:" and the
    // absolute path, so no name ("-i", "pipe:0", "http:…") reads as an
    // option or another protocol.
    static QString toolPath(const QString& path);

    // Condenses ffprobe's JSON report (its standard output) into a Probe.
    // Throws json::DecodeError when it is not a report of the expected shape.
    static Probe probeFromReport(const QByteArray& json);

    // "30000/1001", "25/1" or "29.97" as frames per second; 0 when unreadable.
    static double frameRate(const std::optional<QString>& text);

    // An internet date-time with or without fractional seconds.
    static std::optional<QDateTime> date(const std::optional<QString>& text);

    // --- decode check ---

    // Decodes the video of the file (only its first `sampleS` seconds when
    // the file is longer or its length unknown) and counts frames and error
    // lines. Probes first when no probe is given. Throws
    // ProcessRunner::Failure::toolNotFound("ffmpeg") before anything else
    // when ffmpeg is missing; a probe failure passes through.
    static QCoro::Task<DecodeIntegrity> checkIntegrity(QString path, std::optional<double> sampleS,
                                                       std::optional<Probe> probe, CancellationToken cancel = {});

    // The argument list of the decode check.
    static QStringList decodeCheckArguments(const QString& path, std::optional<double> limitS);

    // The last readable "frame=" value of ffmpeg's progress report; 0 without one.
    static qint64 progressFrameCount(QStringView progress);

    // Lines of `text` that hold more than spaces and tabs.
    static qint64 errorLineCount(QStringView text);

    // --- detection ---

    // Average brightness of each frame's difference from the one before, per
    // frame (0 for the first); empty when nothing decoded.
    static QCoro::Task<std::vector<float>> motionEnvelope(QString path, CancellationToken cancel = {});
    static std::vector<float> parseMotion(QStringView output);

    // Silences quieter than `noiseDB` for at least `minDurationS`.
    static QCoro::Task<std::vector<Silence>> detectSilences(QString path, double noiseDB, double minDurationS,
                                                            CancellationToken cancel = {});
    // "silencedetect=noise=-35dB:d=0.2". Throws Error when the noise level
    // is not a finite number within 64-bit integers.
    static QString silenceFilter(double noiseDB, double minDurationS);
    // Reads only the detector's own log lines, so text that the file's
    // metadata or name puts into the log cannot add silences.
    static std::vector<Silence> parseSilences(QStringView log);

    // Scene cuts scored by ffmpeg's scdet, peak-picked, and the decode
    // integrity of the same pass. Throws ProcessRunner::Failure::failed
    // ("ffmpeg scdet") on a non-zero exit.
    static QCoro::Task<CutsWithIntegrity> detectCutsWithIntegrity(QString path, double threshold, double minSeparationS,
                                                                  std::optional<double> durationS,
                                                                  std::optional<qint64> expectedFrames,
                                                                  CancellationToken cancel = {});
    // The cut pass's standard output and standard error into the result.
    static CutsWithIntegrity parseSceneCuts(QStringView output, QStringView errors, double threshold,
                                            double minSeparationS, std::optional<double> durationS,
                                            std::optional<qint64> expectedFrames);

    // The strongest candidates at least `minSeparationS` apart, by time.
    static std::vector<DetectedCut> peakPick(const std::vector<CutCandidate>& candidates, double minSeparationS);

    // --- audio extraction ---

    // A folder for temporary files could not be made; the detail names it.
    class FolderError : public Error {
    public:
        explicit FolderError(const QString& detail)
            : Error(QStringLiteral("Kavri couldn\u2019t make room for its temporary files."), detail)
        {}
    };

    // A folder of its own (mode 0700) inside the user's private temporary
    // folder `area` (PrivateTempFolder) for the temporary files of one run;
    // removed with its contents when destroyed. Each run gets its own, so runs
    // at the same time never share a file.
    class ScratchFolder {
    public:
        explicit ScratchFolder(const QString& area = QStringLiteral("kavri-process"));
        bool isValid() const { return m_dir && m_dir->isValid(); }
        QString path() const { return isValid() ? m_dir->path() : QString(); }
        // Why the folder could not be made.
        QString errorString() const { return m_dir ? m_dir->errorString() : m_error; }

    private:
        std::optional<QTemporaryDir> m_dir;
        QString m_error;
    };

    // Copies the sound of `source` (from `startS`, for `durationS`, or whole)
    // into "<clipId>.wav" in `folder`: 16-bit PCM, mono, 16 kHz. Returns its
    // path. Throws NotAFile (a FIFO, a device, a folder), ProcessRunner::Failure
    // (tool missing; "ffmpeg -i … wav" on a non-zero exit),
    // ProcessRunner::LaunchError, Cancelled, or FolderError when the folder
    // cannot be made.
    static QCoro::Task<QString> extractWAV(QString source, QString clipID, QString folder,
                                           std::optional<double> startS = std::nullopt,
                                           std::optional<double> durationS = std::nullopt,
                                           CancellationToken cancel = {});

    // Compresses the sound of `source` (from `startS`, for `durationS`, or
    // whole) into `output`: mono AAC at 16 kHz and 48 kbit/s in an MPEG-4
    // audio file with its index at the front, the small copy a cloud job
    // receives. Throws NotAFile, ProcessRunner::Failure (tool missing;
    // "ffmpeg -i … m4a" on a non-zero exit), ProcessRunner::LaunchError or
    // Cancelled.
    static QCoro::Task<void> extractUploadAudio(QString source, QString output,
                                                std::optional<double> startS = std::nullopt,
                                                std::optional<double> durationS = std::nullopt,
                                                CancellationToken cancel = {});

    // The argument lists of the two extractions; times with three decimals
    // whatever the locale ("-ss", "12.500").
    static QStringList wavArguments(const QString& source, const QString& output, std::optional<double> startS,
                                    std::optional<double> durationS);
    static QStringList uploadAudioArguments(const QString& source, const QString& output, std::optional<double> startS,
                                            std::optional<double> durationS);
};

template <>
struct EnumTraits<FFmpegRunner::DecodeIntegrity::Verdict> {
    static constexpr std::array table{
        std::pair{FFmpegRunner::DecodeIntegrity::Verdict::clean, std::string_view("clean")},
        std::pair{FFmpegRunner::DecodeIntegrity::Verdict::warning, std::string_view("warning")},
        std::pair{FFmpegRunner::DecodeIntegrity::Verdict::damaged, std::string_view("damaged")},
    };
};

inline size_t qHash(const FFmpegRunner::Silence& s, size_t seed = 0) noexcept
{
    return qHashMulti(seed, s.startS, s.endS);
}

} // namespace kavri
