#pragma once

#include <QList>
#include <QSet>
#include <QSslCertificate>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QNetworkReply;

namespace kavri::cloud {

// The API host's TLS chain must pass system trust and hold a certificate
// whose key is one of the pinned keys. Only that host is pinned; storage
// hosts and moved API addresses are left to system trust alone.
namespace CertificatePinning {

struct Settings {
    QString pinnedHost;
    QSet<QString> pins;                // Base64 SHA-256 of DER SubjectPublicKeyInfo
    QList<QSslCertificate> extraRoots; // trusted in addition to the system's (tests only)
};

// The build's settings, or the test's.
const Settings& settings();
// Tests only: pins a local host and trusts its generated root.
void setForTesting(Settings settings);
void resetForTesting();

bool isPinnedHost(const QString& host);

// The roots with a pinned key among the system's and the extra ones: as the
// only roots a handshake trusts, they judge every connection as it opens.
// Nothing when a pin names none of them (a leaf's or an intermediate's key,
// or a root this system lacks), which such a list cannot express. Made once
// per settings; the first call reads the system's roots.
std::optional<QList<QSslCertificate>> pinnedRoots();

// Pin of each supported key kind (RSA 2048/4096, EC P-256/P-384); nothing
// for any other key, which can never match.
std::optional<QString> pinOf(const QSslCertificate& certificate);

// Builds the verified chain from what the server sent, the system's roots and
// `roots` (those the connection trusts besides), then looks for a pinned key.
// Empty: trusted; else the rejection reason.
std::optional<QString> rejectionFor(const QList<QSslCertificate>& sent, const QList<QSslCertificate>& roots);

// Watches one reply: records why it was refused and aborts it before anything
// is sent. Call before the reply can connect. It judges the connection when it
// opens, so the reply must go over a connection opened for it alone, or over
// one whose handshake trusted only pinnedRoots().
class Guard {
public:
    // `onRejection` is told the reason as soon as a rejection is recorded,
    // before anything is sent on the connection and before the guard ends
    // the reply (which resumes whoever awaits it).
    explicit Guard(QNetworkReply* reply, std::function<void(const QString&)> onRejection = {});
    const std::optional<QString>& rejection() const { return *m_rejection; }

private:
    std::shared_ptr<std::optional<QString>> m_rejection = std::make_shared<std::optional<QString>>();
};

} // namespace CertificatePinning
} // namespace kavri::cloud
