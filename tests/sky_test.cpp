// The sky drawn on llvmpipe from inside a room walled with sky: the two cloud layers by
// view direction and time, the six box faces and their fallback, and the "loadsky" command.
#include <GL/gl.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "client/client.h"
#include "core/cmd.h"
#include "core/cvar.h"
#include "core/host.h"
#include "core/mathlib.h"
#include "render/gl_rsurf.h"
#include "render/gl_scene.h"
#include "render/gl_sky.h"
#include "render/gl_texman.h"
#include "render/model.h"
#include "render/render.h"
#include "server/server.h"
#include "sound/sound.h"
#include "tests/support/bsp_writer.h"
#include "tests/support/gl_context.h"
#include "tests/support/image_writer.h"
#include "tests/support/wav_writer.h"
#include "tests/world_fixture.h"

namespace {

// Draws a room walled with sky and compares the middle pixel with a colour worked out separately.
// SkyRoom gives each block of the sky texture its own palette index, so a colour points to the
// block it came from. A test adds its map, starts video with StartSky and loads the map with
// BeginMap, which sets the world that RoomSkyVertices walks. Aim or Look then sets the global view
// and Middle renders it and reads the pixel. The lightning test looks at sound channels instead,
// and the last one at console text and the stored name.
constexpr int ROOM = 128;   // the room spans -ROOM..ROOM on each axis

struct rgb_t {
    int r, g, b;
};

// Red is the lowest byte of a palette entry, the same layout Middle() unpacks from a pixel.
rgb_t Palette(int index) {
    uint32_t c = palette_rgba[index];
    return {(int)(c & 0xff), (int)(c >> 8 & 0xff), (int)(c >> 16 & 0xff)};
}

// Blocks of 16 x 16 texels: the solid layer's block (bx, by) has index 32 + by * 8 + bx,
// the alpha layer's 100 + by * 8 + bx, or 0 (clear) when the alpha layer is clear.
int SolidIndex(int column, int row) { return 32 + row / 16 * 8 + column / 16; }
// The division comes first, so column 40, row 20 gives 100 + 1 * 8 + 2 = 110, where the solid
// layer has 42. A layer is 128 texels square, so the solid indices run from 32 to 95 and the alpha
// ones from 100 to 163, and they never overlap.
int AlphaIndex(int column, int row) { return 100 + row / 16 * 8 + column / 16; }

// An empty room inside a block of sky, so every wall, the floor and the ceiling are sky.
bspw_map_t SkyRoom(bool clear_alpha) {
    bspw_map_t map;
    map.lighting = false;
    bspw_texture_t &sky = BspW_AddTexture(&map, "sky1", 256, 128);
    // Pixels go in row by row. The left half of the texture is the alpha layer and the right half
    // the solid one, whose columns count from x = 128.
    for (int y = 0; y < 128; y++)
        for (int x = 0; x < 256; x++)
            sky.pixels.push_back((uint8_t)(x >= 128 ? SolidIndex(x - 128, y) : clear_alpha ? 0 : AlphaIndex(x, y)));
    // This block reaches 512 units each way, so it has outer faces as well, and those also count
    // as sky surfaces.
    BspW_AddBox(&map, {-512, -512, -512}, {512, 512, 512}, BSPW_SKY, "sky1");
    BspW_AddBox(&map, {-ROOM, -ROOM, -ROOM}, {ROOM, ROOM, ROOM}, BSPW_EMPTY, "sky1");
    return map;
}

// Fixture for the sky tests: starts the renderer without a server, loads a map into the client and
// sets up views.
class SkyTest : public MapTest {
protected:
    // Null until BeginMap; RoomSkyVertices and the lightning test read its surfaces.
    model_t *world = nullptr;

