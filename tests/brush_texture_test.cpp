// A map's textures as the GL holds them after the brush loader hands them over (a real
// context on llvmpipe): the map's own 8-bit pixels and their fullbright masks, image
// files that replace them, sky layers, version 30 palettes and WAD3 files, the placeholder.
#include <GL/gl.h>

#include <cstring>

#include "core/cmd.h"
#include "core/console.h"
#include "core/sys.h"
#include "core/wad.h"
#include "render/gl_sky.h"
#include "render/gl_texman.h"
#include "render/model.h"
#include "render/render.h"
#include "tests/support/bsp_writer.h"
#include "tests/support/gl_context.h"
#include "tests/support/image_writer.h"
#include "tests/support/inproc.h"
#include "tests/support/pak_writer.h"
#include "tests/support/wad_writer.h"

#include <gtest/gtest.h>

namespace {

// Builds small maps and image files in a temporary game tree, lets the model loader turn them into
// GL textures, and compares the texels read back with values computed from the same source pixels.
// A test fills a map description and writes its replacement files, brings up video, drawing and
// the model code, then loads the map and looks textures up by name. Wall textures are reached
// through the model's records, while the two sky layers sit in globals shared by every map. The
// dedicated server test goes without the GL start and checks the records alone.
class BrushTextureTest : public ::testing::Test {
protected:
    GameTree tree;
    // The hook is global, so one left set would outlive the tree and reach into the next test of
    // the same process.
    void TearDown() override { sys_fatal_hook = nullptr; }

