// A dedicated server spawned in-process on a kit map with a small progs of counters,
// for the physics and pusher tests: entities are made and inspected directly, frames
// run with a fixed frame time, console prints are read back from the "-condebug" log.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/common.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/host.h"
#include "core/mathlib.h"
#include "render/model.h"
#include "server/progs.h"
#include "server/server.h"
#include "server/sv_phys.h"
#include "server/world.h"
#include "tests/support/bsp_writer.h"
#include "tests/support/inproc.h"
#include "tests/support/kit_files.h"
#include "tests/support/mdl_writer.h"
#include "tests/support/progs_builder.h"
#include "tests/support/server_fixture.h"

// The game code every physics test shares (after the fixture's base): brush entities that
// stand still until a test moves them, and counters for touches, thinks and blocks.
inline const std::string phys_base_progs = std::string(fixture_progs_pushers) + R"(
builtin setorigin #2 (entity, vector)
builtin setsize #4 (entity, vector, vector)
builtin spawn #14
builtin remove #15 (entity)
builtin precache_sound #19 (string)
builtin precache_model #20 (string)

global float touches
global entity touch_self
global entity touch_other
global float thinks
global float think_time
global float blocks
global entity blocker
global entity blocked_self

function worldspawn()
    call precache_model "progs/player.mdl"
    call precache_sound "demon/dland2.wav"
    call precache_sound "misc/h2ohit1.wav"
end

function info_player_start()
end

function count_touch()
    add_f touches, 1, touches
    store self, touch_self
    store other, touch_other
end

function count_think()
    add_f thinks, 1, thinks
    store time, think_time
end

function count_blocked()
    add_f blocks, 1, blocks
    store other, blocker
    store self, blocked_self
end

function remove_self()
    call remove self
end
)";

class PhysTest : public ::testing::Test {
protected:
    ServerFixture sv;
    static constexpr float kFrame = 0.05f;

    // Writes the map as maps/test.bsp and the progs (the base code plus `extra`), starts
    // a dedicated host and spawns the map; frames then run 0.05 s each.
    void Boot(const bspw_map_t &map, const std::string &extra = "", std::vector<std::string> args = {}) {
        sv.WriteMap("test", map);
        sv.WriteProgs(phys_base_progs + extra);
        args.insert(args.begin(), "-condebug");
        sv.Start(args);
        SpawnServer("test");
        ASSERT_TRUE(server.active);
        host_frame_seconds = kFrame;
        COM_SeedRandom(1);
        Output();
    }

    // The sample's start map on a copy of the sample, with a player put in slot 0 by the
    // game's own connect and place functions; its edict in *player.
    void BootSampleWithPlayer(const std::vector<std::string> &args, client_t **client, edict_t **player) {
        ASSERT_TRUE(std::filesystem::exists(Kit_SampleDir() + "/kv1/maps/start.bsp"));
        Kit_CopySample(sv.tree);
        sv.Start(args);
        SpawnServer("start");
        ASSERT_TRUE(server.active);
        host_frame_seconds = kFrame;
        COM_SeedRandom(1);
        *client = sv.Connect(0);
        *player = (*client)->edict;
        pr_global->self = PR_EdictToValue(*player);
        PR_ExecuteProgram(pr_global->client_connect_func);
        pr_global->self = PR_EdictToValue(*player);
        PR_ExecuteProgram(pr_global->put_client_in_server_func);
        (*client)->spawned = 1;
        Output();
    }

    void Frames(int count) {
        for (int i = 0; i < count; i++) {
            SV_ClearUnreliable();
            SV_Physics();
        }
    }

    // The fatal text one frame ends with, or "(no fatal error)".
    std::string FrameFatal() {
        return ServerFixture::FatalOf([&] { Frames(1); });
    }

    // A new entity with a box, linked at its origin.
    edict_t *Spawn(int movetype, int solid, const vec3_t origin, const vec3_t mins, const vec3_t maxs,
                   const char *classname = "thing") {
        return sv.SpawnBox(movetype, solid, origin, mins, maxs, classname);
    }

    edict_t *Cube(int movetype, int solid, float x, float y, float z, float half = 8, const char *classname = "thing") {
        vec3_t origin = {x, y, z}, mins = {-half, -half, -half}, maxs = {half, half, half};
        return Spawn(movetype, solid, origin, mins, maxs, classname);
    }

    edict_t *FindByClass(const char *classname) {
        for (int i = 1; i < server.num_edicts; i++) {
            edict_t *e = EDICT_NUM(i);
            if (!e->free && !std::strcmp(PR_GetStringOrEmpty(e->v->classname), classname)) return e;
        }
        return nullptr;
    }

    // The player slot's edict, made a standing player box; the slot takes part in physics
    // only when `active`.
    edict_t *Player(float x, float y, float z, bool active = true) {
        edict_t *e = EDICT_NUM(1);
        ED_ResetFields(e);
        server_static.clients[0].active = active;
        e->v->movetype = MOVETYPE_WALK;
        e->v->solid = SOLID_SLIDEBOX;
        e->v->flags = FL_CLIENT;
        e->v->classname = PR_SetEngineString("player");
        Vec_Set(e->v->origin, x, y, z);
        Vec_Copy(e->v->origin, e->v->old_origin);
        Vec_Set(e->v->mins, -16, -16, -24);
        Vec_Set(e->v->maxs, 16, 16, 32);
        Vec_Set(e->v->size, 32, 32, 56);
        Vec_Set(e->v->view_offset, 0, 0, 22);
        SV_LinkEntity(e, false);
        return e;
    }

    func_t Function(const char *name) {
        dfunction_t *f = ED_FunctionByName(name);
        EXPECT_TRUE(f) << name;
        return f ? ED_FunctionNumber(f) : 0;
    }

    float GlobalFloat(const char *name) { return pr_globals[ED_GlobalOffset(name) / 4].f; }
    edict_t *GlobalEdict(const char *name) { return PR_EdictFromValue(pr_globals[ED_GlobalOffset(name) / 4].i); }
    bool OnGround(const edict_t *e) { return PR_FloatToInt(e->v->flags) & FL_ONGROUND; }

    // Everything printed since the last call.
    std::string Output() { return Test_ConsoleOutput(); }

    // Sound indices of the svc_sound messages in this frame's datagram.
    std::vector<int> DatagramSounds() {
        std::vector<int> found;
        const byte *d = server.datagram.data;
        int n = server.datagram.cursize;
        for (int i = 0; i + 5 < n;) {
            if (d[i] != 6) break;   // the frame's datagram holds only sounds in these tests
            int mask = d[i + 1];
            int at = i + 2 + ((mask & 1) ? 1 : 0) + ((mask & 2) ? 1 : 0) + 2;
            found.push_back(d[at]);
            i = at + 1 + 6;
        }
        return found;
    }

    int SoundIndex(const char *name) {
        for (int i = 1; i < MAX_SOUNDS && server.sound_names[i]; i++)
            if (!std::strcmp(server.sound_names[i], name)) return i;
        return -1;
    }
};

// A room with a floor at z 0 and a solid wedge whose top face has the given normal
// (x and z components; the wedge rises toward +x from x 0).
inline bspw_map_t Phys_RampMap(float normal_x, float normal_z) {
    bspw_map_t map;
    BspW_AddBox(&map, {-512, -256, 0}, {512, 256, 512}, BSPW_EMPTY);
    BspW_AddWedge(&map, {0, -256, 0}, {512, 256, 512}, {normal_x, 0, normal_z}, 0, BSPW_SOLID);
    map.entities = "{\n\"classname\" \"worldspawn\"\n}\n";
    return map;
}
