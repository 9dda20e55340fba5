#include "media/content_hash.h"

#include "model/file_descriptor.h"
#include "model/stored_file.h"

#include "media/background_work.h"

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

struct DigestContext {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    ~DigestContext() { EVP_MD_CTX_free(ctx); }
};

} // namespace

ContentHash::ReadError::ReadError(QString path, int errorNumber)
    : Error(
        QStringLiteral("Kavri couldn\u2019t read this file."),
        QStringLiteral("%1: %2").arg(path, errorNumber == EINVAL // what opening anything but a regular file gives
                                               ? QStringLiteral("it is not a regular file")
                                               : QString::fromStdString(std::generic_category().message(errorNumber)))),
      m_path(std::move(path)),
      m_errno(errorNumber)
{}

QString ContentHash::videoIDBlocking(const QString& path, const CancellationToken& cancellation)
{
    cancellation.throwIfCancelled();
    // Only regular files: a FIFO would make the hash wait for a writer that
    // never comes, a device such as /dev/zero would never end.
    const FileDescriptor file(StoredFile::openRegular(path));
    if (!file.valid()) throw ReadError(path, errno);
    const int fd = file.get();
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
    // Named first: g++ 12 destroys temporaries of a co_await expression twice.
    auto hashing = BackgroundWork::run(BackgroundWork::Pool::files, cancellation,
                                       [path, cancellation] { return videoIDBlocking(path, cancellation); });
    co_return co_await std::move(hashing);
}

} // namespace kavri
