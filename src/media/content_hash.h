#pragma once

#include "model/cancellation.h"
#include "model/error.h"

#include <QCoro/QCoroTask>
#include <QString>

namespace kavri {

// A file's content identifier: the first 8 bytes of the SHA-256 of its bytes
// as 16 lower-case hexadecimal digits. Names, folders and dates do not count.
struct ContentHash {
    ContentHash() = delete;

    // The file could not be opened or read.
    class ReadError : public Error {
    public:
        ReadError(QString path, int errorNumber);
        const QString& path() const noexcept { return m_path; }
        int errorNumber() const noexcept { return m_errno; }

    private:
        QString m_path;
        int m_errno;
    };

    // Hashes on a background thread (at most one per core at a time) and
    // resumes on the awaiting thread. Throws ReadError, or Cancelled when the
    // token fires (checked between chunks).
    static QCoro::Task<QString> videoID(QString path, CancellationToken cancellation = {});

    // The same on the calling thread, for code already on a worker thread.
    static QString videoIDBlocking(const QString& path, const CancellationToken& cancellation = {});
};

} // namespace kavri
