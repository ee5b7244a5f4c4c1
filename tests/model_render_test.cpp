// Models on screen through the real scene on llvmpipe: an alias model where its box
// projects, in its skin colour times its light (or the colour itself when fullbright),
// halfway between two frames at the half time, in a player's colours, and sprites that
// face the camera and pick their group member by time, and picture entities that reach
// the screen's 2D layer; shadows of both formats on the floor below the model.
#include <GL/gl.h>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <initializer_list>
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
#include "tests/support/image_writer.h"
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

    // The screen box of world points seen through r_view (x right, y down, in pixels).
    struct screenbox_t {
        float x0 = 1e9f, x1 = -1e9f, y0 = 1e9f, y1 = -1e9f;
    };
    static screenbox_t Project(std::initializer_list<std::array<float, 3>> points) {
        vec3_t forward, right, up;
        Math_AngleBasis(r_view.angles, forward, right, up);
        const float tx = std::tan(r_view.fov_x * (float)M_PI / 360), ty = std::tan(r_view.fov_y * (float)M_PI / 360);
        screenbox_t b;
        for (const auto &w : points) {
            vec3_t p = {w[0] - r_view.origin[0], w[1] - r_view.origin[1], w[2] - r_view.origin[2]};
            const float d = Vec_Dot(p, forward);
            const float px = W / 2.0f * (1 + Vec_Dot(p, right) / d / tx);
            const float py = H / 2.0f * (1 - Vec_Dot(p, up) / d / ty);
            b.x0 = std::fmin(b.x0, px), b.x1 = std::fmax(b.x1, px);
            b.y0 = std::fmin(b.y0, py), b.y1 = std::fmax(b.y1, py);
        }
        return b;
    }
    // A horizontal square of side 2 h around (x, y, z), its four corners.
    static screenbox_t ProjectSquare(float x, float y, float z, float h) {
        return Project({{x - h, y - h, z}, {x + h, y - h, z}, {x - h, y + h, z}, {x + h, y + h, z}});
    }

    // Renders with r_shadows off and on once the entity's light has settled: every pixel
    // the shadow changes lies in the box and is darkened by 1 - alpha; the count changed.
    static int ShadowDifference(const screenbox_t &box, float alpha, std::vector<uint8_t> *plain_out = nullptr,
                                std::vector<uint8_t> *shadowed_out = nullptr) {
        Cvar_Set("r_shadows", "0");
        for (int i = 0; i < 40; i++) Render();   // the model's light settles
        std::vector<uint8_t> plain = Render();
        Cvar_Set("r_shadows", "1");
        std::vector<uint8_t> shadowed = Render();
        Cvar_Set("r_shadows", "0");
        int changed = 0, outside = 0, wrong = 0;
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++) {
                const uint8_t *a = At(plain, x, y), *b = At(shadowed, x, y);
                if (!std::memcmp(a, b, 3)) continue;
                changed++;
                if (x < box.x0 - 1 || x > box.x1 + 1 || y < box.y0 - 1 || y > box.y1 + 1) outside++;
                for (int c = 0; c < 3; c++) wrong += std::abs(b[c] - a[c] * (1 - alpha)) > 3;
            }
        EXPECT_EQ(outside, 0) << "pixels changed outside the footprint";
        EXPECT_EQ(wrong, 0) << "pixels not darkened by " << 1 - alpha;
        if (plain_out) *plain_out = plain;
        if (shadowed_out) *shadowed_out = shadowed;
        return changed;
    }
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

// The shadow lies flat on the floor straight below the model, black with alpha = the
// entity's alpha less the height of its box bottom over the ground / 60; it darkens that
// footprint of the floor and nothing else.
TEST_F(ModelRenderTest, TheShadowDarkensTheFloorBelowTheModelAndNothingElse) {
    // seen from behind and above, the box floating 30 units up and its shadow apart on screen
    Look(EYE_X, 0, EYE_Z, 0);
    r_view.angles[0] = 20;
    // only the box's top: overlapping triangles would darken their overlap twice
    const float mins[3] = {-8, -8, -8}, maxs[3] = {8, 8, 8};
    MdlSpec spec = Mdl_Box(mins, maxs, 1, 100);
    spec.skins[0].images[0][0] = 101;
    std::vector<MdlTriangle> top;
    for (const MdlTriangle &t : spec.triangles) {
        bool up = true;
        for (int v : t.v) up = up && spec.frames[0].poses[0].verts[v].v[2] == 255;
        if (up) top.push_back(t);
    }
    ASSERT_EQ(top.size(), 2u);
    spec.triangles = top;
    tree.Write("kv1/progs/plate.mdl", Mdl_Write(spec));
    model_t *m = Mod_LoadByName("progs/plate.mdl", true);
    ASSERT_FALSE(m->noshadow);
    const screenbox_t foot = ProjectSquare(0, 0, 0, 8);
    for (float bottom : {30.0f, 45.0f}) {
        SCOPED_TRACE(bottom);
        entity_t *e = Place(5, m, 0, 0, bottom + 8);
        std::vector<uint8_t> plain, shadowed;
        const int changed = ShadowDifference(foot, e->alpha - bottom / 60, &plain, &shadowed);
        EXPECT_NEAR(alias_lightspot[2], 0, 0.05) << "the ground below";
        // the footprint's middle is darkened, and the shadow fills most of its projection
        const int cx = (int)((foot.x0 + foot.x1) / 2), cy = (int)((foot.y0 + foot.y1) / 2);
        EXPECT_NE(std::memcmp(At(plain, cx, cy), At(shadowed, cx, cy), 3), 0);
        EXPECT_GT(changed, 0.7f * (foot.x1 - foot.x0) * (foot.y1 - foot.y0));
    }
}

