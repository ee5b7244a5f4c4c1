// COM_FindFile over four 2048-entry packs and a loose directory, beside a plain hash-map
// lookup of the same names timed in the same run ("x_hashmap" is the ratio).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/files.h"
#include "core/host.h"
#include "core/sizebuf.h"
#include "core/zone.h"
#include "tests/support/gametree.h"
#include "tests/support/inproc.h"
#include "tests/support/pak_writer.h"

namespace {

constexpr int PACKS = 4;
constexpr int PACK_ENTRIES = 2048;
constexpr int LOOSE_FILES = 256;
constexpr int BATCH = 256;   // lookups per timed stretch

struct location_t {
    std::string path;   // the pack or the loose file
    long offset;
};

struct fixture_t {
    GameTree tree;
    std::vector<std::string> names;        // every kind, interleaved
    std::vector<std::string> pack_names;   // only names held by packs
    std::unordered_map<std::string, location_t> map;
};

fixture_t *fixture;

void Setup(void) {
    if (fixture) return;
    fixture = new fixture_t;
    std::atexit([] { delete fixture; });   // removes the tree
    fixture_t &f = *fixture;
    for (int p = 0; p < PACKS; p++) {
        std::vector<KitFile> files;
        for (int i = 0; i < PACK_ENTRIES; i++)
            files.push_back({"sound/pack" + std::to_string(p) + "/s" + std::to_string(i) + ".wav", "x"});
        std::string pak = f.tree.Path("kv1/pak" + std::to_string(p) + ".pak");
        Kit_WritePak(pak, files);
        for (int i = 0; i < PACK_ENTRIES; i++)   // entry i's data is byte 12 + i
            f.map[files[i].name] = {pak, 12L + i};
        for (int i = 0; i < PACK_ENTRIES; i += 8) f.pack_names.push_back(files[i].name);
    }
    for (int i = 0; i < LOOSE_FILES; i++) {
        std::string name = "maps/loose" + std::to_string(i) + ".bsp";
        f.tree.Write("kv1/" + name, "y");
        f.map[name] = {f.tree.Path("kv1/" + name), 0};
    }
    // interleave: one name of each pack (the first pack is searched last), then a loose file
    for (int i = 0; i < 512; i++) {
        for (int p = 0; p < PACKS; p++)
            f.names.push_back("sound/pack" + std::to_string(p) + "/s" + std::to_string((i * 37) % PACK_ENTRIES) + ".wav");
        f.names.push_back("maps/loose" + std::to_string(i % LOOSE_FILES) + ".bsp");
    }
    Test_StartFiles(f.tree, {}, 32 << 20);
}

using clock_type = std::chrono::steady_clock;

double Seconds(clock_type::time_point a, clock_type::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

void Report(benchmark::State &state, double engine, double reference) {
    double lookups = (double)state.iterations() * BATCH;
    state.counters["engine_ns"] = benchmark::Counter(engine * 1e9 / lookups);
    state.counters["hashmap_ns"] = benchmark::Counter(reference * 1e9 / lookups);
    state.counters["x_hashmap"] = benchmark::Counter(engine / reference);
}

// One timed stretch: BATCH of the engine's lookups of names from `next` on, then the
// reference's of the same names; each adds its time.
template <typename Engine, typename Reference>
void TimeBatch(const std::vector<std::string> &names, size_t *next, double *engine, double *reference,
               Engine engine_lookup, Reference reference_lookup) {
    size_t start = *next;
    auto t0 = clock_type::now();
    for (int k = 0; k < BATCH; k++) {
        engine_lookup(names[*next]);
        *next = (*next + 1) % names.size();
    }
    auto t1 = clock_type::now();
    *next = start;
    for (int k = 0; k < BATCH; k++) {
        reference_lookup(names[*next]);
        *next = (*next + 1) % names.size();
    }
    *engine += Seconds(t0, t1);
    *reference += Seconds(t1, clock_type::now());
}

// The whole lookup with its stream: the reference finds the same file in a hash map and
// opens it at the same place, the work any lookup handing out a stream must do.
void BM_FindFileStream(benchmark::State &state) {
    Setup();
    const fixture_t &f = *fixture;
    size_t next = 0;
    double engine = 0, reference = 0;
    for (auto _ : state) {
        TimeBatch(
            f.names, &next, &engine, &reference,
            [&](const std::string &name) {
                FILE *file;
                int length = COM_FindFile(name.c_str(), nullptr, &file);
                if (length < 0) state.SkipWithError("a name was not found");
                else fclose(file);
            },
            [&](const std::string &name) {
                auto found = f.map.find(name);
                FILE *file = fopen(found->second.path.c_str(), "rb");
                fseek(file, found->second.offset, SEEK_SET);
                fclose(file);
            });
    }
    Report(state, engine, reference);
}
BENCHMARK(BM_FindFileStream);

// The search alone, over names the packs hold, against the hash map's find.
void BM_PackSearch(benchmark::State &state) {
    Setup();
    const fixture_t &f = *fixture;
    size_t next = 0;
    double engine = 0, reference = 0;
    for (auto _ : state) {
        int found = 0;
        TimeBatch(
            f.pack_names, &next, &engine, &reference,
            [&](const std::string &name) { found += COM_FileIsPresent(name.c_str()); },
            [&](const std::string &name) { found += f.map.find(name) != f.map.end(); });
        if (found != 2 * BATCH) state.SkipWithError("a name was not found");
    }
    Report(state, engine, reference);
}
BENCHMARK(BM_PackSearch);

}  // namespace

BENCHMARK_MAIN();
