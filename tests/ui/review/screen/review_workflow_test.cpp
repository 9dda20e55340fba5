#include "screen_fixture.h"

#include "ui/review/screen/export_controls.h"
#include "ui/review/screen/preview_pane.h"

#include "support/player/coded_pictures.h"

#include "review/review_state.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QTest>

#include <algorithm>

using namespace kavri;
using namespace kavri::test;

namespace {

// The screen as a person uses it, over the real application model and the
// real media player: open, play, shuttle, audition, export both ways.
class ReviewWorkflow : public ReviewScreenFixture {
protected:
    // A key where the focus is; a held key repeats its press.
    void keyOnScreen(Qt::Key key, bool repeat = false)
    {
        if (!repeat) {
            ui::pressKey(key);
            return;
        }
        QTest::simulateEvent(ui::keyWindow(), true, key, Qt::NoModifier, QString(), true);
        ui::settle();
    }

    // Waits until the player's kept time has moved by more than `by` seconds
    // in the direction asked for.
    bool movesBy(double by, int direction)
    {
        const double from = view->player().keptTime();
        return QTest::qWaitFor([&] { return direction * (view->player().keptTime() - from) > by; }, 10000);
    }

    QString labelText(const char* name) const
    {
        auto* w = view->exportControls()->findChild<QWidget*>(QString::fromUtf8(name));
        if (auto* label = qobject_cast<QLabel*>(w)) return label->text();
        if (auto* button = qobject_cast<QAbstractButton*>(w)) return button->text();
        return {};
    }
};

} // namespace

TEST_F(ReviewWorkflow, PlaysShuttlesAuditionsAndExportsBothFormats)
{
    const Project p = readyProject(s("Interview"));
    open(p.id);
    show(p, Player::real);
    settlePlayer();
    ASSERT_EQ(view->phase(), ReviewView::Phase::content);
    ASSERT_TRUE(preview);
    PlayerController& player = view->player();
    const double kept = player.keptDuration(); // the words, their pauses cut
    ASSERT_GT(kept, 2.0);
    // A real picture reaches the screen: one of the clip's, not the black
    // drawn before its first frame is decoded.
    const QSize pixels = view->previewPane()->playerView()->size();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownFrame(*preview, pixels, fx::landscape25()).has_value(); }, 20000));
    ui::showActive(view.get());
    ASSERT_TRUE(view->hasFocus());

    // L plays forward, held L climbs the ladder, K stops, J plays back.
    keyOnScreen(Qt::Key_L);
    EXPECT_TRUE(player.isPlaying());
    EXPECT_TRUE(movesBy(0.3, +1));
    keyOnScreen(Qt::Key_L, true);
    EXPECT_EQ(player.speed(), 2);
    EXPECT_TRUE(movesBy(0.3, +1));
    keyOnScreen(Qt::Key_K);
    EXPECT_FALSE(player.isPlaying());
    EXPECT_EQ(player.speed(), 1);
    const double stopped = player.keptTime();
    EXPECT_GT(stopped, 0.6);
    keyOnScreen(Qt::Key_J);
    EXPECT_TRUE(player.isReversing());
    EXPECT_TRUE(movesBy(0.2, -1));
    keyOnScreen(Qt::Key_K);
    EXPECT_FALSE(player.isPlaying());
    EXPECT_LT(player.keptTime(), stopped);

    // Auditioning "four five" (2.0–2.9 s) shows it, ends by itself and
    // leaves the cut where it was. The selection bar that starts it lives
    // in the transcript pane, a stand-in here: its action is this call.
    ReviewState& review = *app->review();
    review.selection().apply({spoken("four").id, spoken("five").id}, ReviewSelection::SelectionOrigin::transcript);
    ASSERT_FALSE(review.selection().selectedSpans().isEmpty());
    // The playhead follows the selection to the start of "four".
    ASSERT_TRUE(view->lastSeekTarget().has_value());
    const double parked = player.keptTime();
    EXPECT_GT(parked, stopped);
    // Its pictures are counted as they arrive: it lasts under a second, and
    // each player counts its own, so the shown count is no measure across it.
    int auditioned = 0;
    const QObject counting; // ends the count before the counter goes
    QObject::connect(preview, &PreviewPlayer::frameReady, &counting, [&] {
        if (preview->showsAudition()) ++auditioned;
    });
    player.playSelection(review.selection().selectedSpans());
    ASSERT_TRUE(player.isAuditioning());
    EXPECT_TRUE(preview->showsAudition());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !player.isAuditioning(); }, 10000));
    EXPECT_GT(auditioned, 0);
    EXPECT_FALSE(preview->showsAudition());
    EXPECT_EQ(player.keptTime(), parked);

    // Ctrl+E exports FCPXML and opens it; the status goes from working to done.
    ExportControls& controls = *view->exportControls();
    QList<app::ExportState::Kind> exportKinds;
    QObject::connect(app.get(), &AppState::exportStateChanged, view.get(),
                     [&] { exportKinds << app->exportState().kind; });
    ui::pressKey(Qt::Key_E, Qt::ControlModifier);
    until([&] { return app->exportState().kind == ExportState::Kind::done; });
    ASSERT_EQ(exportKinds.front(), ExportState::Kind::working);
    EXPECT_FALSE(controls.isBusyExporting());
    ASSERT_EQ(opener.opened.size(), 1);
    const QString fcpxml = opener.opened.front().toLocalFile();
    EXPECT_TRUE(QFileInfo(fcpxml).size() > 0) << fcpxml.toStdString();
    EXPECT_TRUE(labelText("exportResult").startsWith(s("Opened in Final Cut Pro (")))
        << labelText("exportResult").toStdString();

    // The 720p item asks where, renders with its progress shown, then says what it made.
    const QString target = home.filePath(s("Interview.mp4"));
    chooser.answers.push_back(target);
    QList<double> fractions;
    QStringList percents;
    bool busyWhileRendering = true;
    QObject::connect(app.get(), &AppState::renderStateChanged, view.get(), [&] {
        if (app->renderState().kind != RenderState::Kind::working) return;
        fractions << app->renderState().fraction;
        percents << labelText("renderPercent");
        busyWhileRendering = busyWhileRendering && controls.isBusyExporting() && !controls.menuButton()->isEnabled();
    });
    controls.mp4Menu()->actions().at(3)->trigger();
    until([&] { return app->renderState().kind != RenderState::Kind::idle; });
    until([&] { return app->renderState().kind != RenderState::Kind::working; });
    ASSERT_EQ(app->renderState().kind, RenderState::Kind::done) << app->renderState().message.toStdString();
    ASSERT_FALSE(fractions.isEmpty());
    EXPECT_TRUE(busyWhileRendering);
    EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
    EXPECT_GT(fractions.back(), 0.99); // the bar reaches its end before the result replaces it
    for (qsizetype i = 0; i < fractions.size(); ++i)
        EXPECT_EQ(percents[i], s("%1%").arg(int(fractions[i] * 100))) << fractions[i];
    EXPECT_EQ(app->renderState().url, QUrl::fromLocalFile(target));
    EXPECT_TRUE(labelText("renderResult").startsWith(s("MP4 ready ("))) << labelText("renderResult").toStdString();
    const fx::Probed made = fx::probe(target);
    EXPECT_NEAR(made.videoS, kept, 0.1);
    EXPECT_NEAR(made.audioS, kept, 0.1);
    EXPECT_TRUE(controls.menuButton()->isEnabled());
}
