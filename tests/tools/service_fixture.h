/*
 * Gives service tests the steps of a client's session as static helpers over one shared
 * LocalService, whose state is reset before each test. Sign-in makes a proof key, posts the login
 * form, reads the code from the redirect and claims a token with it. A job goes from measurements
 * through upload to submission, and its artifacts are read once it is finished. Tokens and ids are
 * handed from step to step by the caller; the fixture keeps none. The checks inside the helpers
 * are EXPECTs, so a failed step is reported but the helper goes on and may return an empty value.
 */
#pragma once

#include "support/local_service.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <QUrlQuery>
#include <QUuid>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace kavri::test {

// Plain HTTP against one local service per suite, as a client would speak it.
class ServiceTest : public ::testing::Test {
protected:
    using Reply = LocalService::Reply;

    // Null outside a running suite, and the helpers that send requests dereference it unchecked,
    // so they can't be used in static initialisers. Fixtures derived from this class share the
    // same pointer.
    static inline std::unique_ptr<LocalService> service;
    static void SetUpTestSuite() { service = std::make_unique<LocalService>(); }
    static void TearDownTestSuite() { service.reset(); }
    // This is LocalService's own reset(), which keeps the object; `service.reset()` above is the
    // pointer's and destroys it.
    void SetUp() override { service->reset(); }

    static constexpr const char* kVersion = "1.0.0";

