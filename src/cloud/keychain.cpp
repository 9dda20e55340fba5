/*
 * Keeps the sign-in session in the desktop's secret service, with a copy in process memory when a
 * write is refused. Reads, saves and removals become jobs in one queue: runNext starts a job, the
 * job calls the backend, and the callback it was handed frees the queue for the next. The backend
 * is looked up when a job's turn comes, not when it is asked for. The queue is unlocked and
 * belongs to the main thread; the mutex covers only the memory copies and the test backend. The
 * first part turns dates and sessions into JSON and back.
 */
#include "cloud/keychain.h"

#include "model/logging.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QFuture>
#include <QHash>
#include <QJsonDocument>
#include <QPromise>

#include <qt6keychain/keychain.h>

#include <deque>
#include <mutex>
#include <utility>
#include <vector>

namespace kavri::json {

namespace {
const QDateTime& referenceEpoch()
{
    static const QDateTime epoch(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    return epoch;
}
} // namespace

QJsonValue Codec<cloud::ReferenceDate>::encode(const cloud::ReferenceDate& v, const Context&)
{
    // Goes through whole milliseconds, so 1.5 s after the epoch is 1500 ms and is stored as 1.5.
    return double(referenceEpoch().msecsTo(v.value)) / 1000.0;
}

cloud::ReferenceDate Codec<cloud::ReferenceDate>::decode(const QJsonValue& v, const Context&)
{
    if (!v.isDouble()) throwTypeMismatch("a number of seconds", v);
    const double seconds = v.toDouble();
    // The finite test comes first because NaN would pass the comparison. The bound keeps the
    // product below within qint64: 1e11 s is 1e14 ms.
    if (!std::isfinite(seconds) || std::abs(seconds) > 1e11) throw DecodeError(QStringLiteral("date out of range"));
    // Rounds to the nearest millisecond instead of cutting off: 1.2346 s is 1234.6 ms and becomes
    // 1235 ms.
    return {referenceEpoch().addMSecs(qint64(std::llround(seconds * 1000.0)))};
}

} // namespace kavri::json

namespace kavri::cloud {

QByteArray StoredSession::encode() const
{
    // The stored form escapes slashes.
    static constexpr json::Encoder encoder{json::KeyStyle::PropertyNames, json::Layout::Compact, true};
    return encoder.encode(*this);
}

// Bytes that do not decode count as no session, so the caller gets nullopt instead of a
// DecodeError.
std::optional<StoredSession> StoredSession::decode(const QByteArray& bytes)
{
    try {
        return json::propertyDecoder.decode<StoredSession>(bytes);
    } catch (const json::DecodeError&) {
        return std::nullopt;
    }
}

namespace {

// The desktop's secret service. Each job reports its end through its
// finished signal, from the event loop, and deletes itself after it.
class SecretServiceBackend : public SecretBackend {
public:
    void read(const QString& account, std::function<void(std::optional<QByteArray>)> done) override
    {
        auto* job = new QKeychain::ReadPasswordJob(Keychain::serviceName());
        job->setKey(account);
        QObject::connect(job, &QKeychain::Job::finished, job, [job, done = std::move(done)] {
            // Every error gives nullopt, so an absent item and a refused read look the same to the
            // caller.
            if (job->error() != QKeychain::NoError)
                done(std::nullopt);
            else
                done(job->binaryData());
        });
        job->start();
    }
    void write(const QString& account, const QByteArray& data, std::function<void(int)> done) override
    {
        auto* job = new QKeychain::WritePasswordJob(Keychain::serviceName());
        job->setKey(account);
        job->setBinaryData(data);
        QObject::connect(job, &QKeychain::Job::finished, job,
                         [job, done = std::move(done)] { done(int(job->error())); });
        job->start();
    }
    void remove(const QString& account, std::function<void()> done) override
    {
        auto* job = new QKeychain::DeletePasswordJob(Keychain::serviceName());
        job->setKey(account);
        // The end is reported whether or not the deletion worked; the job's error is not passed
        // on.
        QObject::connect(job, &QKeychain::Job::finished, job, [done = std::move(done)] { done(); });
        job->start();
    }
};

std::mutex lock;
QHash<QString, QByteArray> memory;
std::shared_ptr<SecretBackend> testBackend;

// Returns a shared pointer, so a backend replaced meanwhile lives on while a caller still holds
// it. The real one is created at the first call made without a test backend.
std::shared_ptr<SecretBackend> backend()
{
    std::lock_guard guard(lock);
    if (testBackend) return testBackend;
    static const auto real = std::make_shared<SecretServiceBackend>();
    return real;
}

void keepInMemory(const QString& account, const QByteArray& data)
{
    std::lock_guard guard(lock);
    memory.insert(account, data);
}

void dropFromMemory(const QString& account)
{
    std::lock_guard guard(lock);
    memory.remove(account);
}

// The keychain jobs, one at a time in the order asked (main thread). A job
// gets the call that ends it; an end reported after the queue was reset
// (a backend replaced under it) changes nothing.
using Done = std::function<void()>;
using Job = std::function<void(Done)>;

// At most one job runs at a time, and a running job has already left `waiting`. `epoch` counts the
// resets, so that a job started before a reset can be told from the current ones.
struct JobQueue {
    std::deque<Job> waiting;
    bool running = false;
    quint64 epoch = 0;
    std::vector<std::shared_ptr<QPromise<void>>> settledWaiters;
};

JobQueue& queue()
{
    static JobQueue q;
    return q;
}

void wakeSettledWaiters()
{
    // The list is emptied before the first promise finishes, so a waiter added during the loop
    // goes into the new list and not the one being walked.
    for (const auto& promise : std::exchange(queue().settledWaiters, {})) promise->finish();
}

void runNext()
{
    JobQueue& q = queue();
    if (q.running) return;
    if (q.waiting.empty()) {
        wakeSettledWaiters();
        return;
    }
    Job job = std::move(q.waiting.front());
    q.waiting.pop_front();
    // Set before the job is called, because a backend may report its end at once, from inside the
    // call.
    q.running = true;
    auto ended = std::make_shared<bool>(false);
    job([ended, epoch = q.epoch] {
        JobQueue& now = queue();
        // `ended` makes a second report of the same job harmless: without it, the report would
        // clear `running` while the next job is under way and start a third beside it. The epoch
        // does the same for jobs from before a reset.
        if (*ended || now.epoch != epoch) return;
        *ended = true;
        now.running = false;
        runNext();
    });
}

void enqueue(Job job)
{
    queue().waiting.push_back(std::move(job));
    runNext();
}

// Raising the epoch, say from 0 to 1, makes the running job's later end count for nothing, so
// `running` can be cleared here. Clearing `waiting` destroys the queued jobs and with them the
// promises of unanswered reads, whose futures then end without a result.
void resetQueue()
{
    JobQueue& q = queue();
    ++q.epoch;
    q.waiting.clear();
    q.running = false;
    wakeSettledWaiters();
}

} // namespace

namespace Keychain {

QString serviceName()
{
    // Asked anew for each job, so the organization domain must be set before the first one;
    // otherwise items would be sought under another name. With no domain the result is
    // "app.kavri.auth".
    const QString id = QCoreApplication::organizationDomain().isEmpty() ? QStringLiteral("app.kavri")
                                                                        : QCoreApplication::organizationDomain();
    return id + QStringLiteral(".auth");
}

QCoro::Task<std::optional<QByteArray>> read(const QString& account)
{
    auto promise = std::make_shared<QPromise<std::optional<QByteArray>>>();
    QFuture<std::optional<QByteArray>> answer = promise->future();
    promise->start();
    // The job copies `account`: the reference may be gone by the time its turn comes.
    enqueue([promise, account](Done done) {
        backend()->read(account, [promise, account, done = std::move(done)](std::optional<QByteArray> data) {
            // An answer of "nothing stored" is still one result holding nullopt, which sets it
            // apart from a dropped job, whose future has no result. The memory copy is looked up
            // now, so it reflects the saves queued earlier.
            promise->addResult(data ? data : memoryCopy(account));
            promise->finish();
            done();
        });
    });
    // Dropped unanswered (its backend replaced): nothing was read.
    co_await answer;
    if (answer.resultCount() == 0) co_return std::nullopt;
    co_return answer.result();
}

void save(const QByteArray& data, const QString& account, std::function<bool()> stillWanted)
{
    enqueue([data, account, stillWanted = std::move(stillWanted)](Done done) {
        // An empty `stillWanted` means always wanted; calling an empty std::function would throw.
        const auto wanted = [stillWanted] { return !stillWanted || stillWanted(); };
        if (!wanted()) return done();
        // Held for both steps, so the removal and the write go to the same backend.
        const auto b = backend();
        b->remove(account, [b, data, account, wanted, done = std::move(done)] {
            // Every way out calls `done`; a path without it would leave the queue stuck.
            if (!wanted()) return done();
            b->write(account, data, [data, account, done](int error) {
                if (error != 0) {
                    keepInMemory(account, data);
                    writeStandardErrorLine(
                        QStringLiteral("keychain: write refused (error %1); using memory for this run").arg(error));
                } else {
                    // The stored item is now the newer one. An old memory copy would come back at
                    // the next read that fails.
                    dropFromMemory(account);
                }
                done();
            });
        });
    });
}

void remove(const QString& account)
{
    enqueue([account](Done done) {
        backend()->remove(account, [account, done = std::move(done)] {
            // Dropped in the job's own turn, so the copy an earlier save left after a refused
            // write goes too.
            dropFromMemory(account);
            done();
        });
    });
}

bool isSettled() { return !queue().running && queue().waiting.empty(); }

// Waiters are woken only when the queue runs empty or is reset, so jobs added during the wait are
// waited for as well.
QCoro::Task<void> settled()
{
    if (isSettled()) co_return;
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> ended = promise->future();
    promise->start();
    queue().settledWaiters.push_back(promise);
    co_await ended;
}

std::optional<QByteArray> memoryCopy(const QString& account)
{
    std::lock_guard guard(lock);
    const auto it = memory.constFind(account);
    if (it == memory.constEnd()) return std::nullopt;
    return *it;
}

void setBackendForTesting(std::shared_ptr<SecretBackend> b)
{
    resetQueue();
    // Taken after the reset, as the mutex is not recursive: nothing run under it may call
    // backend() or memoryCopy().
    std::lock_guard guard(lock);
    testBackend = std::move(b);
    memory.clear();
}

} // namespace Keychain
} // namespace kavri::cloud
