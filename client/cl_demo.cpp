// Demo recording and playback.
// Not built yet: the unit's entry points have empty bodies until its code lands here.
#include "client/client.h"

void CL_PlayNextDemo(void) {}
void CL_StopDemoPlayback(void) {}
