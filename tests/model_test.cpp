// The model cache on real files: kinds by magic and name, loading once, the "*N" decal
// folder, table limits, point-in-leaf, the PVS rows and the "mcache" listing.
#include <cstring>
#include <filesystem>
#include <regex>

#include "tests/support/mdl_writer.h"
#include "tests/world_fixture.h"

namespace {

class ModelTest : public MapTest {};

TEST_F(ModelTest, KindsByMagicAndByName) {
    AddMap("maps/room.bsp", BspW_RoomMap(), 29);
    AddToPak("progs/flame.spr", Spr_Write(Spr_Single()));
    AddToPak("progs/soldier.md2", Z2_Write(Z2_Triangle()));
    AddToPak("pics/foo.lmp", Mdl_Write(Mdl_Triangle()));
    AddToPak("progs/tri.mdl", Mdl_Write(Mdl_Triangle()));
    Start();
    EXPECT_EQ(Mod_LoadByName("maps/room.bsp", true)->type, mod_brush);
    EXPECT_EQ(Mod_LoadByName("progs/flame.spr", true)->type, mod_sprite);
    model_t *z2 = Mod_LoadByName("progs/soldier.md2", true);
    EXPECT_EQ(z2->type, mod_alias);
    EXPECT_EQ(z2->alias_format, 2);
    // a picture whatever the file holds
    EXPECT_EQ(Mod_LoadByName("pics/foo.lmp", true)->type, mod_picture);
    // the classic magic reaches the alias loader, not the brush loader
    model_t *tri = Mod_LoadByName("progs/tri.mdl", true);
    EXPECT_EQ(tri->type, mod_alias);
    EXPECT_EQ(tri->alias_format, 1);
    EXPECT_EQ(Output().find("wrong version"), std::string::npos);
    // effect placeholders need no file: the built-in model is loaded
    model_t *fx = Mod_LoadByName("progs/fx_flame.mdl", true);
    ASSERT_NE(fx, nullptr);
    EXPECT_EQ(fx->type, mod_alias);
    EXPECT_EQ(fx->alias_format, 1);
    EXPECT_EQ(fx->numframes, 1);
    EXPECT_NE(Mod_Extradata(fx), nullptr);
    EXPECT_EQ(fx->fx_placeholder, 1);
    EXPECT_EQ(loadmodel, fx);
    EXPECT_STREQ(mod_loadname, "fx_flame");
    // found again (the server's precache, then the client's): still the placeholder
    EXPECT_EQ(Mod_LoadByName("progs/fx_flame.mdl", true), fx);
    EXPECT_EQ(fx->fx_placeholder, 1);
    // the picture name still needs its file
    EXPECT_EQ(Mod_LoadByName("pics/none.lmp", false), nullptr);
}

TEST_F(ModelTest, ANameIsReadOnceUntilTheLevelIsFreed) {
    tree.Write("kv1/maps/room.bsp", BspW_Write(BspW_RoomMap(), 29));
    Start();
    model_t *m = Mod_LoadByName("maps/room.bsp", true);
    ASSERT_NE(m, nullptr);
    std::filesystem::remove(tree.Path("kv1/maps/room.bsp"));
    EXPECT_EQ(Mod_LoadByName("maps/room.bsp", true), m);   // no second read
    EXPECT_EQ(mod_numknown, 1);
    Mod_MarkAllForReload();
    EXPECT_EQ(m->needs_load, 1);
    EXPECT_EQ(Mod_LoadByName("maps/room.bsp", false), nullptr);
    EXPECT_EQ(m->needs_load, 1);
    EXPECT_EQ(FatalOf([] { Mod_LoadByName("maps/room.bsp", true); }), "Mod_NumForName: maps/room.bsp not found");
}

TEST_F(ModelTest, AnEvictedAliasModelIsReadAgain) {
    tree.Write("kv1/progs/tri.mdl", Mdl_Write(Mdl_Triangle()));
    Start();
    model_t *m = Mod_LoadByName("progs/tri.mdl", true);
    ASSERT_NE(Mod_Extradata(m), nullptr);
    Cache_Flush_f();
    EXPECT_EQ(m->cache.data, nullptr);
    EXPECT_EQ(m->needs_load, 0);
    EXPECT_NE(Mod_Extradata(m), nullptr);   // read from the file again
    Cache_Flush_f();
    std::filesystem::remove(tree.Path("kv1/progs/tri.mdl"));
    EXPECT_EQ(FatalOf([&] { Mod_Extradata(m); }), "Mod_NumForName: progs/tri.mdl not found");
    // marking for reload leaves alias models to the cache
    Mod_MarkAllForReload();
    EXPECT_EQ(m->needs_load, 0);
}

TEST_F(ModelTest, AStarNameNoMapMadeReadsTheDecalFolder) {
    tree.Write("kv1/mapmodel/3", BspW_Write(BspW_PillarMap(), 29));
    tree.Write("kv1/decals/4", BspW_Write(BspW_RoomMap(), 30));
    Start();
    model_t *m = Mod_LoadByName("*3", true);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->type, mod_brush);
    EXPECT_EQ(m->is_bsp30, 0);
    static cvar_t decals = {"gl_decalfolder", "decals", 0, 0, 0, 0, nullptr};
    Cvar_RegisterVariable(&decals);
    EXPECT_EQ(Mod_LoadByName("*4", true)->is_bsp30, 1);
    EXPECT_EQ(Mod_LoadByName("*5", false), nullptr);
    // a decal folder that leaves the game directory is refused
    Cvar_Set("gl_decalfolder", "../..");
    EXPECT_EQ(Mod_LoadByName("*6", false), nullptr);
}

