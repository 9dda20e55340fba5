// With --data, the service's state survives a restart: one snapshot file,
// written atomically after each change, and the objects and artifacts as files.
#include "service.h"

#include "service_util.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>

#include <sys/stat.h>

namespace kavri::local {
namespace {

QString hex(const QByteArray& b) { return QString::fromLatin1(b.toHex()); }
QByteArray unhex(const QJsonValue& v) { return QByteArray::fromHex(v.toString().toLatin1()); }

QJsonArray hexList(const std::set<QByteArray>& set)
{
    QJsonArray a;
    for (const QByteArray& b : set) a.append(hex(b));
    return a;
}

QJsonObject bytesMap(const std::map<QString, QByteArray>& map)
{
    QJsonObject o;
    for (const auto& [k, v] : map) o.insert(k, QString::fromLatin1(v.toBase64()));
    return o;
}

std::map<QString, QByteArray> bytesMapFrom(const QJsonObject& o)
{
    std::map<QString, QByteArray> map;
    for (auto it = o.begin(); it != o.end(); ++it) map[it.key()] = QByteArray::fromBase64(it.value().toString().toLatin1());
    return map;
}

} // namespace

void Service::persist()
{
    if (m_ownsDataDir) return;
    QJsonArray accounts, refresh, batches, objects, jobs, profiles, events;
    for (const auto& [email, a] : m_accounts)
        accounts.append(QJsonObject{{QStringLiteral("id"), a.id},
                                    {QStringLiteral("email"), a.email},
                                    {QStringLiteral("balance"), a.balance},
                                    {QStringLiteral("held"), a.held},
                                    {QStringLiteral("role"), a.role},
                                    {QStringLiteral("unconfirmed"), a.unconfirmed},
                                    {QStringLiteral("live_id_tokens"), hexList(a.liveIdTokens)}});
    for (const auto& [digest, t] : m_refreshTokens) {
        QJsonObject o{{QStringLiteral("digest"), hex(digest)},
                      {QStringLiteral("email"), t.email},
                      {QStringLiteral("expires_at"), t.expiresAt},
                      {QStringLiteral("revoked"), t.revoked}};
        if (t.replacedAt) o.insert(QStringLiteral("replaced_at"), *t.replacedAt);
        refresh.append(o);
    }
    for (const auto& [id, b] : m_batches) {
        QJsonArray files;
        for (const auto& [name, f] : b.files)
            files.append(QJsonObject{{QStringLiteral("name"), name},
                                     {QStringLiteral("content_type"), f.contentType},
                                     {QStringLiteral("size"), f.size},
                                     {QStringLiteral("stored"), f.stored}});
        batches.append(QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("email"), b.email}, {QStringLiteral("files"), files}});
    }
    for (const auto& [key, o] : m_objects)
        objects.append(QJsonObject{{QStringLiteral("key"), o.key},
                                   {QStringLiteral("email"), o.email},
                                   {QStringLiteral("file"), QFileInfo(o.file).fileName()},
                                   {QStringLiteral("size"), o.size},
                                   {QStringLiteral("content_type"), o.contentType},
                                   {QStringLiteral("sha256"), o.sha256}});
    for (const auto& [id, j] : m_jobs) {
        QJsonObject o{{QStringLiteral("id"), j.id},
                      {QStringLiteral("email"), j.email},
                      {QStringLiteral("type"), j.type},
                      {QStringLiteral("status"), j.status},
                      {QStringLiteral("stage"), j.stage},
                      {QStringLiteral("held"), j.held},
                      {QStringLiteral("created_at"), j.createdAt},
                      {QStringLiteral("updated_at"), j.updatedAt},
                      {QStringLiteral("hold"), j.hold},
                      {QStringLiteral("profile_id"), j.profileId},
                      {QStringLiteral("submission"), j.submission},
                      {QStringLiteral("measured_clip"), j.measuredClip},
                      {QStringLiteral("artifacts"), bytesMap(j.artifacts)},
                      {QStringLiteral("all_artifacts"), bytesMap(j.allArtifacts)}};
        if (j.pause) o.insert(QStringLiteral("pause"), *j.pause);
        jobs.append(o);
    }
    for (const Profile& p : m_profiles) {
        QJsonObject o{{QStringLiteral("id"), p.id},
                      {QStringLiteral("email"), p.email},
                      {QStringLiteral("name"), p.name},
                      {QStringLiteral("created_at"), p.createdAt},
                      {QStringLiteral("videos"), p.videos}};
        if (p.builtAt) o.insert(QStringLiteral("built_at"), *p.builtAt);
        profiles.append(o);
    }
    for (const QJsonObject& e : m_events) events.append(e);

    const QJsonObject state{{QStringLiteral("accounts"), accounts},   {QStringLiteral("refresh_tokens"), refresh},
                            {QStringLiteral("refused_id_tokens"), hexList(m_refusedIdTokens)},
                            {QStringLiteral("batches"), batches},     {QStringLiteral("objects"), objects},
                            {QStringLiteral("jobs"), jobs},           {QStringLiteral("profiles"), profiles},
                            {QStringLiteral("events"), events}};
    const QString path = m_dataDir + QStringLiteral("/state.json");
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return;
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    f.write(QJsonDocument(state).toJson(QJsonDocument::Compact));
    f.commit();
    ::chmod(QFile::encodeName(path).constData(), 0600);
}

