#pragma once

#include "state.h"
#include "tls_chain.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

namespace httplib {
class Server;
struct Request;
struct Response;
class ContentReader;
} // namespace httplib

namespace kavri::local {

enum class Pace { request, manual, seconds };

struct Options {
    QString listenHost = QStringLiteral("127.0.0.1");
    int listenPort = 0;
    bool tls = false;
    QString dataDir; // empty: a private temporary folder removed at exit
    Pace pace = Pace::request;
    double paceSeconds = 2;
    bool exitOnEof = false;
    QString minVersion = QStringLiteral("0.0.0");
    qint64 idTokenSeconds = 3600;
    bool rotate = true;
    qint64 initialMinutes = 120;
    qint64 maxJobs = 3;
    QString clientID = QStringLiteral("7qk2mzw9hx4tr8vn3pd6ycfj5b");
    bool progressStageOnly = false;
    QString sampleManifest;
    TlsKeyKinds tlsKeys;
    bool tlsSendRoot = false;
    bool tlsExpiredLeaf = false;
};

// Reads the command line; throws std::invalid_argument with a sentence.
Options parseOptions(const QStringList& args);

// True for 127.0.0.0/8, ::1 and localhost.
bool isLoopbackHost(const QString& host);

struct Fault {
    QString method;
    QString path;
    std::optional<qint64> times;
    std::optional<int> status;
    std::map<std::string, std::string> headers;
    std::optional<QByteArray> body;
    qint64 delayMs = 0;
    std::optional<qint64> dropAfterBytes;
    bool drop = false;
    qint64 trickleMs = 0;                // the body a byte at a time, this long apart
    std::optional<qint64> hugeBodyBytes; // the body padded with spaces to this length, streamed
    bool chunked = false;                // no Content-Length: the body ends when it ends
    // Written straight to the socket, then the connection is closed: a
    // coding ("gzip", whole or `corrupt`), a decompression bomb of
    // `bombBytes` spaces, and a framing ("length", "chunked", "close": no
    // length and the body ends with the connection, "bad-chunk": a chunk
    // size line that is not a number after the first chunk).
    QString coding;
    bool corrupt = false;
    std::optional<qint64> bombBytes;
    QString framing;
};

struct SampleClip {
    QString clipID;
    QString filename;
    QJsonObject entry; // words, retake
};

class Service {
public:
    explicit Service(Options options);
    ~Service();

    // Binds and prints the start-up line; then serve() blocks until stop().
    void start();
    void serve();
    void stop();

private:
    struct Call;
    friend struct Call;

    void dispatch(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader* reader);
    void route(Call& call);
    void admin(Call& call);
    void storage(Call& call);
    void api(Call& call);
    void pages(Call& call);

    // API operations
    void claim(Call& call);
    void refresh(Call& call);
    void me(Call& call);
    void creditLink(Call& call);
    void feedback(Call& call);
    void rating(Call& call);
    void uploads(Call& call);
    void footage(Call& call);
    void submitJob(Call& call);
    void jobView(Call& call, const QString& id);
    void resumeJob(Call& call, const QString& id);
    void listProfiles(Call& call);
    void createProfile(Call& call);
    void deleteProfile(Call& call, const QString& id);
    void events(Call& call);

    // pages
    void loginPage(Call& call);
    void loginForm(Call& call);
    void logoutPage(Call& call);
    void creditPage(Call& call);

    // tokens (under the lock)
    QJsonObject issueTokens(Account& account, bool withRefresh);
    QByteArray idToken(const Account& account);
    Account* accountForToken(const QByteArray& token, bool& expired);
    Account& accountFor(const QString& email);
    QByteArray issueCode(const QString& email, const QString& challenge); // a one-time sign-in code
    Account& authorize(Call& call); // 401/403 unless signed in; caller holds the lock

    // jobs (under the lock)
    const QStringList& stagesOf(const Job& job) const;
    void advance(Job& job);
    void moveOn(Job& job); // one stage
    void finish(Job& job, const QString& status);
    QJsonObject view(const Job& job);
    void addArtifactsUpTo(Job& job);
    qint64 activeJobs(const QString& email) const;
    void pruneJobs();

    // storage
    QString presign(const QString& method, const QString& path, const QString& contentType, qint64 seconds,
                    QString* expiresAt = nullptr);
    bool checkSignature(const QString& method, const QString& path, const QString& contentType, const QString& expires,
                        const QString& sig) const;

    std::optional<Fault> takeFault(const QString& method, const QString& path);
    void persist();
    void load();

    qint64 nowS() const;
    qint64 nowMs() const;  // since start, for the log
    qint64 paceMs() const; // the same, moved on with the test clock: jobs keep time by it
    QString nowText() const;
    qint64 urlSeconds(qint64 fallback) const;
    QString origin() const;
    QString storageOrigin() const;
    QString objectPath(const StoredObject& object) const;

    Options m_options;
    std::unique_ptr<httplib::Server> m_server;
    std::optional<TlsChain> m_chain;
    int m_port = 0;
    QString m_dataDir;
    bool m_ownsDataDir = false;
    QByteArray m_key;
    QByteArray m_adminToken;
    std::chrono::steady_clock::time_point m_started = std::chrono::steady_clock::now();
    std::atomic<qint64> m_clockOffset{0};
    std::atomic<qint64> m_seq{0};

    mutable std::mutex m_mutex;
    State m_state;
    std::map<QString, SignInCode> m_codes;      // by digest
    std::map<QString, QString> m_creditTickets; // by digest: e-mail
    std::vector<QJsonObject> m_feedback;
    std::vector<QJsonObject> m_ratings;
    std::vector<Fault> m_faults;
    std::vector<QJsonObject> m_log;
    std::map<QString, SampleClip> m_sample; // by clip id and by file name

    // settings changed at run time
    QString m_minVersion;
    qint64 m_maxJobs = 3;
    std::optional<qint64> m_urlSeconds;
    QString m_signInAs;
    QString m_signInError;
    bool m_createMissingProfiles = false;
};

} // namespace kavri::local
