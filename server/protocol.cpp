// The game protocol's shared writers: the fast entity update, the player data block,
// baselines and statics, sounds, particles, HUD pictures and the move command.
#include "server/protocol.h"

// Builds the byte stream of the game protocol: nearly every writer appends a command code to a
// sizebuf_t and then its payload in a fixed order, which a reader has to follow exactly because
// fields carry no tags or lengths. The fast entity update has no command code; its first byte has
// 128 set, a value above all the svc codes. Where fields are optional, a bit mask is worked out
// and sent first, and the same mask then decides which fields follow. Two functions serve the
// reading side: one rebuilds the update mask, the other turns a weapon byte back into a weapon
// value. The name table is indexed by svc code, so its order must match the constants.
const char *const svc_names[SVC_COUNT] = {
    "svc_bad", "svc_nop", "svc_disconnect", "svc_updatestat", "svc_version", "svc_setview",
    "svc_sound", "svc_time", "svc_print", "svc_stufftext", "svc_setangle", "svc_serverinfo",
    "svc_lightstyle", "svc_updatename", "svc_updatefrags", "svc_clientdata", "svc_stopsound",
    "svc_updatecolors", "svc_particle", "svc_damage", "svc_spawnstatic",
    "OBSOLETE svc_spawnbinary", "svc_spawnbaseline", "svc_temp_entity", "svc_setpause",
    "svc_signonnum", "svc_centerprint", "svc_killedmonster", "svc_foundsecret",
    "svc_spawnstaticsound", "svc_intermission", "svc_finale", "svc_cdtrack", "svc_sellscreen",
    "svc_cutscene", "svc_showlmp", "svc_hidelmp", "svc_skybox", "svc_changefov", "svc_rexec",
    "", "svc_showlmpanchored", "svc_showlmpext", "svc_movelmp", "svc_updatelmp",
    "svc_spawnstaticalpha",
};

// Types are grouped by the shape of their payload, not by their effect. A new type needs a case
// here, since Proto_WriteTempEntity refuses whatever falls to the default, such as the gap from 23
// to 45.
te_layout_t Proto_TempEntityLayout(int type) {
    switch (type) {
    case 0: case 1: case 2: case 3: case 4: case 7: case 8: case 10: case 11: case 16:
    case 19: case 20: case 21: case 22: case 50: case 51:
        return te_layout_t::point;
    case 5: case 6: case 9: case 13: case 47:
        return te_layout_t::beam;
    case 12:
        return te_layout_t::colour_explosion;
    case 14: case 15:
        return te_layout_t::box_count;
    case 17: case 46:
        return te_layout_t::three_points;
    case 18:
        return te_layout_t::custom;
    case 48:
        return te_layout_t::model_beam;
    case 49:
        return te_layout_t::static_fx;
    case 52:
        return te_layout_t::particle_line;
    default:
        return te_layout_t::invalid;
    }
}

static void Proto_WritePoint(sizebuf_t *msg, const vec3_t point) {
    for (int i = 0; i < 3; i++) Msg_PutCoord(msg, point[i]);
}

