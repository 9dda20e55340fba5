/*
 * Moves older folders into a profile at each load, then upgrades a state below version 3; once 3
 * is saved, later loads leave the state alone.
 */
#include "cloud/profile_migration.h"

namespace kavri::cloud::ProfileMigration {

void run(const StateStore& store, const ProfileStore& profiles)
{
    // Runs at every load, whatever the state's version.
    const auto received = profiles.migrateLegacyLayout();
    const QUuid defaultID = received ? *received : profiles.ensureDefault().id;

    PersistedState state = store.load();
    if (state.version >= 3) return;
    // Only entries without a profile get the default one. A version 2 state skips this and goes
    // straight to the next step.
    if (state.version < 2) {
        for (Project& project : state.projects)
            if (!project.profileID) project.profileID = defaultID;
        for (StyleVideo& video : state.styleVideos)
            if (!video.profileID) video.profileID = defaultID;
    }
    state = adoptServerAttribution(std::move(state));
    state.version = 3;
    store.save(state);
}

PersistedState adoptServerAttribution(PersistedState state)
{
    // Keeps a state already at version 3 from losing its analysed videos.
    if (state.version > 2) return state;
    std::erase_if(state.styleVideos, [](const StyleVideo& v) { return v.status == StyleVideoStatus::analyzed; });
    state.profileSnapshot = ProfileSnapshot{};
    return state;
}

} // namespace kavri::cloud::ProfileMigration
