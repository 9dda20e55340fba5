#include "export/composition_builder.h"

#include "export/microphone_range.h"
#include "media/ffmpeg_runner.h"
#include "media/process_runner.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

namespace kavri {

namespace {

// Pieces this short (or shorter) are not laid.
const RationalTime kShortestPiece(1, 1000);

// Fade length at a splice.
constexpr double kFadeS = 0.03;

// A probe that hangs (a device, a stalled network mount) must not hold the
// build forever.
constexpr std::chrono::seconds kProbeTimeout(60);

// Microphone times carry a double offset; microseconds are far finer than a
// sample.
RationalTime microseconds(double seconds) { return RationalTime(std::llround(seconds * 1e6), 1'000'000); }

QString localPath(const QUrl& url) { return url.isLocalFile() ? url.toLocalFile() : QString(); }

QSize turned(QSize size, int rotation) { return rotation % 180 == 0 ? size : size.transposed(); }

// Quarter turns clockwise from the angle of a display matrix (counter-clockwise
// degrees, as ffprobe prints it). Like ffmpeg's own turning of such footage,
// any other angle counts as none.
int clockwiseQuarterTurns(double counterClockwise)
{
    if (!std::isfinite(counterClockwise)) return 0;
    double clockwise = std::fmod(-counterClockwise, 360.0);
    if (clockwise < 0) clockwise += 360;
    for (int turn : {0, 90, 180, 270, 360})
        if (std::fabs(clockwise - turn) < 1) return turn % 360;
    return 0;
}

} // namespace

const CompositionBuilder::LayerTransform* CompositionBuilder::VideoComposition::transformAt(RationalTime time) const
{
    const LayerTransform* found = nullptr;
    for (const LayerTransform& t : transforms) {
        if (t.at > time) break;
        found = &t;
    }
    return found;
}

QList<CompositionBuilder::FadeRamp> CompositionBuilder::fadeRamps(const QList<Span>& pieces)
{
    QList<FadeRamp> ramps;
    const qsizetype n = pieces.size();
    if (n < 2) return ramps;
    for (qsizetype i = 0; i < n; ++i) {
        const double start = pieces[i].start.seconds();
        const double end = pieces[i].end.seconds();
        const double half = (end - start) / 2;
        const double f = std::isnan(half) ? kFadeS : std::min(half, kFadeS);
        if (!(f > 0)) continue;
        if (i > 0) ramps.append(FadeRamp{start, start + f, 0.0f, 1.0f});
        if (i < n - 1) ramps.append(FadeRamp{end - f, end, 1.0f, 0.0f});
    }
    return ramps;
}

CompositionBuilder::Transform CompositionBuilder::transform(QSizeF picture, int rotation, QSizeF renderSize)
{
    Transform t;
    t.rotation = rotation;
    const double w = picture.width(), h = picture.height();
    if (!(w >= 1) || !(h >= 1)) return t;
    const double W = renderSize.width(), H = renderSize.height();
    t.scale = std::min(W / w, H / h);
    t.tx = std::round((W - w * t.scale) / 2);
    t.ty = std::round((H - h * t.scale) / 2);
    return t;
}

CompositionBuilder::MediaInfo CompositionBuilder::mediaInfo(const QByteArray& ffprobeReport)
{
    MediaInfo info;
    const QJsonArray streams = QJsonDocument::fromJson(ffprobeReport).object().value(QStringLiteral("streams")).toArray();
    for (const QJsonValue& v : streams) {
        const QJsonObject s = v.toObject();
        const QString type = s.value(QStringLiteral("codec_type")).toString();
        if (type == QStringLiteral("audio")) {
            info.hasAudio = true;
            continue;
        }
        // Cover art is a picture stream too, but no footage.
        if (type != QStringLiteral("video") || info.hasVideo
            || s.value(QStringLiteral("disposition")).toObject().value(QStringLiteral("attached_pic")).toInt() != 0)
            continue;
        info.hasVideo = true;
        const QSize size(s.value(QStringLiteral("width")).toInt(), s.value(QStringLiteral("height")).toInt());
        if (size.width() >= 1 && size.height() >= 1) info.naturalSize = size;

        std::optional<double> angle;
        for (const QJsonValue& sd : s.value(QStringLiteral("side_data_list")).toArray()) {
            const QJsonValue r = sd.toObject().value(QStringLiteral("rotation"));
            if (r.isDouble()) angle = r.toDouble();
        }
        // Older muxers leave only the tag, in clockwise degrees.
        const QJsonValue tag = s.value(QStringLiteral("tags")).toObject().value(QStringLiteral("rotate"));
        if (!angle && tag.isString()) {
            bool ok = false;
            const double clockwise = tag.toString().toDouble(&ok);
            if (ok) angle = -clockwise;
        }
        if (angle) info.rotation = clockwiseQuarterTurns(*angle);
    }
    return info;
}

QCoro::Task<CompositionBuilder::MediaInfo> CompositionBuilder::loadMedia(QString path)
{
    const std::optional<QString> ffprobe = FFmpegRunner::ffprobePath();
    if (!ffprobe || path.isEmpty()) co_return MediaInfo{};
    const QStringList args{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-protocol_whitelist"),
                           QStringLiteral("file,pipe"), QStringLiteral("-print_format"), QStringLiteral("json"),
                           QStringLiteral("-show_streams"), QStringLiteral("file:") + path};
    ProcessRunner::Options options;
    options.timeout = kProbeTimeout;
    try {
        auto probing = ProcessRunner::runSeparated(*ffprobe, args, options);
        const ProcessRunner::SeparatedOutput out = co_await std::move(probing);
        if (out.status != 0) co_return MediaInfo{};
        co_return mediaInfo(out.stdout.toUtf8());
    } catch (const Error&) {
        co_return MediaInfo{};
    }
}

namespace {

// One probe, once a slot of the shared limit is free.
QCoro::Task<CompositionBuilder::MediaInfo> loadWhenFree(QString path, ConcurrencyLimit* limit)
{
    auto acquiring = limit->acquire();
    const ConcurrencyLimit::Slot slot = co_await std::move(acquiring);
    auto loading = CompositionBuilder::loadMedia(path);
    co_return co_await std::move(loading);
}

} // namespace

QCoro::Task<std::optional<CompositionBuilder::Built>> CompositionBuilder::build(ExportPlan plan, bool fades,
                                                                                 ExportResolution resolution)
{
    // Each file once, however many clips share it. Every probe starts a tool,
    // which alone takes a fifth of a second, so several run side by side;
    // the result does not depend on their order.
    QStringList paths;
    if (plan.externalAudio) paths.append(localPath(plan.externalAudio->url));
    for (const ExportPlan::Clip& clip : plan.clips) paths.append(localPath(clip.url));
    paths.removeAll(QString());
    paths.removeDuplicates();

    ConcurrencyLimit limit(ProcessRunner::concurrencyLimit());
    std::vector<QCoro::Task<MediaInfo>> probes;
    probes.reserve(size_t(paths.size()));
    for (const QString& path : paths) probes.push_back(loadWhenFree(path, &limit));
    QHash<QString, MediaInfo> loaded;
    for (qsizetype i = 0; i < paths.size(); ++i) {
        const MediaInfo info = co_await probes[size_t(i)];
        loaded.insert(paths[i], info);
    }

    co_return build(plan, fades, resolution, [&](const QString& path) { return loaded.value(path); });
}

std::optional<CompositionBuilder::Built> CompositionBuilder::build(const ExportPlan& plan, bool fades,
                                                                   ExportResolution resolution, const MediaLookup& media)
{
    Built built;
    Composition& comp = built.composition;
    QHash<QString, qsizetype> sourceOf; // camera files by path

    // The microphone, when the plan names one whose file has sound.
    std::optional<qsizetype> microphone;
    if (plan.externalAudio) {
        const QString path = localPath(plan.externalAudio->url);
        const MediaInfo info = path.isEmpty() ? MediaInfo{} : media(path);
        if (info.hasAudio) {
            Composition::Source mic;
            mic.path = path;
            mic.isMicrophone = true;
            mic.hasAudio = true;
            comp.sources.append(mic);
            microphone = comp.sources.size() - 1;
        }
    }

    // The canvas follows the pictures as shown, so phone footage stored on
    // its side counts with its upright size.
    ExportPlan shown = plan;

    struct SizeChange {
        RationalTime at;
        QSize size;
        int rotation = 0;
    };
    QList<SizeChange> sizeChanges;
    QList<Span> laid;
    RationalTime cursor;

    for (qsizetype c = 0; c < plan.clips.size(); ++c) {
        const ExportPlan::Clip& clip = plan.clips[c];
        const QString path = localPath(clip.url);

        auto it = sourceOf.find(path);
        if (it == sourceOf.end()) {
            const MediaInfo info = path.isEmpty() ? MediaInfo{} : media(path);
            Composition::Source src;
            src.path = path;
            src.hasVideo = info.hasVideo;
            src.hasAudio = info.hasAudio;
            src.naturalSize = info.hasVideo ? info.naturalSize : std::nullopt;
            src.rotation = info.rotation;
            src.frameDuration = clip.frameDuration();
            comp.sources.append(src);
            it = sourceOf.insert(path, comp.sources.size() - 1);
        }
        const qsizetype sourceIndex = *it;
        const Composition::Source& src = comp.sources[sourceIndex];

        // The picture as shown: the file's own size, else the probe document's.
        std::optional<QSize> picture = src.displaySize();
        if (!picture && clip.media.width && clip.media.height && *clip.media.width >= 1 && *clip.media.height >= 1)
            picture = turned(QSize(int(*clip.media.width), int(*clip.media.height)), src.rotation);
        if (picture) {
            shown.clips[c].media.width = picture->width();
            shown.clips[c].media.height = picture->height();
        }

        for (const ExportPlan::Segment& segment : clip.segments) {
            if (!segment.isKept()) continue;
            const RationalTime duration = clip.exactLength(segment);
            if (duration <= kShortestPiece) continue;
            const RationalTime start = clip.exactTime(segment.sourceStart);

            if (src.hasVideo) {
                comp.video.pieces.append(Composition::Piece{sourceIndex, start, cursor, duration});
                if (picture
                    && (sizeChanges.isEmpty() || sizeChanges.last().size != *picture
                        || sizeChanges.last().rotation != src.rotation))
                    sizeChanges.append(SizeChange{cursor, *picture, src.rotation});
            }

            // The same decision the FCPXML document makes, so both agree on
            // which pieces carry the microphone.
            const std::optional<MicrophoneRange> range =
                microphone ? microphoneRange(plan, clip, segment) : std::nullopt;
            if (range) {
                comp.audio.pieces.append(Composition::Piece{*microphone, microseconds(range->startS), cursor, duration});
                built.usedExternalAudio = true;
            } else if (src.hasAudio) {
                comp.audio.pieces.append(Composition::Piece{sourceIndex, start, cursor, duration});
            }

            laid.append(Span{cursor, cursor + duration});
            cursor += duration;
        }
    }

    if (cursor <= RationalTime()) return std::nullopt;

    comp.duration = cursor;
    comp.frameDuration = plan.outputFrameDuration();
    built.durationS = cursor.seconds();
    built.renderSize = ExportResolution::canvas(resolution, shown.dominantVideoSize());
    for (qsizetype i = 0; i + 1 < laid.size(); ++i) built.spliceTimesS.append(laid[i].end.seconds());
    if (fades) built.fadeRamps = fadeRamps(laid);
    if (!built.fadeRamps.isEmpty()) built.audioMix = AudioMix{built.fadeRamps};

    const QSize render(int(std::lround(built.renderSize.width())), int(std::lround(built.renderSize.height())));
    if (render.width() >= 1 && render.height() >= 1 && !sizeChanges.isEmpty()) {
        VideoComposition vc;
        vc.renderSize = render;
        vc.frameDuration = comp.frameDuration;
        for (const SizeChange& change : sizeChanges)
            vc.transforms.append(LayerTransform{change.at, change.size,
                                                transform(QSizeF(change.size), change.rotation, built.renderSize)});
        built.videoComposition = vc;
    }
    return built;
}

} // namespace kavri
