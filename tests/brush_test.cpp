// The brush loader on kit maps of both versions read from a pak in a temporary game tree:
// records, hulls, submodels, light and textures, and hostile maps with their errors.
#include <cmath>
#include <cstring>

#include "core/wad.h"
#include "server/world.h"
#include "tests/support/wad_writer.h"
#include "tests/world_fixture.h"

namespace {

// Each test puts its maps in the game tree before Start(), then loads them by name, because what
// it checks is what the loader makes of finished files. The tree, the pak helpers, Output() and
// FatalOf() come from the fixture.
class BrushTest : public MapTest {};

// Gives the light offset as the file stores it, so a test can compare it with where the loader
// pointed samples. A face record is 20 bytes with the offset in its last four: face 2 is read at
// the lump start plus 40 + 16 = 56. The face number is not checked against the lump.
int32_t FaceLightOffset(const std::vector<uint8_t> &bsp, int face) {
    int32_t ofs, len;
    BspW_LumpRange(bsp, BSPW_LUMP_FACES, &ofs, &len);
    return BspW_GetInt(bsp, (size_t)ofs + 20 * face + 16);
}

// Empty slots in the texture array are skipped, and the match is exact in case. A missing name
// gives null, so callers assert on the result before reading fields through it.
const texture_t *TextureNamed(const model_t *m, const char *name) {
    for (int i = 0; i < m->numtextures; i++)
        if (m->textures[i] && !strcmp(m->textures[i]->name, name)) return m->textures[i];
    return nullptr;
}

// Compiling one map at both versions lets a single set of checks run on each, so a difference
// between the formats shows up as a failure under the version's trace.
TEST_F(BrushTest, DoorMapGivesWorldAndSubmodelsWithTheirHulls) {
    AddMap("maps/door29.bsp", BspW_DoorMap(), 29);
    AddMap("maps/door30.bsp", BspW_DoorMap(), 30);
    Start();
    for (int version : {29, 30}) {
        SCOPED_TRACE(version);
        model_t *world = Mod_LoadByName(version == 29 ? "maps/door29.bsp" : "maps/door30.bsp", true);
        ASSERT_NE(world, nullptr);
        EXPECT_EQ(world->type, mod_brush);
        EXPECT_EQ(world->is_bsp30, version == 30);
        EXPECT_EQ(world->numframes, 2);
        EXPECT_EQ(world->numsubmodels, 3);
        // bounds come grown by one: the rooms' union plus the 16-unit walls
        EXPECT_FLOAT_EQ(world->mins[0], -529);
        // Taking off the one unit of growth and the 16-unit wall leaves 128 for the rooms here,
        // and 512 for the -529 above.
        EXPECT_FLOAT_EQ(world->maxs[1], 145);
        EXPECT_FLOAT_EQ(world->maxs[2], 145);
        EXPECT_EQ(world->hulls[0].firstclipnode, 0);
        // The model's leaf count comes from submodel 0's visible leafs. The number of leaf records
        // in the file is kept apart, in numleaf_records.
        EXPECT_EQ(world->numleafs, world->submodels[0].visleafs);

        model_t *door = Mod_FindOrAddName("*1");
        model_t *bar = Mod_FindOrAddName("*2");
        // The first map makes three entries: itself, "*1" and "*2". The second adds one for its
        // own name and takes over the two inline names, which makes 4. The inline models therefore
        // belong to the map loaded last.
        EXPECT_EQ(mod_numknown, version == 29 ? 3 : 4);
        // Looking up "*1" does no loading. The entry must already have been filled in while the
        // world was loaded, which a cleared needs_load confirms.
        EXPECT_EQ(door->needs_load, 0);
        EXPECT_STREQ(door->name, "*1");
        // These are the door's own 16 by 64 by 96 box grown by one unit on each side: -8 to 8, -32
        // to 32 and 0 to 96.
        const float door_mins[3] = {-9, -33, -1}, door_maxs[3] = {9, 33, 97};
        for (int i = 0; i < 3; i++) {
            EXPECT_FLOAT_EQ(door->mins[i], door_mins[i]);
            EXPECT_FLOAT_EQ(door->maxs[i], door_maxs[i]);
        }
        // The radius reaches the farthest corner from the origin, using the larger absolute bound
        // on each axis: 33, 5 and 5 give the root of 1139, about 33.7.
        EXPECT_FLOAT_EQ(bar->radius, std::sqrt(33.f * 33 + 5 * 5 + 5 * 5));
        EXPECT_EQ(door->nummodelsurfaces, 6);
        EXPECT_EQ(bar->firstmodelsurface, world->submodels[2].firstface);
        EXPECT_EQ(world->firstmodelsurface, 0);
        EXPECT_EQ(world->nummodelsurfaces, world->submodels[0].numfaces);
        // An inline model has its own head node in each hull. If one were left at the world's
        // value, traces against the door would run through the world's tree instead.
        for (int h = 0; h < MAX_MAP_HULLS; h++) {
            EXPECT_EQ(door->hulls[h].firstclipnode, world->submodels[1].headnode[h]);
            EXPECT_NE(door->hulls[h].firstclipnode, world->hulls[h].firstclipnode);
        }
        // The clip nodes are one array for the whole map, so the door's hull ends at the map's
        // last clip node and differs from the world's in where it starts.
        EXPECT_EQ(door->hulls[1].lastclipnode, world->numclipnodes - 1);

        // hull boxes of the version; version 29 leaves the size vector zero
        const float v29[4][2][3] = {{{0, 0, 0}, {0, 0, 0}}, {{-16, -16, -24}, {16, 16, 32}},
                                    {{-32, -32, -24}, {32, 32, 64}}, {{-16, -16, -24}, {16, 16, 32}}};
        const float v30[4][2][3] = {{{0, 0, 0}, {0, 0, 0}}, {{-16, -16, -36}, {16, 16, 36}},
                                    {{-32, -32, -32}, {32, 32, 32}}, {{-16, -16, -18}, {16, 16, 18}}};
        const auto &boxes = version == 29 ? v29 : v30;
        // Hull 0 is left out because it is built from the drawing nodes and is checked separately
        // below; its row in the tables is a filler that keeps the indexes equal to hull numbers.
        for (int h = 1; h < 4; h++)
            for (int i = 0; i < 3; i++) {
                EXPECT_EQ(world->hulls[h].clip_mins[i], boxes[h][0][i]);
                EXPECT_EQ(world->hulls[h].clip_maxs[i], boxes[h][1][i]);
                // At version 30 the size is maxs minus mins, so hull 1 gets 36 - (-36) = 72 in
                // height.
                EXPECT_EQ(world->hulls[h].clip_size[i], version == 29 ? 0 : boxes[h][1][i] - boxes[h][0][i]);
            }
        // hull 0 mirrors the nodes
        EXPECT_EQ(world->hulls[0].lastclipnode, world->numnodes - 1);
        const node_t &n0 = world->nodes[0];
        // A node holds a pointer to its plane while a clip node holds an index, so the pointer
        // difference must give the same number.
        EXPECT_EQ(world->hulls[0].clipnodes[0].planenum, n0.plane - world->planes);
        for (int j = 0; j < 2; j++) {
            int16_t child = world->hulls[0].clipnodes[0].children[j];
            // Negative contents mark a leaf. Hull 0 stores those contents directly as the child,
            // and for an inner node it stores the node's index, so a hull walk can stop at the
            // first negative number.
            if (n0.children[j]->contents < 0) EXPECT_EQ(child, n0.children[j]->contents);
            else EXPECT_EQ(&world->nodes[child], n0.children[j]);
        }
        EXPECT_EQ(world->nodes[1].parent, &world->nodes[0]);
    }
}

// A file of another version must not stop the program: the loader prints, returns the model and
// leaves no data from the earlier load in it.
TEST_F(BrushTest, WrongVersionOnlyPrintsAndMarksTheModel) {
    std::vector<uint8_t> bsp = BspW_Write(BspW_RoomMap(), 29);
    tree.Write("kv1/maps/old.bsp", bsp);
    Start();
    // Marks the hunk before the first load, so that freeing back to this point later discards the
    // model's data as a level change does.
    int mark = Hunk_LowUsed();
    // The first load has to succeed and fill the entry. Otherwise the null checks at the end would
    // pass on a model that had never held anything.
    ASSERT_NE(Mod_LoadByName("maps/old.bsp", true)->nodes, nullptr);
    // the next level finds the file replaced by one of another version
    Mod_MarkAllForReload();
    // From here the pointers left in the model entry refer to released memory, so the failed
    // reload has to clear them rather than just return early.
    Hunk_FreeToLowMark(mark);
    // The version is the first integer of the file.
    BspW_SetInt(&bsp, 0, 28);
    tree.Write("kv1/maps/old.bsp", bsp);
    // Throws away what has been printed so far, so the last check sees just the message of the
    // second load.
    Output();
    model_t *m = Mod_LoadByName("maps/old.bsp", true);
    ASSERT_NE(m, nullptr);
    EXPECT_STREQ(m->name, "maps/old.bsp");
    EXPECT_EQ(m->type, mod_brush);
    EXPECT_EQ(m->numvertexes, -1);
    EXPECT_EQ(m->nodes, nullptr);
    EXPECT_EQ(m->hulls[1].clipnodes, nullptr);
    EXPECT_EQ(m->numsubmodels, 0);
    EXPECT_EQ(Output(), "Mod_LoadBrushModel: maps/old.bsp has wrong version number (28 should be 29 (Z1) or 30 (HL))");
}

// A room whose faces carry light 80 mono and the colour (200, 100, 50).
bspw_map_t ColouredRoom() {
    bspw_map_t map = BspW_RoomMap();
    // The mono value is what the version 29 map stores. The colour reaches the version 29 output
    // through the .lit file and the version 30 output through the lighting lump itself.
    map.models[0].boxes[0].light = 80;
    map.models[0].boxes[0].color = {200, 100, 50};
    return map;
}

// Each damaged .lit file must fall back to the mono samples spread over three channels, so the
// faces stay lit and differ from the valid case in colour alone.
TEST_F(BrushTest, LightFromTheLitFileOrFromMonoSamples) {
    bspw_output_t out = BspW_Compile(ColouredRoom(), 29);
    std::vector<uint8_t> wrong_version = out.lit, wrong_magic = out.lit, short_lit = out.lit;
    // The version follows the four bytes of magic. The magic is left intact here, so this case
    // gets the message about the version and not the one about a corrupt file.
    BspW_SetInt(&wrong_version, 4, 2);
    wrong_magic[0] = 'Q';
    // Three bytes are one RGB sample, so the file is exactly one sample short of what the map
    // needs.
    short_lit.resize(short_lit.size() - 3);
    struct lit_case_t {
        const char *what;
        const std::vector<uint8_t> *lit;
        uint8_t rgb[3];
        const char *message;
    } cases[] = {
        {"no .lit", nullptr, {80, 80, 80}, ""},
        {"valid .lit", &out.lit, {200, 100, 50}, ""},
        {"version 2", &wrong_version, {80, 80, 80}, "Unknown .lit file version (2)\n"},
        {"wrong magic", &wrong_magic, {80, 80, 80}, "Corrupt .lit file (old version?), ignoring\n"},
        {"too short", &short_lit, {80, 80, 80}, "Corrupt .lit file (old version?), ignoring\n"},
    };
    for (size_t i = 0; i < std::size(cases); i++) {
        std::string name = "maps/lit" + std::to_string(i);
        AddToPak(name + ".bsp", out.bsp);
        // The .lit file is found by the map's base name, so each case gets its own map name even
        // though the map bytes are the same.
        if (cases[i].lit) AddToPak(name + ".lit", *cases[i].lit);
    }
    Start();
    for (size_t i = 0; i < std::size(cases); i++) {
        const lit_case_t &c = cases[i];
        SCOPED_TRACE(c.what);
        model_t *m = Mod_LoadByName(("maps/lit" + std::to_string(i) + ".bsp").c_str(), true);
        EXPECT_EQ(Output(), c.message);
        ASSERT_NE(m->lightdata, nullptr);
        for (int f = 0; f < m->numsurfaces; f++) {
            const surface_t &s = m->surfaces[f];
            ASSERT_NE(s.samples, nullptr);
            // Version 29 offsets count mono samples of one byte, while the light in memory takes
            // three bytes per sample. A face at file offset 100 therefore starts at byte 300, with
            // or without a .lit file.
            EXPECT_EQ(s.samples - m->lightdata, 3 * FaceLightOffset(out.bsp, f));
            EXPECT_EQ(0, memcmp(s.samples, c.rgb, 3));
        }
        // Light samples lie 16 texels apart with one at both ends, so an extent of 256 gives 256 /
        // 16 + 1 = 17 along that axis. Checking the last sample as well as the first catches a
        // conversion that stops early.
        int samples = (m->surfaces[0].extents[0] / 16 + 1) * (m->surfaces[0].extents[1] / 16 + 1);
        EXPECT_EQ(0, memcmp(m->surfaces[0].samples + 3 * (samples - 1), c.rgb, 3));
    }
}

// At version 30 the lump already holds RGB, so its size and the face offsets are used as they are.
// Multiplying by three, as version 29 needs, would point past the right samples.
TEST_F(BrushTest, Version30LightIsRgbAtByteOffsets) {
    bspw_output_t out = BspW_Compile(ColouredRoom(), 30);
    AddToPak("maps/lit.bsp", out.bsp);
    AddToPak("maps/lit.lit", BspW_Compile(ColouredRoom(), 29).lit);   // ignored at version 30
    Start();
    model_t *m = Mod_LoadByName("maps/lit.bsp", true);
    int32_t ofs, len;
    BspW_LumpRange(out.bsp, BSPW_LUMP_LIGHTING, &ofs, &len);
    EXPECT_EQ(m->light_size, len);
    for (int f = 0; f < m->numsurfaces; f++) {
        EXPECT_EQ(m->surfaces[f].samples - m->lightdata, FaceLightOffset(out.bsp, f));
        const uint8_t rgb[3] = {200, 100, 50};
        EXPECT_EQ(0, memcmp(m->surfaces[f].samples, rgb, 3));
    }
}

// A room with textures that exercise the names the loader looks for.
bspw_map_t TexturedRoom() {
    bspw_map_t map = BspW_RoomMap();
    // The first animation frame goes on the room itself, so the chain belongs to a texture that
    // faces use. The other frames are just present in the texture lump.
    map.models[0].boxes[0].texture = "+0lava";
    BspW_AddTexture(&map, "+1lava", 16, 16);
    BspW_AddTexture(&map, "+alava", 16, 16);
    // The same effect is added with and without trailing digits, to show that the digits alone set
    // the colour.
    BspW_AddTexture(&map, "*waterfx234", 16, 16);
    BspW_AddTexture(&map, "*waterfx", 16, 16);
    BspW_AddTexture(&map, "sky1", 256, 128);
    BspW_AddTexture(&map, "skybare", 256, 128, 0, false);   // a sky with no pixels in the map
    // The water lies below floor level, from -64 to 0, in one corner of the room. It supplies the
    // underwater faces counted at the end of the test that uses this map.
    BspW_AddBox(&map, {-256, -256, -64}, {-128, -128, 0}, BSPW_WATER, "*waterfx234");
    BspW_AddBox(&map, {-32, -32, 128}, {32, 32, 256}, BSPW_SKY, "sky1");
    BspW_AddBox(&map, {128, -16, 0}, {144, 16, 64}, BSPW_SOLID, "window02_1");
    BspW_AddBox(&map, {-128, -16, 0}, {-112, 16, 64}, BSPW_SOLID, "grx_panel");
    return map;
}

TEST_F(BrushTest, TextureNamesGiveChainsEffectsAndSurfaceFlags) {
    AddMap("maps/tex.bsp", TexturedRoom(), 29);
    Start();
    model_t *m = Mod_LoadByName("maps/tex.bsp", true);
    const texture_t *lava0 = TextureNamed(m, "+0lava"), *lava1 = TextureNamed(m, "+1lava");
    const texture_t *lava_a = TextureNamed(m, "+alava");
    ASSERT_TRUE(lava0 && lava1 && lava_a);
    // Each frame lasts two ticks, so two frames make a cycle of 4: frame 0 covers 0 up to 2 and
    // frame 1 covers 2 up to 4.
    EXPECT_EQ(lava0->anim_total, 4);
    EXPECT_EQ(lava0->anim_min, 0);
    EXPECT_EQ(lava0->anim_max, 2);
    EXPECT_EQ(lava1->anim_min, 2);
    EXPECT_EQ(lava1->anim_max, 4);
    EXPECT_EQ(lava0->anim_next, lava1);
    EXPECT_EQ(lava1->anim_next, lava0);
    // Both numbered frames point at the first frame of the lettered chain, and that chain points
    // back at frame 0, so a switch works from whichever frame is showing.
    EXPECT_EQ(lava0->alternate_anims, lava_a);
    EXPECT_EQ(lava1->alternate_anims, lava_a);
    EXPECT_EQ(lava_a->anim_total, 2);
    // A chain of one frame is its own successor, which lets code follow anim_next without a null
    // check.
    EXPECT_EQ(lava_a->anim_next, lava_a);
    EXPECT_EQ(lava_a->alternate_anims, lava0);

    const texture_t *fx = TextureNamed(m, "*waterfx234"), *plain = TextureNamed(m, "*waterfx");
    ASSERT_TRUE(fx && plain);
    EXPECT_EQ(fx->waterfx, 1);
    EXPECT_EQ(fx->in_map, 1);
    // Each digit of the name counts for 25: 2, 3 and 4 become 50, 75 and 100.
    EXPECT_EQ(fx->fx_color[0], 50);
    EXPECT_EQ(fx->fx_color[1], 75);
    EXPECT_EQ(fx->fx_color[2], 100);
    EXPECT_EQ(plain->waterfx, 1);
    EXPECT_EQ(plain->fx_color[0], 0);
    const texture_t *sky = TextureNamed(m, "sky1");
    ASSERT_TRUE(sky);
    EXPECT_EQ(sky->in_map, 1);
    EXPECT_EQ(sky->fullbright_texturenum, -1);
    // no pixels to make sky layers from: the placeholder texture instead
    const texture_t *bare = TextureNamed(m, "skybare");
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->in_map, 0);
    EXPECT_EQ(bare->width, 16);

