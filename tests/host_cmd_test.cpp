// The host commands: typed at a dedicated server's console (the real binary), and run for
// client slots in-process through the command layer with the sender's origin.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "client/client.h"
#include "net/net.h"
#include "core/host_cmd.h"
#include "core/sys.h"
#include "render/model.h"
#include "server/progs.h"
#include "server/protocol.h"
#include "server/server.h"
#include "server/sv_send.h"
#include "server/sv_user.h"
#include "tests/support/bsp_writer.h"
#include "tests/support/mdl_writer.h"
#include "tests/support/progs_builder.h"
#include "tests/support/runner.h"
#include "tests/support/test_client.h"
#include "tests/support/server_fixture.h"
#include "tests/support/wad_writer.h"

namespace {

RunOptions DedicatedRun(const GameTree &tree, const std::string &input) {
    tree.Write("kv1/gfx.wad", Kit_GfxWadBytes());
    RunOptions run;
    run.tree = &tree;
    run.args = {"-dedicated"};
    run.stdin_text = input;
    run.stdin_mode = StdinMode::Open;
    run.timeout_seconds = 20;
    return run;
}

}  // namespace

// Without a map: the refusals, usages and forwards print the engine's own texts.
TEST(HostCmdRun, TextsWithoutAMap) {
    GameTree tree;
    RunOptions run = DedicatedRun(tree,
                                  "version\nchangelevel\nchangelevel e1m1\nprespawn\nspawn\nbegin\n"
                                  "color\nstatus\nkick bob\ngod\nhostname Srv\nsay hello there\n"
                                  "startdemos a b\nquit\n");
    RunResult r = RunEngine(run);
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    const std::string &out = r.out;
    for (const char *text : {
             "Version 1.09\nExe: 22:53:36 Sep 17 2002\n",
             "changelevel <levelname> : continue game on a new level\n",
             "Only the server may changelevel\n",
             "prespawn is not valid from the console\n",
             "spawn is not valid from the console\n",
             "begin is not valid from the console\n",
             "\"color\" is \"0 0\"\ncolor <0-13> [0-13]\n",
             "Can't \"status\", not connected\n",
             "Can't \"kick\", not connected\n",
             "Can't \"god\", not connected\n",
             "<Srv> hello there\n",
         })
        EXPECT_NE(out.find(text), std::string::npos) << text << "\n---\n" << out;
}

