// The workflow of one account from footage to exports and back after a
// restart, headless.

#include "app_review_support.h"

namespace {

// What a finished cloud run leaves in the project folder: the stage
// documents of the coded clip, synced to the microphone recording, with
// "one two three four five six" from 0.5 s on.
void plantFinishedAnalysis(const ProjectWorkspace& workspace, const Project& project)
{
    auto put = [&](const char* name, const auto& document, const json::Encoder& encoder = json::documentEncoder) {
        putStageDocument(workspace, project.id, name, document, encoder);
    };
    C0Probe probe;
    probe.projectID = json::formatUuid(project.id);
    probe.createdAt = kWhen;
    for (const ProjectFile& file : project.files) {
        C0Probe::Clip clip;
        clip.clipID = file.media->clipID;
        clip.filename = file.url.fileName();
        clip.path = file.url.toLocalFile();
        clip.role = file.role;
        clip.state = file.state;
        clip.media = file.media;
        probe.clips.push_back(clip);
    }
    put("c0_probe.json", probe);
    const QString camera = probe.clips.at(0).clipID;

    C05Sync sync;
    sync.createdAt = kWhen;
    sync.externalClipID = probe.clips.at(1).clipID;
    C05Sync::Clip entry;
    entry.clipID = camera;
    entry.filename = probe.clips.at(0).filename;
    entry.offsetS = fx::kMicrophoneOffsetOfLandscape25;
    entry.confidence = 10;
    entry.syncSource = C05Sync::SyncSource::crossCorrelation;
    entry.isSynced = true;
    sync.clips.push_back(entry);
    put("c05_sync.json", sync);

    C1Transcript transcript;
    transcript.schemaVersion = 1;
    transcript.projectID = probe.projectID;
    transcript.createdAt = kWhen;
    C1Transcript::Clip words = transcriptClip("X", {{"one", 0.5, 0.9},
                                                    {"two", 1.0, 1.4},
                                                    {"three", 1.5, 1.9},
                                                    {"four", 2.0, 2.4},
                                                    {"five", 2.5, 2.9},
                                                    {"six", 3.0, 3.4}});
    words.clipID = camera;
    words.filename = probe.clips.at(0).filename;
    transcript.clips.push_back(words);
    put("c1_transcript.json", transcript);

    C3Cuts cuts;
    cuts.schemaVersion = 3;
    cuts.createdAt = kWhen;
    C3Cuts::Clip clipCuts = cleanupClip("X");
    clipCuts.clipID = camera;
    clipCuts.filename = words.filename;
    cuts.clips.push_back(clipCuts);
    put("c3_cuts.json", cuts);
}

class AppAcceptance : public AppStateFixture {
protected:
    void SetUp() override
    {
        AppStateFixture::SetUp();
        dtdFolder = home.filePath(QStringLiteral("resources"));
        const QString dtd = QDir(sharedDir()).filePath(QStringLiteral("fcpxml/FCPXMLv1_13.dtd"));
        hasDtd = QFileInfo::exists(dtd);
        if (hasDtd) {
            QDir().mkpath(dtdFolder + QStringLiteral("/dtd"));
            QFile::copy(dtd, dtdFolder + QStringLiteral("/dtd/FCPXMLv1_13.dtd"));
        }
        FCPXMLValidation::setDataDirectoryOverride(dtdFolder);
    }
    void TearDown() override
    {
        FCPXMLValidation::setDataDirectoryOverride(std::nullopt);
        AppStateFixture::TearDown();
    }

    QString dtdFolder;
    bool hasDtd = false;
};

} // namespace

