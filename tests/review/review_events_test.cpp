/*
 * Logs one cut event through ReviewEvents and checks that it arrives with its fields intact at an
 * in-memory sink, is announced by eventLogged and leaves a log file in a temporary directory; a
 * sink that has been replaced gets nothing more.
 */
#include "review/review_events.h"

#include "support/review_fixtures.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kavri;
using namespace kavri::test;

TEST(ReviewEvents, AnEventGoesToTheLogTheSinkAndObservers)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(s("events.jsonl"));
    ReviewEvents events;
    auto sink = std::make_shared<RecordingSink>();
    events.setEventSink(sink);
    events.setEventLog(EventLog{QUrl::fromLocalFile(path)});
    QSignalSpy logged(&events, &ReviewEvents::eventLogged);

    events.logEvent(ReviewEvent::Action::cut, ReviewEvent::Source::user, CutReason::manual, 1.5, 2.25, 3, s("s1"));
    ASSERT_EQ(sink->events.size(), 1);
    const ReviewEvent& e = sink->events.first();
    EXPECT_EQ(e.action, ReviewEvent::Action::cut);
    EXPECT_EQ(e.reason, enumText(CutReason::manual));
    EXPECT_EQ(e.startS, 1.5);
    EXPECT_EQ(e.endS, 2.25);
    EXPECT_EQ(e.wordCount, 3);
    EXPECT_EQ(e.suggestionID, s("s1"));
    EXPECT_TRUE(e.timestamp.isValid());
    EXPECT_EQ(logged.count(), 1);
    EXPECT_TRUE(QFile::exists(path));

    // No sink: back to the process-wide one, not to none.
    events.setEventSink(nullptr);
    // e refers into the list of the old sink. It stays valid here because the test still holds
    // that sink and this call adds nothing to it.
    events.logEvent(e);
    EXPECT_EQ(sink->events.size(), 1);
    EXPECT_EQ(logged.count(), 2);
}
