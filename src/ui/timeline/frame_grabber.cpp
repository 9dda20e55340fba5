/*
 * Decodes the one picture of a video file that is on screen at a given time and returns it upright
 * and scaled to fit a bound. grab opens the file, seeks to a key frame and decodes forward,
 * holding on to the latest picture until the next one lies past the wanted time. That picture goes
 * through toImage, which corrects pixel shape and rotation and asks fitted for the size. Failures
 * give an empty result, while cancellation leaves by exception; the owning pointers release the
 * FFmpeg objects on either path.
 */
#include "ui/timeline/frame_grabber.h"

#include "model/logging.h"

#include <QFile>
#include <QFileInfo>
#include <QTransform>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <cmath>
#include <limits>
#include <memory>

namespace kavri {

namespace {

struct FormatCloser {
    // FFmpeg's free functions take the address of the pointer and null it; here that is only the
    // deleter's own copy.
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct CodecFreer {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFreer {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFreer {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct ScalerFreer {
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameFreer>;

// Quarter turns clockwise that make the stored picture upright.
int quarterTurns(const AVStream* stream)
{
    size_t size = 0;
    const auto* matrix =
        reinterpret_cast<const int32_t*>(av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size));
    // A display matrix is nine 32-bit values; without a complete one the picture counts as
    // upright.
    if (!matrix || size < 9 * sizeof(int32_t)) return 0;
    const double degrees = -av_display_rotation_get(matrix); // clockwise
    if (!std::isfinite(degrees)) return 0;
    // Rounds to the nearest quarter and maps negatives into 0 to 3: -90 degrees gives -1, then 3.
    return ((int(std::lround(degrees / 90.0)) % 4) + 4) % 4;
}

std::optional<QImage> toImage(const AVFrame& frame, AVRational sampleAspect, int turns, QSize bound)
{
    if (frame.width <= 0 || frame.height <= 0) return std::nullopt;
    // The picture's shape on screen: stretched by its sample aspect, then turned.
    double shownWidth = frame.width;
    // An unknown aspect is stored with a zero numerator, and the pixels then count as square.
    if (sampleAspect.num > 0 && sampleAspect.den > 0) shownWidth *= av_q2d(sampleAspect);
    QSize shown(std::max(1, int(std::lround(shownWidth))), frame.height);
    if (turns % 2) shown.transpose();
    // The fit is done in the upright shape, then turned back because scaling happens before
    // rotation. A stored 1440x1080 with aspect 4:3 and one turn is shown as 1080x1920; in a bound
    // of 160x90 it becomes 51x90, so the scaler writes 90x51.
    QSize target = FrameGrabber::fitted(shown, bound);
    if (target.isEmpty()) return std::nullopt;
    if (turns % 2) target.transpose();

    std::unique_ptr<SwsContext, ScalerFreer> scaler(
        sws_getContext(frame.width, frame.height, AVPixelFormat(frame.format), target.width(), target.height(),
                       AV_PIX_FMT_RGB32, SWS_AREA, nullptr, nullptr, nullptr));
    if (!scaler) return std::nullopt;
    QImage image(target, QImage::Format_RGB32);
    if (image.isNull()) return std::nullopt;
    // RGB32 is packed, so only the first plane is used; the stride comes from the image because
    // its rows may be padded.
    uint8_t* planes[4] = {image.bits(), nullptr, nullptr, nullptr};
    const int strides[4] = {int(image.bytesPerLine()), 0, 0, 0};
    // sws_scale returns the rows written; fewer than asked for count as failure.
    if (sws_scale(scaler.get(), frame.data, frame.linesize, 0, frame.height, planes, strides) != target.height())
        return std::nullopt;
    if (turns) image = image.transformed(QTransform().rotate(90.0 * turns));
    return image;
}

double frameSeconds(const AVFrame& frame, AVRational timeBase)
{
    const int64_t pts = frame.best_effort_timestamp;
    // NaN marks a picture without a timestamp, which the decoding loop tests for explicitly.
    if (pts == AV_NOPTS_VALUE) return std::numeric_limits<double>::quiet_NaN();
    return double(pts) * av_q2d(timeBase);
}

} // namespace

// Keeps the proportions and never enlarges: 1920x1080 in 160x160 gives 160x90. The clamp keeps a
// very flat picture at least one pixel high. An empty source or bound gives an invalid size, which
// callers must test.
QSize FrameGrabber::fitted(QSize source, QSize bound)
{
    if (source.width() <= 0 || source.height() <= 0 || bound.width() <= 0 || bound.height() <= 0) return {};
    const double scale =
        std::min({1.0, double(bound.width()) / source.width(), double(bound.height()) / source.height()});
    return {std::clamp(int(std::lround(source.width() * scale)), 1, bound.width()),
            std::clamp(int(std::lround(source.height() * scale)), 1, bound.height())};
}

std::optional<QImage> FrameGrabber::grab(const QString& path, double seconds, QSize bound,
                                         const CancellationToken& cancel)
{
    cancel.throwIfCancelled();
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isFile()) return std::nullopt;
    // A path, never an address: "file:" keeps a name such as "http:x" a name,
    // and the allow-list keeps a playlist inside the file from reaching out.
    const QByteArray url = "file:" + QFile::encodeName(info.absoluteFilePath());
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    AVFormatContext* opened = nullptr;
    const int openStatus = avformat_open_input(&opened, url.constData(), nullptr, &options);
    // Opening replaces the dictionary with the options it did not use, so it is freed whether or
    // not the open succeeded.
    av_dict_free(&options);
    if (openStatus < 0) {
        qCInfo(lcThumbnail, "cannot open %s", qUtf8Printable(path));
        return std::nullopt;
    }
    // Owned only from here on, since a failed open has already freed the context.
    std::unique_ptr<AVFormatContext, FormatCloser> format(opened);
    if (avformat_find_stream_info(format.get(), nullptr) < 0) return std::nullopt;

    const AVCodec* decoder = nullptr;
    const int index = av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (index < 0 || !decoder) return std::nullopt;
    AVStream* stream = format->streams[index];
    for (unsigned i = 0; i < format->nb_streams; ++i)
        if (int(i) != index) format->streams[i]->discard = AVDISCARD_ALL;

    std::unique_ptr<AVCodecContext, CodecFreer> codec(avcodec_alloc_context3(decoder));
    if (!codec || avcodec_parameters_to_context(codec.get(), stream->codecpar) < 0) return std::nullopt;
    // One thread per picture: the store decodes several pictures at once, and
    // frame threads would only delay the first picture.
    codec->thread_count = 1;
    codec->pkt_timebase = stream->time_base;
    if (avcodec_open2(codec.get(), decoder, nullptr) < 0) return std::nullopt;

    // NaN, infinite and negative times all mean the start.
    const double target = std::isfinite(seconds) ? std::max(seconds, 0.0) : 0.0;
    // Times count from the start of the file, as the ffmpeg program counts them.
    const double startS = format->start_time != AV_NOPTS_VALUE ? double(format->start_time) / AV_TIME_BASE : 0.0;
    // For a file starting at 1.4 s, a request for 2 s looks for timestamp 3.4 s.
    const double wanted = startS + target;
    // The seek needs the stream's own units: 3.4 s at a time base of 1/90000 is 306000.
    const int64_t ts = av_rescale_q(int64_t(std::llround(wanted * AV_TIME_BASE)), AV_TIME_BASE_Q, stream->time_base);
    // To the key frame at or before the time; on failure decode from the start.
    if (target > 0 && avformat_seek_file(format.get(), index, std::numeric_limits<int64_t>::min(), ts, ts, 0) < 0)
        av_seek_frame(format.get(), index, 0, AVSEEK_FLAG_BACKWARD);

    std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
    FramePtr frame(av_frame_alloc());
    FramePtr shown(av_frame_alloc()); // the latest picture at or before the time
    if (!packet || !frame || !shown) return std::nullopt;
    bool hasShown = false;
    const auto finish = [&]() -> std::optional<QImage> {
        // Whatever was decoded last is good enough, so a time past the end gives the last picture;
        // only a file without one gives nothing.
        if (!hasShown) return std::nullopt;
        return toImage(*shown, av_guess_sample_aspect_ratio(format.get(), stream, shown.get()), quarterTurns(stream),
                       bound);
    };
    // Takes the decoded pictures; true once the one shown at the time is known.
    const auto drain = [&]() -> bool {
        while (avcodec_receive_frame(codec.get(), frame.get()) == 0) {
            const double at = frameSeconds(*frame, stream->time_base);
            // With 1.00 wanted and pictures at 0.96 and 1.04, the second one ends the search and
            // 0.96 stays. The first picture is accepted whatever its time, so there is something
            // to return even when it starts late.
            if (hasShown && (std::isnan(at) || at > wanted + 1e-6)) return true;
            // Moving a reference overwrites the destination without releasing it, so the old
            // picture must be let go first.
            av_frame_unref(shown.get());
            av_frame_move_ref(shown.get(), frame.get());
            hasShown = true;
            // An exact hit ends the search at once, the microsecond allowing for rounding; without
            // a timestamp there is nothing to compare, so the search stops too.
            if (std::isnan(at) || at >= wanted - 1e-6) return true;
        }
        return false;
    };

    bool ended = false;
    while (!ended) {
        // Checked once per packet, so a long run from a distant key frame can still be cancelled.
        cancel.throwIfCancelled();
        const int read = av_read_frame(format.get(), packet.get());
        if (read < 0) {
            avcodec_send_packet(codec.get(), nullptr); // the pictures still inside the decoder
            ended = true;
        } else if (packet->stream_index == index) {
            const int sent = avcodec_send_packet(codec.get(), packet.get());
            av_packet_unref(packet.get());
            // A damaged packet is skipped and decoding goes on; other errors end it with the
            // picture found so far.
            if (sent < 0 && sent != AVERROR(EAGAIN) && sent != AVERROR_INVALIDDATA) return finish();
        } else {
            av_packet_unref(packet.get());
            continue;
        }
        // Also runs after the final flush, when the decoder hands out the pictures it held back
        // for reordering.
        if (drain()) return finish();
    }
    return finish();
}

} // namespace kavri
