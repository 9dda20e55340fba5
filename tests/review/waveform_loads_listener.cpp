#include "review/waveform_store.h"

#include <QTest>

#include <gtest/gtest.h>

namespace {

// A torn-down review's waveform load runs on to its end. Each test waits for
// the loads it started here, so none resumes inside a later test or is still
// suspended when the program exits.
class WaveformLoadsListener : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo& info) override
    {
        if (kavri::WaveformStore::runningLoads() == 0) return;
        if (!QTest::qWaitFor([] { return kavri::WaveformStore::runningLoads() == 0; }, 120'000))
            ADD_FAILURE() << info.test_suite_name() << "." << info.name() << " left a waveform load running";
    }
};

const bool registered = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new WaveformLoadsListener);
    return true;
}();

} // namespace
