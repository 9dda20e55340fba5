// The review screen inside the whole signed-in window (top bar, notices,
// screens as the application makes them), driven as a person does: clicks
// on the window, keys to whatever has the focus.

#include "ui/review/screen/screen_fixture.h"

#include "app/auth_model.h"
#include "app/updater.h"
#include "cloud/auth_session.h"
#include "cloud/keychain.h"
#include "export/mp4_renderer.h"
#include "model/folder_write_failure.h"
#include "review/project_workspace.h"
#include "ui/kit/kavri_button.h"
#include "ui/review/screen/export_controls.h"
#include "ui/review/screen/review_screen.h"
#include "ui/shell/account_chip.h"
#include "ui/shell/app_shell_view.h"
#include "ui/shell/top_bar.h"
#include "ui/transcript/suggestion_popover.h"
#include "ui/transcript/transcript_pane.h"
#include "ui/transcript/transcript_view.h"
#include "ui/wiring/screens.h"
#include "wired_review.h"

#include "support/memory_secrets.h"
#include "support/ui/animations.h"
#include "support/ui/real_input.h"
#include "support/ui/screenshot.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QPointer>

#include <cerrno>

using namespace kavri;
using namespace kavri::test;

namespace {

class ReviewInShell : public ReviewScreenFixture {
protected:
    void SetUp() override
    {
        ReviewScreenFixture::SetUp();
        cloud::Keychain::setBackendForTesting(std::make_shared<MemorySecrets>());
        session = std::make_unique<cloud::AuthSession>(deadClient());
        auth = std::make_unique<app::AuthModel>(*session, opener, nullptr);
        cloud::TokenResponse tokens;
        tokens.accessToken = s("access");
        tokens.refreshToken = s("refresh");
        tokens.expiresIn = 3600;
        session->applySignIn(tokens, s("ada@example.com"));
        auth->syncIdentity();
        updater = std::make_unique<app::Updater>(app::UpdateController::Config{});

        shell::ScreenFactories factories = shell::ScreenFactories::standIns();
        installScreens(factories);
        ReviewPanes p = reviewPanes();
        const ReviewPanes seams = panes();
        p.playerBackend = seams.playerBackend;
        p.reveal = seams.reveal;
        p.finalCutIcon = seams.finalCutIcon;
        p.modifiers = seams.modifiers;
        installReviewScreen(factories, p);
        window = std::make_unique<shell::AppShellView>(shell::ShellContext{app.get(), auth.get(), updater.get()},
                                                       std::move(factories));
        window->resize(1280, 820);
        ui::showActive(window.get());
        project = readyProject();
        openReview();
    }

    void TearDown() override
    {
        window.reset();
        ui::settle();
        updater.reset();
        auth.reset();
        session.reset();
        cloud::Keychain::setBackendForTesting(nullptr);
        ReviewScreenFixture::TearDown();
    }

    void openReview()
    {
        open(project.id);
        ui::settle();
        screen = qobject_cast<ReviewView*>(window->section());
        ASSERT_TRUE(screen);
        settleWiredReview(*screen);
        pane = screen->findChild<transcript::TranscriptPane*>();
        ASSERT_TRUE(pane);
        review = app->review();
    }

    void clickWord(const char* text)
    {
        const std::optional<QRectF> rect = pane->view()->wordRect(spoken(text).id);
        ASSERT_TRUE(rect) << text;
        ui::click(pane->view()->viewport(), rect->center().toPoint());
    }

    // A retake suggestion over "two" and "three".
    void suggestTwoAndThree()
    {
        review->suggestions().loadSuggestions({suggestionOver("r1", C4Suggestions::Kind::retake, "A", 1, 3)},
                                              SuggestionStore{});
        review->suggestions().refreshSuggestions();
        ui::settle();
    }

    // Tab, as often as it takes, until `target` has the focus.
    bool tabTo(QWidget* target)
    {
        for (int i = 0; i < 40 && QApplication::focusWidget() != target; ++i) ui::pressKey(Qt::Key_Tab);
        return QApplication::focusWidget() == target;
    }

    bool transcriptHasFocus() const { return QApplication::focusWidget() == pane->view(); }

