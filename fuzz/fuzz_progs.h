// Shared pieces of the progs fuzz targets: memory and a silent console, a few safe
// builtins, and seed files assembled by the kit's progs builder.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "core/common.h"
#include "core/host.h"
#include "core/sys.h"
#include "core/zone.h"
#include "fuzz/fuzz_common.h"
#include "server/progs.h"
#include "server/server.h"
#include "tests/support/progs_builder.h"

// Brings up a core with five builtins once, then binds one fuzz input after another as the running
// progs. FuzzProgs_Start must come before FuzzProgs_Load: it fills the builtin table and records
// in fuzz_progs_mark where the low hunk stood, and each load goes back to that mark. The seed
// writer assembles its sources against the same builtin numbers that FuzzProgs_Start installs.
inline int fuzz_progs_mark;

inline void FuzzProgs_Spawn(void) { PR_ReturnEdict(ED_Alloc()); }
inline void FuzzProgs_Remove(void) { ED_Release(PR_ParmEdict(0)); }
// Stands in for printing: the text is only measured, so nothing reaches the output.
inline void FuzzProgs_Print(void) { (void)strlen(PR_ParmString(0)); }
inline void FuzzProgs_TraceOn(void) { pr_trace = 1; }
inline void FuzzProgs_TraceOff(void) { pr_trace = 0; }

// Assembled sources that reach every opcode family, calls, fields, strings and builtins.
inline const char *const fuzz_progs_sources[] = {
    "builtin spawn #14\nbuiltin remove #15 (entity)\nbuiltin print #25 (string)\n"
    "global float r\nglobal vector v\nglobal entity e\nfield float speed\nfield vector goal\n"
    "function arith(float a, vector b)\n"
    "    local float t\n"
    "    mul_f a, 2, t\n    mul_v b, b, t\n    mul_fv t, b, v\n    mul_vf v, t, v\n    div t, a, r\n"
    "    add_v v, b, v\n    sub_v v, b, v\n    sub_f r, t, r\n    bitand r, 7, t\n    bitor t, 8, r\n"
    "    and r, t, t\n    or r, t, t\n    not_f t, t\n    not_v v, t\n    eq_v v, b, t\n    ne_v v, b, t\n"
    "    le a, t, t\n    ge a, t, t\n    lt a, t, t\n    gt a, t, t\n    return v\n"
    "end\n"
    "function strings()\n"
    "    local float t\n    eq_s \"a\", \"b\", t\n    ne_s \"abc\", \"abd\", t\n    not_s \"\", t\n"
    "    call print \"text\\n\"\n"
    "end\n"
    "function entities()\n"
    "    local float t\n"
    "    call spawn -> e\n    store 3, e.speed\n    store '1 2 3', e.goal\n    load e.speed, r\n"
    "    load e.goal, v\n    store e, self\n    state 2, entities\n    eq_e e, self, t\n"
    "    not_ent e, t\n    call remove e\n"
    "end\n"
    "function loop(float n)\n"
    "    local float c\n"
    "again:\n    sub_f n, 1, n\n    gt n, 0, c\n    if c, again\n    ifnot c, out\n    goto again\nout:\n"
    "    call arith n, '1 0 0'\n"
    "end\n"
    "function deep(float n)\n"
    "    local float c\n    not_f n, c\n    if c, out\n    sub_f n, 1, c\n    call deep c\nout:\n"
    "end\n"
    "function worldspawn()\n    call loop 50\n    call deep 10\n    call strings\n    call entities\nend\n",
    "function spin()\nloop:\n    goto loop\nend\n"
    "function bad()\n    op 66 1, 2, 3\nend\n"
    "global function nothing\nfunction nullcall()\n    call0 nothing\nend\n",
};

inline void FuzzProgs_WriteSeeds(const std::string &dir) {
    // Counts across both loops, so no name repeats: two sources under two CRCs give seed0 and
    // seed1 for the extended one, seed2 and seed3 for the classic one.
    int n = 0;
    for (int crc : {PROGS_CRC_EXTENDED, PROGS_CRC_CLASSIC}) {
        for (const char *source : fuzz_progs_sources) {
            ProgsBuilder b(crc);
            Progs_AssembleInto(&b, source, "seed.qasm");
            std::vector<uint8_t> bytes = b.Build();
            Fuzz_WriteSeed(dir, "seed" + std::to_string(n++), bytes);
        }
    }
    // Built by hand instead of assembled: one float global and a function for which a single
    // OP_ADD_F is emitted here.
    ProgsBuilder bare(PROGS_CRC_EXTENDED, false);
    bare.Global("x", ev_float);
    bare.Function("f").Emit(OP_ADD_F, 1, 1, 1);
    std::vector<uint8_t> bytes = bare.Build();
    Fuzz_WriteSeed(dir, "seed_bare", bytes);
}

// For LLVMFuzzerInitialize: the seeds when asked for, else the core with those builtins.
inline void FuzzProgs_Start(void) {
    Fuzz_MaybeWriteSeeds(FuzzProgs_WriteSeeds);
    Test_StartMemory({}, 64 << 20);
    // The index is the number after # in a progs source, so 14, 15 and 25 must stay in step with
    // the builtin lines of fuzz_progs_sources. Slots not set below stay null.
    builtin_t table[PR_MAX_BUILTINS] = {};
    table[14] = FuzzProgs_Spawn;
    table[15] = FuzzProgs_Remove;
    table[25] = FuzzProgs_Print;
    table[29] = FuzzProgs_TraceOn;
    table[30] = FuzzProgs_TraceOff;
    PR_InstallBuiltins(table, PR_MAX_BUILTINS);
    // The run target sizes its edict count from this: maxclients + 1 gives 2, the world and one
    // client slot.
    server_static.maxclients = 1;
    // Taken last, so what the start-up put on the low hunk lies below the mark and survives every
    // load.
    fuzz_progs_mark = Hunk_LowUsed();
}

// Loads the input as a progs; false when it was refused.
inline bool FuzzProgs_Load(const uint8_t *data, size_t size) {
    // The previous input's memory is released here and not after its run, because callers go on
    // using the loaded progs once this function has returned. Pointers kept from an earlier load
    // are dead from here on.
    Hunk_FreeToLowMark(fuzz_progs_mark);
    // Edict counts, time and state set by the last input must not leak into this one.
    server = server_t{};
    try {
        // Only test_fatal_t counts as a refusal; another exception type would pass through to the
        // caller. After false the targets return without touching the progs.
        PR_BindProgs(data, (int)size);
    } catch (const test_fatal_t &) {
        return false;
    }
    return true;
}
