#pragma once

#include <QString>

#include <exception>

namespace kavri::app {

// One finished sentence for any failure, the failure line on standard error,
// and tool output flattened to one short line. Stateless; any thread.
namespace UserFacingError {

// The user's sentence for `error`; never empty, never throws.
QString message(const std::exception& error);
QString message(const std::exception_ptr& error);

// Writes "kavri: <whatFailed> failed: <detail>" to standard error in one
// write. The detail is a pause's summary, else the error's type, case and
// values; addresses lose their queries and tokens are blanked first.
void log(const QString& whatFailed, const std::exception& error);
void log(const QString& whatFailed, const std::exception_ptr& error);

// The detail `log` writes (already redacted).
QString debugDescription(const std::exception& error);

// `text` without signed queries, bearer tokens, token fields or signed web
// tokens: safe for a log line.
QString redacted(const QString& text);

// Every line of `text` joined into one, words holding "://" dropped, cut at
// `limit` user-perceived characters with a trailing "…".
QString plainLine(const QString& text, int limit);

} // namespace UserFacingError
} // namespace kavri::app
