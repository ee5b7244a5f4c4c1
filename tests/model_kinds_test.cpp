// Second-generation alias models and sprites through the real loaders: the blocks they
// keep, the bounds, the frame choice by time and the errors of hostile files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "client/client.h"
#include "core/host.h"
#include "core/sys.h"
#include "core/zone.h"
#include "render/gl_mdl2.h"
#include "render/gl_sprite.h"
#include "render/model.h"
#include "tests/support/mdl_writer.h"

namespace {

// Carries the text of a fatal error out of a loader as an exception, so one test can go on to the
// next bad file.
struct fatal_t {
    std::string message;
};
// Installed as sys_fatal_hook. Throwing abandons the loader partway instead of returning into it
// with bad data, and the text is copied into the exception before the stack unwinds.
void ThrowFatal(const char *message) { throw fatal_t{message}; }

// Each test gets its own engine heap and one model record, mod, which every load in that test
// reuses. Pointers returned by a load therefore belong to that load and should not be used after
// the next one.
struct ModelKinds : ::testing::Test {
    void *heap = nullptr;
    model_t mod{};
    void SetUp() override {
        heap = std::malloc(16 << 20);
        Memory_Init(heap, 16 << 20);
        // Both globals must be set before the first load: the flag keeps loaders away from
        // textures, and the hook turns a fatal error into something Error can catch.
        sys_dedicated = 1;
        sys_fatal_hook = ThrowFatal;
    }
    void TearDown() override { std::free(heap); }

    // Resets mod for the next load. A cached alias block has to be released before the memset,
    // which would wipe the handle the cache needs to free it. The type is checked too because
    // sprites also fill cache.data but are not released this way. Clearing also removes whatever a
    // failed load left behind.
    void Name(const std::string &name) {
        if (mod.type == mod_alias && mod.cache.data) Cache_Free(&mod.cache);
        std::memset(&mod, 0, sizeof(mod));
        Str_CopyBounded(mod.name, name.c_str(), sizeof(mod.name));
        Str_CopyBounded(mod_loadname, "test", sizeof(mod_loadname));
    }
    // Fetches the block through Cache_Use, unlike LoadSprite, which reads cache.data directly. On
    // a bad file the exception passes straight through and nothing is returned.
    z2block_t *LoadZ2(const std::vector<uint8_t> &bytes, const std::string &name = "progs/z2.md2") {
        Name(name);
        Mod_LoadZ2AliasModel(&mod, bytes.data(), (int)bytes.size());
        return (z2block_t *)Cache_Use(&mod.cache);
    }
    sprite_t *LoadSprite(const std::vector<uint8_t> &bytes, const std::string &name = "progs/s.spr") {
        Name(name);
        Mod_LoadSpriteModel(&mod, bytes.data(), (int)bytes.size());
        return (sprite_t *)mod.cache.data;
    }
    // Runs a load and returns its fatal message, or an empty string when it completed. Only
    // fatal_t is caught, so any other exception still fails the test.
    template <typename F>
    std::string Error(F load) {
        try {
            load();
        } catch (const fatal_t &f) {
            return f.message;
        }
        return "";
    }
};

}  // namespace

