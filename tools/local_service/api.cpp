// The API under /v1, the tokens and the website pages.
#include "crypto.h"
#include "documents.h"
#include "service_call.h"

#include "model/job_pause.h"
#include "model/json_coding.h"
#include "review/review_event.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

#include <cmath>

namespace kavri::local {
namespace {

// A sign-in code lasts five minutes, counted from issueCode and checked in claim.
constexpr qint64 kCodeSeconds = 300;
// Thirty days, or 2,592,000 seconds, counted from the issue of each refresh token.
constexpr qint64 kRefreshSeconds = 30 * 24 * 3600;
constexpr qint64 kRefreshGraceSeconds = 60;
// 200 × 1024 × 1024 bytes. The limit applies to each file of an upload, not to their sum, and a
// file of exactly this size is accepted.
constexpr qint64 kMaxUploadBytes = 209'715'200;
// 64 GiB, or 68,719,476,736 bytes. The cast comes before the shift because the result does not fit
// a 32-bit int.
constexpr qint64 kMaxFootageBytes = qint64(64) << 30;

ApiError unauthorized()
{
    // Thrown alike for a missing, malformed, expired or unknown token, so the answer does not tell
    // the client which of these it was.
    return ApiError(401, QStringLiteral("unauthorized"), QStringLiteral("Please sign in again."));
}

ApiError notFound(const QString& what)
{
    return ApiError(404, QStringLiteral("not_found"), QStringLiteral("There is no such %1.").arg(what));
}

// Codes, refresh tokens and credit tickets are stored under this hex SHA-256 instead of their own
// text. A lookup therefore has to hash what the client sent first.
QString digest(const QByteArray& secret) { return QString::fromLatin1(sha256(secret).toHex()); }

// An event as stored, with the account that sent it.
QJsonObject withAccount(QJsonObject o, const QString& email)
{
    o.insert(QStringLiteral("account"), email);
    return o;
}

// A request body as it was sent, kept for test control (never for the log),
// with the account that sent it.
QJsonObject sentBy(const QString& email, const QByteArray& body)
{
    return QJsonObject{{QStringLiteral("account"), email}, {QStringLiteral("body"), QString::fromUtf8(body)}};
}

// Encodes a value for use inside a query, so that "a&b" becomes "a%26b" and cannot start another
// parameter.
QString pct(const QString& s) { return QString::fromLatin1(QUrl::toPercentEncoding(s)); }

// Form bodies: "+" stands for a space.
QUrlQuery formQuery(const QByteArray& body)
{
    // The plus signs are replaced before parsing because QUrlQuery leaves them as they are. A real
    // plus arrives as %2B and survives: "a+b%2Bc" becomes "a%20b%2Bc" and then reads "a b+c".
    QByteArray b = body;
    b.replace('+', "%20");
    return QUrlQuery(QString::fromLatin1(b));
}

QString formValue(const QUrlQuery& q, const char* key)
{
    // A missing key gives an empty string, so callers tell it from a real value only by their own
    // checks. Full decoding also turns %25 back into a percent sign, which the default leaves
    // encoded.
    return q.queryItemValue(QLatin1String(key), QUrl::FullyDecoded);
}

} // namespace

// ---- accounts and tokens ---------------------------------------------------

Account& Service::accountFor(const QString& rawEmail)
{
    // The trimmed, lower-case address is the key of the account, so spellings that differ in case
    // or outer spaces lead to the same one. The callers hold m_mutex, because this may add to
    // m_state.
    const QString email = rawEmail.trimmed().toLower();
    if (email.isEmpty() || email.size() > 254 || !email.contains(QLatin1Char('@')))
        badRequest(QStringLiteral("An e-mail address is needed."));
    auto it = m_state.accounts.find(email);
    // An unknown address gets a new account with the configured starting minutes. This changes
    // memory only; saving it is left to the caller.
    if (it == m_state.accounts.end()) {
        Account a;
        a.id = newUuid();
        a.email = email;
        a.balance = m_options.initialMinutes;
        it = m_state.accounts.emplace(email, a).first;
    }
    return it->second;
}

QByteArray Service::idToken(const Account& account)
{
    // One reading of the clock serves both times, so exp minus iat is exactly idTokenSeconds.
    const qint64 now = nowS();
    const QByteArray header = base64Url(R"({"alg":"HS256","typ":"JWT"})");
    const QJsonObject claims{{QStringLiteral("email"), account.email},
                             {QStringLiteral("exp"), now + m_options.idTokenSeconds},
                             {QStringLiteral("iat"), now},
                             {QStringLiteral("sub"), account.id}};
    const QByteArray payload = base64Url(QJsonDocument(claims).toJson(QJsonDocument::Compact));
    // The signature covers the encoded text, not the JSON, and accountForToken recomputes it over
    // the same two parts as received. Equal claims give equal text, so two tokens for one account
    // within the same second are identical.
    const QByteArray signingInput = header + '.' + payload;
    return signingInput + '.' + base64Url(hmacSha256(m_key, signingInput));
}

QJsonObject Service::issueTokens(Account& account, bool withRefresh)
{
    const QByteArray id = idToken(account);
    // A token minted again within the second of an expiry is the same text;
    // being handed out anew, it counts again.
    m_state.refusedIdTokens.erase(digest(id));
    account.liveIdTokens.insert(digest(id));
    // The access token is random and not stored here. What authorize accepts is the id token,
    // whose signature and claims it can check.
    QJsonObject answer{{QStringLiteral("access_token"), QString::fromLatin1(randomToken())},
                       {QStringLiteral("expires_in"), m_options.idTokenSeconds},
                       {QStringLiteral("id_token"), QString::fromLatin1(id)}};
    // Without withRefresh the answer has no refresh_token, and the client goes on with the one it
    // has. With it, the new token's text goes only into the answer, while its digest is the key in
    // m_state.
    if (withRefresh) {
        const QByteArray refresh = randomToken();
        m_state.refreshTokens[digest(refresh)] =
            RefreshToken{account.email, nowS() + kRefreshSeconds, std::nullopt, false};
        answer.insert(QStringLiteral("refresh_token"), QString::fromLatin1(refresh));
    }
    return answer;
}

// Checks the shape, then the signature, then the claims, and gives null at the first failure. The
// pointer leads into m_state, so the caller must hold m_mutex for as long as it uses it.
Account* Service::accountForToken(const QByteArray& token, bool& expired)
{
    expired = false;
    const QList<QByteArray> parts = token.split('.');
    if (parts.size() != 3) return nullptr;
    const auto sig = fromBase64Url(parts[2]);
    // The signature is checked before the payload is decoded, so no claim is read from a token
    // that this service's key did not sign.
    if (!sig || !constantTimeEqual(*sig, hmacSha256(m_key, parts[0] + '.' + parts[1]))) return nullptr;
    const auto payload = fromBase64Url(parts[1]);
    if (!payload) return nullptr;
    const QJsonObject claims = QJsonDocument::fromJson(*payload).object();
    // A token is already expired in the second named by exp, and a missing exp reads as 0 and so
    // counts as expired. Tokens on the refused list are reported the same way, even if their time
    // is not up.
    if (claims.value(QStringLiteral("exp")).toInteger() <= nowS() || m_state.refusedIdTokens.count(digest(token))) {
        expired = true;
        return nullptr;
    }
    const auto it = m_state.accounts.find(claims.value(QStringLiteral("email")).toString());
    // The id must match as well as the address: a token issued for an account with another id
    // under the same address is turned down.
    if (it == m_state.accounts.end() || it->second.id != claims.value(QStringLiteral("sub")).toString()) return nullptr;
    return &it->second;
}

// ---- the API ---------------------------------------------------------------

void Service::api(Call& call)
{
    // Old or unnamed clients get the update wall on every route.
    const QString version = call.header("X-Kavri-Client-Version");
    // The lock covers only this copy. The handlers called further down take m_mutex themselves, so
    // it must be free again before the routing starts.
    QString minVersion;
    {
        std::lock_guard lock(m_mutex);
        minVersion = m_minVersion;
    }
    const auto order = compareVersions(version, minVersion);
    // A version that cannot be compared gives no order and counts as too old; an equal version
    // passes. This comes before the routing, so an old client gets 426 even for an address that
    // does not exist.
    if (!order || *order < 0)
        throw ApiError(426, QStringLiteral("update_required"),
                       QStringLiteral("This version of Kavri is too old. Please update to continue."),
                       {{QStringLiteral("min_version"), minVersion},
                        {QStringLiteral("update_url"), origin() + QStringLiteral("/download")}});

    // Drops the leading "v1": for /v1/jobs/42/resume the list is "jobs", "42", "resume".
    const QStringList s = call.segments.mid(1);
    const QString& m = call.method;
    // Matches the whole path, with "*" standing for exactly one segment. {"jobs", "*"} takes
    // jobs/42 but not jobs/42/resume, so the longer routes below need not come before the shorter
    // ones.
    const auto is = [&](std::initializer_list<const char*> parts) {
        if (qsizetype(parts.size()) != s.size()) return false;
        qsizetype i = 0;
        for (const char* p : parts) {
            if (QLatin1String(p) != QLatin1String("*") && s[i] != QLatin1String(p)) return false;
            ++i;
        }
        return true;
    };
    // Throws 405 for another method. It is called only after the path has matched, so a known
    // address with the wrong method differs from an unknown one, which gets 404.
    const auto only = [&](const char* method) {
        if (m != QLatin1String(method))
            throw ApiError(405, QStringLiteral("method_not_allowed"),
                           QStringLiteral("This address does not take %1.").arg(m));
    };

    // The comma operator runs the method check first and the handler second. If the check throws,
    // the handler is never entered.
    if (is({"auth", "claim"})) return only("POST"), claim(call);
    if (is({"auth", "refresh"})) return only("POST"), refresh(call);
    if (is({"me"})) return only("GET"), me(call);
    if (is({"credit", "link"})) return only("POST"), creditLink(call);
    if (is({"feedback"})) return only("POST"), feedback(call);
    if (is({"rating"})) return only("POST"), rating(call);
    if (is({"uploads"})) return only("POST"), uploads(call);
    if (is({"uploads", "footage"})) return only("POST"), footage(call);
    if (is({"jobs"})) return only("POST"), submitJob(call);
    if (is({"jobs", "*"})) return only("GET"), jobView(call, s[1]);
    if (is({"jobs", "*", "resume"})) return only("POST"), resumeJob(call, s[1]);
    // This path takes two methods. GET is picked out first, and whatever is left must be POST or
    // it ends in 405.
    if (is({"profiles"})) {
        if (m == QLatin1String("GET")) return listProfiles(call);
        return only("POST"), createProfile(call);
    }
    if (is({"profiles", "*"})) return only("DELETE"), deleteProfile(call, s[1]);
    if (is({"events"})) return only("POST"), events(call);
    throw ApiError(404, QStringLiteral("no_route"), QStringLiteral("There is nothing at this address."));
}

namespace {
const QRegularExpression& tokenShape()
{
    // Three non-empty base64url parts joined by dots. A header that puts a scheme word and a space
    // before the token does not match.
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9_-]+\\.[A-Za-z0-9_-]+\\.[A-Za-z0-9_-]+$"));
    return re;
}
} // namespace

