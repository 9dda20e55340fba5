#pragma once

#include "cloud/api_client.h"
#include "model/cancellation.h"
#include "model/error.h"
#include "model/probe_document.h"
#include "review/measurements_exporter.h"

#include <QCoroTask>
#include <QDateTime>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>
#include <vector>

namespace kavri::cloud {

// Sends a job's inputs (the measurements document and one audio file per
// A-roll clip) to presigned storage addresses, at most three at once, and
// hands back what the job submission needs.
class UploadManager {
public:
    struct Uploaded {
        QString uploadID;
        QString measurementsName;
        std::vector<JobSubmission::Clip> clips;
        qint64 bytesSent = 0;
        bool operator==(const Uploaded&) const = default;
    };

    // A refusal before anything is sent, or a batch answer without a usable
    // slot for a file.
    class UploadError : public Error {
    public:
        enum class Kind { tooManyClips, tooManyFiles, fileTooLarge, missingSlot, noTranscribableClips };
        static UploadError tooManyClips(qint64 count);
        static UploadError tooManyFiles(qint64 count);
        static UploadError fileTooLarge(QString name, qint64 bytes);
        static UploadError missingSlot(QString name);
        // A style video is no project: its sentence speaks of the video.
        static UploadError noTranscribableClips(Measurements::JobType jobType = Measurements::JobType::process);
        Kind kind() const noexcept { return m_kind; }
        // missingSlot and fileTooLarge: the file's name (never shown).
        const QString& name() const noexcept { return m_name; }
        qint64 count() const noexcept { return m_count; }

    private:
        UploadError(Kind kind, QString sentence, QString name, qint64 count);
        Kind m_kind;
        QString m_name;
        qint64 m_count;
    };

    static constexpr qint64 maxClips = 40;
    static constexpr qint64 maxFiles = 41;
    static constexpr qint64 maxFileBytes = 200LL * 1024 * 1024;
    static constexpr int maxUploadsInFlight = 3;

    // (fraction 0…1, label); called on the thread that runs send().
    using Progress = std::function<void(double, const QString&)>;

    explicit UploadManager(APIClient api, MeasurementsExporter exporter = {})
        : m_api(std::move(api)), m_exporter(std::move(exporter))
    {}
    const APIClient& api() const { return m_api; }
    // The measurement pass whose result a run hands to send().
    const MeasurementsExporter& exporter() const { return m_exporter; }

    // <private temp>/kavri-upload/<id>; creates only the private parent.
    // Throws PrivateTempFolderError when that cannot be had.
    static QString stagingDirectory(const QString& id);
    // Removes a file or folder with everything in it; errors ignored.
    static void cleanup(const QString& path);
    // "yyyy-MM-dd" of the moment in UTC.
    static QString day(const QDateTime& moment);

    // The submission's clips: the measured A-roll clips with upload audio and
    // a measured duration, in document order.
    static std::vector<JobSubmission::Clip> manifest(const std::vector<Measurements::Clip>& clips,
                                                     std::optional<QDateTime> publishedAt,
                                                     std::optional<QString> sourceURL);

    // Throws UploadError, the presign request's APIError unchanged, or the
    // first failed PUT's APIError (server "s3_put", transport,
    // insecureConnection); Cancelled when the token fires.
    QCoro::Task<Uploaded> send(MeasurementsExporter::Result inputs, std::optional<QDateTime> publishedAt = std::nullopt,
                               std::optional<QString> sourceURL = std::nullopt, Progress progress = {},
                               CancellationToken cancel = {}) const;

    // One presigned PUT of a file from disk, streamed: "Content-Type" only,
    // no token, 60 s. A non-2xx answer throws APIError server(status,
    // "s3_put", body text); a failed transfer throws transport with "upload
    // <file name>: …" (never the address's query) or insecureConnection.
    static QCoro::Task<void> putFile(QUrl url, QString path, QString contentType, CancellationToken cancel = {});

private:
    APIClient m_api;
    MeasurementsExporter m_exporter;
};

} // namespace kavri::cloud
