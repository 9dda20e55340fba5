#pragma once

#include "model/error.h"
#include "model/file_descriptor.h"

#include <QByteArrayView>
#include <QFileDevice>
#include <QString>

#include <memory>
#include <optional>
#include <span>

class QFile;

namespace kavri {

// A file could not be written; the detail names it and the reason. An
// earlier file at that place is left as it was.
class FileWriteError : public Error {
public:
    explicit FileWriteError(const QString& detail)
        : Error(QStringLiteral("Kavri couldn\u2019t save one of its files."), detail)
    {}
    // Writing `path` failed with `errorNumber`: a full disk or a folder that
    // cannot be written to is named in the sentence.
    FileWriteError(const QString& path, int errorNumber);
    // The system's error number, when the failure had one; else 0.
    int errorNumber() const noexcept { return m_errorNumber; }

private:
    int m_errorNumber = 0;
};

// One file written whole or not at all, by us or by a tool given its
// temporary name. It is written beside `path` under a short hidden name of
// its own (".kavri-<16 hex>.part", which fits in a folder whatever the
// file's own name) and renamed onto `path` by commit(); destroyed before
// that, it removes the temporary. The temporary is locked while it lives: one
// nobody holds was left by a process that ended mid-write, and the next write
// into the folder removes it. The folder must exist. With `permissions`
// (owner-only for secrets), the file has them before its first byte is
// written; otherwise an earlier file's are kept. A link at `path` is itself
// replaced, never written through. Throws FileWriteError. Blocking.
class AtomicFile {
public:
    explicit AtomicFile(QString path, std::optional<QFileDevice::Permissions> permissions = std::nullopt);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    const QString& path() const noexcept { return m_path; }
    // Where the bytes go until commit(), for a tool that writes by name.
    const QString& temporaryPath() const noexcept { return m_temporary; }
    // Writes into the temporary; open until commit().
    QFile& device();

    // Puts the temporary in place of the file; the bytes are on disk first,
    // as far as the file system allows.
    void commit();
    // The same, under another name in the same folder: for a file whose name
    // is known only once its bytes are (a downloaded document naming itself).
    void commit(const QString& path);

private:
    QString m_path;
    QString m_temporary;
    FileDescriptor m_fd;
    std::unique_ptr<QFile> m_device;
    bool m_committed = false;
};

// Replaces the file at `path` with `bytes` through an AtomicFile.
void writeAtomically(const QString& path, QByteArrayView bytes,
                     std::optional<QFileDevice::Permissions> permissions = std::nullopt);

// The same for bytes given in pieces, written one after another.
void writeAtomically(const QString& path, std::span<const QByteArrayView> pieces,
                     std::optional<QFileDevice::Permissions> permissions = std::nullopt);

} // namespace kavri
