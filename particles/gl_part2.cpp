// Textured particle pool, motion and the effect spawners.
// Not built yet: the unit's entry points have empty bodies until its code lands here.
#include "particles/particles.h"

void Part_GenericEffect(const vec3_t, const vec3_t, int, int) {}
void Part_DustPuff(const vec3_t) {}
