// Light styles, dynamic-light surface marks, the light at a point and entity fragments
// on kit maps loaded as the client's level.
#include <cstring>

#include "tests/render_fixture.h"

namespace {

class LightTest : public WorldMapTest {};

void SetStyle(int n, const char *pattern) {
    cl_lightstyle[n].length = (int)strlen(pattern);
    strcpy(cl_lightstyle[n].map, pattern);
}

TEST_F(LightTest, StylesFollowTheirPatternsTenTimesASecond) {
    Start();
    SetStyle(0, "az");
    SetStyle(1, "");
    SetStyle(2, "mmamm");
    SetStyle(63, "z");
    for (int &v : r_lightstyle_values) v = STYLE_NEW_MAP;
    struct {
        double time;
        int values[4];
    } cases[] = {
        {0.0, {0, 256, 300, 625}},
        {0.1, {625, 256, 300, 625}},
        {0.25, {0, 256, 0, 625}},
        {1.05, {0, 256, 300, 625}},   // frame 10: pattern positions 0 and 0
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.time);
        cl.time = c.time;
        R_AnimateLightStyles();
        EXPECT_EQ(r_lightstyle_values[0], c.values[0]);
        EXPECT_EQ(r_lightstyle_values[1], c.values[1]);
        EXPECT_EQ(r_lightstyle_values[2], c.values[2]);
        EXPECT_EQ(r_lightstyle_values[63], c.values[3]);
        EXPECT_EQ(r_lightstyle_values[64], STYLE_NEW_MAP);   // only 0-63 animate
    }
}

TEST_F(LightTest, LightPointIsTheSampleUnderThePointWithTheAmbientFloor) {
    bspw_map_t coloured = LitRoom(64);
    coloured.models[0].boxes[0].color = {200, 100, 50};
    bspw_output_t out = BspW_Compile(coloured, 29);
    AddToPak("maps/room.bsp", out.bsp);
    AddToPak("maps/room.lit", out.lit);
    AddMap("maps/mono.bsp", LitRoom(64), 29);
    bspw_map_t dark = BspW_RoomMap();
    dark.lighting = false;
    AddMap("maps/dark.bsp", dark, 29);
    Start();
    Cvar_RegisterVariable(&r_ambient);

    // style 0 holds 264 right after a new map: each sample counts 264/256
    BeginMap("maps/mono.bsp");
    vec3_t color;
    const vec3_t points[] = {{0, 0, 100}, {-200, 130, 5}, {255.9f, 255.9f, 64}};
    for (const vec3_t &p : points) {
        R_LightPointColor(p, color);
        for (int c = 0; c < 3; c++) EXPECT_FLOAT_EQ(color[c], 2 + 66) << p[0] << " " << p[1];
        EXPECT_FLOAT_EQ(r_lightspot[2], 0);   // met the floor
        EXPECT_FLOAT_EQ(r_lightspot[0], p[0]);
    }
    Cvar_Set("r_ambient", "10");
    R_LightPointColor(points[0], color);
    EXPECT_FLOAT_EQ(color[0], 10 + 66);

    BeginMap("maps/room.bsp");   // the ".lit" colour, channel by channel
    R_LightPointColor(points[0], color);
    EXPECT_FLOAT_EQ(color[0], 10 + 206);
    EXPECT_FLOAT_EQ(color[1], 10 + 103);
    EXPECT_FLOAT_EQ(color[2], 10 + 51);

    BeginMap("maps/dark.bsp");   // no light data: full light whatever the ambient
    R_LightPointColor(points[0], color);
    for (int c = 0; c < 3; c++) EXPECT_FLOAT_EQ(color[c], 255);
}

// Surfaces a light marks, through the visible leaves (twice the radius) or, in a map
// without visibility, the BSP walk (the true radius).
TEST_F(LightTest, DynamicLightsMarkSurfacesByVisibilityOrByTheTree) {
    bspw_map_t novis = BspW_RoomMap();
    novis.visibility = false;
    AddMap("maps/vis.bsp", BspW_RoomMap(), 29);
    AddMap("maps/novis.bsp", novis, 29);
    Start();
    for (bool vis : {true, false}) {
        SCOPED_TRACE(vis);
        BeginMap(vis ? "maps/vis.bsp" : "maps/novis.bsp");
        SeeFrom(0, 0, 128);
        cl.time = 1;
        dlight_t &l = cl_dlights[33];
        l = dlight_t{};
        Vec_Set(l.origin, 0, 0, 170);
        l.radius = 100;
        l.die = 2;
        R_PushDynamicLights();
        surface_t *floor = SurfaceAt(0, 0, 0, 0, 0, 1);
        surface_t *ceiling = SurfaceAt(0, 0, 256, 0, 0, -1);
        ASSERT_TRUE(floor && ceiling);
        // the floor is 170 away: inside twice the radius, outside the radius
        EXPECT_EQ(floor->dlightframe == r_framecount && (floor->dlightbits & 2u), vis);
        // the ceiling is 86 away: marked either way, with bit 33 mod 32
        EXPECT_EQ(ceiling->dlightframe, r_framecount);
        EXPECT_EQ(ceiling->dlightbits, 2u);

        // a dead light marks nothing; the next frame's mark starts a fresh mask
        l.die = 0.5f;
        cl_dlights[1] = l;
        cl_dlights[1].die = 2;
        Vec_Set(cl_dlights[1].origin, 0, 0, 200);
        SeeFrom(0, 0, 128);
        R_PushDynamicLights();
        EXPECT_EQ(ceiling->dlightbits, 2u);   // light 1 only
        EXPECT_NE(floor->dlightframe, r_framecount);
    }
}

