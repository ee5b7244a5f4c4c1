// Model effects, the laser sight, the focus light and the sun flare.
// Not built yet: the unit's entry points have empty bodies until its code lands here.
#include "render/gl_effects.h"

void R_RunModelEffects(entity_t *) {}
void R_DrawLaserSight(void) {}
void R_DrawFocusLight(void) {}
