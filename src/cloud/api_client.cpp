#include "cloud/api_client.h"

#include "cloud/backend_config.h"
#include "review/event_log.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace kavri::cloud {

namespace {

QByteArray smallObject(std::initializer_list<std::pair<const char*, QString>> entries)
{
    QJsonObject o;
    for (const auto& [key, value] : entries) o.insert(QLatin1String(key), value);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// Every non-2xx answer is an error; a redirect is never followed, whatever
// its body says.
HttpAnswer acceptAnswer(HttpAnswer answer)
{
    if (answer.status >= 200 && answer.status <= 299) return answer;
    if (answer.status >= 300 && answer.status <= 399)
        throw APIError::server(answer.status, QStringLiteral("http_") + QString::number(answer.status),
                               APIError::bodyText(answer.body));
    throw APIError::fromAnswer(answer.status, answer.body);
}

// The record a 2xx answer holds. A whole answer that is not it (not JSON,
// another shape, or in a content coding not asked for) does not decode; one
// that may have been cut on the way stays a transport failure. Only the calls
// that read a record judge the body: one whose answer is ignored takes any 2xx.
template <typename T>
QCoro::Task<T> recordOf(QCoro::Task<HttpAnswer> answering, const char* typeName)
{
    const HttpAnswer answer = co_await std::move(answering);
    try {
        answer.requirePlain();
    } catch (const APIError& e) {
        if (!e.isUnusableAnswer()) throw;
        throw APIError::decoding(QLatin1String(typeName) + QStringLiteral(": ") + e.text());
    }
    co_return decodeAnswer<T>(answer.body, typeName, answer.whole);
}

} // namespace

APIClient::APIClient(QUrl baseURL, QString clientVersion, TokenSupplier* tokens)
    : m_base(std::move(baseURL)), m_version(std::move(clientVersion)), m_tokens(tokens)
{}

APIClient APIClient::fromConfig(TokenSupplier* tokens)
{
    return APIClient(BackendConfig::baseURL(), BackendConfig::clientVersion(), tokens);
}

QStringList APIClient::pathSegments(QStringView path)
{
    if (path.startsWith(QLatin1Char('/'))) path = path.mid(1);
    QStringList out;
    for (QStringView piece : path.split(QLatin1Char('/'))) out << piece.toString();
    return out;
}

HttpRequest APIClient::makeRequest(const QStringList& segments, const QByteArray& method,
                                   std::optional<QByteArray> body, std::optional<QString> token) const
{
    QByteArray encoded = m_base.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment).toEncoded();
    if (!encoded.endsWith('/')) encoded += '/';
    for (qsizetype i = 0; i < segments.size(); ++i) {
        const QString& s = segments[i];
        // A segment that would move up or vanish must not reach another route.
        if (s.isEmpty() || s == QLatin1String(".") || s == QLatin1String(".."))
            throw APIError::badRequest(QStringLiteral("An identifier of the request is not valid."));
        if (i > 0) encoded += '/';
        encoded += QUrl::toPercentEncoding(s);
    }
    HttpRequest r;
    r.request = QNetworkRequest(QUrl::fromEncoded(encoded, QUrl::StrictMode));
    r.method = method;
    r.request.setRawHeader("X-Kavri-Client-Version", m_version.toUtf8());
    r.request.setRawHeader("Accept", "application/json");
    if (body) {
        r.request.setRawHeader("Content-Type", "application/json");
        r.body = std::move(body);
    }
    if (token) r.request.setRawHeader("Authorization", token->toUtf8());
    return r;
}

QCoro::Task<HttpAnswer> APIClient::perform(HttpRequest request, CancellationToken cancel)
{
    auto task = exchange(std::move(request), cancel);
    HttpAnswer answer = co_await std::move(task);
    co_return acceptAnswer(std::move(answer));
}

QCoro::Task<QByteArray> APIClient::download(QUrl url, CancellationToken cancel)
{
    auto task = fetch(std::move(url), nullptr, cancel);
    HttpAnswer answer = co_await std::move(task);
    co_return std::move(answer.body);
}

QCoro::Task<bool> APIClient::download(QUrl url, QIODevice* into, CancellationToken cancel,
                                      std::optional<std::chrono::steady_clock::time_point> until)
{
    auto task = fetch(std::move(url), into, cancel, until);
    const HttpAnswer answer = co_await std::move(task);
    co_return answer.whole;
}

