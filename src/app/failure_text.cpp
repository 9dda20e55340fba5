/*
 * Turns a captured exception into text by rethrowing it and catching by type. An Error supplies
 * its own user sentence; other exceptions and a null pointer get the general one.
 */
#include "app/failure_text.h"

#include "model/error.h"
#include "model/logging.h"

namespace kavri::app {

QString failureSentence(const std::exception_ptr& error)
{
    try {
        if (error) std::rethrow_exception(error);
    } catch (const Error& e) {
        return e.userMessage();
    } catch (...) {
    }
    return QStringLiteral("Something went wrong. Try again.");
}

void logFailure(const QString& area, const std::exception_ptr& error)
{
    QString detail;
    try {
        // A null pointer leaves the detail empty, so the line ends after "failed: ".
        if (error) std::rethrow_exception(error);
    } catch (const std::exception& e) {
        detail = QString::fromUtf8(e.what());
    } catch (...) {
        detail = QStringLiteral("unknown error");
    }
    writeStandardErrorLine(QStringLiteral("kavri: ") + area + QStringLiteral(" failed: ") + detail);
}

} // namespace kavri::app
