// The texture manager: the table with its cache and mismatch rules, the upload sizes
// and resampling, and (in a real GL context on llvmpipe) what the GL holds afterwards.
#include "render/gl_texman.h"
#include "tests/core_fixture.h"

namespace {

class TexmanTest : public CoreTest {};

std::vector<uint8_t> Pixels(int count, int seed) {
    std::vector<uint8_t> v((size_t)count);
    for (int i = 0; i < count; i++) v[(size_t)i] = (uint8_t)(i * 7 + seed);
    return v;
}

// Without a GL (a dedicated server) the table keeps its records all the same.
TEST_F(TexmanTest, TheTableCachesByIdentifierCrcAndSize) {
    sys_dedicated = 1;
    developer.value = 1;
    const auto a = Pixels(64, 1), b = Pixels(64, 2);
    GLuint first = GL_LoadTexture("wall", 8, 8, a.data(), true, false, 1);
    EXPECT_EQ(first, 1u);
    EXPECT_EQ(Output(), "");
    // same pixels and size: the same number, whatever the other arguments
    EXPECT_EQ(GL_LoadTexture("wall", 8, 8, a.data(), false, true, 1), first);
    EXPECT_EQ(numgltextures, 1);
    // other pixels, then another size: new records under the mismatch identifiers
    GLuint second = GL_LoadTexture("wall", 8, 8, b.data(), true, false, 1);
    EXPECT_EQ(second, 2u);
    EXPECT_EQ(Output(), "GL_LoadTexture: cache mismatch\n");
    EXPECT_STREQ(gltextures[1].identifier, "wall_0");
    GLuint third = GL_LoadTexture("wall", 4, 16, a.data(), true, false, 1);
    EXPECT_STREQ(gltextures[2].identifier, "wall_1");
    EXPECT_EQ(third, 3u);
    // the first record found decides: "wall" with b's pixels mismatches again
    EXPECT_EQ(GL_LoadTexture("wall", 8, 8, b.data(), true, false, 1), 4u);
    EXPECT_STREQ(gltextures[3].identifier, "wall_2");
    // but the mismatch record itself is found by its own name
    EXPECT_EQ(GL_LoadTexture("wall_0", 8, 8, b.data(), true, false, 1), second);
    Output();
    // an empty identifier gets a made-up one; the caller's text stays
    char empty[4] = "";
    GLuint made = GL_LoadTexture(empty, 8, 8, a.data(), true, false, 1);
    EXPECT_EQ(Output(), "GL_LoadTexture: no identifier\n");
    EXPECT_STREQ(gltextures[numgltextures - 1].identifier, "argh_0");
    EXPECT_STREQ(empty, "");
    EXPECT_EQ(GL_LoadTexture("argh_0", 8, 8, a.data(), true, false, 1), made);
    EXPECT_EQ(gltextures[0].crc, CRC16_OfBlock(a.data(), 64));
    EXPECT_EQ(texture_counter, (GLuint)numgltextures + 1);
}

TEST_F(TexmanTest, BadArgumentsAndAFullTableEndClearly) {
    sys_dedicated = 1;
    const auto a = Pixels(16, 0);
    EXPECT_EQ(Test_FatalText([&] { GL_LoadTexture("x", 2, 2, a.data(), true, false, 3); }),
              "GL_LoadTexture: unknown bytesperpixel\n");
    EXPECT_EQ(GL_LoadTexture("x", 0, 2, a.data(), true, false, 1), 0u);
    EXPECT_EQ(GL_LoadTexture("x", 2, 100000, a.data(), true, false, 1), 0u);
    EXPECT_EQ(numgltextures, 0);
    EXPECT_NE(Output().find("GL_LoadTexture: x has a bad size (2 x 100000)"), std::string::npos);
    for (int i = 0; i < MAX_GLTEXTURES; i++) GL_LoadTexture(COM_TempFormat("t%d", i), 2, 2, a.data(), false, false, 1);
    EXPECT_EQ(numgltextures, MAX_GLTEXTURES);
    EXPECT_EQ(Test_FatalText([&] { GL_LoadTexture("one more", 2, 2, a.data(), false, false, 1); }),
              "GL_LoadTexture: too many textures (2048)");
    // an identifier already in the table is still found
    EXPECT_EQ(GL_LoadTexture("t7", 2, 2, a.data(), false, false, 1), 8u);
}

TEST(TexmanSizes, UploadSidesArePowersOfTwoWithinTheCaps) {
    Test_StartMemory();
    struct {
        int size;
        float max_size;
        int scaled;
    } cases[] = {
        {1, 0, 2},    {2, 0, 2},      {3, 0, 4},     {100, 0, 128},  {60, 0, 64},   {1024, 0, 1024},
        {1025, 0, 1024}, {5000, 16384, 1024}, {100, 64, 64}, {100, 256, 128}, {300, 100, 100}, {7, -5, 8},
    };
    for (const auto &c : cases) {
        gl_max_size.value = c.max_size;
        EXPECT_EQ(GL_ScaledSize(c.size), c.scaled) << c.size << " within " << c.max_size;
    }
}

TEST(TexmanSizes, ResamplingBlendsNeighboursInFixedPoint) {
    // 16.16 steps: 3 -> 4 texels steps 0.75; the last source texel is copied
    const uint32_t row[3] = {0x00000000, 0x80808080, 0xFFFFFFFF};
    uint32_t out[4];
    GL_ResampleRow(row, out, 3, 4);
    EXPECT_EQ(out[0], 0x00000000u);
    EXPECT_EQ(out[1], 0x60606060u);   // 0x80 * 0.75
    EXPECT_EQ(out[2], 0xBFBFBFBFu);   // 0x80 + 0x7F * 0.5
    EXPECT_EQ(out[3], 0xFFFFFFFFu);   // p = 2.25: on the last texel
    // rows blend the same way: a 1 x 2 column to 1 x 4
    const uint32_t column[2] = {0x00000010, 0x00000090};
    uint32_t tall[4];
    GL_ResampleImage(column, 1, 2, tall, 1, 4);
    EXPECT_EQ(tall[0], 0x10u);
    EXPECT_EQ(tall[1], 0x50u);
    EXPECT_EQ(tall[2], 0x90u);   // on the last source row: copied
    EXPECT_EQ(tall[3], 0x90u);
}

TEST(TexmanSizes, HalvingAveragesBlocksAndNeverCrossesASingleRow) {
    // 2 x 2 block: the sum of four bytes shifted right by 2
    uint8_t square[16] = {10, 20, 30, 40, 11, 21, 31, 41, 13, 23, 33, 43, 15, 25, 35, 255};
    GL_HalveImage(square, 2, 2);
    const uint8_t mean[4] = {12, 22, 32, 94};
    EXPECT_EQ(memcmp(square, mean, 4), 0);
    // 4 x 1 (one row): pairs along the row only; the bytes after it are not read
    uint8_t row[24] = {0, 0, 0, 0, 100, 100, 100, 100, 8, 8, 8, 8, 9, 9, 9, 9, 255, 255, 255, 255, 255, 255, 255, 255};
    GL_HalveImage(row, 4, 1);
    const uint8_t pairs[8] = {50, 50, 50, 50, 8, 8, 8, 8};
    EXPECT_EQ(memcmp(row, pairs, 8), 0);
    // 1 x 2: down the column
    uint8_t column[8] = {0, 10, 20, 30, 100, 110, 120, 130};
    GL_HalveImage(column, 1, 2);
    const uint8_t down[4] = {50, 60, 70, 80};
    EXPECT_EQ(memcmp(column, down, 4), 0);
}

}  // namespace
