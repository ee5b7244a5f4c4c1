// The image readers and the image search on real files in a temporary game tree: the
// pixels of each kind, the search order, bad files with their texts, files in a pack,
// and the PNG and JPEG files this machine's packages install against the bare libraries.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "render/gl_texman.h"
#include "render/png_loader.h"
#include "tests/core_fixture.h"
#include "tests/support/image_writer.h"
#include "tests/support/pak_writer.h"
#include "tests/support/wad_writer.h"

namespace {

// Pixels from the image readers are released with free(), so the unique_ptr needs this deleter;
// its default, delete, would not match.
struct image_free_t {
    void operator()(byte *p) const { free(p); }
};
using image_ptr = std::unique_ptr<byte, image_free_t>;

// Tests write a file with Put, ask the search for it by name with Load and compare the copy that
// comes back. Load takes the size from the globals image_width and image_height, which the readers
// set beside the pixels they return.
class ImageTest : public CoreTest {
protected:
    void Put(const std::string &name, const std::string &bytes) { tree.Write("kv1/" + name, bytes); }

    // The image the search finds for the name, as a KitImage (empty when none).
    KitImage Load(const char *name, bool complain = false) {
        KitImage out;
        // A size no image can have, so a test can tell whether a failed load wrote to the globals.
        image_width = image_height = -1;
        image_ptr pixels(GL_LoadImageRGBA(name, complain));
        if (!pixels) return out;
        out.width = image_width;
        out.height = image_height;
        // The result is a copy, so it outlives the reader's buffer, which image_ptr frees on
        // return. Four bytes per pixel are taken whatever the file's own depth was.
        out.rgba.assign(pixels.get(), pixels.get() + (size_t)image_width * image_height * 4);
        return out;
    }
};

// The values are ints so that bytes above 0x7F can be written plainly, and push_back keeps zero
// bytes, at which a string built from a literal would end.
std::string Bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s.push_back((char)v);
    return s;
}

// Gives the PCX run coding both of its hard cases. The base value changes every five pixels, which
// leaves short repeats, and every third pixel adds 0xC5: the row starts 197, 0, 0, 197, 0, 37,
// 234. Values of 0xC0 and above look like run counts in a PCX file, so even a single one has to be
// stored as a run. The cast wraps sums past 255, as at i = 15, where 111 + 197 = 308 becomes 52.
std::vector<uint8_t> PcxIndices(int width, int height) {
    std::vector<uint8_t> v((size_t)width * height);
    for (int i = 0; i < width * height; i++) v[(size_t)i] = (uint8_t)((i / 5) * 37 + (i % 3 == 0 ? 0xC5 : 0));
    return v;
}

// Each index picks three neighbouring palette bytes, so index 2 reads bytes 6 to 8 and index 255
// reads 765 to 767, the last of the 768. Alpha is 255 for every index: none of them stands for a
// transparent pixel here.
KitImage PaletteImage(int width, int height, const std::vector<uint8_t> &indices, const std::array<uint8_t, 768> &pal) {
    KitImage image;
    image.width = width;
    image.height = height;
    for (uint8_t i : indices) image.rgba.insert(image.rgba.end(), {pal[i * 3], pal[i * 3 + 1], pal[i * 3 + 2], 255});
    return image;
}

TEST_F(ImageTest, EveryReaderGivesTheFilesPixels) {
    // Width and height differ and are mostly odd, so swapped axes or a wrong row length would
    // change the result.
    const KitImage solid = Kit_TestImage(13, 7, 3), clear = Kit_TestImage(9, 11, 40, true);
    const std::vector<uint8_t> indices = PcxIndices(21, 6);
    const std::string jpeg = Kit_JpegBytes(Kit_TestImage(24, 16, 9), 90);
    // JPEG loses detail, so the expected pixels are the library's own decoding of the same bytes,
    // not the picture that was encoded.
    KitImage jpeg_decoded;
    ASSERT_TRUE(Kit_DecodeJpegReference(jpeg, &jpeg_decoded));
    struct {
        const char *file;
        std::string bytes;
        KitImage expected;
    } cases[] = {
        {"a.tga", Kit_TgaBytes(solid, 24, false), solid},
        {"b.tga", Kit_TgaBytes(clear, 32, false), clear},
        {"c.tga", Kit_TgaBytes(solid, 24, true), solid},
        {"d.tga", Kit_TgaBytes(clear, 32, true), clear},
        {"e.png", Kit_PngFromImage(solid, false), solid},
        {"f.png", Kit_PngFromImage(clear, true), clear},
        {"g.pcx", Kit_PcxBytes(21, 6, indices, Kit_TestPalette()), PaletteImage(21, 6, indices, Kit_TestPalette())},
        {"h.jpg", jpeg, jpeg_decoded},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        Put(c.file, c.bytes);
        // Only the letter before the extension is asked for; each case has a letter of its own, so
        // the search can find just that case's file.
        std::string name(c.file, 1);
        KitImage got = Load(name.c_str());
        EXPECT_EQ(got.width, c.expected.width);
        EXPECT_EQ(got.height, c.expected.height);
        EXPECT_TRUE(got.rgba == c.expected.rgba);
    }
}

