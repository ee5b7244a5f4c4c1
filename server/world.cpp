// World collision: the box hull and hull choice, the area tree of linked entities,
// touch triggers, point contents and the recursive hull trace behind every server move.
#include "server/world.h"

#include <cmath>
#include <cstring>

#include "client/client.h"
#include "core/console.h"
#include "core/host.h"
#include "core/mathlib.h"
#include "core/sys.h"
#include "render/model.h"
#include "server/progs.h"
#include "server/server.h"

// Traces moving boxes through the world and its linked entities, and runs the touch functions of
// triggers an entity overlaps. SV_ResetWorld must come first, since it prepares the box hull and
// the area tree. SV_LinkEntity works out an entity's absolute box and files it in the tree, so an
// entity that moved must be linked again before searches find it by its new box. SV_TraceMove
// tries the world, then walks the tree and passes candidates to SV_ClipToEntity, which picks a
// hull and runs SV_RecursiveHullCheck. The box hull and the depth counter are shared state, so two
// traces must not run at once.
areanode_t area_nodes[AREA_NODES];
int area_numnodes;

// One hull serves every entity that is not a brush model. Its planes are rewritten for each use.
static hull_t box_hull;
static clipnode_t box_clipnodes[6];
static plane_t box_planes[6];

// Loaded trees are checked acyclic and shallow; this only guards hulls from elsewhere.
constexpr int MAX_HULL_DEPTH = 4096;
static int hull_check_depth;

// One trace request against the entities.
struct moveclip_t {
    vec3_t box_mins, box_maxs;     // encloses the whole move
    // Borrowed from the caller of SV_TraceMove, like start and end, and valid only while that call
    // runs.
    const float *mins, *maxs;      // the moving box
    // The box used against entities flagged FL_MONSTER. It differs from the moving box for
    // MOVE_MISSILE alone.
    vec3_t missile_mins, missile_maxs;
    const float *start, *end;
    trace_t trace;
    int move_type;
    edict_t *pass_entity;
};

// ---- hulls ----

void SV_InitBoxHull(hull_t *hull, clipnode_t *clipnodes, plane_t *planes) {
    // Six nodes form a chain, one for each face. A point outside a face leaves the chain as empty,
    // and one that passes all six ends in solid.
    hull->clipnodes = clipnodes;
    hull->planes = planes;
    hull->firstclipnode = 0;
    hull->lastclipnode = 5;
    for (int i = 0; i < 6; i++) {
        clipnodes[i].planenum = i;
        // Even planes hold the maximum of an axis, where the front is outside. Odd planes hold the
        // minimum, where the back is outside. Plane 0 therefore has empty as child 0, and plane 1
        // as child 1.
        int side = i & 1;
        clipnodes[i].children[side] = CONTENTS_EMPTY;
        clipnodes[i].children[side ^ 1] = i != 5 ? (int16_t)(i + 1) : (int16_t)CONTENTS_SOLID;
        planes[i].type = (byte)(i >> 1);
        Vec_Clear(planes[i].normal);
        planes[i].normal[i >> 1] = 1;
        planes[i].signbits = 0;
    }
}

void SV_SetBoxPlanes(plane_t *planes, const vec3_t mins, const vec3_t maxs) {
    for (int axis = 0; axis < 3; axis++) {
        // The order must match SV_InitBoxHull: maximum x, minimum x, maximum y and so on.
        planes[axis * 2].dist = maxs[axis];
        planes[axis * 2 + 1].dist = mins[axis];
    }
}

void SV_BuildBoxHull(void) { SV_InitBoxHull(&box_hull, box_clipnodes, box_planes); }

hull_t *SV_BoxHull(const vec3_t mins, const vec3_t maxs) {
    // The returned hull is overwritten by the next call, so it must be used before another box is
    // asked for.
    SV_SetBoxPlanes(box_planes, mins, maxs);
    return &box_hull;
}

