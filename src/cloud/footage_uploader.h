#pragma once

#include "cloud/api_client.h"
#include "cloud/footage_records.h"
#include "model/cancellation.h"
#include "model/error.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>
#include <vector>

namespace kavri {
struct Project;
}

namespace kavri::cloud {

// The background queue of compact footage copies: "footage_uploads.json" in
// the account folder, worked head first, one item at a time. For each item
// the service is asked whether it wants the file; if so a compact copy is
// made in a private staging folder and PUT to the presigned address. Nothing
// is shown to the user and nothing is thrown to callers. Lives on the main
// thread; the entry points may be called from any thread.
class FootageUploader : public QObject {
    Q_OBJECT
public:
    // The source cannot be copied by this path; always permanent.
    class Unsupported : public Error {
    public:
        Unsupported() : Error(QStringLiteral("This file can’t be copied for upload.")) {}
    };

    enum class Outcome { finished, kept };
    enum class PutRecovery { refresh, drop, retryLater };

    // Writer settings of the compact video.
    struct VideoSettings {
        qint64 width = 0;
        qint64 height = 0;
        qint64 bitRate = 0; // bits per second
        bool operator==(const VideoSettings&) const = default;
    };

    // Gives up an item after this many kept outcomes that were not the
    // network's or the service's fault.
    static constexpr qint64 maxAttempts = 5;
    // Set-aside copies of an unreadable queue file that are kept.
    static constexpr int keptUnreadable = 3;

    // `rootOverride`: the folder holding the queue file instead of the active
    // account folder. `subject`: who the client's tokens belong to now (the
    // shared instance asks the token session); a drain stops when it changes.
    FootageUploader(APIClient client, std::optional<QString> rootOverride = std::nullopt,
                    std::function<std::optional<QString>()> subject = {}, QObject* parent = nullptr);

    static FootageUploader& shared();

    // Entry points: return at once, any thread.
    void start();
    void recordProject(const Project& project);
    void recordIngest(const QString& path, const QUuid& profileID, const QString& videoID);
    // A deleted project: its queued items and their staging folders go.
    void forgetProject(const QUuid& projectID);

    // Awaitable forms of the entry points (main thread).
    QCoro::Task<void> add(FootageUploadItem item, std::optional<QString> queueFile);
    QCoro::Task<void> drain();
    // Resolves when no drain is running.
    QCoro::Task<void> idle();
    // For the end of the process, or of the owner: the running drain ends at
    // its next wait (a copy under way is killed and its item stays queued as
    // it was, for the next start), no other drain starts, and the subject is
    // not asked again. The uploader itself may go once idle() has resolved.
    void stop();

    std::optional<QString> queuePath() const;
    // The queued items; a file that cannot be read or decoded reads as an
    // empty queue and is set aside first ("<name>.unreadable-<stamp>").
    std::vector<FootageUploadItem> load(const QString& queueFile) const;
    void save(const QString& queueFile, const std::vector<FootageUploadItem>& items) const;
    void sweepStaging();
    bool isDraining() const { return m_draining; }

    // ---- staging and the compact copy ----
    // <private temp>/kavri-footage; empty when it cannot be had.
    static QString stagingRoot();
    // The first 16 hex digits of the SHA-256 of the item's identity.
    static QString stagingKey(const FootageUploadItem& item);
    // The finished copy ("footage.m4a" for external audio, else
    // "footage.mp4") when it holds at least one byte.
    static std::optional<QString> stagedFile(const FootageUploadItem& item, const QString& stagingFolder);
    // Removes every entry of `root` that is not the staging key of an item.
    static void sweepStaging(const QString& root, const std::vector<FootageUploadItem>& keeping);
    // At most 480 stored lines (never scaled up), even sizes, at most
    // 1 Mbit/s or the source's own lower rate; none below 2 pixels.
    static std::optional<VideoSettings> videoSettings(double width, double height, double estimatedDataRate);
    // H.264 of at most 480 lines with the source's rotation kept, AAC stereo
    // 44.1 kHz 96 kbit/s when the source has sound (video only when that
    // sound cannot be encoded). Throws Unsupported when
    // the source cannot be read as video, ProcessRunner::Failure (tool
    // missing, or failed) or OutOfSpace.
    static QCoro::Task<void> export480p(QString source, QString output, CancellationToken cancel = {});
    // The copy of an item in its staging folder, made when missing.
    static QCoro::Task<QString> stagedTranscode(FootageUploadItem item, QString source, QString stagingFolder,
                                                CancellationToken cancel = {});
    static bool isPermanent(const std::exception_ptr& error);
    static PutRecovery recovery(const std::exception_ptr& error, bool alreadyRefreshed);

    // A copy that failed for want of disk space: worth retrying later.
    class OutOfSpace : public Error {
    public:
        OutOfSpace() : Error(QStringLiteral("There isn’t enough disk space to copy this file.")) {}
    };

Q_SIGNALS:
    // A drain has ended (queue empty, an item kept, or stopped).
    void drainEnded();

private:
    struct Binding {
        QString queueFile;
        std::optional<QString> subject;
    };
    struct Result {
        Outcome outcome = Outcome::kept;
        bool counts = false; // a kept outcome that counts towards maxAttempts
    };
    // The service's answer for an item: an address to PUT to, or else how
    // the item ends.
    struct Asked {
        std::optional<QUrl> url;
        Result result;
    };
    bool stillBound(const Binding& binding) const;
    static Result settle(const std::exception_ptr& error, const QString& staging);
    QCoro::Task<Asked> ask(FootageUploadRequest request, QString staging, Binding binding);
    // One PUT of the copy; `error` is empty when it was stored.
    struct PutFailure {
        std::exception_ptr error;
    };
    static QCoro::Task<PutFailure> tryPut(QUrl url, QString file, QString contentType, CancellationToken cancel);
    QCoro::Task<Result> process(FootageUploadItem item, Binding binding);
    QCoro::Task<Result> put(QString file, FootageUploadItem item, FootageUploadRequest ask, QUrl putUrl,
                            QString staging, Binding binding);
    void stamp(const QString& queueFile, const FootageUploadItem& item) const;
    void removeItem(const QString& queueFile, const QUuid& id) const;

    APIClient m_client;
    std::optional<QString> m_rootOverride;
    std::function<std::optional<QString>()> m_subject;
    bool m_draining = false;
    CancellationSource m_stop;
};

} // namespace kavri::cloud