// Finds the account behind the request's id token or throws. Callers lock m_mutex first and keep
// it, since the returned reference points into m_state. On the way it fills in call.auth and
// call.account, so a refused call still carries what was found out.
Account& Service::authorize(Call& call)
{
    if (!call.req.has_header("Authorization")) throw unauthorized();
    const QByteArray token = call.header("Authorization").toLatin1();
    // The token itself, no scheme word.
    if (!tokenShape().match(QString::fromLatin1(token)).hasMatch()) {
        call.auth = QStringLiteral("malformed");
        throw unauthorized();
    }
    // Only a short digest of the token is noted, which is enough to recognise the same token again
    // without repeating its text.
    call.auth = QStringLiteral("token:") + shortDigest(token);
    bool expired = false;
    Account* account = accountForToken(token, expired);
    if (!account) throw unauthorized();
    call.account = account->email;
    // The token is genuine here but the account is not confirmed, so the answer is 403 instead of
    // the 401 that asks for a new sign-in.
    if (account->unconfirmed)
        throw ApiError(403, QStringLiteral("user_not_confirmed"), QStringLiteral("Please confirm your account first."));
    return *account;
}

// Exchanges a code from the sign-in page for tokens. The code alone is not enough: the verifier
// must also hash to the challenge that was given when the sign-in began.
void Service::claim(Call& call)
{
    const QJsonObject o = call.jsonObject();
    requireKeys(o, {"code", "code_verifier"});
    const QByteArray code = text(o, "code").toLatin1();
    const QString verifier = text(o, "code_verifier");
    std::lock_guard lock(m_mutex);
    // Any claim, right or wrong, uses the code up.
    const auto it = m_codes.find(digest(code));
    if (it == m_codes.end()) badRequest(QStringLiteral("The sign-in code is no longer valid."));
    // The entry is copied because erasing it makes the iterator invalid. Erasing comes before the
    // checks, so a wrong verifier costs the code too.
    const SignInCode entry = it->second;
    m_codes.erase(it);
    static const QRegularExpression verifierShape(QStringLiteral("^[A-Za-z0-9._~-]{43,128}$"));
    // The verifier's SHA-256 in base64url must equal the stored challenge. A code is still good in
    // the second named by expiresAt. The failures share one message with the unknown code above.
    if (entry.expiresAt < nowS() || !verifierShape.match(verifier).hasMatch()
        || !constantTimeEqual(base64Url(sha256(verifier.toLatin1())), entry.challenge))
        badRequest(QStringLiteral("The sign-in code is no longer valid."));
    Account& account = accountFor(entry.email);
    call.account = account.email;
    const QJsonObject tokens = issueTokens(account, true);
    // Saved before the answer is sent, so a client never holds a refresh token that was not yet
    // handed to persist().
    persist();
    sendJson(call.res, 200, tokens);
}

