// The collision world on kit maps of both versions: hull choice, exact traces against
// the world, a door and a rotated brush, the pass-entity, owner and missile rules, touch
// triggers run as game code, point contents and the leaves an entity is in.
#include <cmath>
#include <cstring>

#include "core/mathlib.h"
#include "server/progs.h"
#include "server/server.h"
#include "server/world.h"
#include "tests/support/progs_builder.h"
#include "tests/world_fixture.h"

namespace {

// The game code of these tests: triggers that count their touches and remove things.
const char *const GAME_SOURCE = R"(
builtin remove #15 (entity)
global float touches
global entity last_self
global entity last_other
global entity victim
function count_touch()
    add_f touches, 1, touches
    store self, last_self
    store other, last_other
end
function remove_victim()
    add_f touches, 1, touches
    call remove victim
end
function remove_self()
    add_f touches, 1, touches
    call remove self
end
function remove_other()
    add_f touches, 1, touches
    call remove other
end
)";

void Remove(void) { ED_Release(PR_ParmEdict(0)); }

class WorldTest : public MapTest {
protected:
    model_t *world = nullptr;

    // Loads the map as the level's world with the test's game code, and the submodels
    // into the model slots after it (slot 1 the world, 2 "*1", ...).
    void StartWorld(const bspw_map_t &map, int version) {
        AddMap("maps/test.bsp", map, version);
        Start();
        for (cvar_t *v : {&developer, &deathmatch, &coop, &skill}) Cvar_RegisterVariable(v);
        PR_Setup();
        ProgsBuilder b;
        Progs_AssembleInto(&b, GAME_SOURCE, "world.qasm");
        b.DefaultEngineFunctions();
        tree.Write("kv1/progs.dat", b.Build());
        PR_LoadProgs();
        static builtin_t table[PR_MAX_BUILTINS];
        table[15] = Remove;
        PR_InstallBuiltins(table, PR_MAX_BUILTINS);

        server = server_t{};
        server_static.maxclients = 1;
        ED_AllocTable();
        server.num_edicts = server_static.maxclients + 1;
        server.time = 1.0;
        world = Mod_LoadByName("maps/test.bsp", true);
        server.world_model = world;
        server.models[1] = world;
        for (int i = 1; i < world->numsubmodels; i++)
            server.models[1 + i] = Mod_FindOrAddName(("*" + std::to_string(i)).c_str());
        entvars_t *wv = server.edicts[0].v;
        wv->model_index = 1;
        wv->solid = SOLID_BSP;
        wv->movetype = MOVETYPE_PUSH;
        SV_ResetWorld();
        Output();
    }

    edict_t *Box(int solid, vec3_t origin, vec3_t mins, vec3_t maxs, bool link = true) {
        edict_t *e = ED_Alloc();
        Vec_Copy(origin, e->v->origin);
        Vec_Copy(mins, e->v->mins);
        Vec_Copy(maxs, e->v->maxs);
        Vec_Subtract(maxs, mins, e->v->size);
        e->v->solid = (float)solid;
        if (link) SV_LinkEntity(e, false);
        return e;
    }

    // A brush entity of model slot `slot` (2 for "*1").
    edict_t *Brush(int slot, vec3_t origin, vec3_t angles) {
        edict_t *e = ED_Alloc();
        model_t *m = server.models[slot];
        e->v->model_index = (float)slot;
        e->v->solid = SOLID_BSP;
        e->v->movetype = MOVETYPE_PUSH;
        Vec_Copy(origin, e->v->origin);
        Vec_Copy(angles, e->v->angles);
        Vec_Copy(m->mins, e->v->mins);
        Vec_Copy(m->maxs, e->v->maxs);
        Vec_Subtract(m->maxs, m->mins, e->v->size);
        SV_LinkEntity(e, false);
        return e;
    }

    func_t Function(const char *name) { return ED_FunctionNumber(ED_FunctionByName(name)); }

