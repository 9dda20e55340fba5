/*
 * Lays the kept segments of a plan end to end along one running cursor. The asynchronous build
 * probes the files first and hands the facts to the synchronous build, which works from them
 * alone. There each clip finds or creates its source, and each kept segment long enough to lay
 * adds at most one picture piece and one sound piece at the cursor before the cursor moves on.
 * Splices, fades, render size and placements follow after that walk, because they need the whole
 * cut.
 */
#include "export/composition_builder.h"

#include "export/microphone_range.h"

#include <QHash>

#include <algorithm>
#include <climits>
#include <cmath>
#include <exception>
#include <vector>

namespace kavri {

namespace {

// Pieces this short (or shorter) are not laid.
const RationalTime kShortestPiece(1, 1000);

// Fade length at a splice.
constexpr double kFadeS = 0.03;

// Microphone times carry a double offset; microseconds are far finer than a
// sample.
RationalTime microseconds(double seconds) { return RationalTime(std::llround(seconds * 1e6), 1'000'000); }

QString localPath(const QUrl& url) { return url.isLocalFile() ? url.toLocalFile() : QString(); }

QSize turned(QSize size, int rotation) { return rotation % 180 == 0 ? size : size.transposed(); }

} // namespace

QList<CompositionBuilder::FadeRamp> CompositionBuilder::fadeRamps(const QList<Span>& pieces)
{
    QList<FadeRamp> ramps;
    const qsizetype n = pieces.size();
    if (n < 2) return ramps;
    for (qsizetype i = 0; i < n; ++i) {
        const double start = pieces[i].start.seconds();
        const double end = pieces[i].end.seconds();
        // Half the piece is the limit so that its fade-in and fade-out cannot overlap: a middle
        // piece from 2.00 to 2.04 s gets f = 0.02, hence ramps 2.00 to 2.02 and 2.02 to 2.04.
        const double half = (end - start) / 2;
        const double f = std::isnan(half) ? kFadeS : std::min(half, kFadeS);
        // A piece of zero or negative length gets no ramps but still counts when deciding which
        // piece is first or last.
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
    // Written as negations so that a NaN side returns here too; the result then keeps the
    // rotation, with scale 1 and no offset.
    if (!(w >= 1) || !(h >= 1)) return t;
    const double W = renderSize.width(), H = renderSize.height();
    // The smaller ratio makes both sides fit: 1080x1920 in 1920x1080 gives min(1.778, 0.5625) =
    // 0.5625, a shown width of 607.5, tx = round(656.25) = 656 and ty = 0.
    t.scale = std::min(W / w, H / h);
    t.tx = std::round((W - w * t.scale) / 2);
    t.ty = std::round((H - h * t.scale) / 2);
    return t;
}

QStringList CompositionBuilder::mediaPaths(const ExportPlan& plan)
{
    QStringList paths;
    if (plan.externalAudio) paths.append(localPath(plan.externalAudio->url));
    for (const ExportPlan::Clip& clip : plan.clips) paths.append(localPath(clip.url));
    // localPath turns a URL that is not a local file into an empty string; without this step it
    // would be probed as a path.
    paths.removeAll(QString());
    paths.removeDuplicates();
    return paths;
}

namespace {

// A probe whose file cannot be read leaves the file out.
QCoro::Task<std::optional<FFmpegRunner::Probe>> probeOrNothing(QString path, CancellationToken cancel)
{
    try {
        auto probing = FFmpegRunner::probe(path, cancel);
        co_return co_await std::move(probing);
    } catch (const Cancelled&) {
        // Cancellation has to pass through, or the catch below would report it as an unreadable
        // file and the build would go on with media missing.
        throw;
    } catch (...) {
        co_return std::nullopt; // unreadable: no streams
    }
}

} // namespace

QCoro::Task<CompositionBuilder::MediaFacts> CompositionBuilder::probeMedia(ExportPlan plan, CancellationToken cancel)
{
    auto probing = probeMedia(mediaPaths(plan), std::move(cancel));
    co_return co_await std::move(probing);
}

QCoro::Task<CompositionBuilder::MediaFacts> CompositionBuilder::probeMedia(QStringList paths, CancellationToken cancel)
{
    // Every probe starts a tool, which alone takes a fifth of a second, so
    // they run side by side (the runner bounds how many at once); the
    // result does not depend on their order.
    std::vector<QCoro::Task<std::optional<FFmpegRunner::Probe>>> probes;
    probes.reserve(size_t(paths.size()));
    for (const QString& path : paths) probes.push_back(probeOrNothing(path, cancel));
    MediaFacts facts;
    std::exception_ptr cancelled;
    // The loop goes on after a failure so that every started probe is awaited before this returns;
    // the first exception is kept and rethrown once all are done.
    for (qsizetype i = 0; i < paths.size(); ++i) {
        try {
            const std::optional<FFmpegRunner::Probe> probe = co_await probes[size_t(i)];
            if (probe) facts.insert(paths[i], *probe);
        } catch (...) {
            if (!cancelled) cancelled = std::current_exception();
        }
    }
    if (cancelled) std::rethrow_exception(cancelled);
    co_return facts;
}

QCoro::Task<std::optional<Composition>> CompositionBuilder::build(ExportPlan plan, bool fades,
                                                                  ExportResolution resolution, CancellationToken cancel)
{
    auto probing = probeMedia(plan, cancel);
    const MediaFacts facts = co_await std::move(probing);
    co_return build(plan, fades, resolution, facts);
}

std::optional<Composition> CompositionBuilder::build(const ExportPlan& plan, bool fades, ExportResolution resolution,
                                                     const MediaFacts& facts)
{
    Composition comp;
    QHash<QString, qsizetype> sourceOf; // camera files by path
    // The pointer refers into `facts`, so it is valid as long as the caller's table is. An empty
    // path gives null, which treats a non-local clip like an unreadable file.
    const auto factsOf = [&](const QString& path) -> const FFmpegRunner::Probe* {
        const auto it = facts.constFind(path);
        return path.isEmpty() || it == facts.constEnd() ? nullptr : &*it;
    };

    // The microphone, when the plan names one whose file has sound.
    std::optional<qsizetype> microphone;
    if (plan.externalAudio) {
        const QString path = localPath(plan.externalAudio->url);
        const FFmpegRunner::Probe* probe = factsOf(path);
        // If the recording has no sound, `microphone` stays empty and each segment below falls
        // back to the camera's own sound.
        if (probe && probe->hasAudio()) {
            Composition::Source mic;
            mic.path = path;
            mic.isMicrophone = true;
            mic.hasAudio = true;
            mic.audioChannels = probe->channels;
            comp.sources.append(mic);
            microphone = comp.sources.size() - 1;
        }
    }

    // The canvas follows the pictures as shown, so phone footage stored on
    // its side counts with its upright size.
    ExportPlan shown = plan;

    // Collected during the walk and turned into placements at the end, since a transform needs the
    // render size and that depends on all clips.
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

        // Clips of the same file share one source, which takes its frame duration from the first
        // of them. The microphone is not in this table, so its source is never reused for a camera
        // clip.
        auto it = sourceOf.find(path);
        if (it == sourceOf.end()) {
            Composition::Source src;
            src.path = path;
            if (const FFmpegRunner::Probe* probe = factsOf(path)) {
                src.hasVideo = probe->hasVideo();
                src.hasAudio = probe->hasAudio();
                // QSize holds ints, so a larger size is left unknown instead of being narrowed.
                if (src.hasVideo && probe->width >= 1 && probe->height >= 1 && probe->width <= INT_MAX
                    && probe->height <= INT_MAX)
                    src.naturalSize = QSize(int(probe->width), int(probe->height));
                src.rotation = probe->rotation;
                const double origin = probe->startS && std::isfinite(*probe->startS) ? *probe->startS : 0;
                src.timestampOriginS = origin;
                // Rebased to the file's origin: an origin of 1.40 s and a first picture at 1.48 s
                // give 0.08. A picture before the origin counts as 0.
                if (probe->videoStartS && std::isfinite(*probe->videoStartS))
                    src.firstPictureS = std::max(0.0, *probe->videoStartS - origin);
                if (src.hasAudio) src.audioChannels = probe->channels;
            }
            src.frameDuration = clip.frameDuration();
            comp.sources.append(src);
            it = sourceOf.insert(path, comp.sources.size() - 1);
        }
        const qsizetype sourceIndex = *it;
        // The reference stays valid for the rest of this pass because `sources` only grows above
        // this point.
        const Composition::Source& src = comp.sources[sourceIndex];

        // The picture as shown: the file's own size, else the probe document's.
        std::optional<QSize> picture = src.displaySize();
        if (!picture && clip.media.width && clip.media.height && *clip.media.width >= 1 && *clip.media.height >= 1
            && *clip.media.width <= INT_MAX && *clip.media.height <= INT_MAX)
            picture = turned(QSize(int(*clip.media.width), int(*clip.media.height)), src.rotation);
        if (picture) {
            // Only the copy gets the upright size, for dominantVideoSize() below; segments and
            // microphone ranges are still read from `plan`.
            shown.clips[c].media.width = picture->width();
            shown.clips[c].media.height = picture->height();
        }

        for (const ExportPlan::Segment& segment : clip.segments) {
            if (!segment.isKept()) continue;
            const RationalTime duration = clip.exactLength(segment);
            // Skipping happens before the cursor moves, so a dropped piece leaves no gap. A piece
            // of exactly 1 ms is dropped, one of 2 ms is laid.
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
            // Only the start in the recording is rounded to microseconds; the length stays the
            // segment's exact one, so picture and sound end together.
            if (range)
                comp.audio.pieces.append(
                    Composition::Piece{*microphone, microseconds(range->startS), cursor, duration});
            else if (src.hasAudio)
                comp.audio.pieces.append(Composition::Piece{sourceIndex, start, cursor, duration});

            laid.append(Span{cursor, cursor + duration});
            // The cursor advances even if neither track took a piece, so an unreadable clip keeps
            // its time in the cut and later pieces stay aligned.
            cursor += duration;
        }
    }

    if (cursor <= RationalTime()) return std::nullopt;

    comp.duration = cursor;
    comp.frameDuration = plan.outputFrameDuration();
    comp.renderSize = ExportResolution::canvas(resolution, shown.dominantVideoSize());
    for (qsizetype i = 0; i + 1 < laid.size(); ++i) comp.splices.append(laid[i].end);
    if (fades) comp.fades = fadeRamps(laid);

    // A canvas that rounds to less than one pixel on a side gets no placements.
    const QSize render = comp.canvas();
    if (render.width() >= 1 && render.height() >= 1)
        for (const SizeChange& change : sizeChanges)
            comp.placements.append(Composition::Placement{
                change.at, change.size, transform(QSizeF(change.size), change.rotation, comp.renderSize)});
    return comp;
}

} // namespace kavri
