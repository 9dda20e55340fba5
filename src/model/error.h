#pragma once

#include <QString>
#include <exception>
#include <string>

namespace kavri {

// Base of every failure the system throws. Each component derives its own
// type whose message() is the finished sentence for the user (or, for
// internal failures such as decoding, a precise description).
class Error : public std::exception {
public:
    explicit Error(QString message) : m_message(std::move(message)), m_utf8(m_message.toStdString()) {}
    const QString& message() const noexcept { return m_message; }
    const char* what() const noexcept override { return m_utf8.c_str(); }

private:
    QString m_message;
    std::string m_utf8;
};

// Thrown by long operations whose cancellation token fired.
class Cancelled : public Error {
public:
    Cancelled() : Error(QStringLiteral("cancelled")) {}
};

} // namespace kavri
