// The end-of-frame send in-process on real maps and progs: which entities each of two
// client slots gets (the merged PVS of two rooms, the draw-to rules, pictures), the bits of
// the fast updates against the baselines, the datagram budget, the single-player shortcut,
// the player data block and the per-frame entity effects.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "client/client.h"
#include "core/cmd.h"
#include "core/cvar.h"
#include "core/host.h"
#include "core/mathlib.h"
#include "core/sys.h"
#include "net/net.h"
#include "net/net_loop.h"
#include "server/progs.h"
#include "server/protocol.h"
#include "server/server.h"
#include "server/sv_send.h"
#include "server/world.h"
#include "tests/support/server_fixture.h"
#include "tests/support/wad_writer.h"

namespace {

using Bytes = std::vector<uint8_t>;

const char *const send_progs = R"(
builtin setmodel #3 (entity, string)
builtin precache_model #20 (string)
field float alpha
field float renderamt
field float scale
field float glow_size
field float glow_red
field float glow_green
field float glow_blue
field entity nodrawtoclient
field entity drawonlytoclient
field float autoanimagic
field float autoanimagic_lowframe
field string targetname
function worldspawn()
    call precache_model "progs/player.mdl"
    call precache_model "pics/sign.lmp"
end
function thing()
    call setmodel self, "progs/player.mdl"
end
function sign()
    call setmodel self, "pics/sign.lmp"
end
)";

// Room A is x -512..-128, room B x 128..512; they cannot see each other.
std::string Thing(const char *classname, const char *origin, const char *target = "") {
    return std::string("{\n\"classname\" \"") + classname + "\"\n\"origin\" \"" + origin + "\"\n\"targetname\" \"" +
           target + "\"\n}\n";
}

Bytes BufferBytes(const sizebuf_t &b) { return Bytes(b.data, b.data + b.cursize); }

// One fast update as a client reads it.
struct update_t {
    uint32_t bits = 0;
    int entity = 0;
    int model = -1, frame = -1, colormap = -1, skin = -1, effects = -1, frame_high = -1;
    float origin[3] = {0, 0, 0};
    float alpha = 1, scale = 1, glow[4] = {0, 0, 0, 0};
};

// Reads a run of fast updates (the whole message must be updates); false when one is cut.
bool ReadUpdates(const Bytes &msg, std::map<int, update_t> *out) {
    size_t p = 0;
    auto get = [&](int bytes) -> int32_t {
        if (p + (size_t)bytes > msg.size()) throw 0;
        int32_t v = 0;
        for (int i = 0; i < bytes; i++) v |= (int32_t)msg[p + i] << (8 * i);
        p += (size_t)bytes;
        if (bytes == 2) v = (int16_t)v;
        return v;
    };
    auto get_float = [&] {
        int32_t bits = get(4);
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    };
    try {
        while (p < msg.size()) {
            update_t u;
            u.bits = (uint32_t)get(1);
            if (!(u.bits & UPD_SIGNAL)) return false;
            if (u.bits & UPD_MOREBITS) u.bits |= (uint32_t)get(1) << 8;
            if (u.bits & UPD_EXTEND1) u.bits |= (uint32_t)get(1) << 16;
            if (u.bits & UPD_EXTEND2) u.bits |= (uint32_t)get(1) << 24;
            u.entity = (u.bits & UPD_LONGENTITY) ? get(2) : get(1);
            if (u.bits & UPD_MODEL) u.model = get(1);
            if (u.bits & UPD_FRAME) u.frame = get(1);
            if (u.bits & UPD_COLORMAP) u.colormap = get(1);
            if (u.bits & UPD_SKIN) u.skin = get(1);
            if (u.bits & UPD_EFFECTS) u.effects = get(1);
            if (u.bits & UPD_ORIGIN_X) u.origin[0] = get(2) / 8.0f;
            if (u.bits & UPD_ANGLE_PITCH) get(1);
            if (u.bits & UPD_ORIGIN_Y) u.origin[1] = get(2) / 8.0f;
            if (u.bits & UPD_ANGLE_YAW) get(1);
            if (u.bits & UPD_ORIGIN_Z) u.origin[2] = get(2) / 8.0f;
            if (u.bits & UPD_ANGLE_ROLL) get(1);
            if (u.bits & UPD_ALPHA) u.alpha = get_float();
            if (u.bits & UPD_SCALE) u.scale = get_float();
            for (int i = 0; i < 4; i++)
                if (u.bits & (UPD_GLOW_SIZE << i)) u.glow[i] = get_float();
            if (u.bits & UPD_EFFECTS2) get(1);
            if (u.bits & UPD_EFFECT_NUMBER) get(1);
            if (u.bits & UPD_FRAME_HIGH) u.frame_high = get(1);
            (*out)[u.entity] = u;
        }
    } catch (int) {
        return false;
    }
    return true;
}

