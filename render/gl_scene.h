// Scene rendering: the view record, the per-frame renderer state every drawing unit
// reads, and the scene's entry points (view, entities, mirrors, blends).
#pragma once

#include "core/common.h"
#include "render/model.h"
#include "render/render.h"

struct entity_t;

constexpr int FRUSTUM_PLANES = 4;
constexpr float R_NEAR_CLIP = 4;
constexpr float R_FAR_CLIP = 8193;

extern plane_t r_frustum[FRUSTUM_PLANES];
extern int r_framecount;                     // one per scene pass
extern entity_t *r_currententity;
extern vec3_t r_modelorg;                    // the view origin relative to the current entity
extern int r_wpolys, r_epolys;               // polygons drawn this pass (world, entities)
extern float r_depthmin, r_depthmax;
extern float r_world_matrix[16];             // modelview after the view set-up
extern int r_wireframe_repeat;               // a brush entity drawn again without depth test
extern int r_mirror;                         // the world met a mirror surface this view
extern int r_mirror_pass;
extern plane_t *r_mirror_plane;
extern surface_t *r_mirror_chain;
extern int r_drawing_viewmodel;              // the weapon model uses the plain transform
extern vec3_t r_sun_position;

void R_RenderView(void);
void R_RenderScene(void);
void R_RenderMirrors(void);
void R_BuildFrustum(void);
void R_DrawEntityList(int pass);
void R_DrawAliasEntity(entity_t *ent, int cull);
int R_CullEntityBox(const vec3_t mins, const vec3_t maxs);
float R_WorldTraceFraction(const vec3_t start, const vec3_t end);
void R_LerpEntityTransform(entity_t *ent, bool yaw_only);
void R_PlainEntityTransform(entity_t *ent, bool yaw_only);
