// Fuzz target: a progs that loads has each of its functions run under the statement
// limit, with a few builtins; every program error must be caught, never a crash.
#include "fuzz/fuzz_progs.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    FuzzProgs_Start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (!FuzzProgs_Load(data, size)) return 0;
    try {
        ED_AllocTable();
    } catch (const test_fatal_t &) {
        return 0;
    }
    server.num_edicts = server_static.maxclients + 1;
    server.time = 1;
    for (int f = 1, run = 0; f < progs.num_functions && run < 12; f++) {
        if (progs.functions[f].builtin >= 0) continue;
        run++;
        server.state = run & 1;   // both sides of the world-entity rule
        pr_global->self = (run % 3) * pr_edict_size;
        try {
            PR_ExecuteProgram(f);
        } catch (const test_fatal_t &) {
        } catch (const host_abort_t &) {
        }
        if (pr_depth != 0) std::abort();   // every way out leaves the stacks empty
    }
    return 0;
}
