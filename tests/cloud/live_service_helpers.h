#pragma once
// Small helpers for suites that talk to the local service.

#include "cloud/api_client.h"
#include "cloud/transport.h"
#include "support/async_test.h"
#include "support/local_service.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrl>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

namespace kavri::test {

// Hands out one planted token; a refresh asks the service for a fresh one.
class PlantedTokens : public cloud::TokenSupplier {
public:
    PlantedTokens(LocalService* service, QString email) : m_service(service), m_email(std::move(email)) { mint(); }
    QCoro::Task<QString> idToken() override
    {
        const QString token = m_token;
        if (onToken) onToken();
        co_return token;
    }
    QCoro::Task<QString> refresh() override
    {
        ++refreshes;
        mint();
        co_return QString(m_token);
    }
    int refreshes = 0;
    // Called each time a request asks for the token (after it is taken).
    std::function<void()> onToken;

private:
    void mint()
    {
        m_token = m_service
                      ->admin(QStringLiteral("POST"), QStringLiteral("tokens/mint"),
                              QJsonObject{{QStringLiteral("email"), m_email}})
                      .json()[QStringLiteral("id_token")]
                      .toString();
    }
    LocalService* m_service;
    QString m_email;
    QString m_token;
};

// A sign-in the service grants `email`, as its callback would answer it.
inline cloud::TokenResponse mintedSignIn(LocalService* service, const QString& email)
{
    const QJsonObject o =
        service->admin(QStringLiteral("POST"), QStringLiteral("tokens/mint"), QJsonObject{{"email", email}})
            .json()
            .toObject();
    return cloud::answerDecoder.fromJson<cloud::TokenResponse>(o);
}

// Shorter limits of every exchange while it lives, so tests of time-outs and
// sizes neither wait minutes nor move megabytes.
class ScopedTransportLimits {
public:
    explicit ScopedTransportLimits(cloud::TransportLimits limits) { cloud::setTransportLimitsForTesting(limits); }
    ~ScopedTransportLimits() { cloud::resetTransportLimitsForTesting(); }
    ScopedTransportLimits(const ScopedTransportLimits&) = delete;
    ScopedTransportLimits& operator=(const ScopedTransportLimits&) = delete;
};

// The tries a caller makes of one path, as it makes them: a reply each of
// the shared network access, whatever Qt sends again by itself inside one.
// Counts the replies that end while it lives.
class TriesAt {
public:
    explicit TriesAt(QString path)
        : m_connection(QObject::connect(&cloud::networkAccess(), &QNetworkAccessManager::finished,
                                        [count = m_count, path = std::move(path)](QNetworkReply* reply) {
                                            if (reply->url().path() == path) ++*count;
                                        }))
    {}
    ~TriesAt() { QObject::disconnect(m_connection); }
    TriesAt(const TriesAt&) = delete;
    TriesAt& operator=(const TriesAt&) = delete;
    int count() const { return *m_count; }

private:
    std::shared_ptr<int> m_count = std::make_shared<int>(0);
    QMetaObject::Connection m_connection;
};

// The error of type E that the task ends with; a test failure (and a throw)
// when it ends otherwise.
template <typename E, typename T>
E failure(QCoro::Task<T>&& task)
{
    try {
        await(std::move(task));
    } catch (const E& e) {
        return e;
    }
    ADD_FAILURE() << "no failure of the expected type";
    throw std::runtime_error("no failure");
}

// The browser's part of a sign-in against the local service: the page, the
// form, the redirect back. Answers the address the service redirects to.
inline QUrl signInThroughBrowser(LocalService* service, const QUrl& signInPage, const QString& email)
{
    const QUrlQuery q(signInPage);
    QUrlQuery form;
    form.addQueryItem(QStringLiteral("challenge"), q.queryItemValue(QStringLiteral("challenge")));
    form.addQueryItem(QStringLiteral("state"), q.queryItemValue(QStringLiteral("state")));
    form.addQueryItem(QStringLiteral("email"), email);
    form.addQueryItem(QStringLiteral("action"), QStringLiteral("sign_in"));
    const auto answer = service->request(QStringLiteral("POST"), service->website() + QStringLiteral("/login/"),
                                         form.toString(QUrl::FullyEncoded).toUtf8(),
                                         {{"Content-Type", "application/x-www-form-urlencoded"}});
    EXPECT_EQ(answer.status, 302);
    return QUrl(answer.header("Location"));
}

// One fault, once unless `times` says otherwise.
inline void addFault(LocalService* service, QJsonObject f)
{
    if (!f.contains(QStringLiteral("times"))) f.insert(QStringLiteral("times"), 1);
    service->admin(QStringLiteral("POST"), QStringLiteral("faults"), QJsonArray{f});
}

// The logged requests of one method whose path starts with `prefix`.
inline QList<QJsonObject> logged(LocalService* service, const QString& method, const QString& prefix)
{
    QList<QJsonObject> out;
    for (const QJsonObject& e : service->log())
        if (e[QStringLiteral("method")].toString() == method && e[QStringLiteral("path")].toString().startsWith(prefix))
            out.push_back(e);
    return out;
}

// How the account a call was made for goes before its answer comes.
struct AccountChange {
    const char* what;
    bool signOut;     // it signs out
    const char* next; // who signs in after; none
};
// The account that goes is a@example.com's; the same user signing in again
// makes a new account of the session too.
inline constexpr AccountChange kAccountChanges[] = {
    {"signed out", true, nullptr},
    {"signed out, then the same user signed in again", true, "a@example.com"},
    {"the same user signed in again over it", false, "a@example.com"},
    {"signed out, then another account signed in", true, "b@example.com"},
    {"another account signed in over it", false, "b@example.com"},
};

// Most requests of the list that were open at one moment.
inline int peakConcurrency(const QList<QJsonObject>& entries)
{
    std::vector<std::pair<qint64, int>> edges;
    for (const QJsonObject& e : entries) {
        edges.emplace_back(e[QStringLiteral("start_ms")].toInteger(), +1);
        edges.emplace_back(e[QStringLiteral("end_ms")].toInteger(), -1);
    }
    // An end and a start at the same millisecond do not overlap.
    std::sort(edges.begin(), edges.end());
    int open = 0, peak = 0;
    for (const auto& [t, d] : edges) peak = std::max(peak, open += d);
    return peak;
}

} // namespace kavri::test
