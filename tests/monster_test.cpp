// Monster movement on the kit's maps through the game code's builtins (walk-move,
// move-to-goal, check-bottom) and the chase choice, with a seeded random generator.
#include <gtest/gtest.h>

#include "core/common.h"
#include "core/mathlib.h"
#include "server/progs.h"
#include "server/server.h"
#include "server/sv_move.h"
#include "server/world.h"
#include "tests/support/server_fixture.h"

namespace {

const char *const monster_source = R"(
builtin walkmove #32 (float, float)
builtin checkbottom #40 (entity)
builtin movetogoal #67 (float)
field entity enemy @ 75
global float in_yaw
global float in_dist
global float out_f
function t_walk()
    call walkmove in_yaw, in_dist -> out_f
end
function t_bottom()
    call checkbottom self -> out_f
end
function t_goal()
    call movetogoal in_dist
end
)";


struct Monsters : ::testing::Test {
    ServerFixture fx;
    void Begin(const bspw_map_t &map) {
        fx.WriteMap("test", map);
        fx.WriteProgs(monster_source);
        fx.Start({"1"});
        fx.Spawn("test");
        ASSERT_TRUE(server.active);
    }
    // A walking monster of the usual box, standing at the point, as `self`.
    edict_t *Monster(float x, float y, float z, int flags = FL_ONGROUND) {
        edict_t *e = ED_Alloc();
        e->v->solid = 3;
        e->v->movetype = 4;
        e->v->flags = (float)flags;
        e->v->yaw_speed = 20;
        Vec_Set(e->v->mins, -16, -16, -24);
        Vec_Set(e->v->maxs, 16, 16, 40);
        Vec_Set(e->v->origin, x, y, z);
        SV_LinkEntity(e, false);
        pr_global->self = PR_EdictToValue(e);
        return e;
    }
    float Walk(float yaw, float dist) {
        fx.SetFloat("in_yaw", yaw);
        fx.SetFloat("in_dist", dist);
        fx.Call("t_walk");
        return fx.Float("out_f");
    }
};

}  // namespace

TEST_F(Monsters, ClimbsEighteenNotNineteen) {
    Begin(BspW_StepsMap());
    // the 18 step spans y -256..-64, the 19 step y 64..256; both start at x 64
    edict_t *low = Monster(0, -160, 24);
    for (int i = 0; i < 12; i++) Walk(0, 8);
    EXPECT_NEAR(low->v->origin[2], 42, 0.05);   // on top of the step
    EXPECT_NEAR(low->v->origin[0], 96, 0.05);

    edict_t *high = Monster(0, 160, 24);
    int moved = 0;
    for (int i = 0; i < 12; i++) moved += (int)Walk(0, 8);
    EXPECT_NEAR(high->v->origin[2], 24, 0.05);
    EXPECT_LE(high->v->origin[0], 48.0f);        // stopped against the riser
    EXPECT_LT(moved, 12);
}

TEST_F(Monsters, MoveToGoalUpTheStairWithASeed) {
    Begin(BspW_StepsMap());
    edict_t *goal = Monster(200, -160, 42, 0);
    goal->v->solid = 0;
    SV_LinkEntity(goal, false);
    edict_t *m = Monster(-100, -160, 24);
    m->v->goal_entity = PR_EdictToValue(goal);
    ED_FieldWords(m)[75].i = PR_EdictToValue(goal);   // as its enemy it stops within reach
    m->v->ideal_yaw = 0;
    COM_SeedRandom(7);
    fx.SetFloat("in_dist", 8);
    for (int i = 0; i < 60; i++) fx.Call("t_goal");
    EXPECT_NEAR(m->v->origin[2], 42, 0.05);
    EXPECT_GT(m->v->origin[0], 64);

    // the same seed gives the same walk
    vec3_t first;
    Vec_Copy(m->v->origin, first);
    Vec_Set(m->v->origin, -100, -160, 24);
    m->v->ideal_yaw = 0;
    m->v->angles[1] = 0;
    SV_LinkEntity(m, false);
    COM_SeedRandom(7);
    for (int i = 0; i < 60; i++) fx.Call("t_goal");
    EXPECT_TRUE(Vec_Equal(m->v->origin, first));
}

