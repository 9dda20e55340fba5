/*
 * Derives from a queued item the texts that tell uploads apart, and the request sent for it.
 */
#include "cloud/footage_records.h"

namespace kavri::cloud {

QString FootageUploadItem::scope() const
{
    if (kind == Kind::ingest) return profileID.value_or(QString()) + QLatin1Char('/') + videoID.value_or(QString());
    return projectID.value_or(QString());
}

QString FootageUploadItem::identity() const
{
    // Setting the hash later changes the identity: "raw_video|p1|/a.mp4" becomes "raw_video|p1|"
    // plus the hash.
    return enumText(kind) + QLatin1Char('|') + scope() + QLatin1Char('|') + contentHash.value_or(path);
}

QString FootageUploadItem::contentType() const
{
    return kind == Kind::externalAudio ? QStringLiteral("audio/mp4") : QStringLiteral("video/mp4");
}

FootageUploadRequest FootageUploadRequest::forItem(const FootageUploadItem& item, qint64 sizeBytes)
{
    // Positional: keep the order of the struct's members.
    return FootageUploadRequest{
        item.kind,          item.profileID, item.videoID, item.projectID, item.contentHash.value_or(QString()),
        item.contentType(), sizeBytes};
}

} // namespace kavri::cloud
