// Textures in a real GL context on llvmpipe: what the GL holds after each upload (sizes,
// internal formats, texels, filters), textures from each image kind in a temporary game
// tree, the filter commands, and a player's skin in the player's colours.
#include <GL/gl.h>

#include <cstring>

#include "client/client.h"
#include "core/cmd.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/host.h"
#include "core/sys.h"
#include "render/gl_mdl.h"
#include "render/gl_texman.h"
#include "render/model.h"
#include "render/render.h"
#include "tests/support/bsp_writer.h"
#include "tests/support/gl_context.h"
#include "tests/support/image_writer.h"
#include "tests/support/inproc.h"
#include "tests/support/mdl_writer.h"
#include "tests/support/wad_writer.h"

#include <gtest/gtest.h>

namespace {

// The internal formats asked for, which the GL reports back as given.
constexpr int SOLID = 3, WITH_ALPHA = 4;

// Every test starts from a fresh game tree with video and drawing set up on it, loads textures
// through the engine and then asks the GL what it holds. The readers bind the texture they are
// asked about, so GL_TEXTURE_2D stays bound to the last one queried, and a test that sets a
// parameter itself must bind first.
class TexmanGLTest : public ::testing::Test {
protected:
    GameTree tree;
    void SetUp() override {
        sys_dedicated = 0;
        Test_StartVideo(tree);
        Test_StartDraw(tree);
        Output();
    }
    void TearDown() override { sys_fatal_hook = nullptr; }

    std::string Output() { return Test_ConsoleOutput(tree.Path("kv1")); }
    // Empties the console log before it queues and runs the text, so the result is what these
    // commands printed and nothing earlier.
    std::string Run(const std::string &text) {
        Output();
        Cbuf_AddText(text.c_str());
        Cbuf_Run();
        return Output();
    }

    // Starts from -1 because a query that ends in a GL error leaves the value untouched; the
    // failure then shows as -1 instead of leftover memory.
    static int Level(GLuint texture, int level, GLenum what) {
        glBindTexture(GL_TEXTURE_2D, texture);
        GLint value = -1;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, level, what, &value);
        return value;
    }
    static int Param(GLuint texture, GLenum what) {
        glBindTexture(GL_TEXTURE_2D, texture);
        GLint value = -1;
        glGetTexParameteriv(GL_TEXTURE_2D, what, &value);
        return value;
    }
    // Sizes the buffer from what the GL reports for the level, at four bytes a texel. RGBA is
    // asked for even from a three-component texture, and the GL then fills in alpha as 255.
    static std::vector<uint8_t> Texels(GLuint texture, int level) {
        const int w = Level(texture, level, GL_TEXTURE_WIDTH), h = Level(texture, level, GL_TEXTURE_HEIGHT);
        std::vector<uint8_t> out((size_t)w * h * 4);
        // With an alignment of 8, a level of odd width would get padded rows and overrun the
        // buffer; 1 makes the rows follow each other exactly.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, level, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
        return out;
    }
};

