// A started engine for the VM's in-process tests: memory, the file system over a
// temporary game tree, commands, cvars and console prints (read back from the
// "-condebug" log), the server's records for one map, and a small builtin table.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/host.h"
#include "core/sys.h"
#include "core/zone.h"
#include "server/progs.h"
#include "server/server.h"
#include "tests/support/gametree.h"
#include "tests/support/inproc.h"
#include "tests/support/progs_builder.h"

namespace vmtest {

// The builtins the tests' progs call, by the numbers of the engine's table.
inline void PrecacheModel(void) {   // #20: adds the name to the model list
    const char *name = PR_ParmString(0);
    for (int i = 1; i < MAX_MODELS; i++) {
        if (!server.model_names[i]) {
            server.model_names[i] = name;
            return;
        }
        if (!strcmp(server.model_names[i], name)) return;
    }
}
inline void Print(void) { Con_Message("%s", PR_ParmString(0)); }                       // #25
inline void TraceOn(void) { pr_trace = 1; }                                             // #29
inline void TraceOff(void) { pr_trace = 0; }                                            // #30
inline void ArgCount(void) { PR_ReturnFloat((float)pr_argc); }                          // #40
inline void RunFunction(void) { PR_ExecuteProgram(PR_ParmInt(0)); }                     // #41
inline void PrintFloat(void) { Con_Message("%g\n", PR_ParmFloat(0)); }                  // #42
inline void Fail(void) { Host_Error("builtin failed"); }                                 // #43
inline void Spawn(void) { PR_ReturnEdict(ED_Alloc()); }                                 // #14
inline void Remove(void) { ED_Release(PR_ParmEdict(0)); }                               // #15

// Declarations of those builtins for assembled sources.
inline const char *const builtin_decls =
    "builtin spawn #14\n"
    "builtin remove #15 (entity)\n"
    "builtin precache_model #20 (string)\n"
    "builtin print #25 (string)\n"
    "builtin traceon #29\n"
    "builtin traceoff #30\n"
    "builtin argcount #40\n"
    "builtin run #41 (function)\n"
    "builtin printf #42 (float)\n"
    "builtin fail #43\n";

}  // namespace vmtest

class VmTest : public ::testing::Test {
protected:
    GameTree tree;
    cvar_t mod_progs_var{"mod_progs", "game.dat", 0, 0, 0, 0, nullptr};

    void SetUp() override {
        Test_StartFiles(tree, {"-condebug"});
        Cbuf_Setup();
        Cmd_RegisterBuiltins();
        for (cvar_t *v : {&developer, &deathmatch, &coop, &skill, &temp1}) Cvar_RegisterVariable(v);
        Cvar_RegisterVariable(&mod_progs_var);
        PR_Setup();
        server = server_t{};
        server_static.maxclients = 1;
        server.signon.data = server.signon_buf;
        server.signon.maxsize = (int)sizeof(server.signon_buf);
        static const builtin_t table[PR_MAX_BUILTINS] = {
            nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
            nullptr, nullptr, nullptr, nullptr, vmtest::Spawn, vmtest::Remove, nullptr, nullptr, nullptr, nullptr,
            vmtest::PrecacheModel, nullptr, nullptr, nullptr, nullptr, vmtest::Print, nullptr, nullptr, nullptr,
            vmtest::TraceOn, vmtest::TraceOff, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
            nullptr, nullptr, vmtest::ArgCount, vmtest::RunFunction, vmtest::PrintFloat, vmtest::Fail,
        };
        PR_InstallBuiltins(table, PR_MAX_BUILTINS);
        Output();
    }

    void TearDown() override { sys_fatal_hook = nullptr; }

    // Everything printed since the last call.
    std::string Output() { return Test_ConsoleOutput(); }

    std::string Run(const std::string &text) {
        Output();
        Cbuf_AddText(text.c_str());
        Cbuf_Run();
        return Output();
    }

    // Writes the file as kv1/progs.dat and loads it.
    void Load(const std::vector<uint8_t> &bytes, const std::string &name = "progs.dat") {
        tree.Write("kv1/" + name, bytes);
        PR_LoadProgs();
    }

    // Assembles the source (with the test builtins declared) and loads it.
    void LoadAsm(const std::string &source, int crc = PROGS_CRC_EXTENDED) {
        ProgsBuilder b(crc);
        Progs_AssembleInto(&b, vmtest::builtin_decls + source, "test.qasm");
        b.DefaultEngineFunctions();
        Load(b.Build());
    }

    // A new map's edict table: the world and one player slot, server time 1, loading.
    void StartMap() {
        ED_AllocTable();
        server.num_edicts = server_static.maxclients + 1;
        server.time = 1.0;
        server.state = 0;
        server.model_names[0] = "";
        Output();
    }

    // Runs a function by name; a program error comes back as its printed text.
    std::string Call(const char *function) {
        Output();
        dfunction_t *f = ED_FunctionByName(function);
        EXPECT_NE(f, nullptr) << function;
        try {
            PR_ExecuteProgram(ED_FunctionNumber(f));
        } catch (const host_abort_t &) {
        }
        return Output();
    }

    float GlobalFloat(const char *name) {
        ddef_t *d = ED_GlobalDefByName(name);
        EXPECT_NE(d, nullptr) << name;
        return d ? pr_globals[d->ofs].f : 0;
    }
    int32_t GlobalInt(const char *name) {
        ddef_t *d = ED_GlobalDefByName(name);
        EXPECT_NE(d, nullptr) << name;
        return d ? pr_globals[d->ofs].i : 0;
    }
    prword_t *Field(edict_t *ed, const char *name) {
        ddef_t *d = ED_FieldDefByName(name);
        EXPECT_NE(d, nullptr) << name;
        return ED_FieldWords(ed) + (d ? d->ofs : 0);
    }
};
