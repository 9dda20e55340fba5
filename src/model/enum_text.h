#pragma once

#include <QString>
#include <QStringView>
#include <array>
#include <optional>
#include <string_view>
#include <utility>

namespace kavri {

// Enumerations with stored texts specialise EnumTraits with one table in
// declaration order:
//
//   template <> struct EnumTraits<CutReason> {
//       static constexpr std::array table{
//           std::pair{CutReason::silence, std::string_view("silence")}, ...};
//   };
//
// The table is the single source of the case <-> text mapping and of the list
// of all cases.
template <typename E>
struct EnumTraits;

template <typename E>
concept TextEnum = requires
{
    EnumTraits<E>::table;
};

template <TextEnum E>
constexpr std::string_view enumRawText(E value)
{
    for (const auto& [c, text] : EnumTraits<E>::table)
        if (c == value) return text;
    return {};
}

template <TextEnum E>
QString enumText(E value)
{
    const auto t = enumRawText(value);
    return QString::fromUtf8(t.data(), qsizetype(t.size()));
}

// Exact, case-sensitive match of a stored text.
template <TextEnum E>
std::optional<E> enumFromText(QStringView text)
{
    for (const auto& [c, t] : EnumTraits<E>::table)
        if (QLatin1StringView(t.data(), qsizetype(t.size())) == text) return c;
    return std::nullopt;
}

template <TextEnum E>
constexpr auto allCases()
{
    std::array<E, EnumTraits<E>::table.size()> out{};
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = EnumTraits<E>::table[i].first;
    return out;
}

} // namespace kavri
