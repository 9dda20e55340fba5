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
// which file plays when, on one picture track and one sound track. The
// player turns it into its playlist and the MP4 renderer into an ffmpeg
// run, so both play exactly the same cut.
//
// Times are exact: a camera piece starts on its clip's frame grid and lasts
// whole frames, and composition times are sums of such lengths, so pieces of
// different frame rates add up without drift.
struct Composition {
    // One media file the composition reads from.
    struct Source {
        QString path;             // local file
        bool isMicrophone = false; // the external recording rather than a camera clip
        bool hasVideo = false;
        bool hasAudio = false;
        std::optional<QSize> naturalSize; // the picture as stored in the file
        // Quarter turns clockwise that the file asks for on display (phone
        // footage stored on its side): 0, 90, 180 or 270.
        int rotation = 0;
        // One frame of the clip; unused for the microphone.
        FCPXMLFrameRate frameDuration{100, 2500};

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

    QList<Source> sources;
    Track video; // camera pictures
    Track audio; // per laid piece the microphone recording or the camera sound
    RationalTime duration; // both tracks end here at the latest
    // One output frame: the shortest frame among the clips.
    FCPXMLFrameRate frameDuration{100, 2500};

    bool operator==(const Composition&) const = default;

    double durationS() const { return duration.seconds(); }
    // The index of the microphone source, when a piece reads from it.
    std::optional<qsizetype> microphoneSource() const;
};

} // namespace kavri
