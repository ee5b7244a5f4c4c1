// Lightmap blocks and surface lightmaps built at a new map (styles, .lit colour, maps
// without light, large surfaces), dynamic light in them, the block allocator, polygons.
#include <algorithm>
#include <cstring>

#include "tests/render_fixture.h"

namespace {

class SurfaceTest : public WorldMapTest {};

// Every texel of every lit surface of the world has this colour.
void ExpectUniform(model_t *world, int r, int g, int b) {
    int checked = 0;
    for (int i = 0; i < world->numsurfaces; i++) {
        const surface_t *s = &world->surfaces[i];
        if (s->flags & (SURF_DRAWSKY | SURF_DRAWTURB)) continue;
        for (int dt = 0; dt < ((s->extents[1] >> 4) + 1); dt++)
            for (int ds = 0; ds < ((s->extents[0] >> 4) + 1); ds++) {
                const byte *px = WorldMapTest::Texel(s, ds, dt);
                ASSERT_EQ(px[0], r) << "surface " << i << " texel " << ds << "," << dt;
                ASSERT_EQ(px[1], g);
                ASSERT_EQ(px[2], b);
                ASSERT_EQ(px[3], 255);
                checked++;
            }
    }
    EXPECT_GT(checked, 0);
}

TEST_F(SurfaceTest, NewMapLightmapsScaleTheSamplesByTheStyleValue) {
    bspw_map_t coloured = LitRoom(64);
    coloured.models[0].boxes[0].color = {200, 100, 50};
    bspw_output_t out = BspW_Compile(coloured, 29);
    AddToPak("maps/lit.bsp", out.bsp);
    AddToPak("maps/lit.lit", out.lit);
    AddMap("maps/mono.bsp", LitRoom(64), 29);
    AddMap("maps/bright.bsp", LitRoom(200), 29);
    bspw_map_t dark = BspW_RoomMap();
    dark.lighting = false;
    AddMap("maps/dark.bsp", dark, 29);
    bspw_map_t wide = LitRoom(64);
    wide.face_cut = 512;   // whole walls: 33 x 17 samples and more, beyond 18 x 18
    AddMap("maps/wide.bsp", wide, 29);
    AddMap("maps/room30.bsp", coloured, 30);
    Start();

    struct {
        const char *map;
        int r, g, b;
    } cases[] = {
        {"maps/mono.bsp", 132, 132, 132},     // 64 x 264 >> 7
        {"maps/lit.bsp", 255, 206, 103},      // 200 x 264 >> 7 saturates
        {"maps/bright.bsp", 255, 255, 255},
        {"maps/dark.bsp", 255, 255, 255},     // no light data: full
        {"maps/wide.bsp", 132, 132, 132},
        {"maps/room30.bsp", 255, 206, 103},   // RGB light of its own
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.map);
        BeginMap(c.map);
        ExpectUniform(world, c.r, c.g, c.b);
    }
    // a wide surface really is wider than an 18 x 18 buffer
    BeginMap("maps/wide.bsp");
    int widest = 0;
    for (int i = 0; i < world->numsurfaces; i++) {
        const surface_t *s = &world->surfaces[i];
        int n = SmaxOf(s) * TmaxOf(s);
        if (n > widest) widest = n;
    }
    EXPECT_GE(widest, 33 * 17);

    // the animated value replaces 264: style 0 without a pattern is 256
    BeginMap("maps/mono.bsp");
    R_AnimateLightStyles();
    surface_t *floor = SurfaceAt(0, 0, 0, 0, 0, 1);
    ASSERT_NE(floor, nullptr);
    r_framecount++;
    R_BuildSurfaceLightmap(floor, (byte *)Texel(floor, 0, 0), LIGHTMAP_SIZE * LIGHTMAP_BYTES);
    EXPECT_EQ(Texel(floor, 0, 0)[0], 128);
    EXPECT_EQ(floor->cached_light[0], 256);
}

