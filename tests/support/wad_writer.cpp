// WAD2 and WAD3 writers of the fixture kit.
#include "tests/support/wad_writer.h"

#include <cstdio>

#include "tests/support/pak_writer.h"

// Builds WAD archives, pictures and textures as byte strings in memory, for tests that need game
// data without real assets. The picture and texture builders produce lump contents, and
// Kit_WadBytes packs a list of lumps into a header, the data and a directory, for both the WAD2
// and the WAD3 variant. The menu pictures are returned as separate files with paths and don't go
// through a WAD. Contents are computed from positions, sizes and counters, so repeated runs give
// the same bytes.
static int32_t Kit_GetLong(const std::string &bytes, size_t offset) {
    uint32_t v = 0;
    for (int i = 0; i < 4; i++) v |= (uint32_t)(uint8_t)bytes[offset + i] << (8 * i);
    return (int32_t)v;
}

// The caller must supply width * height pixels; the count isn't checked against the two numbers
// written in front.
std::string Kit_PicLump(int width, int height, const std::vector<uint8_t> &pixels) {
    std::string out;
    Kit_AppendLong(out, width);
    Kit_AppendLong(out, height);
    out.append(pixels.begin(), pixels.end());
    return out;
}

std::string Kit_PicLump(int width, int height, int seed) {
    std::vector<uint8_t> pixels((size_t)width * height);
    // A diagonal ramp that wraps at 256 and is shifted by the seed: with seed 5, the pixel at x 3,
    // y 2 is 10.
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) pixels[(size_t)y * width + x] = (uint8_t)(x + y + seed);
    return Kit_PicLump(width, height, pixels);
}

std::string Kit_WadBytes(const char magic[4], const std::vector<KitLump> &lumps) {
    std::string out(magic, 4);
    // Leaves room for the count and the directory offset, which are filled in below; the offset
    // isn't known until the data has been laid out.
    out.resize(12, '\0');
    std::vector<int32_t> positions;
    for (const KitLump &l : lumps) {
        // Taken after the previous lump's padding, so lumps start on multiples of four. A 5-byte
        // lump at 12 ends at 17 and the next starts at 20, while its recorded size stays 5.
        positions.push_back((int32_t)out.size());
        out += l.data;
        while (out.size() % 4) out += '\0';
    }
    Kit_PutLong(out, 4, (int32_t)lumps.size());
    Kit_PutLong(out, 8, (int32_t)out.size());
    // An entry takes 32 bytes: three longs, the type, the compression byte, two bytes of padding
    // and 16 of name. Kit_WadEntryOffset steps by the same 32, so change them together.
    for (size_t i = 0; i < lumps.size(); i++) {
        Kit_AppendLong(out, positions[i]);
        Kit_AppendLong(out, (int32_t)lumps[i].data.size());   // size on disk
        Kit_AppendLong(out, (int32_t)lumps[i].data.size());
        out += lumps[i].type;
        out += '\0';   // no compression
        out += std::string(2, '\0');
        // A name of 16 characters or more fills the field and leaves no terminating zero; shorter
        // ones are padded with zeros.
        std::string name = lumps[i].name.substr(0, 16);
        name.resize(16, '\0');
        out += name;
    }
    return out;
}

// Finds the entry through the offset stored in the header, so it must be given a complete WAD and
// an index below its lump count.
size_t Kit_WadEntryOffset(const std::string &wad, int index) {
    return (size_t)Kit_GetLong(wad, KIT_WAD_DIROFS) + (size_t)index * 32;
}

