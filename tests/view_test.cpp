// The view computation and colour shifts over the real client state, and the client's
// own hull trace and the chase camera in a box room compiled by the kit.
#include <cmath>

#include "client/client.h"
#include "core/mathlib.h"
#include "tests/world_fixture.h"

namespace {

class ViewTest : public MapTest {
protected:
    void SetUp() override {
        Start();
        V_Startup();
        Chase_InitCvars();
        Cvar_RegisterVariable(&r_drawviewmodel);
        memset(&cl, 0, sizeof(cl));
        cl.viewentity = 1;
        cl.stats[STAT_HEALTH] = 100;
        cl.viewheight = 22;
        memset(&cl_entities[1], 0, sizeof(entity_t));
        host_frame_seconds = 0.1;
    }
    std::string Run(const std::string &text) {
        Output();
        Cbuf_AddText(text.c_str());
        Cbuf_Run();
        return Output();
    }
    static void Damage(int armor, int blood, float x, float y, float z) {
        static byte data[64];
        net_msgbuf.data = data;
        net_msgbuf.maxsize = sizeof(data);
        SZ_Empty(&net_msgbuf);
        Msg_PutByte(&net_msgbuf, armor);
        Msg_PutByte(&net_msgbuf, blood);
        Msg_PutCoord(&net_msgbuf, x);
        Msg_PutCoord(&net_msgbuf, y);
        Msg_PutCoord(&net_msgbuf, z);
        Msg_RewindRead();
        V_ReadDamageMessage();
    }
    // A 512 x 512 x 192 room, floor at z = -64; version 30 when asked.
    model_t *Room(int version = 29) {
        bspw_map_t map;
        BspW_AddBox(&map, {-256, -256, -64}, {256, 256, 128}, BSPW_EMPTY);
        tree.Write("kv1/maps/room.bsp", BspW_Write(map, version));
        model_t *m = Mod_LoadByName("maps/room.bsp", true);
        cl.worldmodel = m;
        return m;
    }
};

TEST_F(ViewTest, DamageShiftsTheBlendTowardItsColourAndFades) {
    // count = max(10, (armor + blood) / 2): 3 x count percent, at most 150
    Damage(0, 20, 100, 0, 0);
    EXPECT_EQ(cl.cshifts[CSHIFT_DAMAGE].percent, 30);
    EXPECT_EQ(cl.cshifts[CSHIFT_DAMAGE].destcolor[0], 255);
    EXPECT_EQ(cl.cshifts[CSHIFT_DAMAGE].destcolor[1], 0);
    Damage(0, 200, 100, 0, 0);
    EXPECT_EQ(cl.cshifts[CSHIFT_DAMAGE].percent, 150);
    Damage(30, 10, 0, 0, 0);   // a source at the eye: no direction, no NaN
    EXPECT_EQ(cl.cshifts[CSHIFT_DAMAGE].destcolor[1], 100);
    Damage(5, 10, 0, 0, 0);
    EXPECT_EQ(cl.cshifts[CSHIFT_DAMAGE].destcolor[0], 220);

    V_UpdateBlend();
    EXPECT_EQ(cl.cshifts[CSHIFT_DAMAGE].percent, 135);   // 150 a second at 0.1 s
    // mixed after this frame's fade
    EXPECT_NEAR(screen_blend[3], 135.0f / 255, 1e-5);
    EXPECT_NEAR(screen_blend[0], 220.0f / 255, 1e-5);
    for (int i = 0; i < 20; i++) V_UpdateBlend();
    EXPECT_EQ(cl.cshifts[CSHIFT_DAMAGE].percent, 0);
    EXPECT_EQ(screen_blend[3], 0);

    // contents, bonus and powerups mix in order; gl_cshiftpercent 0 disables them all
    V_ContentsShift(-3);
    Run("bf\n");
    cl.items = 0x400000;
    V_UpdateBlend();
    const float a0 = 64 / 255.0f, a1 = a0 + 40 / 255.0f * (1 - a0), a2 = a1 + 30 / 255.0f * (1 - a1);
    EXPECT_NEAR(screen_blend[3], a2, 1e-5);
    EXPECT_GT(screen_blend[2], screen_blend[0] * 0.5f);
    Cvar_Set("gl_cshiftpercent", "0");
    Cvar_Set("v_gamma", "2");   // a change of v_gamma mixes again
    V_UpdateBlend();
    EXPECT_EQ(screen_blend[3], 0);

    // "v_cshift" sets the empty contents' shift
    Cvar_Set("gl_cshiftpercent", "100");
    cl.items = 0;
    Run("v_cshift 255 0 0 100\n");
    V_ContentsShift(-1);
    for (int i = 0; i < 10; i++) V_UpdateBlend();
    EXPECT_NEAR(screen_blend[3], 100 / 255.0f, 1e-5);
    EXPECT_NEAR(screen_blend[0], 1, 1e-5);
    V_ContentsShift(-5);
    EXPECT_EQ(cl.cshifts[CSHIFT_CONTENTS].destcolor[0], 255);
    EXPECT_EQ(cl.cshifts[CSHIFT_CONTENTS].percent, 150);
}

TEST_F(ViewTest, ComputedViewRollsBobsClampsAndSmoothsSteps) {
    entity_t *ent = &cl_entities[1];
    cl.onground = 1;
    cl.time = 1;
    V_ComputeView();
    const float eye = 22 + 1.0f / 32;
    EXPECT_FLOAT_EQ(r_view.origin[2], eye);   // standing still: no bob
    EXPECT_FLOAT_EQ(r_view.angles[2], 0);

    // moving sideways rolls by the speed's share of cl_rollangle
    Vec_Set(cl.velocity, 0, 100, 0);
    V_ComputeView();
    EXPECT_NEAR(r_view.angles[2], -1.0f, 1e-4);   // right is -y at yaw 0
    EXPECT_NE(r_view.origin[2], eye);
    EXPECT_LE(r_view.origin[2] - eye, 4);
    Vec_Clear(cl.velocity);

    // dead: the view rolls 80 degrees
    cl.stats[STAT_HEALTH] = 0;
    V_ComputeView();
    EXPECT_EQ(r_view.angles[2], 80);
    cl.stats[STAT_HEALTH] = 100;

    // offsets beyond the clamp stay within 14 units of the player
    Cvar_Set("scr_ofsx", "40");
    V_ComputeView();
    EXPECT_FLOAT_EQ(r_view.origin[0], 14);
    Cvar_Set("scr_ofsx", "0");

    // a step up of 8 rises at 80 units a second; one of 20 snaps to 12 below
    V_ComputeView();
    ent->origin[2] = 8;
    cl.oldtime = 1;
    cl.time = 1.05;
    V_ComputeView();
    EXPECT_NEAR(r_view.origin[2], 4 + eye, 1e-3);
    ent->origin[2] = 28;
    cl.oldtime = cl.time;
    cl.time += 0.05;
    V_ComputeView();
    EXPECT_NEAR(r_view.origin[2], 28 - 12 + eye, 1e-3);

    // a weapon stat out of the precache's range shows no weapon
    cl.stats[STAT_WEAPON] = 100000;
    V_ComputeView();
    EXPECT_EQ(cl.viewent.model, nullptr);
    Cvar_Set("cl_bobcycle", "0");
    EXPECT_EQ(V_BobOffset(), 0);
}

TEST_F(ViewTest, ClientTraceMeetsTheRoomsWallsAndChoosesHulls) {
    vec3_t end_pos, normal;
    const vec3_t a = {0, 0, 0}, b = {1000, 0, 0};
    EXPECT_EQ(CL_TraceWorldAndBrushes(a, b, end_pos, normal, true), 1);   // no world

    model_t *room = Room();
    float f = CL_TraceWorldAndBrushes(a, b, end_pos, normal, false);
    EXPECT_NEAR(end_pos[0], 256 - 0.03125f, 1e-3);
    EXPECT_NEAR(f, (256 - 0.03125f) / 1000, 1e-5);
    EXPECT_FLOAT_EQ(normal[0], -1);
    // the server's check agrees
    EXPECT_NEAR(Chase_TraceWorld(a, b, end_pos, normal), f, 1e-4);

    // from inside the wall to beyond it: start and all solid, nothing cut short
    cltrace_t t;
    const vec3_t zero = {0, 0, 0}, in_wall = {300, 0, 0}, beyond = {400, 0, 0};
    CL_TraceAgainstEntity(&t, nullptr, room, zero, zero, zero, zero, in_wall, zero, zero, beyond);
    EXPECT_TRUE(t.start_solid);
    EXPECT_TRUE(t.all_solid);
    EXPECT_EQ(t.fraction, 1);
    // from the room into the wall: neither
    CL_TraceAgainstEntity(&t, nullptr, room, zero, zero, zero, zero, a, zero, zero, in_wall);
    EXPECT_FALSE(t.start_solid);
    EXPECT_FALSE(t.all_solid);
    EXPECT_LT(t.fraction, 1);

    // hulls by box size; version 30 adds the crouching hull
    vec3_t offset;
    const vec3_t small_min = {-8, -8, -18}, small_max = {8, 8, 18}, big_min = {-32, -32, -24},
                 big_max = {32, 32, 64};
    EXPECT_EQ(CL_SelectEntityHull(room, zero, zero, offset), &room->hulls[0]);
    EXPECT_EQ(CL_SelectEntityHull(room, small_min, small_max, offset), &room->hulls[1]);
    EXPECT_EQ(CL_SelectEntityHull(room, big_min, big_max, offset), &room->hulls[2]);
    room->is_bsp30 = 1;
    EXPECT_EQ(CL_SelectEntityHull(room, small_min, small_max, offset), &room->hulls[3]);
    room->is_bsp30 = 0;
}

TEST_F(ViewTest, ChaseCameraBacksOffRisesAndStopsAtAWall) {
    Room();
    Vec_Set(r_view.origin, 0, 0, 0);
    Vec_Set(cl.viewangles, 0, 0, 0);
    Chase_UpdateCamera();
    EXPECT_NEAR(r_view.origin[0], -100, 1e-3);
    EXPECT_NEAR(r_view.origin[2], 16, 1e-3);
    EXPECT_NEAR(r_view.angles[0], 0, 1e-3);   // looking level at the far wall

    // 50 units from the wall behind: the camera stops at it
    Vec_Set(r_view.origin, -206, 0, 0);
    Chase_UpdateCamera();
    EXPECT_GT(r_view.origin[0], -256);
    EXPECT_LT(r_view.origin[0], -250);

    // toggleviewmode: first person, chase, normal
    EXPECT_EQ(Run("toggleviewmode\nfirstperson\nscr_ofsx\nr_drawviewmodel\n"),
              "\"firstperson\" is \"1\"\n\"scr_ofsx\" is \"9\"\n\"r_drawviewmodel\" is \"0\"\n");
    EXPECT_EQ(Run("toggleviewmode\nchase_active\nfirstperson\nscr_ofsx\n"),
              "\"chase_active\" is \"1\"\n\"firstperson\" is \"0\"\n\"scr_ofsx\" is \"0\"\n");
    EXPECT_EQ(Run("toggleviewmode\nchase_active\nr_drawviewmodel\n"),
              "\"chase_active\" is \"0\"\n\"r_drawviewmodel\" is \"1\"\n");
}

}  // namespace
