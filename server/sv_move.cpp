// Monster movement in discrete steps: the ground test under the four corners, one step
// with stair climbing or a height change toward the enemy, and the chase toward a goal.
#include "server/sv_move.h"

#include <cmath>

#include "core/cvar.h"
#include "core/mathlib.h"
#include "render/model.h"
#include "server/pr_cmds.h"
#include "server/progs.h"
#include "server/server.h"
#include "server/world.h"

namespace {

// Moves monsters one step at a time toward a goal. SV_MoveTowardGoal tries the current heading and
// hands over to SV_ChooseChaseDirection when that fails or by chance. Both go through
// SV_StepInDirection, which turns the monster and calls SV_TryStepMove to test and make the move.
// Walkers must also pass SV_HasFullSupport, unless FL_PARTIALGROUND marks them as already badly
// supported.
constexpr double YAW_TURN = 6.283186307179586;   // the engine's constant for a full turn
constexpr float NO_DIRECTION = -1;

// Flags are stored as a float in the entity, so each bit test or change goes through an integer
// and back.
int Flags(const edict_t *ent) { return PR_FloatToInt(ent->v->flags); }
void SetFlags(edict_t *ent, int flags) { ent->v->flags = (float)flags; }

// The entity in field 75 (`enemy`), checked; null for the world.
edict_t *Enemy(edict_t *ent) {
    edict_t *e = PR_EdictFromValue(ED_FieldWords(ent)[75].i);
    return e == server.edicts ? nullptr : e;
}

float StepSize(void) { return sv_stepsize.value; }

}  // namespace

// Looks only at the world model's hull 0, so doors, lifts and other entities are not seen here.
int SV_WorldContents(const vec3_t point) {
    return SV_HullPointContents(&server.world_model->hulls[0], 0, point);
}

// Tests the box at the entity's current origin, so a caller checking a new place must move the
// entity there first. Returns 1 when the ground holds.
int SV_HasFullSupport(edict_t *ent) {
    vec3_t mins, maxs, start, stop;
    Vec_Add(ent->v->origin, ent->v->mins, mins);
    Vec_Add(ent->v->origin, ent->v->maxs, maxs);

    // quick test: solid under all four corners
    start[2] = mins[2] - 1;
    // One unit below the feet at each corner. If all four points are solid world the traces are
    // skipped, which is the common case on flat floor.
    bool all_solid = true;
    for (int x = 0; x <= 1 && all_solid; x++)
        for (int y = 0; y <= 1 && all_solid; y++) {
            start[0] = x ? maxs[0] : mins[0];
            start[1] = y ? maxs[1] : mins[1];
            if (SV_WorldContents(start) != CONTENTS_SOLID) all_solid = false;
        }
    if (all_solid) return 1;

    // a real trace down the middle, then each corner within a step of it
    float step = StepSize();
    start[2] = mins[2];
    start[0] = stop[0] = (mins[0] + maxs[0]) * 0.5f;
    start[1] = stop[1] = (mins[1] + maxs[1]) * 0.5f;
    // With a step of 18 the trace reaches 36 units down. Hitting nothing in the middle means no
    // support.
    stop[2] = start[2] - 2 * step;
    vec3_t zero = {0, 0, 0};
    trace_t trace = SV_TraceMove(start, zero, zero, stop, 1, ent);
    if (trace.fraction == 1.0f) return 0;
    float mid = trace.end_pos[2];
    float bottom = mid;
    for (int x = 0; x <= 1; x++)
        for (int y = 0; y <= 1; y++) {
            start[0] = stop[0] = x ? maxs[0] : mins[0];
            start[1] = stop[1] = y ? maxs[1] : mins[1];
            trace = SV_TraceMove(start, zero, zero, stop, 1, ent);
            if (trace.fraction != 1.0f && trace.end_pos[2] > bottom) bottom = trace.end_pos[2];
            // A corner fails if nothing is under it or its floor is more than a step below the
            // middle. With a step of 18 and the middle at 0, -18 passes and -19 fails. A corner
            // higher than the middle passes.
            if (trace.fraction == 1.0f || mid - trace.end_pos[2] > step) return 0;
        }
    return 1;
}