    // The file goes under kv1/ but is loaded by its name relative to that folder. The write must
    // come first, because the load reads it back through the file system.
    model_t *Load(const char *name, const bspw_map_t &map, int version) {
        tree.Write(std::string("kv1/") + name, BspW_Write(map, version));
        return Mod_LoadByName(name, true);
    }
    // The context and the drawing code come up before the placeholder, which is itself a texture;
    // the placeholder must exist before a map with a pixelless texture is loaded.
    void Start() {
        sys_dedicated = 0;
        Test_StartVideo(tree);
        Test_StartDraw(tree);
        Mod_Setup();
        R_MakeNoTexture();
    }
    // Slots may be null and are skipped. The match is exact in case, and an unknown name gives
    // nullptr.
    static const texture_t *Named(const model_t *m, const char *name) {
        for (int i = 0; i < m->numtextures; i++)
            if (m->textures[i] && !strcmp(m->textures[i]->name, name)) return m->textures[i];
        return nullptr;
    }
    // Reads mip level 0 and leaves the texture bound. The words are in RGBA byte order, so on a
    // little-endian machine red is the low byte, as in palette_rgba.
    static std::vector<uint32_t> Texels(GLuint texture, int *width = nullptr, int *height = nullptr) {
        glBindTexture(GL_TEXTURE_2D, texture);
        GLint w = 0, h = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
        if (width) *width = w;
        if (height) *height = h;
        std::vector<uint32_t> out((size_t)w * h);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
        return out;
    }
    // The RGBA word of an RGB triple read back from a solid texture.
    static uint32_t Solid(uint32_t rgba) { return rgba | 0xFF000000u; }
};

// Gives repeatable indices from 0 to mod - 1. With mod 200 and seed 1 they run 1, 6, 11 and start
// over after 40 pixels; with mod 256 a 16x16 texture holds every index exactly once.
std::vector<uint8_t> Pattern(int width, int height, int mod, int seed) {
    std::vector<uint8_t> v((size_t)width * height);
    for (size_t i = 0; i < v.size(); i++) v[i] = (uint8_t)((i * 5 + (size_t)seed) % (size_t)mod);
    return v;
}

TEST_F(BrushTextureTest, Version29TexturesMasksReplacementsAndSky) {
    bspw_map_t map = BspW_RoomMap();
    map.models[0].boxes[0].texture = "wall";
    // Modulus 200 keeps the indices below 224, where the fullbright ones begin, so this texture
    // must come out without a mask.
    BspW_AddTexture(&map, "wall", 16, 16).pixels = Pattern(16, 16, 200, 1);
    std::vector<uint8_t> glow = Pattern(16, 16, 200, 2);
    // Every third pixel becomes fullbright: pixel 0 gets 224, pixel 3 gets 227, pixel 63 gets 255.
    for (size_t i = 0; i < glow.size(); i += 3) glow[i] = (uint8_t)(224 + i % 32);
    BspW_AddTexture(&map, "glow", 16, 16).pixels = glow;
    // The pixels equal those of "glow", so a missing mask can come from the name alone.
    BspW_AddTexture(&map, "nofbglow", 16, 16).pixels = glow;
    BspW_AddTexture(&map, "repl", 16, 16).pixels = Pattern(16, 16, 200, 3);
    std::vector<uint8_t> sky = Pattern(256, 128, 223, 4);
    for (int y = 0; y < 128; y += 2) sky[(size_t)y * 256 + 5] = 0;   // clear spots in the alpha layer
    BspW_AddTexture(&map, "sky1", 256, 128).pixels = sky;
    BspW_AddTexture(&map, "missing", 16, 16, 0, false);
    // 32x8 differs from the map's 16x16 both ways, which tells the size of the image from the
    // nominal size.
    const KitImage replacement = Kit_TestImage(32, 8, 6);
    tree.Write("kv1/textures/repl.tga", Kit_TgaBytes(replacement, 24, false));
    Start();
    model_t *m = Load("maps/tex29.bsp", map, 29);

    // the map's own pixels through the palette, at their own size
    const texture_t *wall = Named(m, "wall");
    ASSERT_NE(wall, nullptr);
    std::vector<uint32_t> texels = Texels((GLuint)wall->gl_texturenum);
    const std::vector<uint8_t> wall_pixels = Pattern(16, 16, 200, 1);
    ASSERT_EQ(texels.size(), 256u);
    for (size_t i = 0; i < 256; i++) ASSERT_EQ(texels[i], Solid(palette_rgba[wall_pixels[i]])) << i;
    EXPECT_EQ(wall->fullbright_texturenum, -1);

    // fullbright indices get a mask: transparent everywhere else
    const texture_t *lit = Named(m, "glow");
    ASSERT_NE(lit, nullptr);
    ASSERT_GT(lit->fullbright_texturenum, 0);
    std::vector<uint32_t> mask = Texels((GLuint)lit->fullbright_texturenum);
    // Compared without Solid, so the alpha counts too: 0 outside the mask, the palette entry's own
    // alpha inside it.
    for (size_t i = 0; i < 256; i++) ASSERT_EQ(mask[i], glow[i] >= 224 ? palette_rgba[glow[i]] : 0u) << i;
    EXPECT_EQ(Named(m, "nofbglow")->fullbright_texturenum, -1);

    // an image in the theme folder replaces the map's pixels; the nominal size stays
    const texture_t *repl = Named(m, "repl");
    int w, h;
    texels = Texels((GLuint)repl->gl_texturenum, &w, &h);
    EXPECT_EQ(w, 32);
    EXPECT_EQ(h, 8);
    EXPECT_EQ(repl->width, 16);
    EXPECT_EQ(memcmp(texels.data(), replacement.rgba.data(), replacement.rgba.size()), 0);

    // the sky: the right half solid, the left half over it with index 0 clear
    ASSERT_NE(sky_solid_texture, 0u);
    std::vector<uint32_t> solid = Texels(sky_solid_texture, &w, &h), clouds = Texels(sky_alpha_texture);
    ASSERT_EQ(w, 128);
    ASSERT_EQ(h, 128);
    uint64_t sum[3] = {};
    for (int y = 0; y < 128; y++)
        for (int x = 0; x < 128; x++) {
            uint32_t c = palette_rgba[sky[(size_t)y * 256 + 128 + x]];
            ASSERT_EQ(solid[(size_t)y * 128 + x], Solid(c));
            for (int k = 0; k < 3; k++) sum[k] += (c >> (8 * k)) & 0xFF;
        }
    // 16384 is 128 * 128, the texels of the solid half. Each channel is cut to a whole number and
    // the alpha stays 0: a clear cloud texel still carries a colour, which filtering blends into
    // its neighbours.
    const uint32_t average = (uint32_t)(sum[0] / 16384) | (uint32_t)(sum[1] / 16384) << 8 | (uint32_t)(sum[2] / 16384) << 16;
    for (int y = 0; y < 128; y++)
        for (int x = 0; x < 128; x++) {
            byte index = sky[(size_t)y * 256 + x];
            ASSERT_EQ(clouds[(size_t)y * 128 + x], index ? palette_rgba[index] : average) << x << "," << y;
        }
    // A sky texture has no GL texture of its own; its picture lives in the two layers.
    EXPECT_EQ(Named(m, "sky1")->gl_texturenum, 0);

    // a texture with no pixels anywhere: the placeholder's checkerboard
    texels = Texels((GLuint)Named(m, "missing")->gl_texturenum, &w, &h);
    EXPECT_EQ(w, 16);
    EXPECT_EQ(texels[0], Solid(palette_rgba[255]));
    EXPECT_EQ(texels[8], Solid(palette_rgba[0]));
    // Row 8, column 8 is back to the first colour, so the squares are 8 texels wide and high.
    EXPECT_EQ(texels[8 * 16 + 8], Solid(palette_rgba[255]));

    // an image for a sky texture replaces the layers; the map loaded again reuses them
    const GLuint layers = sky_solid_texture;
    KitImage sky_image = Kit_TestImage(256, 128, 7, true);
    // Written after the first load, which therefore used the map's own sky pixels.
    tree.Write("kv1/textures/sky1.tga", Kit_TgaBytes(sky_image, 32, false));
    bspw_map_t again = map;
    again.wall_texture = "repl";
    Load("maps/tex29b.bsp", again, 29);
    EXPECT_EQ(sky_solid_texture, layers);
    clouds = Texels(sky_alpha_texture);
    EXPECT_EQ(memcmp(&clouds[0], &sky_image.rgba[0], 128 * 4), 0);
    // The layer is 128 texels wide and the image 256, so the last row starts at 127 * 128 texels
    // in one and 127 * 256 * 4 bytes in the other.
    EXPECT_EQ(memcmp(&clouds[127 * 128], &sky_image.rgba[127 * 256 * 4], 128 * 4), 0);
}

TEST_F(BrushTextureTest, Version30TexturesFromTheirPalettesAndWad3Files) {
    bspw_map_t map = BspW_RoomMap();
    // a Windows path in another case than the file on disk
    map.entities = "{\n\"classname\" \"worldspawn\"\n\"wad\" \"c:\\\\Games\\\\Valve\\\\Test.WAD\"\n}\n";
    map.models[0].boxes[0].texture = "own";
    std::vector<uint8_t> palette(768);
    // The bytes wrap at 256, so entry 0 is 1, 14, 27. Colours unlike the game palette show that
    // the texture's own palette was used.
    for (int i = 0; i < 768; i++) palette[(size_t)i] = (uint8_t)(i * 13 + 1);
    bspw_texture_t &own = BspW_AddTexture(&map, "own", 16, 16);
    own.pixels = Pattern(16, 16, 256, 9);
    own.palette = palette;
    BspW_AddTexture(&map, "inwad", 16, 16, 0, false);
    KitTexture inwad;
    inwad.name = "INWAD";
    // Twice the width the map gives, so the size read back proves that the pixels came from the
    // WAD file.
    inwad.width = 32;
    inwad.height = 16;
    // Of the worldspawn's path just the file name counts, looked up in the textures folder without
    // regard to case; the texture name also differs in case from the map's.
    tree.Write("kv1/textures/test.wad", Kit_Wad3Bytes({inwad}));
    Start();
    model_t *m = Load("maps/hl.bsp", map, 30);

    const std::vector<uint8_t> pixels = Pattern(16, 16, 256, 9);
    std::vector<uint32_t> texels = Texels((GLuint)Named(m, "own")->gl_texturenum);
    for (size_t i = 0; i < 256; i++) {
        // Pixel 0 has index 9, so its colour starts at palette byte 27: 96, 109, 122.
        const uint8_t *c = &palette[pixels[i] * 3u];
        ASSERT_EQ(texels[i], (uint32_t)c[0] | (uint32_t)c[1] << 8 | (uint32_t)c[2] << 16 | 0xFF000000u) << i;
    }
    int w, h;
    texels = Texels((GLuint)Named(m, "inwad")->gl_texturenum, &w, &h);
    ASSERT_EQ(w, 32);
    ASSERT_EQ(h, 16);
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 32; x++) {
            // The same formula as the kit's WAD pixels: column 31, row 15 gives 217 + 45 = 262,
            // which wraps to index 6.
            const uint8_t *c = &inwad.palette[(size_t)((x * 7 + y * 3) & 0xff) * 3];
            ASSERT_EQ(texels[(size_t)y * 32 + x], (uint32_t)c[0] | (uint32_t)c[1] << 8 | (uint32_t)c[2] << 16 | 0xFF000000u);
        }
}

