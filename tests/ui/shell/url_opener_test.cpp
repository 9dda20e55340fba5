/*
 * Puts a script named xdg-open in front of the real one and checks what the opener reports for
 * each exit status, and which address the script was given.
 */
#include "ui/shell/platform_seams.h"

#include "support/test_support.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kavri;

// The desktop opener believes xdg-open's exit status, not merely that it
// started: a desktop without a browser is told apart from one that opened
// the page.
TEST(DesktopUrlOpener, ReportsWhetherXdgOpenTookTheAddress)
{
    QTemporaryDir bin;
    ASSERT_TRUE(bin.isValid());
    const QByteArray path = qgetenv("PATH");
    // The folder goes first because the search takes the first match; the old path stays behind it
    // so that other commands are still found.
    qputenv("PATH", QFile::encodeName(bin.path()) + ':' + path);
    const QUrl page(QStringLiteral("http://127.0.0.1:9/login/?app=1&state=a%20b"));
    const struct {
        const char* what;
        int exitCode;
        bool opened;
    } cases[] = {
        {"a browser opened it", 0, true},
        {"no browser to open it", 3, false},
        {"the browser failed", 4, false},
    };
    for (const auto& c : cases) {
        const QString script = bin.filePath(QStringLiteral("xdg-open"));
        // The script saves its first argument before it exits, so the address is recorded for the
        // failing statuses too.
        test::writeFile(script, QStringLiteral("#!/bin/sh\necho \"$1\" >\"%1\"\nexit %2\n")
                                    .arg(bin.filePath(QStringLiteral("asked")))
                                    .arg(c.exitCode)
                                    .toUtf8());
        QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        shell::DesktopUrlOpener opener;
        EXPECT_EQ(opener.open(page), c.opened) << c.what;
        // Compared in encoded form, so "%20" must arrive unchanged; trimming removes the newline
        // echo adds.
        EXPECT_EQ(test::readFile(bin.filePath(QStringLiteral("asked"))).trimmed(), page.toEncoded()) << c.what;
    }
    qputenv("PATH", path);
}