TEST_F(ImageTest, TgaRunsCrossRowEndsAndStopAtTheImageEnd) {
    // 3 x 2 at 24 bits, bottom row first: a run of 4 (crosses the row end), then a raw
    // packet of 3 pixels of which two fit, then bytes past the image
    std::string tga = Kit_TgaHeader(3, 2, 10, 0, 24);
    // The high bit of 0x83 marks a run and the low seven bits plus one give its length, 3 + 1 = 4.
    // Colours are stored blue, green, red, so 0, 0, 255 is red. The run fills the three pixels of
    // the bottom row and the first of the top row.
    tga += Bytes({0x83, 0, 0, 255});                           // red x 4
    // With the high bit clear, 0x02 announces 2 + 1 = 3 literal pixels. Four of the six places are
    // taken, so blue and green fill the image and white must be dropped.
    tga += Bytes({0x02, 255, 0, 0, 0, 255, 0, 255, 255, 255});  // blue, green, (white)
    // Another run, of 128 pixels, when no place is left; a reader that went on would write past
    // its buffer.
    tga += Bytes({0xFF, 1, 2, 3});
    Put("runs.tga", tga);
    KitImage got = Load("runs");
    ASSERT_EQ(got.width, 3);
    // The rows are swapped against the file, since the reader returns the top row first.
    const std::vector<uint8_t> expected = {
        255, 0, 0, 255, 0, 0, 255, 255, 0, 255, 0, 255,    // top row: red, blue, green
        255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255,    // bottom row: red x 3
    };
    EXPECT_TRUE(got.rgba == expected);
}

TEST_F(ImageTest, PcxInsideAPakTakesThePaletteFromItsOwnEnd) {
    const std::vector<uint8_t> indices = PcxIndices(8, 8);
    std::array<uint8_t, 768> palette = Kit_TestPalette();
    // Every byte differs from the plain test palette, so colours taken from anywhere but this
    // picture's own end do not match.
    for (auto &b : palette) b = (uint8_t)(b ^ 0x5A);
    // another entry after it: the pack's end is not the picture's end
    Kit_WritePak(tree.Path("kv1/pak0.pak"), {{"gfx/inpak.pcx", Kit_PcxBytes(8, 8, indices, palette)},
                                             {"gfx/after.lmp", std::string(4000, 'x')}});
    // The file system is started again once the pack is on disk. The picture exists only inside
    // the pack, so a successful load also shows that the pack was searched.
    Test_StartFiles(tree, {"-condebug"}, 32 << 20);
    KitImage got = Load("gfx/inpak");
    EXPECT_EQ(got.width, 8);
    EXPECT_TRUE(got.rgba == PaletteImage(8, 8, indices, palette).rgba);
}

