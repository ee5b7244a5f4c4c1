// World surfaces and lightmaps: visibility marks, the world walk and its chains, brush
// entities, the surface drawing forms and the lightmap blocks they read.
#pragma once

#include "core/common.h"

struct entity_t;
struct surface_t;
struct texture_t;

constexpr int LIGHTMAP_BLOCKS = 512;
constexpr int LIGHTMAP_SIZE = 128;        // texels on a block's side
constexpr int LIGHTMAP_BYTES = 4;         // RGBA, alpha 255
// The widest and tallest lightmap a block takes: the allocator needs x < 128 - w.
constexpr int LIGHTMAP_MAX_SIDE = LIGHTMAP_SIZE - 1;

struct lightrect_t {
    int32_t left, top, width, height;
};

extern int r_visframecount;
extern surface_t *r_sky_chain, *r_water_chain;
extern int r_lightmap_texture_base;       // 0 until the block numbers are taken

void R_MarkVisibleLeaves(void);
void R_DrawWorldModel(void);
void R_DrawBrushEntity(entity_t *ent);
void R_DrawWaterChain(void);
texture_t *R_TextureAnimation(texture_t *base);
void R_BuildAllLightmaps(void);
int AllocBlock(int w, int h, int *x, int *y);
void R_BuildSurfaceLightmap(surface_t *surf, byte *dest, int stride);
void R_AddColoredDynamicLights(surface_t *surf);

// The texels of a block (LIGHTMAP_SIZE rows of LIGHTMAP_SIZE * LIGHTMAP_BYTES) and its
// changed rectangle; read by tests and the upload.
byte *R_LightmapBlock(int block);
const lightrect_t *R_LightmapRect(int block, bool *modified);