    void StartSky(const std::vector<std::string> &args = {"-condebug"}) {
        StartVideo(args);
        // the server's start-up registers these
        for (cvar_t *v : {&sv_skyvalue, &sv_skydim, &sv_skyspeedscale, &sv_skyflattern, &r_autorain, &r_autosnow,
                          &r_autolightday, &r_autozing})
            Cvar_RegisterVariable(v);
        // The check keeps the command from being added a second time if it is already there.
        if (!Cmd_Defined("loadsky")) Cmd_AddCommand("loadsky", Sky_LoadSky_f);
        // Throws away the start-up text, so a later Output() holds only what the test caused.
        Output();
    }
    void BeginMap(const char *name) {
        world = Mod_LoadByName(name, true);
        // The client's world and precache slot 1 must be the same model, and both are set before
        // R_BeginMap runs.
        cl.worldmodel = cl.model_precache[1] = world;
        R_BeginMap();
    }
    // A view from a point with the screen's middle on a target.
    static void Aim(const vec3_t from, const vec3_t at) {
        double dx = at[0] - from[0], dy = at[1] - from[1], dz = at[2] - from[2];
        // Pitch is positive downward, hence the minus sign: a target 100 ahead and 100 up gives
        // -45.
        float pitch = (float)(-std::atan2(dz, std::hypot(dx, dy)) * 180 / MATH_PI);
        float yaw = (float)(std::atan2(dy, dx) * 180 / MATH_PI);
        // The vertical field of view matches 90 degrees across on a 4:3 screen: twice atan(0.75),
        // about 73.7 degrees. The factor of 2 is inside the 360.
        r_view = viewdef_t{0, 0, (int32_t)vid.width, (int32_t)vid.height, {from[0], from[1], from[2]},
                           {pitch, yaw, 0}, 90, (float)(std::atan(0.75) * 360 / MATH_PI)};
    }
    // Takes the angles directly, for views along an axis such as straight up (-90) or down (90).
    static void Look(const vec3_t from, float pitch, float yaw) {
        r_view = viewdef_t{0, 0, (int32_t)vid.width, (int32_t)vid.height, {from[0], from[1], from[2]},
                           {pitch, yaw, 0}, 90, (float)(std::atan(0.75) * 360 / MATH_PI)};
    }
    static rgb_t Middle() {
        for (int i = 0; i < 2; i++) R_RenderView();
        glFinish();
        // This point is the middle only on a 320 x 240 screen; another size would need other
        // numbers here.
        uint32_t p = Test_ReadPixel(160, 120);
        return {(int)(p & 0xff), (int)(p >> 8 & 0xff), (int)(p >> 16 & 0xff)};
    }
    // The room's sky vertices (not the outer faces against the solid world).
    std::vector<const float *> RoomSkyVertices() {
        // The list holds pointers into the model's polygons, not copies, so use it only while that
        // map is loaded. A corner shared by several polygons appears once for each.
        std::vector<const float *> out;
        for (int i = 0; i < world->numsurfaces; i++) {
            const surface_t *s = &world->surfaces[i];
            if (!(s->flags & SURF_DRAWSKY)) continue;
            for (const poly_t *p = s->polys; p; p = p->next)
                for (int v = 0; v < p->numverts; v++)
                    if (std::fabs(p->verts[v][0]) <= ROOM && std::fabs(p->verts[v][1]) <= ROOM &&
                        std::fabs(p->verts[v][2]) <= ROOM)
                        out.push_back(p->verts[v]);
        }
        return out;
    }
};

// Each channel may be off by 3, which leaves room for rounding on the way to the screen.
void ExpectNear(rgb_t got, rgb_t want, const std::string &what) {
    EXPECT_NEAR(got.r, want.r, 3) << what;
    EXPECT_NEAR(got.g, want.g, 3) << what;
    EXPECT_NEAR(got.b, want.b, 3) << what;
}

// The layer texel at a vertex seen from a point: (column, row) in 0..127.
void LayerTexel(const float *v, const vec3_t from, double flatten, double speed, double now, double *column,
                double *row) {
    // Both axes scroll by the same amount, so the layer moves diagonally, at a tenth of speed
    // texels per second.
    double scroll = speed * now * 0.1;
    // Takes off whole turns of 128 texels: 130.5 becomes 2.5.
    scroll -= (double)((int)scroll & ~127);
    double dx = v[0] - from[0], dy = v[1] - from[1], dz = (v[2] - from[2]) * flatten;
    // The direction, with its height scaled by flatten, is stretched to a length of 378 texels.
    // Looking straight along x with no scroll gives s = 378, which wraps to column 122.
    double f = 378 / std::sqrt(dx * dx + dy * dy + dz * dz);
    double s = scroll + dx * f, t = scroll + dy * f;
    *column = s - 128 * std::floor(s / 128);
    *row = t - 128 * std::floor(t / 128);
}

// A tiny error in the aim near a border would show the neighbouring block with a different index.
// Texel 34 lies 2 into its block and is refused; 35 lies 3 in and is accepted.
bool NearBlockEdge(double texel) {
    double in_block = texel - 16 * std::floor(texel / 16);
    return in_block < 3 || in_block > 13;
}

TEST_F(SkyTest, LayersShowTheTexelOfTheViewDirectionAndScrollWithTime) {
    AddMap("maps/clear.bsp", SkyRoom(true), 29);
    AddMap("maps/cover.bsp", SkyRoom(false), 29);
    StartSky();
    // Off the centre of the room, so a mistake in the direction from the eye is not hidden by
    // symmetry.
    const vec3_t from = {-20, 10, -30};
    struct {
        const char *map;
        bool alpha;   // the alpha layer covers the solid one
        const char *dim, *speed;
    } cases[] = {
        {"maps/clear.bsp", false, "32", "1"},
        {"maps/clear.bsp", false, "1", "7"},
        {"maps/cover.bsp", true, "32", "2"},
        {"maps/cover.bsp", true, "3", "9"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.map) + " flattening " + c.dim + " speed " + c.speed);
        BeginMap(c.map);
        // The names mislead: sv_skydim is the flattening of the solid layer and sv_skyflattern
        // that of the alpha layer. In the same way, sv_skyvalue is the solid layer's speed and
        // sv_skyspeedscale the alpha layer's.
        Cvar_Set(c.alpha ? "sv_skyflattern" : "sv_skydim", c.dim);
        Cvar_Set(c.alpha ? "sv_skyspeedscale" : "sv_skyvalue", c.speed);
        for (GLuint tx : {sky_solid_texture, sky_alpha_texture}) {
            glBindTexture(GL_TEXTURE_2D, tx);
            // Without filtering the pixel has the exact colour of one texel instead of a blend of
            // neighbours.
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        }
        std::vector<const float *> vertices = RoomSkyVertices();
        ASSERT_FALSE(vertices.empty());
        int checked = 0;
        double now = 0.3;
        // Takes every seventh vertex until six are checked. The time moves on by 13.7 seconds for
        // skipped vertices too, so each view has its own scroll.
        for (size_t i = 0; i < vertices.size() && checked < 6; i += 7, now += 13.7) {
            const float *v = vertices[i];
            double column, row;
            LayerTexel(v, from, atof(c.dim), atof(c.speed), now, &column, &row);
            if (NearBlockEdge(column) || NearBlockEdge(row)) continue;
            SCOPED_TRACE("vertex " + std::to_string(v[0]) + " " + std::to_string(v[1]) + " " +
                         std::to_string(v[2]) + " at " + std::to_string(now));
            // The sky scrolls by this clock, so it must hold the time given to LayerTexel before
            // the view is drawn.
            host_wallclock = now;
            Aim(from, v);
            int index = c.alpha ? AlphaIndex((int)column, (int)row) : SolidIndex((int)column, (int)row);
            ExpectNear(Middle(), Palette(index), "layer texel");
            checked++;
        }
        // Guards against a test that passes because nearly all its vertices were skipped at block
        // borders.
        EXPECT_GE(checked, 4);
    }
}