    // A linked trigger whose touch is the game function named.
    edict_t *Trigger(vec3_t origin, vec3_t mins, vec3_t maxs, const char *touch) {
        edict_t *e = Box(SOLID_TRIGGER, origin, mins, maxs, false);
        e->v->touch = Function(touch);
        SV_LinkEntity(e, false);
        return e;
    }
    float &GlobalFloat(const char *name) { return pr_globals[ED_GlobalDefByName(name)->ofs].f; }
    int32_t &GlobalInt(const char *name) { return pr_globals[ED_GlobalDefByName(name)->ofs].i; }
};

vec3_t point_box = {0, 0, 0};
vec3_t player_mins = {-16, -16, -24}, player_maxs = {16, 16, 32};

TEST_F(WorldTest, HullChoiceFollowsTheBoxSize) {
    StartWorld(BspW_DoorMap(), 30);
    vec3_t origin = {0, 0, 0}, no_angles = {0, 0, 0};
    edict_t *door = Brush(2, origin, no_angles);
    model_t *m = server.models[2];
    struct { vec3_t mins, maxs; int hull; } cases[] = {
        {{0, 0, 0}, {2.9f, 2.9f, 2.9f}, 0},
        {{-16, -16, -16}, {16, 16, 16}, 3},   // 32 wide, 32 high
        {{-16, -16, -16}, {16, 16, 17}, 1},   // 32 wide, 33 high
        {{-1.5f, -1.5f, 0}, {1.5f, 1.5f, 3}, 3},
        {{-16.5f, -16.5f, 0}, {16.5f, 16.5f, 8}, 2},   // 33 wide
    };
    for (auto &c : cases) {
        vec3_t offset;
        hull_t *hull = SV_PickHull(door, c.mins, c.maxs, offset);
        EXPECT_EQ(hull, &m->hulls[c.hull]) << c.maxs[0] - c.mins[0] << " x " << c.maxs[2] - c.mins[2];
        for (int i = 0; i < 3; i++) EXPECT_EQ(offset[i], m->hulls[c.hull].clip_mins[i] - c.mins[i]);
    }
    // any other solid: the entity's box grown by the moving box, at its origin
    vec3_t at = {100, 20, 30}, emins = {-8, -8, -8}, emaxs = {8, 8, 8}, offset;
    edict_t *crate = Box(SOLID_BBOX, at, emins, emaxs);
    hull_t *hull = SV_PickHull(crate, player_mins, player_maxs, offset);
    EXPECT_EQ(hull->planes[0].dist, 8 + 16);   // max x
    EXPECT_EQ(hull->planes[5].dist, -8 - 32);  // min z
    EXPECT_EQ(offset[0], 100);

    door->v->movetype = 0;
    EXPECT_EQ(FatalOf([&] { SV_PickHull(door, player_mins, player_maxs, offset); }), "SOLID_BSP with a non bsp model");
    door->v->movetype = MOVETYPE_PUSH;
    door->v->model_index = 300;
    EXPECT_EQ(FatalOf([&] { SV_PickHull(door, player_mins, player_maxs, offset); }), "MOVETYPE_PUSH with a non bsp model");
    door->v->model_index = 40;   // an empty slot
    EXPECT_EQ(FatalOf([&] { SV_PickHull(door, player_mins, player_maxs, offset); }), "MOVETYPE_PUSH with a non bsp model");
}

// One expected trace result.
struct want_t {
    float fraction;
    vec3_t end;
    vec3_t normal;
    float dist;
    int all_solid, start_solid, in_open, in_water;
    bool hits_world;
};

void ExpectTrace(const trace_t &t, const want_t &w, edict_t *world) {
    EXPECT_FLOAT_EQ(t.fraction, w.fraction);
    for (int i = 0; i < 3; i++) EXPECT_FLOAT_EQ(t.end_pos[i], w.end[i]) << "end " << i;
    if (w.fraction < 1) {
        for (int i = 0; i < 3; i++) EXPECT_EQ(t.plane_normal[i], w.normal[i]) << "normal " << i;
        EXPECT_EQ(t.plane_dist, w.dist);
    }
    EXPECT_EQ(t.all_solid, w.all_solid);
    EXPECT_EQ(t.start_solid, w.start_solid);
    EXPECT_EQ(t.in_open, w.in_open);
    EXPECT_EQ(t.in_water, w.in_water);
    EXPECT_EQ(t.ent, w.hits_world ? world : nullptr);
}

