// Warped and special surfaces: subdivision of sky and liquid faces, the turbulent
// drawing and the overlays.
#pragma once

struct surface_t;

// Cuts a sky or turbulent surface into polygons of at most gl_subdivide_size units.
void Warp_SubdivideSurface(surface_t *surf);
