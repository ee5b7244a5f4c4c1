// The server's collision world: box traces through brush hulls, the area tree that
// holds every linked entity, touch triggers, point contents and the leaves an entity is in.
#pragma once

#include "core/common.h"
#include "server/entity_values.h"

struct edict_t;
struct hull_t;
struct clipnode_t;
struct plane_t;
struct nodebase_t;

constexpr int AREA_DEPTH = 4;
constexpr int AREA_NODES = 32;

// Move types of a trace.
constexpr int MOVE_NORMAL = 0;
constexpr int MOVE_NOMONSTERS = 1;   // only the world and brush entities
constexpr int MOVE_MISSILE = 2;      // monsters are met with a 30-unit cube

constexpr float DIST_EPSILON = 0.03125f;   // a stopped trace ends this far before the plane

struct trace_t {
    int32_t all_solid;     // the whole segment lay in solid
    int32_t start_solid;   // the segment began in solid
    int32_t in_open;       // part of it passed through an empty leaf
    int32_t in_water;      // part of it passed through water, slime, lava or sky
    float fraction;        // 1: nothing was hit
    vec3_t end_pos;
    vec3_t plane_normal;   // facing the side the trace came from
    float plane_dist;
    edict_t *ent;          // what was hit
};

struct areanode_t {
    int32_t axis;          // 0 x, 1 y, -1 a leaf node
    float dist;
    areanode_t *children[2];   // [0] above dist, [1] below
    link_t trigger_links;
    link_t solid_links;
};

extern areanode_t area_nodes[AREA_NODES];
extern int area_numnodes;

void SV_ResetWorld(void);
// A hull of one box: six axial planes (in the box's order, +x -x +y -y +z -z) whose
// distances are set for each use. The server and the client's traces keep one each.
void SV_InitBoxHull(hull_t *hull, clipnode_t *clipnodes, plane_t *planes);
void SV_SetBoxPlanes(plane_t *planes, const vec3_t mins, const vec3_t maxs);
void SV_BuildBoxHull(void);
hull_t *SV_BoxHull(const vec3_t mins, const vec3_t maxs);
hull_t *SV_PickHull(edict_t *ent, const vec3_t mins, const vec3_t maxs, vec3_t offset);
areanode_t *SV_BuildAreaTree(int depth, const vec3_t mins, const vec3_t maxs);

void SV_LinkEntity(edict_t *ent, bool touch_triggers);
void SV_UnlinkEntity(edict_t *ent);
void SV_FireTouches(edict_t *ent, areanode_t *node);
void SV_CollectLeafs(edict_t *ent, nodebase_t *node);

int SV_HullPointContents(const hull_t *hull, int num, const vec3_t point);
edict_t *SV_StuckCheck(edict_t *ent);

// Returns 1 when the segment crossed this subtree without an impact, 0 when it stopped.
int SV_RecursiveHullCheck(const hull_t *hull, int num, float p1f, float p2f, const vec3_t p1, const vec3_t p2,
                          trace_t *trace);
trace_t SV_ClipToEntity(edict_t *ent, const vec3_t start, const vec3_t mins, const vec3_t maxs, const vec3_t end);
void SV_MoveExtents(const vec3_t start, const vec3_t mins, const vec3_t maxs, const vec3_t end, vec3_t box_mins,
                    vec3_t box_maxs);
// The one entry for server traces: the world and every solid entity, ignoring
// pass_entity (which may be null) and what it owns or is owned by.
trace_t SV_TraceMove(const vec3_t start, const vec3_t mins, const vec3_t maxs, const vec3_t end, int move_type,
                     edict_t *pass_entity);
