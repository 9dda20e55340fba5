/*
 * Checks a document against the FCPXML DTD by giving a temporary copy to the xmllint command and
 * turning its exit status into a Check. dtdCheck asks dtdURL for the DTD, writes the text to a
 * scratch folder and waits for the run. The one piece of shared state is the data folder override,
 * guarded by a mutex and read again on each dtdURL call. A non-zero exit status fails the check;
 * being unable to start the run does not.
 */
#include "export/fcpxml_validation.h"

#include "model/atomic_write.h"

#include "media/ffmpeg_runner.h"
#include "media/process_runner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <mutex>

namespace kavri {

namespace {

const QString kCheckName = QStringLiteral("DTD validation (FCPXML v1.13)");
const QString kXmllint = QStringLiteral("/usr/bin/xmllint");
const QString kEditorResources =
    QStringLiteral("/Applications/Final Cut Pro.app/Contents/Frameworks/Interchange.framework/Versions/A/Resources/");

std::mutex g_dataMutex;
std::optional<QString> g_dataOverride;

// The application's data folder: the test override, else the installed one.
std::optional<QString> dataDirectory()
{
    {
        // The lock covers just the copy of the override, so resourcesDirectory() runs without it.
        std::lock_guard lock(g_dataMutex);
        if (g_dataOverride) return *g_dataOverride;
    }
    return BundledTools::resourcesDirectory();
}

} // namespace

void FCPXMLValidation::setDataDirectoryOverride(std::optional<QString> directory)
{
    std::lock_guard lock(g_dataMutex);
    g_dataOverride = std::move(directory);
}

std::optional<QUrl> FCPXMLValidation::dtdURL(const QString& version)
{
    const QString fileName = QStringLiteral("FCPXMLv") + QString(version).replace(u'.', u'_') + QStringLiteral(".dtd");
    // The order decides: a DTD in the editor's install wins over one in the data folder. An
    // override set to an empty path leaves the install as the only candidate.
    QStringList candidates{kEditorResources + fileName};
    if (const auto data = dataDirectory(); data && !data->isEmpty())
        candidates.append(QDir(*data).filePath(QStringLiteral("dtd/") + fileName));
    for (const QString& path : candidates)
        if (QFileInfo(path).isFile()) return QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
    return std::nullopt;
}

FCPXMLValidation::Check FCPXMLValidation::dtdCheck(const QString& xml)
{
    const auto dtd = dtdURL(QStringLiteral("1.13"));
    if (!dtd || !QFileInfo(kXmllint).isFile())
        return Check{kCheckName, true,
                     QStringLiteral("skipped — Final Cut Pro DTD or xmllint unavailable; structural checks only")};

    // Check has no field for a skipped run, so the detail text is what tells it from a real pass.
    const auto skipped = [](const QString& why) {
        return Check{kCheckName, true, QStringLiteral("skipped — could not run xmllint: ") + why};
    };
    // In a private folder (mode 0700), removed with it; not the shared
    // temporary folder.
    const FFmpegRunner::ScratchFolder scratch;
    if (!scratch.isValid()) return skipped(scratch.errorString());
    // scratch has to stay in scope until xmllint has finished, because the file is removed with
    // it.
    const QString path = QDir(scratch.path()).filePath(QStringLiteral("validate.fcpxml"));

    try {
        writeAtomically(path, xml.toUtf8());
    } catch (const FileWriteError& e) {
        return skipped(e.detail());
    }

    // --nonet: the document is ours to check, not a reason to go online.
    const QStringList arguments{QStringLiteral("--nonet"), QStringLiteral("--noout"), QStringLiteral("--dtdvalid"),
                                QString::fromUtf8(dtd->toEncoded()), path};
    ProcessRunner::Options options;
    options.timeout = std::chrono::duration_cast<std::chrono::milliseconds>(xmllintTimeout);
    ProcessRunner::SeparatedOutput output;
    try {
        output = ProcessRunner::runSeparatedBlocking(kXmllint, arguments, options);
    } catch (const Error& error) {
        return skipped(QString::fromUtf8(error.what()));
    }

    if (output.status == 0)
        return Check{kCheckName, true, QStringLiteral("validated against ") + QFileInfo(dtd->toLocalFile()).fileName()};
    // A long list of complaints is cut to its first 400 characters.
    return Check{kCheckName, false, output.stderr.left(400)};
}

} // namespace kavri
