// Helpers of in-process tests over the real core: fatal errors turned into exceptions,
// the file system started on a temporary game tree, and the process's open descriptors.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/gametree.h"

struct test_fatal_t : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// For sys_fatal_hook: a fatal error throws test_fatal_t with its text.
void Test_ThrowOnFatal(const char *message);

// The text of the fatal error that run raises, or "(no fatal error)".
std::string Test_FatalText(const std::function<void()> &run);

// Memory, the byte order and the search path over the tree (its -basedir), with these
// switches; fatal errors throw.
void Test_StartFiles(const GameTree &tree, const std::vector<std::string> &args = {});

// How many descriptors the process has open.
int Test_OpenDescriptors(void);
