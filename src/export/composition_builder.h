#pragma once

#include "export/composition.h"
#include "export/export_plan.h"
#include "export/export_resolution.h"
#include "media/ffmpeg_runner.h"
#include "model/cancellation.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <optional>

namespace kavri {

// Turns an export plan into a Composition: the kept segments of every clip
// end to end, the microphone recording in place of the camera sound where a
// clip is synced to it, short volume ramps at every splice, and how each
// picture is placed into one render size. The review player and the MP4
// renderer both build from here.
//
// Never fails: what cannot be read is missing from the result (no picture,
// or silence, for that stretch), and only a cut with nothing kept gives none.
struct CompositionBuilder {
    CompositionBuilder() = delete;

    using FadeRamp = Composition::FadeRamp;
    using Transform = Composition::Transform;

    // The probed facts of the plan's files, by local path. A file missing
    // here could not be read: it has no streams.
    using MediaFacts = QHash<QString, FFmpegRunner::Probe>;

    // A laid piece of the composition, start to end.
    struct Span {
        RationalTime start;
        RationalTime end;
    };

    // Probes every file the plan reads (each once, however many clips share
    // it; kept probes are reused), then builds. None when nothing was laid.
    // Throws only Cancelled.
    static QCoro::Task<std::optional<Composition>> build(ExportPlan plan, bool fades, ExportResolution resolution,
                                                         CancellationToken cancel = {});

    // The same from facts already probed: synchronous and pure, so the
    // player can rebuild after every edit without starting a tool.
    static std::optional<Composition> build(const ExportPlan& plan, bool fades, ExportResolution resolution,
                                            const MediaFacts& facts);

    // The local files the plan reads, each once: the microphone recording
    // first, then the clips in plan order.
    static QStringList mediaPaths(const ExportPlan& plan);

    // Probes the plan's files; a file that cannot be probed is left out.
    // Throws only Cancelled.
    static QCoro::Task<MediaFacts> probeMedia(ExportPlan plan, CancellationToken cancel = {});
    // The same for the given files.
    static QCoro::Task<MediaFacts> probeMedia(QStringList paths, CancellationToken cancel = {});

    // Fade-out at the end of every piece but the last and fade-in at the
    // start of every piece but the first, each 0.03 s or half the piece.
    static QList<FadeRamp> fadeRamps(const QList<Span>& pieces);

    // Fits a picture (as shown) inside the render size, centred, keeping its
    // aspect; identity for a picture smaller than 1 in either side.
    static Transform transform(QSizeF picture, int rotation, QSizeF renderSize);
};

} // namespace kavri
