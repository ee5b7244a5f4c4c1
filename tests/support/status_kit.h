// The sample game's status bar pictures (seven-segment numbers, faces, weapon, ammunition,
// armour and item icons, the bars) and the read-back of the bar's numbers from a frame.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/wad_writer.h"

// The status bar's wad pictures, in the colours of the sample's palette (a grey ramp at
// 0-15, colour ramps of 16 from 16, 255 clear). Each replaces the standard lump of its name.
std::vector<KitLump> Kit_StatusBarLumps(void);

// What the 24 x 24 number cell at (x, y) of a top-down RGBA frame shows: '0'-'9', '-',
// ' ' when no segment is lit, '?' for a pattern no character has. red tells the set.
struct ReadBarDigit {
    char c = ' ';
    bool red = false;
};
ReadBarDigit Kit_ReadBarDigit(const std::vector<uint8_t> &rgba, int width, int x, int y);

// The characters of `digits` cells from (x, y), 24 apart, as Sbar_NumberAt places them
// (leading blanks kept); red when any lit cell is of the red set.
std::string Kit_ReadBarNumber(const std::vector<uint8_t> &rgba, int width, int x, int y, int digits,
                              bool *red = nullptr);
