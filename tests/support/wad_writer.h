// Writers of WAD2 and WAD3 files for tests and the sample game: the graphics wad
// with the pictures start-up and the 2D drawing take by name, and texture wads.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct KitLump {
    std::string name;   // at most 16 bytes, stored as given
    char type;          // 'B' picture, 'C' miptex, anything else raw
    std::string data;
};

constexpr char KIT_LUMP_PICTURE = 'B';
constexpr char KIT_LUMP_MIPTEX = 'C';
constexpr char KIT_LUMP_RAW = 'D';

// A picture lump: width, height, then width x height palette indices (row-major;
// pixel (x, y) gets (x + y + seed) & 0xff when no pixels are given).
std::string Kit_PicLump(int width, int height, int seed = 0);
std::string Kit_PicLump(int width, int height, const std::vector<uint8_t> &pixels);

// The wad's bytes: 12-byte header, lump data, 32-byte directory entries.
std::string Kit_WadBytes(const char magic[4], const std::vector<KitLump> &lumps);

// The lumps the core and the 2D drawing take from gfx.wad by name, small but of the
// sizes those units expect ("conchars" is a raw 128 x 128 sheet).
std::vector<KitLump> Kit_StandardGfxLumps();
std::string Kit_GfxWadBytes();

// The menus' and status panels' loose pictures ("gfx/ttl_main.lmp", the box pieces, the
// spinning dots, the help pages ...), each a solid colour of its own so placement shows.
struct KitPicFile {
    std::string path;   // under the game directory
    std::string data;
};
std::vector<KitPicFile> Kit_MenuPictureFiles();

// A WAD3 texture: mip level 0 in palette indices (width x height), and a palette.
struct KitTexture {
    std::string name;
    int width = 16, height = 16;
    std::vector<uint8_t> pixels;        // empty: (x * 7 + y * 3) & 0xff
    std::array<uint8_t, 768> palette;   // set by Kit_TestPalette by default
    KitTexture();
};

std::array<uint8_t, 768> Kit_TestPalette();   // entry i = (i, 255 - i, i * 7 & 0xff)

// A miptex lump: name, width, height, four mip offsets from the lump's start, the four
// levels (each halving the last by taking every other pixel), a colour count of 256,
// the palette and two bytes of padding.
std::string Kit_MiptexLump(const KitTexture &texture);
std::string Kit_Wad3Bytes(const std::vector<KitTexture> &textures);

// Offsets inside a miptex lump, for hostile variants.
constexpr size_t KIT_MIPTEX_WIDTH = 16, KIT_MIPTEX_HEIGHT = 20, KIT_MIPTEX_OFFSET0 = 24;
// Offsets inside a wad, for hostile variants.
constexpr size_t KIT_WAD_COUNT = 4, KIT_WAD_DIROFS = 8;
// The offset of directory entry i of a wad's bytes.
size_t Kit_WadEntryOffset(const std::string &wad, int index);
