/*
 * Turns the loaded plan into a cut on the backend and publishes the player's state. A load starts
 * a rebuild, at once or after a quiet period; the rebuild probes files not seen before, builds the
 * cut, installs it and seeks to the time to resume at. Probing suspends the coroutine, so after
 * each wait it checks that the controller still exists and that no newer load has cancelled it.
 * Transport calls and rebuilds share the kept time, the kept duration and the playing flag, which
 * go through setters that signal changes.
 */
#include "ui/review/player/player_controller.h"

#include "export/missing_media.h"
#include "model/logging.h"
#include "review/kept_ranges_lookup.h"

#include <algorithm>
#include <cmath>

namespace kavri {

namespace {

// A burst of edits rebuilds once, this long after the last.
constexpr int kRebuildDelayMs = 400;
// How often the shown time is reported.
constexpr double kTimeReportS = 0.05;
// The jog steps the picture this often.
constexpr int kJogTickMs = 50;

bool hasSegments(const ExportPlan& plan)
{
    // A plan can list clips and still have nothing to play, when each clip's segment list is
    // empty. An empty clip list gives false as well.
    return std::any_of(plan.clips.begin(), plan.clips.end(),
                       [](const ExportPlan::Clip& c) { return !c.segments.isEmpty(); });
}

} // namespace

PlayerController::PlayerController(PlayerBackend* backend, MediaProber prober, QObject* parent)
    : QObject(parent), m_backend(backend), m_prober(std::move(prober))
{
    // Makes the backend a child of the controller, which is how ownership passes; the destructor
    // still deletes it by hand, earlier than Qt would.
    m_backend->setParent(this);
    if (!m_prober)
        m_prober = [](QStringList paths, CancellationToken cancel) {
            return CompositionBuilder::probeMedia(std::move(paths), std::move(cancel));
        };
    connect(m_backend, &PlayerBackend::timeReported, this, &PlayerController::onTimeReported);

    m_rebuildDelay.setSingleShot(true);
    m_rebuildDelay.setInterval(kRebuildDelayMs);
    m_rebuildDelay.setTimerType(Qt::PreciseTimer);
    // The kept time is read when the timer fires, not when load() was called, so a seek made
    // during the delay decides where the new cut resumes.
    connect(&m_rebuildDelay, &QTimer::timeout, this, [this] { startRebuild(m_keptTime); });

    m_jogTick.setInterval(kJogTickMs);
    // jog() moves by a fixed distance per tick and does not measure elapsed time, so a drifting
    // timer would change the jog's speed.
    m_jogTick.setTimerType(Qt::PreciseTimer);
    connect(&m_jogTick, &QTimer::timeout, this, &PlayerController::jog);
}

PlayerController::~PlayerController()
{
    // Builds still waiting for probes end at their next step and find the
    // controller gone; the player goes first, so nothing reports into a
    // half-destroyed controller.
    if (m_rebuild) m_rebuild->cancel.cancel();
    if (m_audition) m_audition->cancel.cancel();
    m_jogTick.stop();
    m_rebuildDelay.stop();
    disconnect(m_backend, nullptr, this, nullptr);
    // Left to QObject, the child would be deleted after this class's members are gone. Deleting it
    // here also takes it off the parent's child list, so it is not deleted twice.
    delete m_backend;
    m_backend = nullptr;
}

// --- loading ---

void PlayerController::load(const std::optional<ExportPlan>& plan, const KeptRanges& ranges)
{
    // True until a plan has been adopted, so a load without a plan does not use up the immediate
    // first build.
    const bool first = !m_plan;
    // Says a review is there even when nothing of it is kept to play.
    if (first) qCDebug(lcPlayer) << "loaded with" << ranges.spans.size() << "kept spans";
    // An unchanged plan with the same spans returns before anything is touched: playback, a
    // running audition and a pending rebuild all go on.
    if (plan == m_plan && ranges.spans == m_ranges.spans) return;
    // Comes before the new ranges are stored, because ending an audition seeks back to the kept
    // time in the cut still on the player.
    endAudition();
    m_plan = plan;
    if (!(m_ranges == ranges)) {
        m_ranges = ranges;
        Q_EMIT rangesChanged();
    }
    cancelRebuild();
    if (first)
        startRebuild(0);
    else
        m_rebuildDelay.start();
}

void PlayerController::cancelRebuild()
{
    m_rebuildDelay.stop();
    if (m_rebuild) {
        // The running coroutine holds its own reference to the work, so it can still see the
        // cancellation after the member is reset. The empty member tells it that no other build
        // has started yet.
        m_rebuild->cancel.cancel();
        m_rebuild.reset();
    }
}

void PlayerController::startRebuild(double resumeAt)
{
    auto work = std::make_shared<Work>();
    // Stored before the coroutine starts, since it runs at once up to its first real wait. With
    // nothing to probe it can finish inside this call, and finishRebuild() compares against this
    // member.
    m_rebuild = work;
    auto task = runRebuild(QPointer<PlayerController>(this), work, resumeAt);
    Q_UNUSED(task);
}

// Gives true when the facts are in place, false when the work was cancelled or the controller went
// away. The controller must exist on entry; it is checked again only after the wait.
QCoro::Task<bool> PlayerController::ensureFacts(QPointer<PlayerController> self, ExportPlan plan,
                                                CancellationToken cancel)
{
    QStringList missing;
    for (const QString& path : CompositionBuilder::mediaPaths(plan))
        if (!self->m_facts.contains(path)) missing.append(path);
    if (missing.isEmpty()) co_return true;
    CompositionBuilder::MediaFacts probed;
    try {
        auto probing = self->m_prober(missing, cancel);
        probed = co_await std::move(probing);
    } catch (const Cancelled&) {
        co_return false;
    }
    if (!self) co_return false;
    // Facts are stored even when the work was cancelled meanwhile, so the next build need not
    // probe those files again. A file the prober left out stays unknown and is asked for again
    // next time.
    for (auto it = probed.cbegin(); it != probed.cend(); ++it) self->m_facts.insert(it.key(), it.value());
    co_return !cancel.isCancelled();
}

QCoro::Task<void> PlayerController::runRebuild(QPointer<PlayerController> self, std::shared_ptr<Work> work,
                                               double resumeAt)
{
    PlayerController* c = self.data();
    c->setIsRebuilding(true);
    // Read before pause(), which clears the flag. Pausing also drops the reverse direction, so
    // playback resumes forward.
    const bool wasPlaying = c->m_isPlaying;
    c->pause();
    if (!c->m_plan || !hasSegments(*c->m_plan)) {
        c->clearCut();
        c->setMissingMedia({});
        c->finishRebuild(work);
        co_return;
    }
    // A copy, because a load during the wait may replace the member.
    const ExportPlan plan = *c->m_plan;
    auto ensuring = ensureFacts(self, plan, work->cancel.token());
    const bool ready = co_await std::move(ensuring);
    if (!self) co_return;
    c = self.data();
    if (!ready || work->cancel.isCancelled()) {
        // A newer load took over; the player keeps what it shows.
        work->finished = true;
        // No current build means the replacement is still waiting for its delay, so the rebuilding
        // flag goes down here. If a newer build is already running, the flag and the signal are
        // left to it.
        if (!c->m_rebuild) {
            c->setIsRebuilding(false);
            Q_EMIT c->rebuildFinished();
        }
        co_return;
    }

    // Black, silent stretches in place of a moved file would pass for the
    // cut: nothing plays until every file can be read.
    const QStringList missing = unreadableMedia(plan, c->m_facts);
    c->setMissingMedia(missing);
    const std::optional<Composition> built =
        missing.isEmpty() ? CompositionBuilder::build(plan, true, ExportResolution::source, c->m_facts) : std::nullopt;
    if (!built) {
        c->clearCut();
        c->finishRebuild(work);
        co_return;
    }
    const double duration = built->durationS();
    // Keeps the old position when the new cut is long enough. Resuming at 42 s in a cut now 30 s
    // long gives 30; if it was playing, play() finds itself at the end and starts again from 0.
    const double at = std::clamp(std::min(duration, resumeAt), 0.0, duration);
    c->m_backend->setCut(*built, at);
    c->m_frames = CompositionPlaylist::leadsOf(*built);
    // Must precede the seek below, which clamps to the kept duration: with the old, shorter length
    // a valid position would be cut off.
    c->setKeptDuration(duration);
    c->setUsesExternalAudio(built->usesMicrophone());
    c->m_backend->observeTime(kTimeReportS);
    c->seek(at);
    if (wasPlaying) c->play();
    c->finishRebuild(work);
}

void PlayerController::finishRebuild(const std::shared_ptr<Work>& work)
{
    work->finished = true;
    // Clears the member only if it still refers to this work, so that a newer build is not
    // forgotten.
    if (m_rebuild == work) m_rebuild.reset();
    setIsRebuilding(false);
    Q_EMIT rebuildFinished();
}

// Also moves the kept time to 0, so a delayed rebuild that follows resumes from the start unless a
// seek comes between.
void PlayerController::clearCut()
{
    m_backend->setCut(std::nullopt, 0);
    m_frames.clear();
    setKeptDuration(0);
    setKeptTime(0);
    setUsesExternalAudio(false);
}

double PlayerController::timelineTime() const
{
    if (m_isAuditioning) return auditionTimeline(m_auditionTime);
    // The qualified name is needed: inside the class, the member function of the same name hides
    // the free one.
    return kavri::timelineTime(m_ranges, m_keptTime);
}

double PlayerController::frameDurationS() const
{
    if (!m_plan || m_plan->clips.isEmpty()) return 1.0 / 25;
    double highest = 0;
    // Uses the fastest clip: 25 and 50 frames per second give 0.02 s. A clip without a rate counts
    // as 25, and a highest rate of 1 or less is taken as 1, so the result does not exceed one
    // second.
    for (const ExportPlan::Clip& clip : m_plan->clips) highest = std::max(highest, clip.media.fps.value_or(25));
    if (!(highest > 1)) highest = 1;
    return 1.0 / highest;
}

// --- observed state ---

void PlayerController::setKeptTime(double v)
{
    // This setter and those below signal only real changes, and store the value first, so a slot
    // that reads the property gets the new one.
    if (m_keptTime == v) return;
    m_keptTime = v;
    Q_EMIT keptTimeChanged();
}

void PlayerController::setMissingMedia(const QStringList& paths)
{
    if (m_missingMedia == paths) return;
    m_missingMedia = paths;
    Q_EMIT missingMediaChanged();
}

void PlayerController::setKeptDuration(double v)
{
    if (m_keptDuration == v) return;
    m_keptDuration = v;
    Q_EMIT keptDurationChanged();
}

void PlayerController::setIsPlaying(bool v)
{
    if (m_isPlaying == v) return;
    m_isPlaying = v;
    qCDebug(lcPlayer) << (v ? "playing at" : "paused at") << m_keptTime;
    Q_EMIT isPlayingChanged();
}

void PlayerController::setUsesExternalAudio(bool v)
{
    if (m_usesExternalAudio == v) return;
    m_usesExternalAudio = v;
    Q_EMIT usesExternalAudioChanged();
}

void PlayerController::setIsRebuilding(bool v)
{
    if (m_isRebuilding == v) return;
    m_isRebuilding = v;
    Q_EMIT isRebuildingChanged();
}

void PlayerController::setIsReversing(bool v)
{
    if (m_isReversing == v) return;
    m_isReversing = v;
    Q_EMIT isReversingChanged();
}

void PlayerController::setIsJogging(bool v)
{
    if (m_isJogging == v) return;
    m_isJogging = v;
    Q_EMIT isJoggingChanged();
}

void PlayerController::setIsAuditioning(bool v)
{
    if (m_isAuditioning == v) return;
    m_isAuditioning = v;
    Q_EMIT isAuditioningChanged();
}

void PlayerController::setAuditionTime(double v)
{
    if (m_auditionTime == v) return;
    m_auditionTime = v;
    Q_EMIT auditionTimeChanged();
}

void PlayerController::setAuditionDuration(double v)
{
    if (m_auditionDuration == v) return;
    m_auditionDuration = v;
    Q_EMIT auditionDurationChanged();
}

} // namespace kavri
