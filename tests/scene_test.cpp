// The scene through the real R_RenderView in a small window on llvmpipe: lit walls at
// chosen pixels from the lightmap formula, both surface paths, styles, dynamic lights,
// visibility counts, fog, brightness, the screen blend, brush entities; the frustum.
#include <GL/gl.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <regex>

#include "client/client.h"
#include "core/cmd.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/host.h"
#include "core/mathlib.h"
#include "core/sys.h"
#include "render/gl_light.h"
#include "render/gl_rsurf.h"
#include "render/gl_scene.h"
#include "render/model.h"
#include "render/render.h"
#include "tests/support/bsp_writer.h"
#include "tests/support/gl_context.h"
#include "tests/support/inproc.h"
#include "tests/support/mdl_writer.h"

#include <gtest/gtest.h>

namespace {

constexpr int WALL_INDEX = 200;   // test palette: (200, 55, 100) before the gamma step
constexpr int DOOR_INDEX = 40;

struct rgb_t {
    int r, g, b;
};

class SceneTest : public ::testing::Test {
protected:
    GameTree tree;
    model_t *world = nullptr;

    void TearDown() override { sys_fatal_hook = nullptr; }

    void Start(const std::vector<std::string> &args = {}) {
        Test_StartRenderer(tree, 320, 240, args);
        Output();
    }
    std::string Output() { return Test_ConsoleOutput(tree.Path("kv1")); }

    void BeginMap(const bspw_map_t &map, const std::string &name = "test") {
        tree.Write("kv1/maps/" + name + ".bsp", BspW_Write(map, 29));
        world = Mod_LoadByName(("maps/" + name + ".bsp").c_str(), true);
        cl.worldmodel = cl.model_precache[1] = world;
        for (int i = 1; i < world->numsubmodels; i++)
            cl.model_precache[i + 1] = Mod_FindOrAddName(("*" + std::to_string(i)).c_str());
        R_BeginMap();
    }

    // A view from a point along a yaw, 90 degrees wide on the 4:3 window.
    void View(float x, float y, float z, float yaw) {
        r_view = viewdef_t{0, 0, (int32_t)vid.width, (int32_t)vid.height, {x, y, z}, {0, yaw, 0}, 90,
                           (float)(std::atan(0.75) * 360 / MATH_PI)};
    }
    // Renders the view n times (lightmap and fog changes show from the next pass).
    void Render(int times = 2) {
        for (int i = 0; i < times; i++) R_RenderView();
        glFinish();
    }
    static rgb_t Pixel(int x, int y) {
        uint32_t p = Test_ReadPixel(x, y);
        return {(int)(p & 0xff), (int)(p >> 8 & 0xff), (int)(p >> 16 & 0xff)};
    }
    static rgb_t Centre() { return Pixel(160, 120); }
    // The texture colour the GL holds for a palette index.
    static rgb_t Palette(int index) {
        uint32_t c = palette_rgba[index];
        return {(int)(c & 0xff), (int)(c >> 8 & 0xff), (int)(c >> 16 & 0xff)};
    }
    // Texture colour modulated by a lightmap texel.
    static rgb_t Lit(rgb_t c, int lr, int lg, int lb) { return {c.r * lr / 255, c.g * lg / 255, c.b * lb / 255}; }
};

void ExpectNear(rgb_t got, rgb_t want, const char *what) {
    EXPECT_NEAR(got.r, want.r, 3) << what;
    EXPECT_NEAR(got.g, want.g, 3) << what;
    EXPECT_NEAR(got.b, want.b, 3) << what;
}

bspw_map_t Room(int light) {
    bspw_map_t map = BspW_RoomMap();
    map.models[0].boxes[0].light = light;
    BspW_AddTexture(&map, "wall", 16, 16, WALL_INDEX);
    return map;
}

// Both surface forms draw the same picture: texture times light at a chosen pixel.
class SceneFormTest : public SceneTest, public ::testing::WithParamInterface<bool> {};

TEST_P(SceneFormTest, AWallIsItsTextureTimesItsLightmap) {
    Start(GetParam() ? std::vector<std::string>{"-nomtex"} : std::vector<std::string>{});
    struct {
        const char *what;
        bspw_map_t map;
        int lr, lg, lb;   // lightmap texel with style 0 at 256
    } cases[] = {
        {"mono 64", Room(64), 128, 128, 128},
        {"coloured", Room(64), 255, 200, 100},
        {"no light data", Room(64), 255, 255, 255},
    };
    cases[1].map.models[0].boxes[0].color = {200, 100, 50};
    cases[2].map.lighting = false;
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::string name = "case" + std::to_string(&c - cases);
        if (!strcmp(c.what, "coloured")) tree.Write("kv1/maps/" + name + ".lit", BspW_Compile(c.map, 29).lit);
        BeginMap(c.map, name);
        View(0, 0, 128, 0);
        Render();
        ExpectNear(Centre(), Lit(Palette(WALL_INDEX), c.lr, c.lg, c.lb), c.what);
        ExpectNear(Pixel(40, 200), Lit(Palette(WALL_INDEX), c.lr, c.lg, c.lb), c.what);   // the floor
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, SceneFormTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? "TwoPass" : "Multitexture";
                         });

