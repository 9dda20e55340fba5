/*
 * Checks the clip queries and the JSON form of C05Sync. The helpers build documents directly in
 * memory, so the query tests need no JSON, and the last test encodes such a document, inspects the
 * keys and decodes it again. Optional values that are unset must be left out of the output and
 * come back unset.
 */
#include "model/sync_document.h"
#include "support/test_support.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace kavri;

namespace {

// Builds an unsynced clip: isSynced, offsetS and confidence keep their defaults, and a test that
// wants a synced clip sets them afterwards.
C05Sync::Clip clip(const char* id, qint64 shootingIndex)
{
    C05Sync::Clip c;
    c.clipID = QString::fromLatin1(id);
    c.filename = c.clipID + QStringLiteral(".mov");
    c.shootingIndex = shootingIndex;
    c.syncSource = C05Sync::SyncSource::creationTime;
    c.note = QStringLiteral("no audio match");
    return c;
}

C05Sync sync(std::vector<C05Sync::Clip> clips)
{
    C05Sync s;
    s.projectID = QStringLiteral("P");
    s.createdAt = QDateTime(QDate(2026, 3, 1), QTime(9, 15), Qt::UTC);
    s.clips = std::move(clips);
    return s;
}

} // namespace

TEST(SyncDocument, ShootingOrder)
{
    struct Case {
        const char* name;
        std::vector<C05Sync::Clip> clips;
        QStringList expected;
    };
    // The order has to be stable. With x=1, y=0, z=1, w=0 the zeros come first as y, w and then
    // the ones as x, z, each pair as it stood in the document.
    const Case cases[] = {
        {"sorted by index",
         {clip("first", 2), clip("second", 0), clip("third", 1)},
         {QStringLiteral("second"), QStringLiteral("third"), QStringLiteral("first")}},
        {"ties keep document order",
         {clip("x", 1), clip("y", 0), clip("z", 1), clip("w", 0)},
         {QStringLiteral("y"), QStringLiteral("w"), QStringLiteral("x"), QStringLiteral("z")}},
        {"a shared id appears per clip", {clip("a", 1), clip("a", 0)}, {QStringLiteral("a"), QStringLiteral("a")}},
        {"empty", {}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(sync(c.clips).shootingOrder(), c.expected) << c.name;
}

TEST(SyncDocument, LookupTakesTheFirstMatch)
{
    const C05Sync s = sync({clip("a", 0), clip("a", 5)});
    // Guards the dereference in the next line, which would be undefined on an empty result.
    ASSERT_TRUE(s.clip(QStringLiteral("a")));
    EXPECT_EQ(s.clip(QStringLiteral("a"))->shootingIndex, 0);
    EXPECT_FALSE(s.clip(QStringLiteral("b")));
    EXPECT_FALSE(sync({}).clip(QStringLiteral("a")));
}

TEST(SyncDocument, WrittenForm)
{
    C05Sync s = sync({clip("unsynced", 0), clip("synced", 1)});
    s.clips[0].confidence = 1.5; // computed but too weak: kept
    s.clips[1].isSynced = true;
    s.clips[1].syncSource = C05Sync::SyncSource::crossCorrelation;
    s.clips[1].offsetS = 12.25;
    // Clears the note that the helper sets, so that its key can be checked as absent.
    s.clips[1].note.reset();
    s.extraction.signals[QStringLiteral("sync")] = {QStringLiteral("envelope-xcorr"), QStringLiteral("audio-sync/1"),
                                                    Extraction::Status::skipped, QStringLiteral("no external audio")};

    const QByteArray bytes = C05Sync::encoder.encode(s);
    const QJsonObject o = test::parseJson(bytes).toObject();
    // The external clip id was never set, so the key is missing and not null.
    EXPECT_FALSE(o.contains(QStringLiteral("external_clip_id")));
    const QJsonObject unsynced = o[QStringLiteral("clips")].toArray()[0].toObject();
    EXPECT_FALSE(unsynced.contains(QStringLiteral("offset_s")));
    EXPECT_EQ(unsynced[QStringLiteral("confidence")].toDouble(), 1.5);
    EXPECT_EQ(unsynced[QStringLiteral("sync_source")].toString(), QStringLiteral("creation_time"));
    EXPECT_EQ(unsynced[QStringLiteral("is_synced")], QJsonValue(false));
    const QJsonObject synced = o[QStringLiteral("clips")].toArray()[1].toObject();
    EXPECT_EQ(synced[QStringLiteral("sync_source")].toString(), QStringLiteral("cross_correlation"));
    EXPECT_FALSE(synced.contains(QStringLiteral("note")));

    EXPECT_EQ(C05Sync::decoder.decode<C05Sync>(bytes), s);
    // Repeats the round trip with this optional filled, as the first one covers its absence only.
    s.externalClipID = QStringLiteral("mic");
    EXPECT_EQ(C05Sync::decoder.decode<C05Sync>(C05Sync::encoder.encode(s)), s);
}
