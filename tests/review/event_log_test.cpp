/*
 * Runs the event log against real files in a temporary folder and compares the whole file, byte
 * for byte, after an append. One sample event and the exact line it must be stored as serve most
 * of the tests, so a change to the stored form shows up in kCutLine first. The other tests cover
 * places that cannot be written, where append must neither throw nor change what is already there,
 * and the decoder that reads stored lines back. A line that was broken off must not swallow the
 * event written after it.
 */
#include "review/event_log.h"

#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kavri;
using kavri::test::readFile;
using kavri::test::s;
using kavri::test::writeFile;

namespace {

ReviewEvent cutEvent()
{
    ReviewEvent e;
    // 10:15 at one hour ahead of UTC.
    e.timestamp = QDateTime(QDate(2026, 3, 1), QTime(10, 15, 0), Qt::OffsetFromUTC, 3600);
    e.action = ReviewEvent::Action::suggestionAccepted;
    e.source = ReviewEvent::Source::automatic;
    e.reason = s("off_script");
    e.startS = 1.25;
    e.endS = 2.5;
    e.wordCount = 3;
    e.suggestionID = s("sug/1");
    return e;
}

// Keys stand in alphabetical order and the time is turned into UTC: 10:15 at an offset of 3600 s
// is stored as 09:15:00Z. The automatic source is written as "auto". The newline belongs to the
// line, so the next event can simply follow it.
constexpr char kCutLine[] =
    R"({"action":"suggestionAccepted","end_s":2.5,"reason":"off_script","source":"auto",)"
    R"("start_s":1.25,"suggestion_id":"sug/1","timestamp":"2026-03-01T09:15:00Z","word_count":3})"
    "\n";

TEST(EventLogTest, FirstEventCreatesTheFileAndLaterOnesAppend)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(s("events.jsonl"));
    const EventLog log{QUrl::fromLocalFile(path)};

    log.append(cutEvent());
    EXPECT_EQ(readFile(path), QByteArray(kCutLine));

    // Reason and suggestion ID stay unset, and their keys are then left out of the line. The unset
    // numbers are still written, as 0.
    ReviewEvent bare;
    // The 900 ms are dropped, not rounded: 09:16:05.900 is stored as 09:16:05Z.
    bare.timestamp = QDateTime(QDate(2026, 3, 1), QTime(9, 16, 5, 900), Qt::UTC);
    bare.action = ReviewEvent::Action::restore;
    bare.source = ReviewEvent::Source::user;
    log.append(bare);
    EXPECT_EQ(readFile(path), QByteArray(kCutLine)
                                  + R"({"action":"restore","end_s":0,"source":"user","start_s":0,)"
                                    R"("timestamp":"2026-03-01T09:16:05Z","word_count":0})"
                                    "\n");
}

TEST(EventLogTest, WithoutLocationNothingIsWritten) { EXPECT_NO_THROW(EventLog{}.append(cutEvent())); }

TEST(EventLogTest, UnwritableLocationLosesTheEventSilently)
{
    QTemporaryDir dir;
    const QString blocker = dir.filePath(s("file"));
    writeFile(blocker, "x");
    // The folder would have to be made inside a plain file.
    EXPECT_NO_THROW(EventLog{QUrl::fromLocalFile(blocker + s("/events.jsonl"))}.append(cutEvent()));
    EXPECT_EQ(readFile(blocker), QByteArray("x"));
    // A folder standing where the log should be is left alone.
    ASSERT_TRUE(QDir(dir.path()).mkdir(s("events.jsonl")));
    EXPECT_NO_THROW(EventLog{QUrl::fromLocalFile(dir.filePath(s("events.jsonl")))}.append(cutEvent()));
    EXPECT_TRUE(QFileInfo(dir.filePath(s("events.jsonl"))).isDir());
    // A project's folder removed on disk is not made again for its history.
    const QString removed = dir.filePath(s("PROJECT"));
    EXPECT_NO_THROW(EventLog{QUrl::fromLocalFile(removed + s("/events.jsonl"))}.append(cutEvent()));
    EXPECT_FALSE(QFileInfo::exists(removed));
}

