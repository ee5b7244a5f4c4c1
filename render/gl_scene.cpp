// Scene rendering, entities and mirrors.
// Not built yet: the unit's entry points have empty bodies until its code lands here.
#include "render/render.h"

vec3_t r_origin, vpn, vright, vup;
