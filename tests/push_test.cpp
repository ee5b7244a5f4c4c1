// Pushers, followers and the sample game's movers on a dedicated server spawned
// in-process: lifts carrying riders, doors blocked by players and flattening corpses,
// rotating platforms, thinks in the middle of a frame, and entities that follow others.
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <filesystem>

#include <thread>

#include "core/cmd.h"
#include "tests/phys_fixture.h"
#include "tests/support/kit_files.h"
#include "tests/support/runner.h"
#include "tests/support/test_client.h"

namespace {

// A room with a lift: submodel *1, the platform (-64 -64 0)-(64 64 16).
bspw_map_t Push_LiftMap() {
    bspw_map_t map;
    BspW_AddBox(&map, {-512, -256, 0}, {512, 256, 256}, BSPW_EMPTY);
    BspW_AddSubmodel(&map);
    BspW_AddBox(&map, {-64, -64, 0}, {64, 64, 16}, BSPW_SOLID, "lift");
    map.entities =
        "{\n\"classname\" \"worldspawn\"\n}\n"
        "{\n\"classname\" \"func_door\"\n\"model\" \"*1\"\n}\n";
    return map;
}

// A room whose far side (y above 40) is solid, with a bar turning at "0 0 32": submodel
// *1 (-32 -4 -4)-(32 4 4) around its own origin.
bspw_map_t Push_RotorMap() {
    bspw_map_t map;
    BspW_AddBox(&map, {-256, -256, 0}, {256, 40, 128}, BSPW_EMPTY);
    BspW_AddSubmodel(&map);
    BspW_AddBox(&map, {-32, -4, -4}, {32, 4, 4}, BSPW_SOLID, "bar");
    map.entities =
        "{\n\"classname\" \"worldspawn\"\n}\n"
        "{\n\"classname\" \"func_rotating\"\n\"model\" \"*1\"\n\"origin\" \"0 0 32\"\n}\n";
    return map;
}

class PushTest : public PhysTest {
protected:
    edict_t *lift = nullptr;

    void BootLift() {
        Boot(Push_LiftMap());
        lift = FindByClass("func_door");
        ASSERT_TRUE(lift);
        lift->v->blocked = Function("count_blocked");
    }

    // Sets the lift moving for `seconds` of its own clock from where it stands.
    void Move(edict_t *pusher, float vx, float vy, float vz, float seconds = 100) {
        Vec_Set(pusher->v->velocity, vx, vy, vz);
        pusher->v->next_think = pusher->v->local_time + seconds;
    }