TEST_F(SceneTest, AFlickeringStyleShowsItsTwoBrightnessesAndFreezesWithoutDynamicLight) {
    Start();
    bspw_map_t map = Room(64);
    map.models[0].boxes[0].style = 1;
    BeginMap(map);
    cl_lightstyle[1].length = 2;
    strcpy(cl_lightstyle[1].map, "az");
    View(0, 0, 128, 0);
    const rgb_t wall = Palette(WALL_INDEX);
    cl.time = 0.05;   // 'a': 0
    Render();
    ExpectNear(Centre(), {0, 0, 0}, "a");
    cl.time = 0.15;   // 'z': 625, 64 x 625 >> 7 saturates
    Render();
    ExpectNear(Centre(), wall, "z");

    Cvar_Set("r_dynamic", "0");
    cl.time = 0.25;
    Render();
    ExpectNear(Centre(), wall, "frozen");
}

TEST_F(SceneTest, ADynamicLightBrightensTheWallItFacesOnly) {
    Start();
    BeginMap(Room(64));
    const rgb_t base = Lit(Palette(WALL_INDEX), 128, 128, 128);
    cl.time = 1;
    dlight_t &l = cl_dlights[5];
    l = dlight_t{};
    Vec_Set(l.origin, 200, 0, 128);
    l.radius = 150;
    l.die = 10;
    Vec_Set(l.color, 1, 1, 1);
    // at the wall 56 away: 64 x 256 + (150 - 56) x 256 saturates the texel under it
    View(0, 0, 128, 0);
    Render();
    ExpectNear(Centre(), Palette(WALL_INDEX), "facing");
    View(0, 0, 128, 180);
    Render();
    ExpectNear(Centre(), base, "behind");

    // dead, the light leaves the wall as the map lit it
    l.die = 0.5f;
    View(0, 0, 128, 0);
    Render(3);
    ExpectNear(Centre(), base, "dead");
    l.die = 10;
    Cvar_Set("r_dynamic", "0");
    Render(3);
    ExpectNear(Centre(), base, "r_dynamic 0");
}

// wpoly counts of one scene pass, as r_speeds prints them.
int WorldPolys(const std::string &out) {
    std::smatch m;
    static const std::regex line("^ *[0-9]+ ms  +([0-9]+) wpoly +([0-9]+) epoly\n$");
    if (!std::regex_match(out, m, line)) return -1;
    return std::stoi(m[1]);
}

TEST_F(SceneTest, VisibilityKeepsTheUnseenRoomOutOfTheCounts) {
    Start();
    BeginMap(BspW_TwoRoomsMap());
    Cvar_Set("r_speeds", "1");
    View(-320, 0, 64, 0);   // room A, looking at room B through the wall
    Output();
    Render(1);
    int seen = WorldPolys(Output());
    ASSERT_GT(seen, 0);
    const vec3_t in_b = {320, 0, 64};
    leaf_t *b = Mod_PointInLeaf(in_b, world);
    for (int i = 0; i < b->nummarksurfaces; i++) EXPECT_NE(b->firstmarksurface[i]->visframe, r_framecount);

    Cvar_Set("r_novis", "1");
    Render(1);
    int all = WorldPolys(Output());
    EXPECT_GT(all, seen);
    bool stamped = false;
    for (int i = 0; i < b->nummarksurfaces; i++) stamped |= b->firstmarksurface[i]->visframe == r_framecount;
    EXPECT_TRUE(stamped);
}

TEST_F(SceneTest, FogMovesADistantWallTowardTheFogColour) {
    Start();
    BeginMap(Room(64));
    View(0, 0, 128, 0);
    Render();
    const rgb_t clear = Centre();
    Cvar_Set("gl_fogenable", "1");
    Cvar_Set("gl_fogred", "1");
    Cvar_Set("gl_foggreen", "0");
    Cvar_Set("gl_fogblue", "0");
    Cvar_Set("gl_fogstart", "0");
    Cvar_Set("gl_fogend", "512");
    Render();
    // the wall is 256 ahead: half the way from start to end
    ExpectNear(Centre(), {(clear.r + 255) / 2, clear.g / 2, clear.b / 2}, "fogged");
}

