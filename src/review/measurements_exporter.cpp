/*
 * Measures a project's clips or one ingested video and writes the results, with compressed audio,
 * into a staging folder. A project run starts from the stored probe and sync documents, validates
 * the files afresh when the probe is unusable, and measures its clips concurrently; an ingest run
 * handles its video step by step and adds scene cuts. Both choose the sound through audioPass,
 * measure it in measureSound and end in finish, which writes the document after the audio files.
 * Steps wrapped in attempt may fail and leave a gap, while a cancel ends the run. The clips of a
 * run share one scratch folder, which must outlive their tasks.
 */
#include "review/measurements_exporter.h"

#include "review/process_pipeline_internal.h"

#include "media/audio_sync.h"
#include "media/content_hash.h"
#include "media/private_temp_folder.h"
#include "media/tool_versions.h"
#include "model/atomic_write.h"
#include "model/filename_date.h"
#include "model/logging.h"
#include "model/stored_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSet>
#include <QUuid>

#include <sys/stat.h>
#include <unistd.h>

#include <exception>
#include <memory>

namespace kavri {

KAVRI_LOGGING_CATEGORY(lcMeasurements, "kavri.measurements")

namespace {

using Source = Measurements::Silences::Source;

// A URL without the file scheme falls back to its path part, so QUrl("/a/b.mov"), which does not
// count as local, still gives "/a/b.mov".
QString measuredPath(const QUrl& url) { return url.isLocalFile() ? url.toLocalFile() : url.path(); }

// Writes the pieces one after another into a file that replaces `path`
// only once complete.
qint64 writePiecesAtomically(const std::vector<QByteArrayView>& pieces, const QString& path)
{
    // The views are not copied into one buffer here; what they point to must stay alive until this
    // returns.
    writeAtomically(path, std::span<const QByteArrayView>(pieces));
    qint64 written = 0;
    for (QByteArrayView piece : pieces) written += piece.size();
    return written;
}

// The curves are nearly all of a large document. Encoded in place they would
// be held three times over (the document, the JSON tree, the text); instead
// the document is encoded with a short stand-in for each curve, and the
// curves are written straight from the document where their stand-ins stand.
// The bytes are the same either way.
class CurvesSetAside {
public:
    // Swaps the curves out of the document for as long as this object lives. The document must
    // outlive it, and its clips must not be added, removed or reordered meanwhile, because the
    // curves are found again by their position alone.
    explicit CurvesSetAside(Measurements& doc) : m_doc(doc)
    {
        // Id128 gives 32 hex digits without braces or dashes, so JSON writes the nonce unchanged.
        m_nonce = QUuid::createUuid().toByteArray(QUuid::Id128);
        // Envelope before motion within a clip, clip after clip. The destructor and the encoded
        // text have to follow the same order, since pieces() searches forward only.
        for (Measurements::Clip& c : doc.clips) {
            if (c.envelope) setAside(c.envelope->data);
            if (c.motion) setAside(c.motion->data);
        }
    }
    // Puts the curves back also when encoding or writing throws. It walks the clips exactly as the
    // constructor did, so the counter meets the same curves: with an envelope and a motion in clip
    // 0 and a motion in clip 1, the indexes are 0, 1 and 2.
    ~CurvesSetAside()
    {
        std::size_t i = 0;
        for (Measurements::Clip& c : m_doc.clips) {
            if (c.envelope) c.envelope->data = std::move(m_curves[i++]);
            if (c.motion) c.motion->data = std::move(m_curves[i++]);
        }
    }

