#pragma once

// The one generic JSON coder of every stored record.
//
// A record declares its fields once:
//
//   struct ClipMedia {
//       QString clipID;
//       double durationS = 0;
//       std::optional<double> fps;
//       bool operator==(const ClipMedia&) const = default;
//       static auto fields() {
//           using namespace kavri::json;
//           return std::tuple{required("clipId", &ClipMedia::clipID),
//                             required("durationS", &ClipMedia::durationS),
//                             optional("fps", &ClipMedia::fps)};
//       }
//   };
//
// and is read and written by an Encoder / Decoder in the key style the caller
// picks: snake_case documents or property-name documents. The style passes
// down to nested records. Keys of maps and enumeration texts are values and
// never converted.
//
// A record may define `void afterDecode()` (may throw DecodeError) to clamp or
// validate what was read. A type with an unusual stored form specialises
// Codec<T> itself.

#include "model/enum_text.h"
#include "model/error.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <array>
#include <cmath>
#include <concepts>
#include <limits>
#include <map>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace kavri::json {

enum class KeyStyle {
    SnakeCase,     // property names converted to and from snake_case
    PropertyNames, // property names used as keys unchanged
};

enum class Layout { Pretty, Compact };

// Key conversions, exactly as the stored documents need them.
QString toSnakeCase(QStringView name);
QString fromSnakeCase(QStringView key);

class DecodeError : public Error {
public:
    explicit DecodeError(const QString& reason, const QString& path = {});
    const QString& reason() const noexcept { return m_reason; }
    const QString& path() const noexcept { return m_path; }
    // The same error one level further out ("files[2].role").
    DecodeError within(const QString& key) const;
    DecodeError withinIndex(qsizetype index) const;

private:
    QString m_reason;
    QString m_path;
};

// The detail names what could not be written.
class EncodeError : public Error {
public:
    explicit EncodeError(const QString& detail)
        : Error(QStringLiteral("Kavri couldn\u2019t save one of its files."), detail)
    {}
};

struct Context {
    KeyStyle keys = KeyStyle::SnakeCase;
    bool wholeSecondDates = false; // dates only as YYYY-MM-DDThh:mm:ssZ
};

// Scalar helpers shared by the codecs (exposed for types with own codecs).
QString formatDate(const QDateTime& date);                       // 2026-03-01T09:15:00Z
std::optional<QDateTime> parseDate(QStringView text);            // also fractions and offsets
std::optional<QDateTime> parseWholeSecondDate(QStringView text); // YYYY-MM-DDThh:mm:ssZ only
QString formatUuid(const QUuid& id);                             // upper-case, hyphenated
std::optional<QUuid> parseUuid(QStringView text);                // either case, 8-4-4-4-12 only
QString typeName(const QJsonValue& v);

[[noreturn]] void throwTypeMismatch(const char* expected, const QJsonValue& found);

template <typename T>
struct Codec; // specialised below, or by a type with its own stored form

// ---- scalars -------------------------------------------------------------

template <>
struct Codec<bool> {
    static QJsonValue encode(bool v, const Context&) { return v; }
    static bool decode(const QJsonValue& v, const Context&)
    {
        if (!v.isBool()) throwTypeMismatch("a truth value", v);
        return v.toBool();
    }
};

template <typename T>
    requires(std::integral<T> && !std::same_as<T, bool>)
