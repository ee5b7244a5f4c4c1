// Light styles and dynamic lights: the per-frame lighting inputs of the renderer, the
// surface marks of the dynamic lights and the coloured light at a point.
#pragma once

#include "core/common.h"

struct dlight_t;
struct model_t;
struct node_t;
struct plane_t;

constexpr int ANIMATED_STYLES = 64;
constexpr int STYLE_NO_PATTERN = 256;
constexpr int STYLE_NEW_MAP = 264;
constexpr float LIGHTPOINT_DEPTH = 2048;   // the downward search from a point

// Where the last light-point search met a lit surface, and that surface's plane.
extern vec3_t r_lightspot;
extern plane_t *r_lightplane;

void R_AnimateLightStyles(void);
void R_PushDynamicLights(void);
void R_MarkLightsByVisibility(const dlight_t *light, uint32_t bit, model_t *model);
// The BSP walk with the light's true radius; node is one of model's.
void R_MarkLightsOnNode(const dlight_t *light, uint32_t bit, node_t *node, model_t *model);
// The light that reaches a point from the world's lightmaps, r_ambient included.
void R_LightPointColor(const vec3_t point, vec3_t color);
