// Runs the real morvasen binary on a temporary game tree: arguments, piped stdin,
// captured output, exit code.
#pragma once

#include <string>
#include <vector>

struct RunResult {
    int exit_code = -1;    // -1 when killed by a signal
    int signal = 0;
    std::string out;
    std::string err;
};

RunResult RunEngine(const std::vector<std::string> &args, const std::string &stdin_text = "",
                    double timeout_seconds = 30.0);