TEST_F(ImageTest, PngKindsComeOutRgba) {
    KitPng paletted;   // 2 x 2, entries 0-3, entry 1 transparent and entry 2 half
    paletted.width = paletted.height = 2;
    paletted.color_type = 3;
    paletted.samples = {0, 1, 2, 3};
    paletted.palette = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};
    // Three alpha values for four palette entries: the PNG rules make an entry without one opaque,
    // hence the 255 expected for entry 3.
    paletted.trns = {255, 0, 128};
    KitPng grey;
    grey.width = 3;
    grey.height = 1;
    grey.color_type = 0;
    grey.samples = {0, 100, 255};
    // Copies the size from grey; colour type 4 then stores two samples per pixel, the grey level
    // and its alpha, so 7, 1 becomes 7, 7, 7, 1.
    KitPng grey_alpha = grey;
    grey_alpha.color_type = 4;
    grey_alpha.samples = {7, 1, 8, 2, 9, 3};
    const KitImage picture = Kit_TestImage(17, 9, 5);
    // Interlacing works in blocks of 8 x 8 pixels, and 17 x 9 leaves partial blocks at the right
    // and bottom edges.
    KitPng interlaced;
    interlaced.width = 17;
    interlaced.height = 9;
    interlaced.interlaced = true;
    // The file gets only the first three of each four bytes; the reader has to supply the alpha
    // itself to match picture.rgba.
    for (size_t i = 0; i < picture.rgba.size(); i += 4)
        interlaced.samples.insert(interlaced.samples.end(), picture.rgba.begin() + i, picture.rgba.begin() + i + 3);
    struct {
        KitPng png;
        std::vector<uint8_t> expected;
    } cases[] = {
        {paletted, {10, 20, 30, 255, 40, 50, 60, 0, 70, 80, 90, 128, 100, 110, 120, 255}},
        {grey, {0, 0, 0, 255, 100, 100, 100, 255, 255, 255, 255, 255}},
        {grey_alpha, {7, 7, 7, 1, 8, 8, 8, 2, 9, 9, 9, 3}},
        {interlaced, picture.rgba},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(n);
        std::string name = "kind" + std::to_string(n++);
        Put(name + ".png", Kit_PngBytes(c.png));
        KitImage got = Load(name.c_str());
        EXPECT_EQ(got.width, c.png.width);
        EXPECT_TRUE(got.rgba == c.expected);
    }
}