TEST(EventLogTest, HistoryThatCannotBeOpenedIsNotReplaced)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(s("events.jsonl"));
    const QByteArray history = "{\"action\":\"cut\"}\n{\"action\":\"restore\"}\n";
    writeFile(path, history);
    // Read-only for the owner, so opening for append fails while the test can still read the
    // contents back.
    ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::ReadOwner));
    {
        // Permission bits do not stop a privileged user such as root, so the test first tries for
        // itself. Append mode matters here, as plain WriteOnly would empty the file. The
        // permissions are put back inside the branch because GTEST_SKIP leaves the test at once.
        QFile probe(path);
        if (probe.open(QIODevice::WriteOnly | QIODevice::Append)) {
            QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            GTEST_SKIP() << "this user may write read-only files";
        }
    }
    EventLog{QUrl::fromLocalFile(path)}.append(cutEvent());
    EXPECT_EQ(readFile(path), history);
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

TEST(ReviewEventTest, StoredFormIsReadBack)
{
    struct Case {
        const char* json;
        bool decodes;
    };
    // The first case decodes although it has neither reason nor suggestion_id. Among the others,
    // the second has no word_count, the fourth spells the source "automatic" where the stored word
    // is "auto", and the last has a timestamp that is no date.
    const Case cases[] = {
        {R"({"action":"cut","end_s":1,"source":"suggestion","start_s":0,"timestamp":"2026-03-01T09:15:00Z","word_count":2})",
         true},
        {R"({"action":"exported","end_s":1,"source":"user","start_s":0,"timestamp":"2026-03-01T09:15:00Z"})", false},
        {R"({"action":"undo","end_s":1,"source":"user","start_s":0,"timestamp":"2026-03-01T09:15:00Z","word_count":2})",
         false},
        {R"({"action":"paused","end_s":1,"source":"automatic","start_s":0,"timestamp":"2026-03-01T09:15:00Z","word_count":2})",
         false},
        {R"({"action":"resumed","end_s":1,"source":"auto","start_s":0,"timestamp":"yesterday","word_count":2})", false},
    };
    for (const auto& c : cases) {
        bool ok = true;
        try {
            const auto e = json::documentDecoder.decode<ReviewEvent>(QByteArray(c.json));
            EXPECT_FALSE(e.reason);
            EXPECT_FALSE(e.suggestionID);
        } catch (const json::DecodeError&) {
            ok = false;
        }
        EXPECT_EQ(ok, c.decodes) << c.json;
    }
    const auto e = cutEvent();
    // Uses the log's own encoder, so the decoder is held to the form that append stores.
    const auto back = json::documentDecoder.decode<ReviewEvent>(EventLog::encoder().encode(e));
    // QDateTime compares instants, so 10:15 at one hour ahead equals the 09:15 UTC that was read
    // back.
    EXPECT_EQ(back.timestamp, e.timestamp);
    EXPECT_EQ(back.action, e.action);
    EXPECT_EQ(back.source, e.source);
    EXPECT_EQ(back.reason, e.reason);
    EXPECT_EQ(back.suggestionID, e.suggestionID);
}

} // namespace

TEST(EventLogTest, ALineCutShortByACrashStaysApartFromTheNextEvent)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(s("events.jsonl"));
    const EventLog log{QUrl::fromLocalFile(path)};
    struct Case {
        const char* name;
        QByteArray before;
        QByteArray after;
    };
    // The first 40 bytes end in the middle of a number, at "end_s":2, and have no newline.
    const QByteArray cut = QByteArray(kCutLine).left(40);
    // The broken piece is kept and closed with a newline before the new event. A file that already
    // ends in a newline gets no blank line, and an empty file gets no leading one.
    const Case cases[] = {
        {"a partial last line", QByteArray(kCutLine) + cut, QByteArray(kCutLine) + cut + "\n" + kCutLine},
        {"whole lines", QByteArray(kCutLine), QByteArray(kCutLine) + kCutLine},
        {"an empty file", QByteArray(), QByteArray(kCutLine)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The file changes under a log object that stays the same, so append has to find out from
        // the disk how the file ends.
        writeFile(path, c.before);
        log.append(cutEvent());
        EXPECT_EQ(readFile(path), c.after);
    }
}
