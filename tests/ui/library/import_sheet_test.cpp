/*
 * Drives the import sheet over a real application model and checks that the two agree. Each test
 * stores a draft project with chosen files, opens the sheet on its id, acts through a zone's
 * signal, a button or a key, then reads the model again by id. The summary line and the start
 * button show whether the files allow a run, and a started run ends up in the fixture's `runs`.
 */
#include "library_fixture.h"

#include "ui/kit/kavri_button.h"
#include "ui/library/drop_zone.h"
#include "ui/library/project_file_row.h"
#include "ui/library/project_import_sheet.h"

#include "support/media_fixtures.h"

#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

using namespace kavri;
using namespace kavri::test;
using kavri::library::ProjectFileRow;
using kavri::library::ProjectImportSheet;

namespace {

class ImportSheet : public LibraryFixture {
protected:
    // Returns a copy of the project as stored. Later changes reach only the model, so tests look
    // the project up again by p.id instead of reading p.files.
    Project draft(std::vector<ProjectFile> files)
    {
        Project p = seed({{s("Interview <i>day</i>"), ProjectStatus::draft}}).front();
        p.files = std::move(files);
        // seed has already stored the project without files, so it is stored a second time with
        // them.
        app->setProjects({p});
        return p;
    }

    // Builds the record only: the path need not exist, because the state is given instead of being
    // worked out. The note on a warning is the wording that the sheet's question repeats after the
    // file name.
    static ProjectFile file(const char* name, ProjectFileRole role, ProjectFileState state)
    {
        ProjectFile f;
        f.id = QUuid::createUuid();
        f.url = QUrl::fromLocalFile(s("/footage/") + s(name));
        f.role = role;
        f.state = state;
        if (state == ProjectFileState::warning) f.note = s("has no audio");
        return f;
    }

    // The sheet works on *app, so it must be destroyed before the model. A local in the test body
    // is gone before TearDown runs.
    std::unique_ptr<ProjectImportSheet> open(const Project& p)
    {
        auto sheet = std::make_unique<ProjectImportSheet>(*app, p.id);
        // An empty optional keeps the test machine's real disk space out of the result.
        sheet->setFreeSpace([] { return std::optional<double>(); });
        ui::showActive(sheet.get());
        return sheet;
    }

    // The rows on show; replaced ones wait hidden for their deletion.
    static QList<ProjectFileRow*> rows(ProjectImportSheet& sheet)
    {
        QList<ProjectFileRow*> shown;
        for (ProjectFileRow* r : sheet.findChildren<ProjectFileRow*>())
            if (r->isVisibleTo(&sheet)) shown.append(r);
        return shown;
    }
};

} // namespace

TEST_F(ImportSheet, WithoutFilesStartWaitsForAnARollFile)
{
    const Project p = draft({});
    auto sheet = open(p);
    EXPECT_EQ(sheet->findChild<QLabel*>(s("projectName"))->text(), s("Interview <i>day</i>"));
    // The project name contains markup, so a label that interpreted it would show "day" in italics
    // instead of the tags.
    EXPECT_EQ(sheet->findChild<QLabel*>(s("projectName"))->textFormat(), Qt::PlainText);
    EXPECT_TRUE(sheet->findChild<QLabel*>(s("noFiles")));
    EXPECT_EQ(sheet->summaryView()->text(), s("Add at least one A-roll file to start."));
    EXPECT_FALSE(sheet->startButton()->isEnabled());
    EXPECT_EQ(sheet->dropZone(ProjectFileRole::aRoll)->count(), 0);
    EXPECT_FALSE(sheet->dropZone(ProjectFileRole::bRoll));
}

TEST_F(ImportSheet, DroppedFilesJoinTheProjectUnderTheZonesRole)
{
    const Project p = draft({});
    auto sheet = open(p);
    // Emitting the signal directly skips the zone's own filter; what is tested is the way from the
    // signal to the model and back to the zone's count.
    Q_EMIT sheet->dropZone(ProjectFileRole::externalAudio)->added({QUrl::fromLocalFile(s("/footage/lav.wav"))});
    QCoreApplication::processEvents();
    ASSERT_EQ(app->project(p.id)->files.size(), 1u);
    EXPECT_EQ(app->project(p.id)->files[0].role, ProjectFileRole::externalAudio);
    EXPECT_EQ(sheet->dropZone(ProjectFileRole::externalAudio)->count(), 1);
    EXPECT_EQ(rows(*sheet).size(), 1);
}

