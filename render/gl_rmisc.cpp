// Renderer start-up, new map and fog zones.
// Not built yet: the unit's entry points have empty bodies until its code lands here;
// the placeholder texture is made already, since the map loader needs it.
#include "render/render.h"

#include "core/zone.h"
#include "render/model.h"

texture_t *r_notexture;

void R_InitRenderer(void) {}
void R_BeginMap(void) {}
void R_TranslateSkin(int) {}

// A checkerboard of quadrants per mip level: 255 where (row < 8 >> m) equals
// (column < 8 >> m), else 0.
void R_MakeNoTexture(void) {
    constexpr int pixels = 16 * 16 + 8 * 8 + 4 * 4 + 2 * 2;
    byte *block = (byte *)Hunk_AllocName((int)sizeof(texture_t) + pixels, "notexture");
    r_notexture = (texture_t *)block;
    Str_Copy(r_notexture->name, "notexture");
    r_notexture->width = r_notexture->height = 16;
    r_notexture->fullbright_texturenum = -1;
    uint32_t offset = sizeof(texture_t);
    for (int m = 0; m < 4; m++) {
        r_notexture->offsets[m] = offset;
        int size = 16 >> m, half = 8 >> m;
        byte *dest = block + offset;
        for (int y = 0; y < size; y++)
            for (int x = 0; x < size; x++) dest[y * size + x] = (y < half) == (x < half) ? 255 : 0;
        offset += (uint32_t)(size * size);
    }
}
