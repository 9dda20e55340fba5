/*
 * Turns local media files into measured facts and into small speech-sized audio files by running
 * ffprobe and ffmpeg. A probe stamps the file, looks for facts kept under that stamp, and
 * otherwise runs ffprobe and condenses its JSON report into one record. The extractions build an
 * argument list, run ffmpeg and treat a non-zero exit as an exception. All three operations refuse
 * irregular files first and then wait for a slot before a tool starts. The state that outlives a
 * call is a mutex-guarded cache of probes, whose entries count only while the file's stamp is
 * unchanged.
 */
#include "media/ffmpeg_runner.h"

#include "media/background_work.h"

#include "media/ffmpeg_runner_internal.h"
#include "media/private_temp_folder.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>

#include <sys/stat.h>

#include <charconv>
#include <cmath>
#include <map>
#include <mutex>

namespace kavri {

// ---- shared helpers --------------------------------------------------------

namespace ffmpeg_detail {

// Returns a view into the caller's text, so that text must outlive the result. Two spaces, "12"
// and a tab give b = 2 and e = 4, hence "12". For blank text b runs up to e and the view is empty.
// Line breaks are not stripped.
QStringView trimmed(QStringView text)
{
    qsizetype b = 0, e = text.size();
    while (b < e && (text[b] == u' ' || text[b] == u'\t')) ++b;
    while (e > b && (text[e - 1] == u' ' || text[e - 1] == u'\t')) --e;
    return text.sliced(b, e - b);
}

// The whole text must be one number: "29.97" reads, while "12abc", "0/0" and text with spaces give
// nothing. Callers that expect padding trim first.
std::optional<double> readNumber(QStringView text)
{
    // Only ASCII can be part of a number; anything else makes it unreadable.
    QByteArray ascii;
    ascii.reserve(text.size());
    for (QChar c : text) {
        if (c.unicode() > 0x7f) return std::nullopt;
        ascii.append(char(c.unicode()));
    }
    const char* first = ascii.constData();
    const char* last = first + ascii.size();
    // from_chars takes no leading plus, so it is skipped here. The second check keeps "+-5" from
    // then being read as -5.
    if (first != last && *first == '+') {
        ++first;
        if (first != last && *first == '-') return std::nullopt;
    }
    if (first == last) return std::nullopt;
    double value = 0;
    // from_chars ignores the locale, so the decimal sign is a point on every system. Its end
    // pointer tells whether anything was left unread.
    const auto [end, ec] = std::from_chars(first, last, value);
    // Out-of-range values read as strtod reads them: infinity or zero.
    if (ec == std::errc::result_out_of_range && end == last) {
        errno = 0;
        return std::strtod(ascii.constData(), nullptr);
    }
    if (ec != std::errc() || end != last) return std::nullopt;
    return value;
}

// Accepts an optional sign followed by ASCII digits that fit into 64 bits. "+48000" gives 48000;
// an empty text, a lone sign and "9223372036854775808", one past the largest value, give nothing.
std::optional<qint64> readInteger(QStringView text)
{
    if (text.isEmpty()) return std::nullopt;
    qsizetype i = (text[0] == u'+' || text[0] == u'-') ? 1 : 0;
    if (i == text.size()) return std::nullopt;
    // Checked by hand because toLongLong would also accept surrounding white space.
    for (qsizetype j = i; j < text.size(); ++j)
        if (text[j] < u'0' || text[j] > u'9') return std::nullopt;
    bool ok = false;
    const qint64 v = text.toLongLong(&ok, 10);
    if (!ok) return std::nullopt;
    return v;
}

// The pieces are views into the text and are valid only as long as it is. Empty lines are dropped,
// so an index in the result is not a line number.
std::vector<QStringView> lines(QStringView text)
{
    std::vector<QStringView> out;
    for (QStringView line : text.tokenize(u'\n', Qt::SkipEmptyParts)) out.push_back(line);
    return out;
}

// These options must stand before the input they restrict, because ffmpeg applies an option to the
// next file named on the command line.
QStringList localInputOnly() { return {QStringLiteral("-protocol_whitelist"), QStringLiteral("file,pipe")}; }

// stat follows symbolic links, so a link to an ordinary file passes. A path that cannot be read
// passes too and is left for the tool to report.
void requireRegularInput(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) == 0 && !S_ISREG(st.st_mode))
        throw FFmpegRunner::NotAFile(path);
}