// A game tree the dedicated binary can run maps on: two rooms, a player model and a small
// progs; "+map" on the command line runs through zerak.rc's stuffcmds.
static void WriteKitGame(const GameTree &tree) {
    Fixture_WriteBase(tree);
    tree.Write("kv1/zerak.rc", "stuffcmds\n");
    tree.Write("kv1/maps/box.bsp", BspW_Write(BspW_RoomMap(), 29));
    tree.Write("kv1/maps/box2.bsp", BspW_Write(BspW_PillarMap(), 29));
    tree.Write("kv1/progs.dat", Progs_Assemble(Fixture_ProgsSource(R"(
builtin precache_model #20 (string)
function worldspawn()
    call precache_model "progs/player.mdl"
end
function info_player_start()
end
function PutClientInServer()
    store 100, self.health
    store 22, self.view_offset_z
end
set put_client_in_server_func PutClientInServer
)"), "kit.qasm"));
}

// Map changes typed at the console: restart and changelevel keep a server running, a map
// that is missing leaves none, and "startdemos" with none queues "map start".
TEST(HostCmdRun, MapChangesAtTheConsole) {
    GameTree tree;
    WriteKitGame(tree);
    RunOptions run;
    run.tree = &tree;
    run.args = {"-dedicated", "2", "+map", "box"};
    run.stdin_text = "status\nrestart\nchangelevel box2\nstatus\nmap nosuch\nstatus\nstartdemos d1\nmap box\nstatus\n";
    run.steps = {{"Couldn't spawn server start.bsp\n", 0, "quit\n", 0, false}};
    run.stdin_mode = StdinMode::Open;
    run.timeout_seconds = 20;
    RunResult r = RunEngine(run);
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    const std::string &out = r.out;
    size_t p = 0;
    for (const char *text : {"map:     box\nplayers: 0 active (2 max)\n\n", "maps/box.bsp", "maps/box2.bsp",
                             "map:     box2\n", "Couldn't spawn server nosuch.bsp\n", "Can't \"status\", not connected\n",
                             "map:     box\n", "Couldn't spawn server start.bsp\n"}) {
        size_t at = out.find(text, p);
        EXPECT_NE(at, std::string::npos) << text << "\n---\n" << out.substr(p);
        if (at != std::string::npos) p = at;
    }
}

// Hostile files and debug commands on a small heap: a model with the widest skin, a
// light file and a script larger than the whole hunk, a script larger than the command
// buffer and negative or too large edict numbers are each refused or taken without
// ending the server.
TEST(HostCmdRun, HostileFilesAndDebugCommandsLeaveTheServerRunning) {
    GameTree tree;
    WriteKitGame(tree);
    tree.Write("kv1/progs.dat", Progs_Assemble(Fixture_ProgsSource(R"(
builtin precache_model #20 (string)
function worldspawn()
    call precache_model "progs/player.mdl"
    call precache_model "progs/wide.mdl"
end
)"), "kit.qasm"));
    MdlSpec wide = Mdl_Triangle();
    wide.skin_width = 262144;
    wide.skin_height = 1;
    wide.skins[0].images[0].assign(262144, 5);
    ASSERT_TRUE(Mdl_WriteFile(tree.Path("kv1/progs/wide.mdl"), wide));
    const std::string huge(6 << 20, '\n');   // more than the whole -minmemory heap
    tree.Write("kv1/maps/box.lit", std::string("ZLIT\x01\x00\x00\x00", 8) + huge);
    tree.Write("kv1/huge.cfg", huge);
    tree.Write("kv1/long.cfg", std::string(40000, '\n'));
    tree.Write("kv1/short.cfg", "echo short script ran\n");

    RunOptions run;
    run.tree = &tree;
    run.args = {"-dedicated", "2", "-minmemory", "+map", "box"};
    run.stdin_text = "edict -5\nedict 100000\nexec huge.cfg\nexec long.cfg\nexec short.cfg\nstatus\nquit\n";
    run.stdin_mode = StdinMode::Open;
    run.timeout_seconds = 30;
    RunResult r = RunEngine(run);
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    size_t p = 0;
    for (const std::string text : {
             "maps/box.lit is too large (6291464 bytes), ignoring\n",
             "Bad edict number\nBad edict number\n",
             "Can't exec huge.cfg: 6291456 bytes is more than the command buffer holds\n",
             "Can't exec long.cfg: 40000 bytes is more than the command buffer holds\n",
             "short script ran",
             "map:     box\n",
         }) {
        size_t at = r.out.find(text, p);
        EXPECT_NE(at, std::string::npos) << text << "\n---\n" << r.out.substr(p);
        if (at != std::string::npos) p = at;
    }
}

// Precaches a client could not take are refused at map spawn with the name: a path out
// of the game directory, or a list past the one message that carries it to clients.
TEST(HostCmdRun, PrecachesClientsCannotTakeAreRefusedAtSpawn) {
    std::string many;
    for (int i = 0; i < 80; i++) many += "    call precache_sound \"long/" + std::string(100, 'x') + std::to_string(i) + ".wav\"\n";
    struct {
        std::string calls, text;
    } cases[] = {
        {"    call precache_sound \"../escape.wav\"\n",
         "PF_precache_sound: ../escape.wav: absolute paths and \"..\" are not allowed\n"},
        {"    call precache_model \"/tmp/escape.mdl\"\n",
         "PF_precache_model: /tmp/escape.mdl: absolute paths and \"..\" are not allowed\n"},
        {many, "PF_precache_sound: no room for long/" + std::string(100, 'x') + "7"},
    };
    for (auto &c : cases) {
        GameTree tree;
        WriteKitGame(tree);
        tree.Write("kv1/progs.dat", Progs_Assemble(Fixture_ProgsSource("builtin precache_model #20 (string)\n"
                                                                       "builtin precache_sound #19 (string)\n"
                                                                       "function worldspawn()\n"
                                                                       "    call precache_model \"progs/player.mdl\"\n" +
                                                                       c.calls + "end\n"),
                                                   "kit.qasm"));
        RunResult r = RunEngine({"-basedir", tree.root, "-dedicated", "2", "+map", "box"});
        EXPECT_EQ(r.exit_code, 1) << c.text;
        EXPECT_EQ(r.signal, 0) << c.text;
        EXPECT_NE(r.out.find(c.text), std::string::npos) << c.text << "\n---\n" << r.out;
        EXPECT_NE((r.out + r.err).find("Host_Error: Program error"), std::string::npos) << r.out << r.err;
    }
}

// The whole road on real UDP: a client signs on and asks for the status, the ping times and
// a chat line; the console lists it, chats to it and kicks it with a reason; the map
// changes after.
TEST(HostCmdRun, ConsoleStatusSayAndKickOfARealClient) {
    GameTree tree;
    WriteKitGame(tree);
    int port = Runner_FreeUdpPort();
    RunOptions run;
    run.tree = &tree;
    run.args = {"-dedicated", "4", "-port", std::to_string(port), "+hostname", "Srv", "+map", "box"};
    run.stdin_mode = StdinMode::Open;
    run.timeout_seconds = 30;
    run.steps = {
        {"alice: hello from alice\n", 0.3, "status\nsay hi all\n", 0, false},
        {"<Srv> hi all\n", 0.3, "kick # 1 bye now\n", 0, false},
        {"Client alice removed\n", 0, "map box2\nstatus\nquit\n", 0, false},
    };
    RunResult r;
    std::thread engine([&] { r = RunEngine(run); });

    TestClient client;
    bool connected = client.Connect(port, 15);
    bool signed_on = connected && client.SignOn("alice", 15);
    if (signed_on) {
        client.SendText("status\n");
        client.SendText("ping\n");
        client.SendText("god\n");   // deathmatch: not for cheats
        client.SendText("say \"hello from alice\"");   // as a client forwards it: no line end
    }
    bool kicked = signed_on && client.WaitUntil([&] { return client.disconnected; }, 15);
    engine.join();

    EXPECT_TRUE(connected);
    EXPECT_TRUE(signed_on);
    EXPECT_TRUE(kicked) << client.prints;
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    // what the client asked for, in its own words
    std::string status = "host:    Srv\nversion: 1.09\ntcp/ip:  ";
    EXPECT_NE(client.prints.find(status), std::string::npos) << client.prints;
    EXPECT_NE(client.prints.find("map:     box\nplayers: 1 active (4 max)\n\n#1  alice"), std::string::npos)
        << client.prints;
    EXPECT_NE(client.prints.find("Client ping times:\n"), std::string::npos) << client.prints;
    EXPECT_EQ(client.prints.find("godmode"), std::string::npos) << client.prints;
    EXPECT_NE(client.prints.find("\x01" "alice: hello from alice\n\x01<Srv> hi all\n"), std::string::npos)
        << client.prints;
    EXPECT_NE(client.prints.find("Kicked by Console: bye now\n"), std::string::npos) << client.prints;
    EXPECT_NE(r.out.find("map:     box\nplayers: 1 active (4 max)\n\n#1  alice" + std::string(15, ' ') + "0   0:00:0"),
              std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\n   127.0.0.1:"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("map:     box2\nplayers: 0 active (4 max)\n"), std::string::npos) << r.out;
}

// ---- in-process: commands for client slots ----

namespace {

using Bytes = std::vector<uint8_t>;

const char *const host_progs = R"(
builtin setmodel #3 (entity, string)
builtin precache_model #20 (string)
field float ammo_nails1
field float ammo_lava_nails
global float kills
global float connects
global float placed
global float marker
function worldspawn()
    call precache_model "progs/player.mdl"
    call precache_model "progs/box.mdl"
end
function viewthing()
    call setmodel self, "progs/box.mdl"
end
function ClientKill()
    add_f kills, 1, kills
end
function ClientConnect()
    add_f connects, 1, connects
end
function PutClientInServer()
    add_f placed, 1, placed
    store 100, self.health
    store 22, self.view_offset_z
end
function mark()
    store 7, marker
end
set client_kill_func ClientKill
set client_connect_func ClientConnect
set put_client_in_server_func PutClientInServer
)";

// One command of a server message, as far as these tests read them.
struct svc_t {
    int code = 0;
    int slot = -1;
    int value = 0;
    std::string text;
};

std::vector<svc_t> Commands(const sizebuf_t &buf) {
    std::vector<svc_t> out;
    const byte *d = buf.data;
    int n = buf.cursize, p = 0;
    auto str = [&] {
        std::string s;
        while (p < n && d[p]) s += (char)d[p++];
        p++;
        return s;
    };
    while (p < n) {
        svc_t c;
        c.code = d[p++];
        switch (c.code) {
        case svc_print: case svc_stufftext: c.text = str(); break;
        case svc_updatename: c.slot = d[p++]; c.text = str(); break;
        case svc_updatefrags: c.slot = d[p]; c.value = (int16_t)(d[p + 1] | d[p + 2] << 8); p += 3; break;
        case svc_updatecolors: c.slot = d[p]; c.value = d[p + 1]; p += 2; break;
        case svc_setpause: case svc_signonnum: c.value = d[p++]; break;
        default: return out;   // the rest is not read here
        }
        out.push_back(c);
    }
    return out;
}

std::string Prints(const sizebuf_t &buf) {
    std::string s;
    for (const svc_t &c : Commands(buf))
        if (c.code == svc_print) s += c.text;
    return s;
}

struct HostCmd : ::testing::Test {
    ServerFixture fx;

    void StartRoom(const std::vector<std::string> &args = {"4"}, const std::string &things = "") {
        bspw_map_t map = BspW_RoomMap();
        map.entities = "{\n\"classname\" \"worldspawn\"\n}\n" + things;
        fx.WriteMap("room", map);
        float mins[3] = {-8, -8, 0}, maxs[3] = {8, 8, 16};
        fx.WriteModel("kv1/progs/box.mdl", Mdl_Box(mins, maxs, 3));
        fx.WriteProgs(host_progs);
        fx.Start(args);
        fx.Spawn("room");
        ASSERT_TRUE(server.active);
    }

    // A slot signed on and spawned, with a name, its messages emptied.
    client_t *Join(int slot, const char *name) {
        client_t *c = fx.Connect(slot);
        Str_CopyBounded(c->name, name, sizeof(c->name));
        c->spawned = 1;
        c->edict->v->health = 100;
        SZ_Empty(&c->reliable_message);
        return c;
    }

    // A line sent by the client in the slot.
    static void FromClient(client_t *c, const std::string &line) {
        host_client = c;
        current_player = c->edict;
        Cmd_ExecuteLine(line.c_str(), CMD_FROM_CLIENT);
    }

    std::string Console(const std::string &line) {
        return fx.Capture([&] { Cmd_ExecuteLine(line.c_str(), CMD_FROM_LOCAL); });
    }
    std::string ConsoleFromClient(client_t *c, const std::string &line) {
        return fx.Capture([&] { FromClient(c, line); });
    }
};

}  // namespace

// The cheats: each toggles and tells the client; in deathmatch they do nothing.
TEST_F(HostCmd, CheatsToggleAndTellTheClient) {
    StartRoom();
    client_t *c = Join(0, "alice");
    entvars_t *v = c->edict->v;
    pr_global->deathmatch = 0;
    struct {
        const char *command, *on, *off;
        std::function<bool()> is_on;
    } cases[] = {
        {"god", "godmode ON\n", "godmode OFF\n", [&] { return ((int)v->flags & 64) != 0; }},
        {"notarget", "notarget ON\n", "notarget OFF\n", [&] { return ((int)v->flags & 128) != 0; }},
        {"noclip", "noclip ON\n", "noclip OFF\n", [&] { return v->movetype == 8; }},
        {"fly", "flymode ON\n", "flymode OFF\n", [&] { return v->movetype == 5; }},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.command);
        v->movetype = 3;
        for (bool on : {true, false}) {
            SZ_Empty(&c->reliable_message);
            FromClient(c, k.command);
            EXPECT_EQ(Prints(c->reliable_message), on ? k.on : k.off);
            EXPECT_EQ(k.is_on(), on);
        }
        EXPECT_EQ(v->movetype == 8 || v->movetype == 5 ? 0 : 3, (int)v->movetype);
    }
    EXPECT_EQ(noclip_view, 0);   // a remote player's noclip is not this machine's view

    pr_global->deathmatch = 1;
    SZ_Empty(&c->reliable_message);
    for (const char *command : {"god", "notarget", "noclip", "fly", "give h 5"}) FromClient(c, command);
    EXPECT_EQ(c->reliable_message.cursize, 0);
    EXPECT_EQ(v->flags, 0.0f);
    EXPECT_EQ(v->movetype, 3.0f);
    EXPECT_EQ(v->health, 100.0f);
}

// Names are cut to 15 characters and announced; colours are masked and limited to 13.
TEST_F(HostCmd, NameAndColorOfAClient) {
    StartRoom();
    client_t *c = Join(1, "unconnected");
    EXPECT_EQ(ConsoleFromClient(c, "name abcdefghijklmnopqrst"), "");   // no rename from "unconnected"
    EXPECT_STREQ(c->name, "abcdefghijklmno");
    EXPECT_STREQ(PR_GetString(c->edict->v->net_name), "abcdefghijklmno");
    EXPECT_EQ(ConsoleFromClient(c, "name \"bob the builder\""), "abcdefghijklmno renamed to bob the builder\n");
    std::vector<svc_t> sent = Commands(server.reliable_datagram);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].code, svc_updatename);
    EXPECT_EQ(sent[1].slot, 1);
    EXPECT_EQ(sent[1].text, "bob the builder");

    for (const char *command : {"color 14 15", "color 30", "color 13"}) {
        SCOPED_TRACE(command);
        SZ_Empty(&server.reliable_datagram);
        FromClient(c, command);
        EXPECT_EQ(c->colors, 13 * 16 + 13);
        EXPECT_EQ(c->edict->v->team, 14.0f);
        sent = Commands(server.reliable_datagram);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].code, svc_updatecolors);
        EXPECT_EQ(sent[0].slot, 1);
        EXPECT_EQ(sent[0].value, 221);
    }
    FromClient(c, "color 2 3");
    EXPECT_EQ(c->colors, 2 * 16 + 3);
}

