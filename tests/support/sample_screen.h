// What the sample game's screen draws, of our own design: the console font read from
// its glyph art, the wad's icons and tile, the console background, pause and loading
// pictures, the crosshairs with their script, the shiny and caustic textures.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/wad_writer.h"

constexpr int KIT_FONT_SIDE = 128;   // the sheet: 16 x 16 glyphs of 8 x 8
constexpr uint8_t KIT_FONT_WHITE = 15, KIT_FONT_GOLD = 108;   // the sample palette's entries

// tools/sample/conchars.txt, the font's glyph art.
std::string Kit_SampleFontArt(void);

// The sheet as 128 x 128 palette indices (0 clear), glyph c in column c & 15, row c >> 4:
// the art's glyphs in white, and the glyphs 128-255 it leaves out the glyphs 0-127 in gold.
// Throws std::runtime_error on art that is not bands of 8 x 8 cells.
std::vector<uint8_t> Kit_SampleFontSheet(const std::string &art);

// The lumps of gfx.wad the sample draws its own way ("conchars", "disc", "backtile",
// "ram", "net", "turtle"), and the kit's standard wad with them and the status bar's
// pictures (status_kit.h) in place.
std::vector<KitLump> Kit_SampleScreenLumps(const std::vector<uint8_t> &font);
std::string Kit_SampleGfxWadBytes(const std::vector<uint8_t> &font);

// Loose files under the game directory: the console background and pause picture, the
// map-shot loading pictures, "scripts/crosshair.txt" with its images, "textures/shiny"
// and the 32 caustic frames.
std::vector<KitPicFile> Kit_SampleScreenFiles(const std::vector<uint8_t> &font);
