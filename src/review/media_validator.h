#pragma once

#include "media/ffmpeg_runner.h"
#include "model/cancellation.h"
#include "model/media_facts.h"
#include "model/project_file_kind.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>

#include <optional>

namespace kavri {

// Checks one footage file before it is used: readable, long enough, the
// stream its role needs, a picture that decodes, sound on A-roll. Every
// problem becomes a state and a note; the check itself never fails.
//
// A plain value without state; any number of checks may run at once.
struct MediaValidator {
    struct Outcome {
        ProjectFileState state = ProjectFileState::ok; // never pending
        std::optional<QString> note;
        std::optional<ClipMedia> media; // absent when unreadable or too short

        bool operator==(const Outcome&) const = default;
    };

    // Files shorter than this are of no use.
    static constexpr double minimumDurationS = 0.2;
    // How much of a file the decode check reads.
    static constexpr double decodeSampleS = 60.0;

    FFmpegRunner ffmpeg;

    // `clipID`, when known, saves hashing the whole file again. Throws only
    // Cancelled, when the token fires.
    QCoro::Task<Outcome> validate(QUrl url, ProjectFileRole role, std::optional<QString> clipID,
                                  CancellationToken cancel = {}) const;

    // The media facts of a probe under the given clip identifier.
    static ClipMedia mediaFrom(const FFmpegRunner::Probe& probe, const QString& clipID);
};

} // namespace kavri
