// The bytecode VM beside Lua 5.4 on the same three loops, timed in the same run: float
// arithmetic, calls with parameters, and field reads and writes on entities.
// Time is ours per call of a loop function. Counters: vm_Mstmt_s and lua_Minstr_s (millions
// of statements, of Lua instructions, run a second), vm_stmts and lua_instrs (per pass of
// a loop), vm_ns and lua_ns (time per pass), time_vs_lua (our time over Lua's: below 1
// means ours is faster).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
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

// The same loops in both languages, on floats as the progs have only those; each call
// leaves a result that is checked once, so neither side can skip its work.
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
    "    store 1, i\n    store 0, s\n"
    "loop:\n"
    "    call add3 i, s, 1 -> s\n"
    "    add_f i, 1, i\n"
    "    le i, n, c\n"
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
    "    return h\n"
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
    "  local s = 0.0\n"
    "  for i = 1, n do s = add3(i, s, 1) end\n"
    "  return s\n"
    "end\n"
    "entity = {health = 0.0, frags = 0.0}\n"
    "function fields(n)\n"
    "  local e = entity\n"
    "  for i = 1, n do\n"
    "    e.health = e.health + 1\n"
    "    e.frags = e.frags + 2\n"
    "  end\n"
    "  return e.frags\n"
    "end\n";

lua_State *lua;
long long lua_instructions;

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

float RunVm(func_t f) {
    pr_globals[OFS_PARM0].f = (float)PASSES;
    PR_ExecuteProgram(f);
    return pr_globals[OFS_RETURN].f;
}

double RunLua(const char *name) {
    lua_getglobal(lua, name);
    lua_pushinteger(lua, PASSES);
    lua_call(lua, 1, 1);
    double result = lua_tonumber(lua, -1);
    lua_pop(lua, 1);
    return result;
}

// Statements one call runs, counted by the VM's own profile counters, and Lua's
// instructions, counted by a hook called after every one.
uint64_t StatementsOfACall(func_t f) {
    for (int i = 0; i < progs.num_functions; i++) progs.functions[i].profile = 0;
    RunVm(f);
    uint64_t total = 0;
    for (int i = 0; i < progs.num_functions; i++) total += progs.functions[i].profile;
    return total;
}

long long LuaInstructionsOfACall(const char *name) {
    lua_instructions = 0;
    lua_sethook(lua, [](lua_State *, lua_Debug *) { lua_instructions++; }, LUA_MASKCOUNT, 1);
    RunLua(name);
    lua_sethook(lua, nullptr, 0, 0);
    return lua_instructions;
}

// Both results of a first call against what the loop computes (the VM in single
// precision, Lua in double).
bool ResultsAgree(float vm, double lua, double expected) {
    return std::fabs(vm - expected) <= 1e-3 * std::fabs(expected) &&
           std::fabs(lua - expected) <= 1e-9 * std::fabs(expected);
}

void Compare(benchmark::State &state, const char *name, double expected) {
    Setup();
    func_t f = ED_FunctionNumber(ED_FunctionByName(name));
    EDICT_NUM(1)->v->frags = 0;
    lua_getglobal(lua, "entity");
    lua_pushnumber(lua, 0);
    lua_setfield(lua, -2, "frags");
    lua_pop(lua, 1);
    if (!ResultsAgree(RunVm(f), RunLua(name), expected)) {
        state.SkipWithError("the two loops do not compute the same result");
        return;
    }
    const double statements = (double)StatementsOfACall(f);
    const double instructions = (double)LuaInstructionsOfACall(name);
    double vm = 0, reference = 0;
    for (auto _ : state) {
        auto t0 = clock_type::now();
        benchmark::DoNotOptimize(RunVm(f));
        auto t1 = clock_type::now();
        benchmark::DoNotOptimize(RunLua(name));
        auto t2 = clock_type::now();
        vm += Seconds(t0, t1);
        reference += Seconds(t1, t2);
        state.SetIterationTime(Seconds(t0, t1));
    }
    const double calls = (double)state.iterations(), passes = calls * PASSES;
    state.counters["vm_Mstmt_s"] = benchmark::Counter(calls * statements / vm / 1e6);
    state.counters["lua_Minstr_s"] = benchmark::Counter(calls * instructions / reference / 1e6);
    state.counters["vm_stmts"] = benchmark::Counter(statements / PASSES);
    state.counters["lua_instrs"] = benchmark::Counter(instructions / PASSES);
    state.counters["vm_ns"] = benchmark::Counter(vm * 1e9 / passes);
    state.counters["lua_ns"] = benchmark::Counter(reference * 1e9 / passes);
    state.counters["time_vs_lua"] = benchmark::Counter(vm / reference);
}

double ArithResult(void) {
    double x = 1;
    for (int i = 0; i < PASSES; i++) x = (x * 1.0001 + 0.5 - 0.25) / 1.0002;
    return x;
}

void BM_FloatArithmetic(benchmark::State &state) { Compare(state, "arith", ArithResult()); }
// s = the sum of i + 1 for i from 1 to PASSES
void BM_CallsWithParameters(benchmark::State &state) {
    Compare(state, "calls", (double)PASSES * (PASSES + 1) / 2 + PASSES);
}
// frags gains 2 a pass, from 0
void BM_FieldReadsAndWrites(benchmark::State &state) { Compare(state, "fields", 2.0 * PASSES); }
BENCHMARK(BM_FloatArithmetic)->UseManualTime();
BENCHMARK(BM_CallsWithParameters)->UseManualTime();
BENCHMARK(BM_FieldReadsAndWrites)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
