// Server-message parser: every command of a server message applied to the client's
// records or handed to its owner; server info, the keep-alive, and a map's worldspawn keys.
#include "client/client.h"

#include <cstring>

#include "core/cmd.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/host.h"
#include "core/mathlib.h"
#include "core/host_cmd.h"
#include "core/sys.h"
#include "core/wad.h"
#include "core/zone.h"
#include "net/net.h"
#include "particles/particles.h"
#include "render/gl_sky.h"
#include "render/model.h"
#include "render/render.h"
#include "server/progs.h"
#include "sound/sound.h"

// Turns one received server message into client state by reading a command byte, applying that
// command's data, and repeating until the bytes run out. A server info resets the client and fills
// the model, sound and score tables that later commands index, so it has to arrive before them.
// Entity updates are built from a stored baseline plus the fields flagged as sent, and two message
// times decide whether an entity moves smoothly or snaps. Loading can take long, so the keep-alive
// runs between loads and borrows the same global message buffer. The worldspawn reader at the end
// stands apart and works on a map's text, not on network data.
constexpr int MAX_WAD_LIST = 4096;
constexpr int MODEL_EFFECT_RANDOM_YAW = 24;
constexpr double KEEPALIVE_SECONDS = 5.0;

// A short read gives -1 for what is missing: such values must index nothing.
[[noreturn]] static void CL_BadMessage(void) { Host_Error("CL_ParseServerMessage: Bad server message"); }

// Readers don't fail on their own; they return -1 and leave a flag that this turns into a fatal
// error. Call it after the reads of a command and before a value is used as an index or stored
// where -1 would do harm.
static void CL_CheckRead(void) {
    if (msg_read.badread) CL_BadMessage();
}

// Opens slots on demand: every slot from the current count up to the number asked for gets the
// default colormap, so there are no gaps. With 4 slots in use, asking for 10 prepares 4 to 10 and
// leaves the count at 11. The pointer stays within cl_entities, since numbers outside the array
// are fatal.
entity_t *CL_EntityNum(int number) {
    CL_CheckRead();
    if (number < 0 || number >= MAX_CL_ENTITIES) Host_Error("CL_EntityNum: %i is an invalid number", number);
    while (cl.num_entities <= number) {
        cl_entities[cl.num_entities].colormap = host_colormap;
        cl.num_entities++;
    }
    return &cl_entities[number];
}

// ---- server info ----

static bool CL_ModelSlotFree(const char *name) {
    // A name already in the table needs no new slot, so the answer is true even when the table is
    // full. Only an unknown name depends on there being room.
    for (int i = 0; i < mod_numknown; i++)
        if (!strcmp(Mod_ForIndex(i)->name, name)) return true;
    return mod_numknown < MAX_MOD_KNOWN;
}

// Prints why a server info fails and ends the game, so nothing runs without a world.
[[noreturn]] static void CL_ServerInfoFailed(const char *format, const char *text, int value) {
    // The format takes either the text or the number: a non-null text wins, otherwise the number
    // is passed. Callers whose format has no placeholder pass null and 0.
    char line[MAX_OSPATH + 128];
    if (text) snprintf(line, sizeof(line), format, text);
    else snprintf(line, sizeof(line), format, value);
    Con_Message("%s", line);
    size_t n = strlen(line);
    // The console line keeps its newline, but the error text goes on without it. The length test
    // keeps an empty line from being indexed at -1.
    if (n && line[n - 1] == '\n') line[n - 1] = 0;
    Host_Error("%s", line);
}

