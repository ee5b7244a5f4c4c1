// View effects and the view computation: the camera placed from the player each frame
// with bob, roll, kicks, sway and step smoothing, and the colour shifts mixed into one blend.
#include <cmath>
#include <cstdlib>

#include "client/client.h"
#include "core/cmd.h"
#include "core/cvar.h"
#include "core/host.h"
#include "core/host_cmd.h"
#include "core/mathlib.h"
#include "core/sizebuf.h"
#include "render/model.h"
#include "render/render.h"
#include "sound/sound.h"

// Red, green and blue as fractions of 255, then the strength clamped to 0 to 1. V_MixShifts writes
// it.
float screen_blend[4];

// Seconds of full forward movement before V_AutoPitch starts centring the view.
MV_CVAR(v_centermove, "0.15", 0);
// Serves both as the starting speed of the pitch drift, in degrees per second, and as its
// acceleration per second.
MV_CVAR(v_centerspeed, "500", 0);
MV_CVAR(v_iyaw_cycle, "2", 0);
MV_CVAR(v_iroll_cycle, "0.5", 0);
MV_CVAR(v_ipitch_cycle, "1", 0);
MV_CVAR(v_iyaw_level, "0.3", 0);
MV_CVAR(v_iroll_level, "0.1", 0);
MV_CVAR(v_ipitch_level, "0.3", 0);
MV_CVAR(v_idlescale, "0", 0);
MV_CVAR(crosshair, "0", 1);
MV_CVAR(cl_crossx, "0", 0);
MV_CVAR(cl_crossy, "0", 0);
MV_CVAR(gl_cshiftpercent, "100", 0);
MV_CVAR(scr_ofsx, "0", 0);
MV_CVAR(scr_ofsy, "0", 0);
MV_CVAR(scr_ofsz, "0", 0);
MV_CVAR(cl_rollspeed, "200", 0);
MV_CVAR(cl_rollangle, "2.0", 0);
MV_CVAR(cl_bob, "0.02", 0);
// Zero turns weapon sway off. With sway on, 2 also shifts scr_ofsy; 3 and 4 replace the view's yaw
// and roll in V_ComputeView.
MV_CVAR(cl_bobq2, "2", 0);
MV_CVAR(cl_stepsound, "0", 0);
MV_CVAR(cl_bobcycle, "0.6", 0);
// The fraction of the bob cycle spent on the first half of the sine wave.
MV_CVAR(cl_bobup, "0.5", 0);
MV_CVAR(v_kicktime, "0.5", 0);
MV_CVAR(v_kickroll, "0.6", 0);
MV_CVAR(v_kickpitch, "0.6", 0);
MV_CVAR(v_gamma, "1", 1);

// Not const, because V_CShift_f rewrites it. V_ContentsShift applies it for contents -1 and -2.
cshift_t cshift_empty = {{130, 80, 50}, 0};
const cshift_t cshift_water = {{130, 80, 50}, 64};
const cshift_t cshift_slime = {{0, 25, 5}, 150};
const cshift_t cshift_lava = {{255, 80, 0}, 150};