TEST_F(Monsters, SupportAtALedgeOfAStep) {
    Begin(BspW_StepsMap());
    struct {
        float x, y, z;
        float supported;
        const char *what;
    } cases[] = {
        {0, 0, 24, 1, "flat floor"},
        {70, -160, 42, 1, "two corners over a drop of 18"},
        {70, 160, 43, 0, "two corners over a drop of 19"},
        {0, 0, 80, 0, "in the air"},
    };
    for (auto &c : cases) {
        edict_t *m = Monster(c.x, c.y, c.z);
        fx.Call("t_bottom");
        EXPECT_EQ(fx.Float("out_f"), c.supported) << c.what;
        ED_Release(m);
    }
}

TEST_F(Monsters, FliersFollowTheirEnemyHeight) {
    Begin(BspW_RoomMap());
    edict_t *enemy = Monster(0, 0, 24, 0);
    struct {
        float above, change;
    } cases[] = {{50, -8}, {20, 8}, {35, 0}};
    for (auto &c : cases) {
        edict_t *m = Monster(-100, 0, 24 + c.above, FL_FLY);
        ED_FieldWords(m)[75].i = PR_EdictToValue(enemy);
        EXPECT_EQ(Walk(90, 8), 1);
        EXPECT_NEAR(m->v->origin[2], 24 + c.above + c.change, 0.05) << c.above;
        ED_Release(m);
    }
    // a swimmer does not leave the water for the open air
    edict_t *s = Monster(0, 0, 100, FL_SWIM);
    EXPECT_EQ(Walk(0, 8), 0);
    EXPECT_EQ(s->v->origin[0], 0);
}

TEST_F(Monsters, TurnsBeforeItSteps) {
    Begin(BspW_RoomMap());
    edict_t *m = Monster(0, 0, 24);
    m->v->angles[1] = 90;
    // from 90 toward 0 the monster turns 20 degrees and stays where it was
    EXPECT_EQ(SV_StepInDirection(m, 0, 8), 1);
    EXPECT_NEAR(m->v->angles[1], 70, 0.01);   // wrapped in 65536 steps of a turn
    EXPECT_EQ(m->v->origin[0], 0);
    // once facing its way it moves
    m->v->angles[1] = 0;
    EXPECT_EQ(SV_StepInDirection(m, 0, 8), 1);
    EXPECT_NEAR(m->v->origin[0], 8, 0.05);
}

TEST_F(Monsters, NoWayLeftKeepsYawAndMarksPartialGround) {
    Begin(BspW_RoomMap());
    edict_t *target = Monster(200, 0, 24, 0);
    edict_t *m = Monster(0, 0, 120);   // on-ground flag, but nothing within two steps below
    m->v->ideal_yaw = 100;             // rounds down to 90
    COM_SeedRandom(3);
    SV_ChooseChaseDirection(m, target, 8);
    EXPECT_EQ(m->v->ideal_yaw, 90);
    EXPECT_TRUE((int)m->v->flags & FL_PARTIALGROUND);
    EXPECT_EQ(m->v->origin[0], 0);
    // partly on ground, its next step lets it fall
    EXPECT_EQ(Walk(0, 8), 1);
    EXPECT_FALSE((int)m->v->flags & FL_ONGROUND);
}

TEST_F(Monsters, NothingWithoutGroundOrWhenWithinReach) {
    Begin(BspW_RoomMap());
    edict_t *goal = Monster(40, 0, 24, 0);
    edict_t *m = Monster(0, 0, 24, 0);   // no on-ground, fly or swim flag
    m->v->goal_entity = PR_EdictToValue(goal);
    fx.SetFloat("in_dist", 8);
    fx.Call("t_goal");
    EXPECT_EQ(m->v->origin[0], 0);
    // with an enemy and the goal within reach it stays put
    m->v->flags = FL_ONGROUND;
    ED_FieldWords(m)[75].i = PR_EdictToValue(goal);
    fx.Call("t_goal");
    EXPECT_EQ(m->v->origin[0], 0);
}
