#include "support/crash_report.h"
#include "ui/kit/accessibility.h"
#include "ui/kit/motion.h"
#include "ui/kit/theme.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>

// The main of every widget test: offscreen, one device pixel per pixel, the
// DejaVu fonts and no animations, so that screenshots come out the same on
// every machine.
int main(int argc, char** argv)
{
    ::testing::InitGoogleMock(&argc, argv);
    kavri::test::reportCrashes();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    qputenv("QT_SCALE_FACTOR", "1");
    qunsetenv("QT_SCREEN_SCALE_FACTORS");
    qunsetenv("QT_FONT_DPI");
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Kavri"));
    kavri::Theme::applyDarkAppearance(app);
    kavri::Motion::setEnabled(false);
    kavri::Accessibility::install();
    // A steady caret: a blinking one would show in some grabs and not others.
    QApplication::setCursorFlashTime(0);

    const QString family = QStringLiteral("DejaVu Sans");
    if (!QFontDatabase::families().contains(family)) {
        std::fprintf(stderr, "widget tests need the DejaVu fonts (Debian fonts-dejavu-core)\n");
        return 1;
    }
    QFont font(family);
    font.setPixelSize(13);
    font.setHintingPreference(QFont::PreferNoHinting);
    QApplication::setFont(font);
    return RUN_ALL_TESTS();
}