hull_t *SV_PickHull(edict_t *ent, const vec3_t mins, const vec3_t maxs, vec3_t offset) {
    entvars_t *v = ent->v;
    if (PR_FloatToInt(v->solid) != SOLID_BSP) {
        // the entity grown by the moving box, traced by the box's origin
        vec3_t hull_mins, hull_maxs;
        // Growing the entity lets the moving box be traced as a point. An entity from -16 to 16
        // met by a box from -8 to 8 gives a hull from -24 to 24.
        Vec_Subtract(v->mins, maxs, hull_mins);
        Vec_Subtract(v->maxs, mins, hull_maxs);
        Vec_Copy(v->origin, offset);
        return SV_BoxHull(hull_mins, hull_maxs);
    }
    if (PR_FloatToInt(v->movetype) != MOVETYPE_PUSH) Sys_Fatal("SOLID_BSP with a non bsp model");
    int index = PR_FloatToInt(v->model_index);
    // The index comes from a game field, so its range is checked before the table is read.
    model_t *model = index >= 0 && index < MAX_MODELS ? server.models[index] : nullptr;
    if (!model || model->type != mod_brush) Sys_Fatal("MOVETYPE_PUSH with a non bsp model");

    vec3_t size;
    Vec_Subtract(maxs, mins, size);
    hull_t *hull;
    // Brush models carry ready-made hulls, chosen by width and then height. A point takes hull 0,
    // a box 32 wide and 56 high hull 1, one 32 wide and 32 high hull 3, and one 64 wide hull 2.
    if (size[0] < 3) hull = &model->hulls[0];
    else if (size[0] <= 32) hull = size[2] >= 33 ? &model->hulls[1] : &model->hulls[3];
    else hull = &model->hulls[2];
    // Lines up the low corner of the moving box with that of the hull. With clip_mins -16 and mins
    // 0 the offset is -16, so a start at 100 is traced at 116.
    Vec_Subtract(hull->clip_mins, mins, offset);
    Vec_Add(offset, v->origin, offset);
    return hull;
}

// ---- the area tree ----

areanode_t *SV_BuildAreaTree(int depth, const vec3_t mins, const vec3_t maxs) {
    // A full tree needs 2 to the power AREA_DEPTH + 1, less one, nodes, so AREA_NODES must grow
    // along with AREA_DEPTH.
    if (area_numnodes >= AREA_NODES) Sys_Fatal("SV_BuildAreaTree: too many nodes");
    areanode_t *node = &area_nodes[area_numnodes++];
    Link_Init(&node->trigger_links);
    Link_Init(&node->solid_links);
    if (depth == AREA_DEPTH) {
        // An axis of -1 marks a leaf and is what ends each walk down the tree. A leaf's children
        // are null.
        node->axis = -1;
        node->children[0] = node->children[1] = nullptr;
        return node;
    }
    vec3_t size, mins1, maxs1, mins2, maxs2;
    Vec_Subtract(maxs, mins, size);
    // Splits the longer horizontal side in half; height is not considered. An area from -1000 to
    // 3000 in x and 0 to 2000 in y is split at x = 1000.
    node->axis = size[0] > size[1] ? 0 : 1;
    node->dist = 0.5f * (maxs[node->axis] + mins[node->axis]);
    Vec_Copy(mins, mins1);
    Vec_Copy(mins, mins2);
    Vec_Copy(maxs, maxs1);
    Vec_Copy(maxs, maxs2);
    mins1[node->axis] = node->dist;   // the part above dist
    maxs2[node->axis] = node->dist;   // the part below
    node->children[0] = SV_BuildAreaTree(depth + 1, mins1, maxs1);
    node->children[1] = SV_BuildAreaTree(depth + 1, mins2, maxs2);
    return node;
}

void SV_ResetWorld(void) {
    SV_BuildBoxHull();
    CL_InitTraceBoxHull();
    // Empties the tree without visiting the entities, so links made before this call are not
    // undone in the entities themselves.
    memset(area_nodes, 0, sizeof(area_nodes));
    area_numnodes = 0;
    model_t *world = server.world_model;
    // Without a world model the tree is still built, around a point at the origin, so that linking
    // has nodes to use.
    vec3_t mins = {0, 0, 0}, maxs = {0, 0, 0};
    if (world) {
        Vec_Copy(world->mins, mins);
        Vec_Copy(world->maxs, maxs);
    }
    SV_BuildAreaTree(0, mins, maxs);
}

