// Physics by movetype on a dedicated server spawned in-process on kit maps: clamping,
// tosses and bounces, slides, thinks and touches, water, steps, unsticking, the magnetic
// movetypes and the errors of bad movetypes; and the real binary's "edict" dumps.
#include <algorithm>
#include <cmath>
#include <limits>

#include "tests/phys_fixture.h"
#include "tests/support/runner.h"
#include "tests/support/wad_writer.h"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

TEST_F(PhysTest, ClampVelocityScalesToTheLimitAndZeroesNaN) {
    Boot(BspW_RoomMap());
    edict_t *e = Cube(MOVETYPE_NONE, SOLID_NOT, 0, 0, 64);
    struct {
        float in[3], want[3];
    } cases[] = {
        {{3000, 0, 0}, {2000, 0, 0}},
        {{2000, 2000, 0}, {1414.2136f, 1414.2136f, 0}},
        {{-1200, 0, 1600}, {-1200, 0, 1600}},   // exactly at the limit
        {{100, -50, 3}, {100, -50, 3}},
    };
    for (const auto &c : cases) {
        Vec_Copy(c.in, e->v->velocity);
        SV_ClampVelocity(e);
        for (int i = 0; i < 3; i++) EXPECT_NEAR(e->v->velocity[i], c.want[i], 0.01) << c.in[0] << " " << c.in[1];
    }
    EXPECT_EQ(Output(), "");

    Vec_Set(e->v->velocity, kNaN, 5, -kInf);
    e->v->origin[1] = kInf;
    SV_ClampVelocity(e);
    EXPECT_EQ(e->v->velocity[0], 0);
    EXPECT_EQ(e->v->velocity[1], 5);
    EXPECT_EQ(e->v->velocity[2], 0);
    EXPECT_EQ(e->v->origin[1], 0);
    EXPECT_EQ(Output(), "Got a NaN velocity on thing\nGot a NaN origin on thing\nGot a NaN velocity on thing\n");
}

// Non-finite values set by game code never reach a trace: the entity is reported, moves
// on from a sound state, and the frame completes.
TEST_F(PhysTest, NaNFromGameCodeIsCaughtInTheFrame) {
    Boot(BspW_RoomMap());
    edict_t *toss = Cube(MOVETYPE_TOSS, SOLID_BBOX, 0, 0, 100, 8, "grenade");
    Vec_Set(toss->v->velocity, kNaN, 0, 0);
    edict_t *step = Cube(MOVETYPE_STEP, SOLID_SLIDEBOX, 100, 0, 100, 8, "walker");
    step->v->origin[0] = kNaN;
    Frames(1);
    std::string out = Output();
    EXPECT_NE(out.find("Got a NaN velocity on grenade\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Got a NaN origin on walker\n"), std::string::npos) << out;
    EXPECT_TRUE(std::isfinite(toss->v->origin[2]));
    EXPECT_LT(toss->v->origin[2], 100);   // falls from where it was
    EXPECT_EQ(step->v->origin[0], 0);

    // any other caller's trace toward a non-finite point returns too
    vec3_t start = {0, 0, 64}, point = {0, 0, 0}, mins = {-16, -16, -24}, maxs = {16, 16, 32};
    const float ends[][3] = {{kNaN, 0, 0}, {0, 0, kNaN}, {kNaN, kNaN, kNaN}, {0, 0, -kInf}};
    for (const auto &end : ends) {
        SV_TraceMove(start, point, point, end, MOVE_NORMAL, nullptr);
        SV_TraceMove(start, mins, maxs, end, MOVE_NORMAL, nullptr);
    }
}

// Normal z 0.75 holds a tossed thing; 0.6 lets it slide down.
struct slope_case_t {
    float normal_z;
    bool rests;
};
class PhysSlopeTest : public PhysTest, public ::testing::WithParamInterface<slope_case_t> {};