TEST_F(SurfaceTest, DynamicLightsAddByDistanceAndOnlyWhileAlive) {
    AddMap("maps/room.bsp", LitRoom(0), 29);
    Start();
    BeginMap("maps/room.bsp");
    surface_t *floor = SurfaceAt(0, 0, 0, 0, 0, 1);
    ASSERT_NE(floor, nullptr);
    cl.time = 1;
    SeeFrom(0, 0, 128);

    // a light 50 above the floor at the floor's first sample point
    vec3_t corner;
    const texinfo_t *tex = floor->texinfo;
    float smin = floor->texturemins[0], tmin = floor->texturemins[1];
    // the point of the floor with texture coordinates (smin, tmin)
    for (int j = 0; j < 3; j++) corner[j] = 0;
    for (int j = 0; j < 2; j++) {
        int axis = tex->vecs[j][0] ? 0 : tex->vecs[j][1] ? 1 : 2;
        corner[axis] = ((j ? tmin : smin) - tex->vecs[j][3]) / tex->vecs[j][axis];
    }
    auto build = [&] {
        r_framecount++;
        floor->dlightframe = 0;
        R_PushDynamicLights();
        R_BuildSurfaceLightmap(floor, (byte *)Texel(floor, 0, 0), LIGHTMAP_SIZE * LIGHTMAP_BYTES);
        return std::vector<int>{Texel(floor, 0, 0)[0], Texel(floor, 0, 0)[1], Texel(floor, 0, 0)[2],
                                Texel(floor, 3, 0)[0], Texel(floor, 8, 8)[0]};
    };
    EXPECT_EQ(build(), (std::vector<int>{0, 0, 0, 0, 0}));

    dlight_t &near = cl_dlights[0];
    near = dlight_t{};
    Vec_Set(near.origin, corner[0], corner[1], 50);
    near.radius = 200;
    near.die = 5;
    Vec_Set(near.color, 1, 0.5f, 0.25f);
    std::vector<int> alone = build();
    // rad = 200 - 50; at the sample under it: 150 x 256 x colour >> 7
    EXPECT_EQ(alone[0], 255);   // 300, saturated
    EXPECT_EQ(alone[1], 150);
    EXPECT_EQ(alone[2], 75);
    // 48 units along s: 150 - 48 = 102, x 256 >> 7
    EXPECT_EQ(alone[3], 204);
    EXPECT_EQ(alone[4], 0);   // 128 + 64 away: beyond the light

    // light 32 shares the mask bit and marks the floor (twice its radius reaches), but
    // tested by its own distance it is out of reach
    dlight_t &other = cl_dlights[32];
    other = near;
    other.origin[2] = 150;
    other.radius = 100;
    EXPECT_EQ(build(), alone);
    // a dead light adds nothing, even while a live one sets their shared bit
    near.die = 0.5f;
    EXPECT_EQ(build(), (std::vector<int>{0, 0, 0, 0, 0}));
    EXPECT_NE(floor->dlightbits & 1u, 0u);
}

TEST_F(SurfaceTest, BlocksAreFilledFirstFitAndRefuseA128WideLightmap) {
    AddMap("maps/room.bsp", BspW_RoomMap(), 29);
    Start();
    cl.worldmodel = nullptr;
    R_BuildAllLightmaps();   // heights cleared, nothing allocated
    int x, y;
    EXPECT_EQ(AllocBlock(64, 64, &x, &y), 0);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    // x stays below 128 - w, so a second 64-wide one goes above the first
    EXPECT_EQ(AllocBlock(64, 64, &x, &y), 0);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 64);
    EXPECT_EQ(AllocBlock(10, 10, &x, &y), 0);   // the first place low enough
    EXPECT_EQ(x, 64);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(AllocBlock(127, 5, &x, &y), 1);   // block 0 is full to the top at column 0
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(FatalOf([&] { AllocBlock(128, 1, &x, &y); }),
              "Host_Error: AllocBlock: full, 512 unable to find room for 128 by 1 lightmap");
}