TEST_F(SceneTest, BrightnessAndTheScreenBlendCoverTheView) {
    Start();
    static cvar_t brightness = {"brightness", "1.0", 1, 0, 0, 1, nullptr};
    if (!Cvar_Lookup("brightness")) Cvar_RegisterVariable(&brightness);
    BeginMap(Room(64));
    View(0, 0, 128, 0);
    Render();
    const rgb_t plain = Centre();
    // each of the two quads adds the destination times (1 - alpha)
    Cvar_Set("brightness", "0.5");
    Render();
    auto bright = [](int c) { return std::min(255, (int)(c * 2.25 + 0.5)); };
    ExpectNear(Centre(), {bright(plain.r), bright(plain.g), bright(plain.b)}, "brightness 0.5");
    Cvar_Set("brightness", "1");
    // the frame mixes the blend from the view leaf's contents: an empty leaf's shift, red at
    // 127.5 of 255
    if (!Cvar_Lookup("gl_cshiftpercent")) V_Startup();
    const cshift_t saved = cshift_empty;
    cshift_empty = {{255, 0, 0}, 255};
    Cvar_Set("gl_cshiftpercent", "50");
    Render();
    ExpectNear(Centre(), {(255 + plain.r) / 2, plain.g / 2, plain.b / 2}, "red blend");
    cshift_empty = saved;
    Cvar_Set("gl_cshiftpercent", "100");
}

TEST_F(SceneTest, ABrushEntityIsDrawnAtItsOriginInTheFarthestFirstList) {
    Start();
    bspw_map_t map = BspW_DoorMap();
    BspW_AddTexture(&map, "wall", 16, 16, WALL_INDEX);
    BspW_AddTexture(&map, "door", 16, 16, DOOR_INDEX);
    map.models[1].boxes[0].texture = "door";
    map.lighting = false;
    BeginMap(map);
    entity_t &door = cl_entities[3];
    door = entity_t{};
    door.model = Mod_FindOrAddName("*1");
    View(-200, 0, 48, 0);   // from the west room through the doorway
    vis_entity_count = 0;
    Render();
    const rgb_t beyond = Centre();
    ExpectNear(beyond, Palette(WALL_INDEX), "open doorway");
    vis_entities[0] = &door;
    vis_entity_count = 1;
    Render();
    ExpectNear(Centre(), Palette(DOOR_INDEX), "door");
    EXPECT_EQ(door.alpha, 1);   // alpha 0 is drawn opaque
    EXPECT_EQ(door.scale, 1);
    door.origin[2] = 200;   // raised out of the doorway
    Render();
    ExpectNear(Centre(), beyond, "raised door");
}

rgb_t Mix(rgb_t under, rgb_t over, float alpha) {
    auto mix = [&](int u, int o) { return (int)std::lround(u * (1 - alpha) + o * alpha); };
    return {mix(under.r, over.r), mix(under.g, over.g), mix(under.b, over.b)};
}

// A room whose east wall is a mirror, with a green pillar behind the viewer on his left:
// the reflection shows it on the left, under the mirror's texture at two thirds of
// r_mirroralpha. The reflected view stays in r_view until the view code writes it, so
// every frame starts from View.
TEST_F(SceneTest, AMirrorReflectsTheRoomBehindTheViewer) {
    Start();
    constexpr int MIRROR_INDEX = 128, PILLAR_INDEX = 20;
    bspw_map_t map = Room(64);
    BspW_AddBox(&map, {240, -256, 0}, {256, 256, 256}, BSPW_SOLID, "window02_1").light = 64;
    BspW_AddBox(&map, {-200, 40, 0}, {-160, 120, 256}, BSPW_SOLID, "pillar").light = 64;
    BspW_AddTexture(&map, "window02_1", 16, 16, MIRROR_INDEX);
    BspW_AddTexture(&map, "pillar", 16, 16, PILLAR_INDEX);
    BeginMap(map);
    const rgb_t mirror = Palette(MIRROR_INDEX), wall = Lit(Palette(WALL_INDEX), 128, 128, 128),
                pillar = Lit(Palette(PILLAR_INDEX), 128, 128, 128);
    // r_mirroralpha 1: an ordinary lit wall
    View(0, 0, 128, 0);
    Render(1);
    ExpectNear(Centre(), Lit(mirror, 128, 128, 128), "plain");
    ExpectNear(Pixel(140, 120), Lit(mirror, 128, 128, 128), "plain, left");

    // the pillar's near face (x -160, y 40 to 120) is reflected 640 ahead: columns 130 to 150
    Cvar_Set("r_mirroralpha", "0.5");
    for (int frame = 0; frame < 2; frame++) {
        View(0, 0, 128, 0);
        Render(1);
    }
    const float alpha = 0.5f * 2 / 3;
    ExpectNear(Pixel(140, 120), Mix(pillar, mirror, alpha), "pillar on the left");
    ExpectNear(Pixel(180, 120), Mix(wall, mirror, alpha), "west wall on the right");
    ExpectNear(Centre(), Mix(wall, mirror, alpha), "west wall ahead");
    EXPECT_EQ(r_view.origin[0], 480);   // the last pass looked from behind the mirror

    // facing away, no mirror is in view and the pillar is seen as it is, 40 to 120 right
    // of the view at 160: columns 200 to 280
    View(0, 0, 128, 180);
    Render(1);
    ExpectNear(Pixel(240, 120), pillar, "the pillar itself");
}