// A second-generation model: a square plate in its skin colour times its light where its
// corners project, and its shadow one unit over the floor with alpha less height / 20.
TEST_F(ModelRenderTest, ASecondGenerationModelCoversItsProjectionLitAndCastsItsShadow) {
    KitImage skin;
    skin.width = skin.height = 8;
    skin.rgba.clear();
    for (int i = 0; i < 64; i++) skin.rgba.insert(skin.rgba.end(), {200, 60, 100, 255});
    tree.Write("kv1/progs/plate2.tga", Kit_TgaBytes(skin, 32, false));
    const int normal = 40;
    Z2Spec spec;
    spec.skins = {"progs/plate2.tga"};
    spec.st = {{0, 0}, {7, 0}, {7, 7}, {0, 7}};
    spec.triangles = {{0, 1, 2, 0, 1, 2}, {0, 2, 3, 0, 2, 3}};
    Z2Frame f;
    f.name = "plate";
    f.translate = {-8, -8, 0};
    f.verts = {{{0, 0, 0}, normal}, {{16, 0, 0}, normal}, {{16, 16, 0}, normal}, {{0, 16, 0}, normal}};
    spec.frames = {f};
    auto st = [](float v) { return Z2_FloatWord(v); };
    spec.commands = {-4, st(0), st(0), 0, st(1), st(0), 1, st(1), st(1), 2, st(0), st(1), 3, 0};
    tree.Write("kv1/progs/plate2.md2", Z2_Write(spec));
    model_t *m = Mod_LoadByName("progs/plate2.md2", true);
    ASSERT_EQ(m->type, mod_alias);
    ASSERT_EQ(m->alias_format, 2);
    ASSERT_FALSE(m->noshadow);

    Look(EYE_X, 0, EYE_Z, 0);
    r_view.angles[0] = 20;
    vis_entity_count = 0;
    std::vector<uint8_t> empty = Render();
    entity_t *e = Place(5, m, 0, 0, 10);
    Cvar_Set("r_ambient2", "0.25");   // below one, so the light shows unclamped
    std::vector<uint8_t> shot;
    for (int i = 0; i < 40; i++) shot = Render();   // the light settles
    int x0, x1, y0, y1;
    Extent(shot, empty, &x0, &x1, &y0, &y1);
    const screenbox_t plate = ProjectSquare(0, 0, 10, 8);
    EXPECT_NEAR(x0, plate.x0, 1.5);
    EXPECT_NEAR(x1 + 1, plate.x1, 1.5);
    EXPECT_NEAR(y0, plate.y0, 1.5);
    EXPECT_NEAR(y1 + 1, plate.y1, 1.5);
    const float l = alias_shade_rows[0][normal] * r_ambient2.value;
    ASSERT_GT(alias_shadelight[0], 0);
    const uint8_t *px = At(shot, (int)(plate.x0 + plate.x1) / 2, (int)(plate.y0 + plate.y1) / 2);
    const float colour[3] = {200, 60, 100};
    for (int c = 0; c < 3; c++) EXPECT_NEAR(px[c], colour[c] * std::fmin(1, l * alias_shadelight[c]), 3) << c;
    ASSERT_LT(l * alias_shadelight[0], 0.9f);

    // the plate's bottom is 10 over the floor: alpha 1 - 10 / 20; the plate hides the far
    // part of its shadow, the near edge shows
    std::vector<uint8_t> plain, shadowed;
    const int changed = ShadowDifference(ProjectSquare(0, 0, 1, 8), e->alpha - 10.0f / 20, &plain, &shadowed);
    EXPECT_GT(changed, 20);
    const screenbox_t near = Project({{-7, 0, 1}});
    EXPECT_NE(std::memcmp(At(plain, (int)near.x0, (int)near.y0), At(shadowed, (int)near.x0, (int)near.y0), 3), 0);
}

}  // namespace
