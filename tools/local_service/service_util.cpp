/*
 * Checks the JSON of incoming requests and offers small text helpers for names, versions and
 * dates. requireKeys settles which keys an object may hold, then the typed readers fetch one value
 * each and check its type. Both refuse through badRequest, which throws an ApiError with status
 * 400, so a caller carries on only with values that passed.
 */
#include "service_util.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QUuid>

#include <cmath>

namespace kavri::local {

void requireKeys(const QJsonObject& o, std::initializer_list<const char*> required,
                 std::initializer_list<const char*> optional, const QString& where)
{
    const QString prefix = where.isEmpty() ? QString() : where + QLatin1Char('.');
    for (const char* k : required)
        if (!o.contains(QLatin1String(k)) || o.value(QLatin1String(k)).isNull())
            badRequest(QStringLiteral("The request lacks %1%2.").arg(prefix, QLatin1String(k)));
    // Looks at this object's own keys only, so a nested object needs its own call. With `where`
    // set to "clip", a stray key "x" is reported as clip.x.
    for (auto it = o.begin(); it != o.end(); ++it) {
        bool known = false;
        for (const char* k : required) known = known || it.key() == QLatin1String(k);
        for (const char* k : optional) {
            if (it.key() != QLatin1String(k)) continue;
            known = true;
            if (it.value().isNull())
                badRequest(QStringLiteral("%1%2 is null; leave it out instead.").arg(prefix, it.key()));
        }
        if (!known) badRequest(QStringLiteral("The request has an unknown field %1%2.").arg(prefix, it.key()));
    }
}

QString text(const QJsonObject& o, const char* key)
{
    // A missing key yields an undefined value, which is no string, so it is refused like a wrong
    // type.
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isString()) badRequest(QStringLiteral("%1 must be text.").arg(QLatin1String(key)));
    return v.toString();
}

std::optional<QString> optionalText(const QJsonObject& o, const char* key)
{
    if (!o.contains(QLatin1String(key))) return std::nullopt;
    return text(o, key);
}

qint64 integer(const QJsonObject& o, const char* key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    // toInteger gives back its default when the number has no exact qint64 form. For 2.5 the two
    // calls give 0 and 1, so it is refused; for 7 both give 7.
    if (!v.isDouble() || v.toInteger(0) != v.toInteger(1))
        badRequest(QStringLiteral("%1 must be a whole number.").arg(QLatin1String(key)));
    return v.toInteger();
}

double number(const QJsonObject& o, const char* key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isDouble() || !std::isfinite(v.toDouble()))
        badRequest(QStringLiteral("%1 must be a number.").arg(QLatin1String(key)));
    return v.toDouble();
}

bool boolean(const QJsonObject& o, const char* key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isBool()) badRequest(QStringLiteral("%1 must be true or false.").arg(QLatin1String(key)));
    return v.toBool();
}

// toHtmlEscaped leaves the single quote alone. It is replaced afterwards, since the & of &#39;
// would otherwise be escaped again.
QString htmlEscape(const QString& s) { return s.toHtmlEscaped().replace(QLatin1Char('\''), QLatin1String("&#39;")); }

bool isSafeName(const QString& s)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9._-]+$"));
    return !s.isEmpty() && s != QLatin1String(".") && s != QLatin1String("..") && re.match(s).hasMatch();
}

bool isBase64UrlText(const QString& s, qsizetype min, qsizetype max)
{
    // The pattern also matches no characters at all, so `min` decides whether an empty text
    // passes.
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9_-]*$"));
    return s.size() >= min && s.size() <= max && re.match(s).hasMatch();
}

bool isUuid(const QString& s)
{
    static const QRegularExpression re(
        QStringLiteral("^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    return re.match(s).hasMatch();
}

QString newUuid() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

std::optional<int> compareVersions(const QString& a, const QString& b)
{
    static const QRegularExpression re(
        QStringLiteral("^(\\d+)\\.(\\d+)\\.(\\d+)(-[0-9A-Za-z.-]+)?(\\+[0-9A-Za-z.-]+)?$"));
    const auto ma = re.match(a), mb = re.match(b);
    if (!ma.hasMatch() || !mb.hasMatch()) return std::nullopt;
    for (int i = 1; i <= 3; ++i) {
        const qint64 x = ma.captured(i).toLongLong(), y = mb.captured(i).toLongLong();
        // Parts are compared as numbers: 1.10.0 is above 1.9.0, which a text comparison would turn
        // round.
        if (x != y) return x < y ? -1 : 1;
    }
    // A pre-release comes before its release.
    const bool preA = ma.hasCaptured(4), preB = mb.hasCaptured(4);
    // 1.2.0-rc1 against 1.2.0 gives -1. Two pre-releases of the same three numbers count as equal,
    // whatever their suffixes.
    if (preA != preB) return preA ? -1 : 1;
    return 0;
}

QString isoDate(qint64 secs)
{
    return QDateTime::fromSecsSinceEpoch(secs, Qt::UTC).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"));
}

} // namespace kavri::local