struct Codec<T> {
    static QJsonValue encode(T v, const Context&)
    {
        if constexpr (std::is_unsigned_v<T> && sizeof(T) >= sizeof(qint64)) {
            if (v > T(std::numeric_limits<qint64>::max())) throw EncodeError(QStringLiteral("integer out of range"));
        }
        return QJsonValue(qint64(v));
    }
    static T decode(const QJsonValue& v, const Context&)
    {
        if (!v.isDouble()) throwTypeMismatch("a whole number", v);
        // toInteger falls back to the default when the number is not whole
        // or does not fit 64 bits; two defaults tell that apart.
        const qint64 a = v.toInteger(0), b = v.toInteger(1);
        if (a != b) throw DecodeError(QStringLiteral("expected a whole number, found %1").arg(v.toDouble()));
        bool fits = true;
        if constexpr (std::is_signed_v<T>)
            fits = a >= qint64(std::numeric_limits<T>::min()) && a <= qint64(std::numeric_limits<T>::max());
        else if constexpr (sizeof(T) < sizeof(qint64))
            fits = a >= 0 && a <= qint64(std::numeric_limits<T>::max());
        else
            fits = a >= 0;
        if (!fits) throw DecodeError(QStringLiteral("number %1 does not fit").arg(a));
        return T(a);
    }
};

template <>
struct Codec<double> {
    static QJsonValue encode(double v, const Context&)
    {
        if (!std::isfinite(v)) throw EncodeError(QStringLiteral("a number that is not finite cannot be written"));
        return v;
    }
    static double decode(const QJsonValue& v, const Context&)
    {
        if (!v.isDouble()) throwTypeMismatch("a number", v);
        return v.toDouble();
    }
};

template <>
struct Codec<QString> {
    static QJsonValue encode(const QString& v, const Context&) { return v; }
    static QString decode(const QJsonValue& v, const Context&)
    {
        if (!v.isString()) throwTypeMismatch("a text", v);
        return v.toString();
    }
};

template <>
struct Codec<QUuid> {
    static QJsonValue encode(const QUuid& v, const Context&) { return formatUuid(v); }
    static QUuid decode(const QJsonValue& v, const Context&);
};

template <>
struct Codec<QUrl> {
    static QJsonValue encode(const QUrl& v, const Context&);
    static QUrl decode(const QJsonValue& v, const Context&);
};

template <>
struct Codec<QDateTime> {
    static QJsonValue encode(const QDateTime& v, const Context&);
    static QDateTime decode(const QJsonValue& v, const Context&);
};

// Opaque JSON passes through unchanged.
template <>
struct Codec<QJsonValue> {
    static QJsonValue encode(const QJsonValue& v, const Context&) { return v; }
    static QJsonValue decode(const QJsonValue& v, const Context&) { return v; }
};

template <>
struct Codec<QJsonObject> {
    static QJsonValue encode(const QJsonObject& v, const Context&) { return v; }
    static QJsonObject decode(const QJsonValue& v, const Context&)
    {
        if (!v.isObject()) throwTypeMismatch("an object", v);
        return v.toObject();
    }
};

template <TextEnum E>
struct Codec<E> {
    static QJsonValue encode(E v, const Context&) { return enumText(v); }
    static E decode(const QJsonValue& v, const Context&)
    {
        if (!v.isString()) throwTypeMismatch("a text", v);
        const QString s = v.toString();
        if (auto e = enumFromText<E>(s)) return *e;
        throw DecodeError(QStringLiteral("cannot initialize from invalid value \"%1\"").arg(s));
    }
};

// ---- containers ----------------------------------------------------------

template <typename T, typename ElementCodec = Codec<T>>
struct ListCodec {
    static QJsonValue encode(const std::vector<T>& v, const Context& c)
    {
        QJsonArray a;
        for (const auto& e : v) a.append(ElementCodec::encode(e, c));
        return a;
    }
    static std::vector<T> decode(const QJsonValue& v, const Context& c)
    {
        if (!v.isArray()) throwTypeMismatch("a list", v);
        const QJsonArray a = v.toArray();
        std::vector<T> out;
        out.reserve(std::size_t(a.size()));
        qsizetype i = 0;
        for (const auto& e : a) {
            try {
                out.push_back(ElementCodec::decode(e, c));
            } catch (const DecodeError& err) {
                throw err.withinIndex(i);
            }
            ++i;
        }
        return out;
    }
};

