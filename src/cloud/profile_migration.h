#pragma once

#include "cloud/profile_store.h"
#include "cloud/state_store.h"

namespace kavri::cloud {

// Brings an account's stored data onto the current profile layout before the
// state file is read: the older single-profile folders move into a profile,
// the index gets at least one profile, and a state file older than version 3
// is attributed to a profile and upgraded. Synchronous; reports nothing.
namespace ProfileMigration {

void run(const StateStore& store, const ProfileStore& profiles);

// For a state of version 2 or lower: drops the analysed style videos (the
// service's profile list holds them now) and empties the snapshot. The
// version is left as it is.
PersistedState adoptServerAttribution(PersistedState state);

} // namespace ProfileMigration
} // namespace kavri::cloud