void SV_UnlinkEntity(edict_t *ent) {
    // A null prev means not linked, which makes a second call harmless. SV_LinkEntity and
    // SV_TouchesTrigger read the same mark.
    if (!ent->area.prev) return;
    Link_Unlink(&ent->area);
    ent->area.prev = ent->area.next = nullptr;
}

static bool SV_BoxesOverlap(const float *mins1, const float *maxs1, const float *mins2, const float *maxs2) {
    // boxes that only meet at a face count as overlapping
    return !(mins1[0] > maxs2[0] || mins1[1] > maxs2[1] || mins1[2] > maxs2[2] || maxs1[0] < mins2[0] ||
             maxs1[1] < mins2[1] || maxs1[2] < mins2[2]);
}

static bool SV_TouchesTrigger(const edict_t *ent, const edict_t *trigger) {
    return trigger != ent && !trigger->free && trigger->v->touch &&
           PR_FloatToInt(trigger->v->solid) == SOLID_TRIGGER && trigger->area.prev &&
           SV_BoxesOverlap(ent->v->abs_min, ent->v->abs_max, trigger->v->abs_min, trigger->v->abs_max);
}

static void SV_GatherTriggers(const edict_t *ent, const areanode_t *node, edict_t **found, int *count) {
    for (;;) {
        for (const link_t *l = node->trigger_links.next; l != &node->trigger_links; l = l->next) {
            edict_t *trigger = ED_FromAreaLink(const_cast<link_t *>(l));
            // The count is checked first, so the array of MAX_EDICTS entries cannot overflow.
            if (*count < MAX_EDICTS && SV_TouchesTrigger(ent, trigger)) found[(*count)++] = trigger;
        }
        if (node->axis == -1) return;
        // the part above the split first, then the part below
        bool above = ent->v->abs_max[node->axis] > node->dist;
        // Strict tests are enough: SV_LinkEntity keeps a box that meets the split plane at this
        // node, so the children hold only boxes wholly on one side.
        bool below = ent->v->abs_min[node->axis] < node->dist;
        if (above && below) SV_GatherTriggers(ent, node->children[0], found, count);
        if (below) node = node->children[1];
        else if (above) node = node->children[0];
        else return;
    }
}

// The triggers are gathered first and each is checked again just before its touch
// runs: game code may unlink, move or free any of them, or the entity itself.
void SV_FireTouches(edict_t *ent, areanode_t *node) {
    edict_t *found[MAX_EDICTS];
    int count = 0;
    SV_GatherTriggers(ent, node, found, &count);
    for (int i = 0; i < count; i++) {
        edict_t *trigger = found[i];
        if (ent->free || !SV_TouchesTrigger(ent, trigger)) continue;
        // A touch function can itself lead to more touches, so the globals of the code running now
        // are saved and put back around the call.
        entval_t old_self = pr_global->self, old_other = pr_global->other;
        pr_global->self = PR_EdictToValue(trigger);
        pr_global->other = PR_EdictToValue(ent);
        pr_global->time = (float)server.time;
        PR_ExecuteProgram(trigger->v->touch);
        pr_global->self = old_self;
        pr_global->other = old_other;
    }
}