// A list that drops the elements that fail to read instead of failing.
template <typename T, typename ElementCodec = Codec<T>>
struct LossyListCodec {
    static QJsonValue encode(const std::vector<T>& v, const Context& c)
    {
        return ListCodec<T, ElementCodec>::encode(v, c);
    }
    static std::vector<T> decode(const QJsonValue& v, const Context& c)
    {
        if (!v.isArray()) throwTypeMismatch("a list", v);
        std::vector<T> out;
        for (const auto& e : v.toArray()) {
            try {
                out.push_back(ElementCodec::decode(e, c));
            } catch (const DecodeError&) {}
        }
        return out;
    }
};

template <typename T>
struct Codec<std::vector<T>> : ListCodec<T> {};

// Maps keyed by text keep their keys exactly, in every key style.
template <typename T>
struct Codec<std::map<QString, T>> {
    static QJsonValue encode(const std::map<QString, T>& v, const Context& c)
    {
        QJsonObject o;
        for (const auto& [k, e] : v) o.insert(k, Codec<T>::encode(e, c));
        return o;
    }
    static std::map<QString, T> decode(const QJsonValue& v, const Context& c)
    {
        if (!v.isObject()) throwTypeMismatch("an object", v);
        const QJsonObject o = v.toObject();
        std::map<QString, T> out;
        for (auto it = o.begin(); it != o.end(); ++it) {
            try {
                out.emplace(it.key(), Codec<T>::decode(it.value(), c));
            } catch (const DecodeError& err) {
                throw err.within(it.key());
            }
        }
        return out;
    }
};

// ---- records -------------------------------------------------------------

enum class Presence {
    Required,  // missing or null fails the record
    Optional,  // std::optional member; missing or null is absent, absent is not written
    Defaulted, // missing or null gives the fallback; always written
};

template <Presence P, typename R, typename M, typename C>
struct Field {
    using Record = R;
    using Member = M;
    using FieldCodec = C;
    static constexpr Presence presence = P;
    const char* name; // property name, ASCII
    M R::*member;
    M fallback{};
    const char* snakeKey = nullptr; // stated snake_case key, when the rule cannot give it
};

// A field whose snake_case key the conversion rule cannot give: the rule
// keeps a closing run of capitals together ("P50S" -> "p50s"), so a key such
// as "shot_length_p50_s" is stated.
template <typename F>
F withSnakeKey(F field, const char* key)
{
    field.snakeKey = key;
    return field;
}

template <typename T>
struct OptionalValue;
template <typename T>
struct OptionalValue<std::optional<T>> {
    using type = T;
};

template <typename C = void, typename R, typename M>
auto required(const char* name, M R::*member)
{
    using Cd = std::conditional_t<std::is_void_v<C>, Codec<M>, C>;
    return Field<Presence::Required, R, M, Cd>{name, member, {}};
}

template <typename C = void, typename R, typename M>
auto optional(const char* name, M R::*member)
{
    using Cd = std::conditional_t<std::is_void_v<C>, Codec<typename OptionalValue<M>::type>, C>;
    return Field<Presence::Optional, R, M, Cd>{name, member, {}};
}

template <typename C = void, typename R, typename M>
auto defaulted(const char* name, M R::*member, M fallback)
{
    using Cd = std::conditional_t<std::is_void_v<C>, Codec<M>, C>;
    return Field<Presence::Defaulted, R, M, Cd>{name, member, std::move(fallback)};
}

template <typename R>
concept Record = requires
{
    R::fields();
};

