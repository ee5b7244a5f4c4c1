// Client collision and the chase camera: a double-precision hull trace over the client's
// own world model and brush entities, the camera behind the player, and the view modes.
#include <cmath>
#include <cstring>

#include "client/client.h"
#include "core/cmd.h"
#include "core/cvar.h"
#include "core/mathlib.h"
#include "render/model.h"
#include "render/render.h"
#include "server/world.h"

// Traces lines and boxes through the client's copy of the world and places the chase camera with
// them. CL_TraceAgainstEntity moves a segment into a model's own frame, CL_RecursiveHullTrace
// walks the clip tree, and the hit is carried back; CL_TraceWorldAndBrushes keeps the nearest
// result over the world and the collected brush entities. That list and its bounds are a snapshot,
// so CL_CollectBrushEntities has to run again after entities move. The camera itself uses the
// server's hull check on the world alone.
cvar_t chase_back = {"chase_back", "100", 0, 0, 0, 0, nullptr};
cvar_t chase_up = {"chase_up", "16", 0, 0, 0, 0, nullptr};
cvar_t chase_right = {"chase_right", "0", 0, 0, 0, 0, nullptr};
cvar_t chase_active = {"chase_active", "0", 0, 0, 0, 0, nullptr};
cvar_t firstperson = {"firstperson", "0", 0, 0, 0, 0, nullptr};

// Pointers into cl_entities, valid up to cl_num_brush_entities. The list cannot overflow, as
// entity 0 is never added and each other one is added at most once.
entity_t *cl_brush_entities[MAX_CL_ENTITIES];
int cl_num_brush_entities;

namespace {

// One box hull shared by all box traces: each CL_BoxHullForBounds call overwrites its planes, so a
// returned hull is good only until the next call.
hull_t box_hull;
clipnode_t box_clipnodes[6];
plane_t box_planes[6];

// Signed distance, positive on the side the normal points to. Types 0 to 2 are planes across that
// axis, so one coordinate is enough: type 2 with dist 64 and z = 100 gives 36.
double CL_PlaneDistance(const plane_t *plane, const double *p) {
    if (plane->type < 3) return p[plane->type] - plane->dist;
    return plane->normal[0] * p[0] + plane->normal[1] * p[1] + plane->normal[2] * p[2] - plane->dist;
}

// The trace starts as unobstructed but all solid; the walk clears all_solid at the first leaf that
// is not solid.
void CL_ClearTrace(cltrace_t *trace) {
    memset(trace, 0, sizeof(*trace));
    trace->fraction = 1;
    trace->all_solid = 1;
}

// Points turned into a frame of forward, left and up vectors.
void CL_IntoFrame(double *p, const double *forward, const double *left, const double *up) {
    // Copied first, because p is overwritten while its old coordinates are still needed.
    const double x = p[0], y = p[1], z = p[2];
    p[0] = x * forward[0] + y * forward[1] + z * forward[2];
    p[1] = x * left[0] + y * left[1] + z * left[2];
    p[2] = x * up[0] + y * up[1] + z * up[2];
}

}  // namespace

// Uses the server's helper on the client's own nodes and planes, so client traces do not disturb
// the server's box hull.
void CL_InitTraceBoxHull(void) { SV_InitBoxHull(&box_hull, box_clipnodes, box_planes); }

hull_t *CL_BoxHullForBounds(const vec3_t mins, const vec3_t maxs) {
    // Built on first use if Chase_InitCvars has not run yet.
    if (!box_hull.clipnodes) CL_InitTraceBoxHull();
    SV_SetBoxPlanes(box_planes, mins, maxs);
    return &box_hull;
}