TEST_F(TexmanGLTest, UploadsArePowersOfTwoWithEveryMipLevel) {
    EXPECT_GE(gl_max_size.value, 1024);   // what llvmpipe reports
    const KitImage picture = Kit_TestImage(100, 60);
    GLuint t = GL_LoadTexture("odd", 100, 60, picture.rgba.data(), true, false, 4);
    // The sides halve separately and stop at 1: 64 gets there at level 6 (2 x 1) and 128 one level
    // later, so 128 x 64 needs eight levels.
    const int sizes[][2] = {{128, 64}, {64, 32}, {32, 16}, {16, 8}, {8, 4}, {4, 2}, {2, 1}, {1, 1}};
    for (int level = 0; level < 8; level++) {
        EXPECT_EQ(Level(t, level, GL_TEXTURE_WIDTH), sizes[level][0]) << level;
        EXPECT_EQ(Level(t, level, GL_TEXTURE_HEIGHT), sizes[level][1]) << level;
    }
    EXPECT_EQ(Level(t, 0, GL_TEXTURE_INTERNAL_FORMAT), SOLID);
    EXPECT_EQ(Param(t, GL_TEXTURE_MIN_FILTER), GL_LINEAR_MIPMAP_LINEAR);
    EXPECT_EQ(Param(t, GL_TEXTURE_MAG_FILTER), GL_LINEAR);

    GLuint one = GL_LoadTexture("one", 1, 1, picture.rgba.data(), false, true, 4);
    EXPECT_EQ(Level(one, 0, GL_TEXTURE_WIDTH), 2);
    EXPECT_EQ(Level(one, 0, GL_TEXTURE_HEIGHT), 2);
    EXPECT_EQ(Level(one, 0, GL_TEXTURE_INTERNAL_FORMAT), WITH_ALPHA);
    EXPECT_EQ(Param(one, GL_TEXTURE_MIN_FILTER), GL_LINEAR);   // single level: the magnification filter

    Cvar_Set("gl_max_size", "64");
    // The new name matters: "odd" with the same pixels and size would return the cached texture,
    // still 128 x 64. Here 100 goes up to 128 and is cut to 64, while 60 goes up to 64 and fits,
    // so the picture's proportions are not kept.
    GLuint capped = GL_LoadTexture("odd again", 100, 60, picture.rgba.data(), true, false, 4);
    EXPECT_EQ(Level(capped, 0, GL_TEXTURE_WIDTH), 64);
    EXPECT_EQ(Level(capped, 0, GL_TEXTURE_HEIGHT), 64);
    // a cap typed below 1 is not a size: the fixed cap of 1024 holds
    Cvar_Set("gl_max_size", "0");
    const KitImage wide = Kit_TestImage(1500, 2);
    GLuint big = GL_LoadTexture("wide", 1500, 2, wide.rgba.data(), false, false, 4);
    EXPECT_EQ(Level(big, 0, GL_TEXTURE_WIDTH), 1024);
}

TEST_F(TexmanGLTest, TexelsAndMipLevelsComeBackAsUploaded) {
    const KitImage picture = Kit_TestImage(16, 8, 3, true);
    // Both sides are powers of two within the cap, so nothing is resampled and level 0 must match
    // byte for byte.
    GLuint t = GL_LoadTexture("exact", 16, 8, picture.rgba.data(), true, true, 4);
    EXPECT_EQ(Level(t, 0, GL_TEXTURE_INTERNAL_FORMAT), WITH_ALPHA);
    EXPECT_TRUE(Texels(t, 0) == picture.rgba);
    // a caller's block need not be word-aligned
    std::vector<uint8_t> shifted(picture.rgba.size() + 1);
    memcpy(shifted.data() + 1, picture.rgba.data(), picture.rgba.size());
    EXPECT_TRUE(Texels(GL_LoadTexture("shifted", 16, 8, shifted.data() + 1, false, true, 4), 0) == picture.rgba);
    // level 1: the mean of each 2 x 2 block, shifted right by 2
    std::vector<uint8_t> level1 = Texels(t, 1);
    ASSERT_EQ(level1.size(), 8u * 4 * 4);
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 8; x++)
            for (int c = 0; c < 4; c++) {
                auto at = [&](int px, int py) { return picture.rgba[((size_t)py * 16 + px) * 4 + c]; };
                // Texel (3, 1) of level 1, for example, covers columns 6 and 7 of rows 2 and 3.
                // Four bytes add up to at most 1020, and the shift drops the remainder: 1019 gives
                // 254.
                int sum = at(2 * x, 2 * y) + at(2 * x + 1, 2 * y) + at(2 * x, 2 * y + 1) + at(2 * x + 1, 2 * y + 1);
                ASSERT_EQ(level1[((size_t)y * 8 + x) * 4 + c], sum >> 2) << x << "," << y;
            }
}