std::vector<KitLump> Kit_StandardGfxLumps() {
    std::vector<KitLump> lumps;
    // The number of lumps so far serves as the seed, so neighbouring pictures differ. Inserting a
    // picture changes the pixels of those after it.
    auto pic = [&](const std::string &name, int w, int h) {
        lumps.push_back({name, KIT_LUMP_PICTURE, Kit_PicLump(w, h, (int)lumps.size())});
    };
    std::string sheet(128 * 128, '\0');
    // A checkerboard of 8 by 8 cells: i / 8 counts cells along a row and i / 1024 counts rows of
    // cells. Pixel 8 gives 1, so 15; pixel 1032 gives 129 + 1 = 130, so 0.
    for (int i = 0; i < 128 * 128; i++) sheet[i] = (char)(((i / 8) + (i / 1024)) & 1 ? 15 : 0);
    // Stored without the width and height that the pictures carry, so its size is exactly 16384
    // bytes.
    lumps.push_back({"conchars", KIT_LUMP_RAW, sheet});
    pic("disc", 24, 24);
    pic("backtile", 64, 64);
    pic("ram", 24, 24);
    pic("net", 24, 24);
    pic("turtle", 24, 24);
    char name[32];
    for (const char *prefix : {"num_", "anum_"}) {
        for (int i = 0; i < 10; i++) {
            snprintf(name, sizeof(name), "%s%i", prefix, i);
            pic(name, 24, 24);
        }
        pic(std::string(prefix) + "minus", 24, 24);
    }
    pic("num_colon", 16, 24);
    pic("num_slash", 16, 24);
    const char *weapons[] = {"shotgun", "sshotgun", "nailgun", "snailgun", "rlaunch", "srlaunch", "lightng"};
    // Compares pointers, not text, which works because w is copied from the same array. The last
    // weapon's icon is twice as wide.
    for (const char *w : weapons) pic(std::string("inv_") + w, w == weapons[6] ? 48 : 24, 16);
    for (const char *w : weapons) pic(std::string("inv2_") + w, w == weapons[6] ? 48 : 24, 16);
    for (int i = 1; i <= 5; i++)
        for (const char *w : weapons) {
            snprintf(name, sizeof(name), "inva%i_%s", i, w);
            pic(name, w == weapons[6] ? 48 : 24, 16);
        }
    for (const char *n : {"sb_shells", "sb_nails", "sb_rocket", "sb_cells", "sb_armor1", "sb_armor2",
                          "sb_armor3", "sb_key1", "sb_key2", "sb_invis", "sb_invuln", "sb_suit", "sb_quad"})
        pic(n, 24, 24);
    for (const char *n : {"sb_sigil1", "sb_sigil2", "sb_sigil3", "sb_sigil4"}) pic(n, 8, 16);
    for (int i = 1; i <= 5; i++) {
        snprintf(name, sizeof(name), "face%i", i);
        pic(name, 24, 24);
        snprintf(name, sizeof(name), "face_p%i", i);
        pic(name, 24, 24);
    }
    for (const char *n : {"face_invis", "face_invul2", "face_inv2", "face_quad"}) pic(n, 24, 24);
    pic("sbar", 320, 24);
    pic("ibar", 320, 24);
    pic("scorebar", 320, 24);
    // the mission packs' status bars ("-calvorin", "-pelth")
    const char *calvorin[] = {"laser", "mjolnir", "gren_prox", "prox_gren", "prox"};
    for (const char *w : calvorin) pic(std::string("inv_") + w, 24, 16);
    for (const char *w : calvorin) pic(std::string("inv2_") + w, 24, 16);
    for (int i = 1; i <= 5; i++)
        for (const char *w : calvorin) {
            snprintf(name, sizeof(name), "inva%i_%s", i, w);
            pic(name, 24, 16);
        }
    pic("sb_wsuit", 24, 24);
    pic("sb_eshld", 24, 24);
    pic("r_invbar1", 320, 24);
    pic("r_invbar2", 320, 24);
    for (const char *n : {"r_lava", "r_superlava", "r_gren", "r_multirock", "r_plasma"}) pic(n, 24, 16);
    for (const char *n : {"r_shield1", "r_agrav1"}) pic(n, 24, 24);
    pic("r_teambord", 24, 24);
    for (const char *n : {"r_ammolava", "r_ammomulti", "r_ammoplasma"}) pic(n, 24, 24);
    return lumps;
}

