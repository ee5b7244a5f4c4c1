// The graphics wad and the WAD3 texture index on real files in a temporary game tree,
// and the expansion of miptex lumps, sound and hostile.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <dirent.h>

#include "core/files.h"
#include "core/host.h"
#include "core/sizebuf.h"
#include "core/sys.h"
#include "core/wad.h"
#include "core/zone.h"
#include "render/render.h"
#include "tests/support/gametree.h"
#include "tests/support/inproc.h"
#include "tests/support/pak_writer.h"
#include "tests/support/wad_writer.h"

namespace fs = std::filesystem;

namespace {

// memcpy is used because a value inside a lump may start at an odd address, where reading through
// an int32_t pointer would be undefined. The result is in the machine's own byte order.
int32_t Int(const void *p) {
    int32_t v;
    memcpy(&v, p, 4);
    return v;
}

// The RGBA of palette entry i of the kit's test palette, opaque.
std::vector<byte> Opaque(int i) {
    // Three bytes per palette entry: entry 5 comes from bytes 15, 16 and 17.
    auto p = Kit_TestPalette();
    return {p[i * 3], p[i * 3 + 1], p[i * 3 + 2], 255};
}

// index counts pixels row by row: in an image 16 wide, index 17 is column 1 of the second row,
// bytes 68 to 71. The bytes are copied, so the result outlives the buffer.
std::vector<byte> Pixel(const byte *rgba, int index) { return {rgba + index * 4, rgba + index * 4 + 4}; }

}  // namespace

TEST(Wad2, GraphicsWadLumpsAndPictures) {
    GameTree t;
    std::vector<KitLump> lumps = Kit_StandardGfxLumps();
    // Goes in last, so its number is lumps.size() - 1; the lookup by number further down depends
    // on that.
    lumps.push_back({"MixedCase", KIT_LUMP_PICTURE, Kit_PicLump(3, 2, {1, 2, 3, 4, 5, 6})});
    t.Write("kv1/gfx.wad", Kit_WadBytes("WAD2", lumps));
    Test_StartFiles(t);
    // Must follow Test_StartFiles: the name has no kv1 in it, so the wad is found through the game
    // directories set up there.
    W_LoadWadFile("gfx.wad");
    EXPECT_EQ(wad_numlumps, (int)lumps.size());

    lumpinfo_t *info = W_GetLumpinfo("MIXEDCASE");
    // The length is given so that the zeros are compared too: nine lower-case letters and seven
    // zeros fill the 16-byte name field. A lookup in capitals still finds the entry.
    EXPECT_EQ(std::string(info->name, 16), std::string("mixedcase\0\0\0\0\0\0\0", 16));
    EXPECT_EQ(info->type, 'B');
    // Two 4-byte sizes come before the pixels, so a 3 x 2 picture takes 8 + 6 = 14 bytes and its
    // last pixel is at 8 + 5.
    EXPECT_EQ(info->size, 8 + 6);
    byte *pic = (byte *)W_LumpData("mixedcase");
    EXPECT_EQ(Int(pic), 3);
    EXPECT_EQ(Int(pic + 4), 2);
    EXPECT_EQ(pic[8 + 5], 6);
    EXPECT_EQ(W_GetLumpNum((int)lumps.size() - 1), (void *)pic);
    EXPECT_EQ(Int(W_LumpData("sbar")), 320);
    EXPECT_EQ(W_GetLumpinfo("conchars")->size, 128 * 128);

    EXPECT_EQ(Test_FatalText([] { W_GetLumpinfo("nosuchpic"); }), "W_GetLumpinfo: nosuchpic not found");
    EXPECT_EQ(Test_FatalText([] { W_GetLumpNum(-1); }), "W_GetLumpNum: bad number: -1");
    // The count itself is the first number out of range, one past the last lump.
    EXPECT_EQ(Test_FatalText([&] { W_GetLumpNum((int)lumps.size()); }),
              "W_GetLumpNum: bad number: " + std::to_string(lumps.size()));
}

