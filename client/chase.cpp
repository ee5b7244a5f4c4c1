// Client collision and the chase camera.
// Not built yet: the unit's entry points have empty bodies until its code lands here.
#include "client/client.h"

void Chase_InitCvars(void) {}
void CL_InitTraceBoxHull(void) {}
