// The protocol writers against hand-made byte strings.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/mathlib.h"
#include "server/protocol.h"
#include "server/sv_send.h"

namespace {

// Holds the storage and the sizebuf_t that points into it, so a copied Buf would still write to
// the first one's array; each check builds its own instead. The array is left uninitialised, and
// bytes() copies no further than cursize, so a comparison sees just what the writers appended.
struct Buf {
    byte data[2048];
    sizebuf_t sb{};
    Buf() {
        sb.data = data;
        sb.maxsize = sizeof(data);
    }
    std::vector<uint8_t> bytes() const { return std::vector<uint8_t>(data, data + sb.cursize); }
};

using Bytes = std::vector<uint8_t>;

// Little-endian bytes of a float, appended to a byte string.
void PutF(Bytes &b, float f) {
    // Goes through the bit pattern and shifts, so the result does not depend on the host's byte
    // order: 1.0f is 0x3F800000 and appends 00 00 80 3F.
    uint32_t u;
    std::memcpy(&u, &f, 4);
    for (int i = 0; i < 4; i++) b.push_back((uint8_t)(u >> (8 * i)));
}

// Value-initialised, so each field a test leaves alone is zero. The bits are those the caller asks
// for; the writer adds the ones that describe the encoding itself.
entityupdate_t Update(int entity, uint32_t bits) {
    entityupdate_t u{};
    u.entity = entity;
    u.bits = bits;
    return u;
}

}  // namespace

TEST(Protocol, EntityUpdateNumberFormAndBitsBytes) {
    {   // 255 is a byte; only low bits: one bits byte
        Buf b;
        entityupdate_t u = Update(255, UPD_FRAME);
        u.frame = 7;
        // The returned mask is what went on the wire, not what was asked for: UPD_SIGNAL has been
        // added to UPD_FRAME, giving the single bits byte 0xC0.
        uint32_t bits = Proto_WriteEntityUpdate(&b.sb, &u);
        EXPECT_EQ(bits, UPD_FRAME | UPD_SIGNAL);
        EXPECT_EQ(b.bytes(), (Bytes{0xC0, 0xFF, 0x07}));
    }
    {   // 256 is a short with bit 16384, which needs the second bits byte
        Buf b;
        entityupdate_t u = Update(256, 0);
        Proto_WriteEntityUpdate(&b.sb, &u);
        // 0x81 is the signal bit plus bit 0, which announces a second bits byte. 0x40 there is
        // 16384 shifted down by 8, and 00 01 is 256 as a little-endian short.
        EXPECT_EQ(b.bytes(), (Bytes{0x81, 0x40, 0x00, 0x01}));
    }
    {   // a bit above 16777215 chains all four bytes
        Buf b;
        entityupdate_t u = Update(3, UPD_EFFECT_NUMBER);
        u.effect_number = 31;
        Proto_WriteEntityUpdate(&b.sb, &u);
        // The top bit of the second and of the third byte announces the next one, so both are 0x80
        // although no field in their range is sent. The requested flag lands in the fourth byte as
        // 0x02.
        EXPECT_EQ(b.bytes(), (Bytes{0x81, 0x80, 0x80, 0x02, 0x03, 0x1F}));
    }
}

