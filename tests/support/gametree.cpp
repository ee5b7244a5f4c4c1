// A temporary game tree for one test, made under /tmp and removed at the end.
#include "tests/support/gametree.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

GameTree::GameTree() {
    std::string pattern = (fs::temp_directory_path() / "morvasen-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("GameTree: mkdtemp failed");
    root = pattern;
    MakeDir("kv1");
}

GameTree::~GameTree() {
    if (std::getenv("MORVASEN_KEEP_TREES")) return;
    std::error_code ignored;
    fs::remove_all(root, ignored);
}

std::string GameTree::Path(const std::string &relative) const { return root + "/" + relative; }

void GameTree::MakeDir(const std::string &relative) const { fs::create_directories(Path(relative)); }

void GameTree::Write(const std::string &relative, const std::string &bytes) const {
    fs::path path = Path(relative);
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), (std::streamsize)bytes.size());
    if (!out) throw std::runtime_error("GameTree: cannot write " + path.string());
}

void GameTree::Write(const std::string &relative, const std::vector<unsigned char> &bytes) const {
    Write(relative, std::string(bytes.begin(), bytes.end()));
}

std::string GameTree::Read(const std::string &relative) const {
    std::ifstream in(Path(relative), std::ios::binary);
    if (!in) return "";
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool GameTree::Exists(const std::string &relative) const { return fs::exists(Path(relative)); }

std::vector<std::string> GameTree::List() const {
    std::vector<std::string> names;
    for (const auto &entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file()) names.push_back(fs::relative(entry.path(), root).string());
    std::sort(names.begin(), names.end());
    return names;
}
