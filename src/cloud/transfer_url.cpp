/*
 * Judges transfer addresses by scheme and host text alone, without contacting anything.
 */
#include "cloud/transfer_url.h"

#include <QHostAddress>

namespace kavri::cloud {

bool isLoopbackHost(const QString& host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
    // A host name other than an IP literal parses to a null address, so it is refused here without
    // a lookup.
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

bool isAcceptedTransferURL(const QUrl& url, const QUrl& apiBase)
{
    if (!url.isValid() || url.host().isEmpty()) return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https")) return true;
    return scheme == QLatin1String("http") && isLoopbackHost(url.host()) && isLoopbackHost(apiBase.host());
}

} // namespace kavri::cloud
