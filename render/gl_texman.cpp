// Texture manager and image readers.
// Not built yet: the unit's entry points have empty bodies until its code lands here.
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "render/gl_texman.h"
#include "render/render.h"

int image_width, image_height;

int GL_LoadTexture(const char *identifier, int width, int height, const byte *pixels, bool mipmap, bool alpha,
                   int bytes_per_pixel) {
    return 0;
}
byte *GL_LoadImageRGBA(const char *name, bool complain) { return nullptr; }
int GL_LoadTextureFile(const char *name, bool complain, bool mipmap) { return 0; }
