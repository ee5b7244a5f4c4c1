// The classic builtins called from real game code on a real map in an in-process
// dedicated server: results in globals, messages in the server's buffers, and the
// program errors of game code that calls them wrongly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/cmd.h"
#include "core/cvar.h"
#include "core/host.h"
#include "core/mathlib.h"
#include "net/net.h"
#include "server/pr_cmds.h"
#include "server/progs.h"
#include "server/protocol.h"
#include "server/server.h"
#include "server/world.h"
#include "tests/support/server_fixture.h"

namespace {

// Globals and one small function per builtin; the test fills the inputs and reads the
// results.
const char *const builtins_source = R"(
builtin makevectors #1 (vector)
builtin setorigin #2 (entity, vector)
builtin setmodel #3 (entity, string)
builtin setsize #4 (entity, vector, vector)
builtin nothing5 #5
builtin random #7
builtin sound #8 (entity, float, string, float, float)
builtin normalize #9 (vector)
builtin error #10 (string)
builtin objerror #11 (string)
builtin vlen #12 (vector)
builtin vectoyaw #13 (vector)
builtin spawn #14
builtin remove #15 (entity)
builtin traceline #16 (vector, vector, float, entity)
builtin find #18 (entity, field, string)
builtin precache_sound #19 (string)
builtin findradius #22 (vector, float)
builtin sprint #24 (entity, string)
builtin ftos #26 (float)
builtin vtos #27 (vector)
builtin droptofloor #34
builtin lightstyle #35 (float, string)
builtin rint #36 (float)
builtin floor #37 (float)
builtin ceil #38 (float)
builtin pointcontents #41 (vector)
builtin fabs #43 (float)
builtin aim #44 (entity, float)
builtin cvar #45 (string)
builtin nextent #47 (entity)
builtin vectoangles #51 (vector)
builtin writebyte #52 (float, float)
builtin writestring #58 (float, string)
builtin writeentity #59 (float, entity)
builtin makestatic #69 (entity)
builtin changelevel #70 (string)
builtin cvar_set #72 (string, string)
builtin centerprint #73 (entity, string)
builtin ambientsound #74 (vector, string, float, float)
builtin setspawnparms #78 (entity)

global entity world
global float in_f
global float in_g
global vector in_v
global vector in_w
global string in_s
global entity in_e
global float out_f
global vector out_v
global string out_s
global entity out_e

function t_ftos()
    call ftos in_f -> out_s
end
function t_vtos()
    call vtos in_v -> out_s
end
function t_rint()
    call rint in_f -> out_f
end
function t_floor()
    call floor in_f -> out_f
end
function t_ceil()
    call ceil in_f -> out_f
end
function t_fabs()
    call fabs in_f -> out_f
end
function t_vlen()
    call vlen in_v -> out_f
end
function t_normalize()
    call normalize in_v -> out_v
end
function t_vectoyaw()
    call vectoyaw in_v -> out_f
end
function t_vectoangles()
    call vectoangles in_v -> out_v
end
function t_random()
    call random -> out_f
end
function t_cvar()
    call cvar in_s -> out_f
end
function t_cvar_set()
    call cvar_set in_s, "7"
end
function t_spawn()
    call spawn -> out_e
end
function t_remove()
    call remove in_e
end
function t_nextent()
    call nextent in_e -> out_e
end
function t_find()
    call find in_e, classname, in_s -> out_e
end
function t_find_bad_field()
    call find world, 100000, in_s -> out_e
end
function t_setmodel()
    call setmodel in_e, in_s
end
function t_setsize()
    call setsize in_e, in_v, in_w
end
function t_setorigin()
    call setorigin in_e, in_v
end
function t_sound()
    call sound in_e, in_f, in_s, 1, 1
end
function t_sound_atten()
    call sound in_e, 0, in_s, 1, in_f
end
function t_precache_sound()
    call precache_sound in_s
end
function t_traceline()
    call traceline in_v, in_w, 0, world
end
function t_droptofloor()
    local entity s
    store self, s
    store in_e, self
    call droptofloor -> out_f
    store s, self
end
function t_pointcontents()
    call pointcontents in_v -> out_f
end
function t_findradius()
    call findradius in_v, in_f -> out_e
end
function t_aim()
    local vector a
    store '0 0 0', a
    call makevectors a
    call aim in_e, 1000 -> out_v
end
function t_lightstyle()
    call lightstyle in_f, in_s
end
function t_changelevel()
    call changelevel in_s
end
function t_sprint()
    call sprint in_e, in_s
end
function t_centerprint()
    call centerprint in_e, in_s
end
function t_writebyte()
    call writebyte in_f, in_g
end
function t_writestring()
    call writestring in_f, in_s
end
function t_writeentity()
    call writeentity in_f, in_e
end
function t_makestatic()
    call makestatic in_e
end
function t_ambientsound()
    call ambientsound in_v, in_s, 0.5, 2
end
function t_setspawnparms()
    call setspawnparms in_e
end
function t_unimplemented()
    call nothing5
end
function t_error()
    call error "bad ", "thing"
end
function t_objerror()
    call objerror "bad object"
end
function t_bad_entity()
    call remove in_e
end
function t_writechar()
    call #53 in_f, in_g
end
function t_writeshort()
    call #54 in_f, in_g
end
function t_writelong()
    call #55 in_f, in_g
end
function t_writecoord()
    call #56 in_f, in_g
end
function t_writeangle()
    call #57 in_f, in_g
end
function t_changeyaw()
    local entity s
    store self, s
    store in_e, self
    call #49
    store s, self
end
function t_bprint()
    call #23 in_s, "!"
end
function t_particle()
    call #48 in_v, in_w, 73, 12
end
function t_stuffcmd()
    call #21 in_e, in_s
end
function t_localcmd()
    call #46 in_s
end
)";

// The left side is taken by value, so the bytes are appended to a copy and both operands keep
// their contents. This lets an expected message stream be written as a sum of its messages.
std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Builtin numbers that must raise "unimplemented builtin". SetUp writes a t_stub function for each
// one but 0, which has to be run directly from the engine.
const int stub_numbers[] = {0, 5, 33, 39, 42, 50, 60, 61, 62, 63, 64, 65, 66, 71};