namespace {

// The kick from the last hit: time left and the peak roll and pitch. V_ReadDamageMessage sets them
// and V_ComputeView fades them out.
float v_dmg_time, v_dmg_roll, v_dmg_pitch;
// The smoothed height of the view entity, which trails the real one while V_SmoothSteps climbs a
// step.
float v_oldz;
// Starting at -1 makes the first V_UpdateBlend see an ordinary gamma as changed and mix the blend.
float v_old_gamma = -1;

// V_Startup registers what is listed here, so a new variable of this file must be added to the
// list too.
cvar_t *const view_cvars[] = {
    &v_centermove, &v_centerspeed, &v_iyaw_cycle, &v_iroll_cycle, &v_ipitch_cycle, &v_iyaw_level,
    &v_iroll_level, &v_ipitch_level, &v_idlescale, &crosshair, &cl_crossx, &cl_crossy, &gl_cshiftpercent,
    &scr_ofsx, &scr_ofsy, &scr_ofsz, &cl_rollspeed, &cl_rollangle, &cl_bob, &cl_bobq2, &cl_stepsound,
    &cl_bobcycle, &cl_bobup, &v_kicktime, &v_kickroll, &v_kickpitch, &v_gamma,
};

// Returns null for an index outside the entity array, and callers must test for that.
entity_t *V_ViewEntity(void) {
    if (cl.viewentity < 0 || cl.viewentity >= MAX_CL_ENTITIES) return nullptr;
    return &cl_entities[cl.viewentity];
}

float V_FrameTime(void) { return (float)host_frame_seconds; }

// Adds three sine waves of separate speed and size to the angles. A scale of 0 leaves them
// unchanged.
void V_IdleWobble(float scale, float *angles) {
    const float t = (float)cl.time;
    angles[2] += scale * std::sin(t * v_iroll_cycle.value) * v_iroll_level.value;
    angles[0] += scale * std::sin(t * v_ipitch_cycle.value) * v_ipitch_level.value;
    angles[1] += scale * std::sin(t * v_iyaw_cycle.value) * v_iyaw_level.value;
}

// Keeps the camera near the entity after the scr_ofs variables move it: with the entity at height
// 100, the view stays between 78 and 130.
void V_ClampViewOrigin(const entity_t *ent) {
    auto clamp = [](float &v, float lo, float hi) { v = v < lo ? lo : v > hi ? hi : v; };
    clamp(r_view.origin[0], ent->origin[0] - 14, ent->origin[0] + 14);
    clamp(r_view.origin[1], ent->origin[1] - 14, ent->origin[1] + 14);
    clamp(r_view.origin[2], ent->origin[2] - 22, ent->origin[2] + 30);
}

// The weapon entity's pitch has the opposite sign to the view's, hence the negation. The idle
// terms are subtracted, where V_IdleWobble adds them to the view.
void V_GunAngles(entity_t *view) {
    view->angles[1] = r_view.angles[1];
    view->angles[0] = -r_view.angles[0];
    view->angles[2] -= v_idlescale.value * std::sin((float)cl.time * v_iroll_cycle.value) * v_iroll_level.value;
    view->angles[0] -= v_idlescale.value * std::sin((float)cl.time * v_ipitch_cycle.value) * v_ipitch_level.value;
    view->angles[1] -= v_idlescale.value * std::sin((float)cl.time * v_iyaw_cycle.value) * v_iyaw_level.value;
}

// The phase and strength advance by a fixed step on each call. Strength falls towards 0 while
// there is bob and climbs back to 1 without it; mode 2 slides scr_ofsy down to -1 and back towards
// 0 alongside.
void V_WeaponSway(entity_t *view, float bob) {
    if (!cl_bob.value || !cl_bobq2.value) return;
    cl.weapon_sway_phase += 0.0125f;
    const float phase = cl.weapon_sway_phase, strength = cl.weapon_sway_strength;
    const float s = std::sin(phase * (float)M_PI);
    view->angles[2] += s * 5 * bob * 0.5f * strength;
    view->angles[1] += std::cos(phase) * s * 5 * strength;
    view->angles[0] -= std::sin(phase) * s * 0.5f * strength;
    if (bob != 0) {
        cl.weapon_sway_strength = strength - 0.01f > 0 ? strength - 0.01f : 0;
        if (cl_bobq2.value == 2) scr_ofsy.value = scr_ofsy.value - 0.01f > -1 ? scr_ofsy.value - 0.01f : -1;
    } else {
        cl.weapon_sway_strength = strength + 0.01f < 1 ? strength + 0.01f : 1;
        if (cl_bobq2.value == 2 && scr_ofsy.value < 0) scr_ofsy.value *= 0.99f;
    }
}

void V_SmoothSteps(entity_t *ent, entity_t *view) {
    // On a rise while on the ground, the smoothed height climbs at 80 units a second. After a
    // 16-unit step and 0.05 seconds it has risen 4, so the view and weapon are drawn 12 lower. In
    // the air or going down it follows at once.
    if (cl.onground && ent->origin[2] - v_oldz > 0) {
        float rise = 80 * (float)(cl.time - cl.oldtime);
        // Guards against a clock that moved backwards, which would push the smoothed height down.
        if (rise < 0) rise = 0;
        v_oldz += rise;
        if (v_oldz > ent->origin[2]) v_oldz = ent->origin[2];
        // The view may lag by at most 12 units, so a taller step jumps to that limit.
        if (ent->origin[2] - v_oldz > 12) {
            if (cl_stepsound.value) {
                sfx_t *step = S_RegisterSfx("demon/dland2.wav");
                // The random part runs from 0 to about 17, so the volume lies between 1/8 and
                // 1/25.
                const float volume = 1.0f / (8 + (float)(std::rand() & 0x7fff) * 0.00051881466f);
                if (step) S_StartSfx(-1, 0, step, ent->origin, volume, 1);
            }
            v_oldz = ent->origin[2] - 12;
        }
        r_view.origin[2] += v_oldz - ent->origin[2];
        view->origin[2] += v_oldz - ent->origin[2];
    } else {
        v_oldz = ent->origin[2];
    }
}

void V_PowerupShift(void) {
    cshift_t &s = cl.cshifts[CSHIFT_POWERUP];
    auto set = [&](int r, int g, int b, int percent) {
        s.destcolor[0] = r, s.destcolor[1] = g, s.destcolor[2] = b, s.percent = percent;
    };
    // One tint applies at a time, and the first matching bit wins. With none held, a percent of 0
    // is enough to switch the tint off, so the old colour may stay.
    if (cl.items & 0x400000) set(0, 0, 255, 30);
    else if (cl.items & 0x200000) set(0, 255, 0, 20);
    else if (cl.items & 0x80000) set(100, 100, 100, 100);
    else if (cl.items & 0x100000) set(255, 255, 0, 30);
    else s.percent = 0;
}

}  // namespace

