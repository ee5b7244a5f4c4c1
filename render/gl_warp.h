// Warped and special surfaces: subdivision of sky and liquid faces, the turbulent
// drawing and the overlays.
#pragma once

struct surface_t;

// Cuts a sky or turbulent surface into polygons of at most gl_subdivide_size units.
void Warp_SubdivideSurface(surface_t *surf);
// Draws the polygons of a turbulent surface with the bound texture.
void Warp_DrawTurbulentPolys(surface_t *surf);
// Overlay passes over all polygons of a surface, and the grass placed on it.
void Warp_DrawDetailPass(surface_t *surf);
void Warp_DrawCausticPass(surface_t *surf);
void Warp_DrawCausticPassStill(surface_t *surf);
void Warp_SpawnGrass(surface_t *surf);
