// The game protocol (version 15) shared by the server's writers and the client's reader:
// command codes both ways, the fast entity update and player data bits, the temporary
// entity layouts, the signon steps, and the writers of the payloads the server Parts share.
#pragma once

#include "core/common.h"
#include "core/sizebuf.h"

constexpr int PROTOCOL_VERSION = 15;
constexpr double SERVER_VERSION = 1.09;       // announced in the signon print
constexpr int PROTO_MAX_STRING = 2047;        // characters a reader keeps of one string
constexpr int PROTO_DATAGRAM_MARGIN = 16;     // room a datagram writer leaves free
constexpr int PROTO_DATAGRAM_LIMIT = 1024 - PROTO_DATAGRAM_MARGIN;   // 1008

// ---- server to client ----
constexpr int svc_bad = 0;
constexpr int svc_nop = 1;
constexpr int svc_disconnect = 2;
constexpr int svc_updatestat = 3;
constexpr int svc_version = 4;
constexpr int svc_setview = 5;
constexpr int svc_sound = 6;
constexpr int svc_time = 7;
constexpr int svc_print = 8;
constexpr int svc_stufftext = 9;
constexpr int svc_setangle = 10;
constexpr int svc_serverinfo = 11;
constexpr int svc_lightstyle = 12;
constexpr int svc_updatename = 13;
constexpr int svc_updatefrags = 14;
constexpr int svc_clientdata = 15;
constexpr int svc_stopsound = 16;
constexpr int svc_updatecolors = 17;
constexpr int svc_particle = 18;
constexpr int svc_damage = 19;
constexpr int svc_spawnstatic = 20;
constexpr int svc_spawnbinary_obsolete = 21;   // never sent
constexpr int svc_spawnbaseline = 22;
constexpr int svc_temp_entity = 23;
constexpr int svc_setpause = 24;
constexpr int svc_signonnum = 25;
constexpr int svc_centerprint = 26;
constexpr int svc_killedmonster = 27;
constexpr int svc_foundsecret = 28;
constexpr int svc_spawnstaticsound = 29;
constexpr int svc_intermission = 30;
constexpr int svc_finale = 31;
constexpr int svc_cdtrack = 32;
constexpr int svc_sellscreen = 33;
constexpr int svc_cutscene = 34;
constexpr int svc_showlmp = 35;
constexpr int svc_hidelmp = 36;
constexpr int svc_skybox = 37;
constexpr int svc_changefov = 38;
constexpr int svc_rexec = 39;
constexpr int svc_unused40 = 40;   // not used
constexpr int svc_showlmpanchored = 41;
constexpr int svc_showlmpext = 42;
constexpr int svc_movelmp = 43;
constexpr int svc_updatelmp = 44;
constexpr int svc_spawnstaticalpha = 45;
constexpr int SVC_COUNT = 46;

// One name per code for the client's developer trace ("" for code 40).
extern const char *const svc_names[SVC_COUNT];

// ---- client to server (read as chars) ----
constexpr int clc_bad = 0;
constexpr int clc_nop = 1;
constexpr int clc_disconnect = 2;
constexpr int clc_movecmd = 3;
constexpr int clc_textcmd = 4;

// ---- signon stages ----
constexpr int SIGNON_SERVERINFO = 1;   // after the server-info message
constexpr int SIGNON_PRESPAWN = 2;     // after the signon buffer
constexpr int SIGNON_SPAWN = 3;        // after the spawn reply
constexpr int SIGNON_DONE = 4;         // the first entity update has arrived
constexpr int SIGNON_STAGES = 4;

// ---- fast entity update bits ----
constexpr uint32_t UPD_MOREBITS = 1u;          // a second bits byte follows
constexpr uint32_t UPD_ORIGIN_X = 2u;
constexpr uint32_t UPD_ORIGIN_Y = 4u;
constexpr uint32_t UPD_ORIGIN_Z = 8u;
constexpr uint32_t UPD_ANGLE_YAW = 16u;
constexpr uint32_t UPD_NOLERP = 32u;
constexpr uint32_t UPD_FRAME = 64u;
constexpr uint32_t UPD_SIGNAL = 128u;          // set in the first byte of every update
constexpr uint32_t UPD_ANGLE_PITCH = 256u;
constexpr uint32_t UPD_ANGLE_ROLL = 512u;
constexpr uint32_t UPD_MODEL = 1024u;
constexpr uint32_t UPD_COLORMAP = 2048u;
constexpr uint32_t UPD_SKIN = 4096u;
constexpr uint32_t UPD_EFFECTS = 8192u;
constexpr uint32_t UPD_LONGENTITY = 16384u;    // the entity number is a short
constexpr uint32_t UPD_EXTEND1 = 32768u;       // a third bits byte follows
constexpr uint32_t UPD_SCALE = 65536u;
constexpr uint32_t UPD_ALPHA = 131072u;
constexpr uint32_t UPD_GLOW_SIZE = 262144u;
constexpr uint32_t UPD_GLOW_RED = 524288u;
constexpr uint32_t UPD_GLOW_GREEN = 1048576u;
constexpr uint32_t UPD_GLOW_BLUE = 2097152u;
constexpr uint32_t UPD_FRAME_HIGH = 4194304u;
constexpr uint32_t UPD_EXTEND2 = 8388608u;     // a fourth bits byte follows
constexpr uint32_t UPD_EFFECTS2 = 16777216u;
constexpr uint32_t UPD_EFFECT_NUMBER = 33554432u;
constexpr uint32_t UPD_GLOW_ALL = UPD_GLOW_SIZE | UPD_GLOW_RED | UPD_GLOW_GREEN | UPD_GLOW_BLUE;

