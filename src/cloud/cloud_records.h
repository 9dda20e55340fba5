/*
 * Declares plain value structs whose static fields() pairs each JSON key with a member, so one
 * table serves both encoding and decoding. A request struct is filled by the caller and written
 * with requestEncoder; an answer body goes through decodeAnswer(), which first parses the bytes
 * and then lets answerDecoder build the record. A failure in either step leaves as an APIError: of
 * the transport kind where the body may have been cut short, otherwise of the decoding kind.
 * ProfileList has two wire shapes, so it has a Codec of its own in place of fields().
 */
#pragma once

// The JSON records exchanged with the cloud service. Sent records are
// written by the client encoder (snake_case, sorted, compact, "/" as is);
// received ones read by the client decoder (missing or null optionals are
// absent, unknown keys ignored, a wrong type fails the answer).

#include "cloud/api_error.h"
#include "model/cut_reason.h"
#include "model/job_pause.h"
#include "model/json_coding.h"

#include <QString>
#include <QUrl>

#include <map>
#include <optional>
#include <vector>

namespace kavri::cloud {

// ---- account and sign-in -------------------------------------------------

struct TokenResponse {
    // Each member is optional, so an answer without a single token still decodes; code that needs
    // one must test it before use.
    std::optional<QString> idToken;
    std::optional<QString> accessToken;
    std::optional<QString> refreshToken;
    std::optional<qint64> expiresIn;

    bool operator==(const TokenResponse&) const = default;
    static auto fields()
    {
        using namespace json;
        // A new member must be listed here as well. The coder learns of members through this tuple
        // alone, so one left out would be neither written nor read, and the compiler would not
        // complain.
        return std::tuple{
            optional("idToken", &TokenResponse::idToken), optional("accessToken", &TokenResponse::accessToken),
            optional("refreshToken", &TokenResponse::refreshToken), optional("expiresIn", &TokenResponse::expiresIn)};
    }
};

// The user id and both minute counts must be present or the whole answer fails. The other members
// may be missing and then stay nullopt, which for activeJobs is not the same as a reported 0.
struct Me {
    QString userID;
    std::optional<QString> email;
    qint64 balanceMinutes = 0;
    qint64 heldMinutes = 0;
    std::optional<qint64> activeJobs;
    std::optional<QString> role;

    bool operator==(const Me&) const = default;
    static auto fields()
    {
        using namespace json;
        return std::tuple{required("userId", &Me::userID),
                          optional("email", &Me::email),
                          required("balanceMinutes", &Me::balanceMinutes),
                          required("heldMinutes", &Me::heldMinutes),
                          optional("activeJobs", &Me::activeJobs),
                          optional("role", &Me::role)};
    }

    // Spendable minutes as shown in the top bar: "∞" for an admin, "cap+" at
    // or above the cap.
    QString minutesLabel(std::optional<qint64> cap = std::nullopt) const;
};

// fields() can only say that the key must be there. Whether the address is acceptable depends on
// its value, so that question is left to afterDecode(), when the member has been filled.
struct CreditLink {
    QUrl url;

    bool operator==(const CreditLink&) const = default;
    static auto fields()
    {
        using namespace json;
        return std::tuple{required("url", &CreditLink::url)};
    }
    // The page is opened in the browser: only an address the client may use.
    void afterDecode();
};

// None of the four members is optional, so a caller with nothing to say in one of them sends an
// empty string, not a record without the key.
struct FeedbackSubmission {
    QString kind;
    QString description;
    QString context;
    QString os;

    bool operator==(const FeedbackSubmission&) const = default;
    static auto fields()
    {
        using namespace json;
        return std::tuple{required("kind", &FeedbackSubmission::kind),
                          required("description", &FeedbackSubmission::description),
                          required("context", &FeedbackSubmission::context), required("os", &FeedbackSubmission::os)};
    }
};

struct RatingSubmission {
    // Stays 0 until the caller sets it; as a required field it is part of the body even then.
    qint64 rating = 0;
    QString projectName;
    QString projectID;
    QString exportType;

