/*
 * Drives the export menu and its notices with key presses, clicks and triggered actions, then
 * checks what they did to the app's state. A command sets an export or render state on `app`, and
 * the controls take their texts and their enabled state from it. Opened files, save questions and
 * revealed files are recorded by the fixture, so tests count the entries in `opener`, `chooser`
 * and `revealed`. Exports and renders end later than the command that starts them, so a test waits
 * on the state before it reads a result.
 */
#include "screen_fixture.h"

#include "ui/review/screen/export_controls.h"

#include "support/ui/animations.h"
#include "support/ui/real_input.h"
#include "ui/kit/motion.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QTest>

using namespace kavri;
using namespace kavri::test;

namespace {

class ExportMenu : public ReviewScreenFixture {
protected:
    // The player is settled before the controls are taken, because the source size in the MP4 menu
    // comes from the playback plan.
    void openReady()
    {
        const Project p = readyProject(s("Interview"));
        open(p.id);
        show(p);
        settlePlayer();
        controls = view->exportControls();
        ASSERT_TRUE(controls);
    }

    // Tests that press keys call this first, since a shortcut needs its window in front.
    // Triggering an action directly does not.
    void activate() { ui::showActive(view.get()); }

    // Gives null when no child has both this name and this type, so the default finds buttons only
    // and the percentage has to be asked for as a QLabel.
    template <typename T = QAbstractButton>
    T* find(const char* name) const
    {
        return controls->findChild<T*>(QString::fromUtf8(name));
    }

    // Hidden actions are listed too, so whether an entry is gone has to be asked with isVisible().
    static QStringList titles(const QMenu* menu)
    {
        QStringList out;
        for (const QAction* a : menu->actions()) out << a->text();
        return out;
    }

    // Null until openReady() has run. A test that sets up its own project asks the view instead.
    ExportControls* controls = nullptr;
};

} // namespace

TEST(ExportStatusTexts, SayWhatTheLastExportAndRenderDid)
{
    using app::ExportState;
    using app::RenderState;
    const QUrl interview = QUrl::fromLocalFile(s("/home/ada/Cuts/Interview.fcpxml"));
    const QUrl inHome = QUrl::fromLocalFile(QDir::homePath() + s("/Cuts/Talk.fcpxml"));
    // The flag after the seconds picks the wording: true names the application, false the file
    // without its folder. The flag before the seconds changes nothing here, as both of its values
    // give "Opened in". Seconds keep one decimal, so 2.34 reads 2.3s, and missing media are listed
    // by file name.
    const struct {
        const char* what;
        ExportState state;
        std::optional<QString> text;
    } exports[] = {
        {"idle", ExportState::idle(), std::nullopt},
        {"working", ExportState::working(), s("Exporting…")},
        {"opened", ExportState::done(interview, true, 2.34, true, s("Final Cut Pro")),
         s("Opened in Final Cut Pro (2.3s)")},
        {"opened elsewhere", ExportState::done(interview, true, 2.34, true, s("Cutter")), s("Opened in Cutter (2.3s)")},
        {"saved: the file's name", ExportState::done(interview, false, 2.34, false),
         s("Saved Interview.fcpxml (2.3s)")},
        {"saved in the home folder", ExportState::done(inHome, false, 2.34, false), s("Saved Talk.fcpxml (2.3s)")},
        {"saved, media missing",
         ExportState::done(interview, false, 0.4, false, {}, {s("/footage/A.mp4"), s("/footage/B.mp4")}),
         s("Saved Interview.fcpxml (0.4s) — missing media: A.mp4, B.mp4")},
        {"opened, media missing", ExportState::done(interview, false, 0.4, true, s("Cutter"), {s("/footage/A.mp4")}),
         s("Opened in Cutter (0.4s) — missing media: A.mp4")},
        {"failed", ExportState::failed(s("The export could not be written.")), s("The export could not be written.")},
    };
    for (const auto& c : exports) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ExportControls::exportText(c.state), c.text);
    }
    const QUrl mp4 = QUrl::fromLocalFile(s("/home/ada/Interview.mp4"));
    // Quotes and accented letters in the name must leave the text unchanged, as a finished render
    // is described without its file name.
    const QUrl quoted = QUrl::fromLocalFile(QDir::homePath() + s("/Videos/Résumé \"final\" ñ.mp4"));
    // Progress is cut off, not rounded, so 0.999 reads 99% and a running render does not claim to
    // be complete. Elapsed seconds are rounded, 41.6 to 42. A size that is absent or has a zero
    // side becomes a dash, and 500'000 bytes show as 0 MB.
    const struct {
        const char* what;
        RenderState state;
        std::optional<QString> text;
    } renders[] = {
        {"idle", RenderState::idle(), std::nullopt},
        {"just started", RenderState::working(0), s("0%")},
        {"truncated", RenderState::working(0.379), s("37%")},
        {"almost", RenderState::working(0.999), s("99%")},
        {"done", RenderState::done(mp4, 41.6, 12'345'678, QSizeF(1920, 1080)), s("MP4 ready (1920×1080, 42s, 12 MB)")},
        {"done, no size", RenderState::done(mp4, 41.6, 12'345'678, QSizeF()), s("MP4 ready (—, 42s, 12 MB)")},
        {"done, degenerate size", RenderState::done(mp4, 3, 500'000, QSizeF(0, 1080)), s("MP4 ready (—, 3s, 0 MB)")},
        {"done, a name with quotes", RenderState::done(quoted, 3, 500'000, QSizeF(1920, 1080)),
         s("MP4 ready (1920×1080, 3s, 0 MB)")},
        {"failed", RenderState::failed(s("The render stopped.")), s("The render stopped.")},
    };
    for (const auto& c : renders) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ExportControls::renderText(c.state), c.text);
    }
}

