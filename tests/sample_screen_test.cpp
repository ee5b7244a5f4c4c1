// The sample game's console font built from its glyph art: every printable character
// has a glyph of its own, the upper half is the gold copy, and art that is not bands of
// 8 x 8 cells is refused with the line it stops at.
#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>

#include "tests/support/sample_screen.h"

namespace {

// The glyph's 64 pixels, row by row.
std::string GlyphPixels(const std::vector<uint8_t> &sheet, int c) {
    std::string out;
    for (int row = 0; row < 8; row++)
        for (int col = 0; col < 8; col++)
            out += (char)sheet[(size_t)((c >> 4) * 8 + row) * KIT_FONT_SIDE + (c & 15) * 8 + col];
    return out;
}

bool Blank(const std::string &pixels) { return pixels.find_first_not_of('\0') == std::string::npos; }

}  // namespace

TEST(SampleScreen, TheFontDrawsEveryCharacterApartAndTheUpperHalfInGold) {
    const std::vector<uint8_t> sheet = Kit_SampleFontSheet(Kit_SampleFontArt());
    ASSERT_EQ(sheet.size(), (size_t)KIT_FONT_SIDE * KIT_FONT_SIDE);
    EXPECT_TRUE(Blank(GlyphPixels(sheet, ' ')));
    std::set<std::string> shapes;
    for (int c = 33; c < 127; c++) {
        const std::string glyph = GlyphPixels(sheet, c);
        EXPECT_FALSE(Blank(glyph)) << "no glyph for " << (char)c;
        EXPECT_EQ(glyph.find_first_not_of(std::string("\0", 1) + (char)KIT_FONT_WHITE), std::string::npos) << (char)c;
        EXPECT_TRUE(shapes.insert(glyph).second) << (char)c << " looks like another character";
        // the highlighted copy: the same shape, gold
        std::string gold = glyph;
        for (char &p : gold)
            if (p) p = (char)KIT_FONT_GOLD;
        EXPECT_EQ(GlyphPixels(sheet, c + 128), gold) << (char)c;
    }
    // what the console, menus and status bar draw by number: the cursors' lit phases, the
    // menu cursor's two phases, the score brackets, the slider and the insert cursor
    for (int c : {11, 12, 13, 16, 17, 128, 129, 130, 131, 141}) EXPECT_FALSE(Blank(GlyphPixels(sheet, c))) << c;
    EXPECT_NE(GlyphPixels(sheet, 12), GlyphPixels(sheet, 13));
    EXPECT_NE(GlyphPixels(sheet, 141), GlyphPixels(sheet, 11 + 128));
    EXPECT_EQ(GlyphPixels(sheet, 141).find((char)KIT_FONT_GOLD), std::string::npos);   // drawn, not copied
}

TEST(SampleScreen, ArtThatIsNotBandsOfCellsIsRefusedWithItsLine) {
    const std::string row = "........ ########\n";
    std::string band;
    for (int i = 0; i < 8; i++) band += row;
    const std::vector<uint8_t> two = Kit_SampleFontSheet("# two glyphs\n: 65\n" + band);
    EXPECT_TRUE(Blank(GlyphPixels(two, 65)));
    EXPECT_EQ(GlyphPixels(two, 66), std::string(64, (char)KIT_FONT_WHITE));

    struct Case {
        std::string art, why;
    } cases[] = {
        {"65\n" + band, "line 1"},                                               // no ':'
        {": 65\n" + row + row, "line 3: the band ends early"},                   // ends early
        {": 65\n" + row + "........\n" + band, "line 3"},                        // rows of unequal width
        {": 65\n.........\n" + band, "line 2"},                                  // nine pixels wide
        {": 65\n....x...\n" + band, "line 2"},                                   // a pixel that is not '#' or '.'
        {": 255\n" + band, "line 2"},                                            // past glyph 255
    };
    for (const Case &k : cases) {
        try {
            Kit_SampleFontSheet(k.art);
            ADD_FAILURE() << "accepted:\n" << k.art;
        } catch (const std::runtime_error &e) {
            EXPECT_NE(std::string(e.what()).find(k.why), std::string::npos) << e.what() << "\n" << k.art;
        }
    }
}