TEST_F(SurfaceTest, PolygonsCarryTextureAndLightmapCoordinatesWithoutColinearVertices) {
    AddMap("maps/room.bsp", LitRoom(64), 29);
    Start();
    Cvar_RegisterVariable(&gl_keeptjunctions);
    Cvar_Set("gl_keeptjunctions", "0");
    BeginMap("maps/room.bsp");
    for (int i = 0; i < world->numsurfaces; i++) {
        const surface_t *s = &world->surfaces[i];
        const poly_t *p = s->polys;
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->next, nullptr);
        ASSERT_GE(p->numverts, 3);
        EXPECT_LE(p->numverts, s->numedges);
        const texinfo_t *tex = s->texinfo;
        for (int v = 0; v < p->numverts; v++) {
            const float *vert = p->verts[v];
            float sv = Vec_Dot(vert, tex->vecs[0]) + tex->vecs[0][3];
            float tv = Vec_Dot(vert, tex->vecs[1]) + tex->vecs[1][3];
            EXPECT_FLOAT_EQ(vert[3], sv / tex->texture->width);
            EXPECT_FLOAT_EQ(vert[4], tv / tex->texture->height);
            EXPECT_FLOAT_EQ(vert[5], (sv - s->texturemins[0] + s->light_s * 16 + 8) / 2048);
            EXPECT_FLOAT_EQ(vert[6], (tv - s->texturemins[1] + s->light_t * 16 + 8) / 2048);
            // no vertex lies on the line through its neighbours
            const float *prev = p->verts[(v + p->numverts - 1) % p->numverts];
            const float *next = p->verts[(v + 1) % p->numverts];
            vec3_t a, b, c;
            Vec_Subtract(vert, prev, a);
            Vec_Subtract(next, prev, b);
            Vec_Cross(a, b, c);
            EXPECT_GT(Vec_Length(c), 1e-3f) << "surface " << i << " vertex " << v;
        }
    }
}