    bool operator==(const RatingSubmission&) const = default;
    static auto fields()
    {
        using namespace json;
        return std::tuple{
            required("rating", &RatingSubmission::rating), required("projectName", &RatingSubmission::projectName),
            required("projectId", &RatingSubmission::projectID), required("exportType", &RatingSubmission::exportType)};
    }
};

struct StatusOnly {
    QString status;
    bool operator==(const StatusOnly&) const = default;
    static auto fields() { return std::tuple{json::required("status", &StatusOnly::status)}; }
};

struct WrittenCount {
    qint64 written = 0;
    bool operator==(const WrittenCount&) const = default;
    static auto fields() { return std::tuple{json::required("written", &WrittenCount::written)}; }
};

// ---- uploads and jobs ----------------------------------------------------

struct UploadRequestFile {
    // UploadBatch::slot() looks addresses up by name, so the names within one request should
    // differ: with two slots called "a.m4a" it would return the first one for both files.
    QString name;
    QString contentType;
    qint64 sizeBytes = 0;

    bool operator==(const UploadRequestFile&) const = default;
    static auto fields()
    {
        using namespace json;
        return std::tuple{required("name", &UploadRequestFile::name),
                          required("contentType", &UploadRequestFile::contentType),
                          required("sizeBytes", &UploadRequestFile::sizeBytes)};
    }
};

struct UploadRequest {
    // Preset, so a caller uploading for a job fills in only the files; any other kind has to be
    // set explicitly.
    QString kind = QStringLiteral("job_audio");
    std::vector<UploadRequestFile> files;

    bool operator==(const UploadRequest&) const = default;
    static auto fields()
    {
        using namespace json;
        return std::tuple{required("kind", &UploadRequest::kind), required("files", &UploadRequest::files)};
    }
};

struct UploadBatch {
    struct Slot {
        QString name;
        QString s3Key;
        QString putUrl;
        // Kept as text, like the other times in these records. A date in an unexpected form
        // therefore does not fail the answer, and code that compares it has to parse it first.
        QString expiresAt;

        bool operator==(const Slot&) const = default;
        static auto fields()
        {
            using namespace json;
            return std::tuple{required("name", &Slot::name), required("s3Key", &Slot::s3Key),
                              required("putUrl", &Slot::putUrl), required("expiresAt", &Slot::expiresAt)};
        }
    };

    // A job names its upload by this id, in JobSubmission::uploadID.
    QString uploadID;
    std::vector<Slot> urls;

    bool operator==(const UploadBatch&) const = default;
    static auto fields()
    {
        using namespace json;
        return std::tuple{required("uploadId", &UploadBatch::uploadID), required("urls", &UploadBatch::urls)};
    }
    // The first slot of that exact name.
    std::optional<Slot> slot(const QString& name) const;
};

// An optional member left at nullopt leaves its key out of the body, while one holding an empty
// string sends the key with "". Use nullopt for "not known", here and in Clip.
struct JobSubmission {
    struct Clip {
        QString clipID;
        QString filename;
        double durationS = 0;
        QString audioName;
        std::optional<QString> role;
        std::optional<QString> language;
        std::optional<QString> publishedAt; // yyyy-MM-dd, UTC
        std::optional<QString> sourceUrl;

        bool operator==(const Clip&) const = default;
        static auto fields()
        {
            using namespace json;
            return std::tuple{required("clipId", &Clip::clipID),
                              required("filename", &Clip::filename),
                              required("durationS", &Clip::durationS),
                              required("audioName", &Clip::audioName),
                              optional("role", &Clip::role),
                              optional("language", &Clip::language),
                              optional("publishedAt", &Clip::publishedAt),
                              optional("sourceUrl", &Clip::sourceUrl)};
        }
    };

    QString jobType;
    std::optional<QString> projectID;
    std::optional<QString> profileID;
    QString uploadID;
    QString measurementsName;
    std::vector<Clip> clips;
    std::optional<CutPolicy> cutPolicy;