    // The encoded text cut at each stand-in, with the curve put in its place.
    std::vector<QByteArrayView> pieces(const QByteArray& encoded) const
    {
        // The views point into `encoded` and into m_curves, so both must outlive the result. Two
        // curves give five pieces: text, curve, text, curve, text. The quotes around a curve
        // belong to the text pieces.
        std::vector<QByteArrayView> out;
        qsizetype from = 0;
        for (std::size_t i = 0; i < m_curves.size(); ++i) {
            // Here the escape is spelled out as the six characters the encoder writes, while
            // setAside stores the single control character.
            const QByteArray marker = "\\u0001" + m_nonce + '-' + QByteArray::number(qulonglong(i));
            // Searching on from the last hit keeps index 1 from being mistaken for index 10, whose
            // marker begins with the same characters but comes later.
            const qsizetype at = encoded.indexOf(marker, from);
            // Reached when the encoder wrote the curves in another order or escaped the marker
            // differently. Nothing has been written to the file by then.
            if (at < 0) throw FileWriteError(QStringLiteral("the measurements document could not be laid out"));
            out.emplace_back(encoded.constData() + from, at - from);
            out.emplace_back(m_curves[i].base64);
            from = at + marker.size();
        }
        out.emplace_back(encoded.constData() + from, encoded.size() - from);
        return out;
    }

private:
    // The number in the marker is the curve's index in m_curves, so it must be taken before the
    // curve is pushed.
    void setAside(Measurements::FloatData& data)
    {
        // A control character is always written escaped, so no text of the
        // document can read as a stand-in, and the nonce keeps it unique.
        QByteArray marker = '\x01' + m_nonce + '-' + QByteArray::number(qulonglong(m_curves.size()));
        m_curves.push_back(std::exchange(data, Measurements::FloatData{std::move(marker)}));
    }