TEST_F(SkyTest, TheBoxShowsItsSixFacesAndReplacesAMissingOne) {
    AddMap("maps/clear.bsp", SkyRoom(true), 29);
    StartSky();
    const char *suffixes[] = {"rt", "bk", "lf", "ft", "up", "dn"};
    for (int i = 0; i < 6; i++) {
        if (!strcmp(suffixes[i], "up")) continue;   // left to the fallback
        KitImage face = Kit_TestImage(8, 8);
        // Each face gets one flat colour that depends on its place in the list: face 3, "ft", is
        // red 140, green 110, blue 90. The step of 4 leaves alpha alone.
        for (size_t p = 0; p < face.rgba.size(); p += 4) {
            face.rgba[p] = (uint8_t)(40 * i + 20);
            face.rgba[p + 1] = (uint8_t)(200 - 30 * i);
            face.rgba[p + 2] = 90;
        }
        tree.Write(std::string("kv1/gfx/env/dusk") + suffixes[i] + ".tga", Kit_TgaBytes(face, 24, false));
    }
    KitImage fallback = Kit_TestImage(8, 8);
    for (size_t p = 0; p < fallback.rgba.size(); p += 4) {
        fallback.rgba[p] = 250;
        fallback.rgba[p + 1] = 250;
        fallback.rgba[p + 2] = 10;
    }
    tree.Write("kv1/gfx/env/hevroskyup.tga", Kit_TgaBytes(fallback, 24, false));
    // Does no harm to "dusk", which has its own "dn" face; it matters for "hazedn" below.
    tree.Write("kv1/gfx/env/hevroskydn.tga", "not a picture");
    BeginMap("maps/clear.bsp");
    Cmd_ExecuteLine("loadsky dusk", CMD_FROM_LOCAL);
    EXPECT_STREQ(sky_box_name, "dusk");
    const vec3_t from = {10, -20, 5};
    struct {
        int face;   // in suffix order
        float pitch, yaw;
    } views[] = {{0, 0, 90}, {1, 0, 180}, {2, 0, 270}, {3, 0, 0}, {4, -90, 0}, {5, 90, 0}};
    for (const auto &view : views) {
        SCOPED_TRACE(std::string("face ") + suffixes[view.face]);
        Look(from, view.pitch, view.yaw);
        // Only face 4, "up", has no file of its own, so it must show the fallback's yellow.
        rgb_t want = view.face == 4 ? rgb_t{250, 250, 10} : rgb_t{40 * view.face + 20, 200 - 30 * view.face, 90};
        ExpectNear(Middle(), want, "box face");
    }

    // a fallback that does not decode leaves the face blank, and the rest draws on
    tree.Write("kv1/gfx/env/hazednrt.tga", "TGA?");
    // Empties the captured text, so the message searched for can only come from the next command.
    Output();
    Cmd_ExecuteLine("loadsky hazedn", CMD_FROM_LOCAL);
    std::string out = Output();
    EXPECT_NE(out.find("Couldn't load gfx/env/hevroskyrt.tga or .pcx\n"), std::string::npos) << out;
    EXPECT_EQ(sky_box_textures[0], 0u);   // rt: a bad file, then no fallback
    EXPECT_EQ(sky_box_textures[5], 0u);   // dn: the fallback does not decode
    EXPECT_NE(sky_box_textures[4], 0u);   // up: the fallback
    // The one face that loaded must still be drawn although others are blank.
    Look(from, -90, 0);
    ExpectNear(Middle(), rgb_t{250, 250, 10}, "fallback up");
}

