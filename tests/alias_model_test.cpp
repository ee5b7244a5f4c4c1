// Classic alias models through the real loader: the cached block, bounds, groups, the
// skin background fill, the built-in name table and the errors of hostile files.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/host.h"
#include "core/sys.h"
#include "core/zone.h"
#include "render/gl_mdl.h"
#include "render/model.h"
#include "tests/support/mdl_writer.h"

namespace {

struct fatal_t {
    std::string message;
};
void ThrowFatal(const char *message) { throw fatal_t{message}; }

// A heap for the hunk and cache, and fatal errors (Host_Error included, as on a
// dedicated server) that come back as exceptions.
struct AliasLoad : ::testing::Test {
    void *heap = nullptr;
    model_t mod{};
    void SetUp() override {
        heap = std::malloc(8 << 20);
        Memory_Init(heap, 8 << 20);
        sys_dedicated = 1;
        sys_fatal_hook = ThrowFatal;
    }
    void TearDown() override { std::free(heap); }

    aliasheader_t *Load(const std::string &name, const std::vector<uint8_t> &bytes) {
        if (mod.cache.data) Cache_Free(&mod.cache);   // the record is reused
        std::memset(&mod, 0, sizeof(mod));
        Str_CopyBounded(mod.name, name.c_str(), sizeof(mod.name));
        Str_CopyBounded(mod_loadname, "test", sizeof(mod_loadname));
        Mod_LoadAliasModel(&mod, bytes.data(), (int)bytes.size());
        return (aliasheader_t *)Cache_Use(&mod.cache);
    }
    std::string LoadError(const std::vector<uint8_t> &bytes) {
        try {
            Load("progs/bad.mdl", bytes);
        } catch (const fatal_t &f) {
            return f.message;
        }
        return "";
    }
};

MdlSpec GroupsModel() {
    const float mins[3] = {-8, -8, 0}, maxs[3] = {8, 8, 16};
    MdlSpec s = Mdl_Box(mins, maxs, 2);
    MdlSkin group;
    group.group = true;
    group.images = {std::vector<uint8_t>(256, 7), std::vector<uint8_t>(256, 8)};
    group.intervals = {0.1f, 0.2f};
    s.skins.push_back(group);
    MdlFrame frames;
    frames.group = true;
    frames.poses = {s.frames[0].poses[0], s.frames[1].poses[0], s.frames[0].poses[0]};
    frames.poses[0].name = "run1";
    frames.intervals = {0.25f, 0.5f, 0.75f};
    s.frames.push_back(frames);
    return s;
}

}  // namespace

TEST_F(AliasLoad, BoxModelBlockAndBounds) {
    const float mins[3] = {-16, -16, -24}, maxs[3] = {16, 16, 32};
    MdlSpec spec = Mdl_Box(mins, maxs, 3);
    spec.flags = 8;
    spec.sync_type = 1;
    spec.size = 22;
    aliasheader_t *h = Load("progs/box.mdl", Mdl_Write(spec));
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(mod.type, mod_alias);
    EXPECT_EQ(mod.alias_format, 1);
    EXPECT_EQ(mod.numframes, 3);
    EXPECT_EQ(mod.synctype, 1);
    EXPECT_EQ(mod.flags, 8);
    // the running box covers every frame: frame 0 spans the whole 0..255
    for (int i = 0; i < 3; i++) {
        EXPECT_NEAR(mod.mins[i], mins[i], 1e-4);
        EXPECT_NEAR(mod.maxs[i], maxs[i], 1e-4);
    }
    EXPECT_EQ(h->num_frames, 3);
    EXPECT_EQ(h->num_poses, 3);
    EXPECT_EQ(h->num_verts, 8);
    EXPECT_EQ(h->num_tris, 12);
    EXPECT_FLOAT_EQ(h->size, 2.0f);
    EXPECT_STREQ(h->frames[2].name, "frame2");
    EXPECT_EQ(h->frames[2].first_pose, 2);
    EXPECT_EQ(h->frames[2].pose_count, 1);
    // the kept skin pixels live inside the block, as an offset
    ASSERT_GT(h->skin_pixels[0], 0);
    const byte *pixels = (const byte *)h + h->skin_pixels[0];
    EXPECT_EQ(pixels[0], 0);   // a one-colour skin is all background: filled with index 0
}