bool Proto_WriteTempEntity(sizebuf_t *msg, int type, const tempentity_t *te) {
    te_layout_t layout = Proto_TempEntityLayout(type);
    // Tested before the first byte goes out, so a refused type leaves no half-written command in
    // the buffer.
    if (layout == te_layout_t::invalid) return false;
    Msg_PutByte(msg, svc_temp_entity);
    Msg_PutByte(msg, type);
    // Most layouts only set these counts and share the two loops at the end, which send points
    // first and bytes second. The largest case, custom, uses all 3 points and all 6 bytes of
    // tempentity_t.
    int points = 0, bytes = 0;
    switch (layout) {
    case te_layout_t::point: points = 1; break;
    case te_layout_t::beam: Msg_PutShort(msg, te->entity); points = 2; break;
    case te_layout_t::colour_explosion: points = 1; bytes = 2; break;
    // Returns early because its short comes after the points, which the shared tail cannot
    // express.
    case te_layout_t::box_count:
        Proto_WritePoint(msg, te->points[0]);
        Proto_WritePoint(msg, te->points[1]);
        Msg_PutShort(msg, te->value);
        return true;
    case te_layout_t::three_points: points = 3; break;
    case te_layout_t::custom: points = 3; bytes = 6; break;
    // Also complete in itself, as the model name has to follow the flags byte.
    case te_layout_t::model_beam:
        Msg_PutShort(msg, te->entity);
        Proto_WritePoint(msg, te->points[0]);
        Proto_WritePoint(msg, te->points[1]);
        Msg_PutByte(msg, te->bytes[0]);
        Msg_PutString(msg, te->model);
        return true;
    // The version byte goes before the coordinates; the six coordinates are simply two points.
    case te_layout_t::static_fx: Msg_PutByte(msg, STATIC_FX_LAYOUT_VERSION); points = 2; bytes = 5; break;
    case te_layout_t::particle_line: points = 3; bytes = 2; break;
    case te_layout_t::invalid: break;
    }
    for (int i = 0; i < points; i++) Proto_WritePoint(msg, te->points[i]);
    for (int i = 0; i < bytes; i++) Msg_PutByte(msg, te->bytes[i]);
    return true;
}

// ---- fast entity update ----

uint32_t Proto_CompleteUpdateBits(uint32_t bits, int entity) {
    // Chain and size bits passed in by the caller are dropped and worked out afresh, so a stale
    // one cannot announce a byte that is not sent.
    bits &= ~(UPD_MOREBITS | UPD_EXTEND1 | UPD_EXTEND2 | UPD_SIGNAL | UPD_LONGENTITY);
    // The tests run from the highest byte down because each bit set here lies in a lower byte that
    // must then be sent too. For UPD_EFFECTS2 alone on entity 5, 0x01000000 gains 0x00800000, then
    // 0x8000, then 1 and finally the signal bit, giving 0x01808081. UPD_LONGENTITY comes first
    // since it sits in the second byte and can itself require UPD_MOREBITS.
    if (entity > 255) bits |= UPD_LONGENTITY;
    if (bits & 0xFF000000u) bits |= UPD_EXTEND2;
    if (bits & 0xFFFF0000u) bits |= UPD_EXTEND1;
    if (bits & 0xFFFFFF00u) bits |= UPD_MOREBITS;
    return bits | UPD_SIGNAL;
}

