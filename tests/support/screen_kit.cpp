// The kit's code font and its reader.
#include "tests/support/screen_kit.h"

#include "tests/support/wad_writer.h"

// Builds a font whose glyphs carry their own character code as lit pixels, writes it with a black
// console background into a game tree, and decodes text from a frame drawn with it. Drawing and
// reading share one layout: row 0 of a cell marks a glyph, row 2 holds its bits. Kit_ReadText
// steps from cell to cell through Kit_ReadGlyph, which tests single pixels with Lit.
KitImage Kit_CodeFont(void) {
    KitImage font;
    font.width = font.height = 128;
    font.rgba.assign(128 * 128 * 4, 0);
    auto lit = [&](int x, int y) {
        uint8_t *p = &font.rgba[((size_t)y * 128 + x) * 4];
        p[0] = p[1] = p[2] = p[3] = 255;
    };
    for (int c = 0; c < 256; c++) {
        // 'A' is 65, so its cell starts at (8, 32), and bits 0 and 6 light two pixels of its third
        // row.
        const int x0 = (c & 15) * 8, y0 = (c >> 4) * 8;
        for (int b = 0; b < 8; b++) {
            lit(x0 + b, y0);
            if (c & (1 << b)) lit(x0 + b, y0 + 2);
        }
    }
    return font;
}

void Kit_WriteCodeFontFiles(const GameTree &tree) {
    tree.Write("kv1/gfx/wad/conchars.tga", Kit_TgaBytes(Kit_CodeFont(), 32, false));
    KitImage black;
    black.width = 64;
    black.height = 64;
    black.rgba.assign(64 * 64 * 4, 0);
    for (size_t i = 3; i < black.rgba.size(); i += 4) black.rgba[i] = 255;
    tree.Write("kv1/gfx/conback.tga", Kit_TgaBytes(black, 32, false));
    tree.Write("kv1/gfx/conback.lmp", Kit_PicLump(64, 64, std::vector<uint8_t>(64 * 64, 0)));
}

namespace {

bool Lit(const std::vector<uint8_t> &rgba, int width, int x, int y, int lit_above) {
    const size_t at = ((size_t)y * width + x) * 4;
    if (x < 0 || y < 0 || at + 3 >= rgba.size()) return false;
    return rgba[at] + rgba[at + 1] + rgba[at + 2] > lit_above;
}

}  // namespace

ReadGlyph Kit_ReadGlyph(const std::vector<uint8_t> &rgba, int width, int x, int y, int lit_above) {
    ReadGlyph g;
    // One dark pixel in the top row means no glyph, and the character stays 0.
    for (int b = 0; b < 8; b++)
        if (!Lit(rgba, width, x + b, y, lit_above)) return g;
    for (int b = 0; b < 8; b++)
        if (Lit(rgba, width, x + b, y + 2, lit_above)) g.c |= 1 << b;
    const size_t at = ((size_t)y * width + x) * 4;
    g.r = rgba[at];
    g.g = rgba[at + 1];
    g.b = rgba[at + 2];
    return g;
}

std::string Kit_ReadText(const std::vector<uint8_t> &rgba, int width, int x, int y, int lit_above) {
    std::string text;
    for (; x + 8 <= width; x += 8) {
        const int c = Kit_ReadGlyph(rgba, width, x, y, lit_above).c;
        text += c ? (char)c : ' ';
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}