TEST_F(BrushTextureTest, ADedicatedServerLoadsTheSameMapWithoutTheGL) {
    bspw_map_t map = BspW_RoomMap();
    BspW_AddTexture(&map, "sky1", 256, 128);
    // A fill of 230 lies in the fullbright range, so a mask record is due as well.
    BspW_AddTexture(&map, "glow", 16, 16, 230);
    tree.Write("kv1/textures/wall.tga", Kit_TgaBytes(Kit_TestImage(16, 16), 24, false));
    tree.Write("kv1/maps/ded.bsp", BspW_Write(map, 29));
    Test_StartFiles(tree, {"-condebug"});
    // Set before the model code and the placeholder start, since no context exists for them to
    // upload to.
    sys_dedicated = 1;
    Cbuf_Setup();
    Cmd_RegisterBuiltins();
    Con_Startup();
    Mod_Setup();
    R_MakeNoTexture();
    model_t *m = Mod_LoadByName("maps/ded.bsp", true);
    // the records are made and numbered all the same, and nothing reached a GL
    EXPECT_GT(Named(m, "wall")->gl_texturenum, 0);
    EXPECT_GT(Named(m, "glow")->fullbright_texturenum, 0);
    EXPECT_EQ(sky_solid_texture, 0u);
    EXPECT_EQ(GL_LoadTextureFile("wall", true, true), 0u);
    // The flag is global to the process and would otherwise carry over into later tests.
    sys_dedicated = 0;
}

}  // namespace
