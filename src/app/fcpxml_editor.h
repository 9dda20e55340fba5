#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace kavri::app {

// An application of the desktop, as its desktop entry describes it.
struct DesktopApplication {
    QString name;      // the entry's Name
    QString entryPath; // the .desktop file
    QStringList categories;
    QString exec; // the entry's Exec line, field codes and all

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
    // Starts `app` on the local file `path`; false when it could not start.
    virtual bool launch(const DesktopApplication& app, const QString& path) = 0;
};

// The desktop's own answer: `xdg-mime query default` for the FCPXML type,
// and that desktop entry read from the XDG data folders. Looked up once.
class XdgFcpxmlEditor : public FcpxmlEditor {
public:
    // `xdgMime`: the program asked (tests give a fake one).
    explicit XdgFcpxmlEditor(QString xdgMime = QStringLiteral("xdg-mime"));

    std::optional<DesktopApplication> application() override;
    bool launch(const DesktopApplication& app, const QString& path) override;

    // The type the desktop gives an ".fcpxml" file: its own when it knows
    // one, else the XML type the content has.
    static QString mimeType();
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
    bool m_looked = false;
    std::optional<DesktopApplication> m_found;
};

} // namespace kavri::app