TEST(Wad2, MissingAndDamagedGraphicsWads) {
    std::string good = Kit_WadBytes("WAD2", {{"pic", 'B', Kit_PicLump(4, 4)}, {"raw", 'D', "raw!"}});
    // Works on a fresh copy of the good wad, so each case has just its own damage.
    auto patched = [&](size_t offset, int32_t value) {
        std::string b = good;
        Kit_PutLong(b, offset, value);
        return b;
    };
    // Within a directory entry the lump's position is at +0 and its size at +8, as the patches
    // below use them.
    size_t pic = Kit_WadEntryOffset(good, 0), raw = Kit_WadEntryOffset(good, 1);
    // The pic lump starts at byte 12, so its width is at 12 and its height at 16. A width of 5
    // asks for 5 x 4 = 20 pixels where 16 are stored; 4 x 1073741824 is 2 to the 32nd and would
    // wrap to 0 in 32-bit arithmetic. The four bytes of raw, moved to three before the end, run
    // one byte over.
    struct {
        std::string bytes, fatal;
    } cases[] = {
        {"WAD3" + good.substr(4), "Wad file gfx.wad doesn't have WAD2 id\n"},
        {"WAD", "Wad file gfx.wad doesn't have WAD2 id\n"},
        {patched(KIT_WAD_COUNT, -1), "W_LoadWadFile: gfx.wad has a directory outside the file (-1 lumps at "},
        {patched(KIT_WAD_COUNT, 3), "W_LoadWadFile: gfx.wad has a directory outside the file (3 lumps at "},
        {patched(KIT_WAD_DIROFS, 0x7ffffff0), "W_LoadWadFile: gfx.wad has a directory outside the file"},
        {patched(raw, (int32_t)good.size() - 3), "W_LoadWadFile: lump raw of gfx.wad lies outside the file"},
        {patched(raw + 8, -5), "W_LoadWadFile: lump raw of gfx.wad lies outside the file"},
        {patched(pic + 8, 7), "W_LoadWadFile: picture pic of gfx.wad is too short"},
        {patched(12, 5), "W_LoadWadFile: picture pic of gfx.wad (5 x 4) is larger than its lump"},
        {patched(16, 0x40000000), "W_LoadWadFile: picture pic of gfx.wad (4 x 1073741824) is larger"},
        {patched(12, -4), "W_LoadWadFile: picture pic of gfx.wad (-4 x 4) is larger than its lump"},
    };
    for (const auto &c : cases) {
        GameTree t;
        t.Write("kv1/gfx.wad", c.bytes);
        Test_StartFiles(t);
        std::string fatal = Test_FatalText([] { W_LoadWadFile("gfx.wad"); });
        // Compared as a prefix, because some expected texts stop before the part that depends on
        // the file's size.
        EXPECT_EQ(fatal.substr(0, c.fatal.size()), c.fatal);
    }
    // An empty tree: a graphics wad that isn't there is as fatal as a damaged one.
    GameTree t;
    Test_StartFiles(t);
    EXPECT_EQ(Test_FatalText([] { W_LoadWadFile("gfx.wad"); }), "W_LoadWadFile: couldn't load gfx.wad");
}

// Two textures with the same pixels, differing in name alone: index 255 becomes clear black when
// the name starts with a brace and keeps its palette colour otherwise.
TEST(Wad3, ExpandsTheFirstMipLevel) {
    KitTexture plain;
    plain.name = "wall";
    plain.width = 16;
    plain.height = 8;
    plain.pixels.resize(16 * 8, 7);
    plain.pixels[0] = 255;
    // Index 0 has to stay opaque in both textures, so that clearing can't be mistaken for a rule
    // about zero.
    plain.pixels[17] = 0;
    KitTexture fence = plain;
    fence.name = "{fence";
    for (const KitTexture *tex : {&plain, &fence}) {
        std::string lump = Kit_MiptexLump(*tex);
        byte *rgba = W_ExpandWad3Texture((const byte *)lump.data(), (int)lump.size());
        ASSERT_NE(rgba, nullptr);
        EXPECT_EQ(image_width, 16);
        EXPECT_EQ(image_height, 8);
        std::vector<byte> clear = {0, 0, 0, 0};
        EXPECT_EQ(Pixel(rgba, 0), tex == &fence ? clear : Opaque(255));
        EXPECT_EQ(Pixel(rgba, 17), Opaque(0));
        // The last of the 16 x 8 = 128 pixels, so the whole first level has been expanded.
        EXPECT_EQ(Pixel(rgba, 127), Opaque(7));
        // The expanded image belongs to the caller, who releases it with free.
        free(rgba);
    }
}

