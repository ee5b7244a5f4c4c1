// Warped and special surfaces.
// Not built yet: the unit's entry points have empty bodies until its code lands here.
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "render/gl_warp.h"

void Warp_SubdivideSurface(surface_t *surf) {}
