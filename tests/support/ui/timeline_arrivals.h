#pragma once

#include "review/review_state.h"
#include "review/waveform_store.h"
#include "ui/timeline/thumbnail_store.h"
#include "ui/timeline/timeline_strip.h"

#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QSignalSpy>
#include <gtest/gtest.h>

// The timeline paints two things that arrive in the background: the
// review's waveforms (read from the project's cache, or measured) and the
// filmstrip's frames. A grab taken before they have arrived shows empty
// lanes, and on a busy machine it is taken before.
namespace kavri::test {

// Waits until the store's load, when one runs, has published its tracks.
inline void awaitWaveforms(WaveformStore* store)
{
    if (!store || !store->isLoading()) return;
    QSignalSpy loaded(store, &WaveformStore::loadFinished);
    ASSERT_TRUE(loaded.wait(60000)) << "the waveforms did not arrive";
}

// The strip asks for its tiles as it paints; they arrive later, and an
// arrival may lay the screen out anew and ask for more. The filmstrip has
// arrived when a whole paint of the lanes asks for nothing.
inline void settleFilmstrip(TimelineStrip& strip, ThumbnailStore& frames = ThumbnailStore::shared())
{
    QSignalSpy idle(&frames, &ThumbnailStore::idle);
    for (;;) {
        QCoreApplication::processEvents();
        const int started = frames.extractionsStarted();
        strip.laneView()->viewport()->repaint();
        if (frames.isIdle() && frames.extractionsStarted() == started) break;
        if (!frames.isIdle()) {
            ASSERT_TRUE(idle.wait(60000)) << "the filmstrip's frames did not arrive";
        }
    }
}

// Both: what the strip paints has all arrived.
inline void settleTimeline(TimelineStrip& strip, ThumbnailStore& frames = ThumbnailStore::shared())
{
    ASSERT_NO_FATAL_FAILURE(awaitWaveforms(strip.review().waveforms()));
    ASSERT_NO_FATAL_FAILURE(settleFilmstrip(strip, frames));
}

} // namespace kavri::test
