/*
 * Works out which local source files a cut cannot be played from and puts that into words.
 * unreadableMedia() compares kept material with facts gathered earlier, while missingMediaFiles()
 * asks the file system now about the paths mediaPaths() gives for the plan. missingMediaSentence()
 * turns a list of such paths into one sentence.
 */
#include "export/missing_media.h"

#include "export/microphone_range.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace kavri {

namespace {

// A URL that is not a local file gives an empty path, which note() below skips.
QString localFileOf(const QUrl& url) { return url.isLocalFile() ? url.toLocalFile() : QString(); }

bool keepsMaterial(const ExportPlan::Clip& clip)
{
    return std::any_of(clip.segments.begin(), clip.segments.end(),
                       [](const ExportPlan::Segment& s) { return s.isKept() && s.length() > 0; });
}

bool playsMicrophone(const ExportPlan& plan)
{
    // Uses the same range test as the export, so a recording that no kept piece can use is not
    // reported.
    for (const ExportPlan::Clip& clip : plan.clips)
        for (const ExportPlan::Segment& segment : clip.segments)
            if (segment.isKept() && segment.length() > 0 && microphoneRange(plan, clip, segment)) return true;
    return false;
}

} // namespace

QStringList unreadableMedia(const ExportPlan& plan, const CompositionBuilder::MediaFacts& facts)
{
    QStringList unreadable;
    const auto note = [&](const QString& path) {
        // Clips can share a file; it is listed once, at the place of its first use.
        if (!path.isEmpty() && !facts.contains(path) && !unreadable.contains(path)) unreadable.append(path);
    };
    for (const ExportPlan::Clip& clip : plan.clips)
        if (keepsMaterial(clip)) note(localFileOf(clip.url));
    if (plan.externalAudio && playsMicrophone(plan)) note(localFileOf(plan.externalAudio->url));
    return unreadable;
}

QStringList missingMediaFiles(const ExportPlan& plan)
{
    QStringList missing;
    for (const QString& path : CompositionBuilder::mediaPaths(plan)) {
        const QFileInfo info(path);
        if (!info.isFile() || !info.isReadable()) missing.append(path);
    }
    return missing;
}

QString missingMediaSentence(const QStringList& paths)
{
    // Must come before paths.first(), which needs a list with at least one entry.
    if (paths.isEmpty()) return {};
    const QFileInfo first(paths.first());
    const QString name = QStringLiteral("\u201C") + first.fileName() + QStringLiteral("\u201D");
    const QString folder = QDir::toNativeSeparators(first.absolutePath());
    // Three paths give 2 here, and the sentence says "and 2 other files are".
    const qsizetype others = paths.size() - 1;
    if (others == 0)
        return name + QStringLiteral(" is missing or can\u2019t be read \u2014 it belongs in ") + folder
               + QLatin1Char('.');
    return name + QStringLiteral(" and ") + QString::number(others)
           + (others == 1 ? QStringLiteral(" other file are") : QStringLiteral(" other files are"))
           + QStringLiteral(" missing or can\u2019t be read \u2014 ") + name + QStringLiteral(" belongs in ") + folder
           + QLatin1Char('.');
}

} // namespace kavri
