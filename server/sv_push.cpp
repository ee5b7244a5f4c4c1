// Movetypes that move an entity relative to other things: pushers carrying and shoving
// what is in their way, followers attached to another entity, and the magnetic pulls.
#include <cmath>

#include "core/console.h"
#include "core/host.h"
#include "core/mathlib.h"
#include "render/model.h"
#include "server/progs.h"
#include "server/server.h"
#include "server/sv_phys.h"
#include "server/world.h"

// One entity a pusher moved, with where it stood before, so a blocked push can undo it.
struct pushed_t {
    edict_t *ent;
    vec3_t origin;
    bool turned;   // its angles followed a rotating pusher
};

static inline int Push_Int(float value) { return PR_FloatToInt(value); }

// Keeps non-finite values out of the traces a pusher starts.
static void Push_CheckFinite(edict_t *ent) {
    SV_CheckNaN(ent);
    entvars_t *v = ent->v;
    for (int i = 0; i < 3; i++) {
        if (!std::isfinite(v->angles[i])) v->angles[i] = 0;
        if (!std::isfinite(v->angular_velocity[i])) v->angular_velocity[i] = 0;
    }
}

// Whether `check` is carried or shoved by a pusher now occupying the box mins-maxs.
static bool Push_IsCandidate(edict_t *check, entval_t pusher, const vec3_t mins, const vec3_t maxs) {
    if (check->free) return false;
    int movetype = Push_Int(check->v->movetype);
    if (movetype == MOVETYPE_PUSH || movetype == MOVETYPE_NONE || movetype == MOVETYPE_FOLLOW ||
        movetype == MOVETYPE_NOCLIP)
        return false;
    // riders always move with their pusher
    if ((Push_Int(check->v->flags) & FL_ONGROUND) && check->v->ground_entity == pusher) return true;
    const entvars_t *c = check->v;
    for (int i = 0; i < 3; i++)   // boxes that only meet at a face do not overlap
        if (c->abs_min[i] >= maxs[i] || c->abs_max[i] <= mins[i]) return false;
    return SV_StuckCheck(check) != nullptr;
}

// Puts back everything a blocked push moved (after the game was told who blocked it).
// Only those a rotation turned are turned back.
static void Push_Undo(pushed_t *moved, int num_moved, const vec3_t amove) {
    for (int i = 0; i < num_moved; i++) {
        Vec_Copy(moved[i].origin, moved[i].ent->v->origin);
        if (moved[i].turned) Vec_Subtract(moved[i].ent->v->angles, amove, moved[i].ent->v->angles);
        SV_LinkEntity(moved[i].ent, false);
    }
}

// A blocked entity that cannot stop the pusher: a zero-width one, or a corpse that is
// flattened. True when the push goes on.
static bool Push_Yields(edict_t *check) {
    entvars_t *c = check->v;
    if (c->mins[0] == c->maxs[0]) return true;
    int solid = Push_Int(c->solid);
    if (solid == SOLID_NOT || solid == SOLID_TRIGGER) {   // corpse
        c->mins[0] = c->mins[1] = 0;
        Vec_Copy(c->mins, c->maxs);
        return true;
    }
    return false;
}

static void Push_CallBlocked(edict_t *pusher, edict_t *blocker) {
    if (!pusher->v->blocked) return;
    pr_global->self = PR_EdictToValue(pusher);
    pr_global->other = PR_EdictToValue(blocker);
    PR_ExecuteProgram(pusher->v->blocked);
}

// Records a candidate before it moves, so a blocked push can put it back. Walkers keep
// their ground flag: their step-up needs it.
static pushed_t &Push_Record(edict_t *check, pushed_t *moved, int *num_moved) {
    if (Push_Int(check->v->movetype) != MOVETYPE_WALK)
        check->v->flags = (float)(Push_Int(check->v->flags) & ~FL_ONGROUND);
    pushed_t &record = moved[(*num_moved)++];
    record.ent = check;
    Vec_Copy(check->v->origin, record.origin);
    record.turned = false;
    return record;
}

// A blocker that stays stuck undoes the whole push: it and the pusher go back (`part`, the
// pusher's origin or angles, to `kept`), the game is told, and all that moved goes back.
static void Push_Fail(edict_t *pusher, const pushed_t &record, float *part, const vec3_t kept, float movetime,
                      pushed_t *moved, int num_moved, const vec3_t amove) {
    edict_t *check = record.ent;
    Vec_Copy(record.origin, check->v->origin);
    SV_LinkEntity(check, true);
    Vec_Copy(kept, part);
    SV_LinkEntity(pusher, false);
    pusher->v->local_time -= movetime;
    Push_CallBlocked(pusher, check);
    Push_Undo(moved, num_moved, amove);
}

