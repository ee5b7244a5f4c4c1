// Box traces against the world of a one-room map beside the same traces in a map of 1024
// rooms ("x_one_room" is the cost ratio), and a map's load beside reading its file.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/files.h"
#include "core/host.h"
#include "core/sizebuf.h"
#include "core/zone.h"
#include "render/model.h"
#include "render/render.h"
#include "server/progs.h"
#include "server/server.h"
#include "server/world.h"
#include "tests/support/bsp_writer.h"
#include "tests/support/gametree.h"
#include "tests/support/inproc.h"

namespace {

// Setup builds one fixture per process: both maps written to a game tree and loaded, and a list of
// pseudo-random moves for each. No game code runs; the server gets a lone world entity, and
// UseWorld must point it at a map before RunTraces is called. BM_TraceWorld switches between the
// two maps in each iteration, while BM_MapLoad loads the large one again and again above a hunk
// mark taken at the end of loading. Both call Setup first, and whichever runs first pays for it
// outside its timed loop.
constexpr int GRID = 32;      // rooms per side of the large map
constexpr int SEGMENTS = 1024;
// One pair of clock readings covers 256 traces, so the cost of reading the clock hardly shows.
// Four batches go through a list of 1024 moves.
constexpr int BATCH = 256;    // traces per timed stretch

struct segment_t {
    vec3_t start, end;
};

// Holds what the server points at while traces run, the world entity and its variables among them,
// so it has to outlive every benchmark.
struct fixture_t {
    GameTree tree;
    model_t *small = nullptr, *large = nullptr;
    std::vector<segment_t> small_moves, large_moves;
    std::string large_path;
    edict_t world_edict{};
    entvars_t world_vars{};
    int mark = 0;
};

fixture_t *fixture;

// A fixed seed, so each run of the program traces the same moves.
uint32_t next_random = 12345;
// A linear congruential step, wrapping modulo 2^32. The top 24 bits fit a float exactly, so the
// result runs from 0 to 1 - 2^-24 and never reaches 1; MakeMoves relies on that to keep its room
// index below rooms_per_side.
float Random01(void) {
    next_random = next_random * 1664525u + 1013904223u;
    return (float)(next_random >> 8) / (float)(1u << 24);
}

// Moves of a player box from a point of a 256 x 256 room toward any side, some into walls.
void MakeMoves(std::vector<segment_t> *out, const float *room_origin, int rooms_per_side) {
    for (int i = 0; i < SEGMENTS; i++) {
        segment_t s;
        // Rooms repeat every 288 units. With 32 rooms a side the index is 0 to 31, so the last
        // room starts at 31 * 288 = 8928.
        float ox = room_origin[0] + 288.0f * (float)(int)(Random01() * rooms_per_side);
        float oy = room_origin[1] + 288.0f * (float)(int)(Random01() * rooms_per_side);
        // Starts lie 20 to 236 units into the room, so a box reaching 16 units each way stays at
        // least 4 units clear of the room's sides.
        s.start[0] = ox + 20 + 216 * Random01();
        s.start[1] = oy + 20 + 216 * Random01();
        s.start[2] = 30 + 60 * Random01();
        // Each axis moves by up to 200 units either way.
        for (int j = 0; j < 3; j++) s.end[j] = s.start[j] + (Random01() - 0.5f) * 400;
        out->push_back(s);
    }
}

void Setup(void) {
    if (fixture) return;
    fixture = new fixture_t;
    // Deleting at exit runs the destructor of the game tree, which a plain leaked pointer would
    // skip.
    std::atexit([] { delete fixture; });
    fixture_t &f = *fixture;
    sys_dedicated = 1;
    // The maps must be on disk before the loads below look for them by name.
    f.tree.Write("kv1/maps/one.bsp", BspW_Write(BspW_GridMap(1), 29));
    f.tree.Write("kv1/maps/grid.bsp", BspW_Write(BspW_GridMap(GRID), 29));
    f.large_path = f.tree.Path("kv1/maps/grid.bsp");
    Test_StartFiles(f.tree, {}, 256 << 20);
    Mod_Setup();
    R_MakeNoTexture();
    f.small = Mod_LoadByName("maps/one.bsp", true);
    f.large = Mod_LoadByName("maps/grid.bsp", true);
    // Taken after both loads, so freeing back to this mark keeps what they allocated and drops
    // only later reloads.
    f.mark = Hunk_LowUsed();

    // the server's world entity, without game code
    f.world_edict.v = &f.world_vars;
    // Index 1 is the slot of server.models that UseWorld fills, which is how the entity finds the
    // current map.
    f.world_vars.model_index = 1;
    f.world_vars.solid = SOLID_BSP;
    f.world_vars.movetype = MOVETYPE_PUSH;
    server.edicts = &f.world_edict;
    server.max_edicts = 1;
    const float origin[2] = {0, 0};
    MakeMoves(&f.small_moves, origin, 1);
    MakeMoves(&f.large_moves, origin, GRID);
}

void UseWorld(model_t *world) {
    server.world_model = world;
    server.models[1] = world;
    // The reset comes last, once the server already refers to the new map.
    SV_ResetWorld();
}

using clock_type = std::chrono::steady_clock;
double Seconds(clock_type::time_point a, clock_type::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// The cursor belongs to the caller, so the next batch goes on where this one stopped and wraps at
// the end of the list. The fractions are summed and returned to give the traces a result that is
// used.
float RunTraces(const std::vector<segment_t> &moves, size_t *next) {
    static vec3_t mins = {-16, -16, -24}, maxs = {16, 16, 32};
    float sum = 0;
    for (int k = 0; k < BATCH; k++) {
        const segment_t &s = moves[*next];
        sum += SV_TraceMove(s.start, mins, maxs, s.end, MOVE_NORMAL, nullptr).fraction;
        *next = (*next + 1) % moves.size();
    }
    return sum;
}

void BM_TraceWorld(benchmark::State &state) {
    Setup();
    fixture_t &f = *fixture;
    size_t small_next = 0, large_next = 0;
    double small = 0, large = 0;
    float sum = 0;
    for (auto _ : state) {
        // Switching worlds stays outside the timed stretches. Timing both maps in each iteration
        // lets a slow spell of the machine fall on both.
        UseWorld(f.small);
        auto t0 = clock_type::now();
        sum += RunTraces(f.small_moves, &small_next);
        auto t1 = clock_type::now();
        UseWorld(f.large);
        auto t2 = clock_type::now();
        sum += RunTraces(f.large_moves, &large_next);
        auto t3 = clock_type::now();
        small += Seconds(t0, t1);
        large += Seconds(t2, t3);
    }
    benchmark::DoNotOptimize(sum);
    // Traces per map, not for both: 10 iterations make 2560, and 1 ms spent on them would be about
    // 391 ns each.
    double traces = (double)state.iterations() * BATCH;
    state.counters["one_room_ns"] = benchmark::Counter(small * 1e9 / traces);
    state.counters["rooms_1024_ns"] = benchmark::Counter(large * 1e9 / traces);
    state.counters["traces_per_s"] = benchmark::Counter(traces / large);
    state.counters["x_one_room"] = benchmark::Counter(large / small);
}
BENCHMARK(BM_TraceWorld);

// The whole load of the 1024-room map through the file system, beside reading its file.
void BM_MapLoad(benchmark::State &state) {
    Setup();
    fixture_t &f = *fixture;
    std::vector<byte> buffer(4 << 20);
    double load = 0, read = 0;
    for (auto _ : state) {
        // Without the mark a model that is already loaded could simply be handed back, and the
        // load would time nothing.
        Mod_MarkAllForReload();
        // Gives back the memory of the previous pass, so the hunk does not grow with the number of
        // iterations.
        Hunk_FreeToLowMark(f.mark);
        auto t0 = clock_type::now();
        model_t *m = Mod_LoadByName("maps/grid.bsp", true);
        auto t1 = clock_type::now();
        FILE *file = fopen(f.large_path.c_str(), "rb");
        size_t got = fread(buffer.data(), 1, buffer.size(), file);
        fclose(file);
        auto t2 = clock_type::now();
        benchmark::DoNotOptimize(m);
        benchmark::DoNotOptimize(got);
        load += Seconds(t0, t1);
        read += Seconds(t1, t2);
    }
    // Leaves the fixture with the model as last loaded, for any benchmark that uses it afterwards.
    f.large = Mod_LoadByName("maps/grid.bsp", true);
    state.counters["load_ms"] = benchmark::Counter(load * 1e3 / (double)state.iterations());
    state.counters["read_ms"] = benchmark::Counter(read * 1e3 / (double)state.iterations());
    state.counters["x_read"] = benchmark::Counter(load / read);
}
BENCHMARK(BM_MapLoad)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
