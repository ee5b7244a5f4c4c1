// Physics by movetype: once per server frame every entity thinks and moves by its
// movetype; players between the game's pre- and post-think functions.
#include "server/sv_phys.h"

#include <bit>
#include <cmath>

#include "core/console.h"
#include "core/cvar.h"
#include "core/host.h"
#include "core/mathlib.h"
#include "particles/particles.h"
#include "render/model.h"
#include "server/progs.h"
#include "server/server.h"
#include "server/world.h"
#include "sound/sound.h"
#include "client/client.h"


// `extra_fx` belongs to the renderer, which a dedicated server never starts: read once
// per frame by name, 0 while nobody registered it.
static float phys_extra_fx;

// ---------------------------------------------------------------------------------------
// Small helpers.

static inline int Phys_Int(float value) { return PR_FloatToInt(value); }
static inline int Phys_Flags(const edict_t *ent) { return PR_FloatToInt(ent->v->flags); }
// The flags field is a float, so a change goes to int, alters its bits and back to float; bits not
// named in `bits` keep their state.
static inline void Phys_SetFlags(edict_t *ent, int bits) { ent->v->flags = (float)(Phys_Flags(ent) | bits); }
static inline void Phys_ClearFlags(edict_t *ent, int bits) { ent->v->flags = (float)(Phys_Flags(ent) & ~bits); }

// Not a number or infinite: all exponent bits set.
static inline bool Phys_NotFinite(float value) {
    // Tests the exponent bits directly: 1.0f is 0x3f800000 and passes as finite, while infinity is
    // 0x7f800000 and a NaN has the same exponent with a nonzero fraction.
    return (std::bit_cast<uint32_t>(value) & 0x7f800000u) == 0x7f800000u;
}

static int Phys_PointContents(const vec3_t point) {
    // Starts at node 0 of the world's own hull, so brushes of other entities, such as a door, do
    // not count.
    return SV_HullPointContents(&server.world_model->hulls[0], 0, point);
}

// Sets the globals the game function reads, with `other` as entity 0, the world. Nothing is
// restored afterwards, unlike in SV_TouchPair, so a caller that needs `self` again must set it
// itself.
static void Phys_CallThink(edict_t *ent, float time, func_t function) {
    pr_global->time = time;
    pr_global->self = PR_EdictToValue(ent);
    pr_global->other = 0;
    PR_ExecuteProgram(function);
}

// An end point that left the float range (a huge velocity) is not traced.
static bool Phys_FiniteEnd(edict_t *ent, const vec3_t end) {
    // SV_FlyMove has already cleaned the velocity, but origin plus time times a large finite
    // velocity can still overflow. Clearing the velocity stops the same overflow from coming back
    // next frame.
    if (!Phys_NotFinite(end[0]) && !Phys_NotFinite(end[1]) && !Phys_NotFinite(end[2])) return true;
    Con_Message("Got a NaN velocity on %s\n", PR_GetStringOrEmpty(ent->v->classname));
    Vec_Clear(ent->v->velocity);
    return false;
}

// ---------------------------------------------------------------------------------------
// Velocity, thinks and touches.

bool SV_CheckNaN(edict_t *ent) {
    entvars_t *v = ent->v;
    bool clean = true;
    // Each component is repaired alone: a velocity of (NaN, 5, 0) becomes (0, 5, 0). The entity is
    // not relinked here, so a caller that goes on to move it has to do that.
    for (int i = 0; i < 3; i++) {
        if (Phys_NotFinite(v->velocity[i])) {
            Con_Message("Got a NaN velocity on %s\n", PR_GetStringOrEmpty(v->classname));
            v->velocity[i] = 0;
            clean = false;
        }
        if (Phys_NotFinite(v->origin[i])) {
            Con_Message("Got a NaN origin on %s\n", PR_GetStringOrEmpty(v->classname));
            v->origin[i] = 0;
            clean = false;
        }
    }
    return clean;
}

// Limits the length of the velocity, not each axis, so the direction is kept. With a limit of
// 2000, (3000, 4000, 0) has speed 5000 and scale 0.4, and becomes (1200, 1600, 0).
void SV_ClampVelocity(edict_t *ent) {
    SV_CheckNaN(ent);
    float *vel = ent->v->velocity;
    // The squares are summed in double because the square of a large but finite float would
    // overflow a float and make the scale zero.
    double speed = std::sqrt((double)vel[0] * vel[0] + (double)vel[1] * vel[1] + (double)vel[2] * vel[2]);
    double limit = sv_maxvelocity.value;
    if (speed > limit) {
        double scale = limit / speed;
        for (int i = 0; i < 3; i++) vel[i] = (float)(vel[i] * scale);
    }
}

