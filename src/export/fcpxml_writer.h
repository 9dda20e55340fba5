#pragma once

#include "export/export_plan.h"
#include "export/fcpxml_document.h"
#include "export/fcpxml_time.h"
#include "model/cut_reason.h"
#include "model/frame_rate.h"
#include "model/media_facts.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

namespace kavri {

// Turns an export plan into the element tree of an FCPXML 1.13 document:
// kept segments end to end on the primary storyline, removed segments riding
// along as disabled clips on lanes above it with a marker naming the reason,
// the synced microphone under its camera clips on lane -1, and a short fade
// at every splice. Pure: the same plan always gives the same text.
struct FCPXMLWriter {
    FCPXMLWriter() = delete;

    // The key of the format cache; a missing width or height counts as 0.
    struct FormatKey {
        FCPXMLFrameRate rate;
        qint64 width = 0;
        qint64 height = 0;

        bool operator==(const FormatKey&) const = default;
    };

    // One kept clip of the spine, in spine order.
    struct SpineClip {
        FCPXMLTime start; // source time, asset start included
        FCPXMLTime duration;
        double timelineStart = 0; // seconds from the start of the sequence

        bool operator==(const SpineClip&) const = default;
    };

    // One removed segment, in plan order, waiting to be attached.
    struct RideAlong {
        qsizetype anchorIndex = 0; // spine clips made before it
        QString assetID;
        QString formatID;
        QString name;
        FCPXMLTime start;
        FCPXMLTime duration;
        FCPXMLTime frameDuration;
        bool hasAudio = false;
        std::optional<CutReason> reason;

        bool operator==(const RideAlong&) const = default;
    };

    static FCPXMLDocument document(const ExportPlan& plan);

    // "2398", "24", "25", "2997", "30", "50", "5994", "60"; none for other rates.
    static std::optional<QString> rateToken(FCPXMLFrameRate rate);
    // "FFVideoFormat1080p25", "FFVideoFormat3840x2160p2997", or
    // "FFVideoFormatRateUndefined" without a size or a standard rate.
    static QString formatName(FCPXMLFrameRate rate, std::optional<qint64> width, std::optional<qint64> height);
    // "1, 2" for two channels; at least one, two when unknown.
    static QString sourceChannels(const ClipMedia& media);
    static FCPXMLNode mediaRep(const QUrl& url);
    // The splice fade of a clip: none when it rounds to less than one sample.
    static std::optional<FCPXMLNode> audioFade(double durationS);
    // Switches every channel of the camera's own sound off.
    static FCPXMLNode mutedCameraChannels(const ClipMedia& media);
    // Connects the removed clips to the spine clip that follows each one (the
    // last one for cuts after it), stacking clips that overlap on new lanes.
    static void attach(const QList<RideAlong>& rideAlongs, FCPXMLNode& spine, const QList<SpineClip>& storyline,
                       double sequenceEnd);

    // The text of a reason in clip names and markers: "silence", "off-script", "your cut".
    static QString reasonText(CutReason reason);
};

inline size_t qHash(const FCPXMLWriter::FormatKey& key, size_t seed = 0) noexcept
{
    return qHashMulti(seed, key.rate, key.width, key.height);
}

} // namespace kavri