    int sky_faces = 0, turb_faces = 0, mirrors = 0, grx = 0, underwater = 0;
    for (int f = 0; f < m->numsurfaces; f++) {
        const surface_t &s = m->surfaces[f];
        const char *name = s.texinfo->texture->name;
        if (!strcmp(name, "sky1")) {
            sky_faces++;
            // Masking with both bits and comparing with both makes the check fail if either is
            // missing; a plain test for non-zero would accept one of them.
            EXPECT_EQ(s.flags & (SURF_DRAWSKY | SURF_DRAWTILED), SURF_DRAWSKY | SURF_DRAWTILED);
        }
        if (name[0] == '*') {
            turb_faces++;
            EXPECT_EQ(s.flags & (SURF_DRAWTURB | SURF_DRAWTILED), SURF_DRAWTURB | SURF_DRAWTILED);
            // Liquid faces get a fixed range instead of one measured from their vertices: 16384
            // wide, starting at -8192 and so centred on zero.
            EXPECT_EQ(s.extents[0], 16384);
            EXPECT_EQ(s.texturemins[1], -8192);
        }
        // Checked from the flag to the name, so the test also fails if some other texture is given
        // the flag.
        if (s.flags & SURF_MIRROR) {
            mirrors++;
            EXPECT_STREQ(name, "window02_1");
        }
        if (s.flags & SURF_GRX) {
            grx++;
            EXPECT_STREQ(name, "grx_panel");
        }
        if (s.flags & SURF_UNDERWATER) underwater++;
    }
    // The checks inside the loop prove nothing if no face of that kind turns up, so each count
    // must be above zero.
    EXPECT_GT(sky_faces, 0);
    EXPECT_GT(turb_faces, 0);
    EXPECT_GT(mirrors, 0);
    EXPECT_GT(grx, 0);
    // the pool's walls, floor and the water surface seen from below
    int in_water = 0;
    // Leaf 0 is the shared solid leaf and is skipped. The bound is the number of leaf records, not
    // numleafs, which counts the world's visible leafs.
    for (int l = 1; l < m->numleaf_records; l++)
        if (m->leafs[l].contents == CONTENTS_WATER) in_water += m->leafs[l].nummarksurfaces;
    // The two counts agree as long as no face is listed in two water leafs, which holds for this
    // single pool.
    EXPECT_EQ(underwater, in_water);
    EXPECT_GT(underwater, 0);
}

