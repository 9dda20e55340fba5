/*
 * Checks how ProcessPipeline stores review edits and guards them with a job stamp, using real
 * files in a temporary workspace. The tests write review_edits.json and artifacts_job.json as raw
 * bytes, load the edits back and compare both the result and what went to stderr. Edits are
 * refused for a job mismatch only when both files name a job and the stamp itself is valid; a
 * refusal prints one line and leaves the edits file as it was. The last test lets the pipeline
 * write the stamp and then loads edits against it, so the writing and reading sides are checked
 * together.
 */
#include "review/process_pipeline.h"

#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kavri;

namespace {

const QUuid kEditsProject = QUuid::fromString(QStringLiteral("7d1e2f3a-4b5c-4d6e-8f70-8192a3b4c5d6"));

// jobLine is pasted in ahead of "schema", so it must be a whole member with its trailing comma,
// such as "job_id": "job-A", or an empty string for edits that name no job. The three cuts, one
// restore and zero boundary overrides are the counts that the refusal message is checked against
// below.
QByteArray edits(const char* jobLine, int schema = 1)
{
    return QByteArray("{\n") + jobLine + "\"schema\": " + QByteArray::number(schema) + R"(,
  "cuts": [{"clip": "A", "word_start": 0, "word_end": 2, "reason": "filler"},
           {"clip": "A", "word_start": 4, "word_end": 5},
           {"clip": "B", "word_start": 1, "word_end": 3, "reason": "manual"}],
  "restores": [{"clip": "A", "word_start": 7, "word_end": 8}],
  "boundary_overrides": [],
  "clip_order": ["B", "A"]
})";
}

// completedAt goes in as raw JSON, so a caller passes the quotes as part of the text; nullptr
// leaves the key out altogether.
QByteArray stamp(const char* job, const char* completedAt = "\"2026-12-13T11:18:22Z\"", int schema = 1)
{
    QByteArray out = "{\"job_id\": \"" + QByteArray(job) + "\", \"schema\": " + QByteArray::number(schema);
    if (completedAt) out += ", \"completed_at\": " + QByteArray(completedAt);
    return out + "}";
}

