// The review screen with its real panes over a processed project: what a
// person does in one pane reaches the others and the player.

#include "ui/review/screen/screen_fixture.h"

#include "ui/kit/kavri_button.h"
#include "ui/review/bars/find_bar.h"
#include "ui/review/bars/legend_bar.h"
#include "ui/review/bars/pane_header.h"
#include "ui/review/screen/export_controls.h"
#include "ui/timeline/thumbnail_store.h"
#include "ui/timeline/timeline_strip.h"
#include "ui/transcript/transcript_pane.h"
#include "ui/transcript/transcript_view.h"
#include "ui/wiring/screens.h"
#include "wired_review.h"

#include "support/ui/animations.h"
#include "support/ui/real_input.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QLayout>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <cmath>

using namespace kavri;
using namespace kavri::test;
using namespace kavri::test::ui;

namespace {

class WiredReviewScreen : public ReviewScreenFixture {
protected:
    ReviewView& showWired(const Project& project)
    {
        view = showWiredReview(*app, project, panes());
        return *view;
    }

    void settleAll() { settleWiredReview(*view); }

    // A processed project of the coded 10 s clip with ten words, "one" to
    // "ten", each 0.4 s from the half second on: long enough to zoom into.
    Project tenWordProject()
    {
        Project p = addProject(s("Ten words"));
        const ProjectWorkspace& workspace = app->accountRoot().workspace;
        plantReadyProject(workspace, p.id, fx::long25());
        C1Transcript transcript;
        transcript.schemaVersion = 1;
        transcript.projectID = json::formatUuid(p.id);
        transcript.createdAt = kWhen;
        const char* numbers[] = {"one", "two", "three", "four", "five", "six", "seven", "eight", "nine", "ten"};
        std::vector<W> words;
        for (int i = 0; i < 10; ++i) words.push_back(W{numbers[i], i + 0.5, i + 0.9});
        transcript.clips.push_back(transcriptClip("A", words));
        transcript.clips[0].filename = s("A.mp4");
        putStageDocument(workspace, p.id, "c1_transcript.json", transcript);
        std::vector<Project> list = app->projects();
        for (Project& q : list)
            if (q.id == p.id) q.status = ProjectStatus::ready;
        app->setProjects(list);
        return *app->project(p.id);
    }

