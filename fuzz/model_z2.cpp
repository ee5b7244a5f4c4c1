// Fuzz target: the second-generation alias loader on any bytes (seeded with the kit's
// models), then every frame and command word of what loaded is walked as drawing does.
#include "fuzz/fuzz_files.h"
#include "render/gl_mdl2.h"
#include "render/model.h"
#include "tests/support/mdl_writer.h"

namespace {

void WriteSeeds(const std::string &dir) {
    Fuzz_WriteSeed(dir, "triangle.md2", Z2_Write(Z2_Triangle(2)));
    Fuzz_WriteSeed(dir, "noskin.md2", Z2_Write(Z2_Triangle(1, "")));
    Z2Spec many = Z2_Triangle(5);
    many.commands = {-3, 0, 0, 0, 0, 0, 1, 0, 0, 2, 3, 0, 0, 2, 0, 0, 1, 0, 0, 0, 0};
    Fuzz_WriteSeed(dir, "runs.md2", Z2_Write(many));
}

volatile int sink;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    Fuzz_StartModelTarget(WriteSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > (8 << 20)) return 0;
    Fuzz_LoadModel("progs/fuzz.md2", [&](model_t *mod) {
        Mod_LoadZ2AliasModel(mod, data, (int)size);
        const z2block_t *b = (const z2block_t *)Cache_Use(&mod->cache);
        if (!b) return;
        int total = 0;
        for (int f = 0; f < b->num_frames; f++) total += Z2_Frame(b, f)->verts[b->num_verts - 1].v[0];
        const int32_t *c = Z2_Commands(b);
        while (int n = *c++) {
            n = n < 0 ? -n : n;
            for (; n; n--, c += 3) total += Z2_Frame(b, b->num_frames - 1)->verts[c[2]].normal;
        }
        sink = total;
    });
    return 0;
}
