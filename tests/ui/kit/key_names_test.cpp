/*
 * Checks how key combinations are spelled for the user. One test compares KeyNames::of with a
 * table of expected names; the other reads the sources under src/ui at run time, so that tree must
 * be present where the test runs.
 */
#include "ui/kit/key_names.h"

#include "support/test_support.h"

#include <QDirIterator>
#include <gtest/gtest.h>

namespace kavri {
namespace {

TEST(KeyNames, KeysAreNamedAsThisDesktopNamesThem)
{
    const struct {
        QKeyCombination keys;
        const char* name;
    } cases[] = {
        {Qt::CTRL | Qt::Key_E, "Ctrl+E"},
        {Qt::SHIFT | Qt::Key_Space, "Shift+Space"},
        {Qt::SHIFT | Qt::Key_Return, "Shift+Return"},
        {QKeyCombination(Qt::Key_Alt), "Alt"},
        {QKeyCombination(Qt::Key_Shift), "Shift"},
        {QKeyCombination(Qt::Key_Return), "Return"},
    };
    for (const auto& c : cases) EXPECT_EQ(KeyNames::of(c.keys), QString::fromUtf8(c.name));
}

// Hints written with another desktop's key symbols name keys nobody here
// has: no screen writes them.
TEST(KeyNames, NoScreenWritesAnotherDesktopsKeySymbols)
{
    const QString symbols = QStringLiteral("⌘⌥⇧⌃↩⌫⎋");
    QDirIterator files(QStringLiteral(KAVRI_SOURCE_DIR "/src/ui"), {QStringLiteral("*.cpp"), QStringLiteral("*.h")},
                       QDir::Files, QDirIterator::Subdirectories);
    int read = 0;
    while (files.hasNext()) {
        const QString path = files.next();
        const QString text = QString::fromUtf8(test::readFile(path));
        ++read;
        // Each of these symbols fits in one QChar; one that needed a surrogate pair would be
        // compared half by half here.
        for (const QChar symbol : symbols) EXPECT_FALSE(text.contains(symbol)) << path.toStdString();
    }
    // An empty or wrong folder yields no files and the loop would check nothing, so at least one
    // must have been read.
    EXPECT_GT(read, 0);
}

} // namespace
} // namespace kavri
