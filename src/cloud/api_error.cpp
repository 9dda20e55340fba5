/*
 * Turns failed cloud calls into one error type that carries a finished sentence for the user. Each
 * named constructor fills a Fields record for one kind, and the private constructor builds the
 * sentence from it for the base. For an HTTP answer, fromAnswer reads the JSON body, picks a kind
 * from the error code or else the status, and calls the matching constructor; bodyText supplies
 * the message when the JSON has none.
 */
#include "cloud/api_error.h"

#include "cloud/backend_config.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringConverter>
#include <QTextBoundaryFinder>

namespace kavri::cloud {

// The base is initialised before m_f, so sentenceOf reads f while it is still whole; the move
// empties it only afterwards.
APIError::APIError(Fields f) : Error(sentenceOf(f)), m_f(std::move(f)) {}

APIError APIError::updateRequired(QString minVersion, QString updateURL, QString message)
{
    return APIError(Fields{.kind = Kind::UpdateRequired,
                           .text = std::move(message),
                           .minVersion = std::move(minVersion),
                           .updateURL = std::move(updateURL)});
}

// The message is kept for text() but stays out of the sentence, which is built from the numbers:
// needed 30 and available 12 give "Not enough minutes: this job needs 30, you have 12."
APIError APIError::insufficientMinutes(qint64 needed, qint64 available, QString message)
{
    return APIError(Fields{
        .kind = Kind::InsufficientMinutes, .text = std::move(message), .needed = needed, .available = available});
}

// Without maxJobs the sentence is the message itself, since no limit can be named; activeJobs does
// not enter the sentence.
APIError APIError::tooManyJobs(std::optional<qint64> activeJobs, std::optional<qint64> maxJobs, QString message)
{
    return APIError(
        Fields{.kind = Kind::TooManyJobs, .text = std::move(message), .activeJobs = activeJobs, .maxJobs = maxJobs});
}

APIError APIError::unauthorized(QString message)
{
    return APIError(Fields{.kind = Kind::Unauthorized, .text = std::move(message)});
}
// Keeps the Unauthorized kind, so code that checks only kind() sees a refusal; isForGoneAccount()
// tells the two apart.
APIError APIError::accountGone()
{
    return APIError(
        Fields{.kind = Kind::Unauthorized, .text = QStringLiteral("Sign in to continue."), .accountGone = true});
}
APIError APIError::userNotConfirmed(QString message)
{
    return APIError(Fields{.kind = Kind::UserNotConfirmed, .text = std::move(message)});
}
APIError APIError::notFound(QString message)
{
    return APIError(Fields{.kind = Kind::NotFound, .text = std::move(message)});
}
APIError APIError::conflict(QString message, std::optional<QString> status)
{
    return APIError(Fields{.kind = Kind::Conflict, .text = std::move(message), .conflictStatus = std::move(status)});
}
APIError APIError::payloadTooLarge(QString message)
{
    return APIError(Fields{.kind = Kind::PayloadTooLarge, .text = std::move(message)});
}
APIError APIError::badRequest(QString message)
{
    return APIError(Fields{.kind = Kind::BadRequest, .text = std::move(message)});
}
APIError APIError::server(int status, QString code, QString message)
{
    return APIError(
        Fields{.kind = Kind::Server, .text = std::move(message), .status = status, .code = std::move(code)});
}
APIError APIError::transport(QString text)
{
    return APIError(Fields{.kind = Kind::Transport, .text = std::move(text)});
}
APIError APIError::unusableAnswer(QString text)
{
    return APIError(Fields{.kind = Kind::Transport, .text = std::move(text), .unusable = true});
}
APIError APIError::decoding(QString text) { return APIError(Fields{.kind = Kind::Decoding, .text = std::move(text)}); }
APIError APIError::insecureConnection(QString reason)
{
    return APIError(Fields{.kind = Kind::InsecureConnection, .text = std::move(reason)});
}

QString APIError::sentenceOf(const Fields& f)
{
    const auto n = [](qint64 v) { return QString::number(v); };
    // There is no default label, so a compiler with switch warnings on can point out a kind added
    // without a sentence.
    switch (f.kind) {
    case Kind::UpdateRequired:
        return f.text + QStringLiteral(" (needs ") + f.minVersion + QStringLiteral(" or newer)");
    case Kind::InsufficientMinutes:
        return QStringLiteral("Not enough minutes: this job needs ") + n(f.needed) + QStringLiteral(", you have ")
               + n(f.available) + QLatin1Char('.');
    case Kind::TooManyJobs:
        if (!f.maxJobs) return f.text;
        return QStringLiteral("You've reached the limit of ") + n(*f.maxJobs)
               + QStringLiteral(" jobs running at once \u2014 wait for one to finish.");
    case Kind::Conflict:
        if (!f.conflictStatus) return f.text;
        return f.text + QStringLiteral(" (status ") + *f.conflictStatus + QLatin1Char(')');
    case Kind::Server:
        // An empty 503 answer reads "http_503 (503): Request failed".
        return f.code + QStringLiteral(" (") + n(f.status) + QStringLiteral("): ") + f.text;
    case Kind::Transport:
        // The service was reached and answered whole: what it said is of no use.
        if (f.unusable) return QStringLiteral("Unexpected answer from Kavri: ") + f.text;
        return QStringLiteral("Could not reach Kavri: ") + f.text;
    case Kind::Decoding:
        return QStringLiteral("Unexpected answer from Kavri: ") + f.text;
    case Kind::InsecureConnection:
        return QStringLiteral("Could not verify the secure connection to Kavri: ") + f.text;
    case Kind::Unauthorized:
    case Kind::UserNotConfirmed:
    case Kind::NotFound:
    case Kind::PayloadTooLarge:
    case Kind::BadRequest:
        break;
    }
    return f.text;
}

QString APIError::bodyText(const QByteArray& body)
{
    static const QString failed = QStringLiteral("Request failed");
    if (body.isEmpty()) return failed;
    // Stateless makes a multi-byte sequence cut off at the end an error; otherwise the decoder
    // would hold it back for a next call.
    auto decoder = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode() converts only when its result becomes a QString, so hasError() has to be asked
    // after this line.
    const QString text = decoder.decode(body);
    if (decoder.hasError()) return failed;
    // User-perceived characters, so a cut never splits one.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    qsizetype pos = 0;
    // Each step moves past one more character. A text of 3 yields three boundaries and then -1, so
    // it is returned whole; a longer one stops with pos just after its 500th.
    while (count < 500) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0) return text;
        pos = next;
        ++count;
    }
    return text.left(pos);
}