// Every test starts with a running server on the map "test" and a progs made of the shared source,
// a worldspawn and the stub functions. A test puts its inputs into the in_ globals, calls a t_
// function and reads the out_ globals or the server's buffers. A call expected to fail goes
// through ErrorOf, after which the map has been spawned afresh, so edict pointers and globals from
// before it must be set up again.
struct Builtins : ::testing::Test {
    ServerFixture fx;
    void SetUp() override {
        // The trace tests rely on this map's pool and on its floor at height 0.
        bspw_map_t map = BspW_WaterMap();
        fx.WriteMap("test", map);
        // The model files must be on disk before the spawn, because the worldspawn precaches them.
        fx.WriteModel("kv1/progs/flame.mdl", Mdl_Triangle());
        fx.WriteModel("kv1/progs/fire.mdl", Mdl_Triangle());
        fx.WriteModel("kv1/progs/extra.mdl", Mdl_Triangle());
        fx.tree.Write("kv1/sound/a.wav", std::string("RIFF"));
        // The order of the worldspawn's precaches fixes the indices that later tests expect:
        // player.mdl is model 2 after the empty name and the map, then come flame 3, fire 4 and
        // extra 5. Naming flame twice must not shift them.
        std::string extra = builtins_source;
        extra += R"(
builtin precache_model2 #20 (string)
builtin precache_sound2 #19 (string)
global string file_result
function worldspawn()
    call precache_model2 "progs/player.mdl"
    call precache_model2 "progs/flame.mdl"
    call precache_model2 "progs/fire.mdl"
    call precache_model2 "progs/flame.mdl"
    call precache_sound2 "a.wav"
    call precache_sound2 "a.wav"
    call #75 "progs/extra.mdl"
    call #76 "c.wav"
    call #77 "notes.txt" -> file_result
end
)";
        // the numbers without a builtin of their own
        for (int n : stub_numbers)
            if (n) extra += "function t_stub" + std::to_string(n) + "()\n    call #" + std::to_string(n) + "\nend\n";
        // For the number 33 the loop above added a function t_stub33 whose body is "call #33". The
        // progs must be complete here, since the spawn below loads it and runs its worldspawn.
        fx.WriteProgs(extra);
        fx.Start({"8", "-condebug"});   // the log shows prints a listen server makes too
        fx.Spawn("test");
        // A fatal failure in SetUp keeps googletest from running the test body, which would
        // otherwise work on a server that is not up.
        ASSERT_TRUE(server.active);
    }
    // What the console printed since the last call.
    std::string ConsoleLog() {
        std::string log = fx.tree.Read("kv1/zconsole.log");
        // The whole log is read again and cut at the length seen last time: with 100 characters
        // seen and 140 in the file, the last 40 are returned. The min keeps substr from throwing
        // when the log is shorter than before.
        std::string fresh = log.substr(std::min(log_seen, log.size()));
        log_seen = log.size();
        return fresh;
    }
    size_t log_seen = 0;
    // Keeps the captured text when the call throws and so has no return value; ErrorOf hands it to
    // its caller from here.
    std::string last_output;
    // Runs a function with the console output captured. The capture is ended on both ways out, so
    // an exception cannot leave it open for the next call, and the exception is passed on to the
    // caller.
    std::string CallCapturing(const std::string &function) {
        fx.BeginCapture();
        try {
            fx.Call(function);
        } catch (...) {
            last_output = fx.EndCapture();
            throw;
        }
        return last_output = fx.EndCapture();
    }
    // Runs a function that must raise a program error; the error ends the server, so the
    // map is spawned again (entities and globals start afresh) before this returns.
    std::string ErrorOf(const std::string &function) {
        // nothing left to flush to the test's connections when the server stops
        for (int i = 0; i < server_static.maxclients; i++) server_static.clients[i].reliable_message.cursize = 0;
        try {
            CallCapturing(function);
            // Reached when the call returned normally. The failure is recorded without leaving, so
            // the map is still spawned again below.
            ADD_FAILURE() << function << " raised no program error";
        } catch (const fixture_fatal_t &f) {
            // This text is the same for all program errors. What tells them apart is the captured
            // output, which is why callers search the returned string.
            EXPECT_EQ(f.message, "Host_Error: Program error\n") << function;
        }
        // The slots are given up before the new spawn, so it starts without the test's
        // connections. A test that wants a client afterwards has to connect again.
        for (int i = 0; i < server_static.maxclients; i++) server_static.clients[i].active = 0;
        fx.Spawn("test");
        return last_output;
    }
    // Copies just the bytes written so far, so the result stays valid when the buffer is emptied
    // or written again.
    std::vector<uint8_t> Bytes(const sizebuf_t &b) { return std::vector<uint8_t>(b.data, b.data + b.cursize); }
};

}  // namespace

// Whole numbers print without a fraction and others with one decimal. 1e10 is whole too, but lies
// beyond a 32-bit integer and prints with ".0"; 3e38 shows the full digits of the nearest float.
TEST_F(Builtins, TextsOfNumbers) {
    struct {
        float in;
        const char *text;
    } ftos[] = {{3, "3"}, {2.5f, "2.5"}, {0.1f, "0.1"}, {-7, "-7"}, {-0.5f, "-0.5"},
                {1e10f, "10000000000.0"}, {3e38f, "300000000549775575777803994281145270272.0"}};
    for (auto &c : ftos) {
        fx.SetFloat("in_f", c.in);
        fx.Call("t_ftos");
        EXPECT_EQ(fx.String("out_s"), c.text) << c.in;
    }
    fx.SetVector("in_v", 1, 2, 3);
    fx.Call("t_vtos");
    // Each number is padded to five characters and a single space separates them.
    EXPECT_EQ(fx.String("out_s"), "'  1.0   2.0   3.0'");
    // the widest vector text is cut to the 128-byte buffer, never past it
    fx.SetVector("in_v", -3e38f, -3e38f, -3e38f);
    fx.Call("t_vtos");
    // Each component needs 42 characters: a sign, 39 digits and ".0". With two spaces and two
    // quotes that makes 130, so 127 remain beside the terminating zero.
    EXPECT_EQ(fx.String("out_s").size(), 127u);
}