TEST_F(SkyTest, LightningFromSkyVerticesThundersWithABoxSet) {
    AddMap("maps/clear.bsp", SkyRoom(true), 29);
    StartSky({"-condebug", "-simsound"});
    snd_simpos_hook = [] { return 0; };
    S_InitSystem();
    BeginMap("maps/clear.bsp");
    Sky_SetBoxName("dusk");   // no faces: the layers are skipped, the weather is not
    const char *names[] = {"weapons/lhit.wav", "weapons/lstart.wav", "ambience/thunder1.wav"};
    sfx_t *sounds[3];
    for (int i = 0; i < 3; i++) {
        tree.Write(std::string("kv1/sound/") + names[i], Wav_Write(Wav_Tone(22050, 2, 20000, 10, 100 + i)));
        sounds[i] = S_RegisterSfx(names[i]);
        ASSERT_NE(sounds[i], nullptr);
    }
    surface_t *surf = nullptr;
    for (int i = 0; i < world->numsurfaces && !surf; i++)
        if (world->surfaces[i].flags & SURF_DRAWSKY && std::fabs(world->surfaces[i].polys->verts[0][0]) <= ROOM)
            surf = &world->surfaces[i];
    ASSERT_NE(surf, nullptr);
    int vertices = 0;
    const float *last = nullptr;
    // Walks the polygons in chain order to find the vertex whose thunder should be left at the
    // end, and counts the vertices on the way.
    for (const poly_t *p = surf->polys; p; p = p->next)
        for (int v = 0; v < p->numverts; v++, vertices++) last = p->verts[v];
    struct {
        const char *zing;
        bool loaded;
        // Thunder needs both a zing above zero and loaded sounds; the second and third cases each
        // take one of these away.
        bool thunder;
    } cases[] = {{"300000", true, true}, {"300000", false, false}, {"0", true, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string("zing ") + c.zing + (c.loaded ? " loaded" : " not loaded"));
        // Clears the channels of the case before, which would otherwise be counted again.
        S_StopAllChannels(false);
        Cvar_Set("r_autozing", c.zing);
        cl_sfx_lhit = c.loaded ? sounds[0] : nullptr;
        cl_sfx_lstart = c.loaded ? sounds[1] : nullptr;
        cl_sfx_thunder = c.loaded ? sounds[2] : nullptr;
        Sky_DrawSkyChain(surf);
        // Unlinks the surface after the direct call, so no chain carries over to the next case.
        surf->texturechain = nullptr;
        int count[3] = {};
        const channel_t *thunder = nullptr;
        for (const channel_t &ch : channels)
            for (int i = 0; i < 3; i++)
                if (ch.sfx == sounds[i]) {
                    EXPECT_EQ(ch.entnum, -1);
                    // The order of names matches the entity channels: lhit plays on 0, lstart on 1
                    // and thunder on 2.
                    EXPECT_EQ(ch.entchannel, i);
                    count[i]++;
                    if (i == 2) thunder = &ch;
                }
        if (!c.thunder) {
            EXPECT_EQ(count[0] + count[1] + count[2], 0);
            continue;
        }
        // one thunder channel, taken over by each vertex in turn: the last one's, lowered by 128
        ASSERT_EQ(count[2], 1);
        EXPECT_FLOAT_EQ(thunder->origin[0], last[0]);
        EXPECT_FLOAT_EQ(thunder->origin[1], last[1]);
        EXPECT_FLOAT_EQ(thunder->origin[2], last[2] - 128);
        EXPECT_LE(count[1], 1);   // channel 1 of the entity is taken over too
        // With only a few vertices, none or all of them could start the sound by chance, so the
        // bounds are checked from 8 up.
        if (vertices >= 8) {
            EXPECT_GT(count[0], 0);          // channel 0 stacks: about half the vertices
            EXPECT_LT(count[0], vertices);
        }
    }
}

