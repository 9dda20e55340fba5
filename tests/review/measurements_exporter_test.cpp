/*
 * Drives the measurements exporter from probe and sync documents to a staging folder holding
 * measurements.json and the upload audio, mostly with the real ffmpeg and ffprobe on small fixture
 * media. Bench puts logging scripts in front of both tools' places, so a test can read from the
 * log which command lines ffmpeg was given and in what order its runs ended. Two tests need no
 * media run: one checks the choice of the sound to measure, the other the argument lists. The rest
 * export a project or a single style video and compare the document, the files on disk and the
 * errors raised.
 */
#include "review/measurements_exporter.h"

#include "media/background_work.h"
#include "media/content_hash.h"
#include "support/async_test.h"
#include "support/fake_tools.h"
#include "support/media_fixtures.h"
#include "support/test_support.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <gtest/gtest.h>

#include <clocale>

using namespace kavri;
using kavri::test::await;
using kavri::test::readFile;
namespace fx = kavri::test::media;
using M = Measurements;
using Source = M::Silences::Source;

namespace {

// Given in lower case here, while the exported document is expected to carry it in upper case.
const QUuid kProjectID = QUuid::fromString(QStringLiteral("3c2b1a09-8f7e-4d6c-9b5a-493827160544"));

// The ID goes into both the clip and its media facts, so the two cannot disagree.
C0Probe::Clip probeClip(const char* id, const QString& path, ProjectFileRole role, ClipMedia media,
                        ProjectFileState state = ProjectFileState::ok)
{
    media.clipID = QString::fromLatin1(id);
    return {QString::fromLatin1(id), QFileInfo(path).fileName(), path, role, state, std::nullopt, media};
}

// Without sound the audio codec stays unset, and that is what marks a clip as having nothing to
// measure or upload.
ClipMedia picture(double durationS, double fps, bool sound)
{
    ClipMedia m;
    m.durationS = durationS;
    m.fps = fps;
    m.width = fx::kVideoWidth;
    m.height = fx::kVideoHeight;
    m.videoCodec = QStringLiteral("h264");
    if (sound) m.audioCodec = QStringLiteral("aac");
    return m;
}

// Leaves the frame rate, the size and the video codec unset, as for a recording without a picture.
ClipMedia sound(double durationS)
{
    ClipMedia m;
    m.durationS = durationS;
    m.audioCodec = QStringLiteral("pcm_s16le");
    return m;
}

// An offset and the synced flag are set separately, so a test can build an entry that has one
// without the other.
C05Sync::Clip syncEntry(const char* id, std::optional<double> offsetS, bool synced)
{
    C05Sync::Clip c;
    c.clipID = QString::fromLatin1(id);
    c.filename = c.clipID + QStringLiteral(".mp4");
    c.offsetS = offsetS;
    c.isSynced = synced;
    c.syncSource = C05Sync::SyncSource::crossCorrelation;
    return c;
}

// The project's own folder does not exist yet when a test writes its first document, and opening a
// file for writing does not create folders.
void writeWithFolders(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    kavri::test::writeFile(path, bytes);
}

// The real ffmpeg and ffprobe behind logging stand-ins in the resources
// folder, and the system temporary folder moved into the test's own.
class Bench {
public:
    Bench()
        : m_real(ProcessRunner::resolve(QStringLiteral("ffmpeg"), ProcessRunner::standardExtraDirectories())->path),
          m_realProbe(
              ProcessRunner::resolve(QStringLiteral("ffprobe"), ProcessRunner::standardExtraDirectories())->path),
          m_tmp("TMPDIR", QFile::encodeName(m_tools.folder(QStringLiteral("tmp")))),
          m_resources(m_tools.folder(QStringLiteral("res")))
    {
        // An empty name gives the plain logging script, without any waiting. A test that needs the
        // gate calls this again, and the new script takes the place of this one.
        gateAfter(QString());
        test::FakeTools::script(m_tools.folder(QStringLiteral("res/ffmpeg")), QStringLiteral("ffprobe"),
                                "exec '" + m_realProbe.toUtf8() + "' \"$@\"");
    }

