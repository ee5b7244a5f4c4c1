// Server main in-process on real maps and progs: the signon data a new client slot
// receives byte for byte, the map search and its refusals, the spawn's cvar rules, the
// sound and particle writers, spawn parameters and the cvar table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/cvar.h"
#include "core/host.h"
#include "core/mathlib.h"
#include "server/progs.h"
#include "server/protocol.h"
#include "server/server.h"
#include "tests/support/server_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The precache calls fix the model numbers the tests expect: with the map at 1 and its submodel
// "*1" at 2, player.mdl becomes 3 and thing.mdl 4. Changing their order or adding a model shifts
// the expected bytes. NewParms counts its own calls in parms_asked, so a test can tell whether a
// connect ran it.
const char *const box_progs = R"(
builtin setmodel #3 (entity, string)
builtin precache_sound #19 (string)
builtin precache_model2 #20 (string)
field float sounds
global float parms_asked
function worldspawn()
    call precache_model2 "progs/player.mdl"
    call precache_model2 "progs/thing.mdl"
    call precache_sound "misc/a.wav"
end
function func_thing()
    local string m
    store 4, self.solid
    store 7, self.movetype
    load self.model, m
    call setmodel self, m
end
function thing()
    call setmodel self, "progs/thing.mdl"
    store 1, self.frame
    store 2, self.skin
end
function NewParms()
    add_f parms_asked, 1, parms_asked
    store 11, spawn_parm1
    store 16, spawn_parm16
end
function ChangeParms()
    load self.health, spawn_parm2
end
set set_new_parms_func NewParms
set set_change_parms_func ChangeParms
)";

// The entity order decides the edict numbers in the baselines, and the values are chosen to be
// traceable: "sounds" 3 returns as the CD track, and the thing's origin and angle return as scaled
// bytes. The submodel is added before its box, which gives "*1" something solid for func_thing to
// use.
bspw_map_t BoxMap() {
    bspw_map_t map = BspW_RoomMap();
    BspW_AddSubmodel(&map);
    BspW_AddBox(&map, {-32, -32, 0}, {32, 32, 16}, BSPW_SOLID);
    map.entities = "{\n\"classname\" \"worldspawn\"\n\"message\" \"Box\"\n\"sounds\" \"3\"\n}\n"
                   "{\n\"classname\" \"info_player_start\"\n\"origin\" \"0 0 24\"\n}\n"
                   "{\n\"classname\" \"func_thing\"\n\"model\" \"*1\"\n}\n"
                   "{\n\"classname\" \"thing\"\n\"origin\" \"64 32 16\"\n\"angle\" \"90\"\n}\n";
    return map;
}

// Strings travel with their closing zero. An empty string therefore adds one zero byte, which is
// how the expected precache lists are ended.
void PutString(Bytes &b, const std::string &s) {
    b.insert(b.end(), s.begin(), s.end());
    b.push_back(0);
}

// Copies just the cursize bytes written so far, so a comparison also catches a message that is too
// long or too short.
Bytes BufferBytes(const sizebuf_t &b) { return Bytes(b.data, b.data + b.cursize); }

// SetUp writes the files but starts nothing, because the slot count differs between tests. Each
// test calls Start, then spawns a map, and connects a slot after that where it needs a client.
struct Server : ::testing::Test {
    ServerFixture fx;
    void SetUp() override {
        fx.WriteMap("box", BoxMap());
        fx.WriteModel("kv1/progs/thing.mdl", Mdl_Triangle());
        fx.WriteProgs(box_progs);
    }
    // Returns the console text of one spawn. A refused map leaves the test running, so callers
    // check this text together with server.active.
    std::string SpawnOutput(const std::string &map) {
        return fx.Capture([&] { fx.Spawn(map); });
    }
};

}  // namespace

