#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <stdexcept>

// Media files for tests, generated with the real tools (ffmpeg lavfi sources,
// espeak-ng, sox) on first use and cached in the build tree. Every fixture is
// made once per build tree: makers of the same file are serialised by a lock
// file and the result appears under its final name by rename, so test
// processes running side by side never see half a file.
//
// A fixture's file name carries a hash of its recipe, so changing a recipe
// makes a new file instead of reusing a stale one.
//
// To add a fixture: write a function that calls ffmpegFile() (or cachedFile()
// with a maker for anything ffmpeg alone cannot produce) and returns its path.
// Failures throw FixtureError, which fails the calling test with the tool's
// output.
namespace kavri::test::media {

class FixtureError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The cache folder of generated media in this build tree.
QString fixtureDir();

// The path of the cached file `name` ("tone.mp4"), made by `make` when it is
// not there yet. `make` receives a temporary path with the same extension and
// must write the whole file there (or throw). `recipe` names what is made;
// files of different recipes never share a path.
QString cachedFile(const QString& name, const QString& recipe, const std::function<void(const QString& out)>& make);

// Runs a tool to its end; throws FixtureError when it cannot start or exits
// with a status other than 0. Returns its standard output.
QByteArray runTool(const QString& program, const QStringList& arguments);

// "ffmpeg -nostdin -v error -y <arguments> <out>", cached under `name`.
QString ffmpegFile(const QString& name, const QStringList& arguments);

// Small MP4s share one picture: testsrc2, 160x120, 25 frames per second,
// H.264. Audio is AAC at 48 kHz unless said otherwise.

// 4 s of picture with a 440 Hz tone, stereo.
QString toneVideo();
inline constexpr double kToneVideoSeconds = 4.0;
inline constexpr int kVideoWidth = 160;
inline constexpr int kVideoHeight = 120;
inline constexpr int kVideoFps = 25;

// 6 s of picture with a tone that is exactly silent in the intervals below.
QString gatedToneVideo();
struct Interval {
    double startS;
    double endS;
};
inline constexpr Interval kGatedSilences[] = {{1.5, 2.5}, {4.0, 5.0}};
inline constexpr double kGatedToneSeconds = 6.0;

// testsrc2 for 3 s, then SMPTE bars for 3 s: one hard cut at 3.0 s.
QString hardCutVideo();
inline constexpr double kHardCutAtS = 3.0;
inline constexpr double kHardCutVideoSeconds = 6.0;

// 2 s QuickTime movie with a timecode track starting at 01:00:00:00.
QString timecodeVideo();

// 1 s broadcast WAV (48 kHz, mono) whose time reference is one hour of samples.
QString bwfWav();
inline constexpr qint64 kBwfTimeReference = 172'800'000;

// 1 s clip whose container says it was recorded at 2024-05-06T07:08:09Z.
QString creationTimeVideo();

// 2 s AAC audio without a picture (M4A).
QString audioOnlyFile();
// 2 s of picture without sound.
QString videoOnlyFile();
// A clip of 0.1 s.
QString tinyClip();
// A 4 s MP4 (index at the start) cut off after half of its bytes: it probes
// as 100 frames but only about half of them decode.
QString truncatedVideo();
inline constexpr int kTruncatedDeclaredFrames = 100;

// 4 s of tone with one real silence, whose title and comment tags hold text
// that looks like silence-detector output (fake silences at 0.1 and 0.3 s).
QString fakeSilenceTagsVideo();
inline constexpr Interval kFakeTagsRealSilence = {2.0, 3.0};

// Speech for the audio sync: espeak-ng reads a long text, resampled to a
// 48 kHz mono 16-bit WAV ("the external recording").
QString speechRecording();
// About 40 s of speech; the exact length is read from the file by tests.

// A camera clip cut from the speech recording: the sound from `offsetS` for
// `durationS`, changed by `gainDb`, mixed with white noise of `noiseAmplitude`
// (0 for none) and resampled to `sampleRate`, muxed with a testsrc2 picture.
QString speechCameraClip(double offsetS, double durationS, double gainDb, double noiseAmplitude, int sampleRate);

// A camera clip of different speech that is nowhere in the recording.
QString unrelatedSpeechClip();

} // namespace kavri::test::media
