#pragma once

#include "cloud/api_error.h"
#include "cloud/web_sign_in.h"

#include <QString>

namespace kavri::app {

// The account model's own wording of service and sign-in failures.
namespace AuthCopy {

QString message(const cloud::APIError& error);
// Also writes the failure line ("website sign-in") of a provider or token
// exchange failure.
QString message(const cloud::AuthFlowError& error);

} // namespace AuthCopy
} // namespace kavri::app