// Sends one to four mask bytes, lowest first, then the entity number, then the fields whose bits
// are set. UPD_NOLERP has no field; the bit is the whole message.
uint32_t Proto_WriteEntityUpdate(sizebuf_t *msg, const entityupdate_t *u) {
    uint32_t bits = Proto_CompleteUpdateBits(u->bits, u->entity);
    Msg_PutByte(msg, (int)((bits & 127u) | 128u));
    if (bits & UPD_MOREBITS) Msg_PutByte(msg, (int)((bits >> 8) & 255u));
    if (bits & UPD_EXTEND1) Msg_PutByte(msg, (int)((bits >> 16) & 255u));
    if (bits & UPD_EXTEND2) Msg_PutByte(msg, (int)((bits >> 24) & 255u));
    if (bits & UPD_LONGENTITY)
        Msg_PutShort(msg, u->entity);
    else
        Msg_PutByte(msg, u->entity);

    // The order below is the wire order and differs from the bit order: origin and angle
    // components alternate, alpha precedes scale, and the high frame byte comes last. Moving a
    // line would shift everything after it for the reader.
    if (bits & UPD_MODEL) Msg_PutByte(msg, u->model_index);
    if (bits & UPD_FRAME) Msg_PutByte(msg, u->frame & 255);
    if (bits & UPD_COLORMAP) Msg_PutByte(msg, u->colormap);
    if (bits & UPD_SKIN) Msg_PutByte(msg, u->skin);
    if (bits & UPD_EFFECTS) Msg_PutByte(msg, u->effects);
    if (bits & UPD_ORIGIN_X) Msg_PutCoord(msg, u->origin[0]);
    if (bits & UPD_ANGLE_PITCH) Msg_PutAngle(msg, u->angles[0]);
    if (bits & UPD_ORIGIN_Y) Msg_PutCoord(msg, u->origin[1]);
    if (bits & UPD_ANGLE_YAW) Msg_PutAngle(msg, u->angles[1]);
    if (bits & UPD_ORIGIN_Z) Msg_PutCoord(msg, u->origin[2]);
    if (bits & UPD_ANGLE_ROLL) Msg_PutAngle(msg, u->angles[2]);
    if (bits & UPD_ALPHA) Msg_PutFloat(msg, u->alpha);
    if (bits & UPD_SCALE) Msg_PutFloat(msg, u->scale);
    if (bits & UPD_GLOW_SIZE) Msg_PutFloat(msg, u->glow_size);
    if (bits & UPD_GLOW_RED) Msg_PutFloat(msg, u->glow_rgb[0]);
    if (bits & UPD_GLOW_GREEN) Msg_PutFloat(msg, u->glow_rgb[1]);
    if (bits & UPD_GLOW_BLUE) Msg_PutFloat(msg, u->glow_rgb[2]);
    if (bits & UPD_EFFECTS2) Msg_PutByte(msg, u->effects2);
    if (bits & UPD_EFFECT_NUMBER) Msg_PutByte(msg, u->effect_number);
    // Frame 300 goes as 44 under UPD_FRAME and 1 here. The caller must set both bits, because the
    // writer does not derive them from the frame value.
    if (bits & UPD_FRAME_HIGH) Msg_PutByte(msg, (u->frame >> 8) & 255);
    return bits;
}

// Takes the byte the caller has already read and leaves the entity number and fields unread. Each
// test depends on the byte fetched just before it: UPD_EXTEND1 is in the second byte and
// UPD_EXTEND2 in the third, so the chain stops by itself at the first clear link.
uint32_t Proto_ReadUpdateBits(int first_byte) {
    uint32_t bits = (uint32_t)(first_byte & 255);
    if (bits & UPD_MOREBITS) bits |= (uint32_t)(Msg_GetByte() & 255) << 8;
    if (bits & UPD_EXTEND1) bits |= (uint32_t)(Msg_GetByte() & 255) << 16;
    if (bits & UPD_EXTEND2) bits |= (uint32_t)(Msg_GetByte() & 255) << 24;
    return bits;
}

// ---- player data ----

int Proto_PlayerDataBits(const playerdata_t *d) {
    // Set whatever the values are, since the items word and the weapon byte are sent every time.
    int bits = PD_ITEMS | PD_WEAPON;
    if (d->view_height != DEFAULT_VIEWHEIGHT) bits |= PD_VIEWHEIGHT;
    if (d->ideal_pitch != 0) bits |= PD_IDEALPITCH;
    // Ground and water state travel only as these bits; no payload byte belongs to them.
    if (d->on_ground) bits |= PD_ONGROUND;
    if (d->in_water) bits |= PD_INWATER;
    for (int i = 0; i < 3; i++) {
        // Shifting the x bit gives the y and z bits: 4, 8, 16 for punch and 32, 64, 128 for
        // velocity.
        if (d->punch_angle[i] != 0) bits |= PD_PUNCH_X << i;
        if (d->velocity[i] != 0) bits |= PD_VELOCITY_X << i;
    }
    if (d->weapon_frame) bits |= PD_WEAPONFRAME;
    if (d->armor) bits |= PD_ARMOR;
    return bits;
}

// Outside the standard game a weapon is a single bit that may be too high for a byte, so its
// position is sent: 64 becomes 6. Only the lowest set bit survives, so 6 (bits 1 and 2) is sent as
// 1 and decodes to 2.
int Proto_EncodeWeapon(int weapon, int standard_weapons) {
    if (standard_weapons) return weapon;
    uint32_t value = (uint32_t)weapon;
    for (int i = 0; i < 32; i++)
        if (value & (1u << i)) return i;
    return 0;
}