TEST_F(WorldTest, ExactTracesAgainstTheWorld) {
    for (int version : {29, 30}) {
        SCOPED_TRACE(version);
        if (version == 30) {
            // a second world of the other version in the same process
            Mod_MarkAllForReload();
            std::vector<uint8_t> bsp = BspW_Write(BspW_WaterMap(), 30);
            tree.Write("kv1/maps/water30.bsp", bsp);
            world = Mod_LoadByName("maps/water30.bsp", true);
            server.world_model = server.models[1] = world;
            SV_ResetWorld();
        } else {
            StartWorld(BspW_WaterMap(), 29);
        }
        edict_t *w = server.edicts;
        float hull1_floor = version == 29 ? 24 : 36;
        struct { const char *what; vec3_t start, end; bool player; want_t want; } cases[] = {
            {"a point to itself", {0, 0, 64}, {0, 0, 64}, false, {1, {0, 0, 64}, {0, 0, 0}, 0, 0, 0, 1, 0, false}},
            {"down onto the floor", {0, 0, 64}, {0, 0, -64}, false,
             {(64 - DIST_EPSILON) / 128, {0, 0, DIST_EPSILON}, {0, 0, 1}, 0, 0, 0, 1, 0, true}},
            {"into the wall", {0, 0, 64}, {300, 0, 64}, false,
             {(256 - DIST_EPSILON) / 300, {256 - DIST_EPSILON, 0, 64}, {-1, 0, 0}, -256, 0, 0, 1, 0, true}},
            {"inside solid", {0, 0, -80}, {0, 10, -90}, false, {1, {0, 10, -90}, {0, 0, 0}, 0, 1, 1, 0, 0, true}},
            {"out of solid", {0, 0, -80}, {0, 0, 64}, false, {1, {0, 0, 64}, {0, 0, 0}, 0, 0, 1, 1, 0, true}},
            {"through the water", {-160, 0, 32}, {-160, 0, -32}, false, {1, {-160, 0, -32}, {0, 0, 0}, 0, 0, 0, 1, 1, false}},
            {"to the pool floor", {-160, 0, -32}, {-160, 0, -96}, false,
             {(32 - DIST_EPSILON) / 64, {-160, 0, -64 + DIST_EPSILON}, {0, 0, 1}, -64, 0, 0, 0, 1, true}},
            {"a player onto the floor", {0, 0, 100}, {0, 0, 0}, true,
             {(100 - hull1_floor - DIST_EPSILON) / 100, {0, 0, hull1_floor + DIST_EPSILON}, {0, 0, 1}, hull1_floor, 0, 0, 1, 0, true}},
            {"a player into the wall", {0, 0, 100}, {300, 0, 100}, true,
             {(240 - DIST_EPSILON) / 300, {240 - DIST_EPSILON, 0, 100}, {-1, 0, 0}, -240, 0, 0, 1, 0, true}},
        };
        vec3_t mins30 = {-16, -16, -36}, maxs30 = {16, 16, 36};
        for (auto &c : cases) {
            SCOPED_TRACE(c.what);
            float *mins = c.player ? (version == 29 ? player_mins : mins30) : point_box;
            float *maxs = c.player ? (version == 29 ? player_maxs : maxs30) : point_box;
            ExpectTrace(SV_TraceMove(c.start, mins, maxs, c.end, MOVE_NORMAL, nullptr), c.want, w);
        }
    }
}

