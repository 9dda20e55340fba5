#pragma once

#include "model/error.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace kavri::cloud {

// The one failure of every call to the cloud service. The base carries the
// finished sentence for the user; the fields stay here for callers that
// react to the case.
class APIError : public Error {
public:
    enum class Kind {
        UpdateRequired,
        InsufficientMinutes,
        TooManyJobs,
        Unauthorized,
        UserNotConfirmed,
        NotFound,
        Conflict,
        PayloadTooLarge,
        BadRequest,
        Server,
        Transport,
        Decoding,
        InsecureConnection,
    };

    static APIError updateRequired(QString minVersion, QString updateURL, QString message);
    static APIError insufficientMinutes(qint64 needed, qint64 available, QString message);
    static APIError tooManyJobs(std::optional<qint64> activeJobs, std::optional<qint64> maxJobs, QString message);
    static APIError unauthorized(QString message);
    // Unauthorized because the account the call was made for is no longer
    // the one signed in (signed out, or replaced by any sign-in, the same
    // user's included): no refusal of the account signed in now.
    static APIError accountGone();
    static APIError userNotConfirmed(QString message);
    static APIError notFound(QString message);
    static APIError conflict(QString message, std::optional<QString> status);
    static APIError payloadTooLarge(QString message);
    static APIError badRequest(QString message);
    static APIError server(int status, QString code, QString message);
    static APIError transport(QString text);
    // A transport failure in which the service's answer came whole by its own
    // framing and still cannot be used as it came (a content coding not asked
    // for, a document that is not JSON): unlike an answer cut on the way or a
    // service out of reach, it says something of what the service holds.
    // Its sentence is that of an unexpected answer; a result document is
    // fetched again all the same. An API record's answer of this kind is a
    // decoding failure instead (APIClient).
    static APIError unusableAnswer(QString text);
    static APIError decoding(QString text);
    static APIError insecureConnection(QString reason);

    Kind kind() const noexcept { return m_f.kind; }
    // The service's message, or the text of transport, decoding and
    // insecure-connection failures.
    const QString& text() const noexcept { return m_f.text; }
    const QString& minVersion() const noexcept { return m_f.minVersion; }
    const QString& updateURL() const noexcept { return m_f.updateURL; }
    qint64 needed() const noexcept { return m_f.needed; }
    qint64 available() const noexcept { return m_f.available; }
    std::optional<qint64> activeJobs() const noexcept { return m_f.activeJobs; }
    std::optional<qint64> maxJobs() const noexcept { return m_f.maxJobs; }
    const std::optional<QString>& conflictStatus() const noexcept { return m_f.conflictStatus; }
    int status() const noexcept { return m_f.status; }
    const QString& code() const noexcept { return m_f.code; }
    bool isUnusableAnswer() const noexcept { return m_f.kind == Kind::Transport && m_f.unusable; }
    bool isForGoneAccount() const noexcept { return m_f.kind == Kind::Unauthorized && m_f.accountGone; }

    // The sentence for the user (also what the base carries).
    QString sentence() const { return sentenceOf(m_f); }

    bool operator==(const APIError& other) const { return m_f == other.m_f; }

    // The case an error answer stands for: its code decides, else its status.
    static APIError fromAnswer(int status, const QByteArray& body);
    // The message text of an error body: "Request failed" when empty or not
    // UTF-8, else its first 500 characters.
    static QString bodyText(const QByteArray& body);

private:
    struct Fields {
        Kind kind = Kind::Server;
        QString text;
        QString minVersion;
        QString updateURL;
        qint64 needed = 0;
        qint64 available = 0;
        std::optional<qint64> activeJobs;
        std::optional<qint64> maxJobs;
        std::optional<QString> conflictStatus;
        int status = 0;
        QString code;
        bool unusable = false;
        bool accountGone = false;
        bool operator==(const Fields&) const = default;
    };
    explicit APIError(Fields f);
    static QString sentenceOf(const Fields& f);

    Fields m_f;
};

} // namespace kavri::cloud