struct Send : ::testing::Test {
    ServerFixture fx;
    byte buf[MAX_DATAGRAM];
    sizebuf_t msg{};

    void SetUp() override {
        fx.tree.Write("kv1/pics/sign.lmp", Kit_PicLump(4, 4));
        msg.data = buf;
        msg.maxsize = (int32_t)sizeof(buf);
    }

    void StartTwoRooms(const std::string &things, const std::vector<std::string> &args = {"2"},
                       const std::string &progs = send_progs) {
        bspw_map_t map = BspW_TwoRoomsMap();
        map.entities = "{\n\"classname\" \"worldspawn\"\n}\n" + things;
        fx.WriteMap("tworooms", map);
        fx.WriteProgs(progs);
        fx.Start(args);
        fx.Spawn("tworooms");
        ASSERT_TRUE(server.active);
    }

    // The slot's player stands at the point, linked as its physics would leave it.
    edict_t *Place(int slot, float x, float y, float z) {
        client_t *c = fx.Connect(slot);
        edict_t *p = c->edict;
        Vec_Set(p->v->origin, x, y, z);
        Vec_Set(p->v->view_offset, 0, 0, 22);
        Vec_Set(p->v->mins, -16, -16, -24);
        Vec_Set(p->v->maxs, 16, 16, 32);
        SV_LinkEntity(p, false);
        return p;
    }

    edict_t *Find(const char *targetname) {
        for (int i = 1; i < server.num_edicts; i++) {
            edict_t *e = EDICT_NUM(i);
            if (!e->free && pr_optfields.targetname &&
                !std::strcmp(PR_GetStringOrEmpty(ED_OptField(e, pr_optfields.targetname)->i), targetname))
                return e;
        }
        return nullptr;
    }

    // A slot whose connection is a loopback pair made by hand: what the server sends lands
    // in the peer, where Loop_ReadMessage takes it as the client would.
    zsocket_t *ConnectLoop(int slot) {
        zsocket_t *sock = NET_AllocZSocket();
        zsocket_t *peer = NET_AllocZSocket();
        EXPECT_TRUE(sock && peer);
        sock->driver = peer->driver = 0;
        sock->driver_data = peer;
        peer->driver_data = sock;
        Str_CopyBounded(sock->address, "LOCAL", sizeof(sock->address));
        server_static.clients[slot].socket = sock;
        SV_InitNewClient(slot);
        net_activeconnections++;
        return peer;
    }

    // The next message the peer holds: 1 reliable, 2 unreliable, 0 none; bytes in *out.
    static int Receive(zsocket_t *peer, Bytes *out) {
        int kind = Loop_ReadMessage(peer);
        if (kind) out->assign(net_msgbuf.data, net_msgbuf.data + net_msgbuf.cursize);
        return kind;
    }

    static float &Opt(edict_t *e, int32_t offset) { return ED_OptField(e, offset)->f; }

    std::map<int, update_t> UpdatesFor(edict_t *player) {
        SZ_Empty(&msg);
        SV_WriteEntityUpdates(player, &msg);
        std::map<int, update_t> got;
        EXPECT_TRUE(ReadUpdates(Bytes(msg.data, msg.data + msg.cursize), &got));
        return got;
    }
};

}  // namespace

