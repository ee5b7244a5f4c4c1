// A temporary game tree for one test: a fresh directory holding kv1/, files written
// into it by path, removed with everything in it at the end.
#pragma once

#include <string>
#include <vector>

struct GameTree {
    GameTree();    // makes /tmp/morvasen-XXXXXX with an empty kv1/
    ~GameTree();   // removes the whole tree
    GameTree(const GameTree &) = delete;
    GameTree &operator=(const GameTree &) = delete;

    std::string root;   // the base directory, for -basedir

    // Paths are relative to root ("kv1/gfx.wad"); missing directories are made.
    std::string Path(const std::string &relative) const;
    void Write(const std::string &relative, const std::string &bytes) const;
    void Write(const std::string &relative, const std::vector<unsigned char> &bytes) const;
    void MakeDir(const std::string &relative) const;
    std::string Read(const std::string &relative) const;   // empty when missing
    bool Exists(const std::string &relative) const;
    // Every regular file under root, relative and sorted.
    std::vector<std::string> List() const;
};