TEST_P(PhysSlopeTest, TossOnASlope) {
    float nz = GetParam().normal_z, nx = -std::sqrt(1 - nz * nz);
    Boot(Phys_RampMap(nx, nz));
    // a player-sized box (hull 1 exactly); its +x corner meets the ramp first
    float corner = (200 + 16) * (-nx / nz);
    vec3_t origin = {200, 0, corner + 24 + 16}, mins = {-16, -16, -24}, maxs = {16, 16, 32};
    edict_t *e = Spawn(MOVETYPE_TOSS, SOLID_BBOX, origin, mins, maxs);
    Frames(12);
    if (GetParam().rests) {
        EXPECT_TRUE(OnGround(e));
        EXPECT_EQ(e->v->origin[0], 200);
        EXPECT_EQ(Vec_Length(e->v->velocity), 0);
        Frames(10);
        EXPECT_EQ(e->v->origin[0], 200);
    } else {
        // never set on the ground: its speed runs down the slope, toward -x
        EXPECT_FALSE(OnGround(e));
        EXPECT_LT(e->v->velocity[0], -100);
        vec3_t normal = {nx, 0, nz};
        EXPECT_NEAR(Vec_Dot(e->v->velocity, normal), 0, 1e-2);
    }
}
INSTANTIATE_TEST_SUITE_P(Normals, PhysSlopeTest, ::testing::Values(slope_case_t{0.75f, true}, slope_case_t{0.6f, false}));

// Without gravity the impact speed is exact: 1.5 times the normal part is removed.
TEST_F(PhysTest, BounceLeavesTheFloorAtHalfItsSpeedAndRestsBelowSixty) {
    Boot(BspW_RoomMap());
    Cvar_Set("sv_gravity", "0");
    struct {
        int movetype;
        float speed, after;
        bool rests;
    } cases[] = {
        {MOVETYPE_BOUNCE, 200, 100, false},
        {MOVETYPE_BOUNCE, 100, 0, true},   // 50 after the bounce: below 60, it rests
        {MOVETYPE_TOSS, 200, 0, true},
    };
    float x = -200;
    for (const auto &c : cases) {
        edict_t *e = Cube(c.movetype, SOLID_BBOX, x, 0, 12);
        e->v->velocity[2] = -c.speed;
        e->v->angular_velocity[1] = 90;
        Frames(1);
        SCOPED_TRACE(c.speed);
        EXPECT_NEAR(e->v->velocity[2], c.after, 0.01);
        EXPECT_EQ(OnGround(e), c.rests);
        EXPECT_NEAR(e->v->origin[2], 8, 0.1);
        if (c.rests) {
            EXPECT_EQ(e->v->ground_entity, 0);
            EXPECT_EQ(e->v->angular_velocity[1], 0);
        }
        x += 100;
    }
}

// Fly (no gravity) keeps its speed in the air and loses only the part into a wall.
TEST_F(PhysTest, FlyHasNoGravityAndClipsAgainstWalls) {
    Boot(BspW_RoomMap());
    edict_t *e = Cube(MOVETYPE_FLY, SOLID_BBOX, -200, 0, 100);
    Vec_Set(e->v->velocity, -400, 100, 0);
    Frames(1);   // 20 units: not yet at the wall (its box meets x -256 at -248)
    EXPECT_EQ(e->v->velocity[0], -400);
    EXPECT_EQ(e->v->velocity[2], 0);
    Frames(3);
    EXPECT_EQ(e->v->velocity[0], 0);
    EXPECT_EQ(e->v->velocity[1], 100);
    EXPECT_EQ(e->v->velocity[2], 0);
    EXPECT_NEAR(e->v->origin[0], -248, 0.1);
    EXPECT_FALSE(OnGround(e));
}