// Two slots in two rooms that cannot see each other: each gets what its merged PVS holds,
// pictures wherever they are, and the draw-to rules choose between the two.
TEST_F(Send, PvsOfTwoRoomsPicturesAndDrawRules) {
    StartTwoRooms(Thing("thing", "-300 0 32", "a") + Thing("sign", "300 0 32", "sign") +
                  Thing("thing", "300 50 32", "b") + Thing("thing", "-300 60 32", "only2") +
                  Thing("thing", "-300 -60 32", "not1"));
    edict_t *p1 = Place(0, -400, 0, 24);
    edict_t *p2 = Place(1, -200, 0, 24);
    edict_t *a = Find("a"), *sign = Find("sign"), *b = Find("b"), *only2 = Find("only2"), *not1 = Find("not1");
    ASSERT_TRUE(a && sign && b && only2 && not1);
    ASSERT_LT(NUM_FOR_EDICT(sign), NUM_FOR_EDICT(b));   // the picture comes first in number order
    ED_OptField(only2, pr_optfields.drawonlytoclient)->i = PR_EdictToValue(p2);
    ED_OptField(not1, pr_optfields.nodrawtoclient)->i = PR_EdictToValue(p1);

    auto seen = [&](edict_t *player) {
        std::vector<int> numbers;
        for (const auto &[n, u] : UpdatesFor(player)) numbers.push_back(n);
        return numbers;
    };
    auto n = [](edict_t *e) { return NUM_FOR_EDICT(e); };

    // The player is always sent to itself, model or not.
    EXPECT_EQ(seen(p1), (std::vector<int>{1, n(a), n(sign)}));
    EXPECT_EQ(seen(p2), (std::vector<int>{2, n(a), n(sign), n(only2), n(not1)}));

    Vec_Set(p2->v->origin, 400, 0, 24);
    SV_LinkEntity(p2, false);
    EXPECT_EQ(seen(p2), (std::vector<int>{2, n(sign), n(b)}));

    // Never sent, wherever it is.
    a->v->effect_number = EFFECT_NUMBER_HIDDEN;
    EXPECT_EQ(seen(p1), (std::vector<int>{1, n(sign)}));
}

// The bits of one entity's update against its baseline, case by case.
TEST_F(Send, UpdateBitsFollowTheBaseline) {
    StartTwoRooms(Thing("thing", "-300 0 32", "t"));
    edict_t *p = Place(0, -400, 0, 24);
    edict_t *t = Find("t");
    ASSERT_TRUE(t);
    const int n = NUM_FOR_EDICT(t);
    const pr_optfields_t &o = pr_optfields;
    const size_t field_bytes = (size_t)progs.field_block_words * 4;
    Opt(t, o.alpha) = 1;
    Opt(t, o.scale) = 1;
    std::vector<byte> saved((byte *)t->v, (byte *)t->v + field_bytes);

    struct case_t {
        const char *name;
        std::function<void(entvars_t *)> change;
        uint32_t present, absent;
        std::function<void(const update_t &)> check;
    };
    const uint32_t origin = UPD_ORIGIN_X | UPD_ORIGIN_Y | UPD_ORIGIN_Z;
    const case_t cases[] = {
        {"unchanged: scale and glow always, alpha 1 never", [](entvars_t *) {}, UPD_SCALE | UPD_GLOW_ALL,
         origin | UPD_ALPHA | UPD_FRAME | UPD_MODEL | UPD_NOLERP,
         [](const update_t &u) {
             EXPECT_EQ(u.scale, 1.0f);
             EXPECT_EQ(u.glow[0], 0.0f);
         }},
        {"fields the game left at 0: alpha 0 goes, scale 0 does not",
         [&](entvars_t *) { Opt(t, o.alpha) = 0; Opt(t, o.scale) = 0; }, UPD_ALPHA | UPD_GLOW_ALL, UPD_SCALE,
         [](const update_t &u) { EXPECT_EQ(u.alpha, 0.0f); }},
        {"a move inside sv_dismin", [](entvars_t *v) { v->origin[0] += 0.05f; }, 0, origin, nullptr},
        {"moves past sv_dismin either way", [](entvars_t *v) { v->origin[0] += 0.2f; v->origin[2] -= 0.2f; },
         UPD_ORIGIN_X | UPD_ORIGIN_Z, UPD_ORIGIN_Y, nullptr},
        {"angles", [](entvars_t *v) { v->angles[0] = 10; v->angles[2] = 5; }, UPD_ANGLE_PITCH | UPD_ANGLE_ROLL,
         UPD_ANGLE_YAW, nullptr},
        {"frame 300: low byte and high byte", [](entvars_t *v) { v->frame = 300; }, UPD_FRAME | UPD_FRAME_HIGH, 0,
         [](const update_t &u) {
             EXPECT_EQ(u.frame, 44);
             EXPECT_EQ(u.frame_high, 1);
         }},
        {"skin, effects, colormap, model", [](entvars_t *v) { v->skin = 3; v->effects = 8; v->colormap = 2; v->model_index = 1; },
         UPD_SKIN | UPD_EFFECTS | UPD_COLORMAP | UPD_MODEL, 0,
         [](const update_t &u) {
             EXPECT_EQ(u.skin, 3);
             EXPECT_EQ(u.effects, 8);
             EXPECT_EQ(u.colormap, 2);
             EXPECT_EQ(u.model, 1);
         }},
        {"step movetype is not interpolated", [](entvars_t *v) { v->movetype = 4; }, UPD_NOLERP, 0, nullptr},
        {"effect number 31 is not interpolated", [](entvars_t *v) { v->effect_number = 31; },
         UPD_NOLERP | UPD_EFFECT_NUMBER, 0, nullptr},
        {"second effects", [](entvars_t *v) { v->effects2 = 4; }, UPD_EFFECTS2, 0, nullptr},
        {"alpha below 1", [&](entvars_t *) { Opt(t, o.alpha) = 0.5f; }, UPD_ALPHA, 0,
         [](const update_t &u) { EXPECT_EQ(u.alpha, 0.5f); }},
        {"renderamt replaces alpha", [&](entvars_t *) { Opt(t, o.alpha) = 1; Opt(t, o.renderamt) = 51; }, UPD_ALPHA, 0,
         [](const update_t &u) { EXPECT_FLOAT_EQ(u.alpha, 0.2f); }},
        {"scale and glow capped", [&](entvars_t *) { Opt(t, o.scale) = 10; Opt(t, o.glow_size) = 5000; Opt(t, o.glow_blue) = 0.5f; },
         UPD_SCALE | UPD_GLOW_ALL, 0,
         [](const update_t &u) {
             EXPECT_EQ(u.scale, 4.0f);
             EXPECT_EQ(u.glow[0], 1024.0f);
             EXPECT_EQ(u.glow[3], 0.5f);
         }},
        {"no scale and no glow when out of range", [&](entvars_t *) { Opt(t, o.scale) = -1; Opt(t, o.glow_size) = -1; },
         0, UPD_SCALE | UPD_GLOW_ALL, nullptr},
    };
    for (const case_t &c : cases) {
        SCOPED_TRACE(c.name);
        std::memcpy(t->v, saved.data(), field_bytes);
        c.change(t->v);
        std::map<int, update_t> got = UpdatesFor(p);
        ASSERT_TRUE(got.count(n));
        const update_t &u = got[n];
        EXPECT_EQ(u.bits & c.present, c.present);
        EXPECT_EQ(u.bits & c.absent, 0u);
        if (c.check) c.check(u);
    }
}