void SV_CollectLeafs(edict_t *ent, nodebase_t *node) {
    model_t *world = server.world_model;
    // Solid leafs are not recorded. Other negative contents mark a leaf, while the remaining nodes
    // split further, which is what makes the casts below valid.
    if (node->contents == CONTENTS_SOLID) return;
    if (node->contents < 0) {
        // Once the list is full, further leafs are left out.
        if (ent->leaf_count == MAX_ENT_LEAFS) return;
        leaf_t *leaf = static_cast<leaf_t *>(node);
        // The number stored is one less than the leaf's index, so leaf 1 is stored as 0.
        ent->leaf_nums[ent->leaf_count++] = (int16_t)(leaf - world->leafs - 1);
        return;
    }
    node_t *n = static_cast<node_t *>(node);
    const plane_t *plane = n->plane;
    int sides;
    if (plane->type < 3) {
        // Bit 1 stands for the front child and bit 2 for the back. A box across the plane gets 3
        // and goes down both.
        if (plane->dist <= ent->v->abs_min[plane->type]) sides = 1;
        else if (plane->dist >= ent->v->abs_max[plane->type]) sides = 2;
        else sides = 3;
    } else {
        sides = BoxOnPlaneSide(ent->v->abs_min, ent->v->abs_max, plane);
    }
    if (sides & 1) SV_CollectLeafs(ent, n->children[0]);
    if (sides & 2) SV_CollectLeafs(ent, n->children[1]);
}

void SV_LinkEntity(edict_t *ent, bool touch_triggers) {
    // Linking again moves the entity: it leaves its old list before its new box and node are
    // worked out.
    if (ent->area.prev) SV_UnlinkEntity(ent);
    // The world entity stays out of the tree, since SV_TraceMove tries it separately.
    if (ent == server.edicts || ent->free) return;
    entvars_t *v = ent->v;

    if (PR_FloatToInt(v->solid) == SOLID_BSP && (v->angles[0] || v->angles[1] || v->angles[2])) {
        // a rotated brush: the cube that holds it in any orientation
        float lmin = Vec_Dot(v->mins, v->mins), lmax = Vec_Dot(v->maxs, v->maxs);
        float r = std::sqrt(lmin > lmax ? lmin : lmax);
        for (int i = 0; i < 3; i++) {
            v->abs_min[i] = v->origin[i] - r;
            v->abs_max[i] = v->origin[i] + r;
        }
    } else {
        Vec_Add(v->origin, v->mins, v->abs_min);
        Vec_Add(v->origin, v->maxs, v->abs_max);
    }
    // Items get 15 more units on each horizontal side, so they are touched from further off. Their
    // height stays the same.
    if (PR_FloatToInt(v->flags) & FL_ITEM) {
        v->abs_min[0] -= 15;
        v->abs_min[1] -= 15;
        v->abs_max[0] += 15;
        v->abs_max[1] += 15;
    }

    // Leafs are gathered before the SOLID_NOT return, so an entity that blocks nothing still has
    // its leaf list. The absolute box must be final by now.
    ent->leaf_count = 0;
    model_t *world = server.world_model;
    if (v->model_index && world && world->nodes) SV_CollectLeafs(ent, &world->nodes[0]);

    if (PR_FloatToInt(v->solid) == SOLID_NOT) return;

    areanode_t *node = area_nodes;
    // Goes down while the box lies wholly on one side, and stops at the first node whose plane it
    // meets or crosses. Each entity is thus in one list only.
    while (node->axis != -1) {
        if (v->abs_min[node->axis] > node->dist) node = node->children[0];
        else if (v->abs_max[node->axis] < node->dist) node = node->children[1];
        else break;
    }
    Link_InsertAfter(&ent->area, PR_FloatToInt(v->solid) == SOLID_TRIGGER ? &node->trigger_links : &node->solid_links);

    // Comes last, because touch functions may move, unlink or free this entity.
    if (touch_triggers) SV_FireTouches(ent, area_nodes);
}

// ---- point contents and the hull trace ----

static inline float SV_PlaneDistance(const plane_t *plane, const float *p) {
    // Planes of type 0 to 2 face along an axis, so one coordinate replaces the dot product.
    return plane->type < 3 ? p[plane->type] - plane->dist : Vec_Dot(plane->normal, p) - plane->dist;
}

int SV_HullPointContents(const hull_t *hull, int num, const vec3_t p) {
    int steps = 0;
    // Node numbers are zero or more, and a negative number is the contents itself. A num that is
    // already negative is returned at once.
    while (num >= 0) {
        if (num < hull->firstclipnode || num > hull->lastclipnode || ++steps > MAX_HULL_DEPTH)
            Host_Error("SV_HullPointContents: bad node number");
        const clipnode_t *node = &hull->clipnodes[num];
        float d = SV_PlaneDistance(&hull->planes[node->planenum], p);
        num = d >= 0 ? node->children[0] : node->children[1];
    }
    return num;
}

