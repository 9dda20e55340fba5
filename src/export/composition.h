#pragma once

#include "export/rational_time.h"
#include "model/frame_rate.h"

#include <QList>
#include <QSize>
#include <QSizeF>
#include <QString>

#include <optional>

namespace kavri {

// The kept material of an export plan laid end to end: which stretch of
// which file plays when, on one picture track and one sound track, the
// splice fades on the sound, and how every picture is placed on the canvas.
// The player turns it into its playlist and the MP4 renderer into an ffmpeg
// run, so both play exactly the same cut. Each fact is held once.
//
// Times are exact: a camera piece starts on its clip's frame grid and lasts
// whole frames, and composition times are sums of such lengths, so pieces of
// different frame rates add up without drift.
struct Composition {
    // One media file the composition reads from.
    struct Source {
        QString path;              // local file
        bool isMicrophone = false; // the external recording rather than a camera clip
        bool hasVideo = false;
        bool hasAudio = false;
        std::optional<QSize> naturalSize; // the picture as stored in the file
        // Quarter turns clockwise that the file asks for on display (phone
        // footage stored on its side): 0, 90, 180 or 270.
        int rotation = 0;
        // Channels of the first sound stream, when known.
        std::optional<qint64> audioChannels;
        // One frame of the clip; unused for the microphone.
        FCPXMLFrameRate frameDuration{100, 2500};
        // Source times count from the file's earliest timestamp, as ffmpeg
        // reads it: where that lies among the stored timestamps, and where
        // the first picture lies in source time.
        double timestampOriginS = 0;
        double firstPictureS = 0;

        bool operator==(const Source&) const = default;

        // The picture as shown, after the rotation; none without a picture size.
        std::optional<QSize> displaySize() const;
    };

    // One stretch of a source placed on a track.
    struct Piece {
        qsizetype source = 0;     // index into `sources`
        RationalTime sourceStart; // in the source's own media time
        RationalTime start;       // on the composition
        RationalTime duration;

        bool operator==(const Piece&) const = default;

        RationalTime end() const { return start + duration; }
        double sourceStartS() const { return sourceStart.seconds(); }
        double startS() const { return start.seconds(); }
        double durationS() const { return duration.seconds(); }
    };

    struct Track {
        // In time order, never overlapping; a stretch without a piece is
        // black (picture) or silent (sound).
        QList<Piece> pieces;

        bool operator==(const Track&) const = default;
    };

    // A linear volume ramp on the sound track, in composition seconds.
    struct FadeRamp {
        double startS = 0;
        double endS = 0;
        float fromVolume = 1;
        float toVolume = 1;

        bool operator==(const FadeRamp&) const = default;
    };

    // Places a picture on the canvas: first turned upright by `rotation`
    // (quarter turns clockwise), then scaled by `scale` in both directions,
    // then moved by (tx, ty).
    struct Transform {
        int rotation = 0;
        double scale = 1;
        double tx = 0;
        double ty = 0;

        bool operator==(const Transform&) const = default;
    };

    // From `at` on, until the next one, pictures are placed with `transform`.
    // `pictureSize` is the picture as shown (after the rotation).
    struct Placement {
        RationalTime at;
        QSize pictureSize;
        Transform transform;

        bool operator==(const Placement&) const = default;
    };

    QList<Source> sources;
    Track video; // camera pictures
    Track audio; // per laid piece the microphone recording or the camera sound
    // Where each laid piece but the last ends.
    QList<RationalTime> splices;
    // The splice fades of the sound track, in time order, never overlapping;
    // empty when fades are off or only one piece was laid.
    QList<FadeRamp> fades;
    // The output frame size, set even when no picture has a size.
    QSizeF renderSize;
    // How pictures are placed on the canvas, the first at 0 s; empty when no
    // laid picture has a size (pictures are then fitted and centred).
    QList<Placement> placements;
    RationalTime duration; // both tracks end here at the latest
    // One output frame: the shortest frame among the clips.
    FCPXMLFrameRate frameDuration{100, 2500};

    bool operator==(const Composition&) const = default;

    double durationS() const { return duration.seconds(); }
    QList<double> spliceTimesS() const;
    // The canvas in whole pixels.
    QSize canvas() const;
    // The placement in force at a composition time; none before the first.
    const Placement* placementAt(RationalTime time) const;
    // The index of the microphone source, when a piece reads from it.
    std::optional<qsizetype> microphoneSource() const;
    // Some piece plays the microphone recording.
    bool usesMicrophone() const { return microphoneSource().has_value(); }
};

} // namespace kavri