void Service::refresh(Call& call)
{
    const QJsonObject o = call.jsonObject();
    requireKeys(o, {"refresh_token"});
    const QByteArray token = text(o, "refresh_token").toLatin1();
    std::lock_guard lock(m_mutex);
    const auto it = m_state.refreshTokens.find(digest(token));
    if (it == m_state.refreshTokens.end()) throw unauthorized();
    // A reference, because replacedAt is written through it. Only the first use sets that time, so
    // using the token again during the grace does not lengthen it.
    RefreshToken& t = it->second;
    const qint64 now = nowS();
    // A token replaced at second 1000 is still accepted at 1060 and refused from 1061 on.
    // Revocation and the 30-day limit apply whatever the grace says.
    if (t.revoked || t.expiresAt < now || (t.replacedAt && *t.replacedAt + kRefreshGraceSeconds < now))
        throw unauthorized();
    const auto account = m_state.accounts.find(t.email);
    if (account == m_state.accounts.end()) throw unauthorized();
    call.account = t.email;
    // A replaced token stays usable for a short grace, so a lost answer does
    // not sign the user out.
    if (m_options.rotate && !t.replacedAt) t.replacedAt = now;
    // With rotation on, each successful call hands out a new refresh token, also during the grace.
    // With it off, the answer has none and the present token runs on to its own expiry.
    const QJsonObject tokens = issueTokens(account->second, m_options.rotate);
    persist();
    sendJson(call.res, 200, tokens);
}

