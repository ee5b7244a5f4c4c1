#include <gtest/gtest.h>
#include "tests/support/runner.h"

TEST(Smoke, BinaryRuns) {
    RunResult r = RunEngine({});
    EXPECT_EQ(r.exit_code, 0);
}