// A player in noclip goes where its velocity takes it, through the wall; in fly mode it
// slides along the wall with no gravity; a noclip thing also turns by its angular velocity.
TEST_F(PhysTest, NoclipPassesWallsWhereFlySlides) {
    Boot(BspW_RoomMap());
    edict_t *p = Player(230, 0, 100);
    struct {
        int movetype;
        float x;   // after 4 frames at 400 along x from 230, with a wall at 256
    } cases[] = {{MOVETYPE_NOCLIP, 310}, {MOVETYPE_FLY, 240}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.movetype);
        p->v->movetype = (float)c.movetype;
        Vec_Set(p->v->origin, 230, 0, 100);
        SV_LinkEntity(p, false);
        Vec_Set(p->v->velocity, 400, 50, 0);
        Frames(4);
        EXPECT_NEAR(p->v->origin[0], c.x, 0.1);
        EXPECT_NEAR(p->v->origin[1], 10, 0.1);
        EXPECT_EQ(p->v->origin[2], 100);
        EXPECT_EQ(p->v->velocity[2], 0);
    }
    edict_t *e = Cube(MOVETYPE_NOCLIP, SOLID_NOT, 0, 0, 64);
    Vec_Set(e->v->velocity, 0, 0, -400);
    e->v->angular_velocity[1] = 90;
    Frames(4);
    EXPECT_NEAR(e->v->origin[2], -16, 1e-3);   // below the floor
    EXPECT_NEAR(e->v->angles[1], 18, 1e-3);
}

// Into a corner of two walls: neither clip alone clears both planes, so the slide follows
// the crease between them; a floor sets the ground entity.
TEST_F(PhysTest, SlideMoveFollowsTheCreaseAndFindsTheFloor) {
    Boot(BspW_RoomMap());
    edict_t *e = Cube(MOVETYPE_FLY, SOLID_BBOX, -240, -240, 100);
    Vec_Set(e->v->velocity, -200, -200, 50);
    int blocked = SV_FlyMove(e, 0.2f, nullptr);
    EXPECT_EQ(blocked, BLOCKED_STEP);
    EXPECT_EQ(e->v->velocity[0], 0);
    EXPECT_EQ(e->v->velocity[1], 0);
    EXPECT_EQ(e->v->velocity[2], 50);
    EXPECT_NEAR(e->v->origin[0], -248, 0.1);
    EXPECT_NEAR(e->v->origin[1], -248, 0.1);
    EXPECT_GT(e->v->origin[2], 100);
    EXPECT_FALSE(OnGround(e));

    Vec_Set(e->v->velocity, 0, 0, -1000);
    e->v->ground_entity = 12345;
    trace_t step;
    blocked = SV_FlyMove(e, 0.2f, &step);
    EXPECT_EQ(blocked, BLOCKED_FLOOR);
    EXPECT_TRUE(OnGround(e));
    EXPECT_EQ(e->v->ground_entity, 0);
    EXPECT_NEAR(e->v->origin[2], 8, 0.1);
    EXPECT_EQ(Vec_Length(e->v->velocity), 0);
}

// A monster falling faster than a tenth of gravity before the frame plays the landing sound.
TEST_F(PhysTest, StepMonsterLandingSound) {
    Boot(BspW_RoomMap());
    int land = SoundIndex("demon/dland2.wav");
    ASSERT_GT(land, 0);
    struct {
        float speed;
        bool sound;
    } cases[] = {{100, true}, {50, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.speed);
        edict_t *e = Cube(MOVETYPE_STEP, SOLID_SLIDEBOX, c.speed, 0, 11);
        e->v->velocity[2] = -c.speed;
        Frames(1);
        EXPECT_TRUE(OnGround(e));
        std::vector<int> sounds = DatagramSounds();
        EXPECT_EQ(std::count(sounds.begin(), sounds.end(), land), c.sound ? 1 : 0);
        Frames(3);   // resting monsters stay silent
        EXPECT_TRUE(DatagramSounds().empty());
    }
}