// Chat lines hold at most 62 characters and a newline; a lone quote is an empty text;
// team chat reaches the speaker's team; "tell" reaches one player by name.
TEST_F(HostCmd, ChatSayTeamAndTell) {
    StartRoom();
    Cvar_Set("teamplay", "1");
    client_t *a = Join(0, "alice"), *b = Join(1, "bob"), *cc = Join(2, "carol"), *d = Join(3, "dave");
    d->spawned = 0;   // still signing on: hears nothing
    a->edict->v->team = b->edict->v->team = 5;
    cc->edict->v->team = 6;

    std::string text(100, 'x');
    std::string out = ConsoleFromClient(a, "say " + text);
    std::string line = "\x01" "alice: " + std::string(62 - 8, 'x') + "\n";
    for (client_t *c : {a, b, cc}) EXPECT_EQ(Prints(c->reliable_message), line);
    EXPECT_EQ(d->reliable_message.cursize, 0);
    EXPECT_EQ(out, line.substr(1));   // the dedicated console shows it without the marker
    EXPECT_EQ(host_client, a);

    for (client_t *c : {a, b, cc}) SZ_Empty(&c->reliable_message);
    FromClient(a, "say \"");
    EXPECT_EQ(Prints(a->reliable_message), "\x01" "alice: \n");
    FromClient(b, "say \"hello there\"");
    EXPECT_EQ(Prints(cc->reliable_message), "\x01" "alice: \n\x01" "bob: hello there\n");

    for (client_t *c : {a, b, cc}) SZ_Empty(&c->reliable_message);
    FromClient(a, "say_team go");
    EXPECT_EQ(Prints(b->reliable_message), "\x01" "alice: go\n");
    EXPECT_EQ(cc->reliable_message.cursize, 0);

    for (client_t *c : {a, b, cc}) SZ_Empty(&c->reliable_message);
    FromClient(cc, "tell BOB psst");
    EXPECT_EQ(Prints(b->reliable_message), "carol: BOB psst\n");
    EXPECT_EQ(a->reliable_message.cursize, 0);
    FromClient(cc, "tell bob");   // too few arguments
    EXPECT_EQ(Prints(b->reliable_message), "carol: BOB psst\n");
}

