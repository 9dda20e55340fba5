// The review screen inside the whole signed-in window (top bar, notices,
// screens as the application makes them), driven as a person does: clicks
// on the window, keys to whatever has the focus.

#include "ui/review/screen/screen_fixture.h"

#include "app/signed_in_account.h"

#include "app/auth_model.h"
#include "app/style_library.h"
#include "app/updater.h"
#include "export/mp4_renderer.h"
#include "model/folder_write_failure.h"
#include "review/project_workspace.h"
#include "ui/kit/inline_notice.h"
#include "ui/kit/kavri_button.h"
#include "ui/library/new_project_card.h"
#include "ui/library/project_card.h"
#include "ui/library/projects_view.h"
#include "ui/review/bars/cut_legend.h"
#include "ui/review/bars/legend_bar.h"
#include "ui/review/screen/export_controls.h"
#include "ui/review/screen/review_screen.h"
#include "ui/shell/account_chip.h"
#include "ui/shell/app_shell_view.h"
#include "ui/shell/main_window.h"
#include "ui/shell/notice_stack.h"
#include "ui/shell/shell_menus.h"
#include "ui/shell/top_bar.h"
#include "ui/styles/reference_drop_target.h"
#include "ui/styles/your_style_view.h"
#include "ui/timeline/timeline_strip.h"
#include "ui/transcript/selection_action_bar.h"
#include "ui/transcript/suggestion_popover.h"
#include "ui/transcript/transcript_pane.h"
#include "ui/transcript/transcript_view.h"
#include "ui/wiring/screens.h"
#include "wired_review.h"

#include "support/ui/animations.h"
#include "support/ui/real_input.h"
#include "support/ui/screenshot.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDrag>
#include <QDropEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTextDocument>

#include <cctype>
#include <cerrno>
#include <functional>

using namespace kavri;
using namespace kavri::test;

namespace {

class ReviewInShell : public ReviewScreenFixture {
protected:
    void SetUp() override
    {
        ReviewScreenFixture::SetUp();
        account.emplace(opener);

        shell::ScreenFactories factories = shell::ScreenFactories::standIns();
        installScreens(factories);
        ReviewPanes p = reviewPanes();
        const ReviewPanes seams = panes();
        p.playerBackend = seams.playerBackend;
        p.reveal = seams.reveal;
        p.finalCutIcon = seams.finalCutIcon;
        p.modifiers = seams.modifiers;
        installReviewScreen(factories, p);
        window = std::make_unique<shell::AppShellView>(context(), std::move(factories));
        host();
        project = makeProject();
        openReview();
    }

    shell::ShellContext context() const
    {
        return shell::ShellContext{app.get(), account->auth.get(), account->updater.get()};
    }

    // Shows the shell on its own, as the pictures need it.
    virtual void host()
    {
        window->resize(1280, 820);
        ui::showActive(window.get());
    }

    virtual Project makeProject() { return readyProject(); }

    void TearDown() override
    {
        window.reset();
        ui::settle();
        account.reset();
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

    // The retake suggested, then a click on "two" opens its card once the
    // double-click interval runs out.
    void openTheSuggestionsCard()
    {
        suggestTwoAndThree();
        openTheCardOfTwo();
    }

    void openTheCardOfTwo()
    {
        clickWord("two");
        QTimer& soon = pane->view()->presentSoon();
        if (soon.isActive()) fireTimer(soon);
        ui::settle();
    }

    // Tab, as often as it takes, until `target` has the focus.
    bool tabTo(QWidget* target)
    {
        for (int i = 0; i < 40 && QApplication::focusWidget() != target; ++i) ui::pressKey(Qt::Key_Tab);
        return QApplication::focusWidget() == target;
    }

    bool transcriptHasFocus() const { return QApplication::focusWidget() == pane->view(); }

    void showSection(app::AppSection section)
    {
        app->closeReview();
        app->setSelectedSection(section);
        ui::settle();
    }

    // Alerts that arrive while a screen shows: every notice is made anew.
    void noticesArrive()
    {
        app->setPauseAlert(app::PauseAlert::raised(std::nullopt, s("Intro"), s("The service paused it.")));
        app->setMinutesAlert(app::MinutesAlert{QUuid::createUuid(), 30, 5, 5, s("Your plan is used up.")});
        ui::settle();
    }

    // The style profiles with a new profile "Ada" selected, the alerts
    // arrived, and its YouTube link field opened with its button.
    void openYouTubeField()
    {
        showSection(app::AppSection::yourStyle);
        const CreatorProfile profile = app->styles().local().create(s("Ada"));
        app->styles().reloadLocalProfiles();
        app->select(profile.id);
        noticesArrive();
        auto* styles = qobject_cast<styles::YourStyleView*>(window->section());
        ASSERT_TRUE(styles);
        ui::click(styles->dropTarget()->addFromYouTubeButton());
        ASSERT_TRUE(styles->dropTarget()->linkEdit()->hasFocus());
    }

    // With a render running and the pause and minutes alerts up: the focus
    // is in one of `parts` or nowhere, and Space and Return then press no
    // notice's button (the render runs on, the alerts stay).
    void expectTheKeysPressNoNotice(std::initializer_list<QWidget*> parts)
    {
        QWidget* focus = QApplication::focusWidget();
        bool placed = !focus;
        for (QWidget* part : parts) placed = placed || part == focus || part->isAncestorOf(focus);
        EXPECT_TRUE(placed) << "the focus is on " << (focus ? focus->metaObject()->className() : "nothing") << " "
                            << (focus ? focus->objectName().toStdString() : std::string());
        for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return}) ui::pressKey(key);
        EXPECT_EQ(app->renderState().kind, app::RenderState::Kind::working) << "the render runs on";
        EXPECT_TRUE(app->pauseAlert());
        EXPECT_TRUE(app->minutesAlert());
    }

