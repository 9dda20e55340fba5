#pragma once
// The calls of the service client, as tables: each kind a test must cover
// when it judges what goes on the wire.

#include "cloud/api_client.h"
#include "cloud/upload_manager.h"
#include "support/test_support.h"

#include <QDateTime>
#include <QTemporaryDir>
#include <QTimeZone>

#include <QCoroTask>

#include <functional>
#include <vector>

namespace kavri::test {

// A call to the service `api` speaks to; whether it ends well is the test's.
struct NamedCall {
    const char* name;
    std::function<QCoro::Task<void>(const cloud::APIClient& api)> call;
};

// Drops what a call returns: only how it ends matters here.
template <typename T>
QCoro::Task<void> ignoring(QCoro::Task<T> task)
{
    co_await std::move(task);
}

inline cloud::FeedbackSubmission someFeedback()
{
    return {QStringLiteral("bug"), QStringLiteral("It broke."), QStringLiteral("v1"), QStringLiteral("Linux")};
}

inline cloud::RatingSubmission someRating()
{
    return {5, QStringLiteral("Talk"), QStringLiteral("P"), QStringLiteral("fcpxml")};
}

// The calls whose answer is not read.
inline std::vector<NamedCall> callsThatIgnoreTheAnswer()
{
    using cloud::APIClient;
    return {
        {"submitFeedback", [](const APIClient& api) { return api.submitFeedback(someFeedback()); }},
        {"submitRating", [](const APIClient& api) { return api.submitRating(someRating()); }},
        {"deleteProfile", [](const APIClient& api) { return api.deleteProfile(QStringLiteral("p1")); }},
    };
}

// Every call that is not idempotent: each one Qt would send again. The
// presigned PUT goes to "/put/part" on the host of `api`.
inline std::vector<NamedCall> callsThatAreNotIdempotent()
{
    using namespace cloud;
    std::vector<NamedCall> calls{
        {"claim",
         [](const APIClient& api) { return ignoring(api.claim(QStringLiteral("code"), QStringLiteral("verifier"))); }},
        {"refresh", [](const APIClient& api) { return ignoring(api.refresh(QStringLiteral("r"))); }},
        {"presignUploads",
         [](const APIClient& api) {
             return ignoring(api.presignUploads({{QStringLiteral("a.m4a"), QStringLiteral("audio/mp4"), 10}}));
         }},
        {"requestFootageUpload",
         [](const APIClient& api) {
             FootageUploadRequest r;
             r.contentHash = QStringLiteral("abc");
             r.contentType = QStringLiteral("video/mp4");
             r.sizeBytes = 10;
             return ignoring(api.requestFootageUpload(r));
         }},
        {"submitJob",
         [](const APIClient& api) {
             JobSubmission job;
             job.jobType = QStringLiteral("process");
             return ignoring(api.submitJob(job));
         }},
        {"createProfile", [](const APIClient& api) { return ignoring(api.createProfile(QStringLiteral("Talks"))); }},
        {"postEvents",
         [](const APIClient& api) {
             ReviewEvent e;
             e.timestamp = QDateTime::fromSecsSinceEpoch(1'700'000'000, QTimeZone::utc());
             return ignoring(api.postEvents({e}));
         }},
        {"presigned PUT",
         [](const APIClient& api) -> QCoro::Task<void> {
             QTemporaryDir dir;
             const QString path = dir.filePath(QStringLiteral("part.m4a"));
             writeFile(path, QByteArray(100'000, 'a'));
             auto putting = UploadManager::putFile(api.baseURL().resolved(QUrl(QStringLiteral("/put/part"))), path,
                                                   QStringLiteral("audio/mp4"));
             co_await std::move(putting);
         }},
    };
    // Those without a body.
    calls.push_back({"creditLink", [](const APIClient& api) { return ignoring(api.creditLink()); }});
    calls.push_back({"resumeJob", [](const APIClient& api) { return ignoring(api.resumeJob(QStringLiteral("j1"))); }});
    for (const NamedCall& c : callsThatIgnoreTheAnswer()) calls.push_back(c);
    return calls;
}

} // namespace kavri::test
