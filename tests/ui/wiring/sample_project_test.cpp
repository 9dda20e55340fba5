// The wired review screen over the sample project: footage and manifest made
// by scripts/make-sample-project.sh, processed by the application model
// through the local service, then edited in the transcript as a person does.

#include "app/app_live_fixture.h"

#include "support/media_fixtures.h"
#include "support/player/fake_player_backend.h"
#include "support/ui/real_input.h"
#include "ui/review/player/player_controller.h"
#include "ui/review/screen/review_view.h"
#include "ui/timeline/timeline_strip.h"
#include "ui/transcript/transcript_pane.h"
#include "ui/transcript/transcript_view.h"
#include "ui/wiring/screens.h"
#include "wired_review.h"

#include <QApplication>
#include <QStandardPaths>

using namespace kavri;
using namespace kavri::test;

namespace {

// Looks each tool up on the PATH and gives up at the first one missing. SetUpTestSuite asks before
// it runs the script, and the test asks again for its requirement check.
bool sampleToolsProvided()
{
    for (const char* tool : {"espeak-ng", "sox", "soxi", "ffmpeg"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) return false;
    return true;
}

// The script's folder ("footage/", "sample-manifest.json"), made once per
// build folder and shared with the walk until the script changes.
QString sampleProjectFolder()
{
    // What the tool returns is taken as the folder's path. trimmed() drops the line end, which
    // would otherwise sit in the middle of paths such as the folder plus "/footage/".
    const QByteArray folder = media::runTool(
        QStringLiteral("bash"), {QStringLiteral(KAVRI_SOURCE_DIR "/tests/support/sample_project.sh"), testDataDir()});
    return QString::fromLocal8Bit(folder).trimmed();
}

// The folder, the failure text and the service are set up once for the suite, while the view
// belongs to a single test. A null folder means there is no sample to work on.
class SampleProjectReview : public AppLiveFixture {
protected:
    // The service hands the manifest's words back for the sample clips.
    static void SetUpTestSuite()
    {
        // Without the tools a plain service is still created, and folder stays null. The test's
        // own requirement check then deals with the missing tools.
        if (!sampleToolsProvided()) {
            service = new LocalService();
            return;
        }
        try {
            // If the script throws, the assignment never happens and folder stays null. The
            // message goes into making, so that the failure shows up in the test's assertion with
            // its cause.
            folder = new QString(sampleProjectFolder());
        } catch (const std::exception& e) {
            making = new std::string(e.what()); // the test reports it
            service = new LocalService();
            return;
        }
        service =
            new LocalService({QStringLiteral("--sample-manifest"), *folder + QStringLiteral("/sample-manifest.json")});
    }
    static void TearDownTestSuite()
    {
        // Both pointers go back to null after the delete. A repeated run of the suite in one
        // process would otherwise take a dangling folder for a sample that was made.
        AppLiveFixture::TearDownTestSuite();
        delete folder;
        folder = nullptr;
        delete making;
        making = nullptr;
    }

    void TearDown() override
    {
        // The view was built on *app, so it goes before the base fixture takes its own state down.
        // Left to the member's destructor, it would outlive that step.
        view.reset();
        AppLiveFixture::TearDown();
    }

    // The sample project, processed by the service and open for review.
    Project processedSample()
    {
        // The session is planted before start() and bootstrap(), which is expected to leave its
        // account active. The project added below needs that account.
        plantSession(QStringLiteral("sample@example.com"));
        start();
        await(app->bootstrap());
        EXPECT_TRUE(app->isAccountActive());
        const QString footage = *folder + QStringLiteral("/footage/");
        const Project made =
            addProject(QStringLiteral("Sample"), {{footage + QStringLiteral("clip1.mp4"), ProjectFileRole::aRoll},
                                                  {footage + QStringLiteral("clip2.mp4"), ProjectFileRole::aRoll}});
        app->startProcessing(made.id, false);
        until([&] { return !app->isProcessing(made.id); });
        EXPECT_EQ(app->project(made.id)->status, ProjectStatus::ready)
            << app->project(made.id)->failureNote.value_or(QString()).toStdString();
        app->openReview(made.id);
        until([&] { return !app->isLoadingReview(); });
        // The copy in made dates from before processing, so the project is looked up again to
        // return its present status.
        return *app->project(made.id);
    }

    ReviewView& showWired(const Project& project)
    {
        // showWiredReview puts these four functions in place of the real ones: playback is faked,
        // revealing a file does nothing, no icon is found and no modifier key counts as held.
        ReviewPanes seams;
        seams.playerBackend = [] { return new FakePlayerBackend(); };
        seams.reveal = [](const QUrl&) {};
        seams.finalCutIcon = [] { return std::nullopt; };
        seams.modifiers = [] { return Qt::KeyboardModifiers(Qt::NoModifier); };
        view = showWiredReview(*app, project, seams);
        return *view;
    }

    // Gives a copy of the first word with exactly this text, or nothing. Call it again after an
    // edit, because an earlier copy keeps its old cutReason.
    std::optional<TranscriptWord> sampleWord(const char* text) const
    {
        for (const TranscriptWord& w : app->review()->document().transcript().words())
            if (w.text == QString::fromUtf8(text)) return w;
        return std::nullopt;
    }

    static QList<QPair<double, double>> removedStretches(TimelineStrip& strip)
    {
        QList<QPair<double, double>> out;
        for (const auto& b : strip.blocks())
            if (b.cutReason) out.append({b.displayStart, b.displayEnd()});
        return out;
    }

    static inline QString* folder = nullptr;
    static inline std::string* making = nullptr; // why the script failed
    std::unique_ptr<ReviewView> view;
};

} // namespace

TEST_F(SampleProjectReview, ACutWordChangesTheTimelineAndThePlayersPlanAndUndoRestoresBoth)
{
    // The tools are checked before the folder: with tools missing, folder is null too, and the
    // next assertion would wrongly blame the script.
    KAVRI_REQUIRE_PROVIDED(sampleToolsProvided(), "espeak-ng, sox and ffmpeg for the sample project");
    ASSERT_TRUE(folder) << "the sample script failed: " << (making ? *making : std::string());
    const Project project = processedSample();
    ASSERT_TRUE(app->review());
    // The service's answer: the script's words, its filler and retake cut.
    const std::optional<TranscriptWord> filler = sampleWord("um");
    ASSERT_TRUE(filler);
    EXPECT_TRUE(filler->cutReason);
    EXPECT_EQ(app->review()->suggestions().openSuggestions().size(), 1) << "the sample's suggestion is shown";
    // A word outside the sample's suggestion, whose words a click selects whole.
    ASSERT_TRUE(sampleWord("ten"));
    const QUuid edit = sampleWord("ten")->id;
    EXPECT_FALSE(sampleWord("ten")->cutReason);

    ReviewView& screen = showWired(project);
    settleWiredReview(screen);
    auto* pane = screen.findChild<transcript::TranscriptPane*>();
    auto* strip = screen.findChild<TimelineStrip*>();
    ASSERT_TRUE(pane && strip);
    PlayerController& player = screen.player();
    ASSERT_TRUE(player.plan());
    const QList<QPair<double, double>> removedBefore = removedStretches(*strip);
    // These are copies, so they still hold the state before the edit once the player has rebuilt
    // its plan.
    const ExportPlan planBefore = *player.plan();
    const KeptRanges rangesBefore = player.ranges();
    const double keptBefore = player.keptDuration();

    // Click the word, then Delete, through the window: the click gives the
    // transcript the keyboard and the key goes where Qt sends it.
    ui::showActive(&screen);
    transcript::TranscriptView* words = pane->view();
    const std::optional<QRectF> rect = words->wordRect(edit);
    ASSERT_TRUE(rect);
    ui::click(words->viewport(), rect->center().toPoint());
    ASSERT_EQ(app->review()->selection().selection(), QSet<QUuid>{edit});
    // Focus may rest on the view or on a child such as its viewport, and both count. With no focus
    // at all, isAncestorOf(nullptr) is false and the test stops here.
    QWidget* focus = QApplication::focusWidget();
    ASSERT_TRUE(focus == words || words->isAncestorOf(focus)) << "the click gave the transcript the keyboard";
    ui::pressKey(Qt::Key_Delete);
    // The document has the cut at once. The strip and the player follow only after the deferred
    // reload and the rebuild have run, so they are compared after settling.
    EXPECT_EQ(sampleWord("ten")->cutReason, CutReason::manual);
    settleWiredReview(screen);
    EXPECT_NE(removedStretches(*strip), removedBefore) << "the timeline shows the new cut";
    ASSERT_TRUE(player.plan());
    EXPECT_NE(*player.plan(), planBefore) << "the player plays another plan";
    EXPECT_NE(player.ranges(), rangesBefore);
    EXPECT_LT(player.keptDuration(), keptBefore);

    app->review()->undo();
    settleWiredReview(screen);
    EXPECT_FALSE(sampleWord("ten")->cutReason);
    EXPECT_EQ(removedStretches(*strip), removedBefore);
    ASSERT_TRUE(player.plan());
    EXPECT_EQ(*player.plan(), planBefore);
    EXPECT_EQ(player.ranges(), rangesBefore);
    // The plan and the ranges must match exactly, while the duration, a floating-point figure, is
    // allowed a tiny rounding difference.
    EXPECT_NEAR(player.keptDuration(), keptBefore, 1e-9);
}
