/*
 * Drives the yt-dlp tool: turns a pasted link into a video id, asks the tool about the video and
 * downloads it as one file. An id is put into a watch address, which goes last on the command line
 * of either run. The metadata run is collected whole and parsed afterwards, while the download's
 * output is streamed through a line parser that reports progress and keeps a tail. When a run
 * fails, that text is matched against known phrases to pick the sentence shown to the user.
 */
#include "media/yt_dlp.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QUrl>
#include <QUrlQuery>

#include <cmath>

namespace kavri {

namespace {

constexpr qsizetype kTailLength = 2000;

const QString& shortLinkHost()
{
    static const QString host = QStringLiteral("youtu.be");
    return host;
}

// Hosts are compared whole, in lower case, so a host that merely ends in one of these names is
// refused.
const QStringList& webHosts()
{
    static const QStringList hosts{QStringLiteral("youtube.com"), QStringLiteral("www.youtube.com"),
                                   QStringLiteral("m.youtube.com"), QStringLiteral("music.youtube.com")};
    return hosts;
}

bool isBlank(QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); }

QString trimSpacesAndTabs(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text[begin])) ++begin;
    while (end > begin && isBlank(text[end - 1])) --end;
    return text.mid(begin, end - begin).toString();
}

// True for empty text, so callers must check the length themselves. QChar::isDigit() would also
// accept digits of other scripts.
bool isAsciiDigits(QStringView text)
{
    for (QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    return true;
}

// The last `count` UTF-16 units, not starting inside a surrogate pair.
QString lastCharacters(const QString& text, qsizetype count)
{
    if (text.size() <= count) return text;
    qsizetype start = text.size() - count;
    // The result is then one unit shorter than `count`, instead of opening with half a character.
    if (text.at(start).isLowSurrogate()) ++start;
    return text.mid(start);
}

} // namespace

// --- failure ---

YtDlp::Failure::Failure(Kind kind, QString tail)
    : Error(kind == Kind::badLink ? QStringLiteral("That doesn\u2019t look like a YouTube video link.") : reason(tail),
            tail),
      m_kind(kind),
      m_tail(std::move(tail))
{}

YtDlp::Failure YtDlp::Failure::tool(QString tail) { return Failure(Kind::tool, std::move(tail)); }

// The tail stays empty; the constructor picks the link sentence by kind and does not consult
// reason().
YtDlp::Failure YtDlp::Failure::badLink() { return Failure(Kind::badLink, {}); }

// Searches the lower-cased output for known phrases, so phrases in the table must be lower case
// themselves. The first matching row wins.
QString YtDlp::Failure::reason(const QString& toolOutput)
{
    struct Row {
        std::initializer_list<const char*> any;
        const char* sentence;
    };
    // Order matters: output with both "video unavailable" and "removed by the uploader" gets the
    // removal sentence, because that row stands before the general one.
    static const Row rows[] = {
        {{"private video", "sign in if you've been granted access"},
         "That video is private, so Kavri can\u2019t download it."},
        {{"members-only", "join this channel"},
         "That video is for channel members only, so Kavri can\u2019t download it."},
        {{"confirm your age", "age-restricted"}, "That video is age-restricted, so Kavri can\u2019t download it."},
        {{"not available in your country", "blocked it in your country"},
         "That video isn\u2019t available in your country."},
        {{"removed by the uploader", "account associated with this video has been terminated"},
         "That video has been removed from YouTube."},
        {{"video unavailable", "this video is unavailable"}, "That video isn\u2019t available to download."},
        {{"is not a valid url", "unsupported url"}, "That doesn\u2019t look like a YouTube video link."},
        {{"live event will begin", "is live", "premieres in"},
         "That video hasn\u2019t finished streaming yet. Try again once it\u2019s published."},
    };
    const QString lower = toolOutput.toLower();
    for (const Row& row : rows)
        for (const char* text : row.any)
            if (lower.contains(QLatin1String(text))) return QString::fromUtf8(row.sentence);
    // "unable to download" alone does not prove a network problem, so a second sign of one is
    // required. The table comes first, so a known reason wins over this one.
    if (lower.contains(QLatin1String("unable to download"))
        && (lower.contains(QLatin1String("timed out")) || lower.contains(QLatin1String("connection"))))
        return QStringLiteral("Couldn\u2019t reach YouTube. Check your connection and try again.");
    // Also the answer for empty output.
    return QStringLiteral("Couldn\u2019t download that video. It may be private, region-locked or removed.");
}