// Runs at most one think per call, when it falls due by the end of this frame. At time 10 with a
// frame of 0.05, a next_think of 10.03 runs now and sees time 10.03, 9.5 runs and sees 10, and
// 10.2 waits. Zero or less means no think is set.
int SV_RunEntityThink(edict_t *ent) {
    float t = ent->v->next_think;
    if (t <= 0 || t > server.time + host_frame_seconds) return 1;
    if (t < server.time) t = (float)server.time;   // a think in the past runs now
    // Cleared before the call, since the think usually sets its own next time; clearing it
    // afterwards would wipe that out.
    ent->v->next_think = 0;
    Phys_CallThink(ent, t, ent->v->think);
    return !ent->free;
}

// The local dust puffs and ricochets of an impact (a listen server's own view).
static void Phys_ImpactEffects(edict_t *a, edict_t *b) {
    entvars_t *va = a->v, *vb = b->v;
    if (!Phys_Int(va->movetype) || !Phys_Int(vb->movetype)) return;
    if (Phys_Flags(a) & (FL_ONGROUND | FL_CLIENT | FL_INWATER | FL_NOTARGET)) return;
    // This tests the lowest bit, not one solid type: an odd solid value on either side ends the
    // effect.
    if ((Phys_Int(va->solid) & 1) || (Phys_Int(vb->solid) & 1)) return;
    float sum_a = va->velocity[0] + va->velocity[1] + va->velocity[2];
    float sum_b = vb->velocity[0] + vb->velocity[1] + vb->velocity[2];
    // The components are added up, so this is no measure of speed: (100, 0, 0) against (-100, 0,
    // 0) cancels to 0 and shows nothing.
    if (PR_FloatToInt((float)PR_FloatToInt(sum_a) + sum_b) <= 0) return;

    vec3_t middle;
    for (int i = 0; i < 3; i++) middle[i] = (va->origin[i] + vb->origin[i]) * 0.5f;
    Part_DustPuff(middle);
    Part_DustPuff(va->origin);
    Part_DustPuff(vb->origin);

    if (Str_Compare(PR_GetStringOrEmpty(va->classname), "spike")) return;
    sfx_t *sound;
    // Four of the five remainders pick the tink; the fifth picks a ricochet, where r values 0 and
    // 3 both lead to the third sound.
    if (COM_Random() % 5) {
        sound = cl_sfx_tink1;
    } else {
        int r = COM_Random() & 3;
        sound = r == 1 ? cl_sfx_ric1 : r == 2 ? cl_sfx_ric2 : cl_sfx_ric3;
    }
    S_StartSfx(-1, 0, sound, va->origin, 1, 1);
}

// Runs the touch functions of both sides, each seeing itself as `self`. The old `self` and `other`
// come back at the end because a move can be started from inside a running game function, which
// would otherwise go on with the wrong entities. The time global is left at the server time.
void SV_TouchPair(edict_t *a, edict_t *b) {
    entval_t old_self = pr_global->self;
    entval_t old_other = pr_global->other;
    pr_global->time = (float)server.time;
    if (a->v->touch && a->v->solid != SOLID_NOT) {
        pr_global->self = PR_EdictToValue(a);
        pr_global->other = PR_EdictToValue(b);
        PR_ExecuteProgram(a->v->touch);
    }
    // Read after a's touch has run, so that function can still prevent this one by clearing b's
    // touch or making b SOLID_NOT.
    if (b->v->touch && b->v->solid != SOLID_NOT) {
        pr_global->self = PR_EdictToValue(b);
        pr_global->other = PR_EdictToValue(a);
        PR_ExecuteProgram(b->v->touch);
    }
    if (phys_extra_fx) Phys_ImpactEffects(a, b);
    pr_global->self = old_self;
    pr_global->other = old_other;
}

// ---------------------------------------------------------------------------------------
// Sliding and pushing.

int SV_ClipVelocityToPlane(const vec3_t in, const vec3_t normal, vec3_t out, float overbounce) {
    int blocked = 0;
    // Any upward slope counts as floor here, while SV_FlyMove asks for more than
    // PHYS_FLOOR_NORMAL. The step bit needs an exactly vertical plane.
    if (normal[2] > 0) blocked |= BLOCKED_FLOOR;
    if (!normal[2]) blocked |= BLOCKED_STEP;
    // Removes the part of the velocity that goes into the plane, times overbounce. Falling at -200
    // onto a flat floor gives a backoff of -200 and leaves 0 with overbounce 1; with 1.5 the
    // backoff is -300 and it rises at 100.
    float backoff = Vec_Dot(in, normal) * overbounce;
    for (int i = 0; i < 3; i++) {
        // `in` and `out` may be the same array, as in SV_Physics_Toss: backoff is already fixed,
        // and each component reads only itself.
        out[i] = in[i] - normal[i] * backoff;
        // Tiny leftovers become exactly 0, so an entity pressed on a surface does not creep along
        // it.
        if (out[i] > -PHYS_STOP_EPSILON && out[i] < PHYS_STOP_EPSILON) out[i] = 0;
    }
    return blocked;
}

