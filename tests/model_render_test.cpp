// Models on screen through the real scene on llvmpipe: an alias model where its box
// projects, in its skin colour times its light (or the colour itself when fullbright),
// halfway between two frames at the half time, in a player's colours, and sprites that
// face the camera and pick their group member by time, and picture entities that reach
// the screen's 2D layer.
#include <GL/gl.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "client/client.h"
#include "core/cvar.h"
#include "core/host.h"
#include "core/mathlib.h"
#include "core/sys.h"
#include "render/gl_alias.h"
#include "render/gl_hud.h"
#include "render/gl_scene.h"
#include "render/model.h"
#include "render/render.h"
#include "tests/support/bsp_writer.h"
#include "tests/support/gl_context.h"
#include "tests/support/mdl_writer.h"
#include "tests/support/wad_writer.h"

namespace {

constexpr int W = 320, H = 240;
constexpr float EYE_X = -128, EYE_Z = 64;

class ModelRenderTest : public ::testing::Test {
protected:
    GameTree tree;
    void SetUp() override {
        sys_dedicated = 0;
        Test_StartVideo(tree, W, H);
        Test_StartDraw(tree);
        R_InitRenderer();
        Mod_Setup();
        R_MakeNoTexture();
        Cvar_Set("gl_glows", "0");
        Cvar_Set("r_shadows", "0");
        tree.Write("kv1/maps/room.bsp", BspW_Write(BspW_RoomMap(), 29));
        cl.worldmodel = cl.model_precache[1] = Mod_LoadByName("maps/room.bsp", true);
        R_BeginMap();
        Look(EYE_X, 0, EYE_Z, 0);
    }
    void TearDown() override { sys_fatal_hook = nullptr; }

    static void Look(float x, float y, float z, float yaw) {
        r_view = viewdef_t{0, 0, W, H, {x, y, z}, {0, yaw, 0}, 90, 73.739795f};
    }

    // An entity of the model at a point, the only one in the frame's list.
    entity_t *Place(int number, model_t *m, float x, float y, float z) {
        entity_t *e = &cl_entities[number];
        *e = entity_t{};
        e->model = m;
        Vec_Set(e->origin, x, y, z);
        e->alpha = 1;
        e->scale = 1;
        e->colormap = vid.colormap;
        vis_entities[0] = e;
        vis_entity_count = 1;
        return e;
    }

    static std::vector<uint8_t> Render() {
        R_RenderView();
        glFinish();
        return Test_ReadPixels(0, 0, W, H);
    }
    static const uint8_t *At(const std::vector<uint8_t> &p, int x, int y) { return &p[((size_t)y * W + x) * 4]; }

    // The columns or rows whose pixel differs from the empty view's by more than a little.
    static void Extent(const std::vector<uint8_t> &a, const std::vector<uint8_t> &empty, int *x0, int *x1, int *y0,
                       int *y1) {
        *x0 = *y0 = 1 << 20;
        *x1 = *y1 = -1;
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++) {
                int d = 0;
                for (int c = 0; c < 3; c++) d += std::abs(At(a, x, y)[c] - At(empty, x, y)[c]);
                if (d < 12) continue;
                *x0 = std::min(*x0, x);
                *x1 = std::max(*x1, x);
                *y0 = std::min(*y0, y);
                *y1 = std::max(*y1, y);
            }
    }

    // A model of one skin colour (the corner pixel differs, so the background fill leaves
    // the rest alone) with every normal the same.
    model_t *BoxModel(const std::string &name, uint8_t colour, int frames = 1, int normal = 0) {
        const float mins[3] = {-8, -8, -8}, maxs[3] = {8, 8, 8};
        MdlSpec s = Mdl_Box(mins, maxs, frames, colour);
        s.skins[0].images[0][0] = (uint8_t)(colour + 1);
        for (MdlFrame &f : s.frames)
            for (MdlVertex &v : f.poses[0].verts) v.normal = (uint8_t)normal;
        // frame 1 stands 8 units further left, so a blend shows as a shift
        if (frames > 1)
            for (MdlVertex &v : s.frames[1].poses[0].verts) v.v[1] = v.v[1] ? 255 : 127;
        tree.Write("kv1/" + name, Mdl_Write(s));
        model_t *m = Mod_LoadByName(name.c_str(), true);
        EXPECT_EQ(m->type, mod_alias);
        return m;
    }