static void CL_ParseServerInfoMessage(void) {
    // All names are gathered here before anything is loaded, because the keep-alive called between
    // loads receives into the same message buffer the names come from.
    static char model_names[MAX_MODELS][sizeof(model_t::name)];
    static char sound_names[MAX_SOUNDS][sizeof(model_t::name)];

    Con_DevMessage("Serverinfo packet received.\n");
    CL_ClearClientState();

    int32_t version = Msg_GetLong();
    CL_CheckRead();
    if (version != PROTOCOL_VERSION)
        CL_ServerInfoFailed("Server returned version %i, not 15\n", nullptr, version);
    cl.maxclients = Msg_GetByte();
    CL_CheckRead();
    // The count sizes the score array just below, and every later slot check relies on it, so it
    // must be at least 1 and within the scoreboard limit.
    if (cl.maxclients < 1 || cl.maxclients > CL_MAX_SCOREBOARD)
        CL_ServerInfoFailed("Bad maxclients (%u) from server\n", nullptr, cl.maxclients);
    cl.scores = (scoreboard_t *)Hunk_AllocName(cl.maxclients * (int)sizeof(scoreboard_t), "scores");
    cl.gametype = Msg_GetByte();
    Str_CopyBounded(cl.levelname, Msg_GetString(), sizeof(cl.levelname));

    static const char bar[] = "\n\n\x1d\x1e\x1e\x1e\x1e\x1e\x1e\x1e\x1e\x1e\x1e\x1e\x1e\x1e\x1e\x1e\x1e\x1e\x1e"
                              "\x1e\x1e\x1e\x1e\x1e\x1e\x1e\x1e\x1e\x1e\x1e\x1e\x1e\x1e\x1e\x1e\x1e\x1f\n\n";
    Con_Message("%s", bar);
    Con_Message("%c%s\n", 2, cl.levelname);

    // Numbering starts at 1, so slot 0 is never filled from the list and an index of 0 stands for
    // no model. An empty string ends the list. That test comes before the limit test, so a list
    // that exactly fills the table is still accepted.
    int models = 1;
    for (;;) {
        const char *name = Msg_GetString();
        CL_CheckRead();
        if (!name[0]) break;
        if (models == MAX_MODELS) CL_ServerInfoFailed("Server sent too many model precaches\n", nullptr, 0);
        // A name as long as the buffer is refused too, since the closing zero needs the last byte.
        // Cutting it short would load a different model from the one the server named.
        if (strlen(name) >= sizeof(model_names[0])) CL_ServerInfoFailed("Model %s not found\n", name, 0);
        Str_CopyBounded(model_names[models], name, sizeof(model_names[0]));
        if (!CL_ModelSlotFree(name)) CL_ServerInfoFailed("Model %s not found\n", name, 0);
        Mod_TouchByName(name);
        models++;
    }
    // Sounds follow the same scheme as models: slot 0 stays unused, an empty string ends the list,
    // and one name past the table is fatal.
    int sounds = 1;
    for (;;) {
        const char *name = Msg_GetString();
        CL_CheckRead();
        if (!name[0]) break;
        if (sounds == MAX_SOUNDS) CL_ServerInfoFailed("Server sent too many sound precaches\n", nullptr, 0);
        // longer names are not sound names: refused before the sound table sees them
        if (strlen(name) >= sizeof(sound_names[0]) - 1)
            CL_ServerInfoFailed("Server sent a sound name too long: %.64s\n", name, 0);
        Str_CopyBounded(sound_names[sounds], name, sizeof(sound_names[0]));
        S_TouchSfx(name);
        sounds++;
    }

    // Loading may be slow, so the keep-alive runs after each model, and after each sound below.
    // Any model that fails to load ends the game, so the slots up to the count hold usable
    // pointers.
    for (int i = 1; i < models; i++) {
        cl.model_precache[i] = Mod_LoadByName(model_names[i], false);
        if (!cl.model_precache[i]) CL_ServerInfoFailed("Model %s not found\n", model_names[i], 0);
        CL_KeepaliveMessage();
    }
    S_PrecacheOpen();
    for (int i = 1; i < sounds; i++) {
        cl.sound_precache[i] = S_RegisterServerSfx(sound_names[i]);
        CL_KeepaliveMessage();
    }
    S_PrecacheClose();

    // The first model in the server's list is the world, and entity 0 carries it.
    cl.worldmodel = cl.model_precache[1];
    cl_entities[0].model = cl.worldmodel;
    R_BeginMap();
    Hunk_Check();
    noclip_view = 0;
}

// ---- entities ----

static byte *CL_ColormapFor(int index) {
    // Index 0 and below mean the default map; players count from 1, so index 3 uses scores[2].
    if (index <= 0) return host_colormap;
    // a slot the server info did not give is refused, not read past
    if (index > cl.maxclients || !cl.scores) Host_Error("i >= cl.maxclients");
    return cl.scores[index - 1].translations[0];
}