// The throwing form of the lookup, for operations that cannot go on without the tool.
QString requireTool(const QString& name)
{
    const auto tool = ProcessRunner::resolve(name, ProcessRunner::standardExtraDirectories());
    if (!tool) throw ProcessRunner::Failure::toolNotFound(name);
    return tool->path;
}

// Parameters are taken by value because the coroutine suspends: references or views could dangle
// by the time it resumes.
QCoro::Task<ProcessRunner::Output> runTool(QString executable, QStringList arguments, CancellationToken cancel)
{
    auto waiting = BackgroundWork::tools().acquire(cancel);
    // The slot is a local that lives across the run below, so it stays taken until the tool has
    // ended. The same token goes to the wait and to the run, so a cancellation can reach either.
    auto slot = co_await std::move(waiting);
    ProcessRunner::Options options;
    options.cancellation = cancel;
    auto task = ProcessRunner::run(std::move(executable), std::move(arguments), options);
    co_return co_await std::move(task);
}

// Waits for a slot as runTool does but keeps the two output streams apart. The probe needs this
// because a warning mixed into the JSON would make it unreadable.
QCoro::Task<ProcessRunner::SeparatedOutput> runToolSeparated(QString executable, QStringList arguments,
                                                             CancellationToken cancel)
{
    auto waiting = BackgroundWork::tools().acquire(cancel);
    auto slot = co_await std::move(waiting);
    ProcessRunner::Options options;
    options.cancellation = cancel;
    auto task = ProcessRunner::runSeparated(std::move(executable), std::move(arguments), options);
    co_return co_await std::move(task);
}

} // namespace ffmpeg_detail

using namespace ffmpeg_detail;

// ---- ffprobe's report ------------------------------------------------------

namespace {

using Tags = std::map<QString, QString>;

// The part of ffprobe's JSON report that is read; keys exactly as ffprobe
// writes them.
struct ReportFormat {
    // ffprobe writes these figures as JSON strings. They stay text here and are converted later,
    // so an unreadable figure counts as absent and does not fail the whole report.
    std::optional<QString> duration;
    std::optional<QString> size;
    std::optional<QString> startTime;
    std::optional<Tags> tags;

    static auto fields()
    {
        using namespace json;
        return std::tuple{optional("duration", &ReportFormat::duration), optional("size", &ReportFormat::size),
                          optional("start_time", &ReportFormat::startTime), optional("tags", &ReportFormat::tags)};
    }
};

// Pictures a stream carries beside its frames; only the display matrix's
// angle is read.
struct ReportSideData {
    std::optional<double> rotation; // counter-clockwise degrees

    static auto fields()
    {
        using namespace json;
        return std::tuple{optional("rotation", &ReportSideData::rotation)};
    }
};

// ffprobe writes its disposition flags as the numbers 0 and 1, hence an integer and not a bool.
struct ReportDisposition {
    std::optional<qint64> attachedPic;

    static auto fields()
    {
        using namespace json;
        return std::tuple{optional("attached_pic", &ReportDisposition::attachedPic)};
    }
};

// The field types follow ffprobe's JSON: width, height and channels are numbers, while rates,
// counts and times are strings. Changing one side without the other would break the decoding.
struct ReportStream {
    std::optional<QString> codecType;
    std::optional<QString> codecName;
    std::optional<qint64> width;
    std::optional<qint64> height;
    std::optional<QString> rFrameRate;
    std::optional<QString> avgFrameRate;
    std::optional<QString> sampleRate;
    std::optional<qint64> channels;
    std::optional<QString> nbFrames;
    std::optional<QString> duration;
    std::optional<QString> startTime;
    std::optional<Tags> tags;
    std::optional<ReportDisposition> disposition;
    std::optional<std::vector<ReportSideData>> sideData;

    // Cover art travels as a picture stream too, but it is no footage.
    bool isAttachedPicture() const { return disposition && disposition->attachedPic.value_or(0) != 0; }

