#include "cloud/account_partition.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include "model/atomic_write.h"
#include "model/logging.h"

#include <mutex>

#include <sys/stat.h>

namespace kavri::cloud::AccountPartition {

namespace {

const char* const legacyItems[] = {"state.json", "profiles", "projects", "analysis", "profile"};
constexpr qsizetype kMaxNameBytes = 200;

std::mutex lock;
std::optional<QString> activeFolder;

// Creates the folder and its missing parents private to the user.
bool makePrivatePath(const QString& path)
{
    const QString clean = QDir::cleanPath(path);
    QStringList missing;
    QString p = clean;
    while (!p.isEmpty() && !QFileInfo::exists(p)) {
        missing.prepend(p);
        const QString parent = QFileInfo(p).path();
        if (parent == p) break;
        p = parent;
    }
    for (const QString& dir : missing) {
        if (::mkdir(QFile::encodeName(dir).constData(), 0700) != 0 && !QFileInfo(dir).isDir()) return false;
    }
    return QFileInfo(clean).isDir();
}

bool exists(const QString& path) { return QFileInfo::exists(path) || QFileInfo(path).isSymLink(); }

} // namespace

QString base()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Kavri");
}

std::optional<QString> active()
{
    std::lock_guard guard(lock);
    return activeFolder;
}

void setActive(std::optional<QString> folder)
{
    std::lock_guard guard(lock);
    activeFolder = std::move(folder);
}

QString storeRoot()
{
    if (auto a = active()) return *a;
    return base() + QStringLiteral("/accounts/_none");
}

QString safeName(const QString& sub)
{
    QString out;
    for (const QChar c : sub) {
        if (c.isLetter() || c.isNumber() || c == QLatin1Char('-'))
            out += c;
        else if (c.isLowSurrogate())
            continue;
        else if (c.isHighSurrogate())
            out += QLatin1Char('_');
        else
            out += QLatin1Char('_');
    }
    if (out.isEmpty()) out = QStringLiteral("_");
    if (out.toUtf8().size() > kMaxNameBytes) {
        const QByteArray digest = QCryptographicHash::hash(out.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
        out = out.left(100) + QLatin1Char('-') + QString::fromLatin1(digest);
    }
    return out;
}

QString root(const QString& sub, const QString& b) { return b + QStringLiteral("/accounts/") + safeName(sub); }

void activate(const QString& sub)
{
    const QString b = base();
    const QString folder = root(sub, b);
    adopt(folder, b);
    setActive(folder);
}

void parkLegacy(const QString& b)
{
    QStringList present;
    for (const char* name : legacyItems)
        if (exists(b + QLatin1Char('/') + QLatin1String(name))) present << QLatin1String(name);
    if (present.isEmpty()) return;
    const QString legacy = b + QStringLiteral("/accounts/_legacy");
    makePrivatePath(legacy);
    for (const QString& name : present) {
        const QString target = legacy + QLatin1Char('/') + name;
        if (!exists(target)) QDir().rename(b + QLatin1Char('/') + name, target);
    }
    qCInfo(lcAccounts) << "parked pre-partition data for the first account that signs in";
}

void adopt(const QString& folder, const QString& b)
{
    if (exists(folder + QStringLiteral("/.migrated"))) return;
    const QString legacy = b + QStringLiteral("/accounts/_legacy");
    if (QFileInfo(legacy).isDir() && !exists(folder)) {
        makePrivatePath(b + QStringLiteral("/accounts"));
        if (QDir().rename(legacy, folder)) {
            ::chmod(QFile::encodeName(folder).constData(), 0700);
            qCInfo(lcAccounts) << "adopted the parked pre-partition data into the first signed-in account";
        }
    }
    makePrivatePath(folder);
    for (const char* item : legacyItems) {
        const QString name = QLatin1String(item);
        const QString from = b + QLatin1Char('/') + name, to = folder + QLatin1Char('/') + name;
        if (!exists(from)) continue;
        if (exists(to)) {
            qCCritical(lcAccounts).noquote()
                << QStringLiteral("legacy %1 also exists in the partition \u2014 left at the top level").arg(name);
            continue;
        }
        QDir().rename(from, to);
    }
    try {
        writeAtomically(folder + QStringLiteral("/.migrated"), QByteArrayView());
    } catch (const FileWriteError&) {
        // Without the marker the move is only looked at again next time.
    }
}

} // namespace kavri::cloud::AccountPartition
