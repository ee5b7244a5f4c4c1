// Fuzz target: the JPEG reader on any bytes, seeded with colour and grey files written
// through libjpeg.
#include "fuzz/fuzz_images.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    Fuzz_MaybeWriteSeeds([](const std::string &dir) {
        Fuzz_WriteSeeds(dir, std::vector<std::string>{Kit_JpegBytes(Kit_TestImage(16, 16), 75),
                                                      Kit_JpegBytes(Kit_TestImage(33, 9, 4), 95),
                                                      Kit_JpegBytes(Kit_TestImage(8, 8), 50, true)});
    });
    Fuzz_StartImages();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Fuzz_DecodeImage(Image_DecodeJPG, data, size);
    return 0;
}