// Walks the part of the segment from p1f to p2f, nearest side first. Returns 0 when that part ends
// outside solid, 1 when it reaches a solid leaf, and 2 once an impact has been recorded. The
// impact is written by the node where the near side gave 0 and the far side 1; callers above pass
// a 2 up untouched.
int CL_RecursiveHullTrace(cltrace_work_t *work, int node, double p1f, double p2f, const double *p1,
                          const double *p2) {
    const hull_t *hull = work->hull;
    double t1 = 0, t2 = 0;
    const plane_t *plane = nullptr;
    const clipnode_t *c = nullptr;
    for (;;) {
        // Negative numbers are leaves and give their contents; the others index clipnodes.
        if (node < 0) {
            if (node != CONTENTS_SOLID) {
                work->trace->all_solid = 0;
                if (node == CONTENTS_EMPTY) work->trace->in_open = 1;
                else work->trace->in_water = 1;
                return 0;
            }
            // all_solid is still set only if no open or liquid leaf came before, so this marks a
            // start inside solid. The 1 then returns straight to the top, leaving fraction at 1
            // and both solid flags set.
            if (work->trace->all_solid) work->trace->start_solid = 1;
            return 1;
        }
        // the map's loader checked every child and plane number
        c = &hull->clipnodes[node];
        plane = &hull->planes[c->planenum];
        t1 = CL_PlaneDistance(plane, p1);
        t2 = CL_PlaneDistance(plane, p2);
        // A distance of exactly 0 counts as the front. While both ends are on one side the loop
        // just descends, and only a split costs a recursive call.
        if (t1 >= 0 && t2 >= 0) node = c->children[0];
        else if (t1 < 0 && t2 < 0) node = c->children[1];
        else break;
    }
    // 0 when the piece starts in front of the plane, 1 when behind, so children[side] is the near
    // child and side ^ 1 the far one.
    const int side = t1 < 0;
    // where the whole segment crosses, kept inside this piece
    const double w1 = CL_PlaneDistance(plane, work->start), w2 = CL_PlaneDistance(plane, work->end);
    // Worked out from the ends of the whole segment rather than of this piece, so rounding does
    // not build up with depth. Distances 30 and -10 give 30 / 40 = 0.75. Equal distances would
    // divide by zero and take the start of the piece.
    double frac = w1 - w2 != 0 ? w1 / (w1 - w2) : p1f;
    if (frac < p1f) frac = p1f;
    if (frac > p2f) frac = p2f;
    double mid[3];
    for (int i = 0; i < 3; i++) mid[i] = work->start[i] + frac * work->delta[i];

    int result = CL_RecursiveHullTrace(work, c->children[side], p1f, frac, p1, mid);
    // Anything found on the near side comes earlier along the move, so the far side need not be
    // looked at.
    if (result) return result;
    result = CL_RecursiveHullTrace(work, c->children[side ^ 1], frac, p2f, mid, p2);
    if (result != 1) return result;

    cltrace_t *trace = work->trace;
    // Flips the plane when the move comes from behind it, so the reported normal faces the start.
    const double sign = side ? -1 : 1;
    for (int i = 0; i < 3; i++) trace->plane_normal[i] = (float)(sign * plane->normal[i]);
    trace->plane_dist = (float)(sign * plane->dist);
    // against the plane moved 1/32 toward the start, so the end stays off it
    const double e1 = sign * w1 - DIST_EPSILON, e2 = sign * w2 - DIST_EPSILON;
    // Distances 30 and -10 become 29.96875 and -10.03125, so the fraction is 0.74921875 instead of
    // 0.75. A start closer than 1/32 gives a negative value, which the clamp turns into no
    // movement at all.
    double final = e1 - e2 != 0 ? e1 / (e1 - e2) : 0;
    if (final < 0) final = 0;
    if (final > 1) final = 1;
    trace->fraction = (float)final;
    for (int i = 0; i < 3; i++) trace->end_pos[i] = (float)(work->start[i] + final * work->delta[i]);
    return 2;
}

