/*
 * Finds out which ffmpeg is installed, builds the command line of the audio copy and remembers the
 * version for the rest of the run. A version request first looks in the cache; on a miss it looks
 * up the tool, runs it with "-version" and cuts the version from the printed text. A failed lookup
 * ends as an empty answer, not as an exception.
 */
#include "media/tool_versions.h"

#include "media/ffmpeg_runner.h"

#include "media/process_runner.h"

#include <QCoreApplication>

namespace kavri {

std::optional<QString> ToolVersions::versionFromOutput(QStringView text)
{
    // Skipping empty parts still lets through a line of blanks alone; the trim below empties that
    // one and the later isEmpty() check turns it into nothing.
    const auto lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (lines.isEmpty()) return std::nullopt;

    QStringView line = lines.first();
    qsizetype begin = 0;
    qsizetype end = line.size();
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (begin < end && blank(line[begin])) ++begin;
    while (end > begin && blank(line[end - 1])) --end;
    line = line.mid(begin, end - begin);

    const auto words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.size() >= 3 && words[0] == QLatin1String("ffmpeg") && words[1] == QLatin1String("version"))
        return words[2].toString();
    if (line.isEmpty()) return std::nullopt;
    return line.toString();
}

QCoro::Task<std::optional<QString>> ToolVersions::readBinaryVersion()
{
    const auto tool = ProcessRunner::resolve(QStringLiteral("ffmpeg"), ProcessRunner::standardExtraDirectories());
    if (!tool) co_return std::nullopt;
    QStringList arguments;
    arguments << QStringLiteral("-version");
    std::optional<ProcessRunner::Output> output;
    try {
        output = co_await ProcessRunner::run(tool->path, arguments);
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
    co_return versionFromOutput(output->text);
}

QStringList ToolVersions::compressAudioArguments(const QString& input, const QString& output, int bitrateKbps)
{
    // The input is a local file; ffmpeg may open nothing else on its behalf.
    return {QStringLiteral("-nostdin"),
            QStringLiteral("-y"),
            QStringLiteral("-v"),
            QStringLiteral("error"),
            QStringLiteral("-protocol_whitelist"),
            QStringLiteral("file,pipe"),
            QStringLiteral("-i"),
            FFmpegRunner::toolPath(input),
            QStringLiteral("-vn"),
            QStringLiteral("-c:a"),
            QStringLiteral("aac"),
            QStringLiteral("-b:a"),
            QString::number(bitrateKbps) + QLatin1Char('k'),
            QStringLiteral("-f"),
            QStringLiteral("ipod"),
            QStringLiteral("-movflags"),
            QStringLiteral("+faststart"),
            output};
}

FFmpegVersionCache& FFmpegVersionCache::shared()
{
    // Allocated once and not deleted, so the reference stays valid even while other statics are
    // destroyed at exit.
    static auto* cache = new FFmpegVersionCache;
    return *cache;
}

QCoro::Task<std::optional<QString>> FFmpegVersionCache::version()
{
    {
        std::lock_guard lock(m_mutex);
        // The outer optional says whether a lookup has finished, the inner one what it found, so a
        // stored "nothing" also returns here.
        if (m_resolved) co_return *m_resolved;
    }
    // The lock is not held across the run.
    std::optional<QString> answer = co_await ToolVersions::readBinaryVersion();
    std::lock_guard lock(m_mutex);
    m_resolved = answer;
    co_return answer;
}

} // namespace kavri
