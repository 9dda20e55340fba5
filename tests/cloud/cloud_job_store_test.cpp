/*
 * Exercises the cloud job store against real files in a temporary directory. Each test puts
 * records on disk, through the store or as raw bytes, then reads them back and checks which
 * survive and in what order. Raw bytes stand for files the store would not write itself, such as
 * damaged JSON or another schema version. Process records are kept one per project, while ingest
 * records are kept one file per job under a profile. The tests share the fixed ids and base time
 * below, but no files.
 */
#include "cloud/cloud_job_store.h"

#include "support/test_support.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kavri;
using namespace kavri::cloud;
using kavri::test::readFile;
using kavri::test::writeFile;

namespace {

// A whole second, so that a time with milliseconds added can be seen to lose them when stored.
const QDateTime t0 = QDateTime::fromSecsSinceEpoch(1772000000, Qt::UTC);
// The parse results are dereferenced directly, so these literals must stay well-formed UUIDs.
const QUuid project = *json::parseUuid(QStringLiteral("AAAAAAAA-0000-0000-0000-000000000001"));
const QUuid profileA = *json::parseUuid(QStringLiteral("11111111-1111-1111-1111-111111111111"));
const QUuid profileB = *json::parseUuid(QStringLiteral("22222222-2222-2222-2222-222222222222"));
const QUuid video = *json::parseUuid(QStringLiteral("BBBBBBBB-0000-0000-0000-000000000002"));

// The record names profileA whichever profile it is later saved under; the folder is chosen by the
// argument to saveIngest.
CloudJobRecord ingest(const char* id, QDateTime at, std::optional<QString> subject = std::nullopt,
                      std::optional<QUuid> videoID = std::nullopt)
{
    return {1, QString::fromLatin1(id), QStringLiteral("ingest"), at, subject, profileA, videoID};
}

class CloudJobRecords : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString inIngest(const QUuid& profile, const QString& name) const
    {
        return QDir(store.ingestDirectory(profile)).filePath(name);
    }
    // Must be declared before the store, whose initializer reads its path. Members are also
    // destroyed in reverse, so the directory outlives the store.
    QTemporaryDir dir;
    CloudJobStore store{ProjectWorkspace{dir.filePath("projects")}, ProfileStore(dir.path())};
};

} // namespace

TEST_F(CloudJobRecords, AProcessRecordHoldsFourKeysInANewProjectFolder)
{
    // The three empty optionals are left out of the JSON rather than written as null, which leaves
    // four keys. The 750 ms tells truncation from rounding: rounding would give t0 plus one
    // second.
    const CloudJobRecord record{1, QStringLiteral("job-1"), QStringLiteral("process"), t0.addMSecs(750), {}, {}, {}};
    store.save(record, project);
    const QString path = store.workspace.artifactPath(QStringLiteral("cloud_job.json"), project);
    const QJsonObject written = kavri::test::parseJson(readFile(path)).toObject();
    // QJsonObject returns its keys sorted, so the expected list is alphabetical.
    EXPECT_EQ(written.keys(), (QStringList{"job_id", "job_type", "schema_version", "submitted_at"}));
    EXPECT_EQ(store.processRecord(project)->submittedAt, t0) << "stored to the second";

    // The first case shows that the reader does not insist on the "process" job type. Fractional
    // seconds are refused on reading, although saving accepts such a time and drops the fraction.
    const struct {
        const char* name;
        QByteArray bytes;
        bool read;
    } cases[] = {
        {"an ingest record still reads",
         R"({"job_id":"j","job_type":"ingest","schema_version":1,"submitted_at":"2026-03-01T09:30:00Z"})", true},
        {"schema version 2",
         R"({"job_id":"j","job_type":"process","schema_version":2,"submitted_at":"2026-03-01T09:30:00Z"})", false},
        {"fractional seconds",
         R"({"job_id":"j","job_type":"process","schema_version":1,"submitted_at":"2026-03-01T09:30:00.5Z"})", false},
        {"damaged", "{", false},
    };
    for (const auto& c : cases) {
        writeFile(path, c.bytes);
        EXPECT_EQ(store.processRecord(project).has_value(), c.read) << c.name;
    }
    store.clearProcess(project);
    EXPECT_FALSE(store.processRecord(project));
    store.clearProcess(project); // missing: nothing happens
}

