/*
 * Checks the bar of clip chips against the review state it shows: dragging, clicking or pressing
 * keys on a chip has to change the document or the selection, and the chips have to follow. Each
 * test builds a setup holding a loaded review, a bar over that review's state and a window around
 * the bar. Drags go through the bar's drag runner, which hands the running drag to the test's
 * callback, so drops arrive as plain events while the bar still counts as dragging. Audio
 * recordings come in by replacing the state's transcript.
 */
#include "ui/review/bars/legend_bar.h"

#include "bars_test_support.h"
#include "support/ui/accessibility_checks.h"
#include "support/ui/animations.h"
#include "support/ui/screenshot.h"
#include "ui/kit/icons.h"
#include "ui/kit/motion.h"
#include "ui/kit/theme.h"

#include <QAccessible>
#include <QApplication>
#include <QDrag>
#include <QDropEvent>
#include <QMimeData>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <QWindow>

using namespace kavri;
using namespace kavri::test;

namespace {

// Every clip speaks the same three words, so tests tell the clips apart by id.
ReviewFixture clipsNamed(const QStringList& ids)
{
    std::vector<FixtureClip> clips;
    for (const QString& id : ids) clips.push_back(spokenClip(id, s("hello there friends")));
    return ReviewFixture::make(clips);
}

// The review's transcript with external recordings added to its sources.
void addRecordings(LoadedReview& review, const QStringList& names, qint64 colorIndex = 3)
{
    // Extends a copy of the source list and rebuilds the transcript from it; the paragraphs go
    // back in unchanged, so clips and words stay as they were.
    QList<SourceFile> sources = review.f.transcript.sources();
    for (const QString& name : names)
        sources.append(SourceFile{QUuid::createUuid(), name, colorIndex, std::nullopt, SourceKind::externalAudio});
    // The fixture's transcript changes first and is then handed to the state, so both hold the
    // same one.
    review.f.transcript = Transcript(sources, review.f.transcript.paragraphs());
    review.state->replace(review.f.transcript, review.f.media, std::nullopt);
}

// Clip order as the document has it. Tests compare it and chipOrder, which reads the widgets, with
// the same expected list, so a bar that fails to follow the document shows up.
QStringList order(const ReviewState& state)
{
    QStringList out;
    for (const auto& chip : state.document().clips()) out << chip.clipID;
    return out;
}

QStringList chipOrder(const LegendBar& bar)
{
    QStringList out;
    for (ClipChipView* chip : bar.clipChips()) out << chip->clipID();
    return out;
}

// Looks the chip up by id at the moment of the call and gives null for an unknown id. Callers use
// the result unchecked, so the id has to be one of the setup's clips.
ClipChipView* chipOf(const LegendBar& bar, const QString& id)
{
    for (ClipChipView* chip : bar.clipChips())
        if (chip->clipID() == id) return chip;
    return nullptr;
}

// Delivers what a drag over `target` and a drop on it would.
bool dropOn(ClipChipView& target, const QMimeData& data)
{
    const QPoint at(target.width() / 2, target.height() / 2);
    QDragEnterEvent enter(at, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&target, &enter);
    // A widget that refuses the enter gets no drop in a real drag either, so the drop is not sent.
    // False therefore means refused at either step.
    if (!enter.isAccepted()) return false;
    QDropEvent drop(QPointF(at), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&target, &drop);
    return drop.isAccepted();
}

// The review is declared first because the bar is built on its state. Members are destroyed in
// reverse, so the host window is gone before that state is.
struct LegendBarSetUp {
    LoadedReview review;
    LegendBar* bar;
    std::unique_ptr<BarWindow> host;

    explicit LegendBarSetUp(const QStringList& clips = {s("A"), s("B"), s("C")}, QWidget* trailing = nullptr)
        : review(clipsNamed(clips)), bar(new LegendBar(*review.state, trailing))
    {
        host = std::make_unique<BarWindow>(bar, QSize(900, LegendBar::kHeight));
    }

