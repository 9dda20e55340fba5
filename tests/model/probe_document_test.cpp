/*
 * Checks which clips a C0Probe counts as usable, how it finds a clip by ID and what its JSON form
 * looks like. The builders fix the project ID and creation time, so the cases differ only in their
 * clips and in what a test sets afterwards. Documents go out through C0Probe::encoder and back
 * through C0Probe::decoder; the written bytes are also parsed as plain JSON, because a key
 * misspelled alike on both sides would still round-trip.
 */
#include "model/probe_document.h"
#include "support/test_support.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace kavri;

namespace {

C0Probe::Clip clip(const char* id, ProjectFileState state)
{
    // The filename and path follow from the ID: "a" gives "a.mov" and "/footage/a.mov". Role, note
    // and media keep their defaults.
    C0Probe::Clip c;
    c.clipID = QString::fromLatin1(id);
    c.filename = c.clipID + QStringLiteral(".mov");
    c.path = QStringLiteral("/footage/") + c.filename;
    c.state = state;
    return c;
}

C0Probe probe(std::vector<C0Probe::Clip> clips)
{
    C0Probe p;
    p.projectID = QStringLiteral("6F1C2A8E-8D2B-4C1E-9A51-0B7C3D9E4F21");
    p.createdAt = QDateTime(QDate(2026, 3, 1), QTime(9, 15), Qt::UTC);
    p.clips = std::move(clips);
    return p;
}

QStringList ids(const std::vector<C0Probe::Clip>& clips)
{
    QStringList out;
    for (const auto& c : clips) out << c.clipID;
    return out;
}

} // namespace

TEST(ProbeDocument, UsableClipsAreThoseThatDidNotFail)
{
    using S = ProjectFileState;
    const C0Probe mixed = probe({clip("a", S::ok), clip("b", S::failed), clip("c", S::warning), clip("d", S::pending)});
    // Pending and warning clips count as usable, and the input order is kept.
    EXPECT_EQ(ids(mixed.usableClips()), (QStringList{QStringLiteral("a"), QStringLiteral("c"), QStringLiteral("d")}));
    EXPECT_TRUE(probe({clip("a", S::failed), clip("b", S::failed)}).usableClips().empty());
}

TEST(ProbeDocument, LookupTakesTheFirstMatch)
{
    C0Probe p =
        probe({clip("a", ProjectFileState::ok), clip("b", ProjectFileState::ok), clip("a", ProjectFileState::failed)});
    ASSERT_TRUE(p.clip(QStringLiteral("a")));
    // IDs compare by case, and of the two clips with the ID "a" the ok one in front hides the
    // failed one behind it.
    EXPECT_EQ(p.clip(QStringLiteral("a"))->state, ProjectFileState::ok);
    EXPECT_FALSE(p.clip(QStringLiteral("A")));
    EXPECT_FALSE(p.clip(QStringLiteral("z")));
    EXPECT_FALSE(probe({}).clip(QStringLiteral("a")));
}

TEST(ProbeDocument, WrittenFormAndRoundTrip)
{
    C0Probe p = probe({clip("a", ProjectFileState::ok), clip("b", ProjectFileState::warning)});
    p.clips[1].note = QStringLiteral("Variable frame rate");
    ClipMedia media;
    media.clipID = QStringLiteral("b");
    media.durationS = 12.5;
    media.fps = 25;
    p.clips[1].media = media;
    p.extraction.signals[QStringLiteral("clip_id")] = {QStringLiteral("sha256"), QStringLiteral("sha256/1"),
                                                       Extraction::Status::ok, std::nullopt};

    const QByteArray bytes = C0Probe::encoder.encode(p);
    const QJsonObject o = test::parseJson(bytes).toObject();
    const QJsonArray clips = o[QStringLiteral("clips")].toArray();
    // Absent note and media leave their keys out; paths keep their slashes.
    EXPECT_EQ(clips[0].toObject().keys(),
              (QStringList{QStringLiteral("clip_id"), QStringLiteral("filename"), QStringLiteral("path"),
                           QStringLiteral("role"), QStringLiteral("state")}));
    EXPECT_TRUE(bytes.contains("\"/footage/a.mov\""));
    EXPECT_EQ(clips[1].toObject()[QStringLiteral("media")].toObject()[QStringLiteral("duration_s")].toDouble(), 12.5);
    EXPECT_TRUE(o[QStringLiteral("extraction")].toObject()[QStringLiteral("signals")].toObject().contains(
        QStringLiteral("clip_id")));
    EXPECT_EQ(o[QStringLiteral("created_at")].toString(), QStringLiteral("2026-03-01T09:15:00Z"));

    // The comparison takes the whole document, so values without a check of their own above, such
    // as the note, are put through it too.
    EXPECT_EQ(C0Probe::decoder.decode<C0Probe>(bytes), p);
}

TEST(ProbeDocument, OtherVersionsDecode)
{
    // The decoder does not judge the version; readers compare it with the current one.
    for (qint64 version : {1, 3}) {
        C0Probe p = probe({});
        p.schemaVersion = version;
        const C0Probe read = C0Probe::decoder.decode<C0Probe>(C0Probe::encoder.encode(p));
        EXPECT_EQ(read.schemaVersion, version);
        // Versions 1 and 3 must both differ from the current one; if that becomes 3, this line
        // fails and the list needs another number.
        EXPECT_NE(read.schemaVersion, C0Probe::currentSchemaVersion);
    }
}
