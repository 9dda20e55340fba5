/*
 * Drives playback of the cut and of auditions on the backend. Each start of the cut goes through
 * startShuttle(), which lets the backend play at a rate or, where it can't, keeps it paused and
 * steps the picture by timed seeks. Time reports move the playhead and stop playback near the
 * ends, while a frame or word step leaves a cursor that holds its exact target against late
 * reports. An audition takes the cut's place on the backend, and most transport calls end it
 * before they act on the cut.
 */
#include "ui/review/player/player_controller.h"

#include "model/logging.h"
#include "review/kept_ranges_lookup.h"

#include <algorithm>
#include <cmath>

namespace kavri {

namespace {

// Must equal the jog timer's interval, 50 ms: each tick moves by speed times this, so a mismatch
// would make the jog run at another speed than the one shown.
constexpr double kJogTickS = 0.05;
// Being this close to the end counts as the end: a 10 s cut stops at 9.95, and play() from there
// starts over.
constexpr double kEndMarginS = 0.05;
// Playing backward stops this close to the start.
constexpr double kStartMarginS = 0.01;

} // namespace

// Only records the speed. Unlike setSpeed() it does not touch the backend, so it can reset the
// speed to 1 around a stop.
void PlayerController::storeSpeed(double v)
{
    if (m_speed == v) return;
    m_speed = v;
    Q_EMIT speedChanged();
}

void PlayerController::toggle()
{
    if (m_isPlaying) {
        pause();
        storeSpeed(1);
    } else {
        playForward();
    }
}

void PlayerController::play()
{
    // First, because the backend's answer to hasItem() is about what is shown, which may be the
    // audition.
    endAudition();
    if (!m_backend->hasItem()) return;
    if (m_keptTime >= m_keptDuration - kEndMarginS) seek(0);
    setIsReversing(false);
    m_cursor = {};
    setIsPlaying(true);
    startShuttle();
}

// Stops both native play and the jog, but leaves the speed and a shown audition alone; callers
// that want normal speed back reset it themselves. It also clears the cursor, so a caller that
// needs the cursor must read it before.
void PlayerController::pause()
{
    m_jogTick.stop();
    m_cursor = {};
    m_backend->pause();
    setIsPlaying(false);
    setIsReversing(false);
    setIsJogging(false);
}

void PlayerController::playForward()
{
    if (m_isPlaying && !m_isReversing) {
        // Already playing forward, each call climbs one rung and stays on the last. A speed that
        // is not on the ladder goes back to 1.
        const std::optional<int> rung = Transport::rung(m_speed);
        setSpeed(rung ? Transport::speeds[size_t(std::min(*rung + 1, int(Transport::speeds.size()) - 1))] : 1);
        return;
    }
    storeSpeed(1);
    play();
}

void PlayerController::playBackward()
{
    if (m_isPlaying && m_isReversing) {
        const std::optional<int> rung = Transport::rung(m_speed);
        setSpeed(rung ? Transport::speeds[size_t(std::min(*rung + 1, int(Transport::speeds.size()) - 1))] : 1);
        return;
    }
    endAudition();
    if (!m_backend->hasItem() || !(m_keptDuration > 0)) return;
    m_backend->pause();
    storeSpeed(1);
    setIsReversing(true);
    m_cursor = {};
    setIsPlaying(true);
    startShuttle();
}

void PlayerController::setSpeed(double speed)
{
    storeSpeed(speed);
    // While paused the speed is only remembered: a direct play() uses it, but playForward() from a
    // pause resets it to 1.
    if (m_isPlaying) startShuttle();
}

void PlayerController::startShuttle()
{
    m_jogTick.stop();
    const double s = m_speed;
    bool native = false;
    // Forward rates up to 2 go to the backend without asking; above that, and for reverse, its
    // capabilities decide. At 4× without fast forward the jog takes over, as it does for 1×
    // reverse when reverse play is not supported.
    if (m_backend->hasItem()) {
        const PlayerBackend::Capabilities can = m_backend->capabilities();
        if (m_isReversing)
            native = s > 1 ? can.canPlayFastReverse : can.canPlayReverse;
        else
            native = s <= 2 || can.canPlayFastForward;
    } else {
        native = !m_isReversing && s <= 2;
    }
    if (native) {
        setIsJogging(false);
        m_backend->play(double(float(m_isReversing ? -s : s)));
        return;
    }
    // Pictures only: the player stays paused and is stepped by exact seeks.
    setIsJogging(true);
    // Pauses the backend directly, since the controller's own pause() would clear the playing and
    // jogging flags and end the jog before its first tick.
    m_backend->pause();
    m_jogTick.start();
}

void PlayerController::jog()
{
    if (!m_isPlaying || !m_isJogging) {
        m_jogTick.stop();
        return;
    }
    // At 4× a tick moves 0.2 s. Jogging backward from 0.1 s, the target is −0.1: the picture goes
    // to 0 and playback then stops.
    const double d = m_speed * kJogTickS * (m_isReversing ? -1 : 1);
    const double target = m_keptTime + d;
    seek(std::min(m_keptDuration, target > 0 ? target : 0));
    if (target <= 0 || target >= m_keptDuration) {
        pause();
        storeSpeed(1);
    }
}

double PlayerController::clampKept(double t) const
{
    // The comparison also turns a time that is not a number into 0, and an empty cut gives 0 for
    // any input.
    return std::min(m_keptDuration > 0 ? m_keptDuration : 0, t > 0 ? t : 0);
}

void PlayerController::seek(double keptSeconds)
{
    endAudition();
    // A plain seek leaves no cursor, so while paused later reports may move the playhead;
    // command() is the variant that pins it.
    m_cursor = {};
    const double t = clampKept(keptSeconds);
    setKeptTime(t);
    m_backend->seek(t);
}

void PlayerController::command(double keptSeconds, std::optional<double> timeline)
{
    const double k = clampKept(keptSeconds);
    // The timeline time is kept beside the kept time because a target in removed material can't be
    // recovered from the kept time alone.
    m_cursor = Transport::Cursor{k, timeline};
    setKeptTime(k);
    m_backend->seek(k);
}

void PlayerController::step(int frames)
{
    // Read before the calls below, which clear the cursor. Steps in quick succession therefore
    // count from the last target, not from a report that has not caught up.
    double base = m_cursor.kept.value_or(m_keptTime);
    // While it plays, the last report can be a frame behind the picture on
    // screen: the step would show that picture again.
    if (m_isPlaying && !m_isJogging && !m_isAuditioning && !m_cursor.kept)
        if (const std::optional<double> now = m_backend->cutTimeNow()) base = clampKept(*now);
    endAudition();
    if (m_isPlaying) {
        pause();
        storeSpeed(1);
    }
    const double f = frameDurationS();
    // From the frame on screen, in the frames of the clip shown there: a
    // piece of a slower clip holds each picture longer than the fastest
    // clip's frame, and a position between frames is on the one holding it.
    double k = base;
    // Without known frames the step uses a fixed grid: from 1.0 s with 0.04 s frames, one step
    // forward gives floor(25) + 1 = 26, so 1.04 s. The small addition keeps a quotient such as
    // 24.9999999 from falling to the frame before.
    if (!m_frames.isEmpty())
        k = clampKept(CompositionPlaylist::steppedFrame(m_frames, base, frames, f, m_keptDuration));
    else if (f > 0)
        k = clampKept(f * (std::floor(base / f + 1e-6) + frames));
    command(k, std::nullopt);
}

void PlayerController::stepWord(int direction, std::span<const double> starts)
{
    // Found before the audition ends, so a step taken during one starts from the audition's place
    // on the timeline. With no target, playback goes on undisturbed.
    const std::optional<double> target = Transport::steppedWordStart(cursorTimelineTime(), starts, direction > 0);
    if (!target) return;
    endAudition();
    if (m_isPlaying) {
        pause();
        storeSpeed(1);
    }
    // Passing the word's exact start makes the next word step begin there, without rounding from
    // the conversion to kept time and back.
    command(kavri::keptTime(m_ranges, *target), *target);
}

double PlayerController::cursorTimelineTime() const
{
    if (m_isAuditioning) return timelineTime();
    if (m_cursor.timeline) return *m_cursor.timeline;
    return kavri::timelineTime(m_ranges, m_cursor.kept.value_or(m_keptTime));
}

void PlayerController::onTimeReported(double seconds)
{
    if (m_isAuditioning) {
        setAuditionTime(seconds);
        // Audition reports leave the kept time untouched, which is how endAudition() can put the
        // cut back where it was.
        if (m_auditionTime >= m_auditionDuration - kEndMarginS && m_isPlaying) endAudition();
        return;
    }
    if (m_isPlaying) {
        m_cursor = {};
        qCDebug(lcPlayer) << "playhead at" << seconds;
    }
    // The jog owns the playhead; a pending step's position stands until the
    // user does something else.
    if (!m_isJogging && (m_isPlaying || !m_cursor.kept)) setKeptTime(seconds);
    if (!m_isPlaying) return;
    // Tests the kept time rather than the reported one, since during a jog the two can differ.
    if ((!m_isReversing && m_keptTime >= m_keptDuration - kEndMarginS)
        || (m_isReversing && m_keptTime <= kStartMarginS)) {
        pause();
        storeSpeed(1);
    }
}

// --- audition ---

void PlayerController::playSelection(const QList<SelectionSpan>& spans)
{
    // A second call while an audition is shown works as a stop, whatever spans it is given.
    if (m_isAuditioning) {
        endAudition();
        return;
    }
    if (!m_plan || spans.isEmpty()) return;
    pause();
    if (m_audition) m_audition->cancel.cancel();
    auto work = std::make_shared<Work>();
    m_audition = work;
    auto task = runAudition(QPointer<PlayerController>(this), work, spans, *m_plan);
    Q_UNUSED(task);
}

QCoro::Task<void> PlayerController::runAudition(QPointer<PlayerController> self, std::shared_ptr<Work> work,
                                                QList<SelectionSpan> spans, ExportPlan plan)
{
    // Every exit after this point goes through here, so the signal is sent even when nothing
    // plays, unless the controller is gone. The member is cleared only if it still belongs to this
    // start.
    const auto finish = [&] {
        work->finished = true;
        if (!self) return;
        if (self->m_audition == work) self->m_audition.reset();
        Q_EMIT self->auditionStartFinished();
    };

    QList<ExportPlan::Clip> clips;
    QList<AuditionSpan> records;
    double offset = 0;
    // Lays the pieces end to end: 2.0–3.5 and 8.0–9.0 start at 0 and 1.5 in an audition of 2.5 s.
    // Pieces of a millisecond or less, or of an unknown clip, are skipped without leaving a gap.
    for (const SelectionSpan& piece : spans) {
        const double d = piece.localEnd - piece.localStart;
        if (d <= 0.001) continue;
        const auto clip = std::find_if(plan.clips.cbegin(), plan.clips.cend(),
                                       [&](const ExportPlan::Clip& c) { return c.clipID == piece.clipID; });
        if (clip == plan.clips.cend()) continue;
        // Cut or kept, the piece plays: the copy keeps exactly it.
        ExportPlan::Clip copy = *clip;
        copy.segments = {ExportPlan::Segment{piece.localStart, piece.localEnd, offset, std::nullopt}};
        clips.append(copy);
        records.append(AuditionSpan{offset, d, piece.timelineStart});
        offset += d;
    }
    if (clips.isEmpty()) {
        finish();
        co_return;
    }
    ExportPlan audition = plan;
    audition.clips = clips;

    auto ensuring = ensureFacts(self, audition, work->cancel.token());
    const bool ready = co_await std::move(ensuring);
    // A seek, play or load during the wait ends the audition start through endAudition(), which
    // cancels this work.
    if (!self || !ready || work->cancel.isCancelled()) {
        finish();
        co_return;
    }
    PlayerController* c = self.data();
    const std::optional<Composition> built =
        CompositionBuilder::build(audition, true, ExportResolution::source, c->m_facts);
    if (!built) {
        finish();
        co_return;
    }
    c->m_backend->setAudition(*built);
    c->m_auditionSpans = records;
    c->setAuditionDuration(built->durationS());
    c->setAuditionTime(0);
    c->setIsAuditioning(true);
    // Goes to the backend directly, because the controller's play() would end the audition that
    // was just set.
    c->m_backend->play(1);
    c->m_cursor = {};
    c->setIsPlaying(true);
    finish();
}

void PlayerController::endAudition()
{
    // Cancels a start that is still waiting for its files, even when no audition is shown yet.
    if (m_audition) {
        m_audition->cancel.cancel();
        m_audition.reset();
    }
    if (!m_isAuditioning) return;
    // Cleared before the seek below: seek() calls back into this function, and the flag makes that
    // inner call return early.
    setIsAuditioning(false);
    m_auditionSpans.clear();
    setAuditionTime(0);
    setAuditionDuration(0);
    // Pauses while the audition is still what the backend shows; after the next switch the call
    // would reach the cut instead.
    m_backend->pause();
    setIsPlaying(false);
    m_backend->setAudition(std::nullopt);
    if (m_backend->hasItem()) seek(m_keptTime);
}

double PlayerController::auditionTimeline(double a) const
{
    if (m_auditionSpans.isEmpty()) return kavri::timelineTime(m_ranges, m_keptTime);
    // With pieces at 0 and 1.5, the second from 40 s on the timeline, 2.0 s gives 40.5. A time on
    // a joint belongs to the earlier piece, and one past the end gives the end of the last piece.
    for (const AuditionSpan& s : m_auditionSpans)
        if (s.start + s.duration >= a) return std::max(0.0, s.timeline + (a - s.start));
    const AuditionSpan& last = m_auditionSpans.constLast();
    return last.timeline + last.duration;
}

} // namespace kavri
