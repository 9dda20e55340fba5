#pragma once

#include "app/account_root.h"
#include "model/cancellation.h"
#include "model/job_pause.h"
#include "model/project.h"

#include <QCoroTask>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace kavri::app {

// One cloud processing run of a project, from its footage to the result
// documents in the project folder of the account it was built for.
class ProcessingRunner {
public:
    virtual ~ProcessingRunner() = default;

    // Fractions of the whole run, from any thread, in any order.
    using Progress = std::function<void(double)>;

    // Returns when the job is done. Throws JobPausedError when the job
    // paused, Cancelled when the token fired, and any other failure as is.
    virtual QCoro::Task<void> runProcess(Project project, bool resume, Progress progress, CancellationToken cancel) = 0;
};

// How a run ended: done (none set), paused or failed.
struct ProcessRunOutcome {
    std::optional<JobPause> pause;
    std::exception_ptr error;
};

// Builds the runner of one run, bound to the folders of one account.
using ProcessingRunnerFactory = std::function<std::unique_ptr<ProcessingRunner>(const AccountRoot&)>;

} // namespace kavri::app
