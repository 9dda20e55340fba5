#pragma once

#include "model/cut_reason.h"
#include "review/event_log.h"
#include "review/review_event.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace kavri {

class ReviewEventSink;

// The review's record of what the user did: each event is appended to the
// open project's event log and handed to the sink that uploads it.
//
// Main thread only.
class ReviewEvents : public QObject {
    Q_OBJECT

public:
    explicit ReviewEvents(QObject* parent = nullptr);

    const EventLog& eventLog() const noexcept { return m_eventLog; }
    // Set by the review opener for the open project.
    void setEventLog(const EventLog& log) { m_eventLog = log; }
    // Where events go besides the event log; the process-wide sink by default.
    void setEventSink(std::shared_ptr<ReviewEventSink> sink);

    // Appends the event to the event log and hands it to the sink.
    void logEvent(const ReviewEvent& event);
    // The same into `log`: for an event of a project that may no longer be
    // the open one (an export that ends after another project was opened).
    void logEvent(const ReviewEvent& event, const EventLog& log);
    // The same for an event stamped now.
    void logEvent(ReviewEvent::Action action, ReviewEvent::Source source, const std::optional<CutReason>& reason,
                  double startS, double endS, qint64 wordCount,
                  const std::optional<QString>& suggestionID = std::nullopt);

Q_SIGNALS:
    // After the event went to the log and the sink.
    void eventLogged(const kavri::ReviewEvent& event);

private:
    EventLog m_eventLog;
    std::shared_ptr<ReviewEventSink> m_eventSink;
};

} // namespace kavri
