#pragma once

#include "media/process_runner.h"
#include "model/cancellation.h"
#include "model/error.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace kavri {

// Published YouTube videos through the yt-dlp tool: the id of a pasted link,
// the video's id, date and title, and the download as one MP4 file.
struct YtDlp {
    YtDlp() = delete;

    // The tool's folder among the application's resources.
    static QString directoryName() { return QStringLiteral("yt-dlp"); }

    // What the tool reports of one video.
    struct Metadata {
        QString id;
        std::optional<QString> uploadDate; // eight digits, year month day
        std::optional<QString> title;

        bool operator==(const Metadata&) const = default;
    };

    class Failure : public Error {
    public:
        enum class Kind { tool, badLink };

        // The tool failed; `tail` is its output (or the last part of it).
        static Failure tool(QString tail);
        static Failure badLink();

        Kind kind() const noexcept { return m_kind; }
        const QString& tail() const noexcept { return m_tail; }

        // The user's sentence for what the tool printed.
        static QString reason(const QString& toolOutput);

    private:
        Failure(Kind kind, QString tail);
        Kind m_kind;
        QString m_tail;
    };

    // Turns the tool's output into progress fractions (0…1) and keeps the last
    // 2000 characters of its complete lines for the error sentence. Output may
    // arrive in pieces that end anywhere; only complete lines are read.
    class ProgressParser {
    public:
        explicit ProgressParser(std::function<void(double)> report);
        void append(QByteArrayView chunk);
        void consume(const QString& line);
        const QString& tail() const noexcept { return m_tail; }

    private:
        std::function<void(double)> m_report;
        QByteArray m_buffer; // bytes after the last line feed
        QString m_tail;
    };

    // <resources>/yt-dlp/yt-dlp when it is an executable file.
    static std::optional<QString> bundledPath();

    // The resources copy, else tool lookup of "yt-dlp" with the standard
    // extra folders.
    static std::optional<ProcessRunner::ResolvedTool> resolve();

    // The video id of a pasted watch, short, "shorts" or "live" link; nothing
    // for anything else.
    static std::optional<QString> videoID(const QString& link);

    // Whether `id` has the form of a video id: 8 to 16 ASCII letters, digits,
    // "-" or "_". Only such ids ever reach a file name or a command line.
    static bool isVideoID(QStringView id);

    // "https://www.youtube.com/watch?v=<id>"; throws Failure::badLink when
    // that is not a valid address.
    static QString watchAddress(const QString& videoID);

    // Asks the tool for the video's id, date and title. Throws Failure,
    // ProcessRunner::LaunchError or Cancelled (the tool is killed).
    static QCoro::Task<Metadata> metadata(QString videoID, QString tool, CancellationToken cancellation = {});

    // The last non-empty line of the metadata run's output, as a record.
    // Throws Failure::tool with the whole output when it has fewer than
    // three tab-separated fields or an id that is not of the id form.
    static Metadata parseMetadata(const QString& output);

    // "<date>_<id>.mp4", or "<id>.mp4" without a date.
    static QString filename(const Metadata& metadata);

    static QStringList metadataArguments(const QString& watchAddress);
    // The destination's "%" are doubled: the tool reads its output path as
    // a template.
    static QStringList downloadArguments(const QString& watchAddress, const QString& destination);

    // Downloads the video into `destination` (a file path). `progress`
    // receives fractions on the awaiting thread, in output order. Succeeds
    // only when the tool exits with 0 and the file is there. Throws Failure,
    // ProcessRunner::LaunchError or Cancelled (the tool and its helpers are
    // killed; a cancel before the start starts nothing). Partial files stay
    // until removeArtifacts().
    static QCoro::Task<void> download(QString videoID, QString destination, QString tool,
                                      std::function<void(double)> progress, CancellationToken cancellation = {});

    // Removes the destination and what a failed or cancelled download left
    // beside it: files named "<stem>.…" in its folder. Never fails.
    static void removeArtifacts(const QString& destination);
};

} // namespace kavri
