// Player movement and client messages on kit maps in-process: friction with the edge
// rule, acceleration, air, noclip, swimming, water jumps, the ideal pitch, and the
// reader of client messages with the commands a client may run.
#include <cmath>
#include <cstring>

#include "client/client.h"
#include "core/keys.h"
#include "core/mathlib.h"
#include "net/net.h"
#include "net/net_loop.h"
#include "server/progs.h"
#include "server/protocol.h"
#include "server/server.h"
#include "server/sv_user.h"
#include "server/world.h"
#include "tests/support/progs_builder.h"
#include "tests/world_fixture.h"

namespace {

vec3_t player_mins = {-16, -16, -24}, player_maxs = {16, 16, 32};

class UserTest : public MapTest {
protected:
    std::vector<client_t> slots = std::vector<client_t>(MAX_CLIENTS);
    edict_t *player = nullptr;
    client_t *slot = nullptr;

    void StartWorld(const bspw_map_t &map) {
        AddMap("maps/test.bsp", map, 29);
        Start();
        for (cvar_t *v : {&developer, &deathmatch, &coop, &skill}) Cvar_RegisterVariable(v);
        SV_InitServer();
        V_Startup();
        PR_Setup();
        ProgsBuilder b;
        b.DefaultEngineFunctions();
        tree.Write("kv1/progs.dat", b.Build());
        PR_LoadProgs();

        server = server_t{};
        server_static.clients = slots.data();
        server_static.maxclients_limit = MAX_CLIENTS;
        server_static.maxclients = 2;
        ED_AllocTable();
        server.num_edicts = server_static.maxclients + 1;
        server.time = 10.0;
        model_t *world = Mod_LoadByName("maps/test.bsp", true);
        server.world_model = server.models[1] = world;
        server.edicts[0].v->model_index = 1;
        server.edicts[0].v->solid = SOLID_BSP;
        server.edicts[0].v->movetype = MOVETYPE_PUSH;
        SV_ResetWorld();
        host_frame_seconds = 0.1;

        player = EDICT_NUM(1);
        player->free = 0;
        slot = &slots[0];
        slot->active = 1;
        slot->spawned = 1;
        slot->edict = player;
        slot->reliable_message.data = slot->reliable_buf;
        slot->reliable_message.maxsize = CLIENT_RELIABLE_SIZE;
        slot->reliable_message.allow_overflow = 1;
        Str_CopyBounded(slot->name, "tester", sizeof(slot->name));
        host_client = slot;
        current_player = player;
        Place(0, 0, 24, true);
        player->v->movetype = 3;
        player->v->health = 100;
        Vec_Copy(player_mins, player->v->mins);
        Vec_Copy(player_maxs, player->v->maxs);
        Vec_Subtract(player_maxs, player_mins, player->v->size);
        player->v->solid = SOLID_SLIDEBOX;
        player->v->view_offset[2] = 22;
        SV_LinkEntity(player, false);
        Output();
    }

