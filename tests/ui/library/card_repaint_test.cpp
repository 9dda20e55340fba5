/*
 * Guards what a project card keeps between paints. The first test changes a painted card and
 * compares it pixel for pixel with a card made in the new state; the second limits how many
 * pictures ProjectCardCache holds; the third sets the clock of the hover and selection eases by
 * hand and compares the pictures on the way. Pictures come from pictureOf(), which paints the
 * card, so calling it also fills what the card keeps, and the order of those calls is part of each
 * test.
 */
#include "ui/library/project_card.h"
#include "ui/library/project_card_cache.h"

#include "support/project_folder.h"
#include "support/test_support.h"
#include "support/ui/animations.h"
#include "support/ui/real_input.h"
#include "ui/kit/motion.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

using namespace kavri;
using namespace kavri::library;
using kavri::test::s;

namespace {

// The two halves, columns 0 to 79 and 80 to 159, cover the whole image, so no undefined pixel is
// left to upset a comparison.
QImage filledFrame(const QColor& left, const QColor& right)
{
    QImage image(160, 90, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.fillRect(0, 0, 80, 90, left);
    painter.fillRect(80, 0, 80, 90, right);
    return image;
}

// Each call makes a new project id. Two inputs meant for the same card must therefore share one,
// by copying the input or by setting the id.
ProjectCardInput repaintInput()
{
    ProjectCardInput input;
    input.project.id = QUuid::createUuid();
    input.project.name = s("Studio talk");
    input.project.createdAt = kavri::test::kWhen;
    input.project.status = ProjectStatus::processing;
    input.project.progressFraction = 0.4;
    input.project.thumbnailSeed = 1;
    input.thumbnail = filledFrame(QColor(90, 120, 160), QColor(200, 140, 90));
    input.styleNote = s("Anna’s talks");
    return input;
}

// The event goes straight to the card, so it works on a card that is not shown and does not depend
// on where the pointer is.
void hover(ProjectCard& card)
{
    QEnterEvent enter(QPointF(20, 20), QPointF(20, 20), QPointF(20, 20));
    QCoreApplication::sendEvent(&card, &enter);
}

// grab() renders the widget even when it is hidden, so the cards need no window.
QImage pictureOf(ProjectCard& card) { return card.grab().toImage(); }

} // namespace

// A card keeps the parts of its picture between paints; after any change it
// must look exactly like a card made in the new state.
TEST(ProjectCardRepaint, AChangedCardLooksLikeOneMadeThatWay)
{
    using Change = std::function<void(ProjectCardInput&)>;
    using Act = std::function<void(ProjectCard&)>;
    // A change edits the input before it is set, an act works on the finished card. Either may be
    // empty, and calling an empty std::function throws, hence the checks below.
    const struct {
        const char* what;
        Change change;
        Act act;
    } cases[] = {
        {"selected", [](ProjectCardInput& in) { in.isSelected = true; }, {}},
        {"hovered over its own image", {}, hover},
        {"another image", [](ProjectCardInput& in) { in.thumbnail = filledFrame(Qt::darkGreen, Qt::yellow); }, {}},
        {"image gone", [](ProjectCardInput& in) { in.thumbnail = QImage(); }, {}},
        {"other seed, no image",
         [](ProjectCardInput& in) {
             in.thumbnail = QImage();
             in.project.thumbnailSeed = 2;
         },
         {}},
        {"a draft", [](ProjectCardInput& in) { in.project.status = ProjectStatus::draft; }, {}},
        {"a draft without an image",
         [](ProjectCardInput& in) {
             in.thumbnail = QImage();
             in.project.status = ProjectStatus::draft;
         },
         {}},
        {"long name",
         [](ProjectCardInput& in) { in.project.name = s("A much longer name that cannot fit the card"); },
         {}},
        {"long style note",
         [](ProjectCardInput& in) { in.styleNote = s("Talks recorded in the small studio upstairs, mostly"); },
         {}},
        {"style deleted",
         [](ProjectCardInput& in) {
             in.styleNote = s("Profile deleted — generic settings");
             in.styleIsMissing = true;
         },
         {}},
        {"paused with a note",
         [](ProjectCardInput& in) {
             in.project.status = ProjectStatus::paused;
             JobPause pause;
             pause.schemaVersion = 2;
             pause.message = s("The transcription service is busy and asks to wait a little longer.");
             in.project.pause = pause;
         },
         {}},
        {"narrower", {}, [](ProjectCard& c) { c.setFixedSize(220 + 2 * ProjectCard::kRim, c.height()); }},
        {"wider and hovered",
         {},
         [](ProjectCard& c) {
             c.setFixedSize(280 + 2 * ProjectCard::kRim, c.height());
             hover(c);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ProjectCardInput before = repaintInput();
        ProjectCardInput after = before;
        if (c.change) c.change(after);

        ProjectCard changed(before);
        changed.setFixedSize(250 + 2 * ProjectCard::kRim, changed.heightForWidth(250));
        (void)pictureOf(changed);
        // The picture taken just before this fills the card with parts of its old state. Without
        // that paint nothing stale could survive the change, and the test would prove nothing.
        changed.setInput(after);
        if (c.act) c.act(changed);

        ProjectCard made(after);
        made.setFixedSize(250 + 2 * ProjectCard::kRim, made.heightForWidth(250));
        // Size and hover are not part of the input, so the new card has to go through the same act
        // to be comparable.
        if (c.act) c.act(made);
        const QImage expected = pictureOf(made);
        // QImage's equality takes in size and pixels with no tolerance, so a single stale pixel
        // fails.
        EXPECT_TRUE(pictureOf(changed) == expected);
        // And again, from what the first repaint kept.
        EXPECT_TRUE(pictureOf(changed) == expected);
    }
}

TEST(ProjectCardRepaint, KeptPicturesStayFewThroughAResizeOverManyWidths)
{
    // The cache is shared by the cards, so it is emptied to make the counts below come from this
    // card alone.
    ProjectCardCache::clear();
    ProjectCardInput input = repaintInput();
    input.thumbnail = QImage();
    ProjectCard card(input);
    // From 200 to 495 in steps of 5 makes 60 widths. A cache without a limit that kept two
    // pictures for each would end at 120, well over the 64 allowed.
    for (int width = 200; width < 500; width += 5) {
        card.setFixedSize(width, card.heightForWidth(width));
        (void)pictureOf(card);
    }
    EXPECT_GT(ProjectCardCache::keptCount(), 0);
    EXPECT_LE(ProjectCardCache::keptCount(), 64);
}

// Hover and selection each bring the raised look in over 0.12 s; half-way
// the card is neither at rest nor raised.
TEST(ProjectCardRepaint, HoverAndSelectionEaseTheCardOut)
{
    kavri::test::ui::AnimationsOn motion;
    QWidget window;
    auto* row = new QHBoxLayout(&window);
    auto* card = new ProjectCard(repaintInput());
    row->addWidget(card);
    // The spacing leaves a strip with no card on it, where the pointer can be parked at (395, 5).
    row->addSpacing(60);
    window.resize(400, card->sizeHint().height() + 20);
    kavri::test::ui::showActive(&window);
    // The pointer is moved off the card first, or the picture at rest might already show some
    // hover.
    kavri::test::ui::hoverOver(&window, QPoint(395, 5));
    const QImage rest = pictureOf(*card);

    kavri::test::ui::hoverOver(card);
    auto* hover = kavri::test::ui::runningEase(card, s("hover"), 120);
    ASSERT_TRUE(hover);
    // The time is set by hand, 20 of 120 ms, so that the picture does not hang on how fast the
    // machine runs.
    hover->setCurrentTime(20);
    const QImage partWay = pictureOf(*card);
    hover->setCurrentTime(120);
    const QImage raised = pictureOf(*card);
    EXPECT_NE(partWay, rest);
    EXPECT_NE(partWay, raised);
    EXPECT_NE(raised, rest);

    kavri::test::ui::hoverOver(&window, QPoint(395, 5));
    // Leaving uses the same ease object for the way back, so its end now means the card at rest.
    hover->setCurrentTime(120);
    EXPECT_EQ(pictureOf(*card), rest);
    ProjectCardInput selected = repaintInput();
    // repaintInput() has made a new id; with the card's own id put back, selection is the one
    // difference from the input it already has.
    selected.project.id = card->input().project.id;
    selected.isSelected = true;
    card->setInput(selected);
    // The cast is needed for level() and is not checked at run time: it holds only while this
    // animation is a Motion::Ease. A null pointer stays null and stops at the assertion.
    auto* selection = static_cast<Motion::Ease*>(kavri::test::ui::animationOf(card, s("selection")));
    ASSERT_TRUE(selection);
    EXPECT_EQ(selection->state(), QAbstractAnimation::Running);
    EXPECT_EQ(selection->duration(), 120);
    selection->setCurrentTime(120);
    EXPECT_EQ(selection->level(), 1);
}