// Reads one entity update whose first byte was already taken by the message loop. Fields must be
// read in exactly this order, as the flags say which are present and nothing marks where each
// begins. A field that was not sent falls back to the baseline or a fixed default, not to the
// previous update.
static void CL_ParseModel(uint32_t first_byte) {
    // The first entity update seen at the spawn stage completes the sign-on; later updates find
    // the stage already changed and skip this.
    if (cl_conn.signon == SIGNON_SPAWN) {
        cl_conn.signon = SIGNON_DONE;
        CL_SignonReply();
    }
    uint32_t bits = Proto_ReadUpdateBits((int)first_byte);
    int number = (bits & UPD_LONGENTITY) ? Msg_GetShort() : Msg_GetByte();
    entity_t *ent = CL_EntityNum(number);
    const entitystate_t &base = ent->baseline;

    // An entity last updated at the previous message time was present in the last frame and can be
    // interpolated. If the times run 1.0, 1.1, 1.2, then at 1.2 an entity stamped 1.1 continues
    // smoothly, while one stamped 1.0 missed a frame and must snap to its new place.
    bool forcelink = ent->msgtime != cl.mtime[1];
    if (forcelink) {
        ent->particle_time = 0;
        ent->trail_strength = 9;
    }
    ent->msgtime = cl.mtime[0];

    int model_index = (bits & UPD_MODEL) ? Msg_GetByte() : base.model_index;
    CL_CheckRead();
    model_t *model = (model_index >= 0 && model_index < MAX_MODELS) ? cl.model_precache[model_index] : nullptr;
    bool player = number >= 1 && number <= cl.maxclients;
    // On a change of model, synctype 1 gets a random phase from 0 to 1 so that copies don't
    // animate in step; other models start at 0. Losing the model forces a relink. A player's skin
    // is translated again because it depends on the model.
    if (model != ent->model) {
        ent->model = model;
        if (!model) forcelink = true;
        else ent->syncbase = model->synctype == 1 ? (float)(COM_Random() & 0x7fff) / 32767.0f : 0.0f;
        if (player) R_TranslateSkin(number - 1);
    }

    ent->frame = (bits & UPD_FRAME) ? Msg_GetByte() : base.frame;
    int colormap = (bits & UPD_COLORMAP) ? Msg_GetByte() : base.colormap;
    CL_CheckRead();
    ent->colormap = CL_ColormapFor(colormap);

    int skin = (bits & UPD_SKIN) ? Msg_GetByte() : base.skin;
    if (skin != ent->skin) {
        ent->skin = skin;
        if (player) R_TranslateSkin(number - 1);
    }
    ent->effects = (bits & UPD_EFFECTS) ? Msg_GetByte() : base.effects;

    // The last position moves to slot 1 before slot 0 is overwritten, giving interpolation its two
    // end points. Origin and angle components then alternate in the message, so these reads can't
    // be grouped by vector.
    Vec_Copy(ent->msg_origins[0], ent->msg_origins[1]);
    Vec_Copy(ent->msg_angles[0], ent->msg_angles[1]);
    ent->msg_origins[0][0] = (bits & UPD_ORIGIN_X) ? Msg_GetCoord() : base.origin[0];
    ent->msg_angles[0][0] = (bits & UPD_ANGLE_PITCH) ? Msg_GetAngle() : base.angles[0];
    ent->msg_origins[0][1] = (bits & UPD_ORIGIN_Y) ? Msg_GetCoord() : base.origin[1];
    ent->msg_angles[0][1] = (bits & UPD_ANGLE_YAW) ? Msg_GetAngle() : base.angles[1];
    ent->msg_origins[0][2] = (bits & UPD_ORIGIN_Z) ? Msg_GetCoord() : base.origin[2];
    ent->msg_angles[0][2] = (bits & UPD_ANGLE_ROLL) ? Msg_GetAngle() : base.angles[2];

    // These six ignore the baseline: without a flag the entity is opaque, at normal size and
    // without glow.
    ent->alpha = (bits & UPD_ALPHA) ? Msg_GetFloat() : 1.0f;
    ent->scale = (bits & UPD_SCALE) ? Msg_GetFloat() : 1.0f;
    ent->glow_size = (bits & UPD_GLOW_SIZE) ? Msg_GetFloat() : 0.0f;
    ent->glow_red = (bits & UPD_GLOW_RED) ? Msg_GetFloat() : 0.0f;
    ent->glow_green = (bits & UPD_GLOW_GREEN) ? Msg_GetFloat() : 0.0f;
    ent->glow_blue = (bits & UPD_GLOW_BLUE) ? Msg_GetFloat() : 0.0f;
    ent->effects2 = (bits & UPD_EFFECTS2) ? Msg_GetByte() : base.effects2;
    ent->effect_number = (bits & UPD_EFFECT_NUMBER) ? Msg_GetByte() : base.effect_number;
    // The high byte of the frame comes much later in the message than the low one, and the two are
    // joined here: low 44 and high 1 give frame 300.
    if (bits & UPD_FRAME_HIGH) ent->frame |= (Msg_GetByte() & 255) << 8;
    else ent->frame |= base.frame & 0xff00;
    CL_CheckRead();

    if (bits & UPD_NOLERP) ent->force_link = 1;
    // Both history slots and the current pose get the new values, so there is no old point to
    // slide from. The no-lerp flag above sets only force_link and keeps the history.
    if (forcelink) {
        Vec_Copy(ent->msg_origins[0], ent->msg_origins[1]);
        Vec_Copy(ent->msg_origins[0], ent->origin);
        Vec_Copy(ent->msg_angles[0], ent->msg_angles[1]);
        Vec_Copy(ent->msg_angles[0], ent->angles);
        ent->force_link = 1;
    }
}

