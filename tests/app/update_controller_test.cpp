#include "app/update_controller.h"
#include "app/updater.h"

#include "support/async_test.h"
#include "support/test_support.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <memory>

using namespace kavri;
using namespace kavri::app;
using kavri::test::await;
using kavri::test::s;

namespace {

// An Ed25519 key made for this run.
struct SigningKey {
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key{nullptr, EVP_PKEY_free};

    SigningKey()
    {
        std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr),
                                                                        EVP_PKEY_CTX_free);
        EVP_PKEY* made = nullptr;
        if (ctx && EVP_PKEY_keygen_init(ctx.get()) == 1 && EVP_PKEY_keygen(ctx.get(), &made) == 1) key.reset(made);
    }
    QByteArray publicBase64() const
    {
        unsigned char raw[32];
        size_t length = sizeof(raw);
        EVP_PKEY_get_raw_public_key(key.get(), raw, &length);
        return QByteArray(reinterpret_cast<const char*>(raw), qsizetype(length)).toBase64();
    }
    QByteArray sign(const QByteArray& data) const
    {
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
        unsigned char signature[64];
        size_t length = sizeof(signature);
        EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get());
        EVP_DigestSign(ctx.get(), signature, &length, reinterpret_cast<const unsigned char*>(data.constData()),
                       size_t(data.size()));
        return QByteArray(reinterpret_cast<const char*>(signature), qsizetype(length));
    }
};

QByteArray payload(const char* version, const char* page = "https://kavri.example/download")
{
    return QJsonDocument(QJsonObject{{"version", version}, {"download_page", page}, {"notes", "Faster."}})
        .toJson(QJsonDocument::Compact);
}

QByteArray envelope(const QByteArray& body, const QByteArray& signature)
{
    return QJsonDocument(QJsonObject{{"payload", QString::fromLatin1(body.toBase64())},
                                     {"signature", QString::fromLatin1(signature.toBase64())}})
        .toJson();
}

// Every run of these tests starts with fresh settings.
class UpdaterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
        QSettings().clear();
    }
    void TearDown() override { qunsetenv("XDG_CONFIG_HOME"); }

    UpdateController::Config config(const QByteArray& feed)
    {
        UpdateController::Config c;
        c.publicKey = key.publicBase64();
        c.feedUrl = QUrl(s("https://kavri.example/feed.json"));
        c.currentVersion = s("1.2.0");
        c.fetch = [this, feed](QUrl) -> QCoro::Task<QByteArray> {
            ++fetches;
            co_return feed;
        };
        c.clock = [this] { return now; };
        return c;
    }

    QTemporaryDir home;
    SigningKey key;
    int fetches = 0;
    QDateTime now = QDateTime(QDate(2026, 5, 1), QTime(12, 0), Qt::UTC);
};

// The lines one category logged while it lives.
struct UpdaterLog {
    UpdaterLog()
    {
        lines().clear();
        previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext& context, const QString& message) {
            if (context.category && QByteArray(context.category) == "kavri.updater") lines().append(message);
        });
    }
    ~UpdaterLog() { qInstallMessageHandler(previous); }
    static QStringList& lines()
    {
        static QStringList l;
        return l;
    }
    QtMessageHandler previous;
};

} // namespace

