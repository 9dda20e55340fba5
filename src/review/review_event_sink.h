#pragma once

#include "review/review_event.h"

#include <memory>

namespace kavri {

// Where review events go besides the project's event log: the uploader that
// buffers them for the cloud. record() returns at once, never fails towards
// the caller and may be called from any thread.
class ReviewEventSink {
public:
    virtual ~ReviewEventSink() = default;
    virtual void record(const ReviewEvent& event) = 0;

    // The process-wide sink; one that drops every event until another is
    // installed.
    static std::shared_ptr<ReviewEventSink> shared();
    static void install(std::shared_ptr<ReviewEventSink> sink);
    // Puts the dropping sink back when `sink` is the one installed: its owner
    // lets it go, and the process must not keep it (nor its timers) alive.
    static void uninstall(const ReviewEventSink* sink);
};

} // namespace kavri
