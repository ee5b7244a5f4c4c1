// The binary starts as a dedicated server on an empty game tree and stops on SIGTERM.
#include <gtest/gtest.h>
#include "tests/support/runner.h"

TEST(Smoke, DedicatedStartsAndStopsOnSigterm) {
    GameTree tree;
    RunOptions run;
    run.tree = &tree;
    run.args = {"-dedicated"};
    run.term_after_output = "========Zerak Initialized=========\n";
    RunResult r = RunEngine(run);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Host_Init\n"), std::string::npos) << r.out;
}
