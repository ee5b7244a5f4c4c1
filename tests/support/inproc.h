// Helpers of in-process tests over the real core: fatal errors turned into exceptions,
// the command line, the file system started on a temporary game tree, the console log
// read back, and the process's open descriptors.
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

// The engine's command line: an empty program name, then these; kept until the next call.
void Test_SetArgs(const std::vector<std::string> &args);

// Fatal errors throw, the command line holds these switches, and memory has heap_bytes.
void Test_StartMemory(const std::vector<std::string> &args = {}, int heap_bytes = 48 << 20);

// Test_StartMemory, then the byte order and the search path over the tree (its -basedir).
void Test_StartFiles(const GameTree &tree, const std::vector<std::string> &args = {}, int heap_bytes = 48 << 20);

// The host started on the command line last set, with the tree root as its base
// directory and heap_bytes of heap at heap.
void Test_StartHost(const GameTree &tree, void *heap, int heap_bytes);

// Everything the "-condebug" log of the game directory (the engine's current one when
// empty) got since the last call; the log is emptied.
std::string Test_ConsoleOutput(const std::string &game_dir = "");

// How many descriptors the process has open.
int Test_OpenDescriptors(void);
