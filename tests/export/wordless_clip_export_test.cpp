// A clip the user kept without words to cut by (no sound, or too short)
// goes from the project folder to both exports whole, in its place.
#include "export/composition_builder.h"
#include "export/export_planner.h"
#include "export/fcpxml_validation.h"
#include "export/fcpxml_writer.h"
#include "export/mp4_renderer_graph.h"
#include "fcpxml_test_support.h"
#include "support/project_folder.h"

#include <gtest/gtest.h>

using namespace kavri;
using kavri::test::s;

TEST(WordlessClipExport, AKeptClipWithoutWordsIsExportedWholeInItsPlace)
{
    fcpxml_test::Folder files;
    test::ProjectFolder project;

    // A speaks; V has no sound and no transcript; Q is too short for a word.
    const auto footage = [&](const char* id, double durationS, bool sound) {
        C0Probe::Clip c = test::probeClip(id, durationS);
        c.path = files.media(c.filename);
        c.media = fcpxml_test::media(durationS, 25.0, 1920, 1080, sound);
        c.media->clipID = c.clipID;
        return c;
    };
    C0Probe probe;
    probe.clips = {footage("A", 4.0, true), footage("V", 6.0, false), footage("Q", 0.32, true)};
    project.probe(probe.clips);
    project.transcript({test::transcriptClip("A", {{"hi", 0.0, 4.0}}), test::transcriptClip("Q", {})});
    project.order({s("A"), s("V"), s("Q")});

    const auto bundle = project.build();
    ASSERT_TRUE(bundle);
    const ExportPlan plan = ExportPlanner::plan(QStringLiteral("Demo"), bundle->transcript, bundle->media, probe,
                                                nullptr, bundle->edits.boundaryOverrides);

    // The plan: each wordless clip one kept segment over its every frame.
    ASSERT_EQ(plan.clips.size(), 3);
    EXPECT_EQ(plan.clips[0].clipID, s("A"));
    const struct {
        qsizetype index;
        const char* id;
        double timelineStart;
        double duration;
    } whole[] = {{1, "V", 4.0, 6.0}, {2, "Q", 10.0, 0.32}};
    for (const auto& w : whole) {
        const ExportPlan::Clip& clip = plan.clips[w.index];
        EXPECT_EQ(clip.clipID, s(w.id));
        EXPECT_EQ(clip.segments, (QList<ExportPlan::Segment>{{0.0, w.duration, w.timelineStart, std::nullopt}}))
            << w.id;
    }
    EXPECT_DOUBLE_EQ(plan.keptDuration(), 10.32);

    // The FCPXML: a clip of the whole of each, where the plan puts it, and a
    // document the checks (the DTD among them) accept.
    KAVRI_REQUIRE_PROVIDED(files.hasDtd(), "the shared FCPXML DTD");
    const QString text = FCPXMLWriter::document(plan).text();
    const auto report = FCPXMLValidation::validate(text, plan);
    EXPECT_TRUE(report.allPassed()) << text.toStdString();
    const qsizetype v = text.indexOf(QStringLiteral("offset=\"4s\" name=\"V.mov\" start=\"0s\" duration=\"6s\""));
    const qsizetype q =
        text.indexOf(QStringLiteral("offset=\"10s\" name=\"Q.mov\" start=\"0s\" duration=\"800/2500s\""));
    EXPECT_GT(v, text.indexOf(QStringLiteral("name=\"A.mov\" start=\"0s\" duration=\"4s\""))) << text.toStdString();
    EXPECT_GT(q, v) << text.toStdString();

    // The MP4: the pictures of both are laid whole after A's.
    CompositionBuilder::MediaFacts facts;
    for (const ExportPlan::Clip& clip : plan.clips) {
        FFmpegRunner::Probe p;
        p.videoCodec = QStringLiteral("h264");
        p.width = 1920;
        p.height = 1080;
        if (clip.media.audioCodec) {
            p.audioCodec = QStringLiteral("aac");
            p.channels = 2;
        }
        facts.insert(clip.url.toLocalFile(), p);
    }
    const auto composition = CompositionBuilder::build(plan, true, ExportResolution::source, facts);
    ASSERT_TRUE(composition);
    const QList<render_detail::PictureRun> runs = render_detail::pictureRuns(*composition);
    ASSERT_EQ(runs.size(), 3);
    for (qsizetype i = 0; i < runs.size(); ++i) {
        ASSERT_TRUE(runs[i].source) << i;
        EXPECT_EQ(composition->sources[*runs[i].source].path, plan.clips[i].url.toLocalFile()) << i;
    }
    for (const auto& w : whole) {
        EXPECT_DOUBLE_EQ(runs[w.index].start.seconds(), w.timelineStart) << w.id;
        EXPECT_DOUBLE_EQ(runs[w.index].duration().seconds(), w.duration) << w.id;
    }
    EXPECT_DOUBLE_EQ(composition->duration.seconds(), 10.32);
}