// Turns a wrapped angle into the shorter signed turn, so 350 becomes -10.
float V_AngleDelta(float a) {
    a = Math_WrapAngle(a);
    if (a > 180) a -= 360;
    return a;
}

// The roll grows with sideways speed up to cl_rollangle. With the defaults, 100 units a second
// gives 1 degree, and 200 or more gives 2. The sign is taken off for the comparison and put back
// at the end.
float V_RollFromVelocity(const vec3_t angles, const vec3_t velocity) {
    vec3_t forward, right, up;
    Math_AngleBasis(angles, forward, right, up);
    float side = Vec_Dot(velocity, right);
    float sign = side < 0 ? -1.0f : 1.0f;
    side = std::fabs(side);
    float value = cl_rollangle.value;
    if (side < cl_rollspeed.value) side = side * value / cl_rollspeed.value;
    else side = value;
    return side * sign;
}

float V_BobOffset(void) {
    // a period of 0 or less would divide by zero: no bob
    if (!cl_bob.value || cl_bobcycle.value <= 0) return 0;
    const double t = cl.time;
    // The position within the current cycle, from 0 to 1. At time 0.75 with a 0.6 cycle it is
    // 0.25, which the next line turns into half of pi, the top of the wave.
    float cycle = (float)((t - (int)(t / cl_bobcycle.value) * cl_bobcycle.value) / cl_bobcycle.value);
    if (cycle < cl_bobup.value) cycle = (float)M_PI * cycle / cl_bobup.value;
    else cycle = (float)M_PI + (float)M_PI * (cycle - cl_bobup.value) / (1 - cl_bobup.value);
    const float speed = std::sqrt(cl.velocity[0] * cl.velocity[0] + cl.velocity[1] * cl.velocity[1]);
    // A steady 30 percent plus a swinging 70 percent of the horizontal speed times cl_bob. At
    // speed 320 that ranges from about -2.6 to 6.4, and the clamp cuts the top to 4.
    float bob = speed * cl_bob.value * 0.3f + speed * cl_bob.value * 0.7f * std::sin(cycle);
    if (bob > 4) bob = 4;
    else if (bob < -7) bob = -7;
    return bob;
}

