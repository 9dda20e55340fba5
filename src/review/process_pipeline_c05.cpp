#include "review/process_pipeline.h"

#include "media/audio_sync.h"
#include "media/ffmpeg_runner.h"
#include "media/process_runner.h"
#include "review/process_pipeline_internal.h"

#include <QCollator>
#include <QDir>
#include <QFile>

#include <exception>
#include <map>

namespace kavri {

namespace {

// A match at least this confident places the clip.
constexpr double kConfidentMatch = 2.0;

const QString& noMatchNote()
{
    static const QString note = QStringLiteral("No confident match in the external track");
    return note;
}

// Where one clip lies in the reference: its whole sound copied to a WAV in
// its own folder of the run, read as an envelope and correlated. Any failure
// but a cancel means no match.
QCoro::Task<std::optional<AudioSync::Match>> matchClip(C0Probe::Clip clip, QString folder,
                                                       const AudioSync::Envelope& reference, CancellationToken cancel)
{
    // The copy waits for a slot of the tool budget; reading and matching run
    // on the CPU pool.
    std::optional<AudioSync::Match> match;
    try {
        auto copying = FFmpegRunner::extractWAV(clip.path, clip.clipID, folder, std::nullopt, std::nullopt, cancel);
        const QString wav = co_await copying;
        auto reading = AudioSync::rawEnvelopeAsync(wav, cancel);
        AudioSync::Envelope envelope = co_await reading;
        QFile::remove(wav);
        auto matching = AudioSync::matchAsync(AudioSync::normalize(std::move(envelope)), reference, cancel);
        match = co_await matching;
    } catch (const Cancelled&) {
        throw;
    } catch (...) {
        match.reset();
    }
    co_return match;
}

} // namespace

C05Sync::Clip ProcessPipeline::syncEntry(const C0Probe::Clip& clip, const std::optional<AudioSync::Match>& match,
                                         const std::optional<QString>& failureNote)
{
    C05Sync::Clip e;
    e.clipID = clip.clipID;
    e.filename = clip.filename;
    e.shootingIndex = 0;
    if (match && match->confidence >= kConfidentMatch) {
        e.offsetS = match->offsetS;
        e.confidence = match->confidence;
        e.syncSource = C05Sync::SyncSource::crossCorrelation;
        e.isSynced = true;
    } else {
        if (match) e.confidence = match->confidence;
        e.isSynced = false;
        e.note = failureNote.value_or(noMatchNote());
    }
    return e;
}

namespace {

// The run of digits or of other characters that starts at `from`.
QStringView runAt(QStringView text, qsizetype from)
{
    const bool digits = text[from].isDigit();
    qsizetype end = from + 1;
    while (end < text.size() && text[end].isDigit() == digits) ++end;
    return text.sliced(from, end - from);
}

// Two runs of digits by the numbers they spell.
int compareNumbers(QStringView a, QStringView b)
{
    while (a.size() > 1 && a[0].digitValue() == 0) a = a.sliced(1);
    while (b.size() > 1 && b[0].digitValue() == 0) b = b.sliced(1);
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (a[i].digitValue() != b[i].digitValue()) return a[i].digitValue() < b[i].digitValue() ? -1 : 1;
    return 0;
}

} // namespace

int ProcessPipeline::compareFileNames(const QString& a, const QString& b)
{
    // The user's collation for the letters, letter case ignored; digit runs
    // by value. The collator's own numeric mode is not used: it does nothing
    // under the C locale.
    thread_local QCollator collator = [] {
        QCollator c;
        c.setCaseSensitivity(Qt::CaseInsensitive);
        return c;
    }();
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const QStringView ra = runAt(a, i);
        const QStringView rb = runAt(b, j);
        const bool da = ra[0].isDigit(), db = rb[0].isDigit();
        int order = 0;
        if (da && db)
            order = compareNumbers(ra, rb);
        else
            order = collator.compare(ra, rb);
        if (order != 0) return order < 0 ? -1 : 1;
        i += ra.size();
        j += rb.size();
    }
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return 0;
}

bool ProcessPipeline::shotBefore(const C05Sync::Clip& a, const C05Sync::Clip& b,
                                 const QHash<QString, QDateTime>& creationDates)
{
    if (a.offsetS || b.offsetS) {
        if (!b.offsetS) return true;
        if (!a.offsetS) return false;
        return *a.offsetS < *b.offsetS;
    }
    const auto da = creationDates.constFind(a.clipID);
    const auto db = creationDates.constFind(b.clipID);
    if (da != creationDates.constEnd() && db != creationDates.constEnd()) return *da < *db;
    return compareFileNames(a.filename, b.filename) < 0;
}

std::vector<C05Sync::Clip> ProcessPipeline::shootingOrdered(std::vector<C05Sync::Clip> entries,
                                                            const QHash<QString, QDateTime>& creationDates)
{
    // shotBefore is not a strict weak ordering when only some clips have a
    // creation date (dates decide some pairs, names others), and std::sort
    // and std::stable_sort are undefined for such a relation. A stable
    // insertion sort is defined for any relation: an entry moves ahead only
    // past entries it comes before, so entries that neither comes before
    // keep their order. Projects hold few clips, so the quadratic bound
    // does not matter.
    for (std::size_t i = 1; i < entries.size(); ++i) {
        C05Sync::Clip moving = std::move(entries[i]);
        std::size_t j = i;
        while (j > 0 && shotBefore(moving, entries[j - 1], creationDates)) {
            entries[j] = std::move(entries[j - 1]);
            --j;
        }
        entries[j] = std::move(moving);
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
        C05Sync::Clip& e = entries[i];
        e.shootingIndex = qint64(i);
        if (!e.isSynced)
            e.syncSource =
                creationDates.contains(e.clipID) ? C05Sync::SyncSource::creationTime : C05Sync::SyncSource::filename;
    }
    return entries;
}