// More visible entities than a datagram holds: the loop stops with "packet overflow" before
// an update would pass the end, whatever room the buffer has left, and every update that
// went in is whole.
TEST_F(Send, FullDatagramStopsWithPacketOverflow) {
    std::string things;
    for (int i = 0; i < 120; i++) {
        char origin[64];
        snprintf(origin, sizeof(origin), "%d %d 32", -500 + (i % 12) * 30, -100 + (i / 12) * 20);
        things += Thing("thing", origin);
    }
    StartTwoRooms(things);
    edict_t *p = Place(0, -300, 0, 24);

    for (int size = 990; size <= MAX_DATAGRAM; size++) {
        SCOPED_TRACE(size);
        msg.maxsize = size;
        SZ_Empty(&msg);
        std::string out = fx.Capture([&] { SV_WriteEntityUpdates(p, &msg); });
        EXPECT_EQ(out, "packet overflow\n");
        EXPECT_LE(msg.cursize, size);
        std::map<int, update_t> got;
        EXPECT_TRUE(ReadUpdates(Bytes(msg.data, msg.data + msg.cursize), &got));
        EXPECT_GT(got.size(), 30u);
        // the updates stop only where the next one does not fit
        EXPECT_LT(size - msg.cursize, 24);
    }
}

// Deathmatch and coop 0: only the client of this program gets the exact values written
// into its own entity records in place of origin, angle and frame bits.
TEST_F(Send, SinglePlayerShortcutOnlyForTheLocalClient) {
    StartTwoRooms(Thing("thing", "-300 0 32", "t"), {"1"});
    ASSERT_EQ(deathmatch.value, 0);
    ASSERT_EQ(coop.value, 0);
    zsocket_t *peer = ConnectLoop(0);
    ASSERT_TRUE(peer);
    edict_t *p = server_static.clients[0].edict;
    Vec_Set(p->v->origin, -400, 0, 24);
    Vec_Set(p->v->view_offset, 0, 0, 22);
    SV_LinkEntity(p, false);
    edict_t *t = Find("t");
    const int n = NUM_FOR_EDICT(t);
    t->v->origin[0] += 10;
    t->v->angles[1] = 45;
    t->v->frame = 5;

    struct {
        int dedicated, driver, deathmatch;
        bool shortcut;
    } cases[] = {
        {1, 0, 0, false},   // no client of this program on a dedicated server
        {0, 1, 0, false},   // a remote client of a listen server
        {0, 0, 1, false},   // the local client in deathmatch
        {0, 0, 0, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.driver + 2 * c.dedicated + 4 * c.deathmatch);
        sys_dedicated = c.dedicated;
        server_static.clients[0].socket->driver = c.driver;
        deathmatch.value = (float)c.deathmatch;
        std::memset(&cl_entities[n], 0, sizeof(cl_entities[n]));
        std::map<int, update_t> got = UpdatesFor(p);
        ASSERT_TRUE(got.count(n));
        const uint32_t exact = UPD_ORIGIN_X | UPD_ANGLE_YAW | UPD_FRAME;
        if (c.shortcut) {
            EXPECT_EQ(got[n].bits & exact, 0u);
            EXPECT_EQ(cl_entities[n].origin[0], t->v->origin[0]);
            EXPECT_EQ(cl_entities[n].baseline.origin[0], t->v->origin[0]);
            EXPECT_EQ(cl_entities[n].baseline.angles[1], 45.0f);
            EXPECT_EQ(cl_entities[n].baseline.frame, 5);
            EXPECT_TRUE(got[n].bits & UPD_GLOW_SIZE);   // the other fields still travel
        } else {
            EXPECT_EQ(got[n].bits & exact, exact);
            EXPECT_EQ(cl_entities[n].origin[0], 0.0f);
        }
    }
    sys_dedicated = 1;
    server_static.clients[0].socket->driver = 0;
}

