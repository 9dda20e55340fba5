#pragma once

#include <QUrl>

namespace kavri::cloud {

// Whether a URL the service hands out for a transfer (a presigned upload or
// download, an artifact) may be used: https, or plain http to a loopback
// host when the service itself is reached over loopback. Anything else
// (file:, remote http, no host) could read or write where it must not.
bool isAcceptedTransferURL(const QUrl& url, const QUrl& apiBase);

// A loopback host: "localhost", 127.0.0.0/8 or ::1.
bool isLoopbackHost(const QString& host);

} // namespace kavri::cloud
