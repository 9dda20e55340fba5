// The local service's own safety: loopback only, its own Host names only, and
// a log without secrets.
#include "service_fixture.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

using namespace kavri::test;

namespace {

class LocalServiceSafety : public ServiceTest {};

// Starts the program directly, because each start here has to fail. The addresses cover all
// interfaces in IPv4 and IPv6 form, a private network address and a host name. Port 0 lets the
// system pick a port, so a port in use cannot be the reason for a refusal.
TEST_F(LocalServiceSafety, RefusesNonLoopbackListenAddresses)
{
    for (const char* address : {"0.0.0.0:0", "192.168.1.2:0", "[::]:0", "example.com:0"}) {
        SCOPED_TRACE(address);
        QProcess p;
        p.start(QStringLiteral(KAVRI_LOCAL_SERVICE_PATH), {QStringLiteral("--listen"), QLatin1String(address)});
        // A service that accepted the address would go on running and the wait would time out. The
        // exit code means something only once the process has ended.
        ASSERT_TRUE(p.waitForFinished(10000));
        EXPECT_NE(p.exitCode(), 0);
        EXPECT_TRUE(p.readAllStandardOutput().isEmpty());
    }
}

// Each request reaches the same service and asks for the same page without a token, so only the
// Host header can change the status.
TEST_F(LocalServiceSafety, AnswersOnlyItsOwnHostNames)
{
    const QString port = QString::number(service->port());
    struct Case {
        QString host;
        int status;
    };
    const Case cases[] = {
        {QStringLiteral("127.0.0.1:") + port, 200}, {QStringLiteral("localhost:") + port, 200},
        {QStringLiteral("[::1]:") + port, 200},     {QStringLiteral("evil.example:") + port, 421},
        {QStringLiteral("127.0.0.1"), 421},         {QStringLiteral("localhost:1"), 421},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host.toStdString());
        EXPECT_EQ(
            service->request(QStringLiteral("GET"), QStringLiteral("/signed-out"), {}, {{"Host", c.host.toStdString()}})
                .status,
            c.status);
    }
}

TEST_F(LocalServiceSafety, LogHoldsNoSecrets)
{
    const QJsonObject tokens = signIn(QStringLiteral("a@example.com"));
    const QString id = tokens[QStringLiteral("id_token")].toString();
    call(QStringLiteral("GET"), QStringLiteral("me"), {}, id);
    call(QStringLiteral("POST"), QStringLiteral("auth/refresh"),
         QJsonObject{{QStringLiteral("refresh_token"), tokens[QStringLiteral("refresh_token")]}});
    const Reply batch =
        call(QStringLiteral("POST"), QStringLiteral("uploads"),
             QJsonObject{{QStringLiteral("files"),
                          QJsonArray{QJsonObject{{QStringLiteral("content_type"), QStringLiteral("audio/mp4")},
                                                 {QStringLiteral("name"), QStringLiteral("a.m4a")},
                                                 {QStringLiteral("size_bytes"), 1}}}},
                         {QStringLiteral("kind"), QStringLiteral("job_audio")}},
             id);
    const QString put = batch.json()[QStringLiteral("urls")][0][QStringLiteral("put_url")].toString();
    service->request(QStringLiteral("PUT"), put, "x", {{"Content-Type", "audio/mp4"}});

    // A credential inside a body, at any depth, or in a body that does not
    // read as JSON: the body stays out of the log.
    const QString refresh = tokens[QStringLiteral("refresh_token")].toString();
    // The same token sits in a nested object, in an array under the key "code", in a top-level
    // array, and in a text cut off before its closing quote and brace. Looking only at the
    // top-level keys of well-formed objects would miss all four.
    for (const QByteArray& body : {QByteArray(R"({"context":{"refresh_token":")") + refresh.toLatin1() + "\"}}",
                                   QByteArray(R"({"context":[{"code":")") + refresh.toLatin1() + "\"}]}",
                                   QByteArray(R"([{"refresh_token":")") + refresh.toLatin1() + "\"}]",
                                   QByteArray(R"({"refresh_token":")") + refresh.toLatin1()}) {
        service->request(QStringLiteral("POST"), service->api() + QStringLiteral("/feedback"), body,
                         {{"X-Kavri-Client-Version", kVersion},
                          {"Authorization", id.toStdString()},
                          {"Content-Type", "application/json"}});
    }

    // Bodies that are plain JSON hold what the user wrote and named.
    const QString words = QStringLiteral("Words the user wrote");
    const QString profileName = QStringLiteral("Name of a profile");
    call(QStringLiteral("POST"), QStringLiteral("feedback"),
         QJsonObject{{QStringLiteral("kind"), QStringLiteral("bug")},
                     {QStringLiteral("description"), words},
                     {QStringLiteral("context"), QStringLiteral("Projects list")},
                     {QStringLiteral("os"), QStringLiteral("Linux")}},
         id);
    call(QStringLiteral("POST"), QStringLiteral("profiles"), QJsonObject{{QStringLiteral("name"), profileName}}, id);

    const QByteArray log = service->admin(QStringLiteral("GET"), QStringLiteral("log")).body;
    // An empty log holds no secret either, so the search below would pass without proving
    // anything.
    ASSERT_FALSE(log.isEmpty());
    const QString sig = QUrlQuery(QUrl(put)).queryItemValue(QStringLiteral("sig"));
    // The ID token is searched for whole and by its last dot-separated part, so a log that kept
    // just that part fails too. The search runs over the raw bytes, whatever field a secret might
    // sit in.
    for (const QString& secret :
         {id, tokens[QStringLiteral("refresh_token")].toString(), tokens[QStringLiteral("access_token")].toString(),
          sig, id.section(QLatin1Char('.'), 2), words, profileName}) {
        EXPECT_FALSE(log.contains(secret.toUtf8())) << secret.toStdString();
    }
    for (const QJsonObject& entry : service->log()) EXPECT_FALSE(entry.contains(QStringLiteral("body")));
    // Storage requests are logged by path, query keys and size only.
    const QList<QJsonObject> entries = service->log();
    // Both iterators must come from one list, so the log is fetched once into a local. The test
    // sends a single PUT, the upload above.
    const auto putEntry = std::find_if(entries.begin(), entries.end(), [](const QJsonObject& e) {
        return e[QStringLiteral("method")] == QStringLiteral("PUT");
    });
    ASSERT_NE(putEntry, entries.end());
    // Names of the query parameters without their values. QJsonArray compares in order, so expires
    // has to come before sig.
    EXPECT_EQ((*putEntry)[QStringLiteral("query_keys")].toArray(),
              (QJsonArray{QStringLiteral("expires"), QStringLiteral("sig")}));
    EXPECT_EQ((*putEntry)[QStringLiteral("body_bytes")].toInteger(), 1);
    // The PUT carried no Authorization header, so the account cannot have come from a token sent
    // with it.
    EXPECT_EQ((*putEntry)[QStringLiteral("account")].toString(), QStringLiteral("a@example.com"));
}

} // namespace