// Shared by baselines for numbered entities and by static entities, so a change of layout affects
// both. Effects are not part of this data and keep the value the entity already had.
static void CL_ParseBaselineState(entity_t *ent) {
    entitystate_t &base = ent->baseline;
    base.model_index = Msg_GetByte();
    base.frame = Msg_GetByte();
    base.colormap = Msg_GetByte();
    base.skin = Msg_GetByte();
    for (int i = 0; i < 3; i++) {
        base.origin[i] = Msg_GetCoord();
        base.angles[i] = Msg_GetAngle();
    }
    CL_CheckRead();
}

static void CL_ParsePlayerData(int bits) {
    // Values the server left out return to their defaults and don't keep the last frame's value:
    // the view height goes to its standard and the pitch, punch and velocity to 0.
    cl.viewheight = (bits & PD_VIEWHEIGHT) ? (float)Msg_GetChar() : (float)CL_DEFAULT_VIEWHEIGHT;
    cl.idealpitch = (bits & PD_IDEALPITCH) ? (float)Msg_GetChar() : 0.0f;
    Vec_Copy(cl.mvelocity[0], cl.mvelocity[1]);
    for (int i = 0; i < 3; i++) {
        cl.punchangle[i] = (bits & (PD_PUNCH_X << i)) ? (float)Msg_GetChar() : 0.0f;
        // Velocity travels as one byte in steps of 16, so a byte of 5 means 80 units. The punch
        // and velocity bits are shifted by axis, so each group must stay three consecutive bits.
        cl.mvelocity[0][i] = (bits & (PD_VELOCITY_X << i)) ? Msg_GetChar() * 16.0f : 0.0f;
    }
    int32_t items = Msg_GetLong();
    if (cl.items != items) {
        // Only items that are newly held get a pickup time. Going from 0x3 to 0x6 stamps bit 2
        // alone: bit 1 was already held and bit 0 was lost.
        for (int i = 0; i < MAX_CL_ITEMS; i++)
            if ((items & (1u << i)) && !(cl.items & (1u << i))) cl.item_gettime[i] = (float)cl.time;
        cl.items = items;
    }
    cl.onground = (bits & PD_ONGROUND) != 0;
    cl.inwater = (bits & PD_INWATER) != 0;
    cl.stats[STAT_WEAPONFRAME] = (bits & PD_WEAPONFRAME) ? Msg_GetByte() : 0;
    cl.stats[STAT_ARMOR] = (bits & PD_ARMOR) ? Msg_GetByte() : 0;
    cl.stats[STAT_WEAPON] = (bits & PD_WEAPON) ? Msg_GetByte() : 0;
    cl.stats[STAT_HEALTH] = Msg_GetShort();
    cl.stats[STAT_AMMO] = Msg_GetByte();
    for (int i = 0; i < 4; i++) cl.stats[STAT_SHELLS + i] = Msg_GetByte();
    int weapon = Msg_GetByte();
    // The standard game sends the weapon value itself, while other games send a bit number, so 5
    // becomes 32.
    if (game_standard) cl.stats[STAT_ACTIVEWEAPON] = weapon;
    // a bit number past the word gives no weapon
    else cl.stats[STAT_ACTIVEWEAPON] = (weapon >= 0 && weapon < 32) ? (int32_t)(1u << weapon) : 0;
    CL_CheckRead();
}

// Rebuilds a player's 64 rows of 256 colours from the default colormap, replacing just the two
// ranges that carry shirt and trouser colours. The score's colors must be stored before the call.
// Without a default colormap only the skin is translated.
void CL_NewTranslation(int slot) {
    if (slot < 0 || slot >= cl.maxclients || !cl.scores) Host_Error("CL_NewTranslation: slot > cl.maxclients");
    R_TranslateSkin(slot);
    scoreboard_t *score = &cl.scores[slot];
    if (!host_colormap) return;
    // The high four bits pick the upper range and the low four the lower, each as the start of a
    // 16-colour run. Colours 0x4d give top 64 and bottom 208.
    int top = score->colors & 0xf0, bottom = (score->colors & 15) << 4;
    for (int row = 0; row < 64; row++) {
        byte *dest = score->translations[row];
        const byte *source = host_colormap + row * 256;
        memcpy(dest, source, 256);
        // Runs from 128 up are copied backwards, so their shading goes the same way as the ranges
        // they replace. For bottom 208, dest[96] takes source[223] and dest[111] takes
        // source[208]; for top 64, dest[16] simply takes source[64].
        for (int j = 0; j < 16; j++) {
            dest[16 + j] = top < 128 ? source[top + j] : source[top + 15 - j];
            dest[96 + j] = bottom < 128 ? source[bottom + j] : source[bottom + 15 - j];
        }
    }
}