TEST(Protocol, EntityUpdateFieldOrder) {
    // The order of the flags here has no bearing on the output; the wire order is fixed by the
    // writer. Entity 300 does not fit a byte, so the short form is set as well.
    entityupdate_t u = Update(300, UPD_MODEL | UPD_FRAME | UPD_COLORMAP | UPD_SKIN | UPD_EFFECTS |
                                       UPD_ORIGIN_X | UPD_ORIGIN_Y | UPD_ORIGIN_Z | UPD_ANGLE_PITCH |
                                       UPD_ANGLE_YAW | UPD_ANGLE_ROLL | UPD_NOLERP | UPD_ALPHA |
                                       UPD_SCALE | UPD_GLOW_ALL | UPD_EFFECTS2 | UPD_EFFECT_NUMBER |
                                       UPD_FRAME_HIGH);
    u.model_index = 9;
    u.frame = 300;   // low byte 44, high byte 1
    u.colormap = 2;
    u.skin = 3;
    u.effects = 4;
    Vec_Set(u.origin, 1.0f, -2.0f, 100.5f);
    // Angles go out as 256ths of a turn, so 90 becomes 64 and -90 wraps to 192. On the wire they
    // alternate with the origin: x, pitch, y, yaw, z, roll.
    Vec_Set(u.angles, 90.0f, 180.0f, -90.0f);
    u.alpha = 0.5f;
    u.scale = 2.0f;
    u.glow_size = 0.0f;
    u.glow_rgb[0] = 0.25f;
    u.glow_rgb[1] = 0.5f;
    u.glow_rgb[2] = 1.0f;
    u.effects2 = 5;
    u.effect_number = 6;

    Buf b;
    Proto_WriteEntityUpdate(&b.sb, &u);
    // every bits byte full but the fourth: 0x03FFFFFF
    Bytes want{0xFF, 0xFF, 0xFF, 0x03, 0x2C, 0x01,   // bits bytes, entity 300
               9, 44, 2, 3, 4,                       // model, frame low, colormap, skin, effects
               0x08, 0x00,                           // origin x 1.0
               64,                                   // pitch 90
               0xF0, 0xFF,                           // origin y -2.0
               128,                                  // yaw 180
               0x24, 0x03,                           // origin z 100.5 = 804 eighths
               192};                                 // roll -90
    PutF(want, 0.5f);   // alpha
    PutF(want, 2.0f);   // scale
    PutF(want, 0.0f);   // glow size: sent even when 0
    PutF(want, 0.25f);
    PutF(want, 0.5f);
    PutF(want, 1.0f);
    // The high byte of the frame comes last, far from its low byte near the start: 44 + 1 * 256 =
    // 300.
    want.insert(want.end(), {5, 6, 1});   // effects2, effect number, frame high byte
    EXPECT_EQ(b.bytes(), want);
}

TEST(Protocol, ReadUpdateBitsRoundTrip) {
    // The cases need different numbers of bits bytes, so the reader has to follow the chain to
    // different lengths.
    const uint32_t cases[] = {UPD_FRAME, UPD_MODEL, UPD_SCALE | UPD_ORIGIN_X, UPD_EFFECTS2,
                              UPD_FRAME_HIGH | UPD_ANGLE_ROLL};
    byte storage[64];
    for (uint32_t field_bits : cases) {
        sizebuf_t sb{};
        sb.data = storage;
        sb.maxsize = sizeof(storage);
        entityupdate_t u = Update(1000, field_bits);
        uint32_t written = Proto_WriteEntityUpdate(&sb, &u);
        // The Msg_ readers take no buffer argument and work on this global, so the written buffer
        // is put there and the read position rewound before each case.
        net_msgbuf = sb;
        Msg_RewindRead();
        // The caller takes the first byte and hands it over; Proto_ReadUpdateBits pulls any
        // further bits bytes itself. The read must then stand exactly on the entity number, which
        // is a short because 1000 exceeds 255.
        int first = Msg_GetByte();
        EXPECT_EQ(Proto_ReadUpdateBits(first), written) << field_bits;
        EXPECT_EQ(Msg_GetShort(), 1000);
        EXPECT_FALSE(msg_read.badread);
    }
}