namespace {
// Counts the nested calls of SV_RecursiveHullCheck, and the destructor lowers the count at each of
// its returns.
struct depth_guard_t {
    depth_guard_t() { hull_check_depth++; }
    ~depth_guard_t() { hull_check_depth--; }
};
}  // namespace

int SV_RecursiveHullCheck(const hull_t *hull, int num, float p1f, float p2f, const vec3_t p1, const vec3_t p2,
                          trace_t *trace) {
    // Returns 1 when this part of the move was passed and 0 when an impact ended it. A solid leaf
    // also returns 1: it only sets start_solid, since impacts are found at the planes between
    // leafs.
    if (num < 0) {
        if (num != CONTENTS_SOLID) {
            trace->all_solid = 0;
            if (num == CONTENTS_EMPTY) trace->in_open = 1;
            else trace->in_water = 1;
        } else {
            trace->start_solid = 1;
        }
        return 1;
    }
    depth_guard_t guard;
    if (num < hull->firstclipnode || num > hull->lastclipnode || hull_check_depth > MAX_HULL_DEPTH)
        Host_Error("SV_RecursiveHullCheck: bad node number");

    const clipnode_t *node = &hull->clipnodes[num];
    const plane_t *plane = &hull->planes[node->planenum];
    float t1 = SV_PlaneDistance(plane, p1), t2 = SV_PlaneDistance(plane, p2);
    // A move wholly on one side goes to that child unchanged. Zero counts as the front, the same
    // rule as in SV_HullPointContents.
    if (t1 >= 0 && t2 >= 0) return SV_RecursiveHullCheck(hull, node->children[0], p1f, p2f, p1, p2, trace);
    if (t1 < 0 && t2 < 0) return SV_RecursiveHullCheck(hull, node->children[1], p1f, p2f, p1, p2, trace);

    // the crossing point, put 1/32 unit on the near side
    float frac = t1 < 0 ? (t1 + DIST_EPSILON) / (t1 - t2) : (t1 - DIST_EPSILON) / (t1 - t2);
    if (!(frac >= 0)) frac = 0;   // NaN too: the back-off below must be able to end
    if (frac > 1) frac = 1;
    float midf = p1f + (p2f - p1f) * frac;
    vec3_t mid;
    for (int i = 0; i < 3; i++) mid[i] = p1[i] + frac * (p2[i] - p1[i]);
    int side = t1 < 0;

    // The near part goes first, so the earliest impact wins. A 0 means the trace is already filled
    // in and the far part no longer matters.
    if (!SV_RecursiveHullCheck(hull, node->children[side], p1f, midf, p1, mid, trace)) return 0;
    if (SV_HullPointContents(hull, node->children[side ^ 1], mid) != CONTENTS_SOLID)
        return SV_RecursiveHullCheck(hull, node->children[side ^ 1], midf, p2f, mid, p2, trace);

    // SV_ClipToEntity starts with all_solid set, and the first leaf that is not solid clears it.
    if (trace->all_solid) return 0;   // never left solid
    // The normal must face the side the move came from, so it is turned around when the start was
    // behind the plane.
    if (!side) {
        Vec_Copy(plane->normal, trace->plane_normal);
        trace->plane_dist = plane->dist;
    } else {
        Vec_Negate(plane->normal, trace->plane_normal);
        trace->plane_dist = -plane->dist;
    }
    // back off until the point is out of solid
    while (SV_HullPointContents(hull, hull->firstclipnode, mid) == CONTENTS_SOLID) {
        // Each step goes back a tenth of this segment, so 0.498 becomes 0.398, and the loop ends
        // after about ten steps at most.
        frac -= 0.1f;
        if (frac < 0) {
            // Here midf and mid still hold the last point tried, which becomes the result.
            trace->fraction = midf;
            Vec_Copy(mid, trace->end_pos);
            Con_DevMessage("backup past 0\n");
            return 0;
        }
        midf = p1f + (p2f - p1f) * frac;
        for (int i = 0; i < 3; i++) mid[i] = p1[i] + frac * (p2[i] - p1[i]);
    }
    trace->fraction = midf;
    Vec_Copy(mid, trace->end_pos);
    return 0;
}