// The same footage dropped under two names: the sheet keeps the first and
// says which one it left out.
TEST_F(ImportSheet, TheSameFootageUnderTwoNamesIsKeptOnceAndNamed)
{
    const Project p = draft({});
    auto sheet = open(p);
    const QString first = home.filePath(s("clip1 copy.mp4"));
    const QString second = home.filePath(s("clip1.mp4"));
    // Both copies have the same bytes, so only their names differ.
    ASSERT_TRUE(QFile::copy(media::toneVideo(), first));
    ASSERT_TRUE(QFile::copy(media::toneVideo(), second));
    EXPECT_FALSE(sheet->duplicatesView()->isVisibleTo(sheet.get()));
    Q_EMIT sheet->dropZone(ProjectFileRole::aRoll)->added({QUrl::fromLocalFile(first), QUrl::fromLocalFile(second)});
    // One file left is not enough to go on: its state must also have moved past pending before the
    // sheet is read.
    until([&] {
        const auto files = app->project(p.id)->files;
        return files.size() == 1 && files[0].state != ProjectFileState::pending;
    });
    ui::settle();
    EXPECT_EQ(app->project(p.id)->files[0].url, QUrl::fromLocalFile(first));
    ASSERT_EQ(rows(*sheet).size(), 1);
    EXPECT_TRUE(sheet->duplicatesView()->isVisibleTo(sheet.get()));
    EXPECT_EQ(sheet->duplicatesView()->text(),
              s("\u201Cclip1.mp4\u201D is the same footage as \u201Cclip1 copy.mp4\u201D, so it was added once."));
    EXPECT_EQ(sheet->summaryView()->text(), s("1 A-roll"));
}

TEST_F(ImportSheet, TwoSilentClipsAreAskedAboutOnceThenDecidedInTheirRows)
{
    const Project p = draft({file("a.mov", ProjectFileRole::aRoll, ProjectFileState::ok),
                             file("quiet1.mov", ProjectFileRole::aRoll, ProjectFileState::warning),
                             file("quiet2.mov", ProjectFileRole::bRoll, ProjectFileState::warning)});
    auto sheet = open(p);
    QMessageBox* question = sheet->silentClipQuestion();
    ASSERT_TRUE(question);
    EXPECT_EQ(question->text(), s("“quiet1.mov” has no audio"));
    ui::click(question->findChild<QPushButton*>(s("keepIt")));
    EXPECT_FALSE(sheet->silentClipQuestion());
    // One answer leaves two entries here, so the second silent clip brings up no question of its
    // own and waits in its row.
    EXPECT_EQ(sheet->dismissedConfirmations().size(), 2);
    EXPECT_TRUE(app->project(p.id)->files[1].isConfirmed.value_or(false));
    // quiet1.mov is confirmed by the answer, which leaves quiet2.mov as the 1 file counted.
    EXPECT_EQ(sheet->summaryView()->text(), s("1 file need a decision."));
    EXPECT_FALSE(sheet->startButton()->isEnabled());

    ProjectFileRow* second = nullptr;
    // Found by file name among the visible rows, so the test does not depend on row order.
    for (ProjectFileRow* r : rows(*sheet))
        if (r->file().url.fileName() == s("quiet2.mov")) second = r;
    ASSERT_TRUE(second && second->useAnywayButton());
    ui::click(second->useAnywayButton());
    // a.mov and the confirmed quiet1.mov make 2 A-roll; quiet2.mov is the 1 B-roll.
    EXPECT_EQ(sheet->summaryView()->text(), s("2 A-roll · 1 B-roll"));
    EXPECT_TRUE(sheet->startButton()->isEnabled());

    ui::click(sheet->startButton());
    until([&] { return !runs->empty(); });
    ASSERT_EQ(runs->size(), 1u);
    // The false is the resume flag: the run starts afresh.
    EXPECT_EQ(runs->front(), std::pair(p.id, false));
    EXPECT_FALSE(sheet->isVisible());
}

TEST_F(ImportSheet, RemovingInTheQuestionAndInARowGoesThroughTheModel)
{
    const Project p = draft({file("quiet.mov", ProjectFileRole::aRoll, ProjectFileState::warning),
                             file("broken.mov", ProjectFileRole::aRoll, ProjectFileState::failed)});
    auto sheet = open(p);
    // One file is silent and one failed, yet the summary speaks of the failed one.
    EXPECT_EQ(sheet->summaryView()->text(), s("Remove 1 unreadable file to start."));
    ASSERT_TRUE(sheet->silentClipQuestion());
    ui::click(sheet->silentClipQuestion()->findChild<QPushButton*>(s("remove")));
    ASSERT_EQ(app->project(p.id)->files.size(), 1u);
    ASSERT_EQ(rows(*sheet).size(), 1);
    // QPointer turns null when the row is destroyed, so the later check proves deletion and not
    // mere hiding.
    QPointer<ProjectFileRow> removed = rows(*sheet).front();
    ui::click(removed->removeButton());
    EXPECT_TRUE(app->project(p.id)->files.empty());
    EXPECT_FALSE(removed);
    EXPECT_EQ(sheet->summaryView()->text(), s("Add at least one A-roll file to start."));
}

TEST_F(ImportSheet, EscapeLeavesTheDraftAndADeletedProjectBlanksTheSheet)
{
    const Project p = draft({file("a.mov", ProjectFileRole::aRoll, ProjectFileState::ok)});
    auto sheet = open(p);
    // The project goes while its sheet is still open; the sheet must survive that and still close
    // on Escape.
    app->deleteProject(p.id);
    EXPECT_FALSE(sheet->findChild<QLabel*>(s("summary"))->isVisibleTo(sheet.get()));
    ui::pressKey(Qt::Key_Escape);
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_TRUE(runs->empty());
}