    void Place(edict_t *e, float x, float y, float z) {
        Vec_Set(e->v->origin, x, y, z);
        SV_LinkEntity(e, false);
    }
};

// A think falling inside a frame: the pusher moves only up to it and thinks in that frame.
TEST_F(PushTest, PusherMovesUpToItsThinkAndThinksInTheSameFrame) {
    BootLift();
    lift->v->think = Function("count_think");
    Move(lift, 0, 0, 100, 0.125f);
    Frames(2);
    EXPECT_NEAR(lift->v->origin[2], 10, 1e-3);
    EXPECT_EQ(GlobalFloat("thinks"), 0);
    double frame_start = server.time;
    Frames(1);
    EXPECT_NEAR(lift->v->origin[2], 12.5, 1e-3);
    EXPECT_NEAR(lift->v->local_time, 0.125, 1e-5);
    EXPECT_EQ(GlobalFloat("thinks"), 1);
    EXPECT_NEAR(GlobalFloat("think_time"), frame_start, 1e-4);   // the server's time, not its own
    EXPECT_EQ(lift->v->next_think, 0);
    Frames(3);   // no think ahead: it stands still, its clock too
    EXPECT_NEAR(lift->v->origin[2], 12.5, 1e-3);
    EXPECT_NEAR(lift->v->local_time, 0.125, 1e-5);
}

TEST_F(PushTest, LiftCarriesItsRider) {
    BootLift();
    edict_t *p = Player(0, 0, 16 + 24 + 0.5f);
    Frames(2);
    ASSERT_TRUE(OnGround(p));
    ASSERT_EQ(p->v->ground_entity, PR_EdictToValue(lift));
    Move(lift, 0, 0, 50);
    Frames(20);
    EXPECT_NEAR(lift->v->origin[2], 50, 1e-2);
    EXPECT_NEAR(p->v->origin[2], 16 + 50 + 24, 0.5);
    EXPECT_NEAR(p->v->origin[0], 0, 1e-3);
    EXPECT_EQ(GlobalFloat("blocks"), 0);
}

// Coming down on a corpse flattens it and goes on; on a player it stops and tells the game.
TEST_F(PushTest, DescendingLiftFlattensACorpse) {
    BootLift();
    lift->v->think = Function("count_think");
    Place(lift, 0, 0, 100);
    edict_t *corpse = Cube(MOVETYPE_TOSS, SOLID_NOT, 0, 0, 8.5f, 8, "corpse");
    Frames(2);   // lands
    Move(lift, 0, 0, -100, 0.96f);   // down to 4 above the floor: less than the corpse's height
    Frames(25);
    EXPECT_NEAR(lift->v->origin[2], 4, 1e-2);   // never stopped on the way
    EXPECT_EQ(GlobalFloat("thinks"), 1);
    EXPECT_EQ(GlobalFloat("blocks"), 0);
    EXPECT_EQ(corpse->v->mins[0], 0);
    EXPECT_EQ(corpse->v->mins[1], 0);
    EXPECT_TRUE(Vec_Equal(corpse->v->maxs, corpse->v->mins));
    EXPECT_EQ(corpse->v->mins[2], -8);
    EXPECT_NEAR(corpse->v->origin[2], 8, 0.1);
}

TEST_F(PushTest, DescendingLiftIsBlockedByAPlayer) {
    BootLift();
    Place(lift, 0, 0, 100);
    edict_t *p = Player(0, 0, 24.03125f, false);
    Move(lift, 0, 0, -100);
    Frames(20);
    EXPECT_GE(GlobalFloat("blocks"), 1);
    EXPECT_EQ(GlobalEdict("blocker"), p);
    EXPECT_EQ(GlobalEdict("blocked_self"), lift);
    EXPECT_GE(lift->v->origin[2], 56);    // its bottom stays above the player's head
    EXPECT_LT(lift->v->origin[2], 62);
    EXPECT_NEAR(p->v->origin[2], 24.03125, 1e-4);
    float stopped = lift->v->origin[2], clock = lift->v->local_time;
    float blocks = GlobalFloat("blocks");
    Frames(5);   // each frame tries again and is blocked again
    EXPECT_EQ(lift->v->origin[2], stopped);
    EXPECT_EQ(lift->v->local_time, clock);
    EXPECT_EQ(GlobalFloat("blocks"), blocks + 5);
}

TEST_F(PushTest, NonSolidPusherPassesThroughAPlayer) {
    BootLift();
    lift->v->solid = SOLID_TRIGGER;
    Place(lift, 0, 0, 100);
    edict_t *p = Player(0, 0, 24.03125f, false);
    Move(lift, 0, 0, -100);
    Frames(20);
    EXPECT_NEAR(lift->v->origin[2], 0, 1e-2);
    EXPECT_NEAR(p->v->origin[2], 24.03125, 1e-4);
    EXPECT_EQ(p->v->origin[0], 0);
    EXPECT_EQ(GlobalFloat("blocks"), 0);
}

// Only the train named "misc_teleporttrain" ignores its angular velocity.
TEST_F(PushTest, TeleportTrainMovesLinearlyWhereOthersTurn) {
    BootLift();
    edict_t *train = ED_Alloc();
    std::memcpy(train->v, lift->v, (size_t)progs.field_block_words * 4);
    train->v->classname = PR_SetEngineString("misc_teleporttrain");
    SV_LinkEntity(train, false);
    for (edict_t *e : {lift, train}) {
        Move(e, 0, 0, 100);
        Vec_Set(e->v->angular_velocity, 0, 90, 0);
    }
    Frames(2);
    EXPECT_NEAR(train->v->origin[2], 10, 1e-3);
    EXPECT_EQ(train->v->angles[1], 0);
    EXPECT_EQ(lift->v->origin[2], 0);
    EXPECT_NEAR(lift->v->angles[1], 9, 1e-3);
}

// The door map's bar turns about its origin at 90 degrees a second with a player on it.
TEST_F(PushTest, RotatingPlatformCarriesAndTurnsItsRider) {
    Boot(BspW_DoorMap());   // the bar *2 at "-256 0 64", (-32 -4 -4)-(32 4 4)
    edict_t *bar = FindByClass("func_rotating");
    ASSERT_TRUE(bar);
    edict_t *p = Player(-256 + 24, 0, 64 + 4 + 24 + 0.5f);
    Frames(3);
    ASSERT_TRUE(OnGround(p));
    ASSERT_EQ(p->v->ground_entity, PR_EdictToValue(bar));
    Vec_Set(bar->v->angular_velocity, 0, 90, 0);
    Frames(20);
    EXPECT_NEAR(bar->v->angles[1], 90, 1e-2);
    EXPECT_NEAR(p->v->origin[0], -256, 1.0);
    EXPECT_NEAR(p->v->origin[1], 24, 1.0);
    EXPECT_NEAR(p->v->angles[1], 90, 1e-2);
    EXPECT_EQ(GlobalFloat("blocks"), 0);
}

// A blocked turn puts the pusher's angles back and turns back only what it turned: a
// blocker the turn never moved keeps its own angles.
TEST_F(PushTest, BlockedTurnRestoresAnglesOfWhatItTurnedOnly) {
    Boot(Push_RotorMap());
    edict_t *bar = FindByClass("func_rotating");
    ASSERT_TRUE(bar);
    bar->v->blocked = Function("count_blocked");
    vec3_t origin = {24, 36, 8}, mins = {-8, -8, -8}, maxs = {8, 8, 40};
    edict_t *monster = Spawn(MOVETYPE_STEP, SOLID_BBOX, origin, mins, maxs, "monster");   // into the wall
    monster->v->flags = FL_ONGROUND;
    monster->v->angles[1] = 30;
    Vec_Set(bar->v->angular_velocity, 0, 90, 0);
    Frames(5);
    EXPECT_EQ(GlobalFloat("blocks"), 5);
    EXPECT_EQ(GlobalEdict("blocker"), monster);
    EXPECT_EQ(bar->v->angles[1], 0);
    EXPECT_EQ(bar->v->local_time, 0);
    EXPECT_EQ(monster->v->angles[1], 30);
}

TEST_F(PushTest, FollowersKeepTheirOffsetAndTurnWithTheirAim) {
    BootLift();
    edict_t *aim = Cube(MOVETYPE_NONE, SOLID_NOT, 100, 0, 50, 8, "aim");
    edict_t *offset = Cube(MOVETYPE_RELATIVESTATIC, SOLID_NOT, 0, 0, 0, 8, "offset");
    edict_t *turning = Cube(MOVETYPE_FOLLOW, SOLID_NOT, 0, 0, 0, 8, "turning");
    for (edict_t *f : {offset, turning}) {
        f->v->aim_entity = PR_EdictToValue(aim);
        Vec_Set(f->v->view_offset, 10, 0, 0);
        Vec_Set(f->v->view_angles, 0, 5, 0);
    }
    Frames(1);
    for (edict_t *f : {offset, turning}) {
        EXPECT_NEAR(f->v->origin[0], 110, 1e-4);
        EXPECT_NEAR(f->v->origin[1], 0, 1e-4);
        EXPECT_NEAR(f->v->origin[2], 50, 1e-4);
    }
    EXPECT_EQ(turning->v->angles[1], 5);
    EXPECT_EQ(offset->v->angles[1], 0);   // left alone

    // the aim turns a quarter from the angles the follower kept: its offset turns too
    aim->v->angles[1] = 90;
    Frames(1);
    EXPECT_NEAR(turning->v->origin[0], 100, 1e-3);
    EXPECT_NEAR(turning->v->origin[1], 10, 1e-3);
    EXPECT_NEAR(turning->v->origin[2], 50, 1e-3);
    EXPECT_EQ(turning->v->angles[1], 95);
    EXPECT_NEAR(offset->v->origin[0], 110, 1e-4);
}

TEST_F(PushTest, FollowerOfABadEntityIsAProgramError) {
    BootLift();
    edict_t *f = Cube(MOVETYPE_FOLLOW, SOLID_NOT, 0, 0, 0, 8, "follower");
    f->v->aim_entity = 1 << 30;
    EXPECT_EQ(FrameFatal(), "Host_Error: Program error\n");
    EXPECT_NE(Output().find("PR_EdictFromValue: bad entity value 1073741824"), std::string::npos);
}

// ---------------------------------------------------------------------------------------
// The sample game's start map with a player in slot 0, moved the way its own movement
// would: the door and the lift rise when touched, the walker heads for the player, and
// the exit changes the level with the player's spawn parms.

class SampleTest : public PhysTest {
protected:
    client_t *client = nullptr;
    edict_t *player = nullptr;