TEST_F(Server, SignonDataOfANewSlot) {
    fx.Start({"2"});   // two slots: deathmatch is on
    fx.Spawn("box");
    ASSERT_TRUE(server.active);
    client_t *cl = fx.Connect(0);

    // The CRC is taken from the progs file on disk, so the expected greeting follows any change to
    // the script above.
    std::string progs = fx.tree.Read("kv1/progs.dat");
    int crc = CRC16_OfBlock((const byte *)progs.data(), (int)progs.size());
    Bytes want{svc_print};
    PutString(want, "\x02\nVERSION 1.09 SERVER (" + std::to_string(crc) + " CRC)\n");
    // After the command come the protocol number 15 as a four-byte little-endian long, the slot
    // count 2 and the game type 1 for deathmatch.
    want.insert(want.end(), {svc_serverinfo, 15, 0, 0, 0, 2, 1});
    PutString(want, "Box");
    // The lists start at index 1, the map itself. Index 0 is not sent, so a model's place in this
    // list, counted from 1, is the number its baseline uses.
    for (const char *m : {"maps/box.bsp", "*1", "progs/player.mdl", "progs/thing.mdl", ""}) PutString(want, m);
    for (const char *s : {"misc/a.wav", ""}) PutString(want, s);
    // Both track bytes are the world's "sounds" value. The view entity is a short, 1 for the first
    // slot, whose edict number is the slot index plus one.
    want.insert(want.end(), {svc_cdtrack, 3, 3, svc_setview, 1, 0, svc_signonnum, 1});
    EXPECT_EQ(BufferBytes(cl->reliable_message), want);
    EXPECT_TRUE(cl->send_signon);
    EXPECT_FALSE(cl->spawned);
    EXPECT_EQ(cl->edict, EDICT_NUM(1));
    EXPECT_EQ(std::string(cl->name), "unconnected");
    EXPECT_TRUE(cl->reliable_message.allow_overflow);

    // baselines: the world, both player slots, the brush entity (it took the slot the
    // released player start left) and the model entity
    Bytes zero9(9, 0);
    Bytes signon;
    // The entity number is a short, written here as a low byte and a zero, so n must stay below
    // 256. The nine place bytes are three pairs of a coordinate short and an angle byte, not all
    // coordinates first.
    auto baseline = [&](int n, int model, int frame, int colormap, int skin, const Bytes &place) {
        signon.insert(signon.end(), {svc_spawnbaseline, (uint8_t)n, 0, (uint8_t)model, (uint8_t)frame,
                                     (uint8_t)colormap, (uint8_t)skin});
        signon.insert(signon.end(), place.begin(), place.end());
    };
    baseline(0, 1, 0, 0, 0, zero9);
    // Each player slot has its own number as colormap, and model 3, player.mdl, although no client
    // has spawned yet.
    baseline(1, 3, 0, 1, 0, zero9);
    baseline(2, 3, 0, 2, 0, zero9);
    baseline(3, 2, 0, 0, 0, zero9);
    // Coordinates are in eighths: 64 * 8 = 512 is 00 02, 32 * 8 = 256 is 00 01 and 16 * 8 = 128 is
    // 80 00, low byte first. The yaw of 90 degrees is 90 * 256 / 360 = 64. Frame 1 and skin 2 were
    // stored by the thing function.
    baseline(4, 4, 1, 0, 2, {0x00, 0x02, 0, 0x00, 0x01, 64, 0x80, 0x00, 0});
    EXPECT_EQ(BufferBytes(server.signon), signon);

    // the slot's spawn parms came from the game's new-parms function
    EXPECT_EQ(fx.Float("parms_asked"), 1);
    // The script counts parms from 1 and the array from 0, so spawn_parm1 lands in element 0 and
    // spawn_parm16 in element 15.
    EXPECT_EQ(cl->spawn_parms[0], 11);
    EXPECT_EQ(cl->spawn_parms[15], 16);
}

