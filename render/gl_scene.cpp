// Scene rendering, entities and mirrors.
// Not built yet: the unit's entry points have empty bodies until its code lands here.
#include "render/render.h"

#include "render/model.h"

vec3_t r_origin, vpn, vright, vup;
viewdef_t r_view;
leaf_t *r_viewleaf, *r_oldviewleaf;
int32_t r_lightstyle_values[MAX_LIGHTSTYLE_VALUES];
int32_t r_lighttest_counter;

void R_RenderView(void) {}
void R_BuildAllLightmaps(void) {}