// Light baked from the map's light entities: a light 300 over the pillar room's middle,
// and a weak one of style 5 in a corner.
TEST_F(SurfaceTest, BakedLightFallsOffWithDistanceAndAngleStopsAtSolidAndKeepsItsStyle) {
    bspw_map_t map = BspW_PillarMap();
    map.baked_light = true;
    map.ambient = 20;
    map.entities += "{\n\"classname\" \"light\"\n\"origin\" \"0 0 128\"\n}\n"
                    "{\n\"classname\" \"light\"\n\"origin\" \"-200 200 64\"\n\"light\" \"100\"\n\"style\" \"5\"\n}\n";
    AddMap("maps/baked29.bsp", map, 29);
    AddMap("maps/baked30.bsp", map, 30);
    Start();

    // what the rule gives a sample at p, 1 unit off its face along n, from a light it sees
    auto lit = [](double px, double py, double pz, double nx, double ny, double nz, double lx, double ly, double lz,
                  double level) {
        const double dx = lx - (px + nx), dy = ly - (py + ny), dz = lz - (pz + nz);
        const double d = std::sqrt(dx * dx + dy * dy + dz * dz);
        return std::max(0.0, level - d) * (dx * nx + dy * ny + dz * nz) / d;
    };
    // the sample of style slot m at the world point of a surface lying on the grid
    auto sample = [&](const surface_t *s, int m, float x, float y, float z) {
        const vec3_t p = {x, y, z};
        const int ds = ((int)std::lround(Vec_Dot(p, s->texinfo->vecs[0])) - s->texturemins[0]) / 16;
        const int dt = ((int)std::lround(Vec_Dot(p, s->texinfo->vecs[1])) - s->texturemins[1]) / 16;
        return (int)s->samples[3 * (m * SmaxOf(s) * TmaxOf(s) + dt * SmaxOf(s) + ds)];
    };
    struct {
        float x, y, z, nx, ny, nz;
        int style0;   // the level of style 0
    } cases[] = {
        {0, 0, 0, 0, 0, 1, 20 + (int)std::lround(lit(0, 0, 0, 0, 0, 1, 0, 0, 128, 300))},               // below
        {-256, 0, 128, 1, 0, 0, 20 + (int)std::lround(lit(-256, 0, 128, 1, 0, 0, 0, 0, 128, 300))},     // side on
        {-160, -96, 0, 0, 0, 1, 20 + (int)std::lround(lit(-160, -96, 0, 0, 0, 1, 0, 0, 128, 300))},    // slanting
        {192, 0, 0, 0, 0, 1, 20},       // behind the pillar
        {0, 0, 256, 0, 0, -1, 20 + (int)std::lround(lit(0, 0, 256, 0, 0, -1, 0, 0, 128, 300))},        // above
    };
    for (const char *name : {"maps/baked29.bsp", "maps/baked30.bsp"}) {
        SCOPED_TRACE(name);
        BeginMap(name);
        for (const auto &c : cases) {
            SCOPED_TRACE(testing::Message() << c.x << " " << c.y << " " << c.z);
            const surface_t *s = SurfaceAt(c.x, c.y, c.z, c.nx, c.ny, c.nz);
            ASSERT_NE(s, nullptr);
            ASSERT_NE(s->samples, nullptr);
            EXPECT_EQ(s->styles[0], 0);
            EXPECT_EQ(sample(s, 0, c.x, c.y, c.z), c.style0);
            for (int k = 1; k < 3; k++) EXPECT_EQ(s->samples[k], s->samples[0]);   // grey
        }
        EXPECT_GT(cases[0].style0, cases[2].style0);
        EXPECT_GT(cases[2].style0, 20);
        // the corner's floor: out of the strong light's reach, in the styled one's
        const surface_t *corner = SurfaceAt(-224, 176, 0, 0, 0, 1);
        ASSERT_NE(corner, nullptr);
        ASSERT_EQ(corner->styles[1], 5);
        EXPECT_EQ(corner->styles[2], 255);
        EXPECT_EQ(sample(corner, 0, -224, 176, 0), 20);
        EXPECT_EQ(sample(corner, 1, -224, 176, 0), (int)std::lround(lit(-224, 176, 0, 0, 0, 1, -200, 200, 64, 100)));
        const surface_t *far = SurfaceAt(200, -200, 256, 0, 0, -1);
        ASSERT_NE(far, nullptr);
        EXPECT_EQ(far->styles[1], 255);
    }
}

// A box's floor and ceiling textures go to the faces it owns that face up and down.
TEST_F(SurfaceTest, BoxesTextureTheirFloorAndCeilingApartFromTheirWalls) {
    bspw_map_t map = BspW_LedgeMap();
    map.models[0].boxes[0].floor_texture = "tiles";
    map.models[0].boxes[0].ceiling_texture = "beams";
    map.models[0].boxes[1].floor_texture = "ledgetop";
    AddMap("maps/flats.bsp", map, 29);
    Start();
    BeginMap("maps/flats.bsp");
    struct {
        float x, y, z, nx, ny, nz;
        const char *texture;
    } cases[] = {
        {0, 0, 0, 0, 0, 1, "tiles"},     {0, 0, 256, 0, 0, -1, "beams"}, {-256, 0, 64, 1, 0, 0, "wall"},
        {192, 0, 64, 0, 0, 1, "ledgetop"}, {128, 0, 32, -1, 0, 0, "ledge"},
    };
    for (const auto &c : cases) {
        const surface_t *s = SurfaceAt(c.x, c.y, c.z, c.nx, c.ny, c.nz);
        ASSERT_NE(s, nullptr) << c.texture;
        EXPECT_STREQ(s->texinfo->texture->name, c.texture);
    }
}

}   // namespace