model_t *CubeModel(const char *name, float half) {
    model_t *m = Mod_FindOrAddName(name);
    m->needs_load = 0;
    m->type = mod_alias;
    Vec_Set(m->mins, -half, -half, -half);
    Vec_Set(m->maxs, half, half, half);
    return m;
}

TEST_F(LightTest, StaticEntitiesLinkIntoTheLeavesTheirBoxTouches) {
    AddMap("maps/door.bsp", BspW_DoorMap(), 29);
    Start();
    BeginMap("maps/door.bsp");
    model_t *cube = CubeModel("progs/cube.mdl", 8);

    entity_t inside{}, across{};
    inside.model = across.model = cube;
    Vec_Set(inside.origin, -300, 100, 110);   // wholly in one leaf of the west room
    leaf_t *west = Mod_PointInLeaf(inside.origin, world);
    for (int corner = 0; corner < 8; corner++) {
        vec3_t p = {inside.origin[0] + (corner & 1 ? 8 : -8), inside.origin[1] + (corner & 2 ? 8 : -8),
                    inside.origin[2] + (corner & 4 ? 8 : -8)};
        ASSERT_EQ(Mod_PointInLeaf(p, world), west);
    }
    R_LinkEntityEfrags(&inside);
    ASSERT_NE(inside.efrag, nullptr);
    EXPECT_EQ(inside.efrag->entnext, nullptr);
    EXPECT_EQ(inside.efrag->leaf, west);
    EXPECT_EQ(inside.topnode, static_cast<nodebase_t *>(west));
    EXPECT_EQ(west->efrags, inside.efrag);

    Vec_Set(across.origin, -16, 0, 48);   // astride the doorway's west face
    R_LinkEntityEfrags(&across);
    int pieces = 0;
    for (efrag_t *ef = across.efrag; ef; ef = ef->entnext) {
        EXPECT_EQ(ef->entity, &across);
        EXPECT_NE(ef->leaf->contents, CONTENTS_SOLID);
        pieces++;
    }
    EXPECT_GE(pieces, 2);
    ASSERT_NE(across.topnode, nullptr);
    EXPECT_EQ(across.topnode->contents, 0);   // a node its box straddles

    // leaves seen in one frame store the entity once
    vis_entity_count = 0;
    r_framecount = 5;
    for (efrag_t *ef = across.efrag; ef; ef = ef->entnext) R_StoreEfrags(&ef->leaf->efrags);
    int seen = 0;
    for (int i = 0; i < vis_entity_count; i++) seen += vis_entities[i] == &across;
    EXPECT_EQ(seen, 1);
    EXPECT_EQ(across.visframe, 5);

    efrag_t *free_before = cl.free_efrags;
    efrag_t *piece = inside.efrag;
    R_UnlinkEntityEfrags(&inside);
    EXPECT_EQ(inside.efrag, nullptr);
    for (efrag_t *ef = west->efrags; ef; ef = ef->leafnext) EXPECT_NE(ef->entity, &inside);
    EXPECT_EQ(cl.free_efrags, piece);
    EXPECT_EQ(cl.free_efrags->entnext, free_before);
}

TEST_F(LightTest, EfragPoolRunsOutWithAMessageAndBadModelKindsAreFatal) {
    AddMap("maps/room.bsp", BspW_RoomMap(), 29);
    Start();
    BeginMap("maps/room.bsp");
    model_t *thing = CubeModel("progs/thing.mdl", 8);
    static entity_t statics[MAX_EFRAGS + 1];
    Output();
    for (entity_t &e : statics) {
        e.model = thing;
        Vec_Set(e.origin, 0, 0, 64);
        R_LinkEntityEfrags(&e);
    }
    EXPECT_EQ(Output(), "Too many efrags!\n");
    EXPECT_NE(statics[MAX_EFRAGS - 1].efrag, nullptr);
    EXPECT_EQ(statics[MAX_EFRAGS].efrag, nullptr);

    thing->type = 7;
    leaf_t *leaf = Mod_PointInLeaf(statics[0].origin, world);
    EXPECT_EQ(FatalOf([&] { R_StoreEfrags(&leaf->efrags); }), "R_StoreEfrags: Bad entity type 7\n");
}

}   // namespace