// ---- player data bits (svc_clientdata) ----
constexpr int PD_VIEWHEIGHT = 1;
constexpr int PD_IDEALPITCH = 2;
constexpr int PD_PUNCH_X = 4;      // 8 and 16 for y and z
constexpr int PD_VELOCITY_X = 32;  // 64 and 128 for y and z
constexpr int PD_ITEMS = 512;
constexpr int PD_ONGROUND = 1024;
constexpr int PD_INWATER = 2048;
constexpr int PD_WEAPONFRAME = 4096;
constexpr int PD_ARMOR = 8192;
constexpr int PD_WEAPON = 16384;
constexpr int DEFAULT_VIEWHEIGHT = 22;

// ---- svc_sound field mask ----
constexpr int SND_VOLUME = 1;
constexpr int SND_ATTENUATION = 2;
constexpr int DEFAULT_SOUND_VOLUME = 255;
constexpr float DEFAULT_SOUND_ATTENUATION = 1.0f;
constexpr int SOUND_CHANNELS = 8;

// ---- clc_movecmd buttons ----
constexpr int BUTTON_ATTACK = 1;
constexpr int BUTTON_JUMP = 2;

// ---- temporary entity types (after svc_temp_entity) ----
constexpr int TE_SPARK_IMPACT = 0;
constexpr int TE_HEAVY_IMPACT = 1;
constexpr int TE_PUFF_IMPACT = 2;
constexpr int TE_EXPLOSION = 3;
constexpr int TE_SMOKE_SPARK_BURST = 4;
constexpr int TE_BEAM_BOLT = 5;        // "progs/bolt.mdl"
constexpr int TE_BEAM_BOLT2 = 6;       // "progs/bolt2.mdl"
constexpr int TE_HIT = 7;
constexpr int TE_HIT2 = 8;
constexpr int TE_BEAM_BOLT3 = 9;       // "progs/bolt3.mdl"
constexpr int TE_GRID_SPLASH = 10;
constexpr int TE_FLARE_BURST = 11;
constexpr int TE_COLOUR_EXPLOSION = 12;
constexpr int TE_BEAM = 13;            // "progs/beam.mdl"
constexpr int TE_SNOW = 14;
constexpr int TE_RAIN = 15;
constexpr int TE_HIT_SOUND = 16;
constexpr int TE_SPIRAL = 17;
constexpr int TE_CUSTOM = 18;
constexpr int TE_DARK_EXPLOSION = 19;
constexpr int TE_DEBRIS_EXPLOSION = 20;
constexpr int TE_SMOKE_EXPLOSION = 21;
constexpr int TE_TOXIC_EXPLOSION = 22;
constexpr int TE_FLAME_SPIRAL = 46;
constexpr int TE_BEAM_STAR = 47;       // "progs/star2.mdl"
constexpr int TE_MODEL_BEAM = 48;
constexpr int TE_STATIC_FX = 49;
constexpr int TE_IMPLODE_GLOW = 50;
constexpr int TE_SMOKE_CLOUD = 51;
constexpr int TE_PARTICLE_LINE = 52;

// What follows the type byte of a temporary entity.
enum class te_layout_t {
    invalid,          // not a type of the protocol
    point,            // vector origin
    beam,             // short entity, vector start, vector end
    colour_explosion, // vector, byte colour start, byte colour count
    box_count,        // vector, vector, short value
    three_points,     // three vectors
    custom,           // three vectors, six bytes
    model_beam,       // short entity, vector, vector, byte flags, string model
    static_fx,        // byte version (1), six coords, five bytes
    particle_line,    // three vectors, two bytes
};
te_layout_t Proto_TempEntityLayout(int type);
constexpr int STATIC_FX_LAYOUT_VERSION = 1;

// The fields a temporary entity may carry; each layout takes the ones it names, in order.
struct tempentity_t {
    int entity;            // beams (5, 6, 9, 13, 47) and the model beam (48)
    vec3_t points[3];      // origin or start, end or second point, third point
    int bytes[6];          // colour start and count (12), the custom six (18), beam flags
                           // (48), the static effect's five (49), the particle line's two (52)
    int value;             // the short of 14 and 15
    const char *model;     // the model beam's model name
};
// svc_temp_entity, the type and its layout; false (nothing written) for a type the
// protocol does not have.
bool Proto_WriteTempEntity(sizebuf_t *msg, int type, const tempentity_t *te);

// ---- an entity's state as announced at signon; the server's baseline and the client's copy ----
struct entitystate_t {
    vec3_t origin;
    vec3_t angles;
    int32_t model_index;
    int32_t frame;
    int32_t colormap;
    int32_t skin;
    int32_t effects;
    int32_t effects2;
    int32_t effect_number;
};

