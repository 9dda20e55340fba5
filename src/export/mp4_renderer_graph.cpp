#include "export/mp4_renderer_graph.h"

#include "media/ffmpeg_runner.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numeric>

namespace kavri::render_detail {

namespace {

// Memory the decoders of one ffmpeg process may hold, and a generous guess
// of the frames each open decoder keeps (references, threads, queue).
constexpr double kDecoderBudgetBytes = 256.0 * 1024 * 1024;
constexpr double kFramesPerDecoder = 8;
constexpr int kMostInputs = 16;

// x264 at its balanced preset with a quality target high enough to be
// transparent for talking-head footage; AAC at a rate that keeps speech and
// music clean.
constexpr auto kVideoPreset = "medium";
constexpr auto kVideoQuality = "18";
constexpr auto kAudioBitrate = "256k";

QString num(qint64 v) { return QString::number(v); }

// The nearest even whole number, from 2 up to `limit`.
int evenWithin(double x, int limit)
{
    int v = int(2 * std::lround(x / 2));
    v = std::clamp(v, 2, std::max(2, limit));
    return v;
}

// Scales the (upright) picture and pads it onto the canvas where its
// transform puts it; pictures of unknown size are fitted and centred.
QString placementFilters(const PictureRun& run, QSize canvas)
{
    const int W = canvas.width(), H = canvas.height();
    const QString tail = QStringLiteral(",format=yuv420p");
    if (run.pictureSize.width() < 1 || run.pictureSize.height() < 1)
        return QStringLiteral("scale=%1:%2:force_original_aspect_ratio=decrease:force_divisible_by=2,setsar=1,"
                              "pad=%1:%2:(ow-iw)/2:(oh-ih)/2:black")
                   .arg(W)
                   .arg(H)
               + tail;
    const double s = run.transform.scale;
    // 4:2:0 pictures want even sizes and offsets; this moves the picture by
    // at most a pixel from its exact place.
    const int sw = evenWithin(run.pictureSize.width() * s, W);
    const int sh = evenWithin(run.pictureSize.height() * s, H);
    const int x = std::clamp(int(std::lround(run.transform.tx)) & ~1, 0, std::max(0, W - sw));
    const int y = std::clamp(int(std::lround(run.transform.ty)) & ~1, 0, std::max(0, H - sh));
    return QStringLiteral("scale=%1:%2,setsar=1,pad=%3:%4:%5:%6:black").arg(sw).arg(sh).arg(W).arg(H).arg(x).arg(y)
           + tail;
}

RationalTime halfFrame(FCPXMLFrameRate f) { return RationalTime(f.frameNum, 2 * f.frameDen); }

} // namespace

QString decimal(double value, int digits)
{
    if (!std::isfinite(value)) value = 0;
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, digits);
    QString text = QString::fromLatin1(buf, int(r.ptr - buf));
    if (text.startsWith(QLatin1Char('-')) && text.count(QLatin1Char('0')) == text.size() - 2)
        text.remove(0, 1); // "-0.000"
    return text;
}

QList<PictureRun> pictureRuns(const Composition& composition)
{
    QList<PictureRun> runs;
    RationalTime cursor;
    const auto black = [&](RationalTime from, RationalTime to) {
        PictureRun r;
        r.start = from;
        r.end = to;
        runs.append(r);
    };
    for (const Composition::Piece& piece : composition.video.pieces) {
        if (piece.start > cursor) black(cursor, piece.start);
        PictureRun* last = runs.isEmpty() ? nullptr : &runs.last();
        const bool continues = last && last->source == piece.source && last->end == piece.start
                               && !last->pieces.isEmpty()
                               && piece.sourceStart >= last->pieces.last().sourceStart + last->pieces.last().duration
                               && piece.sourceStart - (last->pieces.last().sourceStart + last->pieces.last().duration)
                                      <= kLongestDecodedGap;
        if (continues) {
            last->pieces.append(piece);
            last->end = piece.end();
        } else {
            PictureRun r;
            r.source = piece.source;
            r.pieces = {piece};
            r.start = piece.start;
            r.end = piece.end();
            const Composition::Source& src = composition.sources[piece.source];
            r.transform.rotation = src.rotation;
            if (const Composition::Placement* p = composition.placementAt(piece.start)) {
                r.pictureSize = p->pictureSize;
                r.transform = p->transform;
            }
            runs.append(r);
        }
        cursor = piece.end();
    }
    if (cursor < composition.duration) black(cursor, composition.duration);
    return runs;
}

QList<QList<PictureRun>> groupRuns(const QList<PictureRun>& runs, int maxInputs)
{
    maxInputs = std::max(1, maxInputs);
    QList<QList<PictureRun>> groups;
    int inputs = 0;
    for (const PictureRun& run : runs) {
        const bool readsFile = run.source.has_value();
        if (groups.isEmpty() || (readsFile && inputs == maxInputs)) {
            groups.append(QList<PictureRun>{});
            inputs = 0;
        }
        groups.last().append(run);
        if (readsFile) ++inputs;
    }
    return groups;
}

int maxInputsPerProcess(QSize largestPicture)
{
    const double pixels = std::max(1.0, double(largestPicture.width()) * double(std::max(1, largestPicture.height())));
    const double perInput = pixels * 1.5 * kFramesPerDecoder;
    return std::clamp(int(kDecoderBudgetBytes / perInput), 1, kMostInputs);
}