// --- progress ---

YtDlp::ProgressParser::ProgressParser(std::function<void(double)> report) : m_report(std::move(report)) {}

// Example: "[download] 4" and then "2.0%\n" arrive as two chunks; the first only waits in the
// buffer, the second completes the line and it is consumed once.
void YtDlp::ProgressParser::append(QByteArrayView chunk)
{
    // Lines are cut out as bytes and decoded whole, so a character split
    // across two chunks is not garbled.
    m_buffer.append(chunk);
    qsizetype start = 0;
    for (qsizetype feed = m_buffer.indexOf('\n', start); feed >= 0; feed = m_buffer.indexOf('\n', start)) {
        const QString line = ProcessRunner::decode(QByteArrayView(m_buffer).sliced(start, feed - start));
        start = feed + 1;
        consume(line);
    }
    // Consumed lines are removed in one go after the loop; removing them inside it would
    // invalidate `start`.
    m_buffer.remove(0, start);
}

void YtDlp::ProgressParser::consume(const QString& line)
{
    // Done before any of the returns below, so lines that carry no progress, error messages among
    // them, reach the tail too.
    m_tail = lastCharacters(m_tail + line + QLatin1Char('\n'), kTailLength);

    static const QString tag = QStringLiteral("[download]");
    if (!line.startsWith(tag)) return;
    const qsizetype percent = line.indexOf(QLatin1Char('%'));
    if (percent < 0) return;
    // From "[download]  42.0% of 10MiB" this takes "42.0", reported as 0.42. A file name with a
    // "%" in it leaves text that is no number, and the line is ignored.
    const QString number = trimSpacesAndTabs(QStringView(line).sliced(tag.size(), percent - tag.size()));
    bool ok = false;
    // The C locale reads "42.0" with a dot whatever the user's language settings are.
    const double value = QLocale::c().toDouble(number, &ok);
    // NaN has to be stopped here, since std::clamp would pass it on.
    if (!ok || std::isnan(value)) return;
    // Fractions may fall back: nothing here keeps them rising, and video and audio fetched as
    // separate streams each count from 0.
    if (m_report) m_report(std::clamp(value / 100.0, 0.0, 1.0));
}

// --- tool ---

std::optional<QString> YtDlp::bundledPath()
{
    const auto resources = BundledTools::resourcesDirectory();
    if (!resources) return std::nullopt;
    const QString candidate = *resources + QLatin1Char('/') + directoryName() + QStringLiteral("/yt-dlp");
    const QFileInfo info(candidate);
    // A copy that is missing or not executable counts as none, so resolve() goes on to the
    // ordinary lookup.
    if (!info.isFile() || !info.isExecutable()) return std::nullopt;
    return candidate;
}

std::optional<ProcessRunner::ResolvedTool> YtDlp::resolve()
{
    if (auto bundled = bundledPath()) return ProcessRunner::ResolvedTool{*bundled, ProcessRunner::ToolSource::bundled};
    return ProcessRunner::resolve(QStringLiteral("yt-dlp"), ProcessRunner::standardExtraDirectories());
}

// --- links ---

