#pragma once

// What the tests of the review, the exports and the whole workflow share:
// the application model fixture, the export fixtures and a writer for the
// stage documents a finished cloud run leaves in a project folder.

#include "app_state_fixture.h"

#include "export/fcpxml_validation.h"
#include "review/process_pipeline.h"
#include "review/review_state.h"
#include "review/waveform_store.h"

#include "support/export_fixtures.h"

#include <QSignalSpy>

using namespace kavri;
using namespace kavri::test;
using app::AppState;
using app::ExportState;
using app::RenderState;
namespace fx = kavri::test::exportfx;

namespace kavri::test {

// Writes `document` as the stage document `name` of the project.
template <typename Document>
void putStageDocument(const ProjectWorkspace& workspace, const QUuid& project, const char* name,
                      const Document& document, const json::Encoder& encoder = json::documentEncoder)
{
    ProcessPipeline::write(document, workspace.artifactPath(QString::fromUtf8(name), project), encoder);
}

} // namespace kavri::test
