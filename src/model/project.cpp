/*
 * Answers questions about a project's footage from the stored records: what to show for a file,
 * whether processing may begin, how much space it may take and whether frame rates differ. These
 * methods change nothing in the project, and only the free-space query looks outside it, at the
 * disk.
 */
#include "model/project.h"

#include "model/saturating.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStorageInfo>

#include <cmath>
#include <limits>

namespace kavri {

namespace {

using saturating::kInt64Limit;

} // namespace

// An absent answer and an explicit false both differ from true, so both still ask.
bool ProjectFile::needsConfirmation() const { return state == ProjectFileState::warning && isConfirmed != true; }

std::optional<QString> ProjectFile::facts() const
{
    if (!media || state == ProjectFileState::failed) return std::nullopt;
    QStringList parts{duration(media->durationS)};
    if (auto r = media->resolution()) parts << *r;
    if (!media->audioCodec) parts << QStringLiteral("no audio");
    return parts.join(QStringLiteral(" \u00B7 "));
}

QString ProjectFile::duration(double seconds)
{
    // A probe never yields such a duration; show it as unknown rather than
    // as a made-up time.
    if (!std::isfinite(seconds)) return QStringLiteral("--:--");
    // Rounding comes before the split into units: 59.6 becomes 60 and prints as "1:00", not
    // "0:60".
    const double rounded = std::round(seconds);
    // The upper test includes the limit because 2^63 itself does not fit; the lower one excludes
    // it because -2^63 does.
    const qint64 s = rounded >= kInt64Limit   ? std::numeric_limits<qint64>::max()
                     : rounded < -kInt64Limit ? std::numeric_limits<qint64>::min()
                                              : qint64(rounded);
    if (s < 3600) {
        const qint64 minutes = s / 60;
        return QString::asprintf("%lld:%02lld", static_cast<long long>(minutes),
                                 static_cast<long long>(s - 60 * minutes));
    }
    // For 3725 the parts are 1, 125 / 60 = 2 and 5, which gives "1:02:05".
    return QString::asprintf("%lld:%02lld:%02lld", static_cast<long long>(s / 3600),
                             static_cast<long long>((s % 3600) / 60), static_cast<long long>(s % 60));
}

std::vector<ProjectFile> Project::filesIn(ProjectFileRole role) const
{
    std::vector<ProjectFile> out;
    for (const auto& f : files)
        if (f.role == role) out.push_back(f);
    return out;
}

bool Project::canStartProcessing() const
{
    // This pass covers every role, so a pending B-roll file blocks the start too.
    for (const auto& f : files) {
        switch (f.state) {
        case ProjectFileState::pending:
        case ProjectFileState::failed:
            return false;
        case ProjectFileState::warning:
            if (f.isConfirmed != true) return false;
            break;
        case ProjectFileState::ok:
            break;
        }
    }
    // A project without files passes the loop above and is turned down here. A file that got this
    // far is either ok or a confirmed warning.
    for (const auto& f : files)
        if (f.role == ProjectFileRole::aRoll && (f.state == ProjectFileState::ok || f.isConfirmed == true)) return true;
    return false;
}

double Project::estimatedWorkingSpaceMB() const
{
    // Files without media facts add nothing. 90 seconds of footage give 90 / 60 * 25 = 37.5.
    double seconds = 0;
    for (const auto& f : files)
        if (f.media) seconds += f.media->durationS;
    return seconds / 60.0 * 25.0;
}

bool Project::mixedFrameRates() const
{
    // Rounded in floating point: a rate too large for an integer still
    // compares, without an out-of-range conversion.
    std::optional<double> first;
    for (const auto& f : files) {
        if (f.role != ProjectFileRole::aRoll || !f.media || !f.media->fps) continue;
        // 29.97 and 30000/1001 both give 2997 and count as equal; 30 gives 3000 and differs.
        const double key = std::round(*f.media->fps * 100);
        if (!first)
            first = key;
        else if (key != *first)
            return true;
    }
    return false;
}

std::optional<double> Project::freeSpaceMB()
{
    // The data folder may not exist yet: ask about its nearest existing parent.
    QString path = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Kavri");
    while (!QFileInfo::exists(path)) {
        const QString parent = QFileInfo(path).absolutePath();
        // The parent of a root folder is the root itself, so without this test the loop would not
        // end.
        if (parent == path || parent.isEmpty()) return std::nullopt;
        path = parent;
    }
    const QStorageInfo storage(path);
    if (!storage.isValid() || !storage.isReady()) return std::nullopt;
    const qint64 bytes = storage.bytesAvailable();
    if (bytes < 0) return std::nullopt;
    return double(bytes) / 1'000'000.0;
}

} // namespace kavri
