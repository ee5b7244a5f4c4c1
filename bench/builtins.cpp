// Builtin calls from game code on the sample's start map, in calls per second: a trace,
// an entity search, a spawn and remove, an angle conversion and a monster step. Each
// reports "x_empty", its time over the time of calling an empty game function the same
// number of times in the same run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "core/host.h"
#include "core/mathlib.h"
#include "core/sys.h"
#include "server/progs.h"
#include "server/server.h"
#include "server/world.h"
#include "tests/support/bsp_writer.h"
#include "tests/support/mdl_writer.h"
#include "tests/support/progs_builder.h"
#include "tests/support/wad_writer.h"

namespace {

const char *const bench_source = R"(
builtin traceline #16 (vector, vector, float, entity)
builtin find #18 (entity, field, string)
builtin spawn #14
builtin remove #15 (entity)
builtin vectoangles #51 (vector)
builtin walkmove #32 (float, float)
builtin precache_model #20 (string)
global entity world
global float yaw
global vector angles_out
function Nothing()
end
function worldspawn()
    call precache_model "progs/player.mdl"
end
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
set start_frame_func Nothing
set player_pre_think_func Nothing
set player_post_think_func Nothing
set client_kill_func Nothing
set client_connect_func Nothing
set put_client_in_server_func Nothing
set client_disconnect_func Nothing
set set_new_parms_func Nothing
set set_change_parms_func Nothing
)";

std::string base_dir;
std::vector<const char *> arg_pointers;
func_t f_empty;

std::string ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void Write(const std::string &relative, const std::string &bytes) {
    BspW_WriteFile(base_dir + "/kv1/" + relative, std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

bool StartServer() {
    std::string map = ReadFile(std::string(MORVASEN_BUILD_DIR) + "/sample/kv1/maps/start.bsp");
    if (map.empty()) {
        std::fprintf(stderr, "bench_builtins: build the sample first (build/sample/kv1/maps/start.bsp)\n");
        return false;
    }
    char pattern[] = "/tmp/mv_bench_builtins_XXXXXX";
    base_dir = mkdtemp(pattern);
    Write("gfx.wad", Kit_GfxWadBytes());
    Write("maps/start.bsp", map);
    std::vector<uint8_t> mdl = Mdl_Write(Mdl_Triangle());
    Write("progs/player.mdl", std::string(mdl.begin(), mdl.end()));
    std::vector<uint8_t> progs = Progs_Assemble(bench_source, "bench.qasm");
    Write("progs.dat", std::string(progs.begin(), progs.end()));

    static std::vector<std::string> args = {"", "-dedicated", "1", "-nolan", "-basedir", base_dir};
    for (const std::string &a : args) arg_pointers.push_back(a.c_str());
    COM_SetupArgs((int)arg_pointers.size(), arg_pointers.data());
    sys_dedicated = 1;
    static std::vector<byte> heap(64 << 20);
    hostparms_t parms{};
    parms.basedir = base_dir.c_str();
    parms.argc = arg_count;
    parms.argv = arg_list;
    parms.membase = heap.data();
    parms.memsize = (int)heap.size();
    // the start-up and spawn prints go nowhere; the benchmark's report comes after
    std::fflush(stdout);
    int saved = dup(1);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    Host_Init(&parms);
    SpawnServer("start");
    std::fflush(stdout);
    dup2(saved, 1);
    close(null);
    close(saved);
    if (!server.active) return false;

    // the walker: on the first room's floor, stepping to and fro
    edict_t *w = ED_Alloc();
    w->v->classname = PR_SetEngineString("bench_walker");
    w->v->solid = 3;
    w->v->movetype = 4;
    w->v->flags = FL_ONGROUND;
    w->v->yaw_speed = 360;
    Vec_Set(w->v->mins, -16, -16, -24);
    Vec_Set(w->v->maxs, 16, 16, 40);
    Vec_Set(w->v->origin, -256, 0, 24);
    SV_LinkEntity(w, false);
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
    std::string cmd = "rm -rf '" + base_dir + "'";
    return std::system(cmd.c_str()) ? 1 : 0;
}