TEST_F(ExportMenu, TheItemsFollowThePreferenceAndTheSourceSize)
{
    openReady();
    ASSERT_EQ(titles(controls->menu()), (QStringList{s("Export to Final Cut"), s("Export MP4")}));
    EXPECT_EQ(titles(controls->finalCutMenu()), (QStringList{s("Open in Final Cut Pro"), s("Save as File…")}));
    EXPECT_EQ(controls->openAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_E));
    // The playback plan told the model the source size.
    EXPECT_EQ(titles(controls->mp4Menu()), (QStringList{s("Source (256×144)"), s("4K"), s("1080p"), s("720p")}));

    // The menu already built must follow the preference both ways, without the screen being opened
    // again.
    app->setIncludeRestorableCuts(false);
    EXPECT_EQ(titles(controls->finalCutMenu()),
              (QStringList{s("Open in Final Cut Pro — clean"), s("Save as File… — clean")}));
    app->setIncludeRestorableCuts(true);
    EXPECT_EQ(titles(controls->finalCutMenu()), (QStringList{s("Open in Final Cut Pro"), s("Save as File…")}));
    // Without the app registered for FCPXML, the fallback symbol.
    EXPECT_FALSE(controls->finalCutMenu()->icon().isNull());
}

TEST_F(ExportMenu, WithoutAPlanTheSourceItemHasNoSize)
{
    const Project p = addProject(s("Bare"));
    open(p.id);
    // The transcript is put in by hand and the reload timer fired instead of waited for, so the
    // controls appear with no plan to give a size.
    app->review()->replace(ReviewFixture::make({spokenClip(s("A"), s("one two"))}).transcript, {}, std::nullopt);
    show(p);
    fireTimer(view->reloadSoon());
    ASSERT_TRUE(view->exportControls());
    EXPECT_EQ(view->exportControls()->mp4Menu()->actions().front()->text(), s("Source"));
}

TEST_F(ExportMenu, ControlEOpensInFinalCutAndAltAsksWhereFirst)
{
    openReady();
    activate();
    ui::pressKey(Qt::Key_E, Qt::ControlModifier);
    until([&] { return app->exportState().kind == app::ExportState::Kind::done; });
    // The plain shortcut picks the place itself; only Alt or the save item brings up the question.
    EXPECT_TRUE(chooser.asked.isEmpty());
    ASSERT_EQ(opener.opened.size(), 1);
    EXPECT_TRUE(app->exportState().opened);
    auto* result = find("exportResult");
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->text().startsWith(s("Opened in Final Cut Pro (")));
    // The first export of the session asks for a rating, in a sheet that
    // holds the window until it is answered: a person answers it first.
    QPointer<QDialog> sheet = view->findChild<QDialog*>(s("ratingSheet"));
    ASSERT_TRUE(sheet && sheet->isVisible());
    ui::pressKey(Qt::Key_Escape);
    // Closing may delete the sheet, which turns the QPointer null, so both a hidden sheet and a
    // deleted one pass.
    EXPECT_TRUE(!sheet || !sheet->isVisible());
    // Clicking the notice dismisses it by putting the export state back to idle.
    ui::click(result);
    EXPECT_EQ(app->exportState(), app::ExportState::idle());

    // Alt held when the item runs: where to save first, then opened all the same.
    const QString chosen = home.filePath(s("Chosen.fcpxml"));
    // The answer is queued before the action runs, because the question comes up during the
    // export.
    chooser.answers.push_back(chosen);
    held = Qt::AltModifier;
    app->setExportState(app::ExportState::idle());
    controls->openAction()->trigger();
    until([&] { return app->exportState().kind == app::ExportState::Kind::done; });
    EXPECT_EQ(chooser.asked.size(), 1);
    ASSERT_EQ(opener.opened.size(), 2);
    EXPECT_EQ(opener.opened.back(), QUrl::fromLocalFile(chosen));

    // "Save as File…" always asks and never opens.
    held = Qt::NoModifier;
    chooser.answers.push_back(home.filePath(s("Saved.fcpxml")));
    // Without this reset the wait below would see the done state of the previous export and return
    // at once, before the new one had finished.
    app->setExportState(app::ExportState::idle());
    controls->saveAction()->trigger();
    until([&] { return app->exportState().kind == app::ExportState::Kind::done; });
    EXPECT_EQ(chooser.asked.size(), 2);
    EXPECT_EQ(opener.opened.size(), 2);
    // The notice names the file that was written.
    EXPECT_TRUE(find("exportResult")->text().startsWith(s("Saved Saved.fcpxml (")))
        << find("exportResult")->text().toStdString();
}