    Measurements& m_doc;
    QByteArray m_nonce;
    std::vector<Measurements::FloatData> m_curves;
};

// An existing folder is fine; mkpath reports success for it.
void makeFolder(const QString& path)
{
    if (!QDir().mkpath(path)) throw FFmpegRunner::FolderError(path);
}

// A document of the project folder, when it decodes and has the one version
// the pass reads.
template <typename Document>
std::optional<Document> readDocument(const QString& path, qint64 version)
{
    // A file that cannot be read, a different schema version and a failed decode all end as
    // nullopt. For the probe document the caller then validates the files afresh; for the sync
    // document the clips are measured on their own sound.
    const auto bytes = StoredFile::read(path);
    if (!bytes) return std::nullopt;
    try {
        auto doc = Document::decoder.template decode<Document>(*bytes);
        if (doc.schemaVersion == version) return doc;
        qCInfo(lcMeasurements) << "ignoring" << path << "of schema version" << doc.schemaVersion;
    } catch (const json::DecodeError& e) {
        qCInfo(lcMeasurements) << "ignoring unreadable" << path << ":" << e.detail();
    }
    return std::nullopt;
}

// A step of a clip's measurement: its failure leaves the value absent, only
// a cancel goes on.
template <typename T>
QCoro::Task<std::optional<T>> attempt(QCoro::Task<T> task, const char* what, QString path)
{
    try {
        // The await must stand inside the try block, because a failure of the task is rethrown at
        // this point.
        co_return co_await std::move(task);
    } catch (const Cancelled&) {
        // Caught ahead of std::exception so that a cancel is not logged as a failed step and
        // turned into a missing value.
        throw;
    } catch (const std::exception& e) {
        qCInfo(lcMeasurements) << what << "failed on" << path << ":" << e.what();
        co_return std::nullopt;
    }
}

// Refuses the empty name, the two dot names, both kinds of slash and control characters: "a b.c"
// passes, "../x" does not.
bool isPlainFileName(const QString& name)
{
    if (name.isEmpty() || name == QStringLiteral(".") || name == QStringLiteral("..")) return false;
    for (QChar c : name)
        if (c == u'/' || c == u'\\' || c.unicode() < 0x20 || c.unicode() == 0x7f) return false;
    return true;
}

// The upload copy; true once it is written.
QCoro::Task<bool> compress(QString source, QString target, std::optional<double> startS,
                           std::optional<double> durationS, CancellationToken cancel)
{
    auto running = FFmpegRunner::extractUploadAudio(std::move(source), std::move(target), startS, durationS, cancel);
    co_await std::move(running);
    co_return true;
}

// The three parts are independent: a failed upload copy leaves the envelope in place, and the
// reverse.
struct SoundMeasures {
    std::optional<Measurements::Envelope> envelope;
    std::optional<Measurements::Silences> silences;
    std::optional<MeasurementsExporter::AudioFile> audio;
};

// Envelope and silences from a 16 kHz mono extraction in the pass's scratch
// folder (removed once measured), then the upload copy, unless the caller
// has one already.
QCoro::Task<SoundMeasures> measureSound(MeasurementsExporter::AudioPass pass, QString clipID, QString wavName,
                                        QString scratch, QString outputFolder, bool makeUploadAudio,
                                        CancellationToken cancel)
{
    // Filled step by step and returned as far as it got; only an exception such as a cancel
    // discards it.
    SoundMeasures out;
    // Without a scratch folder there is no envelope and no silence detection, but the upload copy
    // below is still made, since it reads the source and not the WAV.
    if (!scratch.isEmpty()) {
        auto extracting =
            attempt(FFmpegRunner::extractWAV(pass.url, wavName, scratch, pass.startS, pass.durationS, cancel),
                    "sound extraction", pass.url);
        const std::optional<QString> wav = co_await std::move(extracting);
        if (wav) {
            auto enveloping = attempt(AudioSync::rawEnvelopeAsync(*wav, cancel), "envelope", *wav);
            if (auto values = co_await std::move(enveloping)) out.envelope = Measurements::Envelope::of(*values);
            // Off for clips other than the A-roll; see audioPass.
            if (pass.measuresSilence) {
                auto detecting =
                    attempt(FFmpegRunner::detectSilences(*wav, MeasurementsExporter::kSilenceNoiseDb,
                                                         MeasurementsExporter::kSilenceMinDurationS, cancel),
                            "silence detection", *wav);
                if (auto intervals = co_await std::move(detecting)) {
                    Measurements::Silences s;
                    // The same constants that were passed to the detector, so the stored settings
                    // match the intervals.
                    s.noiseDb = MeasurementsExporter::kSilenceNoiseDb;
                    s.minDurationS = MeasurementsExporter::kSilenceMinDurationS;
                    s.source = pass.source;
                    s.intervals = std::move(*intervals);
                    out.silences = std::move(s);
                }
            }
            // Removed at once and not at the end of the run, so the WAV files of a long project do
            // not pile up while other clips are still being measured.
            QFile::remove(*wav);
        }
    }
    // False for a later clip with the same id, which would write the same target file. Its
    // envelope and silences have been measured above all the same.
    if (!makeUploadAudio) co_return out;

    // The clip id comes from a document of the project folder; only a plain
    // file name may name a file in the staging folder.
    if (!isPlainFileName(clipID)) {
        qCWarning(lcMeasurements) << "no upload audio for a clip id that is no plain file name:" << clipID;
        co_return out;
    }
    // A clip measured on its own sound sends all of it; only the stretch of
    // the external recording is cut to the clip.
    const bool external = pass.source == Source::external;
    // The clip id alone names the file, so "abc" becomes "abc.m4a" and clips with the same id meet
    // in one file.
    const QString name = clipID + QStringLiteral(".m4a");
    const QString path = QDir(outputFolder).filePath(name);
    // A folder that cannot be made costs only the upload copy; what was measured is still
    // returned.
    if (!QDir().mkpath(outputFolder)) co_return out;
    // An own-sound pass may carry a duration, which bounded the WAV above. It is dropped here, so
    // the upload holds the whole sound.
    auto compressing = attempt(compress(pass.url, path, external ? pass.startS : std::nullopt,
                                        external ? pass.durationS : std::nullopt, cancel),
                               "upload audio", pass.url);
    // The audio entry is set only after the copy succeeded, so a listed file has been written. If
    // its size cannot be read, it is given as 0.
    if (co_await std::move(compressing))
        out.audio =
            MeasurementsExporter::AudioFile{clipID, name, path, MeasurementsExporter::fileSize(path).value_or(0)};
    co_return out;
}

// Like attempt, but failures go to standard error through warn. An empty curve counts as a failure
// too, so a Motion that is present has at least one value.
QCoro::Task<std::optional<Measurements::Motion>> motionOf(QString path, double fps, CancellationToken cancel)
{
    const QString name = QFileInfo(path).fileName();
    std::vector<float> values;
    try {
        auto reading = FFmpegRunner::motionEnvelope(path, cancel);
        values = co_await std::move(reading);
    } catch (const Cancelled&) {
        // A cancel must pass through before the handlers below, which would turn it into an absent
        // curve.
        throw;
    } catch (const Error& e) {
        MeasurementsExporter::warn(QStringLiteral("motion pass failed on ") + name + QStringLiteral(": ")
                                   + QString::fromUtf8(e.what()));
        co_return std::nullopt;
    } catch (const std::exception& e) {
        MeasurementsExporter::warn(QStringLiteral("motion pass failed on ") + name + QStringLiteral(": ")
                                   + QString::fromUtf8(e.what()));
        co_return std::nullopt;
    }
    if (values.empty()) {
        MeasurementsExporter::warn(QStringLiteral("motion pass decoded no frames of ") + name);
        co_return std::nullopt;
    }
    // The frame rate is stored as the caller gave it; it does not influence the pass itself.
    co_return Measurements::Motion::of(values, fps);
}

// Keeps the audio file apart from the clip, because the document stores just its name while the
// result lists the file with path and size.
struct MeasuredClip {
    Measurements::Clip clip;
    std::optional<MeasurementsExporter::AudioFile> audio;
};

// One clip of a project, its steps one after another.
QCoro::Task<MeasuredClip> measureClip(std::size_t index, C0Probe::Clip clip, std::shared_ptr<const C0Probe> probeDoc,
                                      std::shared_ptr<const C05Sync> syncDoc, QString scratch, QString staging,
                                      bool makeUploadAudio, CancellationToken cancel)
{
    // Copied first, since the clip itself is moved into the result at the end.
    const QString path = clip.path;
    auto probing = attempt(FFmpegRunner::probe(path, cancel), "probe", path);
    // When the probe fails the clip is still measured: the creation time stays empty, and the
    // decode check receives the empty optional.
    const std::optional<FFmpegRunner::Probe> probe = co_await std::move(probing);

    MeasuredClip out;
    out.clip.sizeBytes = MeasurementsExporter::fileSize(path);
    if (syncDoc) out.clip.sync = syncDoc->clip(clip.clipID);
    if (probe) out.clip.creationTime = probe->creationTime;

    // Decode check and motion need a picture. The external recording is left out by its role, even
    // if its file has a video stream.
    const bool pictured = clip.role != ProjectFileRole::externalAudio && clip.media && clip.media->videoCodec;
    if (pictured) {
        auto checking = attempt(FFmpegRunner::checkIntegrity(path, MeasurementsExporter::kDecodeSampleS, probe, cancel),
                                "decode check", path);
        if (auto integrity = co_await std::move(checking)) out.clip.integrity = Measurements::Integrity(*integrity);

        // The rate of the clip's media facts wins and the probe's is the fallback. Without a
        // positive rate the motion pass is skipped, because its values could not be placed in
        // time.
        std::optional<double> fps = clip.media->fps;
        if (!fps && probe) fps = probe->fps;
        if (fps && *fps > 0) {
            auto moving = motionOf(path, *fps, cancel);
            out.clip.motion = co_await std::move(moving);
        }
    }

    if (const auto pass = MeasurementsExporter::audioPass(clip, probeDoc.get(), syncDoc.get())) {
        // The index keeps clips of the same content apart in the scratch folder.
        const QString wavName = QString::number(index) + QLatin1Char('-') + clip.clipID;
        auto measuring = measureSound(*pass, clip.clipID, wavName, scratch, staging, makeUploadAudio, cancel);
        SoundMeasures sound = co_await std::move(measuring);
        out.clip.envelope = std::move(sound.envelope);
        out.clip.silences = std::move(sound.silences);
        // A clip whose copy was left to an earlier one gets no name here; exportProject fills it
        // in after all clips are done.
        if (sound.audio) out.clip.audioName = sound.audio->name;
        out.audio = std::move(sound.audio);
    }
    // Moved last because the steps above still read the clip's id, role and media.
    out.clip.clip = std::move(clip);
    co_return out;
}

// An unknown or empty version leaves the block out; it does not stop the export.
QCoro::Task<std::optional<Measurements::Meta>> metaBlock()
{
    auto asking = FFmpegVersionCache::shared().version();
    const std::optional<QString> version = co_await std::move(asking);
    if (!version || version->isEmpty()) co_return std::nullopt;
    co_return Measurements::Meta{*version};
}

// The meta block, then the document written beside the audio files.
QCoro::Task<MeasurementsExporter::Result> finish(Measurements doc, QString stagingFolder,
                                                 std::vector<MeasurementsExporter::AudioFile> audio,
                                                 CancellationToken cancel)
{
    auto asking = metaBlock();
    doc.meta = co_await std::move(asking);
    // The last chance to cancel: from here the document is written without another wait, so a
    // cancelled run does not leave a finished document behind.
    cancel.throwIfCancelled();
    MeasurementsExporter::Result result = MeasurementsExporter::writeDocument(std::move(doc), stagingFolder);
    // Set afterwards, because writeDocument knows nothing of the audio files and returns an empty
    // list.
    result.audio = std::move(audio);
    co_return result;
}

// The WAV extractions of one pass, in a folder of their own inside
// "kavri-measurements"; none when it cannot be made (no envelopes then).
std::unique_ptr<FFmpegRunner::ScratchFolder> scratchFolder()
{
    auto folder = std::make_unique<FFmpegRunner::ScratchFolder>(QStringLiteral("kavri-measurements"));
    if (!folder->isValid())
        qCWarning(lcMeasurements) << "no temporary folder for the extractions:" << folder->errorString();
    return folder;
}

} // namespace

// Chooses which file is heard for a clip, which stretch of it, and whether silences are sought. A
// clip without an audio stream has no pass. Both document pointers may be null, as in an ingest,
// and the clip's own sound is then used.
std::optional<MeasurementsExporter::AudioPass>
MeasurementsExporter::audioPass(const C0Probe::Clip& clip, const C0Probe* probe, const C05Sync* sync)
{
    if (!clip.media || !clip.media->audioCodec) return std::nullopt;
    // Clips of other roles are heard over their whole length, and no silences are sought in them.
    if (clip.role != ProjectFileRole::aRoll)
        return AudioPass{clip.path, std::nullopt, std::nullopt, Source::clip, false};

    const double duration = clip.media->durationS;
    // The external recording is looked up among all clips of the probe document, not just the
    // usable ones. An offset of 12.5 s with a duration of 60 s selects 12.5 to 72.5 s of it.
    if (sync && probe && sync->externalClipID) {
        const auto external = probe->clip(*sync->externalClipID);
        const auto entry = sync->clip(clip.clipID);
        // A clip that begins before the external recording has no stretch of
        // it to measure from its start; its own sound is measured instead.
        if (external && entry && entry->isSynced && entry->offsetS && *entry->offsetS >= 0)
            return AudioPass{external->path, entry->offsetS, duration, Source::external, true};
    }
    // Reached without a sync document, for a clip that is not synced, or with a negative offset
    // such as -1.5 s.
    return AudioPass{clip.path, std::nullopt, duration, Source::clip, true};
}

MeasurementsExporter::Result MeasurementsExporter::writeDocument(Measurements document, const QString& stagingFolder)
{
    // A document already at this path is replaced as a whole.
    const QString path = QDir(stagingFolder).filePath(QStringLiteral("measurements.json"));
    qint64 bytes = 0;
    {
        const CurvesSetAside curves(document);
        const QByteArray encoded = Measurements::encoder.encode(document);
        bytes = writePiecesAtomically(curves.pieces(encoded), path);
    }
    return {std::move(document), path, bytes, {}};
}

// Size in bytes, or nothing when the path cannot be examined. stat follows symbolic links, so a
// link gives the size of its target.
std::optional<qint64> MeasurementsExporter::fileSize(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return std::nullopt;
    return qint64(st.st_size);
}

// Goes straight to standard error, apart from the logging category used elsewhere here.
void MeasurementsExporter::warn(const QString& text)
{
    writeStandardErrorLine(QStringLiteral("measurements: ") + text);
}

// The exporter must outlive the returned task, since the validator is used after the first wait.
// Project and folder are taken by value and live in the task itself.
QCoro::Task<MeasurementsExporter::Result> MeasurementsExporter::exportProject(Project project, QString stagingFolder,
                                                                              CancellationToken cancel) const
{
    // Read before the first wait: the workspace root follows the active account.
    auto probeDoc = readDocument<C0Probe>(workspace.artifactPath(QStringLiteral("c0_probe.json"), project.id),
                                          C0Probe::currentSchemaVersion);
    const auto syncDoc = readDocument<C05Sync>(workspace.artifactPath(QStringLiteral("c05_sync.json"), project.id),
                                               C05Sync::currentSchemaVersion);
    if (!probeDoc) {
        // A fresh check of every file, one after another, kept in memory only.
        C0Probe fresh;
        fresh.projectID = json::formatUuid(project.id);
        // A fixed filler date; this probe is not written anywhere, and the date is not copied into
        // the measurements.
        fresh.createdAt = QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);
        for (const ProjectFile& f : project.files) {
            // The id known from an earlier check is handed to the validator and serves below as a
            // fallback.
            std::optional<QString> storedID;
            if (f.media) storedID = f.media->clipID;
            auto checking = validator.validate(f.url, f.role, storedID, cancel);
            const MediaValidator::Outcome outcome = co_await std::move(checking);
            const QString path = measuredPath(f.url);
            C0Probe::Clip clip;
            // In order of preference: the id just determined, the stored id, the file name. The
            // last one keeps a clip identifiable when nothing could be read from it.
            clip.clipID = outcome.media ? outcome.media->clipID : storedID.value_or(QFileInfo(path).fileName());
            clip.filename = QFileInfo(path).fileName();
            clip.path = path;
            clip.role = f.role;
            clip.state = outcome.state;
            clip.note = outcome.note;
            // If validation gave no media facts, those stored in the project are kept.
            clip.media = outcome.media ? outcome.media : f.media;
            fresh.clips.push_back(std::move(clip));
        }
        probeDoc = std::move(fresh);
    }

