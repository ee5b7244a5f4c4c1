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
#include "tests/support/pak_writer.h"
#include "tests/support/wad_writer.h"

namespace fs = std::filesystem;

namespace {

// The RGBA of palette entry i of the kit's test palette, opaque.
std::vector<byte> Opaque(int i) {
    auto p = Kit_TestPalette();
    return {p[i * 3], p[i * 3 + 1], p[i * 3 + 2], 255};
}

std::vector<byte> Pixel(const byte *rgba, int index) { return {rgba + index * 4, rgba + index * 4 + 4}; }

}  // namespace

TEST(Wad3, ExpandsTheFirstMipLevel) {
    KitTexture plain;
    plain.name = "wall";
    plain.width = 16;
    plain.height = 8;
    plain.pixels.resize(16 * 8, 7);
    plain.pixels[0] = 255;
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
        EXPECT_EQ(Pixel(rgba, 127), Opaque(7));
        free(rgba);
    }
}

TEST(Wad3, PaletteOfA64By64TextureFollowsTheMipLevels) {
    // built by hand: the palette sits 64 x 85 + 2 bytes after the first mip offset
    const int offset = 40;
    std::string lump(offset + 64 * 85 + 2 + 768, '\0');
    memcpy(&lump[0], "big", 3);
    Kit_PutLong(lump, 16, 64);
    Kit_PutLong(lump, 20, 64);
    Kit_PutLong(lump, 24, offset);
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
        EXPECT_EQ(image_width, 0) << c.what;
    }
    EXPECT_EQ(W_ExpandWad3Texture(nullptr, 0), nullptr);
}

