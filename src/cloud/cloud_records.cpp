/*
 * Holds the parts of the service's records that take more than copying fields: values worked out
 * for display, checks on what was received, and a list that may arrive in two JSON shapes. Input
 * that fails a check is reported as a json::DecodeError.
 */
#include "cloud/cloud_records.h"

#include "cloud/backend_config.h"

namespace kavri::cloud {

QString Me::minutesLabel(std::optional<qint64> cap) const
{
    // Decided before any arithmetic, so neither the balance nor the cap affects an admin's label.
    if (role && *role == QLatin1String("admin")) return QStringLiteral("\u221E");
    qint64 spendable = 0;
    // On overflow the true difference lies beyond the 64-bit range, so its sign picks the nearest
    // usable value: the maximum when positive, 0 when negative.
    if (__builtin_sub_overflow(balanceMinutes, heldMinutes, &spendable))
        spendable = balanceMinutes > heldMinutes ? std::numeric_limits<qint64>::max() : 0;
    spendable = std::max<qint64>(spendable, 0);
    // Reaching the cap is enough for the plus sign: with a cap of 500, 499 gives "499", while 500
    // and 620 both give "500+".
    if (cap && spendable >= *cap) return QString::number(*cap) + QLatin1Char('+');
    return QString::number(spendable);
}

void CreditLink::afterDecode()
{
    if (!BackendConfig::isAllowedServiceUrl(url))
        throw json::DecodeError(QStringLiteral("not an https address"), QStringLiteral("url"));
}

std::optional<UploadBatch::Slot> UploadBatch::slot(const QString& name) const
{
    // If a name occurs twice, the first slot wins.
    for (const Slot& s : urls)
        if (s.name == name) return s;
    return std::nullopt;
}

} // namespace kavri::cloud

namespace kavri::json {

QJsonValue Codec<cloud::ProfileList>::encode(const cloud::ProfileList& v, const Context& c)
{
    QJsonObject o;
    o.insert(QStringLiteral("profiles"), Codec<std::vector<cloud::ProfileSummary>>::encode(v.profiles, c));
    if (v.nextCursor)
        o.insert(c.keys == KeyStyle::SnakeCase ? QStringLiteral("next_cursor") : QStringLiteral("nextCursor"),
                 *v.nextCursor);
    return o;
}

cloud::ProfileList Codec<cloud::ProfileList>::decode(const QJsonValue& v, const Context& c)
{
    using List = std::vector<cloud::ProfileSummary>;
    if (v.isObject()) {
        const QJsonObject o = v.toObject();
        const QJsonValue profiles = o.value(QStringLiteral("profiles"));
        if (!profiles.isNull() && !profiles.isUndefined()) {
            try {
                cloud::ProfileList out{Codec<List>::decode(profiles, c), std::nullopt};
                const QJsonValue cursor = o.value(c.keys == KeyStyle::SnakeCase ? QStringLiteral("next_cursor")
                                                                                : QStringLiteral("nextCursor"));
                // A cursor that is missing, null or not a string counts as none, and
                // CloudProfileStore::list then takes the page for the whole list.
                if (cursor.isString()) out.nextCursor = cursor.toString();
                return out;
            } catch (const DecodeError&) {
                // The bare-array reading below gives the complaint.
            }
        }
    }
    return cloud::ProfileList{Codec<List>::decode(v, c), std::nullopt};
}

} // namespace kavri::json
