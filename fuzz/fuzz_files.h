// A game tree for the file-format fuzz targets: memory, a temporary base directory
// whose kv1/ is the search path, and the hunk mark to return to after each input; the
// start-up and the per-input load of the model loaders' targets.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/sys.h"
#include "core/zone.h"
#include "fuzz/fuzz_common.h"
#include "render/gl_texman.h"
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

// LLVMFuzzerInitialize of a model loader's target: its seeds on request, then the files
// and the model table, with the hunk mark taken after them.
template <typename Writer>
inline void Fuzz_StartModelTarget(Writer write_seeds) {
    Fuzz_MaybeWriteSeeds(write_seeds);
    Fuzz_StartModels();
    Fuzz_Tree().mark = Hunk_LowUsed();
}

// One input through a model loader: a fresh record of that name is handed to `load`
// (which loads and walks what it built); fatal and game-ending errors are caught, and
// the cache block, the hunk and the texture table are given back for the next input.
template <typename Load>
inline void Fuzz_LoadModel(const char *name, Load load) {
    static model_t mod;
    std::memset(&mod, 0, sizeof(mod));
    Str_Copy(mod.name, name);
    Str_Copy(mod_loadname, "fuzz");
    loadmodel = &mod;
    try {
        load(&mod);
    } catch (const test_fatal_t &) {
    } catch (const host_abort_t &) {
    }
    // only alias data live in the cache; a sprite's hang from the hunk
    if (mod.type == mod_alias && mod.cache.data) Cache_Free(&mod.cache);
    Hunk_FreeToLowMark(Fuzz_Tree().mark);
    numgltextures = 0;   // the texture table is never emptied in a run of the program
}

// Replaces kv1/name with the input.
inline void Fuzz_PutFile(const char *name, const uint8_t *data, size_t size) {
    std::string path = Fuzz_Tree().kv1 + "/" + name;
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (size && fwrite(data, 1, size, f) != size) std::abort();
    fclose(f);
}