// "kick" from the console by number or name with a reason; from a client only when that
// client plays at this machine, and never itself.
TEST_F(HostCmd, KickFromTheConsoleAndFromClients) {
    StartRoom();
    client_t *a = Join(0, "alice"), *b = Join(1, "bob"), *cc = Join(2, "carol");
    b->edict->v->health = 1;

    EXPECT_EQ(Console("kick # 17 bye"), "");
    EXPECT_EQ(Console("kick nobody"), "");
    EXPECT_TRUE(a->active && b->active && cc->active);

    std::string out = Console("kick # 2   go away now");
    EXPECT_EQ(out, "Client bob removed\n");
    EXPECT_FALSE(b->active);

    b = Join(1, "bob");
    SZ_Empty(&b->reliable_message);
    host_client = nullptr;
    pr_global->deathmatch = 0;
    // A remote client cannot kick, not even in coop.
    EXPECT_EQ(ConsoleFromClient(a, "kick bob"), "");
    EXPECT_TRUE(b->active);

    // The player at this machine can, but not itself.
    sys_dedicated = 0;
    EXPECT_EQ(ConsoleFromClient(a, "kick alice"), "");
    EXPECT_TRUE(a->active);
    EXPECT_EQ(ConsoleFromClient(a, "kick CAROL"), "");   // removal prints only when dedicated
    EXPECT_FALSE(cc->active);
    pr_global->deathmatch = 1;
    EXPECT_EQ(ConsoleFromClient(a, "kick bob"), "");
    EXPECT_TRUE(b->active);
    sys_dedicated = 1;
    EXPECT_EQ(host_client, a);
}

