// Sky: the two scrolling layers made from a map's sky texture and the six-sided box
// named by the map or the "loadsky" command.
#pragma once

#include "core/common.h"

// The cloud layers' GL texture numbers, taken the first time each is made.
extern unsigned int sky_solid_texture, sky_alpha_texture;
// Makes both layers from a 256 x 128 image of 8-bit indices (1) or RGBA (4).
void Sky_InitLayers(const byte *pixels, int bytes_per_pixel);
void Sky_SetBoxName(const char *name);
void Sky_LoadSky_f(void);   // "loadsky"
struct surface_t;
extern char sky_box_name[256];   // empty: no sky box
// The box faces' GL texture numbers, in the order rt, bk, lf, ft, up, dn.
extern unsigned int sky_box_textures[6];
void Sky_DrawBox(void);
// Draws the layers of every surface of the chain (linked through texturechain).
void Sky_DrawSkyChain(surface_t *first);
// The two layers of one surface (none with a sky box), and its vertices' weather.
void Sky_DrawLayersWithWeather(surface_t *surf);
