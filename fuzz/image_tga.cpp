// Fuzz target: the TGA reader on any bytes, seeded with raw and run-length files at
// 24 and 32 bits.
#include "fuzz/fuzz_images.h"

// Hands each input to Image_DecodeTGA through Fuzz_DecodeImage, after a start-up that writes the
// seeds on request and then starts the image core.
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    Fuzz_MaybeWriteSeeds([](const std::string &dir) {
        const KitImage solid = Kit_TestImage(13, 7), clear = Kit_TestImage(6, 5, 1, true);
        KitImage flat = Kit_TestImage(40, 3);
        // The integer division comes first: bytes 0 to 399 become 0 and bytes 400 to 479 become
        // 50, which makes 100 equal pixels followed by 20 others, long runs for the run-length
        // writer.
        for (size_t i = 0; i < flat.rgba.size(); i++) flat.rgba[i] = (uint8_t)(i / 400 * 50);
        Fuzz_WriteSeeds(dir, std::vector<std::string>{
                                 Kit_TgaBytes(solid, 24, false), Kit_TgaBytes(clear, 32, false),
                                 Kit_TgaBytes(solid, 24, true), Kit_TgaBytes(clear, 32, true),
                                 Kit_TgaBytes(flat, 24, true)});
    });
    Fuzz_StartImages();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Fuzz_DecodeImage(Image_DecodeTGA, data, size);
    return 0;
}
