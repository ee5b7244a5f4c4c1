// Player movement and client messages: the server reads every client's messages and
// turns movement commands into the player's velocity.
#pragma once

#include "core/common.h"

struct edict_t;

extern edict_t *current_player;

void SV_ReadAllClients(void);
void SV_ComputeIdealPitch(edict_t *player);
