/*
 * Checks the lookups in desktop configuration files against small files written to a temporary
 * folder, so the desktop the tests run on has no say. One lookup goes through lists in order for a
 * type's handler, the other reads one entry's icon. Both answer nullopt when there is nothing to
 * find, a missing file included.
 */
#include "ui/review/screen/desktop_files.h"

#include "support/test_support.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kavri;
using namespace kavri::test;

TEST(DesktopFiles, TheDefaultHandlerComesFromTheFirstListThatNamesOne)
{
    QTemporaryDir dir;
    const QString user = dir.filePath(s("user.list"));
    const QString system = dir.filePath(s("system.list"));
    writeFile(user, "[Added Associations]\napplication/x-fcpxml=added.desktop;\n"
                    "[Default Applications]\ntext/plain=editor.desktop\n");
    // The spaces around the equals sign are dropped, and of several handlers the first is taken,
    // so this reads as cutter.desktop.
    writeFile(system, "[Default Applications]\napplication/x-fcpxml = cutter.desktop;other.desktop;\n");
    const struct {
        const char* what;
        const char* mime;
        QStringList lists;
        std::optional<QString> handler;
    } cases[] = {
        {"named by the second list", "application/x-fcpxml", {user, system}, s("cutter.desktop")},
        {"added associations are no default", "application/x-fcpxml", {user}, std::nullopt},
        {"the first list wins", "text/plain", {user, system}, s("editor.desktop")},
        {"missing lists are skipped", "text/plain", {dir.filePath(s("none.list")), user}, s("editor.desktop")},
        {"unknown type", "video/mp4", {user, system}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(DesktopFiles::defaultHandler(s(c.mime), c.lists), c.handler);
    }
}

TEST(DesktopFiles, TheIconOfADesktopEntry)
{
    QTemporaryDir dir;
    const QString named = dir.filePath(s("named.desktop"));
    const QString empty = dir.filePath(s("empty.desktop"));
    const QString other = dir.filePath(s("other.desktop"));
    // The second Icon belongs to another group and must not replace the first.
    writeFile(named, "[Desktop Entry]\nName=Cutter\nIcon=cutter\n[Desktop Action new]\nIcon=ignored\n");
    // A key without a value counts as no icon, not as an empty name.
    writeFile(empty, "[Desktop Entry]\nIcon=\n");
    writeFile(other, "[Desktop Action new]\nIcon=ignored\n");
    EXPECT_EQ(DesktopFiles::desktopEntryIcon(named), s("cutter"));
    EXPECT_EQ(DesktopFiles::desktopEntryIcon(empty), std::nullopt);
    EXPECT_EQ(DesktopFiles::desktopEntryIcon(other), std::nullopt);
    EXPECT_EQ(DesktopFiles::desktopEntryIcon(dir.filePath(s("missing.desktop"))), std::nullopt);
}