TEST_F(ModelKinds, Z2BlockFramesAndCommands) {
    Z2Spec spec = Z2_Triangle(3);
    // With this scale and offset a stored x of 10 lands at 10 * 0.5 - 3.5 = 1.5, so frame 2 can
    // lower the minimum but not raise the maximum that frame 1 sets.
    spec.frames[2].scale = {0.5f, 1, 1};
    spec.frames[2].translate = {-3.5f, 0, 0};
    z2block_t *b = LoadZ2(Z2_Write(spec));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(mod.type, mod_alias);
    EXPECT_EQ(mod.alias_format, 2);
    EXPECT_EQ(mod.synctype, 1);
    EXPECT_EQ(mod.numframes, 3);
    EXPECT_EQ(b->num_verts, 3);
    EXPECT_EQ(b->num_skins, 1);
    EXPECT_EQ(b->skins[0], 0);   // no GL on a dedicated server: no texture
    // bounds over every frame, truncated toward zero: frame 2 reaches x = -3.5
    EXPECT_EQ(mod.mins[0], -3);
    EXPECT_EQ(mod.maxs[0], 11);   // frame 1 moves 10 by 1
    EXPECT_EQ(mod.maxs[1], 10);
    EXPECT_STREQ(Z2_Frame(b, 2)->name, "frame2");
    EXPECT_FLOAT_EQ(Z2_Frame(b, 2)->scale[0], 0.5f);
    // The kept vertex is still the stored 10, though the bound is 11: a frame's offset counts in
    // the bounds but is not baked into its vertices.
    EXPECT_EQ(Z2_Frame(b, 1)->verts[1].v[0], 10);
    // Word 0 is the vertex count of the run, then come three words per vertex: s, t and index.
    // Three vertices fill words 1 to 9, so word 9 is the last index, and word 10 is the 0 that
    // ends the list.
    EXPECT_EQ(Z2_Commands(b)[0], 3);
    EXPECT_EQ(Z2_Commands(b)[9], 2);
    EXPECT_EQ(Z2_Commands(b)[10], 0);

    // no skins at all is a model too
    b = LoadZ2(Z2_Write(Z2_Triangle(1, "")));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->num_skins, 0);
}

TEST_F(ModelKinds, Z2HostileFiles) {
    const std::string invalid = "Host_Error: progs/z2.md2 is not a valid model\n";
    const std::vector<uint8_t> good = Z2_Write(Z2_Triangle(2));
    // Overwrites one header word of a finished file, so the header disagrees with contents that
    // are otherwise valid.
    auto patched = [&](int word, int32_t value) {
        std::vector<uint8_t> f = good;
        Z2_Patch(f, word, value);
        return f;
    };
    // Changes the description before it is written, so the header is built for the altered
    // contents and only the contents are wrong.
    auto spec = [](void (*change)(Z2Spec &)) {
        Z2Spec s = Z2_Triangle(2);
        change(s);
        return Z2_Write(s);
    };
    const int32_t end = Z2_Word(good, Z2W_OFS_END);
    // Messages are compared whole. With three vertices, index 3 is the first one out of range.
    // 4097 triangles fail the count check, while 4096 pass it and fail because the file is too
    // small. A run of -4 needs 12 words after its count, but only 10 remain.
    struct {
        const char *what;
        std::vector<uint8_t> bytes;
        std::string error;
    } cases[] = {
        {"version", patched(Z2W_VERSION, 7), "Host_Error: progs/z2.md2 has wrong version number (7 should be 8)\n"},
        {"triangles", patched(Z2W_TRIS, 4097), "Host_Error: progs/z2.md2 has invalid number of triangles: 4097\n"},
        {"no triangles", patched(Z2W_TRIS, 0), "Host_Error: progs/z2.md2 has invalid number of triangles: 0\n"},
        {"vertices", patched(Z2W_VERTS, 2049), "Host_Error: progs/z2.md2 has invalid number of vertices: 2049\n"},
        {"frames", patched(Z2W_FRAMES, 1025), "Host_Error: progs/z2.md2 has invalid number of frames: 1025\n"},
        {"skins", patched(Z2W_SKINS, 33), "Host_Error: progs/z2.md2 has invalid number of skins: 33\n"},
        {"offset 0", patched(Z2W_OFS_FRAMES, 0), invalid},
        {"offset at end", patched(Z2W_OFS_TRIS, end), invalid},
        {"end past the file", patched(Z2W_OFS_END, end + 1), invalid},
        {"huge end", patched(Z2W_OFS_END, 4300799 - 4163), invalid},
        {"negative end", patched(Z2W_OFS_END, -5000), invalid},
        // a part that starts inside but runs past the end
        {"frames past end", patched(Z2W_OFS_FRAMES, end - 10), invalid},
        {"many triangles", patched(Z2W_TRIS, 4096), invalid},
        {"frame size", patched(Z2W_FRAMESIZE, 56), invalid},
        {"vertex index", spec([](Z2Spec &s) { s.triangles[0][1] = 3; }),
         "Host_Error: progs/z2.md2 has invalid vertex indices\n"},
        {"coordinate index", spec([](Z2Spec &s) { s.triangles[0][5] = -1; }),
         "Host_Error: progs/z2.md2 has invalid vertex indices\n"},
        {"command index", spec([](Z2Spec &s) { s.commands[6] = 3; }),
         "Host_Error: progs/z2.md2 has invalid vertex indices\n"},
        {"run too long", spec([](Z2Spec &s) { s.commands[0] = -4; }), invalid},
        {"no terminator", spec([](Z2Spec &s) { s.commands.pop_back(); }), invalid},
        {"short header", std::vector<uint8_t>(good.begin(), good.begin() + 40), invalid},
    };
    for (auto &c : cases)
        EXPECT_EQ(Error([&] { LoadZ2(c.bytes); }), c.error) << c.what;
    // a skin name filling its 64 bytes has no NUL: read with a bound
    Z2Spec s = Z2_Triangle(1, std::string(64, 'a'));
    EXPECT_EQ(Error([&] { LoadZ2(Z2_Write(s)); }), "");
}