    static auto fields()
    {
        using namespace json;
        return std::tuple{optional("codec_type", &ReportStream::codecType),
                          optional("codec_name", &ReportStream::codecName),
                          optional("width", &ReportStream::width),
                          optional("height", &ReportStream::height),
                          optional("r_frame_rate", &ReportStream::rFrameRate),
                          optional("avg_frame_rate", &ReportStream::avgFrameRate),
                          optional("sample_rate", &ReportStream::sampleRate),
                          optional("channels", &ReportStream::channels),
                          optional("nb_frames", &ReportStream::nbFrames),
                          optional("duration", &ReportStream::duration),
                          optional("start_time", &ReportStream::startTime),
                          optional("tags", &ReportStream::tags),
                          optional("disposition", &ReportStream::disposition),
                          optional("side_data_list", &ReportStream::sideData)};
    }
};

// Both parts are required, so the probe must ask for -show_format as well as -show_streams. The
// fields inside them are optional, because files differ in what they declare.
struct Report {
    ReportFormat format;
    std::vector<ReportStream> streams;

    static auto fields()
    {
        using namespace json;
        return std::tuple{required("format", &Report::format), required("streams", &Report::streams)};
    }
};

// Folds "absent" and "unreadable" into the same empty result, so callers need a single fallback.
std::optional<double> number(const std::optional<QString>& text)
{
    if (!text) return std::nullopt;
    return readNumber(*text);
}

std::optional<qint64> integer(const std::optional<QString>& text)
{
    if (!text) return std::nullopt;
    return readInteger(*text);
}

// Points into the report's own map and is valid only while the report lives. Null means the tag is
// missing, whereas a tag with empty text gives a non-null pointer; the creation time relies on
// that difference. Keys must match in case.
const QString* tag(const std::optional<Tags>& tags, const QString& key)
{
    if (!tags) return nullptr;
    auto it = tags->find(key);
    return it == tags->end() ? nullptr : &it->second;
}

// The sources are tried in order: the sample count, the container's timecode, then the streams'
// timecodes in file order. The first usable one wins.
std::optional<MediaTimecode> startTimecode(const Report& report, std::optional<qint64> audioRate, double fps)
{
    // A broadcast WAV counts samples since midnight.
    if (const QString* ref = tag(report.format.tags, QStringLiteral("time_reference"))) {
        const auto samples = readInteger(trimmed(*ref));
        // The positive rate also protects the division below. For example, 172800000 samples at
        // 48000 Hz are 3600 seconds, one hour after midnight. A zero count or an unknown rate
        // falls through to the timecode tags.
        if (samples && *samples > 0 && audioRate && *audioRate > 0) {
            return MediaTimecode{*samples, *audioRate, MediaTimecode::Source::bwfTimeReference,
                                 MediaTimecode::label(double(*samples) / double(*audioRate))};
        }
    }
    // A zero timecode is what many cameras write when they have none.
    std::vector<const QString*> candidates{tag(report.format.tags, QStringLiteral("timecode"))};
    for (const auto& s : report.streams) candidates.push_back(tag(s.tags, QStringLiteral("timecode")));
    // A missing, unreadable or zero candidate does not end the search, so a zero in the container
    // cannot hide a real timecode in a stream.
    for (const QString* c : candidates) {
        if (!c || c->isEmpty()) continue;
        if (auto tc = MediaTimecode::parse(*c, fps); tc && tc->value != 0) return tc;
    }
    return std::nullopt;
}

// Quarter turns clockwise from the angle of a display matrix (counter-clockwise
// degrees, as ffprobe prints it). Like ffmpeg's own turning of such footage,
// any other angle counts as none.
int clockwiseQuarterTurns(double counterClockwise)
{
    if (!std::isfinite(counterClockwise)) return 0;
    // fmod keeps the sign of its first argument, so the result may be negative and is lifted by a
    // full turn. An angle of 90 becomes -90 and then 270; an angle of -90 becomes 90 at once.
    double clockwise = std::fmod(-counterClockwise, 360.0);
    if (clockwise < 0) clockwise += 360;
    // The match must be closer than one degree: 89.5 clockwise counts as 90, while 45 matches
    // nothing and gives 0.
    for (int turn : {0, 90, 180, 270, 360})
        if (std::fabs(clockwise - turn) < 1) return turn % 360;
    return 0;
}

// If several side data entries carry an angle, the last one wins. An angle of 0 counts as found
// and keeps the tag from being read. The tag's value is negated to fit the matrix convention and
// negated again in the conversion, so "90" ends as 90.
int rotationOf(const ReportStream& video)
{
    std::optional<double> angle;
    if (video.sideData)
        for (const ReportSideData& sd : *video.sideData)
            if (sd.rotation) angle = sd.rotation;
    // Older muxers leave only the tag, in clockwise degrees.
    if (!angle)
        if (const QString* rotate = tag(video.tags, QStringLiteral("rotate")))
            if (const auto clockwise = readNumber(trimmed(*rotate))) angle = -*clockwise;
    return angle ? clockwiseQuarterTurns(*angle) : 0;
}

} // namespace