TEST_F(Server, SpawnParmsAcrossLevels) {
    fx.Start({"2"});
    fx.Spawn("box");
    client_t *cl = fx.Connect(1);
    cl->edict->v->health = 55;
    // Runs ChangeParms, which copies the player's health into spawn_parm2. The 55 in element 1
    // shows that self was this client's edict during the call.
    SV_StoreSpawnParms();
    EXPECT_EQ(cl->spawn_parms[1], 55);
    // a saved game restores the slot's parms instead of asking the game
    server.loading_game = 1;
    // 77 differs from the stored 55, so an overwrite would show. The counter staying at 1 proves
    // that NewParms ran for the first connect alone.
    cl->spawn_parms[1] = 77;
    fx.Connect(1);
    EXPECT_EQ(cl->spawn_parms[1], 77);
    EXPECT_EQ(fx.Float("parms_asked"), 1);
}

TEST_F(Server, MapSearchAndRefusals) {
    fx.tree.Write("kv1/maps/hl/deep.bsp", BspW_Write(BspW_RoomMap(), 29));
    std::vector<uint8_t> old = BspW_Write(BspW_RoomMap(), 29);
    // The version is the first integer of the file. Changing 29 to 28 leaves a map that is found
    // but refused by the loader.
    BspW_SetInt(&old, 0, 28);
    fx.tree.Write("kv1/maps/old.bsp", old);
    fx.tree.Write("x.bsp", BspW_Write(BspW_RoomMap(), 29));   // outside the game directory
    fx.WriteModel("kv1/maps/model.bsp", Mdl_Triangle());        // a model under a map's name
    fx.Start({"1"});

    // The size test must come first: the subtraction is unsigned and would wrap for output shorter
    // than the tail.
    auto ends = [](const std::string &out, const std::string &tail) {
        return out.size() >= tail.size() && out.compare(out.size() - tail.size(), tail.size(), tail) == 0;
    };
    // The wording tells the failures apart. A name that was not found is printed as given plus
    // ".bsp", while a file that was found but not loaded is printed with its maps/ path.
    EXPECT_TRUE(ends(SpawnOutput("nosuch"), "Couldn't spawn server nosuch.bsp\n"));
    EXPECT_FALSE(server.active);

    std::string out = SpawnOutput("old");
    EXPECT_NE(out.find("Mod_LoadBrushModel: maps/old.bsp has wrong version number"), std::string::npos) << out;
    EXPECT_NE(out.find("Couldn't spawn server maps/old.bsp\n"), std::string::npos) << out;
    EXPECT_FALSE(server.active);

    out = SpawnOutput("model");
    EXPECT_TRUE(ends(out, "Couldn't spawn server maps/model.bsp\n")) << out;
    EXPECT_FALSE(server.active);

    // These cover parent directories, an absolute path, backslashes and a drive letter. From
    // kv1/maps, "../../x" would reach the x.bsp written above, so a missing file is not what
    // refuses it.
    for (const char *bad : {"../x", "../../x", "/etc/x", "maps\\..\\x", "c:x"}) {
        std::string out = SpawnOutput(bad);
        EXPECT_TRUE(ends(out, "Couldn't spawn server " + std::string(bad) + ".bsp\n")) << out;
        EXPECT_FALSE(server.active) << bad;
    }

    // The bare name is enough to find a map in a subdirectory of maps, and the full path found
    // becomes both model_path and model 1.
    SpawnOutput("deep");
    ASSERT_TRUE(server.active);
    EXPECT_EQ(std::string(server.model_path), "maps/hl/deep.bsp");
    EXPECT_EQ(std::string(server.model_names[1]), "maps/hl/deep.bsp");
}

TEST_F(Server, TooManySubmodelsRefused) {
    bspw_map_t map = BspW_RoomMap();
    for (int i = 0; i < 256; i++) {
        BspW_AddSubmodel(&map);
        // Lays the boxes out on a 16 by 16 grid. Integer division gives the row, and steps of 30
        // from -240 end at 210, so the 8-unit boxes never touch.
        float x = -240 + (i % 16) * 30, y = -240 + (i / 16) * 30;
        BspW_AddBox(&map, {x, y, 0}, {x + 8, y + 8, 8}, BSPW_SOLID);
    }
    fx.WriteMap("many", map);
    fx.Start({"1"});
    std::string out = SpawnOutput("many");
    // Taking everything from "Couldn't" onward also checks that nothing is printed after the
    // refusal.
    EXPECT_EQ(out.substr(out.find("Couldn't")), "Couldn't spawn server maps/many.bsp\n");
    EXPECT_FALSE(server.active);
}

