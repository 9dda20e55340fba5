/*
 * Makes the target's folder, writes the plan's document, then reads the file back and validates
 * that text. The steps run in this order on the calling thread; writeAsync runs the same sequence
 * on the file pool.
 */
#include "export/fcpxml_write_step.h"

#include "export/fcpxml_writer.h"
#include "media/background_work.h"
#include "model/folder_write_failure.h"

#include <QFile>
#include <QFileInfo>

#include <filesystem>
#include <system_error>

namespace kavri {

// The sentence for the error number is preferred; the general one stands in when there is none.
FCPXMLWriteStep::FolderError::FolderError(const QString& folder, int errorNumber, const QString& detail)
    : Error(folderWriteSentence(folder, errorNumber)
                .value_or(QStringLiteral("Kavri couldn\u2019t create the folder for the export.")),
            detail)
{}

FCPXMLWriteStep::ExportResult FCPXMLWriteStep::write(const ExportPlan& plan, const QUrl& target)
{
    const QString path = target.isLocalFile() ? target.toLocalFile() : target.path();
    const QString folder = QFileInfo(path).absolutePath();
    std::error_code error;
    // With an error code passed in, a failure is reported through it and can be rethrown as
    // FolderError. A folder that already exists is not an error.
    std::filesystem::create_directories(std::filesystem::path(QFile::encodeName(folder).toStdString()), error);
    if (error)
        throw FolderError(
            folder, error.value(),
            QStringLiteral("couldn’t create the folder %1: %2").arg(folder, QString::fromStdString(error.message())));

    FCPXMLWriter::document(plan).write(target);

    // What was really written is what gets checked; an unreadable file
    // checks as empty text and fails as not well-formed.
    QString text;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) text = QString::fromUtf8(file.readAll());

    return ExportResult{target, FCPXMLValidation::validate(text, plan), plan};
}

QCoro::Task<FCPXMLWriteStep::ExportResult> FCPXMLWriteStep::writeAsync(ExportPlan plan, QUrl target,
                                                                       CancellationToken cancel)
{
    // Plan and target move into the closure, so the work owns what it reads.
    auto writing =
        BackgroundWork::run(BackgroundWork::Pool::files, cancel,
                            [plan = std::move(plan), target = std::move(target)] { return write(plan, target); });
    co_return co_await std::move(writing);
}

} // namespace kavri
