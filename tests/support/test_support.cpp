/*
 * Gives tests their JSON and file access, folder lookup, control over timers and a list of child
 * processes. Timer control rests on one shared pointer: a hold's event filter swallows every timer
 * event of its timer, except while that pointer names it. Firing a timer sets the pointer around a
 * synchronous send, so a held timer runs only on demand.
 */
#include "support/test_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonParseError>
#include <QPointer>
#include <QScopedValueRollback>
#include <QTimer>
#include <QTimerEvent>
#include <gtest/gtest.h>

namespace kavri::test {

QJsonValue parseJson(const QByteArray& bytes)
{
    QJsonParseError err{};
    // Wrap so scalars parse too.
    const auto doc = QJsonDocument::fromJson("[" + bytes + "]", &err);
    EXPECT_EQ(err.error, QJsonParseError::NoError) << err.errorString().toStdString() << "\n" << bytes.toStdString();
    // Empty input becomes "[]", which parses, so it gives a null value without failing the test.
    return doc.array().isEmpty() ? QJsonValue() : doc.array().first();
}

QString sourceDir() { return QStringLiteral(KAVRI_SOURCE_DIR); }

QString sharedDir()
{
    const QByteArray env = qgetenv("KAVRI_SHARED_DIR");
    if (!env.isEmpty()) return QDir::cleanPath(QString::fromLocal8Bit(env));
    return QDir::cleanPath(sourceDir() + QStringLiteral("/../shared"));
}

QString testDataDir()
{
    QByteArray env = qgetenv("KAVRI_TEST_DATA");
    QString dir = env.isEmpty() ? QDir::tempPath() + QStringLiteral("/kavri-testdata") : QString::fromLocal8Bit(env);
    QDir().mkpath(dir);
    return dir;
}

QString s(const char* text) { return QString::fromUtf8(text); }

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(f.write(bytes), bytes.size()) << path.toStdString();
}

namespace {

// The timer fireTimer() is running now: a hold lets its event through.
QTimer* firing = nullptr;

class TimerHoldFilter : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        return event->type() == QEvent::Timer && watched != firing;
    }
};

} // namespace

void fireTimer(QTimer& timer)
{
    // A stopped timer has no id for the event to carry; the assertion leaves only this function,
    // and the caller runs on.
    ASSERT_TRUE(timer.isActive()) << "the timer is not running";
    // QTimer emits timeout() for a timer event carrying its own id, and stops
    // first when it is single-shot.
    QTimerEvent event(timer.timerId());
    // Restores the earlier value on leaving, so a slot that fires another timer does not lose this
    // one.
    const QScopedValueRollback running(firing, &timer);
    QCoreApplication::sendEvent(&timer, &event);
}

HeldTimer::HeldTimer(QTimer& timer) : m_timer(&timer), m_filter(std::make_unique<TimerHoldFilter>())
{
    timer.installEventFilter(m_filter.get());
}

HeldTimer::~HeldTimer()
{
    // The timer may have been destroyed first, which leaves the pointer null.
    if (m_timer) m_timer->removeEventFilter(m_filter.get());
}

QList<qint64> childProcesses()
{
    QList<qint64> out;
    const qint64 self = QCoreApplication::applicationPid();
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        if (!isPid) continue;
        // "pid (name) state ppid …": the name may hold spaces and brackets.
        const QByteArray stat = readFile(QStringLiteral("/proc/") + entry + QStringLiteral("/stat"));
        // Searching from the end copes with brackets in the name: "42 (a) b) S 7 1" leaves "S 7
        // 1", whose field 1 is the parent, 7.
        const qsizetype close = stat.lastIndexOf(')');
        // A process that ended after the listing reads as empty, has no bracket and is passed
        // over.
        if (close < 0) continue;
        const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
        if (fields.size() > 1 && fields[1].toLongLong() == self) out.append(pid);
    }
    return out;
}

bool inCI() { return qgetenv("CI") == "true"; }

} // namespace kavri::test