    // Presses on `from`, moves past the drag distance and lets `during` act
    // while the drag runs.
    void drag(const QString& from, const std::function<void(QDrag&)>& during)
    {
        bar->setDragRunner(during);
        ClipChipView* chip = chipOf(*bar, from);
        const QPoint start(chip->width() / 2, chip->height() / 2);
        // Window and release point are worked out before the drag: a drop made by `during` may
        // reorder the chips, and the chip's own coordinates would then map to another place.
        QWindow* window = chip->window()->windowHandle();
        const QPoint end = chip->mapTo(chip->window(), start + QPoint(30, 0));
        QTest::mousePress(chip, Qt::LeftButton, {}, start);
        // Built by hand so that it looks like a move with the button held: no button caused the
        // event, but the left one is in the set of pressed buttons. The 30 pixels sideways exceed
        // Qt's usual start distance.
        QMouseEvent move(QEvent::MouseMove, QPointF(start + QPoint(30, 0)),
                         chip->mapToGlobal(QPointF(start + QPoint(30, 0))), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(chip, &move);
        // A real drag's own loop takes the button's release; here it comes
        // after the drag, so no later step starts with the button held.
        QTest::mouseRelease(window, Qt::LeftButton, {}, end);
    }
};

} // namespace

// The dragged clip takes the target's place in the list. A onto C goes from index 0 to index 2 and
// gives B, C, A, so it lands after C; C onto A goes from 2 to 0 and gives C, A, B, so it lands
// before A.
TEST(LegendBar, DroppingAChipOnAnotherMovesItsClipThere)
{
    struct Case {
        const char* dragged;
        const char* target;
        QStringList result;
        bool undoable;
    };
    const Case cases[] = {
        {"A", "C", {s("B"), s("C"), s("A")}, true},
        {"C", "A", {s("C"), s("A"), s("B")}, true},
        {"B", "A", {s("B"), s("A"), s("C")}, true},
        {"B", "B", {s("A"), s("B"), s("C")}, false},
    };
    // A new setup for each case, so every drag starts from A, B, C with an empty undo history.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.dragged) + " onto " + c.target);
        LegendBarSetUp t;
        bool dropped = false;
        // The drop has to happen inside the callback, because the bar knows a dragged clip just
        // while the drag runs.
        t.drag(s(c.dragged), [&](QDrag& drag) {
            EXPECT_EQ(t.bar->dragging(), s(c.dragged));
            EXPECT_TRUE(chipOf(*t.bar, s(c.dragged))->isGrabbing());
            dropped = dropOn(*chipOf(*t.bar, s(c.target)), *drag.mimeData());
        });
        // Holds for B onto B too: the drop is accepted, yet the order stays and no undo step is
        // made.
        EXPECT_TRUE(dropped);
        EXPECT_EQ(order(*t.review.state), c.result);
        EXPECT_EQ(chipOrder(*t.bar), c.result);
        EXPECT_EQ(t.review.state->document().canUndo(), c.undoable);
        if (c.undoable) {
            EXPECT_EQ(t.review.state->document().undoTitle(), s("Undo Reorder Clips"));
        }
        // The dragged id is cleared once the runner returns, whether or not the drop moved
        // anything.
        EXPECT_FALSE(t.bar->dragging().has_value());
    }
}

// Acceptance needs two things at once: a chip drag in progress and data that comes from it. Each
// attempt below lacks at least one of them, and the order must survive them all.
TEST(LegendBar, OnlyADragOfThisBarIsAccepted)
{
    LegendBarSetUp t;
    // Text from another program, with no chip drag going on.
    QMimeData text;
    // The text is the id of a real clip, so a bar that went by the content alone would wrongly
    // accept it.
    text.setText(s("A"));
    EXPECT_FALSE(dropOn(*chipOf(*t.bar, s("C")), text));

    // A drag given up outside any chip leaves nothing behind for a later drop.
    t.drag(s("A"), [](QDrag&) {});
    EXPECT_FALSE(t.bar->dragging().has_value());
    EXPECT_FALSE(chipOf(*t.bar, s("A"))->isGrabbing());
    EXPECT_FALSE(dropOn(*chipOf(*t.bar, s("C")), text));
    QMimeData ours;
    // Right type and right id, but no drag is running, so the MIME type alone does not open the
    // bar to a drop.
    ours.setData(LegendBar::kClipMimeType, "A");
    EXPECT_FALSE(dropOn(*chipOf(*t.bar, s("C")), ours));

    // During a chip drag, text from elsewhere still does not move clips.
    t.drag(s("A"), [&](QDrag&) { EXPECT_FALSE(dropOn(*chipOf(*t.bar, s("C")), text)); });
    // Checked once after all attempts: a single accepted drop would have changed the order or left
    // an undo step.
    EXPECT_EQ(order(*t.review.state), (QStringList{s("A"), s("B"), s("C")}));
    EXPECT_FALSE(t.review.state->document().canUndo());
}