TEST(Protocol, PlayerDataBlock) {
    playerdata_t d{};
    d.view_height = 22;
    d.items = Proto_ItemsWord(0x11, false, 0, 3);   // server flags 3 << 28
    d.weapon_model = 7;
    d.health = 100;
    d.current_ammo = 25;
    d.ammo[0] = 25;
    d.ammo[3] = 200;
    d.weapon = 1;
    {   // all defaults: only the two bits always set, no optional fields
        Buf b;
        int bits = Proto_WritePlayerData(&b.sb, &d, 1);
        EXPECT_EQ(bits, PD_ITEMS | PD_WEAPON);
        // 0x4200 holds the two bits. After the items word come weapon model 7, health 100 as a
        // short, the current ammo, the four ammo counts and the weapon, which the last argument of
        // 1 leaves as it is.
        EXPECT_EQ(b.bytes(), (Bytes{15, 0x00, 0x42, 0x11, 0x00, 0x00, 0x30, 7, 100, 0, 25, 25, 0, 0, 200, 1}));
    }
    {   // every optional field, weapon as a bit index
        d.view_height = 30;
        d.ideal_pitch = -10;
        Vec_Set(d.punch_angle, 0, 2, 0);
        Vec_Set(d.velocity, 320, 0, -48);
        // These two set bits 10 and 11 of the mask and add no bytes of their own.
        d.on_ground = 1;
        d.in_water = 1;
        d.weapon_frame = 4;
        d.armor = 150;
        d.weapon = 16;
        Buf b;
        int bits = Proto_WritePlayerData(&b.sb, &d, 0);
        // Bits 2, 4 and 6 stay clear because punch x, punch z and velocity y are zero, so those
        // components are left out of the block.
        EXPECT_EQ(bits, 0x7EAB);
        EXPECT_EQ(b.bytes(), (Bytes{15, 0xAB, 0x7E, 30, 0xF6,   // bits, view height, ideal pitch
                                    20,                         // velocity x / 16
                                    2,                          // punch y
                                    0xFD,                       // velocity z -48 / 16
                                    0x11, 0x00, 0x00, 0x30, 4, 150, 7, 100, 0, 25, 25, 0, 0, 200,
                                    4}));                       // weapon 16 is bit 4
    }
}

TEST(Protocol, WeaponAndItemsEncodings) {
    // With standard set, the value passes through. Otherwise the index of the lowest set bit is
    // sent, so 4096 | 64 gives 6 and comes back as 64. Zero and 1 both encode to 0, so zero comes
    // back as 1.
    struct Case { int weapon, standard, encoded, decoded; } cases[] = {
        {8, 1, 8, 8}, {1, 0, 0, 1}, {32, 0, 5, 32}, {4096 | 64, 0, 6, 64}, {0, 0, 0, 1},
    };
    for (const Case &c : cases) {
        int e = Proto_EncodeWeapon(c.weapon, c.standard);
        EXPECT_EQ(e, c.encoded) << c.weapon;
        EXPECT_EQ(Proto_DecodeWeapon(e, c.standard), c.decoded) << c.weapon;
    }
    // The flag picks which of the last two arguments is packed above the items: the third at bit
    // 23 when true, the fourth at bit 28 when false. The other one leaves no trace.
    EXPECT_EQ(Proto_ItemsWord(1, true, 3, 15), 1 | (3 << 23));
    // 15 << 28 reaches the sign bit of an int, hence the comparison as unsigned.
    EXPECT_EQ((uint32_t)Proto_ItemsWord(1, false, 3, 15), 0xF0000001u);
}

TEST(Protocol, SoundFieldMask) {
    vec3_t pos = {8, -16, 0.125f};
    {
        Buf b;
        Proto_WriteSound(&b.sb, 1, 0, 2, 255, 1.0f, pos);
        // Volume 255 and attenuation 1.0 are the defaults, so the mask is 0 and neither byte is
        // sent. Entity and channel share a short, entity * 8 + channel, here 8. Coordinates are in
        // eighths: -16 becomes -128, or 80 FF.
        EXPECT_EQ(b.bytes(), (Bytes{6, 0x00, 0x08, 0x00, 2, 0x40, 0x00, 0x80, 0xFF, 0x01, 0x00}));
    }
    {
        Buf b;
        Proto_WriteSound(&b.sb, 300, 7, 1, 128, 0.5f, pos);
        // Mask bit 0 announces the volume and bit 1 the attenuation, sent in 64ths, so 0.5 is 32.
        // The packed short is 300 * 8 + 7 = 2407, or 0x0967.
        EXPECT_EQ(b.bytes(), (Bytes{6, 0x03, 128, 32, 0x67, 0x09, 1, 0x40, 0x00, 0x80, 0xFF, 0x01, 0x00}));
    }
    {   // the largest attenuation keeps the top of the byte instead of wrapping to 0
        Buf b;
        Proto_WriteSound(&b.sb, 1, 0, 2, 255, 4.0f, pos);
        EXPECT_EQ(b.bytes(), (Bytes{6, 0x02, 255, 0x08, 0x00, 2, 0x40, 0x00, 0x80, 0xFF, 0x01, 0x00}));
    }
}

