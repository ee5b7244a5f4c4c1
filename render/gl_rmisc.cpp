// Renderer start-up, new map and fog zones.
// Not built yet: the unit's entry points have empty bodies until its code lands here.
#include "render/render.h"

void R_InitRenderer(void) {}
void R_MakeNoTexture(void) {}
