/*
 * Small helpers for the pipeline: reading a file, parsing a stage name, and creating folders and
 * writing the probe document.
 */
#include "review/process_pipeline.h"

#include "review/process_pipeline_internal.h"

#include "model/stored_file.h"

#include <QFile>
#include <QFileInfo>

namespace kavri {

namespace pipeline_detail {

std::optional<QByteArray> readFile(const QString& path) { return StoredFile::read(path); }

} // namespace pipeline_detail

std::optional<ProcessPipeline::Stage> ProcessPipeline::stage(QStringView text) { return enumFromText<Stage>(text); }

void ProcessPipeline::makeParentFolder(const QString& path)
{
    ProjectWorkspace::makeFolder(QFileInfo(path).absolutePath());
}

void ProcessPipeline::write(const C0Probe& document, const QUuid& projectID) const
{
    // The folder must exist before the write into it. Here the path comes from the workspace at
    // the time of the call, while runC0 fixes its target before its first wait.
    workspace.create(projectID);
    writeAtomically(workspace.artifactPath(QStringLiteral("c0_probe.json"), projectID),
                    C0Probe::encoder.encode(document));
}

} // namespace kavri
