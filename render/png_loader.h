// PNG reader: one PNG file read whole into memory and decoded through libpng into
// 8-bit RGBA pixels; every library error ends the decode with no image.
#pragma once

#include "core/common.h"

// Decodes the open file of length bytes (closed at the end); width x height RGBA
// pixels from the top row (free() them) and the last image size set, or null.
byte *PNG_LoadFile(FILE *file, int length, const char *name);
// The same from bytes in memory.
byte *PNG_Decode(const byte *data, int length, const char *name);
