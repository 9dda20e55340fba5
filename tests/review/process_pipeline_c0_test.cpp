/*
 * Exercises the c0 stage, which checks each project file and writes the result as c0_probe.json.
 * The StageC0 tests pass files to runC0, wait for it, and compare the returned files and document
 * with what is on disk. They also cover a write that cannot succeed, a change of account during
 * the run and a cancelled run. The last test stands apart and checks how stage names are read.
 */
#include "review/process_pipeline.h"

#include "support/async_test.h"
#include "support/media_fixtures.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kavri;
namespace fx = kavri::test::media;

namespace {

const QUuid kC0Project = QUuid::fromString(QStringLiteral("0b8f3c1e-2d4a-4e6b-8c0d-1e2f3a4b5c6d"));

// Makes a file as it is before its check: a new id and the pending state. Passing media acts like
// an earlier check, whose clip id the stage then reuses.
ProjectFile footage(const QString& path, ProjectFileRole role = ProjectFileRole::aRoll,
                    std::optional<ClipMedia> media = std::nullopt)
{
    ProjectFile f;
    f.id = QUuid::createUuid();
    f.url = QUrl::fromLocalFile(path);
    f.role = role;
    f.state = ProjectFileState::pending;
    f.media = std::move(media);
    return f;
}

// The content is flushed when f goes out of scope, so the file is complete once the path is
// returned. If it cannot be opened, the test is marked as failed but goes on.
QString writeText(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) ADD_FAILURE() << "cannot write " << path.toStdString();
    f.write(bytes);
    return path;
}

QByteArray readBytes(const QString& path)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return f.readAll();
}

QJsonObject readObject(const QString& path) { return kavri::test::parseJson(readBytes(path)).toObject(); }

class StageC0 : public ::testing::Test {
protected:
    // The active folder outlives a single test, so it is cleared here, or the next test would
    // start with this one's account.
    void TearDown() override { ActiveAccountFolder::deactivate(); }
    QString root() const { return dir.path() + QStringLiteral("/projects"); }
    ProcessPipeline pipeline() const { return ProcessPipeline{ProjectWorkspace{root()}, MediaValidator{}}; }
    // Builds its own workspace on the same root as pipeline(), so both lead to the same file.
    QString probePath() const
    {
        return ProjectWorkspace{root()}.artifactPath(QStringLiteral("c0_probe.json"), kC0Project);
    }

    QTemporaryDir dir;
};

} // namespace

TEST_F(StageC0, FilesComeBackInTheGivenOrderWithTheirChecks)
{
    // Unreadable files finish long before the videos that are decoded; the
    // order must still be the one given.
    const QString junkA = writeText(dir.filePath(QStringLiteral("junk-a.mov")), "not a movie");
    const QString junkB = writeText(dir.filePath(QStringLiteral("junk-b.mov")), "not a movie either");
    // Media from an earlier check, given to a file that can no longer be read.
    ClipMedia earlier;
    earlier.clipID = QStringLiteral("known-id");
    earlier.durationS = 9;
    // The unreadable files stand between readable ones, so results gathered in the order of
    // finishing would land at the wrong index.
    const std::vector<ProjectFile> files = {
        footage(fx::toneVideo(), ProjectFileRole::aRoll, ClipMedia{QStringLiteral("tone-id")}),
        footage(fx::videoOnlyFile(), ProjectFileRole::aRoll, ClipMedia{QStringLiteral("silent-id")}),
        footage(junkA),
        footage(junkB, ProjectFileRole::bRoll, earlier),
        footage(fx::audioOnlyFile(), ProjectFileRole::externalAudio, ClipMedia{QStringLiteral("mic-id")}),
    };

    const auto result = kavri::test::await(pipeline().runC0(kC0Project, files));

    // The loops below use one index for the input, the returned files and the clips of the
    // document, so a different size must stop the test here.
    ASSERT_EQ(result.files.size(), files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        EXPECT_EQ(result.files[i].id, files[i].id) << i;
        EXPECT_EQ(result.files[i].url, files[i].url) << i;
        EXPECT_EQ(result.document.clips[i].path, files[i].url.toLocalFile()) << i;
    }
    using S = ProjectFileState;
    // The second file is a video without sound, which as a-roll is a warning and not a failure.
    const S states[] = {S::ok, S::warning, S::failed, S::failed, S::ok};
    for (std::size_t i = 0; i < files.size(); ++i) EXPECT_EQ(result.files[i].state, states[i]) << i;

    // The recorded clip id is reused, not recomputed.
    EXPECT_EQ(result.document.clips[0].clipID, QStringLiteral("tone-id"));
    // No media before and none now: named by its file, written without media.
    EXPECT_EQ(result.document.clips[2].clipID, QStringLiteral("junk-a.mov"));
    EXPECT_FALSE(result.document.clips[2].media);
    // A failed check keeps the media the file had.
    EXPECT_EQ(result.files[3].media, earlier);
    // The id comes from the kept media. The other unreadable file had none and goes by its file
    // name.
    EXPECT_EQ(result.document.clips[3].clipID, QStringLiteral("known-id"));
    EXPECT_EQ(result.document.clips[3].note, QStringLiteral("Could not read this file"));

    const auto& probe = result.document.extraction.signals.at(QStringLiteral("probe"));
    EXPECT_EQ(probe.status, Extraction::Status::fallback);
    // Counts the two failed files; the one with a warning is not included.
    EXPECT_EQ(probe.note, QStringLiteral("2 clip(s) unreadable"));

    // What is on disk is what was returned, in the stored form.
    EXPECT_EQ(C0Probe::decoder.decode<C0Probe>(readBytes(probePath())), result.document);
    // Read as plain JSON as well, because decoding would hide how the values are written, such as
    // the project id in upper case.
    const QJsonObject json = readObject(probePath());
    EXPECT_EQ(json.value(QStringLiteral("project_id")).toString(),
              QStringLiteral("0B8F3C1E-2D4A-4E6B-8C0D-1E2F3A4B5C6D"));
    EXPECT_EQ(json.value(QStringLiteral("schema_version")).toInt(), 2);
    const QJsonArray clips = json.value(QStringLiteral("clips")).toArray();
    // contains() would be true for a null value, so this shows that the key itself is left out.
    EXPECT_FALSE(clips.at(2).toObject().contains(QStringLiteral("media")));
    EXPECT_EQ(clips.at(4).toObject().value(QStringLiteral("role")).toString(), QStringLiteral("external_audio"));
}

