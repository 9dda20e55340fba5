#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <optional>

namespace kavri {

// Which media file plays where on the review timeline: the clips that have a
// file, one after another, and the external recording the clips were synced
// with. Made anew whenever a review opens or its clips are reordered; never
// stored.
//
// Timeline seconds count from the start of the first clip; clip seconds from
// the start of a clip's own file.
struct ReviewMedia {
    struct Clip {
        QUuid sourceID; // the clip's video source in the transcript
        QString clipID;
        QUrl url;
        double durationS = 0;                  // length on the timeline
        double timelineStartS = 0;             // start on the timeline
        std::optional<double> externalOffsetS; // start inside the external recording; absent when not synced

        // Times compare as numbers: 0.0 equals -0.0, NaN equals nothing.
        bool operator==(const Clip&) const = default;
    };

    QList<Clip> clips; // in timeline order
    std::optional<QUrl> externalURL;
    std::optional<QUuid> externalSourceID; // the transcript source of kind externalAudio

    // Every field counts: observers and caches key on this equality. Clips
    // are compared one by one (QList would call two shared copies equal
    // without looking, and a NaN time equals nothing).
    bool operator==(const ReviewMedia& other) const;

    // Timeline start per clip id; of two clips with one id the first wins.
    QHash<QString, double> clipStarts() const;
};

} // namespace kavri