    std::unique_ptr<cloud::AuthSession> session;
    std::unique_ptr<app::AuthModel> auth;
    std::unique_ptr<app::Updater> updater;
    std::unique_ptr<shell::AppShellView> window;
    Project project;
    ReviewView* screen = nullptr;
    transcript::TranscriptPane* pane = nullptr;
    ReviewState* review = nullptr;
};

} // namespace

TEST_F(ReviewInShell, SpaceAndReturnPressATopBarButtonReachedWithTabInsteadOfPlaying)
{
    shell::TopBar* bar = window->topBar();
    ASSERT_TRUE(bar->feedbackButton()->isVisible());
    for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return}) {
        SCOPED_TRACE(QKeySequence(key).toString().toStdString());
        clickWord("two");
        ASSERT_TRUE(tabTo(bar->feedbackButton()));
        ui::pressKey(key);
        EXPECT_FALSE(screen->player().isPlaying());
        QPointer<QDialog> sheet = bar->feedbackSheet();
        ASSERT_TRUE(sheet) << "the button was pressed";
        sheet->reject();
        ui::showActive(window.get()); // the sheet's window gone, the main one takes the keys again
    }
}

TEST_F(ReviewInShell, AfterAClickOnATopBarButtonTheKeysStillReachTheReview)
{
    shell::TopBar* bar = window->topBar();
    clickWord("two");
    ASSERT_TRUE(transcriptHasFocus());
    ui::click(bar->accountChip()->menuButton());
    ASSERT_TRUE(QApplication::activePopupWidget()) << "the account menu is open";
    ui::pressKey(Qt::Key_Escape);
    ASSERT_FALSE(QApplication::activePopupWidget());
    // The offscreen platform gives the keyboard to no window once a popup
    // goes; a desktop gives it back to the main window.
    ui::showActive(window.get());

    const double before = screen->player().keptTime();
    ui::pressKey(Qt::Key_Right);
    EXPECT_GT(screen->player().keptTime(), before) << "the arrow stepped to the next word";
    ui::pressKey(Qt::Key_L);
    EXPECT_TRUE(screen->player().isPlaying());
    ui::pressKey(Qt::Key_K);
    clickWord("four");
    ui::click(bar->accountChip()->menuButton());
    ui::pressKey(Qt::Key_Escape);
    ui::showActive(window.get());
    ui::pressKey(Qt::Key_Delete);
    EXPECT_EQ(spoken("four").cutReason, CutReason::manual);
}

TEST_F(ReviewInShell, ADismissedCardStaysClosedAndTheNextKeysAreTheTranscripts)
{
    suggestTwoAndThree();
    clickWord("two");
    QTimer& soon = pane->view()->presentSoon();
    if (soon.isActive()) fireTimer(soon); // the double-click interval running out
    ui::settle();
    ASSERT_TRUE(pane->popover()) << "the card opens";
    ui::pressKey(Qt::Key_Escape);
    ASSERT_FALSE(pane->popover());

    clickWord("four");
    ui::pressKey(Qt::Key_Delete);
    EXPECT_EQ(spoken("four").cutReason, CutReason::manual);
    EXPECT_FALSE(pane->popover()) << "the card does not come back by itself";
    EXPECT_TRUE(transcriptHasFocus());

    clickWord("five");
    ui::pressKey(Qt::Key_Delete);
    ui::pressKey(Qt::Key_Return);
    EXPECT_EQ(spoken("five").cutReason, CutReason::manual);
    EXPECT_TRUE(review->suggestions().decisions().rejected.empty());
    EXPECT_TRUE(review->suggestions().decisions().accepted.empty());
    EXPECT_EQ(review->suggestions().openSuggestions().size(), 1u);
    EXPECT_FALSE(spoken("two").cutReason);

    // Asked for again, it opens.
    clickWord("three");
    if (soon.isActive()) fireTimer(soon);
    ui::settle();
    EXPECT_TRUE(pane->popover());
}

