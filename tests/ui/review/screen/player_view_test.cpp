#include "ui/review/screen/player_view.h"

#include "ui/review/player/player_controller.h"
#include "ui/review/player/preview_player.h"

#include "ui/review/player/coded_plan.h"

#include "support/export_fixtures.h"
#include "support/player/coded_pictures.h"
#include "support/test_support.h"

#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

using namespace kavri;
using namespace kavri::test;
namespace fx = kavri::test::exportfx;

namespace {

// Whether the column (or row) of the grab at `x` (or `y`) is black.
bool blackAt(const QImage& image, QPoint p) { return qGray(image.pixel(p)) < 16; }

} // namespace

TEST(PlayerViewFit, ThePictureIsCentredAsLargeAsFits)
{
    const struct {
        const char* what;
        QSizeF picture;
        QRectF bounds;
        QRectF expected;
    } cases[] = {
        {"tall picture, wide pane", {9, 16}, {0, 0, 800, 400}, {287.5, 0, 225, 400}},
        {"wide picture, tall pane", {16, 9}, {0, 0, 320, 600}, {0, 210, 320, 180}},
        {"same aspect", {1920, 1080}, {0, 0, 640, 360}, {0, 0, 640, 360}},
        {"offset bounds", {1, 1}, {10, 20, 100, 50}, {35, 20, 50, 50}},
        {"no picture", {0, 0}, {0, 0, 100, 100}, {}},
        {"no room", {16, 9}, {0, 0, 0, 100}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(PlayerView::fittedRect(c.picture, c.bounds), c.expected);
    }
}

class PlayerViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        KAVRI_REQUIRE_PROVIDED(!QStandardPaths::findExecutable(s("ffmpeg")).isEmpty(), "ffmpeg");
        player = new PreviewPlayer(PreviewPlayer::Options{false});
        controller = std::make_unique<PlayerController>(player);
    }

    // Shows `clip` in a view of `size`, seeks to its first second and waits
    // for that frame drawn at the view's size.
    QImage shown(const fx::CodedClip& clip, QSize size)
    {
        view = std::make_unique<PlayerView>(player);
        view->resize(size);
        view->show();
        QSignalSpy built(controller.get(), &PlayerController::rebuildFinished);
        controller->load(codedPlan(clip, {{0, clip.frames}}), {});
        if (built.isEmpty()) {
            EXPECT_TRUE(built.wait(20000));
        }
        controller->seek(1);
        // Not any picture drawn since the seek: under load that can be a
        // black one from before the first frame was decoded.
        EXPECT_TRUE(QTest::qWaitFor([&] { return showsFrame(*player, size, clip, frameAt(clip, 1)); }, 20000));
        return view->grab().toImage();
    }

    void TearDown() override
    {
        view.reset();
        controller.reset();
    }

    std::unique_ptr<PlayerView> view;
    PreviewPlayer* player = nullptr;
    std::unique_ptr<PlayerController> controller;
};

TEST_F(PlayerViewTest, APortraitClipInAWidePaneHasBarsLeftAndRight)
{
    const QImage image = shown(fx::rotatedPhone2997(), {480, 240});
    const int y = image.height() / 2;
    EXPECT_TRUE(blackAt(image, {5, y}));
    EXPECT_TRUE(blackAt(image, {image.width() - 5, y}));
    EXPECT_FALSE(blackAt(image, {image.width() / 2, image.height() * 7 / 8})) << "the lower half is grey";
}

TEST_F(PlayerViewTest, ALandscapeClipInATallPaneHasBarsAboveAndBelowAndFollowsResizes)
{
    const fx::CodedClip clip = fx::landscape25();
    const QImage image = shown(clip, {200, 400});
    EXPECT_TRUE(blackAt(image, {100, 5}));
    EXPECT_TRUE(blackAt(image, {100, 395}));
    EXPECT_FALSE(blackAt(image, {100, 200 + 20})) << "the lower half is grey";

    // The next drawing follows a new size: now the pane is wide.
    view->resize(400, 100);
    ASSERT_TRUE(QTest::qWaitFor([&] { return showsFrame(*player, {400, 100}, clip, frameAt(clip, 1)); }, 20000));
    const QImage wide = view->grab().toImage();
    EXPECT_TRUE(blackAt(wide, {5, 80}));
    EXPECT_FALSE(blackAt(wide, {200, 80}));
}

TEST_F(PlayerViewTest, TheSamePlayerAgainChangesNothingAndAnotherIsFollowed)
{
    PlayerView view(player);
    view.resize(320, 180);
    view.setPlayer(player);
    EXPECT_EQ(view.player(), player);
    view.setPlayer(nullptr);
    EXPECT_EQ(view.player(), nullptr);
    // Without a player the view is black.
    const QImage black = view.grab().toImage();
    EXPECT_TRUE(blackAt(black, {160, 90}));
}