// Static entities live in their own array and are never reached by entity updates, so the pose set
// here is final apart from what the two callers add. The baseline read has already refused a short
// message, so the model index can't be -1.
static entity_t *CL_NewStaticEntity(void) {
    if (cl.num_statics >= MAX_STATIC_ENTITIES) Host_Error("Too many static entities");
    entity_t *ent = &cl_static_entities[cl.num_statics++];
    *ent = entity_t{};
    CL_ParseBaselineState(ent);
    const entitystate_t &base = ent->baseline;
    ent->model = base.model_index < MAX_MODELS ? cl.model_precache[base.model_index] : nullptr;
    ent->frame = base.frame;
    ent->colormap = host_colormap;
    ent->skin = base.skin;
    ent->effects = base.effects;
    ent->alpha = 1;
    ent->scale = 1;
    Vec_Copy(base.origin, ent->origin);
    Vec_Copy(base.angles, ent->angles);
    return ent;
}

// A static entity without a model is kept but never drawn or linked.
static void CL_LinkStatic(entity_t *ent) {
    if (ent->model && cl.worldmodel) R_LinkEntityEfrags(ent);
}

static void CL_ParseStaticEntity(void) {
    entity_t *ent = CL_NewStaticEntity();
    // This effect type gets a random yaw between 0 and 100 degrees in place of the one sent. It
    // must be set before the entity is linked.
    if (ent->model && ent->model->effect_type == MODEL_EFFECT_RANDOM_YAW)
        ent->angles[1] = (float)(COM_Random() & 0x7fff) * 100.0f / 32767.0f;
    CL_LinkStatic(ent);
}

static void CL_ParseStaticEntityExt(void) {
    entity_t *ent = CL_NewStaticEntity();
    int alpha = Msg_GetByte();
    CL_CheckRead();
    // An alpha byte of 0 means opaque, not invisible; other values scale by 255, so 128 gives
    // about 0.5.
    ent->alpha = alpha ? (float)alpha / 255.0f : 1.0f;
    if (old_progsdat.value) {
        ent->effects2 = ent->effect_number = 0;
    } else {
        ent->effects2 = ent->baseline.effects2;
        ent->effect_number = ent->baseline.effect_number;
    }
    Vec_Copy(ent->baseline.origin, ent->trail_origin);
    CL_LinkStatic(ent);
}

// A null result covers both an index outside the table and a slot the server info didn't fill;
// callers pass it on to the sound code.
static sfx_t *CL_SoundFor(int index) {
    return (index >= 0 && index < MAX_SOUNDS) ? cl.sound_precache[index] : nullptr;
}

static void CL_ParseStaticSoundMessage(void) {
    vec3_t origin;
    for (int i = 0; i < 3; i++) origin[i] = Msg_GetCoord();
    int index = Msg_GetByte();
    int volume = Msg_GetByte();
    int attenuation = Msg_GetByte();
    CL_CheckRead();
    // Volume and attenuation go on as raw byte values here, unlike the started sounds below, which
    // are scaled first.
    S_AddStaticSfx(CL_SoundFor(index), origin, (float)volume, (float)attenuation);
}

static void CL_ParseStartSoundPacket(void) {
    int mask = Msg_GetByte();
    // Volume and attenuation are sent only when flagged. An attenuation byte of 64 means 1.0, and
    // a volume of 255 becomes 1.0 in the final call.
    int volume = (mask & SND_VOLUME) ? Msg_GetByte() : DEFAULT_SOUND_VOLUME;
    float attenuation = (mask & SND_ATTENUATION) ? Msg_GetByte() / 64.0f : DEFAULT_SOUND_ATTENUATION;
    int v = Msg_GetShort();
    // One short packs both numbers: the low three bits are the channel and the rest is the entity.
    // A value of 43 is entity 5 on channel 3.
    int entity = v >> 3, channel = v & 7;
    int index = Msg_GetByte();
    CL_CheckRead();
    if (entity < 0 || entity >= MAX_CL_ENTITIES) Host_Error("CL_ParseStartSoundPacket: ent = %i", entity);
    vec3_t origin;
    for (int i = 0; i < 3; i++) origin[i] = Msg_GetCoord();
    CL_CheckRead();
    S_StartSfx(entity, channel, CL_SoundFor(index), origin, volume / 255.0f, attenuation);
}