// Halves round away from zero, so 2.5 gives 3 and -2.5 gives -3, where rounding to even would give
// 2 and -2. Floor and ceil go by value, not toward zero.
TEST_F(Builtins, Arithmetic) {
    struct {
        const char *function;
        float in, out;
    } cases[] = {{"t_rint", 2.5f, 3}, {"t_rint", -2.5f, -3}, {"t_rint", 2.4f, 2}, {"t_rint", -0.4f, 0},
                 {"t_floor", -1.5f, -2}, {"t_ceil", -1.5f, -1}, {"t_fabs", -4, 4}};
    for (auto &c : cases) {
        fx.SetFloat("in_f", c.in);
        fx.Call(c.function);
        EXPECT_EQ(fx.Float("out_f"), c.out) << c.function << " " << c.in;
    }
    struct {
        float x, y, z, yaw, pitch;
    } angles[] = {{0, 0, 5, 0, 90}, {0, 0, -5, 0, 270}, {-1, 0, 0, 180, 0}, {0, -1, 0, 270, 0},
                  {1, 1, 0, 45, 0}, {1, 0, -1, 0, 315}};
    for (auto &c : angles) {
        fx.SetVector("in_v", c.x, c.y, c.z);
        fx.Call("t_vectoyaw");
        // Yaw runs counterclockwise from +x and is kept in 0 to 360, so -y is 270 and not -90. A
        // vertical vector has no direction in the plane and gets yaw 0.
        EXPECT_EQ(fx.Float("out_f"), c.yaw) << c.x << " " << c.y << " " << c.z;
        fx.Call("t_vectoangles");
        // Pitch is positive upward and wraps the same way: (1, 0, -1) points 45 degrees down and
        // gives 315. Straight up and down are 90 and 270.
        EXPECT_EQ(fx.Vector("out_v")[0], c.pitch);
        EXPECT_EQ(fx.Vector("out_v")[1], c.yaw);
    }
    fx.SetVector("in_v", 3, 4, 0);
    fx.Call("t_vlen");
    EXPECT_EQ(fx.Float("out_f"), 5);
    fx.Call("t_normalize");
    EXPECT_FLOAT_EQ(fx.Vector("out_v")[0], 0.6f);
    // The length is 0 here; the result must be the zero vector and not the outcome of a division
    // by zero.
    fx.SetVector("in_v", 0, 0, 0);
    fx.Call("t_normalize");
    EXPECT_EQ(fx.Vector("out_v")[2], 0);
}

TEST_F(Builtins, RandomReachesBothEnds) {
    // seeds whose next value is 0 and 32767: state' = state * 214013 + 2531011
    uint32_t inverse = 1;
    // Newton's step doubles the number of correct low bits. An odd multiplier makes 1 a correct
    // inverse in the lowest bit, so five steps give 2, 4, 8, 16 and then all 32 bits; the products
    // wrap on purpose.
    for (int i = 0; i < 5; i++) inverse *= 2 - 214013u * inverse;   // 214013^-1 mod 2^32
    for (uint32_t want : {0u, 0x7fffu}) {
        // Runs the generator backwards: the state after the next step is to be want << 16, so the
        // addend is taken off and the multiplier undone. The value drawn is bits 16 to 30 of the
        // new state.
        COM_SeedRandom((((want << 16) - 2531011u) * inverse));
        fx.Call("t_random");
        // 32767 must give exactly 1, so the range includes both ends and game code may not count
        // on a result below 1.
        EXPECT_EQ(fx.Float("out_f"), want ? 1.0f : 0.0f);
    }
}

TEST_F(Builtins, EntitiesFoundAndWalked) {
    edict_t *a = nullptr;
    fx.Call("t_spawn");
    a = fx.Entity("out_e");
    // Game code sees strings as numbers; this call turns an engine string into such a number,
    // which can be stored in a field or a global.
    a->v->classname = PR_SetEngineString("thing");
    a->v->solid = 2;
    Vec_Set(a->v->origin, 100, 0, 50);
    fx.Call("t_spawn");
    edict_t *b = fx.Entity("out_e");
    b->v->classname = PR_SetEngineString("thing");
    Vec_Set(b->v->origin, 110, 0, 50);   // not solid: radius searches skip it

    // The search begins after the entity given, so passing the world, entity 0, covers everything
    // behind it. The world as a result means that nothing more was found.
    fx.SetEntity("in_e", server.edicts);
    // Strings are put in directly: look up the global's offset by name, then store the string
    // number in the integer view of its slot. The other tests set in_s the same way.
    pr_globals[ED_GlobalDefByName("in_s")->ofs].i = PR_SetEngineString("thing");
    fx.Call("t_find");
    EXPECT_EQ(fx.Entity("out_e"), a);
    fx.SetEntity("in_e", a);
    fx.Call("t_find");
    EXPECT_EQ(fx.Entity("out_e"), b);
    fx.SetEntity("in_e", b);
    fx.Call("t_find");
    EXPECT_EQ(fx.Entity("out_e"), server.edicts);

    // Entity a is 10 units from this point and b about 14, so both lie within 64 and solidity
    // alone decides.
    fx.SetVector("in_v", 100, 0, 60);
    fx.SetFloat("in_f", 64);
    fx.Call("t_findradius");
    EXPECT_EQ(fx.Entity("out_e"), a);
    // The matches are linked through their chain fields, and the list ends with the world.
    EXPECT_EQ(PR_EdictFromValue(a->v->chain), server.edicts);

    fx.SetEntity("in_e", a);
    fx.Call("t_nextent");
    EXPECT_EQ(fx.Entity("out_e"), b);
    fx.SetEntity("in_e", b);
    fx.Call("t_remove");
    EXPECT_TRUE(b->free);
    fx.SetEntity("in_e", a);
    fx.Call("t_nextent");
    // The freed b is stepped over, and running off the end of the list gives the world.
    EXPECT_EQ(fx.Entity("out_e"), server.edicts);

    // Kept to the end, because the error spawns the map again and leaves a and b pointing at old
    // entities.
    EXPECT_NE(ErrorOf("t_find_bad_field").find("bad field offset"), std::string::npos);
}

