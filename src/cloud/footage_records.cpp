#include "cloud/footage_records.h"

namespace kavri::cloud {

QString FootageUploadItem::scope() const
{
    if (kind == Kind::ingest) return profileId.value_or(QString()) + QLatin1Char('/') + videoId.value_or(QString());
    return projectId.value_or(QString());
}

QString FootageUploadItem::identity() const
{
    return enumText(kind) + QLatin1Char('|') + scope() + QLatin1Char('|') + contentHash.value_or(path);
}

QString FootageUploadItem::contentType() const
{
    return kind == Kind::externalAudio ? QStringLiteral("audio/mp4") : QStringLiteral("video/mp4");
}

FootageUploadRequest FootageUploadRequest::forItem(const FootageUploadItem& item, qint64 sizeBytes)
{
    return FootageUploadRequest{
        item.kind,          item.profileId, item.videoId, item.projectId, item.contentHash.value_or(QString()),
        item.contentType(), sizeBytes};
}

} // namespace kavri::cloud
