// Fuzz target: the WAD3 directory reader into the texture index, every texture read
// back from it, and the miptex expansion of the raw input.
#include <cstdlib>

#include "core/wad.h"
#include "fuzz/fuzz_files.h"
#include "tests/support/pak_writer.h"
#include "tests/support/wad_writer.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    Fuzz_MaybeWriteSeeds([](const std::string &dir) {
        KitTexture a, fence, big;
        a.name = "wall";
        fence.name = "{fence";
        fence.width = 8;
        fence.height = 8;
        big.name = "big";
        big.width = 64;
        big.height = 32;
        Fuzz_WriteSeed(dir, "textures.wad", Kit_Wad3Bytes({a, fence, big}));
        Fuzz_WriteSeed(dir, "miptex.lmp", Kit_MiptexLump(a));
        std::string odd = Kit_Wad3Bytes({a});
        odd.replace(0, 4, "WAD2");
        Fuzz_WriteSeed(dir, "wrong_magic.wad", odd);
    });
    Fuzz_StartFiles();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Fuzz_PutFile("fuzz.wad", data, size);
    W_LoadTextureWadFile("fuzz.wad", true);
    static const char *names[] = {"wall", "{fence", "big", "a", ""};
    for (const char *name : names) free(W_GetTexture(name));
    // the index only grows in a run; a fresh one per input keeps inputs independent
    W_ClearTextureIndex();
    free(W_ExpandWad3Texture(data, (int)(size > 0x7fffffff ? 0x7fffffff : size)));
    return 0;
}
