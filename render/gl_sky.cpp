// Sky.
// Not built yet: the unit's entry points have empty bodies until its code lands here.
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "render/gl_sky.h"

void Sky_InitLayers(const byte *pixels, int bytes_per_pixel) {}
void Sky_SetBoxName(const char *name) {}
void Sky_LoadSky_f(void) {}