    bool operator==(const JobSubmission&) const = default;
    static auto fields()
    {
        using namespace json;
        return std::tuple{required("jobType", &JobSubmission::jobType),
                          optional("projectId", &JobSubmission::projectID),
                          optional("profileId", &JobSubmission::profileID),
                          required("uploadId", &JobSubmission::uploadID),
                          required("measurementsName", &JobSubmission::measurementsName),
                          required("clips", &JobSubmission::clips),
                          optional("cutPolicy", &JobSubmission::cutPolicy)};
    }
};

struct JobAccepted {
    QString jobID;
    QString status;
    qint64 heldMinutes = 0;

    bool operator==(const JobAccepted&) const = default;
    static auto fields()
    {
        using namespace json;
        return std::tuple{required("jobId", &JobAccepted::jobID), required("status", &JobAccepted::status),
                          required("heldMinutes", &JobAccepted::heldMinutes)};
    }
};

// Only the id, the status and the progress must be present. Everything else may be missing from an
// answer, so test each optional before reading it.
struct JobView {
    // An object and not a bare string, so the service can add keys beside the url without breaking
    // this client: unknown keys are ignored.
    struct Artifact {
        QString url;
        bool operator==(const Artifact&) const = default;
        static auto fields() { return std::tuple{json::required("url", &Artifact::url)}; }
    };
    // The amounts are doubles, which hold whole numbers exactly up to 2^53. As each one is
    // optional, an empty object is valid too: JobView::usage then has a value while all its
    // members are nullopt.
    struct Usage {
        std::optional<double> transcriptionSeconds;
        std::optional<double> llmRequests;
        std::optional<double> promptTokens;
        std::optional<double> cachedTokens;
        std::optional<double> completionTokens;
        std::optional<double> reasoningTokens;

        bool operator==(const Usage&) const = default;
        static auto fields()
        {
            using namespace json;
            return std::tuple{optional("transcriptionSeconds", &Usage::transcriptionSeconds),
                              optional("llmRequests", &Usage::llmRequests),
                              optional("promptTokens", &Usage::promptTokens),
                              optional("cachedTokens", &Usage::cachedTokens),
                              optional("completionTokens", &Usage::completionTokens),
                              optional("reasoningTokens", &Usage::reasoningTokens)};
        }
    };

    QString jobID;
    std::optional<QString> jobType;
    // Plain text and not an enum, so a status this client has never heard of still decodes. Code
    // that compares it needs a branch for unknown values; the same holds for the stage.
    QString status;
    std::optional<QString> stage;
    double progress = 0;
    std::optional<JobPause> pause;
    // Keyed by artifact name. A missing key gives nullopt, whereas "{}" gives an empty map, so
    // check for the map before looking a name up in it.
    std::optional<std::map<QString, Artifact>> artifacts;
    std::optional<Usage> usage;
    std::optional<double> costUsd;
    std::optional<QString> createdAt;
    std::optional<QString> updatedAt;

    bool operator==(const JobView&) const = default;
    static auto fields()
    {
        using namespace json;
        return std::tuple{required("jobId", &JobView::jobID),         optional("jobType", &JobView::jobType),
                          required("status", &JobView::status),       optional("stage", &JobView::stage),
                          required("progress", &JobView::progress),   optional("pause", &JobView::pause),
                          optional("artifacts", &JobView::artifacts), optional("usage", &JobView::usage),
                          optional("costUsd", &JobView::costUsd),     optional("createdAt", &JobView::createdAt),
                          optional("updatedAt", &JobView::updatedAt)};
    }
};

// ---- profiles ------------------------------------------------------------

struct ProfileVideoSummary {
    // The only member a video must have; a summary with nothing but the id is valid.
    QString videoID;
    std::optional<QString> filename;
    std::optional<QString> publishedAt;
    std::optional<QString> ingestedAt;
    std::optional<double> durationS;
    std::optional<QString> sourceUrl;

