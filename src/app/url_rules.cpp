/*
 * Applies the backend's rule for presigned addresses to links from the service before one reaches
 * the browser.
 */
#include "app/url_rules.h"

#include "cloud/api_error.h"
#include "cloud/backend_config.h"
#include "cloud/transport.h"

namespace kavri::app {

bool isOpenableServerUrl(const QUrl& url)
{
    return cloud::BackendConfig::isAllowedPresignedUrl(url, cloud::BackendConfig::baseURL());
}

bool openServerUrl(UrlOpener& opener, const QUrl& url)
{
    // Only the scheme goes into the error, so the rest of the address stays out of it.
    if (!isOpenableServerUrl(url))
        throw cloud::APIError::decoding(QStringLiteral("the service sent an address that cannot be opened: ")
                                        + (url.scheme().isEmpty() ? QStringLiteral("(no scheme)") : url.scheme()));
    return opener.open(url);
}

} // namespace kavri::app
