#pragma once

#include "export/composition.h"
#include "export/export_plan.h"
#include "export/export_resolution.h"

#include <QByteArray>
#include <QList>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QCoro/QCoroTask>

#include <functional>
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

    // A linear volume ramp on the sound track, in composition seconds.
    struct FadeRamp {
        double startS = 0;
        double endS = 0;
        float fromVolume = 1;
        float toVolume = 1;

        bool operator==(const FadeRamp&) const = default;
    };

    // The splice fades applied to the sound track.
    struct AudioMix {
        QList<FadeRamp> ramps; // in time order, never overlapping

        bool operator==(const AudioMix&) const = default;
    };

    // Places a picture into the render size: first turned upright by
    // `rotation` (quarter turns clockwise), then scaled by `scale` in both
    // directions, then moved by (tx, ty).
    struct Transform {
        int rotation = 0;
        double scale = 1;
        double tx = 0;
        double ty = 0;

        bool operator==(const Transform&) const = default;
    };

    // From `at` on, until the next one, pictures are placed with `transform`.
    // `pictureSize` is the picture as shown (after the rotation).
    struct LayerTransform {
        RationalTime at;
        QSize pictureSize;
        Transform transform;

        bool operator==(const LayerTransform&) const = default;
    };

    // How every picture of the video track becomes one output frame.
    struct VideoComposition {
        QSize renderSize;
        FCPXMLFrameRate frameDuration{100, 2500};
        QList<LayerTransform> transforms; // the first one at 0 s

        bool operator==(const VideoComposition&) const = default;

        // The transform in force at a composition time; none before the first.
        const LayerTransform* transformAt(RationalTime time) const;
    };

    struct Built {
        Composition composition;
        std::optional<AudioMix> audioMix; // none without ramps
        QList<FadeRamp> fadeRamps;        // empty when fades are off
        double durationS = 0;             // the kept length
        QList<double> spliceTimesS;       // where each laid piece but the last ends
        bool usedExternalAudio = false;   // some piece plays the microphone
        QSizeF renderSize;
        std::optional<VideoComposition> videoComposition; // none when no piece had a picture size

        bool operator==(const Built&) const = default;
    };

    // What the build needs to know of one file: its first picture and sound
    // streams, the stored picture size and the rotation it asks for.
    struct MediaInfo {
        bool hasVideo = false;
        bool hasAudio = false;
        std::optional<QSize> naturalSize; // only when both sides are at least 1
        int rotation = 0;                 // quarter turns clockwise on display

        bool operator==(const MediaInfo&) const = default;
    };
    using MediaLookup = std::function<MediaInfo(const QString& path)>;

    // A laid piece of the composition, start to end.
    struct Span {
        RationalTime start;
        RationalTime end;
    };

    // Reads every clip file and the microphone recording once (with
    // ffprobe), then builds. None when nothing was laid.
    static QCoro::Task<std::optional<Built>> build(ExportPlan plan, bool fades, ExportResolution resolution);

    // The same with the files' facts given; synchronous and pure.
    static std::optional<Built> build(const ExportPlan& plan, bool fades, ExportResolution resolution,
                                      const MediaLookup& media);

    // Fade-out at the end of every piece but the last and fade-in at the
    // start of every piece but the first, each 0.03 s or half the piece.
    static QList<FadeRamp> fadeRamps(const QList<Span>& pieces);

    // Fits a picture (as shown) inside the render size, centred, keeping its
    // aspect; identity for a picture smaller than 1 in either side.
    static Transform transform(QSizeF picture, int rotation, QSizeF renderSize);

    // Probes one file; a file that cannot be read has no streams.
    static QCoro::Task<MediaInfo> loadMedia(QString path);
    // The facts of ffprobe's JSON report (streams and their side data).
    static MediaInfo mediaInfo(const QByteArray& ffprobeReport);
};

} // namespace kavri