// The marker belongs to the chip that received the last enter. It has to go on a leave, and also
// when the drag ends with no leave sent.
TEST(LegendBar, OnlyTheChipUnderTheDragShowsTheMarker)
{
    LegendBarSetUp t;
    t.drag(s("A"), [&](QDrag& drag) {
        ClipChipView* b = chipOf(*t.bar, s("B"));
        ClipChipView* c = chipOf(*t.bar, s("C"));
        // Sent by hand rather than through dropOn, which would go straight on to the drop and
        // never show the state in between.
        QDragEnterEvent enter(QPoint(2, 2), Qt::MoveAction, drag.mimeData(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(b, &enter);
        EXPECT_TRUE(b->isTargeted());
        EXPECT_FALSE(c->isTargeted());
        QDragLeaveEvent leave;
        QApplication::sendEvent(b, &leave);
        EXPECT_FALSE(b->isTargeted());
        QApplication::sendEvent(c, &enter);
        EXPECT_TRUE(c->isTargeted());
    });
    // The drag ended over C without a drop.
    EXPECT_FALSE(chipOf(*t.bar, s("C"))->isTargeted());
}

// The click selects what index 0 of clip B stands for, the first word, and not the clip's whole
// text.
TEST(LegendBar, AClickSelectsTheStartOfTheClip)
{
    LegendBarSetUp t;
    ui::click(chipOf(*t.bar, s("B")));
    EXPECT_EQ(t.review.state->selection().selection(), t.review.f.ids(s("B"), {0}));
}

TEST(LegendBar, MoreChipsThanFitScrollSidewaysWithoutScrollBars)
{
    QStringList many;
    for (int i = 0; i < 12; ++i) many << s("clip-") + QString::number(i);
    LegendBarSetUp t(many);
    // Twelve chips need more than 600 pixels. The assertion below makes sure of it, since without
    // overflow there is nothing to scroll and the wheel check would mean nothing.
    t.host->window().resize(600, LegendBar::kHeight);
    QApplication::processEvents();
    QScrollArea* scroller = t.bar->videoScroller();
    ASSERT_GT(scroller->widget()->width(), scroller->viewport()->width());
    EXPECT_FALSE(scroller->horizontalScrollBar()->isVisible());
    EXPECT_FALSE(scroller->verticalScrollBar()->isVisible());
    // The label and note sit before the scroll view, so it keeps its place with them.
    const QPoint scrollerAt = scroller->pos();

    // An ordinary wheel notch scrolls sideways.
    const QPointF at(10, 10);
    // One notch down is -120 in Qt's angle units, given on the vertical axis with no pixel delta,
    // as an ordinary mouse reports it.
    QWheelEvent wheel(at, scroller->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(scroller->viewport(), &wheel);
    // Half the angle delta with its sign turned: -120 down becomes 60 pixels to the right.
    EXPECT_EQ(scroller->horizontalScrollBar()->value(), 60);
    // The content moves inside the viewport; the scroll area itself must not shift over the label
    // and note before it.
    EXPECT_EQ(scroller->pos(), scrollerAt);
}

TEST(LegendBar, OneClipShowsOneChipAndNoChevron)
{
    LegendBarSetUp t({s("A")});
    EXPECT_EQ(chipOrder(*t.bar), QStringList{s("A")});
    EXPECT_TRUE(t.bar->findChildren<SymbolView*>().isEmpty());
    // The sole chip can still be dragged onto itself, which counts as no change and leaves nothing
    // to undo.
    t.drag(s("A"), [&](QDrag& drag) { dropOn(*chipOf(*t.bar, s("A")), *drag.mimeData()); });
    EXPECT_FALSE(t.review.state->document().canUndo());
}

// The zone appears and fills while the bar is open, as a reaction to the state's new sources, not
// just when the bar is built.
TEST(LegendBar, TheAudioZoneExistsOnlyWithRecordingsAndTakesAThirdAfterTheDivider)
{
    LegendBarSetUp t;
    EXPECT_FALSE(t.bar->showsAudioZone());
    EXPECT_TRUE(t.bar->audioChips().isEmpty());

    addRecordings(t.review, {s("lav-mic.wav"), s("boom.wav")});
    // Lets pending layout work run first, so the widths read below are the settled ones.
    QApplication::processEvents();
    EXPECT_TRUE(t.bar->showsAudioZone());
    ASSERT_EQ(t.bar->audioChips().size(), 2);
    EXPECT_EQ(t.bar->audioChips().at(0)->source().filename, s("lav-mic.wav"));
    const qreal zones = t.bar->zonesWidth();
    EXPECT_GT(zones, 0);
    // The divider's 33 pixels come off before the split in three, and the result is cut down to
    // whole pixels.
    EXPECT_EQ(t.bar->audioZone()->width(), int((zones - 33) / 3));
}

// Zero width gives no value at all, while a width the divider uses up gives 0, never a negative
// number. Otherwise it is a third of the rest, rounded down: 34 leaves 1 and gives 0, 36 leaves 3
// and gives 1, 333 leaves 300 and gives 100.
TEST(LegendBar, TheAudioZoneGetsAThirdOfWhatTheDividerLeaves)
{
    struct Case {
        qreal zones;
        std::optional<int> audio;
    };
    const Case cases[] = {{0, std::nullopt}, {20, 0}, {33, 0}, {34, 0}, {36, 1}, {333, 100}, {933, 300}};
    for (const Case& c : cases) EXPECT_EQ(LegendBar::audioZoneWidth(c.zones), c.audio) << c.zones;
}

TEST(LegendBar, ANegativeColourIndexPicksTheColourOfItsAbsoluteValue)
{
    for (qint64 index : {-3, 3, -10, 10}) {
        SourceChip chip(SourceFile{QUuid::createUuid(), s("x.mov"), index, std::nullopt, SourceKind::video});
        // No layout sizes this chip, so it takes its own size hint before it is drawn.
        chip.resize(chip.sizeHint());
        const QImage image = chip.grab().toImage();
        // The expected colour comes from the theme with the sign dropped, so the test pins how the
        // index is mapped and not the colours themselves.
        const QColor expected = Theme::toQColor(Theme::sourceColor(index < 0 ? -index : index));
        // The swatch's centre: after the padding and the grip's room.
        const QColor drawn = image.pixelColor(10 + 7 + 6 + 4, chip.height() / 2);
        EXPECT_EQ(drawn.rgb(), expected.rgb()) << index;
    }
}

TEST(LegendBar, TheTrailingContentKeepsItsWidth)
{
    auto* trailing = new QLabel(s("Export status goes here"));
    LegendBarSetUp t({s("A"), s("B")}, trailing);
    EXPECT_EQ(t.bar->trailing(), trailing);
    EXPECT_GE(trailing->width(), trailing->sizeHint().width());
    // The label ends 16 pixels before the bar's edge. The extra 1 is there because QRect's right()
    // is left plus width minus one.
    EXPECT_EQ(trailing->geometry().right(), t.bar->width() - 16 - 1);
}

// Two reference pictures of one bar: first at rest without audio, then with a recording added and
// B under the pointer. The order matters, as the second state builds on the first.
TEST(LegendBarScreenshots, ClipsHoverAndAudio)
{
    auto* trailing = new QLabel(s("export"));
    LegendBarSetUp t({s("A"), s("B"), s("C")}, trailing);
    // Wherever the pointer was left, no chip is hovered.
    for (ClipChipView* chip : t.bar->clipChips()) {
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(chip, &leave);
    }
    EXPECT_TRUE(matchesReference(*t.bar, barsReference("legend_bar_clips")));
    addRecordings(t.review, {s("lav-mic.wav")});
    QApplication::processEvents();
    // Sent straight to the chip, so the hover does not depend on where the real pointer is.
    QEnterEvent enter(QPointF(3, 3), QPointF(3, 3), QPointF(3, 3));
    QApplication::sendEvent(chipOf(*t.bar, s("B")), &enter);
    EXPECT_TRUE(matchesReference(*t.bar, barsReference("legend_bar_audio")));
}

// A clip chip lifts over 0.12 s under the pointer (it grows past its own
// rectangle, over a shadow) and comes down the same way.
TEST(LegendBar, AClipChipEasesItsLiftInAndOutWithTheHover)
{
    LegendBarSetUp t;
    // The window may have opened under the pointer.
    ui::hoverOver(&t.host->window(), QPoint(t.host->window().width() - 2, t.host->window().height() - 2));
    // Switched on after the pointer is parked in the corner, so the ease looked up below is the
    // one this test's hover starts.
    ui::AnimationsOn motion;
    ClipChipView* chip = chipOf(*t.bar, s("B"));
    ASSERT_FALSE(chip->isHovering());
    ui::hoverOver(chip);
    auto* lift = ui::runningEase(chip, s("hover"), 120);
    ASSERT_TRUE(lift);
    // The row is grabbed instead of the chip, because the lift paints outside the chip's rectangle
    // and a picture of the chip alone would cut that off. The chip's geometry is in the row's
    // coordinates, so the points fit the picture.
    QWidget* row = chip->parentWidget();
    const QRect at = chip->geometry();
    // Just left of the chip, and under it where the shadow falls.
    const QPoint beside(at.left() - 1, at.center().y());
    const QPoint under(at.center().x(), at.bottom() + 3);
    const auto look = [row](QPoint pt) { return row->grab().toImage().pixelColor(pt); };
    // Setting the animation's time by hand gives fixed moments to look at without waiting; time 0
    // is the chip at rest.
    lift->setCurrentTime(0);
    const QColor besideAtRest = look(beside);
    const QColor underAtRest = look(under);

    lift->setCurrentTime(30);
    // A quarter of the way in, the level is strictly between its ends, whatever the easing curve.
    EXPECT_GT(lift->level(), 0);
    EXPECT_LT(lift->level(), 1);
    lift->setCurrentTime(120);
    EXPECT_NE(look(beside), besideAtRest) << "the chip grows past its rectangle";
    EXPECT_NE(look(under), underAtRest) << "over its shadow";

    // Hovering a neighbour sends the chip back down, and the same animation object runs again for
    // it.
    ui::hoverOver(chipOf(*t.bar, s("A")));
    EXPECT_EQ(lift->state(), QAbstractAnimation::Running);
    lift->setCurrentTime(120);
    // At rest the graphics effect is removed, not merely faded, and the pixel beside the chip is
    // back to its first colour.
    EXPECT_EQ(chip->graphicsEffect(), nullptr);
    EXPECT_EQ(look(beside), besideAtRest);
}

// Mouse, keyboard and accessibility have to lead to the same result. The key presses build on one
// another, so each depends on the focus and order left by the one before.
TEST(LegendBar, ChipsAreButtonsNamedByTheirFileThatKeysReachAndMove)
{
    LegendBarSetUp t;
    const auto chips = t.bar->clipChips();
    // Every chip takes a click: each is counted (with the row they scroll
    // in), and each reads as a button.
    EXPECT_EQ(ui::actionableControlCount(t.bar), chips.size() + 1);
    EXPECT_EQ(ui::unreadableControls(t.bar), QStringList());
    auto* b = QAccessible::queryAccessibleInterface(chipOf(*t.bar, s("B")));
    ASSERT_TRUE(b && b->actionInterface());
    EXPECT_EQ(b->role(), QAccessible::Button);
    EXPECT_EQ(b->text(QAccessible::Name), chipOf(*t.bar, s("B"))->source().filename);
    // The accessible press must select just what a mouse click on the chip selects.
    b->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(t.review.state->selection().selection(), t.review.f.ids(s("B"), {0}));

    // A click puts the focus on the chip; Right goes on to the next one,
    // Return selects its clip, Ctrl+Left moves it before the one it passed.
    ui::click(chipOf(*t.bar, s("A")));
    ASSERT_EQ(QApplication::focusWidget(), chipOf(*t.bar, s("A")));
    // Two presses from A: the first reaches B, the second C.
    ui::pressKey(Qt::Key_Right);
    ui::pressKey(Qt::Key_Right);
    EXPECT_EQ(QApplication::focusWidget(), chipOf(*t.bar, s("C")));
    ui::pressKey(Qt::Key_Return);
    EXPECT_EQ(t.review.state->selection().selection(), t.review.f.ids(s("C"), {0}));
    ui::pressKey(Qt::Key_Left, Qt::ControlModifier);
    EXPECT_EQ(order(*t.review.state), (QStringList{s("A"), s("C"), s("B")}));
    EXPECT_EQ(chipOrder(*t.bar), (QStringList{s("A"), s("C"), s("B")}));
    // The focus travels with the moved chip; otherwise the next Ctrl+Left would move a different
    // clip.
    EXPECT_EQ(QApplication::focusWidget(), chipOf(*t.bar, s("C")));
    ui::pressKey(Qt::Key_Left, Qt::ControlModifier);
    // At the front it goes no further.
    ui::pressKey(Qt::Key_Left, Qt::ControlModifier);
    EXPECT_EQ(order(*t.review.state), (QStringList{s("C"), s("A"), s("B")}));
    // Tab follows the order on screen.
    ui::pressKey(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), chipOf(*t.bar, s("A")));
}
