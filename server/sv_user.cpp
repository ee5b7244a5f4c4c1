// Player movement and client messages.
// Not built yet: the unit's entry points have empty bodies until its code lands here.
#include "server/server.h"
#include "server/sv_user.h"

void SV_ReadAllClients(void) {}

edict_t *current_player;

void SV_ComputeIdealPitch(edict_t *) {}
