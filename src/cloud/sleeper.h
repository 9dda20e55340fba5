#pragma once

#include "model/cancellation.h"

#include <QCoroTask>

#include <chrono>
#include <functional>

namespace kavri::cloud {

// A wait between two requests. Tests hand in one that returns at once and
// records what was asked.
using Sleeper = std::function<QCoro::Task<void>(std::chrono::milliseconds, CancellationToken)>;

// Waits on the event loop; a cancellation wakes it and throws Cancelled.
QCoro::Task<void> sleepFor(std::chrono::milliseconds duration, CancellationToken cancel);

} // namespace kavri::cloud