// The per-frame clean-up: the muzzle flash lasts one frame, effect 23 fades and frees,
// "autoanimagic" runs the frame down and wraps it.
TEST_F(Send, FrameEffectsFadeFlashAndAnimate) {
    StartTwoRooms(Thing("thing", "-300 0 32", "fade") + Thing("thing", "-300 40 32", "opaque") +
                  Thing("thing", "-300 80 32", "anim"));
    edict_t *fade = Find("fade"), *opaque = Find("opaque"), *anim = Find("anim");
    const pr_optfields_t &o = pr_optfields;
    fade->v->effect_number = EFFECT_NUMBER_FADE;
    Opt(fade, o.alpha) = 0.5f;
    fade->v->effects = 3;
    opaque->v->effect_number = EFFECT_NUMBER_FADE;   // alpha 0: first fully opaque
    anim->v->frame = 5;
    Opt(anim, o.autoanimagic) = 8;
    Opt(anim, o.autoanimagic_lowframe) = 3;

    SV_ResetEntityFrameEffects();
    EXPECT_EQ(fade->v->effects, 1.0f);
    EXPECT_FLOAT_EQ(Opt(fade, o.alpha), 0.49f);
    EXPECT_EQ(Opt(opaque, o.alpha), 1.0f);
    EXPECT_EQ(anim->v->frame, 4.0f);
    SV_ResetEntityFrameEffects();
    EXPECT_EQ(anim->v->frame, 3.0f);
    SV_ResetEntityFrameEffects();
    EXPECT_EQ(anim->v->frame, 8.0f);

    int frames = 3;
    while (!fade->free && frames < 100) {
        SV_ResetEntityFrameEffects();
        frames++;
    }
    EXPECT_TRUE(fade->free);
    EXPECT_GE(frames, 48);
    EXPECT_LE(frames, 50);
    EXPECT_FALSE(opaque->free);

    edict_t *p = Place(0, -400, 0, 24);
    EXPECT_EQ(UpdatesFor(p).count(NUM_FOR_EDICT(fade)), 0u);
}

