// The bytecode VM beside Lua 5.4 on the same three loops, timed in the same run: float
// arithmetic, calls with parameters, and field reads and writes on entities.
// Counters: vm_Mstmt_s (millions of our statements a second), vm_ns and lua_ns (per
// loop pass), x_lua (Lua's time over ours: 1 or more means our VM is as fast or faster).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include "core/common.h"
#include "core/host.h"
#include "core/sys.h"
#include "core/zone.h"
#include "server/progs.h"
#include "server/server.h"
#include "tests/support/progs_builder.h"

namespace {

// Loop passes per call: each call stays under the VM's statement limit.
constexpr int PASSES = 8000;

const char *const vm_source =
    "function arith(float n)\n"
    "    local float i\n    local float x\n    local float c\n"
    "    store 0, i\n    store 1, x\n"
    "loop:\n"
    "    mul_f x, 1.0001, x\n"
    "    add_f x, 0.5, x\n"
    "    sub_f x, 0.25, x\n"
    "    div x, 1.0002, x\n"
    "    add_f i, 1, i\n"
    "    lt i, n, c\n"
    "    if c, loop\n"
    "    return x\n"
    "end\n"
    "function add3(float a, float b, float c)\n"
    "    local float t\n"
    "    add_f a, b, t\n"
    "    add_f t, c, t\n"
    "    return t\n"
    "end\n"
    "function calls(float n)\n"
    "    local float i\n    local float s\n    local float c\n"
    "    store 0, i\n    store 0, s\n"
    "loop:\n"
    "    call add3 i, s, 1 -> s\n"
    "    add_f i, 1, i\n"
    "    lt i, n, c\n"
    "    if c, loop\n"
    "    return s\n"
    "end\n"
    "function fields(float n)\n"
    "    local float i\n    local float h\n    local float c\n    local entity e\n"
    "    store 0, i\n    store self, e\n"
    "loop:\n"
    "    load e.health, h\n"
    "    add_f h, 1, h\n"
    "    store h, e.health\n"
    "    load e.frags, h\n"
    "    add_f h, 2, h\n"
    "    store h, e.frags\n"
    "    add_f i, 1, i\n"
    "    lt i, n, c\n"
    "    if c, loop\n"
    "end\n";

const char *const lua_source =
    "function arith(n)\n"
    "  local x = 1.0\n"
    "  for i = 1, n do\n"
    "    x = x * 1.0001\n    x = x + 0.5\n    x = x - 0.25\n    x = x / 1.0002\n"
    "  end\n"
    "  return x\n"
    "end\n"
    "local function add3(a, b, c) return a + b + c end\n"
    "function calls(n)\n"
    "  local s = 0\n"
    "  for i = 1, n do s = add3(i, s, 1) end\n"
    "  return s\n"
    "end\n"
    "entity = {health = 0, frags = 0}\n"
    "function fields(n)\n"
    "  local e = entity\n"
    "  for i = 1, n do\n"
    "    e.health = e.health + 1\n"
    "    e.frags = e.frags + 2\n"
    "  end\n"
    "end\n";

lua_State *lua;

void Setup(void) {
    if (lua) return;
    static std::vector<byte> heap(32 << 20);
    static const char *args[] = {""};
    COM_SetupArgs(1, args);
    Memory_Init(heap.data(), (int)heap.size());
    ProgsBuilder b;
    Progs_AssembleInto(&b, vm_source, "bench.qasm");
    std::vector<uint8_t> bytes = b.Build();
    PR_BindProgs(bytes.data(), (int)bytes.size());
    server_static.maxclients = 1;
    ED_AllocTable();
    server.num_edicts = 2;
    pr_global->self = PR_EdictToValue(EDICT_NUM(1));

    lua = luaL_newstate();
    luaL_openlibs(lua);
    if (luaL_dostring(lua, lua_source) != LUA_OK) std::fprintf(stderr, "lua: %s\n", lua_tostring(lua, -1));
}

using clock_type = std::chrono::steady_clock;

double Seconds(clock_type::time_point a, clock_type::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

void RunVm(func_t f) {
    pr_globals[OFS_PARM0].f = (float)PASSES;
    PR_ExecuteProgram(f);
}

void RunLua(const char *name) {
    lua_getglobal(lua, name);
    lua_pushinteger(lua, PASSES);
    lua_call(lua, 1, 1);
    lua_pop(lua, 1);
}

// Statements one call runs, counted by the VM's own profile counters.
uint64_t StatementsOfACall(func_t f) {
    for (int i = 0; i < progs.num_functions; i++) progs.functions[i].profile = 0;
    RunVm(f);
    uint64_t total = 0;
    for (int i = 0; i < progs.num_functions; i++) total += progs.functions[i].profile;
    return total;
}

void Compare(benchmark::State &state, const char *name) {
    Setup();
    func_t f = ED_FunctionNumber(ED_FunctionByName(name));
    const double statements = (double)StatementsOfACall(f);
    double vm = 0, reference = 0;
    for (auto _ : state) {
        auto t0 = clock_type::now();
        RunVm(f);
        auto t1 = clock_type::now();
        RunLua(name);
        vm += Seconds(t0, t1);
        reference += Seconds(t1, clock_type::now());
    }
    double passes = (double)state.iterations() * PASSES;
    state.counters["vm_Mstmt_s"] = benchmark::Counter((double)state.iterations() * statements / vm / 1e6);
    state.counters["vm_ns"] = benchmark::Counter(vm * 1e9 / passes);
    state.counters["lua_ns"] = benchmark::Counter(reference * 1e9 / passes);
    state.counters["x_lua"] = benchmark::Counter(reference / vm);
}

void BM_FloatArithmetic(benchmark::State &state) { Compare(state, "arith"); }
void BM_CallsWithParameters(benchmark::State &state) { Compare(state, "calls"); }
void BM_FieldReadsAndWrites(benchmark::State &state) { Compare(state, "fields"); }
BENCHMARK(BM_FloatArithmetic);
BENCHMARK(BM_CallsWithParameters);
BENCHMARK(BM_FieldReadsAndWrites);

}  // namespace

BENCHMARK_MAIN();