TEST_F(PhysTest, WaterLevelsAndTheSplashOfEnteringWater) {
    Boot(BspW_WaterMap());   // pool (-256 -128 -64)-(-64 128 0)
    edict_t *p = Player(-160, 0, 24, false);
    struct {
        float z;
        int level, type, deep;
    } cases[] = {{30, 0, -1, 0}, {10, 1, -3, 0}, {-10, 2, -3, 1}, {-30, 3, -3, 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.z);
        p->v->origin[2] = c.z;
        EXPECT_EQ(SV_UpdateWaterLevel(p), c.deep);
        EXPECT_EQ(p->v->water_level, c.level);
        EXPECT_EQ(p->v->water_type, c.type);
    }

    int splash = SoundIndex("misc/h2ohit1.wav");
    ASSERT_GT(splash, 0);
    edict_t *e = Cube(MOVETYPE_STEP, SOLID_SLIDEBOX, -100, 0, 40);
    int heard = 0;
    for (int i = 0; i < 20; i++) {
        Frames(1);
        std::vector<int> sounds = DatagramSounds();
        heard += (int)std::count(sounds.begin(), sounds.end(), splash);
    }
    EXPECT_EQ(heard, 1);
    EXPECT_EQ(e->v->water_type, CONTENTS_WATER);
    EXPECT_EQ(e->v->water_level, 1);
    EXPECT_LT(e->v->origin[2], 0);
}

TEST_F(PhysTest, GravityFieldScalesTheFall) {
    Boot(BspW_RoomMap(), "field float gravity\n");
    ASSERT_NE(pr_optfields.gravity, 0);
    struct {
        float gravity, fall;
    } cases[] = {{0, 40}, {0.5f, 20}, {2, 80}};   // 800 * 0.05 per frame at gravity 1
    for (const auto &c : cases) {
        edict_t *e = Cube(MOVETYPE_TOSS, SOLID_BBOX, 0, 0, 128);
        ED_OptField(e, pr_optfields.gravity)->f = c.gravity;
        SV_ApplyGravity(e);
        EXPECT_NEAR(e->v->velocity[2], -c.fall, 1e-3) << c.gravity;
    }
}

TEST_F(PhysTest, ThinksRunWhenDueWithTheirOwnTime) {
    Boot(BspW_RoomMap());
    edict_t *e = Cube(MOVETYPE_NONE, SOLID_NOT, 0, 0, 64);
    e->v->think = Function("count_think");
    struct {
        double offset;   // from the frame's start
        int runs;
        double time;     // of the think, from the frame's start
    } cases[] = {
        {0.02, 1, 0.02},   // inside the frame: at its own time
        {-0.5, 1, 0},      // in the past: now
        {0.2, 0, 0},       // later
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.offset);
        float before = GlobalFloat("thinks");
        double start = server.time;
        e->v->next_think = (float)(start + c.offset);
        Frames(1);
        EXPECT_EQ(GlobalFloat("thinks") - before, c.runs);
        if (c.runs) {
            EXPECT_NEAR(GlobalFloat("think_time"), start + c.time, 1e-4);
            EXPECT_EQ(e->v->next_think, 0);
        }
    }
    e->v->next_think = 0;
    float before = GlobalFloat("thinks");
    Frames(5);
    EXPECT_EQ(GlobalFloat("thinks"), before);

    // a think that removes its entity stops its movement
    edict_t *gone = Cube(MOVETYPE_TOSS, SOLID_BBOX, 100, 0, 100);
    gone->v->think = Function("remove_self");
    gone->v->next_think = (float)server.time;
    gone->v->velocity[0] = 300;
    Frames(1);
    EXPECT_TRUE(gone->free);
    EXPECT_EQ(gone->v->origin[0], 0);   // cleared by the release, never moved after it
}

TEST_F(PhysTest, ImpactRunsBothTouchFunctions) {
    Boot(BspW_RoomMap());
    edict_t *box = Cube(MOVETYPE_NONE, SOLID_BBOX, 0, 0, 16, 16, "crate");
    box->v->touch = Function("count_touch");
    edict_t *rock = Cube(MOVETYPE_TOSS, SOLID_BBOX, 0, 0, 60, 8, "rock");
    rock->v->touch = Function("count_touch");
    Frames(10);
    EXPECT_TRUE(OnGround(rock));
    EXPECT_EQ(rock->v->ground_entity, PR_EdictToValue(box));
    EXPECT_EQ(GlobalFloat("touches"), 2);
    EXPECT_EQ(GlobalEdict("touch_self"), box);   // the second call is the other's
    EXPECT_EQ(GlobalEdict("touch_other"), rock);
    EXPECT_EQ(pr_global->self, 0);               // the frame's own self is back
}

