// Whole files for the kit: written with their directories made, read back, and the
// generated sample game (build/sample) found and copied into a test's tree.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/gametree.h"

// Writes the bytes to the file, making its directories; false when that fails.
bool Kit_SaveFile(const std::string &path, const std::string &bytes);
bool Kit_SaveFile(const std::string &path, const std::vector<uint8_t> &bytes);

// The same, throwing std::runtime_error when it fails.
void Kit_WriteFile(const std::string &path, const std::string &bytes);

// The file's bytes; empty when it cannot be read.
std::string Kit_ReadFile(const std::string &path);

// The names in a directory (files, links and directories), sorted; empty when missing.
std::vector<std::string> Kit_ListDirectory(const std::string &dir);

// The sample's base directory; its game is the kv1/ below it.
std::string Kit_SampleDir(void);

// Copies every file of the sample's kv1/ into the tree's kv1/.
void Kit_CopySample(const GameTree &tree);
