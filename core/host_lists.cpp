// Host listings, settings scripts, cheats, and the registration of every host command.
// Not built yet: the unit's entry points have empty bodies until its code lands here.
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "core/host_cmd.h"

void Host_RegisterCommands(void) {}