std::optional<QString> FFmpegRunner::ffprobePath()
{
    const auto tool = ProcessRunner::resolve(QStringLiteral("ffprobe"), ProcessRunner::standardExtraDirectories());
    return tool ? std::optional(tool->path) : std::nullopt;
}

std::optional<QString> FFmpegRunner::ffmpegPath()
{
    const auto tool = ProcessRunner::resolve(QStringLiteral("ffmpeg"), ProcessRunner::standardExtraDirectories());
    return tool ? std::optional(tool->path) : std::nullopt;
}

// "30000/1001" gives two parts and about 29.97. "29.97" gives one part and is read whole. "0/0",
// which ffprobe prints for an unknown rate, fails the divisor check, is unreadable as a whole and
// ends as 0.
double FFmpegRunner::frameRate(const std::optional<QString>& text)
{
    if (!text) return 0;
    std::vector<double> parts;
    for (QStringView piece : QStringView(*text).tokenize(u'/', Qt::SkipEmptyParts))
        if (auto v = readNumber(piece)) parts.push_back(*v);
    if (parts.size() == 2 && parts[1] != 0) return parts[0] / parts[1];
    return readNumber(*text).value_or(0);
}

std::optional<QDateTime> FFmpegRunner::date(const std::optional<QString>& text)
{
    if (!text) return std::nullopt;
    return json::parseDate(*text);
}

std::optional<qint64> FFmpegRunner::Probe::expectedVideoFrames() const
{
    if (nbFrames && *nbFrames > 0) return nbFrames;
    // Rounded because the product rarely hits a whole number: 30000/1001 fps over 10 seconds is
    // about 299.7 and gives 300.
    if (fps > 0 && durationS > 0) return qint64(std::llround(fps * durationS));
    return std::nullopt;
}

// Works on the bytes alone and touches neither the file nor the cache, so a stored report can be
// condensed without running a tool.
FFmpegRunner::Probe FFmpegRunner::probeFromReport(const QByteArray& json)
{
    const Report report = json::propertyDecoder.decode<Report>(json);

    // The first stream of each kind speaks for the file; later ones are ignored apart from their
    // timecode tags. The pointers refer into the report's vector, which must not change while they
    // are in use.
    const ReportStream* video = nullptr;
    const ReportStream* audio = nullptr;
    for (const auto& s : report.streams) {
        if (!video && s.codecType == QStringLiteral("video") && !s.isAttachedPicture()) video = &s;
        if (!audio && s.codecType == QStringLiteral("audio")) audio = &s;
    }

    Probe p;
    // The container's duration wins when it is readable; the video stream's is the fallback, and 0
    // stands for unknown.
    p.durationS = number(report.format.duration).value_or(video ? number(video->duration).value_or(0) : 0);
    if (video) {
        p.fps = frameRate(video->avgFrameRate ? video->avgFrameRate : video->rFrameRate);
        p.width = video->width.value_or(0);
        p.height = video->height.value_or(0);
        p.videoCodec = video->codecName;
        p.nbFrames = integer(video->nbFrames);
        p.rotation = rotationOf(*video);
        p.videoStartS = number(video->startTime);
    }
    // Declared outside the block because the start timecode below needs it; it stays empty for a
    // file without sound.
    std::optional<qint64> audioRate;
    if (audio) {
        p.audioCodec = audio->codecName;
        audioRate = integer(audio->sampleRate);
        p.sampleRate = audioRate;
        p.channels = audio->channels;
    }
    p.sizeBytes = integer(report.format.size).value_or(0);
    p.startS = number(report.format.startTime);
    // A format tag that is there decides, even when it does not parse.
    if (const QString* t = tag(report.format.tags, QStringLiteral("creation_time")))
        p.creationTime = date(*t);
    else if (video)
        if (const QString* vt = tag(video->tags, QStringLiteral("creation_time"))) p.creationTime = date(*vt);
    // Must come after the frame rate is set, since parsing a timecode uses it. Without video the
    // rate passed is 0.
    p.startTimecode = startTimecode(report, audioRate, p.fps);
    return p;
}