int Proto_DecodeWeapon(int byte_value, int standard_weapons) {
    if (standard_weapons) return byte_value;
    // The mask keeps the shift within 0 to 31, where it is defined for a 32-bit value.
    return (int)(1u << (byte_value & 31));
}

// The extra flags take the top of the word: the low 9 bits of items2 land in bits 23 to 31, or the
// low 4 bits of the server flags in bits 28 to 31, and higher ones are shifted out. Server flags
// of 1 add 268435456. Unsigned arithmetic lets a flag reach the sign bit.
int32_t Proto_ItemsWord(int32_t items, bool has_items2, int32_t items2, int32_t server_flags) {
    uint32_t word = (uint32_t)items;
    if (has_items2)
        word |= (uint32_t)items2 << 23;
    else
        word |= (uint32_t)server_flags << 28;
    return (int32_t)word;
}

// Expects d->items to be combined already, as by Proto_ItemsWord. The mask goes out first, and the
// fields without a bit of their own, such as health and ammo, are sent unconditionally.
int Proto_WritePlayerData(sizebuf_t *msg, const playerdata_t *d, int standard_weapons) {
    int bits = Proto_PlayerDataBits(d);
    Msg_PutByte(msg, svc_clientdata);
    Msg_PutShort(msg, bits);
    if (bits & PD_VIEWHEIGHT) Msg_PutChar(msg, COM_FloatToInt(d->view_height));
    if (bits & PD_IDEALPITCH) Msg_PutChar(msg, COM_FloatToInt(d->ideal_pitch));
    for (int i = 0; i < 3; i++) {
        if (bits & (PD_PUNCH_X << i)) Msg_PutChar(msg, COM_FloatToInt(d->punch_angle[i]));
        // Velocity is sent in steps of 16 units so that it suits a char: 320 goes as 20. Punch and
        // velocity alternate per axis.
        if (bits & (PD_VELOCITY_X << i)) Msg_PutChar(msg, COM_FloatToInt(d->velocity[i] / 16));
    }
    Msg_PutLong(msg, d->items);
    if (bits & PD_WEAPONFRAME) Msg_PutByte(msg, d->weapon_frame);
    if (bits & PD_ARMOR) Msg_PutByte(msg, d->armor);
    Msg_PutByte(msg, d->weapon_model);
    Msg_PutShort(msg, d->health);
    Msg_PutByte(msg, d->current_ammo);
    for (int i = 0; i < 4; i++) Msg_PutByte(msg, d->ammo[i]);
    Msg_PutByte(msg, Proto_EncodeWeapon(d->weapon, standard_weapons));
    return bits;
}

// ---- small commands ----

// A fraction scaled into one byte: the top of a range (attenuation 4, volume 1) would
// otherwise wrap round to 0.
static int Proto_ScaledByte(double value, double scale) {
    int v = COM_FloatToInt(value * scale);
    // Attenuation 4 times 64 is 256, which is held at 255; negative values become 0.
    return v < 0 ? 0 : v > 255 ? 255 : v;
}

// Volume here is already a byte value, unlike the fraction Proto_WriteStaticSound takes. Volume
// and attenuation are left out when they equal the defaults, so both ends must agree on those.
void Proto_WriteSound(sizebuf_t *msg, int entity, int channel, int sound_index, int volume,
                      float attenuation, const vec3_t position) {
    int mask = 0;
    if (volume != DEFAULT_SOUND_VOLUME) mask |= SND_VOLUME;
    if (attenuation != DEFAULT_SOUND_ATTENUATION) mask |= SND_ATTENUATION;
    Msg_PutByte(msg, svc_sound);
    Msg_PutByte(msg, mask);
    if (mask & SND_VOLUME) Msg_PutByte(msg, volume);
    if (mask & SND_ATTENUATION) Msg_PutByte(msg, Proto_ScaledByte(attenuation, 64));
    // The channel fills the low three bits and the entity the rest: entity 10, channel 3 gives 83.
    // A channel outside 0 to 7 would change the entity number.
    Msg_PutShort(msg, entity * 8 + channel);
    Msg_PutByte(msg, sound_index);
    for (int i = 0; i < 3; i++) Msg_PutCoord(msg, position[i]);
}

