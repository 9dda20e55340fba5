// A project folder damaged by hand, by a crash or by another program: every
// stored document the review reads fails on its own, at once, and the rest of
// the review still opens where it can.

#include "model/stored_file.h"
#include "review/process_pipeline.h"

#include "support/project_folder.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

using namespace kavri;
using namespace kavri::test;

namespace {

// Runs `work` on a thread of its own and fails the test (ending the process,
// as a blocked thread cannot be stopped) when it has not returned within a
// minute: a damaged document must never make a read wait.
template <typename T>
T withinAMinute(std::function<T()> work, const std::string& what)
{
    std::packaged_task<T()> task(std::move(work));
    std::future<T> result = task.get_future();
    std::thread(std::move(task)).detach();
    if (result.wait_for(std::chrono::minutes(1)) != std::future_status::ready) {
        ADD_FAILURE() << what << " still blocks after a minute";
        std::abort();
    }
    return result.get();
}

enum class Damage { truncated, garbage, otherJob, newerSchema, fifo, linkToDevZero, hugeNumbers };

const char* name(Damage d)
{
    switch (d) {
    case Damage::truncated:
        return "truncated";
    case Damage::garbage:
        return "garbage";
    case Damage::otherJob:
        return "other job";
    case Damage::newerSchema:
        return "newer schema";
    case Damage::fifo:
        return "FIFO";
    case Damage::linkToDevZero:
        return "link to /dev/zero";
    case Damage::hugeNumbers:
        return "huge numbers";
    }
    return "?";
}

// Puts the damaged form of a document where the review looks for it. `good`
// is the document as written, `altered` edits its text for the rows that
// change a value (other job, newer schema, huge numbers).
void damage(const ProjectFolder& folder, const char* file, Damage d,
            const std::function<QByteArray(Damage, QByteArray)>& altered)
{
    const QString path = folder.path(file);
    QByteArray good;
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        good = f.readAll();
    }
    QFile::remove(path);
    const QByteArray local = QFile::encodeName(path);
    switch (d) {
    case Damage::truncated:
        folder.putText(file, good.left(good.size() / 2));
        break;
    case Damage::garbage:
        folder.putText(file, QByteArray("\x00\xff\xfe{{not json", 14));
        break;
    case Damage::fifo:
        ASSERT_EQ(::mkfifo(local.constData(), 0600), 0);
        break;
    case Damage::linkToDevZero:
        ASSERT_EQ(::symlink("/dev/zero", local.constData()), 0);
        break;
    case Damage::otherJob:
    case Damage::newerSchema:
    case Damage::hugeNumbers:
        folder.putText(file, altered(d, good));
        break;
    }
}

QByteArray replaced(QByteArray bytes, const QByteArray& from, const QByteArray& to)
{
    EXPECT_TRUE(bytes.contains(from)) << from.toStdString();
    return bytes.replace(from, to);
}

void usableProject(const ProjectFolder& f)
{
    C0Probe::Clip a = probeClip("A", 5.0);
    C0Probe::Clip mic = probeClip("mic", 60.0, ProjectFileRole::externalAudio);
    f.probe({a, mic});
    f.transcript({transcriptClip("A", {{"a", 0.5, 0.9}, {"b", 1.5, 1.9}})});
    C05Sync::Clip synced;
    synced.clipID = s("A");
    synced.filename = s("A.mov");
    synced.isSynced = true;
    synced.offsetS = 2.5;
    f.sync({synced}, s("mic"));
    ReviewEdits edits;
    edits.jobID = s("job-A");
    edits.cuts = {ReviewEdits::Span{s("A"), 0, 1, CutReason::manual}};
    f.edits(edits);
    f.pipeline().stampArtifactsJob(s("job-A"), kProject);
}

} // namespace