// The first case has a gap between frames 0 and 2, the second a frame character that is neither a
// digit nor an accepted letter, and the third starts at frame 1. The second error names the
// texture whose chain was being built, "+0b", not the odd one.
TEST_F(BrushTest, BrokenAnimationChainsAreFatal) {
    struct chain_case_t {
        std::vector<const char *> names;
        const char *error;
    } cases[] = {
        {{"+0a", "+2a"}, "Missing frame 1 of +0a"},
        {{"+0b", "+zb"}, "Bad animating texture +0b"},
        {{"+1c"}, "Missing frame 0 of +1c"},
    };
    for (size_t i = 0; i < std::size(cases); i++) {
        bspw_map_t map = BspW_RoomMap();
        for (const char *name : cases[i].names) BspW_AddTexture(&map, name, 16, 16);
        // Each chain sits in a map of its own, since a fatal error ends that load and would hide
        // the chains after it.
        AddMap("maps/anim" + std::to_string(i) + ".bsp", map, 29);
    }
    Start();
    for (size_t i = 0; i < std::size(cases); i++) {
        SCOPED_TRACE(cases[i].error);
        std::string name = "maps/anim" + std::to_string(i) + ".bsp";
        EXPECT_EQ(FatalOf([&] { Mod_LoadByName(name.c_str(), true); }), cases[i].error);
    }
}

