// The client in-process over the real parser and the kit's start map: signon and its
// replies, hostile server messages, interpolation and relinking, lights, buttons, the
// outgoing buffer and demo playback of crafted files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "client/client.h"
#include "core/cmd.h"
#include "core/cvar.h"
#include "core/host.h"
#include "net/net.h"
#include "render/model.h"
#include "server/protocol.h"
#include "server/server.h"
#include "tests/support/client_kit.h"

namespace {

// Takes the length from cursize because the queued commands contain zero bytes. It does not empty
// the buffer, so a test must call SZ_Empty before it looks at the next reply alone.
std::string Outgoing() { return std::string((const char *)cl_conn.message.data, (size_t)cl_conn.message.cursize); }

TEST(Client, SignonRepliesAndTheFirstUpdateEndIt) {
    ClientKit kit;
    // 0x4d is read as hexadecimal and splits into 4 and 13, the two numbers of the "color 4 13"
    // reply below.
    kit.Run("developer 1\n_cl_color 0x4d\n");
    std::vector<std::string> signon = Kit_SampleSignon();
    bool parsed = kit.Parse(signon[0]);
    ASSERT_TRUE(parsed) << kit.Output();
    EXPECT_EQ(cl_conn.signon, 1);
    ASSERT_NE(cl.worldmodel, nullptr);
    EXPECT_STREQ(cl.worldmodel->name, "maps/start.bsp");
    EXPECT_EQ(cl_entities[0].model, cl.worldmodel);
    // The explicit length keeps the final zero byte: one command byte, eight letters and the
    // terminator make 10.
    EXPECT_EQ(Outgoing(), std::string("\x04prespawn\0", 10));
    std::string out = kit.Output();
    EXPECT_NE(out.find("Serverinfo packet received.\n"), std::string::npos);
    EXPECT_NE(out.find("\002The Sample\n"), std::string::npos);
    EXPECT_NE(out.find("CL_SignonReply: 1\nprespawn fase...\n"), std::string::npos);

    SZ_Empty(&cl_conn.message);
    ASSERT_TRUE(kit.Parse(signon[1]));
    // Three commands share one buffer, each with its own command byte and terminator: 16 + 13 + 8
    // = 37 bytes. The literal is split before "color" because c is a hex digit and would otherwise
    // be read as part of the \x04 escape; "begin" below needs the same split.
    EXPECT_EQ(Outgoing(), std::string("\x04name \"player\"\n\0\x04" "color 4 13\n\0\x04spawn \0", 37));
    SZ_Empty(&cl_conn.message);
    ASSERT_TRUE(kit.Parse(signon[2]));
    EXPECT_EQ(Outgoing(), std::string("\x04" "begin\0", 7));
    EXPECT_EQ(cl.viewentity, 1);
    EXPECT_EQ(cl_conn.signon, 3);

    // No signon message carries the number 4: the first entity update after reply 3 completes the
    // signon.
    ASSERT_TRUE(kit.Parse(Kit_SampleFrame(1.0f, 10)));
    EXPECT_EQ(cl_conn.signon, 4);
    EXPECT_NE(kit.Output().find("CL_SignonReply: 4\nLoading plaque...\n"), std::string::npos);
    EXPECT_STREQ(cl_entities[1].model->name, "progs/player.mdl");
    EXPECT_EQ(cl_entities[1].msg_origins[0][0], 10);
    // The client clock is set to the update's own time, so linking places the entity at the
    // position just received.
    cl.time = 1;
    CL_LinkEntities();
    EXPECT_EQ(cl_entities[1].origin[2], 24);

    EXPECT_EQ(kit.Run("mapname\n"), "\"mapname\" is \"start\"\n");
    // The fraction shows how the two commands differ: viewpos cuts 10.6 to 10, while entities
    // prints one decimal.
    cl_entities[1].origin[0] = 10.6f;
    cl.viewangles[1] = 90;
    EXPECT_EQ(kit.Run("viewpos\n"), "Viewpos: (10 0 24) 0 90 0\n");
    std::string listing = kit.Run("entities\n");
    EXPECT_NE(listing.find("  0:maps/start.bsp: 0  (  0.0,  0.0,  0.0) [  0.0   0.0   0.0]\n"), std::string::npos);
    EXPECT_NE(listing.find("  1:progs/player.mdl: 0  ( 10.6,  0.0, 24.0)"), std::string::npos);
}

// A hostile or broken server ends the game with a Host_Error; the program stays.
TEST(Client, HostileMessagesEndTheGame) {
    // One row per bad message. A null error means that no Host_Error text is looked for, only that
    // the game has ended, as for a plain svc_disconnect.
    struct hostile_t {
        const char *what;
        SvcMessage message;
        const char *error;
    };
    auto msg = [] { return SvcMessage(); };
    std::vector<hostile_t> cases;
    cases.push_back({"code 21", msg().Byte(21), "CL_ParseServerMessage: Illegible server message\n"});
    cases.push_back({"code 40", msg().Byte(40), "CL_ParseServerMessage: Illegible server message\n"});
    cases.push_back({"code 0", msg().Byte(0), "CL_ParseServerMessage: Illegible server message\n"});
    cases.push_back({"code 99", msg().Byte(99), "CL_ParseServerMessage: Illegible server message\n"});
    cases.push_back({"protocol", msg().Byte(svc_version).Long(14),
                     "CL_ParseServerMessage: Server is protocol 14 instead of 15\n"});
    cases.push_back({"signon again", msg().Byte(svc_signonnum).Byte(3), "Received signon 3 when at 3"});
    // The stat number is there but its value is missing, so the parser runs off the end of the
    // message and must notice it.
    cases.push_back({"cut short", msg().Byte(svc_updatestat).Byte(3), "CL_ParseServerMessage: Bad server message"});
    cases.push_back({"entity 600", msg().Byte(svc_spawnbaseline).Short(600),
                     "CL_EntityNum: 600 is an invalid number"});
    cases.push_back({"entity -5", msg().Byte(svc_spawnbaseline).Short(-5), "CL_EntityNum: -5 is an invalid number"});
    cases.push_back({"view 512", msg().Byte(svc_setview).Short(512), "CL_ParseServerMessage: Bad server message"});
    cases.push_back({"view -1", msg().Byte(svc_setview).Short(-1), "CL_ParseServerMessage: Bad server message"});
    // Slot 1 is refused here but accepted in a game signed on for two players, as the colour test
    // does. The limit is therefore the number of slots in the game, in spite of the constant named
    // in the error text.
    cases.push_back({"name slot", msg().Byte(svc_updatename).Byte(1).String("x"),
                     "CL_ParseServerMessage: svc_updatename > MAX_SCOREBOARD"});
    cases.push_back({"frags slot", msg().Byte(svc_updatefrags).Byte(200).Short(1),
                     "CL_ParseServerMessage: svc_updatefrags > MAX_SCOREBOARD"});
    cases.push_back({"colors slot", msg().Byte(svc_updatecolors).Byte(1).Byte(0),
                     "CL_ParseServerMessage: svc_updatecolors > MAX_SCOREBOARD"});
    // The first byte marks an entity update and says that a second byte of flags follows. Then
    // come entity number 1 and colormap 2, which is one more than this game has slots.
    cases.push_back({"colormap", msg().Byte(0x80 | 1 | 0).Byte(UPD_COLORMAP >> 8).Byte(1).Byte(2),
                     "i >= cl.maxclients"});
    // The short packs the entity number above three channel bits, so 600 * 8 = 4800 decodes to
    // entity 600, channel 0.
    cases.push_back({"sound entity", msg().Byte(svc_sound).Byte(0).Short(600 * 8).Byte(1),
                     "CL_ParseStartSoundPacket: ent = 600"});
    cases.push_back({"temp entity", msg().Byte(svc_temp_entity).Byte(255), "CL_ParseTEnt: bad type"});
    // The flag promises an x coordinate, but after entity number 1 only one byte is left, half of
    // what a coordinate takes.
    cases.push_back({"update cut", msg().Byte(0x80 | UPD_ORIGIN_X).Byte(1).Byte(7),
                     "CL_ParseServerMessage: Bad server message"});
    cases.push_back({"bad version info", msg().Byte(svc_serverinfo).Long(14).Byte(1), "Server returned version 14, not 15"});
    cases.push_back({"no slots", msg().Byte(svc_serverinfo).Long(15).Byte(0), "Bad maxclients (0) from server"});
    cases.push_back({"17 slots", msg().Byte(svc_serverinfo).Long(15).Byte(17), "Bad maxclients (17) from server"});
    cases.push_back({"missing model", msg().ServerInfo(1, "x", {"maps/start.bsp", "progs/none.mdl"}),
                     "Model progs/none.mdl not found"});
    cases.push_back({"disconnect", msg().Byte(svc_disconnect), nullptr});

    ClientKit kit;
    for (hostile_t &c : cases) {
        // One kit serves all the cases, so each new signon also proves that the previous error
        // left the client able to connect again.
        kit.Reconnect();
        ASSERT_TRUE(kit.SignOn()) << c.what;
        EXPECT_FALSE(kit.Parse(c.message)) << c.what;
        std::string out = kit.Output();
        if (c.error) {
            EXPECT_NE(out.find(std::string("Host_Error: ") + c.error), std::string::npos) << c.what << out;
        }
        EXPECT_EQ(cl_conn.state, ca_disconnected) << c.what;
        EXPECT_EQ(cl_conn.signon, 0) << c.what;
    }
}

// While a remote server's map loads, only its keep-alive nops may arrive.
TEST(Client, KeepaliveWhileLoading) {
    ClientKit kit;
    // Sends from the server's end of the connection before Parse is called, so the bytes are
    // already waiting when the client loads the map and polls for keep-alives. The cast keeps
    // bytes above 127 from turning negative.
    auto send = [&](const std::string &bytes, bool reliable) {
        SvcMessage m;
        for (char c : bytes) m.Byte((unsigned char)c);
        if (reliable) NET_SendMessage(kit.server_socket, &m.buf);
        else NET_SendUnreliable(kit.server_socket, &m.buf);
    };
    const std::string info = Kit_SampleSignon()[0];

    send(std::string(1, (char)svc_nop), false);
    ASSERT_TRUE(kit.Parse(info));
    std::string out = kit.Output();
    EXPECT_NE(out.find("<-- server to client keepalive\n"), std::string::npos) << out;

    struct case_t {
        std::string bytes;
        bool reliable;
        const char *error;
    };
    // Both rows carry the same bytes; only the channel differs. An unreliable message is judged by
    // its content, a reliable one is refused as a message that should not have come yet.
    const case_t cases[] = {
        {SvcMessage().Time(1).Bytes(), false, "CL_KeepaliveMessage: datagram wasn't a nop"},
        {SvcMessage().Time(1).Bytes(), true, "CL_KeepaliveMessage: received a message"},
    };
    for (const case_t &c : cases) {
        kit.Reconnect();
        send(c.bytes, c.reliable);
        EXPECT_FALSE(kit.Parse(info));
        EXPECT_NE(kit.Output().find(std::string("Host_Error: ") + c.error), std::string::npos) << c.error;
    }
}

TEST(Client, OutOfRangeValuesAreDroppedNotStored) {
    ClientKit kit;
    ASSERT_TRUE(kit.SignOn());
    // All of this goes into one message on purpose. A rejected value must still be read in full,
    // otherwise the next command would start in the middle of the old one and the final Parse
    // would fail.
    SvcMessage m;
    m.Byte(svc_updatestat).Byte(200).Long(5);
    m.Byte(svc_updatestat).Byte(STAT_WEAPON).Long(100000);
    m.Byte(svc_lightstyle).Byte(100).String("abc");
    m.Byte(svc_lightstyle).Byte(3).String(std::string(100, 'm'));
    m.Byte(svc_updatename).Byte(0).String(std::string(60, 'n'));
    m.Byte(svc_spawnstatic).Byte(200).Byte(0).Byte(0).Byte(0);   // a model the server never listed
    // Nine bytes complete the entity: three pairs of a two-byte coordinate and a one-byte angle.
    for (int i = 0; i < 9; i++) m.Byte(0);
    m.Byte(svc_spawnstaticalpha).Byte(2).Byte(0).Byte(0).Byte(0);
    for (int i = 0; i < 9; i++) m.Byte(0);
    // The alpha byte ends the second static entity; 128 is stored as 128 / 255, about 0.502.
    m.Byte(128);
    m.Byte(svc_killedmonster).Byte(svc_foundsecret).Byte(svc_foundsecret);
    ASSERT_TRUE(kit.Parse(m)) << kit.Output();
    EXPECT_EQ(cl.stats[STAT_WEAPON], 100000);   // read as a value: it indexes nothing here
    EXPECT_EQ(cl_lightstyle[3].length, 63);
    EXPECT_EQ(strlen(cl.scores[0].name), 31u);
    // The entity with the unlisted model still takes a slot, with a null model, so code that walks
    // the static entities has to allow for that.
    ASSERT_EQ(cl.num_statics, 2);
    EXPECT_EQ(cl_static_entities[0].model, nullptr);
    EXPECT_NEAR(cl_static_entities[1].alpha, 128 / 255.0f, 1e-6);
    EXPECT_EQ(cl.stats[STAT_MONSTERS], 1);
    EXPECT_EQ(cl.stats[STAT_SECRETS], 2);
}

// Each entity takes 14 bytes, so they are sent in batches of up to 1000 to keep the messages
// moderate in size. The count of sent ones reaches the limit plus one only if every earlier batch
// was accepted, which puts the failure in the last batch.
TEST(Client, TooManyStaticEntities) {
    ClientKit kit;
    ASSERT_TRUE(kit.SignOn());
    bool alive = true;
    int sent = 0;
    while (alive && sent <= MAX_STATIC_ENTITIES) {
        SvcMessage m;
        for (int i = 0; i < 1000 && sent <= MAX_STATIC_ENTITIES; i++, sent++) {
            m.Byte(svc_spawnstatic).Byte(2).Byte(0).Byte(0).Byte(0);
            for (int j = 0; j < 9; j++) m.Byte(0);
        }
        alive = kit.Parse(m);
    }
    EXPECT_FALSE(alive);
    EXPECT_EQ(sent, MAX_STATIC_ENTITIES + 1);
    EXPECT_NE(kit.Output().find("Host_Error: Too many static entities"), std::string::npos);
}

TEST(Client, ColourTranslationOfAPlayer) {
    ClientKit kit;
    ASSERT_TRUE(kit.SignOn(2));
    // top 9 (a start of 144: copied in reverse), bottom 3
    ASSERT_TRUE(kit.Parse(SvcMessage().Byte(svc_updatecolors).Byte(1).Byte(0x93)));
    // Row 5 rather than row 0 shows that every 256-byte row is translated from the same row of
    // host_colormap. Entries 16 to 31 take the top colour, here 159 down to 144; entries 96 to 111
    // take the bottom colour, 48 up to 63; entries such as 0 and 200 stay as they are.
    const byte *row = cl.scores[1].translations[5];
    const byte *source = host_colormap + 5 * 256;
    EXPECT_EQ(row[0], source[0]);
    EXPECT_EQ(row[16], source[144 + 15]);
    EXPECT_EQ(row[31], source[144]);
    EXPECT_EQ(row[96], source[48]);
    EXPECT_EQ(row[111], source[63]);
    EXPECT_EQ(row[200], source[200]);
    // an update with colormap 2 draws with that slot's table
    ASSERT_TRUE(kit.Parse(SvcMessage().Time(1).Byte(0x80 | 1).Byte(UPD_COLORMAP >> 8).Byte(2).Byte(2)));
    // Colormap numbers start at 1 here, so 2 selects scores[1]. The entity points into that slot's
    // table instead of holding a copy, so later colour changes show on it too.
    EXPECT_EQ(cl_entities[2].colormap, cl.scores[1].translations[0]);
}

TEST(Client, InterpolationSnapAndMissingEntities) {
    ClientKit kit;
    ASSERT_TRUE(kit.SignOn());
    SvcMessage first;
    // The three entities cover three outcomes: 1 moves 10 units, 3 moves 150, and 4 is left out of
    // the second message.
    first.Time(1.0f).MoveEntity(1, 0, 0, 24, 2).MoveEntity(3, 0, 0, 0, 2).MoveEntity(4, 50, 0, 0, 2);
    ASSERT_TRUE(kit.Parse(first));
    SvcMessage second;
    second.Time(1.05f).MoveEntity(1, 10, 0, 24).MoveEntity(3, 150, 0, 0, 2);
    ASSERT_TRUE(kit.Parse(second));

    // The messages are 0.05 s apart, so the fraction is (1.025 - 1.0) / 0.05 = 0.5 and entity 1
    // stands at 5. Only entity 3 ends up in the visible list, as entity 4 has lost its model.
    cl.time = 1.025;
    CL_LinkEntities();
    EXPECT_NEAR(cl_entities[1].origin[0], 5, 0.01);    // half way
    EXPECT_NEAR(cl_entities[3].origin[0], 150, 0.01);  // more than 100 units: it jumps
    EXPECT_EQ(cl_entities[4].model, nullptr);           // not in the newest message
    EXPECT_EQ(vis_entity_count, 1); // entity 1 is the view

    // an interval above 0.1 s counts as 0.1 s
    ASSERT_TRUE(kit.Parse(SvcMessage().Time(1.5f).MoveEntity(1, 30, 0, 24)));
    // The gap from 1.05 to 1.5 is cut by moving the older time up to 1.4. The fraction is then
    // 0.05 / 0.1 = 0.5, which puts entity 1 at 20, between 10 and 30; with the full gap it would
    // be near 28.
    cl.time = 1.45;
    CL_LinkEntities();
    EXPECT_NEAR(cl.mtime[1], 1.4, 1e-6);
    EXPECT_NEAR(cl_entities[1].origin[0], 20, 0.01);
    // it reappears where the server puts it, with a full trail budget
    ASSERT_TRUE(kit.Parse(SvcMessage().Time(1.55f).MoveEntity(4, 70, 0, 0, 2)));
    // The older position is overwritten with the new one, so the entity does not slide in from its
    // last known place at 50.
    EXPECT_EQ(cl_entities[4].msg_origins[1][0], 70);
    EXPECT_EQ(cl_entities[4].trail_strength, 9);

    // a local game is never interpolated
    server.active = 1;
    // By time alone the fraction would be 0.4, between 1.5 and 1.55. With a local server it is 1,
    // and the call also moves cl.time up to the newest message.
    cl.time = 1.52;
    EXPECT_EQ(CL_ComputeLerpFraction(), 1.0f);
    EXPECT_EQ(cl.time, cl.mtime[0]);
    server.active = 0;
}

TEST(Client, DynamicLightsReuseTheirOwnerThenTheExpired) {
    ClientKit kit;
    cl.time = 10;
    // Every light is made live until 20 while the clock stands at 10; then slot 7 gets an owner
    // and slot 9 is expired. That leaves exactly one match for each of the first two rules.
    for (dlight_t &d : cl_dlights) d.die = 20;
    cl_dlights[7].key = 5;
    cl_dlights[9].die = 5;
    // The owner's light wins even though it is still live and an expired slot is available, so one
    // key does not gather several lights.
    EXPECT_EQ(CL_AllocDynamicLight(5), &cl_dlights[7]);
    // Set again after the allocation so that slot 7 counts as live in the next search and cannot
    // be taken as an expired one.
    cl_dlights[7].die = 20;
    EXPECT_EQ(CL_AllocDynamicLight(0), &cl_dlights[9]);   // key 0 never takes a keyed light
    cl_dlights[9].die = 20;
    // No light has key 3 and none has expired, so slot 0 is taken over although it is still live.
    // The caller gets a usable light even when the table is full.
    dlight_t *full = CL_AllocDynamicLight(3);
    EXPECT_EQ(full, &cl_dlights[0]);
    EXPECT_EQ(full->key, 3);
    EXPECT_EQ(full->color[1], 0.5f);

    full->radius = 100;
    full->decay = 200;
    full->die = 11;
    // The fade uses the time between oldtime and time: 0.1 s at 200 per second takes 100 down to
    // 80. The second call covers a whole second, and 80 - 200 must stop at 0 rather than go
    // negative.
    cl.oldtime = 9.9;
    CL_FadeDynamicLights();
    EXPECT_NEAR(full->radius, 80, 0.01);
    cl.oldtime = 9;
    CL_FadeDynamicLights();
    EXPECT_EQ(full->radius, 0);
}

TEST(Client, ButtonFractionsAndKeys) {
    ClientKit kit;
    struct step_t {
        const char *commands;
        float fraction;
    };
    // The steps run in order on one button, each starting from the state the last one left. The
    // number after a command is the key that holds the button.
    const step_t steps[] = {
        {"+forward 12\n", 0.5f},               // went down, still down
        {"", 1.0f},                            // held
        {"-forward 12\n", 0.0f},               // went up
        {"+forward 12\n-forward 12\n", 0.25f}, // a tap within the frame
        {"", 0.0f},
        {"+forward 12\n-forward 12\n+forward 12\n", 0.75f},
        {"-forward\n", 0.0f},                  // typed: released whatever held it
    };
    for (const step_t &s : steps) {
        kit.Run(s.commands);
        // Reading the fraction also uses up the press and release marks of the frame: the second
        // step issues no command, yet goes from 0.5 to 1. A second read in the same frame would
        // give a different answer.
        EXPECT_EQ(CL_ButtonFraction(&in_forward), s.fraction) << s.commands;
    }
    EXPECT_EQ(in_forward.down[0], 0);

    // A button remembers two keys. The third is refused and not recorded, so releasing it changes
    // nothing, and the button stays down until both 1 and 2 are released.
    EXPECT_EQ(kit.Run("+back 1\n+back 2\n+back 3\n"), "Three keys down for a button!\n");
    kit.Run("-back 3\n");
    EXPECT_TRUE(in_back.state & 1);
    kit.Run("-back 1\n");
    EXPECT_TRUE(in_back.state & 1);
    kit.Run("-back 2\n");
    EXPECT_FALSE(in_back.state & 1);

    kit.Run("impulse 0x0a\n");
    EXPECT_EQ(in_impulse, 10);
    kit.Run("i 7\n");
    EXPECT_EQ(in_impulse, 7);
}

TEST(Client, BaseMoveAndViewTurn) {
    ClientKit kit;
    host_frame_seconds = 0.1;
    cl_conn.signon = 4;
    kit.Run("cl_forwardspeed 100000\n+forward 1\n+right 2\n+lookdown 3\n");
    movecmd_t cmd;
    CL_BuildBaseMove(&cmd);
    // A key pressed during this frame counts as half, so 100000 becomes 50000. The value is not
    // limited to a short here; that happens in CL_SendMove.
    EXPECT_FLOAT_EQ(cmd.forwardmove, 50000);
    // The same half press turns by 0.1 s * 140 * 0.5 = 7 degrees to the right, and the yaw wraps
    // from -7 to 353.
    EXPECT_NEAR(cl.viewangles[1], 360 - 0.1 * 140 * 0.5, 1e-2);
    EXPECT_NEAR(cl.viewangles[0], 0.1 * 150 * 0.5, 1e-2);
    // From now on the key counts as held, so each call adds 15 degrees of pitch; a hundred calls
    // would go far past the limit.
    for (int i = 0; i < 100; i++) CL_BuildBaseMove(&cmd);
    EXPECT_EQ(cl.viewangles[0], 80);   // the pitch limit

    // Collects whatever went out earlier, so that the checks below see only the moves.
    kit.Sent();
    kit.Run("+attack 4\n-attack 4\nimpulse 9\n");   // a tap shorter than the frame
    cl.mtime[0] = 2.5;
    cl.viewangles[0] = 45;
    cl.viewangles[1] = 90;
    cl.viewangles[2] = 0;
    cmd.forwardmove = 1e10f;   // cut to a short, never an undefined conversion
    cmd.sidemove = -120.7f;
    cmd.upmove = 0;
    // This move is not transmitted, yet it uses up the attack tap and the impulse and stores the
    // uncut command in cl.cmd. That is why the impulse is given again before the third move.
    CL_SendMove(&cmd);
    EXPECT_EQ(cl.cmd.forwardmove, cmd.forwardmove);
    EXPECT_EQ(in_attack.state & 2, 0);
    EXPECT_EQ(in_impulse, 0);
    CL_SendMove(&cmd);
    EXPECT_TRUE(kit.Sent().empty());   // the first two moves after connecting stay home
    kit.Run("impulse 9\n+jump 5\n");
    CL_SendMove(&cmd);
    std::vector<std::string> sent = kit.Sent();
    ASSERT_EQ(sent.size(), 1u);
    SvcMessage expected;
    // The oversized speed is cut to 32767, and -120.7 loses its fraction to become -120. The
    // button byte holds only the jump, as the attack tap went with the first move.
    expected.Byte(clc_movecmd).Float(2.5f).Angle(45).Angle(90).Angle(0).Short(32767).Short(-120).Short(0);
    expected.Byte(BUTTON_JUMP).Byte(9);
    EXPECT_EQ(sent[0], expected.Bytes());
}

TEST(Client, TextTheServerMakesUsForwardIsCutToFit) {
    ClientKit kit;
    ASSERT_TRUE(kit.SignOn());
    SZ_Empty(&cl_conn.message);
    ASSERT_TRUE(kit.Parse(SvcMessage().Byte(svc_stufftext).String("cmd " + std::string(800, 'x') + "\ncmd " + std::string(800, 'y') + "\n")));
    // Parsing only queues the server's text as console commands; running an empty line executes
    // them. The first long line fits, and the second is shortened until the buffer is exactly
    // full.
    std::string out = kit.Run("");
    EXPECT_NE(out.find("cut to"), std::string::npos) << out;
    EXPECT_EQ(cl_conn.message.cursize, CL_OUTGOING_SIZE);
    kit.Run("cmd more\n");   // nothing fits any more: dropped, never fatal
    EXPECT_EQ(cl_conn.message.cursize, CL_OUTGOING_SIZE);

    // a server's command text, from either command code, runs as console text
    ASSERT_TRUE(kit.Parse(SvcMessage().Byte(svc_rexec).String("echo from the server\n")));
    EXPECT_NE(kit.Run("").find("from the server"), std::string::npos);
}

TEST(Client, DemoCommandsRefuseOutsideNames) {
    ClientKit kit;
    // Recording is refused while connected, as checked further down, so the name checks can be
    // reached only from the disconnected state.
    cl_conn.state = ca_disconnected;
    EXPECT_EQ(kit.Run("record ../x\n"), "Relative pathnames are not allowed.\n");
    EXPECT_EQ(kit.Run("record /tmp/x\n"), "Relative pathnames are not allowed.\n");
    EXPECT_EQ(kit.Run("playdemo ../x\n"), "Playing demo from ../x.dem.\nERROR: couldn't open.\n");
    EXPECT_EQ(kit.Run("record\n"), "record <demoname> [<map> [cd track]]\n");
    EXPECT_EQ(kit.Run("timedemo\n"), "timedemo <demoname> : gets demo speeds\n");
    EXPECT_EQ(kit.Run("timedemo none\n"), "Playing demo from none.dem.\nERROR: couldn't open.\n");
    EXPECT_EQ(cl_conn.timedemo, 0);   // a failed timedemo leaves the host throttled
    cl_conn.state = ca_connected;
    EXPECT_EQ(kit.Run("record x\n"), "Can not record - already connected to server\nClient demo recording must be "
                                     "started before connecting\n");
    EXPECT_EQ(kit.Run("stop\n"), "Not recording a demo.\n");
}

TEST(Client, RecordWritesTheHeaderAndTheClosingBlock) {
    ClientKit kit;
    cl_conn.state = ca_disconnected;
    // The map does not exist, so no server message gets recorded and the file holds just the track
    // line and the closing block.
    std::string out = kit.Run("record d1 nomap 3\n");
    EXPECT_NE(out.find("Forcing CD track to 3\n"), std::string::npos);
    EXPECT_NE(out.find("recording to " + kit.tree.root + "/kv1/d1.dem.\n"), std::string::npos);
    // Changed after recording started: the closing block must carry the view angles of the moment
    // of stopping.
    cl.viewangles[1] = 45;
    EXPECT_EQ(kit.Run("stop\n"), "Completed demo\n");
    std::string file = kit.tree.Read("kv1/d1.dem");
    std::string expected = Kit_DemoBytes("3\n", {DemoBlock{std::string(1, (char)svc_disconnect), {0, 45, 0}}});
    EXPECT_EQ(file, expected);
}

// Crafted demos: a good one plays to the same state, a broken one ends quietly or
// with the game's end, never with more.
TEST(Client, DemoPlaybackOfCraftedFiles) {
    // Three signon messages, then five updates at times 1.1 to 1.5 that move the player from x =
    // 10 to x = 50.
    std::vector<DemoBlock> good;
    for (const std::string &m : Kit_SampleSignon()) good.push_back({m, {0, 0, 0}});
    for (int i = 1; i <= 5; i++) good.push_back({Kit_SampleFrame(1 + 0.1f * i, 10.0f * i), {0, 10.0f * i, 0}});

    struct demo_case_t {
        const char *what;
        std::string bytes;
        float last_x;          // entity 1's origin when playback stops
        const char *printed;   // expected in the output
    };
    std::string truncated = Kit_DemoBytes("-1\n", good);
    // Losing three bytes spoils the fifth update, so playback ends with the fourth one's position,
    // 40.
    truncated.resize(truncated.size() - 3);
    std::vector<DemoBlock> long_block = good;
    long_block.push_back({std::string(8001, '\x01'), {}});
    // A block with length -1 and its twelve bytes of angles. It must be refused like one that is
    // too long, not used as a size.
    std::string negative = Kit_DemoBytes("-1\n", good) + std::string("\xff\xff\xff\xff", 4) + std::string(12, '\0');
    // A last_x of 0 means that the position is not checked, as for files that never deliver an
    // update.
    const demo_case_t cases[] = {
        {"good", Kit_DemoBytes("-1\n", good), 50, nullptr},
        {"truncated", truncated, 40, nullptr},
        {"too long", Kit_DemoBytes("-1\n", long_block), 50, "Host_Error: Demo message > MAX_MSGLEN"},
        {"negative", negative, 50, "Host_Error: Demo message > MAX_MSGLEN"},
        {"no newline", "12345", 0, "is not a demo"},
        {"empty", "", 0, "is not a demo"},
        {"long track", "99999999999999999\n", 0, nullptr},
    };
    ClientKit kit;
    for (const demo_case_t &c : cases) {
        kit.tree.Write("kv1/c.dem", c.bytes);
        // timedemo takes a block per frame whatever the clock says, so eight blocks fit easily
        // into the 20 frames. The frame limit keeps a playback that never ends from hanging the
        // test.
        std::string out = kit.Run("timedemo c\n");
        for (int frame = 0; frame < 20 && cl_conn.demoplayback; frame++) {
            kit.Frame(0.1);
            out += kit.Output();
        }
        EXPECT_FALSE(cl_conn.demoplayback) << c.what;
        EXPECT_EQ(cl_conn.state, ca_disconnected) << c.what;
        if (c.last_x) {
            EXPECT_EQ(cl_entities[1].msg_origins[0][0], c.last_x) << c.what;
        }
        if (c.printed) {
            EXPECT_NE(out.find(c.printed), std::string::npos) << c.what << out;
        }
    }
}

TEST(Client, TimedemoTakesOneBlockPerFrameAndReports) {
    std::vector<DemoBlock> blocks;
    for (const std::string &m : Kit_SampleSignon()) blocks.push_back({m, {}});
    for (int i = 1; i <= 10; i++) blocks.push_back({Kit_SampleFrame(1 + 0.1f * i, 10.0f * i), {}});
    ClientKit kit;
    cl_conn.state = ca_disconnected;
    kit.tree.Write("kv1/t.dem", Kit_DemoBytes("-1\n", blocks));
    kit.Run("timedemo t\n");
    std::vector<float> seen;
    std::string out;
    for (int frame = 0; frame < 50 && cl_conn.demoplayback; frame++) {
        kit.Frame(0.01);
        out += kit.Output();
        // The frame that finds the end of the file has already stopped playback and adds no entry.
        // Ten updates therefore give nine positions, 20 to 100, because the first frame takes both
        // x = 10 and x = 20.
        if (cl_conn.demoplayback) seen.push_back(cl_entities[1].msg_origins[0][0]);
    }
    // the frame that ends the signon also takes the first timed block; then one block
    // per frame, and the frame that finds the end stops the playback
    ASSERT_EQ(seen.size(), 9u);
    EXPECT_EQ(seen[0], 20);
    for (size_t i = 1; i < seen.size(); i++) EXPECT_EQ(seen[i], seen[i - 1] + 10) << i;
    // host frames after the start, less one; no real time passed, so 1 second
    EXPECT_NE(out.find("8 frames 1.0000000 seconds 8.0000000 fps\n"), std::string::npos) << out;
}

TEST(Client, ServerCvarsOfADedicatedStart) {
    ClientKit kit;
    // the client registers them with the rest when not dedicated; a second call keeps them
    CL_RegisterServerCvars();
    EXPECT_STREQ(Cvar_GetString("mod_progs"), "game.dat");
    EXPECT_STREQ(Cvar_GetString("r_autofluor"), "2");
}

}   // namespace
