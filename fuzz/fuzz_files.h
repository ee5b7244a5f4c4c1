// A game tree for the file-format fuzz targets: memory, a temporary base directory
// whose kv1/ is the search path, and the hunk mark to return to after each input.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/sys.h"
#include "core/zone.h"
#include "fuzz/fuzz_common.h"
#include "render/model.h"
#include "tests/support/gametree.h"

struct fuzz_tree_t {
    std::string kv1;
    int mark;
};

inline fuzz_tree_t &Fuzz_Tree(void) {
    static fuzz_tree_t tree;
    return tree;
}

inline void Fuzz_StartFiles(void) {
    static GameTree tree;   // removed at exit
    Test_StartFiles(tree, {}, 64 << 20);
    fuzz_tree_t &t = Fuzz_Tree();
    t.kv1 = tree.Path("kv1");
    t.mark = Hunk_LowUsed();
}

// For the model loaders: the files and a dedicated server's model table.
inline void Fuzz_StartModels(void) {
    Fuzz_StartFiles();
    sys_dedicated = 1;
    Mod_Setup();
}

// Replaces kv1/name with the input.
inline void Fuzz_PutFile(const char *name, const uint8_t *data, size_t size) {
    std::string path = Fuzz_Tree().kv1 + "/" + name;
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (size && fwrite(data, 1, size, f) != size) std::abort();
    fclose(f);
}
