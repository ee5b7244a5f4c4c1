// Sky and liquid faces cut into pieces at load (sizes, texture coordinates, hostile
// faces) and the turbulent surfaces drawn over a pool on llvmpipe, opaque and translucent.
#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <tuple>

#include "client/client.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/host.h"
#include "core/mathlib.h"
#include "particles/particles.h"
#include "render/gl_rsurf.h"
#include "render/gl_scene.h"
#include "render/gl_texman.h"
#include "render/gl_warp.h"
#include "render/model.h"
#include "render/render.h"
#include "server/server.h"
#include "tests/support/bsp_writer.h"
#include "tests/support/gl_context.h"
#include "tests/support/image_writer.h"
#include "tests/support/mdl_writer.h"
#include "tests/world_fixture.h"

namespace {

// Palette indices that fill the two textures. The colours expected on screen are looked up from
// them, so the tests hold no colour values for these surfaces.
constexpr int WALL_INDEX = 200;
constexpr int WATER_INDEX = 40;

struct rgb_t {
    int r, g, b;
};

// Red is in the lowest byte: 0xff4080c0 gives r 0xc0, g 0x80 and b 0x40, and the top byte is
// dropped.
rgb_t Palette(int index) {
    uint32_t c = palette_rgba[index];
    return {(int)(c & 0xff), (int)(c >> 8 & 0xff), (int)(c >> 16 & 0xff)};
}

// The room over two pools: 256 units square at x, y in -256..0 and 130 square at 0..130.
bspw_map_t PoolsMap() {
    bspw_map_t map = BspW_RoomMap();
    map.face_cut = 1024;   // whole faces, so the pieces come from the cutting alone
    map.lighting = false;  // full light: the floor shows its texture colour
    BspW_AddTexture(&map, "wall", 16, 16, WALL_INDEX);
    BspW_AddTexture(&map, "*water", 16, 16, WATER_INDEX);
    // Both pools have their surface at z = 0 and meet in the single corner (0, 0), so a range of x
    // and y picks out the faces of one pool. The second is 130 wide to leave 2 units over after a
    // cut at 128.
    BspW_AddBox(&map, {-256, -256, -64}, {0, 0, 0}, BSPW_WATER, "*water");
    BspW_AddBox(&map, {0, 0, -64}, {130, 130, 0}, BSPW_WATER, "*water");
    return map;
}

// Adds to the map fixture a loaded world, a straight-down camera and pixel reads. world is null
// until BeginMap has run, and TopFaces needs it.
class WarpTest : public MapTest {
protected:
    model_t *world = nullptr;