TEST_F(WorldTest, BackingOffPastTheStartStopsAtTheCrossing) {
    // a gap of 1/64 unit inside the solid under the floor: a trace that starts on one side
    // leaves solid, then meets solid again closer than the epsilon. Which way runs out of
    // room depends on which of the gap's two planes the tree tests first, so both go.
    bspw_map_t map = BspW_RoomMap();
    BspW_AddBox(&map, {-64, -64, -32}, {64, 64, -32 + 1.0f / 64}, BSPW_EMPTY);
    StartWorld(map, 29);
    Cvar_Set("developer", "1");
    vec3_t below = {0, 0, -40}, above = {0, 0, -24};
    int backed = 0;
    for (int up = 0; up < 2; up++) {
        trace_t t = SV_TraceMove(up ? below : above, point_box, point_box, up ? above : below, MOVE_NORMAL, nullptr);
        if (Output() != "backup past 0\n") continue;
        backed++;
        EXPECT_EQ(t.start_solid, 1);
        EXPECT_EQ(t.all_solid, 0);
        EXPECT_EQ(t.in_open, 1);
        EXPECT_LT(t.fraction, 0.5f);
        EXPECT_EQ(t.plane_normal[2], up ? -1 : 1);
        // the trace stops at the crossing point it could not back away from
        EXPECT_NEAR(t.end_pos[2], -32, 1.0f / 16);
    }
    EXPECT_EQ(backed, 1);
}

TEST_F(WorldTest, ContentsOfPointsInEveryHull) {
    StartWorld(BspW_WaterMap(), 29);
    struct { vec3_t p; int hull, contents; } cases[] = {
        {{0, 0, 64}, 0, CONTENTS_EMPTY},  {{-160, 0, -32}, 0, CONTENTS_WATER}, {{-160, 0, 1}, 0, CONTENTS_EMPTY},
        {{0, 0, -32}, 0, CONTENTS_SOLID}, {{0, 0, 300}, 0, CONTENTS_SOLID},    {{0, 0, 20}, 1, CONTENTS_SOLID},
        {{0, 0, 25}, 1, CONTENTS_EMPTY},  {{-160, 0, -32}, 1, CONTENTS_WATER}, {{-160, 0, 30}, 2, CONTENTS_EMPTY},
        {{230, 0, 64}, 2, CONTENTS_SOLID},
    };
    for (auto &c : cases) {
        const hull_t *h = &world->hulls[c.hull];
        EXPECT_EQ(SV_HullPointContents(h, h->firstclipnode, c.p), c.contents) << c.p[0] << " " << c.p[2] << " hull " << c.hull;
    }
    const hull_t *h = &world->hulls[1];
    EXPECT_EQ(FatalOf([&] { SV_HullPointContents(h, h->lastclipnode + 1, cases[0].p); }),
              "Host_Error: SV_HullPointContents: bad node number");
    vec3_t origin = {0, 0, 64}, wall = {300, 0, 64};
    edict_t *inside = Box(SOLID_BBOX, wall, player_mins, player_maxs);
    EXPECT_EQ(SV_StuckCheck(inside), server.edicts);
    edict_t *free_box = Box(SOLID_BBOX, origin, player_mins, player_maxs);
    EXPECT_EQ(SV_StuckCheck(free_box), nullptr);
}

TEST_F(WorldTest, ABadHeadNodeEndsTheGame) {
    std::vector<uint8_t> bsp = BspW_Write(BspW_RoomMap(), 29);
    int32_t ofs, len;
    BspW_LumpRange(bsp, BSPW_LUMP_MODELS, &ofs, &len);
    BspW_SetInt(&bsp, ofs + 40, 20000);   // hull 1's head node
    tree.Write("kv1/maps/bad.bsp", bsp);
    StartWorld(BspW_RoomMap(), 29);
    server.world_model = server.models[1] = world = Mod_LoadByName("maps/bad.bsp", true);
    vec3_t a = {0, 0, 64}, b = {0, 0, 0};
    EXPECT_EQ(FatalOf([&] { SV_TraceMove(a, player_mins, player_maxs, b, MOVE_NORMAL, nullptr); }),
              "Host_Error: SV_RecursiveHullCheck: bad node number");
}

TEST_F(WorldTest, ANotANumberPositionEndsTheTrace) {
    StartWorld(BspW_RoomMap(), 29);
    // game code can set any float: a move toward nowhere must still end
    vec3_t start = {0, 0, 64}, end = {NAN, 0, 64}, wall = {300, 0, NAN};
    for (float *to : {end, wall}) {
        trace_t t = SV_TraceMove(start, player_mins, player_maxs, to, MOVE_NORMAL, nullptr);
        EXPECT_LE(t.fraction, 1);
        EXPECT_EQ(t.all_solid, 0);
    }
}