void Service::me(Call& call)
{
    std::lock_guard lock(m_mutex);
    Account& a = authorize(call);
    sendJson(call.res, 200,
             QJsonObject{{QStringLiteral("active_jobs"), activeJobs(a.email)},
                         {QStringLiteral("balance_minutes"), a.balance},
                         {QStringLiteral("email"), a.email},
                         {QStringLiteral("held_minutes"), a.held},
                         {QStringLiteral("role"), a.role},
                         {QStringLiteral("user_id"), a.id}});
}

void Service::creditLink(Call& call)
{
    // The body is not used, but it is read before the lock is taken, so a slow client does not
    // keep other requests waiting for m_mutex.
    call.readBody(1 << 10);
    std::lock_guard lock(m_mutex);
    Account& a = authorize(call);
    const QByteArray ticket = randomToken();
    // The ticket stands for the account on the credit page, where the browser has no id token.
    // creditPage looks it up by the same digest and removes it once minutes have been added.
    m_creditTickets[digest(ticket)] = a.email;
    sendJson(call.res, 200,
             QJsonObject{
                 {QStringLiteral("url"), origin() + QStringLiteral("/credit?ticket=") + QString::fromLatin1(ticket)}});
}

void Service::feedback(Call& call)
{
    // The body is read and parsed before the lock, as in the other handlers that take one. A body
    // that does not parse is therefore refused before the token is looked at.
    const QJsonObject o = call.jsonObject();
    std::lock_guard lock(m_mutex);
    Account& a = authorize(call);
    requireKeys(o, {"context", "description", "kind", "os"});
    const QString kind = text(o, "kind"), description = text(o, "description"), context = text(o, "context");
    // Called for its check alone. The value is not needed here, since the whole body is stored
    // below.
    text(o, "os");
    if (kind != QLatin1String("bug") && kind != QLatin1String("feature"))
        badRequest(QStringLiteral("kind must be bug or feature."));
    if (description.isEmpty() || description.size() > 5000)
        badRequest(QStringLiteral("The description must have 1 to 5,000 characters."));
    if (context.size() > 200) badRequest(QStringLiteral("The context must have at most 200 characters."));
    // Five messages are allowed in a sliding 600 seconds, and entries that old are dropped from
    // the front. With messages at 0, 10, 20, 30 and 40, a sixth is refused at 599 but accepted at
    // 600, when the first one drops out.
    const qint64 now = nowS();
    while (!a.feedbackTimes.empty() && a.feedbackTimes.front() <= now - 600) a.feedbackTimes.pop_front();
    // The client reads this code on this route as "too quickly".
    if (a.feedbackTimes.size() >= 5)
        throw ApiError(429, QStringLiteral("not_found"), QStringLiteral("Feedback is being sent too quickly."));
    // Recorded only after the checks have passed, so refused or malformed attempts do not use up
    // the allowance. Times are appended in order, which the removal from the front relies on.
    a.feedbackTimes.push_back(now);
    m_feedback.push_back(sentBy(a.email, call.body));
    sendNoContent(call.res);
}

void Service::rating(Call& call)
{
    const QJsonObject o = call.jsonObject();
    std::lock_guard lock(m_mutex);
    Account& a = authorize(call);
    requireKeys(o, {"export_type", "project_id", "project_name", "rating"});
    const QString type = text(o, "export_type");
    text(o, "project_id");
    text(o, "project_name");
    const qint64 r = integer(o, "rating");
    if (r < 1 || r > 5) badRequest(QStringLiteral("rating must be 1 to 5."));
    if (type != QLatin1String("fcpxml") && type != QLatin1String("mp4"))
        badRequest(QStringLiteral("export_type must be fcpxml or mp4."));
    // The body is kept as sent, including the project fields that were only checked above.
    m_ratings.push_back(sentBy(a.email, call.body));
    sendNoContent(call.res);
}