TEST_F(Server, DeveloperPrintsAndGameModes) {
    fx.Start({"8"});
    Cvar_SetNumber("developer", 1);
    // With both modes requested coop wins, and the deathmatch cvar itself is reset to 0. Skill 3.6
    // ends as 3, written back to the cvar as well as to current_skill.
    Cvar_SetNumber("deathmatch", 1);
    Cvar_SetNumber("coop", 1);
    Cvar_SetNumber("skill", 3.6f);
    std::string out = SpawnOutput("box");
    EXPECT_EQ(out.find("SpawnServer: box\n"), 0u) << out;
    EXPECT_NE(out.find("Server spawned.\n"), std::string::npos);
    EXPECT_EQ(deathmatch.value, 0);
    EXPECT_EQ(pr_global->coop, 1);
    EXPECT_EQ(skill.value, 3);
    EXPECT_EQ(current_skill, 3);
    EXPECT_EQ(std::string(Cvar_GetString("hostname")), "UNNAMED");
    EXPECT_EQ(std::string(PR_GetString(pr_global->map_name)), "box");

    client_t *cl = fx.Connect(0);
    // the game type byte follows the long 15 and the slot count
    const byte *info = cl->reliable_message.data;
    // Skips the print command byte, its text and the closing zero. From there the long takes
    // offsets 1 to 4, the slot count 5 and the game type 6.
    int at = 1 + Str_Length((const char *)info + 1) + 1;
    EXPECT_EQ(info[at], svc_serverinfo);
    EXPECT_EQ(info[at + 6], 0);

    Cvar_SetNumber("coop", 0);
    Cvar_SetNumber("skill", -0.2f);
    SpawnOutput("box");
    EXPECT_EQ(current_skill, 0);
    EXPECT_EQ(skill.value, 0);
}

TEST_F(Server, SoundAndParticleWriters) {
    fx.Start({"1"});
    fx.Spawn("box");
    edict_t *thing = nullptr;
    // Looks the entity up by class because its number depends on the slot count. The world at 0 is
    // skipped.
    for (int n = 1; n < server.num_edicts && !thing; n++)
        if (std::string(PR_GetStringOrEmpty(EDICT_NUM(n)->v->classname)) == "thing") thing = EDICT_NUM(n);
    ASSERT_NE(thing, nullptr);
    int n = (int)(thing - server.edicts);
    // Empties the datagram so that the comparison below starts at its first byte.
    SV_ClearUnreliable();
    // Volume 255 and attenuation 1 are the defaults: flags are 0 and neither value is sent. The
    // second call sets both flag bits, giving 3, then sends volume 100 and attenuation 0.5 * 64 =
    // 32.
    SV_StartSound(thing, 2, "misc/a.wav", 255, 1.0f);
    SV_StartSound(thing, 7, "misc/a.wav", 100, 0.5f);
    // Directions are sent in sixteenths and clamped to a signed byte: 0.5 becomes 8, while -20
    // would be -320 and is held at -128, byte 0x80.
    vec3_t org = {1, 2, 3}, dir = {0.5f, -20, 0};
    SV_SendParticleEffect(org, dir, 73, 12);
    // the thing's box is the triangle model's: mins 0, maxs 1 x 1 x 0
    Bytes want{svc_sound, 0, (uint8_t)(n * 8 + 2), 0, 1, 0x04, 0x02, 0x04, 0x01, 0x80, 0x00,
               svc_sound, 3, 100, 32, (uint8_t)(n * 8 + 7), 0, 1, 0x04, 0x02, 0x04, 0x01, 0x80, 0x00,
               svc_particle, 8, 0, 16, 0, 24, 0, 8, 0x80, 0, 12, 73};
    // Sounds come from the centre of the entity's box: x is 64.5 * 8 = 516, bytes 04 02. Entity
    // and channel share one short as n * 8 + channel. The particle count 12 precedes the colour
    // 73, the reverse of the argument order.
    EXPECT_EQ(BufferBytes(server.datagram), want);

    EXPECT_EQ(fx.Capture([&] { SV_StartSound(thing, 0, "misc/b.wav", 255, 1); }),
              "SV_StartSound: misc/b.wav not precacheed\n");
    // past 1008 bytes the datagram takes nothing more
    server.datagram.cursize = PROTO_DATAGRAM_LIMIT + 1;
    SV_StartSound(thing, 0, "misc/a.wav", 255, 1);
    SV_SendParticleEffect(org, dir, 1, 1);
    EXPECT_EQ(server.datagram.cursize, PROTO_DATAGRAM_LIMIT + 1);

    // Each row puts one argument outside its range. The datagram is still past its limit here, so
    // these errors appear only while the range checks run before the check for a full datagram.
    struct {
        int volume, channel;
        float attenuation;
        const char *text;
    } fatal[] = {{256, 0, 1, "SV_StartSound: volume = 256"},
                 {-1, 0, 1, "SV_StartSound: volume = -1"},
                 {255, 8, 1, "SV_StartSound: channel = 8"},
                 {255, 0, 4.5f, "SV_StartSound: attenuation = 4.500000"}};
    for (auto &f : fatal) {
        try {
            SV_StartSound(thing, f.channel, "misc/a.wav", f.volume, f.attenuation);
            ADD_FAILURE() << f.text;
        } catch (const fixture_fatal_t &e) {
            EXPECT_EQ(e.message, f.text);
        }
    }
}

