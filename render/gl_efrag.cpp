// Entity fragments: the links of entities into the world's leaves.
// Not built yet: the unit's entry points have empty bodies until its code lands here.
#include "render/render.h"

void R_LinkEntityEfrags(entity_t *) {}
void R_UnlinkEntityEfrags(entity_t *) {}