// The reason travels to the kicked client before it goes.
TEST_F(HostCmd, KickTellsTheReason) {
    StartRoom();
    client_t *b = nullptr;
    struct {
        const char *line, *told;
    } cases[] = {
        {"kick # 2 bye now", "Kicked by Console: bye now\n"},
        {"kick bob   see you", "Kicked by Console: see you\n"},
        {"kick Bob", "Kicked by Console\n"},
        {"kick # 2", "Kicked by Console\n"},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.line);
        b = Join(1, "bob");
        EXPECT_EQ(Console(k.line), "Client bob removed\n");
        // the slot keeps what was written into it last
        std::string told = Prints(b->reliable_message);
        EXPECT_EQ(told, k.told);
        EXPECT_FALSE(b->active);
    }
}

// "zcexec" runs a game function by name for the player at this machine only, and only
// with developer on.
TEST_F(HostCmd, ZcexecOnlyForTheLocalPlayer) {
    StartRoom({"4", "-condebug"});   // the console's log shows what a listen server prints
    client_t *a = Join(0, "alice");
    Cvar_Set("developer", "1");
    EXPECT_EQ(ConsoleFromClient(a, "zcexec mark"), "");   // remote: refused
    EXPECT_EQ(fx.Float("marker"), 0.0f);

    sys_dedicated = 0;
    Cvar_Set("developer", "0");
    FromClient(a, "zcexec mark");
    EXPECT_EQ(fx.Float("marker"), 0.0f);
    Cvar_Set("developer", "1");
    FromClient(a, "zcexec nosuch");
    FromClient(a, "zcexec mark");
    sys_dedicated = 1;
    std::string log = fx.tree.Read("kv1/zconsole.log");
    EXPECT_NE(log.find("bad function\n"), std::string::npos) << log;
    EXPECT_EQ(fx.Float("marker"), 7.0f);
}

// "give": item digits (the first mission pack's own), ammo by letter with the second pack's
// extra ammo fields, health.
TEST_F(HostCmd, GiveItemsAndAmmo) {
    StartRoom();
    client_t *a = Join(0, "alice");
    entvars_t *v = a->edict->v;
    pr_global->deathmatch = 0;
    const pr_optfields_t &o = pr_optfields;
    auto opt = [&](int32_t offset) { return ED_OptField(a->edict, offset)->f; };
    struct {
        int calvorin, pelth;
        float weapon;
        const char *line;
        std::function<void()> check;
    } cases[] = {
        {0, 0, 1, "give 2", [&] { EXPECT_EQ(v->items, 1.0f); }},
        {0, 0, 1, "give 9", [&] { EXPECT_EQ(v->items, 128.0f); }},
        {0, 0, 1, "give 1", [&] { EXPECT_EQ(v->items, 0.0f); }},
        {0, 0, 1, "give 6a", [&] { EXPECT_EQ(v->items, 16.0f); }},
        {1, 0, 1, "give 6a", [&] { EXPECT_EQ(v->items, 65536.0f); }},
        {1, 0, 1, "give 6", [&] { EXPECT_EQ(v->items, 16.0f); }},
        {1, 0, 1, "give 9", [&] { EXPECT_EQ(v->items, 8388608.0f); }},
        {1, 0, 1, "give 0", [&] { EXPECT_EQ(v->items, 128.0f); }},
        {0, 0, 1, "give s 25", [&] { EXPECT_EQ(v->ammo_shells, 25.0f); }},
        {0, 0, 1, "give n 30", [&] { EXPECT_EQ(v->ammo_nails, 30.0f); }},
        {0, 0, 1, "give l 30", [&] { EXPECT_EQ(v->ammo_nails, 0.0f); }},
        {0, 1, 1, "give n 7", [&] {
             EXPECT_EQ(opt(o.ammo_nails1), 7.0f);
             EXPECT_EQ(v->ammo_nails, 7.0f);
         }},
        {0, 1, 128, "give n 7", [&] {
             EXPECT_EQ(opt(o.ammo_nails1), 7.0f);
             EXPECT_EQ(v->ammo_nails, 0.0f);
         }},
        {0, 1, 128, "give l 9", [&] {
             EXPECT_EQ(opt(o.ammo_lava_nails), 9.0f);
             EXPECT_EQ(v->ammo_nails, 9.0f);
         }},
        {0, 1, 1, "give r 4", [&] { EXPECT_EQ(v->ammo_rockets, 4.0f); }},   // its field is absent
        {0, 1, 128, "give m 6", [&] { EXPECT_EQ(v->ammo_rockets, 6.0f); }},
        {0, 1, 1, "give m 6", [&] { EXPECT_EQ(v->ammo_rockets, 0.0f); }},
        {0, 0, 128, "give m 6", [&] { EXPECT_EQ(v->ammo_rockets, 0.0f); }},
        {0, 0, 1, "give c 40", [&] { EXPECT_EQ(v->ammo_cells, 40.0f); }},
        {0, 1, 128, "give c 40", [&] { EXPECT_EQ(v->ammo_cells, 0.0f); }},
        {0, 1, 128, "give p 3", [&] { EXPECT_EQ(v->ammo_cells, 3.0f); }},
        {0, 1, 1, "give p 3", [&] { EXPECT_EQ(v->ammo_cells, 0.0f); }},
        {0, 0, 1, "give h 250", [&] { EXPECT_EQ(v->health, 250.0f); }},
        {0, 0, 1, "give z 9", [&] { EXPECT_EQ(v->health, 100.0f); }},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.line);
        game_calvorin = k.calvorin;
        game_pelth = k.pelth;
        v->items = 0;
        v->ammo_shells = v->ammo_nails = v->ammo_rockets = v->ammo_cells = 0;
        ED_OptField(a->edict, o.ammo_nails1)->f = ED_OptField(a->edict, o.ammo_lava_nails)->f = 0;
        v->health = 100;
        v->weapon = k.weapon;
        FromClient(a, k.line);
        k.check();
    }
    game_calvorin = game_pelth = 0;
}