// Recording the stop time makes V_CenterView_f refuse to restart the drift at the same clock time.
void V_CancelPitchDrift(void) {
    cl.laststop = cl.time;
    cl.nodrift = 1;
    cl.pitchvel = 0;
}

void V_CenterView_f(void) {
    if (cl.laststop == cl.time) return;
    // A drift already under way keeps the speed it has built up.
    if (!cl.nodrift && cl.pitchvel) return;
    cl.pitchvel = v_centerspeed.value;
    cl.nodrift = 0;
    cl.driftmove = 0;
}

void V_AutoPitch(void) {
    if (noclip_view || !cl.onground || cl_conn.demoplayback) {
        cl.driftmove = 0;
        cl.pitchvel = 0;
        return;
    }
    // While drift is off, forward movement below cl_forwardspeed resets the timer, so only an
    // unbroken run longer than v_centermove starts the centring.
    if (cl.nodrift) {
        if (std::fabs(cl.cmd.forwardmove) < cl_forwardspeed.value) cl.driftmove = 0;
        else cl.driftmove += V_FrameTime();
        if (cl.driftmove > v_centermove.value) V_CenterView_f();
        return;
    }
    const float delta = cl.idealpitch - cl.viewangles[0];
    if (!delta) {
        cl.pitchvel = 0;
        return;
    }
    // Moves at the current speed before accelerating: at 500 degrees a second, a 0.02 second frame
    // turns up to 10 degrees. The move is cut to the remaining distance so the view cannot
    // overshoot and swing back.
    float move = V_FrameTime() * cl.pitchvel;
    cl.pitchvel += V_FrameTime() * v_centerspeed.value;
    if (delta > 0) {
        if (move > delta) {
            cl.pitchvel = 0;
            move = delta;
        }
        cl.viewangles[0] += move;
    } else {
        if (move > -delta) {
            cl.pitchvel = 0;
            move = -delta;
        }
        cl.viewangles[0] -= move;
    }
}

// The reads must keep this order and finish before the early return below, or the next message
// would start at the wrong byte.
void V_ReadDamageMessage(void) {
    const int armor = Msg_GetByte();
    const int blood = Msg_GetByte();
    vec3_t from;
    for (int i = 0; i < 3; i++) from[i] = Msg_GetCoord();
    // The mean of both values, but at least 10, so that light hits still show. Armour 10 and blood
    // 30 give 20, which adds 60 to the tint's percent; repeated hits build up to 150.
    float count = blood * 0.5f + armor * 0.5f;
    if (count < 10) count = 10;
    cl.faceanimtime = (float)cl.time + 0.2f;

    cshift_t &s = cl.cshifts[CSHIFT_DAMAGE];
    s.percent += (int)(3 * count);
    if (s.percent < 0) s.percent = 0;
    if (s.percent > 150) s.percent = 150;
    auto colour = [&](int r, int g, int b) { s.destcolor[0] = r, s.destcolor[1] = g, s.destcolor[2] = b; };
    if (armor > blood) colour(200, 100, 100);
    else if (armor) colour(220, 50, 50);
    else colour(255, 0, 0);

    entity_t *ent = V_ViewEntity();
    if (!ent) return;
    Vec_Subtract(from, ent->origin, from);
    Math_Normalize(from);   // a source at the eye gives no direction, not NaN
    vec3_t forward, right, up;
    Math_AngleBasis(ent->angles, forward, right, up);
    // A hit straight from the right with a count of 20 and the default 0.6 gives a peak roll of 12
    // degrees. A source in front or behind goes into pitch instead.
    v_dmg_roll = count * Vec_Dot(from, right) * v_kickroll.value;
    v_dmg_pitch = count * Vec_Dot(from, forward) * v_kickpitch.value;
    v_dmg_time = v_kicktime.value;
}