TEST_F(TexmanGLTest, PalettedTexturesHaveAlphaOnlyWithIndex255Asked) {
    std::vector<uint8_t> indices(64);
    // The indices run from 0 to 189, so 255 is absent and asking for alpha must still give a solid
    // texture.
    for (int i = 0; i < 64; i++) indices[(size_t)i] = (uint8_t)(i * 3);
    GLuint solid = GL_LoadTexture("solid8", 8, 8, indices.data(), false, true, 1);
    EXPECT_EQ(Level(solid, 0, GL_TEXTURE_INTERNAL_FORMAT), SOLID);
    indices[9] = 255;
    GLuint holed = GL_LoadTexture("holed8", 8, 8, indices.data(), false, true, 1);
    GLuint unasked = GL_LoadTexture("unasked8", 8, 8, indices.data(), false, false, 1);
    EXPECT_EQ(Level(holed, 0, GL_TEXTURE_INTERNAL_FORMAT), WITH_ALPHA);
    EXPECT_EQ(Level(unasked, 0, GL_TEXTURE_INTERNAL_FORMAT), SOLID);
    std::vector<uint8_t> texels = Texels(holed, 0);
    for (int i = 0; i < 64; i++) {
        uint32_t expected = palette_rgba[indices[(size_t)i]];
        uint32_t got;
        memcpy(&got, &texels[(size_t)i * 4], 4);
        EXPECT_EQ(got, expected) << i;
    }
    // The comparison above would also pass if palette entry 255 were opaque, so its alpha of 0 is
    // checked on its own.
    EXPECT_EQ(texels[9 * 4 + 3], 0);
    // a picture above 512 x 512 still converts whole
    std::vector<uint8_t> large((size_t)1024 * 512, 7);
    // The odd one out is the very last texel, which a conversion that stops short of the end
    // cannot produce.
    large.back() = 9;
    GLuint big = GL_LoadTexture("large8", 1024, 512, large.data(), false, false, 1);
    std::vector<uint8_t> big_texels = Texels(big, 0);
    uint32_t last;
    memcpy(&last, &big_texels[big_texels.size() - 4], 4);
    EXPECT_EQ(last, palette_rgba[9] | 0xFF000000u);
}

// The names cover the ways a file is found: "a" and "gfx/d" lie under textures/, "gfx/b" is found
// directly once an extension is added, and "gfx/c.lmp" has its extension replaced. All pictures
// have power-of-two sides, so the texels can be compared without resampling.
TEST_F(TexmanGLTest, TexturesLoadFromEveryImageKindInTheGameTree) {
    const KitImage solid = Kit_TestImage(16, 8, 5), clear = Kit_TestImage(8, 16, 9, true);
    std::vector<uint8_t> indices(32 * 4);
    // At i = 93 the product 1023 wraps to 255, so the PCX does contain index 255 and is still
    // expected to load opaque.
    for (size_t i = 0; i < indices.size(); i++) indices[i] = (uint8_t)(i * 11);
    const std::string jpeg = Kit_JpegBytes(Kit_TestImage(16, 16, 2), 90);
    KitImage jpeg_decoded, pcx_decoded;
    // JPEG loses detail, so the expected texels come from the kit's reference decoder instead of
    // the picture that was encoded.
    ASSERT_TRUE(Kit_DecodeJpegReference(jpeg, &jpeg_decoded));
    pcx_decoded.width = 32;
    pcx_decoded.height = 4;
    const auto palette = Kit_TestPalette();
    for (uint8_t i : indices) pcx_decoded.rgba.insert(pcx_decoded.rgba.end(), {palette[i * 3], palette[i * 3 + 1], palette[i * 3 + 2], 255});
    struct {
        const char *file, *name;
        std::string bytes;
        KitImage expected;
        int format;
    } cases[] = {
        {"kv1/textures/a.tga", "a", Kit_TgaBytes(clear, 32, true), clear, WITH_ALPHA},
        {"kv1/gfx/b.pcx", "gfx/b", Kit_PcxBytes(32, 4, indices, palette), pcx_decoded, SOLID},
        {"kv1/gfx/c.png", "gfx/c.lmp", Kit_PngFromImage(solid, false), solid, SOLID},
        {"kv1/textures/gfx/d.jpg", "gfx/d", jpeg, jpeg_decoded, SOLID},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        tree.Write(c.file, c.bytes);
        GLuint t = GL_LoadTextureFile(c.name, true, false);
        ASSERT_NE(t, 0u);
        EXPECT_EQ(Level(t, 0, GL_TEXTURE_WIDTH), c.expected.width);
        EXPECT_EQ(Level(t, 0, GL_TEXTURE_HEIGHT), c.expected.height);
        EXPECT_EQ(Level(t, 0, GL_TEXTURE_INTERNAL_FORMAT), c.format);
        EXPECT_TRUE(Texels(t, 0) == c.expected.rgba);
        // the same file again: the cached number
        EXPECT_EQ(GL_LoadTextureFile(c.name, true, false), t);
    }
    EXPECT_EQ(GL_LoadTextureFile("gfx/missing", false, true), 0u);
    EXPECT_EQ(Output(), "");
}