// The base class is initialised before the member, so the detail text is built from the path
// before the path is moved away.
FFmpegRunner::NotAFile::NotAFile(QString path)
    : Error(QStringLiteral("Kavri can read media only from ordinary files, not from folders or devices."),
            QStringLiteral("%1 is not a regular file").arg(path)),
      m_path(std::move(path))
{}

QString FFmpegRunner::toolPath(const QString& path)
{
    return QStringLiteral("file:") + QFileInfo(path).absoluteFilePath();
}

namespace {

// One state of a file as the file system tells it; a probe holds while the
// stamp does. The tool is part of it: another ffprobe may read more.
struct FileStamp {
    // An inode number is unique only within its device, so the two are compared together. A file
    // replaced by another gets noticed through them even if size and time agree.
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    // Nanoseconds, so that two writes of equal length within one second can still be told apart
    // where the file system records it.
    qint64 modifiedNs = 0;
    QString tool;

    bool operator==(const FileStamp&) const = default;
};

// Nothing when the path cannot be read (ffprobe then says why); throws
// NotAFile for anything but a regular file, so a FIFO never blocks a tool.
std::optional<FileStamp> stampOf(const QString& absolutePath, const QString& tool, const QString& shownPath)
{
    struct stat st {};
    if (::stat(QFile::encodeName(absolutePath).constData(), &st) != 0) return std::nullopt;
    // The error names the path as the caller gave it, not the absolute one used for the check.
    if (!S_ISREG(st.st_mode)) throw FFmpegRunner::NotAFile(shownPath);
    return FileStamp{quint64(st.st_dev), quint64(st.st_ino), qint64(st.st_size),
                     qint64(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec, tool};
}

// Probes by absolute path, shared by every thread that probes.
class ProbeCache {
public:
    // Returns a copy made under the lock, so another thread may clear or replace the entry
    // afterwards. An entry with an outdated stamp counts as a miss and stays until the next insert
    // for that path overwrites it.
    std::optional<FFmpegRunner::Probe> find(const QString& path, const FileStamp& stamp)
    {
        const std::lock_guard lock(m_mutex);
        const auto it = m_entries.constFind(path);
        if (it == m_entries.constEnd() || it->first != stamp) return std::nullopt;
        return it->second;
    }
    void insert(const QString& path, const FileStamp& stamp, const FFmpegRunner::Probe& probe)
    {
        const std::lock_guard lock(m_mutex);
        // Far more files than any session touches; past that, start afresh
        // rather than grow without bound.
        if (m_entries.size() >= kMostEntries && !m_entries.contains(path)) m_entries.clear();
        // Replaces an older entry for the same path. With 4096 entries held, a new path empties
        // the table first, while a known path is just updated.
        m_entries.insert(path, {stamp, probe});
    }
    void clear()
    {
        const std::lock_guard lock(m_mutex);
        m_entries.clear();
    }

private:
    static constexpr qsizetype kMostEntries = 4096;
    // Guards m_entries; each method holds it for its whole body. No tool runs under it, so a slow
    // probe does not block the others.
    std::mutex m_mutex;
    QHash<QString, std::pair<FileStamp, FFmpegRunner::Probe>> m_entries;
};

// Created on first use, which the language makes safe across threads, and not destroyed, so a
// probe still running while the program exits finds it intact.
ProbeCache& probeCache()
{
    static auto* cache = new ProbeCache;
    return *cache;
}

} // namespace

// A probe already running may still insert its result afterwards.
void FFmpegRunner::clearProbeCache() { probeCache().clear(); }

QCoro::Task<FFmpegRunner::Probe> FFmpegRunner::probe(QString path, CancellationToken cancel)
{
    // Looked up before the cache because the tool's path is part of the stamp.
    const auto tool = ffprobePath();
    if (!tool) throw ProcessRunner::Failure::toolNotFound(QStringLiteral("ffprobe"));
    // The cache key: relative and absolute spellings of one path share an entry. Symbolic links
    // are not resolved, so a link has an entry of its own.
    const QString absolute = QFileInfo(path).absoluteFilePath();
    // Taken before the tool runs, so that comparing it with a second stamp afterwards reveals a
    // change in between. A kept result returns below without taking a slot or starting a process.
    const std::optional<FileStamp> before = stampOf(absolute, *tool, path);
    if (before)
        if (auto kept = probeCache().find(absolute, *before)) co_return *kept;

    QStringList args{QStringLiteral("-v"), QStringLiteral("error")};
    args += localInputOnly();
    args += {QStringLiteral("-print_format"), QStringLiteral("json"), QStringLiteral("-show_format"),
             QStringLiteral("-show_streams"), toolPath(path)};
    auto task = runToolSeparated(*tool, args, cancel);
    const auto out = co_await std::move(task);
    // Checked before decoding, so a failed run surfaces with ffprobe's own words and not as a
    // malformed report.
    if (out.status != 0)
        throw ProcessRunner::Failure::failed(QStringLiteral("ffprobe"), out.status, out.stderr + out.stdout);
    // The report alone: warnings on standard error do not spoil a good file.
    const Probe probe = probeFromReport(out.stdout.toUtf8());
    // Kept only when the file did not change while it was read.
    if (before && stampOf(absolute, *tool, path) == before) probeCache().insert(absolute, *before, probe);
    co_return probe;
}

// ---- audio extraction ------------------------------------------------------

FFmpegRunner::ScratchFolder::ScratchFolder(const QString& area)
{
    // Failure does not leave the constructor as an exception from the private folder: m_dir stays
    // empty and the reason is kept. Callers must therefore ask isValid() before using the path.
    try {
        // QTemporaryDir creates the folder for the owner only (mode 0700).
        m_dir.emplace(QDir(PrivateTempFolder::folder(area)).filePath(QStringLiteral("XXXXXX")));
    } catch (const PrivateTempFolderError& e) {
        m_error = e.detail();
    }
}

namespace {

// The clip id names the file when it is one plain path component; anything
// else (a separator, "..", a control character) is replaced by its hash so
// the WAV stays inside its folder.
QString wavName(const QString& clipID)
{
    // "clip7" becomes "clip7.wav", while "a/b" gets a hash. The length limit keeps room for the
    // extension.
    bool plain =
        !clipID.isEmpty() && clipID != QStringLiteral(".") && clipID != QStringLiteral("..") && clipID.size() <= 200;
    for (QChar c : clipID)
        if (c == u'/' || c == u'\\' || c.unicode() < 0x20 || c.unicode() == 0x7f) plain = false;
    if (plain) return clipID + QStringLiteral(".wav");
    // 32 hex digits are the first 128 bits of the hash. The same id gives the same name each time,
    // so a repeated extraction lands on the same file.
    return QString::fromLatin1(QCryptographicHash::hash(clipID.toUtf8(), QCryptographicHash::Sha256).toHex().left(32))
           + QStringLiteral(".wav");
}

} // namespace

namespace {

// Nobody can answer a prompt here: -nostdin stops ffmpeg from reading keys, and -y overwrites an
// existing output, where it would otherwise refuse. With -v error the captured text holds error
// messages and not the usual banner and progress.
QStringList quietHeader()
{
    return {QStringLiteral("-nostdin"), QStringLiteral("-y"), QStringLiteral("-v"), QStringLiteral("error")};
}

// "-ss"/"-t" before "-i", so only that window of the input is read.
QStringList window(std::optional<double> startS, std::optional<double> durationS)
{
    // Fixed notation avoids an exponent for large values and rounds to milliseconds: 12.3456
    // becomes "12.346". A start of 0 is still written out; only an absent value leaves the option
    // away.
    QStringList args;
    if (startS) args += {QStringLiteral("-ss"), QString::number(*startS, 'f', 3)};
    if (durationS) args += {QStringLiteral("-t"), QString::number(*durationS, 'f', 3)};
    return args;
}

} // namespace

// Order matters to ffmpeg: what stands before -i applies to the input, what follows describes the
// output, and the output path ends the list. At 16000 samples of 2 bytes, a minute of sound takes
// about 1.92 MB.
QStringList FFmpegRunner::wavArguments(const QString& source, const QString& output, std::optional<double> startS,
                                       std::optional<double> durationS)
{
    QStringList args = quietHeader() + window(startS, durationS) + localInputOnly();
    args += {QStringLiteral("-i"),        toolPath(source),      QStringLiteral("-vn"),   QStringLiteral("-ac"),
             QStringLiteral("1"),         QStringLiteral("-ar"), QStringLiteral("16000"), QStringLiteral("-c:a"),
             QStringLiteral("pcm_s16le"), toolPath(output)};
    return args;
}

// No container is named, so ffmpeg picks it from the output's extension; -movflags belongs to the
// MPEG-4 family, so the caller should pass a name such as one ending in ".m4a". At 48 kbit/s a
// minute takes about 360 kB, against 1.92 MB as WAV.
QStringList FFmpegRunner::uploadAudioArguments(const QString& source, const QString& output,
                                               std::optional<double> startS, std::optional<double> durationS)
{
    QStringList args = quietHeader() + window(startS, durationS) + localInputOnly();
    args += {QStringLiteral("-i"),         toolPath(source),       QStringLiteral("-vn"),   QStringLiteral("-ac"),
             QStringLiteral("1"),          QStringLiteral("-ar"),  QStringLiteral("16000"), QStringLiteral("-c:a"),
             QStringLiteral("aac"),        QStringLiteral("-b:a"), QStringLiteral("48k"),   QStringLiteral("-movflags"),
             QStringLiteral("+faststart"), toolPath(output)};
    return args;
}

QCoro::Task<QString> FFmpegRunner::extractWAV(QString source, QString clipID, QString folder,
                                              std::optional<double> startS, std::optional<double> durationS,
                                              CancellationToken cancel)
{
    // The input and the tool are checked before the folder is made, so a refused call leaves no
    // new folder behind.
    requireRegularInput(source);
    const QString output = QDir(folder).filePath(wavName(clipID));
    const QString tool = requireTool(QStringLiteral("ffmpeg"));
    // Creates missing parents as well and succeeds when the folder already exists.
    if (!QDir().mkpath(folder)) throw FolderError(folder);

    auto task = runTool(tool, wavArguments(source, output, startS, durationS), cancel);
    const auto out = co_await std::move(task);
    if (out.status != 0)
        throw ProcessRunner::Failure::failed(QStringLiteral("ffmpeg -i \u2026 wav"), out.status, out.text);
    co_return output;
}

// Unlike the WAV extraction, this does not create the output's folder; the caller must have made
// it, or ffmpeg fails and the non-zero exit is thrown.
QCoro::Task<void> FFmpegRunner::extractUploadAudio(QString source, QString output, std::optional<double> startS,
                                                   std::optional<double> durationS, CancellationToken cancel)
{
    requireRegularInput(source);
    const QString tool = requireTool(QStringLiteral("ffmpeg"));
    auto task = runTool(tool, uploadAudioArguments(source, output, startS, durationS), cancel);
    const auto out = co_await std::move(task);
    if (out.status != 0)
        throw ProcessRunner::Failure::failed(QStringLiteral("ffmpeg -i \u2026 m4a"), out.status, out.text);
}

} // namespace kavri
