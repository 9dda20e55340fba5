/*
 * Checks the rules a Project applies to its files and the JSON form it is stored in. file(),
 * probed() and projectWith() build projects in memory for the tests of starting, roles, frame
 * rates and working space; the tests of failed reading instead patch a minimal JSON text and
 * decode it. The duration text, the facts line of a file and the stored enum texts are pinned as
 * well. One test changes XDG_DATA_HOME for the whole process and has to put it back.
 */
#include "model/project.h"
#include "support/test_support.h"

#include <QDir>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace kavri;
using json::DecodeError;

namespace {

using Role = ProjectFileRole;
using State = ProjectFileState;

ProjectFile file(Role role, State state, std::optional<bool> confirmed = std::nullopt)
{
    ProjectFile f;
    f.id = QUuid::createUuid();
    f.url = QUrl::fromLocalFile(QStringLiteral("/footage/clip.mov"));
    f.role = role;
    f.state = state;
    f.isConfirmed = confirmed;
    return f;
}

ProjectFile probed(Role role, double seconds, std::optional<double> fps = std::nullopt)
{
    ProjectFile f = file(role, State::ok);
    f.media = ClipMedia{QStringLiteral("c"), seconds, fps};
    return f;
}

Project projectWith(std::vector<ProjectFile> files)
{
    Project p;
    p.id = QUuid::createUuid();
    p.name = QStringLiteral("Launch video");
    p.createdAt = QDateTime(QDate(2026, 3, 1), QTime(9, 15, 0), Qt::UTC);
    p.files = std::move(files);
    return p;
}

} // namespace

