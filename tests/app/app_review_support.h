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

// A processed project of one coded 4 s clip, "one two three four five"
// from 0.5 s on, written into the account's project folder. With `second`,
// a clip B of that footage follows: "six seven eight nine ten" at the same
// times, "eight" cut by the machine as a filler.
inline void plantReadyProject(const ProjectWorkspace& workspace, const QUuid& id, const fx::CodedClip& footage,
                              const std::optional<fx::CodedClip>& second = std::nullopt)
{
    auto put = [&](const char* name, const auto& document, const json::Encoder& encoder = json::documentEncoder) {
        putStageDocument(workspace, id, name, document, encoder);
    };
    C0Probe probe;
    probe.schemaVersion = 2;
    probe.projectID = json::formatUuid(id);
    probe.createdAt = kWhen;
    const auto probed = [](const char* name, const fx::CodedClip& file) {
        C0Probe::Clip clip = probeClip(name, file.durationS());
        clip.filename = QString::fromUtf8(name) + QStringLiteral(".mp4");
        clip.path = file.path;
        clip.media->fps = file.fps;
        clip.media->width = file.stored.width();
        clip.media->height = file.stored.height();
        clip.media->videoCodec = QStringLiteral("h264");
        clip.media->audioCodec = QStringLiteral("aac");
        clip.media->audioSampleRate = 48000;
        clip.media->audioChannels = 1;
        return clip;
    };
    probe.clips.push_back(probed("A", footage));
    if (second) probe.clips.push_back(probed("B", *second));
    put("c0_probe.json", probe);

    C1Transcript transcript;
    transcript.schemaVersion = 1;
    transcript.projectID = json::formatUuid(id);
    transcript.createdAt = kWhen;
    transcript.clips.push_back(transcriptClip(
        "A", {{"one", 0.5, 0.9}, {"two", 1.0, 1.4}, {"three", 1.5, 1.9}, {"four", 2.0, 2.4}, {"five", 2.5, 2.9}}));
    transcript.clips[0].filename = QStringLiteral("A.mp4");
    if (second) {
        transcript.clips.push_back(transcriptClip(
            "B", {{"six", 0.5, 0.9}, {"seven", 1.0, 1.4}, {"eight", 1.5, 1.9}, {"nine", 2.0, 2.4}, {"ten", 2.5, 2.9}}));
        transcript.clips[1].filename = QStringLiteral("B.mp4");
    }
    put("c1_transcript.json", transcript);

    C3Cuts cuts;
    cuts.schemaVersion = 3;
    cuts.createdAt = kWhen;
    cuts.clips.push_back(cleanupClip("A"));
    if (second) {
        cuts.clips.push_back(cleanupClip("B"));
        cuts.clips[1].fillerCuts.push_back(C3Cuts::WordRange{2, 3, 1.5, 1.9, QStringLiteral("eight")});
    }
    put("c3_cuts.json", cuts);

    WaveformStore::CacheFile waveforms;
    waveforms.tracks.emplace(s("A"), WaveformStore::encodeTrack(WaveformStore::Envelope(200, 0.0f)));
    if (second) waveforms.tracks.emplace(s("B"), WaveformStore::encodeTrack(WaveformStore::Envelope(200, 0.0f)));
    put("waveform.json", waveforms, json::propertyEncoder);
}

// The application model with processed projects on disk and the reviews they open.
class ReadyReviewFixture : public AppStateFixture {
protected:
    // A processed project of the coded 25 fps clip (or of `footage`), with
    // a second clip of `second` when given, in the list as ready.
    Project readyProject(const QString& name = QStringLiteral("Talk"),
                         const std::optional<fx::CodedClip>& footage = std::nullopt,
                         const std::optional<fx::CodedClip>& second = std::nullopt)
    {
        Project p = addProject(name);
        plantReadyProject(app->accountRoot().workspace, p.id, footage.value_or(fx::landscape25()), second);
        std::vector<Project> list = app->projects();
        for (Project& q : list)
            if (q.id == p.id) q.status = ProjectStatus::ready;
        app->setProjects(list);
        return *app->project(p.id);
    }

    // Opens the project's review and waits for the load to end.
    void open(const QUuid& id)
    {
        app->openReview(id);
        until([&] { return !app->isLoadingReview(); });
    }
};

} // namespace kavri::test
