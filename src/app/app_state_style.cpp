/*
 * Keeps the list of style videos and runs their analysis. m_pendingVideos is the part edited here;
 * m_styleVideos, the list shown, is rebuilt by reconcileVideos from it, the profile snapshot and
 * the display cache. An analysis begins in startIngest, which validates the file first, or in
 * reattachIngest, which follows a recorded job; both end in settleIngest, where a result, pause,
 * error or cancel becomes a status. m_ingestTasks holds one handle per video, and m_generation
 * tells a run whether its account is still the active one. Profile calls go straight to m_styles.
 */
#include "app/app_state.h"

#include "app/style_library.h"
#include "app/user_facing_error.h"
#include "cloud/footage_uploader.h"
#include "media/yt_dlp.h"
#include "model/filename_date.h"
#include "model/job_pause.h"
#include "review/media_validator.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <algorithm>

namespace kavri::app {

namespace {

const QString unfinishedIngestNote = QStringLiteral("That run didn\u2019t finish. Press Analyze to run it again.");

} // namespace

// ---- style profiles ----

const std::vector<CreatorProfile>& AppState::profiles() const { return m_styles->profiles(); }
const ProfileSnapshot& AppState::profileSnapshot() const { return m_styles->profileSnapshot(); }
const std::optional<QUuid>& AppState::selectedProfileID() const { return m_styles->selectedProfileID(); }
std::optional<CreatorProfile> AppState::selectedProfile() const { return m_styles->selectedProfile(); }
bool AppState::hasStyleProfile() const
{
    // A profile exists from the first sign-in on; the cuts follow the user's
    // style only once one of their videos has been analysed.
    return std::any_of(m_styleVideos.begin(), m_styleVideos.end(),
                       [](const StyleVideo& v) { return v.status == StyleVideoStatus::analyzed; });
}
bool AppState::profileIsMissing(const std::optional<QUuid>& id) const { return m_styles->profileIsMissing(id); }
QString AppState::name(const QUuid& ofProfile) const { return m_styles->name(ofProfile); }
QCoro::Task<void> AppState::loadProfiles() { return m_styles->loadProfiles(); }
QCoro::Task<void> AppState::refreshSnapshot() { return m_styles->refreshSnapshot(); }
void AppState::select(std::optional<QUuid> profile) { m_styles->select(profile); }
void AppState::createProfile(const QString& name) { m_styles->createProfile(name); }

void AppState::deleteProfile(const QUuid& id)
{
    // This loop needs m_styleVideos as it still is, because setPendingVideos below rebuilds it.
    // The handle leaves the map before the cancel, and the video leaves the pending list right
    // after, so a cancelled run that winds up later finds no row to put back to queued.
    for (const StyleVideo& video : m_styleVideos) {
        if (video.profileID != id) continue;
        if (const auto task = m_ingestTasks.take(video.id); task.isValid()) task.cancel();
    }
    std::vector<StyleVideo> kept = m_pendingVideos;
    std::erase_if(kept, [&](const StyleVideo& v) { return v.profileID == id; });
    setPendingVideos(std::move(kept));
    m_styles->deleteProfile(id);
}

// ---- style videos ----

void AppState::setPendingVideos(std::vector<StyleVideo> videos)
{
    // Compared before the move, while both lists are still intact. An equal list emits no signal
    // but is still reconciled and persisted.
    const bool changed = videos != m_pendingVideos;
    m_pendingVideos = std::move(videos);
    if (changed) Q_EMIT pendingVideosChanged();
    reconcileVideos();
    persist();
}

std::optional<StyleVideo> AppState::pending(const QUuid& id) const
{
    const auto it =
        std::find_if(m_pendingVideos.begin(), m_pendingVideos.end(), [&](const StyleVideo& v) { return v.id == id; });
    if (it == m_pendingVideos.end()) return std::nullopt;
    return *it;
}

// Edits one pending video in place and returns whether it was found. An unknown id gives false,
// without a signal or a save, so a run may report on a video that has since been deleted.
bool AppState::updatePending(const QUuid& id, const std::function<void(StyleVideo&)>& change)
{
    const auto it =
        std::find_if(m_pendingVideos.begin(), m_pendingVideos.end(), [&](const StyleVideo& v) { return v.id == id; });
    if (it == m_pendingVideos.end()) return false;
    // The copy lets the signal fire only for a real change, whatever the callback did.
    const StyleVideo before = *it;
    change(*it);
    if (*it != before) Q_EMIT pendingVideosChanged();
    reconcileVideos();
    persist();
    return true;
}

// Derives m_styleVideos anew, so a direct edit of that list would be lost at the next call. Both
// signals fire only when the new value differs from the old one.
void AppState::reconcileVideos()
{
    const ProfileSnapshot& snapshot = m_styles->profileSnapshot();
    // Until the service was asked once, its list says nothing about the cache.
    if (snapshot.fetchedAt) {
        VideoDisplayCache pruned = m_videoDisplay;
        // Pruning comes before the merge below, which reads m_videoDisplay.
        pruned.prune(snapshot.liveVideoIDs());
        if (pruned != m_videoDisplay) {
            m_videoDisplay = std::move(pruned);
            Q_EMIT videoDisplayChanged();
        }
    }
    std::vector<StyleVideo> shown = snapshot.styleVideos(m_pendingVideos, m_videoDisplay);
    if (shown != m_styleVideos) {
        m_styleVideos = std::move(shown);
        Q_EMIT styleVideosChanged();
    }
}

// Both sides of the comparison are optional, so with no profile selected this returns the videos
// that have no profile, not an empty list.
std::vector<StyleVideo> AppState::selectedProfileVideos() const
{
    std::vector<StyleVideo> out;
    const std::optional<QUuid>& selected = m_styles->selectedProfileID();
    for (const StyleVideo& video : m_styleVideos)
        if (video.profileID == selected) out.push_back(video);
    return out;
}

// Counts within the selected profile, whereas hasStyleProfile is satisfied by an analysed video of
// any profile.
qsizetype AppState::analyzedVideoCount() const
{
    const auto videos = selectedProfileVideos();
    return std::count_if(videos.begin(), videos.end(),
                         [](const StyleVideo& v) { return v.status == StyleVideoStatus::analyzed; });
}

void AppState::addStyleVideos(const QList<QUrl>& urls, std::optional<QUuid> profileID)
{
    // The given profile wins, then the selected one; only without both is a default profile
    // ensured in the store.
    QUuid target;
    if (profileID)
        target = *profileID;
    else if (const auto& selected = m_styles->selectedProfileID())
        target = *selected;
    else
        target = m_profileStore.pinned().ensureDefault().id;
    // The store may hold a profile that m_styles has not read yet, such as a default just made, so
    // the local list is loaded again before videos are filed under it.
    if (m_styles->profileIsMissing(target) || !m_styles->hasProfiles()) m_styles->reloadLocalProfiles();

    // Known files are gathered for the target profile alone, so the same file can be added to
    // another profile. A matching name is enough to skip a file: with clip.mp4 already there, a
    // clip.mp4 from a different folder is left out.
    QSet<QUrl> knownUrls;
    QSet<QString> knownNames;
    for (const StyleVideo& video : m_styleVideos) {
        if (video.profileID != target) continue;
        if (video.url) knownUrls.insert(*video.url);
        knownNames.insert(video.filename);
    }

    std::vector<StyleVideo> added;
    for (const QUrl& url : urls) {
        const QString filename = url.fileName();
        if (knownUrls.contains(url) || knownNames.contains(filename)) continue;
        StyleVideo video;
        video.id = QUuid::createUuid();
        video.filename = filename;
        video.url = url;
        video.profileID = target;
        video.publishedAt = FilenameDate::publishedAt(filename);
        added.push_back(std::move(video));
    }
    std::vector<StyleVideo> list = m_pendingVideos;
    list.insert(list.end(), added.begin(), added.end());
    // The videos must be in the pending list before startIngest, because markAnalyzing goes
    // through updatePending and ignores an id it can't find.
    setPendingVideos(std::move(list));
    for (const StyleVideo& video : added) startIngest(video);
}

// Returns the message to show when the profile already has this video or is fetching it, and
// nothing when it is free to add. The same video under another profile is no duplicate.
std::optional<QString> AppState::duplicateMessage(const QString& videoID, const QUuid& profileID) const
{
    for (const StyleVideo& video : m_styleVideos) {
        if (video.profileID != profileID) continue;
        // A video without a matching youtubeID can still be recognised by the ID parsed from its
        // source link.
        const bool same =
            video.youtubeID == videoID || (video.sourceURL && YtDlp::videoID(video.sourceURL->toString()) == videoID);
        if (!same) continue;
        QString profile = name(profileID);
        if (profile.isEmpty()) profile = QStringLiteral("this profile");
        return QStringLiteral("That video is already in \u201c") + profile + QStringLiteral("\u201d.");
    }
    for (const YouTubeDownload& download : m_youtubeDownloads)
        if (download.profileID == profileID && download.youtubeID == videoID)
            return QStringLiteral("That video is already downloading.");
    return std::nullopt;
}

// ---- analysis ----

cloud::CloudPipeline AppState::ingestPipeline(const AccountRoot& root) const { return m_deps.ingestPipeline(root); }

// Puts a video into the state of a fresh run. Pause and note are cleared too, so nothing from an
// earlier failed or paused run shows beside the new progress.
void AppState::markAnalyzing(const QUuid& id)
{
    updatePending(id, [](StyleVideo& v) {
        v.status = StyleVideoStatus::analyzing;
        v.progress = 0.0;
        v.pause.reset();
        v.note.reset();
        v.noteSeverity.reset();
    });
}

// Winds up a cancelled run. When a newer run replaced it, the map holds that run's handle and the
// video is left alone; otherwise it goes from analyzing back to queued. Another status stays as it
// is.
void AppState::abandonIngest(const QUuid& id)
{
    if (m_ingestTasks.contains(id)) return; // a newer run took over
    updatePending(id, [](StyleVideo& v) {
        if (v.status != StyleVideoStatus::analyzing) return;
        v.status = StyleVideoStatus::queued;
        v.progress.reset();
    });
}

// Progress never goes backwards: with 0.6 stored, a late report of 0.4 leaves 0.6. A video without
// progress counts as 0.0.
void AppState::noteIngestProgress(const QUuid& id, double fraction)
{
    const auto video = pending(id);
    if (!video) return;
    // Reports come in any order; the larger one stands.
    const double next = std::max(video->progress.value_or(0.0), fraction);
    updatePending(id, [&](StyleVideo& v) { v.progress = next; });
}

// Starts an analysis, replacing one that is still running for the same video. A video without a
// file URL or a profile is silently left as it is.
void AppState::startIngest(const StyleVideo& video)
{
    if (!video.url || !video.profileID) return;
    const QUrl url = *video.url;
    const QUuid profileID = *video.profileID;
    const QUuid id = video.id;
    markAnalyzing(id);
    if (const auto old = m_ingestTasks.take(id); old.isValid()) old.cancel();

    QPointer<AppState> self(this);
    const AccountRoot root = accountRoot();
    const cloud::CloudPipeline pipeline = ingestPipeline(root);
    const std::optional<QDateTime> publishedAt = video.publishedAt;
    const std::optional<QString> link =
        video.sourceURL ? std::optional<QString>(video.sourceURL->toString()) : std::nullopt;
    // The coroutine reads these captures from the lambda object, which AppTask keeps in its state
    // until the run has finished. They are copies, since the video passed in may be gone by then.
    auto work = [self, id, url, profileID, pipeline, publishedAt, link,
                 generation = root.generation](CancellationToken cancel) -> QCoro::Task<void> {
        const MediaValidator validator;
        auto checking = validator.validate(url, ProjectFileRole::aRoll, json::formatUuid(id), cancel);
        const MediaValidator::Outcome check = co_await std::move(checking);
        // AppState may have been destroyed or have changed accounts during the await, so both are
        // checked before a member is touched.
        if (!self || self->m_generation != generation) co_return;
        if (check.state == ProjectFileState::failed) {
            // Asked before the failure is recorded, so a check that fails after a cancel doesn't
            // mark the video as failed.
            if (cancel.isCancelled()) {
                self->abandonIngest(id);
                co_return;
            }
            self->m_ingestTasks.remove(id);
            self->updatePending(id, [&](StyleVideo& v) {
                v.status = StyleVideoStatus::failed;
                v.progress.reset();
                v.note = check.note;
                v.noteSeverity = StyleVideo::NoteSeverity::failure;
            });
            co_return;
        }
        // A warning doesn't stop the run. It travels to settleIngest, which shows it unless the
        // analysis brings a note of its own.
        const std::optional<QString> warning =
            check.state == ProjectFileState::warning ? check.note : std::optional<QString>();
        IngestWork run = [pipeline, url, profileID, id, publishedAt, link,
                          cancel](cloud::CloudPipeline::IngestProgressFn progress) -> QCoro::Task<IngestResult> {
            auto running = pipeline.runIngest(url.toLocalFile(), profileID, id, publishedAt, link, progress, cancel);
            co_return co_await std::move(running);
        };
        auto settling = self->settleIngest(id, profileID, warning, std::move(run), cancel);
        co_await std::move(settling);
    };
    // AppTask::start defers the work to a zero timer, so the handle is in the map before any of
    // the run executes and its later removal can't come too early.
    m_ingestTasks.insert(id, AppTask::start(this, std::move(work)));
}

// Awaits the work and writes its outcome to the video. The parameters are taken by value because
// they must outlive the caller's statement while this coroutine is suspended.
QCoro::Task<void> AppState::settleIngest(QUuid id, QUuid profileID, std::optional<QString> warning, IngestWork work,
                                         CancellationToken cancel)
{
    QPointer<AppState> self(this);
    const quint64 generation = m_generation;
    // Reports are queued to the application object's thread with only the fraction copied out. The
    // check is repeated inside because the account may change, or AppState go, before the queued
    // call runs.
    cloud::CloudPipeline::IngestProgressFn progress = [self, id, generation](const IngestProgress& report) {
        const double fraction = report.fraction;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, id, generation, fraction] {
                if (self && self->m_generation == generation) self->noteIngestProgress(id, fraction);
            },
            Qt::QueuedConnection);
    };

    IngestResult result;
    std::optional<JobPause> pause;
    std::exception_ptr error;
    try {
        auto running = work(progress);
        result = co_await std::move(running);
    } catch (const JobPausedError& paused) {
        pause = paused.pause();
    } catch (...) {
        error = std::current_exception();
    }
    if (!self) co_return;
    // An analysis of an account that is gone changes nothing here.
    if (self->m_generation != generation) co_return;
    // A cancel is no outcome: the video goes back as the newest run allows.
    if (cancel.isCancelled()) {
        self->abandonIngest(id);
        co_return;
    }

    // Failed is the starting value and the validator's warning the starting note; the branches
    // replace what they know better. With the warning "A" and an analysis warning "B" the video
    // shows "B"; without "B" it keeps "A".
    StyleVideoStatus status = StyleVideoStatus::failed;
    std::optional<QString> note = warning;
    std::optional<StyleVideo::NoteSeverity> severity;
    if (result) {
        status = StyleVideoStatus::analyzed;
        if (!result->warnings.isEmpty()) note = result->warnings.front();
    } else if (pause) {
        // The note stays the validator's warning here; the pause itself is stored on the video
        // below.
        status = StyleVideoStatus::paused;
    } else if (!error) {
        status = StyleVideoStatus::queued;
        note = unfinishedIngestNote;
    } else if (self->handleCloudError(error)) {
        status = StyleVideoStatus::queued;
        if (const auto refused = refusalNote(error)) note = refused;
    } else {
        UserFacingError::log(QStringLiteral("ingest"), error);
        note = UserFacingError::message(error);
        severity = StyleVideo::NoteSeverity::failure;
    }
    // Keeps note and severity together: a note not marked as a failure is a warning, and without a
    // note there is no severity.
    if (note && !severity) severity = StyleVideo::NoteSeverity::warning;
    if (!note) severity.reset();

    // A replaced run never gets here: startIngest and reattachIngest cancel the old run before
    // storing the new handle, and the cancel check above returns. So this removes only the run's
    // own entry.
    self->m_ingestTasks.remove(id);
    // Empty when the video was deleted meanwhile. Then the update and the display step are
    // skipped, but a result still refreshes the snapshot.
    const std::optional<StyleVideo> before = self->pending(id);
    self->updatePending(id, [&](StyleVideo& v) {
        v.status = status;
        v.pause = pause;
        v.note = note;
        v.noteSeverity = severity;
        v.progress.reset();
    });
    if (pause) self->note(*pause);
    if (!result) co_return;

    const auto json = std::find_if(result->artifacts.begin(), result->artifacts.end(),
                                   [](const QString& name) { return name.endsWith(QStringLiteral(".json")); });
    if (json != result->artifacts.end() && before) {
        // Drops the five characters of ".json", so "ab12.json" gives "ab12". The display cache
        // remembers the local file and YouTube ID under this name, not under the local id.
        const QString videoID = json->chopped(5);
        VideoDisplayCache display = self->m_videoDisplay;
        display.remember(videoID, before->url, before->youtubeID);
        if (display != self->m_videoDisplay) {
            self->m_videoDisplay = std::move(display);
            Q_EMIT self->videoDisplayChanged();
        }
        if (before->url) self->m_deps.footage->recordIngest(before->url->toLocalFile(), profileID, videoID);
    }
    auto refreshing = self->refreshSnapshot();
    co_await std::move(refreshing);
}

