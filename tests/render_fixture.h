// A kit map loaded as the client's level for the world renderer's tests: the model list,
// the efrag pool, the new-map light styles and lightmaps, and lookups of its surfaces.
#pragma once

#include <cmath>
#include <string>

#include "client/client.h"
#include "core/mathlib.h"
#include "render/gl_light.h"
#include "render/gl_rsurf.h"
#include "render/gl_scene.h"
#include "tests/world_fixture.h"

// The kit's room with its faces lit at one level.
inline bspw_map_t LitRoom(int light) {
    bspw_map_t map = BspW_RoomMap();
    map.models[0].boxes[0].light = light;
    return map;
}

class WorldMapTest : public MapTest {
protected:
    model_t *world = nullptr;

    // Loads a map of the pak as the new level, as the client and the new-map set-up do.
    model_t *BeginMap(const std::string &name) {
        world = Mod_LoadByName(name.c_str(), true);
        cl.worldmodel = world;
        cl.model_precache[1] = world;
        for (int i = 1; i < world->numsubmodels && i + 1 < MAX_MODELS; i++)
            cl.model_precache[i + 1] = Mod_FindOrAddName(("*" + std::to_string(i)).c_str());
        for (int i = 0; i < MAX_EFRAGS - 1; i++) cl_efrags[i].entnext = &cl_efrags[i + 1];
        cl_efrags[MAX_EFRAGS - 1].entnext = nullptr;
        cl.free_efrags = &cl_efrags[0];
        R_BeginMap();
        return world;
    }

    // A new frame seen from a point: frame counter, view leaf and its visible leaves.
    void SeeFrom(float x, float y, float z) {
        r_framecount++;
        Vec_Set(r_origin, x, y, z);
        r_oldviewleaf = r_viewleaf;
        r_viewleaf = Mod_PointInLeaf(r_origin, world);
        R_MarkVisibleLeaves();
    }

    // The world surface lying in the plane through the point with this outward normal
    // (seen from the room) whose polygon's box holds the point.
    surface_t *SurfaceAt(float x, float y, float z, float nx, float ny, float nz) {
        const vec3_t p = {x, y, z}, n = {nx, ny, nz};
        for (int i = 0; i < world->numsurfaces; i++) {
            surface_t *s = &world->surfaces[i];
            vec3_t normal;
            Vec_Copy(s->plane->normal, normal);
            if (s->flags & SURF_PLANEBACK) Vec_Negate(normal, normal);
            if (Vec_Dot(normal, n) < 0.999f) continue;
            if (std::fabs(Vec_Dot(p, s->plane->normal) - s->plane->dist) > 0.01f) continue;
            if (!s->polys) continue;
            bool inside = true;
            for (int j = 0; j < 3 && inside; j++) {
                float lo = 1e9f, hi = -1e9f;
                for (int v = 0; v < s->polys->numverts; v++) {
                    lo = std::fmin(lo, s->polys->verts[v][j]);
                    hi = std::fmax(hi, s->polys->verts[v][j]);
                }
                inside = p[j] >= lo - 0.01f && p[j] <= hi + 0.01f;
            }
            if (inside) return s;
        }
        return nullptr;
    }

public:
    // The RGBA texel (s, t) of a surface's lightmap in its block.
    static const byte *Texel(const surface_t *s, int ds, int dt) {
        const byte *block = R_LightmapBlock(s->lightmaptexturenum);
        return block + ((s->light_t + dt) * LIGHTMAP_SIZE + s->light_s + ds) * LIGHTMAP_BYTES;
    }

    static int SmaxOf(const surface_t *s) { return (s->extents[0] >> 4) + 1; }
    static int TmaxOf(const surface_t *s) { return (s->extents[1] >> 4) + 1; }
};
