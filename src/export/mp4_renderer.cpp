/*
 * Renders an export plan to a video file by running ffmpeg processes. render() probes the media,
 * builds the composition, refuses unreadable sources, mixes all sound into one WAV, and then
 * encodes picture and sound into a temporary file that is committed last. The picture goes through
 * one process when its runs fit into one group, otherwise through a chain of decoders that feed
 * one encoder over a named pipe. From the sound step on, errors leave render() as a Failure and a
 * cancellation as RenderCancelled.
 */
#include "export/mp4_renderer.h"

#include "model/atomic_write.h"
#include "model/file_descriptor.h"
#include "model/folder_write_failure.h"

#include "export/composition_builder.h"
#include "export/missing_media.h"
#include "export/mp4_renderer_audio.h"
#include "export/mp4_renderer_graph.h"
#include "media/background_work.h"
#include "media/ffmpeg_runner.h"
#include "media/process_runner.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>
#include <vector>

namespace kavri {

namespace {

using namespace render_detail;

// The fraction reported while encoding never reaches 1: that one is kept
// for the finished file.
constexpr double kBelowOne = 0.999;

// How much of a tool's error output travels with a failure.
constexpr qsizetype kTailBytes = 4000;

// The last few kilobytes of what a tool wrote.
struct Tail {
    QByteArray text;
    void feed(QByteArrayView chunk)
    {
        text.append(chunk.data(), chunk.size());
        // Cutting waits until the text passes twice the limit, so small chunks do not each cause a
        // copy: 8,001 bytes shrink to the last 4,000. Up to 8,000 bytes can therefore be held, and
        // str() makes the final cut.
        if (text.size() > 2 * kTailBytes) text = text.right(kTailBytes);
    }
    QString str() const { return ProcessRunner::decode(text.right(kTailBytes)).trimmed(); }
};

// Reads ffmpeg's "-progress" blocks ("key=value" lines, each block ending in
// "progress=continue" or "progress=end") and reports the encoded share.
class ProgressReader {
public:
    ProgressReader(MP4Renderer::Progress callback, double totalS) : m_callback(std::move(callback)), m_totalS(totalS) {}

    void feed(QByteArrayView chunk)
    {
        // A chunk may end in the middle of a line; the rest stays in m_pending until its newline
        // arrives with a later chunk.
        m_pending.append(chunk.data(), chunk.size());
        qsizetype nl;
        while ((nl = m_pending.indexOf('\n')) >= 0) {
            // The view points into m_pending, so the line has to be handled before remove() shifts
            // the bytes.
            line(QByteArrayView(m_pending.constData(), nl).trimmed());
            m_pending.remove(0, nl + 1);
        }
    }

private:
    void line(QByteArrayView l)
    {
        static constexpr QByteArrayView outTime("out_time_us=");
        static constexpr QByteArrayView progress("progress=");
        if (l.startsWith(outTime)) {
            bool ok = false;
            const qint64 us = l.sliced(outTime.size()).toByteArray().toLongLong(&ok);
            // A value that is not a number, such as N/A, leaves the last known time in place.
            if (ok) m_outTimeUs = us;
        } else if (l.startsWith(progress)) {
            // The progress line closes a block, so the callback runs once per block, with the time
            // read from that block.
            report();
        }
    }

    void report()
    {
        // Written as a negated comparison so that a NaN total is turned away along with zero and
        // negative ones.
        if (!m_callback || !(m_totalS > 0)) return;
        // A negative time counts as 0. With a total of 20 s, 5,000,000 microseconds give 0.25, and
        // anything from 19.98 s on gives 0.999.
        const double f = std::clamp(double(std::max<qint64>(m_outTimeUs, 0)) / 1e6 / m_totalS, 0.0, kBelowOne);
        // Keeps the reported share from going backwards when ffmpeg gives a smaller time than
        // before.
        m_last = std::max(m_last, f);
        m_callback(m_last);
    }

