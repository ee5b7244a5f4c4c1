// Fuzz target: the classic alias loader on any bytes (seeded with the kit's models: single
// and grouped skins and frames, the widest skin), then a walk over the cached block it built.
#include <sanitizer/asan_interface.h>

#include "fuzz/fuzz_files.h"
#include "render/gl_mdl.h"
#include "render/model.h"
#include "tests/support/mdl_writer.h"

namespace {

void WriteSeeds(const std::string &dir) {
    const float mins[3] = {-16, -16, -24}, maxs[3] = {16, 16, 32};
    MdlSpec groups = Mdl_Box(mins, maxs, 2, 7);
    MdlSkin skins;
    skins.group = true;
    skins.images = {std::vector<uint8_t>(groups.skin_width * groups.skin_height, 9),
                    std::vector<uint8_t>(groups.skin_width * groups.skin_height, 250)};
    skins.intervals = {0.1f, 0.2f};
    groups.skins.push_back(skins);
    MdlFrame frames;
    frames.group = true;
    frames.poses = {groups.frames[0].poses[0], groups.frames[1].poses[0]};
    frames.intervals = {0.25f, 0.5f};
    groups.frames.push_back(frames);

    MdlSpec wide = Mdl_Triangle(5);
    wide.skin_width = 262144;
    wide.skin_height = 1;
    wide.skins[0].images[0].assign(262144, 5);

    std::vector<uint8_t> seeds[] = {Mdl_Write(Mdl_Triangle()), Mdl_Write(Mdl_Box(mins, maxs, 4)), Mdl_Write(groups),
                                    Mdl_Write(wide)};
    Fuzz_WriteSeeds(dir, seeds);
}

// Reads every skin image and pose of the block, and checks that each frame's poses are
// among the block's.
void Walk(const aliasheader_t *h) {
    const byte *base = (const byte *)h;
    unsigned sum = 0;
    for (int i = 0; i < h->num_skins; i++) {
        const byte *pixels = base + h->skin_pixels[i];
        for (int p = 0; p < h->skin_width * h->skin_height; p++) sum += pixels[p];
    }
    const trivertx_t *poses = (const trivertx_t *)(const void *)(base + h->pose_data);
    for (int i = 0; i < h->num_poses * h->verts_per_pose; i++) sum += poses[i].v[0] + poses[i].normal;
    for (int i = 0; i < h->num_frames; i++) {
        const aliasframedesc_t &f = h->frames[i];
        if (f.first_pose < 0 || f.pose_count < 1 || f.first_pose + f.pose_count > h->num_poses) std::abort();
    }
    volatile unsigned keep = sum;
    (void)keep;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    Fuzz_StartModelTarget(WriteSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > (4 << 20)) return 0;
    Fuzz_LoadModel("progs/fuzz.mdl", [&](model_t *mod) {
        // a poisoned guard in front of the load's blocks: a reach behind the first of them
        // lands there, not in the live blocks of the set-up
        constexpr int GUARD = 64 << 10;
        ASAN_POISON_MEMORY_REGION(Hunk_AllocName(GUARD, "guard"), GUARD);
        Mod_LoadAliasModel(mod, data, (int)size);
        if (const aliasheader_t *h = (const aliasheader_t *)Cache_Use(&mod->cache)) Walk(h);
    });
    return 0;
}
