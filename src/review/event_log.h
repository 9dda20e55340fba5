#pragma once

#include "model/json_coding.h"
#include "review/review_event.h"

#include <QUrl>

#include <optional>

namespace kavri {

// Appends review events to a project's "events.jsonl", one compact JSON
// object per line. The file is only ever written, never read back. Without a
// location nothing is logged.
struct EventLog {
    std::optional<QUrl> url;

    bool operator==(const EventLog&) const = default;

    // Never fails towards the caller: an event that cannot be written is
    // dropped (and logged).
    void append(const ReviewEvent& event) const;

    // Sorted snake_case keys, unescaped slashes, one line per event, dates in
    // UTC to the second.
    static const json::Encoder& encoder();
};

} // namespace kavri