namespace detail {

// Names and stored keys of one record type, built once.
struct KeyTable {
    std::vector<QString> names;       // property names
    std::vector<QString> snakeKeys;   // toSnakeCase(name)
    std::vector<bool> snakeRoundTrip; // fromSnakeCase(snakeKey) == name
    QHash<QString, int> byName;
    // `statedSnakeKeys`: per field, a stated key or empty for the rule's.
    KeyTable(std::vector<QString> propertyNames, const std::vector<QString>& statedSnakeKeys);
    // Field index a stored snake_case key reads into, or -1.
    int matchSnakeKey(const QString& key) const;
};

template <typename R>
const auto& fieldsOf()
{
    static const auto f = R::fields();
    return f;
}

template <typename R>
const KeyTable& keyTableOf()
{
    static const KeyTable table = [] {
        std::vector<QString> names, stated;
        std::apply(
            [&](const auto&... f) {
                ((names.push_back(QString::fromLatin1(f.name)), stated.push_back(QString::fromLatin1(f.snakeKey))),
                 ...);
            },
            fieldsOf<R>());
        return KeyTable(std::move(names), stated);
    }();
    return table;
}

inline bool isAbsent(const QJsonValue& v) { return v.isNull() || v.isUndefined(); }

template <typename F, typename R>
void encodeField(QJsonObject& out, const F& f, const R& value, const QString& key, const Context& c)
{
    const auto& m = value.*(f.member);
    if constexpr (F::presence == Presence::Optional) {
        if (!m) return;
        out.insert(key, F::FieldCodec::encode(*m, c));
    } else {
        out.insert(key, F::FieldCodec::encode(m, c));
    }
}

template <typename F, typename R>
void decodeField(const QJsonValue& v, const F& f, R& out, const KeyTable& t, std::size_t i, const Context& c)
{
    auto& m = out.*(f.member);
    if (isAbsent(v)) {
        if constexpr (F::presence == Presence::Required) {
            const QString key = c.keys == KeyStyle::SnakeCase ? t.snakeKeys[i] : t.names[i];
            throw DecodeError(QStringLiteral("missing required key \"%1\"").arg(key));
        } else if constexpr (F::presence == Presence::Optional) {
            m.reset();
        } else {
            m = f.fallback;
        }
        return;
    }
    try {
        m = F::FieldCodec::decode(v, c);
    } catch (const DecodeError& err) {
        throw err.within(c.keys == KeyStyle::SnakeCase ? t.snakeKeys[i] : t.names[i]);
    }
}

} // namespace detail

template <Record R>
struct Codec<R> {
    static constexpr std::size_t N = std::tuple_size_v<std::decay_t<decltype(R::fields())>>;

    static QJsonValue encode(const R& value, const Context& c)
    {
        const auto& t = detail::keyTableOf<R>();
        QJsonObject out;
        [&]<std::size_t... I>(std::index_sequence<I...>)
        {
            (detail::encodeField(out, std::get<I>(detail::fieldsOf<R>()), value,
                                 c.keys == KeyStyle::SnakeCase ? t.snakeKeys[I] : t.names[I], c),
             ...);
        }
        (std::make_index_sequence<N>{});
        return out;
    }

    static R decode(const QJsonValue& v, const Context& c)
    {
        if (!v.isObject()) throwTypeMismatch("an object", v);
        const QJsonObject o = v.toObject();
        const auto& t = detail::keyTableOf<R>();
        std::array<QJsonValue, N> slots;
        slots.fill(QJsonValue(QJsonValue::Undefined));
        if (c.keys == KeyStyle::PropertyNames) {
            for (std::size_t i = 0; i < N; ++i) slots[i] = o.value(t.names[i]);
        } else {
            // Fast path: look up each field's own snake key. Only when the
            // object holds keys that were not matched that way are all its
            // keys converted and matched.
            qsizetype hits = 0;
            for (std::size_t i = 0; i < N; ++i) {
                if (!t.snakeRoundTrip[i]) continue;
                auto it = o.constFind(t.snakeKeys[i]);
                if (it != o.constEnd()) {
                    slots[i] = it.value();
                    ++hits;
                }
            }
            if (hits != o.size()) {
                for (auto it = o.constBegin(); it != o.constEnd(); ++it) {
                    const int idx = t.matchSnakeKey(it.key());
                    if (idx >= 0 && slots[std::size_t(idx)].isUndefined()) slots[std::size_t(idx)] = it.value();
                }
            }
        }
        R out{};
        [&]<std::size_t... I>(std::index_sequence<I...>)
        {
            (detail::decodeField(slots[I], std::get<I>(detail::fieldsOf<R>()), out, t, I, c), ...);
        }
        (std::make_index_sequence<N>{});
        if constexpr (requires(R & r) { r.afterDecode(); }) out.afterDecode();
        return out;
    }
};

