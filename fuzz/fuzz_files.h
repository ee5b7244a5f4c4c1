// A game tree for the file-format fuzz targets: memory, a temporary base directory
// whose kv1/ is the search path, and the hunk mark to return to after each input.
#pragma once

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/files.h"
#include "core/host.h"
#include "core/sizebuf.h"
#include "core/zone.h"
#include "fuzz/fuzz_common.h"
#include "platform/sys.h"

struct fuzz_tree_t {
    std::string base, kv1;
    int mark;
};

inline fuzz_tree_t &Fuzz_Tree(void) {
    static fuzz_tree_t tree;
    return tree;
}

inline void Fuzz_StartFiles(void) {
    sys_fatal_hook = Fuzz_ThrowOnFatal;
    static std::vector<byte> heap(64 << 20);
    Memory_Init(heap.data(), (int)heap.size());
    static const char *args[] = {""};
    COM_SetupArgs(1, args);
    COM_InstallByteOrder();
    fuzz_tree_t &t = Fuzz_Tree();
    char pattern[] = "/tmp/mv_fuzz_XXXXXX";
    t.base = mkdtemp(pattern);
    t.kv1 = t.base + "/kv1";
    Plat_MakeDirectory(t.kv1.c_str());
    std::atexit([] {
        std::string cmd = "rm -rf '" + Fuzz_Tree().base + "'";
        if (std::system(cmd.c_str())) {}
    });
    host_params.basedir = t.base.c_str();
    COM_InitSearchPaths();
    t.mark = Hunk_LowUsed();
}

// Replaces kv1/name with the input.
inline void Fuzz_PutFile(const char *name, const uint8_t *data, size_t size) {
    std::string path = Fuzz_Tree().kv1 + "/" + name;
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (size && fwrite(data, 1, size, f) != size) std::abort();
    fclose(f);
}

inline void Fuzz_WriteSeed(const std::string &dir, const std::string &name, const std::string &bytes) {
    FILE *f = fopen((dir + "/" + name).c_str(), "wb");
    if (!f) return;
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}