namespace {

TEST(LocalServiceData, KeepsStateAcrossRestartsInPrivateFiles)
{
    QTemporaryDir parent;
    // This subfolder does not exist yet: the service has to create it, so the permissions checked
    // below are not those QTemporaryDir gave its own folder.
    const QString data = parent.path() + QStringLiteral("/service");
    const QStringList args{QStringLiteral("--data"), data};
    QString token, profileID;
    {
        // Lives only in this block, so it is gone before the permissions are checked and before
        // the second service opens the same folder.
        LocalService first(args);
        // Used again on the second service, which can accept it only if what tokens are checked
        // against was kept in the data folder too.
        token = first
                    .admin(QStringLiteral("POST"), QStringLiteral("tokens/mint"),
                           QJsonObject{{QStringLiteral("email"), QStringLiteral("a@example.com")}})
                    .json()[QStringLiteral("id_token")]
                    .toString();
        const auto created =
            first.request(QStringLiteral("POST"), first.api() + QStringLiteral("/profiles"), R"({"name":"Talks"})",
                          {{"X-Kavri-Client-Version", "1.0.0"},
                           {"Authorization", token.toStdString()},
                           {"Content-Type", "application/json"}});
        ASSERT_EQ(created.status, 201);
        profileID = created.json()[QStringLiteral("profile_id")].toString();
    }
    // Masks out the owner and user bits and expects nothing to remain. A folder with rwx for its
    // owner alone gives an empty set; a group read bit would be left over and fail.
    EXPECT_EQ(QFileInfo(data).permissions()
                  & ~(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadUser
                      | QFileDevice::WriteUser | QFileDevice::ExeUser),
              QFileDevice::Permissions());
    for (const QFileInfo& file : QDir(data).entryInfoList(QDir::Files)) {
        SCOPED_TRACE(file.fileName().toStdString());
        EXPECT_EQ(
            file.permissions()
                & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup | QFileDevice::WriteOther),
            QFileDevice::Permissions());
    }

    LocalService second(args);
    const auto listed = second.request(QStringLiteral("GET"), second.api() + QStringLiteral("/profiles"), {},
                                       {{"X-Kavri-Client-Version", "1.0.0"}, {"Authorization", token.toStdString()}});
    ASSERT_EQ(listed.status, 200);
    EXPECT_EQ(listed.json()[QStringLiteral("profiles")][0][QStringLiteral("profile_id")].toString(), profileID);
}

} // namespace
