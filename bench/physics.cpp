// Server frames per second on a kit map with 64 tossed, 16 stepping and 16 pushed
// entities, and the share of a 72 Hz frame budget one frame takes, beside the same frame
// with physics skipped, timed in the same run ("x_no_physics" is the ratio).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "core/host.h"
#include "server/progs.h"
#include "server/server.h"
#include "tests/support/bsp_writer.h"
#include "tests/support/server_fixture.h"

namespace {

constexpr int TOSSED = 64, STEPPING = 16, PUSHED = 16;
constexpr double BUDGET_SECONDS = 1.0 / 72;
constexpr float FRAME_SECONDS = 1.0f / 72;

// Grenades thrown up again whenever they rest, walkers heading for a goal that changes
// sides, and lifts turning round every second (after the fixture's base).
const char *const bench_progs = R"(
builtin setorigin #2 (entity, vector)
builtin setmodel #3 (entity, string)
builtin setsize #4 (entity, vector, vector)
builtin random #7
builtin precache_sound #19 (string)
builtin precache_model #20 (string)
builtin movetogoal #67 (float)

global entity goal_spot
field entity enemy @ 75

function worldspawn()
    call precache_model "progs/player.mdl"
    call precache_sound "demon/dland2.wav"
    call precache_sound "misc/h2ohit1.wav"
end

; The walkers' goal moves across the room every 5 s, so they never stop walking.
function goal()
    local float f
    store self, goal_spot
    store goal_flip, self.think
    add_f time, 5, f
    store f, self.next_think
end

function goal_flip()
    local vector o
    local float f
    load self.origin, o
    mul_vf o, -1, o
    call setorigin self, o
    add_f time, 5, f
    store f, self.next_think
end

function grenade()
    local float f
    local vector o
    store 6, self.movetype
    store 2, self.solid
    store "grenade", self.classname
    call setsize self, '-4 -4 -4', '4 4 4'
    load self.origin, o
    call setorigin self, o
    store grenade_think, self.think
    call random -> f
    add_f time, f, f
    store f, self.next_think
end

function grenade_think()
    local float f
    local float r
    local vector v
    load self.flags, f
    bitand f, 512, r
    ifnot r, later
    sub_f f, 512, f
    store f, self.flags
    call random -> r
    mul_f r, 200, r
    sub_f r, 100, r
    mul_fv r, '1 0 0', v
    add_v v, '0 0 350', v
    store v, self.velocity
    store '0 90 0', self.angular_velocity
later:
    add_f time, 0.2, f
    store f, self.next_think
end

function walker()
    local float f
    local vector o
    store 4, self.movetype
    store 3, self.solid
    store "walker", self.classname
    call setsize self, '-16 -16 -24', '16 16 40'
    load self.origin, o
    call setorigin self, o
    store 32, self.flags
    store 20, self.yaw_speed
    store walker_think, self.think
    add_f time, 0.3, f
    store f, self.next_think
end

function walker_think()
    local float f
    store goal_spot, self.goal_entity
    call movetogoal 8
    add_f time, 0.1, f
    store f, self.next_think
end

function func_door()
    local float f
    local string m
    store 7, self.movetype
    store 4, self.solid
    load self.model, m
    call setmodel self, m
    store '0 0 60', self.velocity
    store lift_turn, self.think
    load self.local_time, f
    add_f f, 1, f
    store f, self.next_think
end

function lift_turn()
    local vector v
    local float t
    load self.velocity, v
    mul_vf v, -1, v
    store v, self.velocity
    load self.local_time, t
    add_f t, 1, t
    store t, self.next_think
end
)";

// One big room: 16 lifts in a grid, a grenade above each of 64 spots, 16 walkers down the
// two sides and their goal on one of them.
bspw_map_t BenchMap() {
    bspw_map_t map;
    BspW_AddBox(&map, {-1024, -1024, 0}, {1024, 1024, 512}, BSPW_EMPTY);
    std::string ents = "{\n\"classname\" \"worldspawn\"\n}\n{\n\"classname\" \"goal\"\n\"origin\" \"800 0 0\"\n}\n";
    for (int i = 0; i < PUSHED; i++) {
        float x = -600 + 400.0f * (i % 4), y = -600 + 400.0f * (i / 4);
        int n = BspW_AddSubmodel(&map);
        BspW_AddBox(&map, {x - 48, y - 48, 0}, {x + 48, y + 48, 16}, BSPW_SOLID, "lift");
        ents += "{\n\"classname\" \"func_door\"\n\"model\" \"*" + std::to_string(n) + "\"\n}\n";
    }
    for (int i = 0; i < TOSSED; i++) {
        float x = -700 + 200.0f * (i % 8), y = -700 + 200.0f * (i / 8);
        ents += "{\n\"classname\" \"grenade\"\n\"origin\" \"" + std::to_string(x) + " " + std::to_string(y) +
                " 200\"\n}\n";
    }
    for (int i = 0; i < STEPPING; i++) {
        float x = (i % 2 ? 900.0f : -900.0f), y = -750 + 100.0f * i;
        ents += "{\n\"classname\" \"walker\"\n\"origin\" \"" + std::to_string(x) + " " + std::to_string(y) +
                " 40\"\n}\n";
    }
    map.entities = ents;
    return map;
}

ServerFixture *fixture;

void StartServer() {
    if (fixture) return;
    fixture = new ServerFixture;
    std::atexit([] { delete fixture; });   // removes the tree
    fixture->WriteMap("bench", BenchMap());
    fixture->WriteProgs(bench_progs);
    fixture->Start({"1"});   // one slot: no players, the map alone
    fixture->Spawn("bench");
    COM_SeedRandom(7);
    host_frame_seconds = FRAME_SECONDS;
    for (int i = 0; i < 200; i++) Host_RunServerFrame();   // let everything get going
}

using clock_type = std::chrono::steady_clock;

double TimedFrame(bool physics) {
    server.paused = !physics;   // a paused server skips exactly the physics of its frame
    auto t0 = clock_type::now();
    Host_RunServerFrame();
    double s = std::chrono::duration<double>(clock_type::now() - t0).count();
    server.paused = 0;
    return s;
}

void BM_ServerFrame(benchmark::State &state) {
    StartServer();
    double with = 0, without = 0;
    for (auto _ : state) {
        with += TimedFrame(true);
        without += TimedFrame(false);
    }
    double n = (double)state.iterations();
    state.counters["frames_per_second"] = benchmark::Counter(n / with);
    state.counters["budget_share_72hz"] = benchmark::Counter(with / n / BUDGET_SECONDS);
    state.counters["no_physics_frames_per_second"] = benchmark::Counter(n / without);
    state.counters["no_physics_budget_share_72hz"] = benchmark::Counter(without / n / BUDGET_SECONDS);
    state.counters["x_no_physics"] = benchmark::Counter(with / without);
    state.counters["edicts"] = server.num_edicts;
}
BENCHMARK(BM_ServerFrame)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
