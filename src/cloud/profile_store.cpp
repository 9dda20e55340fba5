/*
 * Keeps the list of creator profiles in one JSON index, and each profile's files in a folder named
 * after its id. Nothing is cached: each change reads the index, alters the list and writes the
 * whole of it back. Reading treats a missing or damaged index as empty, while writing first moves
 * a damaged one aside. Folders of the older single-profile layout are moved into one of the listed
 * profiles.
 */
#include "cloud/profile_store.h"
#include "model/logging.h"

#include "cloud/account_partition.h"
#include "cloud/unreadable_file.h"
#include "model/atomic_write.h"
#include "model/stored_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#include <algorithm>

KAVRI_LOGGING_CATEGORY(lcProfiles, "kavri.profiles")

namespace kavri::cloud {
namespace {

const QString profilesFolder = QStringLiteral("profiles");
const QString indexName = QStringLiteral("index.json");
const QString defaultName = QStringLiteral("Default");

// Missing and Unreadable are kept apart for write(): the first may simply be written, the second
// must be set aside before.
enum class IndexRead { Missing, Unreadable, Read };

// `out` is assigned only after the whole index has decoded, so it is unchanged unless Read is
// returned. `why` is filled only for Unreadable.
IndexRead readIndex(const QString& path, std::vector<CreatorProfile>& out, QString* why = nullptr)
{
    if (!QFile::exists(path)) return IndexRead::Missing;
    const std::optional<QByteArray> bytes = StoredFile::read(path);
    if (!bytes) {
        if (why) *why = QStringLiteral("not a readable file");
        return IndexRead::Unreadable;
    }
    try {
        out = ProfileStore::decoder.decode<std::vector<CreatorProfile>>(*bytes);
    } catch (const json::DecodeError& e) {
        if (why) *why = e.detail();
        return IndexRead::Unreadable;
    }
    return IndexRead::Read;
}

} // namespace

// Worked out at each call, so without an override the paths follow whatever root AccountPartition
// gives at that moment.
QString ProfileStore::base() const { return m_override ? *m_override : AccountPartition::storeRoot(); }
QString ProfileStore::root() const { return QDir(base()).filePath(profilesFolder); }
QString ProfileStore::indexPath() const { return QDir(root()).filePath(indexName); }
QString ProfileStore::legacyAnalysisDirectory() const { return QDir(base()).filePath(QStringLiteral("analysis")); }
QString ProfileStore::legacyProfileDirectory() const { return QDir(base()).filePath(QStringLiteral("profile")); }
QString ProfileStore::profileDirectory(const QUuid& id) const { return QDir(root()).filePath(json::formatUuid(id)); }
QString ProfileStore::analysisDirectory(const QUuid& id) const
{
    return QDir(profileDirectory(id)).filePath(QStringLiteral("analysis"));
}
QString ProfileStore::paramsURL(const QUuid& id) const
{
    return QDir(profileDirectory(id)).filePath(QStringLiteral("params.json"));
}

std::vector<CreatorProfile> ProfileStore::profiles() const
{
    std::vector<CreatorProfile> list;
    if (readIndex(indexPath(), list) != IndexRead::Read) return {};
    // Oldest first, with equal dates in index order. ensureDefault() and migrateLegacyLayout()
    // rely on this when they take the front entry.
    std::stable_sort(list.begin(), list.end(),
                     [](const CreatorProfile& a, const CreatorProfile& b) { return a.createdAt < b.createdAt; });
    return list;
}

void ProfileStore::write(const std::vector<CreatorProfile>& list) const
{
    QByteArray bytes;
    try {
        // Encoded before the disk is touched, so a list that cannot be encoded leaves the present
        // index as it was.
        bytes = encoder.encode(list);
    } catch (const Error&) {
        return;
    }
    QDir().mkpath(root());
    const QString path = indexPath();
    std::vector<CreatorProfile> existing;
    QString why;
    if (readIndex(path, existing, &why) == IndexRead::Unreadable) {
        // Reading treats it as empty; writing over it would lose every profile.
        const auto aside = setAsideUnreadable(path, keptUnreadable);
        if (!aside) {
            // Keep the damaged file rather than lose it: nothing is written.
            qCWarning(lcProfiles).noquote()
                << "could not set the unreadable profile index aside; not replaced -" << why;
            return;
        }
        qCWarning(lcProfiles).noquote() << "unreadable profile index set aside as" << *aside << "-" << why;
    }
    try {
        writeAtomically(path, bytes);
    } catch (const FileWriteError& e) {
        qCWarning(lcProfiles).noquote() << "profile index not written -" << e.detail();
    }
}

CreatorProfile ProfileStore::create(const QString& name) const
{
    const QString trimmed = name.trimmed();
    // A name of blanks only, such as "  ", becomes "Default". Names need not be unique; the id
    // tells profiles apart.
    CreatorProfile profile{QUuid::createUuid(), trimmed.isEmpty() ? defaultName : trimmed,
                           QDateTime::currentDateTimeUtc()};
    auto list = profiles();
    list.push_back(profile);
    write(list);
    QDir().mkpath(analysisDirectory(profile.id));
    return profile;
}

void ProfileStore::remove(const QUuid& id) const
{
    auto list = profiles();
    std::erase_if(list, [&](const CreatorProfile& p) { return p.id == id; });
    // The index goes first: a stop before the next step leaves an unlisted folder, not a listed
    // profile without its files.
    write(list);
    QDir(profileDirectory(id)).removeRecursively();
}

// Any profile will do, whatever its name; one is created only when the list is empty.
CreatorProfile ProfileStore::ensureDefault() const
{
    const auto list = profiles();
    if (list.empty()) return create(defaultName);
    return list.front();
}

// Returns the profile chosen to receive the old items, or nullopt when there are none. An item
// that stays behind is found again at the next call, which then returns an id once more.
std::optional<QUuid> ProfileStore::migrateLegacyLayout() const
{
    const QString legacyAnalysis = legacyAnalysisDirectory();
    const QString legacyParams = QDir(legacyProfileDirectory()).filePath(QStringLiteral("params.json"));
    const bool hasAnalysis = QFileInfo::exists(legacyAnalysis);
    const bool hasParams = QFileInfo::exists(legacyParams);
    if (!hasAnalysis && !hasParams) return std::nullopt;

    auto list = profiles();
    // The oldest profile named "Default" is preferred, then the oldest of all, then a new one.
    // With "A" from May and "Default" from June, "Default" receives.
    auto receiving =
        std::find_if(list.begin(), list.end(), [](const CreatorProfile& p) { return p.name == defaultName; });
    QUuid id;
    if (receiving != list.end()) {
        id = receiving->id;
    } else if (!list.empty()) {
        id = list.front().id;
    } else {
        // Not made through create(), which also makes the analysis folder: the move below would
        // then find it present and leave the old analysis behind.
        const CreatorProfile made{QUuid::createUuid(), defaultName, QDateTime::currentDateTimeUtc()};
        list.push_back(made);
        write(list);
        id = made.id;
    }

    // A rename does not create missing parent folders, so the target's folder must exist first.
    QDir().mkpath(profileDirectory(id));
    // A receiving profile that already holds an item keeps it; the older one
    // stays where it is.
    if (hasAnalysis && !QFileInfo::exists(analysisDirectory(id))) QDir().rename(legacyAnalysis, analysisDirectory(id));
    if (hasParams && !QFileInfo::exists(paramsURL(id))) QFile::rename(legacyParams, paramsURL(id));

    // Removed only when truly empty, hidden and system entries counted, so other files left in it
    // are kept.
    const QDir legacyProfile(legacyProfileDirectory());
    if (legacyProfile.exists()
        && legacyProfile.isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        QDir().rmdir(legacyProfile.path());
    return id;
}

} // namespace kavri::cloud