TEST(Protocol, ParticleDirectionClamped) {
    vec3_t org = {0, 1, -1};
    vec3_t dir = {100, -100, 0.5f};
    Buf b;
    Proto_WriteParticle(&b.sb, org, dir, 20, 73);
    // Directions are sent in 16ths as signed bytes: 100 would be 1600 and stops at 127, -100 stops
    // at -128 (0x80), and 0.5 becomes 8.
    EXPECT_EQ(b.bytes(), (Bytes{18, 0, 0, 8, 0, 0xF8, 0xFF, 127, 0x80, 8, 20, 73}));
}

TEST(Protocol, BaselineStaticAndStaticSound) {
    entitystate_t s{};
    Vec_Set(s.origin, 16, 0, -8);
    Vec_Set(s.angles, 0, 45, 0);
    s.model_index = 2;
    s.frame = 1;
    s.colormap = 3;
    s.skin = 4;
    // Shared by the baseline and the static entity, which differ just in what surrounds it: a
    // command byte and entity short before, or a command byte before and an alpha byte after.
    // Origin and angles alternate here too, so 45 degrees (32) sits between y and z.
    Bytes body{2, 1, 3, 4, 0x80, 0x00, 0, 0x00, 0x00, 32, 0xC0, 0xFF, 0};
    {
        Buf b;
        Proto_WriteBaseline(&b.sb, 257, &s);
        Bytes want{22, 0x01, 0x01};
        want.insert(want.end(), body.begin(), body.end());
        EXPECT_EQ(b.bytes(), want);
    }
    {
        Buf b;
        Proto_WriteSpawnStaticAlpha(&b.sb, &s, 1.0f);
        Bytes want{45};
        want.insert(want.end(), body.begin(), body.end());
        want.push_back(255);
        EXPECT_EQ(b.bytes(), want);
    }
    {
        Buf b;
        vec3_t pos = {1, 2, 3};
        Proto_WriteStaticSound(&b.sb, pos, 5, 0.5f, 3.0f);
        // Volume is scaled by 255 and truncated, so 0.5 gives 127, not 128. Attenuation 3.0 in
        // 64ths is 192.
        EXPECT_EQ(b.bytes(), (Bytes{29, 8, 0, 16, 0, 24, 0, 5, 127, 192}));
        // Resetting cursize is enough to reuse the buffer, since writing resumes at the start and
        // bytes() stops at the new end.
        b.sb.cursize = 0;
        Proto_WriteStaticSound(&b.sb, pos, 5, 1.0f, 4.0f);
        EXPECT_EQ(b.bytes(), (Bytes{29, 8, 0, 16, 0, 24, 0, 5, 255, 255}));
        b.sb.cursize = 0;
        Proto_WriteSpawnStaticAlpha(&b.sb, &s, 1.5f);
        // One command byte, 13 body bytes and the alpha make 15. This is an ASSERT so that a short
        // write ends the test before data[14] is read. Alpha 1.5 is clamped to 255.
        ASSERT_EQ(b.sb.cursize, 15);
        EXPECT_EQ(b.data[14], 255);
    }
}

