#include "support/crash_report.h"

#include <QCoreApplication>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

// Every test runs with a QCoreApplication so timers, event loops and
// QStandardPaths behave as they do in the application.
int main(int argc, char** argv)
{
    ::testing::InitGoogleMock(&argc, argv);
    kavri::test::reportCrashes();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Kavri"));
    return RUN_ALL_TESTS();
}