// Slides the entity for `time` seconds: trace, stop at the hit, bend the velocity along the
// surface, spend the remaining time. Returns the blocked bits. `steptrace` may be null and is
// written only on a vertical hit. The final position is not linked here; the caller does that.
int SV_FlyMove(edict_t *ent, float time, trace_t *steptrace) {
    entvars_t *v = ent->v;
    vec3_t planes[PHYS_MAX_CLIP_PLANES];
    int numplanes = 0;
    vec3_t primal_velocity, original_velocity, new_velocity;
    int blocked = 0;
    float time_left = time;

    SV_CheckNaN(ent);
    // Two copies with different lives: primal_velocity keeps the velocity at entry for the
    // reversal test at the end, while original_velocity restarts whenever the entity gets
    // somewhere and is what the current planes clip.
    Vec_Copy(v->velocity, primal_velocity);
    Vec_Copy(v->velocity, original_velocity);

    for (int bump = 0; bump < PHYS_MAX_BUMPS; bump++) {
        if (Vec_IsZero(v->velocity)) break;
        vec3_t end;
        Vec_MA(v->origin, time_left, v->velocity, end);
        if (!Phys_FiniteEnd(ent, end)) break;

        trace_t trace = SV_TraceMove(v->origin, v->mins, v->maxs, end, MOVE_NORMAL, ent);
        if (trace.all_solid) {   // wedged: no way out this frame
            Vec_Clear(v->velocity);
            return BLOCKED_FLOOR | BLOCKED_STEP;
        }
        if (trace.fraction > 0) {   // got somewhere: earlier planes no longer bound it
            Vec_Copy(trace.end_pos, v->origin);
            Vec_Copy(v->velocity, original_velocity);
            numplanes = 0;
        }
        if (trace.fraction == 1) break;   // nothing in the way
        // A shortened trace must name what it hit, the world included, since the ground and touch
        // code below use it.
        if (!trace.ent) Sys_Fatal("SV_FlyMove: !trace.ent");

        // A normal z of 0.7 is a slope of about 45 degrees. The flag and ground_entity are set
        // together because pushers recognise their riders by both.
        if (trace.plane_normal[2] > PHYS_FLOOR_NORMAL) {
            blocked |= BLOCKED_FLOOR;
            Phys_SetFlags(ent, FL_ONGROUND);
            v->ground_entity = PR_EdictToValue(trace.ent);
        }
        // Compared with exact zero: a wall that leans even slightly sets no step bit, so it does
        // not lead to a step-up in SV_PlayerWalkMove.
        if (!trace.plane_normal[2]) {
            blocked |= BLOCKED_STEP;
            if (steptrace) *steptrace = trace;
        }

        SV_TouchPair(ent, trace.ent);
        // The touch may have removed the entity, as with a missile that explodes; nothing more may
        // be done with its velocity.
        if (ent->free) break;

        // With 0.05 seconds left and a hit at fraction 0.4, 0.03 seconds remain for the next bump.
        time_left -= time_left * trace.fraction;
        if (numplanes >= PHYS_MAX_CLIP_PLANES) {   // cannot happen with 4 bumps, but stay safe
            Vec_Clear(v->velocity);
            return BLOCKED_FLOOR | BLOCKED_STEP;
        }
        Vec_Copy(trace.plane_normal, planes[numplanes]);
        numplanes++;

        // The first plane whose clip leaves the velocity clear of all the others.
        int i;
        for (i = 0; i < numplanes; i++) {
            // Clips from original_velocity, not from the last result, so each plane is tried on
            // its own; a negative dot product with another plane means the result still runs into
            // that one.
            SV_ClipVelocityToPlane(original_velocity, planes[i], new_velocity, 1);
            int j;
            for (j = 0; j < numplanes; j++)
                if (j != i && Vec_Dot(new_velocity, planes[j]) < 0) break;
            if (j == numplanes) break;
        }
        if (i != numplanes) {
            Vec_Copy(new_velocity, v->velocity);
        } else {   // two planes meet: follow the line where they cross
            if (numplanes != 2) {
                Vec_Clear(v->velocity);
                return BLOCKED_ALL;
            }
            // In the corner of walls (1, 0, 0) and (0, 1, 0), a velocity of (-100, -50, -30)
            // clipped by either wall still enters the other. Their cross product is (0, 0, 1), so
            // only the fall of -30 along the corner remains. Three or more planes share no such
            // line in general, hence the full stop above.
            vec3_t dir;
            Vec_Cross(planes[0], planes[1], dir);
            float d = Vec_Dot(dir, v->velocity);
            Vec_Scale(dir, d, v->velocity);
        }

        // A clip that sends it back against its first direction would bounce it to and fro.
        if (Vec_Dot(v->velocity, primal_velocity) <= 0) {
            Vec_Clear(v->velocity);
            return blocked;
        }
    }
    return blocked;
}

