// The review screen with its real panes over a processed project: what a
// person does in one pane reaches the others and the player.

#include "ui/review/screen/screen_fixture.h"

#include "ui/kit/kavri_button.h"
#include "ui/review/bars/find_bar.h"
#include "ui/review/bars/legend_bar.h"
#include "ui/review/bars/pane_header.h"
#include "ui/timeline/thumbnail_store.h"
#include "ui/timeline/timeline_strip.h"
#include "ui/transcript/transcript_pane.h"
#include "ui/transcript/transcript_view.h"
#include "ui/wiring/screens.h"
#include "wired_review.h"

#include <QAbstractScrollArea>
#include <QLineEdit>
#include <QPointer>
#include <QTest>

using namespace kavri;
using namespace kavri::test;

namespace {

class WiredReviewScreen : public ReviewScreenFixture {
protected:
    ReviewView& showWired(const Project& project)
    {
        view = showWiredReview(*app, project, panes());
        return *view;
    }

    void settleAll() { settleWiredReview(*view); }

    // The removed stretches of the timeline, in strip seconds.
    static QList<QPair<double, double>> removedBlocks(TimelineStrip& strip)
    {
        QList<QPair<double, double>> out;
        for (const auto& b : strip.blocks())
            if (b.cutReason) out.append({b.displayStart, b.displayEnd()});
        return out;
    }
};

} // namespace

TEST_F(WiredReviewScreen, EveryPaneIsTheRealOne)
{
    const Project project = readyProject();
    open(project.id);
    ReviewView& screen = showWired(project);
    settlePlayer();
    EXPECT_TRUE(screen.findChild<transcript::TranscriptPane*>());
    EXPECT_TRUE(screen.findChild<TimelineStrip*>());
    EXPECT_TRUE(screen.findChild<LegendBar*>());
    EXPECT_FALSE(screen.findChildren<PaneHeader*>().isEmpty());
}

TEST_F(WiredReviewScreen, ACutMadeInTheTranscriptReachesTheTimelineAndThePlayerAndUndoTakesItBack)
{
    const Project project = readyProject();
    open(project.id);
    ReviewView& screen = showWired(project);
    settlePlayer();
    auto* pane = screen.findChild<transcript::TranscriptPane*>();
    auto* strip = screen.findChild<TimelineStrip*>();
    ASSERT_TRUE(pane && strip);
    const QList<QPair<double, double>> removedBefore = removedBlocks(*strip);
    const double keptBefore = screen.player().keptDuration();

    // Click the word, then Delete, as a person would.
    const TranscriptWord word = spoken("three");
    transcript::TranscriptView* words = pane->view();
    const std::optional<QRectF> rect = words->wordRect(word.id);
    ASSERT_TRUE(rect);
    QTest::mouseClick(words->viewport(), Qt::LeftButton, Qt::NoModifier, rect->center().toPoint());
    ASSERT_EQ(app->review()->selection().selection(), QSet<QUuid>{word.id});
    QTest::keyClick(words->viewport(), Qt::Key_Delete);
    EXPECT_EQ(spoken("three").cutReason, CutReason::manual);
    settleAll();
    EXPECT_NE(removedBlocks(*strip), removedBefore) << "the timeline shows the new cut";
    EXPECT_LT(screen.player().keptDuration(), keptBefore) << "the player plays less";

    app->review()->undo();
    settleAll();
    EXPECT_FALSE(spoken("three").cutReason);
    EXPECT_EQ(removedBlocks(*strip), removedBefore);
    EXPECT_NEAR(screen.player().keptDuration(), keptBefore, 1e-9);
}

TEST_F(WiredReviewScreen, LooksAsReviewedOnceTheFilmstripHasArrived)
{
    const Project project = readyProject(s("Studio talk"));
    open(project.id);
    ReviewView& screen = showWired(project);
    settleAll();
    // The strip asks for its tiles as it paints; they arrive later.
    ThumbnailStore& frames = ThumbnailStore::shared();
    QSignalSpy idle(&frames, &ThumbnailStore::idle);
    auto* strip = screen.findChild<TimelineStrip*>();
    ASSERT_TRUE(strip);
    strip->laneView()->viewport()->repaint();
    if (!frames.isIdle()) {
        ASSERT_TRUE(idle.wait(20000));
    }
    QCoreApplication::processEvents();
    EXPECT_FALSE(frames.hasGivenUp(fx::landscape25().path));
    EXPECT_TRUE(matchesReference(screen, s("ui/wiring/references/review_wired.png")));
}

// Escape and "Done" close the find bar from the bar's own handlers: the bar
// must outlive them and go afterwards.
TEST_F(WiredReviewScreen, TheFindBarClosesByItsOwnKeyAndButtonAndGoesAfterwards)
{
    const Project project = readyProject();
    open(project.id);
    ReviewView& screen = showWired(project);
    settlePlayer();
    auto* pane = screen.findChild<transcript::TranscriptPane*>();
    ASSERT_TRUE(pane);
    for (const bool byKey : {true, false}) {
        SCOPED_TRACE(byKey ? "Escape" : "Done");
        app->review()->find().openFind();
        QPointer<FindBar> bar = qobject_cast<FindBar*>(pane->findBar());
        ASSERT_TRUE(bar);
        QTest::keyClicks(bar->field(), s("show"));
        if (byKey) {
            QTest::keyClick(bar->field(), Qt::Key_Escape);
        } else {
            KavriButton* done = nullptr;
            for (KavriButton* b : bar->findChildren<KavriButton*>())
                if (b->text() == s("Done")) done = b;
            ASSERT_TRUE(done);
            QTest::mouseClick(done, Qt::LeftButton);
        }
        EXPECT_FALSE(pane->findBar());
        ASSERT_TRUE(bar);
        EXPECT_FALSE(bar->isVisible());
        EXPECT_FALSE(app->review()->isEditingText());
        EXPECT_TRUE(QTest::qWaitFor([&] { return !bar; }));
    }
}
