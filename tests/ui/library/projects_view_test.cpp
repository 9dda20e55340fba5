/*
 * Drives the projects screen and its sheets with clicks and keys, then checks both what the
 * widgets show and what the app model holds. Most tests seed projects, call show, act on cards by
 * id, and read the result from the screen or from app. The projects that seed returns are copies,
 * so a test that changes one must pass the list back through setProjects before the screen can
 * follow. Fades are moved by hand with setCurrentTime instead of being waited for. The sheet and
 * column tests at the end of their groups use plain TEST and need no app model.
 */
#include "app/style_library.h"
#include "library_fixture.h"

#include "support/ui/animations.h"
#include "support/ui/real_input.h"
#include "ui/kit/kavri_button.h"
#include "ui/kit/motion.h"
#include "ui/kit/theme.h"
#include "ui/library/generic_settings_banner.h"
#include "ui/library/new_project_card.h"
#include "ui/library/new_project_flow.h"
#include "ui/library/new_project_sheet.h"
#include "ui/library/project_import_sheet.h"
#include "ui/library/project_status_popover.h"
#include "ui/library/projects_grid.h"

#include <QComboBox>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>

#include <cmath>

using namespace kavri;
using namespace kavri::test;
using kavri::library::ProjectCard;

namespace {

using ProjectsScreen = LibraryFixture;

// Keeps the list's order, so comparing the names checks the order as well as which projects are
// left.
QStringList namesOf(const std::vector<Project>& projects)
{
    QStringList names;
    for (const Project& p : projects) names << p.name;
    return names;
}

// Returns null when no dialog is open as well as when no button has that object name, so the
// dialog must be known to be open before the button's text is read.
QPushButton* dialogButton(QMessageBox* box, const char* name)
{
    return box ? box->findChild<QPushButton*>(s(name)) : nullptr;
}

} // namespace

TEST_F(ProjectsScreen, EmptyStateUntilTheFirstProjectThenTheGrid)
{
    auto& screen = show();
    // isHidden tells whether this widget itself was hidden, whatever its parents do, which
    // isVisible would not.
    EXPECT_FALSE(screen.emptyState()->isHidden());
    EXPECT_TRUE(screen.grid()->isHidden());

    // The project is made after the screen is up, so the switch to the grid must come from the
    // model's change and not from building the screen.
    library::createProject(*app, {s("First"), {}, std::nullopt, {}});
    EXPECT_TRUE(screen.emptyState()->isHidden());
    EXPECT_FALSE(screen.grid()->isHidden());
    EXPECT_TRUE(screen.card(app->projects().front().id));
}

