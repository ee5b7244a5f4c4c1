// The dedicated console's link to a parent process.
// Not built yet: the unit's entry points have empty bodies until its code lands here.
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "core/conlink.h"

void ConLink_Start(int, int, int) {}
void ConLink_Stop(void) {}
