/*
 * Converts between C++ values and JSON: field names to snake_case and back, dates, identifiers and
 * URLs to texts, and whole values to bytes. The decoders check a value's type, then its form, and
 * report either failure as DecodeError, to which within and withinIndex add the place. KeyTable
 * runs both key conversions for its fields when it is built, and matchSnakeKey converts other
 * incoming keys on demand through a per-thread cache.
 */
#include "model/json_coding.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QTimeZone>

namespace kavri::json {

// ---- key conversion ------------------------------------------------------

QString toSnakeCase(QStringView name)
{
    if (name.isEmpty()) return {};
    const qsizetype n = name.size();
    auto findFrom = [&](qsizetype from, bool upper) -> qsizetype {
        for (qsizetype i = from; i < n; ++i)
            if (upper ? name[i].isUpper() : name[i].isLower()) return i;
        return -1;
    };
    // Words are index ranges into `name`. For "userIDName" the loop stores [0,4) "user" and [4,6)
    // "ID", and the tail [6,10) "Name" is added after it, giving "user_id_name".
    std::vector<std::pair<qsizetype, qsizetype>> words; // [begin, end)
    qsizetype wordStart = 0;
    // Starting at 1 keeps a leading capital from closing an empty first word: "FirstName" gives
    // "first_name".
    qsizetype searchFrom = 1;
    for (;;) {
        const qsizetype upper = findFrom(searchFrom, true);
        if (upper < 0) break;
        words.emplace_back(wordStart, upper);
        const qsizetype lower = findFrom(upper, false);
        if (lower < 0) {
            // A run of capitals to the end is the last word.
            wordStart = upper;
            break;
        }
        // A lone capital followed by a small letter opens a word that may still grow, so only its
        // start is kept.
        if (lower == upper + 1) {
            wordStart = upper;
        } else {
            // "IDName": the capitals before the last one form a word.
            words.emplace_back(upper, lower - 1);
            wordStart = lower - 1;
        }
        searchFrom = lower + 1;
    }
    words.emplace_back(wordStart, n);

    QString out;
    out.reserve(n + qsizetype(words.size()));
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i) out += QLatin1Char('_');
        out += name.sliced(words[i].first, words[i].second - words[i].first).toString().toLower();
    }
    return out;
}

QString fromSnakeCase(QStringView key)
{
    if (key.isEmpty()) return {};
    qsizetype first = 0;
    while (first < key.size() && key[first] == u'_') ++first;
    // Without this return the backward loop below would run past the start of the key.
    if (first == key.size()) return key.toString(); // only underscores
    qsizetype last = key.size() - 1;
    while (key[last] == u'_') --last;

    const QStringView core = key.sliced(first, last - first + 1);
    const auto parts = core.split(u'_', Qt::SkipEmptyParts);
    QString joined;
    // A key with no inner underscore keeps its capitals, so "userName" stays as it is; the branch
    // below would lower it to "username".
    if (parts.size() == 1) {
        joined = core.toString();
    } else {
        joined = parts[0].toString().toLower();
        // Empty parts were skipped in the split, so each part has a first character to raise.
        // "user__id" and "user_id" both give "userId".
        for (qsizetype i = 1; i < parts.size(); ++i) {
            const QStringView p = parts[i];
            joined += p.first(1).toString().toUpper();
            joined += p.sliced(1).toString().toLower();
        }
    }
    // Outer underscores are put back unchanged: "_user_id_" becomes "_userId_".
    return key.first(first).toString() + joined + key.sliced(last + 1).toString();
}

// ---- errors --------------------------------------------------------------

namespace {
QString describe(const QString& reason, const QString& path)
{
    return path.isEmpty() ? reason : reason + QStringLiteral(" (at ") + path + QLatin1Char(')');
}
} // namespace

