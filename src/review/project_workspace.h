#pragma once

#include "model/error.h"

#include <QString>
#include <QUuid>

#include <optional>

namespace kavri {

// The storage folder of the signed-in account. The account storage activates
// a folder on sign-in and on every switch; everything below reads it anew on
// each call, under a lock, from any thread. While no account is active it is
// "<application data>/Kavri/accounts/_none".
class ActiveAccountFolder {
public:
    ActiveAccountFolder() = delete;

    static QString storeRoot();
    static void activate(const QString& folder);
    static void deactivate();
};

// Where a project's folder and its files lie. A plain value, copied freely:
// the root is computed on every call, so after an account switch every later
// path points into the new account's folder.
//
// Paths are plain file-system paths.
struct ProjectWorkspace {
    // A folder creation failed; the detail names the folder and the reason.
    class FolderError : public Error {
    public:
        explicit FolderError(const QString& detail)
            : Error(QStringLiteral("Kavri couldn\u2019t create a folder for this project."), detail)
        {}
    };

    // The project's folder was removed on disk while the project is still
    // listed; nothing makes it again piecemeal.
    class FolderGone : public Error {
    public:
        explicit FolderGone(const QString& folder);
    };

    // When present, the projects root itself (nothing is appended). Absent in
    // the application, where the root follows the active account.
    std::optional<QString> override;

    bool operator==(const ProjectWorkspace&) const = default;

    // The projects root: `override`, or the account folder + "/projects".
    QString root() const;

    // The project's folder: root + "/" + the upper-case identifier.
    QString folder(const QUuid& projectID) const;

    // The path of a named file of the project. Creates and checks nothing.
    QString artifactPath(const QString& name, const QUuid& projectID) const;

    // Creates the project's folder with any missing parents and returns its
    // path. An existing folder is fine; any other failure throws Error.
    QString create(const QUuid& projectID) const;

    // Removes the project's folder with everything in it. Every failure,
    // a missing folder included, is ignored.
    void remove(const QUuid& projectID) const;

    // Creates `path` as a folder with any missing parents; throws Error.
    static void makeFolder(const QString& path);
};

} // namespace kavri
