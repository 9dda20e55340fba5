#include "media/content_hash.h"

#include "model/thread_pool.h"

#include "media/process_runner.h"

#include <QCoro/QCoroFuture>
#include <QFile>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <openssl/evp.h>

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
                .arg(path, QString::fromStdString(std::generic_category().message(errorNumber)))),
      m_path(std::move(path)), m_errno(errorNumber)
{
}

QString ContentHash::videoIDBlocking(const QString& path, const CancellationToken& cancellation)
{
    cancellation.throwIfCancelled();
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw ReadError(path, errno);
    CloseOnExit closer{fd};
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
    // Named first: g++ 12 destroys temporaries of a co_await expression twice.
    QFuture<Result> future = QtConcurrent::run(hashPool(), [path, cancellation]() -> Result {
        try {
            return {videoIDBlocking(path, cancellation), nullptr};
        } catch (...) {
            return {{}, std::current_exception()};
        }
    });
    const Result result = co_await future;
    if (result.error) std::rethrow_exception(result.error);
    co_return result.id;
}

} // namespace kavri