void Proto_WriteParticle(sizebuf_t *msg, const vec3_t origin, const vec3_t direction, int count,
                         int colour) {
    Msg_PutByte(msg, svc_particle);
    for (int i = 0; i < 3; i++) Msg_PutCoord(msg, origin[i]);
    for (int i = 0; i < 3; i++) {
        // Directions go in sixteenths: 1.5 becomes 24. The clamp limits them to -8 through 7.9375,
        // so a large component keeps its sign instead of wrapping.
        int v = COM_FloatToInt((double)direction[i] * 16);
        if (v > 127) v = 127;
        if (v < -128) v = -128;
        Msg_PutChar(msg, v);
    }
    Msg_PutByte(msg, count);
    Msg_PutByte(msg, colour);
}

// The common body of statics and baselines. The state's effects, effects2 and effect_number are
// not sent, and each origin component is followed by the angle of the same index.
static void Proto_WriteStateBody(sizebuf_t *msg, const entitystate_t *s) {
    Msg_PutByte(msg, s->model_index);
    Msg_PutByte(msg, s->frame);
    Msg_PutByte(msg, s->colormap);
    Msg_PutByte(msg, s->skin);
    for (int i = 0; i < 3; i++) {
        Msg_PutCoord(msg, s->origin[i]);
        Msg_PutAngle(msg, s->angles[i]);
    }
}

void Proto_WriteSpawnStatic(sizebuf_t *msg, const entitystate_t *state) {
    Msg_PutByte(msg, svc_spawnstatic);
    Proto_WriteStateBody(msg, state);
}

void Proto_WriteSpawnStaticAlpha(sizebuf_t *msg, const entitystate_t *state, float alpha) {
    Msg_PutByte(msg, svc_spawnstaticalpha);
    Proto_WriteStateBody(msg, state);
    // Alpha follows the ordinary static body as one byte, with 1.0 sent as 255, whereas the fast
    // update sends it as a float.
    Msg_PutByte(msg, Proto_ScaledByte(alpha, 255));
}

void Proto_WriteBaseline(sizebuf_t *msg, int entity, const entitystate_t *state) {
    Msg_PutByte(msg, svc_spawnbaseline);
    // The number is a short for every entity, with no byte form as in the fast update.
    Msg_PutShort(msg, entity);
    Proto_WriteStateBody(msg, state);
}

void Proto_WriteStaticSound(sizebuf_t *msg, const vec3_t position, int sound_index, float volume,
                            float attenuation) {
    Msg_PutByte(msg, svc_spawnstaticsound);
    for (int i = 0; i < 3; i++) Msg_PutCoord(msg, position[i]);
    Msg_PutByte(msg, sound_index);
    Msg_PutByte(msg, Proto_ScaledByte(volume, 255));
    Msg_PutByte(msg, Proto_ScaledByte(attenuation, 64));
}

void Proto_WriteLightStyle(sizebuf_t *msg, int style, const char *pattern) {
    Msg_PutByte(msg, svc_lightstyle);
    Msg_PutChar(msg, style);
    Msg_PutString(msg, pattern);
}

void Proto_WriteSignonNum(sizebuf_t *msg, int stage) {
    Msg_PutByte(msg, svc_signonnum);
    Msg_PutByte(msg, stage);
}

// Serves the commands whose payload is one string; the caller supplies the code, for example
// svc_print.
void Proto_WriteString(sizebuf_t *msg, int command, const char *text) {
    Msg_PutByte(msg, command);
    Msg_PutString(msg, text);
}

void Proto_WriteSetAngle(sizebuf_t *msg, const vec3_t angles) {
    Msg_PutByte(msg, svc_setangle);
    for (int i = 0; i < 3; i++) Msg_PutAngle(msg, angles[i]);
}

