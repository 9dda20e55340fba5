#pragma once

#include "model/frame_rate.h"

#include <QRect>
#include <QSize>
#include <QString>

#include <optional>
#include <vector>

// Media for the render tests, made with ffmpeg on first use and cached like
// the shared fixtures (support/media_fixtures.h).
//
// Every camera clip shows its own frame number as a bar code: the upper half
// of the picture is split into eight columns, column k white when bit k of
// the frame number is set (column 0 is the least significant bit). The lower
// half is one grey level that tells the clips apart. Its sound is a tone of
// its own plus low-passed noise, so the position of any stretch of it can be
// found again by cross-correlation.
namespace kavri::test::exportfx {

struct CodedClip {
    QString path;
    FCPXMLFrameRate frame; // one frame
    double fps = 0;        // as a probe reports it
    int frames = 0;
    QSize stored;     // picture as stored in the file
    QSize shown;      // picture as displayed (after the rotation)
    int rotation = 0; // quarter turns clockwise on display
    int level = 0;    // grey level of the lower half
    double toneHz = 0;

    double durationS() const { return double(frames) * double(frame.frameNum) / double(frame.frameDen); }
};

// 4 s at 25 fps, 256×144 MP4.
CodedClip landscape25();
// 10 s at 25 fps, 256×144 MP4: long enough for removed stretches that the
// render seeks past rather than decodes.
CodedClip long25();
// 4 s at 29.97 fps, 256×144 QuickTime movie with a start timecode of 01:00:00:00.
CodedClip landscape2997();
// 4 s at 23.976 fps, 256×144 MP4.
CodedClip landscape23976();
// 4 s at 25 fps, 144×256 MP4, stored upright.
CodedClip portrait25();
// 4 s at 29.97 fps of a portrait picture stored on its side (256×144) with a
// rotation flag, as phones write it: shown as 144×256.
CodedClip rotatedPhone2997();
inline constexpr const char* kStartTimecode = "01:00:00:00";

// A separate 10 s mono WAV recording with a tone and noise of its own.
struct Recording {
    QString path;
    double durationS = 0;
    double toneHz = 0;
};
Recording microphone();
// Where landscape25()'s time 0 lies in microphone(): its sync offset.
inline constexpr double kMicrophoneOffsetOfLandscape25 = 2.0;

// --- reading rendered files back ---

// One decoded output frame: the bar-code number and the grey level of the
// lower half, read from `content` (the rectangle the picture fills).
struct FrameCode {
    int number = -1;
    int level = 0;
    bool operator==(const FrameCode&) const = default;
};
std::vector<FrameCode> readFrameCodes(const QString& path, QSize canvas, QRect content);
// The code of one picture of 8-bit grey rows `stride` bytes apart.
FrameCode readFrameCode(const uchar* grey, QSize size, qsizetype stride, QRect content);

// The clip a grey level belongs to, by nearest level; -1 for black.
int nearestLevel(int level, const std::vector<int>& levels);

// The first sound stream mixed to mono, 48 kHz floats.
std::vector<float> readSound(const QString& path);

// Power of one frequency over samples [from, from + count) (Goertzel).
double tonePower(const std::vector<float>& sound, double hz, qsizetype from, qsizetype count);

// The lag (in samples, within ±maxLag) at which `needle` best matches
// `haystack` starting at `expected`: 0 means it sits exactly there.
qsizetype bestLag(const std::vector<float>& haystack, qsizetype expected, const float* needle, qsizetype count,
                  qsizetype maxLag);

// Width, height, duration and frame count of the first video stream, and
// the duration of the first audio stream, as ffprobe reports them.
struct Probed {
    int width = 0;
    int height = 0;
    double videoS = 0;
    qint64 frames = 0;
    double audioS = 0;
    QString videoCodec;
    QString audioCodec;
};
Probed probe(const QString& path);

} // namespace kavri::test::exportfx