// Takes one frame of gravity off the vertical velocity: at 800 and a frame of 0.05 that is 40. An
// entity's own gravity field multiplies it, but a value of 0 reads as unset and becomes 1, so zero
// does not make an entity weightless.
void SV_ApplyGravity(edict_t *ent) {
    float g = 0;
    if (pr_optfields.gravity) g = ED_OptField(ent, pr_optfields.gravity)->f;
    if (!g) g = 1;
    ent->v->velocity[2] = (float)(ent->v->velocity[2] - (double)g * sv_gravity.value * host_frame_seconds);
}

// Moves by `move` in a single trace, stopping at the first hit without sliding, then links the
// entity and runs the touch functions. These may free the entity, so a caller that goes on with it
// must check `free`.
trace_t SV_PushEntityByTrace(edict_t *ent, const vec3_t move) {
    entvars_t *v = ent->v;
    SV_CheckNaN(ent);
    vec3_t end;
    Vec_Add(v->origin, move, end);
    for (int i = 0; i < 3; i++)
        if (Phys_NotFinite(end[i])) end[i] = v->origin[i];   // a move out of the float range stays put

    int type;
    int solid = Phys_Int(v->solid);
    // The missile test comes first, so a flying missile keeps its own trace type whatever its
    // solid is. Non-solid and trigger entities pass through monsters.
    if (Phys_Int(v->movetype) == MOVETYPE_FLYMISSILE) type = MOVE_MISSILE;
    else if (solid == SOLID_NOT || solid == SOLID_TRIGGER) type = MOVE_NOMONSTERS;
    else type = MOVE_NORMAL;

    trace_t trace = SV_TraceMove(v->origin, v->mins, v->maxs, end, type, ent);
    Vec_Copy(trace.end_pos, v->origin);
    // Linked before the touch functions run, so that they find the entity at its new place.
    SV_LinkEntity(ent, true);
    if (trace.ent) SV_TouchPair(ent, trace.ent);
    return trace;
}

// ---------------------------------------------------------------------------------------
// Water.

int SV_UpdateWaterLevel(edict_t *ent) {
    entvars_t *v = ent->v;
    v->water_level = 0;
    v->water_type = CONTENTS_EMPTY;

    // Probes three heights, each only if the one below is in liquid: one unit above the feet, the
    // middle of the box, the eyes. With mins z -24, maxs z 32 and eyes at 22 these are -23, 4 and
    // 22 from the origin. The extra unit keeps the first point off the floor itself.
    vec3_t point = {v->origin[0], v->origin[1], v->origin[2] + v->mins[2] + 1};
    int contents = Phys_PointContents(point);
    if (contents < CONTENTS_SOLID) {
        v->water_type = (float)contents;
        v->water_level = 1;
        point[2] = v->origin[2] + (v->mins[2] + v->maxs[2]) * 0.5f;
        if (Phys_PointContents(point) < CONTENTS_SOLID) {
            v->water_level = 2;
            point[2] = v->origin[2] + v->view_offset[2];
            if (Phys_PointContents(point) < CONTENTS_SOLID) v->water_level = 3;
        }
    }
    // True from the middle of the box upward, which callers treat as swimming; wading at level 1
    // still has gravity.
    return v->water_level > 1;
}

// Compares the contents at the origin with the water_type kept from the last call, so a crossing
// sounds once. Passing from one liquid straight into another is silent, as the old type was not
// empty.
void SV_CheckWaterSplash(edict_t *ent) {
    entvars_t *v = ent->v;
    int contents = Phys_PointContents(v->origin);
    if (!v->water_type) {   // never set: take the contents without a splash
        v->water_type = (float)contents;
        v->water_level = 1;
        return;
    }
    if (contents < CONTENTS_SOLID) {
        if (v->water_type == CONTENTS_EMPTY) SV_StartSound(ent, 0, "misc/h2ohit1.wav", 255, 1);
        v->water_type = (float)contents;
        v->water_level = 1;
    } else {
        if (v->water_type != CONTENTS_EMPTY) SV_StartSound(ent, 0, "misc/h2ohit1.wav", 255, 1);
        v->water_type = CONTENTS_EMPTY;
        v->water_level = (float)contents;
    }
}