    void Place(float x, float y, float z, bool ground) {
        Vec_Set(player->v->origin, x, y, z);
        player->v->flags = ground ? FL_ONGROUND : 0;
        SV_LinkEntity(player, false);
    }
    void Command(float forward, float side = 0, float up = 0) {
        slot->cmd.forwardmove = forward;
        slot->cmd.sidemove = side;
        slot->cmd.upmove = up;
    }
    void Think() {
        host_client = slot;
        current_player = player;
        SV_PlayerThink();
    }
    float *Vel() { return player->v->velocity; }
    float &TeleportTime() { return ED_FieldWords(player)[80].f; }
};

TEST_F(UserTest, GroundFrictionDoublesAtAnEdge) {
    StartWorld(BspW_LedgeMap());
    // defaults: friction 4, edge friction 2, stop speed 100; a frame of 0.1 s
    struct Case { const char *what; float x, z, speed, after; };
    for (Case c : {Case{"on the floor", 0, 24, 200, 120}, Case{"slower than the stop speed", 0, 24, 50, 10},
                   Case{"stopping", 0, 24, 30, 0}, Case{"on the ledge, far from its edge", 240, 88, -200, -120},
                   Case{"at the ledge's edge", 140, 88, -200, -40}}) {
        Place(c.x, 0, c.z, true);
        Vec_Set(Vel(), c.speed, 0, 0);
        Command(0);
        Think();
        EXPECT_NEAR(Vel()[0], c.after, 1e-3) << c.what;
        EXPECT_EQ(Vel()[1], 0) << c.what;
    }
}

TEST_F(UserTest, WalkingAcceleratesUpToTheMaximum) {
    StartWorld(BspW_RoomMap());
    Vec_Set(player->v->view_angles, 0, 90, 0);   // facing +y
    Command(400);                                // above sv_maxspeed 320
    Vec_Clear(Vel());
    Think();
    EXPECT_NEAR(Vel()[0], 0, 1e-3);
    EXPECT_NEAR(Vel()[1], 320, 1e-3);   // accelerate 10 x 0.1 x 320 reaches it at once
    EXPECT_EQ(Vel()[2], 0);
    EXPECT_FLOAT_EQ(player->v->angles[1], 90);

    // backing out of a teleporter is not possible while its time runs
    Vec_Clear(Vel());
    Vec_Set(player->v->view_angles, 0, 0, 0);
    Command(-320);
    TeleportTime() = (float)server.time + 1;
    Think();
    EXPECT_EQ(Vel()[0], 0);
    TeleportTime() = (float)server.time - 1;
    Think();
    EXPECT_NEAR(Vel()[0], -320, 1e-3);
}

TEST_F(UserTest, AirNoclipAndFly) {
    StartWorld(BspW_RoomMap());
    Place(0, 0, 100, false);
    Vec_Clear(Vel());
    Command(320);
    Think();
    EXPECT_NEAR(Vel()[0], 30, 1e-3);   // air control is capped at 30
    Think();
    EXPECT_NEAR(Vel()[0], 30, 1e-3);

    player->v->movetype = 8;   // noclip: the wish is the velocity, up move included
    Command(320, 0, 100);
    Think();
    float scale = 320 / std::sqrt(320.0f * 320 + 100 * 100);
    EXPECT_NEAR(Vel()[0], 320 * scale, 1e-2);
    EXPECT_NEAR(Vel()[2], 100 * scale, 1e-2);

    player->v->movetype = 5;   // fly: air control with the up move
    Vec_Clear(Vel());
    Command(0, 0, 200);
    Think();
    EXPECT_NEAR(Vel()[2], 30, 1e-3);
}

TEST_F(UserTest, SwimmingAndWaterJumps) {
    StartWorld(BspW_WaterMap());
    Place(-160, 0, -20, false);
    player->v->water_level = 2;
    Vec_Clear(Vel());
    Command(0);
    Think();
    EXPECT_NEAR(Vel()[2], -42, 1e-3);   // sinking: 60 x 0.7
    Think();
    // friction 4 x 0.1 takes 40%, then the sink adds back up to 42
    EXPECT_NEAR(Vel()[2], -42, 1e-3);

    Vec_Set(player->v->view_angles, 0, 0, 0);
    Vec_Clear(Vel());
    Command(320);
    Think();
    EXPECT_NEAR(Vel()[0], 224, 1e-3);   // 0.7 of the maximum

    // a water jump carries the jump direction until its time is up
    player->v->flags = FL_WATERJUMP;
    Vec_Set(player->v->move_direction, 50, 60, 0);
    Vec_Set(Vel(), 0, 0, 99);
    TeleportTime() = (float)server.time + 1;
    Think();
    EXPECT_EQ(Vel()[0], 50);
    EXPECT_EQ(Vel()[1], 60);
    EXPECT_EQ(Vel()[2], 99);
    EXPECT_EQ((int)player->v->flags & FL_WATERJUMP, FL_WATERJUMP);
    TeleportTime() = (float)server.time - 1;
    Think();
    EXPECT_EQ((int)player->v->flags & FL_WATERJUMP, 0);
    EXPECT_EQ(TeleportTime(), 0);
}

TEST_F(UserTest, ViewAnglesPunchAndTheDead) {
    StartWorld(BspW_RoomMap());
    Vec_Set(player->v->view_angles, 30, 45, 0);
    Vec_Set(player->v->punch_angle, 6, 0, 8);   // length 10
    Vec_Set(Vel(), 0, -100, 0);
    Command(0);
    Think();
    // the punch loses 10 degrees a second
    EXPECT_NEAR(player->v->punch_angle[0], 6 * 0.9f, 1e-4);
    EXPECT_NEAR(player->v->punch_angle[2], 8 * 0.9f, 1e-4);
    // the view is the view angles and the decayed punch; sideways speed rolls the body
    EXPECT_NEAR(player->v->angles[0], -(30 + 5.4f) / 3, 1e-4);
    EXPECT_FLOAT_EQ(player->v->angles[1], 45);
    EXPECT_NEAR(player->v->angles[2], 4 * (100 * 2.0f / 200), 1e-4);

    player->v->fix_angle = 1;
    Vec_Set(player->v->view_angles, 0, 90, 0);
    Think();
    EXPECT_FLOAT_EQ(player->v->angles[1], 45);   // left alone while the angle is fixed

    player->v->health = 0;
    Vec_Set(Vel(), 200, 0, 0);
    Vec_Set(player->v->punch_angle, 0, 5, 0);
    Think();
    EXPECT_EQ(Vel()[0], 200);   // a dead player only has its punch decayed
    EXPECT_NEAR(player->v->punch_angle[1], 4, 1e-4);
}

TEST_F(UserTest, IdealPitchFollowsARamp) {
    // a ramp rising about 0.79 per unit from x 0, so that points 12 units apart differ
    // by 9.49 in height, well inside one whole step
    bspw_map_t map = BspW_RoomMap();
    BspW_AddWedge(&map, {0, -256, 0}, {128, 256, 101}, {-0.6202f, 0, 0.7845f}, 0, BSPW_SOLID, "ramp");
    StartWorld(map);
    // six points ahead at 36 to 96 units, all on the ramp
    Place(-24, 0, 100, true);   // high enough that every point looks down on it
    player->v->ideal_pitch = 99;
    SV_ComputeIdealPitch(player);
    EXPECT_FLOAT_EQ(player->v->ideal_pitch, -9 * 0.8f);   // -step x sv_idealpitchscale
    // looking away from it, over flat floor
    player->v->angles[1] = 180;
    player->v->ideal_pitch = 99;
    SV_ComputeIdealPitch(player);
    EXPECT_EQ(player->v->ideal_pitch, 0);
    // off the ground nothing changes
    player->v->flags = 0;
    player->v->ideal_pitch = 99;
    SV_ComputeIdealPitch(player);
    EXPECT_EQ(player->v->ideal_pitch, 99);
}

// ---- the reader of client messages ----

std::vector<std::string> ran;
int ran_origin = -1;
void Record_f(void) {
    ran.push_back(Cmd_ArgTail() ? std::string(Cmd_ArgAt(0)) + " " + Cmd_ArgTail() : Cmd_ArgAt(0));
    ran_origin = cmd_origin;
}
void KickSelf_f(void) { SV_RemoveClient(false); }

class ReaderTest : public UserTest {
protected:
    zsocket_t *client_end = nullptr;