TEST_F(TexmanGLTest, FilterCommandsChangeMipmappedTexturesOnly) {
    const KitImage picture = Kit_TestImage(8, 8);
    GLuint mipped = GL_LoadTexture("mipped", 8, 8, picture.rgba.data(), true, false, 4);
    GLuint flat = GL_LoadTexture("flat", 8, 8, picture.rgba.data(), false, false, 4);
    EXPECT_EQ(Run("gl_texturemode\n"), "GL_LINEAR_MIPMAP_LINEAR\n");
    EXPECT_EQ(Run("gl_texturemode gl_nearest\n"), "");
    EXPECT_EQ(Param(mipped, GL_TEXTURE_MIN_FILTER), GL_NEAREST);
    EXPECT_EQ(Param(mipped, GL_TEXTURE_MAG_FILTER), GL_NEAREST);
    EXPECT_EQ(Param(flat, GL_TEXTURE_MIN_FILTER), GL_LINEAR);
    EXPECT_EQ(Run("gl_texturemode\n"), "GL_NEAREST\n");
    EXPECT_EQ(Run("gl_texturemode foo\n"), "bad filter name\n");
    EXPECT_EQ(Run("gl_texturemode Gl_Linear_Mipmap_Nearest\n"), "");
    EXPECT_EQ(Param(mipped, GL_TEXTURE_MIN_FILTER), GL_LINEAR_MIPMAP_NEAREST);
    // later uploads take the current filters
    GLuint later = GL_LoadTexture("later", 8, 8, picture.rgba.data(), true, false, 4);
    EXPECT_EQ(Param(later, GL_TEXTURE_MIN_FILTER), GL_LINEAR_MIPMAP_NEAREST);
    // resetTextures puts the current filters back on every mipmapped texture
    glBindTexture(GL_TEXTURE_2D, mipped);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    EXPECT_EQ(Run("resetTextures\n"), "");
    EXPECT_EQ(Param(mipped, GL_TEXTURE_MIN_FILTER), GL_LINEAR_MIPMAP_NEAREST);
    gl_filter_min = GL_NEAREST_MIPMAP_LINEAR + 100;   // matches no row
    EXPECT_EQ(Run("gl_texturemode\n"), "current filter is unknown???\n");
}