// The player data block: damage from the middle of the inflictor's box, the one-time
// angle fix, the bits chosen from the fields and the items word with the server flags.
TEST_F(Send, PlayerDataBlock) {
    StartTwoRooms(Thing("thing", "-300 0 32", "t"));
    edict_t *p = Place(0, -400, 0, 24);
    edict_t *t = Find("t");
    Vec_Set(t->v->mins, -8, -8, 0);
    Vec_Set(t->v->maxs, 8, 8, 16);
    entvars_t *v = p->v;
    v->damage_taken = 10;
    v->damage_saved = 5;
    v->damage_inflictor = PR_EdictToValue(t);
    v->fix_angle = 1;
    Vec_Set(v->angles, 0, 90, 0);
    v->items = 1;
    pr_global->server_flags = 3;
    v->flags = FL_ONGROUND;
    Vec_Set(v->velocity, 100, 0, 0);
    v->health = 75;
    v->ammo_shells = 20;
    v->weapon = 1;

    SV_WritePlayerData(p, &msg);
    Bytes b(msg.data, msg.data + msg.cursize);
    const Bytes damage = {svc_damage, 5, 10, 0xa0, 0xf6, 0x00, 0x00, 0x40, 0x01};   // (-300, 0, 40)
    ASSERT_GE(b.size(), damage.size() + 4);
    EXPECT_EQ(Bytes(b.begin(), b.begin() + 9), damage);
    EXPECT_EQ(Bytes(b.begin() + 9, b.begin() + 13), (Bytes{svc_setangle, 0, 64, 0}));
    EXPECT_EQ(v->damage_taken, 0.0f);
    EXPECT_EQ(v->damage_saved, 0.0f);
    EXPECT_EQ(v->fix_angle, 0.0f);

    ASSERT_EQ(b[13], svc_clientdata);
    int bits = b[14] | (b[15] << 8);
    EXPECT_EQ(bits, PD_ITEMS | PD_WEAPON | PD_ONGROUND | PD_VELOCITY_X);
    const Bytes block = {6,                  // velocity x / 16
                         1, 0, 0, 0x30,      // items | server flags << 28
                         0,                  // weapon model
                         75, 0,              // health
                         0, 20, 0, 0, 0,     // current ammo, shells, nails, rockets, cells
                         1};                 // weapon
    EXPECT_EQ(Bytes(b.begin() + 16, b.end()), block);

    // Once written, the damage and the angle fix are not sent again.
    SZ_Empty(&msg);
    SV_WritePlayerData(p, &msg);
    EXPECT_EQ(msg.data[0], svc_clientdata);

    // damage from an entity value that names no entity is the game's error (the slot let
    // go first, so that ending the game does not wait on its goodbye)
    server_static.clients[0].active = 0;
    v->damage_taken = 1;
    v->damage_inflictor = 7;
    SZ_Empty(&msg);
    try {
        fx.Capture([&] { SV_WritePlayerData(p, &msg); });
        FAIL() << "no error";
    } catch (const fixture_fatal_t &f) {
        EXPECT_EQ(f.message, "Host_Error: Program error\n");
    }
}

// One end-of-frame send over loopback pairs: the reliable message goes when the socket can
// take it, a spawned client gets its datagram, one still signing on a keepalive every 5 s,
// frag changes and the reliable datagram reach every active client, and an overflowed
// message or a failed send removes the client without the goodbye.
TEST_F(Send, EndOfFrameSends) {
    StartTwoRooms("", {"4"});
    zsocket_t *peer[4];
    for (int i = 0; i < 4; i++) peer[i] = ConnectLoop(i);
    client_t *c = server_static.clients;
    for (int i : {0, 3}) {
        c[i].spawned = 1;
        Vec_Set(c[i].edict->v->origin, -300, 0, 24);
    }
    host_wallclock = 100;
    Bytes m;

    // A spawned client's datagram, then the server info of every slot, reliably.
    SV_SendAllClientMessages();
    for (int i = 0; i < 4; i++) {
        if (i == 0 || i == 3) {
            ASSERT_EQ(Receive(peer[i], &m), 2);
            EXPECT_EQ(m[0], svc_time);
            EXPECT_EQ(m[5], svc_clientdata);
        }
        ASSERT_EQ(Receive(peer[i], &m), 1) << i;
        EXPECT_EQ(m[0], svc_print);
        EXPECT_EQ(m.back(), SIGNON_SERVERINFO);
        EXPECT_EQ(c[i].send_signon, 0);
        EXPECT_EQ(Receive(peer[i], &m), 0);
    }

    // Slot 1 signs on quietly: nothing for 5 s, then a one-byte nop.
    host_wallclock = 104;
    SV_SendAllClientMessages();
    EXPECT_EQ(Receive(peer[1], &m), 0);
    host_wallclock = 105.5;
    SV_SendAllClientMessages();
    ASSERT_EQ(Receive(peer[1], &m), 2);
    EXPECT_EQ(m, Bytes{svc_nop});
    EXPECT_EQ(c[1].last_message, 105.5);
    while (Receive(peer[0], &m)) {}
    while (Receive(peer[3], &m)) {}

    // Frags and the reliable datagram to every active client.
    c[0].edict->v->frags = 3;
    Proto_WriteString(&server.reliable_datagram, svc_print, "all\n");
    c[2].reliable_message.overflowed = 1;
    c[2].send_signon = 1;
    c[3].socket->driver_data = nullptr;   // its peer is gone: the send fails
    std::string out = fx.Capture([] { SV_SendAllClientMessages(); });
    EXPECT_EQ(out, "");   // removed without "Client ... removed"
    EXPECT_EQ(server.reliable_datagram.cursize, 0);
    EXPECT_TRUE(c[0].active && c[1].active);
    EXPECT_FALSE(c[2].active);
    EXPECT_FALSE(c[3].active);
    EXPECT_EQ(c[2].reliable_message.overflowed, 0);
    // The spawned client gets them now; the one signing on keeps them until its next step.
    const Bytes expect = {svc_updatefrags, 0, 3, 0, svc_print, 'a', 'l', 'l', '\n', 0};
    int kind;
    while ((kind = Receive(peer[0], &m)) == 2) {}
    ASSERT_EQ(kind, 1);
    EXPECT_EQ(m, expect);
    Bytes held = BufferBytes(c[1].reliable_message);   // then the notices of the two removals
    ASSERT_GE(held.size(), expect.size());
    EXPECT_EQ(Bytes(held.begin(), held.begin() + (long)expect.size()), expect);
    EXPECT_EQ(Receive(peer[1], &m), 0);
}