TEST(Protocol, MoveCommandAngleForms) {
    vec3_t ang = {-90, 90, 0};
    {
        Buf b;
        Proto_WriteMoveCmd(&b.sb, 2.0f, ang, 200, -100, 0, BUTTON_ATTACK | BUTTON_JUMP, 7, false);
        Bytes want{3};
        PutF(want, 2.0f);
        // With the last argument false the angles take one byte each, -90 becoming 192. Three
        // shorts follow, -100 being 9C FF, then the two buttons as 3 and the final 7.
        want.insert(want.end(), {192, 64, 0, 0xC8, 0x00, 0x9C, 0xFF, 0, 0, 3, 7});
        EXPECT_EQ(b.bytes(), want);
    }
    {
        Buf b;
        Proto_WriteMoveCmd(&b.sb, 2.0f, ang, 0, 0, 0, 0, 0, true);
        Bytes want{3};
        PutF(want, 2.0f);
        // With the last argument true each angle is a full float, unrounded and unwrapped, so -90
        // keeps its sign. The eight zeros after them are the three shorts and two bytes.
        PutF(want, -90.0f);
        PutF(want, 90.0f);
        PutF(want, 0.0f);
        want.insert(want.end(), {0, 0, 0, 0, 0, 0, 0, 0});
        EXPECT_EQ(b.bytes(), want);
    }
}

TEST(Protocol, HudPicturesAndAnchorBias) {
    // Anchors 4 to 8 mark themselves by adding 8000 to a coordinate: 4 to both, 5 and 6 to x, 7
    // and 8 to y. Anchors 0 and 3 leave the position alone.
    struct Case { int anchor, x, y; } cases[] = {
        {0, 10, 20}, {3, 10, 20}, {4, 8010, 8020}, {5, 8010, 20}, {6, 8010, 20}, {7, 10, 8020}, {8, 10, 8020},
    };
    for (const Case &c : cases) {
        int x = 10, y = 20;
        Proto_EncodeHudAnchor(c.anchor, &x, &y);
        EXPECT_EQ(x, c.x) << c.anchor;
        EXPECT_EQ(y, c.y) << c.anchor;
    }
    Buf b;
    // The writer sends x as given, 8010 being 4A 1F, and adds no bias for anchor 5, so
    // Proto_EncodeHudAnchor has to run beforehand where the bias is wanted.
    Proto_WriteShowHudPic(&b.sb, 5, "a", "p", 8010, -1);
    Proto_WriteMoveHudPic(&b.sb, "a", 1, 2, 3);
    Proto_WriteUpdateHudPic(&b.sb, "a", "q");
    Proto_WriteHideHudPic(&b.sb, "a");
    EXPECT_EQ(b.bytes(), (Bytes{41, 5, 'a', 0, 'p', 0, 0x4A, 0x1F, 0xFF, 0xFF,
                                43, 'a', 0, 1, 2, 0, 3, 0,
                                44, 'a', 0, 'q', 0,
                                36, 'a', 0}));
}

TEST(Protocol, TempEntityLayouts) {
    // The invalid cases sit at the edges: below 0, just past 22, just before 46 and just past 52.
    struct Case { int type; te_layout_t layout; } cases[] = {
        {0, te_layout_t::point}, {22, te_layout_t::point}, {50, te_layout_t::point},
        {5, te_layout_t::beam}, {47, te_layout_t::beam}, {12, te_layout_t::colour_explosion},
        {15, te_layout_t::box_count}, {46, te_layout_t::three_points}, {18, te_layout_t::custom},
        {48, te_layout_t::model_beam}, {49, te_layout_t::static_fx}, {52, te_layout_t::particle_line},
        {23, te_layout_t::invalid}, {45, te_layout_t::invalid}, {53, te_layout_t::invalid}, {-1, te_layout_t::invalid},
    };
    for (const Case &c : cases) EXPECT_EQ(Proto_TempEntityLayout(c.type), c.layout) << c.type;
}

