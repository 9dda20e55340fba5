#pragma once

#include "model/json_coding.h"

#include <QDateTime>
#include <QHashFunctions>
#include <QString>
#include <QUuid>

namespace kavri {

// One style profile as the local profile index holds it. Its identity is `id`.
struct CreatorProfile {
    QUuid id;
    QString name;
    QDateTime createdAt;

    bool operator==(const CreatorProfile&) const = default;
    static auto fields()
    {
        using namespace json;
        return std::tuple{required("id", &CreatorProfile::id), required("name", &CreatorProfile::name),
                          required("createdAt", &CreatorProfile::createdAt)};
    }
};

inline size_t qHash(const CreatorProfile& p, size_t seed = 0) noexcept
{
    return qHashMulti(seed, p.id, p.name, p.createdAt);
}

} // namespace kavri