// A signon buffer larger than a reliable message: the server's records carrying it, one
// per frame, until svc_signonnum 2 arrives or the client is dropped.
struct SignonRun {
    std::vector<Bytes> pieces;
    bool dropped = false;
};

void StartLargeSignon(Send &t, const char *worldspawn_extra, int statics = 700) {
    std::string progs = std::string(send_progs) + R"(
builtin makestatic #69 (entity)
builtin writebyte #52 (float, float)
function decor()
    call setmodel self, "progs/player.mdl"
    call makestatic self
end
function info_notnull()
)" + worldspawn_extra + "\nend\n";
    std::string things = "{\n\"classname\" \"info_notnull\"\n}\n";
    for (int i = 0; i < statics; i++) {
        char origin[64];
        snprintf(origin, sizeof(origin), "%d %d 32", -500 + (i % 35) * 10, -100 + (i / 35) * 10);
        things += Thing("decor", origin);
    }
    t.StartTwoRooms(things, {"2"}, progs);
    EXPECT_GT(server.signon.cursize, CLIENT_RELIABLE_SIZE);
}

SignonRun RunLargeSignon(Send &t, const char *worldspawn_extra) {
    StartLargeSignon(t, worldspawn_extra);
    zsocket_t *peer = t.ConnectLoop(0);
    client_t *c = &server_static.clients[0];
    Bytes m;
    SV_SendAllClientMessages();
    EXPECT_EQ(Send::Receive(peer, &m), 1);   // the server info

    SignonRun run;
    host_client = c;
    Cmd_ExecuteLine("prespawn", CMD_FROM_CLIENT);
    for (int frame = 0; frame < 20; frame++) {
        SV_SendAllClientMessages();
        if (!c->active) {
            run.dropped = true;
            break;
        }
        if (Send::Receive(peer, &m) != 1) continue;
        run.pieces.push_back(m);
        if (m.size() >= 2 && m[m.size() - 2] == svc_signonnum) break;
    }
    return run;
}

// The pieces are cut between commands and together are the buffer, then svc_signonnum 2.
TEST_F(Send, LargeSignonGoesInPieces) {
    SignonRun run = RunLargeSignon(*this, "");
    ASSERT_FALSE(run.dropped);
    EXPECT_GE(run.pieces.size(), 2u);
    Bytes all;
    for (const Bytes &m : run.pieces) {
        EXPECT_LE((int)m.size(), CLIENT_RELIABLE_SIZE);
        size_t p = 0;
        while (p < m.size()) {
            int size = 0;
            switch (m[p]) {
            case svc_spawnstatic: size = 14; break;
            case svc_spawnbaseline: size = 16; break;
            case svc_signonnum: size = 2; break;
            default: FAIL() << "command " << (int)m[p] << " at " << p;
            }
            p += (size_t)size;
        }
        EXPECT_EQ(p, m.size());
        all.insert(all.end(), m.begin(), m.end());
    }
    Bytes expect = BufferBytes(server.signon);
    expect.push_back(svc_signonnum);
    expect.push_back(SIGNON_PRESPAWN);
    EXPECT_EQ(all, expect);
    EXPECT_EQ(server_static.clients[0].signon_pending, 0);
}

