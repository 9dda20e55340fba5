#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QPointer>
#include <QString>
#include <memory>
#include <ostream>

class QTimer;

// Shared helpers for tests.
namespace kavri::test {

// Parses JSON text, failing the current test when it does not parse.
QJsonValue parseJson(const QByteArray& bytes);

// The folder with the repository's sources (for checked-in fixtures).
QString sourceDir();

// The shared folder that sits beside the repository (holds the FCPXML DTD).
QString sharedDir();

// A per-build folder for fixtures generated at test time.
QString testDataDir();

// Short spelling for UTF-8 literals in tests.
QString s(const char* text);

// The file's bytes; empty when it cannot be read.
QByteArray readFile(const QString& path);

// Replaces the file's bytes, failing the current test when it cannot be written.
void writeFile(const QString& path, const QByteArray& bytes);

// Fires an active timer now, as if its interval had passed: tests drive
// delays this way instead of sleeping through them.
void fireTimer(QTimer& timer);

// Keeps `timer` (one with an interval) from running out by itself while this
// lives: the event loop's time-outs for it are dropped, so it stays pending
// through input and event processing that take longer than its interval (a
// loaded machine, a sanitizer build), until fireTimer() runs it or the code
// stops it. Made before whatever starts the timer.
class HeldTimer {
public:
    explicit HeldTimer(QTimer& timer);
    ~HeldTimer();
    HeldTimer(const HeldTimer&) = delete;
    HeldTimer& operator=(const HeldTimer&) = delete;

private:
    QPointer<QTimer> m_timer; // gone with the code that owned it
    std::unique_ptr<QObject> m_filter;
};

// The process ids of this process's children now, zombies included.
QList<qint64> childProcesses();

// True under CI (CI=true), where a missing tool or file the install script
// must provide fails the test instead of skipping it.
bool inCI();

} // namespace kavri::test

// Skips the current test when `available` is false, except under CI where it
// fails: there the install script is expected to have provided it.
#define KAVRI_REQUIRE_PROVIDED(available, what)                                                                        \
    do {                                                                                                               \
        if (!(available)) {                                                                                            \
            if (::kavri::test::inCI()) FAIL() << what << " (CI=true: scripts/install-deps.sh must provide it)";        \
            GTEST_SKIP() << what;                                                                                      \
        }                                                                                                              \
    } while (false)

namespace kavri::test {} // namespace kavri::test

// Readable gtest output for Qt strings.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QByteArray& b, std::ostream* os) { *os << '"' << b.toStdString() << '"'; }
QT_END_NAMESPACE
