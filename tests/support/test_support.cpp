#include "support/test_support.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonParseError>
#include <gtest/gtest.h>

namespace kavri::test {

QJsonValue parseJson(const QByteArray& bytes)
{
    QJsonParseError err{};
    // Wrap so scalars parse too.
    const auto doc = QJsonDocument::fromJson("[" + bytes + "]", &err);
    EXPECT_EQ(err.error, QJsonParseError::NoError) << err.errorString().toStdString() << "\n"
                                                   << bytes.toStdString();
    return doc.array().isEmpty() ? QJsonValue() : doc.array().first();
}

QString sourceDir() { return QStringLiteral(KAVRI_SOURCE_DIR); }

QString sharedDir()
{
    const QByteArray env = qgetenv("KAVRI_SHARED_DIR");
    if (!env.isEmpty()) return QDir::cleanPath(QString::fromLocal8Bit(env));
    return QDir::cleanPath(sourceDir() + QStringLiteral("/../shared"));
}

QString testDataDir()
{
    QByteArray env = qgetenv("KAVRI_TEST_DATA");
    QString dir = env.isEmpty() ? QDir::tempPath() + QStringLiteral("/kavri-testdata") : QString::fromLocal8Bit(env);
    QDir().mkpath(dir);
    return dir;
}

} // namespace kavri::test