TEST_F(BrushTest, Version30TexturesFromTheMapOrFromWad3Files) {
    bspw_map_t map = BspW_RoomMap();
    // The wad list holds a path with backslashes and a bare name. The directories are dropped and
    // the file is looked up under textures/, so the first entry matches the test.wad written
    // below.
    map.entities = "{\n\"classname\" \"worldspawn\"\n\"wad\" \"\\\\half\\\\valve\\\\test.wad;extra.wad\"\n}\n";
    map.models[0].boxes[0].texture = "own";
    BspW_AddTexture(&map, "own", 32, 16, 7);
    BspW_AddTexture(&map, "{fence", 16, 16, 255);
    BspW_AddTexture(&map, "inwad", 16, 16, 0, false);
    // Declared as 64 by 64, unlike the 16 by 16 placeholder, so the final size tells whether the
    // map's numbers were kept.
    BspW_AddTexture(&map, "nowhere", 64, 64, 0, false);
    AddMap("maps/hl.bsp", map, 30);
    KitTexture inwad;
    // The map asks for the name in lower case and the wad holds it in upper case, so the lookup
    // has to ignore case. The sizes differ too, which shows where the image came from.
    inwad.name = "INWAD";
    inwad.width = 32;
    inwad.height = 64;
    tree.Write("kv1/textures/test.wad", Kit_Wad3Bytes({inwad}));
    Start();
    model_t *m = Mod_LoadByName("maps/hl.bsp", true);
    // A wad that cannot be found costs one message and the load goes on. Nothing is printed for
    // "nowhere", which is in no wad.
    EXPECT_EQ(Output(), "W_LoadTextureWadFile: couldn't find textures/extra.wad\n");
    const texture_t *own = TextureNamed(m, "own"), *fence = TextureNamed(m, "{fence");
    const texture_t *wad = TextureNamed(m, "inwad"), *none = TextureNamed(m, "nowhere");
    ASSERT_TRUE(own && fence && wad && none);
    EXPECT_EQ(own->in_map, 1);
    EXPECT_EQ(own->width, 32);
    // In version 30 maps a leading brace in the name marks palette index 255 as transparent, and
    // this texture was added with 255.
    EXPECT_EQ(fence->has_alpha, 1);
    EXPECT_EQ(wad->in_map, 0);
    EXPECT_EQ(wad->width, 32);   // the wad's image size
    EXPECT_EQ(wad->height, 64);
    EXPECT_EQ(none->width, 16);   // the placeholder's size
    EXPECT_EQ(none->height, 16);
    EXPECT_EQ(own->fullbright_texturenum, -1);
    // The sum is 1 when in_map is set and both effect flags are clear.
    EXPECT_EQ(fence->lava_fx + fence->waterfx + fence->in_map, 1);
}

