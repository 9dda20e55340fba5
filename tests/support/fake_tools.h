#pragma once

#include "support/async_test.h"

#include "media/background_work.h"
#include "media/process_runner.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <exception>
#include <optional>

// Fake tools (small shell scripts) in a private temporary folder, and scoped
// changes to the process environment and resources folder, for the tests of
// tool lookup, tool runs and the models that start tools.
namespace kavri::test {

class FakeTools {
public:
    FakeTools() { EXPECT_TRUE(m_dir.isValid()); }

    QString root() const { return m_dir.path(); }

    // <root>/<relative>, created.
    QString folder(const QString& relative) const
    {
        const QString path = m_dir.path() + QLatin1Char('/') + relative;
        QDir().mkpath(path);
        return path;
    }

    // Writes a /bin/sh script `name` into `folder`; returns its path.
    static QString script(const QString& folder, const QString& name, const QByteArray& body, bool executable = true)
    {
        QDir().mkpath(folder);
        const QString path = folder + QLatin1Char('/') + name;
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
        f.write("#!/bin/sh\n" + body + "\n");
        f.close();
        auto perms = QFile::ReadOwner | QFile::WriteOwner;
        if (executable) perms |= QFile::ExeOwner;
        f.setPermissions(perms);
        return path;
    }

    static void write(const QString& path, const QByteArray& contents)
    {
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
        f.write(contents);
    }

    static QByteArray read(const QString& path)
    {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) return {};
        return f.readAll();
    }

    // A fake yt-dlp for downloads: records its arguments one per line in
    // `argsFile`, finds the output template after "-o", undoes the "%%"
    // escape and runs `body` with $dest set.
    static QString downloader(const QString& folder, const QString& argsFile, const QByteArray& body)
    {
        const QByteArray text = QStringLiteral("printf '%s\\n' \"$@\" > '%1'\n").arg(argsFile).toUtf8()
                                + "out=''; prev=''\n"
                                  "for a in \"$@\"; do [ \"$prev\" = -o ] && out=\"$a\"; prev=\"$a\"; done\n"
                                  "dest=$(printf '%s' \"$out\" | sed 's/%%/%/g')\n"
                                + body;
        return script(folder, QStringLiteral("yt-dlp"), text);
    }

private:
    QTemporaryDir m_dir;
};

// Whether a process is still running (a zombie counts as gone).
inline bool alive(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return false;
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    return close >= 0 && text.size() > close + 2 && text.at(close + 2) != 'Z';
}

// Waits until every tool run handed to the background threads has ended. A
// run answers a cancel at once while its thread may still be on the way to
// the launch; once the threads are idle, whatever was launched has ended and
// was reaped, so its traces are on disk.
inline void waitUntilNoToolRuns() { BackgroundWork::pool(BackgroundWork::Pool::processes)->waitForDone(); }

// Sets (or with nullopt, unsets) an environment variable until destroyed.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<QByteArray> value) : m_name(name)
    {
        if (qEnvironmentVariableIsSet(name)) m_old = qgetenv(name);
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }
    ~ScopedEnv()
    {
        if (m_old)
            qputenv(m_name, *m_old);
        else
            qunsetenv(m_name);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* m_name;
    std::optional<QByteArray> m_old;
};

// Points the application's resources folder at `folder` (an empty string:
// no resources folder) until destroyed.
class ScopedResources {
public:
    explicit ScopedResources(const QString& folder) { BundledTools::setResourcesDirectoryOverride(folder); }
    ~ScopedResources() { BundledTools::setResourcesDirectoryOverride(std::nullopt); }
    ScopedResources(const ScopedResources&) = delete;
    ScopedResources& operator=(const ScopedResources&) = delete;
};

// Replaces the folders searched after PATH (an empty list: none) until
// destroyed, so a tool installed on this machine is not found.
class ScopedStandardDirectories {
public:
    explicit ScopedStandardDirectories(const QStringList& folders)
    {
        ProcessRunner::setStandardExtraDirectoriesOverride(folders);
    }
    ~ScopedStandardDirectories() { ProcessRunner::setStandardExtraDirectoriesOverride(std::nullopt); }
    ScopedStandardDirectories(const ScopedStandardDirectories&) = delete;
    ScopedStandardDirectories& operator=(const ScopedStandardDirectories&) = delete;
};

} // namespace kavri::test