// Changes the stored shift alone; it reaches the screen once V_ContentsShift copies it.
void V_CShift_f(void) {
    cshift_empty.destcolor[0] = atoi(Cmd_ArgAt(1));
    cshift_empty.destcolor[1] = atoi(Cmd_ArgAt(2));
    cshift_empty.destcolor[2] = atoi(Cmd_ArgAt(3));
    cshift_empty.percent = atoi(Cmd_ArgAt(4));
}

// V_UpdateBlend takes off 100 a second, so the flash lasts about half a second.
void V_BonusFlash_f(void) {
    cshift_t &s = cl.cshifts[CSHIFT_BONUS];
    s.destcolor[0] = 215, s.destcolor[1] = 186, s.destcolor[2] = 69;
    s.percent = 50;
}

// Values without a case of their own, such as -3, get the water tint.
void V_ContentsShift(int contents) {
    switch (contents) {
        case -1:
        case -2: cl.cshifts[CSHIFT_CONTENTS] = cshift_empty; break;
        case -4: cl.cshifts[CSHIFT_CONTENTS] = cshift_slime; break;
        case -5: cl.cshifts[CSHIFT_CONTENTS] = cshift_lava; break;
        default: cl.cshifts[CSHIFT_CONTENTS] = cshift_water; break;
    }
}

void V_MixShifts(void) {
    float r = 0, g = 0, b = 0, a = 0;
    if (gl_cshiftpercent.value) {
        for (int i = 0; i < NUM_CSHIFTS; i++) {
            const cshift_t &s = cl.cshifts[i];
            // The percent is divided by 255, not 100, so a shift of 150 has a strength of about
            // 0.59 at the default setting.
            float a2 = (float)s.percent * gl_cshiftpercent.value * 0.01f / 255;
            // Skipping empty shifts also avoids dividing 0 by 0 below while nothing has been mixed
            // yet.
            if (!a2) continue;
            // Lays each shift over the earlier ones. Two of strength 0.5 give a total of 0.75, and
            // the second takes 0.5 / 0.75, or two thirds, of the colour.
            a = a + a2 * (1 - a);
            a2 = a2 / a;
            r = r * (1 - a2) + (float)s.destcolor[0] * a2;
            g = g * (1 - a2) + (float)s.destcolor[1] * a2;
            b = b * (1 - a2) + (float)s.destcolor[2] * a2;
        }
    }
    screen_blend[0] = r / 255;
    screen_blend[1] = g / 255;
    screen_blend[2] = b / 255;
    screen_blend[3] = a < 0 ? 0 : a > 1 ? 1 : a;
}

// Compares with the previous call first and fades afterwards, so a fade made here is noticed and
// mixed on the next call.
void V_UpdateBlend(void) {
    V_PowerupShift();
    bool changed = false;
    for (int i = 0; i < NUM_CSHIFTS; i++) {
        cshift_t &now = cl.cshifts[i], &before = cl.prev_cshifts[i];
        if (now.percent != before.percent || now.destcolor[0] != before.destcolor[0] ||
            now.destcolor[1] != before.destcolor[1] || now.destcolor[2] != before.destcolor[2])
            changed = true;
        before = now;
    }
    const float t = V_FrameTime();
    int &damage = cl.cshifts[CSHIFT_DAMAGE].percent, &bonus = cl.cshifts[CSHIFT_BONUS].percent;
    // The damage tint fades faster than the bonus one: a 0.02 second frame takes off 3 and 2.
    damage -= (int)(t * 150);
    if (damage < 0) damage = 0;
    bonus -= (int)(t * 100);
    if (bonus < 0) bonus = 0;
    if (v_gamma.value != v_old_gamma) {
        v_old_gamma = v_gamma.value;
        changed = true;
    }
    if (changed) V_MixShifts();
}