// ---- traces against entities ----

static void SV_IntoFrame(const vec3_t in, const vec3_t forward, const vec3_t right, const vec3_t up, vec3_t out) {
    vec3_t temp;
    // Callers pass one vector as both input and output, so it is copied before the first component
    // is written.
    Vec_Copy(in, temp);
    out[0] = Vec_Dot(temp, forward);
    // The second axis points left, hence the minus. With forward (1, 0, 0), right (0, -1, 0) and
    // up (0, 0, 1) the vector comes out unchanged.
    out[1] = -Vec_Dot(temp, right);
    out[2] = Vec_Dot(temp, up);
}

trace_t SV_ClipToEntity(edict_t *ent, const vec3_t start, const vec3_t mins, const vec3_t maxs, const vec3_t end) {
    trace_t trace;
    memset(&trace, 0, sizeof(trace));
    trace.fraction = 1;
    // Assumes solid until the hull check reaches open space. The fraction of 1 and the full end
    // position stand if nothing is hit.
    trace.all_solid = 1;
    Vec_Copy(end, trace.end_pos);

    vec3_t offset, start_l, end_l;
    hull_t *hull = SV_PickHull(ent, mins, maxs, offset);
    Vec_Subtract(start, offset, start_l);
    Vec_Subtract(end, offset, end_l);

    const float *angles = ent->v->angles;
    // Only brush entities turn. The two ends of the move are brought into the entity's frame, so
    // the hull itself stays as it is.
    bool rotated = PR_FloatToInt(ent->v->solid) == SOLID_BSP && (angles[0] || angles[1] || angles[2]);
    if (rotated) {
        vec3_t forward, right, up;
        Math_AngleBasis(angles, forward, right, up);
        SV_IntoFrame(start_l, forward, right, up, start_l);
        SV_IntoFrame(end_l, forward, right, up, end_l);
    }

    SV_RecursiveHullCheck(hull, hull->firstclipnode, 0, 1, start_l, end_l, &trace);

    if (rotated && trace.fraction != 1) {
        vec3_t back, forward, right, up;
        Vec_Negate(angles, back);
        Math_AngleBasis(back, forward, right, up);
        SV_IntoFrame(trace.end_pos, forward, right, up, trace.end_pos);
        SV_IntoFrame(trace.plane_normal, forward, right, up, trace.plane_normal);
    }
    // An impact is stored relative to the offset and must be moved back. Without one, end_pos
    // still holds the world end set above.
    if (trace.fraction != 1) Vec_Add(trace.end_pos, offset, trace.end_pos);
    if (trace.fraction < 1 || trace.start_solid) trace.ent = ent;
    return trace;
}

void SV_MoveExtents(const vec3_t start, const vec3_t mins, const vec3_t maxs, const vec3_t end, vec3_t box_mins,
                    vec3_t box_maxs) {
    for (int i = 0; i < 3; i++) {
        if (end[i] > start[i]) {
            // One unit is added all round. A move from 0 to 100 with a box from -16 to 16 covers
            // -17 to 117.
            box_mins[i] = start[i] + mins[i] - 1;
            box_maxs[i] = end[i] + maxs[i] + 1;
        } else {
            box_mins[i] = end[i] + mins[i] - 1;
            box_maxs[i] = start[i] + maxs[i] + 1;
        }
    }
}