    void BeginMap(const char *name) {
        world = Mod_LoadByName(name, true);
        // The world goes into both places where the client keeps it, and before R_BeginMap, which
        // sets up the renderer for the map.
        cl.worldmodel = cl.model_precache[1] = world;
        R_BeginMap();
    }
    // The turbulent surfaces whose face lies in the plane z = 0 over the box's x, y.
    std::vector<surface_t *> TopFaces(float lo, float hi) {
        std::vector<surface_t *> out;
        for (int i = 0; i < world->numsurfaces; i++) {
            surface_t *s = &world->surfaces[i];
            // A surface without polygons is skipped, because with no vertex to fail the test below
            // it would count as inside.
            if (!(s->flags & SURF_DRAWTURB) || !s->polys) continue;
            bool inside = true;
            // One vertex off the plane or outside the range, in whichever piece, rules out the
            // whole surface. The comparisons can be exact since the maps use whole coordinates.
            // Faces seen from below pass as well; a caller that wants one side has to look at the
            // flags.
            for (const poly_t *p = s->polys; p; p = p->next)
                for (int v = 0; v < p->numverts; v++)
                    inside = inside && p->verts[v][2] == 0 && p->verts[v][0] >= lo && p->verts[v][0] <= hi &&
                             p->verts[v][1] >= lo && p->verts[v][1] <= hi;
            if (inside) out.push_back(s);
        }
        return out;
    }
    // A view straight down from a height over a point.
    static void LookDown(float x, float y, float z) {
        // Pitch 90 points the camera down. With 90 degrees across, half the view's width covers as
        // many units as the camera is high: from 200 up, 160 pixels span 200 units. The vertical
        // angle is twice atan(0.75), about 73.7 degrees, to suit a 4:3 picture.
        r_view = viewdef_t{0, 0, (int32_t)vid.width, (int32_t)vid.height, {x, y, z}, {90, 0, 0}, 90,
                           (float)(std::atan(0.75) * 360 / MATH_PI)};
    }
    static rgb_t Pixel(int x, int y) {
        uint32_t p = Test_ReadPixel(x, y);
        return {(int)(p & 0xff), (int)(p >> 8 & 0xff), (int)(p >> 16 & 0xff)};
    }
};

void ExpectNear(rgb_t got, rgb_t want, const char *what) {
    // Three steps of 255 are allowed per channel for rounding in blending and in the frame buffer.
    EXPECT_NEAR(got.r, want.r, 3) << what;
    EXPECT_NEAR(got.g, want.g, 3) << what;
    EXPECT_NEAR(got.b, want.b, 3) << what;
}

TEST_F(WarpTest, LiquidFacesAreCutIntoPiecesOfTheSubdivideSize) {
    // The same map under two names, one for each size. The cutting is done at load, so each name
    // is loaded with its own size already set.
    AddMap("maps/pools128.bsp", PoolsMap(), 29);
    AddMap("maps/pools64.bsp", PoolsMap(), 29);
    StartVideo();
    // On the 256-unit pool a size of 128 gives 2 x 2 pieces and 64 gives 4 x 4. On the 130-unit
    // pool a second cut at 128 would leave 2 units, so size 64 cuts once per axis and gives 2 x 2.
    struct {
        const char *size;
        float lo, hi;        // the pool's x and y range
        int pieces;
        float largest;       // the largest side of a piece
    } cases[] = {
        {"128", -256, 0, 4, 128},
        {"128", 0, 130, 1, 130},   // a cut at 128 would leave a sliver under 8 units
        {"64", -256, 0, 16, 64},
        {"64", 0, 130, 4, 66},     // cut at 64 only: 64 and 66 units
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.size) + " pool at " + std::to_string(c.lo));
        // Has to come before BeginMap, because the size is read while the faces are being cut.
        Cvar_Set("gl_subdivide_size", c.size);
        BeginMap(("maps/pools" + std::string(c.size) + ".bsp").c_str());
        std::vector<surface_t *> faces = TopFaces(c.lo, c.hi);
        ASSERT_FALSE(faces.empty());
        for (surface_t *s : faces) {
            int pieces = 0;
            float area = 0;
            for (const poly_t *p = s->polys; p; p = p->next, pieces++) {
                // Starting values beyond the map's coordinates, so the first vertex replaces them.
                float lo[2] = {9999, 9999}, hi[2] = {-9999, -9999};
                for (int v = 0; v < p->numverts; v++)
                    for (int j = 0; j < 2; j++) {
                        lo[j] = std::fmin(lo[j], p->verts[v][j]);
                        hi[j] = std::fmax(hi[j], p->verts[v][j]);
                    }
                EXPECT_LE(hi[0] - lo[0], c.largest);
                EXPECT_LE(hi[1] - lo[1], c.largest);
                // Box area equals real area here because the pieces are rectangles along the axes.
                // For the 130 pool at size 64 the sum is 64 x 64 + 2 x 64 x 66 + 66 x 66 = 16900,
                // which is 130 x 130; a gap or an overlap would change it.
                area += (hi[0] - lo[0]) * (hi[1] - lo[1]);
                for (int v = 0; v < p->numverts; v++) {
                    const float *vert = p->verts[v];
                    // Vertices hold position in 0 to 2, then s and t. These are plain products
                    // with the texture axes, not yet divided by the texture's size.
                    EXPECT_FLOAT_EQ(vert[3], Vec_Dot(vert, s->texinfo->vecs[0]));   // no offsets
                    EXPECT_FLOAT_EQ(vert[4], Vec_Dot(vert, s->texinfo->vecs[1]));
                }
            }
            EXPECT_EQ(pieces, c.pieces);
            EXPECT_FLOAT_EQ(area, (c.hi - c.lo) * (c.hi - c.lo));   // nothing lost, nothing doubled
        }
    }
}