// ---- keep-alive while loading ----

void CL_KeepaliveMessage(void) {
    static double last_sent;
    // With a local server or a demo there is no remote connection to keep open.
    if (server.active || cl_conn.demoplayback) return;

    // the message being parsed is put back afterwards
    static byte saved[NET_MAXMESSAGE];
    sizebuf_t saved_header = net_msgbuf;
    msgread_t saved_read = msg_read;
    int saved_size = net_msgbuf.cursize;
    if (saved_size < 0 || saved_size > (int)sizeof(saved)) saved_size = 0;
    if (saved_size) memcpy(saved, net_msgbuf.data, (size_t)saved_size);

    for (;;) {
        // Drains everything waiting until nothing is left. While loading, the server may send only
        // a lone nop; a regular message would be lost by the restore below, so it is fatal.
        int got = CL_GetServerMessage();
        if (got == 0) break;
        if (got == -1) Host_Error("CL_KeepaliveMessage: CL_GetMessage failed");
        if (got == 1) Host_Error("CL_KeepaliveMessage: received a message");
        Msg_RewindRead();
        if (Msg_GetByte() != svc_nop || net_msgbuf.cursize != 1)
            Host_Error("CL_KeepaliveMessage: datagram wasn't a nop");
    }

    // The header goes back first because it holds the data pointer and size; the saved bytes are
    // then copied through that pointer. Afterwards the parser continues at the same read position
    // as if nothing had come in.
    net_msgbuf = saved_header;
    msg_read = saved_read;
    if (saved_size) memcpy(net_msgbuf.data, saved, (size_t)saved_size);

    // The waiting messages are drained on every call, but a reply goes out at most once in five
    // seconds, however many files are loaded.
    double now = Sys_Seconds();
    if (now - last_sent < KEEPALIVE_SECONDS) return;
    last_sent = now;
    Con_Message("--> client to server keepalive\n");
    Msg_PutByte(&cl_conn.message, clc_nop);
    NET_SendMessage(cl_conn.socket, &cl_conn.message);
    // Emptied after sending, so the next packet doesn't repeat the nop.
    SZ_Empty(&cl_conn.message);
}

// ---- the message loop ----

static void CL_SetFov(int value) {
    // Only the number changes; the cvar's string stays as it was.
    if (cvar_t *fov = Cvar_Lookup("fov")) fov->value = (float)value;
}

static void CL_StartIntermission(int kind, bool centre_text) {
    cl.intermission = kind;
    cl.completed_time = COM_FloatToInt(cl.time);
    vid.recalc_refdef = 1;
    // The text is read from the message, so the flag must be true exactly for commands that carry
    // a string. A wrong flag would shift every command after it.
    if (centre_text) CenterPrint_Begin(Msg_GetString());
}

// Gives a slot that can index cl.scores directly: the read check rules out -1, the second test
// rules out numbers past the player count, and a score table must already exist.
static int CL_ScoreSlot(const char *command) {
    int slot = Msg_GetByte();
    CL_CheckRead();
    if (slot >= cl.maxclients || !cl.scores)
        Host_Error("CL_ParseServerMessage: %s > MAX_SCOREBOARD", command);
    return slot;
}