TEST(Project, CanStartProcessing)
{
    // Two conditions have to hold: at least one A-roll file, and no file that is pending, failed
    // or a warning without a yes. An undecided warning and a rejected one block alike. The role of
    // a blocking file does not matter, so a failed B-roll stops an ok A-roll.
    const struct {
        const char* what;
        std::vector<ProjectFile> files;
        bool expected;
    } cases[] = {
        {"no files", {}, false},
        {"one A-roll ok", {file(Role::aRoll, State::ok)}, true},
        {"pending external audio blocks",
         {file(Role::aRoll, State::ok), file(Role::externalAudio, State::pending)},
         false},
        {"failed B-roll blocks", {file(Role::aRoll, State::ok), file(Role::bRoll, State::failed)}, false},
        {"undecided warning blocks", {file(Role::aRoll, State::ok), file(Role::bRoll, State::warning)}, false},
        {"rejected warning blocks", {file(Role::aRoll, State::ok), file(Role::bRoll, State::warning, false)}, false},
        {"confirmed warning passes", {file(Role::aRoll, State::ok), file(Role::bRoll, State::warning, true)}, true},
        {"confirmed A-roll warning alone", {file(Role::aRoll, State::warning, true)}, true},
        {"no A-roll", {file(Role::bRoll, State::ok), file(Role::externalAudio, State::ok)}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(projectWith(c.files).canStartProcessing(), c.expected) << c.what;
}

TEST(Project, FilesByRole)
{
    // The same variables go into the project and the expected lists, because file() gives a new
    // random ID on each call.
    const auto a1 = file(Role::aRoll, State::ok), b = file(Role::bRoll, State::ok),
               a2 = file(Role::aRoll, State::pending);
    const Project p = projectWith({a1, b, a2});
    EXPECT_EQ(p.filesIn(Role::aRoll), (std::vector{a1, a2}));
    EXPECT_EQ(p.filesIn(Role::bRoll), (std::vector{b}));
    EXPECT_TRUE(p.filesIn(Role::externalAudio).empty());
}

TEST(Project, MixedFrameRates)
{
    // Only A-roll files with a known rate are compared. 23.976 and 24 are 0.024 apart and count as
    // different, while 29.97 and 29.970001 are 0.000001 apart and count as equal. The rate of
    // 1e300 fits no integer type, so a comparison that converts rates to integers unchecked would
    // be undefined.
    const struct {
        const char* what;
        std::vector<ProjectFile> files;
        bool expected;
    } cases[] = {
        {"23.976 and 24", {probed(Role::aRoll, 1, 23.976), probed(Role::aRoll, 1, 24)}, true},
        {"25 and 29.97", {probed(Role::aRoll, 1, 25), probed(Role::aRoll, 1, 29.97)}, true},
        {"29.97 and 29.970001", {probed(Role::aRoll, 1, 29.97), probed(Role::aRoll, 1, 29.970001)}, false},
        {"A-roll without a rate ignored", {probed(Role::aRoll, 1, 25), probed(Role::aRoll, 1)}, false},
        {"other roles ignored",
         {probed(Role::aRoll, 1, 25), probed(Role::bRoll, 1, 30), probed(Role::externalAudio, 1, 24)},
         false},
        {"unprobed ignored", {probed(Role::aRoll, 1, 25), file(Role::aRoll, State::pending)}, false},
        {"absurd rate compares without overflow", {probed(Role::aRoll, 1, 1e300), probed(Role::aRoll, 1, 25)}, true},
        {"one file", {probed(Role::aRoll, 1, 25)}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(projectWith(c.files).mixedFrameRates(), c.expected) << c.what;
}

TEST(Project, EstimatedWorkingSpace)
{
    EXPECT_DOUBLE_EQ(projectWith({}).estimatedWorkingSpaceMB(), 0);
    const Project p =
        projectWith({probed(Role::aRoll, 3600), probed(Role::bRoll, 1800), file(Role::externalAudio, State::pending)});
    // Taken over both probed files, 60 and 30 minutes, 2250 MB works out to 25 MB a minute; the
    // third file has no media and so no duration to offer.
    EXPECT_DOUBLE_EQ(p.estimatedWorkingSpaceMB(), 2250);
}

TEST(Project, FreeSpaceOfTheDataFolderVolume)
{
    // A null result means the variable was not set, which is not the same as set to nothing; the
    // restore below tells the two apart.
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());

    // The data folder does not exist yet: its nearest existing parent counts.
    qputenv("XDG_DATA_HOME", QFile::encodeName(tmp.path() + QStringLiteral("/not/yet/made")));
    const auto free = Project::freeSpaceMB();
    // Restoring comes before the assertions: a failed ASSERT leaves the function at once, and
    // later tests would run with the changed folder.
    if (saved.isNull())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", saved);

    ASSERT_TRUE(free.has_value());
    const double expected = double(QStorageInfo(tmp.path()).bytesAvailable()) / 1e6;
    EXPECT_GE(*free, 0);
    EXPECT_NEAR(*free, expected, 1000); // other processes write meanwhile
}

TEST(ProjectFile, Duration)
{
    // Seconds are rounded before they are split into units. 59.4 gives 0:59, while 59.5 becomes 60
    // and so 1:00; 3599.5 becomes 3600 and gains an hour field instead of showing 59:60. Hours
    // appear only when needed and may grow to three digits, and values that are not finite give
    // dashes.
    const std::pair<double, const char*> cases[] = {
        {0, "0:00"},
        {12, "0:12"},
        {59.4, "0:59"},
        {59.5, "1:00"},
        {245, "4:05"},
        {3599.4, "59:59"},
        {3599.5, "1:00:00"},
        {3723, "1:02:03"},
        {3725, "1:02:05"},
        {360000, "100:00:00"},
        {std::numeric_limits<double>::quiet_NaN(), "--:--"},
        {std::numeric_limits<double>::infinity(), "--:--"},
    };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(ProjectFile::duration(seconds), QString::fromLatin1(text)) << seconds;
    // Far beyond any footage: some text, no overflow.
    EXPECT_FALSE(ProjectFile::duration(1e300).isEmpty());
}

TEST(ProjectFile, FactsAndConfirmation)
{
    auto withMedia = [](State state, double seconds, std::optional<qint64> w, std::optional<qint64> h,
                        std::optional<QString> audio) {
        ProjectFile f = file(Role::aRoll, state);
        f.media = ClipMedia{QStringLiteral("c"), seconds, 25.0, w, h, QStringLiteral("h264"), audio};
        return f;
    };
    const QString aac = QStringLiteral("aac");
    // The parts are duration, size and "no audio", joined by a middle dot. Size needs both
    // dimensions and a width above zero, so 0 by 1080 is left out like a missing size. A failed
    // file gives no facts even with media, and neither does a file without media. An unknown
    // duration becomes dashes and the size still follows.
    const struct {
        ProjectFile f;
        std::optional<QString> expected;
    } cases[] = {
        {withMedia(State::ok, 245, 1920, 1080, aac), QStringLiteral("4:05 \u00B7 1920\u00D71080")},
        {withMedia(State::warning, 3723, 3840, 2160, std::nullopt),
         QStringLiteral("1:02:03 \u00B7 3840\u00D72160 \u00B7 no audio")},
        {withMedia(State::ok, 12, std::nullopt, std::nullopt, aac), QStringLiteral("0:12")},
        {withMedia(State::ok, 12, 0, 1080, aac), QStringLiteral("0:12")},
        {withMedia(State::pending, 12, 0, 1080, std::nullopt), QStringLiteral("0:12 \u00B7 no audio")},
        {withMedia(State::failed, 12, 1920, 1080, aac), std::nullopt},
        {file(Role::aRoll, State::ok), std::nullopt},
        {withMedia(State::ok, std::numeric_limits<double>::quiet_NaN(), 1920, 1080, aac),
         QStringLiteral("--:-- \u00B7 1920\u00D71080")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.f.facts(), c.expected) << c.f.facts().value_or(QStringLiteral("<none>")).toStdString();

    // Only a warning asks for confirmation, and only until it gets a yes: an explicit no still
    // asks.
    const struct {
        State state;
        std::optional<bool> confirmed;
        bool expected;
    } confirmations[] = {
        {State::warning, std::nullopt, true}, {State::warning, false, true},    {State::warning, true, false},
        {State::failed, std::nullopt, false}, {State::ok, std::nullopt, false}, {State::pending, false, false},
    };
    for (const auto& c : confirmations)
        EXPECT_EQ(file(Role::bRoll, c.state, c.confirmed).needsConfirmation(), c.expected)
            << enumText(c.state).toStdString() << " " << c.confirmed.value_or(-1);
}

TEST(ProjectStatus, StoredTexts)
{
    // The texts and their order are both pinned. The texts stand in stored project files, so
    // renaming one would make existing files fail to read.
    const auto all = allCases<ProjectStatus>();
    QStringList texts;
    for (auto s : all) texts << enumText(s);
    EXPECT_EQ(texts.join(u','), QStringLiteral("draft,processing,paused,ready"));

    QStringList roles;
    for (auto r : allCases<ProjectFileRole>()) roles << enumText(r) + u'=' + projectFileRoleLabel(r);
    EXPECT_EQ(roles.join(u','), QStringLiteral("a_roll=A-roll,external_audio=External audio,b_roll=B-roll"));
}

namespace {

// Leaves out the optional keys, such as cutPolicy and pause, so a test can add or remove one key
// at a time.
const char* kMinimalProject = R"({
    "id": "6F1C3A52-9B0E-4C7D-8A21-3E5F7B9D0C14",
    "name": "Launch video",
    "description": "",
    "createdAt": "2026-03-01T09:15:00Z",
    "status": "draft",
    "thumbnailSeed": 5,
    "usedGenericSettings": true,
    "files": []
})";

// Works on top-level keys only. An undefined value removes the key, whereas null is stored as a
// JSON null, and the failure cases use both.
QByteArray withChange(const char* key, const QJsonValue& value)
{
    QJsonObject o = test::parseJson(kMinimalProject).toObject();
    if (value.isUndefined())
        o.remove(QString::fromLatin1(key));
    else
        o.insert(QString::fromLatin1(key), value);
    return json::serialize(o, json::Layout::Compact);
}

QJsonObject fileObject(const char* role)
{
    // The role is pasted into the text unescaped and unchecked, so unknown roles can be tried too;
    // it must not hold quotes or backslashes.
    return test::parseJson(QByteArray(R"({"id": "0A0B0C0D-1111-2222-3333-444455556666", "url": "file:///f/a.mov",
        "role": ")") + role + R"(", "state": "ok"})")
        .toObject();
}

} // namespace

TEST(Project, StateFileForm)
{
    // The two files and the settings below fill in optional parts, so that one lost on the way
    // shows up as a difference.
    Project p = projectWith({probed(Role::aRoll, 245.5, 29.97), file(Role::bRoll, State::warning, true)});
    p.files[0].media->startTimecode = MediaTimecode::parse(QStringLiteral("01:00:00;00"), 29.97);
    p.files[1].note = QStringLiteral("No audio track.");
    p.description = QStringLiteral("First cut");
    p.status = ProjectStatus::paused;
    p.thumbnailSeed = 7;
    p.profileID = QUuid::createUuid();
    // The mix of on and off flags differs from CutPolicy{}, so a policy that fell back to its
    // defaults would not pass.
    p.cutPolicy = CutPolicy{true, false, true, true, false};
    p.progressFraction = 0.42;
    p.pause = JobPause{};
    p.pause->pausedAt = p.createdAt;
    p.pause->jobName = QStringLiteral("Launch video");
    p.failureNote = QStringLiteral("The upload failed.");

    const QByteArray bytes = json::propertyEncoder.encode(p);
    EXPECT_EQ(json::propertyDecoder.decode<Project>(bytes), p);

    // Property names all the way down.
    const QJsonObject o = test::parseJson(bytes).toObject();
    for (const char* key : {"createdAt", "thumbnailSeed", "usedGenericSettings", "profileID", "cutPolicy",
                            "progressFraction", "failureNote"})
        EXPECT_TRUE(o.contains(QString::fromLatin1(key))) << key;
    EXPECT_TRUE(o.value("cutPolicy").toObject().contains("offScript"));
    EXPECT_TRUE(o.value("pause").toObject().contains("pausedAt"));
    const QJsonObject f0 = o.value("files").toArray().at(0).toObject();
    // Keys use property names, but enum values keep their stored texts.
    EXPECT_EQ(f0.value("role").toString(), QStringLiteral("a_roll"));
    EXPECT_TRUE(f0.value("media").toObject().contains("durationS"));
    EXPECT_TRUE(f0.value("media").toObject().value("startTimecode").toObject().contains("timescale"));
    EXPECT_TRUE(o.value("files").toArray().at(1).toObject().contains("isConfirmed"));
    EXPECT_EQ(o.value("profileID").toString(), json::formatUuid(*p.profileID));
}

TEST(Project, ReadingOptionalsAndFailures)
{
    const Project minimal = json::propertyDecoder.decode<Project>(kMinimalProject);
    EXPECT_EQ(minimal.cutPolicy, std::nullopt);
    EXPECT_EQ(minimal.profileID, std::nullopt);
    EXPECT_EQ(minimal.progressFraction, std::nullopt);
    EXPECT_EQ(minimal.pause, std::nullopt);
    EXPECT_EQ(minimal.failureNote, std::nullopt);
    EXPECT_EQ(minimal.thumbnailSeed, 5);

    // Absent and all-on policies are different and both survive storing.
    for (const auto& policy : {std::optional<CutPolicy>{}, std::optional<CutPolicy>{CutPolicy{}}}) {
        Project p = minimal;
        p.cutPolicy = policy;
        EXPECT_EQ(json::propertyDecoder.decode<Project>(json::propertyEncoder.encode(p)).cutPolicy, policy);
    }
    // An empty object reads as a policy with default flags, which is not the same as the absent
    // policy that a missing key gives.
    EXPECT_EQ(json::propertyDecoder.decode<Project>(withChange("cutPolicy", QJsonObject{})).cutPolicy, CutPolicy{});
    EXPECT_EQ(json::propertyDecoder.decode<Project>(withChange("profileID", QJsonValue::Null)).profileID, std::nullopt);

    // One bad value fails the whole project. An optional key may be absent, but a wrong type in
    // one, such as 7 for profileID, is an error and not read as absent. Enum texts match exactly,
    // so "Draft" is refused, numbers in quotes are not converted, and a single bad role, "aRoll",
    // spoils a list whose first file is fine.
    const std::pair<const char*, QJsonValue> failures[] = {
        {"files", QJsonValue::Undefined},
        {"description", QJsonValue::Undefined},
        {"createdAt", QJsonValue::Undefined},
        {"usedGenericSettings", QJsonValue::Null},
        {"status", QStringLiteral("Draft")},
        {"status", QStringLiteral("failed")},
        {"createdAt", QStringLiteral("March 1")},
        {"id", QStringLiteral("not-a-uuid")},
        {"thumbnailSeed", QStringLiteral("5")},
        {"profileID", 7},
        {"progressFraction", QStringLiteral("0.5")},
        {"pause", QJsonObject{{"failedRequests", QStringLiteral("3")}}},
        {"files", QJsonArray{fileObject("a-roll")}},
        {"files", QJsonArray{fileObject("a_roll"), fileObject("aRoll")}},
    };
    for (const auto& [key, value] : failures)
        EXPECT_THROW(json::propertyDecoder.decode<Project>(withChange(key, value)), DecodeError)
            << key << " = " << json::serialize(value, json::Layout::Compact).toStdString();

    const Project one =
        json::propertyDecoder.decode<Project>(withChange("files", QJsonArray{fileObject("external_audio")}));
    ASSERT_EQ(one.files.size(), 1u);
    EXPECT_EQ(one.files[0].role, Role::externalAudio);
    EXPECT_EQ(one.files[0].isConfirmed, std::nullopt);
    EXPECT_EQ(one.files[0].media, std::nullopt);
}
