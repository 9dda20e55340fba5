#include "media/content_hash.h"

#include "model/stored_file.h"
#include "model/thread_pool.h"

#include "media/process_runner.h"

#include <QCoro/QCoroFuture>
#include <QPromise>
#include <QThreadPool>

#include <openssl/evp.h>

#include <atomic>
#include <cerrno>
#include <exception>
#include <memory>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace kavri {

namespace {

constexpr std::size_t kChunk = 1024 * 1024;

struct CloseOnExit {
    int fd;
    ~CloseOnExit() { ::close(fd); } // an error while closing changes nothing
};

struct DigestContext {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    ~DigestContext() { EVP_MD_CTX_free(ctx); }
};

QThreadPool* hashPool()
{
    static QThreadPool* pool = makeThreadPool(QStringLiteral("kavri-hash"), ProcessRunner::concurrencyLimit());
    return pool;
}

} // namespace

ContentHash::ReadError::ReadError(QString path, int errorNumber)
    : Error(QStringLiteral("Couldn\u2019t read %1: %2")
                .arg(path, errorNumber == EINVAL // what opening anything but a regular file gives
                               ? QStringLiteral("it is not a regular file")
                               : QString::fromStdString(std::generic_category().message(errorNumber)))),
      m_path(std::move(path)), m_errno(errorNumber)
{
}

QString ContentHash::videoIDBlocking(const QString& path, const CancellationToken& cancellation)
{
    cancellation.throwIfCancelled();
    // Only regular files: a FIFO would make the hash wait for a writer that
    // never comes, a device such as /dev/zero would never end.
    const int fd = StoredFile::openRegular(path);
    if (fd < 0) throw ReadError(path, errno);
    CloseOnExit closer{fd};
    cancellation.throwIfCancelled();
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);

    DigestContext digest;
    if (!digest.ctx || EVP_DigestInit_ex(digest.ctx, EVP_sha256(), nullptr) != 1) throw ReadError(path, ENOMEM);

    std::vector<unsigned char> buffer(kChunk);
    for (;;) {
        cancellation.throwIfCancelled();
        // Fill the chunk (short reads happen on pipes and network file
        // systems); the hasher takes whole chunks.
        std::size_t filled = 0;
        bool atEnd = false;
        while (filled < buffer.size()) {
            const ssize_t n = ::read(fd, buffer.data() + filled, buffer.size() - filled);
            if (n > 0) {
                filled += std::size_t(n);
            } else if (n == 0) {
                atEnd = true;
                break;
            } else if (errno != EINTR) {
                throw ReadError(path, errno);
            }
        }
        if (filled > 0) EVP_DigestUpdate(digest.ctx, buffer.data(), filled);
        if (atEnd) break;
    }

    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(digest.ctx, md, &length);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(md), 8).toHex());
}

QCoro::Task<QString> ContentHash::videoID(QString path, CancellationToken cancellation)
{
    struct Result {
        QString id;
        std::exception_ptr error;
    };
    // Settled once, by the work or by the token, whichever comes first: a
    // cancel is answered at once even while the work still waits in the
    // pool's queue or in open() on a stalled file system. The work then ends
    // on its own at its next check of the token.
    struct Outcome {
        QPromise<Result> promise;
        std::atomic<bool> settled = false;

        void settle(Result result)
        {
            if (settled.exchange(true)) return;
            promise.addResult(std::move(result));
            promise.finish();
        }
    };
    const auto outcome = std::make_shared<Outcome>();
    outcome->promise.start();
    QFuture<Result> settledFuture = outcome->promise.future();

    QThreadPool* pool = hashPool();
    pool->start([outcome, path, cancellation] {
        try {
            outcome->settle({videoIDBlocking(path, cancellation), nullptr});
        } catch (...) {
            outcome->settle({{}, std::current_exception()});
        }
    });
    const CancellationCallback onCancel(cancellation, [outcome] {
        outcome->settle({{}, std::make_exception_ptr(Cancelled())});
    });

    const Result result = co_await settledFuture;
    if (result.error) std::rethrow_exception(result.error);
    co_return result.id;
}

} // namespace kavri