DecodeError::DecodeError(const QString& reason, const QString& path)
    : Error(QStringLiteral("Kavri couldn\u2019t read one of its saved files."), describe(reason, path)),
      m_reason(reason),
      m_path(path)
{}

// Paths grow from the inside out: an error at "[2]" taken within "cuts" becomes "cuts[2]", and
// within "video" then "video.cuts[2]". A new error is returned and this one stays as it was.
DecodeError DecodeError::within(const QString& key) const
{
    QString p = key;
    if (!m_path.isEmpty()) p += m_path.startsWith(QLatin1Char('[')) ? m_path : QLatin1Char('.') + m_path;
    return DecodeError(m_reason, p);
}

DecodeError DecodeError::withinIndex(qsizetype index) const
{
    QString p = QLatin1Char('[') + QString::number(index) + QLatin1Char(']');
    if (!m_path.isEmpty()) p += m_path.startsWith(QLatin1Char('[')) ? m_path : QLatin1Char('.') + m_path;
    return DecodeError(m_reason, p);
}

QString typeName(const QJsonValue& v)
{
    switch (v.type()) {
    case QJsonValue::Null:
        return QStringLiteral("null");
    case QJsonValue::Bool:
        return QStringLiteral("a truth value");
    case QJsonValue::Double:
        return QStringLiteral("a number");
    case QJsonValue::String:
        return QStringLiteral("a text");
    case QJsonValue::Array:
        return QStringLiteral("a list");
    case QJsonValue::Object:
        return QStringLiteral("an object");
    case QJsonValue::Undefined:
        return QStringLiteral("nothing");
    }
    return QStringLiteral("an unknown value");
}

void throwTypeMismatch(const char* expected, const QJsonValue& found)
{
    throw DecodeError(QStringLiteral("expected %1, found %2").arg(QLatin1String(expected), typeName(found)));
}

// ---- scalars -------------------------------------------------------------

QString formatDate(const QDateTime& date)
{
    // Milliseconds are not written, so a date with a fraction does not come back equal. The
    // conversion to UTC must come before the parts are taken, since the text ends in a fixed Z.
    const QDateTime utc = date.toUTC();
    const QDate d = utc.date();
    const QTime t = utc.time();
    return QStringLiteral("%1-%2-%3T%4:%5:%6Z")
        .arg(d.year(), 4, 10, QLatin1Char('0'))
        .arg(d.month(), 2, 10, QLatin1Char('0'))
        .arg(d.day(), 2, 10, QLatin1Char('0'))
        .arg(t.hour(), 2, 10, QLatin1Char('0'))
        .arg(t.minute(), 2, 10, QLatin1Char('0'))
        .arg(t.second(), 2, 10, QLatin1Char('0'));
}

namespace {
// Takes exactly `count` ASCII digits and sets `out` only on success. The bounds check lets callers
// pass a position near or at the end of the text.
bool digits(QStringView s, qsizetype at, qsizetype count, int& out)
{
    if (at + count > s.size()) return false;
    int v = 0;
    for (qsizetype i = at; i < at + count; ++i) {
        const char16_t c = s[i].unicode();
        if (c < u'0' || c > u'9') return false;
        v = v * 10 + (c - u'0');
    }
    out = v;
    return true;
}
} // namespace