TEST_F(Builtins, ModelsAndBoxes) {
    fx.Call("t_spawn");
    edict_t *e = fx.Entity("out_e");
    fx.SetEntity("in_e", e);
    pr_globals[ED_GlobalDefByName("in_s")->ofs].i = PR_SetEngineString("progs/flame.mdl");
    fx.Call("t_setmodel");
    EXPECT_EQ(std::string(PR_GetString(e->v->model)), "progs/flame.mdl");
    EXPECT_EQ(e->v->model_index, 3);   // "", the map, then the worldspawn's precaches in order
    // Setting a model also sets the entity's box, here from the bounds of the triangle model.
    EXPECT_FLOAT_EQ(e->v->maxs[0], 1.0f);

    // With this cvar on, the same call with flame.mdl must pick fire.mdl instead. That model is
    // precached by the worldspawn, so it has an index to give.
    Cvar_SetOrCreateUser("gl_particle_fire", "1");
    fx.Call("t_setmodel");
    EXPECT_EQ(std::string(PR_GetString(e->v->model)), "progs/fire.mdl");
    EXPECT_EQ(e->v->model_index, 4);

    fx.SetVector("in_v", -8, -8, 0);
    fx.SetVector("in_w", 8, 8, 32);
    fx.Call("t_setsize");
    // The size is maxs minus mins, here 32 - 0.
    EXPECT_EQ(e->v->size[2], 32);

    // in_w still holds 8, 8, 32, so the box is the wrong way round on y alone, 9 against 8. One
    // bad axis is enough for the error.
    fx.SetVector("in_v", -8, 9, 0);
    EXPECT_NE(ErrorOf("t_setsize").find("backwards mins/maxs"), std::string::npos);
    // The error above spawned the map again, so a new entity and fresh inputs are needed.
    fx.Call("t_spawn");
    fx.SetEntity("in_e", fx.Entity("out_e"));
    pr_globals[ED_GlobalDefByName("in_s")->ofs].i = PR_SetEngineString("progs/nosuch.mdl");
    EXPECT_NE(ErrorOf("t_setmodel").find("no precache: progs/nosuch.mdl\n"), std::string::npos);
}

TEST_F(Builtins, PrecacheOnlyWhileLoading) {
    // the worldspawn's double precaches left one entry each
    int count = 0;
    // The list ends at the first null name.
    for (int i = 0; i < MAX_MODELS && server.model_names[i]; i++)
        count += std::string(server.model_names[i]) == "progs/flame.mdl";
    EXPECT_EQ(count, 1);
    // Sounds count from 1, since slot 0 is not given to a precached name.
    EXPECT_EQ(std::string(server.sound_names[1]), "a.wav");
    // 75, 76 and 77 are 20, 19 and 68 under other numbers
    EXPECT_EQ(std::string(server.model_names[5]), "progs/extra.mdl");
    EXPECT_NE(server.models[5], nullptr);
    // No file of this name was written, so a sound gets its entry by name alone.
    EXPECT_EQ(std::string(server.sound_names[2]), "c.wav");
    EXPECT_EQ(server.sound_names[3], nullptr);
    // Builtin 77 hands its argument back as the result.
    EXPECT_EQ(fx.String("file_result"), "notes.txt");
    // The name is in the list already, yet the call fails: the server is past loading, and that is
    // tested whether or not the sound is known.
    pr_globals[ED_GlobalDefByName("in_s")->ofs].i = PR_SetEngineString("a.wav");
    EXPECT_NE(ErrorOf("t_precache_sound").find("PF_Precache_*: Precache can only be done in spawn functions"),
              std::string::npos);

    // a full list while loading: the new name finds no room
    server.state = SERVER_LOADING;
    // Fills the rest from slot 3 on. The search then meets neither a match for new.wav nor a null
    // slot.
    for (int i = 3; i < MAX_SOUNDS; i++) server.sound_names[i] = "full.wav";
    pr_globals[ED_GlobalDefByName("in_s")->ofs].i = PR_SetEngineString("new.wav");
    EXPECT_NE(ErrorOf("t_precache_sound").find("PF_precache_sound: overflow"), std::string::npos);
}

TEST_F(Builtins, StubsRaiseUnimplemented) {
    for (int n : stub_numbers) {
        SCOPED_TRACE(n);
        if (n == 0) {   // a progs cannot name builtin 0: the engine's own call reaches it
            fx.BeginCapture();
            try {
                // This runs outside fx.Call, so the steps of ErrorOf are repeated by hand:
                // capture, catch, end the capture, spawn again.
                PR_RunBuiltin(0);
                ADD_FAILURE() << "builtin 0 ran";
            } catch (const fixture_fatal_t &f) {
                EXPECT_EQ(f.message, "Host_Error: Program error\n");
            }
            EXPECT_NE(fx.EndCapture().find("unimplemented builtin"), std::string::npos);
            fx.Spawn("test");
            continue;
        }
        EXPECT_NE(ErrorOf("t_stub" + std::to_string(n)).find("unimplemented builtin"), std::string::npos);
    }
}

TEST_F(Builtins, SoundChannelsAndDatagram) {
    // With deathmatch at 0 a sound may be played directly for a local client; this setting makes
    // it a message, whose bytes can be checked.
    Cvar_SetNumber("deathmatch", 1);
    edict_t *e = EDICT_NUM(0);
    fx.SetEntity("in_e", e);
    pr_globals[ED_GlobalDefByName("in_s")->ofs].i = PR_SetEngineString("a.wav");
    SV_ClearUnreliable();
    // Three bits hold the channel, and 9 & 7 is 1.
    fx.SetFloat("in_f", 9);   // channel 9 plays on channel 1
    fx.Call("t_sound");
    std::vector<uint8_t> bytes = Bytes(server.datagram);
    ASSERT_GE(bytes.size(), 5u);
    EXPECT_EQ(bytes[0], svc_sound);
    EXPECT_EQ(bytes[1], 0);              // volume 255 and attenuation 1: no fields
    // The low byte of a 16-bit value whose high byte is bytes[3]; this is why the sound index
    // follows at 4.
    EXPECT_EQ(bytes[2], 1);              // entity 0 * 8 + channel 1
    EXPECT_EQ(bytes[4], 1);              // sound index

    pr_globals[ED_GlobalDefByName("in_s")->ofs].i = PR_SetEngineString("b.wav");
    SV_ClearUnreliable();
    std::string out = CallCapturing("t_sound");
    // An unknown sound is reported on the console and dropped, without ending the program.
    EXPECT_EQ(out, "SV_StartSound: b.wav not precacheed\n");
    EXPECT_EQ(server.datagram.cursize, 0);

    // a full datagram takes nothing more
    server.datagram.cursize = PROTO_DATAGRAM_LIMIT + 1;
    pr_globals[ED_GlobalDefByName("in_s")->ofs].i = PR_SetEngineString("a.wav");
    fx.Call("t_sound");
    EXPECT_EQ(server.datagram.cursize, PROTO_DATAGRAM_LIMIT + 1);

    // t_sound_atten passes in_f as the attenuation and uses channel 0. The datagram is still over
    // its limit, so the range test has to come before the one for room.
    fx.SetFloat("in_f", 5);
    try {
        fx.Call("t_sound_atten");
        ADD_FAILURE() << "attenuation 5 accepted";
    } catch (const fixture_fatal_t &f) {
        // This fatal error carries its own text instead of the program error that ErrorOf expects,
        // so it is caught here.
        EXPECT_EQ(f.message, "SV_StartSound: attenuation = 5.000000");
    }
}

