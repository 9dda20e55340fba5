// With --data, the service's state survives a restart: one snapshot written
// atomically after each change, beside the stored objects.
#include "service.h"

#include "service_util.h"

#include "model/atomic_write.h"

#include <QFile>

namespace kavri::local {

void Service::persist()
{
    if (m_ownsDataDir) return;
    const QString path = m_dataDir + QStringLiteral("/state.json");
    try {
        writeAtomically(path, json::compactPropertyEncoder.encode(m_state),
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    } catch (const FileWriteError&) {
        // The state is kept in memory all the same; the next change tries again.
    }
}

void Service::load()
{
    if (m_ownsDataDir) return;
    QFile f(m_dataDir + QStringLiteral("/state.json"));
    if (!f.open(QIODevice::ReadOnly)) return;
    try {
        m_state = json::propertyDecoder.decode<State>(f.readAll());
    } catch (const json::DecodeError& e) {
        throw std::runtime_error("the saved state cannot be read: " + e.reason().toStdString());
    }
    // Only names of ours inside the objects folder, and only files still there.
    std::erase_if(m_state.objects, [&](const auto& entry) {
        return !isSafeName(entry.second.fileName) || !QFile::exists(objectPath(entry.second));
    });
    for (auto& [id, job] : m_state.jobs) {
        job.stage = std::clamp<qint64>(job.stage, 0, qint64(stagesOf(job).size()) - 1);
        job.lastMoveMs = paceMs();
    }
    pruneJobs();
}

} // namespace kavri::local
