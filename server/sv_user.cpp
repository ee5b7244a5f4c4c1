// Player movement and client messages.
// Not built yet: the unit's entry points have empty bodies until its code lands here.
#include "server/server.h"

void SV_ReadAllClients(void) {}