// With the renderer's extra_fx on, an impact makes local dust and, for a spike, a
// ricochet sound: one random draw picks tink or ricochet, a second which ricochet. The
// effect units are empty on a dedicated build, so the draws are what shows.
TEST_F(PhysTest, ImpactEffectsOnlyForFastNonRestingThingsAndSpikeSounds) {
    Boot(BspW_RoomMap());
    static cvar_t extra_fx = {"extra_fx", "1", 1, 0, 0, 0, nullptr};
    Cvar_RegisterVariable(&extra_fx);
    struct {
        const char *classname;
        float vx;
        const char *fx;
        bool draws;
    } cases[] = {
        {"spike", 500, "1", true},
        {"spike", -500, "1", false},   // the velocity sum is not above 0
        {"nail", 500, "1", false},     // dust only
        {"spike", 500, "0", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.classname) + " " + std::to_string(c.vx) + " " + c.fx);
        Cvar_Set("extra_fx", c.fx);
        vec3_t origin = {c.vx > 0 ? 200.0f : -200.0f, 0, 64}, point = {0, 0, 0};
        edict_t *e = Spawn(MOVETYPE_FLYMISSILE, SOLID_BBOX, origin, point, point, c.classname);
        e->v->velocity[0] = c.vx;
        COM_SeedRandom(1);
        Frames(4);   // into the wall at x 256 or -256
        ASSERT_EQ(e->v->velocity[0], 0);
        int next = COM_Random();
        COM_SeedRandom(1);
        int first = COM_Random(), second = COM_Random(), third = COM_Random();
        if (!c.draws) EXPECT_EQ(next, first);
        else EXPECT_EQ(next, first % 5 ? second : third);
        ED_Release(e);
    }
}

TEST_F(PhysTest, ForceRetouchRelinksEveryEntityForItsFrames) {
    Boot(BspW_RoomMap());
    edict_t *trigger = Cube(MOVETYPE_NONE, SOLID_TRIGGER, 0, 0, 64, 32, "trigger");
    trigger->v->touch = Function("count_touch");
    Cube(MOVETYPE_NONE, SOLID_BBOX, 0, 0, 64, 8);   // standing inside it
    Frames(1);
    EXPECT_EQ(GlobalFloat("touches"), 0);
    pr_global->force_retouch = 2;
    Frames(1);
    EXPECT_EQ(GlobalFloat("touches"), 1);
    EXPECT_EQ(pr_global->force_retouch, 1);
    Frames(3);
    EXPECT_EQ(GlobalFloat("touches"), 2);
    EXPECT_EQ(pr_global->force_retouch, 0);
}

// The walk climbs a step of sv_stepsize (18) and stops at one of 19.
TEST_F(PhysTest, PlayerWalkStepsUpEighteenNotNineteen) {
    Boot(BspW_StepsMap());
    struct {
        float y, step;
        bool climbs;
    } cases[] = {{-160, 18, true}, {160, 19, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.step);
        edict_t *p = Player(-100, c.y, 24.5f);
        Frames(2);   // settle on the floor
        ASSERT_TRUE(OnGround(p));
        for (int i = 0; i < 30; i++) {
            p->v->velocity[0] = 200;   // what the player's own movement would keep up
            Frames(1);
        }
        if (c.climbs) {
            EXPECT_GT(p->v->origin[0], 100);   // 300 units at most
            EXPECT_NEAR(p->v->origin[2], c.step + 24, 0.1);
        } else {
            EXPECT_NEAR(p->v->origin[0], 48, 0.1);
            EXPECT_NEAR(p->v->origin[2], 24, 0.1);
        }
    }
}

