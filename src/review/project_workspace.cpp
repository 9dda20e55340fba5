/*
 * Builds the on-disk paths of project folders and creates or deletes those folders. A path nests
 * as store root, "projects", project id, artifact name, and is worked out afresh on each call, so
 * activating another account folder redirects later paths of a workspace without an override. The
 * active folder is process-wide state behind one mutex. Asking for a path creates nothing on disk;
 * that takes create().
 */
#include "review/project_workspace.h"

#include "model/json_coding.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <filesystem>
#include <mutex>
#include <system_error>

namespace kavri {

namespace {

std::mutex& folderLock()
{
    static std::mutex m;
    return m;
}

// Hands out a bare reference, so the caller must hold folderLock() for as long as it uses it.
// Empty means no account folder is active.
std::optional<QString>& activeFolder()
{
    static std::optional<QString> folder;
    return folder;
}

QString appendComponent(const QString& folder, const QString& name)
{
    // Avoids a doubled separator: "/a/" and "/a" both give "/a/b" for the name "b".
    if (folder.endsWith(QLatin1Char('/'))) return folder + name;
    return folder + QLatin1Char('/') + name;
}

} // namespace

ProjectWorkspace::FolderGone::FolderGone(const QString& folder)
    : Error(QStringLiteral("This project\u2019s folder is gone (%1). Kavri can\u2019t save your edits or export "
                           "this project without it.")
                .arg(QDir::toNativeSeparators(folder)),
            folder)
{}

QString ActiveAccountFolder::storeRoot()
{
    {
        // The inner block copies the folder out under the lock and releases it before the fallback
        // lookup, which needs no shared state.
        std::lock_guard lock(folderLock());
        if (activeFolder()) return *activeFolder();
    }
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return data + QStringLiteral("/Kavri/accounts/_none");
}

void ActiveAccountFolder::activate(const QString& folder)
{
    std::lock_guard lock(folderLock());
    activeFolder() = folder;
}

void ActiveAccountFolder::deactivate()
{
    std::lock_guard lock(folderLock());
    activeFolder().reset();
}

QString ProjectWorkspace::root() const
{
    // An override is the root itself: neither the account folder nor "projects" is added.
    if (override) return *override;
    return appendComponent(ActiveAccountFolder::storeRoot(), QStringLiteral("projects"));
}

QString ProjectWorkspace::folder(const QUuid& projectID) const
{
    return appendComponent(root(), json::formatUuid(projectID));
}

QString ProjectWorkspace::artifactPath(const QString& name, const QUuid& projectID) const
{
    return appendComponent(folder(projectID), name);
}

QString ProjectWorkspace::create(const QUuid& projectID) const
{
    const QString path = folder(projectID);
    makeFolder(path);
    return path;
}

void ProjectWorkspace::remove(const QUuid& projectID) const
{
    // Failures are dropped, so the folder may still exist, wholly or in part, after this returns.
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(QFile::encodeName(folder(projectID)).toStdString()), ignored);
}

void ProjectWorkspace::makeFolder(const QString& path)
{
    std::error_code ec;
    const std::filesystem::path p(QFile::encodeName(path).toStdString());
    std::filesystem::create_directories(p, ec);
    // create_directories reports no error for an existing folder, but a file
    // of that name is no folder.
    if (!ec && std::filesystem::is_directory(p, ec)) return;
    // Without an error code here, the exception would carry a success message.
    if (!ec) ec = std::make_error_code(std::errc::not_a_directory);
    throw FolderError(
        QStringLiteral("Cannot create the folder %1: %2").arg(path, QString::fromLocal8Bit(ec.message().c_str())));
}

} // namespace kavri