TEST_F(Server, FullPrecacheListsStayInBounds) {
    fx.Start({"1"});
    fx.Spawn("box");
    // Fills each entry after those the map already uses, sound 1 and models 1 to 4. With no empty
    // name left to end a search, the lookups must stop at the array size.
    for (int i = 2; i < MAX_SOUNDS; i++) server.sound_names[i] = "full.wav";
    for (int i = 5; i < MAX_MODELS; i++) server.model_names[i] = "progs/full.mdl";
    EXPECT_EQ(fx.Capture([&] { SV_StartSound(EDICT_NUM(0), 0, "none.wav", 255, 1); }),
              "SV_StartSound: none.wav not precacheed\n");
    // A missing model is fatal, unlike a missing sound, which only prints a message.
    try {
        SV_ModelIndex("progs/none.mdl");
        ADD_FAILURE();
    } catch (const fixture_fatal_t &e) {
        EXPECT_EQ(e.message, "SV_ModelIndex: model progs/none.mdl not precached");
    }
    client_t *cl = fx.Connect(0);
    EXPECT_FALSE(cl->reliable_message.overflowed);
    EXPECT_GT(cl->reliable_message.cursize, 255 * 9);
}

// Every client gets the precache lists in one message that must fit its reliable
// buffer: a list that fills it to the byte arrives whole, one byte more is refused at
// map spawn with the name that did not fit.
TEST_F(Server, PrecacheListsFitTheServerInfoMessage) {
    std::string source = "builtin precache_sound #19 (string)\nbuiltin precache_model2 #20 (string)\n"
                         "function worldspawn()\n    call precache_model2 \"progs/player.mdl\"\n";
    // Each name is 103 characters plus a zero, so 70 of them take 7280 of the 8000 bytes.
    // Numbering from 1000 keeps the names equally long.
    for (int i = 0; i < 70; i++)
        source += "    call precache_sound \"long/" + std::string(90, 'x') + std::to_string(1000 + i) + ".wav\"\n";
    fx.WriteProgs(source + "end\n");
    auto map_with_message = [&](const std::string &name, size_t length) {
        bspw_map_t map = BspW_RoomMap();
        map.entities = "{\n\"classname\" \"worldspawn\"\n\"message\" \"" + std::string(length, 'm') +
                       "\"\n}\n{\n\"classname\" \"info_player_start\"\n}\n";
        fx.WriteMap(name, map);
    };
    map_with_message("mapa", 0);   // names of one length: the map's path is in the message
    fx.Start({"1"});
    fx.Spawn("mapa");
    ASSERT_TRUE(server.active);
    // Measured with an empty world message. Each letter of that message adds exactly one byte, so
    // room is the length that fills the buffer completely.
    int64_t room = CLIENT_RELIABLE_SIZE - SV_ServerInfoSize();
    ASSERT_GT(room, 0);
    ASSERT_LT(room, 1000);

    map_with_message("mapb", (size_t)room);
    fx.Spawn("mapb");
    ASSERT_TRUE(server.active);
    client_t *cl = fx.Connect(0);
    EXPECT_EQ(cl->reliable_message.cursize, CLIENT_RELIABLE_SIZE);
    EXPECT_FALSE(cl->reliable_message.overflowed);
    cl->active = 0;   // its unsent message would not take the next map's

    map_with_message("mapc", (size_t)room + 1);
    std::string fatal;
    // Two captures are needed: the fatal text is generic, and the name that did not fit appears
    // only in the console output. It is 1069, the last sound, because the extra letter leaves the
    // first 69 fitting.
    std::string out = fx.Capture([&] { fatal = ServerFixture::FatalOf([&] { fx.Spawn("mapc"); }); });
    EXPECT_EQ(fatal, "Host_Error: Program error\n");
    EXPECT_NE(out.find("PF_precache_sound: no room for long/" + std::string(90, 'x') +
                       "1069.wav in the 8000-byte server info message\n"),
              std::string::npos)
        << out;
}