std::optional<QDateTime> parseDate(QStringView s)
{
    // yyyy-MM-ddTHH:mm:ss[.fraction](Z|±HH:MM|±HHMM)
    int y, mo, d, h, mi, se;
    // The size test must come before s[4] and the other direct indexing. Twenty is the 19
    // characters up to the seconds plus at least one for the zone, which also makes s[19] valid
    // below.
    if (!digits(s, 0, 4, y) || s.size() < 20 || s[4] != u'-' || !digits(s, 5, 2, mo) || s[7] != u'-'
        || !digits(s, 8, 2, d) || s[10] != u'T' || !digits(s, 11, 2, h) || s[13] != u':' || !digits(s, 14, 2, mi)
        || s[16] != u':' || !digits(s, 17, 2, se))
        return std::nullopt;
    qsizetype i = 19;
    int ms = 0;
    if (s[i] == u'.') {
        ++i;
        const qsizetype begin = i;
        // The scale runs 100, 10, 1, then 0, so ".1239" gives 100 + 20 + 3 = 123 ms: further
        // digits are accepted but cut off, not rounded.
        int scale = 100;
        while (i < s.size() && s[i] >= u'0' && s[i] <= u'9') {
            ms += (s[i].unicode() - u'0') * scale;
            scale /= 10;
            ++i;
        }
        if (i == begin) return std::nullopt;
    }
    // A fraction can run to the end of the text, as in "10:00:00.5", leaving no zone character to
    // read.
    if (i >= s.size()) return std::nullopt;
    int offsetSeconds = 0;
    if (s[i] == u'Z') {
        ++i;
    } else if (s[i] == u'+' || s[i] == u'-') {
        const int sign = s[i] == u'-' ? -1 : 1;
        int oh, om;
        if (!digits(s, i + 1, 2, oh)) return std::nullopt;
        qsizetype j = i + 3;
        if (j < s.size() && s[j] == u':') ++j;
        if (!digits(s, j, 2, om) || oh > 23 || om > 59) return std::nullopt;
        // "+02:30" gives 9000 seconds, so 10:00 at that offset is returned as 07:30 UTC.
        offsetSeconds = sign * (oh * 3600 + om * 60);
        i = j + 2;
    } else {
        return std::nullopt;
    }
    // Text after the zone makes the whole date unreadable instead of being ignored.
    if (i != s.size()) return std::nullopt;
    const QDate date(y, mo, d);
    // digits() only proves that these are numbers; the ranges are checked here. A leap second
    // written as 60 is refused.
    if (!date.isValid() || h > 23 || mi > 59 || se > 59) return std::nullopt;
    const QDateTime local(date, QTime(h, mi, se, ms), Qt::OffsetFromUTC, offsetSeconds);
    if (!local.isValid()) return std::nullopt;
    return local.toUTC();
}

std::optional<QDateTime> parseWholeSecondDate(QStringView s)
{
    // With 20 characters and a final Z there is no room for a fraction or a numeric offset;
    // parseDate checks the rest.
    if (s.size() != 20 || s[19] != u'Z') return std::nullopt;
    return parseDate(s);
}

QString formatUuid(const QUuid& id) { return id.toString(QUuid::WithoutBraces).toUpper(); }