TEST_F(WarpTest, BoundPolyStartsFromTheLimitsAndReadsPackedVertices) {
    // Three vertices of three floats each with nothing in between: (1, 2, 3), (-4, 5, -6) and (0,
    // 0, 0). A wrong stride would mix the axes and miss these bounds.
    float verts[] = {1, 2, 3, -4, 5, -6, 0, 0, 0};
    vec3_t mins, maxs;
    Warp_BoundPoly(3, verts, mins, maxs);
    EXPECT_EQ(mins[0], -4);
    EXPECT_EQ(mins[1], 0);
    EXPECT_EQ(mins[2], -6);
    EXPECT_EQ(maxs[0], 1);
    EXPECT_EQ(maxs[1], 5);
    EXPECT_EQ(maxs[2], 3);
    // With no vertices the limits come back untouched, the minimum above the maximum, which a
    // caller can recognise as empty.
    Warp_BoundPoly(0, verts, mins, maxs);
    EXPECT_EQ(mins[0], 9999);
    EXPECT_EQ(maxs[2], -9999);
}

// The map's bytes with the first face of a texture given a count of edges.
std::vector<uint8_t> WithFaceEdges(std::vector<uint8_t> bsp, const char *texture, int numedges) {
    // The top byte is widened to unsigned before the shift, since moving a set high bit into the
    // sign of an int is best avoided.
    auto le32 = [&](size_t at) { return (int32_t)(bsp[at] | bsp[at + 1] << 8 | bsp[at + 2] << 16 | (uint32_t)bsp[at + 3] << 24); };
    // The lump table follows a 4-byte version, eight bytes per lump, position first and then
    // length: lump 7 has them at 60 and 64.
    auto lump = [&](int n, int32_t *ofs, int32_t *len) {
        *ofs = le32(4 + 8 * n);
        *len = le32(8 + 8 * n);
    };
    int32_t tofs, tlen, iofs, ilen, fofs, flen;
    // In this format lump 2 holds the textures, 6 the texture infos and 7 the faces.
    lump(2, &tofs, &tlen);
    lump(6, &iofs, &ilen);
    lump(7, &fofs, &flen);
    int miptex = -1;
    // The texture lump starts with a count and a list of positions, which are relative to the lump
    // and so need tofs added.
    for (int i = 0; i < le32(tofs); i++) {
        int32_t at = tofs + le32(tofs + 4 + 4 * i);
        if (!strncmp((const char *)&bsp[at], texture, 16)) miptex = i;
    }
    EXPECT_GE(miptex, 0);
    // A face record takes 20 bytes and has its texture info number at +10. The info, 40 bytes
    // long, names its texture at +32, which links the face to the miptex found above.
    for (int32_t f = fofs; f + 20 <= fofs + flen; f += 20) {
        int texinfo = bsp[f + 10] | bsp[f + 11] << 8;
        if (le32(iofs + 40 * texinfo + 32) != miptex) continue;
        // The face's first edge is set to entry 0 of the edge list, which leaves the most entries
        // ahead for the enlarged count.
        bsp[f + 4] = bsp[f + 5] = bsp[f + 6] = bsp[f + 7] = 0;
        bsp[f + 8] = (uint8_t)numedges;
        bsp[f + 9] = 0;
        return bsp;
    }
    // Reached when no face uses the texture. The test is marked failed and the bytes go back as
    // they came.
    ADD_FAILURE() << "no face of " << texture;
    return bsp;
}

TEST_F(WarpTest, TooManyEdgesOrVerticesIsFatal) {
    // 61 and 60 lie on either side of the limit: the first count must be refused outright, while
    // the second is accepted and goes on to the cutting.
    AddToPak("maps/wide.bsp", WithFaceEdges(BspW_Write(PoolsMap(), 29), "*water", 61));
    AddToPak("maps/sixty.bsp", WithFaceEdges(BspW_Write(PoolsMap(), 29), "*water", 60));
    StartVideo();
    EXPECT_EQ(FatalOf([&] { Mod_LoadByName("maps/wide.bsp", true); }), "numverts = 61");
    // sixty edges of scattered vertices: cut or not, no piece writes past its arrays
    std::string sixty = FatalOf([&] { Mod_LoadByName("maps/sixty.bsp", true); });
    // Cutting a tangled polygon can add vertices and pass the limit on the way, so both a clean
    // load and the numverts message are accepted. rfind with position 0 tests for a prefix.
    EXPECT_TRUE(sixty == "<no fatal>" || sixty.rfind("numverts = ", 0) == 0) << sixty;

    // The same refusal from a direct call, without a map. The array has room for one vertex more
    // than the 61 passed.
    float verts[62 * 3] = {};
    EXPECT_EQ(FatalOf([&] { Warp_SubdividePoly(61, verts); }), "numverts = 61");
}

