// Image files of our own for tests, fuzz seeds and benchmarks: TGA (raw and run-length),
// PCX, PNG through libpng and JPEG through libjpeg, and reference decoders that use the
// bare libraries, to compare the engine's readers with.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// RGBA pixels from the top row down.
struct KitImage {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;
};

// A test picture: pixel (x, y) = (x * 17 + seed, y * 29 + seed, (x ^ y) * 7, alpha)
// where alpha is 255, or (x + y) * 13 & 0xff when with_alpha.
KitImage Kit_TestImage(int width, int height, int seed = 0, bool with_alpha = false);

// TGA type 2 (raw) or 10 (run-length) at 24 or 32 bits, rows bottom-up as the format
// stores them. The run-length coder packs runs of equal pixels across row ends.
std::string Kit_TgaBytes(const KitImage &image, int bits, bool rle);
// A TGA header alone with the given fields (type, colour map type, pixel size).
std::string Kit_TgaHeader(int width, int height, int type, int colormap_type, int bits);

// PCX version 5, 8 bits, run-length coded, the palette in the last 768 bytes.
std::string Kit_PcxBytes(int width, int height, const std::vector<uint8_t> &indices,
                         const std::array<uint8_t, 768> &palette);

// PNG through libpng: color_type is a PNG colour type (0 grey, 2 RGB, 3 palette,
// 4 grey-alpha, 6 RGBA); samples holds the rows as the type and depth store them.
struct KitPng {
    int width = 0, height = 0;
    int color_type = 2;
    int bit_depth = 8;
    bool interlaced = false;
    std::vector<uint8_t> samples;
    std::vector<uint8_t> palette;   // RGB triples for type 3
    std::vector<uint8_t> trns;      // palette alphas for type 3
};
std::string Kit_PngBytes(const KitPng &png);
std::string Kit_PngFromImage(const KitImage &image, bool with_alpha);

// JPEG through libjpeg: three components from the image's RGB, or one (grey) from red.
std::string Kit_JpegBytes(const KitImage &image, int quality, bool grey = false);

// Reference decoders over the bare libraries, into RGBA (alpha 255 where the file has
// none); false when the library refuses the file. The PNG one takes 8-bit files only.
bool Kit_DecodePngReference(const std::string &bytes, KitImage *out);
// components, when given, gets the file's component count.
bool Kit_DecodeJpegReference(const std::string &bytes, KitImage *out, int *components = nullptr);
