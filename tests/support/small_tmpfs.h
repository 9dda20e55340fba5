#pragma once

#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace kavri::test {

// A small memory file system mounted for one test, to see what a full or a
// read-only folder does to a write (tests run as root here). Unmounted when
// it goes. Where mounting is not allowed, isMounted() is false and reason()
// says why: the test skips, since no package can grant it.
class SmallTmpfs {
public:
    enum class Access { writable, readOnly };

    SmallTmpfs(qint64 bytes, Access access);
    ~SmallTmpfs();
    SmallTmpfs(const SmallTmpfs&) = delete;
    SmallTmpfs& operator=(const SmallTmpfs&) = delete;

    bool isMounted() const { return m_mounted; }
    QString reason() const { return m_reason; }
    // The mount point.
    QString path() const { return m_dir.path(); }
    // Leaves no room: a file "filler" takes every byte there is.
    void fill() const;

private:
    QTemporaryDir m_dir;
    bool m_mounted = false;
    QString m_reason;
};

} // namespace kavri::test

// Skips the test when the file system cannot be mounted here.
#define KAVRI_REQUIRE_MOUNTED(fs)                                                                                      \
    do {                                                                                                               \
        if (!(fs).isMounted()) GTEST_SKIP() << "cannot mount a small tmpfs: " << qPrintable((fs).reason());            \
    } while (false)
