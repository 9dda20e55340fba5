/*
 * Draws the review screen, and two of its parts on their own, and compares each picture with a
 * stored PNG. The full-screen tests build the view through the fixture's show() and must bring it
 * to a known phase before grabbing it. The content test uses the real preview player, so it also
 * waits for the right frame to be drawn. The preview pane and the export controls are set up
 * directly, without a ReviewView.
 */
#include "screen_fixture.h"

#include "ui/kit/theme.h"
#include "ui/review/screen/export_controls.h"
#include "ui/review/screen/preview_pane.h"

#include "support/player/coded_pictures.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QTest>

using namespace kavri;
using namespace kavri::test;

namespace {

class ReviewScreenshots : public ReviewScreenFixture {
protected:
    static QString reference(const char* name) { return s("ui/review/screen/references/") + s(name) + s(".png"); }
};

} // namespace

TEST_F(ReviewScreenshots, LoadingAndEmpty)
{
    const Project draft = addProject(s("Studio talk"));
    // The review is opened before the view is built, so the view starts out in the loading phase.
    app->openReview(draft.id);
    show(draft, Player::fake, {900, 560});
    ASSERT_EQ(view->phase(), ReviewView::Phase::loading);
    // Grabbed at once: the load ends at the next turn of the event loop.
    EXPECT_TRUE(matchesReference(view->grab().toImage(), reference("review_loading")));

    // The same view goes on from loading to empty. It isn't built again, so the second picture
    // also covers the change of phase.
    until([&] { return !app->isLoadingReview(); });
    ASSERT_EQ(view->phase(), ReviewView::Phase::empty);
    EXPECT_TRUE(matchesReference(*view, reference("review_empty")));
}

TEST_F(ReviewScreenshots, ContentWithARealFrame)
{
    const Project p = readyProject(s("Studio talk"));
    open(p.id);
    show(p, Player::real, {1280, 760});
    settlePlayer();
    PlayerView* picture = view->previewPane()->playerView();
    // Taken after show() has set the window's size, since a drawn frame counts below only when it
    // has exactly this size.
    const QSize pixels = picture->size();
    // The cut opens; then the selection moves the playhead to the word: wait
    // for the player to draw the word's first frame at the view's size, not
    // just any picture drawn since the seek (it can be the frame before).
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return preview->isSettled() && preview->latestFrame().size() == pixels; }, 20000));
    const TranscriptWord word = app->review()->document().transcript().words().at(1);
    app->review()->selection().apply({word.id}, ReviewSelection::SelectionOrigin::transcript);
    const fx::CodedClip clip = fx::landscape25();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return preview->isSettled() && showsFrame(*preview, pixels, clip, frameAt(clip, word.start)); }, 20000));
    // Lets pending events run, so that what they change is in the picture.
    QCoreApplication::processEvents();
    EXPECT_TRUE(matchesReference(*view, reference("review_content")));
}

TEST_F(ReviewScreenshots, PreviewWithNothingToPlay)
{
    LoadedReview loaded(ReviewFixture::make({spokenClip(s("A"), s("one two three"))}));
    auto* backend = new FakePlayerBackend;
    // The controller gets its own backend here, so the playerBackend function in the panes isn't
    // needed to make one.
    PlayerController player(backend);
    ReviewPanes p = panes();
    PreviewPane pane(*loaded.state, player, p);
    pane.resize(440, 320);
    EXPECT_TRUE(matchesReference(pane, reference("preview_no_media")));
}

TEST_F(ReviewScreenshots, EveryExportAndRenderStatus)
{
    const QUrl fcpxml = QUrl::fromLocalFile(s("/home/ada/Cuts/Interview.fcpxml"));
    const QUrl mp4 = QUrl::fromLocalFile(s("/home/ada/Cuts/Interview.mp4"));
    using app::ExportState;
    using app::RenderState;
    // Each row pairs an export state with a render state, because the controls show both at once.
    // The last row has news from both: a finished export beside a render at 0.62.
    const struct {
        ExportState exporting;
        RenderState rendering;
    } rows[] = {
        {ExportState::idle(), RenderState::idle()},
        {ExportState::working(), RenderState::idle()},
        {ExportState::done(fcpxml, true, 2.34, true, QStringLiteral("Final Cut Pro")), RenderState::idle()},
        {ExportState::done(fcpxml, true, 2.34, false), RenderState::idle()},
        {ExportState::failed(s("The FCPXML file could not be written.")), RenderState::idle()},
        {ExportState::idle(), RenderState::working(0.379)},
        {ExportState::idle(), RenderState::done(mp4, 41.6, 12'345'678, QSizeF(1920, 1080))},
        {ExportState::idle(), RenderState::failed(s("The render stopped: the disk is full."))},
        {ExportState::done(fcpxml, true, 2.34, false), RenderState::working(0.62)},
    };
    const QSize rowSize(620, 36);
    // One picture holds all the rows, stacked: nine rows of 36 make a sheet 620 by 324.
    QImage sheet(rowSize.width(), rowSize.height() * int(std::size(rows)), QImage::Format_ARGB32_Premultiplied);
    sheet.fill(Theme::window);
    QPainter painter(&sheet);
    int y = 0;
    for (const auto& row : rows) {
        app->setExportState(row.exporting);
        app->setRenderState(row.rendering);
        // A new holder for each row builds the controls from the states just set, with nothing
        // left from the row before.
        QWidget holder;
        holder.setAutoFillBackground(true);
        QPalette palette = holder.palette();
        palette.setColor(QPalette::Window, Theme::panel);
        holder.setPalette(palette);
        auto* layout = new QHBoxLayout(&holder);
        layout->setContentsMargins(16, 0, 16, 0);
        // The stretch takes the spare width and pushes the controls to the right edge.
        layout->addStretch(1);
        layout->addWidget(new ExportControls(*app, panes()));
        holder.resize(rowSize);
        holder.show();
        ui::settle();
        painter.drawImage(QPoint(0, y), holder.grab().toImage());
        y += rowSize.height();
    }
    // The painter must let go of the sheet before the sheet is compared.
    painter.end();
    EXPECT_TRUE(matchesReference(sheet, reference("export_statuses")));
}
