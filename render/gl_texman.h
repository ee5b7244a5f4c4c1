// Texture manager and image readers: every GL texture of the program is made here,
// cached by identifier and pixel CRC; images come through one search order.
#pragma once

#include "core/common.h"

// Returns the GL texture number. bytes_per_pixel is 1 (palette indices) or 4 (RGBA).
int GL_LoadTexture(const char *identifier, int width, int height, const byte *pixels, bool mipmap, bool alpha,
                   int bytes_per_pixel);
// Newly allocated RGBA pixels (free() them) of the first image found for the name,
// or null; sets image_width and image_height (render/render.h).
byte *GL_LoadImageRGBA(const char *name, bool complain);
// Reads and uploads an image; 0 when there is none (always on a dedicated server).
int GL_LoadTextureFile(const char *name, bool complain, bool mipmap);