    // The extraction of the first clip waits until the upload audio named
    // `lastAudio` is written, so the clips finish out of order.
    void gateAfter(const QString& lastAudio)
    {
        // Both paths are put between single quotes in the shell script, so spaces in them do no
        // harm.
        const QByteArray log = logPath().toUtf8(), gate = (m_tools.root() + QStringLiteral("/gate")).toUtf8();
        // Each call leaves a "run" line before the real tool starts and an "end" line after it
        // stops. With tools running side by side, the lines of different calls may mix.
        QByteArray body = "echo \"run $*\" >> '" + log + "'\n";
        if (!lastAudio.isEmpty()) {
            // Matches the extraction of the clip at index 0, whose file is named like /0-a1.wav.
            // It looks for the gate file every 0.05 s, at most 400 times, so about 20 s, and then
            // goes on regardless. Without that limit the export would hang where one tool runs at
            // a time, because the waiting call would keep out the one that opens the gate.
            body += "case \"$*\" in *'/0-'*'.wav'*) i=0; while [ ! -e '" + gate
                    + "' ] && [ $i -lt 400 ]; do sleep 0.05; i=$((i+1)); done;; esac\n";
        }
        // The exit status is saved at once, since the echo that follows would replace it. The
        // "end" line is written before the gate is opened, so the awaited call stands in the log
        // ahead of the end of the call it releases.
        body += "'" + m_real.toUtf8() + "' \"$@\"; s=$?\necho \"end $*\" >> '" + log + "'\n";
        if (!lastAudio.isEmpty())
            body += "case \"$*\" in *'" + lastAudio.toUtf8() + "'*) touch '" + gate + "';; esac\n";
        // Hands on the real tool's status, so a failed run still looks failed to the exporter.
        body += "exit $s";
        test::FakeTools::script(m_tools.folder(QStringLiteral("res/ffmpeg")), QStringLiteral("ffmpeg"), body);
    }

