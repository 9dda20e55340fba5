#pragma once

#include "cloud/web_sign_in.h"

#include <QUrl>

namespace kavri::app {

using kavri::cloud::UrlOpener;

// Whether an address the service handed out may be shown to the user's
// browser: https anywhere, plain http only to a loopback host while the API
// itself is on loopback (the local service).
bool isOpenableServerUrl(const QUrl& url);

// Opens an address the service handed out. One that breaks the rule above is
// an unreadable answer (APIError decoding) and is never opened. Returns
// whether something accepted the address.
bool openServerUrl(UrlOpener& opener, const QUrl& url);

} // namespace kavri::app
