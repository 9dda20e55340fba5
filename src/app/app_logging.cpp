#include "app/app_logging.h"

namespace kavri::app {

Q_LOGGING_CATEGORY(lcApp, "kavri.app")

} // namespace kavri::app