void Service::uploads(Call& call)
{
    const QJsonObject o = call.jsonObject();
    std::lock_guard lock(m_mutex);
    Account& a = authorize(call);
    requireKeys(o, {"files", "kind"});
    if (text(o, "kind") != QLatin1String("job_audio")) badRequest(QStringLiteral("kind must be job_audio."));
    if (!o.value(QStringLiteral("files")).isArray()) badRequest(QStringLiteral("files must be a list."));
    const QJsonArray files = o.value(QStringLiteral("files")).toArray();
    if (files.isEmpty() || files.size() > 41) badRequest(QStringLiteral("An upload holds 1 to 41 files."));
    UploadBatch batch;
    batch.email = a.email;
    std::vector<QString> names;
    // Only noted in the loop and thrown after it. A list with an oversized first file and a
    // malformed second one therefore gets 400 for the form, not 413 for the size.
    bool tooLarge = false;
    for (const QJsonValue& v : files) {
        if (!v.isObject()) badRequest(QStringLiteral("Each file must be an object."));
        const QJsonObject f = v.toObject();
        requireKeys(f, {"content_type", "name", "size_bytes"}, {}, QStringLiteral("files[]"));
        const QString name = text(f, "name"), type = text(f, "content_type");
        const qint64 size = integer(f, "size_bytes");
        // The name becomes the last part of the storage path below, so its characters are
        // restricted, and a leading dot is refused to rule out names such as "..".
        if (!isSafeName(name) || name.size() > 128 || name.startsWith(QLatin1Char('.')))
            badRequest(QStringLiteral("A file name may only use letters, digits, '.', '_' and '-'."));
        // The batch is keyed by name. A second file of the same name would replace the first one's
        // slot and leave two addresses for one path.
        if (batch.files.count(name)) badRequest(QStringLiteral("File names must be unique."));
        if (type != QLatin1String("application/json") && type != QLatin1String("audio/mp4"))
            badRequest(QStringLiteral("content_type must be application/json or audio/mp4."));
        if (size < 0) badRequest(QStringLiteral("size_bytes cannot be negative."));
        tooLarge = tooLarge || size > kMaxUploadBytes;
        batch.files[name] = UploadSlot{type, size, false};
        // Keeps the order of the request, which the map does not promise, so the addresses come
        // back in the order the client listed its files.
        names.push_back(name);
    }
    if (tooLarge) throw ApiError(413, QStringLiteral("payload_too_large"), QStringLiteral("A file is over 200 MB."));
    const QString id = newUuid();
    QJsonArray urls;
    for (const QString& name : names) {
        QString expiresAt;
        const QString path = QStringLiteral("/storage/uploads/%1/%2").arg(id, name);
        // The address is signed for PUT, this path and the declared content type, with 900 seconds
        // as the normal lifetime passed through urlSeconds.
        const QString url =
            presign(QStringLiteral("PUT"), path, batch.files[name].contentType, urlSeconds(900), &expiresAt);
        // The key is the path without its first nine characters, "/storage/", so it starts with
        // "uploads/" followed by the upload's id.
        urls.append(QJsonObject{{QStringLiteral("expires_at"), expiresAt},
                                {QStringLiteral("name"), name},
                                {QStringLiteral("put_url"), url},
                                {QStringLiteral("s3_key"), path.mid(9)}});
    }
    // The batch is stored and saved before the answer goes out, so it is known by the time the
    // client uses its addresses.
    m_state.batches[id] = batch;
    persist();
    sendJson(call.res, 200, QJsonObject{{QStringLiteral("upload_id"), id}, {QStringLiteral("urls"), urls}});
}

// Decides whether a piece of footage still has to be uploaded. The path comes from the account and
// the content hash, so a file this account has already stored is answered with "skip" and no
// address.
void Service::footage(Call& call)
{
    const QJsonObject o = call.jsonObject();
    std::lock_guard lock(m_mutex);
    Account& a = authorize(call);
    // The second list holds keys that may be absent here. Which of them are needed after all
    // depends on kind and is checked below.
    requireKeys(o, {"content_hash", "content_type", "kind", "size_bytes"}, {"profile_id", "project_id", "video_id"});
    const QString kind = text(o, "kind"), hash = text(o, "content_hash"), type = text(o, "content_type");
    const qint64 size = integer(o, "size_bytes");
    const auto projectID = optionalText(o, "project_id");
    const auto profileID = optionalText(o, "profile_id");
    const auto videoID = optionalText(o, "video_id");
    static const QRegularExpression hex16(QStringLiteral("^[0-9a-f]{16}$"));
    if (!hex16.match(hash).hasMatch()) badRequest(QStringLiteral("content_hash must be 16 lower-case hex digits."));
    // Each kind fixes its content type and the ids it needs: raw_video none, external_audio a
    // project, ingest both a profile and a video. An unknown kind ends in the last branch.
    if (kind == QLatin1String("raw_video")) {
        if (type != QLatin1String("video/mp4")) badRequest(QStringLiteral("content_type must be video/mp4."));
    } else if (kind == QLatin1String("external_audio")) {
        if (type != QLatin1String("audio/mp4")) badRequest(QStringLiteral("content_type must be audio/mp4."));
        if (!projectID) badRequest(QStringLiteral("external_audio needs project_id."));
    } else if (kind == QLatin1String("ingest")) {
        if (type != QLatin1String("video/mp4")) badRequest(QStringLiteral("content_type must be video/mp4."));
        if (!profileID || !videoID) badRequest(QStringLiteral("ingest needs profile_id and video_id."));
    } else {
        badRequest(QStringLiteral("kind must be raw_video, external_audio or ingest."));
    }
    if (size < 0) badRequest(QStringLiteral("size_bytes cannot be negative."));
    if (size > kMaxFootageBytes)
        throw ApiError(413, QStringLiteral("payload_too_large"), QStringLiteral("The file is too large to store."));
    // The type can only be audio/mp4 or video/mp4 by now, so two extensions are enough.
    const QString ext = type == QLatin1String("audio/mp4") ? QStringLiteral("m4a") : QStringLiteral("mp4");
    // The account's id is part of the path, so equal content in two accounts is stored under two
    // keys and "already_stored" speaks only of the caller's own files.
    const QString path = QStringLiteral("/storage/footage/%1/%2.%3").arg(a.id, hash, ext);
    if (m_state.objects.count(path.mid(9)))
        return sendJson(call.res, 200,
                        QJsonObject{{QStringLiteral("action"), QStringLiteral("skip")},
                                    {QStringLiteral("reason"), QStringLiteral("already_stored")}});
    QString expiresAt;
    // Nothing is recorded at this point. Until the object itself is in m_state, asking again gives
    // another upload address.
    const QString url = presign(QStringLiteral("PUT"), path, type, urlSeconds(900), &expiresAt);
    sendJson(call.res, 200,
             QJsonObject{{QStringLiteral("action"), QStringLiteral("upload")},
                         {QStringLiteral("expires_at"), expiresAt},
                         {QStringLiteral("put_url"), url},
                         {QStringLiteral("s3_key"), path.mid(9)}});
}

