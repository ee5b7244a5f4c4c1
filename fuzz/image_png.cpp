// Fuzz target: the PNG reader on any bytes, seeded with each colour type written
// through libpng, interlaced and 16-bit files among them.
#include "fuzz/fuzz_images.h"

// Hands each input to PNG_Decode through Fuzz_DecodeImage, after a start-up that writes six seed
// files on request and then starts the image core.
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    Fuzz_MaybeWriteSeeds([](const std::string &dir) {
        KitPng paletted;
        paletted.width = paletted.height = 4;
        paletted.color_type = 3;
        paletted.samples.assign(16, 1);
        // Fifteen pixels use palette entry 1 (200, 100, 50) and this one uses entry 0 (1, 2, 3).
        // The single trns value gives entry 0 alpha 0; entry 1 has none and so counts as opaque.
        paletted.samples[5] = 0;
        paletted.palette = {1, 2, 3, 200, 100, 50};
        paletted.trns = {0};
        KitPng grey;
        grey.width = 5;
        grey.height = 2;
        grey.color_type = 0;
        grey.samples.assign(10, 77);
        KitPng deep;
        deep.width = deep.height = 2;
        deep.bit_depth = 16;
        deep.samples.assign(24, 9);
        KitPng interlaced;
        // One past the 8 by 8 tile of PNG interlacing, so the passes also meet partly filled
        // tiles.
        interlaced.width = 9;
        interlaced.height = 9;
        interlaced.color_type = 6;
        interlaced.interlaced = true;
        // Colour type 6 is RGBA, hence four samples a pixel: 9 * 9 * 4 = 324.
        interlaced.samples.assign(9 * 9 * 4, 128);
        Fuzz_WriteSeeds(dir, std::vector<std::string>{
                                 Kit_PngFromImage(Kit_TestImage(12, 7), false),
                                 Kit_PngFromImage(Kit_TestImage(7, 12, 3, true), true), Kit_PngBytes(paletted),
                                 Kit_PngBytes(grey), Kit_PngBytes(deep), Kit_PngBytes(interlaced)});
    });
    Fuzz_StartImages();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Fuzz_DecodeImage(PNG_Decode, data, size);
    return 0;
}