TEST_F(AliasLoad, FrameAndSkinGroups) {
    aliasheader_t *h = Load("progs/groups.mdl", Mdl_Write(GroupsModel()));
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->num_frames, 3);
    EXPECT_EQ(h->num_poses, 5);   // two single frames and a group of three
    EXPECT_EQ(h->frames[2].first_pose, 2);
    EXPECT_EQ(h->frames[2].pose_count, 3);
    EXPECT_FLOAT_EQ(h->frames[2].interval, 0.25f);
    EXPECT_STREQ(h->frames[2].name, "run1");
    EXPECT_EQ(h->num_skins, 2);
    // a group of two fills slots 2 and 3 with slots 0 and 1
    EXPECT_EQ(h->skin_textures[1][2], h->skin_textures[1][0]);
    EXPECT_EQ(h->skin_textures[1][3], h->skin_textures[1][1]);
    EXPECT_NE(h->skin_pixels[1], h->skin_pixels[0]);
}

TEST_F(AliasLoad, SkinBackgroundFill) {
    struct {
        const char *what;
        std::vector<uint8_t> before, after;
        int width;
    } cases[] = {
        {"background takes its neighbour's colour", {5, 5, 9}, {0, 9, 9}, 3},
        {"a 255 corner is left alone", {255, 5, 9}, {255, 5, 9}, 3},
        {"the replacement colour is left alone", {0, 0, 9}, {0, 0, 9}, 3},
        {"the region stops at other colours", {5, 9, 5, 5}, {9, 9, 5, 5}, 4},
    };
    for (auto &c : cases) {
        std::vector<uint8_t> p = c.before;
        Mod_FillSkinBackground(p.data(), c.width, 1);
        EXPECT_EQ(p, c.after) << c.what;
    }
    // a large one-colour skin is filled everywhere through the ring
    std::vector<uint8_t> square(64 * 64, 3);
    Mod_FillSkinBackground(square.data(), 64, 64);
    for (uint8_t v : square) ASSERT_EQ(v, 0);

    // the widest skin the loader takes: the fill reaches its far end and never leaves it
    constexpr int WIDE = 262144, GUARD = 65536;
    std::vector<uint8_t> row(GUARD + WIDE + GUARD, 0xEE);
    std::fill(row.begin() + GUARD, row.begin() + GUARD + WIDE, 3);
    Mod_FillSkinBackground(row.data() + GUARD, WIDE, 1);
    for (int i = 0; i < (int)row.size(); i++) {
        bool skin = i >= GUARD && i < GUARD + WIDE;
        ASSERT_EQ(row[i], skin ? 0 : 0xEE) << i;
    }
}

TEST_F(AliasLoad, NameTable) {
    struct {
        const char *name;
        int effect_type, effect_param, noshadow, fullbright, draw_mesh;
        float glow_radius;
    } cases[] = {
        {"progs/flame2.mdl", 4, 90, 1, 1, 1, 0},
        {"progs/flame.mdl", 2, 0, 1, 1, 1, 0},
        {"progs/player.mdl", 27, 0, 0, 0, 1, 0},
        {"progs/bolt.mdl", 3, 10, 1, 1, 1, 24},
        {"progs/missile.mdl", 1, 0, 1, 0, 1, 6},
        {"progs/fx_sun.mdl", 18, 0, 1, 0, 0, 0},
        {"progs/lavaball.mdl", 9, 220, 1, 1, 1, 0},
        {"progs/gib1.mdl", 23, 0, 1, 0, 1, 0},
        {"progs/other.mdl", 0, 0, 0, 0, 1, 0},
    };
    for (auto &c : cases) {
        model_t m{};
        Str_CopyBounded(m.name, c.name, sizeof(m.name));
        Mod_ApplyAliasNameTable(&m);
        EXPECT_EQ(m.effect_type, c.effect_type) << c.name;
        EXPECT_EQ(m.effect_param, c.effect_param) << c.name;
        EXPECT_EQ(m.noshadow, c.noshadow) << c.name;
        EXPECT_EQ(m.fullbright, c.fullbright) << c.name;
        EXPECT_EQ(m.draw_mesh, c.draw_mesh) << c.name;
        EXPECT_FLOAT_EQ(m.glow_radius, c.glow_radius) << c.name;
    }
    model_t gexp{};
    Str_CopyBounded(gexp.name, "progs/gexp.mdl", sizeof(gexp.name));
    Mod_ApplyAliasNameTable(&gexp);
    EXPECT_FLOAT_EQ(gexp.glow_radius, 20);
    EXPECT_FLOAT_EQ(gexp.glow_color[1], 0.49f);
    // a model that matches no effect row keeps what its record had
    model_t kept{};
    Str_CopyBounded(kept.name, "progs/other.mdl", sizeof(kept.name));
    kept.effect_type = 12;
    Mod_ApplyAliasNameTable(&kept);
    EXPECT_EQ(kept.effect_type, 12);
}

