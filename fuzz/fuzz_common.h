// Shared pieces of the fuzz targets: fatal errors become the kit's exceptions so a
// hostile input cannot end the run, each target writes its own seed corpus on request,
// and inputs are read as bytes and little-endian words.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/common.h"
#include "core/files.h"
#include "core/host.h"
#include "core/sys.h"
#include "tests/support/gametree.h"
#include "tests/support/inproc.h"

// For targets over the core without a search path: fatal errors as exceptions, the
// command line, memory, and a temporary game directory (removed at exit) for what they
// write.
inline void Fuzz_StartCore(const std::vector<std::string> &args, int heap_bytes) {
    static GameTree tree;
    Test_StartMemory(args, heap_bytes);
    Str_CopyBounded(game_dir_path, tree.root.c_str(), sizeof(game_dir_path));
}

// Call from LLVMFuzzerInitialize: when MORVASEN_WRITE_SEEDS names a directory, the
// writer fills it and the process exits.
template <typename Writer>
inline void Fuzz_MaybeWriteSeeds(Writer writer) {
    const char *dir = std::getenv("MORVASEN_WRITE_SEEDS");
    if (!dir) return;
    writer(std::string(dir));
    std::exit(0);
}

inline void Fuzz_WriteSeed(const std::string &dir, const std::string &name, const std::string &bytes) {
    FILE *f = fopen((dir + "/" + name).c_str(), "wb");
    if (!f) return;
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}
inline void Fuzz_WriteSeed(const std::string &dir, const std::string &name, const std::vector<uint8_t> &bytes) {
    Fuzz_WriteSeed(dir, name, std::string(bytes.begin(), bytes.end()));
}

// Each seed of the list as "seed0", "seed1", ...
template <typename List>
inline void Fuzz_WriteSeeds(const std::string &dir, const List &seeds) {
    int n = 0;
    for (const auto &s : seeds) Fuzz_WriteSeed(dir, "seed" + std::to_string(n++), s);
}

// A seed spelled as byte values.
inline std::string Fuzz_Bytes(std::initializer_list<int> bytes) {
    std::string s;
    for (int b : bytes) s.push_back((char)b);
    return s;
}

// The input read from the front; past its end every byte is 0.
struct fuzz_reader_t {
    const uint8_t *data;
    size_t size, pos;
    int Byte() { return pos < size ? data[pos++] : 0; }
    uint32_t Word() {
        uint32_t w = 0;
        for (int i = 0; i < 4; i++) w |= (uint32_t)Byte() << (8 * i);
        return w;
    }
};