static void SV_ClipAgainstLinks(areanode_t *node, moveclip_t *clip) {
    for (;;) {
        // Nothing can block more than a move that is wholly in solid, so the search stops.
        if (clip->trace.all_solid) return;
        for (link_t *l = node->solid_links.next, *next; l != &node->solid_links; l = next) {
            next = l->next;
            edict_t *touch = ED_FromAreaLink(l);
            entvars_t *tv = touch->v;
            if (PR_FloatToInt(tv->solid) == SOLID_NOT || touch == clip->pass_entity) continue;
            if (PR_FloatToInt(tv->solid) == SOLID_TRIGGER) Host_Error("Trigger in clipping list");
            // With MOVE_NOMONSTERS only brush entities block.
            if (clip->move_type == MOVE_NOMONSTERS && PR_FloatToInt(tv->solid) != SOLID_BSP) continue;
            if (!SV_BoxesOverlap(clip->box_mins, clip->box_maxs, tv->abs_min, tv->abs_max)) continue;
            if (clip->pass_entity) {
                entvars_t *pv = clip->pass_entity->v;
                // An entity of zero width does not block a mover that has width.
                if (pv->size[0] && !tv->size[0]) continue;
                // A mover and its owner pass through each other, whichever of the two is moving.
                if (tv->owner == PR_EdictToValue(clip->pass_entity)) continue;
                if (pv->owner == PR_EdictToValue(touch)) continue;
            }
            trace_t trace = (PR_FloatToInt(tv->flags) & FL_MONSTER)
                                ? SV_ClipToEntity(touch, clip->start, clip->missile_mins, clip->missile_maxs, clip->end)
                                : SV_ClipToEntity(touch, clip->start, clip->mins, clip->maxs, clip->end);
            if (trace.all_solid) {
                clip->trace = trace;
                return;
            }
            if (trace.start_solid || trace.fraction < clip->trace.fraction) {
                bool was_start_solid = clip->trace.start_solid;
                clip->trace = trace;
                // Once an entity held the start in solid, that mark is kept when a later trace
                // replaces the result.
                if (was_start_solid) clip->trace.start_solid = 1;
            }
        }
        if (node->axis == -1) return;
        if (clip->box_maxs[node->axis] > node->dist) {
            if (clip->box_mins[node->axis] < node->dist) SV_ClipAgainstLinks(node->children[1], clip);
            node = node->children[0];
        } else if (clip->box_mins[node->axis] < node->dist) {
            node = node->children[1];
        } else {
            return;
        }
    }
}

trace_t SV_TraceMove(const vec3_t start, const vec3_t mins, const vec3_t maxs, const vec3_t end, int move_type,
                     edict_t *pass_entity) {
    moveclip_t clip;
    memset(&clip, 0, sizeof(clip));
    // The world is traced first, and its result is the one the entities must beat.
    clip.trace = SV_ClipToEntity(server.edicts, start, mins, maxs, end);
    clip.start = start;
    clip.end = end;
    clip.mins = mins;
    clip.maxs = maxs;
    clip.move_type = move_type;
    clip.pass_entity = pass_entity;
    if (move_type == MOVE_MISSILE) {
        for (int i = 0; i < 3; i++) {
            // A missile meets monsters as a box of 30 units a side, so near misses count as hits.
            // Other entities are tried with its real box.
            clip.missile_mins[i] = -15;
            clip.missile_maxs[i] = 15;
        }
    } else {
        Vec_Copy(mins, clip.missile_mins);
        Vec_Copy(maxs, clip.missile_maxs);
    }
    // Uses the missile box so that monsters reached only by the larger box are still found in the
    // tree.
    SV_MoveExtents(start, clip.missile_mins, clip.missile_maxs, end, clip.box_mins, clip.box_maxs);
    SV_ClipAgainstLinks(area_nodes, &clip);
    return clip.trace;
}

edict_t *SV_StuckCheck(edict_t *ent) {
    // A move of no length: start and end are the same, so only start_solid matters. The entity is
    // passed in so that it does not block itself.
    trace_t trace = SV_TraceMove(ent->v->origin, ent->v->mins, ent->v->maxs, ent->v->origin, MOVE_NORMAL, ent);
    // The world entity stands for "stuck", whatever the blocker is. Null means free.
    return trace.start_solid ? server.edicts : nullptr;
}
