// Whole files for the kit: writing, reading, and the sample game copied into a tree.
#include "tests/support/kit_files.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

// Moves whole files between strings and disk in binary mode, so the bytes pass unchanged. Both
// saving overloads end in the string one, which reports failure as false, and Kit_WriteFile turns
// that into an exception. Kit_CopySample joins the two directions: it reads each regular file
// whole and writes it under the same relative path in the tree.
bool Kit_SaveFile(const std::string &path, const std::string &bytes) {
    std::error_code ec;
    fs::path p(path);
    // An error here is left to the open below, which then fails and gives false.
    if (p.has_parent_path()) fs::create_directories(p.parent_path(), ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(bytes.data(), (std::streamsize)bytes.size());
    // Closing before the test flushes the buffered bytes, so a failure at that point also gives
    // false.
    out.close();
    return !out.fail();
}

bool Kit_SaveFile(const std::string &path, const std::vector<uint8_t> &bytes) {
    return Kit_SaveFile(path, std::string(bytes.begin(), bytes.end()));
}

void Kit_WriteFile(const std::string &path, const std::string &bytes) {
    if (!Kit_SaveFile(path, bytes)) throw std::runtime_error("cannot write " + path);
}

std::string Kit_ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return "";
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> Kit_ListDirectory(const std::string &dir) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto &entry : fs::directory_iterator(dir, error)) names.push_back(entry.path().filename().string());
    // Directory order is unspecified; sorting makes listings comparable.
    std::sort(names.begin(), names.end());
    return names;
}

std::string Kit_SampleDir(void) { return std::string(MORVASEN_BUILD_DIR) + "/sample"; }

void Kit_CopySample(const GameTree &tree) {
    std::string kv1 = Kit_SampleDir() + "/kv1";
    // With no error_code argument, the walk throws when the sample directory is missing.
    for (const auto &entry : fs::recursive_directory_iterator(kv1)) {
        if (!entry.is_regular_file()) continue;
        tree.Write("kv1/" + fs::relative(entry.path(), kv1).string(), Kit_ReadFile(entry.path().string()));
    }
}