// Each layout from one set of fields: the bytes after svc_temp_entity and the type.
TEST(Protocol, TempEntityWriters) {
    tempentity_t te{};
    te.entity = 300;
    Vec_Set(te.points[0], 1, 2, 3);
    Vec_Set(te.points[1], -1, 0, 0.5f);
    Vec_Set(te.points[2], 0, 0, -2);
    // Distinct values show both how many of these bytes a layout takes and in what order; type 12
    // uses two, type 18 all six.
    for (int i = 0; i < 6; i++) te.bytes[i] = i + 1;
    te.value = -2;
    te.model = "m";
    const Bytes p0{8, 0, 16, 0, 24, 0}, p1{0xF8, 0xFF, 0, 0, 4, 0}, p2{0, 0, 0, 0, 0xF0, 0xFF};
    auto join = [](std::initializer_list<Bytes> parts) {
        Bytes all;
        for (const Bytes &p : parts) all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    struct Case { int type; Bytes body; } cases[] = {
        {3, p0},
        {5, join({{0x2C, 0x01}, p0, p1})},
        {12, join({p0, {1, 2}})},
        {14, join({p0, p1, {0xFE, 0xFF}})},
        {17, join({p0, p1, p2})},
        {18, join({p0, p1, p2, {1, 2, 3, 4, 5, 6}})},
        {48, join({{0x2C, 0x01}, p0, p1, {1, 'm', 0}})},
        {49, join({{1}, p0, p1, {1, 2, 3, 4, 5}})},
        {52, join({p0, p1, p2, {1, 2}})},
    };
    for (const Case &c : cases) {
        Buf b;
        EXPECT_TRUE(Proto_WriteTempEntity(&b.sb, c.type, &te)) << c.type;
        // The cast is required: inside a braced list of bytes, a non-constant int would be a
        // narrowing conversion and would not compile.
        EXPECT_EQ(b.bytes(), join({{svc_temp_entity, (uint8_t)c.type}, c.body})) << c.type;
        // the signon cutter steps over exactly this many bytes
        EXPECT_EQ(SV_SignonCommandSize(b.data, b.sb.cursize), b.sb.cursize) << c.type;
    }
    Buf b;
    EXPECT_FALSE(Proto_WriteTempEntity(&b.sb, 23, &te));
    // A refused type must leave the buffer untouched, without even the command byte, or a reader
    // would lose its place in the stream.
    EXPECT_EQ(b.sb.cursize, 0);
}

TEST(Protocol, SmallCommands) {
    // All the commands go into one buffer back to back, so one that writes a byte too many or too
    // few shifts everything after it and fails the comparison.
    Buf b;
    vec3_t ang = {0, 90, 0};
    vec3_t src = {0, 0, 8};
    Proto_WriteLightStyle(&b.sb, 63, "az");
    Proto_WriteSignonNum(&b.sb, SIGNON_PRESPAWN);
    Proto_WriteString(&b.sb, svc_stufftext, "reconnect\n");
    Proto_WriteSetAngle(&b.sb, ang);
    Proto_WriteUpdateStat(&b.sb, 11, -2);
    Proto_WriteUpdateName(&b.sb, 0, "x");
    Proto_WriteUpdateFrags(&b.sb, 1, -1);
    Proto_WriteUpdateColors(&b.sb, 2, 0x4D);
    Proto_WriteDamage(&b.sb, 3, 4, src);
    Proto_WriteTime(&b.sb, 1.0f);
    // Widths differ between similar commands: the stat -2 takes four bytes, while the frags -1
    // take two.
    EXPECT_EQ(b.bytes(), (Bytes{12, 63, 'a', 'z', 0, 25, 2, 9, 'r', 'e', 'c', 'o', 'n', 'n', 'e', 'c', 't', '\n', 0,
                                10, 0, 64, 0, 3, 11, 0xFE, 0xFF, 0xFF, 0xFF, 13, 0, 'x', 0, 14, 1, 0xFF, 0xFF,
                                17, 2, 0x4D, 19, 3, 4, 0, 0, 0, 0, 64, 0, 7, 0, 0, 0x80, 0x3F}));
    EXPECT_STREQ(svc_names[svc_spawnstaticalpha], "svc_spawnstaticalpha");
    // The table is indexed by command byte, so a retired command keeps its slot; dropping the
    // entry would shift the names after it.
    EXPECT_STREQ(svc_names[21], "OBSOLETE svc_spawnbinary");
}