    void BootSample() { BootSampleWithPlayer({"-condebug", "4"}, &client, &player); }

    // Frames with the player keeping a speed along x (its own movement is not run here).
    void Walk(float speed, int frames) {
        for (int i = 0; i < frames; i++) {
            player->v->velocity[0] = speed;
            player->v->velocity[1] = 0;
            Frames(1);
        }
    }
};

TEST_F(SampleTest, DoorRisesWhenThePlayerWalksIntoIt) {
    BootSample();
    edict_t *door = FindByClass("func_door");
    ASSERT_TRUE(door);
    EXPECT_NEAR(player->v->origin[0], -384, 1);
    Walk(320, 30);   // 376 units to the door, then it opens
    EXPECT_GT(door->v->origin[2], 0);
    EXPECT_LT(player->v->origin[0], 0);
    Walk(320, 40);
    EXPECT_NEAR(door->v->origin[2], 104, 0.5);   // opened its height
    EXPECT_GT(player->v->origin[0], 64);          // and the player went through
}

TEST_F(SampleTest, LiftCarriesThePlayerStandingOnIt) {
    BootSample();
    edict_t *lift = FindByClass("func_plat");
    ASSERT_TRUE(lift);
    Vec_Set(player->v->origin, 408, 208, 16 + 24 + 1);   // on the lift, (368 160)-(448 256)
    SV_LinkEntity(player, false);
    Frames(40);   // 112 up at 80 a second
    EXPECT_NEAR(lift->v->origin[2], 112, 0.5);
    EXPECT_NEAR(player->v->origin[2], 112 + 16 + 24, 1);
    Walk(200, 20);   // off onto the ledge, which the lift's top now meets
    EXPECT_GT(player->v->origin[0], 470);
    EXPECT_NEAR(player->v->origin[2], 128 + 24, 1);
}

// It steps 8 units at each think once it has a player to go for (where it goes is the
// chase rules' business); none of it may leave it off the floor.
TEST_F(SampleTest, WalkerWalks) {
    BootSample();
    edict_t *walker = FindByClass("monster_walker");
    ASSERT_TRUE(walker);
    vec3_t start;
    Vec_Copy(walker->v->origin, start);   // 256 0 on the floor
    Frames(40);
    vec3_t moved;
    Vec_Subtract(walker->v->origin, start, moved);
    EXPECT_GT(Vec_Length(moved), 32);
    EXPECT_NEAR(walker->v->origin[2], start[2], 0.1);
    EXPECT_TRUE(OnGround(walker));
}

TEST_F(SampleTest, ExitChangesTheLevelWithTheSpawnParms) {
    BootSample();
    player->v->health = 73;
    Vec_Set(player->v->origin, 700, 0, 25);
    SV_LinkEntity(player, false);
    Walk(320, 10);   // into the trigger (736 -48 0)-(800 48 112)
    Cbuf_Run();      // the level change the trigger queued
    EXPECT_STREQ(server.name, "second");
    EXPECT_TRUE(server.active);
    EXPECT_EQ(client->spawn_parms[0], 73);
}

// The sample's start map on a 4-slot dedicated server at the port, ended once the named
// client has left.
RunOptions SampleServer(int port, const std::string &client, std::vector<std::string> extra_args = {}) {
    return Runner_SampleServer(port, "Client " + client + " removed", 4, extra_args);
}

// The real binary on the sample as "./run.sh -dedicated" starts it, with the kit's client
// walking forward from the start: the door ahead rises and the walker moves.

TEST(SampleBinary, DoorOpensForAWalkingClientAndTheWalkerMoves) {
    int port = Runner_FreeUdpPort();
    RunOptions options = SampleServer(port, "mover");
    RunResult result;
    std::thread server([&] { result = RunEngine(options); });

    TestClient client;
    bool connected = client.Connect(port, 20.0);
    bool signed_on = connected && client.SignOn("mover");
    auto model_index = [&](const std::string &name) {
        for (size_t i = 0; i < client.models.size(); i++)
            if (client.models[i] == name) return (int)i + 1;
        return -1;
    };
    auto entity_of = [&](int model) {
        for (const auto &[number, e] : client.baselines)
            if (e.model == model) return number;
        return -1;
    };
    int door = entity_of(model_index("*1")), walker = entity_of(model_index("progs/walker.mdl"));
    float highest = 0;
    for (int i = 0; signed_on && i < 200; i++) {
        float angles[3] = {0, 0, 0};
        client.SendMove(angles, 320, 0, 0);
        client.Pump(0.02);
        if (client.entities.count(door)) highest = std::max(highest, client.entities[door].origin[2]);
    }
    client.SendDisconnect();
    server.join();

    ASSERT_TRUE(connected) << client.reject_reason;
    ASSERT_TRUE(signed_on) << client.parse_error;
    ASSERT_GT(door, 0);
    ASSERT_GT(walker, 0);
    EXPECT_GT(highest, 50) << result.out;   // it opens 104 at 120 a second
    ASSERT_TRUE(client.entities.count(walker));
    float dx = client.entities[walker].origin[0] - client.baselines[walker].origin[0];
    float dy = client.entities[walker].origin[1] - client.baselines[walker].origin[1];
    EXPECT_GT(std::sqrt(dx * dx + dy * dy), 16);
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_code, 0) << result.err;
}