    // A click on a word of the transcript, where a person clicks it.
    void clickWord(transcript::TranscriptView& words, const char* text)
    {
        const std::optional<QRectF> rect = words.wordRect(spoken(text).id);
        ASSERT_TRUE(rect) << text;
        click(words.viewport(), rect->center().toPoint());
    }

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
    showActive(&screen);
    const TranscriptWord word = spoken("three");
    transcript::TranscriptView* words = pane->view();
    clickWord(*words, "three");
    ASSERT_EQ(app->review()->selection().selection(), QSet<QUuid>{word.id});
    pressKey(Qt::Key_Delete);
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
    const HeldAnimationClock clock;
    const Project project = readyProject(s("Studio talk"));
    open(project.id);
    ReviewView& screen = showWired(project);
    settleAll();
    ASSERT_NO_FATAL_FAILURE(settleTimeline(screen));
    auto* strip = screen.findChild<TimelineStrip*>();
    EXPECT_FALSE(ThumbnailStore::shared().hasGivenUp(fx::landscape25().path));
    QVariantAnimation* fade = animationOf(strip, s("frameFade"));
    ASSERT_TRUE(fade);
    EXPECT_NE(fade->state(), QAbstractAnimation::Running) << "no tile is caught part-way into its picture";
    EXPECT_TRUE(matchesReference(screen, s("ui/wiring/references/review_wired.png")));
}

// At the width of a laptop screen, two long results beside the chips: the
// chips keep their room, the controls stay inside the bar, and both results
// show whole in the row under it, where they wrap.
TEST_F(WiredReviewScreen, ExportResultsLeaveTheChipsTheirRoomAndBothShowWhole)
{
    const Project project = readyProject(s("Studio talk"));
    open(project.id);
    ReviewView& screen = showWired(project);
    settleAll();
    auto* legend = screen.findChild<LegendBar*>();
    ASSERT_TRUE(legend);
    const WidgetWarnings warnings;
    const QString folder = s("/media/footage/2026/talks/studio-session-with-the-long-folder-name");
    app->setRenderState(app::RenderState::failed(
        s("\u201Cinterview-angle-b.mp4\u201D is missing or can\u2019t be read \u2014 it belongs in ") + folder
            + s(". Put it back and try again."),
        {folder + s("/interview-angle-b.mp4")}));
    QStringList missing;
    for (const char* name : {"interview-angle-a.mp4", "interview-angle-b.mp4", "room-tone.wav"})
        missing << folder + s("/") + s(name);
    app->setExportState(app::ExportState::done(QUrl::fromLocalFile(home.filePath(s("Studio talk.fcpxml"))), true, 0.4,
                                               false, {}, missing));
    settle();

    QWidget* viewport = legend->videoScroller()->viewport();
    ASSERT_FALSE(legend->clipChips().isEmpty());
    for (ClipChipView* chip : legend->clipChips())
        EXPECT_TRUE(viewport->rect().contains(QRect(chip->mapTo(viewport, QPoint()), chip->size()))) << "a chip is cut";
    QWidget* controls = legend->trailing();
    ASSERT_TRUE(controls);
    EXPECT_LE(controls->geometry().right(), legend->width() - legend->layout()->contentsMargins().right());
    QWidget* row = screen.exportControls()->statusRow();
    ASSERT_TRUE(row->isVisible()) << "too long for the bar, the results have the row";
    EXPECT_EQ(row->mapTo(&screen, QPoint()).y(), legend->mapTo(&screen, QPoint()).y() + legend->height());
    for (const char* name : {"exportResult", "renderResult"}) {
        SCOPED_TRACE(name);
        auto* result = screen.findChild<QAbstractButton*>(s(name));
        ASSERT_TRUE(result && result->isVisible());
        EXPECT_TRUE(row->isAncestorOf(result));
        EXPECT_GE(result->height(), result->heightForWidth(result->width())) << "every line of it shows";
        EXPECT_EQ(result->visibleRegion(), QRegion(result->rect())) << "nothing covers or clips it";
    }
    EXPECT_EQ(warnings.list(), QStringList());

    // Given the room, they go back beside the menu; short of it again, to the row.
    screen.resize(2600, 760);
    settle();
    EXPECT_FALSE(row->isVisible());
    EXPECT_TRUE(controls->isAncestorOf(screen.findChild<QAbstractButton*>(s("renderResult"))));
    screen.resize(1280, 760);
    settle();
    EXPECT_TRUE(row->isVisible());
    EXPECT_TRUE(row->isAncestorOf(screen.findChild<QAbstractButton*>(s("renderResult"))));

    // Dismissed, the row goes and the next short result sits beside the menu.
    click(screen.findChild<QAbstractButton*>(s("renderResult")));
    click(screen.findChild<QAbstractButton*>(s("exportResult")));
    settle();
    EXPECT_FALSE(row->isVisible());
    app->setExportState(app::ExportState::done(QUrl::fromLocalFile(home.filePath(s("Talk.fcpxml"))), true, 0.4, false));
    settle();
    EXPECT_FALSE(row->isVisible());
    EXPECT_TRUE(controls->isAncestorOf(screen.findChild<QAbstractButton*>(s("exportResult"))));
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
    showActive(&screen);
    for (const bool byKey : {true, false}) {
        SCOPED_TRACE(byKey ? "Escape" : "Done");
        app->review()->find().openFind(); // what the Find menu command does
        settle();
        QPointer<FindBar> bar = qobject_cast<FindBar*>(pane->findBar());
        ASSERT_TRUE(bar);
        ASSERT_EQ(QApplication::focusWidget(), bar->field());
        typeText(s("show"));
        EXPECT_EQ(bar->field()->text(), s("show"));
        if (byKey) {
            pressKey(Qt::Key_Escape);
        } else {
            KavriButton* done = nullptr;
            for (KavriButton* b : bar->findChildren<KavriButton*>())
                if (b->text() == s("Done")) done = b;
            ASSERT_TRUE(done);
            click(done);
        }
        EXPECT_FALSE(pane->findBar());
        EXPECT_FALSE(bar) << "the bar is gone once the event loop has run";
        EXPECT_FALSE(app->review()->isEditingText());
    }
}

// The strip decides by the origin of the selection: one made on the strip
// never scrolls it, one made in the transcript brings it into view, and a
// drag selects the words under the pointer whatever the transcript selected
// before.
TEST_F(WiredReviewScreen, TheTimelineActsOnTheOriginOfTheSelectionJustMade)
{
    const Project project = tenWordProject();
    open(project.id);
    ReviewView& screen = showWired(project);
    settlePlayer();
    showActive(&screen);
    auto* pane = screen.findChild<transcript::TranscriptPane*>();
    auto* strip = screen.findChild<TimelineStrip*>();
    ASSERT_TRUE(pane && strip);
    transcript::TranscriptView* words = pane->view();
    ReviewSelection& selection = app->review()->selection();
    QWidget* lanes = strip->laneView()->viewport();
    const int laneY = int(strip->laneRect(TimelineStrip::Lane::clips).center().y());

    click(strip->zoomInButton());
    ASSERT_GT(strip->zoom(), 1) << "only a zoomed strip scrolls";
    const auto centred = [&](const char* text) {
        const TranscriptWord w = spoken(text);
        const double x = (w.start + w.end) / 2 * strip->pointsPerSecond() - strip->viewportWidth() / 2;
        return std::clamp(x, 0.0, strip->contentWidth() - strip->viewportWidth());
    };
    const auto viewX = [&](double t) { return int(std::lround(strip->viewX(t))); };
    // The words overlapping a stretch of the strip, as the strip selects them.
    const auto wordsOver = [&](double from, double to) {
        QSet<QUuid> out;
        for (const TranscriptWord& w : app->review()->document().transcript().words())
            if (!w.isHiddenTrim && w.end > from && w.start < to) out.insert(w.id);
        return out;
    };

    clickWord(*words, "one");
    EXPECT_EQ(selection.selectionOrigin(), ReviewSelection::SelectionOrigin::transcript);
    EXPECT_NEAR(strip->scrollX(), centred("one"), 1);

    // A block clicked after a transcript selection: selected, not scrolled to.
    const double scrolled = strip->scrollX();
    click(lanes, QPoint(viewX(spoken("four").start + 0.1), laneY));
    EXPECT_EQ(selection.selectionOrigin(), ReviewSelection::SelectionOrigin::timeline);
    EXPECT_TRUE(selection.selection().contains(spoken("four").id));
    EXPECT_EQ(strip->scrollX(), scrolled);

    // A transcript selection after a timeline one: scrolled to.
    clickWord(*words, "ten");
    EXPECT_EQ(selection.selection(), QSet<QUuid>{spoken("ten").id});
    EXPECT_NEAR(strip->scrollX(), centred("ten"), 1);

    // A drag begun after a transcript selection selects what it covers:
    // from inside the first of two neighbouring words on screen to inside
    // the second.
    clickWord(*words, "nine");
    EXPECT_NEAR(strip->scrollX(), centred("nine"), 1);
    std::optional<TranscriptWord> first, second;
    const auto& all = app->review()->document().transcript().words();
    for (qsizetype i = 0; i + 1 < all.size() && !first; ++i)
        if (viewX(all[i].start) >= 100 && viewX(all[i + 1].end) <= strip->viewportWidth() - 100) {
            first = all[i];
            second = all[i + 1];
        }
    ASSERT_TRUE(first);
    const double from = first->start + 0.05;
    const double to = second->end - 0.05;
    const double before = strip->scrollX();
    drag(lanes, QPoint(viewX(from), laneY), QPoint(viewX(to), laneY));
    EXPECT_EQ(strip->scrollX(), before);
    EXPECT_EQ(selection.selectionOrigin(), ReviewSelection::SelectionOrigin::timeline);
    const double pps = strip->pointsPerSecond();
    const double pressedAt = (viewX(from) + before) / pps;
    const double releasedAt = (viewX(to) + before) / pps;
    EXPECT_EQ(selection.selection(), wordsOver(pressedAt, releasedAt));
    EXPECT_EQ(selection.selection(), (QSet<QUuid>{first->id, second->id}));

    // The keys stay where the transcript clicks put them: Delete cuts the range.
    EXPECT_EQ(QApplication::focusWidget(), words);
    pressKey(Qt::Key_Delete);
    EXPECT_EQ(spoken(first->text.toUtf8().constData()).cutReason, CutReason::manual);
}