    // QJsonDocument is built from an array or an object only. Another kind of value, such as a
    // string or number, turns into an empty object and is sent as {}.
    static QByteArray compact(const QJsonValue& v)
    {
        return v.isArray() ? QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact)
                           : QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact);
    }

    // An API request: `path` below the API base.
    static Reply call(const QString& method, const QString& path, const QJsonValue& body = QJsonValue(),
                      const QString& token = {}, std::map<std::string, std::string> headers = {})
    {
        // emplace() leaves an existing key alone, so a header passed by the caller wins over these
        // defaults; a test can send another client version that way. The map compares keys by
        // case: "accept" would be added beside "Accept".
        headers.emplace("X-Kavri-Client-Version", kVersion);
        headers.emplace("Accept", "application/json");
        // The token goes in as it is, with no scheme word before it. An empty one leaves the
        // header out, which makes the request unauthenticated.
        if (!token.isEmpty()) headers.emplace("Authorization", token.toStdString());
        QByteArray bytes;
        // The default argument is a null value and means no body and no Content-Type. An empty
        // object is not null and does send {}.
        if (!body.isNull() && !body.isUndefined()) {
            bytes = compact(body);
            headers.emplace("Content-Type", "application/json");
        }
        return service->request(method, service->api() + QLatin1Char('/') + path, bytes, headers);
    }

    // Gets a token through the admin interface, without the login form or a proof key. If the
    // answer lacks one, the result is an empty string, which call() treats as no token.
    static QString mintToken(const QString& email)
    {
        const Reply r = service->admin(QStringLiteral("POST"), QStringLiteral("tokens/mint"),
                                       QJsonObject{{QStringLiteral("email"), email}});
        EXPECT_EQ(r.status, 200);
        return r.json()[QStringLiteral("id_token")].toString();
    }

    // The challenge goes out with the login form, while the verifier is held back until the code
    // is claimed.
    struct ProofKey {
        QByteArray verifier;
        QByteArray challenge;
    };
    static ProofKey proofKey()
    {
        // Each UUID gives 16 bytes, or 32 hex digits, so the verifier has 64 characters, within
        // the 43 to 128 that PKCE allows. The hash is taken over this text, not over the bytes it
        // encodes; its 32 bytes make 43 characters of base64url without padding.
        const QByteArray verifier = QUuid::createUuid().toRfc4122().toHex() + QUuid::createUuid().toRfc4122().toHex();
        return {verifier, QCryptographicHash::hash(verifier, QCryptographicHash::Sha256)
                              .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)};
    }

    // The login form's post; returns the Location of its answer.
    static Reply postLoginForm(const QString& email, const QByteArray& challenge, const QString& state,
                               const QString& action = QStringLiteral("sign_in"))
    {
        QUrlQuery form;
        form.addQueryItem(QStringLiteral("email"), email);
        form.addQueryItem(QStringLiteral("challenge"), QString::fromLatin1(challenge));
        form.addQueryItem(QStringLiteral("state"), state);
        form.addQueryItem(QStringLiteral("action"), action);
        // Doesn't go through call(), so no version header or token is sent. The whole reply is
        // returned, and callbackQuery() takes its Location apart.
        return service->request(QStringLiteral("POST"), QStringLiteral("/login/"),
                                form.toString(QUrl::FullyEncoded).toLatin1(),
                                {{"Content-Type", "application/x-www-form-urlencoded"}});
    }

    static QUrlQuery callbackQuery(const Reply& r)
    {
        // An empty Location has an empty scheme: the check fails and the query comes back without
        // items.
        const QUrl location(r.header("Location"));
        EXPECT_EQ(location.scheme(), QStringLiteral("kavri")) << r.header("Location").toStdString();
        return QUrlQuery(location);
    }

    // The whole browser sign-in; returns the token answer.
    static QJsonObject signIn(const QString& email)
    {
        // One key has to serve both requests, since the verifier sent with the claim must hash to
        // the challenge sent with the form.
        const ProofKey key = proofKey();
        const Reply r = postLoginForm(email, key.challenge, QStringLiteral("st"));
        // Full decoding matters because the code moves from a URL into JSON; the default form may
        // leave some percent sequences in place.
        const QString code = callbackQuery(r).queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
        const Reply claimed = call(QStringLiteral("POST"), QStringLiteral("auth/claim"),
                                   QJsonObject{{QStringLiteral("code"), code},
                                               {QStringLiteral("code_verifier"), QString::fromLatin1(key.verifier)}});
        EXPECT_EQ(claimed.status, 200) << claimed.body.toStdString();
        return claimed.json().toObject();
    }

    // A measurements document of clips {id, duration, silences}.
    struct Clip {
        QString id;
        double durationS;
        // Start and end of each interval, in seconds from the clip's own beginning.
        std::vector<std::pair<double, double>> silences;
        bool hasSound = true; // without: measured, but not submitted (nothing to transcribe)
    };
    static QByteArray measurements(const std::vector<Clip>& clips, const QString& jobType = QStringLiteral("process"))
    {
        QJsonArray list;
        for (const Clip& c : clips) {
            QJsonArray intervals;
            for (const auto& [s, e] : c.silences)
                intervals.append(QJsonObject{{QStringLiteral("start_s"), s}, {QStringLiteral("end_s"), e}});
            // The names derive from the id: "c1" becomes c1.mp4 and /footage/c1.mp4, and its sound
            // c1.m4a. upload() and submission() must be given the same names.
            QJsonObject entry{
                {QStringLiteral("clip"),
                 QJsonObject{{QStringLiteral("clip_id"), c.id},
                             {QStringLiteral("filename"), c.id + QStringLiteral(".mp4")},
                             {QStringLiteral("path"), QStringLiteral("/footage/") + c.id + QStringLiteral(".mp4")},
                             {QStringLiteral("role"), QStringLiteral("a_roll")},
                             {QStringLiteral("state"), QStringLiteral("ok")},
                             {QStringLiteral("media"), QJsonObject{{QStringLiteral("clip_id"), c.id},
                                                                   {QStringLiteral("duration_s"), c.durationS}}}}},
                {QStringLiteral("silences"), QJsonObject{{QStringLiteral("version"), QStringLiteral("silencedetect/1")},
                                                         {QStringLiteral("noise_db"), -35},
                                                         {QStringLiteral("min_duration_s"), 0.2},
                                                         {QStringLiteral("source"), QStringLiteral("clip")},
                                                         {QStringLiteral("intervals"), intervals}}}};
            // A clip without sound keeps its entry and simply has no audio_name.
            if (c.hasSound) entry.insert(QStringLiteral("audio_name"), c.id + QStringLiteral(".m4a"));
            list.append(entry);
        }
        return QJsonDocument(QJsonObject{{QStringLiteral("schema"), QStringLiteral("measurements/3")},
                                         {QStringLiteral("job_type"), jobType},
                                         {QStringLiteral("clips"), list}})
            .toJson();
    }

    struct File {
        QString name;
        QString contentType;
        QByteArray bytes;
    };
    // Presigns and PUTs every file; returns the upload id.
    static QString upload(const QString& token, const std::vector<File>& files)
    {
        QJsonArray list;
        for (const File& f : files)
            list.append(QJsonObject{{QStringLiteral("content_type"), f.contentType},
                                    {QStringLiteral("name"), f.name},
                                    {QStringLiteral("size_bytes"), qint64(f.bytes.size())}});
        const Reply batch = call(
            QStringLiteral("POST"), QStringLiteral("uploads"),
            QJsonObject{{QStringLiteral("files"), list}, {QStringLiteral("kind"), QStringLiteral("job_audio")}}, token);
        EXPECT_EQ(batch.status, 200) << batch.body.toStdString();
        // `slots` is also a Qt macro that expands to nothing unless QT_NO_KEYWORDS is set, so a
        // unit that sees Qt's macros needs that define to compile this.
        const QJsonArray slots = batch.json()[QStringLiteral("urls")].toArray();
        EXPECT_EQ(slots.size(), qsizetype(files.size()));
        // Slots and files are paired by position, and the name check confirms the order. The loop
        // stops at the shorter list because the size check above doesn't end the function.
        for (qsizetype i = 0; i < slots.size() && i < qsizetype(files.size()); ++i) {
            const File& f = files[size_t(i)];
            EXPECT_EQ(slots[i][QStringLiteral("name")].toString(), f.name);
            // Sent straight to the URL from the answer, without a token, and with the content type
            // declared for the file above.
            const Reply put = service->request(QStringLiteral("PUT"), slots[i][QStringLiteral("put_url")].toString(),
                                               f.bytes, {{"Content-Type", f.contentType.toStdString()}});
            EXPECT_EQ(put.status, 200) << put.body.toStdString();
        }
        return batch.json()[QStringLiteral("upload_id")].toString();
    }

    // The default project id is made anew at each call, so two submissions land in different
    // projects unless the caller passes one id to both. Clips are listed without a look at
    // hasSound; submitProcess() filters them first.
    static QJsonObject
    submission(const QString& uploadID, const std::vector<Clip>& clips,
               const QString& projectID = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper())
    {
        QJsonArray list;
        for (const Clip& c : clips)
            list.append(QJsonObject{{QStringLiteral("audio_name"), c.id + QStringLiteral(".m4a")},
                                    {QStringLiteral("clip_id"), c.id},
                                    {QStringLiteral("duration_s"), c.durationS},
                                    {QStringLiteral("filename"), c.id + QStringLiteral(".mp4")},
                                    {QStringLiteral("role"), QStringLiteral("a_roll")}});
        return QJsonObject{{QStringLiteral("clips"), list},
                           {QStringLiteral("job_type"), QStringLiteral("process")},
                           {QStringLiteral("measurements_name"), QStringLiteral("measurements.json")},
                           {QStringLiteral("project_id"), projectID},
                           {QStringLiteral("upload_id"), uploadID}};
    }

    // Runs a job to its end; returns a reader of its artifacts by name.
    static std::function<QByteArray(const char*)> finishedArtifacts(const QString& token, const QString& jobID)
    {
        // The job must be finished before the GET below, which takes the artifact list once.
        EXPECT_EQ(service->admin(QStringLiteral("POST"), QStringLiteral("jobs/%1/finish").arg(jobID)).status, 200);
        const QJsonObject artifacts = call(QStringLiteral("GET"), QStringLiteral("jobs/") + jobID, {}, token)
                                          .json()[QStringLiteral("artifacts")]
                                          .toObject();
        // The list is captured by value because the reader outlives this function. Each call of it
        // fetches again, through the shared service, so it must not be used after the suite ends.
        return [artifacts](const char* name) {
            return service
                ->request(QStringLiteral("GET"), artifacts[QLatin1String(name)][QStringLiteral("url")].toString())
                .body;
        };
    }

    // Uploads the inputs of `clips` and submits a process job; returns its id.
    static QString submitProcess(const QString& token, const std::vector<Clip>& clips)
    {
        // The measurements describe all the clips, while audio files and submission cover just
        // those with sound. For clips a and b, b being silent, the upload holds measurements.json
        // and a.m4a, and the job lists a alone.
        std::vector<File> files{
            {QStringLiteral("measurements.json"), QStringLiteral("application/json"), measurements(clips)}};
        std::vector<Clip> submitted;
        for (const Clip& c : clips) {
            if (!c.hasSound) continue;
            // Filler bytes, not decodable sound; upload() declares their size as 64.
            files.push_back({c.id + QStringLiteral(".m4a"), QStringLiteral("audio/mp4"), QByteArray(64, 'a')});
            submitted.push_back(c);
        }
        const QString uploadID = upload(token, files);
        const Reply r = call(QStringLiteral("POST"), QStringLiteral("jobs"), submission(uploadID, submitted), token);
        EXPECT_EQ(r.status, 200) << r.body.toStdString();
        return r.json()[QStringLiteral("job_id")].toString();
    }
};

} // namespace kavri::test