QCoro::Task<std::vector<C05Sync::Clip>> ProcessPipeline::assignShootingOrder(std::vector<C05Sync::Clip> entries,
                                                                             std::vector<C0Probe::Clip> clips,
                                                                             CancellationToken cancel)
{
    QHash<QString, QDateTime> dates;
    for (const C0Probe::Clip& clip : clips) {
        const C05Sync::Clip* entry = nullptr;
        for (const auto& e : entries) {
            if (e.clipID == clip.clipID) {
                entry = &e;
                break;
            }
        }
        if (!entry || entry->isSynced) continue;
        std::optional<QDateTime> created;
        try {
            auto probing = FFmpegRunner::probe(clip.path, cancel);
            const FFmpegRunner::Probe probe = co_await probing;
            created = probe.creationTime;
        } catch (const Cancelled&) {
            throw;
        } catch (...) {}
        if (created && created->isValid()) dates.insert(clip.clipID, *created);
    }
    co_return shootingOrdered(std::move(entries), dates);
}

QCoro::Task<C05Sync> ProcessPipeline::runC05(QUuid projectID, C0Probe probe, CancellationToken cancel) const
{
    // Fixed before the first wait, like stage c0: the document goes to the
    // folder the run was started for, whatever account is active later.
    const QString target = workspace.artifactPath(QStringLiteral("c05_sync.json"), projectID);

    std::optional<C0Probe::Clip> external;
    std::vector<C0Probe::Clip> cameras;
    for (C0Probe::Clip& c : probe.usableClips()) {
        if (c.role == ProjectFileRole::externalAudio) {
            if (!external) external = c;
        } else if (c.role == ProjectFileRole::aRoll) {
            cameras.push_back(std::move(c));
        }
    }

    // A private folder of this run: runs side by side never share a WAV, and
    // the copies go with the folder when the run ends, however it ends.
    FFmpegRunner::ScratchFolder scratch;

    AudioSync::Envelope reference;
    std::optional<QString> failureNote;
    if (external) {
        bool readable = false;
        try {
            if (!scratch.isValid()) throw FFmpegRunner::FolderError(scratch.errorString());
            auto copying =
                FFmpegRunner::extractWAV(external->path, external->clipID, scratch.path() + QStringLiteral("/external"),
                                         std::nullopt, std::nullopt, cancel);
            const QString wav = co_await copying;
            auto reading = AudioSync::rawEnvelopeAsync(wav, cancel);
            AudioSync::Envelope raw = co_await reading;
            QFile::remove(wav);
            reference = AudioSync::normalize(std::move(raw));
            readable = true;
        } catch (const Cancelled&) {
            throw;
        } catch (...) {}
        if (!readable) failureNote = QStringLiteral("External audio could not be read");
    }

    std::map<QString, AudioSync::Match> matches;
    if (!reference.empty()) {
        std::vector<std::pair<QString, QCoro::Task<std::optional<AudioSync::Match>>>> jobs;
        for (std::size_t i = 0; i < cameras.size(); ++i) {
            const C0Probe::Clip& cam = cameras[i];
            if (!cam.media || !cam.media->audioCodec) continue;
            // One folder per job: two clips may share a clip id (a file added
            // twice), and their copies must not overwrite each other.
            const QString folder = scratch.path() + QStringLiteral("/clip-") + QString::number(i);
            jobs.emplace_back(cam.clipID, matchClip(cam, folder, reference, cancel));
        }
        std::exception_ptr failure;
        for (auto& [clipID, job] : jobs) {
            try {
                if (auto m = co_await job) matches.insert_or_assign(clipID, *m);
            } catch (...) {
                if (!failure) failure = std::current_exception();
            }
        }
        if (failure) std::rethrow_exception(failure);
    }

    std::vector<C05Sync::Clip> entries;
    entries.reserve(cameras.size());
    for (const C0Probe::Clip& cam : cameras) {
        const auto it = matches.find(cam.clipID);
        entries.push_back(
            syncEntry(cam, it == matches.end() ? std::nullopt : std::make_optional(it->second), failureNote));
    }

    auto ordering = assignShootingOrder(std::move(entries), cameras, cancel);
    entries = co_await ordering;

    qint64 unsynced = 0;
    for (const auto& e : entries)
        if (!e.isSynced) ++unsynced;
    Extraction::Signal signal{QStringLiteral("envelope-xcorr"), QStringLiteral("audio-sync/1"), Extraction::Status::ok,
                              std::nullopt};
    if (!external) {
        signal.status = Extraction::Status::skipped;
        signal.note = QStringLiteral("no external audio");
    } else if (unsynced > 0) {
        signal.status = Extraction::Status::fallback;
        signal.note = QString::number(unsynced) + QStringLiteral(" clip(s) unsynced");
    }

    C05Sync doc;
    doc.schemaVersion = 1;
    doc.projectID = json::formatUuid(projectID);
    doc.createdAt = pipeline_detail::nowToTheSecond();
    if (external) doc.externalClipID = external->clipID;
    doc.clips = std::move(entries);
    doc.extraction.signals = {{QStringLiteral("sync"), signal}};

    cancel.throwIfCancelled();
    write(doc, target, C05Sync::encoder);
    co_return doc;
}

} // namespace kavri