// Picks up recorded jobs that no task here is following. It awaits nothing, so the pass runs
// through without returning to the event loop.
QCoro::Task<void> AppState::reattachIngests()
{
    if (!isSignedIn() || !m_accountActive) co_return;
    const AccountRoot root = accountRoot();
    for (const cloud::CloudJobRecord& record : root.jobs().ingestRecords()) {
        // Searched anew for each record, since reattachIngest can rebuild m_styleVideos and
        // invalidate earlier iterators. A record without a video ID is matched by profile and
        // filename instead.
        const auto match = std::find_if(m_styleVideos.begin(), m_styleVideos.end(), [&](const StyleVideo& v) {
            if (record.videoID) return v.id == *record.videoID;
            return record.subject && v.profileID == record.profileID && v.filename == *record.subject;
        });
        if (match == m_styleVideos.end()) {
            // No video is left to receive the outcome, so the record is dropped. Without a profile
            // it can't be cleared and is only skipped.
            if (record.profileID) root.jobs().clearIngest(record.jobID, *record.profileID);
            continue;
        }
        // Leaves a running analysis alone. It also means that of two records for one video, the
        // first to be reattached wins.
        if (m_ingestTasks.contains(match->id)) continue;
        switch (match->status) {
        case StyleVideoStatus::queued:
        case StyleVideoStatus::analyzing:
        case StyleVideoStatus::failed:
            reattachIngest(*match, record);
            break;
        case StyleVideoStatus::paused:
            break; // a later start resumes it
        case StyleVideoStatus::analyzed:
            if (record.profileID) root.jobs().clearIngest(record.jobID, *record.profileID);
            break;
        }
    }
    co_return;
}

