/*
 * Merges the service's video records with what this machine knows about them and with the local
 * pending videos into one display list, and derives lookups from the same records. Text is
 * compared in one normal form, so the cache, the merge and the pending filter agree on when two
 * names are equal, while stored and returned text keeps its spelling. The snapshot methods change
 * nothing; the two cache methods edit the cache's map in place.
 */
#include "model/profile_snapshot.h"

#include <QCryptographicHash>

namespace kavri {

namespace {

// File names, identifiers and keys compare under canonical equivalence: a
// precomposed accent equals the letter followed by a combining accent (file
// names from some file systems arrive decomposed).
QString canonical(const QString& text) { return text.normalized(QString::NormalizationForm_C); }

// Both parts go into one key, so the same filename under two profiles gives two different keys.
QString profileKey(const QUuid& profileID, const QString& filename)
{
    return canonical(json::formatUuid(profileID) + QLatin1Char('|') + filename);
}

} // namespace

void VideoDisplayCache::remember(const QString& videoID, const std::optional<QUrl>& url,
                                 const std::optional<QString>& youtubeID)
{
    if (!url && !youtubeID) return;
    const QString key = canonical(videoID);
    // The map tells keys apart by their raw text, so an equivalent spelling of the identifier
    // would stay behind as a second entry. It is removed first, and the new spelling becomes the
    // key.
    std::erase_if(entries, [&](const auto& e) { return canonical(e.first) == key; });
    entries.insert_or_assign(videoID, Entry{url, youtubeID});
}

void VideoDisplayCache::prune(const QSet<QString>& keeping)
{
    // Both sides are normalized, so an identifier protects an entry stored under another spelling.
    // An empty `keeping` clears the cache.
    QSet<QString> kept;
    kept.reserve(keeping.size());
    for (const QString& id : keeping) kept.insert(canonical(id));
    std::erase_if(entries, [&](const auto& e) { return !kept.contains(canonical(e.first)); });
}

QUuid ProfileSnapshot::identity(const QString& serverVideoID)
{
    QByteArray b = QCryptographicHash::hash(serverVideoID.toUtf8(), QCryptographicHash::Sha256).left(16);
    // Byte 6 keeps its low four bits and byte 8 its low six; the rest become the version and
    // variant marks. For example 0xA7 turns into 0x57 in byte 6, and 0xFF into 0xBF in byte 8.
    b[6] = char((uchar(b[6]) & 0x0F) | 0x50);
    b[8] = char((uchar(b[8]) & 0x3F) | 0x80);
    return QUuid::fromRfc4122(b);
}

std::vector<StyleVideo> ProfileSnapshot::styleVideos(const std::vector<StyleVideo>& pending,
                                                     const VideoDisplayCache& display) const
{
    // Two equivalent keys can only come from a hand-edited file; the first wins.
    QHash<QString, const VideoDisplayCache::Entry*> displayByID;
    // The index holds pointers into `display`, which must stay unchanged while the list is built.
    displayByID.reserve(qsizetype(display.entries.size()));
    for (const auto& [id, entry] : display.entries) {
        const QString key = canonical(id);
        if (!displayByID.contains(key)) displayByID.insert(key, &entry);
    }

    std::vector<StyleVideo> out;
    QSet<QString> servedNames;
    QSet<QString> profileKeys;
    for (const Entry& profile : profiles) {
        for (const Video& video : profile.videos) {
            const VideoDisplayCache::Entry* shown = displayByID.value(canonical(video.id), nullptr);
            servedNames.insert(canonical(video.filename));
            profileKeys.insert(profileKey(profile.id, video.filename));

            StyleVideo v;
            v.id = identity(video.id);
            v.filename = video.filename;
            if (shown) {
                v.url = shown->url;
                v.youtubeID = shown->youtubeID;
            }
            v.profileID = profile.id;
            v.publishedAt = video.publishedAt;
            v.status = StyleVideoStatus::analyzed;
            v.sourceURL = video.sourceURL;
            v.serverVideoID = video.id;
            out.push_back(std::move(v));
        }
    }

    for (const StyleVideo& v : pending) {
        // An analyzed video is hidden when any profile serves its filename. In another status it
        // is hidden only when its own profile serves that filename, and without a profile it stays
        // listed.
        bool shown = true;
        if (v.status == StyleVideoStatus::analyzed)
            shown = !servedNames.contains(canonical(v.filename));
        else if (v.profileID)
            shown = !profileKeys.contains(profileKey(*v.profileID, v.filename));
        if (shown) out.push_back(v);
    }
    return out;
}

QSet<QString> ProfileSnapshot::liveVideoIDs() const
{
    QSet<QString> ids;
    for (const Entry& profile : profiles)
        for (const Video& video : profile.videos) ids.insert(video.id);
    return ids;
}

QHash<QUuid, qsizetype> ProfileSnapshot::videoCounts() const
{
    QHash<QUuid, qsizetype> counts;
    for (const Entry& profile : profiles)
        if (!counts.contains(profile.id)) counts.insert(profile.id, qsizetype(profile.videos.size()));
    return counts;
}

std::vector<CreatorProfile> ProfileSnapshot::creatorProfiles(const QDateTime& now) const
{
    // Unlike in videoCounts, profiles that repeat an identifier stay separate items here.
    std::vector<CreatorProfile> out;
    out.reserve(profiles.size());
    for (const Entry& profile : profiles) out.push_back({profile.id, profile.name, profile.createdAt.value_or(now)});
    return out;
}

} // namespace kavri