TEST_F(WorldTest, ADoorStopsTheMoveUnlessItIsPassed) {
    StartWorld(BspW_DoorMap(), 29);
    vec3_t origin = {0, 0, 0}, no_angles = {0, 0, 0};
    vec3_t start = {-256, 0, 24}, end = {256, 0, 24};
    // the doorway is open: the player walks from one room into the other
    trace_t open = SV_TraceMove(start, player_mins, player_maxs, end, MOVE_NORMAL, nullptr);
    EXPECT_EQ(open.fraction, 1);
    EXPECT_EQ(open.ent, nullptr);

    edict_t *door = Brush(2, origin, no_angles);
    trace_t t = SV_TraceMove(start, player_mins, player_maxs, end, MOVE_NORMAL, nullptr);
    EXPECT_FLOAT_EQ(t.fraction, (256 - 24 - DIST_EPSILON) / 512);
    EXPECT_FLOAT_EQ(t.end_pos[0], -24 - DIST_EPSILON);
    EXPECT_EQ(t.plane_normal[0], -1);
    EXPECT_EQ(t.plane_dist, 24);
    EXPECT_EQ(t.ent, door);
    EXPECT_EQ(t.all_solid, 0);
    // moved 8 along x: the end point moves with the door, the plane's distance stays
    // the one of the door's own hull
    door->v->origin[0] = 8;
    SV_LinkEntity(door, false);
    t = SV_TraceMove(start, player_mins, player_maxs, end, MOVE_NORMAL, nullptr);
    EXPECT_FLOAT_EQ(t.end_pos[0], -16 - DIST_EPSILON);
    EXPECT_EQ(t.plane_dist, 24);
    door->v->origin[0] = 0;
    SV_LinkEntity(door, false);

    EXPECT_EQ(SV_TraceMove(start, player_mins, player_maxs, end, MOVE_NORMAL, door).fraction, 1);
    EXPECT_EQ(SV_TraceMove(start, player_mins, player_maxs, end, MOVE_NOMONSTERS, nullptr).ent, door);
    // a point inside the door
    vec3_t in_door = {0, 0, 50};
    trace_t stuck = SV_TraceMove(in_door, point_box, point_box, in_door, MOVE_NORMAL, nullptr);
    EXPECT_EQ(stuck.start_solid, 1);
    EXPECT_EQ(stuck.all_solid, 1);
    EXPECT_EQ(stuck.ent, door);
    // the door moved up out of the way, relinked
    door->v->origin[2] = 100;
    SV_LinkEntity(door, false);
    EXPECT_EQ(SV_TraceMove(start, player_mins, player_maxs, end, MOVE_NORMAL, nullptr).fraction, 1);
}

TEST_F(WorldTest, ARotatedBrushIsTracedInItsOwnFrame) {
    StartWorld(BspW_DoorMap(), 29);
    vec3_t at = {-256, 0, 64}, yaw90 = {0, 90, 0};
    edict_t *bar = Brush(3, at, yaw90);
    // linked by the cube of its longer corner vector
    float r = std::sqrt(33.f * 33 + 5 * 5 + 5 * 5);
    EXPECT_FLOAT_EQ(bar->v->abs_min[0], -256 - r);
    EXPECT_FLOAT_EQ(bar->v->abs_max[2], 64 + r);
    // the bar now lies along y: a trace along y meets its end at -32
    vec3_t start = {-256, -100, 64}, end = {-256, 100, 64};
    trace_t t = SV_TraceMove(start, point_box, point_box, end, MOVE_NORMAL, nullptr);
    EXPECT_EQ(t.ent, bar);
    EXPECT_NEAR(t.fraction, (100 - 32 - DIST_EPSILON) / 200, 1e-5);
    EXPECT_NEAR(t.end_pos[0], -256, 1e-3);
    EXPECT_NEAR(t.end_pos[1], -32 - DIST_EPSILON, 1e-3);
    EXPECT_NEAR(t.end_pos[2], 64, 1e-3);
    EXPECT_NEAR(t.plane_normal[1], -1, 1e-5);
    EXPECT_NEAR(t.plane_normal[0], 0, 1e-5);
    // 20 units off its centre a trace along y passes it, and meets it once it is turned back
    vec3_t side_start = {-236, -100, 64}, side_end = {-236, 100, 64};
    EXPECT_EQ(SV_TraceMove(side_start, point_box, point_box, side_end, MOVE_NORMAL, nullptr).fraction, 1);
    bar->v->angles[1] = 0;
    SV_LinkEntity(bar, false);
    trace_t back = SV_TraceMove(side_start, point_box, point_box, side_end, MOVE_NORMAL, nullptr);
    EXPECT_EQ(back.ent, bar);
    EXPECT_FLOAT_EQ(back.end_pos[1], -4 - DIST_EPSILON);
}