QCoro::Task<HttpAnswer> APIClient::fetch(QUrl url, QIODevice* into, CancellationToken cancel,
                                         std::optional<std::chrono::steady_clock::time_point> until)
{
    HttpRequest r;
    r.request = QNetworkRequest(url);
    r.sink = into;
    r.until = until;
    auto task = exchange(std::move(r), cancel, QStringLiteral("download"));
    HttpAnswer answer = co_await std::move(task);
    if (answer.status < 200 || answer.status > 299)
        throw APIError::server(answer.status, QStringLiteral("s3_get"), APIError::bodyText(answer.body));
    answer.requirePlain();
    co_return answer;
}

QCoro::Task<HttpAnswer> APIClient::send(Builder build, bool authorized, CancellationToken cancel) const
{
    TokenSupplier* const tokens = m_tokens;
    if (!authorized) {
        auto task = perform(build(std::nullopt), cancel);
        co_return co_await std::move(task);
    }
    if (!tokens) throw APIError::unauthorized(QStringLiteral("Sign in to continue."));
    // A call is made for the account signed in now. When another one (or
    // none) is signed in by the time it needs its supplier again, the
    // supplier is not asked: a refresh would be the next account's, and
    // the repeat would act as that account (and the supplier may be gone).
    // A refusal that comes after its account went says nothing of the
    // account there now, so it is told apart from one that does.
    const TokenSupplier::Account account = tokens->account();
    auto tokenTask = tokens->idToken();
    const QString token = co_await std::move(tokenTask);
    if (!account.isCurrent()) throw APIError::accountGone();
    try {
        auto task = perform(build(token), cancel);
        co_return co_await std::move(task);
    } catch (const APIError& e) {
        if (e.kind() != APIError::Kind::Unauthorized) throw;
    }
    if (!account.isCurrent()) throw APIError::accountGone();
    // Exactly one refresh and one repeat. A refused refresh signs the
    // session out itself and is no gone account's.
    auto refreshTask = tokens->refresh();
    const QString fresh = co_await std::move(refreshTask);
    if (!account.isCurrent()) throw APIError::accountGone();
    try {
        auto task = perform(build(fresh), cancel);
        co_return co_await std::move(task);
    } catch (const APIError& e) {
        if (e.kind() == APIError::Kind::Unauthorized && !account.isCurrent()) throw APIError::accountGone();
        throw;
    }
}

QCoro::Task<HttpAnswer> APIClient::call(QStringList segments, QByteArray method, std::optional<QByteArray> body,
                                        CancellationToken cancel,
                                        std::optional<std::chrono::steady_clock::time_point> until) const
{
    const APIClient self = *this;
    // Built before sending, so a bad identifier fails before any token is asked for.
    self.makeRequest(segments, method, body, std::nullopt);
    Builder build = [self, segments, method, body, until](std::optional<QString> token) {
        HttpRequest r = self.makeRequest(segments, method, body, std::move(token));
        r.until = until;
        return r;
    };
    auto task = self.send(std::move(build), true, cancel);
    co_return co_await std::move(task);
}

QCoro::Task<TokenResponse> APIClient::claim(QString code, QString codeVerifier) const
{
    HttpRequest r = makeRequest({QStringLiteral("auth"), QStringLiteral("claim")}, "POST",
                                smallObject({{"code", code}, {"code_verifier", codeVerifier}}), std::nullopt);
    auto calling = perform(std::move(r));
    auto decoding = recordOf<TokenResponse>(std::move(calling), "TokenResponse");
    co_return co_await std::move(decoding);
}

QCoro::Task<TokenResponse> APIClient::refresh(QString refreshToken) const
{
    HttpRequest r = makeRequest({QStringLiteral("auth"), QStringLiteral("refresh")}, "POST",
                                smallObject({{"refresh_token", refreshToken}}), std::nullopt);
    auto calling = perform(std::move(r));
    auto decoding = recordOf<TokenResponse>(std::move(calling), "TokenResponse");
    co_return co_await std::move(decoding);
}

QCoro::Task<Me> APIClient::me(CancellationToken cancel) const
{
    auto calling = call({QStringLiteral("me")}, "GET", std::nullopt, cancel);
    auto decoding = recordOf<Me>(std::move(calling), "Me");
    co_return co_await std::move(decoding);
}

