/*
 * Decides which addresses the client talks to and opens, and how it states its version.
 * Environment overrides pass through trimNarrow and the address checks, and a refused one gives
 * way to the built-in address. The website address then steers the sign-in, signed-out and
 * download pages, which follow it only when its host is loopback. normalizeVersion brings version
 * text to three numbers plus any suffix.
 */
#include "cloud/backend_config.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QStringList>

#include <charconv>

#ifndef KAVRI_API_DEFAULT_URL
#define KAVRI_API_DEFAULT_URL "https://api.kavri.app/v1"
#endif
#ifndef KAVRI_WEBSITE_DEFAULT_URL
#define KAVRI_WEBSITE_DEFAULT_URL "https://kavri.app"
#endif
#ifndef KAVRI_AUTH_DEFAULT_URL
#define KAVRI_AUTH_DEFAULT_URL "https://auth.kavri.app"
#endif

namespace kavri::cloud::BackendConfig {

namespace {

// Spaces, tabs and the other Unicode space separators; never line breaks.
bool isNarrowSpace(QChar c) { return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space; }

// Line breaks stay, so a version of 1.2.3 followed by a newline is not cleaned up here and
// normalizeVersion falls back to 1.0.0.
QString trimNarrow(const QString& text)
{
    qsizetype begin = 0, end = text.size();
    while (begin < end && isNarrowSpace(text[begin])) ++begin;
    while (end > begin && isNarrowSpace(text[end - 1])) --end;
    return text.mid(begin, end - begin);
}

// An override is taken only when it is an absolute address the client may
// use; anything else (relative, file:, remote http) falls back silently.
QUrl overridden(const char* variable, const char* fallback)
{
    const QUrl builtIn(QString::fromLatin1(fallback));
    if (!qEnvironmentVariableIsSet(variable)) return builtIn;
    const QString text = trimNarrow(qEnvironmentVariable(variable));
    if (text.isEmpty()) return builtIn;
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative() || url.host().isEmpty() || !isAllowedServiceUrl(url)) return builtIn;
    return url;
}

QUrl withPath(QUrl url, const QString& path)
{
    url.setPath(path);
    // A null string removes the query along with its '?'; an empty but non-null one would leave
    // the '?'.
    url.setQuery(QString());
    url.setFragment(QString());
    return url;
}

} // namespace

QUrl builtInApiURL() { return QUrl(QStringLiteral(KAVRI_API_DEFAULT_URL)); }

QUrl baseURL() { return overridden("KAVRI_API_URL", KAVRI_API_DEFAULT_URL); }

QUrl websiteURL() { return overridden("KAVRI_WEBSITE_URL", KAVRI_WEBSITE_DEFAULT_URL); }

// With a loopback website, sign-in shares its scheme, host and port. A remote website override
// leaves the sign-in address at the build's default.
QUrl authDomain()
{
    const QUrl site = websiteURL();
    if (isLoopbackHost(site.host())) return withPath(site, QString());
    static const QUrl fixed(QStringLiteral(KAVRI_AUTH_DEFAULT_URL));
    return fixed;
}

QUrl signedOutPage()
{
    const QUrl site = websiteURL();
    if (isLoopbackHost(site.host())) return withPath(site, QStringLiteral("/signed-out"));
    return withPath(QUrl(QStringLiteral(KAVRI_WEBSITE_DEFAULT_URL)), QStringLiteral("/signed-out"));
}

// A remote website override does not move this page. It also serves as the update address when a
// server gives none that may be opened.
QUrl downloadPage()
{
    const QUrl site = websiteURL();
    if (isLoopbackHost(site.host())) return withPath(site, QStringLiteral("/download"));
    return withPath(QUrl(QStringLiteral(KAVRI_WEBSITE_DEFAULT_URL)), QStringLiteral("/download"));
}

QString clientVersion() { return normalizeVersion(QCoreApplication::applicationVersion()); }

QString normalizeVersion(const QString& raw)
{
    static const QString fallback = QStringLiteral("1.0.0");
    const QString text = trimNarrow(raw);
    if (text.isEmpty()) return fallback;
    qsizetype cut = text.size();
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+')) {
            cut = i;
            break;
        }
    }
    const QString suffix = text.mid(cut);
    QStringList pieces = text.left(cut).split(QLatin1Char('.'), Qt::KeepEmptyParts);
    // Every piece is checked, even a fourth that is dropped later. The parsed value serves only to
    // refuse numbers beyond qint64; the text itself is kept, so 01 stays 01.
    for (const QString& piece : pieces) {
        if (piece.isEmpty()) return fallback;
        for (QChar c : piece)
            if (c < QLatin1Char('0') || c > QLatin1Char('9')) return fallback;
        const QByteArray digits = piece.toLatin1();
        qint64 value = 0;
        const auto [end, ec] = std::from_chars(digits.constData(), digits.constData() + digits.size(), value);
        if (ec != std::errc() || end != digits.constData() + digits.size()) return fallback;
    }
    while (pieces.size() < 3) pieces.append(QStringLiteral("0"));
    pieces = pieces.mid(0, 3);
    return pieces.join(QLatin1Char('.')) + suffix;
}

bool isLoopbackHost(const QString& host)
{
    if (host.isEmpty()) return false;
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
    // Parses address literals without a name lookup, so a name other than localhost gives a null
    // address and is refused, even if it resolves to this machine.
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

bool isAllowedServiceUrl(const QUrl& url)
{
    if (!url.isValid() || url.host().isEmpty()) return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https")) return true;
    return scheme == QLatin1String("http") && isLoopbackHost(url.host());
}

// Plain http needs both the address and the API base to be loopback. With a remote API, http to
// localhost is refused, though isAllowedServiceUrl would take it.
bool isAllowedPresignedUrl(const QUrl& url, const QUrl& apiBase)
{
    if (!url.isValid() || url.host().isEmpty()) return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https")) return true;
    return scheme == QLatin1String("http") && isLoopbackHost(url.host()) && isLoopbackHost(apiBase.host());
}

} // namespace kavri::cloud::BackendConfig