    std::optional<SignedInAccount> account;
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
    openTheSuggestionsCard();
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
    if (QTimer& soon = pane->view()->presentSoon(); soon.isActive()) fireTimer(soon);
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
    // A card on its way stays on its way, however long the clicks take.
    const HeldTimer held(pane->view()->presentSoon());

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

// A screen that goes with the focus in it leaves the keys on the screen
// that comes, or nowhere; never on a notice's Cancel or dismiss button, which
// the next Space or Return would press unasked.
TEST_F(ReviewInShell, AScreenChangeNeverLeavesTheFocusOnANoticesButton)
{
    app->setPauseAlert(app::PauseAlert::raised(std::nullopt, s("Intro"), s("The service paused it.")));
    app->setMinutesAlert(app::MinutesAlert{QUuid::createUuid(), 30, 5, 5, s("Your plan is used up.")});
    app->setProfileError(s("The profiles couldn\u2019t be loaded."));
    app->setRenderState(app::RenderState::working(0.3));
    const QString saveError = s("Kavri couldn\u2019t save one of its files.");
    shell::TopBar* bar = window->topBar();
    const auto keysHurtNothing = [&](const char* change) {
        SCOPED_TRACE(change);
        expectTheKeysPressNoNotice({window->section()});
        EXPECT_TRUE(app->profileError());
        EXPECT_EQ(app->reviewSaveError(), saveError);
    };
    const auto reopen = [&] {
        ASSERT_NO_FATAL_FAILURE(openReview());
        // Opening a review clears the last one's save error.
        app->setReviewSaveError(saveError);
        ui::settle();
        clickWord("two");
        ASSERT_TRUE(transcriptHasFocus());
    };

    ASSERT_NO_FATAL_FAILURE(reopen());
    ui::click(bar->backButton());
    ASSERT_FALSE(app->reviewedProject());
    keysHurtNothing("the back button clicked");

    ui::click(bar->tabBar()->tab(app::AppSection::yourStyle));
    ASSERT_EQ(app->selectedSection(), app::AppSection::yourStyle);
    keysHurtNothing("a tab clicked");
    ui::click(bar->tabBar()->tab(app::AppSection::projects));
    keysHurtNothing("the other tab clicked");

    ASSERT_NO_FATAL_FAILURE(reopen());
    ASSERT_TRUE(tabTo(bar->backButton()));
    ui::pressKey(Qt::Key_Space);
    ASSERT_FALSE(app->reviewedProject());
    keysHurtNothing("the back button pressed from the keyboard");
}

// Whatever control the user's own action makes go, on any screen, the keys
// stay in the screen (or the bar) or go nowhere: Qt would pass them on along
// the tab chain, where the notices made again after the screen come next,
// and the next Space would cancel the render or ask for minutes unasked.
TEST_F(ReviewInShell, AControlGoingNeverLeavesTheFocusOnANoticesButton)
{
    app->setRenderState(app::RenderState::working(0.3));
    const auto styles = [&] { return qobject_cast<styles::YourStyleView*>(window->section()); };
    const auto projects = [&] { return qobject_cast<library::ProjectsView*>(window->section()); };
    const auto card = [&] { return projects()->card(project.id); };
    // With no profile yet, as the account's first.
    const auto openProfileName = [&] {
        for (const CreatorProfile& p : app->styles().local().profiles()) app->styles().local().remove(p.id);
        app->styles().reloadLocalProfiles();
        showSection(app::AppSection::yourStyle);
        noticesArrive();
        ui::click(styles()->newProfileButton());
        ASSERT_TRUE(styles()->nameEdit()->hasFocus());
        ui::typeText(s("Ada"));
    };
    const struct {
        const char* what;
        std::function<void()> act;
    } rows[] = {
        {"a new profile's name closed with Escape",
         [&] {
             ASSERT_NO_FATAL_FAILURE(openProfileName());
             ui::pressKey(Qt::Key_Escape);
             ASSERT_FALSE(styles()->nameFieldRow()->isVisible());
         }},
        {"a new profile's name closed with Return",
         [&] {
             ASSERT_NO_FATAL_FAILURE(openProfileName());
             ui::pressKey(Qt::Key_Return);
             ASSERT_FALSE(styles()->nameFieldRow()->isVisible());
         }},
        {"the YouTube link field closed with Escape",
         [&] {
             ASSERT_NO_FATAL_FAILURE(openYouTubeField());
             ui::pressKey(Qt::Key_Escape);
             ASSERT_FALSE(styles()->dropTarget()->youtubeField()->isVisible());
         }},
        {"the YouTube link field closed by its Cancel from the keyboard",
         [&] {
             ASSERT_NO_FATAL_FAILURE(openYouTubeField());
             ASSERT_TRUE(tabTo(styles()->dropTarget()->cancelButton()));
             ui::pressKey(Qt::Key_Space);
             ASSERT_FALSE(styles()->dropTarget()->youtubeField()->isVisible());
         }},
        {"a project's new name closed with Return",
         [&] {
             showSection(app::AppSection::projects);
             noticesArrive();
             ui::click(card(), {}, {}, Qt::RightButton);
             auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
             ASSERT_TRUE(menu);
             QAction* rename = nullptr;
             for (QAction* a : menu->actions())
                 if (a->text() == s("Rename")) rename = a;
             ASSERT_TRUE(rename);
             ui::click(menu, menu->actionGeometry(rename).center());
             ASSERT_TRUE(card()->renameField()->hasFocus());
             ui::typeText(s("Renamed"));
             ui::pressKey(Qt::Key_Return);
             ASSERT_FALSE(card()->isRenaming());
         }},
        {"the projects' selection bar cleared from the keyboard",
         [&] {
             showSection(app::AppSection::projects);
             noticesArrive();
             ui::click(card(), {}, Qt::ControlModifier);
             ASSERT_TRUE(projects()->selectionBar()->isVisible());
             ASSERT_TRUE(tabTo(projects()->clearButton()));
             ui::pressKey(Qt::Key_Space);
             ASSERT_FALSE(projects()->selectionBar()->isVisible());
         }},
        {"the new project sheet closed with Escape",
         [&] {
             showSection(app::AppSection::projects);
             noticesArrive();
             ui::click(projects()->newProjectCard());
             QPointer<QDialog> sheet = projects()->newProjectSheet();
             ASSERT_TRUE(sheet);
             ui::pressKey(Qt::Key_Escape);
             ASSERT_FALSE(sheet && sheet->isVisible());
             ui::showActive(window.get()); // the sheet's window gone, the main one takes the keys again
         }},
        {"a suggestion's card closed by Return on one of its buttons",
         [&] {
             ASSERT_NO_FATAL_FAILURE(openReview());
             noticesArrive();
             openTheSuggestionsCard();
             ASSERT_TRUE(pane->popover());
             ui::pressKey(Qt::Key_Tab);
             ASSERT_TRUE(pane->popover()->isAncestorOf(QApplication::focusWidget()));
             ui::pressKey(Qt::Key_Return);
             ASSERT_FALSE(pane->popover());
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_NO_FATAL_FAILURE(row.act());
        expectTheKeysPressNoNotice({window->section(), window->topBar()});
        // Whatever those keys opened on the screen closes again.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QDialog*>(w); dialog && dialog->isVisible()) dialog->reject();
        ui::showActive(window.get());
    }
}

// Notices made again while a screen shows keep their place in the tab
// order: Tab goes from the bar through the notices, top to bottom, then on
// to the screen under them.
TEST_F(ReviewInShell, TabGoesThroughNoticesMadeAgainInTheirPlace)
{
    app->setRenderState(app::RenderState::working(0.3));
    showSection(app::AppSection::projects);
    noticesArrive();
    const auto control = [&](const char* notice, const char* name) -> QWidget* {
        auto* n = window->notices()->findChild<InlineNotice*>(s(notice));
        return n ? n->findChild<KavriButton*>(s(name)) : nullptr;
    };
    const QList<QWidget*> inOrder{control("pauseNotice", "dismiss"), control("minutesNotice", "requestMoreMinutes"),
                                  control("minutesNotice", "dismiss"), control("renderNotice", "cancelRender")};
    ASSERT_FALSE(inOrder.contains(nullptr));
    ASSERT_TRUE(tabTo(window->topBar()->accountChip()->menuButton()));
    QList<QWidget*> reached;
    for (qsizetype i = 0; i < inOrder.size(); ++i) {
        ui::pressKey(Qt::Key_Tab);
        reached.append(QApplication::focusWidget());
    }
    EXPECT_EQ(reached, inOrder);
    ui::pressKey(Qt::Key_Tab);
    EXPECT_TRUE(window->section()->isAncestorOf(QApplication::focusWidget()));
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
    ASSERT_NO_FATAL_FAILURE(settleTimeline(*screen));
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
        // A status row laid out anew may size the timeline anew: its
        // pictures are asked for again.
        ASSERT_NO_FATAL_FAILURE(settleTimeline(*screen));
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
    ASSERT_NO_FATAL_FAILURE(settleTimeline(*screen));
    SCOPED_TRACE("opened again");
    readsWhole(std::rbegin(cases)->shot);
    EXPECT_EQ(warnings.list(), QStringList());
}

namespace {

// A review of two clips with long file names, as cameras and editors name them.
class LongClipNamesInShell : public ReviewInShell {
protected:
    static inline const QStringList kNames{s("studio-session-interview-clip1.mp4"),
                                           s("studio-session-interview-clip2.mp4")};

    Project makeProject() override
    {
        Project p = readyProject(s("Talk"), std::nullopt, exportfx::portrait25());
        const QString path = app->accountRoot().workspace.artifactPath(s("c1_transcript.json"), p.id);
        QJsonObject document = QJsonDocument::fromJson(readFile(path)).object();
        QJsonArray clips = document.value(s("clips")).toArray();
        for (qsizetype i = 0; i < clips.size(); ++i) {
            QJsonObject clip = clips[i].toObject();
            clip.insert(s("filename"), kNames.value(i));
            clips[i] = clip;
        }
        document.insert(s("clips"), clips);
        writeFile(path, QJsonDocument(document).toJson());
        return p;
    }
};

} // namespace

// A status at the end of the legend bar takes no room the clip chips need:
// what does not fit beside them goes to the row under the bar.
TEST_F(LongClipNamesInShell, TheClipChipsReadWholeBesideAnExportStatusAtLaptopWidth)
{
    const ui::HeldAnimationClock clock;
    window->resize(1280, 800);
    ui::settle();
    ASSERT_NO_FATAL_FAILURE(settleTimeline(*screen));
    const WidgetWarnings warnings;
    auto* legend = screen->findChild<LegendBar*>();
    ASSERT_TRUE(legend);
    const QString folder = s("/home/ada/Kavri/projects/talk");
    const QString gone = ProjectWorkspace::FolderGone(folder).userMessage();
    const struct {
        const char* shot;
        app::ExportState exporting;
        std::optional<QString> saveError;
    } cases[] = {
        {"review_chips_failed",
         app::ExportState::failed(s("Final Cut Pro didn’t start. The FCPXML was saved as ") + folder
                                  + s("/Talk.fcpxml.")),
         std::nullopt},
        {"review_chips_gone", app::ExportState::failed(gone), gone},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shot);
        app->setExportState(c.exporting);
        app->setReviewSaveError(c.saveError);
        ui::settle();
        QStringList names;
        const QWidget* viewport = legend->videoScroller()->viewport();
        for (const ClipChipView* chip : legend->clipChips()) {
            names << chip->source().filename;
            SCOPED_TRACE(chip->source().filename.toStdString());
            EXPECT_GE(chip->width(), chip->sizeHint().width());
            EXPECT_EQ(chip->visibleRegion(), QRegion(chip->rect())) << "nothing covers or clips it";
            EXPECT_TRUE(viewport->rect().contains(QRect(chip->mapTo(viewport, QPoint()), chip->size())))
                << "inside the row's view, not scrolled out of it";
        }
        EXPECT_EQ(names, kNames);
        auto* result = screen->findChild<QAbstractButton*>(s("exportResult"));
        ASSERT_TRUE(result && result->isVisible());
        EXPECT_GE(result->height(), result->heightForWidth(result->width())) << "the status reads whole too";
        EXPECT_EQ(result->visibleRegion(), QRegion(result->rect()));
        ASSERT_NO_FATAL_FAILURE(settleTimeline(*screen));
        const QImage grab = window->grab().toImage();
        ASSERT_EQ(grab.size(), QSize(1280, 800));
        EXPECT_TRUE(matchesReference(grab, s("ui/wiring/references/") + s(c.shot) + s(".png")));
    }
    EXPECT_EQ(warnings.list(), QStringList());
}

namespace {

// What undoing and redoing must bring back whole.
struct ReviewPicture {
    Transcript transcript;
    std::vector<ReviewEdits::BoundaryOverride> overrides;
    std::vector<QString> clipOrder;
    QHash<QUuid, WordlessCut> wordless;
};

// Equal but for the last bits of timeline times, which a clip moved there
// and back adds and takes away again.
testing::AssertionResult same(const ReviewPicture& a, const ReviewPicture& b)
{
    if (a.overrides != b.overrides) return testing::AssertionFailure() << "other boundary overrides";
    if (a.clipOrder != b.clipOrder) return testing::AssertionFailure() << "another clip order";
    if (a.wordless != b.wordless) return testing::AssertionFailure() << "other cuts between words";
    const auto& x = a.transcript.paragraphs();
    const auto& y = b.transcript.paragraphs();
    if (x.size() != y.size()) return testing::AssertionFailure() << "another number of paragraphs";
    for (qsizetype p = 0; p < x.size(); ++p) {
        if (x[p].id != y[p].id || x[p].words.size() != y[p].words.size())
            return testing::AssertionFailure() << "paragraph " << p << " differs";
        for (qsizetype i = 0; i < x[p].words.size(); ++i) {
            TranscriptWord v = x[p].words[i];
            const TranscriptWord& w = y[p].words[i];
            if (std::abs(v.start - w.start) < 1e-9 && std::abs(v.end - w.end) < 1e-9) {
                v.start = w.start;
                v.end = w.end;
            }
            if (!(v == w)) return testing::AssertionFailure() << "the word " << w.text.toStdString() << " differs";
        }
    }
    return testing::AssertionSuccess();
}

// The shell in a main window with the application's menus, and a review of
// two clips, A ("one" to "five") and B ("six" to "ten", "eight" cut by the
// machine as a filler).
class UndoInShell : public ReviewInShell {
protected:
    void host() override
    {
        frame = std::make_unique<QMainWindow>();
        frame->menuBar()->setNativeMenuBar(false);
        menus = new shell::ShellMenus(context(), frame->menuBar(), frame.get());
        frame->setCentralWidget(window.get());
        frame->resize(1280, 860);
        ui::showActive(frame.get());
    }

    Project makeProject() override { return readyProject(s("Talk"), std::nullopt, exportfx::portrait25()); }

    void TearDown() override
    {
        window.reset();
        frame.reset();
        ReviewInShell::TearDown();
    }

    ReviewPicture picture() const
    {
        const ReviewDocument& d = review->document();
        return {d.transcript(), d.boundaryOverrides(), d.clipOrder(), review->wordlessCuts().wordlessTokens()};
    }

    void undoKey() { ui::pressKey(Qt::Key_Z, Qt::ControlModifier); }
    void redoKey() { ui::pressKey(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier); }

    // Ctrl+Z until the menu has nothing left, then Ctrl+Shift+Z likewise:
    // back at the opening, then at the end again.
    void undoAllThenRedoAll(const ReviewPicture& opening)
    {
        const ReviewPicture end = picture();
        int undone = 0;
        for (; menus->undoAction()->isEnabled() && undone < 40; ++undone) undoKey();
        EXPECT_EQ(review->document().boundaryOverrides(), opening.overrides) << "a moved edge no Undo reaches";
        EXPECT_TRUE(same(picture(), opening)) << "after " << undone << " undos";
        int redone = 0;
        for (; menus->redoAction()->isEnabled() && redone < 40; ++redone) redoKey();
        EXPECT_EQ(redone, undone);
        EXPECT_TRUE(same(picture(), end)) << "after " << redone << " redos";
    }

    // Cuts `cut` with a click and Delete, then clicks `word` and the
    // selection bar's Adjust; ten frames later with Shift+Right on the strip.
    void adjustAndMove(const char* cut, const char* word)
    {
        if (cut) {
            clickWord(cut);
            ui::pressKey(Qt::Key_Delete);
        }
        clickWord(word);
        KavriButton* adjust = pane->actionBar()->adjustButton();
        ASSERT_TRUE(adjust->isVisible() && adjust->isEnabled()) << adjust->toolTip().toStdString();
        ui::click(adjust);
        ASSERT_TRUE(review->cutAdjustment().isAdjustingCut());
        ASSERT_EQ(QApplication::focusWidget(), screen->findChild<TimelineStrip*>());
        ui::pressKey(Qt::Key_Right, Qt::ShiftModifier);
        ASSERT_FALSE(review->document().boundaryOverrides().empty()) << "an edge moved";
    }

    // The legend's first clip chip dragged onto the second: B before A, or
    // A before B again.
    void dragFirstClipOntoSecond()
    {
        auto* legend = screen->findChild<LegendBar*>();
        ASSERT_TRUE(legend);
        const QList<ClipChipView*> chips = legend->clipChips();
        ASSERT_EQ(chips.size(), 2);
        // The platform's drag loop, as it ends over the other chip: enter, drop.
        legend->setDragRunner([target = chips[1]](QDrag& drag) {
            const QPoint at = target->rect().center();
            QDragEnterEvent enter(at, Qt::MoveAction, drag.mimeData(), Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(target, &enter);
            QDropEvent drop(QPointF(at), Qt::MoveAction, drag.mimeData(), Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(target, &drop);
        });
        const std::vector<QString> before = review->document().clipOrder();
        const QPoint from = chips[0]->rect().center();
        ui::drag(chips[0], from, from + QPoint(40, 0));
        ASSERT_EQ(review->document().clipOrder(), std::vector<QString>(before.rbegin(), before.rend()));
    }

    // "Restore all" of the user's cuts, from the cut legend's chip.
    void restoreAllOfTheUsersCuts() { chooseFromLegend(CutReason::manual, "Restore all"); }

    // The legend's chip of `reason` clicked, then the item of its menu that
    // begins with `item`.
    void chooseFromLegend(CutReason reason, const char* item)
    {
        auto* legend = screen->findChild<CutLegend*>();
        ASSERT_TRUE(legend && !legend->isCollapsed());
        ui::click(legend->chip(reason));
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_TRUE(menu);
        QAction* chosen = nullptr;
        for (QAction* a : menu->actions())
            if (a->text().startsWith(QString::fromUtf8(item))) chosen = a;
        ASSERT_TRUE(chosen) << item;
        ui::click(menu, menu->actionGeometry(chosen).center());
        ui::showActive(frame.get());
    }

    // Edit > `item` as a person picks it: the menu bar's Edit clicked, then
    // the item. Returns the item's text as the open menu showed it.
    QString chooseFromEditMenu(QAction* item)
    {
        QMenuBar* bar = frame->menuBar();
        QAction* edit = nullptr;
        for (QAction* a : bar->actions())
            if (a->text() == s("&Edit")) edit = a;
        if (!edit) {
            ADD_FAILURE() << "no Edit menu";
            return {};
        }
        ui::click(bar, bar->actionGeometry(edit).center());
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu || !menu->actions().contains(item)) {
            ADD_FAILURE() << "the Edit menu with the item did not open";
            return {};
        }
        const QString shown = item->text();
        EXPECT_TRUE(item->isEnabled()) << shown.toStdString();
        ui::click(menu, menu->actionGeometry(item).center());
        // The offscreen platform gives the keyboard to no window once a popup goes.
        ui::showActive(frame.get());
        return shown;
    }

    std::unique_ptr<QMainWindow> frame;
    shell::ShellMenus* menus = nullptr;
};

// The same review opening with stored edits: "one" and "three" cut, the
// start of "two" (1.0-1.4) moved to 0.95, and a cut between words in the
// air between "four" (2.0-2.4) and "five".
class StoredEditsUndoInShell : public UndoInShell {
protected:
    Project makeProject() override
    {
        Project p = UndoInShell::makeProject();
        ReviewEdits stored;
        stored.cuts = {{s("A"), 0, 1, CutReason::manual}, {s("A"), 2, 3, CutReason::manual}};
        stored.boundaryOverrides = {{s("A"), 1, BoundaryEdge::in, 0.95}};
        stored.wordlessCuts = std::vector<WordlessCut>{{s("A"), 2.41, 2.49}};
        writeFile(app->accountRoot().workspace.artifactPath(s("review_edits.json"), p.id),
                  ReviewEdits::encoder().encode(stored));
        return p;
    }
};

} // namespace

TEST_F(UndoInShell, ClipsReorderedDuringAnAdjustmentEndItAndItsMovesStayWithoutAStep)
{
    adjustAndMove(nullptr, "two");
    const ReviewPicture moved = picture();
    dragFirstClipOntoSecond();
    EXPECT_FALSE(review->cutAdjustment().isAdjustingCut());
    EXPECT_EQ(menus->undoAction()->text(), s("Undo Reorder Clips"));
    clickWord("five");
    ui::pressKey(Qt::Key_Delete);
    EXPECT_EQ(menus->undoAction()->text(), s("Undo Cut"));
    undoKey();
    EXPECT_EQ(menus->undoAction()->text(), s("Undo Reorder Clips"));
    undoKey();
    EXPECT_FALSE(menus->undoAction()->isEnabled()) << "the moves have no step of their own";
    EXPECT_FALSE(review->document().boundaryOverrides().empty()) << "the moves stay where the user put them";
    EXPECT_TRUE(same(picture(), moved));
    redoKey();
    redoKey();
    EXPECT_EQ(spoken("five").cutReason, CutReason::manual);
    undoAllThenRedoAll(moved);
}

TEST_F(UndoInShell, TheUndoTheMenuNamesIsWhatOneKeyPressDoes)
{
    const ReviewPicture opening = picture();
    adjustAndMove("five", "two");
    // While the adjustment is open, Ctrl+Z puts its moves back: so it reads.
    EXPECT_TRUE(menus->undoAction()->isEnabled());
    EXPECT_EQ(menus->undoAction()->text(), s("Undo Adjust"));
    EXPECT_FALSE(menus->redoAction()->isEnabled());

    // Another word cut meanwhile, found and deleted with the keys.
    ui::pressKey(Qt::Key_F, Qt::ControlModifier);
    ui::typeText(s("seven"));
    ui::pressKey(Qt::Key_Return);
    ASSERT_EQ(review->selection().selection(), QSet<QUuid>{spoken("seven").id});
    ui::pressKey(Qt::Key_Escape);
    ui::pressKey(Qt::Key_Delete);
    ASSERT_EQ(spoken("seven").cutReason, CutReason::manual);
    EXPECT_FALSE(review->cutAdjustment().isAdjustingCut()) << "the cut ended the adjustment";
    ASSERT_EQ(menus->undoAction()->text(), s("Undo Cut"));

    undoKey();
    EXPECT_FALSE(spoken("seven").cutReason) << "one Ctrl+Z undid the cut";
    EXPECT_EQ(menus->undoAction()->text(), s("Undo Adjust"));
    undoKey();
    EXPECT_TRUE(review->document().boundaryOverrides().empty());
    redoKey();
    redoKey();
    undoAllThenRedoAll(opening);

    // Opened and moved again, the adjustment is what Ctrl+Z takes back, alone.
    const ReviewPicture before = picture();
    adjustAndMove(nullptr, "two");
    undoKey();
    EXPECT_FALSE(review->cutAdjustment().isAdjustingCut());
    EXPECT_TRUE(same(picture(), before));
}

TEST_F(UndoInShell, AClickOnAdjustWhileASuggestionsCardIsOpenStartsTheAdjustment)
{
    const ReviewPicture opening = picture();
    clickWord("five");
    ui::pressKey(Qt::Key_Delete);
    openTheSuggestionsCard();
    ASSERT_TRUE(pane->popover()) << "the card is open";
    KavriButton* adjust = pane->actionBar()->adjustButton();
    ASSERT_TRUE(adjust->isVisible() && adjust->isEnabled());

    ui::click(adjust);
    ASSERT_TRUE(review->cutAdjustment().isAdjustingCut()) << "one click does what it names";
    EXPECT_FALSE(pane->popover());
    ui::pressKey(Qt::Key_Right, Qt::ShiftModifier);
    ui::pressKey(Qt::Key_Return); // Done
    EXPECT_FALSE(review->cutAdjustment().isAdjustingCut());
    undoAllThenRedoAll(opening);
}

// Outside an adjustment the word menu's Cut and Delete make any selection the
// user's own cut, machine-cut words too.
TEST_F(UndoInShell, OutsideAnAdjustmentCutAndDeleteMakeMachineCutWordsTheUsersOwn)
{
    const ReviewPicture opening = picture();
    ASSERT_EQ(spoken("eight").cutReason, CutReason::filler);

    const QPoint eight = pane->view()->wordRect(spoken("eight").id)->center().toPoint();
    ui::click(pane->view()->viewport(), eight, {}, Qt::RightButton);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->actions().size(), 2);
    QAction* cut = menu->actions()[0];
    ASSERT_EQ(cut->text(), s("Cut"));
    EXPECT_TRUE(cut->isEnabled()) << "Cut has no rule that disables it";
    EXPECT_TRUE(menu->actions()[1]->isEnabled()) << "Restore, on a cut word";
    ui::click(menu, menu->actionGeometry(cut).center());
    ui::showActive(frame.get());
    EXPECT_EQ(spoken("eight").cutReason, CutReason::manual);
    EXPECT_EQ(menus->undoAction()->text(), s("Undo Cut"));
    undoKey();
    ASSERT_EQ(spoken("eight").cutReason, CutReason::filler);

    // A selection of machine-cut words alone, cut with Delete.
    clickWord("eight");
    ASSERT_EQ(review->selection().selection(), QSet<QUuid>{spoken("eight").id});
    ui::pressKey(Qt::Key_Delete);
    EXPECT_EQ(spoken("eight").cutReason, CutReason::manual);
    undoAllThenRedoAll(opening);
}

TEST_F(UndoInShell, DuringAnAdjustmentWordsOutsideItAreNotActedOnAndNoCutChangesItsReason)
{
    const ReviewPicture opening = picture();
    adjustAndMove(nullptr, "eight"); // the machine's filler cut
    const ReviewPicture adjusted = picture();
    const QSet<QUuid> selected = review->selection().selection();

    // The word menu of a word the adjustment keeps out offers nothing.
    const QPoint six = pane->view()->wordRect(spoken("six").id)->center().toPoint();
    ui::click(pane->view()->viewport(), six, {}, Qt::RightButton);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_TRUE(menu);
    for (QAction* item : menu->actions()) EXPECT_FALSE(item->isEnabled()) << item->text().toStdString();
    ui::pressKey(Qt::Key_Escape);
    ui::showActive(frame.get());

    // A click there is ignored, and Delete cuts nothing the user did not point at.
    clickWord("six");
    EXPECT_EQ(review->selection().selection(), selected);
    ui::pressKey(Qt::Key_Delete);
    EXPECT_EQ(spoken("eight").cutReason, CutReason::filler);
    EXPECT_FALSE(spoken("six").cutReason);
    EXPECT_TRUE(same(picture(), adjusted));
    EXPECT_TRUE(review->cutAdjustment().isAdjustingCut());

    ui::pressKey(Qt::Key_Return); // Done
    undoAllThenRedoAll(opening);
}

// The end of "two" moved and Done; then its start moved past where its end
// was, in an adjustment a reorder ended with no step. Ctrl+Z through the
// reorder and the Adjust takes back the end alone: the later move of the
// start stays, yielding while the word cannot hold it (it replaced the
// stored start). Ctrl+Shift+Z gives back what was there before, exactly.
TEST_F(StoredEditsUndoInShell, UndoingAnAdjustKeepsTheEdgesOfItsStartAndRedoGivesBackWhatItUndid)
{
    const ReviewPicture opening = picture();
    ASSERT_NEAR(spoken("two").localStart, 0.95, 1e-9) << "the stored start";
    adjustAndMove(nullptr, "three"); // the end of "two", 10 frames later
    ui::pressKey(Qt::Key_Return);    // Done
    ASSERT_FALSE(review->cutAdjustment().isAdjustingCut());
    ASSERT_EQ(menus->undoAction()->text(), s("Undo Adjust"));
    const double end = spoken("two").localEnd;
    ASSERT_GT(end, 1.7);

    adjustAndMove(nullptr, "one"); // the start of "two"
    ui::pressKey(Qt::Key_Right, Qt::ShiftModifier);
    ASSERT_GT(spoken("two").localStart, 1.4) << "past the end the machine gave it";
    dragFirstClipOntoSecond();
    ASSERT_FALSE(review->cutAdjustment().isAdjustingCut());
    undoKey();
    ASSERT_EQ(menus->undoAction()->text(), s("Undo Adjust"));
    const ReviewPicture beforeUndo = picture();

    const double movedStart = spoken("two").localStart;
    undoKey();
    EXPECT_NEAR(spoken("two").localEnd, 1.4, 1e-9);
    EXPECT_EQ(review->document().boundaryOverride(s("A"), 1, BoundaryEdge::in), movedStart) << "kept, yielding";
    EXPECT_FALSE(review->document().boundaryOverride(s("A"), 1, BoundaryEdge::out));
    const auto machine = review->document().machineBounds(spoken("two").id);
    ASSERT_TRUE(machine);
    EXPECT_EQ(spoken("two").localStart, machine->lower) << "where the machine put it";
    const ReviewPicture undone = picture();
    redoKey();
    EXPECT_TRUE(same(picture(), beforeUndo));
    EXPECT_NEAR(spoken("two").localEnd, end, 1e-9);
    EXPECT_NEAR(spoken("two").localStart, movedStart, 1e-9);
    undoKey();
    EXPECT_TRUE(same(picture(), undone));
}

// An adjustment begun and nothing moved, then the legend's Restore All of
// the user's cuts, the cut between words with them: Edit > Undo takes the
// Restore All back, alone, and there is no Adjust beneath it.
TEST_F(StoredEditsUndoInShell, RestoreAllDuringAnAdjustmentThatMovedNothingIsOneStep)
{
    const ReviewPicture opening = picture();
    ASSERT_EQ(review->wordlessCuts().wordlessTokens().size(), 1) << "the stored cut between words";
    clickWord("two");
    ui::click(pane->actionBar()->adjustButton());
    ASSERT_TRUE(review->cutAdjustment().isAdjustingCut());

    ASSERT_NO_FATAL_FAILURE(chooseFromLegend(CutReason::manual, "Restore all"));
    EXPECT_FALSE(review->cutAdjustment().isAdjustingCut());
    EXPECT_TRUE(review->wordlessCuts().wordlessTokens().isEmpty());
    EXPECT_FALSE(spoken("three").cutReason);
    const ReviewPicture restored = picture();

    EXPECT_EQ(chooseFromEditMenu(menus->undoAction()), s("Undo Restore All"));
    EXPECT_TRUE(same(picture(), opening)) << "one Undo took the Restore All back";
    EXPECT_FALSE(menus->undoAction()->isEnabled())
        << "nothing beneath it, but " << menus->undoAction()->text().toStdString();
    redoKey();
    EXPECT_TRUE(same(picture(), restored));
}

namespace {

// The same review with room between the words of clip A: one 0.3-0.6, two
// 1.1-1.4, three 1.9-2.2, four 2.7-3.0, five 3.5-3.8.
class RoomBetweenWordsInShell : public UndoInShell {
protected:
    Project makeProject() override
    {
        Project p = UndoInShell::makeProject();
        const QString path = app->accountRoot().workspace.artifactPath(s("c1_transcript.json"), p.id);
        QJsonObject document = QJsonDocument::fromJson(readFile(path)).object();
        QJsonArray clips = document.value(s("clips")).toArray();
        QJsonObject a = clips[0].toObject();
        QJsonArray words = a.value(s("words")).toArray();
        for (qsizetype i = 0; i < words.size(); ++i) {
            QJsonObject w = words[i].toObject();
            w.insert(s("start"), 0.3 + 0.8 * double(i));
            w.insert(s("end"), 0.6 + 0.8 * double(i));
            words[i] = w;
        }
        a.insert(s("words"), words);
        clips[0] = a;
        document.insert(s("clips"), clips);
        writeFile(path, QJsonDocument(document).toJson());
        return p;
    }

    // A click on the word or token with this id, with these keys held.
    void clickID(const QUuid& id, Qt::KeyboardModifiers modifiers = {})
    {
        const std::optional<QRectF> rect = pane->view()->wordRect(id);
        ASSERT_TRUE(rect);
        ui::click(pane->view()->viewport(), rect->center().toPoint(), modifiers);
    }

    // The one cut between words of the review, if there is one.
    std::optional<QUuid> token() const
    {
        const auto tokens = review->wordlessCuts().wordlessTokens();
        if (tokens.isEmpty()) return std::nullopt;
        return tokens.cbegin().key();
    }

    // An adjustment of the selected cut, one of its ends moved a frame.
    void adjustSelectedCut()
    {
        KavriButton* adjust = pane->actionBar()->adjustButton();
        ASSERT_TRUE(adjust->isVisible() && adjust->isEnabled()) << adjust->toolTip().toStdString();
        ASSERT_EQ(adjust->text(), s("Adjust cut"));
        ui::click(adjust);
        ASSERT_TRUE(review->cutAdjustment().isAdjustingCut());
        const auto before = review->wordlessCuts().wordlessTokens();
        ui::pressKey(Qt::Key_Right);
        ASSERT_NE(review->wordlessCuts().wordlessTokens(), before) << "the cut moved";
    }
};

class EditMenuNames;

// A kind of step, made as a person makes it in the window, after what it
// needs first when it needs anything.
struct NamedStep {
    const char* name;
    void (*prepare)(EditMenuNames&);
    void (*make)(EditMenuNames&);

    friend void PrintTo(const NamedStep& step, std::ostream* os) { *os << step.name; }
};

// Once a menu that runs a loop of its own shows (the timeline's block
// menu), clicks its item `title`, which ends the loop; a menu without it
// is closed.
class ChooseWhenAMenuShows : public QObject {
public:
    explicit ChooseWhenAMenuShows(QString title) : m_title(std::move(title)) { qApp->installEventFilter(this); }
    ~ChooseWhenAMenuShows() override { qApp->removeEventFilter(this); }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* menu = qobject_cast<QMenu*>(watched);
        if (!menu || event->type() != QEvent::Show) return false;
        QTimer::singleShot(0, menu, [this, menu] {
            for (QAction* a : menu->actions()) {
                offered << a->text();
                if (a->text() == m_title && a->isEnabled() && !chosen) {
                    chosen = true;
                    ui::click(menu, menu->actionGeometry(a).center());
                }
            }
            if (!chosen) menu->close();
        });
        return false;
    }

    bool chosen = false;
    QStringList offered;

private:
    QString m_title;
};

class EditMenuNames : public UndoInShell, public testing::WithParamInterface<NamedStep> {
public:
    static std::vector<NamedStep> steps()
    {
        return {
            {"Cut", nullptr, [](EditMenuNames& t) { t.cutWithDelete("two"); }},
            {"Restore", nullptr,
             [](EditMenuNames& t) { t.pressBarButton("eight", &transcript::SelectionActionBar::restoreButton); }},
            {"Restore All", nullptr, [](EditMenuNames& t) { t.chooseFromLegend(CutReason::filler, "Restore all"); }},
            {"Cut All Again", [](EditMenuNames& t) { t.chooseFromLegend(CutReason::filler, "Restore all"); },
             [](EditMenuNames& t) { t.chooseFromLegend(CutReason::filler, "Cut all"); }},
            {"Reorder Clips", nullptr, [](EditMenuNames& t) { t.dragFirstClipOntoSecond(); }},
            {"Adjust", nullptr, [](EditMenuNames& t) { t.adjustTwo(); }},
            {"Reset to Kavri's Cut", [](EditMenuNames& t) { t.adjustTwo(); },
             [](EditMenuNames& t) { t.chooseFromBlockMenu("two", s("Reset to Kavri's cut")); }},
            {"Cut Sound", nullptr,
             [](EditMenuNames& t) { t.pressBarButton("four", &transcript::SelectionActionBar::cutAfterButton); }},
            {"Restore Sound",
             [](EditMenuNames& t) { t.pressBarButton("four", &transcript::SelectionActionBar::cutAfterButton); },
             [](EditMenuNames& t) { t.pressBarButton("[user cut]", &transcript::SelectionActionBar::restoreButton); }},
            {"Accept Suggestion", [](EditMenuNames& t) { t.suggestTwoAndThree(); },
             [](EditMenuNames& t) { t.pressCardButton(&transcript::SuggestionPopover::acceptButton); }},
            {"Reject Suggestion", [](EditMenuNames& t) { t.suggestTwoAndThree(); },
             [](EditMenuNames& t) { t.pressCardButton(&transcript::SuggestionPopover::rejectButton); }},
        };
    }

protected:
    // What the steps change, the verdicts on suggestions included.
    struct Seen {
        ReviewPicture picture;
        std::vector<QString> openSuggestions;
    };

    Seen seen() const
    {
        std::vector<QString> open;
        for (const auto& suggestion : review->suggestions().openSuggestions()) open.push_back(suggestion.id);
        return {picture(), open};
    }

    testing::AssertionResult looksAs(const Seen& x) const
    {
        if (seen().openSuggestions != x.openSuggestions) return testing::AssertionFailure() << "other open suggestions";
        return same(picture(), x.picture);
    }

    void cutWithDelete(const char* word)
    {
        clickWord(word);
        ui::pressKey(Qt::Key_Delete);
    }

    // `word` clicked, then a button of the selection bar.
    void pressBarButton(const char* word, KavriButton* (transcript::SelectionActionBar::*button)() const)
    {
        clickWord(word);
        KavriButton* b = (pane->actionBar()->*button)();
        ASSERT_TRUE(b->isVisible() && b->isEnabled()) << b->text().toStdString() << ": " << b->toolTip().toStdString();
        ui::click(b);
    }

    // The card of the suggestion over "two" opened, then its button.
    void pressCardButton(KavriButton* (transcript::SuggestionPopover::*button)() const)
    {
        openTheCardOfTwo();
        ASSERT_TRUE(pane->popover()) << "the card is open";
        ui::click((pane->popover()->*button)());
    }

    // An edge of the kept stretch around "two" moved, and Done.
    void adjustTwo()
    {
        ASSERT_NO_FATAL_FAILURE(adjustAndMove(nullptr, "two"));
        ui::pressKey(Qt::Key_Return);
        ASSERT_FALSE(review->cutAdjustment().isAdjustingCut());
    }

    // A right click on the timeline's block under `word`, then its menu's `item`.
    void chooseFromBlockMenu(const char* word, const QString& item)
    {
        auto* strip = screen->findChild<TimelineStrip*>();
        ASSERT_TRUE(strip);
        const TranscriptWord w = spoken(word);
        const double x = strip->viewX(strip->timelineToDisplay((w.start + w.end) / 2));
        const QPoint at(int(std::lround(x)), int(strip->laneRect(TimelineStrip::Lane::clips).center().y()));
        ChooseWhenAMenuShows choose(item);
        ui::click(strip->laneView()->viewport(), at, {}, Qt::RightButton);
        ui::showActive(frame.get());
        ASSERT_TRUE(choose.chosen) << "the menu offered " << choose.offered.join(s(", ")).toStdString();
    }
};

} // namespace

// A cut between words selected, alone or with the words after it, and then
// taken away by an edit: the selection bar says what is left of the
// selection, or goes. An edit that moves the cut and puts it back leaves it
// selected.
TEST_F(RoomBetweenWordsInShell, AfterAnEditTheSelectionBarSaysWhatIsLeftOfTheSelection)
{
    using Step = std::function<void()>;
    const Step nothing = [] {};
    const Step restore = [&] { ui::click(pane->actionBar()->restoreButton()); };
    const QUuid two = spoken("two").id, three = spoken("three").id;
    struct Row {
        const char* name;
        Step prepare;      // before the selection
        bool throughThree; // the cut alone, or from it through "three"
        Step act;
        // What stays selected.
        bool cutSelected;
        QSet<QUuid> wordsSelected;
    };
    const Row rows[] = {
        {"Restore", nothing, false, restore, false, {}},
        {"Restore of the cut and the words after it", nothing, true, restore, false, {two, three}},
        {"Undo of its Cut Sound", nothing, false, [&] { undoKey(); }, false, {}},
        {"Redo of its Restore Sound",
         [&] {
             clickID(*token());
             restore();
             undoKey();
         },
         false,
         [&] { redoKey(); },
         false,
         {}},
        {"Restore All", nothing, true, [&] { restoreAllOfTheUsersCuts(); }, false, {two, three}},
        {"an adjustment of it cancelled",
         nothing,
         false,
         [&] {
             adjustSelectedCut();
             ui::pressKey(Qt::Key_Escape);
         },
         true,
         {}},
        {"an adjustment of it undone",
         nothing,
         false,
         [&] {
             adjustSelectedCut();
             ui::pressKey(Qt::Key_Return);
             undoKey();
         },
         true,
         {}},
        {"a clip reorder", nothing, true, [&] { dragFirstClipOntoSecond(); }, false, {}},
        {"Undo of a clip reorder", [&] { dragFirstClipOntoSecond(); }, false, [&] { undoKey(); }, false, {}},
        {"a reopen of the review", nothing, false, [&] { openReview(); }, false, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // "three" cut, and a new cut in the room after "one", as a person makes them.
        if (!spoken("three").cutReason) {
            clickWord("three");
            ui::pressKey(Qt::Key_Delete);
        }
        if (token()) {
            clickID(*token());
            restore();
        }
        clickWord("one");
        ui::click(pane->actionBar()->cutAfterButton());
        ASSERT_TRUE(token()) << pane->actionBar()->cutAfterButton()->toolTip().toStdString();
        const QUuid cut = *token();
        ASSERT_EQ(menus->undoAction()->text(), s("Undo Cut Sound"));
        row.prepare();
        ASSERT_TRUE(review->document().transcript().find(cut));
        clickID(cut);
        if (row.throughThree) clickID(three, Qt::ShiftModifier);
        ASSERT_EQ(review->selection().selection().size(), row.throughThree ? 3 : 1);

        row.act();
        ui::settle();
        QSet<QUuid> left = row.wordsSelected;
        if (row.cutSelected) left.insert(cut);
        EXPECT_EQ(review->selection().selection(), left);
        transcript::SelectionActionBar* bar = pane->actionBar();
        EXPECT_EQ(bar->isVisible(), !left.isEmpty());
        if (!left.isEmpty()) {
            EXPECT_EQ(bar->countLabel()->text(), transcript::ActionBarText::count(left.size()));
            EXPECT_TRUE(bar->cutButton()->isEnabled() || bar->restoreButton()->isEnabled()) << "a button acts on it";
        }
    }
}

// Every kind of step the review has, then Edit > Undo and Edit > Redo from
// the menu bar, twice over: each item reads as the step it then takes back
// or gives back, and does just that.
TEST_P(EditMenuNames, UndoAndRedoReadAsTheStepTheyThenTakeBackAndGiveBack)
{
    const NamedStep& step = GetParam();
    if (step.prepare) {
        ASSERT_NO_FATAL_FAILURE(step.prepare(*this));
    }
    const Seen before = seen();
    ASSERT_NO_FATAL_FAILURE(step.make(*this));
    const Seen after = seen();
    ASSERT_FALSE(looksAs(before)) << "the step changed nothing";

    const QString name = QString::fromUtf8(step.name);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(chooseFromEditMenu(menus->undoAction()), s("Undo ") + name);
        EXPECT_TRUE(looksAs(before)) << "Undo took back the step";
        EXPECT_EQ(chooseFromEditMenu(menus->redoAction()), s("Redo ") + name);
        EXPECT_TRUE(looksAs(after)) << "Redo gave the step back";
    }
}

INSTANTIATE_TEST_SUITE_P(EveryKindOfStep, EditMenuNames, testing::ValuesIn(EditMenuNames::steps()),
                         [](const testing::TestParamInfo<NamedStep>& info) {
                             std::string out;
                             for (const char* c = info.param.name; *c; ++c)
                                 if (std::isalnum(static_cast<unsigned char>(*c))) out += *c;
                             return out;
                         });

namespace {

// The window as a laptop shows it, 1280 × 800 with its menu bar, under
// three notices: two cloud notices and a running render (the review shows
// its render itself, so there a profile error is the third).
class ThreeNoticesAtLaptopSize : public UndoInShell {
protected:
    void host() override
    {
        UndoInShell::host();
        // The application's window has a minimum of its own: its layout
        // cannot grow it past the screen.
        frame->setMinimumSize(shell::MainWindow::kMinimumSize);
        frame->resize(1280, 800);
        ui::settle();
    }