// Returns 1 if the entity moved and 0 with its origin as it was. With relink false the caller must
// link the entity itself.
int SV_TryStepMove(edict_t *ent, const vec3_t move, bool relink) {
    vec3_t old_origin, new_origin, end;
    Vec_Copy(ent->v->origin, old_origin);
    Vec_Add(ent->v->origin, move, new_origin);
    int flags = Flags(ent);

    if (flags & (FL_FLY | FL_SWIM)) {
        edict_t *enemy = Enemy(ent);
        // The first try also shifts the height toward the enemy, and the second makes the plain
        // move in case the shift was what got blocked.
        for (int attempt = 0; attempt < 2; attempt++) {
            Vec_Add(ent->v->origin, move, new_origin);
            if (attempt == 0 && enemy) {
                float dz = ent->v->origin[2] - enemy->v->origin[2];
                // Keeps a flyer 30 to 40 units above its enemy: at 50 above it sinks by 8, at 20
                // it rises by 8, and in between it holds its height.
                if (dz > 40) new_origin[2] -= 8;
                if (dz < 30) new_origin[2] += 8;
            }
            trace_t trace = SV_TraceMove(ent->v->origin, ent->v->mins, ent->v->maxs, new_origin, 0, ent);
            if (trace.fraction == 1) {
                if ((flags & FL_SWIM) && SV_WorldContents(trace.end_pos) == CONTENTS_EMPTY)
                    return 0;   // a swimmer does not leave the water
                Vec_Copy(trace.end_pos, ent->v->origin);
                if (relink) SV_LinkEntity(ent, true);
                return 1;
            }
            // Without an enemy there was no height shift, so a second try would repeat the same
            // trace.
            if (!enemy) return 0;
        }
        return 0;
    }

    // walkers: up a step, then down two steps' worth onto the floor
    float step = StepSize();
    // With a step of 18 the box is lifted 18 and then traced 36 down, ending 18 below its old
    // height. One trace thus covers stairs both up and down.
    new_origin[2] += step;
    Vec_Copy(new_origin, end);
    end[2] -= step * 2;
    trace_t trace = SV_TraceMove(new_origin, ent->v->mins, ent->v->maxs, end, 0, ent);
    if (trace.all_solid) return 0;
    // The lifted box starts inside something, such as a low ceiling, so the trace is repeated from
    // the entity's own height.
    if (trace.start_solid) {
        new_origin[2] -= step;
        trace = SV_TraceMove(new_origin, ent->v->mins, ent->v->maxs, end, 0, ent);
        if (trace.all_solid || trace.start_solid) return 0;
    }
    if (trace.fraction == 1) {
        // An entity that already lacks support may leave the edge, otherwise it could never get
        // free.
        if (flags & FL_PARTIALGROUND) {
            Vec_Add(ent->v->origin, move, ent->v->origin);
            if (relink) SV_LinkEntity(ent, true);
            SetFlags(ent, Flags(ent) & ~FL_ONGROUND);
            return 1;   // it falls
        }
        return 0;   // it would walk off an edge
    }

    // The origin is set before the support test because that test reads it from the entity. The
    // old origin is put back if the test fails.
    Vec_Copy(trace.end_pos, ent->v->origin);
    if (!SV_HasFullSupport(ent)) {
        if (flags & FL_PARTIALGROUND) {
            if (relink) SV_LinkEntity(ent, true);
            return 1;
        }
        Vec_Copy(old_origin, ent->v->origin);
        return 0;
    }
    if (Flags(ent) & FL_PARTIALGROUND) SetFlags(ent, Flags(ent) & ~FL_PARTIALGROUND);
    ent->v->ground_entity = PR_EdictToValue(trace.ent ? trace.ent : server.edicts);
    if (relink) SV_LinkEntity(ent, true);
    return 1;
}

// Returns 1 when the step was possible, even if the entity only turned. The move is tried without
// linking so that the entity is linked once, at its final place.
int SV_StepInDirection(edict_t *ent, float yaw, float dist) {
    ent->v->ideal_yaw = yaw;
    PF_TurnTowardIdealYaw();
    // Yaw is in degrees and the cosine needs radians: yaw 90 with a distance of 16 moves 16 units
    // along y and practically none along x.
    double a = yaw * YAW_TURN / 360;
    vec3_t move = {(float)(std::cos(a) * dist), (float)(std::sin(a) * dist), 0};
    vec3_t old_origin;
    Vec_Copy(ent->v->origin, old_origin);
    if (SV_TryStepMove(ent, move, false)) {
        float delta = ent->v->angles[1] - ent->v->ideal_yaw;
        // Facing 90 with an ideal yaw of 0 gives 90, so the step is undone and only the turn
        // counts. A difference of 330 is just 30 the other way and lets the step stand.
        if (delta > 45 && delta < 315) Vec_Copy(old_origin, ent->v->origin);   // not turned far enough yet
        SV_LinkEntity(ent, true);
        return 1;
    }
    SV_LinkEntity(ent, true);
    return 0;
}