    static void ExpectColour(const uint8_t *px, float r, float g, float b, const char *what) {
        EXPECT_NEAR(px[0], std::fmin(r, 255), 3) << what;
        EXPECT_NEAR(px[1], std::fmin(g, 255), 3) << what;
        EXPECT_NEAR(px[2], std::fmin(b, 255), 3) << what;
    }
    static float Channel(uint32_t rgba, int c) { return (float)((rgba >> (8 * c)) & 0xFF); }
};

// The box's front face at distance d spans half-width 8 / d of the 90-degree view (160
// pixels for 1) and 8 / d / 0.75 of the vertical one (120 pixels for 0.75).
TEST_F(ModelRenderTest, AnAliasModelCoversItsProjectedBoxInItsSkinColourTimesItsLight) {
    vis_entity_count = 0;
    std::vector<uint8_t> empty = Render();

    model_t *bright = BoxModel("progs/boltx.mdl", 100);   // a name the table makes fullbright
    ASSERT_TRUE(bright->fullbright);
    Place(5, bright, EYE_X + 100, 0, EYE_Z);
    std::vector<uint8_t> shot = Render();
    int x0, x1, y0, y1;
    Extent(shot, empty, &x0, &x1, &y0, &y1);
    const float half = 8.0f / 92 * 160;   // the front face lies at x = 92 from the eye
    EXPECT_NEAR(x0, 160 - half, 1.5);
    EXPECT_NEAR(x1 + 1, 160 + half, 1.5);
    EXPECT_NEAR(y0, 120 - half, 1.5);
    EXPECT_NEAR(y1 + 1, 120 + half, 1.5);
    const uint32_t skin = palette_rgba[100];
    ExpectColour(At(shot, 160, 120), Channel(skin, 0), Channel(skin, 1), Channel(skin, 2), "fullbright");

    // lit: the skin colour times the shade factor of its normal times the light here
    const int normal = 100;
    model_t *lit = BoxModel("progs/box.mdl", 100, 1, normal);
    ASSERT_FALSE(lit->fullbright);
    Place(5, lit, EYE_X + 100, 0, EYE_Z);
    shot = Render();
    const float l = alias_shade_rows[0][normal];
    ASSERT_GT(alias_shadelight[0], 0);
    for (int c = 0; c < 3; c++)
        EXPECT_NEAR(At(shot, 160, 120)[c], std::fmin(255, Channel(skin, c) * l * alias_shadelight[c]), 3) << c;
    int lx0, lx1, ly0, ly1;
    Extent(shot, empty, &lx0, &lx1, &ly0, &ly1);
    EXPECT_EQ(lx0, x0);
    EXPECT_EQ(ly1, y1);
}

TEST_F(ModelRenderTest, TwoFramesBlendHalfwayAtHalfTheInterval) {
    model_t *m = BoxModel("progs/boltx.mdl", 100, 2);
    entity_t *e = Place(5, m, EYE_X + 100, 0, EYE_Z);
    host_wallclock = 10;
    const uint32_t skin = palette_rgba[100];
    auto centre = [&] {
        std::vector<uint8_t> shot = Render();
        int first = -1, last = -1;
        for (int x = 0; x < W; x++) {
            bool match = true;
            for (int c = 0; c < 3; c++) match = match && std::abs(At(shot, x, 120)[c] - (int)Channel(skin, c)) <= 3;
            if (!match) continue;
            if (first < 0) first = x;
            last = x;
        }
        return (first + last + 1) / 2.0f;
    };
    e->frame = 0;
    centre();                     // frame 0 settles
    host_wallclock = 11;
    float at0 = centre();
    e->frame = 1;                 // the change starts a blend at this time
    float start = centre();
    host_wallclock = 11.05;       // half of the 0.1 s interval
    float half = centre();
    host_wallclock = 11.2;
    float at1 = centre();
    EXPECT_NEAR(start, at0, 0.6);
    EXPECT_GT(std::fabs(at1 - at0), 5);   // 4 units at 92: 7 pixels
    EXPECT_NEAR(half, (at0 + at1) / 2, 1.0);
}