TEST_F(WarpTest, WaterCoversThePoolWithItsTextureAndBlendsByWaterAlpha) {
    AddMap("maps/pools.bsp", PoolsMap(), 29);
    StartVideo();
    BeginMap("maps/pools.bsp");
    Cvar_Set("r_wave", "0");   // flat, so the surface covers the whole pool
    // Above the middle of the large pool. The outermost pixels sampled are 90 across and 80 down
    // from the centre, which is 112.5 and 100 units, inside the pool's 128.
    LookDown(-128, -128, 200);
    struct {
        const char *alpha;
        float water;   // share of the water's colour over the floor's
    } cases[] = {{"1", 1}, {"0.5", 0.5f}, {"0", 0}};
    rgb_t water = Palette(WATER_INDEX), floor = Palette(WALL_INDEX);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.alpha);
        Cvar_Set("r_wateralpha", c.alpha);
        for (int i = 0; i < 2; i++) R_RenderView();
        glFinish();
        // An ordinary blend: with water at 100, floor at 200 and an alpha of 0.5 the pixel should
        // be 150. Alpha 1 gives pure water and 0 pure floor.
        rgb_t want = {(int)std::lround(water.r * c.water + floor.r * (1 - c.water)),
                      (int)std::lround(water.g * c.water + floor.g * (1 - c.water)),
                      (int)std::lround(water.b * c.water + floor.b * (1 - c.water))};
        // the pool spans 128 units each way of the point below: 102 pixels from the centre
        for (auto [x, y] : {std::pair{160, 120}, {70, 40}, {250, 200}, {70, 200}, {250, 40}})
            ExpectNear(Pixel(x, y), want, "pool");
    }
    // the room's floor beside the pool is no water
    LookDown(128, -128, 200);
    // The loop ended with alpha 0, which would hide stray water. Back at 1, water drawn here by
    // mistake would show.
    Cvar_Set("r_wateralpha", "1");
    for (int i = 0; i < 2; i++) R_RenderView();
    glFinish();
    ExpectNear(Pixel(250, 120), floor, "floor");

    // a character surface only spawns its effect: the floor shows through it
    bspw_map_t rain = PoolsMap();
    // The texture has the water's colour, so if the surface were drawn like other liquids the
    // pixel would differ from the floor.
    BspW_AddTexture(&rain, "*lurain", 16, 16, WATER_INDEX);
    for (auto &box : rain.models[0].boxes)
        if (box.texture == "*water") box.texture = "*lurain";
    // Written into the tree directly, since the game's files are already started at this point.
    tree.Write("kv1/maps/rain.bsp", BspW_Write(rain, 29));
    BeginMap("maps/rain.bsp");
    LookDown(-128, -128, 200);
    for (int i = 0; i < 2; i++) R_RenderView();
    glFinish();
    ExpectNear(Pixel(160, 120), floor, "rain surface");
}

// A one-colour opaque picture.
std::string Flat(int r, int g, int b) {
    KitImage image;
    image.width = image.height = 8;
    // All 64 pixels are alike, so scrolling, scaling or filtering can't change the sample and a
    // test sees the blend alone.
    for (int i = 0; i < 64; i++) image.rgba.insert(image.rgba.end(), {(uint8_t)r, (uint8_t)g, (uint8_t)b, 255});
    return Kit_TgaBytes(image, 32, false);
}