void Proto_WriteTime(sizebuf_t *msg, float time) {
    Msg_PutByte(msg, svc_time);
    Msg_PutFloat(msg, time);
}

void Proto_WriteUpdateStat(sizebuf_t *msg, int stat, int32_t value) {
    Msg_PutByte(msg, svc_updatestat);
    Msg_PutByte(msg, stat);
    Msg_PutLong(msg, value);
}

void Proto_WriteUpdateName(sizebuf_t *msg, int slot, const char *name) {
    Msg_PutByte(msg, svc_updatename);
    Msg_PutByte(msg, slot);
    Msg_PutString(msg, name);
}

void Proto_WriteUpdateFrags(sizebuf_t *msg, int slot, int frags) {
    Msg_PutByte(msg, svc_updatefrags);
    Msg_PutByte(msg, slot);
    Msg_PutShort(msg, frags);
}

void Proto_WriteUpdateColors(sizebuf_t *msg, int slot, int colors) {
    Msg_PutByte(msg, svc_updatecolors);
    Msg_PutByte(msg, slot);
    Msg_PutByte(msg, colors);
}

void Proto_WriteDamage(sizebuf_t *msg, int armor, int blood, const vec3_t source) {
    Msg_PutByte(msg, svc_damage);
    Msg_PutByte(msg, armor);
    Msg_PutByte(msg, blood);
    for (int i = 0; i < 3; i++) Msg_PutCoord(msg, source[i]);
}

// ---- HUD pictures ----

void Proto_EncodeHudAnchor(int anchor, int *x, int *y) {
    if (anchor == 4 || anchor == 5 || anchor == 6) *x += HUD_ANCHOR_BIAS;
    if (anchor == 4 || anchor == 7 || anchor == 8) *y += HUD_ANCHOR_BIAS;
}

// The position is sent as given; any bias from Proto_EncodeHudAnchor has to be added beforehand.
void Proto_WriteShowHudPic(sizebuf_t *msg, int anchor, const char *name, const char *picture, int x,
                           int y) {
    Msg_PutByte(msg, svc_showlmpanchored);
    Msg_PutByte(msg, anchor);
    Msg_PutString(msg, name);
    Msg_PutString(msg, picture);
    Msg_PutShort(msg, x);
    Msg_PutShort(msg, y);
}

void Proto_WriteHideHudPic(sizebuf_t *msg, const char *name) {
    Msg_PutByte(msg, svc_hidelmp);
    Msg_PutString(msg, name);
}

// Here the name precedes the anchor, the reverse of Proto_WriteShowHudPic, so the two payloads
// cannot share a parser.
void Proto_WriteMoveHudPic(sizebuf_t *msg, const char *name, int anchor, int x, int y) {
    Msg_PutByte(msg, svc_movelmp);
    Msg_PutString(msg, name);
    Msg_PutByte(msg, anchor);
    Msg_PutShort(msg, x);
    Msg_PutShort(msg, y);
}

void Proto_WriteUpdateHudPic(sizebuf_t *msg, const char *name, const char *picture) {
    Msg_PutByte(msg, svc_updatelmp);
    Msg_PutString(msg, name);
    Msg_PutString(msg, picture);
}

// ---- client to server ----

void Proto_WriteMoveCmd(sizebuf_t *msg, float time, const vec3_t angles, int forward, int side, int up,
                        int buttons, int impulse, bool float_angles) {
    Msg_PutByte(msg, clc_movecmd);
    Msg_PutFloat(msg, time);
    for (int i = 0; i < 3; i++) {
        if (float_angles)
            Msg_PutFloat(msg, angles[i]);
        else
            Msg_PutAngle(msg, angles[i]);
    }
    Msg_PutShort(msg, forward);
    Msg_PutShort(msg, side);
    Msg_PutShort(msg, up);
    Msg_PutByte(msg, buttons);
    Msg_PutByte(msg, impulse);
}

int Proto_StringSize(const char *text) {
    // A null pointer counts as an empty string, 1 byte for the terminator; "abc" costs 4.
    return text ? Str_Length(text) + 1 : 1;
}
