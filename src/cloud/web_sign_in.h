#pragma once

#include "model/error.h"

#include <QString>
#include <QUrl>

#include <optional>

namespace kavri::cloud {

// A failure of the browser sign-in.
class AuthFlowError : public Error {
public:
    enum class Kind { Provider, TokenExchange, Cancelled, StateMismatch, NoCode, NoPendingSignIn, CodeRejected };

    static AuthFlowError provider(QString text);
    static AuthFlowError tokenExchange(QString text);
    static AuthFlowError of(Kind kind); // the cases without text

    Kind kind() const noexcept { return m_kind; }
    const QString& text() const noexcept { return m_text; }
    bool operator==(const AuthFlowError& o) const { return m_kind == o.m_kind && m_text == o.m_text; }

private:
    AuthFlowError(Kind kind, QString text);
    static QString sentenceOf(Kind kind, const QString& text);
    Kind m_kind;
    QString m_text;
};

// Opens an address in the user's browser; the application supplies it.
class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    virtual bool open(const QUrl& url) = 0;
};

// The stateless parts of signing in with a proof key.
namespace WebSignIn {

struct Attempt {
    QString verifier; // 86 base64url characters
    QString state;    // 32 base64url characters
    bool operator==(const Attempt&) const = default;
};

// Unpadded base64url of n bytes from a cryptographic source only; throws
// tokenExchange when none answers.
QString randomURLSafeString(int byteCount);
QString codeChallenge(const QString& verifier);
std::optional<QUrl> signInURL(const QString& challenge, const QString& state);
std::optional<QUrl> webSignOutURL();
bool isAuthCallback(const QUrl& url);
// The code of a callback, or the failure it stands for.
QString code(const QUrl& callback, const QString& expectedState);
std::optional<QString> trimmedCode(const QString& text);

inline const QString clientID = QStringLiteral("7qk2mzw9hx4tr8vn3pd6ycfj5b");

} // namespace WebSignIn
} // namespace kavri::cloud
