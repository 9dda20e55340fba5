/*
 * Gives the declared lcApp category its single definition and its name.
 */
#include "app/app_logging.h"
#include "model/logging.h"

namespace kavri::app {

KAVRI_LOGGING_CATEGORY(lcApp, "kavri.app")

} // namespace kavri::app
