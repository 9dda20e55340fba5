#pragma once

#include "app/app_state.h"
#include "model/project.h"
#include "ui/review/player/player_controller.h"
#include "ui/review/screen/review_panes.h"
#include "ui/review/screen/review_view.h"
#include "ui/timeline/timeline_strip.h"
#include "ui/wiring/screens.h"

#include "support/test_support.h"
#include "support/ui/timeline_arrivals.h"
#include "support/ui/widget_warnings.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QStringList>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>

namespace kavri::test {

// The review screen with its real panes and the test's seams (the media
// player, the file manager, the icons, the keys held), shown at 1280 × 760.
inline std::unique_ptr<ReviewView> showWiredReview(app::AppState& state, const Project& project,
                                                   const ReviewPanes& seams)
{
    ReviewPanes p = reviewPanes();
    p.playerBackend = seams.playerBackend;
    p.reveal = seams.reveal;
    p.finalCutIcon = seams.finalCutIcon;
    p.modifiers = seams.modifiers;
    auto view = std::make_unique<ReviewView>(state, project, p);
    view->resize(1280, 760);
    view->show();
    return view;
}

// The screen's deferred reload and the player's quiet period, run now.
inline void settleWiredReview(ReviewView& view)
{
    QCoreApplication::processEvents();
    PlayerController& player = view.player();
    // The first load builds at once, without the quiet period: wait for it too.
    const auto awaitBuild = [&player] {
        if (!player.isRebuilding()) return;
        QSignalSpy built(&player, &PlayerController::rebuildFinished);
        ASSERT_TRUE(built.wait(20000));
    };
    awaitBuild();
    for (QTimer* timer : {&view.reloadSoon(), &player.rebuildDelay()}) {
        if (!timer->isActive()) continue;
        fireTimer(*timer);
        awaitBuild();
    }
}

// What the screen's timeline paints (its waveforms and filmstrip) has arrived.
inline void settleTimeline(ReviewView& view)
{
    auto* strip = view.findChild<TimelineStrip*>();
    ASSERT_TRUE(strip);
    settleTimeline(*strip);
}

} // namespace kavri::test
