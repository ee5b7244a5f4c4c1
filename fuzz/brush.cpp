// Fuzz target: the brush loader on any bytes (seeded with the kit's maps of both
// versions), then point lookups, PVS rows and hull traces over whatever loaded.
#include <cstring>

#include "core/mathlib.h"
#include "fuzz/fuzz_files.h"
#include "render/gl_texman.h"
#include "render/model.h"
#include "render/render.h"
#include "server/world.h"
#include "tests/support/bsp_writer.h"

namespace {

// Eight shapes in two versions give sixteen files, such as room29.bsp and room30.bsp, before the
// one map of special textures.
void WriteSeeds(const std::string &dir) {
    struct shape_t {
        const char *name;
        bspw_map_t map;
    } shapes[] = {
        {"room", BspW_RoomMap()},   {"pillar", BspW_PillarMap()}, {"steps", BspW_StepsMap()},
        {"water", BspW_WaterMap()}, {"door", BspW_DoorMap()},     {"slope", BspW_SlopeMap()},
        {"tworooms", BspW_TwoRoomsMap()}, {"ledge", BspW_LedgeMap()},
    };
    for (const shape_t &s : shapes)
        for (int version : {29, 30})
            Fuzz_WriteSeed(dir, std::string(s.name) + std::to_string(version) + ".bsp", BspW_Write(s.map, version));
    // The room again, with names Quake treats specially: + for animation frames, * for liquids,
    // sky for the sky.
    bspw_map_t tex = BspW_RoomMap();
    tex.models[0].boxes[0].texture = "+0lava";
    BspW_AddTexture(&tex, "+1lava", 16, 16);
    BspW_AddTexture(&tex, "*waterfx234", 16, 16);
    BspW_AddTexture(&tex, "sky1", 256, 128);
    BspW_AddBox(&tex, {-32, -32, 128}, {32, 32, 256}, BSPW_SKY, "sky1");
    Fuzz_WriteSeed(dir, "textures29.bsp", BspW_Write(tex, 29));
}

// The trace starts as an unobstructed move to b, with fraction 1, for the hull walk to cut short.
// The result is dropped, since only the walk matters here.
void TraceHull(const hull_t *hull, const vec3_t a, const vec3_t b) {
    trace_t t;
    memset(&t, 0, sizeof(t));
    t.fraction = 1;
    t.all_solid = 1;
    Vec_Copy(b, t.end_pos);
    SV_HullPointContents(hull, hull->firstclipnode, a);
    SV_RecursiveHullCheck(hull, hull->firstclipnode, 0, 1, a, b, &t);
}

void Exercise(model_t *m) {
    vec3_t points[4];
    for (int i = 0; i < 3; i++) {
        points[0][i] = m->mins[i];
        points[1][i] = m->maxs[i];
        points[2][i] = 0.5f * (m->mins[i] + m->maxs[i]);
        // Three quarters of the way to maxs: with mins -64 and maxs 64 the centre is 0 and this is
        // 32.
        points[3][i] = 0.25f * m->mins[i] + 0.75f * m->maxs[i];
    }
    for (const vec3_t &p : points) {
        leaf_t *leaf = Mod_PointInLeaf(p, m);
        Mod_VisForLeaf(leaf, m);
    }
    for (int h = 0; h < MAX_MAP_HULLS; h++) {
        const hull_t *hull = &m->hulls[h];
        if (!hull->clipnodes) continue;
        TraceHull(hull, points[0], points[1]);
        TraceHull(hull, points[2], points[3]);
        TraceHull(hull, points[3], points[0]);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    Fuzz_MaybeWriteSeeds(WriteSeeds);
    Fuzz_StartModels();
    R_MakeNoTexture();
    // Taken last, so whatever the set-up put on the low hunk lies below the mark and outlives each
    // input.
    Fuzz_Tree().mark = Hunk_LowUsed();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > (16 << 20)) return 0;
    model_t *world = Mod_FindOrAddName("maps/fuzz.bsp");
    // The lookup may return the record an earlier input filled, so it is wiped; that clears the
    // name too, hence the copy after it.
    memset(world, 0, sizeof(*world));
    Str_Copy(world->name, "maps/fuzz.bsp");
    Str_Copy(mod_loadname, "fuzz");
    loadmodel = world;
    // Either exception caught below ends only the load and walk; the clean-up still runs.
    try {
        Mod_LoadBrushModel(world, data, (int)size);
        if (world->numvertexes >= 0) {
            Exercise(world);
            // Submodel 0 is the world, exercised above; the others are looked up as *1, *2 and so
            // on.
            for (int i = 1; i < world->numsubmodels; i++) {
                char name[16];
                snprintf(name, sizeof(name), "*%i", i);
                Exercise(Mod_FindOrAddName(name));
            }
        }
    } catch (const test_fatal_t &) {
    } catch (const host_abort_t &) {
    }
    // every record of this input points into the hunk freed here
    Mod_MarkAllForReload();
    // Zeroes the freed span and, in the sanitizer build, poisons it, so a later read through a
    // leftover pointer is reported until that memory is handed out again.
    Hunk_FreeToLowMark(Fuzz_Tree().mark);
    // the texture table is never emptied in a run of the program; inputs start it afresh
    numgltextures = 0;
    return 0;
}
