// Static effect emitters: effects placed by the server or the client that run for a while.
// Not built yet: the unit's entry points have empty bodies until its code lands here.
#include "client/client.h"

void CL_ClearStaticFX(void) {}