// ---------------------------------------------------------------------------------------
// Unsticking and the player's walk.

static void Phys_Unstick(edict_t *ent) {
    entvars_t *v = ent->v;
    SV_CheckNaN(ent);
    // A non-null result means stuck. Each free position is stored in old_origin, which makes it
    // the first place to retreat to when a later check fails.
    if (!SV_StuckCheck(ent)) {
        Vec_Copy(v->origin, v->old_origin);
        return;
    }

    vec3_t kept;
    Vec_Copy(v->origin, kept);
    Vec_Copy(v->old_origin, v->origin);
    if (!SV_StuckCheck(ent)) {
        Con_DevMessage("Unstuck - TestEntityPos.\n");
        SV_LinkEntity(ent, true);
        return;
    }

    // The search runs on about half of the stuck calls. It covers 96 heights by 9 sideways spots,
    // 864 in all, from the lowest up, and the inner coin toss skips about half of those, so
    // repeated calls test different spots.
    if (COM_Random() & 1) {
        for (int z = -32; z < 64; z++)
            for (int x = -1; x <= 1; x++)
                for (int y = -1; y <= 1; y++) {
                    v->origin[0] = kept[0] + x;
                    v->origin[1] = kept[1] + y;
                    v->origin[2] = kept[2] + z;
                    if (!(COM_Random() & 1)) continue;
                    if (!SV_StuckCheck(ent)) {
                        Con_DevMessage("Unstuck - ReTest.\n");
                        SV_LinkEntity(ent, true);
                        return;
                    }
                }
    }

    // The search has moved the origin about, so the starting place must be put back before giving
    // up.
    Vec_Copy(kept, v->origin);
    Con_DevMessage("player is stuck.\n");
}

void SV_UnstickPlayer(edict_t *ent) { Phys_Unstick(ent); }

// Slows a player who walks into a wall while looking at it. The limit of 0.5 means facing within
// 60 degrees of straight on; beyond that the velocity is left as it was.
void SV_WallScrape(edict_t *ent, const trace_t *trace) {
    entvars_t *v = ent->v;
    vec3_t forward, right, up;
    Math_AngleBasis(v->view_angles, forward, right, up);
    float d = Vec_Dot(trace->plane_normal, forward) + 0.5f;
    if (d >= 0) return;

    // keep only the part along the wall, slowed the more the player faces it
    float into = Vec_Dot(trace->plane_normal, v->velocity);
    vec3_t side;
    for (int i = 0; i < 3; i++) side[i] = v->velocity[i] - trace->plane_normal[i] * into;
    // Looking straight at the wall gives d = -0.5, which leaves half of the horizontal speed along
    // it. The vertical part is not scaled, so the wall does not brake a fall.
    v->velocity[0] = side[0] * (1 + d);
    v->velocity[1] = side[1] * (1 + d);
    v->velocity[2] = side[2];
}

// Nudges the player 2 units in each of eight directions and tries a short slide at the old
// horizontal speed from there. The first direction that gets more than 4 units away on x or y wins
// and its blocked bits are returned; if none does, the player stays put with no velocity.
int SV_TryUnstickMove(edict_t *ent, const vec3_t oldvel) {
    static const float offsets[8][2] = {{2, 0}, {0, 2}, {-2, 0}, {0, -2}, {2, 2}, {-2, 2}, {2, -2}, {-2, -2}};
    entvars_t *v = ent->v;
    vec3_t kept;
    Vec_Copy(v->origin, kept);

    for (const auto &offset : offsets) {
        vec3_t dir = {offset[0], offset[1], 0};
        SV_PushEntityByTrace(ent, dir);
        Vec_Set(v->velocity, oldvel[0], oldvel[1], 0);
        trace_t steptrace;
        int clip = SV_FlyMove(ent, 0.1f, &steptrace);
        // The distance must exceed 4 because the nudge alone gives up to 2 on an axis; the slide
        // itself has to have made progress.
        if (std::fabs(kept[1] - v->origin[1]) > 4 || std::fabs(kept[0] - v->origin[0]) > 4) return clip;
        Vec_Copy(kept, v->origin);   // go back and try the next direction
    }
    Vec_Clear(v->velocity);
    return BLOCKED_ALL;
}