TEST_F(WorldTest, PassEntityOwnersMissilesAndTies) {
    StartWorld(BspW_RoomMap(), 29);
    vec3_t start = {-200, 0, 64}, end = {200, 0, 64}, small_mins = {-4, -4, -4}, small_maxs = {4, 4, 4};
    vec3_t at = {0, 0, 64};
    edict_t *shooter = Box(SOLID_SLIDEBOX, start, player_mins, player_maxs);
    edict_t *a = Box(SOLID_BBOX, at, small_mins, small_maxs);
    edict_t *b = Box(SOLID_BBOX, at, small_mins, small_maxs);
    // the same fraction: the most recently linked is met first
    EXPECT_EQ(SV_TraceMove(start, point_box, point_box, end, MOVE_NORMAL, shooter).ent, b);
    SV_LinkEntity(a, false);
    EXPECT_EQ(SV_TraceMove(start, point_box, point_box, end, MOVE_NORMAL, shooter).ent, a);
    // what the pass entity owns, and what owns it, are not met
    a->v->owner = PR_EdictToValue(shooter);
    EXPECT_EQ(SV_TraceMove(start, point_box, point_box, end, MOVE_NORMAL, shooter).ent, b);
    shooter->v->owner = PR_EdictToValue(b);
    EXPECT_EQ(SV_TraceMove(start, point_box, point_box, end, MOVE_NORMAL, shooter).fraction, 1);
    // a pass entity with a size ignores entities of size zero; one without does not
    shooter->v->owner = 0;
    a->v->owner = 0;
    SV_UnlinkEntity(a);
    SV_UnlinkEntity(b);
    vec3_t zero = {0, 0, 0}, later = {100, 0, 64}, elsewhere = {0, 200, 64};
    edict_t *flat = Box(SOLID_BBOX, later, zero, zero);
    edict_t *dot = Box(SOLID_BBOX, elsewhere, zero, zero);
    vec3_t clear_of_shooter = {-100, 0, 64};
    EXPECT_EQ(SV_TraceMove(clear_of_shooter, player_mins, player_maxs, end, MOVE_NORMAL, shooter).fraction, 1);
    trace_t met = SV_TraceMove(clear_of_shooter, player_mins, player_maxs, end, MOVE_NORMAL, dot);
    EXPECT_EQ(met.ent, flat);
    EXPECT_FLOAT_EQ(met.end_pos[0], 100 - 16 - DIST_EPSILON);

    // a missile meets a monster with a 30-unit cube, anything else with its real box
    SV_UnlinkEntity(flat);
    vec3_t beside = {0, 10, 64};
    edict_t *monster = Box(SOLID_SLIDEBOX, beside, small_mins, small_maxs);
    monster->v->flags = FL_MONSTER;
    vec3_t far = {400, 0, 64};
    trace_t missile = SV_TraceMove(start, point_box, point_box, far, MOVE_MISSILE, shooter);
    EXPECT_EQ(missile.ent, monster);
    EXPECT_FLOAT_EQ(missile.end_pos[0], -4 - 15 - DIST_EPSILON);
    EXPECT_EQ(SV_TraceMove(start, point_box, point_box, far, MOVE_NORMAL, shooter).ent, server.edicts);
    monster->v->flags = 0;
    EXPECT_EQ(SV_TraceMove(start, point_box, point_box, far, MOVE_MISSILE, shooter).ent, server.edicts);
    // a trigger made of a box without relinking is refused in the solid list
    monster->v->solid = SOLID_TRIGGER;
    EXPECT_EQ(FatalOf([&] { SV_TraceMove(start, point_box, point_box, far, MOVE_NORMAL, shooter); }),
              "Host_Error: Trigger in clipping list");
    monster->v->solid = SOLID_NOT;
    EXPECT_EQ(SV_TraceMove(start, point_box, point_box, far, MOVE_NORMAL, shooter).ent, server.edicts);
    // the world still sees the missile's real box
    SV_UnlinkEntity(monster);
    EXPECT_FLOAT_EQ(SV_TraceMove(start, point_box, point_box, far, MOVE_MISSILE, shooter).end_pos[0], 256 - DIST_EPSILON);
}