hull_t *CL_SelectEntityHull(model_t *model, const vec3_t mins, const vec3_t maxs, vec3_t offset) {
    vec3_t size;
    Vec_Subtract(maxs, mins, size);
    hull_t *hull;
    // The box's x width picks the hull. Below 3 it is traced as a point, and exactly 32 still
    // takes hull 1. BSP30 maps also go by height: a 32 wide box 72 high takes hull 1, one 36 high
    // takes hull 3.
    if (size[0] < 3) hull = &model->hulls[0];
    else if (size[0] > 32) hull = &model->hulls[2];
    else if (model->is_bsp30) hull = size[2] >= 54 ? &model->hulls[1] : &model->hulls[3];
    else hull = &model->hulls[1];
    // Lines up the bottom corner of the box with that of the hull. With mins z -24 and clip_mins z
    // -36 the offset is -12, so the traced point is raised by 12 and the feet stay where they
    // were.
    Vec_Subtract(hull->clip_mins, mins, offset);
    return hull;
}

// The bounds ent_mins and ent_maxs count only for entities without a brush model, and angles only
// for those with one. A null ent stands for the world.
void CL_TraceAgainstEntity(cltrace_t *trace, entity_t *ent, model_t *model, const vec3_t origin,
                           const vec3_t angles, const vec3_t ent_mins, const vec3_t ent_maxs, const vec3_t start,
                           const vec3_t mins, const vec3_t maxs, const vec3_t end) {
    CL_ClearTrace(trace);
    cltrace_work_t work;
    work.trace = trace;
    vec3_t offset;
    const bool brush = model && model->type == mod_brush;
    if (!brush) {
        vec3_t hmins, hmaxs;
        // Grows the entity's box by the moving box so that a point can be traced instead: -16 to
        // 16 against a mover of -16 to 16 becomes -32 to 32.
        Vec_Subtract(ent_mins, maxs, hmins);
        Vec_Subtract(ent_maxs, mins, hmaxs);
        work.hull = CL_BoxHullForBounds(hmins, hmaxs);
        Vec_Copy(origin, offset);
    } else {
        work.hull = CL_SelectEntityHull(model, mins, maxs, offset);
        Vec_Add(offset, origin, offset);
    }
    for (int i = 0; i < 3; i++) {
        work.start[i] = (double)start[i] - offset[i];
        work.end[i] = (double)end[i] - offset[i];
    }
    const bool turned = brush && (angles[0] || angles[1] || angles[2]);
    if (turned) {
        double forward[3], left[3], up[3];
        Math_AngleBasisLeft(angles, forward, left, up);
        CL_IntoFrame(work.start, forward, left, up);
        CL_IntoFrame(work.end, forward, left, up);
    }
    for (int i = 0; i < 3; i++) {
        // Must follow the turn above, since the walk finds its points from start and delta in the
        // hull's frame.
        work.delta[i] = work.end[i] - work.start[i];
        trace->end_pos[i] = (float)work.end[i];
    }
    CL_RecursiveHullTrace(&work, work.hull->firstclipnode, 0, 1, work.start, work.end);

    const bool hit = trace->fraction < 1;
    if (turned && hit) {
        const vec3_t back = {-angles[0], -angles[1], -angles[2]};
        double forward[3], left[3], up[3];
        Math_AngleBasisLeft(back, forward, left, up);
        double p[3] = {trace->end_pos[0], trace->end_pos[1], trace->end_pos[2]};
        double n[3] = {trace->plane_normal[0], trace->plane_normal[1], trace->plane_normal[2]};
        CL_IntoFrame(p, forward, left, up);
        CL_IntoFrame(n, forward, left, up);
        for (int i = 0; i < 3; i++) trace->end_pos[i] = (float)p[i], trace->plane_normal[i] = (float)n[i];
    }
    // A world trace passes a null ent, so ent stays null there even on a hit; fraction and the
    // solid flags tell whether something was struck.
    if (hit || trace->all_solid || trace->start_solid) trace->ent = ent;
    Vec_Add(trace->end_pos, offset, trace->end_pos);
}

