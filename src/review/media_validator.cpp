/*
 * Turns a probe, a content hash and a sample decode into one outcome, returning at the first
 * failure. Outcomes from the identifier step onward carry the media facts, even failed ones; the
 * two earlier failures carry none. Findings that leave the file usable are gathered as notes and
 * make it a warning. Each awaited call has its own handler, which lets Cancelled through and
 * absorbs other errors.
 */
#include "review/media_validator.h"

#include "media/content_hash.h"

#include <QFileInfo>
#include <QStringList>

#include <cmath>

namespace kavri {

ClipMedia MediaValidator::mediaFrom(const FFmpegRunner::Probe& probe, const QString& clipID)
{
    ClipMedia m;
    m.clipID = clipID;
    m.durationS = probe.durationS;
    // Without a video codec the frame rate and size keep the defaults of ClipMedia, whatever the
    // probe holds there; the sound fields below follow the same rule.
    if (probe.videoCodec) {
        m.fps = probe.fps;
        m.width = probe.width;
        m.height = probe.height;
    }
    m.videoCodec = probe.videoCodec;
    m.audioCodec = probe.audioCodec;
    if (probe.audioCodec) {
        m.audioSampleRate = probe.sampleRate;
        m.audioChannels = probe.channels;
    }
    m.startTimecode = probe.startTimecode;
    return m;
}

// Nothing of `this` is read after the first wait: the check may outlive the
// value it was called on.
QCoro::Task<MediaValidator::Outcome>
MediaValidator::validate(QUrl url, ProjectFileRole role, std::optional<QString> clipID, CancellationToken cancel) const
{
    const QString path = url.isLocalFile() ? url.toLocalFile() : url.path();

    std::optional<FFmpegRunner::Probe> probe;
    try {
        auto probing = FFmpegRunner::probe(path, cancel);
        probe = co_await probing;
    } catch (const Cancelled&) {
        // Caught ahead of the catch-all, which would otherwise report a cancelled check as an
        // unreadable file.
        throw;
    } catch (...) {}
    if (!probe) co_return Outcome{ProjectFileState::failed, QStringLiteral("Could not read this file"), std::nullopt};

    // NaN fails this test too.
    if (!(probe->durationS >= minimumDurationS))
        co_return Outcome{ProjectFileState::failed, QStringLiteral("Too short to use"), std::nullopt};

    QString id;
    if (clipID) {
        id = *clipID;
    } else {
        try {
            auto hashing = ContentHash::videoID(path, cancel);
            id = co_await hashing;
        } catch (const Cancelled&) {
            throw;
        } catch (...) {
            // A failed hash does not fail the check. The file name then serves as the identifier,
            // as it does in ProcessPipeline::probeDocument for files without media facts.
            id = QFileInfo(path).fileName();
        }
    }
    ClipMedia media = mediaFrom(*probe, id);

    if (role == ProjectFileRole::externalAudio && !probe->audioCodec)
        co_return Outcome{ProjectFileState::failed, QStringLiteral("No audio stream"), media};
    if (role != ProjectFileRole::externalAudio && !probe->videoCodec)
        co_return Outcome{ProjectFileState::failed, QStringLiteral("No video stream"), media};

    // Stays empty for external audio and for a check that could not run; both then skip the damage
    // test and the integrity note below.
    std::optional<FFmpegRunner::DecodeIntegrity> integrity;
    if (role != ProjectFileRole::externalAudio) {
        try {
            auto decoding = FFmpegRunner::checkIntegrity(path, decodeSampleS, *probe, cancel);
            integrity = co_await decoding;
        } catch (const Cancelled&) {
            throw;
        } catch (...) {
            // A check that could not run has nothing to report.
        }
    }
    if (integrity && integrity->isDamaged()) co_return Outcome{ProjectFileState::failed, integrity->message(), media};

    QStringList notes;
    if (integrity) {
        if (auto n = integrity->note()) notes.push_back(*n);
    }
    if (role == ProjectFileRole::aRoll && !probe->audioCodec)
        notes.push_back(QStringLiteral("No audio \u2014 will sync by order only"));

    if (notes.isEmpty()) co_return Outcome{ProjectFileState::ok, std::nullopt, media};
    // An A-roll file without sound whose decode also left a note gets both in one text, the decode
    // note first.
    co_return Outcome{ProjectFileState::warning, notes.join(QStringLiteral(" \u00b7 ")), media};
}

} // namespace kavri