void CL_ParseServerMessage(void) {
    Con_DevMessage("New Server Frame\n------------------\n");
    if (cl_shownet.value == 1) Con_Message("%i ", net_msgbuf.cursize);
    else if (cl_shownet.value == 2) Con_Message("------------------\n");

    cl.onground = 0;
    Msg_RewindRead();
    for (;;) {
        // Catches a short read left by the previous command, for handlers that don't check for
        // themselves. At the true end of the data the next read gives -1 and the loop returns
        // before this test runs again.
        CL_CheckRead();
        int code = Msg_GetByte();
        if (code == -1) {
            Con_DevMessage("...error or end of data\n");
            return;
        }
        // A byte with this bit is no command but the first flags of an entity update. It skips the
        // closing debug line, which looks names up by command code.
        if (code & UPD_SIGNAL) {
            CL_ParseModel((uint32_t)code);
            continue;
        }
        switch (code) {
        case svc_nop: Con_DevMessage("svc_nop from client\n"); break;
        case svc_disconnect: Host_EndGame("Server disconnected\n");
        case svc_updatestat: {
            int index = Msg_GetByte();
            int32_t value = Msg_GetLong();
            CL_CheckRead();
            // An index outside the table is ignored, but its value has been read by then, so the
            // next command still starts at the right byte.
            if (index >= 0 && index < MAX_CL_STATS) cl.stats[index] = value;
            break;
        }
        case svc_version: {
            int32_t version = Msg_GetLong();
            CL_CheckRead();
            if (version != PROTOCOL_VERSION)
                Host_Error("CL_ParseServerMessage: Server is protocol %i instead of %i\n", version, PROTOCOL_VERSION);
            break;
        }
        case svc_setview: {
            int view = Msg_GetShort();
            CL_CheckRead();
            if (view < 0 || view >= MAX_CL_ENTITIES) CL_BadMessage();
            cl.viewentity = view;
            break;
        }
        case svc_sound: CL_ParseStartSoundPacket(); break;
        case svc_time:
            // The old time moves to slot 1 before the new one is read. Entity updates compare
            // against both, so the time has to come ahead of them in a message.
            cl.mtime[1] = cl.mtime[0];
            cl.mtime[0] = Msg_GetFloat();
            break;
        case svc_print: Con_Message("%s", Msg_GetString()); break;
        case svc_stufftext:
        case svc_rexec: {
            // the text of a command cut short never runs
            const char *text = Msg_GetString();
            CL_CheckRead();
            Cbuf_AddText(text);
            break;
        }
        case svc_setangle:
            for (int i = 0; i < 3; i++) cl.viewangles[i] = Msg_GetAngle();
            break;
        case svc_serverinfo:
            CL_ParseServerInfoMessage();
            vid.recalc_refdef = 1;
            break;
        case svc_lightstyle: {
            // Both fields are read before the range test, so an unknown style is skipped without
            // losing the place in the message.
            int style = Msg_GetByte();
            const char *pattern = Msg_GetString();
            CL_CheckRead();
            if (style >= 0 && style < MAX_LIGHTSTYLES) {
                Str_CopyBounded(cl_lightstyle[style].map, pattern, MAX_STYLESTRING);
                cl_lightstyle[style].length = (int32_t)strlen(cl_lightstyle[style].map);
            }
            break;
        }
        case svc_updatename: {
            int slot = CL_ScoreSlot("svc_updatename");
            Str_CopyBounded(cl.scores[slot].name, Msg_GetString(), MAX_SCOREBOARDNAME);
            break;
        }
        case svc_updatefrags: {
            int slot = CL_ScoreSlot("svc_updatefrags");
            cl.scores[slot].frags = Msg_GetShort();
            break;
        }
        case svc_clientdata: {
            int bits = Msg_GetShort();
            CL_ParsePlayerData(bits);
            break;
        }
        case svc_stopsound: {
            int v = Msg_GetShort();
            CL_CheckRead();
            S_StopEntitySfx(v >> 3, v & 7);
            break;
        }
        case svc_updatecolors: {
            int slot = CL_ScoreSlot("svc_updatecolors");
            int colors = Msg_GetByte();
            CL_CheckRead();
            // The colours must be stored first, since the translation is built from the score and
            // not from an argument.
            cl.scores[slot].colors = colors;
            CL_NewTranslation(slot);
            break;
        }
        case svc_particle: Part_ReadParticleMessage(); break;
        case svc_damage: V_ReadDamageMessage(); break;
        case svc_spawnstatic: CL_ParseStaticEntity(); break;
        case svc_spawnbaseline: {
            int number = Msg_GetShort();
            CL_ParseBaselineState(CL_EntityNum(number));
            break;
        }
        case svc_temp_entity: CL_ParseTEnt(); break;
        case svc_setpause:
            cl.paused = Msg_GetByte();
            CL_CheckRead();
            if (cl.paused) CDAudio_PauseTrack();
            else CDAudio_ResumeTrack();
            break;
        case svc_signonnum: {
            int stage = Msg_GetByte();
            CL_CheckRead();
            // Stages may only go up: a repeated or older stage is fatal, so no sign-on reply is
            // sent twice.
            if (stage <= cl_conn.signon) Host_Error("Received signon %i when at %i", stage, cl_conn.signon);
            cl_conn.signon = stage;
            CL_SignonReply();
            break;
        }
        case svc_centerprint: CenterPrint_Begin(Msg_GetString()); break;
        case svc_killedmonster: cl.stats[STAT_MONSTERS]++; break;
        case svc_foundsecret: cl.stats[STAT_SECRETS]++; break;
        case svc_spawnstaticsound: CL_ParseStaticSoundMessage(); break;
        case svc_intermission: CL_StartIntermission(INTERMISSION_SCORES, false); break;
        case svc_finale: CL_StartIntermission(INTERMISSION_FINALE, true); break;
        case svc_cdtrack: {
            cl.cdtrack = Msg_GetByte();
            cl.looptrack = Msg_GetByte();
            CL_CheckRead();
            // While playing or recording a demo, a forced track replaces the server's choice, and
            // -1 means none is forced. cl.cdtrack still keeps the number the server sent.
            bool forced = (cl_conn.demoplayback || cl_conn.demorecording) && cl_conn.forcetrack != -1;
            CDAudio_PlayTrack(forced ? cl_conn.forcetrack : cl.cdtrack, true);
            break;
        }
        case svc_sellscreen: Cmd_ExecuteLine("help", CMD_FROM_LOCAL); break;
        case svc_cutscene: CL_StartIntermission(INTERMISSION_CUTSCENE, true); break;
        case svc_showlmp: SCR_ShowHudPic(0); break;
        case svc_hidelmp: SCR_HideHudPic(); break;
        case svc_skybox: Sky_SetBoxName(Msg_GetString()); break;
        case svc_changefov: {
            int fov = Msg_GetByte();
            CL_CheckRead();
            CL_SetFov(fov);
            break;
        }
        case svc_showlmpanchored: SCR_ShowHudPic(Msg_GetByte()); break;
        case svc_showlmpext: SCR_ShowHudPicEx(Msg_GetByte()); break;
        case svc_movelmp: SCR_MoveHudPic(); break;
        case svc_updatelmp: SCR_ChangeHudPic(); break;
        case svc_spawnstaticalpha: CL_ParseStaticEntityExt(); break;
        default: Host_Error("CL_ParseServerMessage: Illegible server message\n");
        }
        // Unknown codes have already ended in an error, so the name table is read only for
        // commands handled above.
        Con_DevMessage("svc string is %s complete\n", svc_names[code]);
    }
}