TEST_F(WarpTest, OverlaysDoubleTheirTextureOverTheFloorsTheyCover) {
    AddMap("maps/pools.bsp", PoolsMap(), 29);
    tree.Write("kv1/textures/shiny.tga", Flat(128, 64, 255));
    tree.Write("kv1/textures/detail.tga", Flat(255, 128, 64));
    StartVideo();
    BeginMap("maps/pools.bsp");
    // With the surface itself invisible, the pixel over the pool shows its floor and what is laid
    // on that.
    Cvar_Set("r_wateralpha", "0");   // the pool's floor seen through its surface
    GLuint shiny = GL_LoadTextureFile("textures/shiny", false, true);
    GLuint detail = GL_LoadTextureFile("textures/detail", false, true);
    ASSERT_NE(shiny, 0u);
    ASSERT_NE(detail, 0u);
    rgb_t floor = Palette(WALL_INDEX);
    // Twice the product, held at 255. For a floor value of 100, an overlay of 255 gives 200, 64
    // gives 50 and 128 gives 100; a floor of 200 under 255 would reach 400 and stops at 255.
    auto doubled = [&](rgb_t c) {
        return rgb_t{std::min(255, 2 * floor.r * c.r / 255), std::min(255, 2 * floor.g * c.g / 255),
                     std::min(255, 2 * floor.b * c.b / 255)};
    };
    const rgb_t half = {128, 128, 128};
    // Each case gives two expected overlays, because moving caustics belong under water alone
    // while detail and still caustics cover the room as well. half stands for no visible overlay.
    struct {
        const char *what;
        GLuint shiny, detail, geodetail;
        const char *caustics, *detail_on;
        rgb_t pool, room;   // overlay colour over the pool's floor and the room's
    } cases[] = {
        {"no textures loaded", 0, detail, 0, "1", "0", half, half},
        {"moving caustics under water", shiny, 0, 0, "1", "0", {128, 64, 255}, half},
        {"caustics off", shiny, 0, 0, "0", "0", half, half},
        {"detail everywhere", 0, detail, 0, "0", "1", {255, 128, 64}, {255, 128, 64}},
        {"still caustics everywhere", 0, 0, shiny, "0", "0", {128, 64, 255}, {128, 64, 255}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        draw_shiny_texture = c.shiny;
        // The detail texture is passed on just where the case turns detail on. That is how the
        // first case, which names one, still runs with no texture at all.
        part_detail_texture = c.detail_on[0] == '1' ? c.detail : 0;
        part_geodetail_texture = c.geodetail;
        Cvar_Set("gl_caustics", c.caustics);
        Cvar_Set("gl_detail", c.detail_on);
        // The first point is over the middle of the large pool, the second over dry floor beside
        // both pools.
        for (auto [x, y, pool] : {std::tuple{-128.f, -128.f, true}, {128.f, -128.f, false}}) {
            LookDown(x, y, 200);
            for (int i = 0; i < 2; i++) R_RenderView();
            glFinish();
            rgb_t over = pool ? c.pool : c.room;
            // half grey doubled over the floor is the floor itself
            ExpectNear(Pixel(160, 120), doubled(over), pool ? "pool" : "room");
        }
    }
}

// Passes the texture scripts call, laid over the room's floor after the view is drawn.
TEST_F(WarpTest, ScriptedPassesBlendTheirTextureOverTheSurface) {
    AddMap("maps/pools.bsp", PoolsMap(), 29);
    tree.Write("kv1/textures/shiny.tga", Flat(128, 64, 200));
    tree.Write("kv1/textures/frame1.tga", Flat(64, 200, 128));
    tree.Write("kv1/textures/frame2.tga", Flat(200, 128, 64));
    StartVideo();
    BeginMap("maps/pools.bsp");
    GLuint shiny = GL_LoadTextureFile("textures/shiny", false, true);
    GLuint frame1 = GL_LoadTextureFile("textures/frame1", false, true);
    GLuint frame2 = GL_LoadTextureFile("textures/frame2", false, true);
    ASSERT_TRUE(shiny && frame1 && frame2);
    draw_shiny_texture = shiny;
    // Every slot gets frame2 and slot 1 is then replaced, so frame1 on screen proves that slot 1
    // was chosen.
    for (GLuint &t : draw_caustic_textures) t = frame2;
    draw_caustic_textures[1] = frame1;
    // the floor's surface under the point looked at
    const float look[2] = {192, -128};
    surface_t *floor_surface = nullptr;
    // Takes the first ordinary surface whose first polygon lies flat at z = 0 and has the point
    // strictly within its bounds, so that the pixel read later isn't on an edge.
    for (int i = 0; i < world->numsurfaces && !floor_surface; i++) {
        surface_t *s = &world->surfaces[i];
        const poly_t *p = s->polys;
        if (!p || (s->flags & SURF_DRAWTURB)) continue;
        float lo[2] = {1e9f, 1e9f}, hi[2] = {-1e9f, -1e9f};
        bool flat = true;
        for (int v = 0; v < p->numverts; v++) {
            flat = flat && p->verts[v][2] == 0;
            for (int j = 0; j < 2; j++) {
                lo[j] = std::fmin(lo[j], p->verts[v][j]);
                hi[j] = std::fmax(hi[j], p->verts[v][j]);
            }
        }
        if (flat && look[0] > lo[0] && look[0] < hi[0] && look[1] > lo[1] && look[1] < hi[1]) floor_surface = s;
    }
    ASSERT_NE(floor_surface, nullptr);
    rgb_t floor = Palette(WALL_INDEX);
    // Plain modulation, without doubling: a floor of 200 under 128 gives 100.
    auto times = [&](rgb_t c) { return rgb_t{floor.r * c.r / 255, floor.g * c.g / 255, floor.b * c.b / 255}; };
    // The texture is added on top of its own product with the floor: with floor 100 and texture
    // 200 that is 200 + 78 = 278, held at 255.
    auto plus = [&](rgb_t c) {
        return rgb_t{std::min(255, c.r + floor.r * c.r / 255), std::min(255, c.g + floor.g * c.g / 255),
                     std::min(255, c.b + floor.b * c.b / 255)};
    };
    // The added pass runs with gl_envmap at 0 and is still expected to draw, unlike the plain one.
    // For the caustics, a time of 1.6 is frame 32, which wraps at 31 to slot 1, while 0.1 is frame
    // 2.
    struct {
        const char *what;
        void (*pass)(surface_t *);
        const char *envmap;
        double gametime;
        rgb_t want;
    } cases[] = {
        {"environment map", Warp_DrawEnvPass, "1", 0, times({128, 64, 200})},
        {"environment map off", Warp_DrawEnvPass, "0", 0, floor},
        {"added environment map", Warp_DrawEnvPassAdd, "0", 0, plus({128, 64, 200})},
        {"caustic frame 32 mod 31", Warp_DrawCausticFrames, "0", 1.6, times({64, 200, 128})},
        {"caustic frame 2", Warp_DrawCausticFrames, "0", 0.1, times({200, 128, 64})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Cvar_Set("gl_envmap", c.envmap);
        host_gametime = c.gametime;
        LookDown(look[0], look[1], 100);
        for (int i = 0; i < 2; i++) R_RenderView();
        // Checked before the pass so that a difference afterwards can come from the pass alone.
        ExpectNear(Pixel(160, 120), floor, "before");
        glMatrixMode(GL_MODELVIEW);
        glLoadMatrixf(r_world_matrix);   // the screen blend leaves a matrix of its own
        c.pass(floor_surface);
        glFinish();
        ExpectNear(Pixel(160, 120), c.want, "after");
    }
}

TEST_F(WarpTest, ABrushEntityOfSlimeIsDrawnWithItsOwnTexture) {
    constexpr int SLIME_INDEX = 100;
    bspw_map_t map = PoolsMap();
    BspW_AddTexture(&map, "*slime", 16, 16, SLIME_INDEX);
    // Comes before the box, so that the box goes into the new submodel, the one known as *1, and
    // not into the world.
    BspW_AddSubmodel(&map);
    // Centred on (128, -128) with its top at 64, above the room's floor and away from both pools,
    // so slime colour under the camera can come from this entity alone.
    BspW_AddBox(&map, {64, -192, 32}, {192, -64, 64}, BSPW_WATER, "*slime");
    AddMap("maps/slime.bsp", map, 29);
    StartVideo();
    BeginMap("maps/slime.bsp");
    // Looked up after the world has loaded, since the submodel's name comes from that map.
    cl.model_precache[2] = Mod_FindOrAddName("*1");
    Cvar_Set("r_wave", "0");
    entity_t &block = cl_entities[3];
    block = entity_t{};
    block.model = cl.model_precache[2];
    LookDown(128, -128, 200);
    // No client frame runs in this test, so the list of visible entities is filled by hand. It
    // holds a pointer, and the entity must stay in place while the view is drawn.
    vis_entities[0] = &block;
    vis_entity_count = 1;
    for (int i = 0; i < 2; i++) R_RenderView();
    glFinish();
    ExpectNear(Pixel(160, 120), Palette(SLIME_INDEX), "slime");
}

// A 4 by 7 pool whose texture has a colour per column, seen from just above its middle
// with nearest texels: the middle takes the texel at the mean of the warped s of the
// polygon's first and third vertices (the fan's diagonal).
TEST_F(WarpTest, TheWarpMovesTheTextureBySineOfTheOtherCoordinateAndTime) {
    bspw_map_t map = BspW_RoomMap();
    map.lighting = false;
    bspw_texture_t &tx = BspW_AddTexture(&map, "*stripes", 16, 16);
    // Column x gets index 32 + 8x, from 32 to 152, so the colour of a pixel tells which of the 16
    // columns was sampled.
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++) tx.pixels.push_back((uint8_t)(32 + 8 * x));
    // Small enough to stay uncut, so the surface is a single four-cornered polygon.
    BspW_AddBox(&map, {16, 16, -64}, {20, 23, 0}, BSPW_WATER, "*stripes");
    AddMap("maps/stripes.bsp", map, 29);
    StartVideo();
    BeginMap("maps/stripes.bsp");
    Cvar_Set("r_wave", "0");
    std::vector<surface_t *> faces = TopFaces(16, 23);
    ASSERT_FALSE(faces.empty());
    const poly_t *p = nullptr;
    // Keeps the side that faces up, the one the camera sees.
    for (surface_t *s : faces)
        if (s->polys->numverts == 4 && !(s->flags & SURF_PLANEBACK)) p = s->polys;
    ASSERT_NE(p, nullptr);
    // Nearest filtering is set on the bound texture so that the pixel is one column's colour and
    // not a mixture of neighbours.
    glBindTexture(GL_TEXTURE_2D, faces[0]->texinfo->texture->gl_texturenum);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    // The expected warp, worked out apart from the renderer. The angle t / 8 + time is turned into
    // one of 256 steps, wrapped by the mask, and its sine moves s by up to 8 units before the
    // scale of 0.015. With s = t = 16 and time 0.05 the step is 83, the shift about 7.15 and the
    // result about 0.347.
    auto warped_s = [](const float *v, double now) {
        int i = (int)((v[4] * 0.125 + now) * (256 / (2 * MATH_PI))) & 255;
        return (v[3] + 8 * std::sin(2 * MATH_PI * i / 256)) * 0.015;
    };
    int checked = 0;
    for (double now = 0.05; now < 6 && checked < 4; now += 0.37) {
        // The mean of the two diagonal corners, times 16 to count in columns: a mean of 0.347 is
        // 5.55, inside column 5.
        double s = (warped_s(p->verts[0], now) + warped_s(p->verts[2], now)) / 2 * 16;
        double texel = s - std::floor(s);
        if (texel < 0.1 || texel > 0.9) continue;   // too near a column's edge to tell
        SCOPED_TRACE("time " + std::to_string(now));
        host_wallclock = now;
        LookDown(18, 19.5f, 6);
        for (int i = 0; i < 2; i++) R_RenderView();
        glFinish();
        // C++ leaves a negative remainder for a negative column, so 16 is added and the remainder
        // taken again: -3 becomes 13.
        int column = ((int)std::floor(s) % 16 + 16) % 16;
        ExpectNear(Pixel(160, 120), Palette(32 + 8 * column), "middle of the pool");
        checked++;
    }
    // Without this the test would pass even if the times tried were skipped as too close to an
    // edge.
    EXPECT_EQ(checked, 4);
}

TEST_F(WarpTest, GrassModelsStandOnTheVerticesWhereTheirSineReachesTheDensity) {
    AddMap("maps/pools.bsp", PoolsMap(), 29);
    StartVideo();
    BeginMap("maps/pools.bsp");
    const float mins[3] = {-4, -4, 0}, maxs[3] = {4, 4, 16};
    // Four frames, so that the choice of frame by time and position can be checked further down.
    tree.Write("kv1/progs/tuft.mdl", Mdl_Write(Mdl_Box(mins, maxs, 4)));
    model_t *tuft = Mod_LoadByName("progs/tuft.mdl", true);
    ASSERT_EQ(tuft->numframes, 4);
    surface_t *pool = TopFaces(0, 130).at(0);
    const float *v = pool->polys->verts[0];
    int vertices = 0;
    // Corners shared by neighbouring pieces are counted once per piece, as the spawning does.
    for (const poly_t *p = pool->polys; p; p = p->next) vertices += p->numverts;
    cl.time = 2;
    Cvar_RegisterVariable(&r_autograss);   // the server's start-up registers them
    Cvar_RegisterVariable(&r_grasspeed);
    Cvar_Set("r_grasspeed", "10");
    // A sine is never below -1, so that density plants a tuft on each vertex, and 2 is out of its
    // reach. The cvar at 0 or a missing model also gives none.
    struct {
        const char *autograss;
        model_t *model;
        float density;
        int placed;
    } cases[] = {{"1", tuft, -1, vertices}, {"1", tuft, 2, 0}, {"0", tuft, -1, 0}, {"1", nullptr, -1, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string("autograss ") + c.autograss + " density " + std::to_string(c.density));
        Cvar_Set("r_autograss", c.autograss);
        // Both counts restart for each case, but the entries stay in the array. The later cases
        // place nothing, so entry 0 still holds the first case's tuft for the checks below.
        cl_num_temp_entities = vis_entity_count = 0;
        Warp_SpawnGrassModel(pool, c.model, c.density);
        ASSERT_EQ(cl_num_temp_entities, c.placed);
        ASSERT_EQ(vis_entity_count, c.placed);
    }
    // the first vertex's tuft: h = K x (integer part of x + y + z, plus 1) for a fixed K
    const entity_t &e = cl_temp_entities[0];
    EXPECT_EQ(e.model, tuft);
    EXPECT_EQ(e.origin[0], v[0] + 1);
    EXPECT_EQ(e.origin[1], v[1] + 1);
    EXPECT_EQ(e.origin[2], v[2] + 2);
    int sum = (int)(v[0] + v[1] + v[2]) + 1;
    int key = -1;
    // K isn't assumed but recovered from the yaw, which is sin(time x h) x 360 with time 2. The
    // first K that reproduces it within 0.001 is then used to check the frame.
    for (int k = 1; k < 1000 && key < 0; k++)
        if (std::fabs(std::sin(2.0 * k * sum) * 360 - e.angles[1]) < 1e-3) key = k;
    ASSERT_GT(key, 0) << "yaw " << e.angles[1];
    int h = key * sum;
    EXPECT_EQ(e.angles[0], 0);
    EXPECT_EQ(e.angles[2], 0);
    // Time and position both choose the frame: with h = 7 it is (20 + 3) % 4 = 3, so neighbouring
    // tufts can be in different frames.
    EXPECT_EQ(e.frame, (int)(10 * 2.0 + h % 4) % 4);
    EXPECT_EQ(e.colormap, vid.colormap);

    // the temporary entities run out without harm
    cl_num_temp_entities = MAX_TEMP_ENTITIES - 1;
    vis_entity_count = 0;
    Warp_SpawnGrassModel(pool, tuft, -1);
    EXPECT_EQ(cl_num_temp_entities, MAX_TEMP_ENTITIES);
    EXPECT_EQ(vis_entity_count, 1);
}

TEST_F(WarpTest, TheFlashLightIsAPurpleLightDyingHalfASecondOn) {
    StartVideo();
    cl.time = 10;
    const vec3_t at = {1, 2, 3};
    Warp_SpawnFlashLight(at);
    const dlight_t *d = nullptr;
    // The call returns nothing, so the light is recognised by its radius of 300 among the client's
    // lights.
    for (const dlight_t &l : cl_dlights)
        if (l.radius == 300) d = &l;
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->origin[1], 2);
    EXPECT_EQ(d->decay, 300);
    EXPECT_FLOAT_EQ(d->die, 10.5f);
    EXPECT_EQ(d->key, 0);
    EXPECT_EQ(d->color[0], 1);
    EXPECT_EQ(d->color[1], 0);
    EXPECT_EQ(d->color[2], 1);
}

}  // namespace
