// Player movement and client messages: the server reads every client's messages and
// turns movement commands into the player's velocity.
#pragma once

#include "core/common.h"

struct edict_t;

extern edict_t *current_player;

// The text commands a client may send, matched exactly (case aside) against the
// command's first word.
extern const char *const sv_client_commands[];
extern const int sv_num_client_commands;

void SV_ReadAllClients(void);
int SV_ReadClientMessage(void);   // 0 when the client is to be dropped
void SV_ReadMoveCommand(void);
void SV_RunClientText(const char *text);
void SV_PlayerThink(void);
void SV_PlayerAirMove(void);
void SV_SwimMove(void);
void SV_EndWaterJump(void);
void SV_GroundFriction(void);
void SV_GroundAccelerate(void);
void SV_AirAccelerateCapped(vec3_t wishvel);
void SV_DecayPunchAngle(void);
void SV_ComputeIdealPitch(edict_t *player);
void SV_SendCommandText(const char *format, ...) MV_PRINTF(1, 2);
