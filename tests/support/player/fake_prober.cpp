/*
 * Makes a prober that answers with the same made-up facts for each path without opening a file.
 * Each call of the returned function starts one coroutine, and the log can record, delay or thin
 * out its answers.
 */
#include "support/player/fake_prober.h"

#include <QCoroSignal>

namespace kavri::test {

namespace {

// Parameters come by value because the coroutine can outlive its caller's arguments while it waits
// at the gate.
QCoro::Task<CompositionBuilder::MediaFacts> probeAsCameraClips(std::shared_ptr<ProbeLog> log, QStringList paths,
                                                               CancellationToken cancel)
{
    if (log) {
        ++log->calls;
        log->paths += paths;
        if (log->hold) co_await qCoro(log.get(), &ProbeLog::opened);
    }
    // Checked after the gate, so a probe cancelled while held throws once open() lets it go,
    // instead of answering.
    cancel.throwIfCancelled();
    CompositionBuilder::MediaFacts facts;
    for (const QString& path : paths) {
        if (log && log->unreadable.contains(path)) continue;
        FFmpegRunner::Probe p;
        p.videoCodec = QStringLiteral("h264");
        p.audioCodec = QStringLiteral("aac");
        p.width = 1920;
        p.height = 1080;
        p.channels = 2;
        facts.insert(path, p);
    }
    co_return facts;
}

} // namespace

PlayerController::MediaProber fakeProber(std::shared_ptr<ProbeLog> log)
{
    return [log](QStringList paths, CancellationToken cancel) {
        return probeAsCameraClips(log, std::move(paths), std::move(cancel));
    };
}

} // namespace kavri::test
