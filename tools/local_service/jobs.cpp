// Job submission and the scripted job engine.
#include "documents.h"
#include "service_call.h"

#include "model/json_coding.h"
#include "model/probe_document.h"

#include <QDate>
#include <QFile>
#include <QJsonArray>
#include <QRegularExpression>

#include <cmath>

namespace kavri::local {
namespace {

// Job::stage is an index into this list and into the fractions below, so the two must keep the
// same length and order. "done" is not a stage here: it is a status, which view() also shows as
// the stage.
const QStringList kProcessStages{
    QStringLiteral("queued"),      QStringLiteral("transcribe"), QStringLiteral("plan"),  QStringLiteral("order"),
    QStringLiteral("outline"),     QStringLiteral("labels"),     QStringLiteral("takes"), QStringLiteral("cuts"),
    QStringLiteral("suggestions"), QStringLiteral("scorecard")};
const double kProcessFractions[] = {0, 0.1, 0.3, 0.3, 0.35, 0.4, 0.65, 0.75, 0.85, 0.95};
const QStringList kIngestStages{QStringLiteral("queued"),   QStringLiteral("transcribe"),
                                QStringLiteral("labels"),   QStringLiteral("structure"),
                                QStringLiteral("analysis"), QStringLiteral("profile_build")};
// Pairs with kIngestStages by index, as the process fractions do with theirs. view() reads it
// without a bounds check, so a stage added to the list needs its fraction here.
const double kIngestFractions[] = {0, 0.1, 0.4, 0.6, 0.8, 0.9};

// The artifacts that exist from a process stage on.
QStringList artifactsOfStage(const QString& stage)
{
    // Stages that fall through to the empty list, such as "outline" or "scorecard", move the
    // progress on without giving out a document. "cuts" gives out two at once.
    if (stage == QLatin1String("transcribe")) return {QStringLiteral("c1_transcript")};
    if (stage == QLatin1String("plan")) return {QStringLiteral("c1_plan")};
    if (stage == QLatin1String("order")) return {QStringLiteral("c15_order")};
    if (stage == QLatin1String("takes")) return {QStringLiteral("c2_takes")};
    if (stage == QLatin1String("cuts")) return {QStringLiteral("c3_cuts"), QStringLiteral("c3_seams")};
    if (stage == QLatin1String("suggestions")) return {QStringLiteral("c4_suggestions")};
    return {};
}

// Any other status counts as ended: such a job no longer moves, cannot be finished again, frees
// its place in the limit and becomes eligible for pruning. A new status that still holds minutes
// has to be added here.
bool isActive(const QString& status)
{
    return status == QLatin1String("queued") || status == QLatin1String("running") || status == QLatin1String("paused");
}

ApiError jobNotFound() { return ApiError(404, QStringLiteral("not_found"), QStringLiteral("There is no such job.")); }

// The pattern checks the shape and QDate the calendar: 2023-02-30 passes the first and fails the
// second. An empty text gives no day, which finish() relies on when a clip has no published_at.
std::optional<QDate> dayOf(const QString& text)
{
    static const QRegularExpression re(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    if (!re.match(text).hasMatch()) return std::nullopt;
    const QDate d = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
    if (!d.isValid()) return std::nullopt;
    return d;
}

} // namespace

// Any type but "ingest" gets the process stages. The reference is to a list at file scope, so it
// stays valid after the call.
const QStringList& Service::stagesOf(const Job& job) const
{
    return job.type == QLatin1String("ingest") ? kIngestStages : kProcessStages;
}

// Reads the shared jobs, so it is called with m_mutex held, as submitJob does. Paused jobs count
// as well and keep their place in the limit.
qint64 Service::activeJobs(const QString& email) const
{
    qint64 n = 0;
    for (const auto& [id, job] : m_state.jobs)
        if (job.email == email && isActive(job.status)) ++n;
    return n;
}

// Runs at each authorized submission. An active job is kept however old it is, since it may still
// hold minutes that finish() has to settle.
void Service::pruneJobs()
{
    // Ended jobs and their artifacts are kept for a week.
    const QString cutoff = isoDate(nowS() - 7 * 24 * 3600);
    std::erase_if(m_state.jobs,
                  [&](const auto& entry) { return !isActive(entry.second.status) && entry.second.updatedAt < cutoff; });
}

// Checks the whole request before it changes the account's minutes or adds a job: shape, uploads,
// measurements, clips, profile, job limit and balance, in that order. The order decides which
// error a request with several faults gets. The lock is held from authorization to the answer, so
// two submissions cannot both spend the same free minutes.
void Service::submitJob(Call& call)
{
    // The body is parsed before the lock is taken, so that other calls do not wait for it.
    const QJsonObject o = call.jsonObject();
    std::lock_guard lock(m_mutex);
    Account& a = authorize(call);
    pruneJobs();

    // The body's shape first: a body the API does not describe is refused.
    requireKeys(o, {"clips", "job_type", "measurements_name", "upload_id"}, {"cut_policy", "profile_id", "project_id"});
    const QString jobType = text(o, "job_type"), uploadID = text(o, "upload_id"),
                  measurementsName = text(o, "measurements_name");
    const auto projectID = optionalText(o, "project_id");
    const auto profileID = optionalText(o, "profile_id");
    if (!o.value(QStringLiteral("clips")).isArray()) badRequest(QStringLiteral("clips must be a list."));
    const QJsonArray clips = o.value(QStringLiteral("clips")).toArray();
    for (const QJsonValue& v : clips) {
        if (!v.isObject()) badRequest(QStringLiteral("Each clip must be an object."));
        const QJsonObject c = v.toObject();
        requireKeys(c, {"audio_name", "clip_id", "duration_s", "filename"},
                    {"language", "published_at", "role", "source_url"}, QStringLiteral("clips[]"));
        // The results of these calls are dropped: they are made for their checks alone. The values
        // are read again from the JSON once the request has passed.
        text(c, "audio_name");
        text(c, "clip_id");
        text(c, "filename");
        number(c, "duration_s");
        optionalText(c, "language");
        optionalText(c, "source_url");
        if (const auto role = optionalText(c, "role"); role && *role != QLatin1String("a_roll"))
            badRequest(QStringLiteral("role must be a_roll."));
        if (const auto day = optionalText(c, "published_at"); day && !dayOf(*day))
            badRequest(QStringLiteral("published_at must be yyyy-MM-dd."));
    }
    // Without cut_policy the defaults of CutPolicy apply; with it, all five switches are required.
    // The braces fill the fields by position, so their order has to follow the struct.
    CutPolicy policy;
    if (o.contains(QStringLiteral("cut_policy"))) {
        if (!o.value(QStringLiteral("cut_policy")).isObject())
            badRequest(QStringLiteral("cut_policy must be an object."));
        const QJsonObject p = o.value(QStringLiteral("cut_policy")).toObject();
        requireKeys(p, {"filler", "noise", "off_script", "retake", "silence"}, {}, QStringLiteral("cut_policy"));
        policy = CutPolicy{boolean(p, "silence"), boolean(p, "filler"), boolean(p, "retake"), boolean(p, "noise"),
                           boolean(p, "off_script")};
    }

    // Then the checks in the API's order.
    if (jobType != QLatin1String("process") && jobType != QLatin1String("ingest"))
        badRequest(QStringLiteral("job_type must be process or ingest."));

    const auto batch = m_state.batches.find(uploadID);
    // An upload of another account gets the same answer as an unknown one. The code below
    // dereferences `batch`, so it depends on badRequest not returning.
    if (batch == m_state.batches.end() || batch->second.email != a.email)
        badRequest(QStringLiteral("Unknown upload_id."));
    // A name announced in the batch is not enough: the file must also be marked as stored.
    const auto stored = [&](const QString& name) {
        const auto f = batch->second.files.find(name);
        return f != batch->second.files.end() && f->second.stored;
    };
    if (!stored(measurementsName)) badRequest(QStringLiteral("The measurements document was not uploaded."));
    for (const QJsonValue& v : clips)
        if (!stored(v.toObject().value(QStringLiteral("audio_name")).toString()))
            badRequest(QStringLiteral("An audio file was not uploaded."));

    QJsonArray measured;
    {
        const auto object = m_state.objects.find(QStringLiteral("uploads/%1/%2").arg(uploadID, measurementsName));
        // An unknown object gives an empty path, which fails to open and leaves an empty document.
        // A missing file, broken JSON and a wrong schema thus all end in the same refusal below.
        QFile f(object == m_state.objects.end() ? QString() : objectPath(object->second));
        QJsonParseError error;
        const QJsonDocument doc =
            f.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(f.readAll(), &error) : QJsonDocument();
        const QJsonObject m = doc.object();
        if (!doc.isObject() || m.value(QStringLiteral("schema")).toString() != QLatin1String("measurements/3")
            || !m.value(QStringLiteral("clips")).isArray())
            badRequest(QStringLiteral("The measurements document cannot be read."));
        measured = m.value(QStringLiteral("clips")).toArray();
        try {
            // Decoded for the check alone; the result is dropped and `measured` stays raw JSON.
            // One entry that does not decode refuses the whole job.
            for (const QJsonValue& v : measured)
                json::documentDecoder.fromJson<C0Probe::Clip>(v.toObject().value(QStringLiteral("clip")));
        } catch (const json::DecodeError&) {
            badRequest(QStringLiteral("The measurements document cannot be read."));
        }
    }

    // An empty list passes the loops above without a complaint, so it is caught here, before
    // anything takes the first clip.
    if (clips.isEmpty() || clips.size() > 40) badRequest(QStringLiteral("A job has 1 to 40 clips."));
    double total = 0;
    for (const QJsonValue& v : clips) {
        const double d = v.toObject().value(QStringLiteral("duration_s")).toDouble();
        if (!(d > 0)) badRequest(QStringLiteral("Every clip needs a duration above 0."));
        total += d;
    }
    // The process branch further down dereferences projectID without a test and relies on this
    // check. An ingest job may leave it out.
    if (jobType == QLatin1String("process") && (!projectID || !isUuid(*projectID)))
        badRequest(QStringLiteral("project_id must be a UUID."));

    QString profile;
    if (jobType == QLatin1String("ingest")) {
        if (clips.size() != 1) badRequest(QStringLiteral("An ingest job has exactly one clip."));
        // Matches within the account and without regard to case, so another account's profile is
        // treated as missing. The job then keeps the id as the profile spells it.
        const auto found = std::find_if(m_state.profiles.begin(), m_state.profiles.end(), [&](const Profile& p) {
            return profileID && p.email == a.email && p.id.compare(*profileID, Qt::CaseInsensitive) == 0;
        });
        if (found != m_state.profiles.end()) {
            profile = found->id;
        } else if (m_createMissingProfiles && profileID && isUuid(*profileID)) {
            m_state.profiles.push_back(
                Profile{profileID->toUpper(), a.email, QStringLiteral("Style"), nowText(), std::nullopt, QJsonArray()});
            profile = m_state.profiles.back().id;
        } else {
            throw ApiError(404, QStringLiteral("not_found"), QStringLiteral("There is no such profile."));
        }
    } else if (profileID) {
        profile = *profileID; // an unknown one runs with generic settings
    }

    const qint64 active = activeJobs(a.email);
    if (active >= m_maxJobs)
        throw ApiError(429, QStringLiteral("too_many_jobs"), QStringLiteral("Too many jobs are running at once."),
                       {{QStringLiteral("active_jobs"), active}, {QStringLiteral("max_jobs"), m_maxJobs}});
    // The durations are added up first and rounded once: three clips of 25 s make 75 s and need 2
    // minutes, not 3. A job of 20 s still needs 1.
    const qint64 needed = std::max<qint64>(1, qint64(std::ceil(total / 60.0)));
    // Minutes held by other jobs are not free: a balance of 10 with 7 held leaves 3. Admins skip
    // the comparison and later hold 0.
    const qint64 available = std::max<qint64>(0, a.balance - a.held);
    const bool admin = a.role == QLatin1String("admin");
    if (!admin && needed > available)
        throw ApiError(402, QStringLiteral("insufficient_minutes"),
                       QStringLiteral("There are not enough minutes left."),
                       {{QStringLiteral("needed"), needed}, {QStringLiteral("available"), available}});

    // What the documents are made of.
    std::vector<ClipInput> inputs;
    QJsonObject measuredFirst;
    for (const QJsonValue& v : clips) {
        const QJsonObject c = v.toObject();
        ClipInput in{c.value(QStringLiteral("clip_id")).toString(),
                     c.value(QStringLiteral("filename")).toString(),
                     c.value(QStringLiteral("duration_s")).toDouble(),
                     {},
                     std::nullopt};
        // The first entry with the clip's id is used. A clip without one keeps an empty silence
        // list, which makes it a single run of speech over its whole length.
        for (const QJsonValue& mv : measured) {
            const QJsonObject mc = mv.toObject();
            if (mc.value(QStringLiteral("clip")).toObject().value(QStringLiteral("clip_id")).toString() != in.clipID)
                continue;
            // Keeps the entry of the first clip that has one. An ingest job has exactly one clip,
            // so there this is the entry finish() needs for the analysis.
            if (measuredFirst.isEmpty()) measuredFirst = mc;
            for (const QJsonValue& iv :
                 mc.value(QStringLiteral("silences")).toObject().value(QStringLiteral("intervals")).toArray()) {
                const QJsonObject i = iv.toObject();
                in.silences.push_back(
                    {i.value(QStringLiteral("start_s")).toDouble(), i.value(QStringLiteral("end_s")).toDouble()});
            }
            break;
        }
        // The clip id is tried first, then the filename, so a sample is also recognized when the
        // client gives it an id of its own.
        auto sample = m_sample.find(in.clipID);
        if (sample == m_sample.end()) sample = m_sample.find(in.filename);
        if (sample != m_sample.end()) in.sample = sample->second.entry;
        inputs.push_back(std::move(in));
    }

    Job job;
    job.id = newUuid();
    job.email = a.email;
    job.type = jobType;
    job.held = admin ? 0 : needed;
    job.createdAt = job.updatedAt = nowText();
    job.profileID = profile;
    job.submission = o;
    job.measuredClip = measuredFirst;
    job.lastMoveMs = paceMs();
    // The documents of a process job are all made now and then revealed stage by stage from
    // allArtifacts. An ingest job has none until finish() builds its analysis.
    if (jobType == QLatin1String("process"))
        job.allArtifacts = processArtifacts(projectID->toUpper(), inputs, timelineOrder(inputs, measured), policy,
                                            QDateTime::fromSecsSinceEpoch(nowS(), Qt::UTC));
    // The hold comes after every check that can refuse, so a refused submission leaves no minutes
    // held. job.held remembers the amount, because finish() must take back exactly this much.
    a.held += job.held;
    m_state.jobs[job.id] = job;
    persist();
    sendJson(call.res, 200,
             QJsonObject{{QStringLiteral("held_minutes"), job.held},
                         {QStringLiteral("job_id"), job.id},
                         {QStringLiteral("status"), QStringLiteral("queued")}});
}

// Takes one step, whatever the pace. A process job has 10 stages, so it needs 9 moves from
// "queued" to "scorecard" and a tenth to be done; an ingest job needs 6 in total. Paused and ended
// jobs are left as they are.
void Service::moveOn(Job& job)
{
    if (!isActive(job.status) || job.status == QLatin1String("paused")) return;
    job.lastMoveMs = paceMs();
    job.updatedAt = nowText();
    if (job.stage + 1 < int(stagesOf(job).size())) {
        ++job.stage;
        job.status = QStringLiteral("running");
        addArtifactsUpTo(job);
    } else {
        finish(job, QStringLiteral("done"));
    }
}

// Brings a job up to date when it is looked at, as jobView does. At the request pace each call is
// one step; at the seconds pace the steps that fell due since the last move are made up; at any
// other pace, or with `hold` set, the job stays put.
void Service::advance(Job& job)
{
    if (job.hold || !isActive(job.status) || job.status == QLatin1String("paused")) return;
    if (m_options.pace == Pace::request) return moveOn(job);
    if (m_options.pace != Pace::seconds) return;
    const qint64 step = qint64(m_options.paceSeconds * 1000);
    // The status is tested again on each turn because moveOn may finish the job. That also ends
    // the loop when a tiny pace rounds `step` down to 0.
    while (isActive(job.status) && job.status != QLatin1String("paused") && paceMs() - job.lastMoveMs >= step) {
        // moveOn sets lastMoveMs to the present, so the due time is worked out before and written
        // back after. With a step of 2000 ms, a last move at 1000 and a look at 6500, moves fall
        // due at 3000 and 5000; the remaining 1500 ms count towards the next one. Without this,
        // late looks would slow the job down.
        const qint64 due = job.lastMoveMs + step;
        moveOn(job);
        job.lastMoveMs = due;
    }
}

// Goes through the stages from the start each time, so calling it again changes nothing and a job
// whose stage jumped ahead still gets the earlier documents. At "cuts" a job shows six of them,
// with the suggestions still to come.
void Service::addArtifactsUpTo(Job& job)
{
    if (job.type != QLatin1String("process")) return;
    for (int i = 0; i <= job.stage && i < int(kProcessStages.size()); ++i)
        for (const QString& name : artifactsOfStage(kProcessStages[i]))
            if (job.allArtifacts.count(name)) job.artifacts[name] = job.allArtifacts.at(name);
}

void Service::finish(Job& job, const QString& status)
{
    // Guards the minutes: a second call on an ended job would otherwise settle them again.
    if (!isActive(job.status)) return;
    job.status = status;
    job.pause.reset();
    job.updatedAt = nowText();
    const auto account = m_state.accounts.find(job.email);
    if (account != m_state.accounts.end()) {
        // Held minutes are charged when the job is done, released otherwise.
        account->second.held = std::max<qint64>(0, account->second.held - job.held);
        if (status == QLatin1String("done")) account->second.balance -= job.held;
    }
    job.held = 0;
    if (status != QLatin1String("done")) return;
    // Jobs that end in another way keep the stage they had reached, and the documents revealed so
    // far.
    job.stage = int(stagesOf(job).size()) - 1;
    if (job.type == QLatin1String("process")) {
        job.artifacts = job.allArtifacts;
        return;
    }

    // submitJob let through exactly one clip, so first() has something to return. The input is
    // rebuilt from the stored submission and measured entry, because the job does not keep the
    // inputs made at submission.
    const QJsonObject clip = job.submission.value(QStringLiteral("clips")).toArray().first().toObject();
    ClipInput in{clip.value(QStringLiteral("clip_id")).toString(),
                 clip.value(QStringLiteral("filename")).toString(),
                 clip.value(QStringLiteral("duration_s")).toDouble(),
                 {},
                 std::nullopt};
    for (const QJsonValue& iv :
         job.measuredClip.value(QStringLiteral("silences")).toObject().value(QStringLiteral("intervals")).toArray())
        in.silences.push_back({iv.toObject().value(QStringLiteral("start_s")).toDouble(),
                               iv.toObject().value(QStringLiteral("end_s")).toDouble()});
    std::optional<QDateTime> published;
    // A day without a time becomes midnight UTC, whatever the machine's time zone.
    if (const auto day = dayOf(clip.value(QStringLiteral("published_at")).toString()))
        published = QDateTime(*day, QTime(0, 0), Qt::UTC);
    const QDateTime now = QDateTime::fromSecsSinceEpoch(nowS(), Qt::UTC);
    job.artifacts[QStringLiteral("analysis")] = analysisArtifact(in, job.measuredClip, published, now);

    for (Profile& p : m_state.profiles) {
        // The email is compared along with the id, so a profile of another account with the same
        // id stays untouched. If the profile is gone by now, the analysis is still kept with the
        // job.
        if (p.email != job.email || p.id.compare(job.profileID, Qt::CaseInsensitive) != 0) continue;
        QJsonObject video{{QStringLiteral("duration_s"), in.durationS},
                          {QStringLiteral("filename"), in.filename},
                          {QStringLiteral("ingested_at"), nowText()},
                          {QStringLiteral("video_id"), in.clipID}};
        if (published) video.insert(QStringLiteral("published_at"), isoDate(published->toSecsSinceEpoch()));
        if (clip.contains(QStringLiteral("source_url")))
            video.insert(QStringLiteral("source_url"), clip.value(QStringLiteral("source_url")));
        QJsonArray videos;
        // Drops an earlier entry with the same video_id before the new one is appended: ingesting
        // a video again replaces it and moves it to the end of the list.
        for (const QJsonValue& v : p.videos)
            if (v.toObject().value(QStringLiteral("video_id")) != in.clipID) videos.append(v);
        videos.append(video);
        p.videos = videos;
        p.builtAt = nowText();
    }
}

// Builds the answer from the job as it stands and moves nothing, so a caller that wants the
// current stage runs advance() first.
QJsonObject Service::view(const Job& job)
{
    const QStringList& stages = stagesOf(job);
    const bool done = job.status == QLatin1String("done");
    // A job that ended without being done shows the fraction of the stage where it stopped. The
    // stage has to be a valid index for its type, both here and for stages.at() below.
    double progress =
        done ? 1.0 : (job.type == QLatin1String("ingest") ? kIngestFractions : kProcessFractions)[job.stage];
    if (m_options.progressStageOnly) progress = 0;
    QJsonObject v{{QStringLiteral("created_at"), job.createdAt},
                  {QStringLiteral("job_id"), job.id},
                  {QStringLiteral("job_type"), job.type},
                  {QStringLiteral("progress"), progress},
                  {QStringLiteral("stage"), done ? QStringLiteral("done") : stages.at(job.stage)},
                  {QStringLiteral("status"), job.status},
                  {QStringLiteral("updated_at"), job.updatedAt}};
    if (!job.artifacts.empty()) {
        QJsonObject artifacts;
        // The links are signed anew for each view, so a client that keeps asking gets fresh ones;
        // the documents themselves are not part of the answer.
        for (const auto& [name, bytes] : job.artifacts)
            artifacts.insert(name, QJsonObject{{QStringLiteral("url"),
                                                presign(QStringLiteral("GET"),
                                                        QStringLiteral("/storage/jobs/%1/%2.json").arg(job.id, name),
                                                        {}, urlSeconds(3600))}});
        v.insert(QStringLiteral("artifacts"), artifacts);
    }
    if (job.status == QLatin1String("paused") && job.pause) v.insert(QStringLiteral("pause"), *job.pause);
    if (done) {
        // The plain sum of the clips, not the rounded minutes that were charged: 75 s are reported
        // as 75 here and cost 2 minutes.
        double seconds = 0;
        for (const QJsonValue& c : job.submission.value(QStringLiteral("clips")).toArray())
            seconds += c.toObject().value(QStringLiteral("duration_s")).toDouble();
        v.insert(QStringLiteral("usage"), QJsonObject{{QStringLiteral("transcription_seconds"), seconds}});
    }
    return v;
}

void Service::jobView(Call& call, const QString& id)
{
    std::lock_guard lock(m_mutex);
    Account& a = authorize(call);
    const auto it = m_state.jobs.find(id);
    // A job of another account gets the same 404 as an unknown id, so the answer does not tell
    // that it exists.
    if (it == m_state.jobs.end() || it->second.email != a.email) throw jobNotFound();
    // Looking at a job can change it, down to charging its minutes. The move comes first, then the
    // state is persisted, then the answer is built, so the client sees the stage just reached.
    advance(it->second);
    persist();
    sendJson(call.res, 200, view(it->second));
}

void Service::resumeJob(Call& call, const QString& id)
{
    // The content is ignored; it is read before the lock is taken, so other calls do not wait for
    // it.
    call.readBody(1 << 10);
    std::lock_guard lock(m_mutex);
    Account& a = authorize(call);
    const auto it = m_state.jobs.find(id);
    if (it == m_state.jobs.end() || it->second.email != a.email) throw jobNotFound();
    Job& job = it->second;
    if (job.status != QLatin1String("paused"))
        throw ApiError(409, QStringLiteral("conflict"), QStringLiteral("Only a paused job can be resumed."),
                       {{QStringLiteral("status"), job.status}});
    job.status = QStringLiteral("running");
    job.pause.reset();
    // Starts the clock afresh, so the time spent paused does not count as due. With a pace of 2 s
    // and a pause of a minute, the next look would otherwise make up 30 steps and finish the job
    // at once.
    job.lastMoveMs = paceMs();
    job.updatedAt = nowText();
    persist();
    sendJson(call.res, 200, QJsonObject{{QStringLiteral("status"), QStringLiteral("running")}});
}

} // namespace kavri::local