// The weapon stands 12 to 40 units ahead, the wall 8: only its own depth range puts it
// in front.
TEST_F(SceneTest, TheWeaponModelIsDrawnInFrontOfAWallItReachesInto) {
    Start();
    constexpr int WEAPON_INDEX = 100;
    BeginMap(Room(64));
    const float mins[3] = {12, -4, -4}, maxs[3] = {40, 4, 4};
    // a name the fullbright table holds, so its colour is its skin's; the corner texel
    // differs, so the skin's background fill leaves the rest alone
    MdlSpec weapon = Mdl_Box(mins, maxs, 1, WEAPON_INDEX);
    weapon.skins[0].images[0][0] = WEAPON_INDEX + 1;
    tree.Write("kv1/progs/boltx.mdl", Mdl_Write(weapon));
    cl.viewent = entity_t{};
    cl.viewent.model = Mod_LoadByName("progs/boltx.mdl", true);
    Vec_Set(cl.viewent.origin, 248, 0, 128);
    cl.viewentity = 1;
    cl_entities[1] = entity_t{};
    cl.stats[STAT_HEALTH] = 100;
    cl.items = 0;
    vis_entity_count = 0;
    const rgb_t wall = Lit(Palette(WALL_INDEX), 128, 128, 128);
    struct {
        const char *what;
        const char *drawviewmodel;
        int health;
        rgb_t centre;
    } cases[] = {
        {"drawn", "1", 100, Palette(WEAPON_INDEX)},
        {"r_drawviewmodel 0", "0", 100, wall},
        {"dead", "1", 0, wall},
    };
    for (const auto &c : cases) {
        Cvar_Set("r_drawviewmodel", c.drawviewmodel);
        cl.stats[STAT_HEALTH] = c.health;
        View(248, 0, 128, 0);
        Render(1);
        ExpectNear(Centre(), c.centre, c.what);
    }
    Cvar_Set("r_drawviewmodel", "1");
    cl.stats[STAT_HEALTH] = 100;
    GLdouble range[2];
    glGetDoublev(GL_DEPTH_RANGE, range);
    EXPECT_EQ(range[1], 1);   // put back for the next frame
}

TEST_F(SceneTest, NoWorldIsAHostError) {
    Start();
    cl.worldmodel = nullptr;
    EXPECT_THROW(R_RenderView(), host_abort_t);
    EXPECT_NE(Output().find("Host_Error: R_RenderView: NULL worldmodel"), std::string::npos);
}

TEST(Frustum, NinetyDegreesUsesSumsOfTheBasisAndOtherFieldsRotations) {
    const vec3_t angles = {10, 30, 0};
    Math_AngleBasis(angles, vpn, vright, vup);
    Vec_Set(r_origin, 1, 2, 3);
    r_view.fov_x = 90;
    r_view.fov_y = 73.74f;
    R_BuildFrustum();
    vec3_t sum;
    Vec_Add(vpn, vright, sum);
    for (int j = 0; j < 3; j++) EXPECT_FLOAT_EQ(r_frustum[0].normal[j], sum[j]);
    Vec_Subtract(vpn, vup, sum);
    for (int j = 0; j < 3; j++) EXPECT_FLOAT_EQ(r_frustum[3].normal[j], sum[j]);
    EXPECT_FLOAT_EQ(r_frustum[0].dist, Vec_Dot(r_origin, r_frustum[0].normal));
    EXPECT_EQ(r_frustum[0].type, 5);

    r_view.fov_x = 89.9f;
    R_BuildFrustum();
    for (int i = 0; i < 4; i++) {
        EXPECT_NEAR(Vec_Length(r_frustum[i].normal), 1, 1e-5);   // rotated unit vectors
        int bits = 0;
        for (int j = 0; j < 3; j++) bits |= (r_frustum[i].normal[j] < 0) << j;
        EXPECT_EQ(r_frustum[i].signbits, bits);
    }
    // the side planes lean (90 - 89.9 / 2) degrees off the forward axis
    EXPECT_NEAR(std::acos(Vec_Dot(r_frustum[0].normal, vpn)) * 180 / MATH_PI, 90 - 89.9 / 2, 1e-3);
    EXPECT_NEAR(Vec_Dot(r_frustum[2].normal, vright), 0, 1e-5);
}

}   // namespace
