#pragma once

#include "app/app_review_support.h"

#include "ui/review/player/player_controller.h"
#include "ui/review/player/preview_player.h"
#include "ui/review/screen/player_view.h"
#include "ui/review/screen/review_panes.h"
#include "ui/review/screen/review_view.h"

#include "support/player/fake_player_backend.h"
#include "support/review_fixtures.h"
#include "support/ui/real_input.h"
#include "support/ui/screenshot.h"

#include <QSignalSpy>
#include <QStandardPaths>

#include <memory>

namespace kavri::test {

// The review screen over a real application model: a signed-in account
// with processed projects on disk, the real review it opens, and the
// screen's seams recorded (the media player, the file manager, the keys held).
class ReviewScreenFixture : public ReadyReviewFixture {
protected:
    enum class Player { fake, real };

    void SetUp() override
    {
        ReadyReviewFixture::SetUp();
        KAVRI_REQUIRE_PROVIDED(!QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty(), "ffmpeg");
        signIn("user-a");
    }

    void TearDown() override
    {
        view.reset();
        ReadyReviewFixture::TearDown();
    }

    ReviewPanes panes(Player player = Player::fake)
    {
        ReviewPanes p = ReviewPanes::placeholders();
        if (player == Player::fake)
            p.playerBackend = [this] { return fake = new FakePlayerBackend(); };
        else
            p.playerBackend = [this] { return preview = new PreviewPlayer(PreviewPlayer::Options{false}); };
        p.reveal = [this](const QUrl& url) { revealed.append(url); };
        p.finalCutIcon = [] { return std::nullopt; };
        p.modifiers = [this] { return held; };
        return p;
    }

    // The screen of `project`, shown at `size`.
    ReviewView& show(const Project& project, Player player = Player::fake, QSize size = {1280, 760})
    {
        view = std::make_unique<ReviewView>(*app, project, panes(player));
        view->resize(size);
        view->show();
        return *view;
    }

    // Runs the deferred reload and waits for the player's build.
    void settlePlayer()
    {
        QSignalSpy built(&view->player(), &PlayerController::rebuildFinished);
        if (view->reloadSoon().isActive()) fireTimer(view->reloadSoon());
        if (view->player().isRebuilding()) {
            ASSERT_TRUE(built.wait(20000));
        }
    }

    // A word of the open review by its text.
    TranscriptWord spoken(const char* text) const
    {
        for (const TranscriptWord& w : app->review()->document().transcript().words())
            if (w.text == QString::fromUtf8(text)) return w;
        ADD_FAILURE() << "no word " << text;
        return {};
    }

    // Cuts the word by hand; the cut runs from the end of the word before
    // to the start of the word after.
    CutBoundary::Span cutWord(const char* text, const char* before, const char* after)
    {
        app->review()->document().setCutReason(CutReason::manual, {spoken(text).id}, ReviewEvent::Source::user);
        return CutBoundary::Span{spoken(before).end, spoken(after).start};
    }

    std::unique_ptr<ReviewView> view;
    FakePlayerBackend* fake = nullptr;
    PreviewPlayer* preview = nullptr;
    QList<QUrl> revealed;
    Qt::KeyboardModifiers held = Qt::NoModifier;
};

} // namespace kavri::test
