#include "review/process_pipeline.h"

#include "review/process_pipeline_internal.h"

#include "model/stored_file.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <charconv>
#include <cmath>

#include <unistd.h>

namespace kavri {

namespace pipeline_detail {

std::optional<QByteArray> readFile(const QString& path) { return StoredFile::read(path); }

void printLine(const QString& line, int fd)
{
    QByteArray bytes = line.toUtf8();
    bytes.append('\n');
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        p += n;
        left -= n;
    }
}

QString shortestDecimal(double value)
{
    char buf[64];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    QString text = ec == std::errc() ? QString::fromLatin1(buf, end - buf) : QString::number(value, 'g', 17);
    if (std::isfinite(value) && !text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
        text += QStringLiteral(".0");
    return text;
}

} // namespace pipeline_detail

std::optional<ProcessPipeline::Stage> ProcessPipeline::stage(QStringView text) { return enumFromText<Stage>(text); }

void ProcessPipeline::makeParentFolder(const QString& path)
{
    ProjectWorkspace::makeFolder(QFileInfo(path).absolutePath());
}

void ProcessPipeline::writeAtomically(const QByteArray& bytes, const QString& path)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw WriteError(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
}

void ProcessPipeline::write(const C0Probe& document, const QUuid& projectID) const
{
    workspace.create(projectID);
    writeAtomically(C0Probe::encoder.encode(document), workspace.artifactURL(QStringLiteral("c0_probe.json"), projectID));
}

} // namespace kavri