    void threeNotices()
    {
        noticesArrive();
        if (app->reviewedProject())
            app->setProfileError(s("The profiles couldn\u2019t be loaded."));
        else
            app->setRenderState(app::RenderState::working(0.3));
        ui::settle();
        ASSERT_EQ(window->notices()->notices().size(), 3);
    }
};

// The nearest scroll area whose content holds `w`, and that content.
std::pair<QAbstractScrollArea*, QWidget*> scrolledIn(QWidget* w, QWidget* top)
{
    for (QWidget* a = w; a && a != top; a = a->parentWidget()) {
        QWidget* viewport = a->parentWidget();
        auto* area = viewport ? qobject_cast<QAbstractScrollArea*>(viewport->parentWidget()) : nullptr;
        if (area && area->viewport() == viewport) return {area, a};
    }
    return {nullptr, nullptr};
}

// What of `top` cannot be read whole: a control (a widget with no widget
// in it) below its least height or covered, a label whose text needs more
// room than it has, a widget outside its window or outside what its scroll
// area can bring into view.
QStringList notWhole(QWidget* top)
{
    QStringList faults;
    QList<QWidget*> all = top->findChildren<QWidget*>();
    all.prepend(top);
    for (QWidget* w : all) {
        if (!w->isVisible() || w->window() != top) continue;
        const QString name = QString::fromLatin1(w->metaObject()->className()) + QLatin1Char(' ') + w->objectName();
        const QList<QWidget*> inside = w->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
        const bool control = std::none_of(inside.begin(), inside.end(), [](QWidget* c) { return c->isVisible(); });
        if (control) {
            const int least = w->minimumHeight() > 0 ? w->minimumHeight() : w->minimumSizeHint().height();
            if (w->sizePolicy().verticalPolicy() != QSizePolicy::Ignored && w->height() < least)
                faults << QStringLiteral("%1 is %2 px high, below its %3").arg(name).arg(w->height()).arg(least);
            // All of it shows but what a scroll area holds out of view.
            QRegion shown(w->rect());
            for (QWidget* a = w->parentWidget(); a && a != top; a = a->parentWidget())
                if (auto* area = qobject_cast<QAbstractScrollArea*>(a->parentWidget()); area && area->viewport() == a)
                    shown &= QRect(w->mapFrom(a, QPoint()), a->size());
            if (w->visibleRegion() != shown) faults << QStringLiteral("%1 is covered or clipped").arg(name);
        }

        if (auto* label = qobject_cast<QLabel*>(w); label && !label->text().isEmpty()
                                                    && label->textFormat() != Qt::RichText
                                                    && !Qt::mightBeRichText(label->text())) {
            const QRect room =
                label->contentsRect().adjusted(label->margin(), label->margin(), -label->margin(), -label->margin());
            const int flags = int(label->alignment()) | (label->wordWrap() ? int(Qt::TextWordWrap) : 0);
            const QRectF needs =
                QFontMetricsF(label->font()).boundingRect(QRectF(0, 0, room.width(), 1 << 20), flags, label->text());
            if (needs.height() > room.height() || needs.width() > room.width())
                faults << QStringLiteral("the text of %1 (%2) needs %3 × %4 px and has %5 × %6")
                              .arg(name, label->text().left(40))
                              .arg(needs.width(), 0, 'f', 1)
                              .arg(needs.height(), 0, 'f', 1)
                              .arg(room.width())
                              .arg(room.height());
        }

        // Wholly inside what its window or its scroll area shows, or can
        // show once scrolled.
        const auto [area, content] = scrolledIn(w, top);
        QWidget* frame = content ? content : top;
        const QRect placed(w->mapTo(frame, QPoint()), w->size());
        if (!frame->rect().contains(placed))
            faults << QStringLiteral("%1 lies outside %2")
                          .arg(name, QString::fromLatin1(frame->metaObject()->className()));
        if (area) {
            const QSize shown = area->viewport()->size();
            const bool reaches = content->height() <= shown.height() + area->verticalScrollBar()->maximum()
                                 && content->width() <= shown.width() + area->horizontalScrollBar()->maximum();
            if (!reaches) faults << QStringLiteral("%1: its scroll area cannot bring all of it into view").arg(name);
        }
    }
    return faults;
}

} // namespace

// No screen goes below its controls' heights under the notice column: what
// does not fit scrolls, each in its tallest state, and the sheets and
// settings, in windows of their own, read whole beside it.
TEST_F(ThreeNoticesAtLaptopSize, EveryScreenReadsWholeUnderThreeNotices)
{
    const ui::HeldAnimationClock clock;
    const WidgetWarnings warnings;
    const auto styles = [&] { return qobject_cast<styles::YourStyleView*>(window->section()); };
    const auto projects = [&] { return qobject_cast<library::ProjectsView*>(window->section()); };
    QPointer<QWidget> settings;
    const struct {
        const char* what;
        // Brings the screen to its state; answers the windows to read.
        std::function<QList<QWidget*>()> show;
        const char* shot; // of the main window, if any
    } rows[] = {
        {"a profile's YouTube field with the error of a wrong link",
         [&]() -> QList<QWidget*> {
             app->setRenderState(app::RenderState::working(0.3));
             EXPECT_NO_FATAL_FAILURE(openYouTubeField());
             EXPECT_EQ(window->notices()->notices().size(), 3);
             ui::typeText(s("https://example.com/not-a-video"));
             ui::pressKey(Qt::Key_Return);
             auto* error = styles()->dropTarget()->findChild<QLabel*>(s("youtubeError"));
             EXPECT_TRUE(error && error->isVisible());
             return {frame.get()};
         },
         "notices_youtube_error"},
        {"the new-project sheet with a long description",
         [&]() -> QList<QWidget*> {
             showSection(app::AppSection::projects);
             threeNotices();
             ui::click(projects()->newProjectCard());
             QDialog* sheet = projects()->newProjectSheet();
             EXPECT_TRUE(sheet && sheet->isVisible());
             if (!sheet) return {frame.get()};
             ui::typeText(s("Studio talk"));
             ui::click(sheet->findChild<QPlainTextEdit*>(s("descriptionField")));
             ui::typeText(
                 QString(s("A longer talk about the studio, the lights and the sound of the room. ")).repeated(6));
             return {frame.get(), sheet};
         },
         "notices_projects"},
        {"settings, each pane",
         [&]() -> QList<QWidget*> {
             showSection(app::AppSection::projects);
             threeNotices();
             shell::ScreenFactories factories = shell::ScreenFactories::standIns();
             installScreens(factories);
             settings = factories.settings(context(), frame.get());
             settings->setWindowFlag(Qt::Window);
             settings->setAttribute(Qt::WA_DeleteOnClose);
             settings->show();
             ui::settle();
             return {frame.get(), settings.data()};
         },
         nullptr},
        {"the review with the adjust bar",
         [&]() -> QList<QWidget*> {
             EXPECT_NO_FATAL_FAILURE(openReview());
             threeNotices();
             clickWord("two");
             KavriButton* adjust = pane->actionBar()->adjustButton();
             EXPECT_TRUE(adjust->isVisible() && adjust->isEnabled());
             ui::click(adjust);
             EXPECT_TRUE(review->cutAdjustment().isAdjustingCut());
             EXPECT_NO_FATAL_FAILURE(settleTimeline(*screen));
             return {frame.get()};
         },
         "notices_review_adjust"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const QList<QWidget*> windows = row.show();
        for (QWidget* top : windows) {
            SCOPED_TRACE(top->objectName().toStdString());
            // Each pane of a window with tabs, in turn.
            auto* tabs = top == frame.get() ? nullptr : top->findChild<QTabWidget*>();
            for (int i = 0; tabs && i < tabs->count(); ++i) {
                tabs->setCurrentIndex(i);
                ui::settle();
                EXPECT_EQ(notWhole(top), QStringList()) << "pane " << i;
            }
            if (!tabs) {
                EXPECT_EQ(notWhole(top), QStringList());
            }
        }
        if (row.shot) {
            const QImage grab = frame->grab().toImage();
            ASSERT_EQ(grab.size(), QSize(1280, 800));
            EXPECT_TRUE(matchesReference(grab, s("ui/wiring/references/") + s(row.shot) + s(".png")));
        }
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QDialog*>(w); dialog && dialog->isVisible()) dialog->reject();
        if (settings) settings->close();
        ui::settle();
        ui::showActive(frame.get());
    }
    EXPECT_EQ(warnings.list(), QStringList());
}

namespace {

// The window at a laptop's size and at the least a 1024 × 700 screen
// leaves it, with no notice and with three.
class FocusInViewInShell : public ThreeNoticesAtLaptopSize {
protected:
    void place(QSize size)
    {
        frame->setMinimumSize(shell::MainWindow::placement(QRect(QPoint(), size), QMargins()).minimum);
        frame->resize(size);
        ui::settle();
        ASSERT_EQ(frame->size(), size);
    }

