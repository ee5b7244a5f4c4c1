// Fuzz target: physics frames over entities whose fields the game could set to anything:
// movetypes, solids, flags, boxes, origins, velocities and angles (NaN and huge values
// too), aim and ground entities, magnets, thinks, touches and blocked functions, on the
// kit's door map with its two pushers and a player slot, in an in-process dedicated server.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/cmd.h"
#include "core/mathlib.h"
#include "core/host.h"
#include "core/sys.h"
#include "fuzz/fuzz_common.h"
#include "net/net.h"
#include "server/progs.h"
#include "server/server.h"
#include "server/sv_phys.h"
#include "server/world.h"
#include "tests/support/bsp_writer.h"
#include "tests/support/server_fixture.h"

namespace {

constexpr int MAX_ENTITIES = 12;
constexpr int MAX_FRAMES = 24;
ServerFixture *fixture;
func_t functions[4];   // none, a counting touch, a think that removes its entity, a rethink

// After the fixture's base (its worldspawn precaches the player model) and its pushers.
const char *const progs_source = R"(
builtin remove #15 (entity)
global float count
function counting()
    add_f count, 1, count
end
function removing()
    call remove self
end
function rethink()
    local float t
    add_f time, 0.05, t
    store t, self.next_think
end
)";

void StartServer() {
    fixture = new ServerFixture;
    std::atexit([] { delete fixture; });   // removes the tree
    fixture->WriteMap("fuzz", BspW_DoorMap());
    fixture->WriteProgs(std::string(fixture_progs_pushers) + progs_source);
    fixture->Start({"2"});
}

void Spawn() {
    fixture->Spawn("fuzz");
    if (!server.active) std::abort();
    const char *names[4] = {nullptr, "counting", "removing", "rethink"};
    for (int i = 1; i < 4; i++) functions[i] = ED_FunctionNumber(ED_FunctionByName(names[i]));
    fixture->Connect(0);
    host_frame_seconds = 0.05;
    COM_SeedRandom(1);
}

struct reader_t : fuzz_reader_t {
    // An interesting float, or raw bits.
    float Float() {
        static const float floats[] = {0, 1, -1, 0.5f, 8, -8, 16, -16, 24, -24, 32, 64, 100, -100, 128, 200,
                                       -256, 300, 1000, -5000, 1e9f, -1e30f, NAN, INFINITY, -INFINITY, -0.0f};
        int selector = Byte();
        if (selector < 224) return floats[selector % (sizeof(floats) / sizeof(floats[0]))];
        uint32_t bits = Word();
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    }
    void Vector(vec3_t v) {
        for (int i = 0; i < 3; i++) v[i] = Float();
    }
    // An entity value: one of the table's, or any word.
    entval_t Entity() {
        int selector = Byte();
        if (selector < 240) return (selector % (server.num_edicts + 1)) * pr_edict_size;
        return (entval_t)Word();
    }
};

// One entity record: which edict (a new one, the player slot or one of the map's), then
// its fields.
void ReadEntity(reader_t &r) {
    int which = r.Byte() % 4;
    edict_t *e;
    if (which == 0) {
        e = EDICT_NUM(1);   // the player slot, taking part in physics
        server_static.clients[0].active = 1;
    } else if (which == 1 && server.num_edicts > server_static.maxclients + 1) {
        e = EDICT_NUM(server_static.maxclients + 1 + r.Byte() % (server.num_edicts - server_static.maxclients - 1));
        if (e->free) return;
    } else {
        e = ED_Alloc();
    }
    entvars_t *v = e->v;
    int kinds = r.Byte();   // mostly the known values, now and then any float
    v->movetype = kinds < 240 ? (float)(kinds % 18) : r.Float();
    kinds = r.Byte();
    v->solid = kinds < 240 ? (float)(kinds % 5) : r.Float();
    v->flags = (float)(r.Word() & 0xffff);
    r.Vector(v->origin);
    r.Vector(v->velocity);
    int box = r.Byte();
    if (box & 1) {
        r.Vector(v->mins);
        r.Vector(v->maxs);
    } else {
        static const float sizes[4][6] = {{0, 0, 0, 0, 0, 0}, {-8, -8, -8, 8, 8, 8}, {-16, -16, -24, 16, 16, 32},
                                          {-32, -32, -24, 32, 32, 64}};
        const float *s = sizes[(box >> 1) & 3];
        Vec_Set(v->mins, s[0], s[1], s[2]);
        Vec_Set(v->maxs, s[3], s[4], s[5]);
    }
    if (box & 8) r.Vector(v->angles);
    if (box & 16) r.Vector(v->angular_velocity);
    if (box & 32) r.Vector(v->move_direction);
    if (box & 64) v->magnet_strength = r.Float();
    if (box & 128) r.Vector(v->view_offset);
    int refs = r.Byte();
    if (refs & 1) v->aim_entity = r.Entity();
    if (refs & 2) v->ground_entity = r.Entity();
    if (refs & 4) r.Vector(v->punch_angle);
    if (refs & 8) v->next_think = (float)server.time + r.Float();
    v->think = functions[(refs >> 4) & 3];
    v->touch = functions[(refs >> 6) & 1];
    v->blocked = functions[(refs >> 7) & 1];
    if (!v->think && v->next_think > 0) v->think = functions[3];
    SV_LinkEntity(e, false);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    Fuzz_MaybeWriteSeeds([](const std::string &dir) {
        auto put = [&](const char *name, const std::string &bytes) { Fuzz_WriteSeed(dir, name, bytes); };
        // the frame count, then entity records: which, movetype, solid, flags (4 bytes),
        // origin and velocity (a selector byte each: 16 is -256, 12 is 100, 15 is 200,
        // 22 NaN), the box byte and its extras, the references byte and its extras
        put("toss", Fuzz_Bytes({10, 2, 6, 2, 0, 0, 0, 0, 16, 0, 12, 0, 0, 0, 2, 0}));
        put("bounce_nan", Fuzz_Bytes({10, 2, 10, 2, 0, 0, 0, 0, 16, 0, 12, 22, 0, 13, 2, 0}));
        put("player_walk", Fuzz_Bytes({20, 0, 3, 3, 8, 0, 0, 0, 16, 0, 8, 15, 0, 0, 4, 0}));
        put("follow_bad", Fuzz_Bytes({5, 2, 12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 1, 250, 1, 2, 3, 4}));
        put("magnet_walk", Fuzz_Bytes({8, 0, 16, 3, 8, 0, 0, 0, 16, 0, 8, 0, 0, 0, 36, 15, 0, 0, 0}));
        put("pusher", Fuzz_Bytes({12, 1, 0, 7, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 12, 16, 0, 15, 0, 8, 17}));
    });
    std::freopen("/dev/null", "w", stdout);   // the dedicated console's prints
    StartServer();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    reader_t r{{data, size, 0}};
    try {
        Spawn();
    } catch (const fixture_fatal_t &) {
        std::abort();   // the map itself must spawn
    }
    int frames = 1 + r.Byte() % MAX_FRAMES;
    try {
        for (int i = 0; i < MAX_ENTITIES && r.pos < r.size; i++) ReadEntity(r);
        for (int i = 0; i < frames; i++) {
            // nothing left to flush: an error's shutdown does not wait on the slot
            SZ_Empty(&server.datagram);
            SZ_Empty(&server_static.clients[0].reliable_message);
            SV_Physics();
        }
    } catch (const fixture_fatal_t &) {
        // a program error or a bad movetype ends the game (fatal on a dedicated server)
    }
    SZ_Empty(&cbuf_text);
    return 0;
}