// A level change while the pieces are on their way: the old level's queued piece goes (it
// would leave the new server info no room), and the new level's signon waits for the
// client's own "prespawn" and starts at its beginning.
TEST_F(Send, LevelChangeRestartsASignonInPieces) {
    StartLargeSignon(*this, "", 1400);   // three pieces
    ASSERT_GT(server.signon.cursize, 2 * CLIENT_RELIABLE_SIZE);
    zsocket_t *peer = ConnectLoop(0);
    client_t *c = &server_static.clients[0];
    Bytes m;
    SV_SendAllClientMessages();
    ASSERT_EQ(Receive(peer, &m), 1);   // the server info
    host_client = c;
    Cmd_ExecuteLine("prespawn", CMD_FROM_CLIENT);
    SV_SendAllClientMessages();
    ASSERT_EQ(Receive(peer, &m), 1);
    ASSERT_EQ(m[0], server.signon.data[0]);   // the first piece; the second is queued
    ASSERT_EQ(c->signon_pending, SIGNON_PIECES_LEFT);

    fx.Spawn("tworooms");
    ASSERT_TRUE(c->active);
    std::vector<Bytes> got;
    for (int frame = 0; frame < 10; frame++) {
        SV_SendAllClientMessages();
        while (Receive(peer, &m) == 1) got.push_back(m);
    }
    // the new server info, ending in signon stage 1, and nothing more; the client stays
    EXPECT_TRUE(c->active);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back().back(), SIGNON_SERVERINFO);
    for (const Bytes &r : got) EXPECT_NE(r[0], server.signon.data[0]) << "a piece of a signon nobody asked for";

    host_client = c;
    Cmd_ExecuteLine("prespawn", CMD_FROM_CLIENT);
    SV_SendAllClientMessages();
    ASSERT_EQ(Receive(peer, &m), 1);
    EXPECT_EQ(Bytes(m.begin(), m.begin() + 16), Bytes(server.signon.data, server.signon.data + 16));
}

// Game code wrote a command the cut cannot step over before the rest: what follows it
// does not fit one message, so the client is dropped, and the server goes on.
TEST_F(Send, UncuttableSignonDropsTheClientOnly) {
    SignonRun run = RunLargeSignon(*this, "    call writebyte 3, 6");   // a bare sound code
    EXPECT_TRUE(run.dropped);
    EXPECT_TRUE(run.pieces.empty());
    EXPECT_TRUE(server.active);
}

// A classic progs never sends the second effects and the effect number, though the effect
// number still rules what is sent; "items2" takes the place of the server flags.
TEST_F(Send, ClassicProgsAndItems2) {
    std::string progs = std::string("crc 5927\nfield float items2\n") + send_progs;
    StartTwoRooms(Thing("thing", "-300 0 32", "t") + Thing("thing", "-300 40 32", "hidden"), {"2"}, progs);
    ASSERT_EQ(old_progsdat.value, 1);
    edict_t *p = Place(0, -400, 0, 24);
    edict_t *t = Find("t"), *hidden = Find("hidden");
    t->v->effects2 = 4;
    t->v->effect_number = EFFECT_NUMBER_NOLERP;
    hidden->v->effect_number = EFFECT_NUMBER_HIDDEN;
    std::map<int, update_t> got = UpdatesFor(p);
    ASSERT_TRUE(got.count(NUM_FOR_EDICT(t)));
    EXPECT_EQ(got.count(NUM_FOR_EDICT(hidden)), 0u);
    uint32_t bits = got[NUM_FOR_EDICT(t)].bits;
    EXPECT_TRUE(bits & UPD_NOLERP);
    EXPECT_EQ(bits & (UPD_EFFECTS2 | UPD_EFFECT_NUMBER), 0u);

    p->v->items = 1;
    ED_OptField(p, pr_optfields.items2)->f = 5;
    pr_global->server_flags = 3;
    SZ_Empty(&msg);
    SV_WritePlayerData(p, &msg);
    ASSERT_EQ(msg.data[0], svc_clientdata);
    int32_t items = LE_Long(msg.data + 3);   // no optional fields before the items here
    EXPECT_EQ(items, 1 | (5 << 23));
}
