#pragma once

#include "model/error.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <initializer_list>
#include <optional>

// Small pieces every route of the local service shares.
namespace kavri::local {

// An answer in the API's error form: {"error", "message", …extras}. The
// message is the sentence the client shows; the detail is the code.
class ApiError : public Error {
public:
    ApiError(int status, QString code, QString message, QJsonObject extras = {})
        : Error(std::move(message), code), status(status), code(std::move(code)), extras(std::move(extras))
    {}
    int status;
    QString code;
    QJsonObject extras;
};

[[noreturn]] inline void badRequest(const QString& message)
{
    throw ApiError(400, QStringLiteral("bad_request"), message);
}

// Request bodies are checked against the key lists of the API: an unknown
// key, a missing required key or a null is refused, so a misspelt key in a
// client fails loudly instead of being ignored.
void requireKeys(const QJsonObject& o, std::initializer_list<const char*> required,
                 std::initializer_list<const char*> optional = {}, const QString& where = {});

QString text(const QJsonObject& o, const char* key);
std::optional<QString> optionalText(const QJsonObject& o, const char* key);
qint64 integer(const QJsonObject& o, const char* key);
double number(const QJsonObject& o, const char* key);
bool boolean(const QJsonObject& o, const char* key);

QString htmlEscape(const QString& s);
// [A-Za-z0-9._-], not empty, not "." or "..".
bool isSafeName(const QString& s);
bool isBase64UrlText(const QString& s, qsizetype min, qsizetype max);
bool isUuid(const QString& s);
QString newUuid(); // lower case

// "MAJOR.MINOR.PATCH" with an optional "-…"/"+…" suffix; -1 when malformed,
// else <0, 0, >0 as `a` is below, equal to or above `b`.
std::optional<int> compareVersions(const QString& a, const QString& b);

QString isoDate(qint64 secs);

} // namespace kavri::local
