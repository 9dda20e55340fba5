#pragma once

#include "cloud/profile_store.h"
#include "model/json_coding.h"
#include "review/project_workspace.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

namespace kavri::cloud {

// What lets the application find a cloud job again after a restart.
struct CloudJobRecord {
    qint64 schemaVersion = 1; // readers ignore any other value
    QString jobID;
    QString jobType; // "process" or "ingest"
    QDateTime submittedAt;
    std::optional<QString> subject; // ingest: the video file's name
    std::optional<QUuid> profileID; // ingest
    std::optional<QUuid> videoID;   // ingest, when the video has one

    bool operator==(const CloudJobRecord&) const = default;
    static auto fields()
    {
        using namespace json;
        return std::tuple{required("schemaVersion", &CloudJobRecord::schemaVersion),
                          required("jobId", &CloudJobRecord::jobID),
                          required("jobType", &CloudJobRecord::jobType),
                          required("submittedAt", &CloudJobRecord::submittedAt),
                          optional("subject", &CloudJobRecord::subject),
                          optional("profileId", &CloudJobRecord::profileID),
                          optional("videoId", &CloudJobRecord::videoID)};
    }

    // The document coders with whole-second dates.
    static constexpr json::Encoder encoder = json::documentEncoder;
    static constexpr json::Decoder decoder{json::KeyStyle::SnakeCase, true};
};

// The resume records of cloud jobs: a project's processing job in its folder
// ("cloud_job.json"), and each ingest job of a profile in
// "profiles/<ID>/cloud_jobs/<job id>.json". Every operation goes to disk and
// none fails: a record that cannot be read counts as none and stays where it
// is.
struct CloudJobStore {
    ProjectWorkspace workspace;
    ProfileStore profiles;

    void save(const CloudJobRecord& record, const QUuid& projectID) const;
    std::optional<CloudJobRecord> processRecord(const QUuid& projectID) const;
    void clearProcess(const QUuid& projectID) const;

    QString ingestDirectory(const QUuid& profileID) const;
    void saveIngest(const CloudJobRecord& record, const QUuid& profileID) const;
    void clearIngest(const QString& jobID, const QUuid& profileID) const;
    // One profile's readable records, earliest first (the older one-record
    // layout is moved in first).
    std::vector<CloudJobRecord> ingestRecords(const QUuid& profileID) const;
    // Every indexed profile's records, earliest first; equal dates keep the
    // profiles' order. Folders the index does not name are not scanned.
    std::vector<CloudJobRecord> ingestRecords() const;
    // By video id first; else a record without video id whose subject is
    // the file name.
    std::optional<CloudJobRecord> ingestRecord(const std::optional<QUuid>& videoID, const QString& filename,
                                               const QUuid& profileID) const;

    // A job id usable as a file name: not empty, no "/" and no NUL.
    static bool isFileSafe(const QString& jobID);

private:
    void migrateLegacyRecord(const QUuid& profileID) const;
};

} // namespace kavri::cloud