// ---- a map's worldspawn keys ----

// Loads each texture wad of a "wad" value: elements separated by ';', each loaded by the
// part after its last '\\', '/' or ':' from the texture folder.
static void CL_LoadWadList(const char *value) {
    // Works on a copy because separators are overwritten with zeros. The text is cut at 4096
    // characters, so an overlong list loses its tail.
    char list[MAX_WAD_LIST + 1];
    Str_CopyBounded(list, value, sizeof(list));
    cvar_t *theme = Cvar_Lookup("gl_themefolder");
    const char *folder = theme && theme->string ? theme->string : "textures";
    char *p = list;
    while (*p) {
        while (*p == ';' || *p == '\\' || *p == '/' || *p == ':') p++;
        if (!*p) break;
        char *end = strchr(p, ';');
        if (end) *end = 0;
        // The name restarts after each separator, so the last part wins: "c:/a/b.wad;d.wad" with
        // the default folder loads textures/b.wad and textures/d.wad. An element that ends in a
        // slash leaves an empty name and is skipped.
        const char *name = p;
        for (const char *s = p; *s; s++)
            if (*s == '\\' || *s == '/' || *s == ':') name = s + 1;
        if (*name) {
            char path[MAX_WAD_LIST + 64];
            snprintf(path, sizeof(path), "%s/%s", folder, name);
            if (COM_IsSafePath(path)) W_LoadTextureWadFile(path, true);
            else Con_Message("CL_ParseWorldspawnKeys: refused the wad %s\n", path);
        }
        if (!end) break;
        p = end + 1;
    }
}

// Reads only the first brace block of the entity text, as pairs of key and value. Text that is
// empty, doesn't start with a brace or breaks off early just ends the reading; pairs already
// handled stay in effect. Wads are loaded whether or not this is the world.
void CL_ParseWorldspawnKeys(const char *text, bool world) {
    // only the level's own world sets the sky; box models loaded later keep it
    if (world) Sky_SetBoxName("");
    const char *data = COM_NextToken(text);
    if (!data || token_text[0] != '{') return;
    for (;;) {
        data = COM_NextToken(data);
        if (!data || token_text[0] == '}') return;
        char key[MAX_TOKEN];
        // Each token overwrites token_text, so the key is copied before the value is read.
        // Trailing spaces are then dropped, so that "wad " still matches "wad".
        Str_CopyBounded(key, token_text, sizeof(key));
        for (int n = (int)strlen(key); n > 0 && key[n - 1] == ' '; n--) key[n - 1] = 0;
        data = COM_NextToken(data);
        if (!data) return;
        // Both spellings set the sky. The value has been consumed even when this is not the world,
        // so the next token is again a key.
        if (!strcmp(key, "sky") || !strcmp(key, "skyname")) {
            if (world) Sky_SetBoxName(token_text);
        } else if (!strcmp(key, "wad")) {
            CL_LoadWadList(token_text);
        }
    }
}