void Service::listProfiles(Call& call)
{
    std::lock_guard lock(m_mutex);
    Account& a = authorize(call);
    QJsonArray list;
    qint64 count = 0;
    bool more = false;
    for (const Profile& p : m_state.profiles) {
        if (p.email != a.email) continue;
        // The check comes before the profile is added, so only a 101st one of this account sets
        // more. With exactly 100 the loop ends normally and the answer has no next_cursor.
        if (count == 100) {
            more = true;
            break;
        }
        QJsonObject o{{QStringLiteral("created_at"), p.createdAt},
                      {QStringLiteral("name"), p.name},
                      {QStringLiteral("profile_id"), p.id},
                      {QStringLiteral("video_count"), qint64(p.videos.size())},
                      {QStringLiteral("videos"), p.videos}};
        // The key is left out until the profile has a build time, instead of being sent as null.
        if (p.builtAt) o.insert(QStringLiteral("built_at"), *p.builtAt);
        list.append(o);
        ++count;
    }
    QJsonObject answer{{QStringLiteral("profiles"), list}};
    if (more) answer.insert(QStringLiteral("next_cursor"), QString::number(count));
    sendJson(call.res, 200, answer);
}

void Service::createProfile(Call& call)
{
    const QJsonObject o = call.jsonObject();
    std::lock_guard lock(m_mutex);
    Account& a = authorize(call);
    requireKeys(o, {"name"});
    // Trimmed before the length check, so a name of spaces alone counts as empty and outer spaces
    // do not count towards the 200.
    const QString name = text(o, "name").trimmed();
    if (name.isEmpty() || name.size() > 200) badRequest(QStringLiteral("A profile name has 1 to 200 characters."));
    // A new profile starts with no build time and no videos. The id is upper case here, while
    // deleteProfile compares ids without regard to case.
    Profile p{newUuid().toUpper(), a.email, name, nowText(), std::nullopt, QJsonArray()};
    m_state.profiles.push_back(p);
    persist();
    sendJson(call.res, 201,
             QJsonObject{{QStringLiteral("created_at"), p.createdAt},
                         {QStringLiteral("name"), p.name},
                         {QStringLiteral("profile_id"), p.id},
                         {QStringLiteral("video_count"), 0},
                         {QStringLiteral("videos"), QJsonArray()}});
}

void Service::deleteProfile(Call& call, const QString& id)
{
    call.readBody(1 << 10);
    std::lock_guard lock(m_mutex);
    Account& a = authorize(call);
    // The account is part of the search, so another account's profile gives the same 404 as one
    // that does not exist.
    const auto it = std::find_if(m_state.profiles.begin(), m_state.profiles.end(), [&](const Profile& p) {
        return p.email == a.email && p.id.compare(id, Qt::CaseInsensitive) == 0;
    });
    if (it == m_state.profiles.end()) throw notFound(QStringLiteral("profile"));
    // Ingest jobs for this profile that are queued, running or paused are cancelled before it
    // goes; jobs in another state keep theirs. The loop reads it->id, so the erase must stay below
    // it.
    for (auto& [jid, job] : m_state.jobs) {
        const bool active = job.status == QLatin1String("queued") || job.status == QLatin1String("running")
                            || job.status == QLatin1String("paused");
        if (job.email == a.email && job.type == QLatin1String("ingest") && active
            && job.profileID.compare(it->id, Qt::CaseInsensitive) == 0)
            finish(job, QStringLiteral("cancelled"));
    }
    m_state.profiles.erase(it);
    persist();
    sendNoContent(call.res);
}

void Service::events(Call& call)
{
    // Event batches get a limit of 4 << 20, or 4,194,304 bytes, in place of the default.
    const QJsonObject o = call.jsonObject(4 << 20);
    std::lock_guard lock(m_mutex);
    Account& a = authorize(call);
    requireKeys(o, {"events"});
    if (!o.value(QStringLiteral("events")).isArray()) badRequest(QStringLiteral("events must be a list."));
    const QJsonArray list = o.value(QStringLiteral("events")).toArray();
    if (list.size() > 500) badRequest(QStringLiteral("At most 500 events go in one request."));
    // Events are gathered here and added to m_state only when the whole list has passed. One bad
    // event refuses the request and stores none of it, so the client can send the batch again
    // without doubling events.
    std::vector<QJsonObject> accepted;
    for (const QJsonValue& v : list) {
        if (!v.isObject()) badRequest(QStringLiteral("Each event must be an object."));
        const QJsonObject e = v.toObject();
        requireKeys(e, {"action", "end_s", "source", "start_s", "timestamp", "word_count"}, {"reason", "suggestion_id"},
                    QStringLiteral("events[]"));
        try {
            // Decoded only to see whether it can be; the result is dropped. What gets stored is
            // the JSON object as it came, with the account added.
            json::documentDecoder.fromJson<ReviewEvent>(e);
        } catch (const json::DecodeError&) {
            badRequest(QStringLiteral("An event is malformed."));
        }
        accepted.push_back(withAccount(e, a.email));
    }
    m_state.events.insert(m_state.events.end(), accepted.begin(), accepted.end());
    persist();
    // An empty list is accepted and answered with 0 written.
    sendJson(call.res, 200, QJsonObject{{QStringLiteral("written"), qint64(accepted.size())}});
}

