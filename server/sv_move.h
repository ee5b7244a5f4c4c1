// Monster movement: the ground test, one step (with stairs for walkers, height changes
// for fliers and swimmers), stepping in a direction, the chase choice, move-to-goal.
#pragma once

#include "core/common.h"

struct edict_t;

// Contents of the world's hull 0 at a point (what monster steps and builtins test).
int SV_WorldContents(const vec3_t point);
int SV_HasFullSupport(edict_t *ent);
int SV_TryStepMove(edict_t *ent, const vec3_t move, bool relink);
int SV_StepInDirection(edict_t *ent, float yaw, float dist);
void SV_SetPartialGround(edict_t *ent);
void SV_ChooseChaseDirection(edict_t *actor, edict_t *enemy, float dist);
int SV_WithinReach(edict_t *ent, edict_t *goal, float dist);
// Builtin 67: `self` moves toward its goal_entity by the distance in parameter 0.
void SV_MoveTowardGoal(void);
