#include "ui/kit/accessibility.h"
#include "ui/kit/motion.h"
#include "ui/kit/theme.h"

#include <QApplication>
#include <QFont>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

// The main of the accessibility bus test: the real X platform, whose
// accessibility bridge is what a screen reader listens to (the offscreen
// one has none), with the widget tests' font and no animations.
int main(int argc, char** argv)
{
    ::testing::InitGoogleMock(&argc, argv);
    qputenv("QT_QPA_PLATFORM", "xcb");
    qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Kavri"));
    kavri::Theme::applyDarkAppearance(app);
    kavri::Motion::setEnabled(false);
    kavri::Accessibility::install();
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(13);
    QApplication::setFont(font);
    return RUN_ALL_TESTS();
}