// ---- website pages ---------------------------------------------------------

void Service::pages(Call& call)
{
    const QString& p = call.path;
    const QString& m = call.method;
    // Both spellings lead to the same page. A known page asked for with another method falls
    // through to the 404 at the end, unlike in api(), which answers 405.
    if (p == QLatin1String("/login/") || p == QLatin1String("/login")) {
        if (m == QLatin1String("GET")) return loginPage(call);
        if (m == QLatin1String("POST")) return loginForm(call);
    } else if (p == QLatin1String("/logout") && m == QLatin1String("GET")) {
        return logoutPage(call);
    } else if (p == QLatin1String("/credit")) {
        if (m == QLatin1String("GET") || m == QLatin1String("POST")) return creditPage(call);
    } else if (p == QLatin1String("/signed-out") && m == QLatin1String("GET")) {
        return sendHtml(call.res, 200, QStringLiteral("Signed out"),
                        QStringLiteral("<p>You are signed out of Kavri. You can close this window.</p>"));
    } else if (p == QLatin1String("/download") && m == QLatin1String("GET")) {
        // m_minVersion is shared with other requests, so it is read under the lock.
        std::lock_guard lock(m_mutex);
        return sendHtml(call.res, 200, QStringLiteral("Download Kavri"),
                        QStringLiteral("<p>This service needs Kavri %1 or later. Build the latest version from its "
                                       "sources to continue.</p>")
                            .arg(htmlEscape(m_minVersion)));
    }
    throw ApiError(404, QStringLiteral("no_route"), QStringLiteral("There is nothing at this address."));
}

namespace {

// A SHA-256 digest has 32 bytes, which in base64url without padding is exactly 43 characters.
// claim compares against text of that form.
bool validChallenge(const QString& c) { return isBase64UrlText(c, 43, 43); }
bool validState(const QString& s) { return isBase64UrlText(s, 1, 128); }

void badSignInPage(httplib::Response& res, const QString& state)
{
    QString detail;
    // The state is cut to 200 characters before it is escaped. The other way round, the cut could
    // split an entity such as &amp; in the middle.
    if (!state.isEmpty()) detail = QStringLiteral(" (state: <code>%1</code>)").arg(htmlEscape(state.left(200)));
    sendHtml(res, 400, QStringLiteral("Sign-in link not valid"),
             QStringLiteral("<p>This sign-in link is not valid%1. Start signing in again from Kavri.</p>").arg(detail));
}

// The app's own URL scheme: the redirect leaves the browser and takes the result of the sign-in
// back to Kavri.
QString callback(const QString& query) { return QStringLiteral("kavri://auth/callback?") + query; }

void redirect(httplib::Response& res, const QString& location)
{
    res.status = 302;
    res.set_header("Location", location.toStdString());
    // The address can carry a one-time code, so the redirect must not be kept in a cache.
    res.set_header("Cache-Control", "no-store");
}

} // namespace

// Makes a one-time code and ties it to the address and the challenge; claim redeems it. The
// callers hold m_mutex, which guards m_codes.
QByteArray Service::issueCode(const QString& email, const QString& challenge)
{
    const qint64 now = nowS();
    // Old codes are cleared out whenever a new one is issued. The comparison matches the one in
    // claim, so a code in its last valid second is not removed early.
    std::erase_if(m_codes, [&](const auto& entry) { return entry.second.expiresAt < now; });
    const QByteArray code = randomToken();
    m_codes[digest(code)] = SignInCode{email, challenge.toLatin1(), now + kCodeSeconds};
    return code;
}

void Service::loginPage(Call& call)
{
    const QString challenge = call.param("challenge"), state = call.param("state");
    // Checked before anything is sent to the callback. A link that fails gets a page in the
    // browser instead of a redirect carrying values that were not accepted.
    if (call.param("app") != QLatin1String("1") || !validChallenge(challenge) || !validState(state))
        return badSignInPage(call.res, state);
    std::lock_guard lock(m_mutex);
    // A configured error wins over a configured account. The three values go into one arg() call
    // because it fills all places in a single pass; chained calls could take the "%20" of an
    // encoded value for a place marker.
    if (!m_signInError.isEmpty())
        return redirect(
            call.res,
            callback(QStringLiteral("error=%1&error_description=%2&state=%3")
                         .arg(pct(m_signInError),
                              pct(QStringLiteral("Sign-in failed")).replace(QLatin1String("%20"), QLatin1String("+")),
                              pct(state))));
    // With an account configured, the form is skipped and the code is issued at once, so a sign-in
    // can run without anyone typing.
    if (!m_signInAs.isEmpty()) {
        const QByteArray code = issueCode(accountFor(m_signInAs).email, challenge);
        return redirect(call.res,
                        callback(QStringLiteral("code=%1&state=%2").arg(pct(QString::fromLatin1(code)), pct(state))));
    }
    // Challenge and state travel through the form as hidden fields, because the service keeps
    // nothing about a sign-in until the form comes back.
    sendHtml(call.res, 200, QStringLiteral("Sign in to Kavri"),
             QStringLiteral("<form method=\"post\" action=\"/login/\">\n"
                            "<input type=\"hidden\" name=\"challenge\" value=\"%1\">\n"
                            "<input type=\"hidden\" name=\"state\" value=\"%2\">\n"
                            "<p><label>E-mail address <input type=\"email\" name=\"email\" autofocus></label></p>\n"
                            "<p><button type=\"submit\" name=\"action\" value=\"sign_in\">Sign in</button>\n"
                            "<button type=\"submit\" name=\"action\" value=\"cancel\">Cancel</button></p>\n"
                            "</form>")
                 .arg(htmlEscape(challenge), htmlEscape(state)));
}