void SV_PushLinear(edict_t *pusher, float movetime) {
    entvars_t *pv = pusher->v;
    if (Vec_IsZero(pv->velocity)) {
        pv->local_time += movetime;
        return;
    }

    vec3_t move, mins, maxs, pushorig;
    for (int i = 0; i < 3; i++) {
        move[i] = pv->velocity[i] * movetime;
        mins[i] = pv->abs_min[i] + move[i];
        maxs[i] = pv->abs_max[i] + move[i];
    }
    Vec_Copy(pv->origin, pushorig);

    // the pusher goes first; what it now overlaps follows or stops it
    Vec_Add(pv->origin, move, pv->origin);
    pv->local_time += movetime;
    SV_LinkEntity(pusher, false);

    entval_t pusher_value = PR_EdictToValue(pusher);
    int pusher_solid = Push_Int(pv->solid);
    bool shoves = pusher_solid == SOLID_BSP || pusher_solid == SOLID_BBOX || pusher_solid == SOLID_SLIDEBOX;
    pushed_t moved[MAX_EDICTS];   // entities 1 to num_edicts - 1 at most
    int num_moved = 0;

    for (int e = 1; e < server.num_edicts; e++) {
        edict_t *check = EDICT_NUM(e);
        if (!Push_IsCandidate(check, pusher_value, mins, maxs)) continue;
        pushed_t &record = Push_Record(check, moved, &num_moved);

        // shove it by the same move, the pusher out of its way meanwhile
        bool blocked = false;
        if (shoves) {
            float saved_solid = pv->solid;
            pv->solid = SOLID_NOT;
            SV_PushEntityByTrace(check, move);
            pv->solid = saved_solid;
            blocked = SV_StuckCheck(check) != nullptr;
        }
        if (!blocked || Push_Yields(check)) continue;
        Push_Fail(pusher, record, pv->origin, pushorig, movetime, moved, num_moved, vec3_origin);
        return;
    }
}

void SV_PushRotating(edict_t *pusher, float movetime) {
    entvars_t *pv = pusher->v;
    if (Vec_IsZero(pv->angular_velocity)) {
        pv->local_time += movetime;
        return;
    }

    vec3_t amove, back, forward, right, up, pushorig;
    Vec_Scale(pv->angular_velocity, movetime, amove);
    Vec_Negate(amove, back);
    Math_AngleBasis(back, forward, right, up);
    Vec_Copy(pv->angles, pushorig);

    // the pusher turns first; what it now overlaps goes round with it or stops it
    Vec_Add(pv->angles, amove, pv->angles);
    pv->local_time += movetime;
    SV_LinkEntity(pusher, false);

    entval_t pusher_value = PR_EdictToValue(pusher);
    vec3_t mins, maxs;
    Vec_Copy(pv->abs_min, mins);
    Vec_Copy(pv->abs_max, maxs);
    pushed_t moved[MAX_EDICTS];   // entities 1 to num_edicts - 1 at most
    int num_moved = 0;

    for (int e = 1; e < server.num_edicts; e++) {
        edict_t *check = EDICT_NUM(e);
        if (!Push_IsCandidate(check, pusher_value, mins, maxs)) continue;
        pushed_t &record = Push_Record(check, moved, &num_moved);

        // carry the entity around the pusher's origin
        vec3_t org, org2, move;
        Vec_Subtract(check->v->origin, pv->origin, org);
        org2[0] = Vec_Dot(org, forward);
        org2[1] = -Vec_Dot(org, right);
        org2[2] = Vec_Dot(org, up);
        Vec_Subtract(org2, org, move);

        pv->solid = SOLID_NOT;
        SV_PushEntityByTrace(check, move);
        pv->solid = SOLID_BSP;

        if (!SV_StuckCheck(check)) {
            Vec_Add(check->v->angles, amove, check->v->angles);
            record.turned = true;
            continue;
        }
        if (Push_Yields(check)) continue;
        Push_Fail(pusher, record, pv->angles, pushorig, movetime, moved, num_moved, amove);
        return;
    }
}