// Blocked by a wall while stepping: facing into it (more than 60 degrees off it) keeps only
// the part along the wall, slowed the more squarely it is faced; facing along it, nothing.
TEST_F(PhysTest, WallScrapeSlowsAPlayerFacingTheWall) {
    Boot(BspW_RoomMap());
    edict_t *p = Player(0, 0, 24.5f);
    trace_t wall{};
    Vec_Set(wall.plane_normal, -1, 0, 0);
    struct {
        float yaw;
        float want[3];
    } cases[] = {
        {0, {0, 25, 10}},      // squarely: half of the part along it
        {30, {0, 31.70f, 10}},  // 1 + d = 1.5 - cos 30
        {90, {100, 50, 10}},    // along the wall
        {180, {100, 50, 10}},   // away from it
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.yaw);
        Vec_Set(p->v->view_angles, 0, c.yaw, 0);
        Vec_Set(p->v->velocity, 100, 50, 10);
        SV_WallScrape(p, &wall);
        for (int i = 0; i < 3; i++) EXPECT_NEAR(p->v->velocity[i], c.want[i], 0.01);
    }
}

TEST_F(PhysTest, UnstickReturnsToTheLastFreeSpotOrReports) {
    Boot(BspW_PillarMap());   // pillar (64 -32 0)-(128 32 256)
    Cvar_Set("developer", "1");
    edict_t *p = Player(-100, 0, 24.5f);
    Frames(1);
    EXPECT_NE(p->v->old_origin[0], 0);   // a free spot is remembered
    Output();

    Vec_Set(p->v->origin, 96, 0, 60);   // inside the pillar
    Vec_Set(p->v->old_origin, -100, 0, 24.5f);
    SV_UnstickPlayer(p);
    EXPECT_EQ(Output(), "Unstuck - TestEntityPos.\n");
    EXPECT_EQ(p->v->origin[0], -100);

    Vec_Set(p->v->origin, 96, 0, 128);
    Vec_Set(p->v->old_origin, 100, 0, 128);   // stuck there too
    SV_UnstickPlayer(p);
    EXPECT_EQ(Output(), "player is stuck.\n");
    EXPECT_EQ(p->v->origin[0], 96);
    EXPECT_EQ(p->v->origin[2], 128);

    // Half a unit into the pillar's face with nowhere free behind: the search of the spots
    // around finds the one a unit back (when its random draws let it look at all).
    int seed = 1;
    for (;; seed++) {
        COM_SeedRandom(seed);
        if (COM_Random() & 1) break;
    }
    COM_SeedRandom(seed);
    Vec_Set(p->v->origin, 48.5f, 0, 24.5f);
    Vec_Set(p->v->old_origin, 96, 0, 128);
    SV_UnstickPlayer(p);
    EXPECT_EQ(Output(), "Unstuck - ReTest.\n");
    EXPECT_EQ(p->v->origin[0], 47.5f);
    EXPECT_EQ(p->v->origin[2], 24.5f);
    EXPECT_LE(std::fabs(p->v->origin[1]), 1.0f);
}

// Movetypes no slot may have end the game; on a dedicated server that ends the process.
TEST_F(PhysTest, BadMovetypesAreHostErrors) {
    Boot(BspW_RoomMap());
    edict_t *e = Cube(MOVETYPE_NONE, SOLID_NOT, 0, 0, 64);
    e->v->movetype = 99;
    EXPECT_EQ(FrameFatal(), "Host_Error: SV_Physics: bad movetype 99\n");
}

TEST_F(PhysTest, PlayerWithAMovetypeOfOthersEndsOnlyTheGameOnAListenServer) {
    Boot(BspW_RoomMap());
    sys_dedicated = 0;   // as a listen server: the game ends, the program goes on
    for (int movetype : {MOVETYPE_STEP, MOVETYPE_PUSH, MOVETYPE_FOLLOW, MOVETYPE_MAGNETIC, 42}) {
        SCOPED_TRACE(movetype);
        if (!server.active) {
            SpawnServer("test");
            host_frame_seconds = kFrame;
        }
        edict_t *p = Player(0, 0, 24.5f);
        p->v->movetype = (float)movetype;
        Output();
        EXPECT_THROW(Frames(1), host_abort_t);
        EXPECT_FALSE(server.active);
        EXPECT_NE(Output().find(std::string("Host_Error: SV_Physics_client: bad movetype ") +
                                std::to_string(movetype) + "\n"),
                  std::string::npos);
    }
}

