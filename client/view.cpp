// View effects and the view computation.
// Not built yet: the unit's entry points have empty bodies until its code lands here.
#include "client/client.h"

void V_Startup(void) {}