std::optional<QUuid> parseUuid(QStringView s)
{
    // QUuid::fromString also takes forms with braces, so the plain 8-4-4-4-12 form is enforced
    // here first, with hex digits of either case.
    if (s.size() != 36) return std::nullopt;
    for (qsizetype i = 0; i < 36; ++i) {
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        const QChar c = s[i];
        const char16_t u = c.unicode();
        const bool hex = (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F');
        if (hyphen ? c != u'-' : !hex) return std::nullopt;
    }
    const QUuid id = QUuid::fromString(s);
    // fromString reports failure as a null identifier, so null is accepted only when the text
    // really spells it.
    if (id.isNull() && s != QLatin1String("00000000-0000-0000-0000-000000000000")) return std::nullopt;
    return id;
}

QUuid Codec<QUuid>::decode(const QJsonValue& v, const Context&)
{
    if (!v.isString()) throwTypeMismatch("an identifier text", v);
    if (auto id = parseUuid(v.toString())) return *id;
    throw DecodeError(QStringLiteral("invalid identifier \"%1\"").arg(v.toString()));
}

QJsonValue Codec<QUrl>::encode(const QUrl& v, const Context&)
{
    if (!v.isValid() || v.isEmpty()) throw EncodeError(QStringLiteral("an invalid URL cannot be written"));
    return QString::fromUtf8(v.toEncoded(QUrl::FullyEncoded));
}

QUrl Codec<QUrl>::decode(const QJsonValue& v, const Context&)
{
    if (!v.isString()) throwTypeMismatch("a URL text", v);
    const QString s = v.toString();
    // StrictMode refuses malformed input that the default tolerant mode would try to repair.
    const QUrl url(s, QUrl::StrictMode);
    if (s.isEmpty() || !url.isValid()) throw DecodeError(QStringLiteral("invalid URL \"%1\"").arg(s));
    return url;
}

QJsonValue Codec<QDateTime>::encode(const QDateTime& v, const Context&)
{
    if (!v.isValid()) throw EncodeError(QStringLiteral("an invalid date cannot be written"));
    return formatDate(v);
}

QDateTime Codec<QDateTime>::decode(const QJsonValue& v, const Context& c)
{
    if (!v.isString()) throwTypeMismatch("a date text", v);
    const QString s = v.toString();
    // The context picks the grammar: only whole seconds ending in Z, or also fractions and numeric
    // offsets.
    if (auto d = c.wholeSecondDates ? parseWholeSecondDate(s) : parseDate(s)) return *d;
    throw DecodeError(QStringLiteral("date \"%1\" is not in ISO-8601 format").arg(v.toString()));
}

// ---- records -------------------------------------------------------------

namespace detail {

KeyTable::KeyTable(std::vector<QString> propertyNames, const std::vector<QString>& statedSnakeKeys)
    : names(std::move(propertyNames))
{
    for (std::size_t i = 0; i < names.size(); ++i) {
        // The stated keys go by position and may be fewer than the names; an empty or absent entry
        // means the key is derived from the name.
        const bool stated = i < statedSnakeKeys.size() && !statedSnakeKeys[i].isEmpty();
        snakeKeys.push_back(stated ? statedSnakeKeys[i] : toSnakeCase(names[i]));
        // Records whether the key leads back to the name. "userID" gives "user_id", which reads
        // back as "userId", so its flag is false; a stated key counts as true without a test.
        snakeRoundTrip.push_back(stated || fromSnakeCase(snakeKeys.back()) == names[i]);
        byName.insert(names[i], int(i));
    }
}

// Returns the position of the field whose name equals the converted key, or -1 if there is none.
int KeyTable::matchSnakeKey(const QString& key) const
{
    // Keys that do not match a field's own snake key are rare (extra keys,
    // camel-case keys); converting them is cached per thread.
    thread_local QHash<QString, QString> converted;
    auto it = converted.constFind(key);
    if (it == converted.constEnd()) {
        // Extra keys come from the data and are unbounded in number, so the cache is emptied once
        // it holds more than 4096 entries.
        if (converted.size() > 4096) converted.clear();
        it = converted.insert(key, fromSnakeCase(key));
    }
    return byName.value(it.value(), -1);
}

} // namespace detail

// ---- text ----------------------------------------------------------------

QByteArray serialize(const QJsonValue& value, Layout layout)
{
    const auto format = layout == Layout::Pretty ? QJsonDocument::Indented : QJsonDocument::Compact;
    if (value.isObject()) return QJsonDocument(value.toObject()).toJson(format);
    if (value.isArray()) return QJsonDocument(value.toArray()).toJson(format);
    // A bare scalar: write it as the only element of a list and unwrap.
    QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    // Compact output adds no spaces or line breaks, so cutting one byte from each end of "[5]"
    // leaves "5". `layout` makes no difference to a scalar.
    return wrapped.mid(1, wrapped.size() - 2);
}

QJsonValue parse(const QByteArray& bytes)
{
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &err);
    if (err.error != QJsonParseError::NoError)
        throw DecodeError(
            QStringLiteral("the data is not valid JSON: %1 at offset %2").arg(err.errorString()).arg(err.offset));
    if (doc.isObject()) return doc.object();
    return doc.array();
}

} // namespace kavri::json
