/*
 * Exercises the c05 stage, which finds camera clips within an external recording and puts the
 * shooting in order. The StageC05 tests hand runC05 a probe built in memory, wait for the document
 * and compare it with the stored c05_sync.json or with the files that must not exist. The
 * ShootingOrder tests call syncEntry() and shootingOrdered() directly, with plain values, so that
 * limits and ties can be set exactly. The active account folder is state shared by the whole
 * process, so each stage test clears it at its end.
 */
#include "review/process_pipeline.h"

#include "support/async_test.h"
#include "support/media_fixtures.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kavri;
namespace fx = kavri::test::media;
using kavri::test::await;

namespace {

// Given in lower case on purpose: the document is expected to hold the same id in upper case.
const QUuid kC05Project = QUuid::fromString(QStringLiteral("5a6b7c8d-9e0f-4a1b-8c2d-3e4f5a6b7c8d"));
using SyncSource = C05Sync::SyncSource;

// The media is made up, not probed: each clip claims 8 s whatever its file holds, and names an
// audio codec only if withAudio is set. A test can therefore say that a file has no sound although
// it has. The defaults describe a usable a-roll clip.
C0Probe::Clip clip(const QString& id, const QString& filename, const QString& path,
                   ProjectFileRole role = ProjectFileRole::aRoll, bool withAudio = true,
                   ProjectFileState state = ProjectFileState::ok)
{
    C0Probe::Clip c;
    c.clipID = id;
    c.filename = filename;
    c.path = path;
    c.role = role;
    c.state = state;
    ClipMedia m;
    m.clipID = id;
    m.durationS = 8;
    if (withAudio) m.audioCodec = QStringLiteral("aac");
    c.media = m;
    return c;
}

// Takes the place of a finished c0 run. The stage gets the probe as an argument, so no
// c0_probe.json has to be on disk.
C0Probe probeOf(std::vector<C0Probe::Clip> clips)
{
    C0Probe p;
    p.projectID = json::formatUuid(kC05Project);
    p.createdAt = QDateTime::currentDateTimeUtc();
    p.clips = std::move(clips);
    return p;
}

// The result refers into the document, which must outlive it. If an id occurred twice, the first
// entry would be returned.
const C05Sync::Clip& entry(const C05Sync& doc, const char* id)
{
    for (const auto& c : doc.clips)
        if (c.clipID == QLatin1String(id)) return c;
    ADD_FAILURE() << "no entry " << id;
    // A missing entry is reported as a failure, but the caller's checks still need something to
    // read. It is static because a reference to a local would be dead on return.
    static const C05Sync::Clip none;
    return none;
}

QStringList clipIDs(const std::vector<C05Sync::Clip>& clips)
{
    QStringList out;
    for (const auto& c : clips) out << c.clipID;
    return out;
}

// Gives each test a temporary folder of its own. TearDown() runs before that folder is removed, so
// the account folder is no longer active when its files go.
class StageC05 : public ::testing::Test {
protected:
    void TearDown() override { ActiveAccountFolder::deactivate(); }
    // Makes a new pipeline at each call, always with the same projects root. That is why
    // syncPath() names the file that a run from another call writes.
    ProcessPipeline pipeline() const
    {
        return ProcessPipeline{ProjectWorkspace{dir.path() + QStringLiteral("/projects")}, MediaValidator{}};
    }
    QString syncPath() const { return pipeline().workspace.artifactPath(QStringLiteral("c05_sync.json"), kC05Project); }
    // A readable file without any audio in it. The text is flushed when f goes out of scope,
    // before the caller uses the path.
    QString junk()
    {
        const QString path = dir.filePath(QStringLiteral("junk.wav"));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("no sound in here");
        return path;
    }
    // A copy of a fixture under another file name.
    QString copyAs(const QString& source, const QString& name)
    {
        // QFile::copy() does not overwrite, so each name can be used once per test.
        const QString path = dir.filePath(name);
        EXPECT_TRUE(QFile::copy(source, path));
        return path;
    }

    QTemporaryDir dir;
};

} // namespace