TEST_F(ReviewInShell, DoubleAndTripleClicksOnAWordOfASuggestionSelectLikeOnAnyWord)
{
    const QUuid two = spoken("two").id;
    const auto expected = [&](int clicks) {
        ReviewSelection& selection = review->selection();
        clicks == 2 ? selection.selectSentence(two) : selection.selectSegment(two);
        const QSet<QUuid> wanted = selection.selection();
        selection.apply({}, ReviewState::SelectionOrigin::program);
        return wanted;
    };
    const QSet<QUuid> sentence = expected(2);
    const QSet<QUuid> segment = expected(3);
    suggestTwoAndThree();
    const QPoint at = pane->view()->wordRect(two)->center().toPoint();

    ui::doubleClick(pane->view()->viewport(), at);
    EXPECT_EQ(review->selection().selection(), sentence);
    EXPECT_FALSE(pane->popover());
    EXPECT_FALSE(pane->view()->presentSoon().isActive());

    ui::pressKey(Qt::Key_Escape);
    ui::tripleClick(pane->view()->viewport(), at);
    EXPECT_EQ(review->selection().selection(), segment);
    EXPECT_FALSE(pane->popover());
    EXPECT_FALSE(pane->view()->presentSoon().isActive());
}

// On a laptop-wide window the longest sentences an export and a render end
// in show whole, the folder and the cause with them: what does not fit
// beside the menu takes the row under the bar and wraps there.
TEST_F(ReviewInShell, TheLongestExportAndRenderStatusesReadWholeAtLaptopWidth)
{
    using app::ExportState;
    using app::RenderState;
    const ui::HeldAnimationClock clock;
    window->resize(1280, 800);
    ui::settle();
    ASSERT_NO_FATAL_FAILURE(settleFilmstrip(*screen));
    const WidgetWarnings warnings;
    const QString folder = s("/media/footage/2026/talks/studio-session-with-the-long-folder-name");
    const QUrl fcpxml = QUrl::fromLocalFile(folder + s("/Studio talk.fcpxml"));
    QStringList footage;
    for (const char* name : {"interview-angle-a.mp4", "interview-angle-b.mp4", "room-tone.wav"})
        footage << folder + s("/") + s(name);
    const struct {
        const char* shot;
        ExportState exporting;
        RenderState rendering;
    } cases[] = {
        {"review_statuses_saved", ExportState::done(fcpxml, true, 0.4, false, {}, footage),
         RenderState::failed(*folderWriteSentence(folder, ENOSPC))},
        {"review_statuses_failed",
         ExportState::failed(s("Final Cut Pro didn\u2019t start. The FCPXML was saved as ") + fcpxml.toLocalFile()
                             + s(".")),
         RenderState::failed(MP4Renderer::Failure::sourceMissing(footage).userMessage(), footage)},
        {"review_statuses_gone", ExportState::failed(ProjectWorkspace::FolderGone(folder).userMessage()),
         RenderState::done(QUrl::fromLocalFile(folder + s("/Studio talk.mp4")), 41.6, 12'345'678, QSizeF(1920, 1080))},
    };
    const auto readsWhole = [&](const char* shot) {
        for (const char* name : {"exportResult", "renderResult"}) {
            SCOPED_TRACE(name);
            auto* result = screen->findChild<QAbstractButton*>(s(name));
            ASSERT_TRUE(result && result->isVisible());
            EXPECT_GE(result->height(), result->heightForWidth(result->width())) << "every line of it shows";
            EXPECT_EQ(result->visibleRegion(), QRegion(result->rect())) << "nothing covers or clips it";
        }
        // The window as it stands, not grown to what its wrapped texts would like.
        const QImage grab = window->grab().toImage();
        ASSERT_EQ(grab.size(), QSize(1280, 800));
        EXPECT_TRUE(matchesReference(grab, s("ui/wiring/references/") + s(shot) + s(".png")));
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shot);
        app->setExportState(c.exporting);
        app->setRenderState(c.rendering);
        ui::settle();
        readsWhole(c.shot);
    }
    // The results stand while the project is closed and opened again: the
    // new screen starts with them.
    app->closeReview();
    ui::settle();
    ASSERT_NO_FATAL_FAILURE(openReview());
    ASSERT_NO_FATAL_FAILURE(settleFilmstrip(*screen));
    SCOPED_TRACE("opened again");
    readsWhole(std::rbegin(cases)->shot);
    EXPECT_EQ(warnings.list(), QStringList());
}