TEST_F(WorldTest, TriggersFireOnceAndSurviveWhatTheirTouchDoes) {
    StartWorld(BspW_RoomMap(), 29);
    vec3_t at = {0, 0, 64}, big_mins = {-64, -64, -64}, big_maxs = {64, 64, 64};
    edict_t *trigger = Trigger(at, big_mins, big_maxs, "count_touch");
    edict_t *player = Box(SOLID_SLIDEBOX, at, player_mins, player_maxs, false);
    pr_global->self = 77;
    SV_LinkEntity(player, true);
    EXPECT_EQ(GlobalFloat("touches"), 1);
    EXPECT_EQ(GlobalInt("last_self"), PR_EdictToValue(trigger));
    EXPECT_EQ(GlobalInt("last_other"), PR_EdictToValue(player));
    EXPECT_EQ(pr_global->self, 77);   // restored
    EXPECT_FLOAT_EQ(pr_global->time, 1);
    SV_LinkEntity(player, false);
    EXPECT_EQ(GlobalFloat("touches"), 1);
    // a box that only meets the trigger's face still touches it
    player->v->origin[0] = 64 + 16;
    SV_LinkEntity(player, true);
    EXPECT_EQ(GlobalFloat("touches"), 2);
    player->v->origin[0] = 64 + 17;
    SV_LinkEntity(player, true);
    EXPECT_EQ(GlobalFloat("touches"), 2);

    // the first touch removes the trigger the walk would meet next
    edict_t *second = Trigger(at, big_mins, big_maxs, "count_touch");
    edict_t *first = Trigger(at, big_mins, big_maxs, "remove_victim");
    SV_UnlinkEntity(trigger);
    GlobalInt("victim") = PR_EdictToValue(second);
    GlobalFloat("touches") = 0;
    player->v->origin[0] = 0;
    SV_LinkEntity(player, true);
    EXPECT_EQ(GlobalFloat("touches"), 1);
    EXPECT_EQ(second->free, 1);
    EXPECT_EQ(second->area.prev, nullptr);

    // a touch that removes itself, then one that removes the toucher: the walk ends
    edict_t *third = Trigger(at, big_mins, big_maxs, "remove_other");
    edict_t *fourth = Trigger(at, big_mins, big_maxs, "count_touch");
    SV_LinkEntity(third, false);
    first->v->touch = Function("remove_self");
    SV_LinkEntity(first, false);   // met first, then third, and fourth never
    GlobalFloat("touches") = 0;
    SV_LinkEntity(player, true);
    EXPECT_EQ(GlobalFloat("touches"), 2);
    EXPECT_EQ(first->free, 1);
    EXPECT_EQ(player->free, 1);
    EXPECT_EQ(first->area.prev, nullptr);
    EXPECT_NE(fourth->area.prev, nullptr);
}

