#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace kavri::account {

// What this build links and runs, with the terms of each and where the
// system keeps its licence text.
namespace Acknowledgements {

struct Component {
    QString name;
    QString license;
    QString summary;
    // The full licence text, read anew on every call; none when this system
    // does not carry it.
    std::function<std::optional<QString>()> text;
};

inline const QString kShareRoot = QStringLiteral("/usr/share");
inline const QString kSourceOffer = QStringLiteral("https://kavri.app/source/");
inline const QString kSupportEmail = QStringLiteral("support@kavri.app");

// Kavri first, then every outside component. Texts are read below
// `shareRoot` (tests point it elsewhere).
QList<Component> components(const QString& shareRoot = kShareRoot);
// The first paragraph of the FFmpeg summary.
QString ffmpegLine();
// A file read as UTF-8; none when missing, unreadable or not UTF-8.
std::optional<QString> readText(const QString& path);

} // namespace Acknowledgements

} // namespace kavri::account