    void noNotices()
    {
        app->setPauseAlert(std::nullopt);
        app->setMinutesAlert(std::nullopt);
        app->setProfileError(std::nullopt);
        app->setRenderState(app::RenderState::idle());
        ui::settle();
        ASSERT_TRUE(window->notices()->notices().isEmpty());
    }

    QScrollArea* page() const { return window->findChild<QScrollArea*>(s("sectionScroll")); }

    // The page moved as its scroll bar is dragged: to its start or its end.
    void scrollPage(bool toEnd)
    {
        QScrollBar* bar = page()->verticalScrollBar();
        bar->setValue(toEnd ? bar->maximum() : 0);
        ui::settle();
    }

    TimelineStrip* strip() const { return screen->findChild<TimelineStrip*>(); }

    // The review opened anew, nothing selected, its timeline painted.
    void reopen()
    {
        app->closeReview();
        ui::settle();
        ASSERT_NO_FATAL_FAILURE(openReview());
        ASSERT_NO_FATAL_FAILURE(settleTimeline(*screen));
    }

    // A click on `word`, then on the selection bar's Adjust.
    void adjust(const char* word, const char* label)
    {
        clickWord(word);
        KavriButton* button = pane->actionBar()->adjustButton();
        ASSERT_TRUE(button->isVisible() && button->isEnabled());
        ASSERT_EQ(button->text(), s(label));
        ui::click(button);
        ASSERT_TRUE(review->cutAdjustment().isAdjustingCut());
    }

