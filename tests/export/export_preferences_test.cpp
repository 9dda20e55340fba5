#include "export/export_preferences.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kavri;

// The settings live in an INI file, where a Boolean comes back as text; the
// texts must read as what was stored.
TEST(ExportPreferences, IncludeRestorableCuts)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("kavri.conf"));
    const auto readBack = [&] {
        const QSettings settings(path, QSettings::IniFormat);
        return ExportPreferences::includeRestorableCuts(settings);
    };
    const auto store = [&](const QVariant& v) {
        QSettings settings(path, QSettings::IniFormat);
        settings.setValue(ExportPreferences::includeRestorableCutsKey, v);
    };

    EXPECT_TRUE(readBack()); // nothing stored

    const struct Case {
        QVariant stored;
        bool expected;
    } cases[] = {
        {false, false},
        {true, true},
        {QStringLiteral("false"), false},
        {QStringLiteral("FALSE"), false},
        {QStringLiteral("maybe"), true}, // text that is no Boolean: the default
        {QStringLiteral(""), true},
        {7, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored.toString().toStdString());
        store(c.stored);
        EXPECT_EQ(readBack(), c.expected);
        // A settings object that still holds the typed value agrees.
        QSettings live(path, QSettings::IniFormat);
        live.setValue(ExportPreferences::includeRestorableCutsKey, c.stored);
        EXPECT_EQ(ExportPreferences::includeRestorableCuts(live), c.expected);
    }
}