TEST_F(PhysTest, MagneticWalkTurnsTheMagnetToTheWallItFaces) {
    Boot(BspW_RoomMap());
    edict_t *p = Player(200, 0, 24.5f);
    p->v->movetype = MOVETYPE_MAGNETICWALK;
    Vec_Set(p->v->move_direction, 100, 0, 0);   // toward the wall at x 256
    Frames(1);
    EXPECT_FLOAT_EQ(p->v->move_direction[0], 100);
    EXPECT_FLOAT_EQ(p->v->move_direction[1], 0);
    EXPECT_FLOAT_EQ(p->v->move_direction[2], 10);
    std::string out = Output();
    EXPECT_EQ(out.rfind(" 100.000000 ", 0), 0u) << out;
    EXPECT_NE(out.find(" 10.000000 vec\n"), std::string::npos) << out;

    // nothing in reach: the magnet stays as it is, straight up by default
    edict_t *q = Player(0, 0, 24.5f);
    q->v->movetype = MOVETYPE_MAGNETICWALK;
    Vec_Clear(q->v->move_direction);
    Frames(1);
    EXPECT_EQ(q->v->move_direction[2], 100);
    EXPECT_EQ(Output(), "");
}

TEST_F(PhysTest, MagneticPullsTowardAPointAndAnEntity) {
    Boot(BspW_RoomMap());
    Cvar_Set("sv_gravity", "0");
    edict_t *point = Cube(MOVETYPE_MAGNETIC, SOLID_BBOX, 0, 0, 100);
    Vec_Set(point->v->move_direction, 100, 0, 100);
    point->v->magnet_strength = 2;
    edict_t *target = Cube(MOVETYPE_NONE, SOLID_NOT, 0, -200, 100);
    edict_t *follower = Cube(MOVETYPE_MAGNETICFOLLOW, SOLID_BBOX, 0, 0, 60);
    follower->v->aim_entity = PR_EdictToValue(target);
    follower->v->magnet_strength = 1;
    Frames(1);
    EXPECT_NEAR(point->v->velocity[0], 100 * 0.05 * 2, 1e-4);
    EXPECT_NEAR(point->v->origin[0], 10 * 0.05, 1e-4);
    EXPECT_NEAR(follower->v->velocity[1], -200 * 0.05, 1e-4);
    EXPECT_NEAR(follower->v->velocity[2], 40 * 0.05, 1e-4);

    follower->v->aim_entity = 7;   // names no entity
    EXPECT_EQ(FrameFatal(), "Host_Error: Program error\n");
    EXPECT_NE(Output().find("PR_EdictFromValue: bad entity value 7"), std::string::npos);
}

// ---------------------------------------------------------------------------------------
// The real binary: "edict N" shows where things came to rest.

// The game's first frame runs its StartThings.
const char *const start_things_once = R"(
set start_frame_func Starter
global float started
function Starter()
    if started, done
    store 1, started
    call StartThings
done:
end
)";

struct BinaryRun {
    GameTree tree;
    // Entities 9 on (after the world and the 8 player slots) are the map's, then the progs'.
    RunResult Run(const std::string &extra, const std::string &after, bspw_map_t map = BspW_RoomMap(),
                  const std::string &map_entities = "") {
        Fixture_WriteBase(tree);
        tree.Write("kv1/zerak.rc", "stuffcmds\n");
        map.entities = "{\n\"classname\" \"worldspawn\"\n}\n" + map_entities;
        tree.Write("kv1/maps/test.bsp", BspW_Write(map, 29));
        tree.Write("kv1/progs.dat", Progs_Assemble(Fixture_ProgsSource(phys_base_progs + extra), "phys"));
        RunOptions o;
        o.tree = &tree;
        o.args = {"-dedicated", "+host_framerate", "0.05", "+map", "test"};
        o.stdin_mode = StdinMode::Open;
        o.steps.push_back({"", 3.0, after + "\nquit\n"});
        o.timeout_seconds = 30;
        return RunEngine(o);
    }
};