bool YtDlp::isVideoID(QStringView id)
{
    if (id.size() < 8 || id.size() > 16) return false;
    for (QChar c : id) {
        // Compared with ASCII ranges because QChar::isLetter() accepts other alphabets. With "/"
        // and "." excluded, an id used as a file name cannot point to another folder.
        const char16_t u = c.unicode();
        const bool ok =
            (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-' || u == '_';
        if (!ok) return false;
    }
    return true;
}

// Each accepted link form only fills `candidate`; the id check at the end is shared, so a new form
// needs no check of its own.
std::optional<QString> YtDlp::videoID(const QString& link)
{
    QString text = link.trimmed();
    if (text.isEmpty()) return std::nullopt;
    // Without a scheme, "youtu.be/<id>" would parse as a relative path with no host and be refused
    // below.
    if (!text.contains(QLatin1String("://"))) text.prepend(QStringLiteral("https://"));

    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid()) return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("https") && scheme != QLatin1String("http")) return std::nullopt;
    const QString host = url.host().toLower();
    if (host.isEmpty()) return std::nullopt;

    // Empty parts are skipped, so doubled or trailing slashes do not shift the positions of the
    // segments.
    const QStringList segments = url.path(QUrl::FullyDecoded).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString candidate;
    if (host == shortLinkHost()) {
        if (segments.isEmpty()) return std::nullopt;
        candidate = segments.first();
    } else if (webHosts().contains(host)) {
        if (segments.isEmpty()) return std::nullopt;
        if (segments.first() == QLatin1String("watch")) {
            if (!url.hasQuery()) return std::nullopt;
            bool found = false;
            // The first "v" counts wherever it stands in the query: "watch?list=x&v=abcdefgh"
            // gives "abcdefgh".
            for (const auto& [name, value] : QUrlQuery(url).queryItems(QUrl::FullyDecoded)) {
                if (name == QLatin1String("v")) {
                    candidate = value;
                    found = true;
                    break;
                }
            }
            if (!found) return std::nullopt;
        } else if (segments.size() >= 2
                   && (segments.first() == QLatin1String("shorts") || segments.first() == QLatin1String("live"))) {
            // Further segments after the id are ignored.
            candidate = segments.at(1);
        } else {
            return std::nullopt;
        }
    } else {
        return std::nullopt;
    }
    if (!isVideoID(candidate)) return std::nullopt;
    return candidate;
}

QString YtDlp::watchAddress(const QString& videoID)
{
    const QString address = QStringLiteral("https://www.youtube.com/watch?v=") + videoID;
    // The empty id needs its own test, because an address ending in "v=" is still a valid URL.
    if (videoID.isEmpty() || !QUrl(address, QUrl::StrictMode).isValid()) throw Failure::badLink();
    return address;
}

// --- metadata ---

QStringList YtDlp::metadataArguments(const QString& watchAddress)
{
    // The order of the printed fields is the one parseMetadata() reads by position; change both
    // together.
    return {QStringLiteral("--no-playlist"),
            QStringLiteral("--skip-download"),
            QStringLiteral("--no-warnings"),
            QStringLiteral("--print"),
            QStringLiteral("%(id)s\t%(upload_date)s\t%(title)s"),
            watchAddress};
}

YtDlp::Metadata YtDlp::parseMetadata(const QString& output)
{
    const QStringList lines = output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (lines.isEmpty()) throw Failure::tool(output);
    // Taking the last line lets the tool print other lines before the record.
    const QStringList fields = lines.last().split(QLatin1Char('\t'));
    if (fields.size() < 3) throw Failure::tool(output);

    Metadata m;
    m.id = fields.at(0);
    // The id becomes a file name: only an id of the link's form is taken.
    if (!isVideoID(m.id)) throw Failure::tool(output);
    // The tool prints "NA" for a date it does not know; that fails the eight-digit test and leaves
    // the date unset.
    if (fields.at(1).size() == 8 && isAsciiDigits(fields.at(1))) m.uploadDate = fields.at(1);
    const QString title = trimSpacesAndTabs(fields.at(2));
    if (!title.isEmpty()) m.title = title;
    return m;
}

// The parameters are taken by value so that they live in the coroutine's frame while it is
// suspended.
QCoro::Task<YtDlp::Metadata> YtDlp::metadata(QString videoID, QString tool, CancellationToken cancellation)
{
    const QString address = watchAddress(videoID);
    ProcessRunner::Options options;
    options.cancellation = cancellation;
    const QStringList arguments = metadataArguments(address);
    auto running = ProcessRunner::run(tool, arguments, options);
    const ProcessRunner::Output output = co_await std::move(running);
    // Checked before parsing, so that the output of a failed run is searched for a reason and not
    // read as a record.
    if (output.status != 0) throw Failure::tool(output.text);
    co_return parseMetadata(output.text);
}