TEST_F(WorldTest, TouchesWalkThePartAboveEachSplitFirst) {
    StartWorld(BspW_DoorMap(), 29);
    ASSERT_EQ(area_nodes[0].axis, 0);
    vec3_t small_mins = {-8, -8, -8}, small_maxs = {8, 8, 8};
    vec3_t east = {area_nodes[0].dist + 100, 0, 64}, west = {area_nodes[0].dist - 100, 0, 64};
    // linked west first, so only the walk's order can put the east one first
    edict_t *below = Trigger(west, small_mins, small_maxs, "count_touch");
    Trigger(east, small_mins, small_maxs, "count_touch");
    ASSERT_NE(below->area.next, &area_nodes[0].trigger_links);
    vec3_t middle = {area_nodes[0].dist, 0, 64}, wide_mins = {-150, -8, -8}, wide_maxs = {150, 8, 8};
    edict_t *sweeper = Box(SOLID_SLIDEBOX, middle, wide_mins, wide_maxs, false);
    SV_LinkEntity(sweeper, true);
    EXPECT_EQ(GlobalFloat("touches"), 2);
    EXPECT_EQ(GlobalInt("last_self"), PR_EdictToValue(below));
}

TEST_F(WorldTest, ItemsAreLinkedWithBoxesGrownOnXAndY) {
    StartWorld(BspW_RoomMap(), 29);
    vec3_t at = {10, 20, 30}, mins = {-8, -8, 0}, maxs = {8, 8, 16};
    edict_t *item = Box(SOLID_TRIGGER, at, mins, maxs, false);
    item->v->flags = FL_ITEM;
    SV_LinkEntity(item, false);
    EXPECT_EQ(item->v->abs_min[0], 10 - 8 - 15);
    EXPECT_EQ(item->v->abs_max[1], 20 + 8 + 15);
    EXPECT_EQ(item->v->abs_min[2], 30);
    EXPECT_EQ(item->v->abs_max[2], 46);
    // the world and free entities are never linked
    SV_LinkEntity(server.edicts, false);
    EXPECT_EQ(server.edicts[0].area.prev, nullptr);
    ED_Release(item);
    SV_LinkEntity(item, false);
    EXPECT_EQ(item->area.prev, nullptr);
}

TEST_F(WorldTest, EntitiesRecordTheOpenLeavesTheyTouch) {
    StartWorld(BspW_GridMap(12), 29);
    ASSERT_GT(world->numleafs, 64);
    vec3_t at = {128, 128, 64}, small_mins = {-8, -8, -8}, small_maxs = {8, 8, 8};
    edict_t *e = Box(SOLID_BBOX, at, small_mins, small_maxs, false);
    e->v->model_index = 1;
    SV_LinkEntity(e, false);
    ASSERT_EQ(e->leaf_count, 1);
    EXPECT_EQ(e->leaf_nums[0], Mod_PointInLeaf(at, world) - world->leafs - 1);
    // a box over every room keeps the first 64 and no solid leaf
    vec3_t huge_mins = {-4000, -4000, -100}, huge_maxs = {4000, 4000, 200};
    Vec_Copy(huge_mins, e->v->mins);
    Vec_Copy(huge_maxs, e->v->maxs);
    SV_LinkEntity(e, false);
    EXPECT_EQ(e->leaf_count, MAX_ENT_LEAFS);
    for (int i = 0; i < e->leaf_count; i++) EXPECT_NE(world->leafs[e->leaf_nums[i] + 1].contents, CONTENTS_SOLID);
    // without a model no leaf is collected
    e->v->model_index = 0;
    SV_LinkEntity(e, false);
    EXPECT_EQ(e->leaf_count, 0);
}

TEST_F(WorldTest, TheAreaTreeSplitsTheWorldFourDeep) {
    StartWorld(BspW_DoorMap(), 29);
    EXPECT_EQ(area_numnodes, 31);
    EXPECT_EQ(area_nodes[0].axis, 0);   // the map is longer on x
    EXPECT_FLOAT_EQ(area_nodes[0].dist, 0.5f * (world->mins[0] + world->maxs[0]));
    EXPECT_EQ(area_nodes[0].children[0], &area_nodes[1]);
    // a box on one side of the root's split goes down; one across it stays at the root
    vec3_t right = {300, 0, 64}, middle = {0, 0, 64};
    edict_t *r = Box(SOLID_BBOX, right, player_mins, player_maxs);
    edict_t *m = Box(SOLID_BBOX, middle, player_mins, player_maxs);
    EXPECT_EQ(area_nodes[0].solid_links.next, &m->area);
    EXPECT_NE(area_nodes[0].solid_links.next->next, &r->area);
}

}  // namespace