    QString logPath() const { return m_tools.root() + QStringLiteral("/ffmpeg.log"); }
    // Gives the arguments of each call in the order the calls started, with the four characters of
    // "run " taken off.
    QStringList runs() const
    {
        QStringList out;
        for (const QString& line : QString::fromUtf8(readFile(logPath())).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            if (line.startsWith(QStringLiteral("run "))) out << line.mid(4);
        return out;
    }
    QStringList lines() const
    {
        return QString::fromUtf8(readFile(logPath())).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    QString folder(const QString& name) const { return m_tools.folder(name); }
    QString path(const QString& name) const { return m_tools.root() + QLatin1Char('/') + name; }
    // The folder under the test's own TMPDIR, named after the effective user ID.
    QString measurementsTemp() const
    {
        return m_tools.root() + QStringLiteral("/tmp/kavri-%1/kavri-measurements").arg(::geteuid());
    }

private:
    // Must stay the first member. Members are built in the order they are declared, and the
    // folders handed to m_tmp and m_resources come from it. They are also destroyed in reverse, so
    // both scoped settings end before the folders' owner does.
    test::FakeTools m_tools;
    QString m_real, m_realProbe;
    test::ScopedEnv m_tmp;
    test::ScopedResources m_resources;
};

// The arguments of the run that writes a file ending in `suffix`.
QString runWriting(const QStringList& runs, const QString& suffix)
{
    // The output file is the last argument of these ffmpeg calls, so the end of the line
    // identifies the run. An empty string means that no run wrote such a file.
    for (const QString& r : runs)
        if (r.endsWith(suffix)) return r;
    return {};
}

// Returns the first match, or -1. Callers must rule out -1 before they compare positions, as it
// would count as earlier than any real line.
qsizetype indexOf(const QStringList& lines, const QString& prefix, const QString& suffix)
{
    for (qsizetype i = 0; i < lines.size(); ++i)
        if (lines[i].startsWith(prefix) && lines[i].endsWith(suffix)) return i;
    return -1;
}

} // namespace

TEST(MeasurementsExporterAudioPass, WhichSoundIsMeasured)
{
    const auto ext = probeClip("ext", QStringLiteral("/m/ext.wav"), ProjectFileRole::externalAudio, sound(60));
    const auto aRoll = probeClip("a", QStringLiteral("/m/a.mp4"), ProjectFileRole::aRoll, picture(30, 25, true));
    C0Probe probe;
    probe.clips = {ext, aRoll};
    // Builds a sync document with a single entry, so the cases differ just in the external clip's
    // ID and in that entry.
    const auto syncWith = [](std::optional<QString> external, C05Sync::Clip entry) {
        C05Sync s;
        s.externalClipID = std::move(external);
        s.clips = {std::move(entry)};
        return s;
    };
    const auto synced = syncWith(QStringLiteral("ext"), syncEntry("a", 12.5, true));
    const auto notSynced = syncWith(QStringLiteral("ext"), syncEntry("a", 12.5, false));
    const auto noOffset = syncWith(QStringLiteral("ext"), syncEntry("a", std::nullopt, true));
    // The clip began 2 s before the recording did, so the recording has no sound for its first 2
    // s.
    const auto beforeRecording = syncWith(QStringLiteral("ext"), syncEntry("a", -2.0, true));
    const auto unknownExternal = syncWith(QStringLiteral("gone"), syncEntry("a", 12.5, true));

    using Pass = MeasurementsExporter::AudioPass;
    // The fields are the file, the start, the length, the source and whether silences are looked
    // for. This is the fallback for an A-roll clip: its own sound with no start given, limited to
    // its 30 s.
    const Pass own{aRoll.path, std::nullopt, 30.0, Source::clip, true};
    struct Case {
        const char* what;
        C0Probe::Clip clip;
        const C05Sync* sync;
        bool withProbe;
        std::optional<Pass> expected;
    };
    // Works on copies, so aRoll keeps its sound for the other cases.
    auto silent = aRoll;
    silent.media->audioCodec.reset();
    auto unmeasured = aRoll;
    unmeasured.media.reset();
    const auto bRoll = probeClip("b", QStringLiteral("/m/b.mp4"), ProjectFileRole::bRoll, picture(8, 25, true));
    // The external recording is used when the A-roll clip is synced, has an offset that is not
    // negative, and the external clip is found in the probe. The window then starts at 12.5 and
    // lasts the clip's 30 s, not the recording's 60. If one of these is missing, the clip's own
    // sound is taken. A clip without sound of its own gets no pass at all, even when it is synced.
    const Case cases[] = {
        {"synced A-roll", aRoll, &synced, true, Pass{ext.path, 12.5, 30.0, Source::external, true}},
        {"not synced", aRoll, &notSynced, true, own},
        {"synced without offset", aRoll, &noOffset, true, own},
        {"starts before the recording", aRoll, &beforeRecording, true, own},
        {"external clip not in the probe", aRoll, &unknownExternal, true, own},
        {"no probe document", aRoll, &synced, false, own},
        {"no sync document", aRoll, nullptr, true, own},
        {"no sound", silent, &synced, true, std::nullopt},
        {"no media facts", unmeasured, &synced, true, std::nullopt},
        {"B-roll: whole file, no silences", bRoll, &synced, true,
         Pass{bRoll.path, std::nullopt, std::nullopt, Source::clip, false}},
        {"external recording itself", ext, &synced, true,
         Pass{ext.path, std::nullopt, std::nullopt, Source::clip, false}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MeasurementsExporter::audioPass(c.clip, c.withProbe ? &probe : nullptr, c.sync), c.expected)
            << c.what;
}

TEST(MeasurementsExporterArguments, TimesHaveThreeDecimalsInAnyLocale)
{
    // German writes 12.5 with a comma. The C locale and Qt's default are both switched, since
    // number formatting may follow either of them.
    KAVRI_REQUIRE_PROVIDED(std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr, "the de_DE.UTF-8 locale");
    // A default-constructed QLocale is a copy of the current default. It is put back before the
    // checks, so a failing check does not leave German set for later tests.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const QStringList wav =
        FFmpegRunner::wavArguments(QStringLiteral("/m/ext.wav"), QStringLiteral("/t/x.wav"), 12.5, 30.0);
    const QStringList m4a =
        FFmpegRunner::uploadAudioArguments(QStringLiteral("/m/ext.wav"), QStringLiteral("/t/x.m4a"), 12.5, 30.0);
    std::setlocale(LC_ALL, "C");
    QLocale::setDefault(saved);
    for (const QStringList& args : {wav, m4a}) {
        const QString line = args.join(QLatin1Char(' '));
        EXPECT_TRUE(line.startsWith(QStringLiteral("-nostdin -y -v error -ss 12.500 -t 30.000 ")))
            << line.toStdString();
        EXPECT_LT(args.indexOf(QStringLiteral("-t")), args.indexOf(QStringLiteral("-i")))
            << "the window selects the input";
    }
    // The "file:" prefix makes ffmpeg take the rest as a path, even if a name contains a colon
    // that would otherwise read as a protocol.
    EXPECT_TRUE(
        wav.join(QLatin1Char(' ')).endsWith(QStringLiteral("-vn -ac 1 -ar 16000 -c:a pcm_s16le file:/t/x.wav")));
    EXPECT_TRUE(
        m4a.join(QLatin1Char(' '))
            .endsWith(QStringLiteral("-vn -ac 1 -ar 16000 -c:a aac -b:a 48k -movflags +faststart file:/t/x.m4a")));
}

TEST(MeasurementsExporterProject, MeasuresEveryUsableClipInProbeOrder)
{
    Bench bench;
    const QString projects = bench.folder(QStringLiteral("projects"));
    const MeasurementsExporter exporter{ProjectWorkspace{projects}, {}, {}};

    // The external recording is about 40 s of speech; the synced A-roll
    // clip's window of it starts at 12.5 s and lasts the clip's 30 s.
    const QString external = fx::speechRecording();
    C0Probe probe;
    probe.projectID = json::formatUuid(kProjectID);
    probe.createdAt = QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC);
    // Each clip stands for one rule. a1 is synced to the recording, a2 is not, b has no sound, ext
    // is the recording itself, bad failed its check, and a3 has a negative offset and a frame rate
    // of 0. a1 and a3 share one file but state different lengths, so the lengths seen on the
    // command lines must come from this document and not from the file.
    probe.clips = {
        probeClip("a1", fx::toneVideo(), ProjectFileRole::aRoll, picture(30, 25, true)),
        probeClip("a2", fx::gatedToneVideo(), ProjectFileRole::aRoll, picture(fx::kGatedToneSeconds, 25, true)),
        probeClip("b", fx::videoOnlyFile(), ProjectFileRole::bRoll, picture(2, 25, false)),
        probeClip("ext", external, ProjectFileRole::externalAudio, sound(40)),
        probeClip("bad", bench.path(QStringLiteral("missing.mp4")), ProjectFileRole::aRoll, picture(3, 25, true),
                  ProjectFileState::failed),
        probeClip("a3", fx::toneVideo(), ProjectFileRole::aRoll, picture(fx::kToneVideoSeconds, 0, true)),
    };
    C05Sync sync;
    sync.projectID = probe.projectID;
    sync.createdAt = probe.createdAt;
    sync.externalClipID = QStringLiteral("ext");
    // b and ext have no entry here, so their clips carry no sync in the result.
    sync.clips = {syncEntry("a1", 12.5, true), syncEntry("a2", std::nullopt, false), syncEntry("a3", -2.0, true)};
    const ProjectWorkspace workspace{projects};
    // Both documents go where the workspace looks for them, written by their own encoders, so the
    // exporter finds them as it would in a real project.
    writeWithFolders(workspace.artifactPath(QStringLiteral("c0_probe.json"), kProjectID),
                     C0Probe::encoder.encode(probe));
    writeWithFolders(workspace.artifactPath(QStringLiteral("c05_sync.json"), kProjectID),
                     C05Sync::encoder.encode(sync));

    // The project lists no files, so the clips in the result can come from nowhere but the probe
    // document.
    Project project;
    project.id = kProjectID;
    // a1 is first in the list and a3 last. Holding a1's extraction until a3's upload copy is done
    // forces the finishing order to differ from the probe order.
    bench.gateAfter(QStringLiteral("a3.m4a"));
    const QString staging = bench.path(QStringLiteral("staging/run"));

    // Numbers on the command lines do not follow the user's locale.
    KAVRI_REQUIRE_PROVIDED(std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr, "the de_DE.UTF-8 locale");
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // The command lines are built while the export runs, so the German locale has to stay set
    // until await returns.
    const auto result = await(exporter.exportProject(project, staging));
    std::setlocale(LC_ALL, "C");
    QLocale::setDefault(saved);

    const M& doc = result.document;
    QStringList ids;
    for (const M::Clip& c : doc.clips) ids << c.clip.clipID;
    EXPECT_EQ(ids, (QStringList{"a1", "a2", "b", "ext", "a3"})) << "probe order, failed clip left out";
    EXPECT_EQ(doc.jobType, M::JobType::process);
    EXPECT_EQ(doc.projectID, QStringLiteral("3C2B1A09-8F7E-4D6C-9B5A-493827160544"));
    EXPECT_EQ(doc.externalClipID, QStringLiteral("ext"));
    ASSERT_TRUE(doc.meta);
    EXPECT_FALSE(doc.meta->ffmpegVersion.isEmpty());

    const QStringList runs = bench.runs();
    const QString ext = QStringLiteral("file:") + external;
    // The first suffix is the extraction that gets measured, the second the upload copy. Both must
    // be the same window, or a time measured in one would point at a different sound in the other.
    for (const QString& suffix : {QStringLiteral("-a1.wav"), QStringLiteral("/a1.m4a")}) {
        const QString run = runWriting(runs, suffix);
        EXPECT_TRUE(run.contains(QStringLiteral("-ss 12.500 -t 30.000 ")) && run.contains(QStringLiteral("-i ") + ext))
            << "synced window of the external recording: " << run.toStdString();
    }
    // Unsynced, or synced before the recording began: the clip's own sound,
    // limited to its length; its upload copy is whole.
    for (const auto& [id, t] : {std::pair{QStringLiteral("a2"), QStringLiteral("-t 6.000 ")},
                                std::pair{QStringLiteral("a3"), QStringLiteral("-t 4.000 ")}}) {
        const QString wavRun = runWriting(runs, QLatin1Char('-') + id + QStringLiteral(".wav"));
        EXPECT_TRUE(wavRun.contains(t) && !wavRun.contains(QStringLiteral("-ss ")) && !wavRun.contains(ext))
            << wavRun.toStdString();
        const QString m4aRun = runWriting(runs, QLatin1Char('/') + id + QStringLiteral(".m4a"));
        EXPECT_FALSE(m4aRun.contains(QStringLiteral("-t ")) || m4aRun.contains(QStringLiteral("-ss ")))
            << m4aRun.toStdString();
    }
    EXPECT_TRUE(runWriting(runs, QStringLiteral("b.m4a")).isEmpty()) << "no sound, no upload copy";

    const auto& a1 = doc.clips[0];
    ASSERT_TRUE(a1.silences && a1.envelope);
    EXPECT_EQ(a1.silences->source, Source::external);
    EXPECT_TRUE(a1.integrity && a1.motion && a1.sync);
    const auto& a2 = doc.clips[1];
    ASSERT_TRUE(a2.silences && a2.envelope);
    EXPECT_EQ(a2.silences->source, Source::clip);
    // The count must match before the first interval is read below.
    ASSERT_EQ(a2.silences->intervals.size(), std::size(fx::kGatedSilences));
    EXPECT_NEAR(a2.silences->intervals[0].startS, fx::kGatedSilences[0].startS, 0.05);
    // The envelope has 200 frames per second: 6 s give 1200, and two frames either way are allowed
    // for rounding at the ends.
    EXPECT_NEAR(a2.envelope->frames, fx::kGatedToneSeconds * 200, 2);
    const auto& b = doc.clips[2];
    EXPECT_TRUE(b.integrity && b.motion);
    // Without sound there is no envelope, no silences and no upload name, while the picture is
    // still checked and measured.
    EXPECT_FALSE(b.envelope || b.silences || b.audioName || b.sync);
    const auto& extClip = doc.clips[3];
    EXPECT_TRUE(extClip.envelope && extClip.audioName);
    // The recording is measured whole but not searched for silences, and having no picture it gets
    // no integrity or motion result.
    EXPECT_FALSE(extClip.silences || extClip.integrity || extClip.motion);
    const auto& a3 = doc.clips[4];
    EXPECT_EQ(a3.silences->source, Source::clip) << "a negative offset measures the clip's own sound";
    EXPECT_TRUE(a3.integrity);
    EXPECT_FALSE(a3.motion) << "media facts with frame rate 0 give no motion, whatever the probe says";

    for (const M::Clip& c : doc.clips) {
        if (c.envelope) {
            // A curve takes 4 bytes for each frame, so a frame count that disagrees with the
            // stored data is caught here.
            EXPECT_EQ(c.envelope->data.bytes()->size(), 4 * c.envelope->frames) << c.clip.clipID.toStdString();
        }
        if (c.motion) {
            EXPECT_EQ(c.motion->data.bytes()->size(), 4 * c.motion->frames) << c.clip.clipID.toStdString();
        }
        // The size is that of the source file, not of the extraction or the upload copy.
        EXPECT_EQ(c.sizeBytes, QFileInfo(c.clip.path).size());
    }

    QStringList audio;
    for (const auto& a : result.audio) {
        audio << a.name;
        // The name is relative to the staging folder, and the url is the full path inside it.
        EXPECT_EQ(a.url, QDir(staging).filePath(a.name));
        EXPECT_EQ(a.bytes, QFileInfo(a.url).size());
        EXPECT_GT(a.bytes, 0);
    }
    EXPECT_EQ(audio, (QStringList{"a1.m4a", "a2.m4a", "ext.m4a", "a3.m4a"})) << "clip order";

    const QByteArray written = readFile(QDir(staging).filePath(QStringLiteral("measurements.json")));
    EXPECT_EQ(result.measurementsURL, QDir(staging).filePath(QStringLiteral("measurements.json")));
    EXPECT_EQ(result.measurementsBytes, written.size());
    EXPECT_EQ(written, M::encoder.encode(doc)) << "the shared encoder's bytes, curves written in place";
    // Reading the file back must also give an equal document, so nothing is lost in the stored
    // form.
    EXPECT_EQ(M::decoder.decode<M>(written), doc);

    // The first clip finished last, and its place did not change.
    const QStringList lines = bench.lines();
    const qsizetype lastDone = indexOf(lines, QStringLiteral("end "), QStringLiteral("/a3.m4a"));
    const qsizetype firstDone = indexOf(lines, QStringLiteral("end "), QStringLiteral("/0-a1.wav"));
    // A missing line gives -1, which would pass the comparison below as if a3 had finished first.
    ASSERT_GE(lastDone, 0);
    ASSERT_GE(firstDone, 0);
    // Which finishes first tells only where two tools may run at once.
    const bool concurrent = BackgroundWork::toolLimit() > 1;
    if (concurrent) {
        EXPECT_LT(lastDone, firstDone);
    }

    // The extractions are gone with their per-pass folder.
    EXPECT_TRUE(QDir(bench.measurementsTemp()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());

    // A second pass in the same run does not ask ffmpeg for its version again.
    const auto again =
        await(exporter.exportIngest(fx::toneVideo(), std::nullopt, bench.path(QStringLiteral("staging/two"))));
    // The second pass has to carry the same tool facts as the first, although it need not ask for
    // them again.
    EXPECT_EQ(again.document.meta, doc.meta);
    // Zero is allowed too, as for a version that was known before this test's log began.
    EXPECT_LE(bench.runs().filter(QStringLiteral("-version")).size(), 1);
    if (!concurrent)
        GTEST_SKIP() << "one tool at a time on this machine: the order the extractions finished in was not checked";
}

TEST(MeasurementsExporterProject, ProbeDocumentFallbacksAndFailures)
{
    Bench bench;
    const QString projects = bench.folder(QStringLiteral("projects"));
    const ProjectWorkspace workspace{projects};
    const MeasurementsExporter exporter{workspace, {}, {}};
    const QString probePath = workspace.artifactPath(QStringLiteral("c0_probe.json"), kProjectID);

    Project project;
    project.id = kProjectID;
    ProjectFile file;
    file.url = QUrl::fromLocalFile(fx::toneVideo());
    file.role = ProjectFileRole::aRoll;
    project.files = {file};

    // An outdated probe document: the files are checked afresh, and the
    // document on disk stays as it was.
    C0Probe old;
    // Version 1 is what makes the document outdated; the cases further down use 2 to have one
    // accepted.
    old.schemaVersion = 1;
    old.projectID = json::formatUuid(kProjectID);
    old.createdAt = QDateTime(QDate(2025, 1, 1), QTime(0, 0), Qt::UTC);
    writeWithFolders(probePath, C0Probe::encoder.encode(old));
    const QByteArray before = readFile(probePath);
    const auto fresh = await(exporter.exportProject(project, bench.path(QStringLiteral("staging/fresh"))));
    ASSERT_EQ(fresh.document.clips.size(), 1u);
    // With no usable document to give an ID, the clip gets the one computed from its file.
    EXPECT_EQ(fresh.document.clips[0].clip.clipID, ContentHash::videoIDBlocking(fx::toneVideo()));
    EXPECT_FALSE(fresh.document.externalClipID) << "no sync document";
    EXPECT_FALSE(fresh.document.clips[0].sync);
    EXPECT_EQ(readFile(probePath), before);

    // No usable clip: a failure, and nothing written.
    struct Case {
        const char* what;
        std::function<void()> prepare;
        std::vector<ProjectFile> files;
    };
    // Raised to version 2, so the export fails because of the clips' state and not because the
    // document is outdated. The project's file list is empty in both cases, so there is nothing to
    // fall back on.
    C0Probe allFailed = old;
    allFailed.schemaVersion = 2;
    allFailed.clips = {
        probeClip("x", fx::toneVideo(), ProjectFileRole::aRoll, picture(4, 25, true), ProjectFileState::failed)};
    const Case cases[] = {
        {"every clip failed its check", [&] { writeWithFolders(probePath, C0Probe::encoder.encode(allFailed)); }, {}},
        {"a project without files", [&] { QFile::remove(probePath); }, {}},
    };
    for (const Case& c : cases) {
        // Has to come before the export: it puts the probe document on disk, or removes the one
        // the case before left there.
        c.prepare();
        project.files = c.files;
        const QString staging = bench.path(QStringLiteral("staging/none"));
        try {
            await(exporter.exportProject(project, staging));
            // Reached only if no error was thrown. ADD_FAILURE does not leave the test, so the
            // next case still runs.
            ADD_FAILURE() << c.what;
        } catch (const MeasurementsExporter::ExportError& e) {
            EXPECT_EQ(e.kind(), MeasurementsExporter::ExportError::Kind::noUsableClips) << c.what;
            EXPECT_EQ(e.userMessage(), QStringLiteral("No usable clips to export"));
        }
        // Not even the empty folder may be made.
        EXPECT_FALSE(QFileInfo::exists(staging)) << c.what;
    }
}

TEST(MeasurementsExporterProject, AClipIDThatIsNoFileNameNamesNoUploadFile)
{
    Bench bench;
    const QString projects = bench.folder(QStringLiteral("projects"));
    const ProjectWorkspace workspace{projects};
    C0Probe probe;
    probe.projectID = json::formatUuid(kProjectID);
    probe.createdAt = QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC);
    // Joined to staging/run, this ID would lead two folders up and make the upload copy
    // escaped.m4a in the bench's root, which is where the test looks for it.
    probe.clips = {probeClip("../../escaped", fx::toneVideo(), ProjectFileRole::aRoll, picture(4, 25, true))};
    writeWithFolders(workspace.artifactPath(QStringLiteral("c0_probe.json"), kProjectID),
                     C0Probe::encoder.encode(probe));
    Project project;
    project.id = kProjectID;
    const QString staging = bench.path(QStringLiteral("staging/run"));

    // The exporter is a temporary and lives until the end of this statement, which is after await
    // has returned.
    const auto result = await(MeasurementsExporter{workspace, {}, {}}.exportProject(project, staging));
    ASSERT_EQ(result.document.clips.size(), 1u);
    EXPECT_TRUE(result.document.clips[0].envelope) << "still measured";
    EXPECT_FALSE(result.document.clips[0].audioName);
    EXPECT_TRUE(result.audio.empty());
    EXPECT_FALSE(QFileInfo::exists(bench.path(QStringLiteral("escaped.m4a"))));
    // The staging folder holds the measurements alone, so the audio was not written under some
    // other name either.
    EXPECT_EQ(QDir(staging).entryList(QDir::Files), QStringList{QStringLiteral("measurements.json")});
}

TEST(MeasurementsExporterIngest, OneClipWithCutsAndThePublishDate)
{
    Bench bench;
    const QString video = bench.path(QStringLiteral("20240131_talk.mp4"));
    // The copy gives the fixture a name that starts with a date, from which the publish date is
    // expected to be read.
    ASSERT_TRUE(QFile::copy(fx::hardCutVideo(), video));
    const MeasurementsExporter exporter{ProjectWorkspace{bench.folder(QStringLiteral("projects"))}, {}, {}};

    struct Case {
        std::optional<QDateTime> given;
        QDateTime expected;
    };
    const QDateTime fromName(QDate(2024, 1, 31), QTime(0, 0), Qt::UTC);
    const QDateTime given(QDate(2023, 6, 1), QTime(12, 0), Qt::UTC);
    // Without a given date, 20240131 in the name becomes midnight UTC on 31 January 2024. A given
    // date wins over the name.
    const Case cases[] = {{std::nullopt, fromName}, {given, given}};
    int n = 0;
    for (const Case& c : cases) {
        // A new folder for each case, so files of the first cannot satisfy the checks of the
        // second.
        const QString staging = bench.path(QStringLiteral("staging/%1").arg(n++));
        const auto result = await(exporter.exportIngest(video, c.given, staging));
        const M& doc = result.document;
        EXPECT_EQ(doc.jobType, M::JobType::ingest);
        // A style video belongs to no project and has no external recording.
        EXPECT_FALSE(doc.projectID || doc.externalClipID);
        ASSERT_EQ(doc.clips.size(), 1u);
        const M::Clip& clip = doc.clips[0];
        EXPECT_EQ(clip.publishedAt, c.expected);
        EXPECT_EQ(clip.clip.clipID, ContentHash::videoIDBlocking(video));
        EXPECT_EQ(clip.clip.path, video);
        ASSERT_TRUE(clip.cuts && clip.integrity);
        EXPECT_EQ(clip.cuts->threshold, 3.5);
        // Exactly one cut is expected, and the check must stop the test here, as the next line
        // reads the first event.
        ASSERT_EQ(clip.cuts->events.size(), 1u);
        EXPECT_NEAR(clip.cuts->events[0].t, fx::kHardCutAtS, 0.05);
        EXPECT_FALSE(clip.integrity->sampledS) << "the whole video was decoded";
        EXPECT_FALSE(clip.sync || clip.motion);
        // An envelope is present exactly when the media facts name an audio codec, so this holds
        // whether or not the fixture has sound.
        EXPECT_EQ(clip.envelope.has_value(), clip.clip.media && clip.clip.media->audioCodec);
        EXPECT_EQ(result.audio.size(), clip.audioName ? 1u : 0u);
        EXPECT_TRUE(QFileInfo::exists(result.measurementsURL));
    }
}

TEST(MeasurementsExporterIngest, AStyleVideoThatFailsItsCheckIsRefused)
{
    Bench bench;
    const QString notVideo = bench.path(QStringLiteral("notes.mp4"));
    // Plain text under a video's suffix: the name alone must not be enough to pass the check.
    writeWithFolders(notVideo, "this is no video");
    const MeasurementsExporter exporter{ProjectWorkspace{bench.folder(QStringLiteral("projects"))}, {}, {}};
    const QString staging = bench.path(QStringLiteral("staging/x"));
    try {
        await(exporter.exportIngest(notVideo, std::nullopt, staging));
        // FAIL leaves the test at once, so the check for the staging folder is made only after the
        // expected error.
        FAIL() << "an unreadable style video";
    } catch (const MeasurementsExporter::ExportError& e) {
        EXPECT_EQ(e.kind(), MeasurementsExporter::ExportError::Kind::unreadable);
        EXPECT_FALSE(e.userMessage().isEmpty());
    }
    EXPECT_FALSE(QFileInfo::exists(staging));
}