TEST_F(Builtins, TracesAndContents) {
    // the water map: a room with a pool sunk into its floor
    fx.SetVector("in_v", 0, 200, 64);
    fx.SetVector("in_w", 0, 200, -200);
    fx.Call("t_traceline");
    EXPECT_LT(pr_global->trace_fraction, 1);
    // The floor is at 0 and the trace stops 1/32 in front of it, so an end point never lies in the
    // surface itself.
    EXPECT_FLOAT_EQ(pr_global->trace_end_pos[2], 0.03125f);
    EXPECT_EQ(pr_global->trace_plane_normal[2], 1);
    EXPECT_EQ(PR_EdictFromValue(pr_global->trace_ent), server.edicts);

    // a trace from a point that is not a number ends (game code may pass anything)
    fx.SetVector("in_v", NAN, 0, 64);
    fx.SetVector("in_w", 0, 200, -200);
    fx.Call("t_traceline");
    fx.SetVector("in_v", 0, 200, 64);
    fx.SetVector("in_w", INFINITY, -INFINITY, NAN);
    fx.Call("t_traceline");

    fx.SetVector("in_v", -128, 0, -32);
    fx.Call("t_pointcontents");
    // -3 is the contents value for water and -1 the one for empty space.
    EXPECT_EQ(fx.Float("out_f"), -3);
    fx.SetVector("in_v", 0, 0, 64);
    fx.Call("t_pointcontents");
    EXPECT_EQ(fx.Float("out_f"), -1);

    fx.Call("t_spawn");
    edict_t *e = fx.Entity("out_e");
    // The box reaches 24 below the origin, so its bottom hangs at 76 and has to fall that far.
    Vec_Set(e->v->origin, 0, 200, 100);
    Vec_Set(e->v->mins, -16, -16, -24);
    Vec_Set(e->v->maxs, 16, 16, 32);
    fx.SetEntity("in_e", e);
    fx.Call("t_droptofloor");
    EXPECT_EQ(fx.Float("out_f"), 1);
    // The origin comes to rest 24 above the floor plus the small gap a trace keeps; the tolerance
    // covers that gap.
    EXPECT_NEAR(e->v->origin[2], 24, 0.1);
    EXPECT_TRUE((int)e->v->flags & FL_ONGROUND);
    Vec_Set(e->v->origin, 0, 200, 400);   // inside the ceiling: all solid
    fx.Call("t_droptofloor");
    EXPECT_EQ(fx.Float("out_f"), 0);
}

// The shooter stands at the origin and looks along +x. Measured from there, the cosine between
// forward and the target is 100 / sqrt(100² + 100² + 60²), about 0.65. The standard sv_aim demands
// more and the aim stays straight ahead; 0.5 lets the target in.
TEST_F(Builtins, AimWithDefaultDistance) {
    fx.Call("t_spawn");
    edict_t *target = fx.Entity("out_e");
    target->v->take_damage = 2;
    target->v->solid = 2;
    Vec_Set(target->v->origin, 100, 100, 60);   // off the straight line: the test of 1000 fails
    Vec_Set(target->v->maxs, 16, 16, 16);
    Vec_Set(target->v->mins, -16, -16, -16);
    // Linking files the entity into the world's areas by its current origin and box, so it must
    // follow those assignments; a trace cannot hit the target before it.
    SV_LinkEntity(target, false);
    fx.SetEntity("in_e", server.edicts + 1);
    fx.Call("t_aim");
    EXPECT_EQ(fx.Vector("out_v")[0], 1);
    EXPECT_EQ(fx.Vector("out_v")[1], 0);
    // a looser test finds it: the aim keeps the yaw and takes the target's height
    Cvar_SetNumber("sv_aim", 0.5f);
    fx.Call("t_aim");
    EXPECT_EQ(fx.Vector("out_v")[1], 0);
    // The aim keeps the 100 units along forward and the 60 of height but drops the 100 sideways.
    // Scaled to length 1, its z is 60 / 116.6, about 0.51.
    EXPECT_NEAR(fx.Vector("out_v")[2], 60 / std::sqrt(100.0 * 100 + 60 * 60), 1e-5);
}

TEST_F(Builtins, LevelChangeOnceAndSafe) {
    // Emptied so that the comparisons below see just what this test adds.
    cbuf_text.cursize = 0;
    // The name ends up in the text of a console command, where a semicolon would start a second
    // command.
    pr_globals[ED_GlobalDefByName("in_s")->ofs].i = PR_SetEngineString("start;quit");
    EXPECT_NE(CallCapturing("t_changelevel").find("PF_ChangeLevel: refused"), std::string::npos);
    pr_globals[ED_GlobalDefByName("in_s")->ofs].i = PR_SetEngineString("../x");
    CallCapturing("t_changelevel");
    EXPECT_EQ(cbuf_text.cursize, 0);
    // A refused name must not count as the one change allowed, or the good call below would be
    // ignored.
    EXPECT_FALSE(server_static.changelevel_issued);

    pr_globals[ED_GlobalDefByName("in_s")->ofs].i = PR_SetEngineString("second");
    fx.Call("t_changelevel");
    pr_globals[ED_GlobalDefByName("in_s")->ofs].i = PR_SetEngineString("third");
    fx.Call("t_changelevel");
    // The first accepted call sets the flag and the second leaves the buffer alone, so "third"
    // does not appear.
    EXPECT_EQ(std::string((const char *)cbuf_text.data, (size_t)cbuf_text.cursize), "changelevel second\n");
}

