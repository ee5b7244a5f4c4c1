// Builtin calls from game code on the sample's start map, in calls per second: a trace,
// an entity search, a spawn and remove, an angle conversion and a monster step. Each
// reports "x_empty", its time over the time of calling an empty game function the same
// number of times in the same run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "core/host.h"
#include "core/mathlib.h"
#include "core/sys.h"
#include "server/progs.h"
#include "server/sv_phys.h"
#include "server/server.h"
#include "server/world.h"
#include "tests/support/kit_files.h"
#include "tests/support/server_fixture.h"

namespace {

const char *const bench_source = R"(
builtin traceline #16 (vector, vector, float, entity)
builtin find #18 (entity, field, string)
builtin spawn #14
builtin remove #15 (entity)
builtin vectoangles #51 (vector)
builtin walkmove #32 (float, float)
global entity world
global float yaw
global vector angles_out
function info_player_start()
end
function b_empty()
end
function b_traceline()
    call traceline '-384 0 40', '700 40 60', 0, world
end
function b_find()
    local entity e
    call find world, classname, "bench_walker" -> e
end
function b_spawn_remove()
    local entity e
    call spawn -> e
    call remove e
end
function b_vectoangles()
    call vectoangles '3 -4 5' -> angles_out
end
function b_walkmove()
    sub_f 180, yaw, yaw
    call walkmove yaw, 4
end
)";

ServerFixture *fixture;
func_t f_empty;

bool StartServer() {
    std::string map = Kit_ReadFile(Kit_SampleDir() + "/kv1/maps/start.bsp");
    if (map.empty()) {
        std::fprintf(stderr, "bench_builtins: build the sample first (build/sample/kv1/maps/start.bsp)\n");
        return false;
    }
    fixture = new ServerFixture;
    std::atexit([] { delete fixture; });   // removes the tree
    fixture->tree.Write("kv1/maps/start.bsp", map);
    fixture->WriteProgs(bench_source);

    // the start-up and spawn prints go nowhere; the benchmark's report comes after
    std::fflush(stdout);
    int saved = dup(1);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    fixture->Start({"1"});
    fixture->Spawn("start");
    std::fflush(stdout);
    dup2(saved, 1);
    close(null);
    close(saved);
    if (!server.active) return false;

    // the walker: on the first room's floor, stepping to and fro
    const vec3_t origin = {-256, 0, 24}, mins = {-16, -16, -24}, maxs = {16, 16, 40};
    edict_t *w = fixture->SpawnBox(MOVETYPE_STEP, SOLID_SLIDEBOX, origin, mins, maxs, "bench_walker");
    w->v->flags = FL_ONGROUND;
    w->v->yaw_speed = 360;
    pr_global->self = PR_EdictToValue(w);
    f_empty = ED_FunctionNumber(ED_FunctionByName("b_empty"));
    return true;
}

double SecondsOf(func_t f, int64_t count) {
    auto start = std::chrono::steady_clock::now();
    for (int64_t i = 0; i < count; i++) PR_ExecuteProgram(f);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_Builtin(benchmark::State &state, const char *function) {
    constexpr int BATCH = 64;   // calls per timed stretch
    func_t f = ED_FunctionNumber(ED_FunctionByName(function));
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        for (int i = 0; i < BATCH; i++) PR_ExecuteProgram(f);
    double used = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    int64_t calls = state.iterations() * BATCH;
    // the reference in the same run: an empty game function as often
    double empty = SecondsOf(f_empty, calls);
    state.counters["calls_per_second"] = benchmark::Counter((double)calls, benchmark::Counter::kIsRate);
    state.counters["x_empty"] = empty > 0 ? used / empty : 0;
}

}  // namespace

BENCHMARK_CAPTURE(BM_Builtin, empty, "b_empty");
BENCHMARK_CAPTURE(BM_Builtin, traceline, "b_traceline");
BENCHMARK_CAPTURE(BM_Builtin, find, "b_find");
BENCHMARK_CAPTURE(BM_Builtin, spawn_remove, "b_spawn_remove");
BENCHMARK_CAPTURE(BM_Builtin, vectoangles, "b_vectoangles");
BENCHMARK_CAPTURE(BM_Builtin, walkmove, "b_walkmove");

int main(int argc, char **argv) {
    if (!StartServer()) return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