TEST_F(ModelKinds, SpriteBoundsGroupsAndFrameChoice) {
    SprSpec spec = Spr_Single(4, 4);
    // The odd width shows the rounding: 33 / 2 gives 16. The width bounds both x and y, and the
    // height bounds z, 20 / 2 = 10.
    spec.maxwidth = 33;
    spec.maxheight = 20;
    // The times are when each member ends, not how long it lasts, so the whole cycle takes 0.3
    // seconds.
    SprEntry group{true, {SprFrame{}, SprFrame{}, SprFrame{}}, {0.1f, 0.2f, 0.3f}};
    spec.entries.push_back(group);
    sprite_t *s = LoadSprite(Spr_Write(spec));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(mod.type, mod_sprite);
    EXPECT_EQ(s->numframes, 2);
    EXPECT_EQ(mod.mins[0], -16);
    EXPECT_EQ(mod.mins[1], -16);
    EXPECT_EQ(mod.mins[2], -10);
    EXPECT_EQ(mod.maxs[2], 10);
    const spriteframe_t *single = (const spriteframe_t *)s->frames[0].ptr;
    EXPECT_EQ(single->left, -2);
    EXPECT_EQ(single->right, 2);
    EXPECT_EQ(single->up, 2);
    EXPECT_EQ(single->down, -2);

    entity_t ent{};
    ent.model = &mod;
    const spritegroup_t *g = (const spritegroup_t *)s->frames[1].ptr;
    // There are two entries, so frame 2 is out of range, and -1 lands on the group, entry 1. Group
    // time wraps at 0.3: 0.35 becomes 0.05 and picks the first member, and 3.15 becomes 0.15 and
    // picks the second.
    struct {
        int frame;
        double time;
        const spriteframe_t *want;
    } picks[] = {
        {0, 0.0, single},           {2, 0.0, single},            // the count wraps to 0
        {-1, 0.05, g->frames[0]},   {1, 0.05, g->frames[0]},     {1, 0.15, g->frames[1]},
        {1, 0.25, g->frames[2]},    {1, 0.35, g->frames[0]},     {1, 3.0 + 0.15, g->frames[1]},
    };
    for (auto &p : picks) {
        ent.frame = p.frame;
        cl.time = p.time;
        EXPECT_EQ(R_PickSpriteFrame(&ent), p.want) << p.frame << " at " << p.time;
    }
    // 0.05 + 0.1 = 0.15 falls in the second member, where the same time without a phase gave the
    // first.
    ent.syncbase = 0.1f;   // the phase shifts the group's clock
    ent.frame = 1;
    cl.time = 0.05;
    EXPECT_EQ(R_PickSpriteFrame(&ent), g->frames[1]);

    // Name zeroes the effect fields, so the values checked below come from this load.
    Name("progs/fire.spr");
    std::vector<uint8_t> one = Spr_Write(Spr_Single());
    Mod_LoadSpriteModel(&mod, one.data(), (int)one.size());
    EXPECT_EQ(mod.effect_type, 10);
    EXPECT_EQ(mod.effect_param, 10);
}