// "kill", "pause", "ping" and "status" as a client sees them.
TEST_F(HostCmd, KillPausePingAndStatusForAClient) {
    StartRoom();
    client_t *a = Join(0, "alice"), *b = Join(1, "bob");
    a->edict->v->net_name = PR_SetEngineString(a->name);

    FromClient(a, "kill");
    EXPECT_EQ(fx.Float("kills"), 1.0f);
    a->edict->v->health = 0;
    FromClient(a, "kill");
    EXPECT_EQ(fx.Float("kills"), 1.0f);
    EXPECT_EQ(Prints(a->reliable_message), "Can't suicide -- allready dead!\n");

    SZ_Empty(&a->reliable_message);
    Cvar_Set("pausable", "0");
    FromClient(a, "pause");
    EXPECT_EQ(Prints(a->reliable_message), "Pause not allowed.\n");
    EXPECT_EQ(server.paused, 0);
    Cvar_Set("pausable", "1");
    SZ_Empty(&a->reliable_message);
    FromClient(a, "pause");
    EXPECT_EQ(server.paused, 1);
    EXPECT_EQ(Prints(b->reliable_message), "alice paused the game\n");
    FromClient(a, "pause");
    EXPECT_EQ(Prints(b->reliable_message), "alice paused the game\nalice unpaused the game\n");
    std::vector<svc_t> sent = Commands(server.reliable_datagram);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].code, svc_setpause);
    EXPECT_EQ(sent[0].value, 1);
    EXPECT_EQ(sent[1].value, 0);

    for (int i = 0; i < NUM_PING_TIMES; i++) b->ping_times[i] = 0.05f + (i % 2) * 0.02f;
    SZ_Empty(&a->reliable_message);
    FromClient(a, "ping");
    EXPECT_EQ(Prints(a->reliable_message), "Client ping times:\n   0 alice\n  60 bob\n");

    // Connected exactly 60 seconds ago.
    a->socket->connect_time = net_time - 60;
    b->socket->connect_time = net_time - 3725;
    a->edict->v->frags = 12;
    SZ_Empty(&a->reliable_message);
    Cvar_Set("hostname", "Srv");
    FromClient(a, "status");
    std::string status = Prints(a->reliable_message);
    // no tcp/ip line: these servers run without the network drivers
    EXPECT_EQ(status.rfind("host:    Srv\nversion: 1.09\nmap:     room\nplayers: 0 active (4 max)\n\n", 0), 0u)
        << status;
    EXPECT_NE(status.find("#1  alice              12   0:01:00\n   test\n"), std::string::npos) << status;
    EXPECT_NE(status.find("#2  bob                 0   1:02:05\n   test\n"), std::string::npos) << status;
}

// The signon steps sent by a client, and refused from the console or when spawned.
TEST_F(HostCmd, SignonSteps) {
    StartRoom();
    client_t *c = fx.Connect(0);
    Str_CopyBounded(c->name, "alice", sizeof(c->name));
    c->colors = 3 * 16 + 4;
    SZ_Empty(&c->reliable_message);
    c->send_signon = 0;

    FromClient(c, "prespawn");
    ASSERT_EQ(c->reliable_message.cursize, server.signon.cursize + 2);
    EXPECT_EQ(std::memcmp(c->reliable_message.data, server.signon.data, (size_t)server.signon.cursize), 0);
    EXPECT_EQ(c->reliable_message.data[server.signon.cursize], svc_signonnum);
    EXPECT_EQ(c->reliable_message.data[server.signon.cursize + 1], SIGNON_PRESPAWN);
    EXPECT_EQ(c->send_signon, 1);

    c->send_signon = 0;
    std::string out = ConsoleFromClient(c, "spawn");
    EXPECT_EQ(out, "alice entered the game\n");
    EXPECT_EQ(fx.Float("connects"), 1.0f);
    EXPECT_EQ(fx.Float("placed"), 1.0f);
    edict_t *e = c->edict;
    EXPECT_EQ(e->v->colormap, 1.0f);
    EXPECT_EQ(e->v->team, 5.0f);
    EXPECT_STREQ(PR_GetString(e->v->net_name), "alice");
    const sizebuf_t &m = c->reliable_message;
    EXPECT_EQ(m.data[0], svc_time);
    std::string tail((const char *)m.data + m.cursize - 33, 33);
    EXPECT_EQ(tail, std::string("\x19\x03\x09" "echo Running Morvasen Server\n", 33 - 1) + std::string(1, '\0'));
    EXPECT_EQ(c->send_signon, 1);

    FromClient(c, "begin");
    EXPECT_EQ(c->spawned, 1);
    EXPECT_EQ(ConsoleFromClient(c, "prespawn"), "prespawn not valid -- allready spawned\n");
    EXPECT_EQ(ConsoleFromClient(c, "spawn"), "Spawn not valid -- allready spawned\n");
    EXPECT_EQ(fx.Float("placed"), 1.0f);
}

