// Alias model drawing: the interpolated frames and shadows of both formats, and the
// lighting the entity drawing sets before each call.
#pragma once

#include "core/common.h"

struct aliasheader_t;
struct entity_t;

constexpr int NUM_VERTEX_NORMALS = 162;
constexpr int ALIAS_SHADE_ROWS = 16;      // quantized yaw angles
constexpr int ALIAS_SHADE_NORMALS = 256;  // by normal index

// Unit normals by the packed vertices' normal index.
extern float r_avertexnormals[NUM_VERTEX_NORMALS][3];
// Light factors by normal index for each quantized yaw.
extern float alias_shade_rows[ALIAS_SHADE_ROWS][ALIAS_SHADE_NORMALS];
extern vec3_t alias_shadelight;
extern const float *alias_shadedots, *alias_shadedots_next;
extern float alias_shadedots_blend;
extern vec3_t alias_lightspot;

void GL_DrawAliasBlendedFrame(int frame, aliasheader_t *header, entity_t *ent);
void GL_DrawAliasBlendedShadow(aliasheader_t *header, int pose1, int pose2, entity_t *ent);
// Second generation: the frame lerped at ten frames a second, with its shadow.
void R_SetupZ2AliasFrame(int frame, void *block, entity_t *ent);
// The texture of a skin of a second-generation block; skin 0 for one out of range.
int Z2Alias_SkinTexture(void *block, int skin);
struct z2block_t;
void GL_DrawZ2AliasFrame(entity_t *ent, const z2block_t *b, int previous, int frame, float blend);
void GL_DrawZ2AliasShadow(entity_t *ent, const z2block_t *b, int previous, int frame, float blend);