TEST_F(StageC05, FindsTheClipsInTheRecordingAndOrdersTheShooting)
{
    // The late clip is listed before the early one, with other clips between, so the expected
    // order cannot be the input order by chance. The first number of a matching camera clip is its
    // place in the recording: 12.5 and 3.0 s are the offsets checked further down.
    const C0Probe probe = probeOf({
        clip(QStringLiteral("late"), QStringLiteral("late.mov"), fx::speechCameraClip(12.5, 10, 4, 0.003, 48000)),
        clip(QStringLiteral("broll"), QStringLiteral("broll.mov"), fx::toneVideo(), ProjectFileRole::bRoll),
        clip(QStringLiteral("mic"), QStringLiteral("mic.wav"), fx::speechRecording(), ProjectFileRole::externalAudio),
        clip(QStringLiteral("other"), QStringLiteral("other.mov"), fx::unrelatedSpeechClip()),
        clip(QStringLiteral("early"), QStringLiteral("early.mov"), fx::speechCameraClip(3.0, 8, -6, 0.01, 44100)),
        // Sound on disk, but c0 found none: never matched.
        clip(QStringLiteral("mute"), QStringLiteral("mute.mov"), fx::speechCameraClip(3.0, 8, -6, 0.01, 44100),
             ProjectFileRole::aRoll, false),
        clip(QStringLiteral("broken"), QStringLiteral("broken.mov"), fx::toneVideo(), ProjectFileRole::aRoll, true,
             ProjectFileState::failed),
        clip(QStringLiteral("mic2"), QStringLiteral("mic2.wav"), fx::speechRecording(), ProjectFileRole::externalAudio),
    });

    // Of the eight clips, four get an entry. The b-roll clip, the failed one and both recordings
    // are left out.
    const C05Sync doc = await(pipeline().runC05(kC05Project, probe));

    EXPECT_EQ(doc.schemaVersion, 1);
    EXPECT_EQ(doc.projectID, QStringLiteral("5A6B7C8D-9E0F-4A1B-8C2D-3E4F5A6B7C8D"));
    // Of two recordings, the first in the list is used.
    EXPECT_EQ(doc.externalClipID, QStringLiteral("mic"));
    // Synced by offset first, then the rest by file name (none has a date).
    EXPECT_EQ(clipIDs(doc.clips), (QStringList{QStringLiteral("early"), QStringLiteral("late"), QStringLiteral("mute"),
                                               QStringLiteral("other")}));
    // The index is the position in the sorted list and counts unsynced clips too, here 0 to 3.
    for (std::size_t i = 0; i < doc.clips.size(); ++i) EXPECT_EQ(doc.clips[i].shootingIndex, qint64(i));

    for (const char* id : {"early", "late"}) {
        const auto& e = entry(doc, id);
        EXPECT_TRUE(e.isSynced) << id;
        EXPECT_EQ(e.syncSource, SyncSource::crossCorrelation) << id;
        // 2.0 is the lowest confidence that counts as synced, and a missing value is read as 0 and
        // fails.
        EXPECT_GE(e.confidence.value_or(0), 2.0) << id;
        EXPECT_FALSE(e.note) << id;
    }
    // The offset must be right to 5 ms. A missing one is read as -1, which is far from both
    // places.
    EXPECT_NEAR(entry(doc, "early").offsetS.value_or(-1), 3.0, 0.005);
    EXPECT_NEAR(entry(doc, "late").offsetS.value_or(-1), 12.5, 0.005);

    const auto& mute = entry(doc, "mute");
    EXPECT_FALSE(mute.isSynced);
    // This clip has the same sound as the early one and would match if it were tried. Having no
    // confidence at all, rather than a low one, shows that it was not.
    EXPECT_FALSE(mute.confidence);
    EXPECT_FALSE(mute.offsetS);
    EXPECT_EQ(mute.note, QStringLiteral("No confident match in the external track"));
    EXPECT_EQ(mute.syncSource, SyncSource::filename);
    const auto& other = entry(doc, "other");
    EXPECT_FALSE(other.isSynced);
    // A weak match may leave a confidence behind, so only the offset is required to be absent.
    EXPECT_FALSE(other.offsetS);
    EXPECT_EQ(other.note, QStringLiteral("No confident match in the external track"));

    const auto& signal = doc.extraction.signals.at(QStringLiteral("sync"));
    EXPECT_EQ(signal.tool, QStringLiteral("envelope-xcorr"));
    EXPECT_EQ(signal.version, QStringLiteral("audio-sync/1"));
    EXPECT_EQ(signal.status, Extraction::Status::fallback);
    // Counts the entries without a sync, here mute and other. Clips that got no entry are not part
    // of the number.
    EXPECT_EQ(signal.note, QStringLiteral("2 clip(s) unsynced"));

    QFile stored(syncPath());
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    // Decoding the file and comparing the whole document shows that nothing returned was left out
    // of the stored form.
    EXPECT_EQ(C05Sync::decoder.decode<C05Sync>(stored.readAll()), doc);
}