TEST_F(ModelTest, TheTableHoldsFiveHundredTwelveNames) {
    Start();
    model_t *blank = Mod_FindOrAddName("");
    EXPECT_EQ(mod_numknown, 0);
    for (int i = 0; i < MAX_MOD_KNOWN; i++) Mod_FindOrAddName(("progs/m" + std::to_string(i) + ".mdl").c_str());
    EXPECT_EQ(mod_numknown, MAX_MOD_KNOWN);
    EXPECT_STREQ(blank->name, "progs/m0.mdl");   // the record past the last was given out
    model_t *full = Mod_FindOrAddName("");
    EXPECT_EQ(mod_numknown, MAX_MOD_KNOWN);
    EXPECT_EQ(full->name[0], 0);
    EXPECT_EQ(Mod_FindOrAddName("progs/m7.mdl"), Mod_ForIndex(7));
    EXPECT_EQ(FatalOf([] { Mod_FindOrAddName("progs/one-more.mdl"); }), "mod_numknown == MAX_MOD_KNOWN");
}

TEST_F(ModelTest, PointInLeafGoesToTheFrontOnAPlaneAndNudgesOutOfSolid) {
    AddMap("maps/room.bsp", BspW_RoomMap(), 29);
    Start();
    model_t *m = Mod_LoadByName("maps/room.bsp", true);
    struct { vec3_t p; int contents; } points[] = {
        {{0, 0, 64}, CONTENTS_EMPTY},
        {{-256, 0, 64}, CONTENTS_EMPTY},   // on the wall plane whose front is the room
        {{256, 0, 64}, CONTENTS_SOLID},    // on the wall plane whose front is the wall
        {{-256.5f, 0, 64}, CONTENTS_SOLID},
        {{0, 0, -1}, CONTENTS_SOLID},
    };
    for (auto &c : points) EXPECT_EQ(Mod_PointInLeaf(c.p, m)->contents, c.contents) << c.p[0] << " " << c.p[2];

    vec3_t p = {256, 0, 64};
    leaf_t *leaf = Mod_PointInLeafNudged(p, m);
    EXPECT_EQ(leaf->contents, CONTENTS_EMPTY);
    EXPECT_FLOAT_EQ(p[0], 255);
    vec3_t q = {0, 0, 256};   // the ceiling: y's two tries fail, z - 1 succeeds
    EXPECT_EQ(Mod_PointInLeafNudged(q, m)->contents, CONTENTS_EMPTY);
    EXPECT_FLOAT_EQ(q[2], 255);
    EXPECT_FLOAT_EQ(q[0], 0);
    vec3_t deep = {266, 0, 64};
    EXPECT_EQ(Mod_PointInLeafNudged(deep, m)->contents, CONTENTS_SOLID);
    EXPECT_FLOAT_EQ(deep[0], 266);

    EXPECT_EQ(FatalOf([&] { Mod_PointInLeaf(p, nullptr); }), "Mod_PointInLeaf: bad model");
    model_t empty{};
    EXPECT_EQ(FatalOf([&] { Mod_PointInLeaf(p, &empty); }), "Mod_PointInLeaf: bad model");
}