TEST_F(CloudJobRecords, AProfileListsItsReadableRecordsEarliestFirst)
{
    store.saveIngest(ingest("late", t0.addSecs(60)), profileA);
    store.saveIngest(ingest("early", t0), profileA);
    // This id contains a path separator and shares its time with "early", yet it must not show up
    // in the listing.
    store.saveIngest(ingest("a/b", t0), profileA);
    writeFile(inIngest(profileA, "notes.txt"), "x");
    writeFile(inIngest(profileA, "damaged.json"), "{");
    // The content is a valid record, so only the upper-case extension can keep it out of the
    // listing.
    writeFile(inIngest(profileA, "upper.JSON"), CloudJobRecord::encoder.encode(ingest("upper", t0)));
    // File name and job id disagree on purpose. Listing reports the id from the content, and its
    // time of t0 plus 30 s places it between "early" and "late".
    writeFile(inIngest(profileA, "renamed.json"), CloudJobRecord::encoder.encode(ingest("original", t0.addSecs(30))));

    const auto listed = store.ingestRecords(profileA);
    std::vector<QString> ids;
    for (const auto& r : listed) ids.push_back(r.jobID);
    EXPECT_EQ(ids, (std::vector<QString>{"early", "original", "late"}));
    // Listing skips these files without deleting them.
    for (const char* left : {"notes.txt", "damaged.json", "upper.JSON"})
        EXPECT_TRUE(QFileInfo::exists(inIngest(profileA, left))) << left;

    // Clearing "original" leaves renamed.json alone, so after "early" is cleared two records
    // remain: "original" and "late".
    store.clearIngest(QStringLiteral("original"), profileA);
    EXPECT_TRUE(QFileInfo::exists(inIngest(profileA, "renamed.json"))) << "cleared by job id, not by content";
    store.clearIngest(QStringLiteral("early"), profileA);
    EXPECT_EQ(store.ingestRecords(profileA).size(), 2u);
}

TEST_F(CloudJobRecords, TheOlderOneRecordLayoutMovesIntoTheIngestFolder)
{
    // The older layout kept a single file directly in the profile's directory. Listing the profile
    // is what triggers the move.
    const QString legacy = QDir(store.profiles.profileDirectory(profileA)).filePath("cloud_job.json");
    const struct {
        const char* name;
        QByteArray bytes;
        bool migrated;
    } cases[] = {
        {"readable, another profile",
         R"({"job_id":"old-1","job_type":"ingest","schema_version":1,"submitted_at":"2026-03-01T09:30:00Z",
             "profile_id":"22222222-2222-2222-2222-222222222222","subject":"a.mp4"})",
         true},
        {"schema version 2",
         R"({"job_id":"old-2","job_type":"ingest","schema_version":2,"submitted_at":"2026-03-01T09:30:00Z"})", false},
        {"damaged", "{", false},
    };
    for (const auto& c : cases) {
        // Starts each case from an empty profile; otherwise old-1.json from the first case would
        // still be listed in the later ones, which expect none.
        QDir(store.profiles.profileDirectory(profileA)).removeRecursively();
        QDir().mkpath(store.profiles.profileDirectory(profileA));
        writeFile(legacy, c.bytes);
        const auto listed = store.ingestRecords(profileA);
        // The old file goes in every case, even when it could not be read and nothing was
        // migrated.
        EXPECT_FALSE(QFileInfo::exists(legacy)) << c.name;
        ASSERT_EQ(listed.size(), c.migrated ? 1u : 0u) << c.name;
        if (c.migrated) {
            // The JSON names profileB, but the record was found in profileA's directory, and the
            // directory wins.
            EXPECT_EQ(listed[0].profileID, profileA);
            EXPECT_TRUE(QFileInfo::exists(inIngest(profileA, "old-1.json")));
        }
    }
}

TEST_F(CloudJobRecords, EveryIndexedProfileIsListedInCreationOrder)
{
    store.saveIngest(ingest("in-b", t0), profileB);
    store.saveIngest(ingest("in-a", t0), profileA);
    EXPECT_TRUE(store.ingestRecords().empty()) << "no index: nothing is scanned";

    // Both jobs have the same submission time and the index is written with B first, so only the
    // profiles' creation times can put A's job ahead.
    store.profiles.write({{profileB, QStringLiteral("B"), t0.addDays(1)}, {profileA, QStringLiteral("A"), t0}});
    const auto listed = store.ingestRecords();
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].jobID, "in-a");
    EXPECT_EQ(listed[1].jobID, "in-b");
}

TEST_F(CloudJobRecords, AVideoFindsItsRecordByIDThenByFileName)
{
    const QUuid otherVideo = QUuid::createUuid();
    // Two of these records carry a video id and one does not. A file name can match only a record
    // without an id, so "clip.mp4" alone finds nothing.
    store.saveIngest(ingest("by-id", t0, QStringLiteral("clip.mp4"), video), profileA);
    store.saveIngest(ingest("other-id", t0, QStringLiteral("Café.mp4"), otherVideo), profileA);
    // Spelled with a plain e and a combining accent, while the lookups use the single character
    // U+00E9. The match therefore depends on comparing names in a normalized form.
    store.saveIngest(ingest("by-name", t0.addSecs(1), QString::fromUtf8("Cafe\u0301.mp4")), profileA);

    const struct {
        std::optional<QUuid> video;
        QString filename;
        const char* found; // nullptr: none
    } cases[] = {
        {video, QStringLiteral("anything"), "by-id"},
        {QUuid::createUuid(), QString::fromUtf8("Caf\u00e9.mp4"), "by-name"},
        {std::nullopt, QString::fromUtf8("Caf\u00e9.mp4"), "by-name"},
        {std::nullopt, QStringLiteral("clip.mp4"), nullptr},
    };
    for (const auto& c : cases) {
        const auto found = store.ingestRecord(c.video, c.filename, profileA);
        // A missing record and a null expectation both become a null string, so one comparison
        // covers hits and misses.
        EXPECT_EQ(found ? found->jobID : QString(), c.found ? QString::fromLatin1(c.found) : QString())
            << c.filename.toStdString();
    }
}