void Service::loginForm(Call& call)
{
    call.readBody(16 << 10);
    const QUrlQuery form = formQuery(call.body);
    const QString challenge = formValue(form, "challenge"), state = formValue(form, "state");
    // The hidden fields come back from the browser and may have changed since loginPage checked
    // them, so they are checked again.
    if (!validChallenge(challenge) || !validState(state)) return badSignInPage(call.res, state);
    // Cancel is handled before the address is looked at, so it works with an empty field. The app
    // still gets its state back and can match the answer to its request.
    if (formValue(form, "action") == QLatin1String("cancel"))
        return redirect(call.res, callback(QStringLiteral("error=access_denied&error_description=User+cancelled&state=")
                                           + pct(state)));
    const QString email = formValue(form, "email").trimmed();
    // The same conditions as in accountFor, tested first so that a person gets a readable page
    // instead of an API error.
    if (email.isEmpty() || !email.contains(QLatin1Char('@')) || email.size() > 254)
        return sendHtml(call.res, 400, QStringLiteral("Sign in to Kavri"),
                        QStringLiteral("<p>Enter an e-mail address to sign in.</p>"));
    std::lock_guard lock(m_mutex);
    Account& a = accountFor(email);
    call.account = a.email;
    const QByteArray code = issueCode(a.email, challenge);
    // accountFor may have just created the account, so the state is saved before the browser is
    // sent on.
    persist();
    redirect(call.res, callback(QStringLiteral("code=%1&state=%2").arg(pct(QString::fromLatin1(code)), pct(state))));
}

void Service::logoutPage(Call& call)
{
    const QString clientID = call.param("client_id"), logoutUri = call.param("logout_uri");
    // Only the registered signed-out page: never an open redirect.
    if (clientID != m_options.clientID || logoutUri != origin() + QStringLiteral("/signed-out"))
        return sendHtml(call.res, 400, QStringLiteral("Sign-out failed"),
                        QStringLiteral("<p>This sign-out link is not valid.</p>"));
    // The address equals this service's own /signed-out page by now, which pages() answers.
    redirect(call.res, logoutUri);
}

void Service::creditPage(Call& call)
{
    QUrlQuery form;
    if (call.method == QLatin1String("POST")) {
        call.readBody(16 << 10);
        form = formQuery(call.body);
    }
    // The link brings the ticket in the query, and the form sends it back in the body as a hidden
    // field.
    const QString ticket = call.method == QLatin1String("POST") ? formValue(form, "ticket") : call.param("ticket");
    std::lock_guard lock(m_mutex);
    const QString key = digest(ticket.toLatin1());
    const auto it = m_creditTickets.find(key);
    if (ticket.isEmpty() || it == m_creditTickets.end())
        return sendHtml(call.res, 400, QStringLiteral("Add minutes"),
                        QStringLiteral("<p>This link has been used or is not valid. Ask Kavri for a new one.</p>"));
    Account& a = accountFor(it->second);
    // Showing the form leaves the ticket in place, so the page can be reloaded until minutes have
    // been added.
    if (call.method == QLatin1String("GET"))
        return sendHtml(call.res, 200, QStringLiteral("Add minutes"),
                        QStringLiteral("<p>Account: %1. Balance: %2 minutes.</p>\n"
                                       "<form method=\"post\" action=\"/credit\">\n"
                                       "<input type=\"hidden\" name=\"ticket\" value=\"%3\">\n"
                                       "<p><label>Minutes <input type=\"number\" name=\"minutes\" min=\"1\" "
                                       "max=\"10000\" value=\"60\"></label></p>\n"
                                       "<p><button type=\"submit\">Add minutes</button></p>\n</form>")
                            .arg(htmlEscape(a.email))
                            .arg(a.balance)
                            .arg(htmlEscape(ticket)));
    bool ok = false;
    const qint64 minutes = formValue(form, "minutes").toLongLong(&ok);
    // The form's own min and max bind only the browser, so the range is checked again here. A
    // refused amount returns before the ticket is removed, and the same link can be tried again.
    if (!ok || minutes < 1 || minutes > 10000)
        return sendHtml(call.res, 400, QStringLiteral("Add minutes"),
                        QStringLiteral("<p>Choose 1 to 10,000 minutes.</p>"));
    a.balance += minutes;
    call.account = a.email;
    // The ticket goes together with the booking and under the same lock, so sending the form twice
    // adds the minutes once and shows the "has been used" page the second time.
    m_creditTickets.erase(it);
    persist();
    sendHtml(call.res, 200, QStringLiteral("Minutes added"),
             QStringLiteral("<p>%1 minutes were added. Balance: %2 minutes. You can return to Kavri.</p>")
                 .arg(minutes)
                 .arg(a.balance));
}

} // namespace kavri::local