// Moves a player and climbs steps by trying twice: a plain slide, then, if a wall stopped it, the
// same slide from a step higher followed by a drop. The second result stands only if the drop ends
// on a floor. The caller links the final position.
void SV_PlayerWalkMove(edict_t *ent) {
    entvars_t *v = ent->v;
    float frametime = (float)host_frame_seconds;

    // the plain slide first
    int was_on_ground = Phys_Flags(ent) & FL_ONGROUND;
    // Cleared so that this frame's move has to find the floor again; the old state is kept because
    // it decides whether stepping is allowed.
    Phys_ClearFlags(ent, FL_ONGROUND);
    vec3_t oldorg, oldvel;
    Vec_Copy(v->origin, oldorg);
    Vec_Copy(v->velocity, oldvel);

    // Zeroed because a wedged slide reports BLOCKED_STEP without filling it. With a zero normal
    // SV_WallScrape gets d = 0.5 and returns at once.
    trace_t steptrace{};
    int clip = SV_FlyMove(ent, frametime, &steptrace);
    if (!(clip & BLOCKED_STEP)) return;   // not blocked by a wall or step
    if (!was_on_ground && !v->water_level) return;   // in the air: no stepping
    if (Phys_Int(v->movetype) != MOVETYPE_WALK) return;
    if (sv_nostep.value) return;
    if (Phys_Flags(ent) & FL_WATERJUMP) return;

    vec3_t nosteporg, nostepvel;
    // The outcome of the plain slide, to fall back on if the step-up does not end on a floor.
    Vec_Copy(v->origin, nosteporg);
    Vec_Copy(v->velocity, nostepvel);

    // again from a step higher, at the old horizontal speed
    Vec_Copy(oldorg, v->origin);
    vec3_t upmove = {0, 0, sv_stepsize.value};
    SV_PushEntityByTrace(ent, upmove);
    // No vertical speed here: the raised slide has to run level, and the fall is added to the
    // downward move instead.
    Vec_Set(v->velocity, oldvel[0], oldvel[1], 0);
    clip = SV_FlyMove(ent, frametime, &steptrace);

    // pinned where it stood: try small sideways shifts
    if (clip && std::fabs(oldorg[1] - v->origin[1]) < 0.03125f && std::fabs(oldorg[0] - v->origin[0]) < 0.03125f)
        clip = SV_TryUnstickMove(ent, oldvel);
    if (clip & BLOCKED_STEP) SV_WallScrape(ent, &steptrace);

    // and back down onto what is there
    vec3_t downmove = {0, 0, oldvel[2] * frametime - sv_stepsize.value};
    // The drop undoes the step height and adds the frame's own fall: with an old vertical speed of
    // -100, a frame of 0.05 and a step of 18 it is -5 - 18 = -23.
    trace_t downtrace = SV_PushEntityByTrace(ent, downmove);
    if (downtrace.plane_normal[2] > PHYS_FLOOR_NORMAL) {
        if (Phys_Int(v->solid) == SOLID_BSP) {
            Phys_SetFlags(ent, FL_ONGROUND);
            v->ground_entity = PR_EdictToValue(downtrace.ent);
        }
    } else {
        // not onto a floor: the step was a wall or a slope too steep, keep the straight move
        Vec_Copy(nosteporg, v->origin);
        Vec_Copy(nostepvel, v->velocity);
    }
}

// ---------------------------------------------------------------------------------------
// One routine per movetype.

void SV_Physics_None(edict_t *ent) {
    float t = ent->v->next_think;
    // The same window as in SV_RunEntityThink. Its result can be ignored, since nothing is done
    // with the entity afterwards.
    if (t > 0 && t <= server.time + host_frame_seconds) SV_RunEntityThink(ent);
}

// Gravity unless swimming or jumping out of water, unstick, walk.
static void Phys_WalkBody(edict_t *ent) {
    // The water check stands first so that it runs every time: it also refreshes water_level,
    // which SV_PlayerWalkMove reads to allow stepping off the ground.
    bool swimming = SV_UpdateWaterLevel(ent) || (Phys_Flags(ent) & FL_WATERJUMP);
    if (!swimming) SV_ApplyGravity(ent);
    // Must come before the walk, because a slide that starts inside something solid is wedged and
    // loses all its velocity.
    SV_UnstickPlayer(ent);
    SV_PlayerWalkMove(ent);
}

void SV_Physics_Walk(edict_t *ent) {
    if (!SV_RunEntityThink(ent)) return;
    Phys_WalkBody(ent);
    SV_LinkEntity(ent, true);
}

