#pragma once

namespace kavri::test {

// On a crash (a fatal signal), prints the test that was running and the stack
// to standard error, then ends as the signal would have: a brief run's output
// otherwise names no test. Under AddressSanitizer its own report does that.
void reportCrashes();

} // namespace kavri::test