TEST_F(Builtins, MessagesToDestinations) {
    client_t *cl = fx.Connect(0);
    // Connecting may have queued messages of its own, which would spoil the exact comparisons
    // below.
    cl->reliable_message.cursize = 0;
    SZ_Empty(&server.reliable_datagram);
    SZ_Empty(&server.datagram);
    // The signon buffer already holds the map's own messages, so it is checked by its growth
    // instead of being emptied.
    int signon = server.signon.cursize;
    // Destination 1 means one client, and this global names it. The other destinations do not need
    // it.
    pr_global->message_entity = PR_EdictToValue(cl->edict);
    for (int dest = 0; dest < 4; dest++) {
        fx.SetFloat("in_f", (float)dest);
        // The value shows which buffer it landed in: 40 for the datagram, 41 for the one client,
        // 42 for the reliable datagram and 43 for signon.
        fx.SetFloat("in_g", (float)(40 + dest));
        fx.Call("t_writebyte");
    }
    EXPECT_EQ(Bytes(server.datagram), std::vector<uint8_t>{40});
    EXPECT_EQ(Bytes(cl->reliable_message), std::vector<uint8_t>{41});
    EXPECT_EQ(Bytes(server.reliable_datagram), std::vector<uint8_t>{42});
    EXPECT_EQ(server.signon.cursize, signon + 1);
    EXPECT_EQ(server.signon.data[signon], 43);

    fx.SetFloat("in_f", 0);
    fx.SetEntity("in_e", EDICT_NUM(300));
    fx.Call("t_writeentity");
    // The entity travels as a 16-bit number, low byte first: 300 is 0x012C. The 40 in front is
    // left from the loop above.
    EXPECT_EQ(Bytes(server.datagram), (std::vector<uint8_t>{40, 0x2C, 0x01}));

    // each writer's width and encoding
    struct {
        const char *function;
        float value;
        std::vector<uint8_t> bytes;
    } writes[] = {{"t_writebyte", 300, {0x2C}},          {"t_writechar", -2, {0xFE}},
                  {"t_writeshort", -2, {0xFE, 0xFF}},    {"t_writelong", 70000, {0x70, 0x11, 0x01, 0x00}},
                  {"t_writecoord", -1.5f, {0xF4, 0xFF}}, {"t_writeangle", 90, {0x40}}};
    fx.SetFloat("in_f", 0);
    // A byte keeps the low 8 bits, so 300 becomes 44. Long values go low byte first: 70000 is
    // 0x00011170. Coordinates are 16-bit eighths, so -1.5 becomes -12, or 0xFFF4. Angles are
    // 256ths of a turn, so 90 degrees becomes 64.
    for (auto &w : writes) {
        SZ_Empty(&server.datagram);
        fx.SetFloat("in_g", w.value);
        fx.Call(w.function);
        EXPECT_EQ(Bytes(server.datagram), w.bytes) << w.function;
    }
    SZ_Empty(&server.datagram);
    pr_globals[ED_GlobalDefByName("in_s")->ofs].i = PR_SetEngineString("ab");
    fx.Call("t_writestring");
    EXPECT_EQ(Bytes(server.datagram), (std::vector<uint8_t>{'a', 'b', 0}));

    fx.SetFloat("in_f", 4);
    EXPECT_NE(ErrorOf("t_writebyte").find("WriteDest: bad destination"), std::string::npos);
    // The error before this one reset the globals with the new spawn, so both the destination and
    // the message entity must be set again.
    fx.SetFloat("in_f", 1);
    pr_global->message_entity = PR_EdictToValue(EDICT_NUM(20));
    EXPECT_NE(ErrorOf("t_writebyte").find("WriteDest: not a client"), std::string::npos);
    fx.SetFloat("in_f", 1);
    pr_global->message_entity = 7;   // no entity at all: the same refusal
    EXPECT_NE(ErrorOf("t_writebyte").find("WriteDest: not a client"), std::string::npos);
}

TEST_F(Builtins, TurnTowardIdealYaw) {
    fx.Call("t_spawn");
    edict_t *e = fx.Entity("out_e");
    fx.SetEntity("in_e", e);
    struct {
        float yaw, ideal, speed, result;
    } cases[] = {
        {350, 10, 30, 10},   // across 0 the short way
        {10, 350, 5, 5},     // and back, limited by the speed
        {0, 90, 20, 20},     {-90, 0, 45, 315},
        {0, 180, 200, 180},  // half a turn either way
        {180, 0, 200, 0},
        {720, 0, 10, 720},   // already facing it: the yaw is left as it is
    };
    // The turn goes the shorter way by at most yaw_speed and ends at the ideal yaw if that is
    // nearer: 350 to 10 is a step of 20, within 30. A turned yaw is brought into 0 to 360, so -90
    // plus 45 comes out as 315.
    for (auto &c : cases) {
        e->v->angles[1] = c.yaw;
        e->v->ideal_yaw = c.ideal;
        e->v->yaw_speed = c.speed;
        fx.Call("t_changeyaw");
        EXPECT_NEAR(e->v->angles[1], c.result, 0.01) << c.yaw << " to " << c.ideal;
    }
}

TEST_F(Builtins, PrintsToClients) {
    // Forces real messages, since with deathmatch and coop at 0 a local client would be served
    // directly.
    Cvar_SetNumber("deathmatch", 1);
    client_t *cl = fx.Connect(0);
    cl->reliable_message.cursize = 0;
    fx.SetEntity("in_e", cl->edict);
    pr_globals[ED_GlobalDefByName("in_s")->ofs].i = PR_SetEngineString("hi");
    fx.Call("t_sprint");
    fx.Call("t_centerprint");
    // Both messages append to the same reliable buffer in call order, each a type byte, the text
    // and a zero.
    EXPECT_EQ(Bytes(cl->reliable_message), (std::vector<uint8_t>{svc_print, 'h', 'i', 0, svc_centerprint, 'h', 'i', 0}));
    fx.SetEntity("in_e", EDICT_NUM(10));
    // Printing to an entity that is no client is only reported. The calls at the end of this test
    // raise a program error for the same mistake.
    EXPECT_EQ(CallCapturing("t_sprint"), "tried to sprint to a non-client\n");

    // a client text and a console line from game code
    cl->reliable_message.cursize = 0;
    fx.SetEntity("in_e", cl->edict);
    pr_globals[ED_GlobalDefByName("in_s")->ofs].i = PR_SetEngineString("echo x\n");
    fx.Call("t_stuffcmd");
    EXPECT_EQ(Bytes(cl->reliable_message), (std::vector<uint8_t>{svc_stufftext, 'e', 'c', 'h', 'o', ' ', 'x', '\n', 0}));
    cbuf_text.cursize = 0;
    fx.Call("t_localcmd");
    EXPECT_EQ(std::string((const char *)cbuf_text.data, (size_t)cbuf_text.cursize), "echo x\n");

    cl->spawn_parms[3] = 42;
    fx.Call("t_setspawnparms");
    // The values saved in the client's slot are copied to the globals, where game code reads them.
    EXPECT_EQ(pr_global->spawn_parms[3], 42);
    fx.SetEntity("in_e", EDICT_NUM(0));
    EXPECT_NE(ErrorOf("t_setspawnparms").find("Entity is not a client"), std::string::npos);
    // Set again although the value is the same, because the error above reset the globals.
    fx.SetEntity("in_e", EDICT_NUM(0));
    EXPECT_NE(ErrorOf("t_stuffcmd").find("Parm 0 not a client"), std::string::npos);
}

