// The binary runner of the fixture kit.
#include "tests/support/runner.h"

#include <cstdlib>
#include <string>

RunResult RunEngine(const std::vector<std::string> &args, const std::string &, double) {
    std::string cmd = MORVASEN_BINARY;
    for (const auto &a : args) cmd += " '" + a + "'";
    RunResult r;
    int rc = std::system(cmd.c_str());
    r.exit_code = WEXITSTATUS(rc);
    return r;
}