void AppState::reattachIngest(const StyleVideo& video, const cloud::CloudJobRecord& record)
{
    if (!video.profileID) return;
    // Copied before markAnalyzing, because the video passed in is an element of m_styleVideos and
    // that call may replace the whole list.
    const QUuid id = video.id;
    const QUuid profileID = *video.profileID;
    markAnalyzing(id);
    if (const auto old = m_ingestTasks.take(id); old.isValid()) old.cancel();

    QPointer<AppState> self(this);
    const cloud::CloudPipeline pipeline = ingestPipeline(accountRoot());
    auto work = [self, id, profileID, pipeline, record](CancellationToken cancel) -> QCoro::Task<void> {
        IngestWork run = [pipeline, record,
                          cancel](cloud::CloudPipeline::IngestProgressFn progress) -> QCoro::Task<IngestResult> {
            auto following = pipeline.reattachIngest(record, false, progress, cancel);
            co_return co_await std::move(following);
        };
        if (!self) co_return;
        // There is no validation step on this path, so settleIngest starts without a warning.
        auto settling = self->settleIngest(id, profileID, std::nullopt, std::move(run), cancel);
        co_await std::move(settling);
    };
    m_ingestTasks.insert(id, AppTask::start(this, std::move(work)));
}

} // namespace kavri::app