TEST_F(ImageTest, BadFilesFailWithTheirTextAndTheProgramGoesOn) {
    developer.value = 1;
    KitPng deep;   // 16 bits per sample
    deep.width = deep.height = 2;
    deep.bit_depth = 16;
    // Four pixels of three samples, two bytes each: 2 * 2 * 6 = 24 bytes.
    deep.samples.assign(2 * 2 * 6, 0x40);
    KitPng packed;   // 4-bit palette
    packed.width = packed.height = 2;
    packed.color_type = 3;
    packed.bit_depth = 4;
    // Two pixels share a byte and each row starts a new one: the rows are 0, 1 and 1, 0.
    packed.samples = {0x01, 0x10};
    packed.palette = {1, 2, 3, 4, 5, 6};
    const std::string png = Kit_PngFromImage(Kit_TestImage(8, 8), false);
    const std::string jpeg = Kit_JpegBytes(Kit_TestImage(16, 16), 80);
    const KitImage small = Kit_TestImage(4, 4);
    std::string pcx = Kit_PcxBytes(4, 4, PcxIndices(4, 4), Kit_TestPalette());
    std::string pcx_v3 = pcx, pcx_wide = pcx;
    pcx_v3[1] = 3;
    // The field is stored low byte first: 1 + 4 * 256 = 1025.
    pcx_wide[8] = 1;   // x max 1025
    pcx_wide[9] = 4;
    std::string pcx_short_data = Kit_PcxBytes(4, 4, PcxIndices(4, 4), Kit_TestPalette());
    // Takes the first six bytes of run data right after the 128-byte header. The palette at the
    // end stays whole, so only decoding the rows can reveal that data is lacking.
    pcx_short_data.erase(128, 6);
    std::string png_corrupt = png;
    png_corrupt[png.size() / 2] ^= 0x55;
    std::string jpeg_corrupt = jpeg;
    // Overwrites the second half but keeps the last two bytes, the end marker, so the file is
    // damaged inside rather than cut short.
    for (size_t i = jpeg.size() / 2; i < jpeg.size() - 2; i++) jpeg_corrupt[i] = (char)0xFF;
    // host_error marks the files whose reader leaves through host_abort_t, which are the
    // unsupported TGA kinds t1 to t3; the others return no pixels. The cut lengths matter: t4
    // keeps 40 bytes, 18 of header and 22 of the 48 that 4 x 4 pixels need, and p3 keeps 800,
    // fewer than a PCX header and palette take together (128 + 768 = 896).
    struct {
        const char *file;
        std::string bytes;
        const char *text;      // in the console output; empty: nothing printed
        bool host_error;
    } cases[] = {
        {"t1.tga", Kit_TgaHeader(4, 4, 1, 1, 8) + std::string(64, 0),
         "LoadTGA: t1.tga Only type 2 and 10 targa RGB images supported\n", true},
        {"t2.tga", Kit_TgaHeader(4, 4, 2, 0, 16) + std::string(64, 0),
         "LoadTGA: t2.tga Only 32 or 24 bit images supported (no colormaps)\n", true},
        {"t3.tga", Kit_TgaHeader(4, 4, 2, 1, 24) + std::string(64, 0),
         "LoadTGA: t3.tga Only 32 or 24 bit images supported (no colormaps)\n", true},
        {"t4.tga", Kit_TgaBytes(small, 24, false).substr(0, 40), "LoadTGA: t4.tga is truncated\n", false},
        {"t5.tga", Kit_TgaBytes(small, 32, true).substr(0, 25), "LoadTGA: t5.tga is truncated\n", false},
        {"t6.tga", Kit_TgaHeader(0, 4, 2, 0, 24), "LoadTGA: t6.tga has a bad size (0 x 4)\n", false},
        {"t7.tga", Kit_TgaHeader(60000, 60000, 10, 0, 24) + std::string(100, 0), "LoadTGA: t7.tga has a bad size", false},
        {"t8.tga", std::string(10, 2), "LoadTGA: t8.tga is truncated\n", false},
        {"p1.pcx", pcx_v3, "p1.pcx Bad pcx file\n", false},
        {"p2.pcx", pcx_wide, "p2.pcx Bad pcx file\n", false},
        {"p3.pcx", pcx.substr(0, 800), "p3.pcx Bad pcx file\n", false},
        {"p4.pcx", pcx_short_data, "p4.pcx Bad pcx file\n", false},
        {"n1.png", Kit_PngBytes(deep), "Bad png color depth: n1.png\n", false},
        {"n2.png", Kit_PngBytes(packed), "Bad png color depth: n2.png\n", false},
        {"n3.png", "GIF89a" + std::string(40, 0), "", false},
        {"n4.png", png.substr(0, 3), "", false},
        {"n5.png", png.substr(0, png.size() - 30), "PNG_LoadFile: n5.png", false},
        {"n6.png", png_corrupt, "PNG_LoadFile: n6.png", false},
        {"j1.jpg", Kit_JpegBytes(small, 80, true), "Invalid JPEG Format file j1.jpg\n", false},
        {"j2.jpg", jpeg.substr(0, jpeg.size() / 2), "LoadJPGRGBA: ", false},
        {"j3.jpg", jpeg_corrupt, "LoadJPGRGBA: ", false},
        {"j4.jpg", "not a jpeg at all", "LoadJPGRGBA: ", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        Put(c.file, c.bytes);
        std::string name(c.file, 2);
        // Discards text printed so far, so that the check below sees only what this load prints.
        Output();
        bool aborted = false;
        // Declared outside the try block, so after an abort it is still the empty image and the
        // width check holds for both ways of failing.
        KitImage got;
        try {
            got = Load(name.c_str());
        } catch (const host_abort_t &) {
            aborted = true;
        }
        std::string out = Output();
        EXPECT_EQ(aborted, c.host_error);
        EXPECT_EQ(got.width, 0);
        EXPECT_EQ(image_width, -1);   // the last image size stays
        if (c.text[0]) EXPECT_NE(out.find(c.text), std::string::npos) << out;
        else EXPECT_EQ(out, "");
    }
}

// The largest the process's address space has been, in kB.
long PeakAddressSpaceKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    // The number starts after the seven characters of "VmPeak:"; atol skips the blanks before it
    // and stops at the unit.
    while (std::getline(status, line))
        if (line.rfind("VmPeak:", 0) == 0) return std::atol(line.c_str() + 7);
    // Reached when the file or the line is missing; the caller asserts a positive value before
    // relying on the difference.
    return -1;
}

// A chunk that claims two gigabytes in a file of some fifty bytes is refused before
// any memory is asked for it; the peak of the address space would show the request.
TEST_F(ImageTest, AHugeChunkInATinyPngAsksForNoMemory) {
    std::string png = Kit_PngFromImage(Kit_TestImage(4, 4), false);
    // Offset 33 is the 8-byte signature plus the 25 bytes of the header chunk: length 4, type 4,
    // data 13, checksum 4. The length inserted is big-endian, 0x7ffffff0 or 2147483632 bytes,
    // followed by the type sPLT and just three bytes of data.
    png.insert(33, Bytes({0x7f, 0xff, 0xff, 0xf0}) + "sPLTpal");   // after the header chunk
    Put("huge.png", png);
    // Measured after the file is built and written, so the memory that took is not counted against
    // the loader.
    const long before = PeakAddressSpaceKb();
    ASSERT_GT(before, 0);
    EXPECT_EQ(Load("huge").width, 0);
    // The limit is 512 MB in kB: room for ordinary growth, yet far below the claimed two
    // gigabytes. The peak never falls, so a block requested and freed again would still count.
    EXPECT_LT(PeakAddressSpaceKb() - before, 512 * 1024);
}

