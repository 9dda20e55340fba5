#pragma once

#include <QIcon>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace kavri::DesktopFiles {

// Shows a local file selected in the desktop's file manager (the
// FileManager1 service on the session bus), else opens its folder.
// Anything but a local file is left alone.
void reveal(const QUrl& file);

// The icon of the application the desktop opens FCPXML documents with;
// none when no application is registered for them. Looked up once.
std::optional<QIcon> fcpxmlHandlerIcon();

// The desktop entry named as the default for `mimeType` by the first of the
// mimeapps.list files (in order of precedence) that names one.
std::optional<QString> defaultHandler(const QString& mimeType, const QStringList& mimeappsLists);
// The Icon key of a desktop entry file; none without one.
std::optional<QString> desktopEntryIcon(const QString& desktopFile);

} // namespace kavri::DesktopFiles
