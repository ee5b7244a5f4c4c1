// The screen's test files and read-back: a font whose glyph for a character encodes
// that character, a black console background, and text decoded from the frame.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/gametree.h"
#include "tests/support/image_writer.h"

// 128 x 128 RGBA, glyph c in column c & 15, row c >> 4: its top row is fully lit (the
// glyph is there), its third row holds the bits of c (pixel b lit for bit b), the rest
// is clear. Lit pixels are white and opaque, clear ones transparent. Glyph 32 (space)
// is drawn by nothing, so any cell of this font decodes.
KitImage Kit_CodeFont(void);

// Writes the code font as "gfx/wad/conchars.tga" and a black "gfx/conback.tga" with its
// "gfx/conback.lmp", so the console and all text on screen can be read back.
void Kit_WriteCodeFontFiles(const GameTree &tree);

// What a glyph cell at (x, y) of a top-down RGBA frame of the given width shows: the
// character (0 when no glyph is drawn there) and the colour of its lit pixels. A pixel
// is lit when its red, green and blue add up to more than lit_above: raise it to read
// white glyphs over a coloured fill.
struct ReadGlyph {
    int c = 0;
    uint8_t r = 0, g = 0, b = 0;
};
ReadGlyph Kit_ReadGlyph(const std::vector<uint8_t> &rgba, int width, int x, int y, int lit_above = 96);

// The characters of the 8-pixel cells of a row of glyphs from x to the frame's edge,
// spaces where nothing is drawn, trailing spaces removed.
std::string Kit_ReadText(const std::vector<uint8_t> &rgba, int width, int x, int y, int lit_above = 96);
