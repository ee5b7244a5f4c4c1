// Image decoding throughput of each reader on a 1024 x 1024 picture, beside the bare
// library decoding the same file in the same run ("x_library"; TGA and PCX have no
// library and stand beside a copy of the pixels, "x_copy"), and GL_LoadTexture of a
// 256 x 256 8-bit texture with its mip levels beside one glTexImage2D of its RGBA pixels.
#include <benchmark/benchmark.h>

#include <GL/gl.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/sys.h"
#include "render/gl_texman.h"
#include "render/png_loader.h"
#include "render/render.h"
#include "tests/support/gametree.h"
#include "tests/support/gl_context.h"
#include "tests/support/image_writer.h"
#include "tests/support/inproc.h"
#include "tests/support/wad_writer.h"

namespace {

constexpr int SIDE = 1024;
constexpr int BATCH = 4;   // decodes per timed stretch

using clock_type = std::chrono::steady_clock;
double Seconds(clock_type::time_point a, clock_type::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

// A picture with smooth areas and detail, as textures are.
KitImage Picture(void) {
    KitImage image;
    image.width = image.height = SIDE;
    image.rgba.resize((size_t)SIDE * SIDE * 4);
    for (int y = 0; y < SIDE; y++)
        for (int x = 0; x < SIDE; x++) {
            uint8_t *p = &image.rgba[((size_t)y * SIDE + x) * 4];
            p[0] = (uint8_t)(x / 4);
            p[1] = (uint8_t)(y / 4);
            p[2] = (uint8_t)(((x / 16) ^ (y / 16)) * 8);
            p[3] = 255;
        }
    return image;
}

struct files_t {
    std::string tga, tga_rle, pcx, png, jpeg;
};

const files_t &Files(void) {
    static files_t *files;
    if (!files) {
        Test_StartMemory();
        files = new files_t;
        KitImage image = Picture();
        files->tga = Kit_TgaBytes(image, 32, false);
        files->tga_rle = Kit_TgaBytes(image, 24, true);
        std::vector<uint8_t> indices((size_t)SIDE * SIDE);
        for (size_t i = 0; i < indices.size(); i++) indices[i] = image.rgba[i * 4] ^ (image.rgba[i * 4 + 2] & 0xC0);
        files->pcx = Kit_PcxBytes(SIDE, SIDE, indices, Kit_TestPalette());
        files->png = Kit_PngFromImage(image, false);
        files->jpeg = Kit_JpegBytes(image, 90);
    }
    return *files;
}

void Report(benchmark::State &state, double engine, double reference, const char *ratio) {
    double pixels = (double)state.iterations() * BATCH * SIDE * SIDE;
    state.counters["engine_mps"] = benchmark::Counter(pixels / engine / 1e6);
    state.counters["reference_mps"] = benchmark::Counter(pixels / reference / 1e6);
    state.counters[ratio] = benchmark::Counter(engine / reference);
}

template <typename Reference>
void TimeReader(benchmark::State &state, byte *(*decode)(const byte *, int, const char *), const std::string &file,
                Reference reference, const char *ratio) {
    double engine = 0, library = 0;
    for (auto _ : state) {
        auto t0 = clock_type::now();
        for (int k = 0; k < BATCH; k++) {
            byte *pixels = decode((const byte *)file.data(), (int)file.size(), "bench");
            if (!pixels) state.SkipWithError("the reader refused the file");
            benchmark::DoNotOptimize(pixels);
            free(pixels);
        }
        auto t1 = clock_type::now();
        for (int k = 0; k < BATCH; k++)
            if (!reference()) state.SkipWithError("the reference refused the file");
        library += Seconds(t1, clock_type::now());
        engine += Seconds(t0, t1);
    }
    Report(state, engine, library, ratio);
}

// The pixels copied out of the file into a fresh block: the least any reader must do.
bool CopyReference(const std::string &file) {
    std::vector<uint8_t> out((size_t)SIDE * SIDE * 4);
    memcpy(out.data(), file.data(), std::min(file.size(), out.size()));
    benchmark::DoNotOptimize(out.data());
    return true;
}

void BM_DecodeTga(benchmark::State &state) {
    const files_t &f = Files();
    TimeReader(state, Image_DecodeTGA, f.tga, [&] { return CopyReference(f.tga); }, "x_copy");
}
BENCHMARK(BM_DecodeTga);

void BM_DecodeTgaRle(benchmark::State &state) {
    const files_t &f = Files();
    TimeReader(state, Image_DecodeTGA, f.tga_rle, [&] { return CopyReference(f.tga_rle); }, "x_copy");
}
BENCHMARK(BM_DecodeTgaRle);

void BM_DecodePcx(benchmark::State &state) {
    const files_t &f = Files();
    TimeReader(state, Image_DecodePCX, f.pcx, [&] { return CopyReference(f.pcx); }, "x_copy");
}
BENCHMARK(BM_DecodePcx);

void BM_DecodePng(benchmark::State &state) {
    const files_t &f = Files();
    TimeReader(state, PNG_Decode, f.png, [&] {
        KitImage out;
        return Kit_DecodePngReference(f.png, &out);
    }, "x_library");
}
BENCHMARK(BM_DecodePng);

void BM_DecodeJpeg(benchmark::State &state) {
    const files_t &f = Files();
    TimeReader(state, Image_DecodeJPG, f.jpeg, [&] {
        KitImage out;
        return Kit_DecodeJpegReference(f.jpeg, &out);
    }, "x_library");
}
BENCHMARK(BM_DecodeJpeg);

// GL_LoadTexture's whole path (palette conversion, mip levels, uploads) against the GL's
// own upload of the converted pixels at one level.
void BM_LoadTexture8Bit(benchmark::State &state) {
    static GameTree *tree;
    if (!tree) {
        tree = new GameTree;
        sys_dedicated = 0;
        Test_StartVideo(*tree, 64, 64);
    }
    constexpr int TEX = 256;
    std::vector<uint8_t> indices((size_t)TEX * TEX);
    for (size_t i = 0; i < indices.size(); i++) indices[i] = (uint8_t)((i * 7) ^ (i >> 8));
    std::vector<uint32_t> rgba(indices.size());
    for (size_t i = 0; i < indices.size(); i++) rgba[i] = palette_rgba[indices[i]];
    double engine = 0, reference = 0;
    int n = 0;
    for (auto _ : state) {
        // fresh identifiers each time, so every call uploads; the table starts over
        if (numgltextures > MAX_GLTEXTURES - 8) numgltextures = 0;
        indices[0] = (uint8_t)n;
        auto t0 = clock_type::now();
        GLuint texture = GL_LoadTexture(std::to_string(n++).c_str(), TEX, TEX, indices.data(), true, false, 1);
        glFinish();
        auto t1 = clock_type::now();
        // a fresh texture object too, as every new texture is
        GLuint plain = texture_counter + 1000;
        glBindTexture(GL_TEXTURE_2D, plain);
        glTexImage2D(GL_TEXTURE_2D, 0, 3, TEX, TEX, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        glFinish();
        reference += Seconds(t1, clock_type::now());
        engine += Seconds(t0, t1);
        glDeleteTextures(1, &texture);
        glDeleteTextures(1, &plain);
    }
    state.counters["engine_us"] = benchmark::Counter(engine * 1e6 / (double)state.iterations());
    state.counters["teximage_us"] = benchmark::Counter(reference * 1e6 / (double)state.iterations());
    state.counters["x_teximage"] = benchmark::Counter(engine / reference);
}
BENCHMARK(BM_LoadTexture8Bit);

}  // namespace

BENCHMARK_MAIN();
