// Fuzz target: the sprite loader on any bytes (seeded with the kit's sprites), then the
// frame choice of every entry at a few times.
#include "client/client.h"
#include "fuzz/fuzz_files.h"
#include "render/gl_sprite.h"
#include "render/model.h"
#include "tests/support/mdl_writer.h"

namespace {

void WriteSeeds(const std::string &dir) {
    Fuzz_WriteSeed(dir, "single.spr", Spr_Write(Spr_Single()));
    SprSpec s = Spr_Single(3, 5);
    s.entries.push_back({true, {SprFrame{}, SprFrame{}, SprFrame{}}, {0.1f, 0.2f, 0.3f}});
    Fuzz_WriteSeed(dir, "group.spr", Spr_Write(s));
}

volatile float sink;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    Fuzz_StartModelTarget(WriteSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > (8 << 20)) return 0;
    Fuzz_LoadModel("progs/fuzz.spr", [&](model_t *mod) {
        Mod_LoadSpriteModel(mod, data, (int)size);
        const sprite_t *s = (const sprite_t *)mod->cache.data;
        entity_t ent{};
        ent.model = mod;
        for (int f = -1; f <= s->numframes; f++)
            for (double t : {0.0, 0.15, 7.3}) {
                ent.frame = f;
                cl.time = t;
                sink = R_PickSpriteFrame(&ent)->right;
            }
    });
    return 0;
}
