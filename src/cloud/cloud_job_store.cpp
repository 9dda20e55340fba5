/*
 * Keeps the resume records of cloud jobs as JSON files, so that a run can find its job again by
 * id. Saving and reading go through one pair of helpers that turn a failed write into silence and
 * a missing, undecodable or other-version file into no record. Listing a profile's records first
 * moves in a record of the older layout, and the search for one video goes through that listing,
 * so both can write to disk. Nothing is cached between calls.
 */
#include "cloud/cloud_job_store.h"

#include "model/atomic_write.h"
#include "model/stored_file.h"

#include <QDir>
#include <QFile>

#include <algorithm>

namespace kavri::cloud {
namespace {

const QString recordName = QStringLiteral("cloud_job.json");

void writeRecord(const CloudJobRecord& record, const QString& path)
{
    try {
        writeAtomically(path, CloudJobRecord::encoder.encode(record));
    } catch (const FileWriteError&) {
        // A failed save is swallowed: callers never see it.
    }
}

// A missing file, bytes that do not decode and a schema version other than 1 all give the same
// empty answer, and the file is left alone.
std::optional<CloudJobRecord> readRecord(const QString& path)
{
    const std::optional<QByteArray> bytes = StoredFile::read(path);
    if (!bytes) return std::nullopt;
    try {
        auto record = CloudJobRecord::decoder.decode<CloudJobRecord>(*bytes);
        if (record.schemaVersion != 1) return std::nullopt;
        return record;
    } catch (const json::DecodeError&) {
        return std::nullopt;
    }
}

void sortBySubmission(std::vector<CloudJobRecord>& records)
{
    // The sort must be stable, because records with equal dates are to keep the order in which
    // they were collected.
    std::stable_sort(records.begin(), records.end(),
                     [](const CloudJobRecord& a, const CloudJobRecord& b) { return a.submittedAt < b.submittedAt; });
}

} // namespace

bool CloudJobStore::isFileSafe(const QString& jobID)
{
    // The id is joined to a folder path to form the file name, so a "/" in it would lead to
    // another folder.
    return !jobID.isEmpty() && !jobID.contains(QLatin1Char('/')) && !jobID.contains(QChar(0));
}

void CloudJobStore::save(const CloudJobRecord& record, const QUuid& projectID) const
{
    // A folder that cannot be created is not reported here; the write that follows then fails and
    // is swallowed as well.
    try {
        workspace.create(projectID);
    } catch (const ProjectWorkspace::FolderError&) {}
    writeRecord(record, workspace.artifactPath(recordName, projectID));
}

std::optional<CloudJobRecord> CloudJobStore::processRecord(const QUuid& projectID) const
{
    return readRecord(workspace.artifactPath(recordName, projectID));
}

void CloudJobStore::clearProcess(const QUuid& projectID) const
{
    QFile::remove(workspace.artifactPath(recordName, projectID));
}

QString CloudJobStore::ingestDirectory(const QUuid& profileID) const
{
    return QDir(profiles.profileDirectory(profileID)).filePath(QStringLiteral("cloud_jobs"));
}

void CloudJobStore::saveIngest(const CloudJobRecord& record, const QUuid& profileID) const
{
    if (!isFileSafe(record.jobID)) return;
    const QString dir = ingestDirectory(profileID);
    QDir().mkpath(dir);
    writeRecord(record, QDir(dir).filePath(record.jobID + QStringLiteral(".json")));
}

void CloudJobStore::clearIngest(const QString& jobID, const QUuid& profileID) const
{
    if (!isFileSafe(jobID)) return;
    QFile::remove(QDir(ingestDirectory(profileID)).filePath(jobID + QStringLiteral(".json")));
}

void CloudJobStore::migrateLegacyRecord(const QUuid& profileID) const
{
    const QString legacy = QDir(profiles.profileDirectory(profileID)).filePath(recordName);
    if (!QFile::exists(legacy)) return;
    if (auto record = readRecord(legacy)) {
        // The folder the record was found in decides its profile, and reattaching an ingest job
        // refuses a record without one.
        record->profileID = profileID;
        saveIngest(*record, profileID);
    }
    QFile::remove(legacy);
}

std::vector<CloudJobRecord> CloudJobStore::ingestRecords(const QUuid& profileID) const
{
    migrateLegacyRecord(profileID);
    const QDir dir(ingestDirectory(profileID));
    std::vector<CloudJobRecord> out;
    // Unsorted: equal dates keep the listing's order.
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden, QDir::Unsorted)) {
        if (!name.endsWith(QLatin1String(".json"), Qt::CaseSensitive)) continue;
        if (auto record = readRecord(dir.filePath(name))) out.push_back(std::move(*record));
    }
    sortBySubmission(out);
    return out;
}

std::vector<CloudJobRecord> CloudJobStore::ingestRecords() const
{
    std::vector<CloudJobRecord> out;
    for (const CreatorProfile& profile : profiles.profiles())
        for (CloudJobRecord& record : ingestRecords(profile.id)) out.push_back(std::move(record));
    // Each profile's list is already sorted, but joined together they are not.
    sortBySubmission(out);
    return out;
}

std::optional<CloudJobRecord> CloudJobStore::ingestRecord(const std::optional<QUuid>& videoID, const QString& filename,
                                                          const QUuid& profileID) const
{
    const auto records = ingestRecords(profileID);
    if (videoID) {
        for (const CloudJobRecord& r : records)
            if (r.videoID == videoID) return r;
    }
    // Both names are brought to composed form, so that an "é" stored as one character matches one
    // stored as "e" plus an accent. A record that has a video id is never matched by name.
    const QString wanted = filename.normalized(QString::NormalizationForm_C);
    for (const CloudJobRecord& r : records)
        if (!r.videoID && r.subject && r.subject->normalized(QString::NormalizationForm_C) == wanted) return r;
    return std::nullopt;
}

} // namespace kavri::cloud