// Files of one name in several places, each of its own width: the width tells which
// one the search took.
TEST_F(ImageTest, SearchOrderPicksTheThemeFolderThenTheBareName) {
    auto tga = [](int w) { return Kit_TgaBytes(Kit_TestImage(w, 2), 24, false); };
    auto jpg = [](int w) { return Kit_JpegBytes(Kit_TestImage(w, 2), 90); };
    auto png = [](int w) { return Kit_PngFromImage(Kit_TestImage(w, 2), false); };
    auto pcx = [](int w) { return Kit_PcxBytes(w, 2, std::vector<uint8_t>((size_t)w * 2, 7), Kit_TestPalette()); };
    // Taken together, the cases fix two orders: under textures/ it is tga, jpg, pcx, png, while
    // for the bare name it is tga, pcx, png, jpg. In s3, for instance, the jpg of width 3 wins
    // over a pcx of 4 and a png of 5.
    struct {
        const char *name;              // asked for
        std::vector<std::pair<std::string, std::string>> files;
        int width;                     // of the file expected; 0 none
    } cases[] = {
        {"s1", {{"textures/s1.jpg", jpg(3)}, {"s1.tga", tga(4)}}, 3},
        {"s2", {{"textures/s2.tga", tga(3)}, {"textures/s2.jpg", jpg(4)}}, 3},
        {"s3", {{"textures/s3.jpg", jpg(3)}, {"textures/s3.pcx", pcx(4)}, {"textures/s3.png", png(5)}}, 3},
        {"s4", {{"textures/s4.pcx", pcx(3)}, {"textures/s4.png", png(4)}}, 3},
        {"s5", {{"s5.png", png(3)}, {"s5.jpg", jpg(4)}}, 3},
        {"s6", {{"s6.tga", tga(3)}, {"s6.pcx", pcx(4)}, {"s6.png", png(5)}}, 3},
        {"s7", {{"s7.pcx", pcx(3)}, {"s7.png", png(4)}}, 3},
        {"s8.mdl_0", {{"s8.tga", tga(6)}}, 6},                            // the name up to its first '.'
        {"*s9", {{"#s9.tga", tga(7)}, {"*s9.tga", tga(8)}}, 7},           // '*' is looked up as '#'
        {"s10", {{"textures/s10.tga", "not a tga"}, {"s10.tga", tga(4)}}, 0},   // the first file decides
        {"s11", {{"S11.TGA", tga(5)}}, 5},                                // any case
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Files of earlier cases stay in the tree, which is why every case needs a base name of
        // its own.
        for (const auto &f : c.files) Put(f.first, f.second);
        // Stays empty if the load aborts, so a bad first file counts as width 0 whether its reader
        // aborts or returns nothing.
        KitImage got;
        try {
            got = Load(c.name);
        } catch (const host_abort_t &) {
        }
        EXPECT_EQ(got.width, c.width);
    }
}

TEST_F(ImageTest, AMissingImageIsNamedOnlyWhenAskedTo) {
    EXPECT_EQ(Load("gfx/none").width, 0);
    EXPECT_EQ(Output(), "");
    EXPECT_EQ(Load("gfx/none.lmp", true).width, 0);
    EXPECT_EQ(Output(), "Couldn't load gfx/none.tga or .pcx\n");
    // With this set, the name is printed although Load passes complain as false, and it appears in
    // the form looked up, with '#' for '*'.
    debug_textures.value = 1;
    EXPECT_EQ(Load("*none").width, 0);
    EXPECT_EQ(Output(), "Couldn't load #none.tga or .pcx\n");
    // a name too long for a path is not found rather than cut
    std::string longer(200, 'a');
    EXPECT_EQ(Load(longer.c_str()).width, 0);
}