    MP4Renderer::Progress m_callback;
    double m_totalS;
    double m_last = 0;
    qint64 m_outTimeUs = 0;
    QByteArray m_pending;
};

// With -nostdin ffmpeg cannot ask whether to overwrite, so -y has to answer in advance; the
// chain's pipe, for one, already exists when a decoder opens it as its output. The error log level
// keeps ordinary messages out of the text that travels with a failure.
QStringList globalArguments()
{
    return {QStringLiteral("-nostdin"), QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
            QStringLiteral("error"),    QStringLiteral("-nostats"),     QStringLiteral("-y")};
}

// Progress goes to standard output about four times a second, apart from the error text on
// standard error, so each stream can have its own handler.
QStringList progressArguments()
{
    return {QStringLiteral("-progress"), QStringLiteral("pipe:1"), QStringLiteral("-stats_period"),
            QStringLiteral("0.25")};
}

// The format is named so that ffmpeg does not guess it, and the whitelist lets this input open
// only through the file and pipe protocols. Callers add it after the picture inputs, which fixes
// its input number.
QStringList soundInput(const QString& wavPath)
{
    return {QStringLiteral("-f"),        QStringLiteral("wav"), QStringLiteral("-protocol_whitelist"),
            QStringLiteral("file,pipe"), QStringLiteral("-i"),  FFmpegRunner::toolPath(wavPath)};
}

void writeText(const QString& path, const QString& text)
{
    QFile f(path);
    const QByteArray bytes = text.toUtf8();
    // A short write counts as a failure too. The explicit flush brings out errors that buffering
    // would hide until the file closes, where nothing could report them.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size() || !f.flush())
        throw MP4Renderer::Failure::failed(QStringLiteral("cannot write %1: %2").arg(path, f.errorString()));
}

ProcessRunner::Options optionsWith(CancellationToken token)
{
    ProcessRunner::Options o;
    o.cancellation = std::move(token);
    return o;
}

// Decodes one source's sound once a slot of the tool budget is free; none
// when it cannot be decoded (it then plays as silence, as an unreadable sound
// track would).
QCoro::Task<std::optional<DecodedSound>> decodeWhenFree(const QString ffmpeg, const Composition::Source source,
                                                        const DecodeSpan span, const QString out,
                                                        CancellationToken cancellation)
{
    // Tasks are named first: g++ 12 destroys temporaries of a co_await expression twice.
    auto acquiring = BackgroundWork::tools().acquire(cancellation);
    // The slot is a local of the coroutine, so it stays taken until the ffmpeg run below has
    // ended.
    const ConcurrencyLimit::Slot slot = co_await std::move(acquiring);
    auto decoding = ProcessRunner::run(ffmpeg, decodeArguments(source, span, out), optionsWith(cancellation));
    const ProcessRunner::Output result = co_await std::move(decoding);
    // A clean exit is not enough: the output file must exist as well, or the source counts as
    // having no sound.
    if (result.status != 0 || !QFileInfo::exists(out)) co_return std::nullopt;
    // The start of the span goes along with the file, because raw samples do not say where in the
    // source they begin.
    co_return DecodedSound{out, span.from};
}

// Decodes the sound each source contributes, a few at a time, then lays it
// out as one WAV.
QCoro::Task<QString> prepareSound(const QString ffmpeg, const Composition& comp, const QString folder,
                                  CancellationToken cancellation)
{
    const QList<DecodeSpan> spans = decodeSpans(comp);
    std::vector<QCoro::Task<std::optional<DecodedSound>>> decodes;
    decodes.reserve(size_t(spans.size()));
    // A QCoro task starts running when it is made, so the decodes queue for slots side by side
    // while this loop only collects them. The file name and the hash below are both keyed by the
    // source index, so a source may have no more than one span; source 3 writes sound-3.pcm.
    for (const DecodeSpan& span : spans)
        decodes.push_back(decodeWhenFree(ffmpeg, comp.sources[span.source], span,
                                         QStringLiteral("%1/sound-%2.pcm").arg(folder).arg(span.source), cancellation));
    // Every decode is awaited, even after one failed, so none outlives this frame.
    QHash<qsizetype, DecodedSound> decoded;
    std::exception_ptr failure;
    for (qsizetype i = 0; i < spans.size(); ++i) {
        try {
            const std::optional<DecodedSound> sound = co_await decodes[size_t(i)];
            if (sound) decoded.insert(spans[i].source, *sound);
        } catch (...) {
            // The first exception wins and later ones are dropped; it is thrown again once the
            // last decode has been awaited.
            if (!failure) failure = std::current_exception();
        }
    }
    if (failure) std::rethrow_exception(failure);

    const QString wav = folder + QStringLiteral("/sound.wav");
    // The lambda captures copies, so the work on the CPU pool does not reach into this coroutine's
    // frame.
    auto mixing = BackgroundWork::run(BackgroundWork::Pool::cpu, cancellation, [comp, decoded, wav, cancellation] {
        writeSoundtrack(comp, decoded, wav, cancellation);
    });
    co_await std::move(mixing);
    co_return wav;
}

// Compares areas, not widths: 3840x2160 (8,294,400 pixels) beats 4096x1716 (7,028,736). The
// product is taken in 64 bits so it cannot overflow an int. Runs without a source are passed over,
// and if no other run is left the result is 1 by 1.
QSize largestPicture(const QList<PictureRun>& runs)
{
    QSize largest(1, 1);
    for (const PictureRun& r : runs)
        if (r.source
            && qint64(r.pictureSize.width()) * r.pictureSize.height() > qint64(largest.width()) * largest.height())
            largest = r.pictureSize;
    return largest;
}

// Every run read by one ffmpeg process, which encodes too.
QCoro::Task<void> encodeInOneProcess(const QString ffmpeg, const Composition& comp, const QList<PictureRun>& runs,
                                     QSize canvas, const QString wav, const QString folder, const QString output,
                                     MP4Renderer::Progress progress, CancellationToken cancellation)
{
    // The graph travels as a file, so its length does not count against the limit on command line
    // arguments.
    const QString script = folder + QStringLiteral("/picture.graph");
    writeText(script, filterGraph(runs, comp, canvas));

    QStringList args = globalArguments() + progressArguments();
    // ffmpeg numbers inputs in the order of its arguments, and the sound comes after the pictures.
    // With three runs that have a source the sound is input 3 and is mapped as 3:a:0. Runs without
    // a source add no input and must not be counted.
    int inputs = 0;
    for (const PictureRun& run : runs)
        if (run.source) {
            args += inputArguments(run, comp);
            ++inputs;
        }
    args += soundInput(wav);
    args += {QStringLiteral("-filter_complex_script"),
             FFmpegRunner::toolPath(script),
             QStringLiteral("-map"),
             QStringLiteral("[v]"),
             QStringLiteral("-map"),
             QStringLiteral("%1:a:0").arg(inputs)};
    args += encoderArguments(comp, output);

    // The handlers share ownership of the reader and the tail, so both stay alive for as long as a
    // handler does, and the tail can still be read here after the process has ended.
    auto reader = std::make_shared<ProgressReader>(std::move(progress), comp.durationS());
    auto tail = std::make_shared<Tail>();
    ProcessRunner::Handlers handlers;
    handlers.output = [reader](QByteArrayView chunk) { reader->feed(chunk); };
    handlers.error = [tail](QByteArrayView chunk) { tail->feed(chunk); };
    auto encoding = ProcessRunner::stream(ffmpeg, args, handlers, optionsWith(cancellation));
    const qint32 status = co_await std::move(encoding);
    if (status != 0)
        throw MP4Renderer::Failure::failed(
            QStringLiteral("ffmpeg exited with status %1: %2").arg(status).arg(tail->str()));
}

// The state shared by the encoder and the decoders that feed it.
struct Chain {
    // There are two sources so that either side can be stopped alone: a failed decoder stops the
    // encoder, and an encoder that has ended stops the decoders.
    CancellationSource stopEncoder;
    CancellationSource stopDecoders;
    // Set after the status or the error has been stored, so whoever sees it true finds the outcome
    // final.
    bool encoderDone = false;
    qint32 encoderStatus = 0;
    // Whatever the encoder's run threw. encoderStatus then stays 0, which looks like success, so
    // this has to be checked first.
    std::exception_ptr encoderError;
    Tail encoderTail;
};

// Runs beside the decoder loop and stores its outcome in the chain instead of throwing.
// encodeInChain() can then weigh it against a cancellation or a decoder failure before it decides
// what to report.
QCoro::Task<void> runEncoder(const QString ffmpeg, const QStringList args, ProcessRunner::Handlers handlers,
                             std::shared_ptr<Chain> chain)
{
    try {
        auto encoding = ProcessRunner::stream(ffmpeg, args, handlers, optionsWith(chain->stopEncoder.token()));
        chain->encoderStatus = co_await std::move(encoding);
    } catch (...) {
        chain->encoderError = std::current_exception();
    }
    chain->encoderDone = true;
    // A decoder writing into a pipe nobody reads any more would wait forever.
    chain->stopDecoders.cancel();
}

// Too many files for one process: groups of runs are decoded by one ffmpeg
// after another, each writing raw frames of the canvas into a pipe that the
// one encoding ffmpeg reads, so only one group's decoders exist at a time.
QCoro::Task<void> encodeInChain(const QString ffmpeg, const Composition& comp, const QList<QList<PictureRun>>& groups,
                                QSize canvas, const QString wav, const QString folder, const QString output,
                                MP4Renderer::Progress progress, CancellationToken cancellation)
{
    auto chain = std::make_shared<Chain>();
    // The processes listen to the chain's own tokens, not to the caller's, so a cancellation has
    // to be passed on to both. The callback holds the chain itself and needs nothing else from
    // this frame.
    const CancellationCallback link(cancellation, [chain] {
        chain->stopEncoder.cancel();
        chain->stopDecoders.cancel();
    });

    const QString fifo = folder + QStringLiteral("/picture.fifo");
    const QByteArray fifoName = QFile::encodeName(fifo);
    if (::mkfifo(fifoName.constData(), 0600) != 0)
        throw MP4Renderer::Failure::failed(
            QStringLiteral("cannot make a pipe: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
    // Held open (and never read) while the decoders take turns, so the
    // encoder sees the end of the picture only after the last of them.
    FileDescriptor holder(::open(fifoName.constData(), O_RDWR | O_CLOEXEC));
    // On Linux, opening a pipe for reading and writing returns at once, while opening it only for
    // writing would wait for a reader, and the encoder has not started yet. O_CLOEXEC keeps child
    // processes from inheriting this end, which would hold the pipe open after the reset below.
    if (!holder.valid())
        throw MP4Renderer::Failure::failed(
            QStringLiteral("cannot open a pipe: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));

    const QString rate = frameRateText(comp.frameDuration);
    QStringList encoderArgs = globalArguments() + progressArguments();
    // Raw frames have no header, so size, pixel format and rate must be stated and must match what
    // the decoders write. A 1920x1080 frame in yuv420p takes 3,110,400 bytes; with any other size
    // the encoder would cut the stream in the wrong places.
    encoderArgs += {QStringLiteral("-f"),
                    QStringLiteral("rawvideo"),
                    QStringLiteral("-pix_fmt"),
                    QStringLiteral("yuv420p"),
                    QStringLiteral("-video_size"),
                    QStringLiteral("%1x%2").arg(canvas.width()).arg(canvas.height()),
                    QStringLiteral("-framerate"),
                    rate,
                    QStringLiteral("-protocol_whitelist"),
                    QStringLiteral("file,pipe"),
                    QStringLiteral("-i"),
                    FFmpegRunner::toolPath(fifo)};
    encoderArgs += soundInput(wav);
    // The pipe was added first and the WAV second, hence inputs 0 and 1, however many groups there
    // are.
    encoderArgs += {QStringLiteral("-map"), QStringLiteral("0:v:0"), QStringLiteral("-map"), QStringLiteral("1:a:0")};
    encoderArgs += encoderArguments(comp, output);

    auto reader = std::make_shared<ProgressReader>(std::move(progress), comp.durationS());
    ProcessRunner::Handlers handlers;
    handlers.output = [reader](QByteArrayView chunk) { reader->feed(chunk); };
    handlers.error = [chain](QByteArrayView chunk) { chain->encoderTail.feed(chunk); };
    // The encoder starts here and runs on while the loop below feeds it; its task is awaited only
    // after the last decoder.
    QCoro::Task<void> encoder = runEncoder(ffmpeg, encoderArgs, handlers, chain);

    QString decoderFailure;
    // The groups must run one at a time and in order, since their frames simply follow each other
    // in the pipe. Once the encoder has ended there is no reader left, so no further group is
    // started.
    for (qsizetype g = 0; g < groups.size() && !chain->encoderDone; ++g) {
        const QList<PictureRun>& group = groups[g];
        const QString script = folder + QStringLiteral("/picture-%1.graph").arg(g);
        writeText(script, filterGraph(group, comp, canvas));
        QStringList args = globalArguments();
        for (const PictureRun& run : group)
            if (run.source) args += inputArguments(run, comp);
        // The frame limit holds a group to its own share of the timeline: one frame too many would
        // push the picture of every later group back against the sound. The pixel format must be
        // the one the encoder was told to expect.
        args += {QStringLiteral("-filter_complex_script"),
                 FFmpegRunner::toolPath(script),
                 QStringLiteral("-map"),
                 QStringLiteral("[v]"),
                 QStringLiteral("-frames:v"),
                 QString::number(framesBetween(group.first().start, group.last().end, comp.frameDuration)),
                 QStringLiteral("-f"),
                 QStringLiteral("rawvideo"),
                 QStringLiteral("-pix_fmt"),
                 QStringLiteral("yuv420p"),
                 FFmpegRunner::toolPath(fifo)};
        ProcessRunner::Output result;
        try {
            auto decoding = ProcessRunner::run(ffmpeg, args, optionsWith(chain->stopDecoders.token()));
            result = co_await std::move(decoding);
        } catch (const Cancelled&) {
            break; // the user cancelled, or the encoder ended: told apart below
        }
        if (result.status != 0) {
            decoderFailure = QStringLiteral("ffmpeg (picture %1) exited with status %2: %3")
                                 .arg(g)
                                 .arg(result.status)
                                 .arg(result.text.right(kTailBytes).trimmed());
            // Without this the encoder would take the frames so far for the whole picture and
            // finish a shortened file. The failure text is stored first, because the stopped
            // encoder brings an outcome of its own.
            chain->stopEncoder.cancel();
            break;
        }
    }
    // While the holder keeps a writing end open the encoder never sees the end of the picture, so
    // waiting for it before this line could last forever.
    holder.reset();
    // Reached on each way out of the loop, including the breaks, so the encoder has ended before
    // its outcome is read below.
    co_await encoder;

    // The order picks the true cause. A cancellation stops the encoder as well, and a failed
    // decoder has stopped it on purpose, so both are looked at before the encoder's own error and
    // status.
    if (cancellation.isCancelled()) throw Cancelled();
    if (!decoderFailure.isEmpty()) throw MP4Renderer::Failure::failed(decoderFailure);
    if (chain->encoderError) std::rethrow_exception(chain->encoderError);
    if (chain->encoderStatus != 0)
        throw MP4Renderer::Failure::failed(
            QStringLiteral("ffmpeg exited with status %1: %2").arg(chain->encoderStatus).arg(chain->encoderTail.str()));
}

// A tool that failed while the destination's folder has no room left failed
// for want of room: ffmpeg says so only in words of its own.
MP4Renderer::Failure withFolderCause(const MP4Renderer::Failure& failure, const QString& folder)
{
    // The other kinds already name their cause and pass through unchanged.
    if (failure.kind() != MP4Renderer::Failure::Kind::failed) return failure;
    constexpr unsigned long long kFullBelowBytes = 1024 * 1024;
    // Counts the blocks open to ordinary users: 200 blocks of 4,096 bytes are 819,200 and count as
    // full, while 256 blocks are exactly 1 MiB and do not. If the query itself fails, the error
    // text alone decides.
    struct statvfs room {};
    const bool full = failure.detail().contains(QLatin1String("No space left on device"))
                      || (::statvfs(QFile::encodeName(folder).constData(), &room) == 0
                          && static_cast<unsigned long long>(room.f_bavail) * room.f_frsize < kFullBelowBytes);
    return full ? MP4Renderer::Failure::cannotWrite(folder, ENOSPC, failure.detail()) : failure;
}

} // namespace

MP4Renderer::Failure::Failure(Kind kind, QString sentence, QString detail, QStringList paths)
    : Error(std::move(sentence), std::move(detail)), m_kind(kind), m_paths(std::move(paths))
{}

// The sentence is the same for every cause; what went wrong travels in the detail.
MP4Renderer::Failure MP4Renderer::Failure::failed(QString detail)
{
    return Failure(Kind::failed, QStringLiteral("Kavri couldn\u2019t finish the render. Try again."),
                   std::move(detail));
}
MP4Renderer::Failure MP4Renderer::Failure::nothingToRender()
{
    return Failure(Kind::nothingToRender, QStringLiteral("Nothing left to render \u2014 every segment is cut."), {});
}
MP4Renderer::Failure MP4Renderer::Failure::encoderMissing()
{
    return Failure(Kind::encoderMissing, QStringLiteral("Could not start the encoder."), {});
}
// The sentence and the detail are both built from the paths before the list is moved into the
// failure. One path asks to put "it" back, more ask for "them".
MP4Renderer::Failure MP4Renderer::Failure::sourceMissing(QStringList paths)
{
    QString sentence = missingMediaSentence(paths)
                       + (paths.size() == 1 ? QStringLiteral(" Put it back and try again.")
                                            : QStringLiteral(" Put them back and try again."));
    QString detail = QStringLiteral("unreadable: ") + paths.join(QStringLiteral(", "));
    return Failure(Kind::sourceMissing, std::move(sentence), std::move(detail), std::move(paths));
}
// An error number that folderWriteSentence() has no sentence for becomes a general failure, with
// the detail kept. The result is therefore not always of the kind cannotWrite.
MP4Renderer::Failure MP4Renderer::Failure::cannotWrite(const QString& folder, int errorNumber, QString detail)
{
    const std::optional<QString> sentence = folderWriteSentence(folder, errorNumber);
    if (!sentence) return failed(std::move(detail));
    return Failure(Kind::cannotWrite, *sentence, std::move(detail));
}
QString MP4Renderer::cancelledMessage() { return QStringLiteral("Render cancelled."); }

// The arguments are taken by value because the coroutine may still be running after the caller's
// own copies are gone.
QCoro::Task<MP4Renderer::Result> MP4Renderer::render(ExportPlan plan, QUrl to, ExportResolution resolution,
                                                     Progress progress, CancellationToken cancellation)
{
    CompositionBuilder::MediaFacts facts;
    try {
        auto probing = CompositionBuilder::probeMedia(plan, cancellation);
        facts = co_await std::move(probing);
    } catch (const Cancelled&) {
        throw RenderCancelled();
    }
    const std::optional<Composition> built = CompositionBuilder::build(plan, true, resolution, facts);
    // Checked before the unreadable files, so a plan that yields no composition is reported as
    // such even if its files are gone too.
    if (!built) throw Failure::nothingToRender();
    if (const QStringList unreadable = unreadableMedia(plan, facts); !unreadable.isEmpty())
        throw Failure::sourceMissing(unreadable);
    const std::optional<QString> ffmpeg = FFmpegRunner::ffmpegPath();
    if (!ffmpeg) throw Failure::encoderMissing();
    // Up to here no folder or output file has been made at the destination, so a cancellation
    // leaves nothing behind there.
    if (cancellation.isCancelled()) throw RenderCancelled();
    if (!to.isLocalFile()) throw Failure::failed(QStringLiteral("not a local file: ") + to.toString());

    const QFileInfo destination(to.toLocalFile());
    std::error_code madeFolder;
    // Folders that already exist are no error. The error_code form hands back the system's error
    // number, from which cannotWrite() picks its sentence.
    std::filesystem::create_directories(QFile::encodeName(destination.absolutePath()).toStdString(), madeFolder);
    if (madeFolder)
        throw Failure::cannotWrite(destination.absolutePath(), madeFolder.value(),
                                   QStringLiteral("cannot make the folder: ")
                                       + QString::fromStdString(madeFolder.message()));
    // Written beside the destination (same file system, so the final rename
    // is atomic) under a name nobody else uses; what a killed render left
    // there goes first.
    std::unique_ptr<AtomicFile> output;
    try {
        // Made on the heap so that the object outlives this try block: its path is needed for
        // encoding and its commit() at the end.
        output = std::make_unique<AtomicFile>(destination.absoluteFilePath());
    } catch (const FileWriteError& e) {
        throw Failure::cannotWrite(destination.absolutePath(), e.errorNumber(), e.detail());
    }
    const QString partial = output->temporaryPath();

    QElapsedTimer clock;
    // Started after the probing, so renderSeconds covers the sound, the encoding and the commit
    // but not the time spent reading media facts.
    clock.start();

    const Composition& comp = *built;
    const QSize canvas = comp.canvas();
    try {
        const FFmpegRunner::ScratchFolder scratch;
        if (!scratch.isValid())
            throw MP4Renderer::Failure::failed(QStringLiteral("no temporary folder: ") + scratch.errorString());
        const QString folder = scratch.path();
        auto preparing = prepareSound(*ffmpeg, comp, folder, cancellation);
        const QString wav = co_await std::move(preparing);

        const QList<PictureRun> runs = pictureRuns(comp);
        // How many inputs one process may have is worked out from the largest picture among the
        // runs; that limit decides where the runs are split.
        const QList<QList<PictureRun>> groups = groupRuns(runs, maxInputsPerProcess(largestPicture(runs)));
        // The composition, the runs and the groups are passed by reference, so they must stay
        // alive in this frame until the await below has ended.
        auto encoding =
            groups.size() <= 1
                ? encodeInOneProcess(*ffmpeg, comp, runs, canvas, wav, folder, partial, progress, cancellation)
                : encodeInChain(*ffmpeg, comp, groups, canvas, wav, folder, partial, progress, cancellation);
        co_await std::move(encoding);

        // Catches a cancellation that came too late to stop ffmpeg. After commit() the token is
        // not looked at again, so a finished file is reported as a success.
        if (cancellation.isCancelled()) throw Cancelled();
        // The size is also 0 when the file does not exist, so this covers an exit with status 0
        // that left no output.
        if (QFileInfo(partial).size() <= 0) throw MP4Renderer::Failure::failed(QStringLiteral("ffmpeg wrote nothing"));
        output->commit();
    } catch (const Cancelled&) {
        throw RenderCancelled();
    } catch (const Failure& failure) {
        // Judged before the partial file goes and gives its room back.
        throw withFolderCause(failure, destination.absolutePath());
    } catch (const FileWriteError& e) {
        throw Failure::cannotWrite(destination.absolutePath(), e.errorNumber(),
                                   QStringLiteral("cannot move the render into place: ") + e.detail());
    } catch (const Error& e) {
        // The general handlers have to come last: a Failure is itself an Error, and caught here it
        // would lose its kind and its paths.
        throw Failure::failed(QString::fromUtf8(e.what()));
    } catch (const std::exception& e) {
        throw Failure::failed(QString::fromLocal8Bit(e.what()));
    }

    if (progress) progress(1.0);
    // Read from the destination, since the temporary name is no longer in use after the commit.
    const qint64 bytes = std::max<qint64>(0, QFileInfo(destination.absoluteFilePath()).size());
    Result result;
    result.url = to;
    result.durationS = comp.durationS();
    result.bytes = bytes;
    result.usedExternalAudio = comp.usesMicrophone();
    result.renderSeconds = double(clock.nsecsElapsed()) / 1e9;
    result.renderSize = comp.renderSize;
    co_return result;
}

} // namespace kavri