float CL_TraceWorldAndBrushes(const vec3_t start, const vec3_t end, vec3_t end_pos, vec3_t normal,
                              bool with_entities) {
    // Without a map nothing can block: the end comes back as asked, with a zero normal and a
    // fraction of 1.
    if (!cl.worldmodel) {
        Vec_Copy(end, end_pos);
        Vec_Clear(normal);
        return 1;
    }
    const vec3_t zero = {0, 0, 0};
    cltrace_t best;
    // Zero bounds make this a point trace, which CL_SelectEntityHull sends to hull 0.
    CL_TraceAgainstEntity(&best, nullptr, cl.worldmodel, zero, zero, zero, zero, start, zero, zero, end);
    if (with_entities && cl_num_brush_entities) {
        vec3_t lo, hi;
        // The box around the segment, used to pass over entities it cannot reach. Bounds that
        // merely touch are still traced.
        for (int i = 0; i < 3; i++) {
            lo[i] = start[i] < end[i] ? start[i] : end[i];
            hi[i] = start[i] < end[i] ? end[i] : start[i];
        }
        for (int e = 0; e < cl_num_brush_entities; e++) {
            entity_t *ent = cl_brush_entities[e];
            if (ent->absmin[0] > hi[0] || ent->absmin[1] > hi[1] || ent->absmin[2] > hi[2] ||
                ent->absmax[0] < lo[0] || ent->absmax[1] < lo[1] || ent->absmax[2] < lo[2])
                continue;
            cltrace_t t;
            CL_TraceAgainstEntity(&t, ent, ent->model, ent->origin, ent->angles, ent->model->mins,
                                  ent->model->maxs, start, zero, zero, end);
            // The solid flags are tested on their own because a start inside solid leaves the
            // fraction at 1, which would never beat the best so far.
            if (t.all_solid || t.start_solid || t.fraction < best.fraction) best = t;
        }
    }
    Vec_Copy(best.end_pos, end_pos);
    Vec_Copy(best.plane_normal, normal);
    return best.fraction;
}

void CL_CollectBrushEntities(void) {
    cl_num_brush_entities = 0;
    for (int i = 1; i < MAX_CL_ENTITIES; i++) {
        entity_t *ent = &cl_entities[i];
        model_t *m = ent->model;
        // Takes the map's own inline models, whose names begin with '*'; brush models loaded from
        // separate files are left out.
        if (!m || m->name[0] != '*' || m->type != mod_brush) continue;
        cl_brush_entities[cl_num_brush_entities++] = ent;
        vec3_t mins, maxs;
        // Pitch or roll can swing a corner anywhere within the radius, so the bounds become a
        // cube. Yaw alone keeps the height: radius 100 and z from 0 to 64 give 100 units to each
        // side but still 0 to 64.
        if (ent->angles[0] || ent->angles[2]) {
            Vec_Set(mins, -m->radius, -m->radius, -m->radius);
            Vec_Set(maxs, m->radius, m->radius, m->radius);
        } else if (ent->angles[1]) {
            Vec_Set(mins, -m->radius, -m->radius, m->mins[2]);
            Vec_Set(maxs, m->radius, m->radius, m->maxs[2]);
        } else {
            Vec_Copy(m->mins, mins);
            Vec_Copy(m->maxs, maxs);
        }
        Vec_Add(ent->origin, mins, ent->absmin);
        Vec_Add(ent->origin, maxs, ent->absmax);
    }
}

float Chase_TraceWithEntities(const vec3_t start, const vec3_t end) {
    vec3_t end_pos, normal;
    return CL_TraceWorldAndBrushes(start, end, end_pos, normal, true);
}

float Chase_TraceWorld(const vec3_t start, const vec3_t end, vec3_t end_pos, vec3_t normal) {
    trace_t trace;
    memset(&trace, 0, sizeof(trace));
    // Preset as a clear line to the end, which is what comes back when no map is loaded.
    trace.fraction = 1;
    trace.all_solid = 1;
    Vec_Copy(end, trace.end_pos);
    if (cl.worldmodel) SV_RecursiveHullCheck(&cl.worldmodel->hulls[0], 0, 0, 1, start, end, &trace);
    Vec_Copy(trace.end_pos, end_pos);
    Vec_Copy(trace.plane_normal, normal);
    return trace.fraction;
}