TEST_F(AppAcceptance, FromFootageToExportsAndBackAfterARestart)
{
    KAVRI_REQUIRE_PROVIDED(hasDtd, "the shared FCPXML DTD");
    KAVRI_REQUIRE_PROVIDED(QFile::exists(QStringLiteral("/usr/bin/xmllint")), "xmllint");
    const fx::CodedClip camera = fx::landscape25();
    const fx::Recording microphone = fx::microphone();
    tools = ToolPreflight::check({QStringLiteral("ffmpeg"), QStringLiteral("ffprobe")});
    app = make();
    subject = QStringLiteral("user-b");
    await(app->bootstrap());
    EXPECT_FALSE(app->isBooting());
    ASSERT_TRUE(app->isAccountActive());

    // A new project, as the new-project sheet makes it, with its footage.
    Project made;
    made.id = QUuid::createUuid();
    made.name = QStringLiteral("Acceptance");
    made.createdAt = QDateTime::currentDateTimeUtc();
    app->insertProject(made);
    EXPECT_TRUE(QFileInfo(app->accountRoot().workspace.folder(made.id)).isDir());
    EXPECT_EQ(app->projects().front().id, made.id);
    app->addFiles({QUrl::fromLocalFile(camera.path)}, ProjectFileRole::aRoll, made.id);
    app->addFiles({QUrl::fromLocalFile(microphone.path)}, ProjectFileRole::externalAudio, made.id);
    until([&] {
        const auto files = app->project(made.id)->files;
        return std::none_of(files.begin(), files.end(),
                            [](const ProjectFile& f) { return f.state == ProjectFileState::pending; });
    });
    const std::optional<Project> added = app->project(made.id);
    ASSERT_TRUE(added);
    for (const ProjectFile& f : added->files)
        EXPECT_EQ(f.state, ProjectFileState::ok)
            << f.url.fileName().toStdString() << " " << f.note.value_or("").toStdString();
    until([&] { return app->projectThumbnails().contains(made.id); });

    // The finished run's documents, then the project is ready.
    plantFinishedAnalysis(app->accountRoot().workspace, *app->project(made.id));
    std::vector<Project> list = app->projects();
    list.front().status = ProjectStatus::ready;
    app->setProjects(list);

    // Review: cut two words; the edits are saved after the delay.
    app->openReview(made.id);
    until([&] { return !app->isLoadingReview(); });
    ReviewState& review = *app->review();
    ASSERT_EQ(review.transcript().words().size(), 6);
    QSet<QUuid> cut;
    for (const TranscriptWord& w : review.transcript().words())
        if (w.text == u"two" || w.text == u"three") cut.insert(w.id);
    review.setCutReason(CutReason::manual, cut, ReviewEvent::Source::user);
    const QString edits = app->accountRoot().workspace.artifactPath(QStringLiteral("review_edits.json"), made.id);
    until([&] { return QFileInfo::exists(edits); });

    // FCPXML into the project folder: valid, one event, one rating prompt.
    QSignalSpy logged(&review.events(), &ReviewEvents::eventLogged);
    app->exportToFinalCut(false, false);
    until([&] { return app->exportState().kind != ExportState::Kind::working; });
    ASSERT_EQ(app->exportState().kind, ExportState::Kind::done) << app->exportState().message.toStdString();
    EXPECT_TRUE(app->exportState().valid);
    ASSERT_EQ(logged.size(), 1);
    EXPECT_EQ(logged[0][0].value<ReviewEvent>().reason, s("valid"));
    ASSERT_TRUE(app->ratingPrompt());
    EXPECT_EQ(app->ratingPrompt()->exportType, "fcpxml");
    app->setRatingPrompt(std::nullopt);
    app->exportToFinalCut(false, false);
    until([&] { return app->exportState().kind != ExportState::Kind::working; });
    EXPECT_FALSE(app->ratingPrompt());

    // MP4: as long as the plan keeps, within a frame.
    const auto plan = app->makeReviewPlan();
    ASSERT_TRUE(plan);
    const QString rendered = home.filePath(QStringLiteral("Acceptance.mp4"));
    chooser.answers = {rendered};
    await(app->exportMP4(ExportResolution()));
    until([&] { return app->renderState().kind != RenderState::Kind::working; });
    ASSERT_EQ(app->renderState().kind, RenderState::Kind::done) << app->renderState().message.toStdString();
    EXPECT_NEAR(fx::probe(rendered).videoS, plan->keptDuration(), 0.04 + 1e-6);

    // A second render, cancelled: idle, no event, no file.
    const QString cancelled = home.filePath(QStringLiteral("Cancelled.mp4"));
    chooser.answers = {cancelled};
    const qsizetype eventsBefore = logged.size();
    await(app->exportMP4(ExportResolution()));
    app->cancelRender();
    for (int i = 0; i < 50; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(app->renderState().kind, RenderState::Kind::idle);
    EXPECT_EQ(logged.size(), eventsBefore);
    EXPECT_FALSE(QFileInfo::exists(cancelled));
    app->closeReview();

    // A restart: the account, the ready project and its edits come back.
    app.reset();
    cloud::AccountPartition::setActive(std::nullopt);
    ActiveAccountFolder::deactivate();
    app = make();
    await(app->bootstrap());
    ASSERT_TRUE(app->project(made.id));
    EXPECT_EQ(app->project(made.id)->status, ProjectStatus::ready);
    app->openReview(made.id);
    until([&] { return !app->isLoadingReview(); });
    qsizetype cutWords = 0;
    for (const TranscriptWord& w : app->review()->transcript().words())
        if (w.cutReason == CutReason::manual) ++cutWords;
    EXPECT_EQ(cutWords, 2);
}
