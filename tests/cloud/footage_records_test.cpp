/*
 * Checks how a footage upload item is identified, stored in the local queue and announced to the
 * service. The same item takes two JSON forms: footageQueueEncoder writes the queue entry, which
 * must read back unchanged, and FootageUploadRequest::forItem builds the request that
 * requestEncoder writes. The service's reply is then read as a FootageUploadDecision. The tests
 * compare exact text, since both the identity string and the bytes are relied on elsewhere as they
 * stand.
 */
#include "cloud/cloud_records.h"
#include "cloud/footage_records.h"

#include <gtest/gtest.h>

using namespace kavri;
using namespace kavri::cloud;
using Kind = FootageUploadItem::Kind;

namespace {

// Written in lower case on purpose: the queue encoder has to put it out in upper case.
const QUuid kID = QUuid::fromString(QStringLiteral("{6f1c2a3b-4d5e-4f60-8a1b-2c3d4e5f6071}"));
const QString kProject = QStringLiteral("0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9");
const QString kProfile = QStringLiteral("11111111-2222-4333-8444-555555555555");

// Sets only id, kind and path, so each test adds just the identifiers it is about and the rest
// stay absent.
FootageUploadItem item(Kind kind, QString path = QStringLiteral("/a/b.mov"))
{
    FootageUploadItem i;
    i.id = kID;
    i.kind = kind;
    i.path = std::move(path);
    return i;
}

TEST(FootageUploadItem, ScopeAndIdentity)
{
    FootageUploadItem ingestNoVideo = item(Kind::ingest);
    ingestNoVideo.profileID = kProfile;
    FootageUploadItem ingest = ingestNoVideo;
    ingest.videoID = QStringLiteral("abcdef0123456789");
    FootageUploadItem raw = item(Kind::rawVideo);
    raw.projectID = kProject;
    FootageUploadItem hashed = raw;
    hashed.contentHash = QStringLiteral("0123456789abcdef");
    FootageUploadItem audio = hashed;
    audio.kind = Kind::externalAudio;

    // An identity is kind, scope and source joined by bars. The source is the path until a content
    // hash is known, and then the hash takes its place, so the same bytes under another path count
    // as the same upload. An ingest scope keeps its slash even without a video id, and an item
    // without a project has an empty scope, giving "raw_video||/a/b.mov".
    struct Case {
        FootageUploadItem item;
        QString scope;
        QString identity;
    } cases[] = {
        {ingestNoVideo, kProfile + "/", "ingest|" + kProfile + "/|/a/b.mov"},
        {ingest, kProfile + "/abcdef0123456789", "ingest|" + kProfile + "/abcdef0123456789|/a/b.mov"},
        {raw, kProject, "raw_video|" + kProject + "|/a/b.mov"},
        {hashed, kProject, "raw_video|" + kProject + "|0123456789abcdef"},
        {audio, kProject, "external_audio|" + kProject + "|0123456789abcdef"},
        {item(Kind::rawVideo), QString(), "raw_video||/a/b.mov"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.item.scope(), c.scope);
        EXPECT_EQ(c.item.identity(), c.identity);
    }
}

TEST(FootageUploadItem, QueueObjectIsCompactSortedWithEscapedSlashes)
{
    FootageUploadItem raw = item(Kind::rawVideo);
    raw.projectID = kProject;
    // Attempts of zero and absent identifiers are left out of the entry. Slashes are escaped here,
    // which requestEncoder does not do.
    EXPECT_EQ(
        footageQueueEncoder.encode(raw),
        QByteArray(
            R"({"id":"6F1C2A3B-4D5E-4F60-8A1B-2C3D4E5F6071","kind":"raw_video","path":"\/a\/b.mov","projectId":")")
            + kProject.toUtf8() + "\"}");

    FootageUploadItem full = raw;
    full.kind = Kind::ingest;
    full.profileID = kProfile;
    full.videoID = QStringLiteral("v/1");
    full.contentHash = QStringLiteral("0123456789abcdef");
    full.attempts = 2;
    // Fills in every optional so that the round trip below would reveal a field that is written
    // but not read back, or the reverse.
    const QByteArray bytes = footageQueueEncoder.encode(full);
    EXPECT_FALSE(bytes.contains(' '));
    EXPECT_TRUE(bytes.contains(R"("attempts":2)"));
    EXPECT_TRUE(bytes.contains(R"("videoId":"v\/1")"));
    EXPECT_EQ(footageQueueDecoder.decode<FootageUploadItem>(bytes), full);
}

TEST(FootageUploadItem, DecodingNeedsKnownKindAndRequiredKeys)
{
    // These spellings are stored on disk and sent to the service, so each must survive decoding
    // and come back from enumText unchanged.
    const char* kinds[] = {"ingest", "raw_video", "external_audio"};
    for (const char* k : kinds) {
        const QByteArray json =
            QByteArray(R"({"id":"6F1C2A3B-4D5E-4F60-8A1B-2C3D4E5F6071","kind":")") + k + R"(","path":"\/x"})";
        EXPECT_EQ(enumText(footageQueueDecoder.decode<FootageUploadItem>(json).kind), QString::fromLatin1(k));
    }
    // In turn: the C++ enumerator's spelling instead of the stored one, a missing path and a
    // missing id. Each must throw, not yield an item with defaults.
    const QByteArray bad[] = {
        R"({"id":"6F1C2A3B-4D5E-4F60-8A1B-2C3D4E5F6071","kind":"rawVideo","path":"/x"})",
        R"({"id":"6F1C2A3B-4D5E-4F60-8A1B-2C3D4E5F6071","kind":"raw_video"})",
        R"({"kind":"raw_video","path":"/x"})",
    };
    for (const QByteArray& b : bad)
        EXPECT_THROW(footageQueueDecoder.decode<FootageUploadItem>(b), json::DecodeError) << b.constData();
}

TEST(FootageUploadRequest, ContentTypeAndAbsentIdentifiersLeftOut)
{
    // The content type follows the kind, not the file name: the path ends in .mov, yet the request
    // says audio/mp4 or video/mp4, the type of the staged copy.
    struct Case {
        Kind kind;
        QByteArray body;
    } cases[] = {
        {Kind::externalAudio,
         R"({"content_hash":"0123456789abcdef","content_type":"audio/mp4","kind":"external_audio","project_id":"P","size_bytes":42})"},
        {Kind::rawVideo,
         R"({"content_hash":"0123456789abcdef","content_type":"video/mp4","kind":"raw_video","project_id":"P","size_bytes":42})"},
    };
    for (const auto& c : cases) {
        FootageUploadItem i = item(c.kind);
        i.projectID = QStringLiteral("P");
        i.contentHash = QStringLiteral("0123456789abcdef");
        EXPECT_EQ(requestEncoder.encode(FootageUploadRequest::forItem(i, 42)), c.body);
    }
    // An ingest carries profile_id and video_id, and having no project it must send no project_id
    // key.
    FootageUploadItem ingest = item(Kind::ingest);
    ingest.profileID = QStringLiteral("F");
    ingest.videoID = QStringLiteral("V");
    ingest.contentHash = QStringLiteral("0123456789abcdef");
    EXPECT_EQ(
        requestEncoder.encode(FootageUploadRequest::forItem(ingest, 7)),
        QByteArray(
            R"({"content_hash":"0123456789abcdef","content_type":"video/mp4","kind":"ingest","profile_id":"F","size_bytes":7,"video_id":"V"})"));
}

TEST(FootageUploadDecision, ActionIsRequired)
{
    // A null s3_key reads as absent, so the optional parts of a decision may be either null or
    // missing.
    const auto d = decodeAnswer<FootageUploadDecision>(
        R"({"action":"upload","put_url":"https://s/x?sig=1","s3_key":null})", "FootageUploadDecision");
    EXPECT_EQ(d.action, "upload");
    EXPECT_EQ(d.putUrl, QStringLiteral("https://s/x?sig=1"));
    EXPECT_FALSE(d.s3Key);
    try {
        // Without an action the client could not tell what to do with the address, so the answer
        // is refused even though put_url is present.
        decodeAnswer<FootageUploadDecision>(R"({"put_url":"https://s/x"})", "FootageUploadDecision");
        ADD_FAILURE();
    } catch (const APIError& e) {
        EXPECT_EQ(e.kind(), APIError::Kind::Decoding);
    }
}

} // namespace