// The mark makes SV_TryStepMove accept places with poor support. It is removed there once a walker
// stands fully supported again.
void SV_SetPartialGround(edict_t *ent) { SetFlags(ent, Flags(ent) | FL_PARTIALGROUND); }

// Tries the diagonal, the two axes, the old heading and then every eighth of a turn, stopping at
// the first step that works. Turning straight back is held off until the end, so the monster does
// not pace to and fro.
void SV_ChooseChaseDirection(edict_t *actor, edict_t *enemy, float dist) {
    // Cut to a multiple of 45 before use: an ideal yaw of 100 becomes 90, and its turnaround is
    // 270.
    float old = Math_WrapAngle((float)(std::trunc(actor->v->ideal_yaw / 45.0) * 45));
    float turnaround = Math_WrapAngle(old - 180);

    float dx = enemy->v->origin[0] - actor->v->origin[0];
    float dy = enemy->v->origin[1] - actor->v->origin[1];
    float d[3];
    // An offset of 10 units or less on an axis gives no direction, so a nearly aligned monster
    // does not jitter sideways.
    d[1] = dx > 10 ? 0 : dx < -10 ? 180 : NO_DIRECTION;
    d[2] = dy < -10 ? 270 : dy > 10 ? 90 : NO_DIRECTION;

    if (d[1] != NO_DIRECTION && d[2] != NO_DIRECTION) {
        float t;
        if (d[1] == 0)
            t = d[2] == 90 ? 45 : 315;
        else
            t = d[2] == 90 ? 135 : 215;
        if (t != turnaround && SV_StepInDirection(actor, t, dist)) return;
    }

    // The y axis goes first when its distance is larger, and otherwise half the time, so monsters
    // do not all take the same way round.
    if ((COM_Random() & 1) || std::trunc(std::fabs(dy)) > std::trunc(std::fabs(dx))) {
        float tmp = d[1];
        d[1] = d[2];
        d[2] = tmp;
    }
    if (d[1] != NO_DIRECTION && d[1] != turnaround && SV_StepInDirection(actor, d[1], dist)) return;
    if (d[2] != NO_DIRECTION && d[2] != turnaround && SV_StepInDirection(actor, d[2], dist)) return;

    if (old != NO_DIRECTION && SV_StepInDirection(actor, old, dist)) return;

    // A random sweep order keeps blocked monsters from all favouring the same side.
    if (COM_Random() & 1) {
        for (int t = 0; t <= 315; t += 45)
            if (t != turnaround && SV_StepInDirection(actor, (float)t, dist)) return;
    } else {
        for (int t = 315; t >= 0; t -= 45)
            if (t != turnaround && SV_StepInDirection(actor, (float)t, dist)) return;
    }

    if (turnaround != NO_DIRECTION && SV_StepInDirection(actor, turnaround, dist)) return;

    // Each failed try overwrote ideal_yaw, so the old heading is restored. If poor footing is what
    // holds the monster, the mark lets its next tries succeed.
    actor->v->ideal_yaw = old;
    if (!SV_HasFullSupport(actor)) SV_SetPartialGround(actor);
}

// Compares the two boxes axis by axis, with dist as the allowed gap. With an edge at 100 and dist
// 8, a goal box starting at 108 is within reach and one at 109 is not.
int SV_WithinReach(edict_t *ent, edict_t *goal, float dist) {
    for (int i = 0; i < 3; i++) {
        if (goal->v->abs_min[i] > ent->v->abs_max[i] + dist) return 0;
        if (goal->v->abs_max[i] < ent->v->abs_min[i] - dist) return 0;
    }
    return 1;
}

// Called from the progs, with self as the monster and the distance as its first parameter. An
// entity that is neither on the ground, flying nor swimming cannot push off, so it does not move.
void SV_MoveTowardGoal(void) {
    edict_t *ent = PR_EdictFromValue(pr_global->self);
    edict_t *goal = PR_EdictFromValue(ent->v->goal_entity);
    float dist = PR_ParmFloat(0);
    if (!(Flags(ent) & (FL_ONGROUND | FL_FLY | FL_SWIM))) {
        PR_ReturnFloat(0);
        return;
    }
    if (Enemy(ent) && SV_WithinReach(ent, goal, dist)) return;
    // One time in four a new direction is chosen without trying the current heading. Otherwise the
    // chase runs only if that step fails.
    if ((COM_Random() & 3) == 1 || !SV_StepInDirection(ent, ent->v->ideal_yaw, dist))
        SV_ChooseChaseDirection(ent, goal, dist);
}
