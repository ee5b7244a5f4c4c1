// Sky: the cloud layers cut from a map's sky texture.
// Not built yet: the sky box and the sky drawing have empty bodies until their code lands here.
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "render/gl_sky.h"

#include <GL/gl.h>

#include <cstring>

#include "render/gl_texman.h"
#include "render/render.h"

GLuint sky_solid_texture, sky_alpha_texture;

namespace {

constexpr int SKY_LAYER = 128;   // each layer is 128 x 128, cut from a 256 x 128 image
uint32_t sky_layer[SKY_LAYER * SKY_LAYER];

void Sky_UploadLayer(GLuint *texture, int components) {
    if (!*texture) *texture = texture_counter++;
    glBindTexture(GL_TEXTURE_2D, *texture);
    glTexImage2D(GL_TEXTURE_2D, 0, components, SKY_LAYER, SKY_LAYER, 0, GL_RGBA, GL_UNSIGNED_BYTE, sky_layer);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
}

}  // namespace

// The right half is the solid layer, the left half the alpha layer.
void Sky_InitLayers(const byte *pixels, int bytes_per_pixel) {
    const int row = 2 * SKY_LAYER;
    uint32_t average = 0;
    if (bytes_per_pixel == 1) {
        uint32_t r = 0, g = 0, b = 0;
        for (int y = 0; y < SKY_LAYER; y++)
            for (int x = 0; x < SKY_LAYER; x++) {
                uint32_t c = palette_rgba[pixels[y * row + SKY_LAYER + x]];
                sky_layer[y * SKY_LAYER + x] = c;
                r += c & 0xFF;
                g += (c >> 8) & 0xFF;
                b += (c >> 16) & 0xFF;
            }
        constexpr uint32_t count = SKY_LAYER * SKY_LAYER;
        average = (r / count) | (g / count) << 8 | (b / count) << 16;
    } else {
        for (int y = 0; y < SKY_LAYER; y++) memcpy(&sky_layer[y * SKY_LAYER], pixels + (y * row + SKY_LAYER) * 4, SKY_LAYER * 4);
    }
    Sky_UploadLayer(&sky_solid_texture, 3);

    for (int y = 0; y < SKY_LAYER; y++) {
        if (bytes_per_pixel == 1) {
            for (int x = 0; x < SKY_LAYER; x++) {
                byte index = pixels[y * row + x];
                sky_layer[y * SKY_LAYER + x] = index ? palette_rgba[index] : average;
            }
        } else {
            memcpy(&sky_layer[y * SKY_LAYER], pixels + y * row * 4, SKY_LAYER * 4);
        }
    }
    Sky_UploadLayer(&sky_alpha_texture, 4);
}

void Sky_SetBoxName(const char *name) {}
void Sky_LoadSky_f(void) {}
char sky_box_name[256];
void Sky_DrawBox(void) {}
void Sky_DrawSkyChain(surface_t *first) {}
