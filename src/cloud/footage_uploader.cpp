/*
 * Keeps a queue of footage files on disk and uploads a compact copy of each, working from the head
 * one item at a time. The record calls build an item on the caller's thread and post it to the
 * uploader's thread, where add() appends it and starts drain(). The drain passes the head to
 * process(), which hashes the source, asks the service, makes the staged copy and PUTs it; the
 * Result decides whether the item leaves the queue. The queue file is the shared state and is
 * loaded afresh before an edit, since other calls can change it while a drain is suspended.
 */
#include "cloud/footage_uploader.h"
#include "model/logging.h"

#include "cloud/account_partition.h"
#include "cloud/auth_session.h"
#include "cloud/backend_config.h"
#include "cloud/unreadable_file.h"
#include "cloud/upload_manager.h"
#include "media/content_hash.h"
#include "model/atomic_write.h"
#include "model/project.h"
#include "model/stored_file.h"

#include <QCoreApplication>
#include <QCoroSignal>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

namespace kavri::cloud {

KAVRI_LOGGING_CATEGORY(lcFootageUpload, "kavri.footage-upload")

namespace {

const QString kQueueName = QStringLiteral("footage_uploads.json");

// Whether a kept outcome is the item's own trouble: the network, the
// service's own failures and an expired session say nothing about the item.
bool countsAgainstItem(const std::exception_ptr& error)
{
    // An exception_ptr cannot be inspected directly, so it is rethrown and sorted by the catch
    // clauses.
    try {
        std::rethrow_exception(error);
    } catch (const Cancelled&) {
        // stop() cancels the running work, so a shutdown costs the item no attempt.
        return false;
    } catch (const APIError& e) {
        using K = APIError::Kind;
        if (e.kind() == K::Transport || e.kind() == K::InsecureConnection || e.kind() == K::Unauthorized) return false;
        // A Server error with status 503 costs no attempt, while one with status 404 passes this
        // test and counts.
        if (e.kind() == K::Server && e.status() >= 500) return false;
        return true;
    } catch (...) {
        // Anything else, such as a failed hash or copy, counts, so a file that keeps failing
        // cannot hold the head of the queue for good.
        return true;
    }
}

QString describe(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

std::optional<QUrl> uploadAddress(const FootageUploadDecision& d, const QUrl& apiBase)
{
    // Empty both when the service does not want the file and when its address is refused below;
    // ask() ends the item in either case.
    if (d.action != QLatin1String("upload") || !d.putUrl) return std::nullopt;
    // Strict parsing makes a malformed address invalid instead of repairing it.
    const QUrl url(*d.putUrl, QUrl::StrictMode);
    if (!BackendConfig::isAllowedPresignedUrl(url, apiBase)) return std::nullopt;
    return url;
}

} // namespace

FootageUploader::FootageUploader(APIClient client, std::optional<QString> rootOverride,
                                 std::function<std::optional<QString>()> subject, QObject* parent)
    : QObject(parent),
      m_client(std::move(client)),
      m_rootOverride(std::move(rootOverride)),
      m_subject(std::move(subject))
{}

FootageUploader& FootageUploader::shared()
{
    // Built once, even when first calls race, and never deleted.
    static auto* uploader = [] {
        auto* u = new FootageUploader(APIClient::fromConfig(&AuthSession::shared()), std::nullopt,
                                      [] { return AuthSession::shared().sub(); });
        // The first call may come from any thread, and queued calls run on the thread the object
        // belongs to, so it is moved to the application's thread.
        if (QCoreApplication* app = QCoreApplication::instance()) u->moveToThread(app->thread());
        return u;
    }();
    return *uploader;
}

std::optional<QString> FootageUploader::queuePath() const
{
    if (m_rootOverride) return QDir(*m_rootOverride).filePath(kQueueName);
    if (const auto folder = AccountPartition::active()) return QDir(*folder).filePath(kQueueName);
    return std::nullopt;
}

std::vector<FootageUploadItem> FootageUploader::load(const QString& queueFile) const
{
    const QFileInfo info(queueFile);
    // exists() follows links, so a dangling link looks absent; the second test sends it on to be
    // read and set aside. Only a path with nothing at it is a plain empty queue.
    if (!info.exists() && !info.isSymLink()) return {};
    // A failed read and a failed decode both fall through to the setting aside below.
    if (const std::optional<QByteArray> bytes = StoredFile::read(queueFile)) {
        try {
            return footageQueueDecoder.decode<std::vector<FootageUploadItem>>(*bytes);
        } catch (const json::DecodeError& e) {
            qCInfo(lcFootageUpload).noquote() << "queue unreadable -" << e.detail();
        }
    }
    // The next save would overwrite it: keep it aside, as the state file is.
    if (const auto aside = setAsideUnreadable(queueFile, keptUnreadable))
        qCInfo(lcFootageUpload).noquote() << "unreadable queue set aside as" << *aside;
    else
        qCWarning(lcFootageUpload) << "could not set the unreadable queue aside";
    return {};
}

void FootageUploader::save(const QString& queueFile, const std::vector<FootageUploadItem>& items) const
{
    if (!QDir().mkpath(QFileInfo(queueFile).absolutePath())) return;
    try {
        writeAtomically(queueFile, footageQueueEncoder.encode(items));
    } catch (const FileWriteError& e) {
        // The failure is only logged; callers are not told that the change was not stored.
        qCWarning(lcFootageUpload).noquote() << "queue not saved -" << e.detail();
    }
}

void FootageUploader::stamp(const QString& queueFile, const FootageUploadItem& item) const
{
    // An item removed in the meantime finds no match here, so it is not put back and nothing is
    // written.
    auto items = load(queueFile);
    for (auto& i : items) {
        if (i.id != item.id) continue;
        i = item;
        save(queueFile, items);
        return;
    }
}

void FootageUploader::removeItem(const QString& queueFile, const QUuid& id) const
{
    auto items = load(queueFile);
    std::erase_if(items, [&](const FootageUploadItem& i) { return i.id == id; });
    save(queueFile, items);
}

void FootageUploader::start()
{
    // Queued even when the caller is already on this thread, so start() returns before any work
    // begins.
    QMetaObject::invokeMethod(
        this,
        [this] {
            sweepStaging();
            // A QCoro task starts when called and runs on after its handle is dropped, so the
            // result need not be kept.
            drain();
        },
        Qt::QueuedConnection);
}

void FootageUploader::recordProject(const Project& project)
{
    // The folder active now, whatever is active when the item is written.
    const auto file = queuePath();
    for (const ProjectFile& f : project.files) {
        FootageUploadItem item;
        item.id = QUuid::createUuid();
        item.kind = f.role == ProjectFileRole::externalAudio ? FootageUploadItem::Kind::externalAudio
                                                             : FootageUploadItem::Kind::rawVideo;
        item.path = f.url.toLocalFile();
        item.projectID = json::formatUuid(project.id);
        // A known clip ID saves process() from hashing the file.
        if (f.media) item.contentHash = f.media->clipID;
        QMetaObject::invokeMethod(
            this, [this, item, file] { add(item, file); }, Qt::QueuedConnection);
    }
}

void FootageUploader::recordIngest(const QString& path, const QUuid& profileID, const QString& videoID)
{
    const auto file = queuePath();
    FootageUploadItem item;
    item.id = QUuid::createUuid();
    item.kind = FootageUploadItem::Kind::ingest;
    item.path = path;
    item.profileID = json::formatUuid(profileID);
    item.videoID = videoID;
    QMetaObject::invokeMethod(
        this, [this, item, file] { add(item, file); }, Qt::QueuedConnection);
}

void FootageUploader::forgetProject(const QUuid& projectID)
{
    QMetaObject::invokeMethod(
        this,
        [this, id = json::formatUuid(projectID)] {
            const auto file = queuePath();
            if (!file) return;
            auto items = load(*file);
            const QString root = stagingRoot();
            std::erase_if(items, [&](const FootageUploadItem& i) {
                // recordIngest() sets no project ID, so ingest items stay.
                if (i.projectID != id) return false;
                if (!root.isEmpty()) UploadManager::cleanup(QDir(root).filePath(stagingKey(i)));
                return true;
            });
            save(*file, items);
        },
        Qt::QueuedConnection);
}

QCoro::Task<void> FootageUploader::add(FootageUploadItem item, std::optional<QString> queueFile)
{
    // No account folder was active when the item was recorded, so it is dropped.
    if (!queueFile) co_return;
    auto items = load(*queueFile);
    // Each record call makes a new id, so duplicates are recognised by identity instead.
    const QString identity = item.identity();
    for (const auto& i : items)
        if (i.identity() == identity) co_return;
    items.push_back(item);
    save(*queueFile, items);
    // Returns at once if a drain is already running.
    auto task = drain();
    co_await std::move(task);
}

bool FootageUploader::stillBound(const Binding& binding) const
{
    // Stopped: its owner, whose subject this would ask, may be going.
    if (m_stop.isCancelled()) return false;
    // With no active folder the path is empty and differs from the bound one, so losing the
    // account also ends the binding.
    if (queuePath() != binding.queueFile) return false;
    return !m_subject || m_subject() == binding.subject;
}

QCoro::Task<void> FootageUploader::drain()
{
    // No lock is needed: drains run on one thread, and nothing is awaited between this test and
    // setting the flag.
    if (m_draining || m_stop.isCancelled()) co_return;
    const auto file = queuePath();
    if (!file) co_return;
    m_draining = true;
    // A drain works for the account it started in, with its tokens; it stops
    // when the active account changes under it.
    const Binding binding{*file, m_subject ? m_subject() : std::nullopt};
    auto items = load(*file);
    while (!items.empty()) {
        if (!stillBound(binding)) break;
        const FootageUploadItem head = items.front();
        auto task = process(head, binding);
        const Result r = co_await std::move(task);
        if (r.outcome == Outcome::kept) {
            // A kept item ends the drain even with others behind it, unless it has used up its
            // attempts below.
            if (!r.counts || !stillBound(binding)) break;
            // The item as it is now (a hash may have been stamped meanwhile).
            auto now = load(*file);
            auto it = std::find_if(now.begin(), now.end(), [&](const FootageUploadItem& i) { return i.id == head.id; });
            // The item was removed during the wait, for example by forgetProject(), so there is
            // nothing to count.
            if (it == now.end()) break;
            const qint64 attempts = it->attempts.value_or(0) + 1;
            // With a limit of 5, a stored count of 3 becomes 4, is saved and ends the drain. A
            // stored 4 becomes 5, so the item is cleaned up and removed and the loop goes on to
            // the next.
            if (attempts < maxAttempts) {
                it->attempts = attempts;
                save(*file, now);
                break;
            }
            qCDebug(lcFootageUpload, "dropping %s: gave up after %lld attempts", qUtf8Printable(enumText(head.kind)),
                    static_cast<long long>(attempts));
            // The staging key derives from the identity, which a hash stamped during this run may
            // have changed, so the folders of both forms are removed.
            if (const QString root = stagingRoot(); !root.isEmpty()) {
                UploadManager::cleanup(QDir(root).filePath(stagingKey(head)));
                UploadManager::cleanup(QDir(root).filePath(stagingKey(*it)));
            }
        }
        // Reached by finished items and by those given up. It edits the file the drain started
        // with, even if the account has changed since.
        removeItem(*file, head.id);
        items = load(*file);
    }
    // Cleared before the signal, so a slot that starts a new drain is not turned away.
    m_draining = false;
    Q_EMIT drainEnded();
}

QCoro::Task<void> FootageUploader::idle()
{
    // Without a running drain the signal might never come, so waiting for it could hang.
    if (!m_draining) co_return;
    co_await qCoro(this, &FootageUploader::drainEnded);
}

void FootageUploader::stop() { m_stop.cancel(); }

void FootageUploader::sweepStaging()
{
    const auto file = queuePath();
    // Without a queue there is no telling which staging folders are still needed, so none are
    // touched.
    if (!file) return;
    sweepStaging(stagingRoot(), load(*file));
}

QCoro::Task<FootageUploader::Result> FootageUploader::process(FootageUploadItem item, Binding binding)
{
    const QString root = stagingRoot();
    if (root.isEmpty()) co_return Result{Outcome::kept, true};
    // Named from the item as queued, before a hash is added below.
    const QString staging = QDir(root).filePath(stagingKey(item));
    const QString source = item.path;

    const QFileInfo info(source);
    // A source that is gone will not be copied later, so the item ends here instead of using up
    // attempts.
    if (!info.isFile()) {
        UploadManager::cleanup(staging);
        co_return Result{Outcome::finished};
    }
    const qint64 size = info.size();

    if (!item.contentHash) {
        try {
            auto hash = ContentHash::videoID(source, m_stop.token());
            item.contentHash = co_await std::move(hash);
        } catch (...) {
            co_return Result{Outcome::kept, countsAgainstItem(std::current_exception())};
        }
        // Saved straight away, so a later drain need not hash the file again.
        stamp(binding.queueFile, item);
    }

    const FootageUploadRequest request = FootageUploadRequest::forItem(item, size);
    // Asked before the copy is made, so an unwanted file costs no transcode.
    auto asking = ask(request, staging, binding);
    const Asked asked = co_await std::move(asking);
    if (!asked.url) co_return asked.result;

    QString copy;
    try {
        auto transcode = stagedTranscode(item, source, staging, m_stop.token());
        copy = co_await std::move(transcode);
    } catch (...) {
        const auto error = std::current_exception();
        if (isPermanent(error))
            qCDebug(lcFootageUpload, "dropping %s: %s", qUtf8Printable(enumText(item.kind)),
                    qUtf8Printable(describe(error)));
        co_return settle(error, staging);
    }
    auto sending = put(copy, item, request, *asked.url, staging, binding);
    co_return co_await std::move(sending);
}

FootageUploader::Result FootageUploader::settle(const std::exception_ptr& error, const QString& staging)
{
    // Only a permanent error clears the staging folder; otherwise a finished copy stays there for
    // the next try.
    if (isPermanent(error)) {
        UploadManager::cleanup(staging);
        return Result{Outcome::finished};
    }
    return Result{Outcome::kept, countsAgainstItem(error)};
}

QCoro::Task<FootageUploader::Asked> FootageUploader::ask(FootageUploadRequest request, QString staging, Binding binding)
{
    const APIClient client = m_client;
    // Checked just before the request, so it does not go out with another account's tokens. The
    // item is kept and no attempt is counted.
    if (!stillBound(binding)) co_return Asked{std::nullopt, Result{Outcome::kept, false}};
    FootageUploadDecision decision;
    std::exception_ptr failure;
    try {
        auto asking = client.requestFootageUpload(request);
        decision = co_await std::move(asking);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) co_return Asked{std::nullopt, settle(failure, staging)};
    if (auto url = uploadAddress(decision, client.baseURL())) co_return Asked{url, {}};
    // Not wanted, or no address this client may open.
    UploadManager::cleanup(staging);
    co_return Asked{std::nullopt, Result{Outcome::finished}};
}

QCoro::Task<FootageUploader::PutFailure> FootageUploader::tryPut(QUrl url, QString file, QString contentType,
                                                                 CancellationToken cancel)
{
    // The failure is returned as a value because co_await is not allowed inside a catch handler,
    // and put() must await again after some failures.
    std::exception_ptr error;
    try {
        auto putting = UploadManager::putFile(url, file, contentType, cancel);
        co_await std::move(putting);
    } catch (...) {
        error = std::current_exception();
    }
    co_return PutFailure{error};
}

QCoro::Task<FootageUploader::Result> FootageUploader::put(QString file, FootageUploadItem item,
                                                          FootageUploadRequest ask, QUrl putUrl, QString staging,
                                                          Binding binding)
{
    // The transcode can take long, so the account is checked again before the copy is sent.
    if (!stillBound(binding)) co_return Result{Outcome::kept, false};
    auto first = tryPut(putUrl, file, item.contentType(), m_stop.token());
    const std::exception_ptr failure = (co_await std::move(first)).error;
    if (!failure) {
        UploadManager::cleanup(staging);
        co_return Result{Outcome::finished};
    }
    switch (recovery(failure, false)) {
    case PutRecovery::drop:
        UploadManager::cleanup(staging);
        co_return Result{Outcome::finished};
    case PutRecovery::retryLater:
        co_return Result{Outcome::kept, countsAgainstItem(failure)};
    // The only case that leaves the switch and goes on to the second PUT.
    case PutRecovery::refresh:
        break;
    }

    // One fresh address and one more PUT.
    auto asking = this->ask(ask, staging, binding);
    const Asked again = co_await std::move(asking);
    // The service may have changed its mind or failed, and ask() has already decided how the item
    // ends.
    if (!again.url) co_return again.result;
    if (!stillBound(binding)) co_return Result{Outcome::kept, false};
    auto second = tryPut(*again.url, file, item.contentType(), m_stop.token());
    const std::exception_ptr secondFailure = (co_await std::move(second)).error;
    if (!secondFailure) {
        UploadManager::cleanup(staging);
        co_return Result{Outcome::finished};
    }
    // There is no third PUT in this run: a permanent error drops the item, and any other leaves it
    // queued.
    co_return settle(secondFailure, staging);
}

} // namespace kavri::cloud