TEST_F(ExportMenu, AnEditorThatDoesNotStartIsAFailure)
{
    openReady();
    opener.accepts = false;
    controls->openAction()->trigger();
    // Waits for any end, not just failure, so an export wrongly reported as done fails the next
    // check instead of holding up the wait.
    until([&] { return app->exportState().kind != app::ExportState::Kind::working; });
    EXPECT_EQ(app->exportState().kind, app::ExportState::Kind::failed);
    // Where the file went, in full: the user opens it by hand.
    const QString text = find("exportResult")->text();
    // Only the two ends are compared, since the folder between them depends on the run. The slash
    // shows that the path is absolute.
    EXPECT_TRUE(text.startsWith(s("Final Cut Pro didn\u2019t start. The FCPXML was saved as /"))
                && text.endsWith(s("/output.fcpxml.")))
        << text.toStdString();
}

TEST_F(ExportMenu, TheOpenEntryNamesTheDesktopsEditorAndIsGoneWithoutOne)
{
    // Set before the screen is built, so that the first titles already carry this name.
    editor.editor->name = s("Cutter");
    openReady();
    activate();
    EXPECT_EQ(titles(controls->finalCutMenu()), (QStringList{s("Open in Cutter"), s("Save as File…")}));
    ui::pressKey(Qt::Key_E, Qt::ControlModifier);
    until([&] { return app->exportState().kind == app::ExportState::Kind::done; });
    ui::pressKey(Qt::Key_Escape); // the rating sheet of the first export
    activate();                   // the window back in front once it closed
    EXPECT_TRUE(find("exportResult")->text().startsWith(s("Opened in Cutter (")))
        << find("exportResult")->text().toStdString();

    // No editor for the type on this desktop: no entry, and Ctrl+E does nothing.
    editor.editor.reset();
    app->setExportState(app::ExportState::idle());
    // The titles are read again when one of them changes.
    app->setIncludeRestorableCuts(false);
    EXPECT_FALSE(controls->openAction()->isVisible());
    EXPECT_FALSE(controls->openAction()->isEnabled());
    ui::pressKey(Qt::Key_E, Qt::ControlModifier);
    // Called directly as well, because a disabled action only stops the shortcut; the method has
    // to refuse on its own.
    controls->openInFinalCut();
    QCoreApplication::processEvents();
    EXPECT_EQ(app->exportState(), app::ExportState::idle());
    // Still the one file from the first half of the test.
    EXPECT_EQ(opener.opened.size(), 1);
}