TEST_F(Server, CvarTable) {
    fx.Start({"1"});
    struct {
        const char *name, *value;
        int archive, server;
    } cvars[] = {
        {"sv_maxvelocity", "2000", 0, 0}, {"sv_gravity", "800", 1, 1}, {"sv_friction", "4", 0, 1},
        {"edgefriction", "2", 0, 0}, {"sv_stopspeed", "100", 0, 0}, {"sv_maxspeed", "320", 1, 1},
        {"sv_accelerate", "10", 0, 0}, {"sv_idealpitchscale", "0.8", 0, 0}, {"sv_aim", "1000", 0, 0},
        {"sv_nostep", "0", 0, 0}, {"impaim", "0", 1, 0}, {"sv_stepsize", "18", 0, 0},
        {"sv_skyvalue", "1", 0, 0}, {"sv_skydim", "32", 0, 0}, {"sv_skyspeedscale", "2", 0, 0},
        {"sv_skyflattern", "16", 0, 0}, {"sv_dismin", "0.1", 0, 0}, {"r_autolava", "2", 0, 0},
        {"r_autotele", "1", 0, 0}, {"r_autosnow", "0", 0, 0}, {"r_autorain", "0", 0, 0},
        {"r_autofogwater", "1", 0, 0}, {"r_autobubbleglobal", "1", 0, 0}, {"r_autolightday", "0", 0, 0},
        {"r_autozing", "0", 0, 0}, {"r_autobubbles", "40", 0, 0}, {"r_autograss", "1", 0, 0},
        {"r_grassdensity", "0.8", 0, 0}, {"r_grasspeed", "10", 0, 0},
    };
    // Row order is part of the test. Each cvar must link directly to the row above it, so a new
    // one registered between two of these needs a row at the same place.
    cvar_t *previous = nullptr;
    for (auto &c : cvars) {
        cvar_t *v = Cvar_Lookup(c.name);
        ASSERT_NE(v, nullptr) << c.name;
        EXPECT_STREQ(v->string, c.value) << c.name;
        EXPECT_EQ(v->archive, c.archive) << c.name;
        EXPECT_EQ(v->server, c.server) << c.name;
        // registered in this order: the list is newest first
        if (previous) {
            EXPECT_EQ(v->next, previous) << c.name;
        }
        previous = v;
    }
    EXPECT_STREQ(inline_model_names[255], "*255");
}