TEST(Wad3, PaletteOfA64By64TextureFollowsTheMipLevels) {
    // built by hand: the palette sits 64 x 85 + 2 bytes after the first mip offset
    const int offset = 40;
    // Four levels take 4096 + 1024 + 256 + 64 = 5440 bytes, which is 64 x 85. The palette
    // therefore starts at 40 + 5440 + 2 = 5482 and its 768 bytes end exactly at the lump's end,
    // 6250.
    std::string lump(offset + 64 * 85 + 2 + 768, '\0');
    memcpy(&lump[0], "big", 3);
    Kit_PutLong(lump, 16, 64);
    Kit_PutLong(lump, 20, 64);
    // Just the first level's offset is filled in; the other three stay zero, so the palette has to
    // be found from this one and the size.
    Kit_PutLong(lump, 24, offset);
    // Pixel 5 has index 9, whose colour is at 5482 + 27 = 5509.
    lump[offset + 5] = 9;
    lump[offset + 64 * 85 + 2 + 9 * 3] = 11;
    lump[offset + 64 * 85 + 2 + 9 * 3 + 1] = 22;
    lump[offset + 64 * 85 + 2 + 9 * 3 + 2] = 33;
    byte *rgba = W_ExpandWad3Texture((const byte *)lump.data(), (int)lump.size());
    ASSERT_NE(rgba, nullptr);
    EXPECT_EQ(Pixel(rgba, 5), (std::vector<byte>{11, 22, 33, 255}));
    free(rgba);
}

TEST(Wad3, HostileMiptexLumpsGiveNothing) {
    KitTexture tex;
    tex.name = "t";
    std::string good = Kit_MiptexLump(tex);
    auto patched = [&](size_t offset, int32_t value) {
        std::string b = good;
        Kit_PutLong(b, offset, value);
        return b;
    };
    // The header is 40 bytes, so 39 is one short. A width and height of 65536 multiply to 2 to the
    // 32nd, which is 0 in 32 bits and would pass a check made in that width; 0x7fffffff squared
    // leaves 1 there.
    struct {
        const char *what;
        std::string lump;
    } cases[] = {
        {"header cut", good.substr(0, 39)},
        {"palette cut", good.substr(0, good.size() - 3)},
        {"zero width", patched(KIT_MIPTEX_WIDTH, 0)},
        {"negative height", patched(KIT_MIPTEX_HEIGHT, -16)},
        {"width x height wraps in 32 bits", patched(KIT_MIPTEX_WIDTH, 0x10000) .replace(KIT_MIPTEX_HEIGHT, 4, std::string("\0\0\1\0", 4))},
        {"huge sizes", patched(KIT_MIPTEX_WIDTH, 0x7fffffff).replace(KIT_MIPTEX_HEIGHT, 4, std::string("\xff\xff\xff\x7f", 4))},
        {"pixels past the lump", patched(KIT_MIPTEX_OFFSET0, (int32_t)good.size() - 10)},
        {"negative offset", patched(KIT_MIPTEX_OFFSET0, -40)},
        {"offset near the int32 limit", patched(KIT_MIPTEX_OFFSET0, 0x7fffffff)},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(W_ExpandWad3Texture((const byte *)c.lump.data(), (int)c.lump.size()), nullptr) << c.what;
        // A refused lump also has to reset the global width, or a caller would see the size of an
        // earlier image.
        EXPECT_EQ(image_width, 0) << c.what;
    }
    EXPECT_EQ(W_ExpandWad3Texture(nullptr, 0), nullptr);
}

