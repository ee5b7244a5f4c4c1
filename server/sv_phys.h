// Physics by movetype: the per-frame run over all entities, thinks, touches, slide and
// toss moves, water, unsticking and the player's walk; pushers, followers and pulls.
#pragma once

#include "core/common.h"
#include "server/entity_values.h"
#include "server/world.h"

struct edict_t;
struct trace_t;

// Limits of one slide move.
constexpr int PHYS_MAX_CLIP_PLANES = 20;
constexpr int PHYS_MAX_BUMPS = 4;
constexpr float PHYS_FLOOR_NORMAL = 0.7f;   // steeper planes are walls
constexpr float PHYS_STOP_EPSILON = 0.1f;
constexpr float PHYS_BOUNCE_STOP = 60;      // a bounce slower than this rests

// Blocked bits of a slide move or a clip.
constexpr int BLOCKED_FLOOR = 1;
constexpr int BLOCKED_STEP = 2;
constexpr int BLOCKED_ALL = 7;   // stopped dead: every blocked bit

// ---- the frame (sv_phys.cpp) ----
void SV_Physics(void);
void SV_Physics_client(edict_t *ent, int slot);

void SV_ClampVelocity(edict_t *ent);
// Reports and zeroes non-finite velocity and origin components (the first half of the
// clamp); true when the entity was clean.
bool SV_CheckNaN(edict_t *ent);
// 0 when the think freed the entity.
int SV_RunEntityThink(edict_t *ent);
void SV_TouchPair(edict_t *a, edict_t *b);
int SV_ClipVelocityToPlane(const vec3_t in, const vec3_t normal, vec3_t out, float overbounce);
int SV_FlyMove(edict_t *ent, float time, trace_t *steptrace);
void SV_ApplyGravity(edict_t *ent);
trace_t SV_PushEntityByTrace(edict_t *ent, const vec3_t move);
int SV_UpdateWaterLevel(edict_t *ent);
void SV_CheckWaterSplash(edict_t *ent);
void SV_UnstickPlayer(edict_t *ent);
int SV_TryUnstickMove(edict_t *ent, const vec3_t oldvel);
void SV_WallScrape(edict_t *ent, const trace_t *trace);
void SV_PlayerWalkMove(edict_t *ent);

// One routine per movetype of entities outside the player slots.
void SV_Physics_None(edict_t *ent);
void SV_Physics_Walk(edict_t *ent);
void SV_Physics_Toss(edict_t *ent);
void SV_Physics_Step(edict_t *ent);
void SV_Physics_Noclip(edict_t *ent);
void SV_Physics_Magnetic(edict_t *ent);
void SV_Physics_MagneticFollow(edict_t *ent);

// ---- pushers, followers and pulls (sv_push.cpp) ----
void SV_RunPusher(edict_t *ent);
void SV_PushLinear(edict_t *pusher, float movetime);
void SV_PushRotating(edict_t *pusher, float movetime);
void SV_FollowWithRotation(edict_t *ent);
void SV_FollowAtOffset(edict_t *ent);
void SV_PullTowardPoint(edict_t *ent);
void SV_PullTowardEntity(edict_t *ent);
void SV_ComputeMagnetTarget(edict_t *ent);