TEST_F(ModelKinds, SpriteHostileFiles) {
    // Entry 0 is a single frame and entry 1 a group of two, which is what the indices in the cases
    // refer to.
    auto spec = [](void (*change)(SprSpec &)) {
        SprSpec s = Spr_Single();
        s.entries.push_back({true, {SprFrame{}, SprFrame{}}, {0.1f, 0.2f}});
        change(s);
        return Spr_Write(s);
    };
    struct {
        const char *what;
        std::vector<uint8_t> bytes;
        std::string error;
    } cases[] = {
        {"version", spec([](SprSpec &s) { s.version = 2; }), "progs/s.spr has wrong version number (2 should be 1)"},
        {"no frames", spec([](SprSpec &s) { s.num_frames = 0; }),
         "Host_Error: Mod_LoadSpriteModel: Invalid # of frames: 0\n\n"},
        {"frames beyond the file", spec([](SprSpec &s) { s.num_frames = 1 << 28; }),
         "Host_Error: Mod_LoadSpriteModel: Invalid # of frames: 268435456\n\n"},
        {"zero interval", spec([](SprSpec &s) { s.entries[1].intervals[1] = 0; }),
         "Host_Error: Mod_LoadSpriteGroup: interval<=0\n"},
        {"width 0", spec([](SprSpec &s) { s.entries[0].frames[0].width = 0; }),
         "Host_Error: Mod_LoadSpriteModel: progs/s.spr has a frame of 0 x 4\n"},
        {"negative height", spec([](SprSpec &s) { s.entries[1].frames[1].height = -4; }),
         "Host_Error: Mod_LoadSpriteModel: progs/s.spr has a frame of 4 x -4\n"},
        {"pixels beyond the file", spec([](SprSpec &s) {
             // The frame keeps 16 bytes of pixels while a width of 64 calls for at least 64.
             s.entries[1].frames[1].pixels.assign(16, 4);
             s.entries[1].frames[1].width = 64;
         }),
         "Host_Error: Mod_LoadSpriteModel: progs/s.spr is truncated\n"},
        {"empty group", spec([](SprSpec &s) {
             // Frames and intervals are emptied together so that the two lists still agree and the
             // group count itself is what fails.
             s.entries[1].frames.clear();
             s.entries[1].intervals.clear();
         }),
         "Host_Error: Mod_LoadSpriteGroup: progs/s.spr has a group of 0 frames\n"},
    };
    for (auto &c : cases)
        EXPECT_EQ(Error([&] { LoadSprite(c.bytes); }), c.error) << c.what;
    std::vector<uint8_t> whole = spec([](SprSpec &) {});
    // The uncut file must load, or the errors expected from the cut ones would prove nothing.
    ASSERT_EQ(Error([&] { LoadSprite(whole); }), "");
    // Cuts at 0, 5, 10 and so on, always short of the full size. Which check fires depends on
    // where the cut falls, so any message will do.
    for (size_t cut = 0; cut < whole.size(); cut += 5) {
        std::vector<uint8_t> part(whole.begin(), whole.begin() + (long)cut);
        // Asks for the spare capacity to be dropped, so that a read past the cut would leave the
        // allocation, where a memory checker can notice it.
        part.shrink_to_fit();
        std::string e = Error([&] { LoadSprite(part); });
        EXPECT_NE(e, "") << cut;
    }
}
