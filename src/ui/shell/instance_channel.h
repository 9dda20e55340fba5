#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <optional>

class QLocalServer;
class QLocalSocket;

namespace kavri::shell {

// One Kavri per user: the first process listens on a local socket, a later
// launch hands it its "kavri:" links (or asks it to come to the front) and
// ends. The socket lives in $XDG_RUNTIME_DIR, or in our private temporary
// folder where that is unusable, never in the shared temporary folder.
//
// A message is at most kMaxMessage bytes: "kavri 1\n", then "raise\n" or one
// link per line, then an empty line. The receiver answers "ok\n".
class InstanceChannel : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype kMaxMessage = 8 * 1024;

    // $XDG_RUNTIME_DIR when it is a folder of this user closed to others,
    // else PrivateTempFolder::root() (which throws PrivateTempFolderError).
    static QString folder();
    static QString socketPath(const QString& folder);
    static QString lockPath(const QString& folder);

    // Whether `text` is a link this program takes ("kavri:" in any case).
    static bool isKavriLink(const QString& text);
    // The message for these links; links that are not ours are left out, and
    // links that would not fit are dropped. No links: "raise".
    static QByteArray message(const QStringList& links);
    // What a complete message asks for: the links (ours only), or none for
    // "raise". std::nullopt when it is not a message of ours.
    struct Request {
        bool raise = false;
        QList<QUrl> links;
    };
    static std::optional<Request> parse(const QByteArray& message);

    // Hands `message` to the process listening at `socketPath`. True once it
    // answered; false when nobody listens or no answer came in `wait`.
    static bool forward(const QString& socketPath, const QByteArray& message, std::chrono::milliseconds wait);

    explicit InstanceChannel(QObject* parent = nullptr);
    ~InstanceChannel() override;

    // Listens at `socketPath`, replacing a socket a dead process left
    // behind; the socket is open to this user only. The caller holds the
    // instance lock, so nobody else listens there.
    bool listen(const QString& socketPath);
    QString errorString() const;

Q_SIGNALS:
    void raiseRequested();
    void linksArrived(const QList<QUrl>& links);

private:
    void accept();
    void read(QLocalSocket* socket);

    QLocalServer* m_server;
};

} // namespace kavri::shell
