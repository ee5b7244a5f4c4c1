// Warped and special surfaces: subdivision of sky and liquid faces, the turbulent
// drawing and the overlays.
#pragma once

#include "core/common.h"

struct surface_t;
struct model_t;

// Cuts a sky or turbulent surface of the model being loaded into polygons of about
// gl_subdivide_size units, on the hunk.
void Warp_SubdivideSurface(surface_t *surf);
// Cuts a polygon (x, y, z per vertex; room for one vertex more) for the surface being cut.
void Warp_SubdividePoly(int numverts, float *verts);
// The box of a polygon's vertices, starting from 9999 and -9999.
void Warp_BoundPoly(int numverts, const float *verts, vec3_t mins, vec3_t maxs);
// Draws the polygons of a turbulent surface with the bound texture and starts the
// automatic liquid effects at their vertices.
void Warp_DrawTurbulentPolys(surface_t *surf);
// The effect of a character surface ("*lu" and a character) at a point.
void Warp_SurfaceCharEffect(int character, const vec3_t point);
// A short purple flash of light at a point.
void Warp_SpawnFlashLight(const vec3_t point);
// Lava bursts and mist from a surface's vertices raised by up to height units, about
// twice in rate x 32 vertices.
void Warp_SpawnSurfaceParticles(surface_t *surf, int height, int rate);
// Overlay passes over all polygons of a surface; a pass whose texture is not loaded
// draws nothing.
void Warp_DrawDetailPass(surface_t *surf);
void Warp_DrawDetailPassWith(surface_t *surf, unsigned int texture, float scale);
void Warp_DrawEnvPass(surface_t *surf);
void Warp_DrawEnvPassAdd(surface_t *surf);
void Warp_DrawEnvPassModulate(surface_t *surf);
void Warp_DrawCausticPass(surface_t *surf);
void Warp_DrawCausticPassStill(surface_t *surf);
void Warp_DrawCausticFrames(surface_t *surf);
// Grass models placed as temporary entities along a surface's vertices: the grass model,
// or a given one at a given density.
void Warp_SpawnGrass(surface_t *surf);
void Warp_SpawnGrassModel(surface_t *surf, model_t *model, float density);
