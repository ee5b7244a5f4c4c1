// Temporary entities and beams.
// Not built yet: the unit's entry points have empty bodies until its code lands here.
#include "client/client.h"

sfx_t *cl_sfx_tink1, *cl_sfx_ric1, *cl_sfx_ric2, *cl_sfx_ric3;

void CL_InitTempEntities(void) {}