ReadSpan readSpan(const PictureRun& run, const Composition& composition)
{
    if (!run.source || run.pieces.isEmpty()) return {};
    const FCPXMLFrameRate fd = composition.sources[*run.source].frameDuration;
    const RationalTime first = run.pieces.first().sourceStart;
    const RationalTime last = run.pieces.last().sourceStart + run.pieces.last().duration;
    RationalTime seek = first - halfFrame(fd);
    if (seek < RationalTime()) seek = RationalTime();
    return ReadSpan{seek.seconds(), (last + halfFrame(fd) - seek).seconds()};
}

QStringList inputArguments(const PictureRun& run, const Composition& composition)
{
    const ReadSpan span = readSpan(run, composition);
    QStringList args{QStringLiteral("-threads"), num(kDecoderThreads)};
    if (span.seekS > 0) args += {QStringLiteral("-ss"), decimal(span.seekS)};
    // ffmpeg turns the picture upright from the file's own rotation flag (the
    // one the composition read), and then writes none into the output.
    args += {QStringLiteral("-t"),
             decimal(span.lengthS),
             QStringLiteral("-protocol_whitelist"),
             QStringLiteral("file,pipe"),
             QStringLiteral("-i"),
             FFmpegRunner::toolPath(composition.sources[*run.source].path)};
    return args;
}

QString frameRateText(FCPXMLFrameRate f)
{
    const qint64 num = std::max<qint64>(1, f.frameDen), den = std::max<qint64>(1, f.frameNum);
    const qint64 g = std::gcd(num, den);
    return QStringLiteral("%1/%2").arg(num / g).arg(den / g);
}

qint64 framesBetween(RationalTime from, RationalTime to, FCPXMLFrameRate frameDuration)
{
    return std::max<qint64>(0, to.framesCeil(frameDuration) - from.framesCeil(frameDuration));
}

QString filterGraph(const QList<PictureRun>& runs, const Composition& composition, QSize canvas, int firstInput)
{
    const QString rate = frameRateText(composition.frameDuration);
    QStringList lines;
    QString joined;
    int input = firstInput;
    for (qsizetype k = 0; k < runs.size(); ++k) {
        const PictureRun& run = runs[k];
        const QString label = QStringLiteral("[r%1]").arg(k);
        joined += label;
        if (!run.source) {
            lines.append(QStringLiteral("color=c=black:s=%1x%2:r=%3:d=%4,setsar=1,format=yuv420p%5")
                             .arg(canvas.width())
                             .arg(canvas.height())
                             .arg(rate, decimal(run.duration().seconds()), label));
            continue;
        }
        const FCPXMLFrameRate fd = composition.sources[*run.source].frameDuration;
        const RationalTime seek(std::llround(readSpan(run, composition).seekS * 1e6), 1'000'000);
        const RationalTime half = halfFrame(fd);

        // Frames are kept by their time after the seek, each window running
        // from half a frame before its first kept frame to half a frame
        // before the first frame after it, so timestamps a little off the
        // grid still land in the right window.
        QStringList windows;
        // And each kept frame moves to its place on this run's own timeline:
        // t − (piece's first frame − seek) + (piece's place in the run).
        QString shift;
        double previous = 0;
        for (qsizetype p = 0; p < run.pieces.size(); ++p) {
            const Composition::Piece& piece = run.pieces[p];
            const RationalTime from = piece.sourceStart - seek - half;
            windows.append(QStringLiteral("between(t,%1,%2)")
                               .arg(decimal(from.seconds(), 9), decimal((from + piece.duration).seconds(), 9)));
            const double offset = (piece.sourceStart - seek - (piece.start - run.start)).seconds();
            if (p == 0)
                shift = decimal(offset, 9);
            else
                shift += QStringLiteral("+gte(T,%1)*%2").arg(decimal(from.seconds(), 9), decimal(offset - previous, 9));
            previous = offset;
        }
        lines.append(QStringLiteral("[%1:v]select='%2',settb=AVTB,setpts='round((T-(%3))/TB)',%4%5")
                         .arg(input)
                         .arg(windows.join(QLatin1Char('+')), shift, placementFilters(run, canvas), label));
        ++input;
    }
    // One frame rate for the whole output; the last frame is repeated a
    // little so the output is cut at its exact length rather than a frame short.
    lines.append(QStringLiteral("%1concat=n=%2:v=1:a=0,fps=fps=%3:round=near,tpad=stop_mode=clone:stop=2[v]")
                     .arg(joined)
                     .arg(runs.size())
                     .arg(rate));
    return lines.join(QStringLiteral(";\n")) + QLatin1Char('\n');
}

QStringList encoderArguments(const Composition& composition, const QString& outputPath)
{
    QStringList args{QStringLiteral("-c:v"),       QStringLiteral("libx264"),    QStringLiteral("-preset"),
                     QLatin1String(kVideoPreset),  QStringLiteral("-crf"),       QLatin1String(kVideoQuality),
                     QStringLiteral("-profile:v"), QStringLiteral("high"),       QStringLiteral("-pix_fmt"),
                     QStringLiteral("yuv420p"),    QStringLiteral("-c:a"),       QStringLiteral("aac"),
                     QStringLiteral("-b:a"),       QLatin1String(kAudioBitrate), QStringLiteral("-ar"),
                     QStringLiteral("48000"),      QStringLiteral("-ac"),        QStringLiteral("2"),
                     QStringLiteral("-movflags"),  QStringLiteral("+faststart")};
    // A track clock of the frame rate's own units keeps every frame exact.
    const qint64 den = composition.frameDuration.frameDen;
    if (den >= 1 && den <= 1'000'000) args += {QStringLiteral("-video_track_timescale"), num(den)};
    args += {QStringLiteral("-t"), decimal(composition.duration.seconds()), QStringLiteral("-f"), QStringLiteral("mp4"),
             FFmpegRunner::toolPath(outputPath)};
    return args;
}

} // namespace kavri::render_detail