// ---- hostile maps ----

struct lumps_t {
    // Points at the caller's bytes and does not own them. Copies of this struct therefore all edit
    // the same map.
    std::vector<uint8_t> *b;
    // Reads the header afresh on each call, so a change to a lump's range takes effect in the next
    // access through this struct.
    int32_t Ofs(int lump) const {
        int32_t o, l;
        BspW_LumpRange(*b, lump, &o, &l);
        return o;
    }
    int32_t Len(int lump) const {
        int32_t o, l;
        BspW_LumpRange(*b, lump, &o, &l);
        return l;
    }
    // The position is in bytes from the start of the lump and is not checked against its length,
    // so it must lie inside the file's bytes.
    void Int(int lump, int at, int32_t v) const { BspW_SetInt(b, (size_t)Ofs(lump) + at, v); }
    // Writes the low byte first, as the format requires, and byte by byte because the position
    // need not be aligned. For example -5 becomes fb ff.
    void Short(int lump, int at, int16_t v) const {
        (*b)[(size_t)Ofs(lump) + at] = (uint8_t)(v & 0xff);
        (*b)[(size_t)Ofs(lump) + at + 1] = (uint8_t)((v >> 8) & 0xff);
    }
    int32_t Get(int lump, int at) const { return BspW_GetInt(*b, (size_t)Ofs(lump) + at); }
    // Copies the bits rather than converting the number, so the integer 0x3f800000 comes back as
    // 1.0.
    float GetFloat(int lump, int at) const {
        int32_t i = Get(lump, at);
        float f;
        memcpy(&f, &i, 4);
        return f;
    }
    void Float(int lump, int at, float f) const {
        int32_t i;
        memcpy(&i, &f, 4);
        Int(lump, at, i);
    }
};

