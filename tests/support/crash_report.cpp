/*
 * Names the running test when a fatal signal ends the process. A listener keeps the current test's
 * name in a fixed buffer, and the signal handler prints that buffer and the stack. reportCrashes()
 * installs both and must run before the tests start.
 */
#include "support/crash_report.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <execinfo.h>
#include <unistd.h>

namespace kavri::test {
namespace {

// Written before each test, read only by the handler: nothing there may
// allocate or lock.
char g_running[512] = "(no test)";

// Uses the system call directly, since stdio may lock. The odd cast drops the result without a
// warning.
void write(const char* text) { (void)!::write(STDERR_FILENO, text, std::strlen(text)); }

void onCrash(int signal)
{
    const char* name = signal == SIGSEGV  ? "SIGSEGV"
                       : signal == SIGBUS ? "SIGBUS"
                       : signal == SIGFPE ? "SIGFPE"
                       : signal == SIGILL ? "SIGILL"
                                          : "SIGABRT";
    write("\n*** crashed (");
    write(name);
    write(") in ");
    write(g_running);
    write("\n");
    void* frames[64];
    // Writes straight to the descriptor, without the allocation backtrace_symbols would make.
    backtrace_symbols_fd(frames, backtrace(frames, 64), STDERR_FILENO);
    // With the default action restored, the raised signal ends the process with its usual status.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

class Running : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo& test) override
    {
        // An overlong name is cut to fit, still terminated.
        std::snprintf(g_running, sizeof g_running, "%s.%s", test.test_suite_name(), test.name());
    }
    void OnTestEnd(const ::testing::TestInfo&) override
    {
        std::snprintf(g_running, sizeof g_running, "(between tests)");
    }
};

} // namespace

void reportCrashes()
{
#if !defined(__SANITIZE_ADDRESS__)
    ::testing::UnitTest::GetInstance()->listeners().Append(new Running);
    // A stack of its own, so that an overflow is reported too.
    static char stack[64 * 1024];
    stack_t alternate{};
    alternate.ss_sp = stack;
    alternate.ss_size = sizeof stack;
    sigaltstack(&alternate, nullptr);
    struct sigaction action {};
    action.sa_handler = onCrash;
    action.sa_flags = SA_ONSTACK | SA_RESETHAND;
    for (const int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) sigaction(signal, &action, nullptr);
#endif
}

} // namespace kavri::test
