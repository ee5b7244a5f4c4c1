// A temporary game tree for one test, made under /tmp and removed at the end.
#include "tests/support/gametree.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "tests/support/kit_files.h"

namespace fs = std::filesystem;

// Gives a test its own directory under the system's temporary path, with kv1 inside, and deletes
// it in the destructor. The other methods resolve relative paths through Path, and a failed
// creation or write throws instead of letting the test run on.
GameTree::GameTree() {
    std::string pattern = (fs::temp_directory_path() / "morvasen-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so pattern holds the real path afterwards.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("GameTree: mkdtemp failed");
    root = pattern;
    MakeDir("kv1");
}

GameTree::~GameTree() {
    if (std::getenv("MORVASEN_KEEP_TREES")) return;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    fs::remove_all(root, ignored);
}

std::string GameTree::Path(const std::string &relative) const { return root + "/" + relative; }

void GameTree::MakeDir(const std::string &relative) const { fs::create_directories(Path(relative)); }

void GameTree::Write(const std::string &relative, const std::string &bytes) const {
    if (!Kit_SaveFile(Path(relative), bytes)) throw std::runtime_error("GameTree: cannot write " + Path(relative));
}

void GameTree::Write(const std::string &relative, const std::vector<unsigned char> &bytes) const {
    Write(relative, std::string(bytes.begin(), bytes.end()));
}

std::string GameTree::Read(const std::string &relative) const { return Kit_ReadFile(Path(relative)); }

bool GameTree::Exists(const std::string &relative) const { return fs::exists(Path(relative)); }

std::vector<std::string> GameTree::List() const {
    std::vector<std::string> names;
    for (const auto &entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file()) names.push_back(fs::relative(entry.path(), root).string());
    // Directory iteration has no fixed order, so sorting makes lists comparable.
    std::sort(names.begin(), names.end());
    return names;
}