void SV_Physics_Toss(edict_t *ent) {
    entvars_t *v = ent->v;
    if (!SV_RunEntityThink(ent)) return;
    // The think above has still run. The flag is dropped elsewhere, for example when a pusher
    // moves the entity, and then it falls again.
    if (Phys_Flags(ent) & FL_ONGROUND) return;   // resting until something moves it

    SV_ClampVelocity(ent);
    // Read after the think, which may have changed it, and kept, since the touch functions of the
    // push below may change it again.
    int movetype = Phys_Int(v->movetype);
    if (movetype != MOVETYPE_FLY && movetype != MOVETYPE_FLYMISSILE && movetype != MOVETYPE_BOUNCEMISSILE)
        SV_ApplyGravity(ent);

    float frametime = (float)host_frame_seconds;
    Vec_MA(v->angles, frametime, v->angular_velocity, v->angles);
    vec3_t move;
    Vec_Scale(v->velocity, frametime, move);
    trace_t trace = SV_PushEntityByTrace(ent, move);
    // The touch functions of the push may have freed the entity; its fields must not be used after
    // that.
    if (trace.fraction == 1 || ent->free) return;

    // A bouncing entity returns half its impact speed. Falling at -200 it leaves a flat floor at
    // 100, above PHYS_BOUNCE_STOP, and flies on; the next hit at -100 gives 50 and it comes to
    // rest. Other types lose all speed into the surface.
    float backoff = movetype == MOVETYPE_BOUNCE ? 1.5f : 1;
    SV_ClipVelocityToPlane(v->velocity, trace.plane_normal, v->velocity, backoff);

    // a floor flat enough holds it
    if (trace.plane_normal[2] > PHYS_FLOOR_NORMAL) {
        if (v->velocity[2] < PHYS_BOUNCE_STOP || movetype != MOVETYPE_BOUNCE) {
            Phys_SetFlags(ent, FL_ONGROUND);
            v->ground_entity = PR_EdictToValue(trace.ent);
            Vec_Clear(v->velocity);
            Vec_Clear(v->angular_velocity);
        }
    }
    SV_CheckWaterSplash(ent);
}

// Only falling is done here; walking steps come from the monster's own think. The think runs after
// the fall, so it sees this frame's ground flag.
void SV_Physics_Step(edict_t *ent) {
    entvars_t *v = ent->v;
    // falls unless standing, flying or swimming
    if (!(Phys_Flags(ent) & (FL_ONGROUND | FL_FLY | FL_SWIM))) {
        // Taken before the move, because landing clips the fall speed away. At a gravity of 800
        // only a fall faster than 80 makes the landing sound.
        bool hitsound = v->velocity[2] < sv_gravity.value * -0.1f;
        SV_ApplyGravity(ent);
        SV_ClampVelocity(ent);
        SV_FlyMove(ent, (float)host_frame_seconds, nullptr);
        SV_LinkEntity(ent, true);
        if ((Phys_Flags(ent) & FL_ONGROUND) && hitsound) {
            SV_StartSound(ent, 0, "demon/dland2.wav", 255, 1);
            if (phys_extra_fx > 1) {
                vec3_t feet = {v->origin[0], v->origin[1], v->origin[2] - v->maxs[2]};
                Part_DustPuff(feet);
            }
        }
    }
    // a think that freed the monster leaves nothing to splash
    if (!SV_RunEntityThink(ent)) return;
    SV_CheckWaterSplash(ent);
}

void SV_Physics_Noclip(edict_t *ent) {
    entvars_t *v = ent->v;
    if (!SV_RunEntityThink(ent)) return;
    float frametime = (float)host_frame_seconds;
    Vec_MA(v->angles, frametime, v->angular_velocity, v->angles);
    Vec_MA(v->origin, frametime, v->velocity, v->origin);
    // No trace and no touching of triggers: the position is simply advanced and linked.
    SV_LinkEntity(ent, false);
}

void SV_Physics_Magnetic(edict_t *ent) {
    if (!SV_RunEntityThink(ent)) return;
    // The pull comes before the toss, so the clamp, gravity and trace there act on the pulled
    // velocity. The toss checks for a think again, but the one just run has cleared next_think, so
    // it runs twice only if it asked for a time within this frame.
    SV_PullTowardPoint(ent);
    SV_Physics_Toss(ent);
}

void SV_Physics_MagneticFollow(edict_t *ent) {
    if (!SV_RunEntityThink(ent)) return;
    SV_PullTowardEntity(ent);
    SV_Physics_Toss(ent);
}

// ---------------------------------------------------------------------------------------
// Players and the frame.