TEST(PhysBinary, TossAndBounceComeToRestOnTheFloor) {
    BinaryRun run;
    RunResult r = run.Run(R"(
function StartThings()
    local entity e
    call spawn -> e
    store 6, e.movetype
    store 2, e.solid
    store "toss", e.classname
    call setsize e, '-8 -8 -8', '8 8 8'
    call setorigin e, '-100 0 100'
    call spawn -> e
    store 10, e.movetype
    store 2, e.solid
    store "bounce", e.classname
    store '0 0 -300', e.velocity
    call setsize e, '-8 -8 -8', '8 8 8'
    call setorigin e, '100 0 100'
end
)" + std::string(start_things_once), "edict 9\nedict 10");
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("classname      toss\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("origin         '-100.0   0.0   8.0'"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("origin         '100.0   0.0   8.0'"), std::string::npos) << r.out;
}

// Each movetype's result after 3 s of fixed frames: a fly that met the west wall, a stepping
// monster on the floor, a lift that rose 50 with a box riding it, and a follower held 30
// above that box.
TEST(PhysBinary, FlyStepPushAndFollowThroughEdictDumps) {
    BinaryRun run;
    bspw_map_t map = BspW_RoomMap();
    BspW_AddSubmodel(&map);
    BspW_AddBox(&map, {-64, -64, 0}, {64, 64, 16}, BSPW_SOLID, "lift");
    RunResult r = run.Run(R"(
builtin find #18 (entity, field, string)
global entity world
function StartThings()
    local entity e
    local entity rider
    local float t
    call find world, classname, "func_door" -> e
    store '0 0 50', e.velocity
    store stop_lift, e.think
    load e.local_time, t
    add_f t, 1, t
    store t, e.next_think
    call spawn -> rider
    store 6, rider.movetype
    store 2, rider.solid
    store "rider", rider.classname
    call setsize rider, '-8 -8 -8', '8 8 8'
    call setorigin rider, '0 0 40'
    call spawn -> e
    store 15, e.movetype
    store "follower", e.classname
    store rider, e.aim_entity
    store '0 0 30', e.view_offset
    call spawn -> e
    store 5, e.movetype
    store 2, e.solid
    store "flier", e.classname
    store '-400 0 0', e.velocity
    call setsize e, '-8 -8 -8', '8 8 8'
    call setorigin e, '-150 100 100'
    call spawn -> e
    store 4, e.movetype
    store 3, e.solid
    store "walker", e.classname
    call setsize e, '-8 -8 -8', '8 8 8'
    call setorigin e, '100 100 100'
end
function stop_lift()
    store '0 0 0', self.velocity
end
)" + std::string(start_things_once), "edict 9\nedict 10\nedict 11\nedict 12\nedict 13", map,
                          "{\n\"classname\" \"func_door\"\n\"model\" \"*1\"\n}\n");
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    for (const char *text : {
             "origin         '  0.0   0.0  50.0'\nclassname      func_door\n",
             "origin         '  0.0   0.0  74.0'\nclassname      rider\n",
             "origin         '  0.0   0.0 104.0'\nclassname      follower\n",
             "origin         '-248.0 100.0 100.0'\nclassname      flier\n",
             "origin         '100.0 100.0   8.0'\nclassname      walker\n",
         })
        EXPECT_NE(r.out.find(text), std::string::npos) << text << "\n---\n" << r.out;
}

TEST(PhysBinary, BadMovetypeEndsTheDedicatedServer) {
    BinaryRun run;
    RunResult r = run.Run(R"(
set start_frame_func Breaker
function Breaker()
    local entity e
    call spawn -> e
    store 99, e.movetype
end
)", "");
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("Host_Error: SV_Physics: bad movetype 99\n"), std::string::npos) << r.out;
}

}  // namespace