TEST_F(UpdaterTest, OnlyASignedNewerFeedIsAnOffer)
{
    SigningKey other;
    const QByteArray newer = payload("1.3.0");
    enum class Outcome { offer, none, untrusted, unreadable };
    struct Case {
        const char* name;
        QByteArray feed;
        Outcome outcome;
    };
    QByteArray tampered = newer;
    tampered.replace("1.3.0", "9.9.9");
    const Case cases[] = {
        {"newer, signed", envelope(newer, key.sign(newer)), Outcome::offer},
        {"same version", envelope(payload("1.2"), key.sign(payload("1.2"))), Outcome::none},
        {"older", envelope(payload("1.1.9"), key.sign(payload("1.1.9"))), Outcome::none},
        {"signed by another key", envelope(newer, other.sign(newer)), Outcome::untrusted},
        {"payload changed after signing", envelope(tampered, key.sign(newer)), Outcome::untrusted},
        {"no signature", envelope(newer, {}), Outcome::unreadable},
        {"plain http page",
         envelope(payload("2.0", "http://kavri.example/"), key.sign(payload("2.0", "http://kavri.example/"))),
         Outcome::unreadable},
        {"not JSON", QByteArray("<html>"), Outcome::unreadable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Outcome got = Outcome::none;
        std::optional<UpdateOffer> offer;
        try {
            offer = UpdateController::read(c.feed, key.publicBase64(), s("1.2.0"));
            got = offer ? Outcome::offer : Outcome::none;
        } catch (const UpdateCheckError& e) {
            got = e.userMessage().contains(s("signed")) ? Outcome::untrusted : Outcome::unreadable;
        }
        EXPECT_EQ(int(got), int(c.outcome));
        if (offer) {
            EXPECT_EQ(offer->version, s("1.3.0"));
            EXPECT_EQ(offer->downloadPage, QUrl(s("https://kavri.example/download")));
        }
    }
}

TEST(UpdateVersions, DottedNumbersCompareByPart)
{
    struct Case {
        const char* a;
        const char* b;
        int order;
    };
    const Case cases[] = {{"1.10.0", "1.9.9", 1}, {"1.2", "1.2.0", 0}, {"0.9", "1.0", -1}, {"2.0.0-beta", "2.0.0", 0}};
    for (const Case& c : cases) {
        const int order = UpdateController::compareVersions(s(c.a), s(c.b));
        EXPECT_EQ((order > 0) - (order < 0), c.order) << c.a << " vs " << c.b;
    }
}

TEST_F(UpdaterTest, WithoutAKeyTheUpdaterSaysSoOnceAndStaysOff)
{
    UpdaterLog log;
    Updater updater(UpdateController::Config{});
    updater.start();
    EXPECT_EQ(UpdaterLog::lines(), QStringList{s("no KAVRI_UPDATE_PUBLIC_KEY in this build — the updater stays off")});
    EXPECT_FALSE(updater.canCheckForUpdates());
    updater.controller().checkForUpdates();
    EXPECT_FALSE(updater.controller().isStarted());
}

TEST_F(UpdaterTest, AStartChecksOnceADayWhenAutomaticChecksAreOn)
{
    const QByteArray newer = payload("1.3.0");
    Updater updater(config(envelope(newer, key.sign(newer))));
    QSignalSpy offers(&updater.controller(), &UpdateController::updateAvailable);
    QSignalSpy canCheck(&updater, &Updater::canCheckForUpdatesChanged);
    EXPECT_TRUE(updater.automaticallyChecksForUpdates());
    updater.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return offers.count() == 1; }));
    EXPECT_EQ(fetches, 1);
    EXPECT_FALSE(offers[0][1].toBool()) << "a background check";
    EXPECT_TRUE(updater.canCheckForUpdates());

    // Within the day nothing runs again; after it, one check does.
    Updater again(config(envelope(newer, key.sign(newer))));
    now = now.addSecs(3600);
    again.start();
    QCoreApplication::processEvents();
    EXPECT_EQ(fetches, 1);
    Updater dayLater(config(envelope(newer, key.sign(newer))));
    now = now.addDays(1);
    dayLater.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return fetches == 2; }));
}

TEST_F(UpdaterTest, WithAutomaticChecksOffOnlyTheUserStartsOne)
{
    const QByteArray same = payload("1.2.0");
    Updater updater(config(envelope(same, key.sign(same))));
    QSignalSpy automatic(&updater, &Updater::automaticallyChecksForUpdatesChanged);
    updater.setAutomaticallyChecksForUpdates(false);
    EXPECT_EQ(automatic.count(), 1);
    EXPECT_FALSE(QSettings().value(s("updates/automaticallyCheck")).toBool()) << "written at once";
    QSignalSpy upToDate(&updater.controller(), &UpdateController::upToDate);
    updater.start();
    QCoreApplication::processEvents();
    EXPECT_EQ(fetches, 0);
    updater.controller().checkForUpdates();
    ASSERT_TRUE(QTest::qWaitFor([&] { return upToDate.count() == 1; }));
    EXPECT_TRUE(upToDate[0][0].toBool());
}