TEST_F(StageC05, AnUnreadableRecordingSyncsNothing)
{
    // The probe calls the recording usable, so the trouble shows up only when this stage reads the
    // sound. The run still completes and gives a document.
    const C0Probe probe = probeOf({
        clip(QStringLiteral("mic"), QStringLiteral("mic.wav"), junk(), ProjectFileRole::externalAudio),
        clip(QStringLiteral("early"), QStringLiteral("early.mov"), fx::speechCameraClip(3.0, 8, -6, 0.01, 44100)),
    });
    const C05Sync doc = await(pipeline().runC05(kC05Project, probe));
    ASSERT_EQ(doc.clips.size(), 1u);
    EXPECT_FALSE(doc.clips[0].isSynced);
    EXPECT_FALSE(doc.clips[0].confidence);
    // The clip itself is fine, so its note names the recording as the reason instead of a poor
    // match.
    EXPECT_EQ(doc.clips[0].note, QStringLiteral("External audio could not be read"));
    const auto& signal = doc.extraction.signals.at(QStringLiteral("sync"));
    EXPECT_EQ(signal.status, Extraction::Status::fallback);
    EXPECT_EQ(signal.note, QStringLiteral("1 clip(s) unsynced"));
}

TEST_F(StageC05, WithoutARecordingCreationDatesAndNamesDecide)
{
    // b.mov carries a creation date, a.mov none: the names decide the pair.
    const C0Probe probe = probeOf({
        clip(QStringLiteral("b"), QStringLiteral("b.mov"), copyAs(fx::creationTimeVideo(), QStringLiteral("b.mov"))),
        clip(QStringLiteral("a"), QStringLiteral("a.mov"), copyAs(fx::toneVideo(), QStringLiteral("a.mov"))),
    });
    const C05Sync doc = await(pipeline().runC05(kC05Project, probe));
    // A date on one side only cannot be compared, so a.mov comes first by name although b.mov has
    // the date.
    EXPECT_EQ(clipIDs(doc.clips), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(entry(doc, "a").syncSource, SyncSource::filename);
    // The source tells what is known about the clip, not what decided this pair: b keeps its
    // creation time.
    EXPECT_EQ(entry(doc, "b").syncSource, SyncSource::creationTime);
    EXPECT_FALSE(doc.externalClipID);
    const auto& signal = doc.extraction.signals.at(QStringLiteral("sync"));
    // Skipped differs from fallback: without a recording, no match was tried at all. The clips
    // still get the usual note for unsynced ones.
    EXPECT_EQ(signal.status, Extraction::Status::skipped);
    EXPECT_EQ(signal.note, QStringLiteral("no external audio"));
    for (const auto& c : doc.clips) EXPECT_EQ(c.note, QStringLiteral("No confident match in the external track"));
}

TEST_F(StageC05, ARecordingWithoutCameraClips)
{
    const C0Probe probe = probeOf({clip(QStringLiteral("mic"), QStringLiteral("mic.wav"), fx::speechRecording(),
                                        ProjectFileRole::externalAudio)});
    const C05Sync doc = await(pipeline().runC05(kC05Project, probe));
    // The recording is named in externalClipID and never becomes an entry of its own.
    EXPECT_TRUE(doc.clips.empty());
    EXPECT_EQ(doc.externalClipID, QStringLiteral("mic"));
    const auto& signal = doc.extraction.signals.at(QStringLiteral("sync"));
    // With no camera clips, none is unsynced, so the signal is ok and has no count to report.
    EXPECT_EQ(signal.status, Extraction::Status::ok);
    EXPECT_FALSE(signal.note);
}

TEST_F(StageC05, ACancelledRunWritesNothingAndAnAccountSwitchMovesNothing)
{
    const C0Probe probe = probeOf({
        clip(QStringLiteral("mic"), QStringLiteral("mic.wav"), fx::speechRecording(), ProjectFileRole::externalAudio),
        clip(QStringLiteral("early"), QStringLiteral("early.mov"), fx::speechCameraClip(3.0, 8, -6, 0.01, 44100)),
    });

    CancellationSource source;
    // The pipeline is a temporary that is gone after this statement, so the run must hold what it
    // needs by itself.
    auto cancelled = pipeline().runC05(kC05Project, probe, source.token());
    source.cancel();
    // The run had already been started when it was cancelled. The exception comes out of await,
    // and no sync file may be left behind.
    EXPECT_THROW(await(std::move(cancelled)), Cancelled);
    EXPECT_FALSE(QFileInfo::exists(syncPath()));

    ActiveAccountFolder::activate(dir.path() + QStringLiteral("/first"));
    // A workspace made without a root follows the active account folder, unlike the one from
    // pipeline().
    const ProcessPipeline following{ProjectWorkspace{}, MediaValidator{}};
    // Taken while the first account is active; after the switch the same call would lead to the
    // second folder.
    const QString firstTarget = following.workspace.artifactPath(QStringLiteral("c05_sync.json"), kC05Project);
    auto run = following.runC05(kC05Project, probe);
    // The switch comes between start and end of the run, so the target must have been settled when
    // the run began.
    ActiveAccountFolder::activate(dir.path() + QStringLiteral("/second"));
    await(std::move(run));
    EXPECT_TRUE(QFileInfo::exists(firstTarget));
    // Not even an empty folder may appear for the second account.
    EXPECT_FALSE(QFileInfo::exists(dir.path() + QStringLiteral("/second")));
}

TEST(ShootingOrder, EntriesFromMatches)
{
    // The match is passed in ready-made, so the path does not have to exist.
    const C0Probe::Clip cam = clip(QStringLiteral("c"), QStringLiteral("c.mov"), QStringLiteral("/footage/c.mov"));
    const auto failure = std::make_optional(QStringLiteral("External audio could not be read"));
    struct Case {
        const char* name;
        std::optional<AudioSync::Match> match;
        std::optional<QString> failureNote;
        bool synced;
        std::optional<double> confidence;
        std::optional<QString> note;
    };
    const QString noMatch = QStringLiteral("No confident match in the external track");
    // The limit is inclusive: 2.0 is synced and 1.99 is not. The clip just below keeps its
    // confidence as information but loses the offset. A failure note takes the place of the usual
    // one.
    const Case cases[] = {
        {"confident", AudioSync::Match{7.25, 2.0, 0.9}, {}, true, 2.0, {}},
        {"just below", AudioSync::Match{7.25, 1.99, 0.9}, {}, false, 1.99, noMatch},
        {"no match", {}, {}, false, {}, noMatch},
        {"unreadable recording", {}, failure, false, {}, failure},
    };
    for (const Case& c : cases) {
        const C05Sync::Clip e = ProcessPipeline::syncEntry(cam, c.match, c.failureNote);
        EXPECT_EQ(e.isSynced, c.synced) << c.name;
        EXPECT_EQ(e.confidence, c.confidence) << c.name;
        // The match has an offset of 7.25 in both of the first rows, and only the synced entry may
        // keep it.
        EXPECT_EQ(e.offsetS, c.synced ? std::make_optional(7.25) : std::nullopt) << c.name;
        EXPECT_EQ(e.note, c.note) << c.name;
        // For the other entries the source is settled in shootingOrdered(), which is given the
        // creation dates.
        if (c.synced) {
            EXPECT_EQ(e.syncSource, SyncSource::crossCorrelation) << c.name;
        }
    }
}

TEST(ShootingOrder, OrdersByOffsetThenDateThenName)
{
    // All dates fall on one day, so only the time of day orders them.
    const auto at = [](int h, int m) { return QDateTime(QDate(2026, 4, 2), QTime(h, m), Qt::UTC); };
    // An offset makes the entry synced, as after a real match. Without one the source starts as
    // filename, and shootingOrdered() has to change it where a date is known.
    const auto e = [](const char* id, const char* file, std::optional<double> offset = std::nullopt) {
        C05Sync::Clip c;
        c.clipID = QString::fromLatin1(id);
        c.filename = QString::fromLatin1(file);
        c.offsetS = offset;
        c.isSynced = offset.has_value();
        c.syncSource = offset ? SyncSource::crossCorrelation : SyncSource::filename;
        return c;
    };
    struct Case {
        const char* name;
        std::vector<C05Sync::Clip> entries;
        QHash<QString, QDateTime> dates;
        QStringList expected;
    };
    // In "case and digits" the numbers compare as 9, 9 and 10, so Take 10 comes last and its
    // capital T does not move it forward. The two nines go on to the next character, where "."
    // stands before "b". In the rows with equal offsets or dates, z.mov stays ahead of a.mov: a
    // tie keeps the given order and does not fall back to names.
    const Case cases[] = {
        {"offsets", {e("x", "x.mov", 42.5), e("y", "y.mov", 12.0)}, {}, {QStringLiteral("y"), QStringLiteral("x")}},
        {"synced before unsynced",
         {e("u", "a.mov"), e("s", "z.mov", 99.0)},
         {{QStringLiteral("u"), at(1, 0)}},
         {QStringLiteral("s"), QStringLiteral("u")}},
        {"dates",
         {e("ten", "a.mov"), e("nine", "b.mov")},
         {{QStringLiteral("ten"), at(10, 0)}, {QStringLiteral("nine"), at(9, 0)}},
         {QStringLiteral("nine"), QStringLiteral("ten")}},
        {"one date missing: names",
         {e("b", "b.mov"), e("a", "a.mov")},
         {{QStringLiteral("b"), at(9, 0)}},
         {QStringLiteral("a"), QStringLiteral("b")}},
        {"digit runs by value",
         {e("10", "clip10.mov"), e("2", "clip2.mov")},
         {},
         {QStringLiteral("2"), QStringLiteral("10")}},
        {"letter case ignored",
         {e("B", "Clip.mov"), e("A", "clip.mov")},
         {},
         {QStringLiteral("B"), QStringLiteral("A")}},
        {"case and digits",
         {e("b", "Take 10.MOV"), e("a", "take 9.mov"), e("c", "take 009b.mov")},
         {},
         {QStringLiteral("a"), QStringLiteral("c"), QStringLiteral("b")}},
        {"equal offsets keep order",
         {e("p", "z.mov", 5.0), e("q", "a.mov", 5.0)},
         {},
         {QStringLiteral("p"), QStringLiteral("q")}},
        {"equal dates keep order",
         {e("p", "z.mov"), e("q", "a.mov")},
         {{QStringLiteral("p"), at(9, 0)}, {QStringLiteral("q"), at(9, 0)}},
         {QStringLiteral("p"), QStringLiteral("q")}},
        // Dates decide some pairs and names others: no consistent order, but
        // a defined one (z.mov has the earlier date than x.mov, and the name
        // a.mov of the undated clip puts it before both).
        {"mixed dates",
         {e("x", "x.mov"), e("y", "a.mov"), e("z", "z.mov")},
         {{QStringLiteral("x"), at(10, 0)}, {QStringLiteral("z"), at(9, 0)}},
         {QStringLiteral("y"), QStringLiteral("z"), QStringLiteral("x")}},
    };
    for (const Case& c : cases) {
        const auto ordered = ProcessPipeline::shootingOrdered(c.entries, c.dates);
        EXPECT_EQ(clipIDs(ordered), c.expected) << c.name;
        for (std::size_t i = 0; i < ordered.size(); ++i) {
            // Each row also checks the numbering, which must follow the new order and not the
            // order of the input.
            EXPECT_EQ(ordered[i].shootingIndex, qint64(i)) << c.name;
            // Synced entries keep the source they came with. For the rest it depends only on
            // whether a date is known, so in "one date missing" clip b gets creationTime although
            // the names decided.
            if (!ordered[i].isSynced) {
                EXPECT_EQ(ordered[i].syncSource,
                          c.dates.contains(ordered[i].clipID) ? SyncSource::creationTime : SyncSource::filename)
                    << c.name;
            }
        }
    }
}