TEST_F(AliasLoad, HeaderErrors) {
    auto with = [](void (*change)(MdlSpec &)) {
        MdlSpec s = Mdl_Triangle();
        change(s);
        return Mdl_Write(s);
    };
    struct {
        const char *what;
        std::vector<uint8_t> bytes;
        std::string error;
    } cases[] = {
        {"version", with([](MdlSpec &s) { s.version = 5; }),
         "Host_Error: progs/bad.mdl has wrong version number (5 should be 6)\n"},
        {"skin height", with([](MdlSpec &s) { s.skin_height = 1024; }),
         "Host_Error: model progs/bad.mdl has an invalid VALUE (1024 exceeds 0 - 1024)\n\n"},
        {"vertices", with([](MdlSpec &s) { s.num_verts = 4096; }),
         "Host_Error: model progs/bad.mdl has an invalid VALUE (4096 exceeds 0 - 4096)\n\n"},
        {"triangles", with([](MdlSpec &s) { s.num_tris = -5; }),
         "Host_Error: model progs/bad.mdl has an invalid VALUE (-5 exceeds 0 - 8192)\n\n"},
        {"no frames", with([](MdlSpec &s) { s.num_frames = 0; }),
         "Host_Error: model progs/bad.mdl has an invalid VALUE (0 exceeds 1 - 2048)\n\n"},
        {"too many frames", with([](MdlSpec &s) { s.num_frames = 2048; }),
         "Host_Error: model progs/bad.mdl has an invalid VALUE (2048 exceeds 1 - 2048)\n\n"},
        {"no skins", with([](MdlSpec &s) { s.num_skins = 0; }), "Mod_LoadAliasModel: Invalid # of skins: 0\n"},
        {"too many skins", with([](MdlSpec &s) { s.num_skins = 1025; }),
         "Mod_LoadAliasModel: Invalid # of skins: 1025\n"},
        {"skin width 0", with([](MdlSpec &s) { s.skin_width = 0; }),
         "Host_Error: Mod_LoadAliasModel: progs/bad.mdl has a skin of 0 x 8\n"},
        {"vertex index", with([](MdlSpec &s) { s.triangles[0].v[2] = 3; }),
         "Host_Error: Mod_LoadAliasModel: progs/bad.mdl has a triangle with vertex 3 of 3\n"},
        {"empty skin group", with([](MdlSpec &s) {
             s.skins[0].group = true;
             s.skins[0].images.clear();
         }),
         "Host_Error: Mod_LoadAliasModel: progs/bad.mdl has a skin group of 0\n"},
        {"empty frame group", with([](MdlSpec &s) {
             s.frames[0].group = true;
             s.frames[0].poses.clear();
         }),
         "Host_Error: Mod_LoadAliasModel: progs/bad.mdl has a frame group of 0\n"},
        {"zero interval", with([](MdlSpec &s) {
             s.frames[0].group = true;
             s.frames[0].intervals = {0};
         }),
         "Host_Error: Mod_LoadAliasModel: progs/bad.mdl has an interval of 0.000000\n"},
    };
    for (auto &c : cases) EXPECT_EQ(LoadError(c.bytes), c.error) << c.what;
}

TEST_F(AliasLoad, TruncatedAnywhere) {
    std::vector<uint8_t> whole = Mdl_Write(GroupsModel());
    ASSERT_EQ(LoadError(whole), "");
    // every cut inside the file is refused, none reads past the bytes it was given
    for (size_t cut = 0; cut < whole.size(); cut += 7) {
        std::vector<uint8_t> part(whole.begin(), whole.begin() + (long)cut);
        part.shrink_to_fit();
        EXPECT_EQ(LoadError(part), "Host_Error: Mod_LoadAliasModel: progs/bad.mdl is truncated\n") << cut;
    }
}

namespace {

// The command list of a cached block as words (floats read back as floats).
struct command_list_t {
    std::vector<int> counts;                 // run counts as stored
    std::vector<std::vector<float>> st;      // per run: s, t pairs
};
command_list_t Commands(const aliasheader_t *h) {
    command_list_t out;
    const int32_t *w = (const int32_t *)(const void *)((const byte *)h + h->commands);
    while (int n = *w++) {
        out.counts.push_back(n);
        std::vector<float> st;
        for (int i = 0; i < 2 * std::abs(n); i++) {
            float f;
            std::memcpy(&f, w++, 4);
            st.push_back(f);
        }
        out.st.push_back(st);
    }
    return out;
}

// Texture vertex k's coordinates as the builder writes them.
float S(int s, int w) { return (s + 0.5f) / w; }

}  // namespace