QString YtDlp::filename(const Metadata& metadata)
{
    // Neither part needs escaping when the record comes from parseMetadata(), which admits only
    // ids of the id form and eight-digit dates.
    if (metadata.uploadDate) return *metadata.uploadDate + QLatin1Char('_') + metadata.id + QStringLiteral(".mp4");
    return metadata.id + QStringLiteral(".mp4");
}

// --- download ---

QStringList YtDlp::downloadArguments(const QString& watchAddress, const QString& destination)
{
    QString outputTemplate = destination;
    // "50%.mp4" is passed as "50%%.mp4", which the tool turns back into "50%.mp4".
    outputTemplate.replace(QLatin1Char('%'), QStringLiteral("%%"));
    // "--newline" ends each progress update with a line feed, which ProgressParser needs to see a
    // line at all. The format prefers the best MP4 video plus M4A audio, then the best single MP4
    // file, then the best single file of any type.
    QStringList arguments{QStringLiteral("--no-playlist"),
                          QStringLiteral("--newline"),
                          QStringLiteral("-f"),
                          QStringLiteral("bv*[ext=mp4]+ba[ext=m4a]/b[ext=mp4]/b"),
                          QStringLiteral("--merge-output-format"),
                          QStringLiteral("mp4"),
                          QStringLiteral("-o"),
                          outputTemplate};
    // The option receives the folder that holds ffmpeg. Without a found ffmpeg it is left out and
    // the tool searches by itself.
    if (auto ffmpeg = ProcessRunner::resolve(QStringLiteral("ffmpeg"), ProcessRunner::standardExtraDirectories()))
        arguments << QStringLiteral("--ffmpeg-location") << QFileInfo(ffmpeg->path).absolutePath();
    arguments << watchAddress;
    return arguments;
}

QCoro::Task<void> YtDlp::download(QString videoID, QString destination, QString tool,
                                  std::function<void(double)> progress, CancellationToken cancellation)
{
    const QString address = watchAddress(videoID);
    const QStringList arguments = downloadArguments(address, destination);

    // Every piece reaches the parser on this thread, in order, before the
    // run resumes us.
    ProgressParser parser(std::move(progress));
    ProcessRunner::Handlers handlers;
    // The handler keeps a reference to `parser`, which therefore has to stay alive in this frame
    // until the stream has finished.
    handlers.output = [&parser](QByteArrayView chunk) { parser.append(chunk); };
    ProcessRunner::Options options;
    options.cancellation = cancellation;

    const qint32 status = co_await ProcessRunner::stream(tool, arguments, handlers, options);
    // Must come before the status check: a killed tool can also leave a non-zero status, and the
    // cancel would then be reported as a failed download.
    cancellation.throwIfCancelled();
    if (status != 0) throw Failure::tool(parser.tail());
    // Exit status 0 without the file (a tool that skipped or misnamed it) is
    // no download.
    if (!QFileInfo(destination).isFile()) throw Failure::tool(parser.tail());
}

void YtDlp::removeArtifacts(const QString& destination)
{
    const QFileInfo info(destination);
    // Only the last suffix is cut off: "a.b.mp4" has the stem "a.b".
    const QString stem = info.completeBaseName();
    QDir folder = info.absoluteDir();
    // For a name such as ".mp4" the prefix below would be just ".", matching every hidden file in
    // the folder, so only the destination itself is removed.
    if (stem.isEmpty()) {
        QFile::remove(info.absoluteFilePath());
        return;
    }
    // Only "<stem>" and "<stem>.<anything>": the tool's partial files and
    // streams, never another download whose name merely starts the same.
    const QString dotted = stem + QLatin1Char('.');
    const auto entries =
        folder.entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
    for (const QFileInfo& entry : entries) {
        const QString name = entry.fileName();
        // With the stem "abc" this removes "abc.mp4", "abc.mp4.part" and "abc.f1.m4a" but keeps
        // "abcd.mp4". Any other file named "abc.<something>" goes too, so nothing worth keeping
        // may share the stem. A removal that fails is passed over.
        if (name == stem || name.startsWith(dotted)) QFile::remove(entry.absoluteFilePath());
    }
}

} // namespace kavri