TEST(DamagedDocuments, EachFailsOnItsOwnWithoutBlocking)
{
    const Damage all[] = {Damage::truncated, Damage::garbage,       Damage::otherJob,   Damage::newerSchema,
                          Damage::fifo,      Damage::linkToDevZero, Damage::hugeNumbers};

    // The probe document: without it there is no review.
    for (Damage d : all) {
        if (d == Damage::otherJob) continue; // stage documents carry no job
        SCOPED_TRACE(std::string("c0_probe.json, ") + name(d));
        ProjectFolder f;
        usableProject(f);
        damage(f, "c0_probe.json", d, [&](Damage kind, QByteArray p) {
            // A recording 1e15 s long: no media is; its sample count does not fit 64 bits.
            return kind == Damage::newerSchema ? replaced(p, "\"schema_version\": 2", "\"schema_version\": 3")
                                               : replaced(p, "\"duration_s\": 60", "\"duration_s\": 1e15");
        });
        const auto bundle = withinAMinute<bool>([&] { return f.build().has_value(); }, "the review bundle");
        EXPECT_FALSE(bundle);
    }

    // The sync document: the review opens without the external recording.
    for (Damage d : all) {
        if (d == Damage::otherJob || d == Damage::newerSchema) continue; // no job, every version is read
        SCOPED_TRACE(std::string("c05_sync.json, ") + name(d));
        ProjectFolder f;
        usableProject(f);
        damage(f, "c05_sync.json", d,
               [&](Damage, QByteArray p) { return replaced(p, "\"offset_s\": 2.5", "\"offset_s\": 1e300"); });
        const auto external = withinAMinute<std::optional<std::optional<QUrl>>>(
            [&]() -> std::optional<std::optional<QUrl>> {
                const auto b = f.build();
                if (!b) return std::nullopt;
                return b->media.externalURL;
            },
            "the review bundle");
        ASSERT_TRUE(external);
        EXPECT_FALSE(*external);
    }

    // The stored edits: the review opens with no edits.
    for (Damage d : all) {
        SCOPED_TRACE(std::string("review_edits.json, ") + name(d));
        ProjectFolder f;
        usableProject(f);
        damage(f, "review_edits.json", d, [&](Damage kind, QByteArray p) {
            if (kind == Damage::otherJob) return replaced(p, "\"job-A\"", "\"job-Z\"");
            if (kind == Damage::newerSchema) return replaced(p, "\"schema\": 1", "\"schema\": 2");
            return replaced(p, "\"word_end\": 1", "\"word_end\": 1e300");
        });
        ::testing::internal::CaptureStderr();
        const auto edits = withinAMinute<std::optional<ReviewEdits>>(
            [&]() -> std::optional<ReviewEdits> {
                const auto b = f.build();
                if (!b) return std::nullopt;
                return b->edits;
            },
            "the review bundle");
        ::testing::internal::GetCapturedStderr();
        ASSERT_TRUE(edits);
        EXPECT_TRUE(edits->cuts.empty());
    }
}

TEST(StoredFile, ReadsOnlyRegularFilesOfSaneSize)
{
    QTemporaryDir dir;
    const auto at = [&](const char* n) { return dir.path() + u'/' + QString::fromUtf8(n); };
    const auto local = [&](const char* n) { return QFile::encodeName(at(n)); };
    {
        QFile f(at("doc.json"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("{\"a\": 1}");
    }
    ASSERT_EQ(::mkfifo(local("fifo.json").constData(), 0600), 0);
    ASSERT_EQ(::symlink("/dev/zero", local("zero.json").constData()), 0);
    ASSERT_EQ(::symlink(local("doc.json").constData(), local("link.json").constData()), 0);
    ASSERT_TRUE(QDir().mkdir(at("folder.json")));

    EXPECT_EQ(StoredFile::read(at("doc.json")), QByteArray("{\"a\": 1}"));
    EXPECT_EQ(StoredFile::read(at("link.json")), QByteArray("{\"a\": 1}"));   // a link to a document is that document
    EXPECT_EQ(StoredFile::read(at("doc.json"), 8), QByteArray("{\"a\": 1}")); // exactly the limit
    const char* refused[] = {"missing.json", "fifo.json", "zero.json", "folder.json"};
    for (const char* n : refused)
        EXPECT_FALSE(withinAMinute<bool>([&] { return StoredFile::read(at(n)).has_value(); }, n)) << n;
    EXPECT_FALSE(StoredFile::read(at("doc.json"), 7)); // one byte over

    // A file that claims no size but never ends (as /proc files do) stops
    // at the limit.
    EXPECT_FALSE(withinAMinute<bool>([] { return StoredFile::read(s("/proc/self/maps"), 16).has_value(); },
                                     "a file without a size"));
}
