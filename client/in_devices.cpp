// Mouse and joystick input.
// Not built yet: the unit's entry points have empty bodies until its code lands here.
#include "client/client.h"

void IN_Startup(void) {}
void IN_PollJoyButtons(void) {}
void IN_Close(void) {}
