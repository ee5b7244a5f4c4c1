// Fuzz target: random classic builtin calls with random arguments, run from a small
// progs on a real map in an in-process dedicated server. Each input is a run of calls:
// a builtin number, an argument count, `self`, then the argument words, each chosen from
// valid entities, interesting floats, known strings or raw bits.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/cmd.h"
#include "core/host.h"
#include "core/sys.h"
#include "fuzz/fuzz_common.h"
#include "net/net.h"
#include "server/pr_cmds.h"
#include "server/progs.h"
#include "server/server.h"
#include "tests/support/bsp_writer.h"
#include "tests/support/mdl_writer.h"
#include "tests/support/progs_builder.h"
#include "tests/support/server_fixture.h"

namespace {

constexpr int MAX_CALLS = 48;
ServerFixture *fixture;
std::vector<func_t> call_functions;   // [builtin * 9 + argc]

// The progs: for every builtin n and argument count a, a function that calls n with a
// arguments left in the parameter slots; a worldspawn that precaches a few things.
std::vector<uint8_t> BuildProgs() {
    ProgsBuilder b;
    for (int n = 1; n < PR_CLASSIC_BUILTINS; n++) b.Builtin("b" + std::to_string(n), n);
    for (int n = 1; n < PR_CLASSIC_BUILTINS; n++)
        for (int a = 0; a <= 8; a++) {
            ProgsFunction &f = b.Function("c" + std::to_string(n) + "_" + std::to_string(a));
            f.Emit(OP_CALL0 + a, b.FunctionRef("b" + std::to_string(n)));
            f.Done();
        }
    ProgsFunction &w = b.Function("worldspawn");
    for (const char *m : {"progs/player.mdl", "progs/flame.mdl"}) w.Call("b20", {b.StringConst(m)});
    w.Call("b19", {b.StringConst("a.wav")});
    w.Done();
    b.DefaultEngineFunctions();
    return b.Build();
}

void StartServer() {
    fixture = new ServerFixture;
    std::atexit([] { delete fixture; });   // removes the tree
    fixture->WriteMap("fuzz", BspW_DoorMap());
    fixture->WriteModel("kv1/progs/flame.mdl", Mdl_Triangle());
    fixture->tree.Write("kv1/progs.dat", BuildProgs());
    fixture->Start({"4"});
}

void Spawn() {
    fixture->Spawn("fuzz");
    if (!server.active) std::abort();
    // the same progs file each time: its function numbers are looked up once
    if (call_functions.empty()) {
        call_functions.assign(PR_CLASSIC_BUILTINS * 9, 0);
        for (int n = 1; n < PR_CLASSIC_BUILTINS; n++)
            for (int a = 0; a <= 8; a++)
                call_functions[n * 9 + a] = ED_FunctionNumber(
                    ED_FunctionByName(("c" + std::to_string(n) + "_" + std::to_string(a)).c_str()));
    }
    // one connected slot, so the one-client destinations have a target
    fixture->Connect(0);
}

int32_t FloatBits(float f) {
    int32_t i;
    std::memcpy(&i, &f, 4);
    return i;
}

int32_t ArgumentWord(fuzz_reader_t &r) {
    static const float floats[] = {0, 1, -1, 0.5f, 2, 3, 7, 8, 9, 63, 64, 255, 256, 1000, -1e9f, 1e30f,
                                   NAN, INFINITY, -0.0f, 3.5f, 0.1f};
    static const char *const strings[] = {"", "progs/player.mdl", "progs/flame.mdl", "a.wav", "classname",
                                          "start", "x;quit", "sv_gravity", " bad", "\x01"};
    int selector = r.Byte();
    switch (selector & 3) {
    case 0: {
        int n = (selector >> 2) % (server.num_edicts + 2);
        return n * pr_edict_size;
    }
    case 1:
        return FloatBits(floats[(selector >> 2) % (sizeof(floats) / sizeof(floats[0]))]);
    case 2:
        return PR_SetEngineString(strings[(selector >> 2) % (sizeof(strings) / sizeof(strings[0]))]);
    default:
        return (int32_t)r.Word();
    }
}

void ClearMessages() {
    SZ_Empty(&server.datagram);
    SZ_Empty(&server.reliable_datagram);
    for (int i = 0; i < server_static.maxclients; i++) SZ_Empty(&server_static.clients[i].reliable_message);
    server_static.clients[0].reliable_message.overflowed = 0;
    SZ_Empty(&cbuf_text);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    Fuzz_MaybeWriteSeeds([](const std::string &dir) {
        auto put = [&](const char *name, const std::string &bytes) { Fuzz_WriteSeed(dir, name, bytes); };
        // spawn, setmodel(it, "progs/flame.mdl"), traceline, walkmove, vectoangles, find
        put("spawn_setmodel", Fuzz_Bytes({14, 0, 0, 3, 2, 0x00 | (5 << 2), 2 | (2 << 2)}));
        put("traceline", Fuzz_Bytes({16, 4, 0, 1 | (0 << 2), 1 | (1 << 2), 1 | (9 << 2), 1, 1, 1 | (11 << 2), 1, 0, 0}));
        put("walkmove", Fuzz_Bytes({32, 2, 5 << 2, 1 | (8 << 2), 1 | (6 << 2)}));
        put("vectoangles", Fuzz_Bytes({51, 1, 0, 1 | (3 << 2), 1 | (1 << 2), 1 | (2 << 2)}));
        put("find", Fuzz_Bytes({18, 3, 0, 0, 3, 28, 0, 0, 0, 2 | (4 << 2)}));
        put("writes", Fuzz_Bytes({52, 2, 0, 1 | (1 << 2), 1 | (11 << 2), 58, 2, 0, 1 | (2 << 2), 2 | (6 << 2)}));
        put("sound", Fuzz_Bytes({8, 5, 0, 0, 1 | (8 << 2), 2 | (3 << 2), 1 | (1 << 2), 1 | (1 << 2)}));
    });
    std::freopen("/dev/null", "w", stdout);   // the dedicated console's prints
    StartServer();
    Spawn();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz_reader_t r{data, size, 0};
    for (int call = 0; call < MAX_CALLS && r.pos < r.size; call++) {
        int builtin = 1 + r.Byte() % (PR_CLASSIC_BUILTINS - 1);
        int argc = r.Byte() % 9;
        int32_t self = ArgumentWord(r);
        int32_t words[24] = {};
        for (int i = 0; i < argc * 3; i++) words[i] = ArgumentWord(r);
        try {
            ClearMessages();
            for (int i = 0; i < 24; i++) pr_globals[OFS_PARM0 + i].i = words[i];
            pr_globals[28].i = self;
            PR_ExecuteProgram(call_functions[builtin * 9 + argc]);
        } catch (const fixture_fatal_t &) {
            // a program error ends the level (fatal here, as on any dedicated server)
            try {
                Spawn();
            } catch (const fixture_fatal_t &) {
                std::abort();
            }
        }
    }
    return 0;
}
