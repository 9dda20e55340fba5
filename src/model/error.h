#pragma once

#include <QString>
#include <exception>
#include <string>

namespace kavri {

// Base of every failure the system throws. Each component derives its own
// type under its own name. userMessage() is a finished sentence a person can
// read; detail() carries diagnostics (tool output, paths, reasons) for logs
// only and is never shown. The application catches this type at the top.
class Error : public std::exception {
public:
    const QString& userMessage() const noexcept { return m_userMessage; }
    const QString& detail() const noexcept { return m_detail; }
    // The sentence, then the detail: for logs and test output.
    const char* what() const noexcept override { return m_utf8.c_str(); }

protected:
    explicit Error(QString userMessage, QString detail = {})
        : m_userMessage(std::move(userMessage)),
          m_detail(std::move(detail)),
          m_utf8(
              (m_detail.isEmpty() ? m_userMessage : m_userMessage + QStringLiteral(" (") + m_detail + QLatin1Char(')'))
                  .toStdString())
    {}

private:
    QString m_userMessage;
    QString m_detail;
    std::string m_utf8;
};

// The one form a cancel takes: thrown by long operations whose cancellation
// token fired. Callers that stop on a cancel catch this, never a failure.
class Cancelled : public Error {
public:
    Cancelled() : Error(QStringLiteral("The operation was cancelled.")) {}
    // With the sentence a component gives its own cancel ("Render cancelled.").
    explicit Cancelled(QString userMessage) : Error(std::move(userMessage)) {}
};

} // namespace kavri