void V_ComputeView(void) {
    entity_t *ent = V_ViewEntity();
    if (!ent) return;
    entity_t *view = &cl.viewent;
    V_AutoPitch();
    // The roll and the offset axes below read the entity's angles, so these must be set first. Its
    // pitch is stored with the sign reversed.
    ent->angles[1] = cl.viewangles[1];
    ent->angles[0] = -cl.viewangles[0];

    const float bob = V_BobOffset();
    Vec_Copy(ent->origin, r_view.origin);
    r_view.origin[2] += cl.viewheight + bob;
    for (int i = 0; i < 3; i++) r_view.origin[i] += 1.0f / 32;   // never exactly on a plane
    Vec_Copy(cl.viewangles, r_view.angles);

    r_view.angles[2] += V_RollFromVelocity(ent->angles, cl.velocity);
    if (v_dmg_time > 0) {
        // The kick shrinks evenly with the time left: at 0.25 of 0.5 seconds, half of it remains.
        r_view.angles[2] += v_dmg_time / v_kicktime.value * v_dmg_roll;
        r_view.angles[0] += v_dmg_time / v_kicktime.value * v_dmg_pitch;
        v_dmg_time -= V_FrameTime();
    }
    // Death replaces the roll gathered so far; the idle wobble and punch still come on top.
    if (cl.stats[STAT_HEALTH] <= 0) r_view.angles[2] = 80;
    V_IdleWobble(v_idlescale.value, r_view.angles);

    vec3_t forward, right, up;
    // Negates the entity's pitch back to the view's sign before building the axes.
    const vec3_t basis = {-ent->angles[0], ent->angles[1], ent->angles[2]};
    Math_AngleBasis(basis, forward, right, up);
    for (int i = 0; i < 3; i++)
        r_view.origin[i] += scr_ofsx.value * forward[i] + scr_ofsy.value * right[i] + scr_ofsz.value * up[i];
    V_ClampViewOrigin(ent);

    // The gun copies the view angles before the punch is added further down, so a punch moves the
    // view and not the gun.
    V_GunAngles(view);
    Vec_Copy(ent->origin, view->origin);
    view->origin[2] += cl.viewheight;
    for (int i = 0; i < 3; i++) view->origin[i] += forward[i] * bob * 0.4f;
    view->origin[2] += bob;
    V_WeaponSway(view, bob);
    if (cl_bobq2.value == 3) {
        r_view.angles[1] = view->angles[1];
        r_view.angles[2] = view->angles[2];
    } else if (cl_bobq2.value == 4) {
        r_view.angles[1] = ent->angles[1];
        r_view.angles[2] = ent->angles[2];
    }
    // a stat out of the precache's range shows no weapon
    const int weapon = cl.stats[STAT_WEAPON];
    view->model = weapon >= 0 && weapon < MAX_MODELS ? cl.model_precache[weapon] : nullptr;
    view->frame = cl.stats[STAT_WEAPONFRAME];
    view->colormap = vid.colormap;

    Vec_Add(r_view.angles, cl.punchangle, r_view.angles);
    // Has to follow the placing of both the view and the weapon, because it lowers the two by the
    // same amount.
    V_SmoothSteps(ent, view);
    if (chase_active.value) Chase_UpdateCamera();
}

// The camera takes the entity's own angles, the weapon is hidden, and the wobble runs at full
// scale whatever v_idlescale says.
void V_IntermissionView(void) {
    entity_t *ent = V_ViewEntity();
    if (!ent) return;
    Vec_Copy(ent->origin, r_view.origin);
    Vec_Copy(ent->angles, r_view.angles);
    cl.viewent.model = nullptr;
    V_IdleWobble(1, r_view.angles);
}

void V_DrawView(void) {
    if (scr_con_forced_up || !cl.worldmodel) return;
    // While paused nothing is recomputed, and the scene is drawn from the last view.
    if (cl.intermission) V_IntermissionView();
    else if (!cl.paused) V_ComputeView();
    R_RenderView();
}

void V_Startup(void) {
    Cmd_AddCommand("v_cshift", V_CShift_f);
    Cmd_AddCommand("bf", V_BonusFlash_f);
    Cmd_AddCommand("centerview", V_CenterView_f);
    for (cvar_t *v : view_cvars) Cvar_RegisterVariable(v);
}