void SV_RunPusher(edict_t *ent) {
    entvars_t *v = ent->v;
    Push_CheckFinite(ent);

    float oldltime = v->local_time;
    float thinktime = v->next_think;
    double frametime = host_frame_seconds;
    float movetime;
    if ((double)v->local_time + frametime <= thinktime) {
        movetime = (float)frametime;
    } else {   // stop at the think
        movetime = thinktime - v->local_time;
        if (movetime < 0) movetime = 0;
    }

    if (Str_Compare(PR_GetStringOrEmpty(v->classname), "misc_teleporttrain") && !Vec_IsZero(v->angular_velocity))
        SV_PushRotating(ent, (float)frametime);
    else if (movetime)
        SV_PushLinear(ent, movetime);

    // a blocked function that removed the pusher leaves nothing to think
    if (ent->free) return;
    if (thinktime > oldltime && thinktime <= v->local_time) {
        v->next_think = 0;
        pr_global->time = (float)server.time;
        pr_global->self = PR_EdictToValue(ent);
        pr_global->other = 0;
        PR_ExecuteProgram(v->think);
    }
}

// ---------------------------------------------------------------------------------------
// Followers.

void SV_FollowWithRotation(edict_t *ent) {
    if (!SV_RunEntityThink(ent)) return;
    entvars_t *v = ent->v;
    edict_t *aim = PR_EdictFromValue(v->aim_entity);
    const entvars_t *a = aim->v;

    if (Vec_Equal(a->angles, v->punch_angle)) {
        Vec_Add(a->origin, v->view_offset, v->origin);
    } else {
        // the offset as it was seen when the aim entity had the angles kept in punch_angle,
        // turned by the aim entity's present angles
        vec3_t angles = {-v->punch_angle[0], v->punch_angle[1], v->punch_angle[2]};
        vec3_t forward, right, up, offset;
        Math_AngleBasis(angles, forward, right, up);
        for (int i = 0; i < 3; i++)
            offset[i] = forward[i] * v->view_offset[0] + right[i] * v->view_offset[1] + up[i] * v->view_offset[2];
        Vec_Set(angles, -a->angles[0], a->angles[1], a->angles[2]);
        Math_AngleBasis(angles, forward, right, up);
        v->origin[0] = Vec_Dot(offset, forward) + a->origin[0];
        v->origin[1] = Vec_Dot(offset, right) + a->origin[1];
        v->origin[2] = Vec_Dot(offset, up) + a->origin[2];
    }
    Vec_Add(a->angles, v->view_angles, v->angles);
    SV_LinkEntity(ent, true);
}

void SV_FollowAtOffset(edict_t *ent) {
    if (!SV_RunEntityThink(ent)) return;
    entvars_t *v = ent->v;
    edict_t *aim = PR_EdictFromValue(v->aim_entity);
    Vec_Add(aim->v->origin, v->view_offset, v->origin);
    SV_LinkEntity(ent, true);
}

// ---------------------------------------------------------------------------------------
// Magnetic pulls.

static void Push_Pull(edict_t *ent, const vec3_t target) {
    entvars_t *v = ent->v;
    float scale = (float)host_frame_seconds * v->magnet_strength;
    for (int i = 0; i < 3; i++) v->velocity[i] += (target[i] - v->origin[i]) * scale;
}

void SV_PullTowardPoint(edict_t *ent) {
    vec3_t target;
    Vec_Copy(ent->v->move_direction, target);
    Push_Pull(ent, target);
}

void SV_PullTowardEntity(edict_t *ent) {
    edict_t *aim = PR_EdictFromValue(ent->v->aim_entity);
    vec3_t target;
    Vec_Copy(aim->v->origin, target);
    Push_Pull(ent, target);
}

void SV_ComputeMagnetTarget(edict_t *ent) {
    entvars_t *v = ent->v;
    if (Vec_IsZero(v->move_direction)) Vec_Set(v->move_direction, 0, 0, 100);

    vec3_t end;
    Vec_Add(v->origin, v->move_direction, end);
    for (int i = 0; i < 3; i++)
        if (!std::isfinite(end[i]) || !std::isfinite(v->origin[i])) return;   // nothing sound to trace

    trace_t trace{};
    trace.fraction = 1;
    Vec_Copy(end, trace.end_pos);
    SV_RecursiveHullCheck(&server.world_model->hulls[0], 0, 0, 1, v->origin, end, &trace);
    if (trace.fraction >= 1) return;

    Vec_Set(v->move_direction, -100 * trace.plane_normal[0], -100 * trace.plane_normal[1],
            -100 * trace.plane_normal[2] + 10);
    Con_Message(" %f %f %f vec\n", v->move_direction[0], v->move_direction[1], v->move_direction[2]);
    v->flags = (float)(Push_Int(v->flags) & ~FL_ONGROUND);
}
