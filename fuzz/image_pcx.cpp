// Fuzz target: the PCX reader on any bytes, seeded with run-length files of the kit.
#include "fuzz/fuzz_images.h"
#include "tests/support/wad_writer.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    Fuzz_MaybeWriteSeeds([](const std::string &dir) {
        std::vector<uint8_t> runs(64 * 4, 200), mixed(9 * 9);
        for (size_t i = 0; i < mixed.size(); i++) mixed[i] = (uint8_t)(i * 29);
        Fuzz_WriteSeeds(dir, std::vector<std::string>{Kit_PcxBytes(64, 4, runs, Kit_TestPalette()),
                                                      Kit_PcxBytes(9, 9, mixed, Kit_TestPalette())});
    });
    Fuzz_StartImages();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Fuzz_DecodeImage(Image_DecodePCX, data, size);
    return 0;
}
