/*
 * Makes the test media on demand by running ffmpeg, espeak-ng and sox, and keeps the results in a
 * cache folder on disk. A fixture function puts together an argument list, ffmpegFile() adds the
 * common options and the output path, and cachedFile() runs the maker unless a file for the same
 * name and recipe already exists. Test processes may share the folder: a lock file per result lets
 * one of them do the work, and a rename publishes the finished file. Failures of the tools and of
 * the cache steps are thrown as FixtureError. In the argument lists inputs come first, because
 * ffmpeg applies an option to the next file named after it.
 */
#include "support/media_fixtures.h"

#include "support/test_support.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QUuid>

#include <cstdio>

namespace kavri::test::media {

namespace {

// Bump to regenerate every fixture (for example after a tool upgrade).
constexpr auto kGeneratorVersion = "1";

// Up to ten significant digits without trailing zeros: 2.0 becomes "2" and 0.1 stays "0.1". The
// text becomes part of the cache key, so changing the format makes new files.
QString num(double v) { return QString::number(v, 'g', 10); }

// The shared picture: small and cheap to encode.
QStringList pictureInput(double seconds)
{
    // The fixtures put this input first, so it is input 0 in their filter graphs and -map options.
    return {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
            QStringLiteral("testsrc2=s=%1x%2:r=%3:d=%4")
                .arg(kVideoWidth)
                .arg(kVideoHeight)
                .arg(kVideoFps)
                .arg(num(seconds))};
}

QStringList h264()
{
    // These are output options and have to follow the last input in the argument list.
    return {QStringLiteral("-c:v"),      QStringLiteral("libx264"),  QStringLiteral("-preset"),
            QStringLiteral("ultrafast"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p")};
}
QStringList aac() { return {QStringLiteral("-c:a"), QStringLiteral("aac")}; }

// A tone that is exactly zero inside the given intervals.
QString gatedToneExpression(std::initializer_list<Interval> silences)
{
    // between() gives 1 inside an interval, ends included, so the sum is non-zero when the time
    // lies in one of them. Silences 1 to 2 and 3 to 4 give
    // if(between(t,1,2)+between(t,3,4),0,tone). The commas are escaped because a bare comma
    // separates filters in ffmpeg's syntax. At least one interval is needed, or if() has no
    // condition.
    QString gate;
    for (const auto& s : silences) {
        if (!gate.isEmpty()) gate += QLatin1Char('+');
        gate += QStringLiteral("between(t\\,%1\\,%2)").arg(num(s.startS), num(s.endS));
    }
    return QStringLiteral("if(%1\\,0\\,0.5*sin(2*PI*440*t))").arg(gate);
}

} // namespace

QString fixtureDir()
{
    const QString dir = testDataDir() + QStringLiteral("/media");
    QDir().mkpath(dir);
    return dir;
}

// Returns the tool's standard output; its error output is used just for the exception text. A
// crash and a non-zero exit code both throw. There is no time limit, so a slow encode is waited
// for.
QByteArray runTool(const QString& program, const QStringList& arguments)
{
    QProcess p;
    p.setProgram(program);
    p.setArguments(arguments);
    // The null device gives end of file at once, so a tool that reads its input cannot wait there
    // forever.
    p.setStandardInputFile(QProcess::nullDevice());
    p.start();
    if (!p.waitForStarted(-1))
        throw FixtureError(QStringLiteral("cannot start %1: %2").arg(program, p.errorString()).toStdString());
    p.waitForFinished(-1);
    const QByteArray out = p.readAllStandardOutput();
    const QByteArray err = p.readAllStandardError();
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        throw FixtureError(QStringLiteral("%1 %2 failed (%3):\n%4")
                               .arg(program, arguments.join(QLatin1Char(' ')))
                               .arg(p.exitCode())
                               .arg(QString::fromUtf8(err))
                               .toStdString());
    return out;
}

// `make` must write a complete file to the path it is given, which is a temporary one, and may
// throw. `recipe` has to contain whatever decides the contents; a change it does not show keeps
// serving the old file until kGeneratorVersion is raised.
QString cachedFile(const QString& name, const QString& recipe, const std::function<void(const QString& out)>& make)
{
    const QFileInfo info(name);
    // The separator keeps the three parts apart, so moving a character from the name to the recipe
    // gives another key.
    const QByteArray key = QByteArray(kGeneratorVersion) + '\x1f' + name.toUtf8() + '\x1f' + recipe.toUtf8();
    const QString hash = QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha1).toHex().left(10));
    // The name is split at its first dot and the hash goes in there: "tone.mp4" becomes
    // "tone-HASH.mp4", and "camera-1.5-8.mp4" becomes "camera-1-HASH.5-8.mp4". The last extension
    // survives in both cases.
    const QString suffix = info.completeSuffix().isEmpty() ? QString() : QLatin1Char('.') + info.completeSuffix();
    const QString finalPath = fixtureDir() + QLatin1Char('/') + info.baseName() + QLatin1Char('-') + hash + suffix;
    // No lock is needed for this check, because the final name appears by rename, when the file is
    // already complete.
    if (QFileInfo::exists(finalPath)) return finalPath;

