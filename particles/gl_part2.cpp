// Textured particle pool, motion and the effect spawners.
// Not built yet: the unit's entry points have empty bodies until its code lands here.
#include "core/common.h"