TEST_F(TexmanGLTest, APlayersSkinHasThePlayersColours) {
    R_InitRenderer();
    Mod_Setup();
    // skin indices: a column of each colour range and one plain index
    MdlSpec spec = Mdl_Triangle();
    spec.skin_width = 32;
    spec.skin_height = 8;
    std::vector<uint8_t> skin(32 * 8);
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 32; x++) skin[(size_t)y * 32 + x] = (uint8_t)(x < 16 ? 16 + x : 96 + (x - 16));
    skin[0] = 5;
    spec.skins = {MdlSkin{false, {skin}, {}}};
    tree.Write("kv1/progs/player.mdl", Mdl_Write(spec));
    model_t *model = Mod_LoadByName("progs/player.mdl", true);
    ASSERT_EQ(model->type, mod_alias);
    const aliasheader_t *h = (const aliasheader_t *)Mod_Extradata(model);
    // The expected colours start from the skin as the loader stored it, so whatever loading does
    // to the pixels is already counted in.
    const byte *stored = (const byte *)h + h->skin_pixels[0];

    static scoreboard_t scores[2];
    cl.scores = scores;
    cl.maxclients = 2;
    scores[1].colors = 0xD2;   // top 13 (reversed, 0xD0 >= 128), bottom 2
    // Player slot 1 is entity 2, since entity 0 is the world; its texture is r_player_textures
    // plus the slot.
    cl_entities[2].model = model;
    cl_entities[2].skin = 3;   // no such skin: skin 0
    R_TranslateSkin(1);
    EXPECT_EQ(Output(), "(1): Invalid player skin #3\n");

    GLuint t = r_player_textures + 1;
    ASSERT_EQ(Level(t, 0, GL_TEXTURE_WIDTH), 512);
    ASSERT_EQ(Level(t, 0, GL_TEXTURE_HEIGHT), 256);
    EXPECT_EQ(Level(t, 0, GL_TEXTURE_INTERNAL_FORMAT), SOLID);
    EXPECT_EQ(Param(t, GL_TEXTURE_MIN_FILTER), GL_LINEAR);
    std::vector<uint8_t> texels = Texels(t, 0);
    // output texel (r, x) takes source row r * 8 / 256 and column (step * x + step / 2) >> 16
    auto expected_index = [&](int r, int x) {
        // A 16.16 step of 4096 is a sixteenth of a source column, and the half step samples at the
        // texel's middle. Texel 255 gives 1046528 >> 16 = 15 and texel 256 gives 16, so the top
        // colour fills exactly the left half.
        const int step = (32 << 16) / 512;
        int index = stored[(size_t)(r * 8 / 256) * 32 + (size_t)((step * x + step / 2) >> 16)];
        if (index >= 16 && index < 32) return 0xD0 + 15 - (index - 16);
        if (index >= 96 && index < 112) return 0x20 + (index - 96);
        return index;
    };
    // Rows 0 and 31 fall in source row 0, row 32 is the first of source row 1, and 255 lies in the
    // last. Steps of 7 meet the 16 texels of each column at differing offsets.
    for (int r : {0, 31, 32, 255})
        for (int x = 0; x < 512; x += 7) {
            uint32_t got;
            memcpy(&got, &texels[((size_t)r * 512 + x) * 4], 4);
            ASSERT_EQ(got, palette_rgba[expected_index(r, x)] | 0xFF000000u) << r << "," << x;
        }
    // top colour 13 reverses the range: source index 16 shows as 223, 31 as 208
    EXPECT_EQ(expected_index(40, 0), 223);
    EXPECT_EQ(expected_index(40, 255), 208);
    EXPECT_EQ(expected_index(40, 256), 0x20);

    // a gl_max_size below the caps sizes the skin
    Cvar_Set("gl_max_size", "128");
    R_TranslateSkin(1);
    EXPECT_EQ(Level(t, 0, GL_TEXTURE_WIDTH), 128);
    EXPECT_EQ(Level(t, 0, GL_TEXTURE_HEIGHT), 128);
    cl.scores = nullptr;
}

TEST_F(TexmanGLTest, TimerefreshTurnsTheViewAndPrintsItsRate) {
    R_InitRenderer();
    Mod_Setup();
    R_MakeNoTexture();
    tree.Write("kv1/maps/room.bsp", BspW_Write(BspW_RoomMap(), 29));
    cl.worldmodel = cl.model_precache[1] = Mod_LoadByName("maps/room.bsp", true);
    R_BeginMap();
    // 73.74 degrees is what 90 across gives down a 320 x 240 view: 2 * atan(240 / 320).
    r_view = viewdef_t{0, 0, 320, 240, {0, 0, 64}, {0, 0, 0}, 90, 73.74f};
    std::string out = Run("timerefresh\n");
    // The time depends on the machine, so the test fixes the shape of the line and not its
    // numbers.
    EXPECT_TRUE(::testing::internal::RE::FullMatch(out, "[0-9]+\\.[0-9]{6} seconds \\([0-9]+\\.[0-9]{6} fps\\)\n"))
        << out;
    // The view is turned in 128 steps and left at the last one, 357.1875 degrees, not put back to
    // 0.
    EXPECT_FLOAT_EQ(r_view.angles[1], 127.0f / 128 * 360);
    GLint buffer = 0;
    glGetIntegerv(GL_DRAW_BUFFER, &buffer);
    EXPECT_EQ(buffer, GL_BACK);
}

}  // namespace