TEST_F(ExportMenu, WhileAnExportRunsTheMenuAndControlEDoNothing)
{
    openReady();
    activate();
    const struct {
        const char* what;
        std::function<void()> busy;
    } cases[] = {
        {"render", [this] { app->setRenderState(app::RenderState::working(0.2)); }},
        {"export", [this] { app->setExportState(app::ExportState::working()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Both states are cleared first, so that each case is busy for its own reason alone: a
        // running render has to block exports just as a running export does.
        app->setExportState(app::ExportState::idle());
        app->setRenderState(app::RenderState::idle());
        c.busy();
        EXPECT_TRUE(controls->isBusyExporting());
        EXPECT_FALSE(controls->menuButton()->isEnabled());
        EXPECT_FALSE(controls->openAction()->isEnabled());
        // Compared with the state before the keys, not with idle, because in the export case it is
        // already working.
        const app::ExportState before = app->exportState();
        ui::pressKey(Qt::Key_E, Qt::ControlModifier);
        controls->openInFinalCut();
        // Saving is refused before the question is asked, so the chooser stays unused too.
        controls->saveAsFile();
        QCoreApplication::processEvents();
        EXPECT_EQ(app->exportState(), before);
        EXPECT_TRUE(opener.opened.isEmpty());
        EXPECT_TRUE(chooser.asked.isEmpty());
    }
    app->setExportState(app::ExportState::idle());
    app->setRenderState(app::RenderState::idle());
    EXPECT_TRUE(controls->menuButton()->isEnabled());
    EXPECT_TRUE(controls->openAction()->isEnabled());
}

TEST_F(ExportMenu, RenderStatusActions)
{
    openReady();
    const QUrl mp4 = QUrl::fromLocalFile(home.filePath(s("Interview.mp4")));

    app->setRenderState(app::RenderState::working(0.379));
    ASSERT_TRUE(find<QLabel>("renderPercent"));
    EXPECT_EQ(find<QLabel>("renderPercent")->text(), s("37%"));
    app->setRenderState(app::RenderState::working(0.5));
    EXPECT_EQ(find<QLabel>("renderPercent")->text(), s("50%"));
    // Cancelling goes straight back to idle and leaves no failure notice.
    ui::click(find("renderCancel"));
    EXPECT_EQ(app->renderState(), app::RenderState::idle());

    app->setRenderState(app::RenderState::done(mp4, 41.6, 12'345'678, QSizeF(1920, 1080)));
    // A click on a finished render both reveals the file and dismisses the notice.
    ui::click(find("renderResult"));
    EXPECT_EQ(revealed, QList<QUrl>{mp4});
    EXPECT_EQ(app->renderState(), app::RenderState::idle());

    app->setRenderState(app::RenderState::failed(s("The render stopped.")));
    ui::click(find("renderResult"));
    // Still one entry: a failed render has no file to reveal, so its click only dismisses.
    EXPECT_EQ(revealed.size(), 1);
    EXPECT_EQ(app->renderState(), app::RenderState::idle());
}

TEST_F(ExportMenu, AnMP4ItemAsksForTheFileAndRendersTheCut)
{
    openReady();
    const QString target = home.filePath(s("Interview.mp4"));
    chooser.answers.push_back(target);
    controls->mp4Menu()->actions().at(3)->trigger(); // 720p
    // Two waits are needed. The state is idle until the render starts, so waiting only for it to
    // stop working could succeed before anything had begun.
    until([&] { return app->renderState().kind != app::RenderState::Kind::idle; });
    until([&] { return app->renderState().kind != app::RenderState::Kind::working; });
    ASSERT_EQ(app->renderState().kind, app::RenderState::Kind::done) << app->renderState().message.toStdString();
    EXPECT_EQ(app->renderState().url, QUrl::fromLocalFile(target));
    EXPECT_TRUE(find("renderResult")->text().startsWith(s("MP4 ready (")))
        << find("renderResult")->text().toStdString();
}

TEST(ExportMenuButtonHover, EasesTheAccentOverATenthOfASecond)
{
    // The ease has to really run for this test, so animations are switched on while this object
    // lives.
    ui::AnimationsOn motion;
    QWidget window;
    auto* row = new QHBoxLayout(&window);
    auto* button = new ExportMenuButton;
    row->addWidget(button);
    // The stretch keeps the button at the left, leaving the point at x = 290 in the 300 wide
    // window free for moving the pointer off it.
    row->addStretch(1);
    window.resize(300, 60);
    ui::showActive(&window);
    ui::hoverOver(button);
    EXPECT_TRUE(button->isHovering());
    auto* hover = ui::runningEase(button, s("hover"), 100);
    ASSERT_TRUE(hover);
    // The clock is moved by hand to the end of the 100 ms, so the result does not depend on how
    // fast the test runs.
    hover->setCurrentTime(100);
    EXPECT_EQ(hover->level(), 1);
    ui::hoverOver(&window, QPoint(290, 30));
    EXPECT_FALSE(button->isHovering());
    // Halfway back the level must lie strictly between 0 and 0.5: the ease is under way, and it
    // covers more than half of the distance in the first half of its time.
    hover->setCurrentTime(50);
    EXPECT_GT(hover->level(), 0);
    EXPECT_LT(hover->level(), 0.5);
    hover->setCurrentTime(100);
    EXPECT_EQ(hover->level(), 0);
}
