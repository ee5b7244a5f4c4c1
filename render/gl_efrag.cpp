// Entity fragments: static entities linked into the world leaves their boxes touch,
// and the visible list filled from the leaves the world walk reaches.
#include "client/client.h"
#include "core/console.h"
#include "core/mathlib.h"
#include "core/sys.h"
#include "render/gl_scene.h"
#include "render/model.h"
#include "render/render.h"

namespace {

// The state of one entity being linked into the leaves.
struct efrag_build_t {
    entity_t *entity;
    efrag_t **last_link;   // where the next efrag of the entity is linked
    // The first node whose plane splits the box, or the leaf reached if no plane does.
    nodebase_t *topnode;
    vec3_t mins, maxs;
};
// Shared by the whole recursion, so only one entity can be linked at a time.
efrag_build_t efrag_build;

void R_SplitEntityOnNode(nodebase_t *base) {
    if (base->contents == CONTENTS_SOLID) return;
    // Negative contents mark a leaf; this test decides which cast is valid.
    if (base->contents < 0) {
        if (!efrag_build.topnode) efrag_build.topnode = base;
        efrag_t *ef = cl.free_efrags;
        // Links already made stay; the entity is just absent from the remaining leaves.
        if (!ef) {
            Con_Message("Too many efrags!\n");
            return;
        }
        cl.free_efrags = ef->entnext;
        leaf_t *leaf = static_cast<leaf_t *>(base);
        ef->entity = efrag_build.entity;
        ef->leaf = leaf;
        ef->entnext = nullptr;
        *efrag_build.last_link = ef;
        efrag_build.last_link = &ef->entnext;
        ef->leafnext = leaf->efrags;
        leaf->efrags = ef;
        return;
    }
    node_t *node = static_cast<node_t *>(base);
    const plane_t *plane = node->plane;
    int sides;
    if (plane->type < 3) {
        // A box that only touches the plane goes to one side: with dist 64, mins 64 takes child 0
        // alone, while 0 to 128 takes both.
        if (plane->dist <= efrag_build.mins[plane->type]) sides = 1;
        else if (plane->dist >= efrag_build.maxs[plane->type]) sides = 2;
        else sides = 3;
    } else {
        sides = BoxOnPlaneSide(efrag_build.mins, efrag_build.maxs, plane);
    }
    if (sides == 3 && !efrag_build.topnode) efrag_build.topnode = node;
    if (sides & 1) R_SplitEntityOnNode(node->children[0]);
    if (sides & 2) R_SplitEntityOnNode(node->children[1]);
}

}   // namespace

void R_LinkEntityEfrags(entity_t *ent) {
    if (!ent->model || !cl.worldmodel || !cl.worldmodel->nodes) return;
    efrag_build.entity = ent;
    // The old chain is overwritten, so a linked entity must first go through R_UnlinkEntityEfrags
    // or its efrags are lost to the pool.
    efrag_build.last_link = &ent->efrag;
    efrag_build.topnode = nullptr;
    Vec_Add(ent->origin, ent->model->mins, efrag_build.mins);
    Vec_Add(ent->origin, ent->model->maxs, efrag_build.maxs);
    R_SplitEntityOnNode(cl.worldmodel->nodes);
    ent->topnode = efrag_build.topnode;
}

void R_UnlinkEntityEfrags(entity_t *ent) {
    efrag_t *ef = ent->efrag;
    while (ef) {
        efrag_t **link = &ef->leaf->efrags;
        while (*link) {
            if (*link == ef) {
                *link = ef->leafnext;
                break;
            }
            link = &(*link)->leafnext;
        }
        // Read before entnext is reused to chain the efrag into the free list.
        efrag_t *next = ef->entnext;
        ef->entnext = cl.free_efrags;
        cl.free_efrags = ef;
        ef = next;
    }
    ent->efrag = nullptr;
}

void R_StoreEfrags(efrag_t **list) {
    for (efrag_t *ef = *list; ef; ef = ef->leafnext) {
        entity_t *ent = ef->entity;
        // An entity without a model gets -1 and so ends in the fatal error.
        int type = ent->model ? ent->model->type : -1;
        if (type < mod_brush || type > mod_picture) Sys_Fatal("R_StoreEfrags: Bad entity type %d\n", type);
        // The stamp adds an entity once per frame, however many leaves hold it.
        if (ent->visframe != r_framecount && vis_entity_count < MAX_VISEDICTS) {
            vis_entities[vis_entity_count++] = ent;
            ent->visframe = r_framecount;
        }
    }
}