TEST_F(ModelTest, VisibilityRowsOfTwoRoomsThatCannotSeeEachOther) {
    AddMap("maps/two.bsp", BspW_TwoRoomsMap(), 29);
    bspw_map_t novis = BspW_TwoRoomsMap();
    novis.visibility = false;
    AddMap("maps/novis.bsp", novis, 29);
    Start();
    model_t *m = Mod_LoadByName("maps/two.bsp", true);
    ASSERT_EQ(m->numleafs, 2);
    vec3_t a = {-320, 0, 64}, b = {320, 0, 64};
    leaf_t *la = Mod_PointInLeaf(a, m), *lb = Mod_PointInLeaf(b, m);
    int ia = (int)(la - m->leafs), ib = (int)(lb - m->leafs);
    byte *row = Mod_VisForLeaf(la, m);
    EXPECT_TRUE(row[(ia - 1) >> 3] & (1 << ((ia - 1) & 7)));
    EXPECT_FALSE(row[(ib - 1) >> 3] & (1 << ((ib - 1) & 7)));
    row = Mod_VisForLeaf(lb, m);
    EXPECT_FALSE(row[(ia - 1) >> 3] & (1 << ((ia - 1) & 7)));
    EXPECT_EQ(Mod_VisForLeaf(&m->leafs[0], m), mod_allvisible);
    EXPECT_EQ(mod_allvisible[4095], 0xff);

    model_t *n = Mod_LoadByName("maps/novis.bsp", true);
    EXPECT_EQ(n->leafs[1].compressed_vis, nullptr);
    EXPECT_EQ(Mod_VisForLeaf(&n->leafs[1], n)[0], 0xff);
}

TEST_F(ModelTest, UnpackingStaysInsideTheRowAndTheLump) {
    Start();
    model_t m{};
    m.numleafs = MAX_MAP_LEAFS_VIS;   // a 4096-byte row
    // 4095 set bytes, then a run of 255 zeros that would overshoot the row
    std::vector<byte> vis(4095, 0x81);
    vis.push_back(0);
    vis.push_back(255);
    m.visdata = vis.data();
    m.vis_size = (int32_t)vis.size();
    memset(mod_visrow, 0x55, sizeof(mod_visrow));
    byte *row = Mod_UnpackVis(m.visdata, &m);
    EXPECT_EQ(row[4094], 0x81);
    EXPECT_EQ(row[4095], 0);

    // the lump ends inside a run: reading stops and the rest of the row is clear
    m.numleafs = 64;
    std::vector<byte> cut = {0xff, 0};
    m.visdata = cut.data();
    m.vis_size = 2;
    memset(mod_visrow, 0x55, sizeof(mod_visrow));
    row = Mod_UnpackVis(m.visdata, &m);
    EXPECT_EQ(row[0], 0xff);
    for (int i = 1; i < 8; i++) EXPECT_EQ(row[i], 0) << i;
    EXPECT_EQ(row[8], 0x55);   // past the row nothing is written
}

TEST_F(ModelTest, McacheListsEveryKnownModel) {
    AddMap("maps/door.bsp", BspW_DoorMap(), 29);
    Start();
    Mod_LoadByName("maps/door.bsp", true);
    Mod_LoadByName("progs/fx_smoke.mdl", true);
    Output();
    Mod_Mcache_f();
    std::string out = Output();
    std::regex line("(0x[0-9a-f]+|\\(nil\\)) : ([^\n]*)\n");
    ASSERT_EQ(out.compare(0, 15, "Cached models:\n"), 0) << out;
    std::vector<std::string> names;
    for (std::sregex_iterator it(out.begin() + 15, out.end(), line), end; it != end; ++it) names.push_back((*it)[2]);
    EXPECT_EQ(names, (std::vector<std::string>{"maps/door.bsp", "*1", "*2", "progs/fx_smoke.mdl"}));
}

TEST_F(ModelTest, HunkDataOnTheCacheFieldNeverReachesTheCache) {
    AddToPak("progs/flame.spr", Spr_Write(Spr_Single()));
    Start();
    model_t *spr = Mod_LoadByName("progs/flame.spr", true);
    void *data = Hunk_AllocName(64, "flame");
    spr->cache.data = data;   // where the sprite loader hangs its frames
    Mod_TouchByName("progs/flame.spr");
    EXPECT_EQ(Mod_Extradata(spr), data);
    EXPECT_EQ(Mod_LoadByName("progs/flame.spr", true), spr);
    Hunk_Check();
}

TEST_F(ModelTest, FullbrightTexelsAreIndicesAbove223) {
    Start();
    const byte below[] = {0, 100, 223}, above[] = {0, 224};
    EXPECT_EQ(Mod_HasFullbrightTexels(below, 3), 0);
    EXPECT_EQ(Mod_HasFullbrightTexels(above, 2), 1);
    EXPECT_EQ(Mod_HasFullbrightTexels(above, 1), 0);
    const byte dark[] = {223, 223, 223, 255}, bright[] = {0, 0, 224, 0}, alpha_only[] = {0, 0, 0, 255, 10};
    EXPECT_EQ(Mod_HasFullbrightRGBA(dark, 4), 0);
    EXPECT_EQ(Mod_HasFullbrightRGBA(bright, 4), 1);
    EXPECT_EQ(Mod_HasFullbrightRGBA(alpha_only, 5), 0);
}

}  // namespace