// Each case damages one field of a map that otherwise loads, so the error must come from the check
// on that field. Cases with "<no fatal>" show damage that the loader tolerates.
TEST_F(BrushTest, HostileMapsGiveTheirErrorsNeverACrash) {
    const std::vector<uint8_t> good = BspW_Write(BspW_DoorMap(), 29);
    // Positions are written as record size times index plus field: 28 + 22 is the marksurface
    // count of leaf 1, 24 * 3 + 4 the first child of node 3, and 64 + 36 the first head node of
    // model 1. A negative node child c means leaf -1 - c, which is why -30000 is reported as leaf
    // 29999.
    struct hostile_t {
        const char *what;
        std::function<void(lumps_t)> damage;
        const char *error;   // the fatal text, "Host_Error: ..." or "<no fatal>"
    } cases[] = {
        {"header cut", [](lumps_t l) { l.b->resize(100); }, "Mod_LoadBrushModel: maps/bad.bsp is too short"},
        {"lump past the end", [](lumps_t l) { BspW_SetLumpRange(l.b, BSPW_LUMP_EDGES, l.Ofs(BSPW_LUMP_EDGES), (int32_t)l.b->size()); },
         "Mod_LoadBrushModel: lump 12 of maps/bad.bsp is outside the file"},
        {"negative offset", [](lumps_t l) { BspW_SetLumpRange(l.b, BSPW_LUMP_PLANES, -20, 20); },
         "Mod_LoadBrushModel: lump 1 of maps/bad.bsp is outside the file"},
        {"file cut inside a lump", [](lumps_t l) { l.b->resize(l.Ofs(BSPW_LUMP_MODELS) + 10); },
         "Mod_LoadBrushModel: lump 14 of maps/bad.bsp is outside the file"},
        {"funny lump size", [](lumps_t l) { BspW_SetLumpRange(l.b, BSPW_LUMP_PLANES, l.Ofs(BSPW_LUMP_PLANES), l.Len(BSPW_LUMP_PLANES) - 1); },
         "MOD_LoadBmodel: funny lump size in maps/bad.bsp"},
        {"edge vertex", [](lumps_t l) { l.Short(BSPW_LUMP_EDGES, 4, 30000); }, "Mod_ReadEdges: bad vertex number in maps/bad.bsp"},
        {"surfedge", [](lumps_t l) { l.Int(BSPW_LUMP_SURFEDGES, 0, -100000); }, "Mod_ReadSurfedges: bad edge number in maps/bad.bsp"},
        {"surfedge minimum", [](lumps_t l) { l.Int(BSPW_LUMP_SURFEDGES, 0, INT32_MIN); }, "Mod_ReadSurfedges: bad edge number in maps/bad.bsp"},
        {"texture count", [](lumps_t l) { l.Int(BSPW_LUMP_TEXTURES, 0, 1 << 29); }, "Mod_ReadTextureLump: bad texture count in maps/bad.bsp"},
        {"miptex offset", [](lumps_t l) { l.Int(BSPW_LUMP_TEXTURES, 4, l.Len(BSPW_LUMP_TEXTURES) - 8); },
         "Mod_ReadTextureLump: bad miptex offset in maps/bad.bsp"},
        {"texture 17 wide", [](lumps_t l) { l.Int(BSPW_LUMP_TEXTURES, l.Get(BSPW_LUMP_TEXTURES, 4) + 16, 17); },
         "Host_Error: Texture wall is not 16 aligned"},
        {"texture 0 high", [](lumps_t l) { l.Int(BSPW_LUMP_TEXTURES, l.Get(BSPW_LUMP_TEXTURES, 4) + 20, 0); },
         "Host_Error: Mod_ReadTextureLump: texture wall has a bad size"},
        {"texture pixels outside", [](lumps_t l) { l.Int(BSPW_LUMP_TEXTURES, l.Get(BSPW_LUMP_TEXTURES, 4) + 36, 1 << 20); },
         "Host_Error: Mod_ReadTextureLump: texture wall is outside the lump"},
        {"texinfo texture", [](lumps_t l) { l.Int(BSPW_LUMP_TEXINFO, 32, 99); }, "miptex >= loadmodel->numtextures"},
        {"texinfo negative texture", [](lumps_t l) { l.Int(BSPW_LUMP_TEXINFO, 32, -1); }, "miptex >= loadmodel->numtextures"},
        {"lit extent above 4095",
         [](lumps_t l) {
             // Stretches the x, y and z parts of the first texture axis 20 times in each 40-byte
             // record, leaving its offset alone, so faces span far more texels than the limit.
             for (int i = 0; i < l.Len(BSPW_LUMP_TEXINFO) / 40; i++)
                 for (int j = 0; j < 3; j++) l.Float(BSPW_LUMP_TEXINFO, 40 * i + 4 * j, 20 * l.GetFloat(BSPW_LUMP_TEXINFO, 40 * i + 4 * j));
         },
         "Host_Error: Bad surface extents"},
        {"vertex off every line",
         [](lumps_t l) {
             // Each comparison with NaN is false, so a search for the smallest and largest texture
             // coordinate never gets a real value to work with, and the extents have to be
             // refused.
             for (int i = 0; i < l.Len(BSPW_LUMP_VERTEXES) / 12; i++) l.Float(BSPW_LUMP_VERTEXES, 12 * i, NAN);
         },
         "Host_Error: Bad surface extents"},
        {"face plane", [](lumps_t l) { l.Short(BSPW_LUMP_FACES, 0, 9999); }, "Mod_ReadFaces: bad plane number in maps/bad.bsp"},
        {"face texinfo", [](lumps_t l) { l.Short(BSPW_LUMP_FACES, 10, -2); }, "Mod_ReadFaces: bad texinfo number in maps/bad.bsp"},
        {"face surfedges", [](lumps_t l) { l.Int(BSPW_LUMP_FACES, 4, l.Len(BSPW_LUMP_SURFEDGES) / 4 - 1); }, "Mod_ReadFaces: bad surfedge range in maps/bad.bsp"},
        {"face light outside", [](lumps_t l) { l.Int(BSPW_LUMP_FACES, 16, 1 << 28); }, "<no fatal>"},
        {"face light negative", [](lumps_t l) { l.Int(BSPW_LUMP_FACES, 16, -7); }, "<no fatal>"},
        {"marksurface", [](lumps_t l) { l.Short(BSPW_LUMP_MARKSURFACES, 0, 30000); }, "Mod_ParseMarksurfaces: bad surface number"},
        {"leaf marksurfaces", [](lumps_t l) { l.Short(BSPW_LUMP_LEAFS, 28 + 22, 30000); }, "Mod_ReadLeafs: bad marksurface range in maps/bad.bsp"},
        {"leaf negative marksurface", [](lumps_t l) { l.Short(BSPW_LUMP_LEAFS, 28 + 20, -5); }, "Mod_ReadLeafs: bad marksurface range in maps/bad.bsp"},
        {"leaf visibility", [](lumps_t l) { l.Int(BSPW_LUMP_LEAFS, 28 + 4, l.Len(BSPW_LUMP_VISIBILITY)); }, "Mod_ReadLeafs: bad visibility offset in maps/bad.bsp"},
        {"leaf contents", [](lumps_t l) { l.Int(BSPW_LUMP_LEAFS, 28, 0); }, "Mod_ReadLeafs: bad contents 0 in maps/bad.bsp"},
        {"node plane", [](lumps_t l) { l.Int(BSPW_LUMP_NODES, 0, -1); }, "Mod_ReadNodes: bad plane number in maps/bad.bsp"},
        {"node child", [](lumps_t l) { l.Short(BSPW_LUMP_NODES, 4, 32000); }, "Mod_ReadNodes: bad child 32000 in maps/bad.bsp"},
        {"node leaf", [](lumps_t l) { l.Short(BSPW_LUMP_NODES, 4, -30000); }, "Mod_ReadNodes: bad leaf 29999 in maps/bad.bsp"},
        {"node cycle", [](lumps_t l) { l.Short(BSPW_LUMP_NODES, 24 + 6, 0); }, "Mod_LoadBrushModel: the nodes do not form a tree in maps/bad.bsp"},
        {"node self", [](lumps_t l) { l.Short(BSPW_LUMP_NODES, 24 * 3 + 4, 3); }, "Mod_LoadBrushModel: the nodes do not form a tree in maps/bad.bsp"},
        {"node surfaces", [](lumps_t l) { l.Short(BSPW_LUMP_NODES, 20, -1); }, "Mod_ReadNodes: bad surface range in maps/bad.bsp"},
        {"clip node plane", [](lumps_t l) { l.Int(BSPW_LUMP_CLIPNODES, 0, 1 << 20); }, "Mod_ReadClipnodes: bad plane number in maps/bad.bsp"},
        {"clip node child", [](lumps_t l) { l.Short(BSPW_LUMP_CLIPNODES, 4, 20000); }, "Mod_ReadClipnodes: bad child 20000 in maps/bad.bsp"},
        {"clip node cycle", [](lumps_t l) { l.Short(BSPW_LUMP_CLIPNODES, 8 + 4, 0); }, "Mod_LoadBrushModel: the clip nodes hold a cycle in maps/bad.bsp"},
        {"no models", [](lumps_t l) { BspW_SetLumpRange(l.b, BSPW_LUMP_MODELS, l.Ofs(BSPW_LUMP_MODELS), 0); }, "Mod_ReadSubmodels: no models in maps/bad.bsp"},
        {"head node", [](lumps_t l) { l.Int(BSPW_LUMP_MODELS, 64 + 36, 5000); }, "Mod_ReadSubmodels: bad head node in maps/bad.bsp"},
        {"visible leafs", [](lumps_t l) { l.Int(BSPW_LUMP_MODELS, 52, 40000); }, "Mod_ReadSubmodels: bad visible leaf count in maps/bad.bsp"},
        {"model faces", [](lumps_t l) { l.Int(BSPW_LUMP_MODELS, 64 + 60, 1000); }, "Mod_ReadSubmodels: bad face range in maps/bad.bsp"},
        {"clip head node", [](lumps_t l) { l.Int(BSPW_LUMP_MODELS, 40, 99999); }, "<no fatal>"},
    };
    for (size_t i = 0; i < std::size(cases); i++) {
        // A fresh copy for each case keeps the damage from adding up.
        std::vector<uint8_t> bsp = good;
        cases[i].damage(lumps_t{&bsp});
        AddToPak("maps/bad" + std::to_string(i) + ".bsp", bsp);
    }
    Start();
    for (size_t i = 0; i < std::size(cases); i++) {
        const hostile_t &c = cases[i];
        SCOPED_TRACE(c.what);
        std::string name = "maps/bad" + std::to_string(i) + ".bsp";
        std::string want = c.error;
        size_t at = want.find("maps/bad.bsp");
        // The table names every map "maps/bad.bsp", which is 12 characters long, and the real
        // numbered name goes in its place. Texts that hold no map name are compared unchanged.
        if (at != std::string::npos) want.replace(at, 12, name);
        EXPECT_EQ(FatalOf([&] { Mod_LoadByName(name.c_str(), true); }), want);
    }
}

