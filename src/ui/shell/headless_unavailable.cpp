/*
 * Looks for one exact argument and, when it is there, ends the process through a raw write and
 * _exit, so no destructor or exit handler runs.
 */
#include "ui/shell/headless_unavailable.h"

#include <cstring>
#include <unistd.h>

namespace kavri::shell::HeadlessUnavailable {

bool isRequested(int argc, const char* const* argv)
{
    for (int i = 1; i < argc; ++i)
        if (argv[i] && std::strcmp(argv[i], "--headless") == 0) return true;
    return false;
}

void refuseIfRequested(int argc, const char* const* argv)
{
    if (!isRequested(argc, argv)) return;
    // The size leaves out the closing NUL.
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, kMessage, sizeof(kMessage) - 1);
    ::_exit(2);
}

} // namespace kavri::shell::HeadlessUnavailable
