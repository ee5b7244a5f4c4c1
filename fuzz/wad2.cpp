// Fuzz target: the graphics wad loader and the lump lookups over what it accepted.
#include <cstring>

#include "core/wad.h"
#include "fuzz/fuzz_files.h"
#include "tests/support/pak_writer.h"
#include "tests/support/wad_writer.h"

// Writes each input as gfx.wad, loads it and checks every lump the loader accepted: its bytes must
// lie inside the file, its name must be found again, and a picture's last pixel is read. A fatal
// error counts as a refusal, and the hunk goes back to its mark either way.
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    Fuzz_MaybeWriteSeeds([](const std::string &dir) {
        Fuzz_WriteSeed(dir, "gfx.wad", Kit_GfxWadBytes());
        Fuzz_WriteSeed(dir, "small.wad",
                       Kit_WadBytes("WAD2", {{"pic", KIT_LUMP_PICTURE, Kit_PicLump(4, 3)},
                                             {"RAW", KIT_LUMP_RAW, "raw bytes"}}));
        Fuzz_WriteSeed(dir, "empty.wad", Kit_WadBytes("WAD2", {}));
    });
    Fuzz_StartFiles();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz_tree_t &t = Fuzz_Tree();
    Fuzz_PutFile("gfx.wad", data, size);
    try {
        W_LoadWadFile("gfx.wad");
        int64_t length = com_filesize;
        for (int i = 0; i < wad_numlumps; i++) {
            const lumpinfo_t *l = &wad_lumps[i];
            byte *lump = (byte *)W_GetLumpNum(i);
            // A lump may end exactly at the end of the file, and an empty one may start there.
            if (lump < wad_base || lump + l->size > wad_base + length) std::abort();
            // One byte longer than the stored name and zeroed, so a name that fills all its bytes
            // is still terminated.
            char name[WAD_NAME_LEN + 1] = {};
            memcpy(name, l->name, WAD_NAME_LEN);
            // With duplicate names the lookup need not return lump i, so only the offset is
            // checked.
            if (W_GetLumpinfo(name)->filepos < 0) std::abort();
            if (l->type == TYP_PICTURE) {
                int32_t w, h;
                memcpy(&w, lump, 4);
                memcpy(&h, lump + 4, 4);
                // Pixels follow the two 4-byte sizes: a 4 by 3 picture ends at byte 8 + 12 - 1 =
                // 19. The product is taken in 64 bits, since two large int32 sizes would overflow.
                volatile byte last = (w > 0 && h > 0) ? lump[8 + (int64_t)w * h - 1] : 0;
                (void)last;
            }
        }
    } catch (const test_fatal_t &) {
    }
    Hunk_FreeToLowMark(t.mark);
    return 0;
}