void SV_Physics_client(edict_t *ent, int slot) {
    // Slots count from 1, as entity 0 is the world, while the client array counts from 0. A slot
    // without an active client runs no game code.
    if (slot < 1 || slot > server_static.maxclients || !server_static.clients[slot - 1].active) return;

    pr_global->time = (float)server.time;
    pr_global->self = PR_EdictToValue(ent);
    PR_ExecuteProgram(pr_global->player_pre_think_func);

    // After the pre-think, since that function may have set any velocity.
    SV_ClampVelocity(ent);
    entvars_t *v = ent->v;
    int movetype = Phys_Int(v->movetype);
    switch (movetype) {
    case MOVETYPE_NONE:
        // Leaving here when the think freed the player also skips the link and the post-think
        // below; the other cases do the same.
        if (!SV_RunEntityThink(ent)) return;
        break;
    case MOVETYPE_WALK:
        if (!SV_RunEntityThink(ent)) return;
        Phys_WalkBody(ent);
        break;
    case MOVETYPE_FLY:
        if (!SV_RunEntityThink(ent)) return;
        SV_FlyMove(ent, (float)host_frame_seconds, nullptr);
        break;
    case MOVETYPE_TOSS:
    case MOVETYPE_BOUNCE:
        // No think here, because the toss runs it itself.
        SV_Physics_Toss(ent);
        break;
    case MOVETYPE_NOCLIP:
        if (!SV_RunEntityThink(ent)) return;
        Vec_MA(v->origin, (float)host_frame_seconds, v->velocity, v->origin);
        break;
    case MOVETYPE_MAGNETICWALK:
        if (!SV_RunEntityThink(ent)) return;
        // Computed before the pull, which reads the move_direction this sets. In deep water or
        // during a water jump the pull is left out, but gravity still applies.
        SV_ComputeMagnetTarget(ent);
        if (!SV_UpdateWaterLevel(ent) && !(Phys_Flags(ent) & FL_WATERJUMP)) SV_PullTowardPoint(ent);
        SV_ApplyGravity(ent);
        SV_UnstickPlayer(ent);
        SV_PlayerWalkMove(ent);
        break;
    default:
        // game data: ends the game, not the process
        Host_Error("SV_Physics_client: bad movetype %i", movetype);
    }

    SV_LinkEntity(ent, true);
    // Set again because thinks and touches during the move have changed these globals.
    pr_global->time = (float)server.time;
    pr_global->self = PR_EdictToValue(ent);
    PR_ExecuteProgram(pr_global->player_post_think_func);
}

// Picks the routine for an entity outside the player slots. The thrown and flying types share the
// toss, which tells them apart by movetype itself; a value not listed ends the game with an error.
static void Phys_RunEntity(edict_t *ent) {
    int movetype = Phys_Int(ent->v->movetype);
    switch (movetype) {
    case MOVETYPE_NONE: SV_Physics_None(ent); break;
    case MOVETYPE_WALK: SV_Physics_Walk(ent); break;
    case MOVETYPE_STEP: SV_Physics_Step(ent); break;
    case MOVETYPE_FLY:
    case MOVETYPE_TOSS:
    case MOVETYPE_FLYMISSILE:
    case MOVETYPE_BOUNCE:
    case MOVETYPE_BOUNCEMISSILE: SV_Physics_Toss(ent); break;
    case MOVETYPE_PUSH: SV_RunPusher(ent); break;
    case MOVETYPE_NOCLIP: SV_Physics_Noclip(ent); break;
    case MOVETYPE_FOLLOW: SV_FollowWithRotation(ent); break;
    case MOVETYPE_MAGNETIC: SV_Physics_Magnetic(ent); break;
    case MOVETYPE_MAGNETICFOLLOW: SV_Physics_MagneticFollow(ent); break;
    case MOVETYPE_RELATIVESTATIC: SV_FollowAtOffset(ent); break;
    default: Host_Error("SV_Physics: bad movetype %i", movetype);
    }
}

// Runs one server frame: the game's start function, then every entity in index order, then the
// clock. Later entities see what earlier ones did in the same frame.
void SV_Physics(void) {
    phys_extra_fx = Cvar_GetValue("extra_fx");

    // the game's own work before anything moves
    pr_global->self = 0;
    pr_global->other = 0;
    pr_global->time = (float)server.time;
    PR_ExecuteProgram(pr_global->start_frame_func);

    // the count can grow while thinks spawn entities
    for (int i = 0; i < server.num_edicts; i++) {
        // Fetched by index on each pass, with the count read again, so an entity spawned during
        // this loop at a higher index still gets its turn this frame.
        edict_t *ent = EDICT_NUM(i);
        if (ent->free) continue;
        if (pr_global->force_retouch > 0) SV_LinkEntity(ent, true);   // touch triggers again
        if (i > 0 && i <= server_static.maxclients) SV_Physics_client(ent, i);
        else Phys_RunEntity(ent);
    }

    // Lowered once after the whole loop, so a value of 2 makes every entity touch its triggers
    // again for two frames.
    if (pr_global->force_retouch > 0) pr_global->force_retouch -= 1;
    // Advanced last, so the whole frame works from one start time; the thinks due before the new
    // time have already had their chance to run.
    server.time += host_frame_seconds;
}