    // Where the active edge of the adjustment lies on the lanes, as the
    // model places it.
    QRect activeEdge() const
    {
        const ReviewCutAdjustment& a = review->cutAdjustment();
        const std::optional<double> t = a.adjustTime(a.adjustSession()->active);
        const double x = strip()->viewX(strip()->timelineToDisplay(*t));
        const QRectF stack = strip()->stackRect();
        return QRectF(x - 1, stack.top(), 2, stack.height()).toAlignedRect();
    }
};

// What of `w` the window shows: its rectangle cut by every widget it lies in.
QRect seenOf(const QWidget* w)
{
    QRect seen = w->rect();
    for (const QWidget* a = w->parentWidget(); a; a = a->parentWidget()) {
        seen &= QRect(w->mapFrom(a, QPoint()), a->size());
        if (a->isWindow()) break;
    }
    return seen;
}

// `w` shows whole where the scroll areas it lies in have room for it, and
// fills the view of the one that has not.
testing::AssertionResult inView(const QWidget* w)
{
    QSize room(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    for (const QWidget* a = w->parentWidget(); a && !a->isWindow(); a = a->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(a->parentWidget()); area && area->viewport() == a)
            room = room.boundedTo(a->size());
    const QRect seen = seenOf(w);
    const QSize wanted = w->size().boundedTo(room);
    if (seen.width() >= wanted.width() && seen.height() >= wanted.height()) return testing::AssertionSuccess();
    return testing::AssertionFailure() << w->metaObject()->className() << " " << w->objectName().toStdString() << ": "
                                       << seen.width() << " × " << seen.height() << " px of " << w->width() << " × "
                                       << w->height() << " show";
}

} // namespace

// Every control a screen gives the keys to by code, inside a page the notice
// column makes scroll, comes into view, and an edge the keys move on the
// timeline stays in view: at a laptop's size and at the least a 1024 × 700
// screen leaves, with no notice and with three.
TEST_F(FocusInViewInShell, WhatAScreenGivesTheKeysToIsInView)
{
    const auto styles = [&] { return qobject_cast<styles::YourStyleView*>(window->section()); };
    const auto projects = [&] { return qobject_cast<library::ProjectsView*>(window->section()); };
    const auto adjustShown = [&]() -> QWidget* {
        EXPECT_NO_FATAL_FAILURE(settleTimeline(*screen));
        EXPECT_TRUE(inView(strip()->adjustBar())) << "the edges' times";
        EXPECT_TRUE(seenOf(strip()->laneView()->viewport()).contains(activeEdge())) << "the edge the keys move";
        return strip();
    };
    const struct {
        const char* what;
        // Brings the screen to the moment before, answers what gets the keys.
        std::function<QWidget*()> act;
    } rows[] = {
        {"the timeline, for Adjust segment",
         [&]() -> QWidget* {
             EXPECT_NO_FATAL_FAILURE(reopen());
             EXPECT_NO_FATAL_FAILURE(adjust("two", "Adjust segment"));
             return adjustShown();
         }},
        {"the timeline, for Adjust cut",
         [&]() -> QWidget* {
             EXPECT_NO_FATAL_FAILURE(reopen());
             EXPECT_NO_FATAL_FAILURE(adjust("eight", "Adjust cut"));
             return adjustShown();
         }},
        {"the timeline, an edge moved by keys with the page and the lanes scrolled off it",
         [&]() -> QWidget* {
             EXPECT_NO_FATAL_FAILURE(reopen());
             EXPECT_NO_FATAL_FAILURE(adjust("eight", "Adjust cut"));
             scrollPage(false);
             QScrollBar* lanes = strip()->laneView()->horizontalScrollBar();
             EXPECT_GT(lanes->maximum(), 0) << "the adjustment zoomed in";
             // The end of the lanes farther from the edge.
             const auto edgeShows = [&] { return strip()->laneView()->viewport()->rect().contains(activeEdge()); };
             lanes->setValue(0);
             if (edgeShows()) lanes->setValue(lanes->maximum());
             ui::settle();
             EXPECT_FALSE(edgeShows());
             for (int i = 0; i < 3; ++i) ui::pressKey(Qt::Key_Right, Qt::ShiftModifier);
             return adjustShown();
         }},
        {"the find field, for Ctrl+F",
         [&]() -> QWidget* {
             EXPECT_NO_FATAL_FAILURE(reopen());
             clickWord("two");
             scrollPage(true);
             ui::pressKey(Qt::Key_F, Qt::ControlModifier);
             return pane->findChild<QLineEdit*>();
         }},
        {"the transcript, as the find bar closes",
         [&]() -> QWidget* {
             EXPECT_NO_FATAL_FAILURE(reopen());
             clickWord("two");
             ui::pressKey(Qt::Key_F, Qt::ControlModifier);
             ui::typeText(s("seven"));
             scrollPage(true);
             ui::pressKey(Qt::Key_Escape);
             return pane->view();
         }},
        {"the transcript, as Done ends an adjustment",
         [&]() -> QWidget* {
             EXPECT_NO_FATAL_FAILURE(reopen());
             EXPECT_NO_FATAL_FAILURE(adjust("two", "Adjust segment"));
             ui::pressKey(Qt::Key_Right, Qt::ShiftModifier);
             scrollPage(true);
             ui::pressKey(Qt::Key_Return);
             EXPECT_FALSE(review->cutAdjustment().isAdjustingCut());
             return pane->view();
         }},
        {"a suggestion's card",
         [&]() -> QWidget* {
             EXPECT_NO_FATAL_FAILURE(reopen());
             openTheSuggestionsCard();
             EXPECT_TRUE(pane->popover());
             return pane->popover();
         }},
        {"the next clip's chip, for Right",
         [&]() -> QWidget* {
             EXPECT_NO_FATAL_FAILURE(reopen());
             const QList<ClipChipView*> chips = screen->findChild<LegendBar*>()->clipChips();
             EXPECT_EQ(chips.size(), 2);
             clickWord("two");
             EXPECT_TRUE(tabTo(chips.value(0)));
             scrollPage(true);
             ui::pressKey(Qt::Key_Right);
             return chips.value(1);
         }},
        {"a new profile's name",
         [&]() -> QWidget* {
             for (const CreatorProfile& p : app->styles().local().profiles()) app->styles().local().remove(p.id);
             app->styles().reloadLocalProfiles();
             showSection(app::AppSection::yourStyle);
             scrollPage(false);
             ui::click(styles()->newProfileButton());
             return styles()->nameEdit();
         }},
        {"a profile's YouTube link",
         [&]() -> QWidget* {
             showSection(app::AppSection::yourStyle);
             const CreatorProfile profile = app->styles().local().create(s("Ada"));
             app->styles().reloadLocalProfiles();
             app->select(profile.id);
             ui::settle();
             scrollPage(false);
             ui::click(styles()->dropTarget()->addFromYouTubeButton());
             return styles()->dropTarget()->linkEdit();
         }},
        {"a project's new name, its card half below the list",
         [&]() -> QWidget* {
             showSection(app::AppSection::projects);
             library::ProjectCard* last = nullptr;
             // The last card of the grid, scrolled to show its top edge only.
             QScrollBar* bar = projects()->verticalScrollBar();
             bar->setValue(bar->maximum());
             ui::settle();
             for (auto* c : projects()->findChildren<library::ProjectCard*>())
                 if (c->isVisible() && (!last || c->y() > last->y())) last = c;
             if (!last) return nullptr;
             const int top = last->mapTo(projects()->viewport(), QPoint()).y();
             bar->setValue(bar->value() + top - projects()->viewport()->height() + 24);
             ui::settle();
             ui::click(last, QPoint(last->width() / 2, 8), {}, Qt::RightButton);
             auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
             EXPECT_TRUE(menu);
             if (!menu) return nullptr;
             QAction* rename = nullptr;
             for (QAction* a : menu->actions())
                 if (a->text() == s("Rename")) rename = a;
             EXPECT_TRUE(rename);
             if (rename) ui::click(menu, menu->actionGeometry(rename).center());
             ui::showActive(frame.get());
             return last->renameField();
         }},
    };
    // Enough projects for the grid to scroll at any of the sizes.
    for (int i = 0; i < 16; ++i) addProject(s("Project %1").arg(i, 2, 10, QLatin1Char('0')));
    for (const QSize size : {QSize(1280, 800), QSize(1024, 700)}) {
        for (const bool notices : {false, true}) {
            SCOPED_TRACE(QStringLiteral("%1 × %2, %3")
                             .arg(size.width())
                             .arg(size.height())
                             .arg(notices ? s("three notices") : s("no notice"))
                             .toStdString());
            ASSERT_NO_FATAL_FAILURE(place(size));
            ASSERT_NO_FATAL_FAILURE(reopen());
            ASSERT_NO_FATAL_FAILURE(notices ? threeNotices() : noNotices());
            for (const auto& row : rows) {
                SCOPED_TRACE(row.what);
                QWidget* control = row.act();
                ui::settle();
                ASSERT_TRUE(control);
                EXPECT_EQ(QApplication::focusWidget(), control) << "the keys go to it";
                EXPECT_TRUE(inView(control));
                // An adjustment the row left open ends.
                if (app->review() && app->review()->cutAdjustment().isAdjustingCut())
                    app->review()->cutAdjustment().cancelAdjust();
                ui::showActive(frame.get());
            }
        }
    }
}
