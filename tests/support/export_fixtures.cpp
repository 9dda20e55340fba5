/*
 * Makes test clips whose frames and sound can be recognised again after an export, and reads both
 * back. The clip builders describe a clip, turn that into ffmpeg arguments and store the resulting
 * path; each picture carries its frame number as bars above a grey level that identifies the clip.
 * The readers run ffmpeg or ffprobe on a finished file and return frame codes, samples or stream
 * facts. Positions and rates in the readers must agree with what the builders draw, so the two
 * halves have to change together.
 */
#include "support/export_fixtures.h"

#include "support/media_fixtures.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

namespace kavri::test::exportfx {

namespace {

using media::cachedFile;
using media::ffmpegFile;
using media::runTool;

QString num(double v) { return QString::number(v, 'g', 12); }

// Turns a frame duration into a rate by swapping its parts: 100/2500 s becomes 2500/100, which is
// 25 frames a second.
QString rateText(FCPXMLFrameRate f) { return QStringLiteral("%1/%2").arg(f.frameDen).arg(f.frameNum); }

// The bar-code picture of a clip: upper half the frame number, lower half its level.
QString codedPicture(QSize size, FCPXMLFrameRate frame, int frames, int level)
{
    // Bar k, counted from the left, is bright when bit k of the frame number is set. Frame 5 is
    // binary 101, so bars 0 and 2 are 235 and the others 16. Eight bars count to 255, and a longer
    // clip would repeat its numbers.
    return QStringLiteral("color=c=black:s=%1x%2:r=%3:d=%5,"
                          "geq=lum='if(lt(Y,H/2),if(mod(floor(N/pow(2,floor(X*8/W))),2),235,16),%4)':cb=128:cr=128")
        .arg(size.width())
        .arg(size.height())
        .arg(rateText(frame))
        .arg(level)
        .arg(num(double(frames) * double(frame.frameNum) / double(frame.frameDen)));
}

// Tone plus low-passed noise: a stretch of it is found again by correlation.
QStringList soundInputs(double seconds, double hz, int seed)
{
    // Adds two inputs, the tone first and the noise second; the mixing filters refer to them by
    // position. A fixed seed makes the noise the same on each run.
    return {QStringLiteral("-f"),
            QStringLiteral("lavfi"),
            QStringLiteral("-i"),
            QStringLiteral("sine=f=%1:sample_rate=48000:d=%2").arg(num(hz), num(seconds)),
            QStringLiteral("-f"),
            QStringLiteral("lavfi"),
            QStringLiteral("-i"),
            QStringLiteral("anoisesrc=d=%1:c=white:seed=%2:a=0.5:r=48000").arg(num(seconds)).arg(seed)};
}

QString soundMix()
{
    // Inputs 1 and 2 are the tone and the noise, because the picture is input 0. normalize=0 keeps
    // amix from scaling the two down.
    return QStringLiteral("[1:a]volume=0.3[t];[2:a]lowpass=f=2500[n];[t][n]amix=inputs=2:normalize=0[a]");
}

QStringList codedClipArguments(const CodedClip& c, QSize pictureSize, const QString& extraPicture, int seed)
{
    // The extra filter runs after the bars are drawn, so `pictureSize` is the size before any
    // turning.
    QString picture = codedPicture(pictureSize, c.frame, c.frames, c.level);
    if (!extraPicture.isEmpty()) picture += QLatin1Char(',') + extraPicture;
    return QStringList{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), picture}
           + soundInputs(c.durationS(), c.toneHz, seed)
           + QStringList{QStringLiteral("-filter_complex"), soundMix(), QStringLiteral("-map"), QStringLiteral("0:v"),
                         // The picture source ends by itself: a frame limit would end the sound early too.
                         QStringLiteral("-map"), QStringLiteral("[a]"), QStringLiteral("-c:v"),
                         QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("veryfast"),
                         // Keyframes every 10 frames, B-frames on: seeks land between keyframes.
                         QStringLiteral("-g"), QStringLiteral("10"), QStringLiteral("-pix_fmt"),
                         QStringLiteral("yuv420p"), QStringLiteral("-c:a"), QStringLiteral("aac"),
                         QStringLiteral("-b:a"), QStringLiteral("192k"), QStringLiteral("-t"), num(c.durationS())};
}

// Leaves the path empty: the ffmpeg arguments are built from the finished description, and only
// then is there a file to name.
CodedClip spec(FCPXMLFrameRate frame, double fps, int frames, QSize stored, QSize shown, int rotation, int level,
               double hz)
{
    CodedClip c;
    c.frame = frame;
    c.fps = fps;
    c.frames = frames;
    c.stored = stored;
    c.shown = shown;
    c.rotation = rotation;
    c.level = level;
    c.toneHz = hz;
    return c;
}

const QSize kLandscape(256, 144);
const QSize kPortrait(144, 256);

} // namespace

