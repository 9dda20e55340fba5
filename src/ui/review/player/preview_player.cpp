/*
 * Plays through two mpv handles, one for the cut and one for the audition, so the cut stays loaded
 * while an audition is shown. A single flag picks the shown handle, and play, pause, seek, frames
 * and time reports all go to it. A timer polls the shown handle and reports its time, while new
 * pictures are announced through the handles' callbacks.
 */
#include "ui/review/player/preview_player.h"

#include "ui/review/player/composition_playlist.h"
#include "ui/review/player/mpv_handle.h"

#include <cmath>

namespace kavri {

PreviewPlayer::PreviewPlayer(QObject* parent) : PreviewPlayer(Options{}, parent) {}

PreviewPlayer::PreviewPlayer(Options options, QObject* parent) : PlayerBackend(parent)
{
    // A handle's news matter only while it is the one shown.
    const auto callbacks = [this](bool audition) {
        return MpvHandle::Callbacks{[this, audition] {
                                        if (m_showsAudition == audition) Q_EMIT frameReady();
                                    },
                                    [this, audition] {
                                        if (m_showsAudition == audition) Q_EMIT settled();
                                    }};
    };
    m_cut = std::make_unique<MpvHandle>(this, options.sound, callbacks(false));
    m_audition = std::make_unique<MpvHandle>(this, options.sound, callbacks(true));
    m_report.setTimerType(Qt::PreciseTimer);
    connect(&m_report, &QTimer::timeout, this, [this] {
        shown().checkEnd();
        Q_EMIT timeReported(shown().time());
    });
}

PreviewPlayer::~PreviewPlayer()
{
    // The timer's handler uses the shown handle, so it stops before the handles are destroyed.
    m_report.stop();
    // Each handle stops its draw thread before its player goes.
    m_audition.reset();
    m_cut.reset();
}

// Both handles exist from the constructor until the destructor, so the shown one needs no null
// check in between.
MpvHandle& PreviewPlayer::shown() const { return m_showsAudition ? *m_audition : *m_cut; }

void PreviewPlayer::setCut(const std::optional<Composition>& cut, double atS)
{
    if (!cut) {
        m_cut->stop();
        return;
    }
    // Until a render size has been given, the cut is drawn at its own canvas size; a canvas with a
    // side below 1 is ignored.
    if (m_renderSize.isEmpty()) {
        const QSize canvas = cut->canvas();
        if (canvas.width() >= 1 && canvas.height() >= 1) m_cut->setRenderSize(canvas);
    }
    m_cut->load(CompositionPlaylist::of(*cut), atS);
}

void PreviewPlayer::setAudition(const std::optional<Composition>& audition)
{
    if (!audition) {
        m_audition->stop();
        if (m_showsAudition) {
            // Switched before the signal, because a slot that fetches the latest frame gets it
            // from the shown handle.
            m_showsAudition = false;
            Q_EMIT frameReady(); // the cut's picture again
        }
        return;
    }
    // Addresses the cut's handle by name: pause() would act on the shown one, which is the old
    // audition when one replaces another.
    m_cut->pause();
    if (m_renderSize.isEmpty()) {
        const QSize canvas = audition->canvas();
        if (canvas.width() >= 1 && canvas.height() >= 1) m_audition->setRenderSize(canvas);
    }
    m_audition->load(CompositionPlaylist::of(*audition), 0);
    m_showsAudition = true;
}

bool PreviewPlayer::hasItem() const { return shown().isLoaded(); }

bool PreviewPlayer::isSettled() const { return shown().isSettled(); }

void PreviewPlayer::play(double rate) { shown().play(rate); }

void PreviewPlayer::pause() { shown().pause(); }

void PreviewPlayer::seek(double seconds) { shown().seek(seconds); }

// Rounds to whole milliseconds, 0.05 s giving 50. The minimum of 1 matters because a Qt timer with
// interval 0 fires on every pass of the event loop.
void PreviewPlayer::observeTime(double intervalS) { m_report.start(std::max(1, int(std::lround(intervalS * 1000)))); }

std::optional<double> PreviewPlayer::cutTimeNow() const
{
    // During an audition the cut's picture is not on screen, so there is no time to give.
    if (m_showsAudition || !m_cut->isLoaded()) return std::nullopt;
    return m_cut->time();
}

void PreviewPlayer::setRenderSize(QSize size)
{
    // An empty size is stored but not passed on: the handles keep theirs, and the next load goes
    // back to using the canvas size.
    m_renderSize = size;
    if (size.isEmpty()) return;
    m_cut->setRenderSize(size);
    m_audition->setRenderSize(size);
}

QImage PreviewPlayer::latestFrame() const { return shown().frame(); }

quint64 PreviewPlayer::frameSerial() const { return shown().frameSerial(); }

qint64 PreviewPlayer::selectedSoundTrack() const { return shown().soundTrack(); }

// Gives the cut's handle even while the audition is shown, unlike the getters above.
void* PreviewPlayer::cutHandle() const { return m_cut->raw(); }

} // namespace kavri