TEST_F(ImageTest, TheDumpPrintsTheAlphaOfTheImagesOwnTexelsOnly) {
    sys_dedicated = 1;   // the dump loads on any server; no GL here
    const KitImage image = Kit_TestImage(8, 5, 0, true);
    Put("gfx/dump.tga", Kit_TgaBytes(image, 32, false));
    EXPECT_NE(GL_LoadTextureFileDump("gfx/dump", false, false), 0u);
    std::string expected = "gfx/dump\n";
    // The 40 texels print in groups of 32: a brace opens at 0 and at 32, but only texel 31 closes
    // one. The last eight end with a bare newline, and any number after them would mean the dump
    // read beyond 8 x 5.
    for (int i = 0; i < 40; i++) {
        if (i % 32 == 0) expected += "{";
        expected += COM_TempFormat(i % 32 == 31 ? "%3i},\n" : "%3i,", image.rgba[(size_t)i * 4 + 3]);
    }
    expected += "\n";
    EXPECT_EQ(Output(), expected);
    EXPECT_EQ(gltextures[0].width, 8);
    // The flag is global and would otherwise carry over into tests that run later in the same
    // process.
    sys_dedicated = 0;
}

// The PNG and JPEG files that packages installed here, which none of us wrote: the
// readers give what the bare libraries decode, pixel for pixel.
TEST(ImageFiles, InstalledPngAndJpegFilesMatchTheBareLibraries) {
    // There is no fixture here, and none of its files are needed: the decoders are called directly
    // on bytes already read.
    Test_StartMemory();
    std::vector<std::filesystem::path> pngs, jpegs;
    // With an error code the directory walk reports trouble instead of throwing. If /usr/share
    // cannot be opened the loop body never runs, and the test is skipped below.
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(
             "/usr/share", std::filesystem::directory_options::skip_permission_denied, error);
         it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        if (error) break;
        if (!it->is_regular_file(error)) continue;
        std::string ext = it->path().extension().string();
        // The cast matters because tolower is undefined for negative values, which a plain char
        // can hold in names outside ASCII.
        for (char &ch : ext) ch = (char)tolower((unsigned char)ch);
        // The limits bound the decoding time; which files fall within them depends on the order
        // the directories are listed in.
        if (ext == ".png" && pngs.size() < 150) pngs.push_back(it->path());
        if ((ext == ".jpg" || ext == ".jpeg") && jpegs.size() < 50) jpegs.push_back(it->path());
    }
    if (pngs.empty() && jpegs.empty()) GTEST_SKIP() << "no PNG or JPEG files under /usr/share";
    int compared = 0;
    for (const auto &path : pngs) {
        SCOPED_TRACE(path.string());
        std::ifstream in(path, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Anything shorter than signature and header chunk, 33 bytes, is passed over, which also
        // keeps the read of byte 24 below in range. Files above the loader's own size limit are
        // left out too.
        if (bytes.size() < 33 || bytes.size() > (size_t)IMAGE_MAX_FILE) continue;
        KitImage reference;
        bool decoded = Kit_DecodePngReference(bytes, &reference);
        image_ptr ours(PNG_Decode((const byte *)bytes.data(), (int)bytes.size(), path.c_str()));
        // only files of 8 bits per sample are taken (the header's depth)
        if ((uint8_t)bytes[24] != 8) {
            EXPECT_EQ(ours, nullptr);
            continue;
        }
        // Both must agree on failure as well as success. A mismatch ends the test here, so the
        // comparison below never gets a null pointer.
        ASSERT_EQ(decoded, ours != nullptr);
        if (!decoded) continue;
        // The sizes are settled before memcmp, which reads as many bytes from our buffer as the
        // reference holds.
        ASSERT_EQ(image_width, reference.width);
        ASSERT_EQ(image_height, reference.height);
        EXPECT_EQ(memcmp(ours.get(), reference.rgba.data(), reference.rgba.size()), 0);
        compared++;
    }
    for (const auto &path : jpegs) {
        SCOPED_TRACE(path.string());
        std::ifstream in(path, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        KitImage reference;
        int components = 0;
        bool decoded = Kit_DecodeJpegReference(bytes, &reference, &components);
        image_ptr ours(Image_DecodeJPG((const byte *)bytes.data(), (int)bytes.size(), path.c_str()));
        // Only three-component files are decoded; greyscale, with one, and CMYK, with four, must
        // give no pixels.
        if (components != 3) {
            EXPECT_EQ(ours, nullptr);
            continue;
        }
        ASSERT_EQ(decoded, ours != nullptr);
        if (!decoded) continue;
        ASSERT_EQ(image_width, reference.width);
        EXPECT_EQ(memcmp(ours.get(), reference.rgba.data(), reference.rgba.size()), 0);
        compared++;
    }
    // Without this the test could pass with every file skipped or refused.
    EXPECT_GT(compared, 0);
}

}  // namespace
