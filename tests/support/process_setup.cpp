// Every test program prepares the process the way the program's start-up does, so files the tests
// create get their ACLs from the real well-known SIDs and token.
#include "core/security.h"

#include <gtest/gtest.h>

namespace {

class ProcessSetup : public ::testing::Environment {
public:
    void SetUp() override { process_security.create_standard_sids(); }
};

const ::testing::Environment *const process_setup = ::testing::AddGlobalTestEnvironment(new ProcessSetup);

} // namespace