// Typed at a dedicated server's console with no connection of its own: the commands that
// forward say so, the rest answer here; and the console-only ones do nothing for a client.
TEST_F(HostCmd, LocalFormsAndConsoleOnlyCommands) {
    StartRoom();
    client_t *a = Join(0, "alice");
    pr_global->deathmatch = 0;
    for (const char *command : {"zcexec mark", "god", "notarget", "noclip", "fly", "ping", "tell bob hi", "kill",
                                "pause", "give h 1"}) {
        SCOPED_TRACE(command);
        std::string word(command, std::strcspn(command, " "));
        EXPECT_EQ(Console(command), "Can't \"" + word + "\", not connected\n");
    }
    EXPECT_EQ(fx.Float("kills"), 0.0f);
    EXPECT_EQ(server.paused, 0);
    EXPECT_EQ(a->edict->v->flags, 0.0f);
    EXPECT_EQ(a->reliable_message.cursize, 0);

    // A dedicated server has no player of its own: its name and colours are the client's
    // cvars, which it never registers.
    EXPECT_EQ(Console("name"), "\"name\" is \"\"\n");
    // where a client registered them, they take the new values (cut and limited as from a
    // client), sent on only once connected
    static cvar_t cl_name = {"_cl_name", "player", 1, 0, 0, 0, nullptr};
    static cvar_t cl_color = {"_cl_color", "0", 1, 0, 0, 0, nullptr};
    Cvar_RegisterVariable(&cl_name);
    Cvar_RegisterVariable(&cl_color);
    EXPECT_EQ(Console("name"), "\"name\" is \"player\"\n");
    EXPECT_EQ(Console("name abcdefghijklmnopqrst"), "");
    EXPECT_STREQ(Cvar_GetString("_cl_name"), "abcdefghijklmno");
    EXPECT_EQ(Console("color 3 14"), "");
    EXPECT_EQ(Cvar_GetValue("_cl_color"), 3 * 16 + 13);
    EXPECT_EQ(Console("color"), "\"color\" is \"3 13\"\ncolor <0-13> [0-13]\n");
    EXPECT_EQ(a->reliable_message.cursize + server.reliable_datagram.cursize, 0);
    EXPECT_EQ(Console("demos"), "");
    EXPECT_EQ(Console("stopdemo"), "");

    // "map" and "restart" only from the console: a client's leaves the level running.
    fx.SetFloat("marker", 5);
    for (const char *command : {"map room", "restart"}) {
        SCOPED_TRACE(command);
        FromClient(a, command);
        EXPECT_TRUE(server.active);
        EXPECT_EQ(fx.Float("marker"), 5.0f);
    }
    Console("restart");
    EXPECT_TRUE(server.active);
    EXPECT_EQ(fx.Float("marker"), 0.0f);   // the level started again
}

// The view model commands on the map's viewthing: frames are kept within the model's.
TEST_F(HostCmd, ViewthingFrames) {
    StartRoom({"4"}, "{\n\"classname\" \"viewthing\"\n\"origin\" \"0 0 32\"\n}\n");
    edict_t *view = Host_FindViewthing();
    ASSERT_TRUE(view);
    struct {
        const char *line, *printed;
        float frame;
    } cases[] = {
        {"viewframe 5", "", 2}, {"viewframe -3", "", 0}, {"viewframe 1", "", 1},
        {"viewnext", "frame 2: frame2\n", 2}, {"viewnext", "frame 2: frame2\n", 2},
        {"viewprev", "frame 1: frame1\n", 1}, {"viewprev", "frame 0: frame0\n", 0},
        {"viewprev", "frame 0: frame0\n", 0}, {"viewmodel progs/nosuch.mdl", "Can't load progs/nosuch.mdl\n", 0},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.line);
        EXPECT_EQ(Console(k.line), k.printed);
        EXPECT_EQ(view->v->frame, k.frame);
    }
    // another model in the viewthing's slot, from its first frame; it has one frame only
    view->v->frame = 2;
    EXPECT_EQ(Console("viewmodel progs/player.mdl"), "");
    EXPECT_EQ(view->v->frame, 0.0f);
    EXPECT_STREQ(server.models[(int)view->v->model_index]->name, "progs/player.mdl");
    EXPECT_EQ(Console("viewframe 2"), "");
    EXPECT_EQ(view->v->frame, 0.0f);

    view->v->classname = 0;
    EXPECT_EQ(Console("viewnext"), "No viewthing on map\n");
}