    bool operator==(const ProfileVideoSummary&) const = default;
    static auto fields()
    {
        using namespace json;
        return std::tuple{required("videoId", &ProfileVideoSummary::videoID),
                          optional("filename", &ProfileVideoSummary::filename),
                          optional("publishedAt", &ProfileVideoSummary::publishedAt),
                          optional("ingestedAt", &ProfileVideoSummary::ingestedAt),
                          optional("durationS", &ProfileVideoSummary::durationS),
                          optional("sourceUrl", &ProfileVideoSummary::sourceUrl)};
    }
};

struct ProfileSummary {
    QString profileID;
    QString name;
    std::optional<QString> createdAt;
    // Not tied to the videos member: either may come without the other, and decoding does not
    // compare the count with the length of the list.
    std::optional<qint64> videoCount;
    std::optional<QString> builtAt;
    // nullopt means that the answer carried no list, an empty vector that it carried one without
    // entries. Do not read the first as "no videos".
    std::optional<std::vector<ProfileVideoSummary>> videos;

    bool operator==(const ProfileSummary&) const = default;
    static auto fields()
    {
        using namespace json;
        return std::tuple{
            required("profileId", &ProfileSummary::profileID), required("name", &ProfileSummary::name),
            optional("createdAt", &ProfileSummary::createdAt), optional("videoCount", &ProfileSummary::videoCount),
            optional("builtAt", &ProfileSummary::builtAt),     optional("videos", &ProfileSummary::videos)};
    }
};

// Either {"profiles": [...], "next_cursor": ...} or a bare array.
struct ProfileList {
    std::vector<ProfileSummary> profiles;
    // A bare array has no place for a cursor, so only the object form can supply one.
    std::optional<QString> nextCursor;
    bool operator==(const ProfileList&) const = default;
};

// Request bodies: snake_case, sorted, compact, slashes as they are.
inline constexpr json::Encoder requestEncoder = json::compactSnakeEncoder;
// The one decoder decodeAnswer() uses, so all answers read through it follow the same key rules.
inline constexpr json::Decoder answerDecoder = json::documentDecoder;

// Reads an answer body; a failure names the record and where it went wrong.
// `whole`: the answer came to its Content-Length.
template <typename T>
T decodeAnswer(const QByteArray& bytes, const char* typeName, bool whole = false)
{
    // Declared outside the try blocks because the two steps need separate handlers: both throw
    // DecodeError, but only a parse failure can be the sign of a cut body. For example, the body
    // {"status":"ok" without its closing brace gives a transport error when `whole` is false and a
    // decoding error when it is true.
    QJsonValue value;
    try {
        value = json::parse(bytes);
    } catch (const json::DecodeError& e) {
        // Every answer of the service is JSON. One that is not, come whole,
        // is the service's own and does not decode; any other (empty, or
        // ending early) may have been cut on the way, which Qt does not
        // always tell, and is asked for again like any failed transfer.
        if (whole) throw APIError::decoding(QLatin1String(typeName) + QStringLiteral(": ") + e.reason());
        throw APIError::transport(QLatin1String(typeName) + QStringLiteral(": the answer arrived incomplete (")
                                  + e.reason() + QLatin1Char(')'));
    }
    try {
        // The text was complete JSON by now, so a missing key or a wrong type is a real mismatch
        // and gives a decoding error whatever `whole` says. Calling it a transport error would
        // have the same answer fetched again to no avail.
        return answerDecoder.fromJson<T>(value);
    } catch (const json::DecodeError& e) {
        // The path is empty when the error does not lie at a particular key; the " at " is then
        // left out, so the message does not end in a dangling word.
        QString where = e.path().isEmpty() ? QString() : QStringLiteral(" at ") + e.path();
        throw APIError::decoding(QLatin1String(typeName) + QStringLiteral(": ") + e.reason() + where);
    }
}

} // namespace kavri::cloud

// Stands outside kavri::cloud because a specialization has to be declared in a namespace that
// encloses its template. It must also be visible before anything encodes or decodes a ProfileList,
// so keep it in the header that declares the type.
template <>
struct kavri::json::Codec<kavri::cloud::ProfileList> {
    static QJsonValue encode(const kavri::cloud::ProfileList& v, const Context& c);
    static kavri::cloud::ProfileList decode(const QJsonValue& v, const Context& c);
};