TEST_F(ProjectsScreen, TheBannerShowsUntilAReferenceVideoIsAnalysedAndSwitchesToStyleProfiles)
{
    // A profile alone teaches nothing: every account has one from the start.
    const QUuid profile = app->styles().local().create(s("Default")).id;
    // The profile was written straight to the local store, so the model has to read it again.
    app->styles().reloadLocalProfiles();
    auto& screen = show();
    const auto video = [&](StyleVideoStatus status) {
        StyleVideo v;
        v.id = QUuid::createUuid();
        v.filename = s("reference.mp4");
        v.profileID = profile;
        v.status = status;
        return v;
    };
    // The cases run in turn on one screen, and their order matters: "gone again" proves that the
    // banner comes back only because the case before it hid the banner.
    const struct {
        const char* what;
        std::vector<StyleVideoStatus> videos;
        bool shown;
    } cases[] = {
        {"no videos", {}, true},
        {"none analysed yet",
         {StyleVideoStatus::queued, StyleVideoStatus::analyzing, StyleVideoStatus::paused, StyleVideoStatus::failed},
         true},
        {"one analysed", {StyleVideoStatus::failed, StyleVideoStatus::analyzed}, false},
        {"gone again", {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<StyleVideo> videos;
        for (StyleVideoStatus status : c.videos) videos.push_back(video(status));
        app->setPendingVideos(videos);
        EXPECT_EQ(!screen.banner()->isHidden(), c.shown);
    }

    // The last case leaves the banner showing, which this click on its button relies on.
    ui::click(screen.banner()->teachButton());
    EXPECT_EQ(app->selectedSection(), app::AppSection::yourStyle);
}

TEST_F(ProjectsScreen, StyleNoteNamesTheProfileOrSaysItIsGone)
{
    auto projects = seed({{s("Gone"), ProjectStatus::ready}, {s("None"), ProjectStatus::ready}});
    // A fresh id matches no stored profile. That is a different case from the second project,
    // which has no profile id at all and so is not reported as missing.
    projects[0].profileID = QUuid::createUuid();
    app->setProjects(projects);
    auto& screen = show();
    const auto gone = screen.cardInput(app->projects()[0]);
    EXPECT_EQ(gone.styleNote, s("Profile deleted — generic settings"));
    EXPECT_TRUE(gone.styleIsMissing);
    const auto none = screen.cardInput(app->projects()[1]);
    EXPECT_EQ(none.styleNote, s("No profile"));
    EXPECT_FALSE(none.styleIsMissing);
}

TEST_F(ProjectsScreen, CtrlClicksToggleShiftClicksAddRangesAndAPlainClickOpens)
{
    const auto p = seed({{s("P0"), ProjectStatus::draft},
                         {s("P1"), ProjectStatus::draft},
                         {s("P2"), ProjectStatus::draft},
                         {s("P3"), ProjectStatus::draft},
                         {s("P4"), ProjectStatus::draft},
                         {s("P5"), ProjectStatus::draft}});
    auto& screen = show({1400, 1100});
    // Kept to check that the subtitle returns to this very text once the selection is gone.
    const QString idle = screen.subtitleView()->text();

    click(p[2].id, Qt::ControlModifier);
    EXPECT_EQ(screen.subtitleView()->text(), s("Ctrl-click to add, Shift-click for a range, Esc to clear."));
    EXPECT_EQ(screen.selectionCount()->text(), s("1 selected"));
    EXPECT_EQ(screen.deleteButton()->text(), s("Delete"));
    EXPECT_TRUE(screen.hasFocus());

    // Ranges add up and run from the anchor P2, which stays put: the first click takes P2 to P5,
    // the second adds P0 and P1, six in all. If the second range replaced the first, three would
    // be left.
    click(p[5].id, Qt::ShiftModifier);
    click(p[0].id, Qt::ShiftModifier);
    EXPECT_EQ(screen.selection().selected.size(), 6);
    EXPECT_EQ(screen.selection().anchor, p[2].id);
    EXPECT_EQ(screen.deleteButton()->text(), s("Delete 6"));
    // Ctrl wins over Shift: it toggles.
    click(p[4].id, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_FALSE(screen.selection().contains(p[4].id));
    EXPECT_TRUE(screen.card(p[3].id)->input().isSelected);

    // Five projects are still selected here. A plain click drops them all and opens the clicked
    // draft, whose import sheet appears.
    click(p[3].id);
    EXPECT_TRUE(screen.selection().isEmpty());
    EXPECT_EQ(screen.subtitleView()->text(), idle);
    EXPECT_TRUE(screen.selectionBar()->isHidden());
    ASSERT_TRUE(screen.importSheet());
    EXPECT_EQ(screen.importSheet()->projectID(), p[3].id);
}

TEST_F(ProjectsScreen, TheSelectionBarFadesInWithTheFirstSelectedProjectAndOutWithTheLast)
{
    const auto p = seed({{s("P0"), ProjectStatus::draft}, {s("P1"), ProjectStatus::draft}});
    auto& screen = show();
    ui::AnimationsOn motion;
    QWidget* bar = screen.selectionBar();
    // Reads the effect afresh on each call, and needs the bar to carry an opacity effect at that
    // moment.
    const auto opacity = [bar] { return qobject_cast<QGraphicsOpacityEffect*>(bar->graphicsEffect())->opacity(); };

    click(p[0].id, Qt::ControlModifier);
    // The pointer is kept, because the fade out further down runs on this same animation object.
    Motion::Ease* fade = ui::runningEase(bar, s("fade"), 120);
    ASSERT_TRUE(fade);
    // The subtitle's new text fades in with it.
    Motion::Ease* subtitle = ui::runningEase(screen.subtitleView(), s("fade"), 120);
    ASSERT_TRUE(subtitle);
    subtitle->setCurrentTime(120);
    EXPECT_FALSE(bar->isHidden());
    // 40 of 120 ms is partway, so the opacity must lie strictly between its ends, whatever the
    // easing curve.
    fade->setCurrentTime(40);
    EXPECT_GT(opacity(), 0);
    EXPECT_LT(opacity(), 1);
    fade->setCurrentTime(120);
    EXPECT_EQ(opacity(), 1);

    // A second project keeps the header as it is.
    click(p[1].id, Qt::ControlModifier);
    EXPECT_NE(fade->state(), QAbstractAnimation::Running);
    EXPECT_NE(subtitle->state(), QAbstractAnimation::Running);

    // Taking out the first project still leaves one selected; taking out the second empties the
    // selection and starts the fade out.
    click(p[0].id, Qt::ControlModifier);
    click(p[1].id, Qt::ControlModifier);
    ASSERT_TRUE(ui::runningEase(bar, s("fade"), 120));
    // The bar may be hidden only at the end of the fade. Hidden at the start, it would vanish with
    // no fade to see.
    fade->setCurrentTime(60);
    EXPECT_FALSE(bar->isHidden()) << "still in its place while it fades";
    EXPECT_GT(opacity(), 0);
    fade->setCurrentTime(120);
    EXPECT_TRUE(bar->isHidden());
}

TEST_F(ProjectsScreen, KeysDeleteEscapeAndArrows)
{
    const auto p =
        seed({{s("A"), ProjectStatus::draft}, {s("B"), ProjectStatus::draft}, {s("C"), ProjectStatus::ready}});
    auto& screen = show();
    // A click outside every card hands the keys to the screen.
    ui::click(screen.subtitleView());
    ASSERT_EQ(QApplication::focusWidget(), &screen);
    // With nothing selected, Delete must not ask anything.
    ui::pressKey(Qt::Key_Delete);
    EXPECT_FALSE(screen.deleteConfirmation());

    // No card has the focus yet, so even Left goes to the first card.
    ui::pressKey(Qt::Key_Left);
    EXPECT_EQ(screen.selection().focused, p[0].id);
    EXPECT_TRUE(screen.card(p[0].id)->hasFocus());
    // The focused card passes the arrows on to the screen.
    ui::pressKey(Qt::Key_Right);
    ui::pressKey(Qt::Key_Right);
    EXPECT_EQ(screen.selection().focused, p[2].id);
    EXPECT_TRUE(screen.card(p[2].id)->hasFocus());
    // The focus is on the last card: Right does not wrap round to the first, and Up finds nowhere
    // to go either.
    ui::pressKey(Qt::Key_Right);
    EXPECT_EQ(screen.selection().focused, p[2].id);
    ui::pressKey(Qt::Key_Up);
    EXPECT_EQ(screen.selection().focused, p[2].id);

    // A Ctrl-click gives the keys to the screen, not to a card: the arrows
    // start again from the first card.
    click(p[1].id, Qt::ControlModifier);
    EXPECT_EQ(QApplication::focusWidget(), &screen);
    ui::pressKey(Qt::Key_Right);
    EXPECT_EQ(screen.selection().focused, p[0].id);
    EXPECT_TRUE(screen.card(p[0].id)->hasFocus());
    // B is the anchor from the Ctrl-click, so this selects B and C. The keys go back to the
    // screen, Left starts again at A, and the two stay selected: moving the focus does not change
    // the selection.
    click(p[2].id, Qt::ShiftModifier);
    ui::pressKey(Qt::Key_Left);
    EXPECT_EQ(screen.selection().focused, p[0].id);
    EXPECT_EQ(screen.selection().selected.size(), 2);

    // The anchor must go as well, or a later Shift-click would build a range from a project that
    // is no longer selected.
    ui::pressKey(Qt::Key_Escape);
    EXPECT_TRUE(screen.selection().isEmpty());
    EXPECT_FALSE(screen.selection().anchor);

    click(p[0].id, Qt::ControlModifier);
    click(p[1].id, Qt::ControlModifier);
    // Backspace asks for the same confirmation as Delete.
    ui::pressKey(Qt::Key_Backspace);
    ASSERT_TRUE(screen.deleteConfirmation());
    EXPECT_EQ(screen.deleteConfirmation()->text(), s("Delete 2 projects?"));
    EXPECT_EQ(dialogButton(screen.deleteConfirmation(), "confirmDelete")->text(), s("Delete 2 Projects"));
    ui::click(dialogButton(screen.deleteConfirmation(), "confirmDelete"));
    EXPECT_EQ(namesOf(app->projects()), QStringList{s("C")});
    EXPECT_TRUE(screen.selection().isEmpty());
}

TEST_F(ProjectsScreen, MenuDeleteOnAnUnselectedCardDeletesOnlyThatCard)
{
    const auto p = seed({{s("Keep 1"), ProjectStatus::draft},
                         {s("Keep 2"), ProjectStatus::draft},
                         {s("Solo <b>cut</b>"), ProjectStatus::ready}});
    auto& screen = show();
    click(p[0].id, Qt::ControlModifier);
    click(p[1].id, Qt::ControlModifier);

    const auto pressDelete = [&] {
        // makeContextMenu hands the menu to its caller, which must delete it. The action is
        // triggered directly, without opening the menu.
        std::unique_ptr<QMenu> menu(screen.card(p[2].id)->makeContextMenu());
        menu->findChild<QAction*>(s("delete"))->trigger();
    };
    pressDelete();
    ASSERT_TRUE(screen.deleteConfirmation());
    // The name holds markup on purpose: the dialog must show the tags as typed, hence the check
    // for plain text below.
    EXPECT_EQ(screen.deleteConfirmation()->text(), s("Delete “Solo <b>cut</b>”?"));
    EXPECT_EQ(screen.deleteConfirmation()->textFormat(), Qt::PlainText);
    EXPECT_EQ(dialogButton(screen.deleteConfirmation(), "confirmDelete")->text(), s("Delete Project"));
    // Cancelling must leave no trace: the three projects stay, the two selected cards stay
    // selected, and no deletion is left pending for a later confirm.
    ui::click(dialogButton(screen.deleteConfirmation(), "cancelDelete"));
    EXPECT_EQ(app->projects().size(), 3u);
    EXPECT_EQ(screen.selection().selected.size(), 2);
    EXPECT_TRUE(screen.pendingDeletion().isEmpty());

    pressDelete();
    ui::click(dialogButton(screen.deleteConfirmation(), "confirmDelete"));
    EXPECT_EQ(namesOf(app->projects()), (QStringList{s("Keep 1"), s("Keep 2")}));
    // Confirming clears the whole selection, even though the two selected projects were not the
    // ones deleted and are still there.
    EXPECT_TRUE(screen.selection().isEmpty());
}

TEST_F(ProjectsScreen, ProjectsDeletedElsewhereLeaveTheSelection)
{
    const auto p = seed({{s("A"), ProjectStatus::draft}, {s("B"), ProjectStatus::draft}});
    auto& screen = show();
    click(p[0].id, Qt::ControlModifier);
    click(p[1].id, Qt::ControlModifier);
    // Deletes through the model and not through the screen, so the selection has to drop the lost
    // id by itself. The anchor must also name a project that still exists, here A.
    app->deleteProject(p[1].id);
    EXPECT_EQ(screen.selection().selected, QSet<QUuid>{p[0].id});
    EXPECT_EQ(screen.selection().anchor, p[0].id);
    EXPECT_EQ(screen.builtCardCount(), 1);
}

TEST_F(ProjectsScreen, OpeningFollowsTheStatus)
{
    auto p = seed({{s("Busy"), ProjectStatus::processing}, {s("Stopped"), ProjectStatus::paused}});
    auto& screen = show();

    // A running project opens its status popover, which has no Resume button; a paused one,
    // further down, has it.
    click(p[0].id);
    ASSERT_TRUE(screen.statusPopover());
    EXPECT_EQ(screen.statusDetail(), p[0].id);
    EXPECT_FALSE(screen.statusPopover()->resumeButton());
    // The open popover follows the project.
    p[0].progressFraction = 0.75;
    app->setProjects(p);
    EXPECT_EQ(screen.statusPopover()->project().progressFraction, 0.75);
    // Hiding the popover from outside must also clear statusDetail, so that the next click on the
    // same card opens it again.
    screen.statusPopover()->hide();
    EXPECT_FALSE(screen.statusDetail());
    click(p[0].id);
    EXPECT_EQ(screen.statusDetail(), p[0].id);

    // The first click elsewhere only closes the popover.
    click(p[1].id);
    EXPECT_FALSE(screen.statusPopover());
    // The click before this one was spent on closing the popover, so it takes a second one to open
    // the paused project.
    click(p[1].id);
    ASSERT_TRUE(screen.statusPopover());
    EXPECT_TRUE(screen.statusPopover()->resumeButton());
}

// Resume goes to the model, and the button, dropped once the project runs
// again, goes without taking the program with it.
TEST_F(ProjectsScreen, ResumeFromTheCardOrThePopoverReachesTheModel)
{
    for (const bool inPopover : {false, true}) {
        SCOPED_TRACE(inPopover ? "popover" : "card");
        // Both passes share one fixture, so the recorded runs are emptied here and the view is
        // dropped at the end. Otherwise the second pass would count the first one's run.
        runs->clear();
        const auto p = seed({{s("Stopped"), ProjectStatus::paused}});
        auto& screen = show();
        if (inPopover) click(p[0].id);
        // QPointer turns null when the button is deleted, which is how the test sees below that it
        // is gone. A missing popover gives null here and fails the assertion instead of being
        // dereferenced.
        QPointer<KavriButton> resume = inPopover
                                           ? (screen.statusPopover() ? screen.statusPopover()->resumeButton() : nullptr)
                                           : screen.card(p[0].id)->findChild<KavriButton*>(s("resume"));
        ASSERT_TRUE(resume);
        ui::click(resume);
        EXPECT_FALSE(resume);
        EXPECT_FALSE(screen.statusPopover());
        EXPECT_FALSE(screen.statusDetail());
        // The request may reach the recorder after the click has returned, so wait for it before
        // counting. Just one may arrive, with this project's id.
        until([&] { return !runs->empty(); });
        ASSERT_EQ(runs->size(), 1u);
        EXPECT_EQ(runs->front(), std::pair(p[0].id, true));
        view.reset();
    }
}

TEST_F(ProjectsScreen, TheOpenPopoverFollowsItsProjectAndStays280Wide)
{
    auto p = seed({{s("Stopped"), ProjectStatus::paused}});
    auto& screen = show();
    click(p[0].id);
    ASSERT_TRUE(screen.statusPopover());
    // The popover object itself must outlive the updates below, since this plain pointer is used
    // throughout. Its Resume button is replaced, so that one is watched by a QPointer.
    library::ProjectStatusPopover* popover = screen.statusPopover();
    QPointer<KavriButton> resume = popover->resumeButton();
    ASSERT_TRUE(resume);

    // The label must be at least as tall as its wrapped text needs at its present width, and must
    // end 16 pixels or more above the popover's lower edge. Text that was cut off would fail one
    // of the two.
    const auto fitsItsText = [&] {
        EXPECT_EQ(popover->width(), library::ProjectStatusPopover::kWidth);
        const QLabel* detail = popover->detailView();
        EXPECT_GE(detail->height(), detail->heightForWidth(detail->width()));
        EXPECT_LE(detail->geometry().bottom(), popover->height() - 16);
    };
    // Running again: the popover is rebuilt without its Resume button.
    p[0].status = ProjectStatus::processing;
    p[0].progressFraction = 0.3;
    app->setProjects(p);
    ui::settle();
    EXPECT_FALSE(resume);
    EXPECT_FALSE(popover->resumeButton());
    fitsItsText();
    // Paused again with a long message: it grows downwards only.
    JobPause pause;
    pause.schemaVersion = 2;
    // Each of the 40 letters becomes a 17-character phrase, 680 characters in all, which must wrap
    // over many lines at the fixed width.
    pause.message = QString(40, QLatin1Char('x')).replace(QLatin1Char('x'), s("Stopped partway. "));
    p[0].status = ProjectStatus::paused;
    p[0].pause = pause;
    app->setProjects(p);
    ui::settle();
    ASSERT_TRUE(popover->resumeButton());
    fitsItsText();
    EXPECT_GT(popover->height(), 200);
}

TEST_F(ProjectsScreen, OpeningAReadyProjectOpensItsReview)
{
    const auto p = seed({{s("Done"), ProjectStatus::ready}});
    // The screen itself is not needed, as the result is read from the model.
    show();
    click(p[0].id);
    EXPECT_EQ(app->reviewedProjectID(), p[0].id);
}

TEST_F(ProjectsScreen, RenameGoesByIdAndSurvivesAProgressTick)
{
    auto p = seed({{s("Old name"), ProjectStatus::processing}});
    auto& screen = show();
    ProjectCard* card = screen.card(p[0].id);
    card->startRename();
    ASSERT_TRUE(card->isRenaming());
    EXPECT_EQ(card->renameField()->text(), s("Old name"));
    // The spaces at both ends must be gone from the stored name.
    card->renameField()->setText(s("  New name "));
    // Progress moves on while the field is open: the rename must still land.
    p[0].progressFraction = 0.9;
    app->setProjects(p);
    // A click on the card while renaming neither opens nor selects.
    click(p[0].id);
    EXPECT_FALSE(screen.statusPopover());
    // Puts the keys back in the field, so that Return ends the rename.
    ui::click(card->renameField());
    ui::pressKey(Qt::Key_Return);
    EXPECT_FALSE(card->isRenaming());
    EXPECT_EQ(app->projects()[0].name, s("New name"));
    // The rename must change the name alone. Writing back the project as it was when the field
    // opened would lose the 0.9 set in the meantime.
    EXPECT_EQ(app->projects()[0].progressFraction, 0.9);

    card->startRename();
    ASSERT_EQ(QApplication::focusWidget(), card->renameField());
    ui::typeText(s("Abandoned"));
    ui::pressKey(Qt::Key_Escape);
    EXPECT_FALSE(card->isRenaming());
    // Opening the field again must fill it from the stored name, not from the text that Escape
    // threw away.
    card->startRename();
    EXPECT_EQ(card->renameField()->text(), s("New name"));
    // A blank name is refused: the field closes and the old name stays.
    ui::typeText(s("   "));
    ui::pressKey(Qt::Key_Return);
    EXPECT_EQ(app->projects()[0].name, s("New name"));
}

TEST_F(ProjectsScreen, CardMenuAndBadgeFollowTheSelection)
{
    const auto p = seed({{s("Draft"), ProjectStatus::draft}, {s("Ready"), ProjectStatus::ready}});
    auto& screen = show();
    // Writes a separator as a dash, so the list shows its place as well, and deletes the menu it
    // was given.
    const auto actionTexts = [](QMenu* menu) {
        QStringList texts;
        for (QAction* a : menu->actions()) texts << (a->isSeparator() ? s("—") : a->text());
        delete menu;
        return texts;
    };
    EXPECT_EQ(actionTexts(screen.card(p[0].id)->makeContextMenu()),
              (QStringList{s("Add footage"), s("Rename"), s("Select"), s("—"), s("Delete")}));
    ProjectCard* ready = screen.card(p[1].id);
    EXPECT_FALSE(ready->showsSelectionBadge());
    // The badge shows under the pointer.
    const QPointF at = ready->selectionBadgeRect().center();
    // The enter event is made by hand, with the pointer at the centre of the badge, so the test
    // does not depend on where the real pointer is.
    QEnterEvent enter(at, ready->mapToGlobal(at), ready->mapToGlobal(at));
    QCoreApplication::sendEvent(ready, &enter);
    ASSERT_TRUE(ready->showsSelectionBadge());
    EXPECT_EQ(ready->selectionBadgeToolTip(), s("Select (Ctrl-click)"));
    // A click on the badge selects without Ctrl. From then on the badge shows because the card is
    // selected.
    ui::click(ready, at.toPoint());
    EXPECT_TRUE(screen.selection().contains(p[1].id));
    EXPECT_TRUE(ready->showsSelectionBadge());
    EXPECT_EQ(ready->selectionBadgeToolTip(), s("Deselect"));
    EXPECT_EQ(actionTexts(ready->makeContextMenu()),
              (QStringList{s("Open"), s("Rename"), s("Deselect"), s("—"), s("Delete")}));
}

TEST_F(ProjectsScreen, OneReturnCreatesOneProjectThenTheImportSheetOpens)
{
    const auto p = seed({{s("Older"), ProjectStatus::draft}});
    auto& screen = show();
    // Selects the older project first, to show at the end that creating a new one clears the
    // selection.
    click(p[0].id, Qt::ControlModifier);
    ui::click(screen.newProjectCard());
    library::NewProjectSheet* sheet = screen.newProjectSheet();
    ASSERT_TRUE(sheet);
    // The focus may arrive some time after the sheet opens, and text typed before that would go
    // elsewhere.
    QTRY_VERIFY(sheet->nameField()->hasFocus());
    ui::typeText(s(" Studio talk "));
    // A second Return lands wherever the keys go next: never a second project.
    ui::pressKey(Qt::Key_Return);
    ui::pressKey(Qt::Key_Return);

    // The older project and one new one, which goes to the front of the list.
    ASSERT_EQ(app->projects().size(), 2u);
    const Project& made = app->projects().front();
    // Works out which profile the sheet should have picked with no remembered choice. It may be
    // none, and the checks below hold either way: generic settings are used exactly when no
    // profile was picked.
    const std::optional<QUuid> picked = library::NewProjectSheet::preselection(std::nullopt, app->profiles());
    EXPECT_EQ(made.name, s("Studio talk"));
    EXPECT_EQ(made.status, ProjectStatus::draft);
    EXPECT_EQ(made.profileID, picked);
    EXPECT_EQ(made.usedGenericSettings, !picked);
    EXPECT_EQ(made.cutPolicy, CutPolicy{});
    EXPECT_EQ(app->newProjectStyle(), StyleChoice::fromProfileID(picked));
    EXPECT_TRUE(QFileInfo(app->accountRoot().workspace.folder(made.id)).isDir());
    EXPECT_TRUE(screen.selection().isEmpty());
    ASSERT_TRUE(screen.importSheet());
    EXPECT_EQ(screen.importSheet()->projectID(), made.id);
}

TEST_F(ProjectsScreen, BlankNamesCannotCreateAndEscapeCreatesNothing)
{
    auto& screen = show();
    screen.startCreating();
    library::NewProjectSheet* sheet = screen.newProjectSheet();
    ASSERT_TRUE(sheet);
    QTRY_VERIFY(sheet->nameField()->hasFocus());
    // Spaces alone do not count as a name. The disabled button is not enough, since Return in the
    // field is another way to create.
    ui::typeText(s("   "));
    EXPECT_FALSE(sheet->createButton()->isEnabled());
    ui::pressKey(Qt::Key_Return);
    EXPECT_TRUE(sheet->isVisible());
    ui::pressKey(Qt::Key_Escape);
    EXPECT_TRUE(app->projects().empty());
    EXPECT_FALSE(screen.importSheet());
    // An abandoned sheet must not change the remembered style either.
    EXPECT_FALSE(app->newProjectStyle());
}

TEST(NewProjectSheetPolicy, SwitchesOffReachOnCreateAndTheAnswersAreAsTyped)
{
    std::optional<library::NewProjectAnswers> got;
    int calls = 0;
    // The callback keeps the answers and counts its calls, so that a second creation would show.
    library::NewProjectSheet sheet({}, {}, std::nullopt, [&](const library::NewProjectAnswers& a) {
        got = a;
        ++calls;
    });
    sheet.show();
    EXPECT_EQ(sheet.styleMenu()->currentText(), library::NewProjectSheet::kNoProfile);
    for (CutReason r :
         {CutReason::silence, CutReason::filler, CutReason::retake, CutReason::noise, CutReason::offScript})
        QTest::mouseClick(sheet.cutSwitch(r), Qt::LeftButton);
    sheet.nameField()->setText(s("  Padded  "));
    EXPECT_TRUE(sheet.createButton()->isEnabled());
    QTest::mouseClick(sheet.createButton(), Qt::LeftButton);
    // The button has already created once, so this second request must be ignored.
    sheet.create();
    EXPECT_EQ(calls, 1);
    ASSERT_TRUE(got);
    // The sheet passes the name on with its spaces; createProject does the trimming, as the next
    // test shows.
    EXPECT_EQ(got->name, s("  Padded  "));
    // The five switches start on, and one click each has turned them off.
    EXPECT_EQ(got->policy, (CutPolicy{false, false, false, false, false}));
    EXPECT_FALSE(got->profileID);
}

TEST_F(ProjectsScreen, CreationTrimsRemembersTheStyleAndDrawsEverySeed)
{
    const QUuid profile = QUuid::createUuid();
    // Tabs and line breaks are trimmed as well as spaces. The profile id belongs to no stored
    // profile, yet it is kept as given and counts as a chosen style.
    const Project made = library::createProject(*app, {s("  Name \n"), s("\tAbout it \n"), profile, {}});
    EXPECT_EQ(made.name, s("Name"));
    EXPECT_EQ(made.description, s("About it"));
    EXPECT_FALSE(made.usedGenericSettings);
    EXPECT_EQ(made.profileID, profile);
    EXPECT_EQ(app->newProjectStyle(), StyleChoice::fromProfileID(profile));
    // A profile selected on the style screen wins over the remembered choice.
    app->select(std::nullopt);
    EXPECT_EQ(app->newProjectStyleDefault(), StyleChoice::fromProfileID(profile));
    const QUuid selected = QUuid::createUuid();
    app->select(selected);
    EXPECT_EQ(app->newProjectStyleDefault(), StyleChoice::fromProfileID(selected));
    EXPECT_FALSE(made.progressFraction || made.pause || made.failureNote || !made.files.empty());

    // The set must be exactly 0 to 7, so a seed out of that range fails too. If the eight are
    // equally likely, 200 draws miss one about twice in 100 billion runs.
    QSet<qint64> seeds;
    for (int i = 0; i < 200; ++i)
        seeds.insert(library::createProject(*app, {s("n"), {}, std::nullopt, {}}).thumbnailSeed);
    EXPECT_EQ(seeds, (QSet<qint64>{0, 1, 2, 3, 4, 5, 6, 7}));
}

TEST_F(ProjectsScreen, AFolderThatCannotBeMadeStillAddsTheProjectAndOpensImport)
{
    // A file where the projects folder should be: no project folder can be made.
    const QString root = app->accountRoot().workspace.root();
    // Only the parent folder is made, so that a plain file can take the place of the projects
    // folder itself.
    QDir().mkpath(QFileInfo(root).path());
    writeFile(root, "not a folder");
    auto& screen = show();
    screen.startCreating();
    ASSERT_TRUE(screen.newProjectSheet());
    screen.newProjectSheet()->nameField()->setText(s("Still here"));
    screen.newProjectSheet()->create();
    // Lets queued work run before the project and the import sheet are looked for.
    QCoreApplication::processEvents();
    ASSERT_EQ(app->projects().size(), 1u);
    EXPECT_EQ(app->projects().front().name, s("Still here"));
    EXPECT_TRUE(screen.importSheet());
}

TEST_F(ProjectsScreen, TheGridBuildsOnlyTheCardsInView)
{
    std::vector<std::pair<QString, ProjectStatus>> specs;
    for (int i = 0; i < 120; ++i) specs.emplace_back(s("P") + QString::number(i), ProjectStatus::draft);
    const auto p = seed(specs);
    // The window shows a small part of the 120 cards, and fewer than 30 may be built for it.
    auto& screen = show({1000, 700});
    const int first = screen.builtCardCount();
    EXPECT_GT(first, 0);
    EXPECT_LT(first, 30);
    screen.verticalScrollBar()->setValue(screen.verticalScrollBar()->maximum());
    QCoreApplication::processEvents();
    EXPECT_TRUE(screen.grid()->card(p.back().id, false));
    // After the jump to the end the last card exists, yet fewer than 60 are built: scrolling must
    // not end with all the cards in memory.
    EXPECT_LT(screen.builtCardCount(), 60);
}

TEST(ProjectsGridColumns, AsManyColumnsOf220To280AsFit)
{
    // The numbers follow from a gap of 16. Two columns need 220 + 16 + 220 = 456, so 455 still
    // gives one. At 936, four columns share 936 - 48 = 888, or 222 each. At 927 only three fit,
    // and their share of 298 is cut to 280. Below 220 there is still one column, 220 wide.
    const struct {
        int width;
        int count;
        int columnWidth;
    } cases[] = {{200, 1, 220}, {220, 1, 220}, {300, 1, 280}, {455, 1, 280},
                 {456, 2, 220}, {936, 4, 222}, {927, 3, 280}, {1100, 4, 263}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        const auto columns = library::ProjectsGrid::columns(c.width);
        EXPECT_EQ(columns.count, c.count);
        EXPECT_EQ(columns.width, c.columnWidth);
    }
}

// A cut switch slides its knob over 0.12 s and its row's texts dim with it.
TEST(NewProjectSheetPolicy, ACutSwitchEasesOffAndItsTextsDimWithIt)
{
    library::NewProjectSheet sheet({}, {}, std::nullopt, [](const library::NewProjectAnswers&) {});
    ui::showActive(&sheet);
    ui::AnimationsOn motion;
    library::MiniSwitch* toggle = sheet.cutSwitch(CutReason::noise);
    // The switch as it looks when on, to compare with the picture taken partway through the slide.
    const QImage on = toggle->grab().toImage();
    ui::click(toggle);
    // The state changes at once; only the drawn level takes time to follow.
    EXPECT_FALSE(toggle->isOn());
    Motion::Ease* ease = ui::runningEase(toggle, s("on"), 120);
    ASSERT_TRUE(ease);
    ease->setCurrentTime(30);
    EXPECT_GT(toggle->level(), 0);
    EXPECT_LT(toggle->level(), 1);
    EXPECT_NE(toggle->grab().toImage(), on);
    ease->setCurrentTime(120);
    EXPECT_EQ(toggle->level(), 0);
    QLabel* title = nullptr;
    // Finds the row's title by its text among the labels beside the switch.
    for (QLabel* label : toggle->parentWidget()->findChildren<QLabel*>())
        if (label->text() == s("Noise")) title = label;
    ASSERT_TRUE(title);
    // With the animation at its end, the title has come down to 0.45 of the primary text colour's
    // opacity.
    EXPECT_EQ(title->palette().color(QPalette::WindowText).rgba(), Theme::withOpacity(Theme::textPrimary, 0.45).rgba());
}
