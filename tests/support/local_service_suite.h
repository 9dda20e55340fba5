#pragma once

#include "local_service.h"

#include <gtest/gtest.h>

namespace kavri::test {

// A suite whose tests share one local service, started for the suite and
// reset before each test. A suite that needs other service arguments hides
// SetUpTestSuite with its own `service = new LocalService({...})`.
class LocalServiceSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() { service = new LocalService(); }
    static void TearDownTestSuite()
    {
        delete service;
        service = nullptr;
    }
    void SetUp() override { service->reset(); }

    static inline LocalService* service = nullptr;
};

} // namespace kavri::test