// ---- the fast entity update ----
struct entityupdate_t {
    uint32_t bits;       // field bits; UPD_SIGNAL and the chain bits are added by the writer
    int entity;
    int model_index;
    int frame;           // the low byte goes with UPD_FRAME, the high byte with UPD_FRAME_HIGH
    int colormap;
    int skin;
    int effects;
    vec3_t origin;
    vec3_t angles;
    float alpha;
    float scale;
    float glow_size;
    float glow_rgb[3];
    int effects2;
    int effect_number;
};

// Adds the chain bits (1, 32768, 8388608), the signal bit and the short-entity bit.
uint32_t Proto_CompleteUpdateBits(uint32_t bits, int entity);
// Writes the update in the protocol's field order; returns the bits written.
uint32_t Proto_WriteEntityUpdate(sizebuf_t *msg, const entityupdate_t *update);
// Client side: the whole bits word from the first byte, reading the chained bytes.
uint32_t Proto_ReadUpdateBits(int first_byte);

// ---- the player data block ----
struct playerdata_t {
    float view_height;
    float ideal_pitch;
    vec3_t punch_angle;
    vec3_t velocity;
    int32_t items;           // already ORed with items2 or the server flags
    int on_ground;
    int in_water;            // water level 2 or more
    int weapon_frame;
    int armor;
    int weapon_model;        // precache index
    int health;
    int current_ammo;
    int ammo[4];             // shells, nails, rockets, cells
    int weapon;              // the game's weapon value (encoded by the writer)
};

// Bits as the server chooses them from the values; writes svc_clientdata and the block.
int Proto_PlayerDataBits(const playerdata_t *data);
int Proto_WritePlayerData(sizebuf_t *msg, const playerdata_t *data, int standard_weapons);
// Weapon byte: the value itself with the standard game, else the index of its lowest
// set bit (0 when no bit is set: reads back as weapon 1).
int Proto_EncodeWeapon(int weapon, int standard_weapons);
int Proto_DecodeWeapon(int byte_value, int standard_weapons);
// The items word: items2 << 23 when the progs has that field, else server flags << 28.
int32_t Proto_ItemsWord(int32_t items, bool has_items2, int32_t items2, int32_t server_flags);

// ---- small commands ----
void Proto_WriteSound(sizebuf_t *msg, int entity, int channel, int sound_index, int volume,
                      float attenuation, const vec3_t position);
void Proto_WriteParticle(sizebuf_t *msg, const vec3_t origin, const vec3_t direction, int count,
                         int colour);
// svc_spawnstatic (20) or svc_spawnbaseline (22, with the entity number) from a state.
void Proto_WriteSpawnStatic(sizebuf_t *msg, const entitystate_t *state);
void Proto_WriteSpawnStaticAlpha(sizebuf_t *msg, const entitystate_t *state, float alpha);
void Proto_WriteBaseline(sizebuf_t *msg, int entity, const entitystate_t *state);
void Proto_WriteStaticSound(sizebuf_t *msg, const vec3_t position, int sound_index, float volume,
                            float attenuation);
void Proto_WriteLightStyle(sizebuf_t *msg, int style, const char *pattern);
void Proto_WriteSignonNum(sizebuf_t *msg, int stage);
void Proto_WriteString(sizebuf_t *msg, int command, const char *text);   // print, stufftext...
void Proto_WriteSetAngle(sizebuf_t *msg, const vec3_t angles);
void Proto_WriteTime(sizebuf_t *msg, float time);
void Proto_WriteUpdateStat(sizebuf_t *msg, int stat, int32_t value);
void Proto_WriteUpdateName(sizebuf_t *msg, int slot, const char *name);
void Proto_WriteUpdateFrags(sizebuf_t *msg, int slot, int frags);
void Proto_WriteUpdateColors(sizebuf_t *msg, int slot, int colors);
void Proto_WriteDamage(sizebuf_t *msg, int armor, int blood, const vec3_t source);

// ---- HUD pictures ----
// Anchor kinds 4-6 add 8000 to x, kinds 4, 7 and 8 add 8000 to y.
constexpr int HUD_ANCHOR_BIAS = 8000;
void Proto_EncodeHudAnchor(int anchor, int *x, int *y);
void Proto_WriteShowHudPic(sizebuf_t *msg, int anchor, const char *name, const char *picture, int x, int y);
void Proto_WriteHideHudPic(sizebuf_t *msg, const char *name);
void Proto_WriteMoveHudPic(sizebuf_t *msg, const char *name, int anchor, int x, int y);
void Proto_WriteUpdateHudPic(sizebuf_t *msg, const char *name, const char *picture);

// ---- clc_movecmd ----
void Proto_WriteMoveCmd(sizebuf_t *msg, float time, const vec3_t angles, int forward, int side, int up,
                        int buttons, int impulse, bool float_angles);

// Bytes a string costs on the wire (with its terminator); lets a writer test the room
// before it writes anything.
int Proto_StringSize(const char *text);