float Chase_TraceWorldAndEntities(const vec3_t start, const vec3_t end, vec3_t end_pos, vec3_t normal) {
    float fraction = Chase_TraceWorld(start, end, end_pos, normal);
    // The server's entities can be asked only when a server runs in this process; a remote game or
    // a demo keeps the world's answer.
    if (fraction < 1 || cl_conn.state != ca_connected || cl_conn.demoplayback || !server.active) return fraction;
    const vec3_t zero = {0, 0, 0};
    trace_t t = SV_TraceMove(start, zero, zero, end, MOVE_NORMAL, nullptr);
    if (t.fraction < fraction) {
        Vec_Copy(t.end_pos, end_pos);
        Vec_Copy(t.plane_normal, normal);
        fraction = t.fraction;
    }
    return fraction;
}

// The order matters: both traces start from the player's eye, so r_view.origin may be replaced
// only at the very end.
void Chase_UpdateCamera(void) {
    vec3_t forward, right, up, dest, stop, normal;
    Math_AngleBasis(cl.viewangles, forward, right, up);
    for (int i = 0; i < 3; i++) dest[i] = r_view.origin[i] - forward[i] * chase_back.value - right[i] * chase_right.value;
    // Replaces the height found above, so looking up or down does not raise or sink the camera. It
    // does bring it nearer: at a pitch of 60 degrees, 100 units back become 50 along the ground.
    dest[2] = r_view.origin[2] + chase_up.value;

    // look at what the player aims at
    vec3_t aim;
    Vec_MA(r_view.origin, 4096, forward, aim);
    Chase_TraceWorld(r_view.origin, aim, stop, normal);
    Vec_Subtract(stop, r_view.origin, stop);
    float d = Vec_Dot(stop, forward);
    // Keeps the division below away from zero when a wall is right in front of the eye.
    if (d < 1) d = 1;
    // Pitch is positive downward, hence the minus sign. Looking 30 degrees down gives stop[2] =
    // -0.5 * d, so the camera gets about 26.6 degrees.
    r_view.angles[0] = (float)(-std::atan(stop[2] / d) / M_PI * 180);

    Chase_TraceWorld(r_view.origin, dest, stop, normal);
    // The camera stops at the wall between it and the player; a stop of exactly zero is taken as
    // no answer and leaves dest alone.
    if (stop[0] || stop[1] || stop[2]) Vec_Copy(stop, dest);
    Vec_Copy(dest, r_view.origin);
}

// Each call moves one step round a ring of three: plain view, firstperson, chase camera, and back
// to plain. firstperson is tested first, so it decides if both cvars are set by hand.
void Chase_ToggleViewMode_f(void) {
    if (firstperson.value) {
        Cvar_Set("firstperson", "0");
        Cvar_Set("scr_ofsx", "0");
        Cvar_Set("r_drawviewmodel", "1");
        Cvar_Set("chase_active", "1");
    } else if (chase_active.value) {
        Cvar_Set("r_drawviewmodel", "1");
        Cvar_Set("chase_active", "0");
    } else {
        Cvar_Set("firstperson", "1");
        Cvar_Set("scr_ofsx", "9");
        Cvar_Set("r_drawviewmodel", "0");
    }
}

void Chase_InitCvars(void) {
    Cvar_RegisterVariable(&chase_back);
    Cvar_RegisterVariable(&chase_up);
    Cvar_RegisterVariable(&chase_right);
    Cvar_RegisterVariable(&chase_active);
    Cvar_RegisterVariable(&firstperson);
    Cmd_AddCommand("toggleviewmode", Chase_ToggleViewMode_f);
    CL_InitTraceBoxHull();   // a client that only joins remote servers needs it too
}