    const std::vector<C0Probe::Clip> usable = probeDoc->usableClips();
    // Thrown before the staging folder is made, so a project with nothing to measure does not
    // leave an empty one.
    if (usable.empty()) throw ExportError::noUsableClips();
    makeFolder(stagingFolder);

    // The clips share one read-only copy of each document. Moving out of probeDoc is possible
    // because `usable` already holds its own clips.
    const auto probeShared = std::make_shared<const C0Probe>(std::move(*probeDoc));
    const auto syncShared = syncDoc ? std::make_shared<const C05Sync>(*syncDoc) : nullptr;
    // Declared before the tasks, and all of them are awaited below, so the folder exists until the
    // last extraction has ended.
    const auto scratch = scratchFolder();

    // Every clip starts at once; results are placed by position. Clips of the
    // same content would write the same upload file: only the first makes it.
    QSet<QString> seen;
    std::vector<QCoro::Task<MeasuredClip>> running;
    running.reserve(usable.size());
    for (std::size_t i = 0; i < usable.size(); ++i) {
        // With the ids a, b, a the third clip is not first: it is measured but makes no upload
        // copy.
        const bool first = !seen.contains(usable[i].clipID);
        seen.insert(usable[i].clipID);
        running.push_back(
            measureClip(i, usable[i], probeShared, syncShared, scratch->path(), stagingFolder, first, cancel));
    }
    // Sized in advance so that results land in clip order, whichever clip finishes first.
    std::vector<MeasuredClip> measured(running.size());
    std::exception_ptr failure;
    for (std::size_t i = 0; i < running.size(); ++i) {
        // Every clip is waited for, so none outlives the scratch folder.
        try {
            measured[i] = co_await std::move(running[i]);
        } catch (...) {
            // Keeps the first failure by position, not by time, and goes on waiting for the rest.
            if (!failure) failure = std::current_exception();
        }
    }
    if (failure) std::rethrow_exception(failure);