CodedClip landscape25()
{
    // 100 frames of 100/2500 s last 4 s. Each clip here has its own level, tone and noise seed,
    // and the levels lie at least 25 apart, so one frame or a stretch of sound is enough to tell
    // which clip it came from.
    CodedClip c = spec({100, 2500}, 25, 100, kLandscape, kLandscape, 0, 70, 520);
    c.path = ffmpegFile(QStringLiteral("coded-25.mp4"), codedClipArguments(c, kLandscape, {}, 11));
    return c;
}

CodedClip long25()
{
    // 250 frames make 10 s and still fit the 256 numbers that eight bars can show.
    CodedClip c = spec({100, 2500}, 25, 250, kLandscape, kLandscape, 0, 45, 760);
    c.path = ffmpegFile(QStringLiteral("coded-long-25.mp4"), codedClipArguments(c, kLandscape, {}, 16));
    return c;
}

CodedClip landscape2997()
{
    // 120 frames of 1001/30000 s last 4.004 s, so code that rounds the rate to 30 drifts
    // measurably. This is the one clip that carries a start timecode.
    CodedClip c = spec({1001, 30000}, 30000.0 / 1001, 120, kLandscape, kLandscape, 0, 120, 620);
    c.path = ffmpegFile(QStringLiteral("coded-2997.mov"),
                        codedClipArguments(c, kLandscape, {}, 12)
                            + QStringList{QStringLiteral("-timecode"), QLatin1String(kStartTimecode)});
    return c;
}

CodedClip landscape23976()
{
    CodedClip c = spec({1001, 24000}, 24000.0 / 1001, 96, kLandscape, kLandscape, 0, 170, 860);
    c.path = ffmpegFile(QStringLiteral("coded-23976.mp4"), codedClipArguments(c, kLandscape, {}, 13));
    return c;
}

CodedClip portrait25()
{
    CodedClip c = spec({100, 2500}, 25, 100, kPortrait, kPortrait, 0, 210, 1100);
    c.path = ffmpegFile(QStringLiteral("coded-portrait-25.mp4"), codedClipArguments(c, kPortrait, {}, 14));
    return c;
}

CodedClip rotatedPhone2997()
{
    // Stored as 256x144 but shown as 144x256, so code that takes the stored size for the shown one
    // gets width and height the wrong way round.
    CodedClip c = spec({1001, 30000}, 30000.0 / 1001, 120, kLandscape, kPortrait, 90, 95, 1300);
    // The upright picture turned a quarter counter-clockwise for storage; the
    // flag asks players to turn it back clockwise.
    const QString upright = ffmpegFile(QStringLiteral("coded-phone-stored.mp4"),
                                       codedClipArguments(c, kPortrait, QStringLiteral("transpose=cclock"), 15));
    // A second pass copies the streams without encoding them again and only adds the rotation
    // flag, so the stored picture stays the same.
    c.path = cachedFile(QStringLiteral("coded-phone.mp4"), upright, [&](const QString& out) {
        runTool(QStringLiteral("ffmpeg"),
                {QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"),
                 QStringLiteral("-i"), upright, QStringLiteral("-c"), QStringLiteral("copy"),
                 QStringLiteral("-metadata:s:v:0"), QStringLiteral("rotate=-90"), out});
    });
    return c;
}

