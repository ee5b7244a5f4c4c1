// Texture manager and image readers: every GL texture of the program is made here,
// cached by identifier and pixel CRC; images come through one search order.
#pragma once

#include <GL/gl.h>

#include "core/common.h"

constexpr int MAX_GLTEXTURES = 2048;
constexpr int MAX_TEXTURE_ID = 64;          // identifier bytes, the zero included
constexpr int MAX_UPLOAD_SIDE = 1024;       // uploads are capped here whatever the GL allows
constexpr int MAX_IMAGE_PATH = 128;         // image names and their paths, the zero included
// Images larger than this on either side are refused by every reader, and so are
// textures handed to GL_LoadTexture; sizes are checked before they are multiplied.
constexpr int IMAGE_MAX_SIDE = 8192;
constexpr int IMAGE_MAX_FILE = 64 << 20;    // bytes of one image file

struct gltexture_t {
    int32_t width, height;      // as the caller gave them
    GLuint texnum;
    int32_t bytes_per_pixel;
    char identifier[MAX_TEXTURE_ID];
    int32_t mipmap;
    uint16_t crc;
};

extern gltexture_t gltextures[MAX_GLTEXTURES];
extern int numgltextures;
// The next GL texture number; the sky layers, player skins and lightmap blocks take
// theirs from it too.
extern GLuint texture_counter;
extern int gl_filter_min, gl_filter_max;

// Returns the GL texture number. bytes_per_pixel is 1 (palette indices) or 4 (RGBA).
GLuint GL_LoadTexture(const char *identifier, int width, int height, const byte *pixels, bool mipmap, bool alpha,
                      int bytes_per_pixel);
// Newly allocated RGBA pixels (free() them) of the first image found for the name,
// or null; sets image_width and image_height (render/render.h).
byte *GL_LoadImageRGBA(const char *name, bool complain);
// Reads and uploads an image; 0 when there is none (always on a dedicated server).
GLuint GL_LoadTextureFile(const char *name, bool complain, bool mipmap);
// As GL_LoadTextureFile on any server, printing the alpha bytes of the first texels.
GLuint GL_LoadTextureFileDump(const char *name, bool complain, bool mipmap);

// Whether any of the width x height RGBA texels has an alpha other than 255.
bool GL_HasAlpha(const byte *rgba, int width, int height);

// Upload steps (the texture is bound).
void GL_UploadPaletted(const byte *pixels, int width, int height, bool mipmap, bool alpha);
void GL_UploadMipmapped(const uint32_t *pixels, int width, int height, bool alpha);
void GL_UploadSingleLevel(const uint32_t *pixels, int width, int height, bool alpha);
void GL_ResampleImage(const uint32_t *in, int in_width, int in_height, uint32_t *out, int out_width,
                      int out_height);
void GL_ResampleRow(const uint32_t *in, uint32_t *out, int in_width, int out_width);
void GL_HalveImage(byte *pixels, int width, int height);
// The power-of-two upload size of one side, within gl_max_size and 1024.
int GL_ScaledSize(int size);

void GL_Texturemode_f(void);
void GL_ResetTextures_f(void);

// Image readers. Each takes an open file positioned at the image, its length (a file
// inside a pack reaches past it) and its name for messages, and closes the file. The
// result is width x height RGBA pixels from the top row down (free() them), and
// image_width and image_height are set; null on failure.
byte *LoadTGA(FILE *file, int length, const char *name);
byte *LoadPCXRGBA(FILE *file, int length, const char *name);
byte *LoadJPGRGBA(FILE *file, int length, const char *name);
// The same from bytes in memory.
byte *Image_DecodeTGA(const byte *data, int length, const char *name);
byte *Image_DecodePCX(const byte *data, int length, const char *name);
byte *Image_DecodeJPG(const byte *data, int length, const char *name);
// Reads length bytes of the file, closes it and decodes them; when the bytes cannot be
// had, prints failure (a format taking the name) and returns null.
using image_decoder_t = byte *(*)(const byte *data, int length, const char *name);
byte *Image_DecodeStream(FILE *file, int length, const char *name, image_decoder_t decode, const char *failure);
