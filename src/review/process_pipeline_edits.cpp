#include "review/process_pipeline.h"

#include "review/process_pipeline_internal.h"
#include "review/set_aside.h"

#include "model/logging.h"

#include <QFileInfo>

namespace kavri {

using pipeline_detail::readDocument;

void ProcessPipeline::stampArtifactsJob(const QString& jobID, const QUuid& projectID) const
{
    try {
        workspace.create(projectID);
    } catch (...) {
        // The write below reports nothing either way.
    }
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const ArtifactsJob stamp{1, jobID, QDateTime::fromSecsSinceEpoch(now.toSecsSinceEpoch(), Qt::UTC)};
    QByteArray bytes;
    try {
        bytes = ReviewEdits::encoder().encode(stamp);
    } catch (...) {
        return;
    }
    try {
        writeAtomically(workspace.artifactPath(QStringLiteral("artifacts_job.json"), projectID), bytes);
    } catch (...) {}
}

std::optional<ReviewEdits> ProcessPipeline::loadReviewEdits(const QUuid& projectID,
                                                            std::optional<QString>* setAsideSuffix) const
{
    const QString path = workspace.artifactPath(QStringLiteral("review_edits.json"), projectID);
    auto edits = readDocument<ReviewEdits>(path, ReviewEdits::decoder());
    if (!edits || edits->schema != 1) {
        // Missing is the usual case; anything else there is the user's work
        // in a form this review cannot read.
        const QFileInfo info(path);
        if (setAsideSuffix && (info.exists() || info.isSymLink())) *setAsideSuffix = unreadableSuffix();
        return std::nullopt;
    }
    // Edits without a job are trusted, and so is a folder without a valid
    // stamp.
    if (!edits->jobID) return edits;
    const auto stamp = readDocument<ArtifactsJob>(
        workspace.artifactPath(QStringLiteral("artifacts_job.json"), projectID), ReviewEdits::decoder());
    if (!stamp || stamp->schema != 1) return edits;
    if (stamp->jobID == *edits->jobID) return edits;

    // Word addresses of another job's documents would land on the wrong
    // words: the whole document is set aside, and left on disk.
    writeStandardErrorLine(QStringLiteral("review_edits.json was written against job ") + *edits->jobID
                           + QStringLiteral(" but the artifacts are from ") + stamp->jobID
                           + QStringLiteral(" \u2014 dropping ") + QString::number(edits->cuts.size())
                           + QStringLiteral(" cut(s), ") + QString::number(edits->restores.size())
                           + QStringLiteral(" restore(s) and ") + QString::number(edits->boundaryOverrides.size())
                           + QStringLiteral(" boundary override(s)"));
    if (setAsideSuffix) *setAsideSuffix = otherJobSuffix(*edits->jobID);
    return std::nullopt;
}

} // namespace kavri
