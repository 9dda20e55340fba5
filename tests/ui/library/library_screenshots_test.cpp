/*
 * Renders library widgets with fixed content and compares each picture with a stored reference
 * image. The LibraryPictures tests build widgets directly, from plain values, and put loose ones
 * on a Board. The LibraryScreenshots tests need the app model of LibraryFixture: they seed it,
 * then build a sheet from it or show the projects screen. A picture must come out the same on each
 * run, so times, seeds, texts and sizes are pinned here, while the project ids are fresh each
 * time.
 */
#include "library_fixture.h"

#include "support/ui/screenshot.h"
#include "ui/kit/theme.h"
#include "ui/library/generic_settings_banner.h"
#include "ui/library/new_project_card.h"
#include "ui/library/new_project_sheet.h"
#include "ui/library/project_card.h"
#include "ui/library/project_file_row.h"
#include "ui/library/project_import_sheet.h"
#include "ui/library/project_status_popover.h"
#include "ui/library/project_thumbnail.h"

#include <QGridLayout>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

using namespace kavri;
using namespace kavri::test;
using namespace kavri::library;

namespace {

// The name "cards" gives ui/library/references/cards.png.
QString libraryReference(const char* name) { return s("ui/library/references/") + s(name) + s(".png"); }

// A window-coloured board the pictures sit on.
class Board : public QWidget {
protected:
    // Paints the margins and the gaps between the children too, so the background comes from Theme
    // and not from the platform's palette.
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Theme::window); }
};

// Sets just what the cards need; callers add progress, files or a pause afterwards. The fixed
// creation time keeps dates from changing the picture.
Project cardProject(const char* name, ProjectStatus status, qint64 seed)
{
    Project p;
    p.id = QUuid::createUuid();
    p.name = s(name);
    p.createdAt = kWhen;
    p.status = status;
    p.thumbnailSeed = seed;
    return p;
}

// At 320 by 90 the frame is wider in shape than a 230 by 108 thumbnail: fitted whole, it would be
// about 230 by 65. The gradient runs from corner to corner, so a cropped side would lose its end
// colours.
QImage wideFrame()
{
    QImage image(320, 90, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient g(0, 0, 320, 90);
    g.setColorAt(0, QColor(90, 120, 160));
    g.setColorAt(1, QColor(200, 140, 90));
    painter.fillRect(image.rect(), g);
    return image;
}

using LibraryScreenshots = LibraryFixture;

} // namespace

TEST(LibraryPictures, EveryCardState)
{
    Project draft = cardProject("Draft without footage", ProjectStatus::draft, 0);
    Project withFiles = cardProject("Draft with a frame", ProjectStatus::draft, 1);
    withFiles.files.resize(2);
    Project processing = cardProject("Processing <b>not bold</b>", ProjectStatus::processing, 1);
    processing.progressFraction = 0.125;
    Project nanProgress = cardProject("Progress unknown", ProjectStatus::processing, 2);
    // NaN compares false with every number, so a check such as "below 0 or above 1" does not catch
    // it.
    nanProgress.progressFraction = std::nan("");
    Project paused = cardProject("Paused run", ProjectStatus::paused, -3);
    // This seed and the -3 above are hard cases for picking by remainder: C++ keeps the minus
    // sign, and the smallest qint64 has no positive counterpart.
    Project ready = cardProject("Ready, generic", ProjectStatus::ready, std::numeric_limits<qint64>::min());
    ready.usedGenericSettings = true;

    const struct {
        Project project;
        QImage image;
        QString note;
        bool missing;
        bool selected;
    } cards[] = {{draft, {}, s("No profile"), false, false},
                 {withFiles, wideFrame(), s("Anna’s talks"), false, true},
                 {processing, {}, s("Anna’s talks"), false, false},
                 {nanProgress, {}, s("No profile"), false, false},
                 {paused, {}, s("Profile deleted — generic settings"), true, false},
                 {ready, {}, s("No profile"), false, true}};
    Board board;
    auto* grid = new QGridLayout(&board);
    grid->setContentsMargins(16, 16, 16, 16);
    grid->setSpacing(10);
    int i = 0;
    for (const auto& c : cards) {
        auto* card = new ProjectCard({c.project, c.image, c.note, c.missing, c.selected});
        card->setFixedSize(250 + 2 * ProjectCard::kRim, card->heightForWidth(250));
        // Three cards to a row: the fourth, i = 3, starts row 1 at column 0. The layout hands the
        // cards to the board, which deletes them.
        grid->addWidget(card, i / 3, i % 3);
        ++i;
    }
    EXPECT_TRUE(matchesReference(board, libraryReference("cards")));
}

TEST(LibraryPictures, ThumbnailsFitTheirImageWhole)
{
    Board board;
    auto* grid = new QGridLayout(&board);
    grid->setContentsMargins(16, 16, 16, 16);
    grid->setSpacing(10);
    QImage tall(60, 120, QImage::Format_RGB32);
    tall.fill(QColor(120, 160, 90));
    // Seeds without an image come first, then both ways an image can miss the 230 by 108 shape.
    // The 60 by 120 one is limited by height and would fit at 54 by 108.
    const std::tuple<qint64, bool, QImage> cases[] = {{0, false, {}},  {1, false, {}}, {2, false, {}},
                                                      {3, false, {}},  {5, true, {}},  {3, true, wideFrame()},
                                                      {0, false, tall}};
    int i = 0;
    for (const auto& [seed, isDraft, image] : cases) {
        auto* t = new ProjectThumbnail(seed, isDraft, image);
        t->setFixedSize(230, 108);
        grid->addWidget(t, i / 4, i % 4);
        ++i;
    }
    EXPECT_TRUE(matchesReference(board, libraryReference("thumbnails")));
}

