#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QString>
#include <ostream>

// Shared helpers for tests.
namespace kavri::test {

// Parses JSON text, failing the current test when it does not parse.
QJsonValue parseJson(const QByteArray& bytes);

// The folder with the repository's sources (for checked-in fixtures).
QString sourceDir();

// The shared folder that sits beside the repository (holds the FCPXML DTD).
QString sharedDir();

// A per-build folder for fixtures generated at test time.
QString testDataDir();

} // namespace kavri::test

// Readable gtest output for Qt strings.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QByteArray& b, std::ostream* os) { *os << '"' << b.toStdString() << '"'; }
QT_END_NAMESPACE
