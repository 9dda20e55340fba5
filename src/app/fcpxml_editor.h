#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

namespace kavri::app {

// An application of the desktop, as its desktop entry describes it.
struct DesktopApplication {
    QString name;      // the entry's Name
    QString entryPath; // the .desktop file
    QStringList categories;
    QString exec;          // the entry's Exec line, field codes and all
    QStringList mimeTypes; // the types the entry registers for

    bool operator==(const DesktopApplication&) const = default;
};

// The application the desktop opens FCPXML documents with, and its launch.
// The screens offer "Open in …" only when there is one.
class FcpxmlEditor {
public:
    virtual ~FcpxmlEditor() = default;
    // None when the desktop has no application for the type, or only a
    // browser or a text viewer, which cannot edit a timeline.
    virtual std::optional<DesktopApplication> application() = 0;
    // Starts `app` on the local file `path`; false when it could not start
    // or ended in failure at once.
    virtual QCoro::Task<bool> launch(DesktopApplication app, QString path) = 0;
};

// The desktop's own answer: `xdg-mime query default` for the FCPXML type,
// and that desktop entry read from the XDG data folders, when the entry
// registers for the type or the user chose it for the type. Looked up once.
class XdgFcpxmlEditor : public FcpxmlEditor {
public:
    // How long a started editor is watched for a failing exit.
    static constexpr std::chrono::milliseconds kStartWatch{1500};

    // `xdgMime`: the program asked (tests give a fake one).
    explicit XdgFcpxmlEditor(QString xdgMime = QStringLiteral("xdg-mime"),
                             std::chrono::milliseconds startWatch = kStartWatch);

    std::optional<DesktopApplication> application() override;
    // Started in a session of its own, so it outlives Kavri; an editor that
    // exits with a failure within the watch did not start.
    QCoro::Task<bool> launch(DesktopApplication app, QString path) override;

    // The type of an ".fcpxml" file: the one our installed MIME package
    // registers, unless the desktop knows another of its own.
    static QString mimeType();
    // The user named `desktopID` for `type` in a mimeapps.list.
    static bool chosenByUser(const QString& type, const QString& desktopID);
    // The entry with this desktop file ID in the applications folders of the
    // XDG data folders (data home first); none when absent, hidden or
    // without a Name and an Exec.
    static std::optional<DesktopApplication> findEntry(const QString& desktopID);
    static std::optional<DesktopApplication> readEntry(const QString& path);
    // Not a web browser, a text editor or a viewer.
    static bool canEditTimelines(const DesktopApplication& app);
    // The program and its arguments for opening `path`; none when the Exec
    // line cannot be read.
    static std::optional<QStringList> command(const DesktopApplication& app, const QString& path);

private:
    QString m_xdgMime;
    std::chrono::milliseconds m_startWatch;
    bool m_looked = false;
    std::optional<DesktopApplication> m_found;
};

} // namespace kavri::app