void Service::load()
{
    if (m_ownsDataDir) return;
    QFile f(m_dataDir + QStringLiteral("/state.json"));
    if (!f.open(QIODevice::ReadOnly)) return;
    const QJsonObject state = QJsonDocument::fromJson(f.readAll()).object();
    const auto list = [&](const char* key) { return state.value(QLatin1String(key)).toArray(); };
    const auto str = [](const QJsonObject& o, const char* key) { return o.value(QLatin1String(key)).toString(); };
    const auto num = [](const QJsonObject& o, const char* key) { return o.value(QLatin1String(key)).toInteger(); };

    for (const QJsonValue& v : list("accounts")) {
        const QJsonObject o = v.toObject();
        Account a;
        a.id = str(o, "id");
        a.email = str(o, "email");
        a.balance = num(o, "balance");
        a.held = num(o, "held");
        a.role = str(o, "role");
        a.unconfirmed = o.value(QStringLiteral("unconfirmed")).toBool();
        for (const QJsonValue& t : o.value(QStringLiteral("live_id_tokens")).toArray()) a.liveIdTokens.insert(unhex(t));
        m_accounts[a.email] = a;
    }
    for (const QJsonValue& v : list("refresh_tokens")) {
        const QJsonObject o = v.toObject();
        RefreshToken t{str(o, "email"), num(o, "expires_at"), std::nullopt, o.value(QStringLiteral("revoked")).toBool()};
        if (o.contains(QStringLiteral("replaced_at"))) t.replacedAt = num(o, "replaced_at");
        m_refreshTokens[unhex(o.value(QStringLiteral("digest")))] = t;
    }
    for (const QJsonValue& v : list("refused_id_tokens")) m_refusedIdTokens.insert(unhex(v));
    for (const QJsonValue& v : list("batches")) {
        const QJsonObject o = v.toObject();
        UploadBatch b;
        b.email = str(o, "email");
        for (const QJsonValue& fv : o.value(QStringLiteral("files")).toArray()) {
            const QJsonObject fo = fv.toObject();
            b.files[str(fo, "name")] = UploadSlot{str(fo, "content_type"), num(fo, "size"), fo.value(QStringLiteral("stored")).toBool()};
        }
        m_batches[str(o, "id")] = b;
    }
    for (const QJsonValue& v : list("objects")) {
        const QJsonObject o = v.toObject();
        const QString file = str(o, "file");
        // Only a name of ours inside the objects folder.
        if (!isSafeName(file)) continue;
        StoredObject s{str(o, "key"), str(o, "email"), m_dataDir + QStringLiteral("/objects/") + file, num(o, "size"),
                       str(o, "content_type"), str(o, "sha256"), 0, 0};
        if (QFile::exists(s.file)) m_objects[s.key] = s;
    }
    for (const QJsonValue& v : list("jobs")) {
        const QJsonObject o = v.toObject();
        Job j;
        j.id = str(o, "id");
        j.email = str(o, "email");
        j.type = str(o, "type");
        j.status = str(o, "status");
        j.stage = int(std::clamp<qint64>(num(o, "stage"), 0, qint64(stagesOf(j).size()) - 1));
        j.held = num(o, "held");
        j.createdAt = str(o, "created_at");
        j.updatedAt = str(o, "updated_at");
        j.hold = o.value(QStringLiteral("hold")).toBool();
        j.profileId = str(o, "profile_id");
        j.submission = o.value(QStringLiteral("submission")).toObject();
        j.measuredClip = o.value(QStringLiteral("measured_clip")).toObject();
        j.artifacts = bytesMapFrom(o.value(QStringLiteral("artifacts")).toObject());
        j.allArtifacts = bytesMapFrom(o.value(QStringLiteral("all_artifacts")).toObject());
        if (o.contains(QStringLiteral("pause"))) j.pause = o.value(QStringLiteral("pause")).toObject();
        j.lastMoveMs = nowMs();
        m_jobs[j.id] = j;
    }
    for (const QJsonValue& v : list("profiles")) {
        const QJsonObject o = v.toObject();
        Profile p{str(o, "id"), str(o, "email"), str(o, "name"), str(o, "created_at"), std::nullopt,
                  o.value(QStringLiteral("videos")).toArray()};
        if (o.contains(QStringLiteral("built_at"))) p.builtAt = str(o, "built_at");
        m_profiles.push_back(p);
    }
    for (const QJsonValue& v : list("events")) m_events.push_back(v.toObject());
    pruneJobs();
}

} // namespace kavri::local
