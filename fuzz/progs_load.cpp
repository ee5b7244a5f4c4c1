// Fuzz target: the progs loader on any bytes, then the texts and tables built from what
// it accepted (definitions, value texts, dumps and saves of the edicts).
#include <cstdio>

#include "fuzz/fuzz_progs.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    FuzzProgs_Start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (!FuzzProgs_Load(data, size)) return 0;
    static FILE *sink = std::fopen("/dev/null", "w");
    try {
        for (int i = 0; i < progs.num_globaldefs && i < 256; i++) {
            (void)strlen(PR_DescribeGlobal(progs.globaldefs[i].ofs));
            (void)strlen(PR_DescribeGlobalName(progs.globaldefs[i].ofs));
        }
        for (int i = 0; i < progs.num_statements && i < 64; i++) PR_TraceStatement(&progs.statements[i]);
        ED_AllocTable();
        server.num_edicts = 2;
        edict_t *e = EDICT_NUM(1);
        for (int i = 0; i < progs.field_block_words; i++) ED_FieldWords(e)[i].i = (int32_t)(i * 0x9e3779b9u);
        ED_Dump(e);
        ED_Save(sink, e);
        ED_SaveGlobals(sink);
        for (int i = 0; i < progs.num_fielddefs && i < 64; i++)
            (void)ED_FieldDefByName(progs.strings + progs.fielddefs[i].s_name);
    } catch (const test_fatal_t &) {
    } catch (const host_abort_t &) {
    }
    return 0;
}