// A map of raw lumps: one plane, a chain of nodes (or clip nodes) `depth` long, a solid
// and an empty leaf, and one model.
std::vector<uint8_t> ChainMap(int depth, bool clip) {
    // Building the lumps by hand gives exact control over the tree's shape, which a map compiled
    // from boxes would not. Lumps left empty are still listed in the header with length zero.
    std::vector<std::string> lumps(BSPW_NUM_LUMPS);
    auto put32 = [](std::string &s, int32_t v) { for (int i = 0; i < 4; i++) s.push_back((char)((uint32_t)v >> (8 * i))); };
    auto put16 = [](std::string &s, int v) { s.push_back((char)(v & 0xff)); s.push_back((char)((v >> 8) & 0xff)); };
    // 0x3f800000 is 1.0 as a float, so the plane has normal (1, 0, 0). With the zero distance and
    // type that follow, it is x = 0, and points with positive x are in front.
    for (int i = 0; i < 3; i++) put32(lumps[BSPW_LUMP_PLANES], i == 0 ? 0x3f800000 : 0);
    put32(lumps[BSPW_LUMP_PLANES], 0);
    put32(lumps[BSPW_LUMP_PLANES], 0);
    // A clip node map gets a single drawing node, so the check on node depth passes and the one on
    // clip nodes is reached.
    int nodes = clip ? 1 : depth;
    for (int i = 0; i < nodes; i++) {
        std::string &n = lumps[BSPW_LUMP_NODES];
        put32(n, 0);
        // The front child leads to the next node and the last one to leaf 1, written as -2; the
        // back child -1 is leaf 0. With depth 3 the front children are 1, 2, -2.
        put16(n, i + 1 < nodes ? i + 1 : -2);
        put16(n, -1);
        for (int j = 0; j < 8; j++) put16(n, 0);
    }
    for (int i = 0; clip && i < depth; i++) {
        put32(lumps[BSPW_LUMP_CLIPNODES], 0);
        // In clip nodes a negative child is the contents itself, not a leaf number: here -1 is
        // empty and -2 is solid, so the closing values differ from those of the node chain.
        put16(lumps[BSPW_LUMP_CLIPNODES], i + 1 < depth ? i + 1 : -1);
        put16(lumps[BSPW_LUMP_CLIPNODES], -2);
    }
    // The order matters: the solid leaf must be record 0 and the empty one record 1, because the
    // nodes refer to them by number.
    for (int contents : {-2, -1}) {
        std::string &l = lumps[BSPW_LUMP_LEAFS];
        put32(l, contents);
        // A visibility offset of -1 means that the leaf has no visibility data.
        put32(l, -1);
        for (int j = 0; j < 8; j++) put16(l, 0);
        put32(l, 0);
    }
    std::string &m = lumps[BSPW_LUMP_MODELS];
    // Nine zeros are the bounds and origin, and the next four are the head nodes of the hulls, all
    // starting at record 0. One visible leaf and an empty face range complete the 64 bytes.
    for (int i = 0; i < 9; i++) put32(m, 0);
    for (int i = 0; i < 4; i++) put32(m, 0);
    put32(m, 1);
    put32(m, 0);
    put32(m, 0);
    std::string file;
    put32(file, 29);
    // The data begins after the version and one offset and length pair per lump. The offsets are
    // summed in the order in which the lumps are appended below, so the two loops must stay in
    // step.
    size_t at = 4 + 8 * BSPW_NUM_LUMPS;
    for (const std::string &l : lumps) {
        put32(file, (int32_t)at);
        put32(file, (int32_t)l.size());
        at += l.size();
    }
    for (const std::string &l : lumps) file += l;
    return std::vector<uint8_t>(file.begin(), file.end());
}

