#pragma once

#include <QLoggingCategory>

namespace kavri::app {

// "kavri.app": the application model's own category.
Q_DECLARE_LOGGING_CATEGORY(lcApp)

} // namespace kavri::app