// "maps" lays the extra maps out three to a line; "startdemos" keeps eight names.
TEST_F(HostCmd, MapsAndStartdemosListings) {
    StartRoom();
    const char *names[] = {"alpha", "bravo", "a_very_long_map_name_x", "delta"};
    for (int i = 0; i < 4; i++) Str_CopyBounded(extra_maps[i], names[i], EXTRA_MAP_NAME);
    extra_map_count = 4;
    EXPECT_EQ(Console("maps"), "\n alpha              bravo             a_very_long_map_name_x\n delta \nFound 4 extra maps\n");

    EXPECT_EQ(Console("startdemos d1 d2 d3 d4 d5 d6 d7 d8 a_long_demo_name_x"),
              "Max 8 demos in demoloop\n\n8 demo(s) in loop\n");
    EXPECT_STREQ(cl_conn.demos[7], "d8");
    EXPECT_EQ(cl_conn.demonum, -1);   // a server is running
    EXPECT_EQ(Console("startdemos x"), "\n1 demo(s) in loop\n");
    EXPECT_STREQ(cl_conn.demos[0], "x");
}

// ---- listings and cheats ----

// Three names a line padded to 16 columns; the rule is glyphs 29, 30s and 31.
TEST_F(HostCmd, ListingsAndTheRule) {
    StartRoom({"1"});
    for (const char *m : {"b", "a", "cc", "d"}) fx.tree.Write(std::string("kv1/maps/") + m + ".bsp", "x");
    std::string rule26 = "\x1d" + std::string(26, '\x1e') + "\x1f";
    EXPECT_EQ(Console("maplist"), "\n\nMap List " + rule26 + "\n\na.bsp           b.bsp           cc.bsp\nd.bsp           "
                                  "room.bsp        \n");
    EXPECT_EQ(Console("hr"), rule26 + "\n");
    EXPECT_EQ(Console("demlist"), "\n\nDem List " + rule26 + "\n\n\n");
}

TEST_F(HostCmd, CheatsActOnSelfOutsideDeathmatch) {
    StartRoom({"1"});
    client_t *c = Join(0, "alice");
    entvars_t *v = c->edict->v;
    v->net_name = PR_SetEngineString("alice");
    pr_global->self = PR_EdictToValue(c->edict);
    EXPECT_EQ(Console("cheatme"), "Cheater! alice\n");
    EXPECT_EQ(v->health, 101);
    EXPECT_TRUE(Host_CheaterNameIs("alice"));
    EXPECT_EQ(Console("cheat_jump"), "Cheater! alice\n");
    EXPECT_EQ(v->velocity[2], 500);

    v->origin[0] = 0, v->origin[1] = 0, v->origin[2] = 40;   // only z: still a stored place
    EXPECT_EQ(Console("telecheat"), "[alice] Drop teleport landing!\n");
    EXPECT_STREQ(Cvar_GetString("telecheat_z"), "0");   // the text stays
    v->origin[2] = 99;
    EXPECT_EQ(Console("telecheat"), "[alice] Teleported! 0.000000 0.000000 40.000000\n");
    EXPECT_EQ(v->origin[2], 40);
    Console("teleclear");
    EXPECT_EQ(Console("telecheat"), "[alice] Drop teleport landing!\n");

    pr_global->deathmatch = 1;
    EXPECT_EQ(Console("cheatme"), "");
    EXPECT_EQ(v->health, 101);
}

TEST_F(HostCmd, SettingsScriptsNeedAMap) {
    ServerFixture bare;
    bare.Start({"1"});
    EXPECT_EQ(bare.Capture([] { Cmd_ExecuteLine("savemapcfg", CMD_FROM_LOCAL); }), "No map loaded.\n");
    EXPECT_EQ(bare.Capture([] { Cmd_ExecuteLine("savemenucfg", CMD_FROM_LOCAL); }), "No map loaded.\n");
}

// The exact first and last lines, the directories made, and a value that would plant a
// command refused with the old file kept.
TEST_F(HostCmd, SettingsScriptsOfAMap) {
    StartRoom({"1"});
    std::string cfg = fx.tree.root + "/kv1/maps/cfgs/room.cfg";
    EXPECT_EQ(Console("savemapcfg"), cfg + "--\n\nSaved map settings.\n");
    std::string text = fx.tree.Read("kv1/maps/cfgs/room.cfg");
    EXPECT_EQ(text.substr(0, 17), "// Autogenerated\n");
    EXPECT_NE(text.find("\nsv_skyspeedscale\t"), std::string::npos) << text;
    EXPECT_EQ(text.substr(text.size() - 20), "exec  room.user.cfg\n");

    Cvar_Set("sv_skyvalue", "1;quit");
    std::string out = Console("savemapcfg");
    EXPECT_NE(out.find("\nCouldn't save map settings.\n"), std::string::npos) << out;
    EXPECT_EQ(fx.tree.Read("kv1/maps/cfgs/room.cfg"), text);   // the old file stays

    EXPECT_EQ(Console("savemenucfg"), fx.tree.root + "/kv1/room.txt--\n\nSaved menu settings.\n");
    std::string menu = fx.tree.Read("kv1/room.txt");
    EXPECT_EQ(menu.substr(0, 43), "// Autogenerated\n\n menu_mode 1\n menu_clear\n");
    EXPECT_NE(menu.find("xmenu_9\t\"\"\nmenu_items\t\"\"\nmenu_select\t\"\"\nmenu_image\t\"\"\n"), std::string::npos) << menu;
}