// A client of the kit steering its player by where the server says it is: toward a point
// at full speed, and pushing on in one direction while a condition waits.
struct Steer {
    TestClient &client;
    double deadline;

    const TestClientEntity &Self() { return client.entities[client.view_entity]; }

    // Walks toward a point until within `near` units of it (or out of time).
    bool To(float x, float y, float near = 16, double seconds = 8) {
        double until = Now() + seconds;
        while (Now() < until && Now() < deadline) {
            float dx = x - Self().origin[0], dy = y - Self().origin[1];
            if (std::sqrt(dx * dx + dy * dy) < near) return true;
            Move((float)(std::atan2(dy, dx) * 180 / M_PI), 320);
        }
        return false;
    }

    // Moves along the yaw (or stands, at speed 0) until done() or out of time.
    bool While(float yaw, int speed, const std::function<bool()> &done, double seconds) {
        double until = Now() + seconds;
        while (Now() < until && Now() < deadline) {
            if (done()) return true;
            Move(yaw, speed);
        }
        return done();
    }

    void Move(float yaw, int speed) {
        float angles[3] = {0, yaw, 0};
        client.SendMove(angles, speed, 0, 0);
        client.Pump(0.02);
    }

    static double Now() {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }
};

// The whole start map as a user plays it in coop: a client gives itself some health, opens
// the door, draws the walker away from the lift, rides the lift up to the ledge, drops off
// it into the exit and arrives on the second map with that health.
TEST(SampleBinary, TheLiftCarriesAClientAndTheExitKeepsItsHealth) {
    int port = Runner_FreeUdpPort();
    RunOptions options = SampleServer(port, "rider", {"+coop", "1"});
    RunResult result;
    std::thread server([&] { result = RunEngine(options); });

    TestClient client;
    Steer steer{client, Steer::Now() + 60};
    bool signed_on = client.Connect(port, 20.0) && client.SignOn("rider");
    auto entity_of = [&](const std::string &name) {
        for (size_t i = 0; i < client.models.size(); i++)
            if (client.models[i] == name)
                for (const auto &[number, e] : client.baselines)
                    if (e.model == (int)i + 1) return number;
        return -1;
    };
    int door = entity_of("*1"), lift = entity_of("*2"), walker = entity_of("progs/walker.mdl");
    auto z_of = [&](int e) { return client.entities[e].origin[2]; };

    bool door_opened = false, walker_came = false, through = false, lift_rose = false, on_ledge = false;
    float highest_player = 0;
    if (signed_on) {
        client.SendText("give h 73\n");
        // open the door, then draw the walker to the far side of the hall from the lift: it
        // heads for the player and meets the wall, as it finds no way round
        door_opened = steer.To(-30, 0) && steer.While(0, 320, [&] { return z_of(door) > 60; }, 6);
        auto walker_at = [&](int axis) { return client.entities[walker].origin[axis]; };
        walker_came = steer.To(-440, -220, 24) &&
                      steer.While(0, 0, [&] { return walker_at(0) < 150 && walker_at(1) < -100; }, 12);
        // back through the door (it opens again when it has shut)
        through = steer.To(-40, 0, 12) && steer.To(80, 0, 24, 12);
        // onto the lift, pressing on toward the ledge until the lift has it at the top
        lift_rose = steer.To(400, 208, 24) && steer.While(0, 320, [&] {
            highest_player = std::max(highest_player, steer.Self().origin[2]);
            return z_of(lift) > 110;
        }, 6);
        on_ledge = steer.To(540, 220, 24) && steer.Self().origin[2] > 140;
        // off the ledge to the hall floor, into the corridor and the exit
        steer.To(560, 40, 24) && steer.To(660, 0, 24) && steer.While(0, 320, [&] { return client.signon == 0; }, 8);
    }
    bool second = client.WaitUntil([&] { return client.level_name == "The Second Room"; }, 10) &&
                  client.SignOn("rider") && client.WaitUntil([&] { return client.health != 0; }, 5);
    client.SendDisconnect();
    server.join();

    ASSERT_TRUE(signed_on) << client.reject_reason << client.parse_error;
    ASSERT_GT(door, 0);
    ASSERT_GT(lift, 0);
    ASSERT_GT(walker, 0);
    EXPECT_TRUE(door_opened);
    EXPECT_TRUE(walker_came) << client.entities[walker].origin[0] << " " << client.entities[walker].origin[1];
    EXPECT_TRUE(through) << steer.Self().origin[0] << " " << steer.Self().origin[1];
    EXPECT_TRUE(lift_rose) << z_of(lift);
    EXPECT_GT(highest_player, 16 + 100 + 24) << "the lift did not carry the player";
    EXPECT_TRUE(on_ledge) << steer.Self().origin[0] << " " << steer.Self().origin[2];
    EXPECT_TRUE(second) << client.level_name << " " << client.parse_error;
    EXPECT_EQ(client.health, 73);
    EXPECT_EQ(client.models.size() > 0 ? client.models[0] : "", "maps/second.bsp");
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_code, 0) << result.err;
}

}  // namespace
