#include "app/style_library.h"
#include "cloud/cloud_profile_store.h"

#include "cloud/live_service_helpers.h"
#include "support/async_test.h"
#include "support/local_service_suite.h"
#include "support/planted_token.h"
#include "support/test_support.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace kavri;
using namespace kavri::app;
using namespace kavri::cloud;
using kavri::test::await;
using kavri::test::PlantedToken;
using kavri::test::s;

namespace {

class StyleLibraryLive : public kavri::test::LocalServiceSuite {
protected:
    void SetUp() override
    {
        LocalServiceSuite::SetUp();
        ASSERT_TRUE(dirA.isValid() && dirB.isValid());
        tokens = std::make_unique<PlantedToken>(
            service
                ->admin(QStringLiteral("POST"), QStringLiteral("tokens/mint"), QJsonObject{{"email", "p@example.com"}})
                .json()[QStringLiteral("id_token")]
                .toString());
        cloud = std::make_unique<CloudProfileStore>(
            APIClient(QUrl(service->api()), QStringLiteral("1.0.0"), tokens.get()), ProfileStore(dirA.path()));
        StyleLibrary::Hooks hooks;
        hooks.isSignedIn = [this] { return signedIn; };
        hooks.persist = [this] { ++saves; };
        hooks.cloudErrors.context = &context;
        hooks.cloudErrors.setUpdateRequired = [this](UpdateRequirement) { ++updateWalls; };
        library = std::make_unique<StyleLibrary>(*cloud, hooks);
        library->loadAccount(ProfileStore(dirA.path()), {}, std::nullopt);
    }

    static void fault(const char* method, const char* path, int status, QJsonObject body = {})
    {
        service->admin(QStringLiteral("POST"), QStringLiteral("faults"),
                       QJsonArray{QJsonObject{
                           {"method", method}, {"path", path}, {"status", status}, {"body", body}, {"times", 1}}});
    }
    void waitForCalls()
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return library->runningProfileCalls() == 0; }));
    }
    QStringList names() const
    {
        QStringList out;
        for (const auto& p : library->profiles()) out << p.name;
        return out;
    }

    QObject context;
    QTemporaryDir dirA, dirB;
    std::unique_ptr<PlantedToken> tokens;
    std::unique_ptr<CloudProfileStore> cloud;
    std::unique_ptr<StyleLibrary> library;
    bool signedIn = true;
    int saves = 0;
    int updateWalls = 0;
};

TEST_F(StyleLibraryLive, CreatingSelectsTheNewProfileAndRefreshes)
{
    library->createProfile(s("Talks"));
    waitForCalls();
    library->createProfile(s("Vlogs"));
    waitForCalls();
    EXPECT_EQ(names(), (QStringList{s("Talks"), s("Vlogs")}));
    ASSERT_TRUE(library->selectedProfile().has_value());
    EXPECT_EQ(library->selectedProfile()->name, s("Vlogs"));
    EXPECT_EQ(library->profileSnapshot().profiles.size(), 2u);
    EXPECT_EQ(library->profileError(), std::nullopt);
    EXPECT_TRUE(library->hasProfiles());
    EXPECT_EQ(library->name(library->profiles()[0].id), s("Talks"));
}

TEST_F(StyleLibraryLive, DeletingTheSelectedProfileSelectsTheFirstLeftOrNone)
{
    library->createProfile(s("Talks"));
    waitForCalls();
    library->createProfile(s("Vlogs"));
    waitForCalls();
    const QUuid talks = library->profiles()[0].id;
    const QUuid vlogs = library->profiles()[1].id;
    // Another profile: the selection stays.
    library->deleteProfile(talks);
    waitForCalls();
    EXPECT_EQ(library->selectedProfileID(), vlogs);
    library->deleteProfile(vlogs);
    waitForCalls();
    EXPECT_TRUE(library->profiles().empty());
    EXPECT_EQ(library->selectedProfileID(), std::nullopt);
    EXPECT_FALSE(library->hasProfiles());
}