// The property names of a record whose snake_case write-then-read does not
// give the name back: such a field would be lost in a snake_case document.
template <Record R>
std::vector<QString> namesLostInSnakeCase()
{
    std::vector<QString> out;
    const auto& t = detail::keyTableOf<R>();
    for (std::size_t i = 0; i < t.names.size(); ++i)
        if (!t.snakeRoundTrip[i]) out.push_back(t.names[i]);
    return out;
}

namespace detail {
template <typename T>
struct Unwrapped {
    using type = T;
};
template <typename T>
struct Unwrapped<std::optional<T>> : Unwrapped<T> {};
template <typename T>
struct Unwrapped<std::vector<T>> : Unwrapped<T> {};
template <typename T>
struct Unwrapped<std::map<QString, T>> : Unwrapped<T> {};
} // namespace detail

// The same, through every record nested in R (lists, maps and optionals
// included), each name prefixed with the path of records that leads to it.
template <Record R>
std::vector<QString> namesLostInSnakeCaseDeep(const QString& prefix = {})
{
    std::vector<QString> out;
    for (const QString& name : namesLostInSnakeCase<R>()) out.push_back(prefix + name);
    std::apply(
        [&](const auto&... f) {
            (
                [&] {
                    using Inner = typename detail::Unwrapped<typename std::decay_t<decltype(f)>::Member>::type;
                    if constexpr (Record<Inner>) {
                        for (QString& n :
                             namesLostInSnakeCaseDeep<Inner>(prefix + QLatin1String(f.name) + QLatin1Char('.')))
                            out.push_back(std::move(n));
                    }
                }(),
                ...);
        },
        detail::fieldsOf<R>());
    return out;
}

// ---- coders --------------------------------------------------------------

QByteArray serialize(const QJsonValue& value, Layout layout);
QJsonValue parse(const QByteArray& bytes); // throws DecodeError

struct Encoder {
    KeyStyle keys = KeyStyle::SnakeCase;
    Layout layout = Layout::Pretty;
    bool escapeSlashes = false; // "/" written as "\/"

    template <typename T>
    QJsonValue toJson(const T& value) const
    {
        return Codec<T>::encode(value, Context{keys});
    }
    template <typename T>
    QByteArray encode(const T& value) const
    {
        QByteArray bytes = serialize(toJson(value), layout);
        // Serialized JSON holds "/" only inside strings, so escaping every
        // byte of it is exact.
        if (escapeSlashes) bytes.replace("/", "\\/");
        return bytes;
    }
};

struct Decoder {
    KeyStyle keys = KeyStyle::SnakeCase;
    bool wholeSecondDates = false;

    template <typename T>
    T fromJson(const QJsonValue& value) const
    {
        return Codec<T>::decode(value, Context{keys, wholeSecondDates});
    }
    template <typename T>
    T decode(const QByteArray& bytes) const
    {
        return fromJson<T>(parse(bytes));
    }
};

// The document coders: snake_case keys, ISO-8601 dates, pretty printed with
// sorted keys and unescaped slashes. They hold no state, so one of each
// serves every document and every thread.
inline constexpr Encoder documentEncoder{KeyStyle::SnakeCase, Layout::Pretty};
inline constexpr Decoder documentDecoder{KeyStyle::SnakeCase};
// Property names as keys (state file, upload queue, waveform cache).
inline constexpr Encoder propertyEncoder{KeyStyle::PropertyNames, Layout::Pretty};
inline constexpr Decoder propertyDecoder{KeyStyle::PropertyNames};
// One compact object per line: event log and request bodies.
inline constexpr Encoder compactSnakeEncoder{KeyStyle::SnakeCase, Layout::Compact};
inline constexpr Encoder compactPropertyEncoder{KeyStyle::PropertyNames, Layout::Compact};

} // namespace kavri::json