// With deathmatch and coop at 0 the prints, centre prints, sounds and particles act on
// the local client directly; a remote client, of a dedicated or a listen server, still
// gets them as messages.
TEST_F(Builtins, SinglePlayerShortcutOnlyForTheLocalClient) {
    Cvar_SetNumber("deathmatch", 0);
    client_t *first = fx.Connect(0), *second = fx.Connect(1);
    // A broadcast skips slots that are not spawned, and a bare connection has not got that far.
    first->spawned = second->spawned = 1;
    const std::vector<uint8_t> print{svc_print, 'h', 'i', 0}, centre{svc_centerprint, 'h', 'i', 0},
        all{svc_print, 'h', 'i', '!', 0};
    struct Case {
        int dedicated, second_active, deathmatch;
        std::vector<uint8_t> first_gets, second_gets;   // after sprint, centerprint to each, bprint
                                                        // (a bprint reaches spawned slots only)
        const char *console;
        bool datagram;   // sound and particle travel as messages
    } cases[] = {
        {1, 1, 0, print + centre + all, print + centre + all, "hi!", true},   // no local client
        {0, 1, 0, {}, print + centre + all, "hihi!", true},                  // first is local
        {0, 0, 0, {}, print + centre, "hihi!", false},                        // the local one alone
        {0, 1, 1, print + centre + all, print + centre + all, "", true},      // deathmatch
    };
    edict_t *world = server.edicts;
    // Both connections stay up for all the cases; what changes is the dedicated flag, whether the
    // second slot is active, and deathmatch. In the third case the second client gets no broadcast
    // but still gets the prints sent to it by name.
    for (const Case &c : cases) {
        // Packs the three switches into one number for the failure text: the deathmatch case shows
        // as 2 + 4 = 6.
        SCOPED_TRACE(c.dedicated + 2 * c.second_active + 4 * c.deathmatch);
        sys_dedicated = c.dedicated;
        // The driver number is what marks a connection as local: 0 is loopback, and a client on
        // another driver needs messages.
        first->socket->driver = 0;    // loopback
        second->socket->driver = 1;   // datagram
        second->active = c.second_active;
        Cvar_SetNumber("deathmatch", (float)c.deathmatch);
        first->reliable_message.cursize = second->reliable_message.cursize = 0;
        SV_ClearUnreliable();
        pr_globals[ED_GlobalDefByName("in_s")->ofs].i = PR_SetEngineString("hi");
        // The result is dropped on purpose: the call moves the mark past what earlier cases
        // printed.
        ConsoleLog();
        for (client_t *to : {first, second}) {
            fx.SetEntity("in_e", to->edict);
            fx.Call("t_sprint");
            fx.Call("t_centerprint");
        }
        fx.Call("t_bprint");
        // In "hihi!" the first "hi" is the print to the local client and "hi!" is the broadcast.
        // In the deathmatch case the listen server prints neither.
        EXPECT_EQ(ConsoleLog(), c.console);
        EXPECT_EQ(Bytes(first->reliable_message), c.first_gets);
        EXPECT_EQ(Bytes(second->reliable_message), c.second_gets);

        fx.SetEntity("in_e", world);
        fx.SetFloat("in_f", 0);
        pr_globals[ED_GlobalDefByName("in_s")->ofs].i = PR_SetEngineString("a.wav");
        fx.Call("t_sound");
        fx.SetVector("in_v", 1, 2, 3);
        fx.SetVector("in_w", 0, 0, 1);
        fx.Call("t_particle");
        std::vector<uint8_t> d = Bytes(server.datagram);
        if (c.datagram) {
            // The sound takes 11 bytes: type, field mask, two for entity and channel, the index
            // and three 16-bit coordinates. The particle takes 12: type, three coordinates, three
            // direction bytes, count and colour.
            ASSERT_EQ(d.size(), 11u + 12u);
            EXPECT_EQ(d[0], svc_sound);
            EXPECT_EQ(d[11], svc_particle);
            EXPECT_EQ(d[22], 73);   // the colour, after the count 12
        } else {
            EXPECT_TRUE(d.empty());
        }
    }
    // Back to the dedicated state that SetUp left, so the fixture shuts down the same kind of
    // server it started.
    sys_dedicated = 1;
    second->active = 1;
}

