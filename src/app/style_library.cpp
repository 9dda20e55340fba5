/*
 * Holds the profiles, the selection and the cloud snapshot of one account, and runs the calls that
 * change them. loadAccount() and tearDown() switch accounts and raise m_generation. The coroutines
 * note that number and a QPointer to the library, then check them after waiting, so a late answer
 * cannot touch another account or a destroyed object. setProfiles() and setSelected() only update
 * and signal, while select() and setProfileSnapshot() also call the persist hook.
 */
#include "app/style_library.h"

#include "app/user_facing_error.h"

#include <QPointer>

namespace kavri::app {

StyleLibrary::StyleLibrary(cloud::CloudProfileStore& service, Hooks hooks, QObject* parent)
    : QObject(parent), m_service(service), m_hooks(std::move(hooks))
{}

StyleLibrary::~StyleLibrary()
{
    for (const AppTask& call : std::as_const(m_calls)) call.cancel();
}

std::optional<CreatorProfile> StyleLibrary::selectedProfile() const
{
    // The selected ID may name a profile that is not in the list; the result is then none, as
    // without a selection.
    if (!m_selected) return std::nullopt;
    for (const CreatorProfile& p : m_profiles)
        if (p.id == *m_selected) return p;
    return std::nullopt;
}

bool StyleLibrary::profileIsMissing(const std::optional<QUuid>& id) const
{
    // No ID at all does not count as missing.
    if (!id) return false;
    return std::none_of(m_profiles.begin(), m_profiles.end(), [&](const CreatorProfile& p) { return p.id == *id; });
}

QString StyleLibrary::name(const QUuid& ofProfile) const
{
    for (const CreatorProfile& p : m_profiles)
        if (p.id == ofProfile) return p.name;
    return {};
}

std::optional<QUuid> StyleLibrary::resolveSelection(const std::optional<QUuid>& id,
                                                    const std::vector<CreatorProfile>& in)
{
    // The wanted profile wins if it is listed, otherwise the first one: B asked of {A, C} gives A.
    if (id && std::any_of(in.begin(), in.end(), [&](const CreatorProfile& p) { return p.id == *id; })) return id;
    if (!in.empty()) return in.front().id;
    return std::nullopt;
}

void StyleLibrary::loadAccount(cloud::ProfileStore local, ProfileSnapshot snapshot,
                               std::optional<QUuid> storedSelection)
{
    // Raised before anything else changes, so calls still under way for the previous account are
    // recognised as stale.
    ++m_generation;
    m_local = std::move(local);
    if (m_snapshot != snapshot) {
        m_snapshot = std::move(snapshot);
        Q_EMIT profileSnapshotChanged();
    }
    // A snapshot without profiles falls back to the local store. The list has to be in place
    // before the selection is resolved against it.
    setProfiles(m_snapshot.profiles.empty() ? m_local.profiles() : m_snapshot.creatorProfiles());
    // Kept as it was stored, even when it does not resolve now: loadProfiles() tries it again if
    // nothing is selected by then.
    m_storedSelection = storedSelection;
    setSelected(resolveSelection(storedSelection, m_profiles));
}

void StyleLibrary::tearDown()
{
    ++m_generation;
    for (const AppTask& call : std::as_const(m_calls)) call.cancel();
    m_calls.clear();
    m_local = cloud::ProfileStore();
    setProfiles({});
    if (m_snapshot != ProfileSnapshot()) {
        m_snapshot = ProfileSnapshot();
        Q_EMIT profileSnapshotChanged();
    }
    // Not select(), which would call the persist hook with the cleared state.
    setSelected(std::nullopt);
    m_storedSelection.reset();
    setProfileError(std::nullopt);
}

void StyleLibrary::setProfileSnapshot(ProfileSnapshot snapshot)
{
    if (m_snapshot != snapshot) {
        m_snapshot = std::move(snapshot);
        Q_EMIT profileSnapshotChanged();
    }
    // Every assignment saves, also an unchanged one.
    if (m_hooks.persist) m_hooks.persist();
}

QCoro::Task<void> StyleLibrary::loadProfiles()
{
    QPointer<StyleLibrary> self(this);
    const quint64 generation = m_generation;
    auto refreshing = refreshSnapshotFor(m_local.pinned(), generation);
    co_await std::move(refreshing);
    // The QPointer is tested first, since the generation is a member and may be read only while
    // the object lives.
    if (!self || !current(generation)) co_return;
    // Resolved anew because the refresh may have dropped the selected profile. Nothing is
    // persisted here if the selection stays the same.
    select(resolveSelection(m_selected ? m_selected : m_storedSelection, m_profiles));
}

QCoro::Task<void> StyleLibrary::refreshSnapshot()
{
    auto refreshing = refreshSnapshotFor(m_local.pinned(), m_generation);
    co_await std::move(refreshing);
}

QCoro::Task<void> StyleLibrary::refreshSnapshotFor(cloud::ProfileStore local, quint64 generation)
{
    // A missing hook counts as signed out.
    if (!m_hooks.isSignedIn || !m_hooks.isSignedIn()) co_return;
    QPointer<StyleLibrary> self(this);
    std::optional<ProfileSnapshot> fetched;
    std::exception_ptr failure;
    try {
        auto listing = m_service.list(local);
        fetched = co_await std::move(listing);
    } catch (...) {
        // Kept for later, so that the check for a stale account comes before any handling of the
        // failure.
        failure = std::current_exception();
    }
    // An answer for an account that is gone is dropped.
    if (!self || !current(generation)) co_return;
    if (fetched) {
        setProfileSnapshot(*fetched);
        // Taken over even when the service lists no profiles; the local fallback is only for a
        // failed request.
        setProfiles(m_snapshot.creatorProfiles());
        co_return;
    }
    handleCloudError(failure, m_hooks.cloudErrors);
    // With profiles in the snapshot, a failed request leaves the shown list as it is.
    if (m_snapshot.profiles.empty()) setProfiles(local.profiles());
}

void StyleLibrary::select(std::optional<QUuid> profile)
{
    if (m_selected == profile) return;
    setSelected(profile);
    if (m_hooks.persist) m_hooks.persist();
}

void StyleLibrary::profileCall(QString verb, Operation operation)
{
    // Taken before the task starts, so the coroutine can remove its own entry from m_calls. The
    // counter only grows, so a late removal does not hit a newer call.
    const quint64 id = m_nextCall++;
    const quint64 generation = m_generation;
    const cloud::ProfileStore local = m_local.pinned();
    m_calls.insert(
        id, AppTask::start(
                this, [this, id, generation, local, verb, operation](CancellationToken token) -> QCoro::Task<void> {
                    QPointer<StyleLibrary> self(this);
                    std::exception_ptr failure;
                    try {
                        auto operating = operation(local, token);
                        co_await std::move(operating);
                    } catch (...) {
                        // co_await is not allowed inside a catch block, so the failure is carried
                        // out of it and the refresh below can run after success and failure alike.
                        failure = std::current_exception();
                    }
                    if (!self) co_return;
                    if (!current(generation)) {
                        m_calls.remove(id);
                        co_return;
                    }
                    // An error text is set only for a failure handleCloudError() did not take.
                    // `verb` completes the sentence, as in "Could not delete that profile. ".
                    if (failure && !handleCloudError(failure, m_hooks.cloudErrors)) {
                        UserFacingError::log(QStringLiteral("profile: ") + verb, failure);
                        setProfileError(QStringLiteral("Could not ") + verb + QStringLiteral(". ")
                                        + UserFacingError::message(failure));
                    }
                    auto refreshing = refreshSnapshotFor(local, generation);
                    co_await std::move(refreshing);
                    if (self) m_calls.remove(id);
                }));
}

void StyleLibrary::createProfile(QString name)
{
    profileCall(QStringLiteral("create that profile"),
                [this, name](cloud::ProfileStore local, CancellationToken token) -> QCoro::Task<void> {
                    const quint64 generation = m_generation;
                    QPointer<StyleLibrary> self(this);
                    auto creating = m_service.create(name, local);
                    const CreatorProfile created = co_await std::move(creating);
                    // A cancelled call leaves through this exception, which profileCall() catches,
                    // before it changes the list or the selection.
                    token.throwIfCancelled();
                    if (!self || !current(generation)) co_return;
                    // The list comes first, so that the new profile can be found when select()
                    // signals the change.
                    setProfiles(local.profiles());
                    select(created.id);
                });
}

void StyleLibrary::deleteProfile(QUuid id)
{
    profileCall(QStringLiteral("delete that profile"),
                [this, id](cloud::ProfileStore local, CancellationToken token) -> QCoro::Task<void> {
                    const quint64 generation = m_generation;
                    QPointer<StyleLibrary> self(this);
                    auto removing = m_service.remove(id, local);
                    co_await std::move(removing);
                    token.throwIfCancelled();
                    if (!self || !current(generation)) co_return;
                    finishDeleting(id, local);
                });
}

void StyleLibrary::finishDeleting(const QUuid& id, const cloud::ProfileStore& local)
{
    setProfiles(local.profiles());
    // The list is already the new one: deleting the selected A from {A, B} selects B, while
    // deleting B leaves A selected.
    if (m_selected == id) select(m_profiles.empty() ? std::nullopt : std::optional<QUuid>(m_profiles.front().id));
}

void StyleLibrary::setProfiles(std::vector<CreatorProfile> profiles)
{
    if (m_profiles == profiles) return;
    // The selected profile can change while its ID stays the same, for instance by a new name or
    // by leaving the list, so the profiles themselves are compared.
    const auto before = selectedProfile();
    m_profiles = std::move(profiles);
    Q_EMIT profilesChanged();
    if (selectedProfile() != before) Q_EMIT selectedProfileChanged();
}

void StyleLibrary::setSelected(std::optional<QUuid> id)
{
    if (m_selected == id) return;
    const auto before = selectedProfile();
    m_selected = id;
    Q_EMIT selectedProfileIDChanged();
    // A new ID does not always mean another profile: two IDs that are both absent from the list
    // give none before and after.
    if (selectedProfile() != before) Q_EMIT selectedProfileChanged();
}

void StyleLibrary::setProfileError(std::optional<QString> error)
{
    if (m_profileError == error) return;
    m_profileError = std::move(error);
    Q_EMIT profileErrorChanged();
}

} // namespace kavri::app
