#pragma once

#include <QString>
#include <QUrl>

namespace kavri::cloud {

// Where the cloud service lives and which client version is announced to it.
// Every value is worked out when read (environment, application version,
// build settings), so clients made after an environment change follow it.
namespace BackendConfig {

// The API endpoint of the build (its host is the pinned one).
QUrl builtInApiURL();
// KAVRI_API_URL, else the built-in API endpoint (path "/v1").
QUrl baseURL();
// KAVRI_WEBSITE_URL, else the built-in website.
QUrl websiteURL();
// The sign-in service; a loopback website override moves it along, so that
// trying the product against the local service signs out there too.
QUrl authDomain();
// The website's signed-out page (logout target) and download page.
QUrl signedOutPage();
QUrl downloadPage();
// The application version, normalised.
QString clientVersion();

// "2.4" → "2.4.0", "2.4-beta.2" → "2.4.0-beta.2"; "1.0.0" for anything unusable.
QString normalizeVersion(const QString& raw);

// Whether the client may talk to this address at all: https anywhere, plain
// http only to a loopback host.
bool isAllowedServiceUrl(const QUrl& url);
bool isLoopbackHost(const QString& host);
// A storage address from an answer: https, or plain http to a loopback host
// only while the API itself is on loopback (the local service). Anything
// else, file: above all, is never opened.
bool isAllowedPresignedUrl(const QUrl& url, const QUrl& apiBase);

} // namespace BackendConfig
} // namespace kavri::cloud
