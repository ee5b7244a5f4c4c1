// The particle systems' spawners that other subsystems call.
#pragma once

#include "core/common.h"

// The generic particle effect: count particles of a colour from an origin along a direction.
void Part_GenericEffect(const vec3_t origin, const vec3_t direction, int colour, int count);
// Eight drifting dust puffs around an origin (impacts and hard landings, rain in solid).
void Part_DustPuff(const vec3_t origin);
