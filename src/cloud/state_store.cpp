/*
 * Loads and saves an account's state as one JSON file. Loading reads the bytes, decodes them and
 * then corrects statuses that no longer hold; if reading or decoding fails, the file is moved
 * aside and a default state comes back. Saving encodes everything before it touches the disk, so a
 * failed encoding leaves the previous file as it was. The store keeps no state besides its
 * optional folder, so load and save meet only in the file.
 */
#include "cloud/state_store.h"

#include "cloud/account_partition.h"
#include "cloud/unreadable_file.h"
#include "model/atomic_write.h"
#include "model/logging.h"
#include "model/stored_file.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace kavri {
namespace json {

QJsonValue Codec<StyleChoice>::encode(const StyleChoice& v, const Context&)
{
    if (v.profile)
        return QJsonObject{{QStringLiteral("profile"), QJsonObject{{QStringLiteral("_0"), formatUuid(*v.profile)}}}};
    return QJsonObject{{QStringLiteral("noProfile"), QJsonObject{}}};
}

StyleChoice Codec<StyleChoice>::decode(const QJsonValue& v, const Context& c)
{
    if (!v.isObject()) throwTypeMismatch("an object", v);
    const QJsonObject o = v.toObject();
    // With a single key, equal flags mean that neither name matched: {"other":{}} gives false ==
    // false and is refused. An empty object or one with both keys already fails on its size.
    const bool profile = o.contains(QStringLiteral("profile"));
    const bool none = o.contains(QStringLiteral("noProfile"));
    // An unknown key counts as no key.
    if (o.size() != 1 || profile == none)
        throw DecodeError(QStringLiteral("Invalid number of keys found, expected one."));
    if (none) {
        // The result is dropped; the call is made so that a payload the codec refuses fails the
        // decoding.
        Codec<QJsonObject>::decode(o.value(QStringLiteral("noProfile")), c);
        return StyleChoice::noProfile();
    }
    const QJsonObject payload = Codec<QJsonObject>::decode(o.value(QStringLiteral("profile")), c);
    const QJsonValue id = payload.value(QStringLiteral("_0"));
    if (detail::isAbsent(id))
        throw DecodeError(QStringLiteral("missing required key \"_0\""), QStringLiteral("profile"));
    return StyleChoice::fromProfileID(Codec<QUuid>::decode(id, c));
}

} // namespace json

namespace cloud {
namespace {

const QString fileName = QStringLiteral("state.json");

// A URL's path with percent escapes decoded; a file that cannot be seen
// counts as missing.
bool fileExists(const QUrl& url) { return QFileInfo::exists(url.path(QUrl::FullyDecoded)); }

} // namespace

QString StateStore::folder() const { return m_override ? *m_override : AccountPartition::storeRoot(); }

QString StateStore::filePath() const { return QDir(folder()).filePath(fileName); }

// Works on its own copy and returns it. Files that are gone stay in the list, marked failed; a
// file that is present keeps its stored state, even a failed one.
Project StateStore::reconcile(Project project)
{
    if (project.status == ProjectStatus::processing) project.status = ProjectStatus::draft;
    for (ProjectFile& file : project.files)
        if (!fileExists(file.url)) file.state = ProjectFileState::failed;
    return project;
}

PersistedState StateStore::load() const
{
    const QString path = filePath();
    // A missing file is no damage, so it leaves before the set-aside step, with the default
    // version 3. A file without a version key decodes to 1 instead.
    if (!QFile::exists(path)) return {};
    PersistedState state;
    const std::optional<QByteArray> bytes = StoredFile::read(path);
    bool readable = bytes.has_value();
    if (readable) {
        try {
            state = decoder.decode<PersistedState>(*bytes);
        } catch (const json::DecodeError& e) {
            qCInfo(lcAccounts) << "state file unreadable:" << e.detail();
            readable = false;
        }
    }
    if (!readable) {
        // The next save would overwrite it: keep it aside for recovery.
        setAside(path);
        return {};
    }

    for (Project& project : state.projects) project = reconcile(std::move(project));
    for (StyleVideo& video : state.styleVideos) {
        if (video.status == StyleVideoStatus::analyzing) {
            video.status = StyleVideoStatus::queued;
            video.progress.reset();
        }
        // Comes after the reset above, so an analyzing video whose local file is gone ends as
        // failed, not queued. Remote addresses are skipped, as their path says nothing about this
        // disk.
        if (video.url && video.url->isLocalFile() && !fileExists(*video.url)) video.status = StyleVideoStatus::failed;
    }
    return state;
}

void StateStore::setAside(const QString& path) const
{
    if (const auto aside = setAsideUnreadable(path, keptUnreadable))
        qCInfo(lcAccounts) << "unreadable state file set aside as" << *aside;
    else
        qCWarning(lcAccounts) << "could not set the unreadable state file aside";
}

void StateStore::save(const PersistedState& state) const
{
    QByteArray bytes;
    try {
        bytes = encoder.encode(state);
    } catch (const Error&) {
        return;
    }
    // Resolved once for both steps: a second lookup after an account switch could name a folder
    // that mkpath did not create.
    const QString dir = folder();
    if (!QDir().mkpath(dir)) return;
    try {
        writeAtomically(QDir(dir).filePath(fileName), bytes);
    } catch (const FileWriteError&) {
        // Saved silently: the state stays in memory and the next save tries again.
    }
}

} // namespace cloud
} // namespace kavri
