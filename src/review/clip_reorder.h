#pragma once

#include "model/transcript.h"
#include "review/review_media.h"

#include <QHash>
#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

namespace kavri {

// Puts the clips of a review into a new order: the words and the media of
// every clip move to the clip's new place on the timeline. Pure functions.
//
// A clip is its clip id; a paragraph's clip is the clip of its first word.
namespace ClipReorder {

struct Result {
    Transcript transcript;         // paragraphs in the new clip order
    ReviewMedia media;             // clips in the new order with their new starts
    QHash<QString, double> shifts; // per clip: new start minus old start

    bool operator==(const Result&) const = default;
};

// The clip ids of the paragraphs, each once, in order of first appearance.
std::vector<QString> order(const Transcript& transcript);

// The source id of each clip's words (the last paragraph of a clip wins).
QHash<QString, QUuid> sourceIDs(const Transcript& transcript);

// The current clips, each once: the requested ones first in the requested
// order, then the others as they were. Unknown ids and repeats are dropped.
std::vector<QString> normalized(const std::vector<QString>& requested, const std::vector<QString>& current);

// The review in the requested order; nothing when the order does not change
// or the review cannot be reordered (a paragraph without words or clip, or
// media clips that do not match the transcript's clips one to one).
std::optional<Result> apply(const std::vector<QString>& requested, const Transcript& transcript,
                            const ReviewMedia& media);

} // namespace ClipReorder

} // namespace kavri