TEST_F(ModelRenderTest, APlayerIsDrawnInItsColours) {
    const float mins[3] = {-8, -8, -8}, maxs[3] = {8, 8, 8};
    MdlSpec s = Mdl_Box(mins, maxs, 1, 20);   // the shirt range 16-31
    s.skins[0].images[0][0] = 21;
    tree.Write("kv1/progs/boltp.mdl", Mdl_Write(s));
    model_t *m = Mod_LoadByName("progs/boltp.mdl", true);
    static scoreboard_t scores[2];
    static byte translation[256];
    cl.scores = scores;
    cl.maxclients = 2;
    entity_t *e = Place(1, m, EYE_X + 100, 0, EYE_Z);
    e->colormap = translation;   // not the video's: the player's own skin is drawn
    for (int colours : {0x30, 0x50}) {
        scores[0].colors = colours;
        R_TranslateSkin(0);
        std::vector<uint8_t> shot = Render();
        const uint32_t want = palette_rgba[(colours & 0xF0) + 4];   // index 20 is shirt shade 4
        ExpectColour(At(shot, 160, 120), Channel(want, 0), Channel(want, 1), Channel(want, 2), "player");
    }
}

TEST_F(ModelRenderTest, SpritesFaceTheCameraAndPickTheirFrameByTime) {
    SprSpec spec = Spr_Single(16, 16, 100);
    SprFrame a = spec.entries[0].frames[0], b = a;
    a.fill = 60;
    b.fill = 180;
    spec.entries.push_back({true, {a, b}, {0.1f, 0.2f}});
    tree.Write("kv1/progs/glow.spr", Spr_Write(spec));
    model_t *m = Mod_LoadByName("progs/glow.spr", true);
    ASSERT_EQ(m->type, mod_sprite);
    vis_entity_count = 0;
    std::vector<uint8_t> empty = Render();
    entity_t *e = Place(5, m, EYE_X + 100, 0, EYE_Z);
    // from the front and from the side the quad is the same square facing the eye
    const float half = 8.0f / 100 * 160;
    for (float yaw : {0.0f, 90.0f}) {
        if (yaw) {
            Look(EYE_X + 100, -100, EYE_Z, 90);
            vis_entity_count = 0;
            empty = Render();
            vis_entities[0] = e;
            vis_entity_count = 1;
        }
        std::vector<uint8_t> shot = Render();
        int x0, x1, y0, y1;
        Extent(shot, empty, &x0, &x1, &y0, &y1);
        EXPECT_NEAR(x0, 160 - half, 1.5) << yaw;
        EXPECT_NEAR(x1 + 1, 160 + half, 1.5) << yaw;
        EXPECT_NEAR(y1 + 1 - y0, 2 * half, 2) << yaw;
        const uint32_t want = palette_rgba[100];
        ExpectColour(At(shot, 160, 120), Channel(want, 0), Channel(want, 1), Channel(want, 2), "single");
    }
    e->frame = 1;
    for (auto [time, index] : {std::pair{0.05, 60}, std::pair{0.15, 180}, std::pair{0.25, 60}}) {
        cl.time = time;
        std::vector<uint8_t> shot = Render();
        const uint32_t want = palette_rgba[index];
        ExpectColour(At(shot, 160, 120), Channel(want, 0), Channel(want, 1), Channel(want, 2), "group");
    }
}

// The scene hands a picture entity to the HUD pictures; the 2D layer then draws it at its
// origin, once.
TEST_F(ModelRenderTest, APictureEntityInTheSceneIsDrawnByThe2DLayer) {
    tree.Write("kv1/pics/sign.lmp", Kit_PicLump(8, 8, std::vector<uint8_t>(64, 120)));
    model_t *m = Mod_LoadByName("pics/sign.lmp", true);
    ASSERT_EQ(m->type, mod_picture);
    Place(5, m, 40, 50, 0);
    auto layer = [] {
        Render();
        Draw_Setup2DProjection();
        SCR_DrawHudPics();
        glFinish();
        return Test_ReadPixels(0, 0, W, H);
    };
    const uint32_t want = palette_rgba[120];
    std::vector<uint8_t> shot = layer();
    ExpectColour(At(shot, 41, 51), Channel(want, 0), Channel(want, 1), Channel(want, 2), "picture");
    EXPECT_NE(std::memcmp(At(shot, 39, 51), At(shot, 41, 51), 3), 0);
    vis_entity_count = 0;
    shot = layer();
    EXPECT_NE(std::memcmp(At(shot, 41, 51), &want, 3), 0) << "one frame only";
}

}  // namespace
