#include "cloud/web_sign_in.h"

#include "cloud/backend_config.h"

#include <QCryptographicHash>
#include <QUrlQuery>

#include <openssl/rand.h>
#include <sys/random.h>

namespace kavri::cloud {

AuthFlowError::AuthFlowError(Kind kind, QString text)
    : Error(sentenceOf(kind, text)), m_kind(kind), m_text(std::move(text))
{}

AuthFlowError AuthFlowError::provider(QString text) { return AuthFlowError(Kind::Provider, std::move(text)); }
AuthFlowError AuthFlowError::tokenExchange(QString text) { return AuthFlowError(Kind::TokenExchange, std::move(text)); }
AuthFlowError AuthFlowError::of(Kind kind) { return AuthFlowError(kind, QString()); }

QString AuthFlowError::sentenceOf(Kind kind, const QString& text)
{
    switch (kind) {
    case Kind::Provider:
        return text;
    case Kind::TokenExchange:
        return QStringLiteral("Could not finish signing in: ") + text;
    case Kind::Cancelled:
        return QStringLiteral("Sign-in cancelled.");
    case Kind::StateMismatch:
        return QStringLiteral("Sign-in could not be verified. Please try again.");
    case Kind::NoCode:
        return QStringLiteral("The website did not return a sign-in code.");
    case Kind::NoPendingSignIn:
        return QStringLiteral("Start signing in first, then paste the code.");
    case Kind::CodeRejected:
        return QStringLiteral("That sign-in code is no longer valid.");
    }
    return text;
}

namespace WebSignIn {

namespace {

QString base64Url(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

bool fillRandom(QByteArray& bytes)
{
    auto* p = reinterpret_cast<unsigned char*>(bytes.data());
    if (RAND_bytes(p, int(bytes.size())) == 1) return true;
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = getrandom(p + done, size_t(bytes.size() - done), 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += n;
    }
    return true;
}

// The website's text reaches logs and sentences: one line, bounded, with no
// controls and no format characters (a direction override would turn the
// rest of a log line around).
QString sanitizedDescription(const QString& text)
{
    QString out;
    for (const char32_t c : text.toUcs4()) {
        const QChar::Category category = QChar::category(c);
        if (category == QChar::Other_Control || category == QChar::Other_Format || c == QChar::LineSeparator
            || c == QChar::ParagraphSeparator)
            continue;
        out += QString::fromUcs4(&c, 1);
    }
    return out.left(200);
}

} // namespace

QString randomURLSafeString(int byteCount)
{
    QByteArray bytes(byteCount, Qt::Uninitialized);
    if (!fillRandom(bytes)) throw AuthFlowError::tokenExchange(QStringLiteral("Could not build the sign-in URL."));
    return base64Url(bytes);
}

QString codeChallenge(const QString& verifier)
{
    return base64Url(QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256));
}

std::optional<QUrl> signInURL(const QString& challenge, const QString& state)
{
    QUrl url = BackendConfig::websiteURL();
    if (!url.isValid()) return std::nullopt;
    QString path = url.path();
    if (path.endsWith(QLatin1Char('/'))) path.chop(1);
    url.setPath(path + QStringLiteral("/login/"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("app"), QStringLiteral("1"));
    query.addQueryItem(QStringLiteral("challenge"), challenge);
    query.addQueryItem(QStringLiteral("state"), state);
    url.setQuery(query);
    url.setFragment(QString());
    if (!url.isValid()) return std::nullopt;
    return url;
}

std::optional<QUrl> webSignOutURL()
{
    QUrl url = BackendConfig::authDomain();
    QString path = url.path();
    if (!path.endsWith(QLatin1Char('/'))) path += QLatin1Char('/');
    url.setPath(path + QStringLiteral("logout"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("client_id"), clientID);
    query.addQueryItem(QStringLiteral("logout_uri"), BackendConfig::signedOutPage().toString());
    url.setQuery(query);
    if (!url.isValid()) return std::nullopt;
    return url;
}

bool isAuthCallback(const QUrl& url)
{
    return url.scheme().toLower() == QLatin1String("kavri")
           && url.host(QUrl::FullyEncoded).toLower() == QLatin1String("auth")
           && url.path(QUrl::FullyEncoded) == QLatin1String("/callback");
}

QString code(const QUrl& callback, const QString& expectedState)
{
    const QUrlQuery query(callback);
    const auto value = [&](const QString& name) -> std::optional<QString> {
        for (const auto& [key, v] : query.queryItems(QUrl::FullyDecoded))
            if (key == name) return v;
        return std::nullopt;
    };
    if (const auto error = value(QStringLiteral("error")); error && !error->isEmpty()) {
        const auto description = value(QStringLiteral("error_description"));
        QString message = description ? QString(*description).replace(QLatin1Char('+'), QLatin1Char(' ')) : *error;
        throw AuthFlowError::provider(sanitizedDescription(message));
    }
    const auto state = value(QStringLiteral("state"));
    if (!state || *state != expectedState) throw AuthFlowError::of(AuthFlowError::Kind::StateMismatch);
    const auto c = trimmedCode(value(QStringLiteral("code")).value_or(QString()));
    if (!c) throw AuthFlowError::of(AuthFlowError::Kind::NoCode);
    return *c;
}

std::optional<QString> trimmedCode(const QString& text)
{
    const QString t = text.trimmed();
    if (t.isEmpty()) return std::nullopt;
    return t;
}

} // namespace WebSignIn
} // namespace kavri::cloud