TEST(Wad3, TextureIndexAcrossWads) {
    GameTree t;
    KitTexture a, b, shared1, shared2;
    a.name = "Alpha";
    a.pixels.assign(256, 1);
    b.name = "beta";
    b.pixels.assign(256, 2);
    shared1.name = "shared";
    shared1.pixels.assign(256, 3);
    shared2.name = "SHARED";
    shared2.pixels.assign(256, 4);
    t.Write("kv1/textures/one.wad", Kit_Wad3Bytes({a, shared1}));
    std::string two = Kit_Wad3Bytes({b, shared2});
    two.replace(0, 4, "WAD2");   // wrong magic, sound directory: still read
    t.Write("kv1/textures/two.wad", two);
    Test_StartFiles(t);
    W_LoadTextureWadFile("textures/one.wad", true);
    W_LoadTextureWadFile("textures/two.wad", true);
    W_LoadTextureWadFile("textures/missing.wad", true);

    // The pixel index tells which wad answered: shared gives 4, from the wad loaded later, not 3.
    // Names match in either case, and the missing wad leaves the index as it was.
    struct {
        const char *name;
        int index;
    } cases[] = {{"ALPHA", 1}, {"beta", 2}, {"shared", 4}};
    for (const auto &c : cases) {
        byte *rgba = W_GetTexture(c.name);
        ASSERT_NE(rgba, nullptr) << c.name;
        EXPECT_EQ(image_width, 16);
        EXPECT_EQ(Pixel(rgba, 100), Opaque(c.index)) << c.name;
        free(rgba);
    }
    EXPECT_EQ(W_GetTexture("gamma"), nullptr);
    EXPECT_EQ(image_width, 0);

    // the next map names the first wad again: it is read again and wins again
    int before = Test_OpenDescriptors();
    // Each reload has to give back the descriptor it replaces; one kept per pass would add 300 to
    // the count.
    for (int i = 0; i < 300; i++) W_LoadTextureWadFile("textures/one.wad", true);
    EXPECT_EQ(Test_OpenDescriptors(), before);
    byte *rgba = W_GetTexture("shared");
    ASSERT_NE(rgba, nullptr);
    EXPECT_EQ(Pixel(rgba, 0), Opaque(3));
    free(rgba);
}

TEST(Wad3, WadInsideAPackAndDamagedDirectories) {
    GameTree t;
    KitTexture tex;
    tex.name = "packed";
    tex.pixels.assign(256, 5);
    std::string wad = Kit_Wad3Bytes({tex});
    // The padding puts the wad well inside the pack, so positions in its directory must be taken
    // from the wad's start and not from the pack's.
    Kit_WritePak(t.Path("kv1/pak0.pak"), {{"padding", std::string(1000, 'p')}, {"textures/p.wad", wad}});

    KitTexture inside;
    inside.name = "inside";
    KitTexture outside;
    outside.name = "outside";
    std::string partly = Kit_Wad3Bytes({inside, outside});
    Kit_PutLong(partly, Kit_WadEntryOffset(partly, 1), (int32_t)partly.size());   // past the end
    t.Write("kv1/textures/partly.wad", partly);

    // A one-lump wad with one header field changed per copy: no lumps, 16385 lumps, a directory
    // about a gigabyte in, and two lumps where the directory has one entry. short.wad ends after
    // its four magic bytes.
    std::string counted = Kit_Wad3Bytes({tex});
    t.Write("kv1/zero.wad", std::string(counted).replace(KIT_WAD_COUNT, 4, std::string(4, '\0')));
    std::string many = counted;
    Kit_PutLong(many, KIT_WAD_COUNT, 16385);
    t.Write("kv1/many.wad", many);
    std::string far = counted;
    Kit_PutLong(far, KIT_WAD_DIROFS, 1 << 30);
    t.Write("kv1/far.wad", far);
    std::string cut = counted;
    Kit_PutLong(cut, KIT_WAD_COUNT, 2);
    t.Write("kv1/cut.wad", cut);
    t.Write("kv1/short.wad", "WAD3");
    Test_StartFiles(t);

    int before = Test_OpenDescriptors();
    for (const char *name : {"zero.wad", "many.wad", "far.wad", "cut.wad", "short.wad"})
        W_LoadTextureWadFile(name, true);
    EXPECT_EQ(Test_OpenDescriptors(), before);   // refused wads are closed

    W_LoadTextureWadFile("textures/p.wad", true);
    byte *rgba = W_GetTexture("packed");
    ASSERT_NE(rgba, nullptr);
    EXPECT_EQ(Pixel(rgba, 0), Opaque(5));
    free(rgba);

    // One bad entry costs just that texture; its sound neighbour in the same wad still loads.
    W_LoadTextureWadFile("textures/partly.wad", true);
    rgba = W_GetTexture("inside");
    EXPECT_NE(rgba, nullptr);
    // EXPECT_NE lets the test run on after a failure, and free accepts the null pointer it would
    // then get.
    free(rgba);
    EXPECT_EQ(W_GetTexture("outside"), nullptr);
}