    Measurements doc;
    doc.jobType = Measurements::JobType::process;
    doc.projectID = json::formatUuid(project.id);
    // Taken from the sync document even if no clip ended up being measured against that recording.
    if (syncDoc) doc.externalClipID = syncDoc->externalClipID;
    std::vector<AudioFile> audio;
    QHash<QString, QString> audioNames;
    // Collects the names in a pass of its own, because the loop after it looks them up by clip id
    // across all clips.
    for (MeasuredClip& m : measured) {
        if (m.audio) {
            audioNames.insert(m.audio->clipID, m.audio->name);
            audio.push_back(std::move(*m.audio));
        }
    }
    for (MeasuredClip& m : measured) {
        const auto& media = m.clip.clip.media;
        // Gives a repeated clip the name of the file its twin made: the third of a, b, a gets
        // "a.m4a". If that copy failed there is no entry, and the name stays absent. Clips without
        // sound are left alone.
        if (!m.clip.audioName && media && media->audioCodec) {
            const auto it = audioNames.constFind(m.clip.clip.clipID);
            if (it != audioNames.constEnd()) m.clip.audioName = *it;
        }
        doc.clips.push_back(std::move(m.clip));
    }
    auto finishing = finish(std::move(doc), stagingFolder, std::move(audio), cancel);
    co_return co_await std::move(finishing);
}

