#pragma once

#include <QString>

#include <exception>

namespace kavri::app {

// The sentence the user sees for a failure.
QString failureSentence(const std::exception_ptr& error);
// The one standard-error line of a failed action ("kavri: <area> failed: …").
void logFailure(const QString& area, const std::exception_ptr& error);

} // namespace kavri::app