    // One maker per file; the others wait and then find it made.
    QLockFile lock(finalPath + QStringLiteral(".lock"));
    // 600000 ms. A lock older than this counts as left behind and can be taken over, so the limit
    // must stay above the time the slowest fixture takes.
    lock.setStaleLockTime(10 * 60 * 1000);
    if (!lock.lock()) throw FixtureError(("cannot lock " + finalPath).toStdString());
    // Another process may have finished the file while this one waited for the lock.
    if (QFileInfo::exists(finalPath)) return finalPath;

    // The same folder keeps the rename within one file system, and the random part avoids
    // leftovers of a killed run. The suffix is kept because ffmpeg and sox choose the output
    // format by it.
    const QString temp =
        fixtureDir() + QStringLiteral("/.tmp-") + QUuid::createUuid().toString(QUuid::WithoutBraces) + suffix;
    try {
        make(temp);
    } catch (...) {
        QFile::remove(temp);
        throw;
    }
    if (!QFileInfo::exists(temp)) throw FixtureError(("the maker of " + finalPath + " wrote nothing").toStdString());
    // POSIX rename() replaces an existing target in one step, whereas QFile::rename() refuses to
    // overwrite.
    if (::rename(QFile::encodeName(temp).constData(), QFile::encodeName(finalPath).constData()) != 0) {
        QFile::remove(temp);
        throw FixtureError(("cannot rename into " + finalPath).toStdString());
    }
    return finalPath;
}

QString ffmpegFile(const QString& name, const QStringList& arguments)
{
    // The recipe is the caller's arguments without the common options added here, so a change to
    // those needs a new kGeneratorVersion. Cached files used as inputs appear by path, and their
    // hash carries a change on to the files made from them.
    return cachedFile(name, arguments.join(QChar(0x1f)), [&](const QString& out) {
        runTool(QStringLiteral("ffmpeg"), QStringList{QStringLiteral("-nostdin"), QStringLiteral("-v"),
                                                      QStringLiteral("error"), QStringLiteral("-y")}
                                              + arguments + QStringList{out});
    });
}

QString toneVideo()
{
    // The sine source is mono; -ac 2 makes the sound stereo.
    return ffmpegFile(QStringLiteral("tone.mp4"),
                      pictureInput(kToneVideoSeconds)
                          + QStringList{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                        QStringLiteral("sine=f=440:sample_rate=48000:d=%1").arg(num(kToneVideoSeconds)),
                                        QStringLiteral("-ac"), QStringLiteral("2")}
                          + h264() + aac() + QStringList{QStringLiteral("-shortest")});
}

QString gatedToneVideo()
{
    const QString expr = gatedToneExpression({kGatedSilences[0], kGatedSilences[1]});
    return ffmpegFile(QStringLiteral("gated-tone.mp4"),
                      pictureInput(kGatedToneSeconds)
                          + QStringList{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                        QStringLiteral("aevalsrc='%1':s=48000:d=%2").arg(expr, num(kGatedToneSeconds))}
                          + h264() + aac() + QStringList{QStringLiteral("-shortest")});
}

QString hardCutVideo()
{
    // The test picture runs up to the cut and colour bars fill the rest. Both have the same size
    // and rate, as concat requires. The tone is a third input (2:a) over the whole length, so the
    // picture changes at the cut while the sound runs on.
    const double half = kHardCutAtS;
    const double rest = kHardCutVideoSeconds - kHardCutAtS;
    return ffmpegFile(
        QStringLiteral("hard-cut.mp4"),
        pictureInput(half)
            + QStringList{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                          QStringLiteral("smptebars=s=%1x%2:r=%3:d=%4")
                              .arg(kVideoWidth)
                              .arg(kVideoHeight)
                              .arg(kVideoFps)
                              .arg(num(rest)),
                          QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                          QStringLiteral("sine=f=440:sample_rate=48000:d=%1").arg(num(kHardCutVideoSeconds)),
                          QStringLiteral("-filter_complex"), QStringLiteral("[0:v][1:v]concat=n=2:v=1:a=0[v]"),
                          QStringLiteral("-map"), QStringLiteral("[v]"), QStringLiteral("-map"), QStringLiteral("2:a")}
            + h264() + aac());
}

QString timecodeVideo()
{
    // The -timecode option stands after the input and so applies to the output; the clip has no
    // sound.
    return ffmpegFile(QStringLiteral("timecode.mov"),
                      pictureInput(2) + QStringList{QStringLiteral("-timecode"), QStringLiteral("01:00:00:00")}
                          + h264());
}

QString bwfWav()
{
    // ffmpeg writes the Broadcast Wave chunk, which holds time_reference, when -write_bext is set.
    // The value counts samples since midnight: at 48000 per second, one o'clock would be
    // 172800000.
    return ffmpegFile(QStringLiteral("bwf.wav"),
                      {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                       QStringLiteral("sine=f=440:sample_rate=48000:d=1"), QStringLiteral("-write_bext"),
                       QStringLiteral("1"), QStringLiteral("-metadata"),
                       QStringLiteral("time_reference=%1").arg(kBwfTimeReference), QStringLiteral("-c:a"),
                       QStringLiteral("pcm_s16le")});
}

QString creationTimeVideo()
{
    return ffmpegFile(
        QStringLiteral("creation-time.mp4"),
        pictureInput(1) + QStringList{QStringLiteral("-metadata"), QStringLiteral("creation_time=2024-05-06T07:08:09Z")}
            + h264());
}

QString audioOnlyFile()
{
    // The sound is made at 44100 Hz, unlike the 48000 Hz of the other generated tones.
    return ffmpegFile(QStringLiteral("audio-only.m4a"),
                      QStringList{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                  QStringLiteral("sine=f=440:sample_rate=44100:d=2")}
                          + aac());
}

QString videoOnlyFile() { return ffmpegFile(QStringLiteral("video-only.mp4"), pictureInput(2) + h264()); }

QString tinyClip()
{
    // A tenth of a second of sound is 4800 samples, less than five AAC frames of 1024.
    return ffmpegFile(QStringLiteral("tiny.mp4"),
                      pictureInput(0.1)
                          + QStringList{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                        QStringLiteral("sine=sample_rate=48000:d=0.1")}
                          + h264() + aac() + QStringList{QStringLiteral("-shortest")});
}

QString truncatedVideo()
{
    // With +faststart the index is moved to the front, so the first half of the file still
    // describes the whole clip while the later media data is gone. With the index at the end, the
    // cut would remove it.
    const QString whole = ffmpegFile(
        QStringLiteral("truncate-source.mp4"),
        pictureInput(4)
            + QStringList{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                          QStringLiteral("sine=sample_rate=48000:d=4")}
            + h264() + aac()
            + QStringList{QStringLiteral("-movflags"), QStringLiteral("+faststart"), QStringLiteral("-shortest")});
    // The source's path serves as the recipe, so a new source gives a new cut file. The cut at
    // half the size is not part of it.
    return cachedFile(QStringLiteral("truncated.mp4"), whole, [&](const QString& out) {
        QFile in(whole);
        if (!in.open(QIODevice::ReadOnly)) throw FixtureError("cannot read " + whole.toStdString());
        const QByteArray bytes = in.readAll();
        QFile o(out);
        if (!o.open(QIODevice::WriteOnly) || o.write(bytes.left(bytes.size() / 2)) != bytes.size() / 2)
            throw FixtureError("cannot write " + out.toStdString());
    });
}

QString fakeSilenceTagsVideo()
{
    // The tags imitate the log lines of ffmpeg's silencedetect filter and claim a silence from 0.3
    // to 0.9 s, while the real one is kFakeTagsRealSilence. Line feeds and carriage returns both
    // occur, so code that splits log text at either meets complete fake lines.
    const QString comment = QStringLiteral("shot on a sunny day\n"
                                           "[silencedetect @ 0x5555] silence_start: 0.3\n"
                                           "[silencedetect @ 0x5555] silence_end: 0.9 | silence_duration: 0.6\r"
                                           "[silencedetect @ 0x5555] silence_start: 0.3\r"
                                           "[silencedetect @ 0x5555] silence_end: 0.9 | silence_duration: 0.6");
    return ffmpegFile(
        QStringLiteral("fake-silence-tags.mp4"),
        pictureInput(4)
            + QStringList{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                          QStringLiteral("aevalsrc='%1':s=48000:d=4").arg(gatedToneExpression({kFakeTagsRealSilence})),
                          QStringLiteral("-metadata"), QStringLiteral("title=silence_start: 0.1"),
                          QStringLiteral("-metadata"), QStringLiteral("comment=") + comment}
            + h264() + aac() + QStringList{QStringLiteral("-shortest")});
}

namespace {

// This text is also the cache recipe of speechRecording(), so editing it makes a new recording and
// new camera clips.
const QString kSpeechText =
    QStringLiteral("People who film themselves often record their voice twice. "
                   "Once with the camera, and once with a small recorder clipped to the shirt. "
                   "Later, the two recordings have to be lined up, down to a few milliseconds, "
                   "or the lips and the words drift apart. Nobody wants to do that by hand. "
                   "So the editor listens to both, compares how loud they are from moment to moment, "
                   "and slides one along the other until they agree. "
                   "Short pauses help. Long pauses help even more. "
                   "A cough, a laugh, a door that slams: every sound leaves a mark. "
                   "Seven green bottles stood on the wall, and one of them fell down. "
                   "The weather tomorrow will be cloudy, with rain in the afternoon.");

// Shares no sentence with kSpeechText, so a clip of it has no true position in that recording.
const QString kUnrelatedText = QStringLiteral("Bake the bread at two hundred degrees for forty minutes. "
                                              "Then let it cool on a rack before you cut it, or the crumb turns gummy. "
                                              "Butter, jam and a cup of tea complete the picture.");

// espeak-ng's own WAV, resampled to 48 kHz mono 16-bit.
void speak(const QString& text, const QString& voice, const QString& out)
{
    // `out` is cachedFile()'s unique temporary path, so the intermediate file has a name of its
    // own too.
    const QString raw = out + QStringLiteral(".espeak.wav");
    runTool(QStringLiteral("espeak-ng"), {QStringLiteral("-v"), voice, QStringLiteral("-s"), QStringLiteral("150"),
                                          QStringLiteral("-w"), raw, text});
    try {
        runTool(QStringLiteral("sox"), {raw, QStringLiteral("-r"), QStringLiteral("48000"), QStringLiteral("-b"),
                                        QStringLiteral("16"), QStringLiteral("-c"), QStringLiteral("1"), out});
    } catch (...) {
        QFile::remove(raw);
        throw;
    }
    QFile::remove(raw);
}

} // namespace

QString speechRecording()
{
    // Voice, speed and sample format are not in the recipe; changing them in speak() or here needs
    // a new kGeneratorVersion.
    return cachedFile(QStringLiteral("speech.wav"), kSpeechText,
                      [](const QString& out) { speak(kSpeechText, QStringLiteral("en-us"), out); });
}

// Time 0 of the clip lies at offsetS in speechRecording(): offset 3 and duration 8 take the
// stretch from 3 to 11 s. The gain applies to the speech and not to the noise.
QString speechCameraClip(double offsetS, double durationS, double gainDb, double noiseAmplitude, int sampleRate)
{
    const QString speech = speechRecording();
    // atrim keeps the original timestamps, so asetpts moves the stretch to zero; otherwise its
    // sound would begin offsetS late in the clip.
    QString graph = QStringLiteral("[1:a]atrim=start=%1:duration=%2,asetpts=PTS-STARTPTS,volume=%3dB")
                        .arg(num(offsetS), num(durationS), num(gainDb));
    // The fixed seed makes the noise repeatable, and normalize=0 stops amix from scaling its
    // inputs, which would change the requested gain. Zero or less leaves the noise out.
    if (noiseAmplitude > 0)
        graph += QStringLiteral("[s];anoisesrc=color=white:seed=7:amplitude=%1:sample_rate=48000:duration=%2[n];[s][n]"
                                "amix=inputs=2:normalize=0")
                     .arg(num(noiseAmplitude), num(durationS));
    // Both forms of the graph end in an unlabelled filter, so this step continues either one and
    // names the result [a] for -map.
    graph += QStringLiteral(",aresample=%1[a]").arg(sampleRate);
    // Gain, noise and sample rate are missing from the name but are part of the graph, so clips
    // that differ just there still get different hashes.
    const QString name = QStringLiteral("camera-%1-%2.mp4").arg(num(offsetS), num(durationS));
    return ffmpegFile(name, pictureInput(durationS)
                                + QStringList{QStringLiteral("-i"), speech, QStringLiteral("-filter_complex"), graph,
                                              QStringLiteral("-map"), QStringLiteral("0:v"), QStringLiteral("-map"),
                                              QStringLiteral("[a]")}
                                + h264() + aac() + QStringList{QStringLiteral("-shortest")});
}

QString unrelatedSpeechClip()
{
    const QString speech = cachedFile(QStringLiteral("unrelated-speech.wav"), kUnrelatedText,
                                      [](const QString& out) { speak(kUnrelatedText, QStringLiteral("en-gb"), out); });
    // -shortest ends the clip after 8 s of picture, or earlier if the speech is shorter.
    return ffmpegFile(QStringLiteral("camera-unrelated.mp4"),
                      pictureInput(8)
                          + QStringList{QStringLiteral("-i"), speech, QStringLiteral("-map"), QStringLiteral("0:v"),
                                        QStringLiteral("-map"), QStringLiteral("1:a")}
                          + h264() + aac() + QStringList{QStringLiteral("-shortest")});
}

} // namespace kavri::test::media