    void StartReader() {
        StartWorld(BspW_RoomMap());
        sys_dedicated = 0;   // the loopback pair
        NET_Init();
        client_end = NET_OpenConnection("local");
        slot->socket = NET_AcceptNewConnection();
        net_activeconnections = 1;
        sys_dedicated = 1;   // the system console prints to standard output
        ran.clear();
    }
    void Send(const std::vector<uint8_t> &bytes, bool reliable = true) {
        std::vector<uint8_t> copy = bytes;
        sizebuf_t buf{};
        buf.data = copy.data();
        buf.maxsize = buf.cursize = (int)copy.size();
        if (reliable) ASSERT_EQ(NET_SendMessage(client_end, &buf), 1);
        else ASSERT_EQ(NET_SendUnreliable(client_end, &buf), 1);
    }
    static std::vector<uint8_t> Text(const std::string &text) {
        std::vector<uint8_t> m = {clc_textcmd};
        m.insert(m.end(), text.begin(), text.end());
        m.push_back(0);
        return m;
    }
    static std::vector<uint8_t> Move(float stamp, std::vector<uint8_t> angles, int forward, int side, int up,
                                     int buttons, int impulse) {
        std::vector<uint8_t> m = {clc_movecmd};
        uint32_t bits;
        std::memcpy(&bits, &stamp, 4);
        for (int i = 0; i < 4; i++) m.push_back((uint8_t)(bits >> (8 * i)));
        m.insert(m.end(), angles.begin(), angles.end());
        for (int v : {forward, side, up}) {
            m.push_back((uint8_t)(v & 0xff));
            m.push_back((uint8_t)((v >> 8) & 0xff));
        }
        m.push_back((uint8_t)buttons);
        m.push_back((uint8_t)impulse);
        return m;
    }
    // One server read of every client, with what it printed on the system console.
    std::string ReadAll() {
        testing::internal::CaptureStdout();
        SV_ReadAllClients();
        return testing::internal::GetCapturedStdout();
    }
};

TEST_F(ReaderTest, BadMessagesDropTheClient) {
    StartReader();
    struct Case { std::vector<uint8_t> message; const char *printed; const char *developer = "0"; };
    // keepalives print only for a developer: a stream of them would grow the log
    for (const Case &c : {Case{{clc_nop, clc_nop}, ""}, Case{{clc_nop}, "Reseted reading counter...\nclc_nop\n", "1"},
                          Case{{7}, "SV_ReadClientMessage: unknown command char, val 7\nClient tester removed\n"},
                          Case{{clc_movecmd, 0, 0}, "SV_ReadClientMessage: badread\nClient tester removed\n"},
                          Case{{clc_nop, clc_disconnect, clc_nop}, "Client tester removed\n"}}) {
        if (!slot->active) {
            slot->active = 1;
            slot->spawned = 1;
            Str_CopyBounded(slot->name, "tester", sizeof(slot->name));
            client_end = NET_OpenConnection("local");
            slot->socket = NET_AcceptNewConnection();
            net_activeconnections = 1;
        }
        Cvar_Set("developer", c.developer);
        Send(c.message);
        EXPECT_EQ(ReadAll(), c.printed);
        bool dropped = std::string(c.printed).find("removed") != std::string::npos;
        EXPECT_EQ(slot->active, dropped ? 0 : 1);
        EXPECT_EQ(net_activeconnections, dropped ? 0 : 1);
    }
}

TEST_F(ReaderTest, MoveCommands) {
    StartReader();
    for (int n = 0; n < 20; n++) Send(Move((float)(server.time - n * 0.5), {64, 192, 0}, 200, -100, 50, 3, n == 5 ? 9 : 0), false);
    // one datagram a read: twenty server frames
    for (int n = 0; n < 20; n++) ReadAll();
    EXPECT_EQ(slot->num_pings, 20);
    EXPECT_FLOAT_EQ(slot->ping_times[19 % 16], 9.5f);   // the newest, in its ring place
    EXPECT_FLOAT_EQ(slot->ping_times[0], 8.0f);         // the 17th took the first place
    EXPECT_FLOAT_EQ(slot->ping_times[4], 2.0f);
    EXPECT_FLOAT_EQ(player->v->view_angles[0], 90);
    EXPECT_FLOAT_EQ(player->v->view_angles[1], -90);
    EXPECT_EQ(slot->cmd.forwardmove, 200);
    EXPECT_EQ(slot->cmd.sidemove, -100);
    EXPECT_EQ(slot->cmd.upmove, 50);
    EXPECT_EQ(player->v->attack_button, 1);
    EXPECT_EQ(player->v->jump_button, 1);
    EXPECT_EQ(player->v->impulse, 9);   // a zero impulse leaves the field alone

    // with impaim the angles come as floats; ones that are not numbers become 0
    Cvar_Set("impaim", "1");
    std::vector<uint8_t> angles;
    for (float a : {12.5f, NAN, 7.0f}) {
        uint32_t bits;
        std::memcpy(&bits, &a, 4);
        for (int i = 0; i < 4; i++) angles.push_back((uint8_t)(bits >> (8 * i)));
    }
    Send(Move(1, angles, 0, 0, 0, 0, 0), false);
    ReadAll();
    EXPECT_FLOAT_EQ(player->v->view_angles[0], 12.5f);
    EXPECT_EQ(player->v->view_angles[1], 0);
    EXPECT_FLOAT_EQ(player->v->view_angles[2], 7);

    // a client still signing on does not move
    slot->spawned = 0;
    Send(Move(1, {0, 0, 0}, 300, 0, 0, 0, 0), false);
    ReadAll();
    EXPECT_EQ(slot->cmd.forwardmove, 0);
}

TEST_F(ReaderTest, OnlyTheAllowedCommandsRunAndOnlyExactly) {
    StartReader();
    Cvar_Set("developer", "1");
    for (const char *name : {"say", "say_team", "kick"}) Cmd_AddCommand(name, Record_f);
    Cmd_ExecuteLine("alias kickall \"echo aliased\"", CMD_FROM_LOCAL);
    Cmd_ExecuteLine("alias god \"echo aliased\"", CMD_FROM_LOCAL);
    static cvar_t namesake = {"namesake", "0", 0, 0, 0, 0, nullptr};
    Cvar_RegisterVariable(&namesake);
    struct Case { const char *text; const char *ran; const char *printed; };
    for (const Case &c : {Case{"SAY hi there", "say hi there", ""},
                          Case{"say_team go", "say_team go", ""},
                          Case{"sayx hi", nullptr, "tester tried to sayx hi\n"},
                          Case{"kickall", nullptr, "tester tried to kickall\n"},
                          Case{"namesake 1", nullptr, "tester tried to namesake 1\n"},
                          Case{"god", nullptr, "Unknown command \"god\"\n"},
                          Case{"ban someone", nullptr, "Unknown command \"ban\"\n"},
                          Case{"quit", nullptr, "tester tried to quit\n"},
                          Case{"", nullptr, "tester tried to \n"}}) {
        ran.clear();
        Output();
        Send(Text(c.text));
        ReadAll();
        Cbuf_Run();   // an alias would have put its text here
        std::string printed = Output();
        if (c.ran) {
            ASSERT_EQ(ran.size(), 1u) << c.text;
            EXPECT_EQ(ran[0], c.ran);
            EXPECT_EQ(ran_origin, CMD_FROM_CLIENT);
        } else {
            EXPECT_TRUE(ran.empty()) << c.text;
        }
        // every message is read from a rewound cursor, which says so to developers
        EXPECT_EQ(printed, std::string("Reseted reading counter...\n") + c.printed) << c.text;
        EXPECT_STREQ(namesake.string, "0");
        EXPECT_EQ(slot->active, 1);
    }
}

TEST_F(ReaderTest, AClientRemovedByItsOwnCommandIsRemovedOnce) {
    StartReader();
    Cmd_AddCommand("kick", KickSelf_f);
    net_activeconnections = 2;   // another player stays
    Send(Text("kick"));
    std::string printed = ReadAll();
    EXPECT_EQ(printed, "Client tester removed\n");
    EXPECT_EQ(slot->active, 0);
    EXPECT_EQ(net_activeconnections, 1);
}

TEST_F(UserTest, CommandTextForTheClient) {
    StartWorld(BspW_RoomMap());
    static byte storage[CLIENT_RELIABLE_SIZE];
    slot->reliable_message.data = storage;
    slot->reliable_message.maxsize = sizeof(storage);
    slot->reliable_message.cursize = 0;
    std::string long_text(1500, 'x');
    SV_SendCommandText("exec %s", long_text.c_str());
    ASSERT_EQ(slot->reliable_message.cursize, 1 + 1023 + 1);
    EXPECT_EQ(storage[0], svc_rexec);
    EXPECT_EQ(std::string((const char *)storage + 1, 5), "exec ");
    EXPECT_EQ(storage[1024], 0);
}

}   // namespace