TEST_F(Builtins, LightStylesAndStatics) {
    client_t *cl = fx.Connect(0);
    cl->reliable_message.cursize = 0;
    fx.SetFloat("in_f", 5);
    pr_globals[ED_GlobalDefByName("in_s")->ofs].i = PR_SetEngineString("az");
    fx.Call("t_lightstyle");
    EXPECT_EQ(std::string(server.light_styles[5]), "az");
    // The server is already running, so the change goes to the connected client at once as well as
    // into the table.
    EXPECT_EQ(Bytes(cl->reliable_message), (std::vector<uint8_t>{svc_lightstyle, 5, 'a', 'z', 0}));
    fx.SetFloat("in_f", 64);   // outside the 64 styles: ignored
    cl->reliable_message.cursize = 0;
    fx.Call("t_lightstyle");
    EXPECT_EQ(cl->reliable_message.cursize, 0);

    int signon = server.signon.cursize;
    fx.SetVector("in_v", 1, 2, 3);
    pr_globals[ED_GlobalDefByName("in_s")->ofs].i = PR_SetEngineString("a.wav");
    fx.Call("t_ambientsound");
    std::vector<uint8_t> tail(server.signon.data + signon, server.signon.data + server.signon.cursize);
    // The position is in eighths, so 1, 2, 3 become 8, 16, 24. Then come sound index 1, the volume
    // 0.5 * 255 cut to 127 and the attenuation 2 * 64 = 128.
    EXPECT_EQ(tail, (std::vector<uint8_t>{svc_spawnstaticsound, 8, 0, 16, 0, 24, 0, 1, 127, 128}));
    pr_globals[ED_GlobalDefByName("in_s")->ofs].i = PR_SetEngineString("nope.wav");
    // As with ordinary sounds, a missing precache is a console line and no program error.
    EXPECT_EQ(CallCapturing("t_ambientsound"), "no precache: nope.wav\n");

    fx.Call("t_spawn");
    edict_t *e = fx.Entity("out_e");
    // Just the name is set, without setmodel, so the 3 in the message must come from looking that
    // name up in the precache list.
    e->v->model = PR_SetEngineString("progs/flame.mdl");
    e->v->frame = 2;
    Vec_Set(e->v->origin, 8, 0, 0);
    fx.SetEntity("in_e", e);
    signon = server.signon.cursize;
    fx.Call("t_makestatic");
    tail.assign(server.signon.data + signon, server.signon.data + server.signon.cursize);
    // Model 3 and frame 2, then two zero bytes for colormap and skin, then a coordinate and an
    // angle for each axis in turn; x 8 is sent as 64.
    EXPECT_EQ(tail, (std::vector<uint8_t>{svc_spawnstatic, 3, 2, 0, 0, 64, 0, 0, 0, 0, 0, 0, 0, 0}));
    // Clients keep a static entity by themselves from now on, so its slot on the server is given
    // back.
    EXPECT_TRUE(e->free);
}

TEST_F(Builtins, ProgramErrors) {
    EXPECT_NE(ErrorOf("t_unimplemented").find("unimplemented builtin"), std::string::npos);
    pr_globals[ED_GlobalDefByName("in_e")->ofs].i = 7;   // not a multiple of the entity size
    EXPECT_NE(ErrorOf("t_bad_entity").find("bad entity value"), std::string::npos);
    std::string out = ErrorOf("t_error");
    // The two string arguments of the call are joined into one text, and the heading names the
    // game function that made the call.
    EXPECT_NE(out.find("======SERVER ERROR in t_error:\nbad thing\n"), std::string::npos);
    out = ErrorOf("t_objerror");
    EXPECT_NE(out.find("======OBJECT ERROR in t_objerror:\nbad object\n"), std::string::npos);
}

TEST_F(Builtins, CvarsFromGameCode) {
    pr_globals[ED_GlobalDefByName("in_s")->ofs].i = PR_SetEngineString("sv_gravity");
    fx.Call("t_cvar");
    EXPECT_EQ(fx.Float("out_f"), 800);
    // in_s still names sv_gravity; the function itself supplies the "7".
    fx.Call("t_cvar_set");
    EXPECT_EQ(sv_gravity.value, 7);
    pr_globals[ED_GlobalDefByName("in_s")->ofs].i = PR_SetEngineString("no_such_cvar");
    fx.Call("t_cvar");
    // Reading an unknown cvar gives 0 and raises no error.
    EXPECT_EQ(fx.Float("out_f"), 0);
}

// The check client: picked in turn among the living, targetable players at most every
// 0.1 s, and returned only to an entity whose eye sees the picked player's leaf.
TEST(BuiltinsCheckClient, PicksInTurnAndSeesThroughThePVS) {
    // Has a fixture of its own, because it needs another map and a progs with just this one
    // builtin.
    ServerFixture fx;
    bspw_map_t map = BspW_TwoRoomsMap();   // two rooms that cannot see each other
    map.entities = "{\n\"classname\" \"worldspawn\"\n}\n";
    fx.WriteMap("tworooms", map);
    fx.WriteProgs(R"(
builtin checkclient #17
global entity out_e
function t_checkclient()
    call checkclient -> out_e
end
)");
    fx.Start({"4"});
    fx.Spawn("tworooms");
    ASSERT_TRUE(server.active);
    // Indexed by entity number, so p[0] stays null and the players are 1 to 4.
    edict_t *p[5] = {};
    // Player 1 stands in the room on the negative x side and the other three in the opposite one.
    // The watcher at -200 or 200 therefore sees one group or the other.
    const float x[5] = {0, -320, 320, 320, 320};
    for (int n = 1; n <= 4; n++) {
        p[n] = EDICT_NUM(n);
        Vec_Set(p[n]->v->origin, x[n], 0, 24);
        Vec_Set(p[n]->v->view_offset, 0, 0, 22);
        p[n]->v->health = 100;
    }
    // Leaves player 1 as the sole candidate: 2 and 4 are dead and 3 is marked as no target.
    p[2]->v->health = 0;
    p[3]->v->flags = 128;   // not a target
    p[4]->v->health = 0;
    edict_t *watcher = ED_Alloc();
    // The builtin answers for the entity in self, whose eye does the looking, so the watcher must
    // be set there before the calls.
    pr_global->self = PR_EdictToValue(watcher);
    // Sets the server clock directly instead of running frames, so the wait between picks can be
    // tested to the hundredth of a second.
    auto check = [&](double time, float watcher_x) {
        server.time = time;
        Vec_Set(watcher->v->origin, watcher_x, 0, 64);
        fx.Call("t_checkclient");
        return fx.Entity("out_e");
    };
    edict_t *world = server.edicts;
    EXPECT_EQ(check(1.0, -200), p[1]);   // nobody else qualifies: the first is kept
    EXPECT_EQ(check(1.0, 200), world);   // not seen from the other room
    p[2]->v->health = 100;
    EXPECT_EQ(check(1.05, 200), world);  // too soon to pick again
    // 0.1 s after the first pick a new one is due, and the search goes on behind player 1 to
    // player 2, who is alive again.
    EXPECT_EQ(check(1.1, 200), p[2]);
    // The pick stays player 2 at the same time, but the two rooms cannot see each other, so the
    // answer changes with the watcher's place.
    EXPECT_EQ(check(1.1, -200), world);
    p[2]->v->health = 0;
    // The pick is tested for health at every call, so a death counts at once and does not wait for
    // the next pick.
    EXPECT_EQ(check(1.1, 200), world);   // the pick died
    EXPECT_EQ(check(1.3, -200), p[1]);   // past the untargetable and the dead, wrapping
}