TEST_F(AliasLoad, CommandListRuns) {
    // one triangle: a fan of three wins the tie with the strip
    aliasheader_t *h = Load("progs/tri.mdl", Mdl_Write(Mdl_Triangle()));
    ASSERT_NE(h, nullptr);
    command_list_t c = Commands(h);
    ASSERT_EQ(c.counts, std::vector<int>{-3});
    EXPECT_EQ(c.st[0], (std::vector<float>{S(0, 8), S(0, 8), S(7, 8), S(0, 8), S(0, 8), S(7, 8)}));
    EXPECT_EQ(h->verts_per_pose, 3);

    // a ribbon of four triangles is one strip of six; the back-facing seam vertex moves
    // half a skin to the right
    MdlSpec ribbon = Mdl_Triangle();
    ribbon.texverts.clear();
    MdlPose pose{"r", {}};
    for (int i = 0; i < 6; i++) {
        ribbon.texverts.push_back({i == 0, i, i & 1});
        pose.verts.push_back({{(uint8_t)(10 * (i / 2)), (uint8_t)(10 * (i & 1)), 0}, 0});
    }
    ribbon.frames[0].poses[0] = pose;
    ribbon.triangles = {{0, {0, 1, 2}}, {0, {2, 1, 3}}, {0, {2, 3, 4}}, {0, {4, 3, 5}}};
    h = Load("progs/ribbon.mdl", Mdl_Write(ribbon));
    c = Commands(h);
    ASSERT_EQ(c.counts, std::vector<int>{6});
    EXPECT_FLOAT_EQ(c.st[0][0], S(4, 8));   // on the seam, back facing: s + 8 / 2
    for (int i = 1; i < 6; i++) EXPECT_FLOAT_EQ(c.st[0][2 * i], S(i, 8)) << i;
    // the pose data follows the list's vertex order
    const trivertx_t *p = (const trivertx_t *)(const void *)((const byte *)h + h->pose_data);
    for (int i = 0; i < 6; i++) EXPECT_EQ(p[i].v[0], 10 * (i / 2)) << i;
}

TEST_F(AliasLoad, CommandListCoversEveryTriangleOnce) {
    const float mins[3] = {-8, -8, 0}, maxs[3] = {8, 8, 16};
    MdlSpec spec = Mdl_Box(mins, maxs, 2);
    aliasheader_t *h = Load("progs/box.mdl", Mdl_Write(spec));
    ASSERT_NE(h, nullptr);
    // decode the runs into triangles of pose positions, rotated to a canonical start
    const trivertx_t *pose = (const trivertx_t *)(const void *)((const byte *)h + h->pose_data);
    auto key = [](const trivertx_t &v) { return v.v[0] | v.v[1] << 8 | v.v[2] << 16; };
    auto canon = [](std::array<int, 3> t) {
        while (t[0] > t[1] || t[0] > t[2]) t = {t[1], t[2], t[0]};
        return t;
    };
    std::vector<std::array<int, 3>> drawn, wanted;
    int at = 0;
    for (int n : Commands(h).counts) {
        int m = std::abs(n);
        for (int i = 0; i + 2 < m; i++) {
            // fans turn about their first vertex; odd strip triangles swap their first two
            int a = at, b = at + i + 1, d = at + i + 2;
            if (n > 0) {
                a = (i & 1) ? at + i + 1 : at + i;
                b = (i & 1) ? at + i : at + i + 1;
            }
            drawn.push_back(canon({key(pose[a]), key(pose[b]), key(pose[d])}));
        }
        at += m;
    }
    EXPECT_EQ(at, h->verts_per_pose);
    for (const MdlTriangle &t : spec.triangles) {
        std::array<int, 3> k;
        for (int i = 0; i < 3; i++) {
            const MdlVertex &v = spec.frames[0].poses[0].verts[t.v[i]];
            k[i] = v.v[0] | v.v[1] << 8 | v.v[2] << 16;
        }
        wanted.push_back(canon(k));
    }
    std::sort(drawn.begin(), drawn.end());
    std::sort(wanted.begin(), wanted.end());
    EXPECT_EQ(drawn, wanted);
    // the second pose is laid out in the same order
    EXPECT_EQ(pose[h->verts_per_pose].normal, pose[0].normal);
}
