#pragma once

#include "cloud/api_error.h"
#include "cloud/cloud_records.h"
#include "cloud/footage_records.h"
#include "cloud/transport.h"
#include "review/review_event.h"

#include <QCoroTask>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kavri::cloud {

// Source of ID tokens for authorized calls.
class TokenSupplier {
public:
    // The account a call is made for. It stops being current when the
    // supplier signs out or signs in (another session, even of the same
    // user) and when the supplier itself goes; asking is safe after that.
    class Account {
    public:
        bool isCurrent() const
        {
            const auto generation = m_generation.lock();
            return generation && *generation == m_at;
        }

    private:
        friend class TokenSupplier;
        Account(std::weak_ptr<const quint64> generation, quint64 at) : m_generation(std::move(generation)), m_at(at) {}
        std::weak_ptr<const quint64> m_generation;
        quint64 m_at = 0;
    };

    TokenSupplier() = default;
    // Each supplier is an account of its own.
    TokenSupplier(const TokenSupplier&) = delete;
    TokenSupplier& operator=(const TokenSupplier&) = delete;
    virtual ~TokenSupplier() = default;
    // A token valid now (the supplier refreshes first when needed).
    virtual QCoro::Task<QString> idToken() = 0;
    // Refresh now and return the new token.
    virtual QCoro::Task<QString> refresh() = 0;
    Account account() const { return Account(m_generation, *m_generation); }

protected:
    // A sign-in or sign-out: the accounts handed out before are no longer
    // current.
    void endAccount() { ++*m_generation; }

private:
    std::shared_ptr<quint64> m_generation = std::make_shared<quint64>(0);
};

// The HTTP client of the cloud service: a small value each user makes from
// BackendConfig. Every authorized call gets its token from the supplier and,
// on an unauthorized answer, refreshes once and repeats once.
class APIClient {
public:
    APIClient(QUrl baseURL, QString clientVersion, TokenSupplier* tokens = nullptr);
    // BackendConfig's current address and version.
    static APIClient fromConfig(TokenSupplier* tokens = nullptr);

    const QUrl& baseURL() const { return m_base; }
    const QString& clientVersion() const { return m_version; }

    // The request recipe. `segments` are path segments below the base; each
    // is one segment ("/" inside is encoded). Throws APIError (badRequest)
    // for an empty, "." or ".." segment, before anything is sent.
    HttpRequest makeRequest(const QStringList& segments, const QByteArray& method, std::optional<QByteArray> body,
                            std::optional<QString> token) const;
    // "auth/claim" → {"auth", "claim"}.
    static QStringList pathSegments(QStringView path);

    using Builder = std::function<HttpRequest(std::optional<QString> token)>;
    // The 2xx answer (its body, and whether it came whole).
    QCoro::Task<HttpAnswer> send(Builder build, bool authorized, CancellationToken cancel = {}) const;
    // One request, no token handling; any non-2xx answer becomes APIError.
    static QCoro::Task<HttpAnswer> perform(HttpRequest request, CancellationToken cancel = {});
    // A result file from a presigned address: a plain GET.
    static QCoro::Task<QByteArray> download(QUrl url, CancellationToken cancel = {});
    // The same, written to `into` as it arrives; only a complete answer
    // returns, and what `into` holds after a failure is of no use. Returns
    // whether the answer's framing shows it whole (HttpAnswer::whole).
    static QCoro::Task<bool> download(QUrl url, QIODevice* into, CancellationToken cancel = {},
                                      std::optional<std::chrono::steady_clock::time_point> until = {});

    // The operations of the service.
    QCoro::Task<TokenResponse> claim(QString code, QString codeVerifier) const;
    QCoro::Task<TokenResponse> refresh(QString refreshToken) const;
    QCoro::Task<Me> me(CancellationToken cancel = {}) const;
    QCoro::Task<CreditLink> creditLink() const;
    QCoro::Task<void> submitFeedback(FeedbackSubmission feedback) const;
    QCoro::Task<void> submitRating(RatingSubmission rating) const;
    QCoro::Task<UploadBatch> presignUploads(std::vector<UploadRequestFile> files) const;
    // POST uploads/footage: whether the service wants a compact copy.
    QCoro::Task<FootageUploadDecision> requestFootageUpload(FootageUploadRequest request) const;
    QCoro::Task<JobAccepted> submitJob(JobSubmission job, CancellationToken cancel = {}) const;
    // Ends by `until` at the latest, when given.
    QCoro::Task<JobView> job(QString id, CancellationToken cancel = {},
                             std::optional<std::chrono::steady_clock::time_point> until = {}) const;
    QCoro::Task<QString> resumeJob(QString id) const;
    // The first page; `nextCursor` tells that more pages exist.
    QCoro::Task<ProfileList> profiles() const;
    QCoro::Task<ProfileSummary> createProfile(QString name) const;
    QCoro::Task<void> deleteProfile(QString id) const;
    // The events as the event log writes them, under "events"; an empty list
    // sends nothing. Returns how many the service wrote.
    QCoro::Task<qint64> postEvents(std::vector<ReviewEvent> events, CancellationToken cancel = {}) const;
    // Its body: {"events":[...]}, compact, keys sorted, "/" escaped.
    static QByteArray eventsBody(const std::vector<ReviewEvent>& events);

private:
    static QCoro::Task<HttpAnswer> fetch(QUrl url, QIODevice* into, CancellationToken cancel,
                                         std::optional<std::chrono::steady_clock::time_point> until = {});
    QCoro::Task<HttpAnswer> call(QStringList segments, QByteArray method, std::optional<QByteArray> body,
                                 CancellationToken cancel = {},
                                 std::optional<std::chrono::steady_clock::time_point> until = {}) const;

    QUrl m_base;
    QString m_version;
    TokenSupplier* m_tokens = nullptr;
};

} // namespace kavri::cloud
