/*
 * Holds the local service's data as plain structs and describes how they become JSON. A struct
 * that is stored lists its members in fields(), pairing a JSON key with a member pointer, and
 * State gathers these structs into one tree for the coder to walk. A member left out of fields()
 * is not written and has its default again after a restart. Records point to each other by text
 * such as an e-mail or a digest, not by pointer, so code that changes one record has to keep the
 * related ones in step.
 */
#pragma once

#include "model/json_coding.h"
#include "model/suggestions_document.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <deque>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace kavri::json {

// Stored bytes (objects' digests aside, the artifacts) as Base64 text.
template <>
struct Codec<QByteArray> {
    static QJsonValue encode(const QByteArray& v, const Context&) { return QString::fromLatin1(v.toBase64()); }
    static QByteArray decode(const QJsonValue& v, const Context& c)
    {
        // Without the abort flag Qt skips characters outside the alphabet and returns whatever is
        // left, so damaged text would load as different bytes.
        const auto bytes = QByteArray::fromBase64Encoding(Codec<QString>::decode(v, c).toLatin1(),
                                                          QByteArray::AbortOnBase64DecodingErrors);
        if (!bytes) throw DecodeError(QStringLiteral("expected Base64 text"));
        return *bytes;
    }
};

// The list passes through as it is. Decoding checks only that the value is a list, not what its
// entries hold, so code that reads the entries has to check them.
template <>
struct Codec<QJsonArray> {
    static QJsonValue encode(const QJsonArray& v, const Context&) { return v; }
    static QJsonArray decode(const QJsonValue& v, const Context&)
    {
        if (!v.isArray()) throwTypeMismatch("a list", v);
        return v.toArray();
    }
};

} // namespace kavri::json

// What the local service knows. With --data it is written whole, with the
// shared coder, after every change.
namespace kavri::local {

// The e-mail is also the key of State::accounts, so a change of address has to move the map entry
// as well as set the member.
struct Account {
    QString id; // the token's `sub`
    QString email;
    qint64 balance = 0;
    qint64 held = 0;
    QString role = QStringLiteral("user");
    bool unconfirmed = false;
    std::set<QString> liveIdTokens;   // digests of ID tokens handed out
    std::deque<qint64> feedbackTimes; // seconds, for the rate limit; not kept

    static auto fields()
    {
        using namespace json;
        // feedbackTimes is left out on purpose, so the rate limit starts afresh after a restart.
        // The token set names its codec by hand instead of leaving the choice to the member's
        // type.
        return std::tuple{required("id", &Account::id),
                          required("email", &Account::email),
                          required("balance", &Account::balance),
                          required("held", &Account::held),
                          required("role", &Account::role),
                          required("unconfirmed", &Account::unconfirmed),
                          required<TextSetCodec>("liveIdTokens", &Account::liveIdTokens)};
    }
};

struct RefreshToken {
    QString email;
    qint64 expiresAt = 0;
    // Empty until a replacement time is recorded, and separate from `revoked`: a token can carry
    // either mark, both or none.
    std::optional<qint64> replacedAt;
    bool revoked = false;

    static auto fields()
    {
        using namespace json;
        return std::tuple{required("email", &RefreshToken::email), required("expiresAt", &RefreshToken::expiresAt),
                          optional("replacedAt", &RefreshToken::replacedAt),
                          required("revoked", &RefreshToken::revoked)};
    }
};

// Has no fields() and no place in State, so sign-in codes do not outlive a restart.
struct SignInCode {
    QString email;
    QByteArray challenge;
    qint64 expiresAt = 0;
};

struct UploadSlot {
    QString contentType;
    qint64 size = 0;
    bool stored = false;

    static auto fields()
    {
        using namespace json;
        return std::tuple{required("contentType", &UploadSlot::contentType), required("size", &UploadSlot::size),
                          required("stored", &UploadSlot::stored)};
    }
};

struct UploadBatch {
    QString email;
    // The map holds one slot for each key and walks them in key order, not in the order they were
    // added.
    std::map<QString, UploadSlot> files;

    static auto fields()
    {
        using namespace json;
        return std::tuple{required("email", &UploadBatch::email), required("files", &UploadBatch::files)};
    }
};

// Describes a stored file without holding its bytes, which stay in the objects folder under
// fileName. Record and file therefore have to be added and removed together. `key` repeats the map
// key in State::objects, and the two must agree.
struct StoredObject {
    QString key;
    QString email;
    QString fileName; // in the objects folder
    qint64 size = 0;
    QString contentType;
    QString sha256;
    qint64 putStartMs = 0;
    qint64 putEndMs = 0;

