#pragma once

#include "app/app_task.h"
#include "app/cloud_alerts.h"
#include "cloud/cloud_profile_store.h"
#include "cloud/profile_store.h"
#include "model/creator_profile.h"
#include "model/profile_snapshot.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>
#include <vector>

namespace kavri::app {

// The account's style profiles: the list the user picks from, the
// selection, the service's last profile list and the sentence of the last
// failed profile call. Owned by the application model, which hands it each
// account switch. Main thread only.
//
// Every call captures the account's profile folder and the account
// generation when it starts; an answer that arrives after the account
// changed is dropped, and teardown cancels the calls still running.
class StyleLibrary : public QObject {
    Q_OBJECT
public:
    // What the library needs of the application model.
    struct Hooks {
        std::function<bool()> isSignedIn;
        // The account-wide reactions to service answers.
        CloudErrorHooks cloudErrors;
        // Saves the state file (the selection and the snapshot are in it).
        std::function<void()> persist;
    };

    StyleLibrary(cloud::CloudProfileStore& service, Hooks hooks, QObject* parent = nullptr);
    ~StyleLibrary() override;

    const std::vector<CreatorProfile>& profiles() const { return m_profiles; }
    const ProfileSnapshot& profileSnapshot() const { return m_snapshot; }
    const std::optional<QUuid>& selectedProfileID() const { return m_selected; }
    std::optional<CreatorProfile> selectedProfile() const;
    const std::optional<QString>& profileError() const { return m_profileError; }
    void setProfileError(std::optional<QString> error);
    // Whether any profile exists; whether `id` names none of them; the name
    // of `id` (empty when unknown).
    bool hasProfiles() const { return !m_profiles.empty(); }
    bool profileIsMissing(const std::optional<QUuid>& id) const;
    QString name(const QUuid& ofProfile) const;

    // An account became active: its profile folder, the snapshot and the
    // selection its state file holds. The list comes from the snapshot, or
    // from the local index when the snapshot holds no profile; the selection
    // is resolved without saving.
    void loadAccount(cloud::ProfileStore local, ProfileSnapshot snapshot, std::optional<QUuid> storedSelection);
    // The account is gone: running calls are cancelled and their answers
    // dropped; every list is emptied.
    void tearDown();
    quint64 generation() const { return m_generation; }

    // Sets the list to the local profile index as it is now.
    void reloadLocalProfiles() { setProfiles(m_local.profiles()); }
    // The local profile folders of the loaded account.
    const cloud::ProfileStore& local() const { return m_local; }

    // Replaces the snapshot and saves.
    void setProfileSnapshot(ProfileSnapshot snapshot);

    // Refreshes from the service, then keeps the selection on a profile
    // that exists.
    QCoro::Task<void> loadProfiles();
    // Fetches the service's list; never fails.
    QCoro::Task<void> refreshSnapshot();
    // Changes the selection and saves; the same id again does nothing.
    void select(std::optional<QUuid> profile);
    void createProfile(QString name);
    void deleteProfile(QUuid id);
    // The profile calls still running.
    qsizetype runningProfileCalls() const { return m_calls.size(); }

    // The id itself when the list holds it, else the first profile, else none.
    static std::optional<QUuid> resolveSelection(const std::optional<QUuid>& id, const std::vector<CreatorProfile>& in);

Q_SIGNALS:
    void profilesChanged();
    void profileSnapshotChanged();
    void selectedProfileIDChanged();
    void selectedProfileChanged();
    void profileErrorChanged();

private:
    using Operation = std::function<QCoro::Task<void>(cloud::ProfileStore local, CancellationToken token)>;
    void profileCall(QString verb, Operation operation);
    QCoro::Task<void> refreshSnapshotFor(cloud::ProfileStore local, quint64 generation);
    void finishDeleting(const QUuid& id, const cloud::ProfileStore& local);
    void setProfiles(std::vector<CreatorProfile> profiles);
    void setSelected(std::optional<QUuid> id);
    bool current(quint64 generation) const { return generation == m_generation; }

    cloud::CloudProfileStore& m_service;
    Hooks m_hooks;
    cloud::ProfileStore m_local;
    quint64 m_generation = 0;
    std::vector<CreatorProfile> m_profiles;
    ProfileSnapshot m_snapshot;
    std::optional<QUuid> m_selected;
    std::optional<QUuid> m_storedSelection;
    std::optional<QString> m_profileError;
    quint64 m_nextCall = 0;
    QHash<quint64, AppTask> m_calls;
};

} // namespace kavri::app