std::vector<KitPicFile> Kit_MenuPictureFiles() {
    struct Size {
        const char *path;
        int width, height;
    };
    static const Size sizes[] = {
        {"gfx/zplaque.lmp", 32, 144},   {"gfx/ttl_main.lmp", 96, 24},  {"gfx/mainmenu.lmp", 240, 112},
        {"gfx/ttl_sgl.lmp", 128, 24},   {"gfx/sp_menu.lmp", 232, 64},  {"gfx/p_load.lmp", 104, 24},
        {"gfx/p_save.lmp", 96, 24},     {"gfx/p_multi.lmp", 216, 24},  {"gfx/mp_menu.lmp", 232, 64},
        {"gfx/bigbox.lmp", 72, 72},     {"gfx/menuplyr.lmp", 48, 56},  {"gfx/netmen1.lmp", 152, 16},
        {"gfx/netmen2.lmp", 152, 16},   {"gfx/netmen3.lmp", 152, 16},  {"gfx/netmen4.lmp", 152, 16},
        {"gfx/dim_ipx.lmp", 152, 16},   {"gfx/dim_tcp.lmp", 152, 16},  {"gfx/p_option.lmp", 144, 24},
        {"gfx/ttl_cstm.lmp", 168, 24},  {"gfx/ranking.lmp", 160, 24},  {"gfx/complete.lmp", 192, 24},
        {"gfx/inter.lmp", 160, 144},    {"gfx/finale.lmp", 288, 24},   {"gfx/mech/mech3.lmp", 64, 64},
        {"gfx/mech/spider3.lmp", 64, 64}, {"gfx/mech/fallen3.lmp", 64, 64}, {"gfx/mech/harv3.lmp", 64, 64},
        {"gfx/mech/zepe3.lmp", 64, 64}, {"gfx/mech/herc3.lmp", 64, 64}, {"gfx/mech/mamu3.lmp", 64, 64},
        {"gfx/mech/heav3.lmp", 64, 64},
    };
    std::vector<KitPicFile> files;
    auto add = [&](const std::string &path, int w, int h) {
        // Keeps the fill between 16 and 239. The step of 7 separates neighbouring files, and the
        // colours repeat after 32 of them, as 32 * 7 = 224.
        const uint8_t colour = (uint8_t)(16 + files.size() * 7 % 224);
        files.push_back({path, Kit_PicLump(w, h, std::vector<uint8_t>((size_t)w * h, colour))});
    };
    for (const Size &size : sizes) add(size.path, size.width, size.height);
    char name[32];
    for (int i = 1; i <= 6; i++) {
        snprintf(name, sizeof(name), "gfx/menudot%i.lmp", i);
        add(name, 16, 16);
    }
    for (int i = 0; i <= 5; i++) {
        snprintf(name, sizeof(name), "gfx/help%i.lmp", i);
        add(name, 320, 200);
    }
    // The second letter is the column, so "ml" is 8 wide while "tm" and "mm2" are 16.
    for (const char *piece : {"tl", "ml", "bl", "tm", "mm", "mm2", "bm", "tr", "mr", "br"})
        add(std::string("gfx/box_") + piece + ".lmp", piece[1] == 'm' ? 16 : 8, 8);   // the middle column is 16 wide
    return files;
}

std::string Kit_GfxWadBytes() { return Kit_WadBytes("WAD2", Kit_StandardGfxLumps()); }

// Red equals the index, so a colour can be traced back to its entry; blue wraps at 256. Entry 40
// is (40, 215, 24).
std::array<uint8_t, 768> Kit_TestPalette() {
    std::array<uint8_t, 768> p;
    for (int i = 0; i < 256; i++) {
        p[i * 3] = (uint8_t)i;
        p[i * 3 + 1] = (uint8_t)(255 - i);
        p[i * 3 + 2] = (uint8_t)(i * 7);
    }
    return p;
}

KitTexture::KitTexture() : palette(Kit_TestPalette()) {}

// Lays out a 40-byte header, four mip levels, the colour count, the palette and two bytes of
// padding. A 16 by 16 texture takes 40 + 340 + 2 + 768 + 2 = 1152 bytes.
std::string Kit_MiptexLump(const KitTexture &t) {
    std::vector<uint8_t> level0 = t.pixels;
    // No pixels means a generated pattern; pixels that are given must cover width * height.
    if (level0.empty()) {
        level0.resize((size_t)t.width * t.height);
        for (int y = 0; y < t.height; y++)
            for (int x = 0; x < t.width; x++) level0[(size_t)y * t.width + x] = (uint8_t)(x * 7 + y * 3);
    }
    // Cut to 15 so that the 16-byte field ends in a zero, unlike the directory name in
    // Kit_WadBytes.
    std::string out = t.name.substr(0, 15);
    out.resize(16, '\0');
    Kit_AppendLong(out, t.width);
    Kit_AppendLong(out, t.height);
    std::string mips;
    int32_t offsets[4];
    for (int level = 0; level < 4; level++) {
        // Counted from the start of the lump. For 16 by 16 the four offsets are 40, 296, 360 and
        // 376.
        offsets[level] = 40 + (int32_t)mips.size();
        int step = 1 << level;
        // Smaller levels take the top left pixel of each block rather than an average, so they
        // contain just palette indices found in level 0. A side shorter than the step gives an
        // empty level.
        for (int y = 0; y < t.height / step; y++)
            for (int x = 0; x < t.width / step; x++)
                mips += (char)level0[(size_t)(y * step) * t.width + x * step];
    }
    // The offsets come before the pixels in the lump, which is why the levels were gathered in a
    // separate string first.
    for (int32_t o : offsets) Kit_AppendLong(out, o);
    out += mips;
    out += (char)0;   // colour count 256, little-endian
    out += (char)1;
    out.append(t.palette.begin(), t.palette.end());
    out += std::string(2, '\0');
    return out;
}

std::string Kit_Wad3Bytes(const std::vector<KitTexture> &textures) {
    std::vector<KitLump> lumps;
    for (const KitTexture &t : textures) lumps.push_back({t.name, KIT_LUMP_MIPTEX, Kit_MiptexLump(t)});
    return Kit_WadBytes("WAD3", lumps);
}