    static auto fields()
    {
        using namespace json;
        return std::tuple{required("key", &StoredObject::key),
                          required("email", &StoredObject::email),
                          required("fileName", &StoredObject::fileName),
                          required("size", &StoredObject::size),
                          required("contentType", &StoredObject::contentType),
                          required("sha256", &StoredObject::sha256),
                          required("putStartMs", &StoredObject::putStartMs),
                          required("putEndMs", &StoredObject::putEndMs)};
    }
};

struct Profile {
    QString id; // upper-case UUID
    QString email;
    QString name;
    QString createdAt;
    // Empty while no build time is set, which keeps "not built" apart from any real date text.
    std::optional<QString> builtAt;
    QJsonArray videos;

    static auto fields()
    {
        using namespace json;
        return std::tuple{required("id", &Profile::id),           required("email", &Profile::email),
                          required("name", &Profile::name),       required("createdAt", &Profile::createdAt),
                          optional("builtAt", &Profile::builtAt), required("videos", &Profile::videos)};
    }
};

struct Job {
    QString id;
    QString email;
    QString type; // "process" | "ingest"
    QString status = QStringLiteral("queued");
    qint64 stage = 0; // index into the type's stage list
    // Account has a `held` of its own. Nothing in these structs ties the two together, so code
    // that changes one has to see to the other.
    qint64 held = 0;
    QString createdAt;
    QString updatedAt;
    bool hold = false;
    std::optional<QJsonObject> pause;
    // Both maps are written out as Base64, which turns 3 bytes into 4 characters. An artifact
    // present in both maps is stored twice, so large ones make every save noticeably bigger.
    std::map<QString, QByteArray> artifacts;    // added as stages pass
    std::map<QString, QByteArray> allArtifacts; // made at submission
    QString profileID;
    QJsonObject submission;
    QJsonObject measuredClip; // ingest: the video's entry of the measurements
    qint64 lastMoveMs = 0;    // not kept: a restart starts the stage's time again

    static auto fields()
    {
        using namespace json;
        // The JSON keys are spelt out apart from the member names: profileID is stored as
        // "profileId". Renaming a member leaves stored data readable, while changing a key text
        // changes the stored form.
        return std::tuple{required("id", &Job::id),
                          required("email", &Job::email),
                          required("type", &Job::type),
                          required("status", &Job::status),
                          required("stage", &Job::stage),
                          required("held", &Job::held),
                          required("createdAt", &Job::createdAt),
                          required("updatedAt", &Job::updatedAt),
                          required("hold", &Job::hold),
                          optional("pause", &Job::pause),
                          required("artifacts", &Job::artifacts),
                          required("allArtifacts", &Job::allArtifacts),
                          required("profileId", &Job::profileID),
                          required("submission", &Job::submission),
                          required("measuredClip", &Job::measuredClip)};
    }
};

// Everything that outlives a restart with --data.
struct State {
    std::map<QString, Account> accounts;           // by e-mail
    std::map<QString, RefreshToken> refreshTokens; // by digest
    // This set and the refresh tokens above are looked up by digest, so a token from a request has
    // to be digested before the search.
    std::set<QString> refusedIdTokens;             // by digest
    std::map<QString, UploadBatch> batches;
    std::map<QString, StoredObject> objects; // by key
    // Iteration follows the job's key, not its age; a list by time has to be sorted on createdAt.
    std::map<QString, Job> jobs;
    // Adding to a vector can move its entries, so a reference to a profile must not be kept across
    // an insertion. The maps above keep references to their other entries valid. Nor does the
    // vector stop two profiles from having the same id.
    std::vector<Profile> profiles;
    std::vector<QJsonObject> events;

    static auto fields()
    {
        using namespace json;
        return std::tuple{required("accounts", &State::accounts),
                          required("refreshTokens", &State::refreshTokens),
                          required<TextSetCodec>("refusedIdTokens", &State::refusedIdTokens),
                          required("batches", &State::batches),
                          required("objects", &State::objects),
                          required("jobs", &State::jobs),
                          required("profiles", &State::profiles),
                          required("events", &State::events)};
    }
};

} // namespace kavri::local
