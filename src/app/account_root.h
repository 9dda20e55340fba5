#pragma once

#include "cloud/cloud_job_store.h"
#include "cloud/profile_store.h"
#include "cloud/state_store.h"
#include "review/project_workspace.h"

#include <QtGlobal>

namespace kavri::app {

// The folders of one account, fixed when a piece of work starts, and the
// account generation it started in. Work that finds the generation moved
// when it wakes drops its outcome; whatever it still writes goes to these
// folders, never to the account that is active by then.
struct AccountRoot {
    quint64 generation = 0;
    ProjectWorkspace workspace;
    cloud::ProfileStore profiles;
    cloud::StateStore store;

    cloud::CloudJobStore jobs() const { return {workspace, profiles}; }
};

} // namespace kavri::app