Recording microphone()
{
    Recording r;
    r.durationS = 10;
    r.toneHz = 1700;
    // There is no picture input here, so the tone is input 0 and the noise input 1, one lower than
    // in soundMix().
    r.path = ffmpegFile(
        QStringLiteral("microphone.wav"),
        soundInputs(r.durationS, r.toneHz, 21)
            + QStringList{
                QStringLiteral("-filter_complex"),
                QStringLiteral("[0:a]volume=0.3[t];[1:a]lowpass=f=2500[n];[t][n]amix=inputs=2:normalize=0[a]"),
                QStringLiteral("-map"), QStringLiteral("[a]"), QStringLiteral("-c:a"), QStringLiteral("pcm_s16le")});
    return r;
}

FrameCode readFrameCode(const uchar* grey, QSize size, qsizetype stride, QRect content)
{
    // Averages the 3x3 pixels around a point. Coordinates are clamped to the frame, so a point on
    // its border counts edge pixels more than once instead of reading outside the buffer.
    const auto at = [&](double x, double y) {
        // A small average: bar edges blur a little in the encoder and in scaling.
        int sum = 0, n = 0;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const int px = std::clamp(int(x) + dx, 0, size.width() - 1);
                const int py = std::clamp(int(y) + dy, 0, size.height() - 1);
                sum += grey[py * stride + px];
                ++n;
            }
        return sum / n;
    };
    FrameCode code;
    // Must start at zero, since the loop only sets bits.
    code.number = 0;
    // Samples each bar at its centre, a quarter of the way down the content, as far as possible
    // from the edges. In a 256 pixel wide picture the centres are at 16, 48, 80 and so on. The
    // threshold of 128 lies about midway between the drawn 16 and 235.
    const double barY = content.y() + content.height() * 0.25;
    for (int k = 0; k < 8; ++k)
        if (at(content.x() + (k + 0.5) * content.width() / 8.0, barY) > 128) code.number |= 1 << k;
    code.level = at(content.x() + content.width() * 0.5, content.y() + content.height() * 0.75);
    return code;
}

std::vector<FrameCode> readFrameCodes(const QString& path, QSize canvas, QRect content)
{
    const QByteArray gray =
        runTool(QStringLiteral("ffmpeg"),
                {QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path,
                 QStringLiteral("-map"), QStringLiteral("0:v:0"), QStringLiteral("-f"), QStringLiteral("rawvideo"),
                 QStringLiteral("-pix_fmt"), QStringLiteral("gray"), QStringLiteral("pipe:1")});
    // Raw grey frames are one byte a pixel with no padding or header, so `canvas` must be the
    // exact size ffmpeg writes; a wrong one shifts every later frame. The cast comes before the
    // multiplication so that it cannot overflow int.
    const qsizetype frameBytes = qsizetype(canvas.width()) * canvas.height();
    std::vector<FrameCode> codes;
    if (frameBytes <= 0) return codes;
    // Bytes left over at the end that do not fill a frame are ignored.
    for (qsizetype off = 0; off + frameBytes <= gray.size(); off += frameBytes)
        codes.push_back(
            readFrameCode(reinterpret_cast<const uchar*>(gray.constData() + off), canvas, canvas.width(), content));
    return codes;
}

int nearestLevel(int level, const std::vector<int>& levels)
{
    // Black competes as level 16 and wins ties, giving -1. With levels 70 and 120, a reading of 97
    // is 27 and 23 away and returns 1; a reading of 43 is 27 from both black and 70 and returns
    // -1.
    int best = -1, bestDistance = std::abs(level - 16); // black
    for (size_t i = 0; i < levels.size(); ++i)
        if (std::abs(level - levels[i]) < bestDistance) {
            bestDistance = std::abs(level - levels[i]);
            best = int(i);
        }
    return best;
}

std::vector<float> readSound(const QString& path)
{
    // Mixes down to one channel at 48 kHz, the rate that tonePower() assumes.
    const QByteArray raw =
        runTool(QStringLiteral("ffmpeg"),
                {QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path,
                 QStringLiteral("-map"), QStringLiteral("0:a:0"), QStringLiteral("-ac"), QStringLiteral("1"),
                 QStringLiteral("-ar"), QStringLiteral("48000"), QStringLiteral("-f"), QStringLiteral("f32le"),
                 QStringLiteral("pipe:1")});
    std::vector<float> samples(size_t(raw.size()) / sizeof(float));
    // Copied and not cast in place, because a byte array's data need not be aligned for float.
    std::memcpy(samples.data(), raw.constData(), samples.size() * sizeof(float));
    return samples;
}

