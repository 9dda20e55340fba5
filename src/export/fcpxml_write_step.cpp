#include "export/fcpxml_write_step.h"

#include "export/fcpxml_writer.h"

#include <QFile>
#include <QFileInfo>

#include <filesystem>
#include <system_error>

namespace kavri {

FCPXMLWriteStep::ExportResult FCPXMLWriteStep::write(const ExportPlan& plan, const QUrl& target)
{
    const QString path = target.isLocalFile() ? target.toLocalFile() : target.path();
    const QString folder = QFileInfo(path).absolutePath();
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(QFile::encodeName(folder).toStdString()), error);
    if (error)
        throw FolderError(QStringLiteral("couldn’t create the folder %1: %2")
                              .arg(folder, QString::fromStdString(error.message())));

    FCPXMLWriter::document(plan).write(target);

    // What was really written is what gets checked; an unreadable file
    // checks as empty text and fails as not well-formed.
    QString text;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) text = QString::fromUtf8(file.readAll());

    return ExportResult{target, FCPXMLValidation::validate(text, plan), plan};
}

} // namespace kavri
