/*
 * Turns a pause record into texts: userMessage picks the notice, errorDescription adds how
 * resuming works, and JobPausedError hands that to Error as its user message.
 */
#include "model/job_pause.h"

namespace kavri {

namespace {

QString genericPauseSentence()
{
    return QStringLiteral("Kavri stopped partway through. Nothing you\u2019ve done is lost.");
}

} // namespace

void JobPause::afterDecode()
{
    // A valid date is never read as an invalid one, so invalid means the key
    // was missing or null.
    if (!pausedAt.isValid()) pausedAt = QDateTime::currentDateTimeUtc();
}

QString JobPause::userMessage() const
{
    // Older records may hold diagnostic wording in `message`, so it appears only in summary().
    if (schemaVersion < 2) return genericPauseSentence();
    const QString trimmed = message.trimmed();
    return trimmed.isEmpty() ? genericPauseSentence() : trimmed;
}

std::optional<QString> JobPause::errorDescription() const
{
    return userMessage()
           + QStringLiteral("\n\nResume picks the job up where it stopped: everything already done is kept.");
}

QString JobPause::summary() const
{
    QString out = QString::number(failedRequests) + QStringLiteral(" request(s) to ") + provider + QStringLiteral(" (")
                  + model + QStringLiteral(") failed during ") + stage + QStringLiteral(".\n\n") + message;
    if (detail && !detail->isEmpty()) out += QStringLiteral("\n\n") + *detail;
    return out;
}

// The base is built before m_pause, so errorDescription still reads a whole `pause`; only
// afterwards is it moved from.
JobPausedError::JobPausedError(JobPause pause) : Error(*pause.errorDescription()), m_pause(std::move(pause)) {}

} // namespace kavri