TEST_F(SkyTest, LoadskyReportsSetsAndExplainsItsUse) {
    AddMap("maps/clear.bsp", SkyRoom(true), 29);
    StartSky();
    // The cases run in order and each starts from the name the one before left, so the first needs
    // an empty one.
    Sky_SetBoxName("");
    struct {
        const char *line, *printed, *name;
    } cases[] = {
        {"loadsky", "Error: No skybox has been set\n", ""},
        {"loadsky a b", "Usage: loadsky skyname\n", ""},
        {"loadsky night", "", "night"},
        {"loadsky", "Current sky: night\n", "night"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        Cmd_ExecuteLine(c.line, CMD_FROM_LOCAL);
        std::string out = Output();
        // Setting a name may print messages about missing face files, so that case only checks
        // that no status line appears.
        if (*c.printed)
            EXPECT_EQ(out, c.printed);
        else
            EXPECT_EQ(out.find("Current sky"), std::string::npos);
        EXPECT_STREQ(sky_box_name, c.name);
    }
    // names longer than the record are cut, never overrun
    std::string longname(400, 'x');
    Sky_SetBoxName(longname.c_str());
    // The first 255 characters are kept, which with the closing zero makes 256 bytes.
    EXPECT_EQ(std::string(sky_box_name), longname.substr(0, 255));
}

}  // namespace