QCoro::Task<CreditLink> APIClient::creditLink() const
{
    auto calling = call({QStringLiteral("credit"), QStringLiteral("link")}, "POST", std::nullopt);
    auto decoding = recordOf<CreditLink>(std::move(calling), "CreditLink");
    co_return co_await std::move(decoding);
}

QCoro::Task<void> APIClient::submitFeedback(FeedbackSubmission feedback) const
{
    auto task = call({QStringLiteral("feedback")}, "POST", requestEncoder.encode(feedback));
    co_await std::move(task);
}

QCoro::Task<void> APIClient::submitRating(RatingSubmission rating) const
{
    auto task = call({QStringLiteral("rating")}, "POST", requestEncoder.encode(rating));
    co_await std::move(task);
}

QCoro::Task<UploadBatch> APIClient::presignUploads(std::vector<UploadRequestFile> files) const
{
    const QByteArray body = requestEncoder.encode(UploadRequest{QStringLiteral("job_audio"), std::move(files)});
    auto calling = call({QStringLiteral("uploads")}, "POST", body);
    auto decoding = recordOf<UploadBatch>(std::move(calling), "UploadBatch");
    co_return co_await std::move(decoding);
}

QCoro::Task<FootageUploadDecision> APIClient::requestFootageUpload(FootageUploadRequest request) const
{
    auto calling = call({QStringLiteral("uploads"), QStringLiteral("footage")}, "POST", requestEncoder.encode(request));
    auto decoding = recordOf<FootageUploadDecision>(std::move(calling), "FootageUploadDecision");
    co_return co_await std::move(decoding);
}

QCoro::Task<JobAccepted> APIClient::submitJob(JobSubmission job, CancellationToken cancel) const
{
    auto calling = call({QStringLiteral("jobs")}, "POST", requestEncoder.encode(job), cancel);
    auto decoding = recordOf<JobAccepted>(std::move(calling), "JobAccepted");
    co_return co_await std::move(decoding);
}

QCoro::Task<JobView> APIClient::job(QString id, CancellationToken cancel,
                                    std::optional<std::chrono::steady_clock::time_point> until) const
{
    auto calling = call({QStringLiteral("jobs"), id}, "GET", std::nullopt, cancel, until);
    auto decoding = recordOf<JobView>(std::move(calling), "JobView");
    co_return co_await std::move(decoding);
}

QCoro::Task<QString> APIClient::resumeJob(QString id) const
{
    auto calling = call({QStringLiteral("jobs"), id, QStringLiteral("resume")}, "POST", std::nullopt);
    auto decoding = recordOf<StatusOnly>(std::move(calling), "StatusOnly");
    const StatusOnly answer = co_await std::move(decoding);
    co_return answer.status;
}

QCoro::Task<ProfileList> APIClient::profiles() const
{
    auto calling = call({QStringLiteral("profiles")}, "GET", std::nullopt);
    auto decoding = recordOf<ProfileList>(std::move(calling), "ProfileList");
    co_return co_await std::move(decoding);
}

QCoro::Task<ProfileSummary> APIClient::createProfile(QString name) const
{
    auto calling = call({QStringLiteral("profiles")}, "POST", smallObject({{"name", name}}));
    auto decoding = recordOf<ProfileSummary>(std::move(calling), "ProfileSummary");
    co_return co_await std::move(decoding);
}

QCoro::Task<void> APIClient::deleteProfile(QString id) const
{
    auto task = call({QStringLiteral("profiles"), id}, "DELETE", std::nullopt);
    co_await std::move(task);
}

QByteArray APIClient::eventsBody(const std::vector<ReviewEvent>& events)
{
    // Each event in the event log's own form; the wrapping object escapes "/".
    static constexpr json::Encoder bodyEncoder{json::KeyStyle::SnakeCase, json::Layout::Compact, true};
    const QJsonValue list = json::parse(EventLog::encoder().encode(events));
    return bodyEncoder.encode(QJsonObject{{QStringLiteral("events"), list}});
}

QCoro::Task<qint64> APIClient::postEvents(std::vector<ReviewEvent> events, CancellationToken cancel) const
{
    if (events.empty()) co_return 0;
    auto calling = call({QStringLiteral("events")}, "POST", eventsBody(events), cancel);
    auto decoding = recordOf<WrittenCount>(std::move(calling), "WrittenCount");
    const WrittenCount answer = co_await std::move(decoding);
    co_return answer.written;
}

} // namespace kavri::cloud
