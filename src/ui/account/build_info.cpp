/*
 * Turns the version and build macros, which the build configuration may define, into optional
 * texts: each is trimmed, and one of only whitespace becomes none.
 */
#include "ui/account/build_info.h"

#ifndef KAVRI_APP_VERSION
#define KAVRI_APP_VERSION ""
#endif
#ifndef KAVRI_APP_BUILD
#define KAVRI_APP_BUILD ""
#endif

namespace kavri::account {

namespace {
std::optional<QString> nonEmpty(const char* text)
{
    const QString value = QString::fromUtf8(text).trimmed();
    if (value.isEmpty()) return std::nullopt;
    return value;
}
} // namespace

BuildInfo BuildInfo::current() { return {nonEmpty(KAVRI_APP_VERSION), nonEmpty(KAVRI_APP_BUILD)}; }

} // namespace kavri::account