// Unlike the clips of a project, hashing, probing and cut detection are not wrapped in attempt
// here: an error in any of them ends the ingest. Only the sound steps may fail quietly.
QCoro::Task<MeasurementsExporter::Result> MeasurementsExporter::exportIngest(QString videoPath,
                                                                             std::optional<QDateTime> publishedAt,
                                                                             QString stagingFolder,
                                                                             CancellationToken cancel) const
{
    auto hashing = ContentHash::videoID(videoPath, cancel);
    const QString clipID = co_await std::move(hashing);

    auto checking = validator.validate(QUrl::fromLocalFile(videoPath), ProjectFileRole::aRoll, clipID, cancel);
    const MediaValidator::Outcome outcome = co_await std::move(checking);
    // Stops before the costlier passes, with the validator's note as the message if it has one.
    if (outcome.state == ProjectFileState::failed)
        throw ExportError::unreadable(outcome.note.value_or(QStringLiteral("Could not read this file")));

    auto probing = FFmpegRunner::probe(videoPath, cancel);
    const FFmpegRunner::Probe probe = co_await std::move(probing);
    // One call gives both the cuts and the integrity figures. The probe supplies the duration and
    // expected frame count, so it has to come first.
    auto detecting = FFmpegRunner::detectCutsWithIntegrity(videoPath, kSceneThreshold, kSceneMinSeparationS,
                                                           probe.durationS, probe.expectedVideoFrames(), cancel);
    FFmpegRunner::CutsWithIntegrity scenes = co_await std::move(detecting);
    // Made only once the video has proved readable, so a rejected file leaves no staging folder.
    makeFolder(stagingFolder);

    const QString filename = QFileInfo(videoPath).fileName();
    Measurements::Clip clip;
    clip.clip.clipID = clipID;
    clip.clip.filename = filename;
    clip.clip.path = videoPath;
    clip.clip.role = ProjectFileRole::aRoll;
    clip.clip.state = outcome.state;
    clip.clip.note = outcome.note;
    clip.clip.media = outcome.media;
    clip.sizeBytes = fileSize(videoPath);
    clip.integrity = Measurements::Integrity(scenes.integrity);
    clip.creationTime = probe.creationTime;
    // The caller's date wins; otherwise one is looked for in the file name, which may give none.
    clip.publishedAt = publishedAt ? publishedAt : FilenameDate::publishedAt(filename);
    // Moves the cuts out of `scenes`, whose integrity part was copied above. The threshold is the
    // one the detector was called with.
    clip.cuts =
        Measurements::Cuts{QString::fromLatin1(Measurements::Cuts::kVersion), kSceneThreshold, std::move(scenes.cuts)};

    std::vector<AudioFile> audio;
    // With no probe or sync document this always picks the video's own sound. No pass means no
    // audio stream, and the document is written without envelope, silences and audio name.
    if (const auto pass = audioPass(clip.clip, nullptr, nullptr)) {
        const auto scratch = scratchFolder();
        // The clip id serves as the WAV name as it stands; with a single clip there is nothing to
        // keep apart. The upload copy is always asked for.
        auto measuring = measureSound(*pass, clipID, clipID, scratch->path(), stagingFolder, true, cancel);
        SoundMeasures sound = co_await std::move(measuring);
        clip.envelope = std::move(sound.envelope);
        clip.silences = std::move(sound.silences);
        if (sound.audio) {
            clip.audioName = sound.audio->name;
            // The name is copied first, because this move empties the entry.
            audio.push_back(std::move(*sound.audio));
        }
    }

    Measurements doc;
    doc.jobType = Measurements::JobType::ingest;
    doc.clips.push_back(std::move(clip));
    // The clip and the audio list are handed over complete; finish adds the meta block and writes
    // the document last.
    auto finishing = finish(std::move(doc), stagingFolder, std::move(audio), cancel);
    co_return co_await std::move(finishing);
}

} // namespace kavri
