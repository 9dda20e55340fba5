#pragma once

#include "export/rational_time.h"
#include "model/cut_reason.h"
#include "model/frame_rate.h"
#include "model/media_facts.h"

#include <QList>
#include <QSizeF>
#include <QString>
#include <QUrl>

#include <optional>

namespace kavri {

// Frames per second a missing rate stands for throughout the export.
inline constexpr double kFallbackFps = 25;

// The one hand-off from the review to every output: per camera clip, in
// review-timeline order, frame-snapped segments that tile the clip from its
// first frame to its last, each kept or removed with its dominant reason,
// plus the external microphone recording when the cut uses one.
//
// Seconds are doubles, but every segment bound of a built plan is a whole
// number of the clip's frames, so the exact time behind each one is
// recoverable (Clip::exactTime); sums across clips of different rates should
// be taken with RationalTime, never by adding the doubles.
struct ExportPlan {
    struct Segment {
        double sourceStart = 0; // seconds of the clip's own media time
        double sourceEnd = 0;
        double timelineStart = 0;        // kept: where it begins on the output; removed: its cut point
        std::optional<CutReason> reason; // absent = kept

        bool isKept() const noexcept { return !reason.has_value(); }
        // Negative spans count as empty.
        double length() const noexcept { return sourceEnd > sourceStart ? sourceEnd - sourceStart : 0; }

        bool operator==(const Segment&) const = default;
    };

    struct Clip {
        QString clipID;
        QString filename; // as in the probe document
        QUrl url;         // the media file as placed on the review timeline
        ClipMedia media;
        std::optional<double> externalOffsetS; // source time + this = time in the external recording
        QList<Segment> segments;               // in source order

        bool operator==(const Clip&) const = default;

        // The duration of one of this clip's frames: from its own rate, 25 fps
        // when the probe found none.
        FCPXMLFrameRate frameDuration() const;
        // Whether a time lies on this clip's frame grid, as every bound of a
        // built plan does.
        bool isOnFrameGrid(double seconds) const;
        // A segment bound as an exact time on this clip's frame grid (a bound
        // off the grid snaps to the nearest frame).
        RationalTime exactTime(double seconds) const;
        // max(end − start, 0) of a segment, exactly, its bounds snapped as above.
        RationalTime exactLength(const Segment& segment) const;
    };

    struct ExternalAudio {
        QString clipID; // the recording's probe clip id
        QString filename;
        QUrl url;
        double durationS = 0;
        std::optional<qint64> sampleRate;
        std::optional<qint64> channels;
        std::optional<MediaTimecode> startTimecode;

        bool operator==(const ExternalAudio&) const = default;
    };

    QString projectName;
    QList<Clip> clips; // in review-timeline order
    std::optional<ExternalAudio> externalAudio;

    // Whole plans compare: the player skips rebuilding for an equal plan.
    bool operator==(const ExportPlan&) const = default;

    qsizetype segmentCount() const;
    qsizetype enabledCount() const; // kept segments
    qsizetype disabledCount() const;
    // Kept seconds; the output timeline is exactly as long.
    double keptDuration() const;
    double timelineDuration() const { return keptDuration(); }
    // Seconds of all segments, kept or removed.
    double sourceDuration() const;

    // The same sums, exactly, with every bound snapped to its clip's frame grid.
    RationalTime exactKeptDuration() const;
    RationalTime exactSourceDuration() const;

    // Only the kept segments, with their timeline starts; clips left empty
    // are dropped.
    ExportPlan keptOnly() const;

    // The picture size that carries most of the kept material (all material
    // when nothing is kept); absent when no clip has a size.
    std::optional<QSizeF> dominantVideoSize() const;

    // The frame duration of an output that holds every clip without dropping
    // frames: the shortest frame of the clips that know their rate, 25 fps
    // only when none does. A 24 fps cut stays at 24 fps.
    FCPXMLFrameRate outputFrameDuration() const;

private:
    struct SizeTotal {
        QSizeF size;
        double weight = 0;
    };
    // The winner among weighted sizes: heaviest, then larger area, width, height.
    static std::optional<QSizeF> dominant(const QList<SizeTotal>& totals);
};

} // namespace kavri