TEST(LibraryPictures, GenericSettingsBanner)
{
    Board board;
    auto* column = new QVBoxLayout(&board);
    column->setContentsMargins(32, 16, 32, 16);
    column->addWidget(new GenericSettingsBanner);
    // The width is fixed and the height follows the layout. The side margins of 32 leave 836 for
    // the banner.
    board.resize(900, board.sizeHint().height());
    EXPECT_TRUE(matchesReference(board, libraryReference("banner")));
}

TEST(LibraryPictures, NewProjectSheet)
{
    const CreatorProfile a{QUuid::createUuid(), s("Anna’s talks"), kWhen};
    // The callback is left empty because nothing here presses Create.
    NewProjectSheet sheet({a}, {{a.id, 0}}, std::nullopt, {});
    sheet.show();
    QTest::mouseClick(sheet.cutSwitch(CutReason::noise), Qt::LeftButton);
    sheet.nameField()->setText(s("Studio talk"));
    EXPECT_TRUE(matchesReference(sheet, libraryReference("new_project_sheet")));
}

TEST(LibraryPictures, StatusPopovers)
{
    Project processing = cardProject("Busy", ProjectStatus::processing, 0);
    processing.progressFraction = 0.5;
    Project paused = cardProject("Stopped", ProjectStatus::paused, 0);
    JobPause pause;
    pause.schemaVersion = 2;
    pause.message = s("The transcription service is busy.");
    paused.pause = pause;
    // The first pair is spelled out to fix the element type; the second can then be a bare brace
    // list.
    for (const auto& [project, name] : {std::pair{processing, "popover_processing"}, {paused, "popover_paused"}}) {
        ProjectStatusPopover popover(project);
        // Plain widget flags replace whatever window flags the popover set for itself.
        popover.setWindowFlags(Qt::Widget);
        EXPECT_EQ(popover.width(), ProjectStatusPopover::kWidth);
        EXPECT_TRUE(matchesReference(popover, libraryReference(name)));
    }
}

TEST_F(LibraryScreenshots, ImportSheetWithFilesOfEveryState)
{
    Project p = seed({{s("Studio talk"), ProjectStatus::draft}}).front();
    const auto file = [](const char* name, ProjectFileRole role, ProjectFileState state) {
        ProjectFile f;
        f.id = QUuid::createUuid();
        f.url = QUrl::fromLocalFile(s("/footage/") + s(name));
        f.role = role;
        f.state = state;
        return f;
    };
    ProjectFile ok = file("camera-a-take-01-very-long-name-that-must-be-shortened-in-the-middle.mov",
                          ProjectFileRole::aRoll, ProjectFileState::ok);
    // The media must exist before its fields are written. 754 seconds is 12 minutes 34 seconds.
    ok.media = ClipMedia{};
    ok.media->durationS = 754;
    ok.media->width = 3840;
    ok.media->height = 2160;
    ok.media->audioCodec = s("aac");
    ProjectFile warning = file("b-cam.mov", ProjectFileRole::aRoll, ProjectFileState::warning);
    warning.note = s("has no audio");
    warning.isConfirmed = true;
    ProjectFile pending = file("lav.wav", ProjectFileRole::externalAudio, ProjectFileState::pending);
    ProjectFile failed = file("broken.mov", ProjectFileRole::bRoll, ProjectFileState::failed);
    failed.note = s("Not a media file <b>");
    p.files = {ok, warning, pending, failed};
    // The edits were made on a copy, so they must be stored before the sheet is built from the app
    // and the id.
    app->setProjects({p});
    ProjectImportSheet sheet(*app, p.id);
    // An empty answer takes the place of a real disk query, which would differ from machine to
    // machine.
    sheet.setFreeSpace([] { return std::optional<double>(); });
    EXPECT_TRUE(matchesReference(sheet, libraryReference("import_sheet")));
}

TEST_F(LibraryScreenshots, ProjectsEmptyAndFull)
{
    {
        auto& screen = show({1000, 640});
        EXPECT_TRUE(matchesReference(screen, libraryReference("projects_empty")));
        // Drops the first view before new projects are seeded; the block ends the screen reference
        // along with it.
        view.reset();
    }
    auto p = seed({{s("Morning vlog"), ProjectStatus::draft},
                   {s("Interview"), ProjectStatus::processing},
                   {s("Podcast 12"), ProjectStatus::paused},
                   {s("Launch video"), ProjectStatus::ready},
                   {s("Tutorial"), ProjectStatus::ready}});
    auto& screen = show({1000, 760});
    // Two Ctrl-clicks leave selected and unselected cards side by side in the picture.
    click(p[1].id, Qt::ControlModifier);
    click(p[3].id, Qt::ControlModifier);
    EXPECT_TRUE(matchesReference(screen, libraryReference("projects_full")));
}
