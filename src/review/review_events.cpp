/*
 * Sends each review event through one path: append to a log, hand to the sink, then emit the
 * signal. The other logEvent overloads fill in the open project's log or build the event, and end
 * in the one that takes a log.
 */
#include "review/review_events.h"

#include "review/review_event_sink.h"

#include <QDateTime>

namespace kavri {

ReviewEvents::ReviewEvents(QObject* parent) : QObject(parent), m_eventSink(ReviewEventSink::shared()) {}

void ReviewEvents::setEventSink(std::shared_ptr<ReviewEventSink> sink)
{
    // The shared sink is fetched at this moment and kept; one installed later is used only after
    // another call with null.
    m_eventSink = sink ? std::move(sink) : ReviewEventSink::shared();
}

void ReviewEvents::logEvent(const ReviewEvent& event) { logEvent(event, m_eventLog); }

void ReviewEvents::logEvent(const ReviewEvent& event, const EventLog& log)
{
    log.append(event);
    if (m_eventSink) m_eventSink->record(event);
    Q_EMIT eventLogged(event);
}

void ReviewEvents::logEvent(ReviewEvent::Action action, ReviewEvent::Source source,
                            const std::optional<CutReason>& reason, double startS, double endS, qint64 wordCount,
                            const std::optional<QString>& suggestionID)
{
    ReviewEvent event;
    event.timestamp = QDateTime::currentDateTimeUtc();
    event.action = action;
    event.source = source;
    if (reason) event.reason = enumText(*reason);
    event.startS = startS;
    event.endS = endS;
    event.wordCount = wordCount;
    event.suggestionID = suggestionID;
    logEvent(event);
}

} // namespace kavri
