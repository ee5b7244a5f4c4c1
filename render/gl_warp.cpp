// Warped and special surfaces.
// Not built yet: the unit's entry points have empty bodies until its code lands here.
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "render/gl_warp.h"

void Warp_SubdivideSurface(surface_t *surf) {}
void Warp_DrawTurbulentPolys(surface_t *surf) {}
void Warp_DrawDetailPass(surface_t *surf) {}
void Warp_DrawCausticPass(surface_t *surf) {}
void Warp_DrawCausticPassStill(surface_t *surf) {}
void Warp_SpawnGrass(surface_t *surf) {}