// pipeline() builds a new object on each call over the same directory, so whatever one call leaves
// for the next has to go through the disk. Each test gets its own fixture and with it an empty
// directory.
class StoredEdits : public ::testing::Test {
protected:
    ProcessPipeline pipeline() const { return ProcessPipeline{ProjectWorkspace{dir.path()}, MediaValidator{}}; }
    QString path(const char* name) const
    {
        return pipeline().workspace.artifactPath(QString::fromLatin1(name), kEditsProject);
    }
    // A failed ASSERT here returns from put() only; the calling test goes on. The file is flushed
    // and closed when f goes out of scope, before anything loads it.
    void put(const char* name, const QByteArray& bytes) const
    {
        QDir().mkpath(pipeline().workspace.folder(kEditsProject));
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QByteArray read(const char* name) const
    {
        QFile f(path(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // The loaded edits and what the loader printed.
    std::pair<std::optional<ReviewEdits>, std::string> load() const
    {
        ::testing::internal::CaptureStderr();
        // The load has to run between the two capture calls, and each capture must be ended before
        // the next one starts, because GoogleTest allows one stderr capture at a time.
        auto loaded = pipeline().loadReviewEdits(kEditsProject);
        return {std::move(loaded), ::testing::internal::GetCapturedStderr()};
    }

    QTemporaryDir dir;
};

} // namespace

TEST_F(StoredEdits, LoadedUnlessTheyBelongToAnotherJob)
{
    struct Case {
        const char* name;
        std::optional<QByteArray> edits;
        std::optional<QByteArray> stamp;
        bool loaded;
    };
    // The first four rows fail on the edits file itself. In the later rows that pair job-A with a
    // job-B stamp, the stamp has the wrong schema, no date or a date that does not parse, so it
    // proves no mismatch and the edits still load.
    const Case cases[] = {
        {"no edits", std::nullopt, stamp("job-A"), false},
        {"schema 2", edits("\"job_id\": \"job-A\",", 2), stamp("job-A"), false},
        {"not JSON", QByteArray("{\"schema\": 1,"), std::nullopt, false},
        {"no boundary_overrides", QByteArray(R"({"schema": 1, "cuts": [], "restores": []})"), std::nullopt, false},
        {"without a job, trusted", edits(""), stamp("job-B"), true},
        {"no stamp, trusted", edits("\"job_id\": \"job-A\","), std::nullopt, true},
        {"stamp of schema 2", edits("\"job_id\": \"job-A\","), stamp("job-B", "\"2026-12-13T11:18:22Z\"", 2), true},
        {"stamp without a date", edits("\"job_id\": \"job-A\","), stamp("job-B", nullptr), true},
        {"stamp with a date that is no date", edits("\"job_id\": \"job-A\","), stamp("job-B", "\"yesterday\""), true},
        {"unreadable stamp", edits("\"job_id\": \"job-A\","), QByteArray("[1, 2"), true},
        {"the same job", edits("\"job_id\": \"job-A\","), stamp("job-A"), true},
    };
    for (const Case& c : cases) {
        // The rows share one directory, so both files go first; otherwise a row with std::nullopt
        // would see the file of the row before it.
        QFile::remove(path("review_edits.json"));
        QFile::remove(path("artifacts_job.json"));
        if (c.edits) put("review_edits.json", *c.edits);
        if (c.stamp) put("artifacts_job.json", *c.stamp);
        const auto [loaded, printed] = load();
        EXPECT_EQ(loaded.has_value(), c.loaded) << c.name;
        EXPECT_EQ(printed, "") << c.name;
        if (loaded) {
            // Each row that loads uses the edits() text, so the same contents can be expected for
            // all of them. The second cut there has no "reason", which must come back as an empty
            // optional and not as a default reason.
            EXPECT_EQ(loaded->cuts.size(), 3u) << c.name;
            EXPECT_EQ(loaded->cuts[1].reason, std::nullopt) << c.name;
            EXPECT_EQ(loaded->clipOrder, (std::vector<QString>{QStringLiteral("B"), QStringLiteral("A")})) << c.name;
        }
    }
}

TEST_F(StoredEdits, EditsOfAnotherJobAreRefusedWithOneLineAndKeptOnDisk)
{
    // The second pair differs only in letter case: job ids are compared exactly, so "job-a" does
    // not match "job-A".
    const struct {
        const char* editsJob;
        const char* stampJob;
    } cases[] = {{"job-A", "job-B"}, {"job-a", "job-A"}};
    for (const auto& c : cases) {
        const QByteArray stored = edits((QByteArray("\"job_id\": \"") + c.editsJob + "\",").constData());
        put("review_edits.json", stored);
        put("artifacts_job.json", stamp(c.stampJob));
        const auto [loaded, printed] = load();
        EXPECT_FALSE(loaded) << c.editsJob;
        EXPECT_EQ(QString::fromStdString(printed),
                  QStringLiteral("review_edits.json was written against job ") + QString::fromLatin1(c.editsJob)
                      + QStringLiteral(" but the artifacts are from ") + QString::fromLatin1(c.stampJob)
                      + QStringLiteral(" \u2014 dropping 3 cut(s), 1 restore(s) and 0 boundary override(s)\n"));
        // Refusing the edits must not rewrite or delete them; the bytes on disk are compared with
        // what was stored.
        EXPECT_EQ(read("review_edits.json"), stored);
    }
}

TEST_F(StoredEdits, TheStampCreatesTheFolderAndReplacesTheLastStamp)
{
    ASSERT_FALSE(QDir(pipeline().workspace.folder(kEditsProject)).exists());
    pipeline().stampArtifactsJob(QStringLiteral("job-1"), kEditsProject);
    pipeline().stampArtifactsJob(QStringLiteral("job-2"), kEditsProject);

    const QByteArray bytes = read("artifacts_job.json");
    const QJsonObject json = kavri::test::parseJson(bytes).toObject();
    // QJsonObject::keys() returns the keys sorted, so this list is alphabetical whatever order
    // they were written in. It also fails if the stamp gains a key.
    EXPECT_EQ(json.keys(),
              (QStringList{QStringLiteral("completed_at"), QStringLiteral("job_id"), QStringLiteral("schema")}));
    EXPECT_EQ(json.value(QStringLiteral("job_id")).toString(), QStringLiteral("job-2"));
    EXPECT_EQ(json.value(QStringLiteral("schema")).toInt(), 1);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$"))
                    .match(json.value(QStringLiteral("completed_at")).toString())
                    .hasMatch());

    // Edits of that job load; a stamp that cannot be written is no error.
    put("review_edits.json", edits("\"job_id\": \"job-2\","));
    EXPECT_TRUE(load().first);
    // The workspace root is a plain file here, so no project folder can be made under it. No
    // expectation follows the call; the test only needs it to return normally.
    const QString blocked = dir.path() + QStringLiteral("/blocked");
    QFile file(blocked);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    ProcessPipeline{ProjectWorkspace{blocked}, MediaValidator{}}.stampArtifactsJob(QStringLiteral("job-3"),
                                                                                   kEditsProject);
}