TEST_F(StyleLibraryLive, AProfileTheServiceDeletedIsGoneWhateverWholeAnswerSaidSo)
{
    const struct {
        const char* name;
        QJsonObject answer;
    } rows[] = {
        {"204, empty", {{"status", 204}, {"body", ""}}},
        {"200, not JSON", {{"status", 200}, {"body", "<html>"}}},
        {"200, coded gzip though not asked for", {{"status", 200}, {"body", "<html>"}, {"coding", "gzip"}}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const QString name = QString::fromLatin1(r.name);
        library->createProfile(name);
        waitForCalls();
        ASSERT_TRUE(names().contains(name));
        const QUuid id = library->selectedProfileID().value();
        // The service's answer to the deletion is the row's; the list it
        // gives after it no longer has the profile.
        QJsonObject f = r.answer;
        f.insert(QStringLiteral("method"), QStringLiteral("DELETE"));
        f.insert(QStringLiteral("path"), QStringLiteral("/v1/profiles/") + json::formatUuid(id));
        f.insert(QStringLiteral("times"), 1);
        const QJsonObject listed{{"method", "GET"},
                                 {"path", "/v1/profiles"},
                                 {"status", 200},
                                 {"body", QJsonObject{{"profiles", QJsonArray{}}}},
                                 {"times", 1}};
        service->admin(QStringLiteral("POST"), QStringLiteral("faults"), QJsonArray{f, listed});
        testing::internal::CaptureStderr();
        library->deleteProfile(id);
        waitForCalls();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(library->profileError(), std::nullopt);
        EXPECT_FALSE(names().contains(name));
    }
}

TEST_F(StyleLibraryLive, AFailedCallIsWordedLoggedAndKeptUntilTheNextFailure)
{
    fault("POST", "/v1/profiles", 500, {{"error", "internal"}, {"message", "boom"}});
    testing::internal::CaptureStderr();
    library->createProfile(s("Talks"));
    waitForCalls();
    const std::string line = testing::internal::GetCapturedStderr();
    EXPECT_EQ(library->profileError(),
              s("Could not create that profile. Something went wrong on our side. Try again in a moment."));
    EXPECT_EQ(line.rfind("kavri: profile: create that profile failed: APIError.server(", 0), 0u) << line;
    // A later success leaves the sentence.
    library->createProfile(s("Vlogs"));
    waitForCalls();
    EXPECT_EQ(names(), QStringList{s("Vlogs")});
    EXPECT_TRUE(library->profileError().has_value());
}

TEST_F(StyleLibraryLive, AnAnswerTheAccountTakesOverShowsNothingHere)
{
    fault("POST", "/v1/profiles", 426, {{"error", "update_required"}, {"message", "Update."}, {"min_version", "9"}});
    testing::internal::CaptureStderr();
    library->createProfile(s("Talks"));
    waitForCalls();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(library->profileError(), std::nullopt);
    EXPECT_EQ(updateWalls, 1);
}

TEST_F(StyleLibraryLive, AFailedListFallsBackToTheLocalIndexOnlyWhenTheSnapshotIsEmpty)
{
    ProfileStore(dirA.path()).create(s("Local"));
    fault("GET", "/v1/profiles", 500);
    await(library->refreshSnapshot());
    EXPECT_EQ(names(), QStringList{s("Local")});

    library->createProfile(s("Talks"));
    waitForCalls();
    const auto before = library->profiles();
    ASSERT_FALSE(library->profileSnapshot().profiles.empty());
    fault("GET", "/v1/profiles", 500);
    await(library->refreshSnapshot());
    EXPECT_EQ(library->profiles(), before);
}

TEST_F(StyleLibraryLive, LoadingKeepsAValidSelectionAndSavesOnlyAChange)
{
    library->createProfile(s("Talks"));
    waitForCalls();
    const QUuid talks = library->profiles()[0].id;
    // The stored selection is used while nothing is selected.
    library->loadAccount(ProfileStore(dirA.path()), {}, talks);
    EXPECT_EQ(library->selectedProfileID(), talks);
    saves = 0;
    await(library->loadProfiles());
    EXPECT_EQ(library->selectedProfileID(), talks);
    const int afterLoad = saves;
    library->select(talks);
    EXPECT_EQ(saves, afterLoad);
    library->select(std::nullopt);
    EXPECT_EQ(saves, afterLoad + 1);
    // A selection the list no longer holds moves to the first profile.
    library->select(QUuid::createUuid());
    await(library->loadProfiles());
    EXPECT_EQ(library->selectedProfileID(), talks);
}

TEST_F(StyleLibraryLive, SignedOutNothingIsAsked)
{
    signedIn = false;
    await(library->loadProfiles());
    EXPECT_TRUE(kavri::test::logged(service, QStringLiteral("GET"), QStringLiteral("/v1/profiles")).isEmpty());
}

TEST_F(StyleLibraryLive, ACallRunningAcrossAnAccountSwitchLeavesTheNewAccountAlone)
{
    // Hold the create at the service while the account changes.
    service->admin(QStringLiteral("POST"), QStringLiteral("faults"),
                   QJsonArray{QJsonObject{{"method", "POST"}, {"path", "/v1/profiles"}, {"delay_ms", 300}}});
    library->createProfile(s("Talks"));
    // The call starts on the next turn and its request goes out.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    library->tearDown();
    library->loadAccount(ProfileStore(dirB.path()), {}, std::nullopt);
    QSignalSpy profiles(library.get(), &StyleLibrary::profilesChanged);
    QSignalSpy selection(library.get(), &StyleLibrary::selectedProfileIDChanged);
    waitForCalls();
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(profiles.count(), 0);
    EXPECT_EQ(selection.count(), 0);
    EXPECT_TRUE(ProfileStore(dirB.path()).profiles().empty());
    EXPECT_TRUE(library->profiles().empty());
}

} // namespace
