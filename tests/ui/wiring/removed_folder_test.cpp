// A project's folder removed on disk while its review is open, on the
// review screen inside the window's shell: nothing makes the folder again,
// the user is told it is gone, and no export is dropped without a word.

#include "ui/review/screen/screen_fixture.h"

#include "app/auth_model.h"
#include "cloud/auth_session.h"
#include "ui/kit/inline_notice.h"
#include "ui/review/screen/export_controls.h"
#include "ui/shell/app_shell_view.h"
#include "ui/shell/screen_factories.h"
#include "ui/transcript/transcript_pane.h"
#include "ui/transcript/transcript_view.h"
#include "ui/wiring/screens.h"
#include "wired_review.h"

#include <QAbstractButton>
#include <QDir>
#include <QLabel>
#include <QTimer>

using namespace kavri;
using namespace kavri::test;
using namespace kavri::test::ui;

namespace {

class RemovedProjectFolder : public ReviewScreenFixture {
protected:
    // The window's shell with every real screen, the review's with the
    // test's seams.
    std::unique_ptr<shell::AppShellView> showShell()
    {
        shell::ScreenFactories factories = shell::ScreenFactories::standIns();
        installScreens(factories);
        factories.review = [this](shell::ShellContext context, const Project& project, QWidget* parent) -> QWidget* {
            const ReviewPanes seams = panes();
            ReviewPanes real = reviewPanes();
            real.playerBackend = seams.playerBackend;
            real.reveal = seams.reveal;
            real.finalCutIcon = seams.finalCutIcon;
            real.modifiers = seams.modifiers;
            return new ReviewView(*context.state, project, real, parent);
        };
        auto shellView =
            std::make_unique<shell::AppShellView>(shell::ShellContext{app.get(), &auth, nullptr}, factories);
        shellView->resize(1280, 800);
        showActive(shellView.get());
        return shellView;
    }

    // A ready project reviewed in the shell, its screen settled.
    void openInShell()
    {
        project = readyProject();
        open(project.id);
        window = showShell();
        screen = qobject_cast<ReviewView*>(window->section());
        ASSERT_TRUE(screen);
        settleWiredReview(*screen);
        pane = screen->findChild<transcript::TranscriptPane*>();
        ASSERT_TRUE(pane);
    }

    // A word cut as a person cuts it, and the save that follows: held until
    // the test runs it, however long the input takes.
    void cutAndSave(const char* text)
    {
        auto* save = app->review()->savedEdits().findChild<QTimer*>(QStringLiteral("editsWrite"));
        ASSERT_TRUE(save);
        const HeldTimer held(*save);
        const std::optional<QRectF> word = pane->view()->wordRect(spoken(text).id);
        ASSERT_TRUE(word);
        click(pane->view()->viewport(), word->center().toPoint());
        pressKey(Qt::Key_Delete);
        ASSERT_EQ(spoken(text).cutReason, CutReason::manual);
        ASSERT_TRUE(save->isActive()) << "the cut schedules the save";
        fireTimer(*save);
        settle();
    }

    InlineNotice* saveNotice() const
    {
        return window->findChild<InlineNotice*>(QStringLiteral("reviewSaveErrorNotice"));
    }

    void TearDown() override
    {
        window.reset();
        ReviewScreenFixture::TearDown();
    }

    cloud::AuthSession session{deadClient()};
    app::AuthModel auth{session, opener, nullptr};
    Project project;
    std::unique_ptr<shell::AppShellView> window;
    ReviewView* screen = nullptr;
    transcript::TranscriptPane* pane = nullptr;
};

// Beside the menu or, too long for it, in the row under the bar.
QString resultText(QWidget* screen, const char* name)
{
    auto* label = screen->findChild<QAbstractButton*>(QString::fromUtf8(name));
    return label ? label->text() : QString();
}

} // namespace

TEST_F(RemovedProjectFolder, IsNotMadeAgainAndEveryAttemptSaysItIsGone)
{
    ASSERT_NO_FATAL_FAILURE(openInShell());
    const QString folder = app->accountRoot().workspace.folder(project.id);
    ASSERT_TRUE(QDir(folder).removeRecursively());
    const QString gone = s("This project\u2019s folder is gone (%1). Kavri can\u2019t save your edits or export this "
                           "project without it.")
                             .arg(folder);

    ASSERT_NO_FATAL_FAILURE(cutAndSave("three"));
    EXPECT_FALSE(QFileInfo::exists(folder)) << "no folder holding only the edits";
    InlineNotice* notice = saveNotice();
    ASSERT_TRUE(notice) << "the failed save is shown";
    EXPECT_EQ(notice->titleView()->text(), gone);

    // Both exports say the same instead of blaming the installation or
    // doing nothing.
    ExportControls* controls = screen->exportControls();
    const QString chosen = home.filePath(QStringLiteral("Talk.fcpxml"));
    chooser.answers = {chosen};
    controls->saveAsFile();
    until([&] { return app->exportState().kind != app::ExportState::Kind::working; });
    settle();
    EXPECT_EQ(resultText(screen, "exportResult"), gone);
    controls->renderMP4(ExportResolution::source);
    until([&] { return app->renderState().kind != app::RenderState::Kind::idle; });
    settle();
    EXPECT_EQ(resultText(screen, "renderResult"), gone);
    EXPECT_EQ(chooser.asked.size(), 1u) << "no file is asked for an MP4 that cannot be made";
    EXPECT_FALSE(QFileInfo::exists(chosen));
    EXPECT_FALSE(QFileInfo::exists(folder));

    // Dismissed, the notice goes.
    click(notice->trailing());
    settle();
    EXPECT_FALSE(app->reviewSaveError());
    EXPECT_FALSE(saveNotice());
}

// The folder put back while the review stays open: the next save reaches
// it, and the notice that said the edits can't be saved goes with it.
TEST_F(RemovedProjectFolder, TheSaveNoticeGoesWhenASaveReachesTheFolderPutBack)
{
    ASSERT_NO_FATAL_FAILURE(openInShell());
    const QString folder = app->accountRoot().workspace.folder(project.id);
    const QString moved = folder + QStringLiteral(".away");
    ASSERT_TRUE(QDir().rename(folder, moved));
    ASSERT_NO_FATAL_FAILURE(cutAndSave("three"));
    ASSERT_TRUE(saveNotice()) << "the failed save is shown";
    ASSERT_NO_FATAL_FAILURE(cutAndSave("four"));
    EXPECT_TRUE(saveNotice()) << "it stays while saves fail";

    ASSERT_TRUE(QDir().rename(moved, folder));
    ASSERT_NO_FATAL_FAILURE(cutAndSave("five"));
    EXPECT_FALSE(app->reviewSaveError());
    EXPECT_FALSE(saveNotice());
    const ReviewEdits stored = ReviewEdits::decoder().decode<ReviewEdits>(
        readFile(app->accountRoot().workspace.artifactPath(QStringLiteral("review_edits.json"), project.id)));
    EXPECT_FALSE(stored.cuts.empty()) << "the edits are on disk";
}