// Chains of 1000 and 1100 stand on either side of the depth limit. The shorter one must load and
// also be walked to its end.
TEST_F(BrushTest, TreesDeeperThanTheWalksAllowAreRefused) {
    AddToPak("maps/ok.bsp", ChainMap(1000, false));
    AddToPak("maps/deep.bsp", ChainMap(1100, false));
    AddToPak("maps/deepclip.bsp", ChainMap(1100, true));
    Start();
    model_t *ok = Mod_LoadByName("maps/ok.bsp", true);
    // This point is in front of the plane at each node, so the lookup goes through all 1000 nodes
    // before it reaches the empty leaf.
    vec3_t p = {1, 0, 0};
    EXPECT_EQ(Mod_PointInLeaf(p, ok)->contents, CONTENTS_EMPTY);
    EXPECT_EQ(FatalOf([] { Mod_LoadByName("maps/deep.bsp", true); }),
              "Mod_LoadBrushModel: the nodes are too deep in maps/deep.bsp");
    EXPECT_EQ(FatalOf([] { Mod_LoadByName("maps/deepclip.bsp", true); }),
              "Mod_LoadBrushModel: the clip nodes are too deep in maps/deepclip.bsp");
}

TEST_F(BrushTest, SharedClipNodesLoadUnlessTheyStandForAHugeTree) {
    // clip node 0's back child is clip node 2, which node 1 also leads to
    std::vector<uint8_t> shared = ChainMap(8, true);
    // Byte 6 of a clip node is its back child, after four bytes of plane and two of front child.
    lumps_t{&shared}.Short(BSPW_LUMP_CLIPNODES, 6, 2);
    // every node's two children are the next one: 2^40 paths through 40 records
    std::vector<uint8_t> ladder = ChainMap(40, true);
    // Stops before the last record, which keeps its two contents values and so ends the tree. The
    // links never lead backwards, so this map is refused for its sharing and not for a cycle.
    for (int i = 0; i + 1 < 40; i++) lumps_t{&ladder}.Short(BSPW_LUMP_CLIPNODES, 8 * i + 6, (int16_t)(i + 1));
    AddToPak("maps/shared.bsp", shared);
    AddToPak("maps/ladder.bsp", ladder);
    Start();
    model_t *m = Mod_LoadByName("maps/shared.bsp", true);
    const hull_t *h = &m->hulls[1];
    // In front, the walk follows the chain to its empty end. Behind, node 0 leads to the shared
    // node 2, whose own back child is solid.
    vec3_t front = {1, 0, 0}, back = {-1, 0, 0};
    EXPECT_EQ(SV_HullPointContents(h, h->firstclipnode, front), CONTENTS_EMPTY);
    EXPECT_EQ(SV_HullPointContents(h, h->firstclipnode, back), CONTENTS_SOLID);
    trace_t t{};
    // The trace starts as a full, unblocked move that is assumed solid, and the hull check changes
    // these fields as it finds open space or a hit.
    t.fraction = 1;
    t.all_solid = 1;
    SV_RecursiveHullCheck(h, h->firstclipnode, 0, 1, front, back, &t);
    // The move runs from x = 1 to x = -1, a length of 2, and stops DIST_EPSILON before the plane
    // at x = 0. It has then covered 1 - DIST_EPSILON of those 2 units.
    EXPECT_FLOAT_EQ(t.fraction, (1 - DIST_EPSILON) / 2);
    EXPECT_EQ(t.plane_normal[0], 1);
    EXPECT_EQ(FatalOf([] { Mod_LoadByName("maps/ladder.bsp", true); }),
              "Mod_LoadBrushModel: the clip nodes share too much in maps/ladder.bsp");
}

// A light range that does not fit is no reason to refuse the map: that face loses its samples and
// the other faces keep theirs.
TEST_F(BrushTest, LightOutsideTheLumpLeavesTheFaceUnlit) {
    std::vector<uint8_t> bsp = BspW_Write(BspW_RoomMap(), 29);
    lumps_t l{&bsp};
    l.Int(BSPW_LUMP_FACES, 16, l.Len(BSPW_LUMP_LIGHTING) - 2);   // starts inside, ends past it
    AddToPak("maps/bad.bsp", bsp);
    // the same on a face whose texinfo is special (no extent limit)
    for (int i = 0; i < l.Len(BSPW_LUMP_TEXINFO) / 40; i++) l.Int(BSPW_LUMP_TEXINFO, 40 * i + 36, TEX_SPECIAL);
    // Built on the bytes already damaged above, so face 0 has the same bad offset in both maps.
    AddToPak("maps/special.bsp", bsp);
    Start();
    for (const char *name : {"maps/bad.bsp", "maps/special.bsp"}) {
        model_t *m = Mod_LoadByName(name, true);
        EXPECT_EQ(m->surfaces[0].samples, nullptr) << name;
        // Shows that the bad range is dropped for its own face alone and not by discarding the
        // map's light.
        EXPECT_NE(m->surfaces[1].samples, nullptr) << name;
    }
}

}  // namespace