TEST_F(StageC0, SignalsOfACleanAndOfAnEmptyRun)
{
    // Runs the stage once without files and once with one good file; both must give the same three
    // signals.
    for (const bool empty : {true, false}) {
        std::vector<ProjectFile> files;
        if (!empty) files.push_back(footage(fx::toneVideo(), ProjectFileRole::aRoll, ClipMedia{QStringLiteral("t")}));
        const auto result = kavri::test::await(pipeline().runC0(kC0Project, files));
        EXPECT_EQ(result.document.clips.size(), files.size());
        const auto& signals = result.document.extraction.signals;
        ASSERT_EQ(signals.size(), 3u);
        EXPECT_EQ(signals.at(QStringLiteral("probe")),
                  (Extraction::Signal{QStringLiteral("ffprobe"), QStringLiteral("ffmpeg/8.1"), Extraction::Status::ok,
                                      std::nullopt}));
        // The signal is ok although the id "t" was handed in and not computed.
        EXPECT_EQ(signals.at(QStringLiteral("clip_id")),
                  (Extraction::Signal{QStringLiteral("sha256"), QStringLiteral("sha256/1"), Extraction::Status::ok,
                                      std::nullopt}));
        EXPECT_EQ(signals.at(QStringLiteral("validation")),
                  (Extraction::Signal{QStringLiteral("media-validator"), QStringLiteral("media-validator/4"),
                                      Extraction::Status::ok, std::nullopt}));
        EXPECT_TRUE(QFileInfo::exists(probePath()));
    }
}

TEST_F(StageC0, AFailedWriteFailsTheStage)
{
    // With a plain file in this place, no project folder can be made below it. The list of files
    // is empty, so the error can come only from writing.
    writeText(root(), "a file where the projects root should be");
    EXPECT_THROW(kavri::test::await(pipeline().runC0(kC0Project, {})), ProjectWorkspace::FolderError);
}

TEST_F(StageC0, TheRunWritesWhereItStartedEvenAfterAnAccountSwitch)
{
    ActiveAccountFolder::activate(dir.path() + QStringLiteral("/first"));
    // Has no fixed root and so follows the active account, which is what this test needs.
    const ProcessPipeline following{ProjectWorkspace{}, MediaValidator{}};
    // Has to be asked before the switch, while the first account still decides the path.
    const QString firstTarget = following.workspace.artifactPath(QStringLiteral("c0_probe.json"), kC0Project);

    auto run =
        following.runC0(kC0Project, {footage(fx::toneVideo(), ProjectFileRole::aRoll, ClipMedia{QStringLiteral("t")})});
    // The check is under way; the user switches accounts.
    ActiveAccountFolder::activate(dir.path() + QStringLiteral("/second"));
    kavri::test::await(std::move(run));

    EXPECT_TRUE(QFileInfo::exists(firstTarget));
    // The second account's folder must not even be created.
    EXPECT_FALSE(QFileInfo::exists(dir.path() + QStringLiteral("/second")));
}

TEST_F(StageC0, ACancelledRunWritesNothing)
{
    CancellationSource source;
    // The token is handed over at the start and cancelled afterwards, so the run has to notice it
    // while it is working.
    auto run = pipeline().runC0(
        kC0Project, {footage(fx::toneVideo(), ProjectFileRole::aRoll, ClipMedia{QStringLiteral("t")})}, source.token());
    source.cancel();
    // The cancellation reaches the caller as an exception on waiting, not as a result with failed
    // files.
    EXPECT_THROW(kavri::test::await(std::move(run)), Cancelled);
    EXPECT_FALSE(QFileInfo::exists(probePath()));
}

TEST(ProcessPipelineStage, ReadsExactlyTheTenTexts)
{
    const char* texts[] = {"c0", "c05", "c1", "order", "outline", "labels", "c2", "c3", "c4", "c5"};
    for (const char* t : texts) {
        const auto stage = ProcessPipeline::stage(QString::fromLatin1(t));
        // Stops before the lines below dereference an empty result.
        ASSERT_TRUE(stage) << t;
        // Turning the stage back into text must give the same name, so two names cannot lead to
        // one stage.
        EXPECT_EQ(enumText(*stage), QString::fromLatin1(t));
    }
    // Names are matched exactly: a capital letter, a leading space, an empty text or an unknown
    // number gives no stage.
    for (const char* t : {"C05", "c6", "", " c0", "Order"})
        EXPECT_FALSE(ProcessPipeline::stage(QString::fromLatin1(t))) << t;
}