namespace {

std::optional<qint64> wholeNumber(const QJsonObject& o, const char* key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isDouble()) return std::nullopt;
    // toInteger() returns its argument for a number that is fractional or outside qint64. Two
    // defaults expose that: 12.5 gives 0 and 1 and is refused, while a real 0 gives 0 twice.
    const qint64 a = v.toInteger(0), b = v.toInteger(1);
    if (a != b) return std::nullopt;
    return a;
}

// An absent key, null and other types give nullopt, but an empty string is a value: an empty
// "message" is not replaced by the body text.
std::optional<QString> string(const QJsonObject& o, const char* key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isString()) return std::nullopt;
    return v.toString();
}

// A server-given update address is used only when the client may open it.
QString updateAddress(const QJsonObject& o)
{
    if (const auto given = string(o, "update_url")) {
        const QUrl url(*given, QUrl::StrictMode);
        if (BackendConfig::isAllowedServiceUrl(url)) return *given;
    }
    return BackendConfig::downloadPage().toString();
}

} // namespace

APIError APIError::fromAnswer(int status, const QByteArray& body)
{
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &parseError);
    // A body that is not a JSON object becomes an empty object, so the lookups below find nothing
    // and the status decides.
    const QJsonObject o = doc.isObject() ? doc.object() : QJsonObject();
    const std::optional<QString> code = string(o, "error");
    const QString message = string(o, "message").value_or(bodyText(body));

    // A known code wins over the status: "not_found" sent with 401 is NotFound. An unknown code
    // falls through to the status checks.
    if (code) {
        const QString& c = *code;
        if (c == QLatin1String("update_required"))
            return updateRequired(string(o, "min_version").value_or(QStringLiteral("?")), updateAddress(o), message);
        if (c == QLatin1String("insufficient_minutes"))
            return insufficientMinutes(wholeNumber(o, "needed").value_or(0), wholeNumber(o, "available").value_or(0),
                                       message);
        if (c == QLatin1String("too_many_jobs"))
            return tooManyJobs(wholeNumber(o, "active_jobs"), wholeNumber(o, "max_jobs"), message);
        if (c == QLatin1String("user_not_confirmed")) return userNotConfirmed(message);
        if (c == QLatin1String("unauthorized")) return unauthorized(message);
        if (c == QLatin1String("not_found")) return notFound(message);
        if (c == QLatin1String("conflict")) return conflict(message, string(o, "status"));
        if (c == QLatin1String("payload_too_large")) return payloadTooLarge(message);
        if (c == QLatin1String("bad_request")) return badRequest(message);
    }
    if (status == 401 || status == 403) return unauthorized(message);
    // A bare 426 names no version, so the sentence ends in "(needs ? or newer)".
    if (status == 426) return updateRequired(QStringLiteral("?"), BackendConfig::downloadPage().toString(), message);
    // An unknown code is kept: "busy" with 429 gives code() "busy". Without one, 500 gives
    // "http_500".
    return server(status, code.value_or(QStringLiteral("http_") + QString::number(status)), message);
}

} // namespace kavri::cloud