double tonePower(const std::vector<float>& sound, double hz, qsizetype from, qsizetype count)
{
    // A range partly outside the sound is cut to what exists, and one wholly outside gives 0,
    // which also avoids dividing by zero below.
    from = std::clamp<qsizetype>(from, 0, qsizetype(sound.size()));
    count = std::clamp<qsizetype>(count, 0, qsizetype(sound.size()) - from);
    if (count == 0) return 0;
    // The Goertzel recurrence: it gives the power at one frequency without a full transform and
    // keeps only the last two states.
    const double w = 2 * std::numbers::pi * hz / 48000.0;
    const double coeff = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (qsizetype i = 0; i < count; ++i) {
        const double s0 = sound[size_t(from + i)] + coeff * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    // Dividing by the squared count makes the result independent of the length. A sine of
    // amplitude A gives about A * A / 4, so 0.4 gives about 0.04.
    return (s1 * s1 + s2 * s2 - coeff * s1 * s2) / double(count * count);
}

qsizetype bestLag(const std::vector<float>& haystack, qsizetype expected, const float* needle, qsizetype count,
                  qsizetype maxLag)
{
    // Starting below any score lets the first lag that fits win, even with a negative score. Later
    // lags must score strictly higher, so the earliest of equals is kept.
    double best = -std::numeric_limits<double>::infinity();
    // Returned unchanged when the needle fits at no lag, so callers can tell that from a real
    // offset.
    qsizetype bestAt = std::numeric_limits<qsizetype>::max();
    for (qsizetype lag = -maxLag; lag <= maxLag; ++lag) {
        // A positive lag means the sound lies later than expected: expected at 1000 and found at
        // 1003 gives 3.
        const qsizetype start = expected + lag;
        if (start < 0 || start + count > qsizetype(haystack.size())) continue;
        double dot = 0, energy = 0;
        for (qsizetype i = 0; i < count; ++i) {
            const double h = haystack[size_t(start + i)];
            dot += h * needle[i];
            energy += h * h;
        }
        // Dividing by the stretch's own energy stops a loud but unrelated passage from winning.
        // The needle's energy is the same for each lag and can be left out. A silent stretch
        // scores 0.
        const double score = energy > 0 ? dot / std::sqrt(energy) : 0;
        if (score > best) {
            best = score;
            bestAt = lag;
        }
    }
    return bestAt;
}

Probed probe(const QString& path)
{
    // -count_frames makes ffprobe read the whole stream, so nb_read_frames is a real count and not
    // the container's claim.
    const QByteArray json =
        runTool(QStringLiteral("ffprobe"),
                {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-count_frames"),
                 QStringLiteral("-show_streams"), QStringLiteral("-of"), QStringLiteral("json"), path});
    Probed p;
    for (const QJsonValue& v : QJsonDocument::fromJson(json).object().value(QStringLiteral("streams")).toArray()) {
        const QJsonObject s = v.toObject();
        const QString type = s.value(QStringLiteral("codec_type")).toString();
        // A width of 0 means that no video stream has been taken yet, so later ones, such as cover
        // art, do not overwrite the first. The empty codec name does the same for audio.
        if (type == QStringLiteral("video") && p.width == 0) {
            p.width = s.value(QStringLiteral("width")).toInt();
            p.height = s.value(QStringLiteral("height")).toInt();
            // ffprobe writes durations and frame counts as JSON strings but sizes as numbers,
            // hence the detour through text. A missing duration becomes 0.
            p.videoS = s.value(QStringLiteral("duration")).toString().toDouble();
            p.frames = s.value(QStringLiteral("nb_read_frames")).toString().toLongLong();
            p.videoCodec = s.value(QStringLiteral("codec_name")).toString();
        } else if (type == QStringLiteral("audio") && p.audioCodec.isEmpty()) {
            p.audioS = s.value(QStringLiteral("duration")).toString().toDouble();
            p.audioCodec = s.value(QStringLiteral("codec_name")).toString();
        }
    }
    return p;
}

} // namespace kavri::test::exportfx
