// Client state, connection and entity relinking: the client's cvars and commands, the
// signon replies, dynamic lights, interpolation and the per-frame read and send.
#include "client/client.h"

#include <cmath>
#include <cstring>

#include "core/cmd.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/cvar_script.h"
#include "core/files.h"
#include "core/host.h"
#include "core/mathlib.h"
#include "core/zone.h"
#include "net/net.h"
#include "particles/particles.h"
#include "render/model.h"
#include "render/render.h"
#include "server/entity_values.h"
#include "sound/sound.h"

// Holds the client's connection and level state and runs its part of each frame. CL_ReadFromServer
// advances the clock and parses the waiting messages, then CL_LinkEntities places the entities
// between their last two updates, adds effects and lights and collects the visible ones.
// CL_WriteToServer sends the move and then the text queued in cl_conn.message. cl_conn outlasts a
// level, while cl and the entity, light and efrag tables are cleared by CL_ClearClientState. Moves
// wait until signon is complete, and during playback nothing is sent.
clientstatic_t cl_conn;
clientstate_t cl;

// The index is the entity number, which CL_LinkEntities also uses as the key of the entity's
// light.
entity_t cl_entities[MAX_CL_ENTITIES];
entity_t cl_temp_entities[MAX_TEMP_ENTITIES];
int cl_num_temp_entities;
entity_t cl_static_entities[MAX_STATIC_ENTITIES];
// Points into the entity tables. Each relink refills it from zero, so the pointers are good only
// until those tables are cleared.
entity_t *vis_entities[MAX_VISEDICTS];
int vis_entity_count;
dlight_t cl_dlights[MAX_DLIGHTS];
lightstyle_t cl_lightstyle[MAX_LIGHTSTYLES];
efrag_t cl_efrags[MAX_EFRAGS];

cvar_t cl_name = {"_cl_name", "player", 1, 0, 0, 0, nullptr};
cvar_t cl_color = {"_cl_color", "0", 1, 0, 0, 0, nullptr};
// A numeric default stands twice, as text and as a number, so change both together.
cvar_t cl_upspeed = {"cl_upspeed", "200", 1, 0, 0, 200, nullptr};
cvar_t cl_forwardspeed = {"cl_forwardspeed", "200", 1, 0, 0, 200, nullptr};
cvar_t cl_backspeed = {"cl_backspeed", "200", 1, 0, 0, 200, nullptr};
cvar_t cl_sidespeed = {"cl_sidespeed", "350", 1, 0, 0, 350, nullptr};
cvar_t cl_movespeedkey = {"cl_movespeedkey", "2.0", 0, 0, 0, 2, nullptr};
cvar_t cl_yawspeed = {"cl_yawspeed", "140", 0, 0, 0, 140, nullptr};
cvar_t cl_pitchspeed = {"cl_pitchspeed", "150", 0, 0, 0, 150, nullptr};
cvar_t cl_anglespeedkey = {"cl_anglespeedkey", "1.5", 0, 0, 0, 1.5f, nullptr};
cvar_t cl_shownet = {"cl_shownet", "0", 0, 0, 0, 0, nullptr};
cvar_t cl_nolerp = {"cl_nolerp", "0", 0, 0, 0, 0, nullptr};
cvar_t cl_grenclassic = {"cl_grenclassic", "0", 1, 0, 0, 0, nullptr};
cvar_t lookspring = {"lookspring", "0", 1, 0, 0, 0, nullptr};
cvar_t lookstrafe = {"lookstrafe", "0", 1, 0, 0, 0, nullptr};
cvar_t sensitivity = {"sensitivity", "3", 1, 0, 0, 3, nullptr};
cvar_t in_mlook = {"in_mlook", "1", 1, 0, 0, 1, nullptr};
cvar_t m_pitch = {"m_pitch", "0.022", 1, 0, 0, 0.022f, nullptr};
cvar_t m_yaw = {"m_yaw", "0.022", 1, 0, 0, 0.022f, nullptr};
cvar_t m_forward = {"m_forward", "1", 1, 0, 0, 1, nullptr};
cvar_t m_side = {"m_side", "0.8", 1, 0, 0, 0.8f, nullptr};
cvar_t autofovmax = {"autofovmax", "50", 1, 0, 0, 50, nullptr};
cvar_t mod_predator = {"mod_predator", "0", 0, 0, 0, 0, nullptr};
cvar_t mod_lsig = {"mod_lsig", "0", 0, 0, 0, 0, nullptr};
cvar_t mod_focus = {"mod_focus", "0", 0, 0, 0, 0, nullptr};
cvar_t mod_extendedparticle = {"mod_extendedparticle", "1", 1, 0, 0, 1, nullptr};
cvar_t mod_showlight = {"mod_showlight", "0", 0, 0, 0, 0, nullptr};
cvar_t mod_duskwater = {"mod_duskwater", "0", 0, 0, 0, 0, nullptr};
cvar_t r_autofluor = {"r_autofluor", "2", 0, 0, 0, 2, nullptr};
cvar_t mod_progs = {"mod_progs", "game.dat", 0, 0, 0, 0, nullptr};
cvar_t gamedir = {"gamedir", "kv1", 0, 0, 0, 0, nullptr};

// In seconds: a longer gap between two updates is treated as if it were this long.
constexpr float LERP_MAX_INTERVAL = 0.1f;
// In units along one axis: an entity that moved farther between two updates is put at its new
// place at once.
constexpr float TELEPORT_DISTANCE = 100.0f;
// Lives in seconds. The relink renews these lights while their cause lasts, so they go out by
// themselves soon after it ends.
constexpr float LIGHT_BRIEF = 0.01f;
constexpr float LIGHT_FLASH = 0.001f;

// Model flags (trails and rotation).
constexpr int MODEL_ROCKET = 1;
constexpr int MODEL_GRENADE = 2;
constexpr int MODEL_GIB = 4;
constexpr int MODEL_ROTATE = 8;
constexpr int MODEL_TRACER = 0x10;
constexpr int MODEL_ZOMGIB = 0x20;
constexpr int MODEL_TRACER2 = 0x40;
constexpr int MODEL_TRACER3 = 0x80;
constexpr int MODEL_EFFECT_ZING = 19;

// ---- the cvars a server reads ----

void CL_RegisterServerCvars(void) {
    // The first cvar stands for the whole group: once it is found, a second call registers nothing
    // again.
    if (Cvar_Lookup(mod_showlight.name)) return;
    Cvar_RegisterVariable(&mod_showlight);
    Cvar_RegisterVariable(&mod_duskwater);
    Cvar_RegisterVariable(&r_autofluor);
    Cvar_RegisterVariable(&mod_progs);
}

// ---- commands ----

static void CL_ListEntities_f(void) {
    for (int i = 0; i < cl.num_entities; i++) {
        const entity_t *ent = &cl_entities[i];
        Con_Message("%3i:", i);
        if (!ent->model) {
            Con_Message("EMPTY\n");
            continue;
        }
        Con_Message("%s:%2i  (%5.1f,%5.1f,%5.1f) [%5.1f %5.1f %5.1f]\n", ent->model->name, ent->frame, ent->origin[0],
                    ent->origin[1], ent->origin[2], ent->angles[0], ent->angles[1], ent->angles[2]);
    }
}

void CL_Disconnect_f(void) {
    CL_CloseConnection();
    // CL_CloseConnection shuts down a local server only when the client was connected to one. This
    // covers a server still active during a demo or without a connection.
    if (server.active) Host_ShutdownServer(false);
}

// The fallback is for a name that isn't registered. A cvar that exists with the value 0 returns 0.
float CL_CvarOr(const char *name, float fallback) {
    cvar_t *var = Cvar_Lookup(name);
    return var ? var->value : fallback;
}

static void CL_Fog_f(void) {
    static const char *const names[3] = {"gl_fogred", "gl_foggreen", "gl_fogblue"};
    if (Cmd_ArgCount() < 2) {
        Con_Message("\"fog\" is \"%f %f %f\"\n", CL_CvarOr(names[0], 0), CL_CvarOr(names[1], 0),
                    CL_CvarOr(names[2], 0));
        return;
    }
    // only the numbers change: the texts stay as typed
    if (cvar_t *enable = Cvar_Lookup("gl_fogenable")) enable->value = 1;
    for (int i = 0; i < 3; i++)
        if (cvar_t *var = Cvar_Lookup(names[i])) var->value = (float)Str_ToFloat(Cmd_ArgAt(i + 1));
}

static void CL_TracePos_f(void) {}

static void CL_ViewPos_f(void) {
    const entity_t *view = &cl_entities[cl.viewentity];
    Con_Message("Viewpos: (%i %i %i) %i %i %i\n", COM_FloatToInt(view->origin[0]), COM_FloatToInt(view->origin[1]),
                COM_FloatToInt(view->origin[2]), COM_FloatToInt(cl.viewangles[0]), COM_FloatToInt(cl.viewangles[1]),
                COM_FloatToInt(cl.viewangles[2]));
}

static void CL_MapName_f(void) {
    char name[MAX_OSPATH] = "";
    // Skips five characters, the length of "maps/", and cuts at the first dot: "maps/start.bsp"
    // gives "start". Without a world the name stays empty.
    if (cl.worldmodel && strlen(cl.worldmodel->name) > 5) {
        Str_CopyBounded(name, cl.worldmodel->name + 5, sizeof(name));
        if (char *dot = strchr(name, '.')) *dot = 0;
    }
    Con_Message("\"mapname\" is \"%s\"\n", name);
}

void CL_InitClient(void) {
    // Done once for the whole run: later resets only empty the message and leave its buffer and
    // size as set here.
    cl_conn.message.data = cl_conn.message_buf;
    cl_conn.message.maxsize = (int32_t)sizeof(cl_conn.message_buf);
    cl_conn.message.cursize = 0;
    // text a server makes us forward must never end the program
    cl_conn.message.allow_overflow = 1;

    CL_InitInputCommands();
    CL_InitTempEntities();

    cvar_t *const before[] = {&cl_name,      &cl_color,        &cl_upspeed,   &cl_forwardspeed,
                              &cl_backspeed, &cl_sidespeed,    &cl_movespeedkey, &cl_yawspeed,
                              &cl_pitchspeed, &cl_anglespeedkey, &cl_shownet, &cl_nolerp,
                              &cl_grenclassic, &lookspring,    &lookstrafe,   &sensitivity,
                              &in_mlook,     &m_pitch,         &m_yaw,        &m_forward,
                              &m_side,       &autofovmax,      &mod_predator, &mod_lsig,
                              &mod_focus,    &mod_extendedparticle};
    for (cvar_t *var : before) Cvar_RegisterVariable(var);
    CL_RegisterServerCvars();
    Cvar_RegisterVariable(&gamedir);

    Cmd_AddCommand("entities", CL_ListEntities_f);
    Cmd_AddCommand("disconnect", CL_Disconnect_f);
    Cmd_AddCommand("record", CL_Record_f);
    Cmd_AddCommand("stop", CL_Stop_f);
    Cmd_AddCommand("playdemo", CL_PlayDemo_f);
    Cmd_AddCommand("timedemo", CL_TimeDemo_f);
    Cmd_AddCommand("fog", CL_Fog_f);
    Cmd_AddCommand("tracepos", CL_TracePos_f);
    Cmd_AddCommand("viewpos", CL_ViewPos_f);
    Cmd_AddCommand("mapname", CL_MapName_f);

    Cvar_RegisterScriptCommands();
    ScriptMenu_Init();
}

// ---- state and connection ----

void CL_ClearClientState(void) {
    // Level memory is left alone while a local server is active, and reset only when the client
    // has it to itself.
    if (!server.active) Host_ResetLevelMemory();
    Mem_Fill(&cl, 0, sizeof(cl));
    SZ_Empty(&cl_conn.message);
    Mem_Fill(cl_entities, 0, sizeof(cl_entities));
    Mem_Fill(cl_dlights, 0, sizeof(cl_dlights));
    Mem_Fill(cl_lightstyle, 0, sizeof(cl_lightstyle));
    Mem_Fill(cl_temp_entities, 0, sizeof(cl_temp_entities));
    cl_num_temp_entities = 0;
    CL_ClearTempEntities();
    Mem_Fill(cl_efrags, 0, sizeof(cl_efrags));
    // Chains the efrags into one free list, each pointing to the next and the last to null. It
    // must come after cl is zeroed, which would wipe the head of the list.
    cl.free_efrags = cl_efrags;
    for (int i = 0; i < MAX_EFRAGS - 1; i++) cl_efrags[i].entnext = &cl_efrags[i + 1];
    cl_efrags[MAX_EFRAGS - 1].entnext = nullptr;
}

// Unlike CL_ClearClientState, this also clears the static entities and the visible count but
// doesn't rebuild the efrag list: cl.free_efrags stays null until CL_ClearClientState runs.
void CL_ResetHeapState(void) {
    Mem_Fill(&cl, 0, sizeof(cl));
    Mem_Fill(cl_entities, 0, sizeof(cl_entities));
    Mem_Fill(cl_static_entities, 0, sizeof(cl_static_entities));
    Mem_Fill(cl_temp_entities, 0, sizeof(cl_temp_entities));
    cl_num_temp_entities = 0;
    vis_entity_count = 0;
    Mem_Fill(cl_efrags, 0, sizeof(cl_efrags));
}

// Works from any state. A demo only has its file closed, while a live connection ends its
// recording, tells the server and frees the socket. The flags at the end are reset in every case.
void CL_CloseConnection(void) {
    S_StopAllChannels(true);
    if (cl_conn.demoplayback) {
        CL_StopDemoPlayback();
    } else if (cl_conn.state == ca_connected) {
        CL_EndDemoRecording();
        Con_DevMessage("Sending clc_disconnect\n");
        // Text still queued is thrown away so that the disconnect goes out alone, once, just
        // before the socket closes.
        SZ_Empty(&cl_conn.message);
        Msg_PutByte(&cl_conn.message, clc_disconnect);
        NET_SendUnreliable(cl_conn.socket, &cl_conn.message);
        SZ_Empty(&cl_conn.message);
        NET_CloseSocket(cl_conn.socket);
        cl_conn.socket = nullptr;
        cl_conn.state = ca_disconnected;
        // The client already counts as disconnected here, so a call that came back into this
        // function from the shutdown would find nothing left to close.
        if (server.active) Host_ShutdownServer(false);
    }
    cl_conn.demoplayback = 0;
    cl_conn.timedemo = 0;
    cl_conn.signon = 0;
}

void CL_EstablishConnection(const char *host) {
    if (cl_conn.state == ca_dedicated || cl_conn.demoplayback) return;
    CL_CloseConnection();
    cl_conn.socket = NET_OpenConnection(host);
    // The lines below rely on Host_Error not returning, as do the other calls to it in this client
    // code.
    if (!cl_conn.socket) Host_Error("CL_Connect: connect failed\n");
    Con_DevMessage("CL_EstablishConnection: connected to %s\n", host);
    // Turns off the demo loop: CL_PlayNextDemo returns at once on -1.
    cl_conn.demonum = -1;
    cl_conn.state = ca_connected;
    cl_conn.signon = 0;
}

// Queues the command byte, the text and a terminator, and returns true only if the whole text went
// in. With a size of 1024 and 1000 bytes used, room is 22: a text of 30 characters is cut to 22
// and the result is false.
bool CL_PutTextCommand(const char *text) {
    sizebuf_t *out = &cl_conn.message;
    int room = out->maxsize - out->cursize - 2;   // the command byte and the terminator
    // At a room of 0 an empty command still fits. Below that not even the command byte and the
    // terminator do, so nothing is queued.
    if (room < 0) {
        Con_Message("The outgoing message is full: \"%.32s\" dropped\n", text);
        return false;
    }
    size_t length = strlen(text);
    if (length > (size_t)room) {
        Con_Message("The outgoing message is full: \"%.32s\" cut to %i characters\n", text, room);
        length = (size_t)room;
    }
    Msg_PutByte(out, clc_textcmd);
    SZ_Append(out, text, (int)length);
    Msg_PutByte(out, 0);
    return length == strlen(text);
}

// Answers the signon stage that cl_conn.signon has reached. The replies are only queued here, and
// CL_WriteToServer sends them later in order.
void CL_SignonReply(void) {
    // The spawn parameters are the longest part, and the 16 extra bytes hold "spawn " and the
    // terminator.
    char text[CL_SPAWNPARMS + 16];
    Con_DevMessage("CL_SignonReply: %i\n", cl_conn.signon);
    switch (cl_conn.signon) {
    case 1:
        CL_PutTextCommand("prespawn");
        Con_DevMessage("prespawn fase...\n");
        break;
    case 2: {
        snprintf(text, sizeof(text), "name \"%s\"\n", cl_name.string);
        CL_PutTextCommand(text);
        int color = COM_FloatToInt(cl_color.value);
        // Two colours share one number, the second in the low four bits: 77 is sent as "color 4
        // 13".
        snprintf(text, sizeof(text), "color %i %i\n", color >> 4, color & 15);
        CL_PutTextCommand(text);
        snprintf(text, sizeof(text), "spawn %s", cl_conn.spawnparms);
        CL_PutTextCommand(text);
        Con_DevMessage("spawn fase...\n");
        break;
    }
    case 3:
        CL_PutTextCommand("begin");
        Cache_ReportSize();
        Con_DevMessage("Cache report...\n");
        break;
    case 4:
        SCR_HideLoadingPlaque();
        Con_DevMessage("Loading plaque...\n");
        break;
    default: break;
    }
}

void CL_PlayNextDemo(void) {
    if (cl_conn.demonum == -1) return;
    SCR_ShowLoadingPlaque();
    // A number out of range or an empty slot starts the list over. If the first slot is empty too,
    // there is no list and the loop is turned off.
    if (cl_conn.demonum < 0 || cl_conn.demonum >= MAX_DEMOS || !cl_conn.demos[cl_conn.demonum][0]) {
        cl_conn.demonum = 0;
        if (!cl_conn.demos[0][0]) {
            Con_Message("No demos listed with startdemos\n");
            cl_conn.demonum = -1;
            return;
        }
    }
    char text[MAX_DEMONAME + 16];
    // The precision limits the read to the size of a name, even if a name filled its slot without
    // a terminator.
    snprintf(text, sizeof(text), "playdemo %.*s\n", MAX_DEMONAME, cl_conn.demos[cl_conn.demonum]);
    Cbuf_PrependText(text);
    // Moves on before the queued playdemo runs. If that one fails to start, CL_StartPlayback sets
    // -1 and the loop ends.
    cl_conn.demonum++;
}

// ---- dynamic lights ----

dlight_t *CL_AllocDynamicLight(int key) {
    dlight_t *light = nullptr;
    // A nonzero key gets its own light back, so an entity holds one light and a new request
    // replaces the last. Key 0 is shared by lights without an owner and skips the search.
    if (key) {
        for (dlight_t &d : cl_dlights)
            if (d.key == key) {
                light = &d;
                break;
            }
    }
    if (!light) {
        for (dlight_t &d : cl_dlights)
            if (d.die < cl.time) {
                light = &d;
                break;
            }
    }
    // With no expired light left, the first slot is taken over whatever it was showing.
    if (!light) light = &cl_dlights[0];
    *light = dlight_t{};
    // The slot was wiped just above, so a caller has to set the origin, radius and die time
    // itself.
    light->key = key;
    // This colour stays for callers that set none, such as the muzzle flash and the rocket.
    light->color[0] = 1.0f;
    light->color[1] = 0.5f;
    light->color[2] = 0.25f;
    return light;
}

void CL_FadeDynamicLights(void) {
    float elapsed = (float)(cl.time - cl.oldtime);
    for (dlight_t &d : cl_dlights) {
        if (d.die < cl.time || d.radius == 0) continue;
        // Decay is radius lost per second: a radius of 300 with a decay of 200 is 290 after 0.05
        // seconds. At 0 the light counts as off and is skipped above.
        d.radius -= elapsed * d.decay;
        if (d.radius < 0) d.radius = 0;
    }
}

// A light keyed by the entity at a point, with a radius, colour and life.
static void CL_EntityLight(int key, const vec3_t origin, float radius, float r, float g, float b, float life) {
    dlight_t *d = CL_AllocDynamicLight(key);
    Vec_Copy(origin, d->origin);
    d->radius = radius;
    d->die = (float)cl.time + life;
    d->color[0] = r;
    d->color[1] = g;
    d->color[2] = b;
}

// ---- interpolation and relinking ----

float CL_ComputeLerpFraction(void) {
    // Slot 0 holds the time of the newest update and slot 1 the one before. The result is where
    // cl.time stands between them: with updates at 10.0 and 10.1, a time of 10.025 gives 0.25.
    double f = cl.mtime[0] - cl.mtime[1];
    // In these cases entities go straight to the newest update and the clock with them. The zero
    // test also protects the division below.
    if (f == 0 || cl_nolerp.value || cl_conn.timedemo || server.active) {
        cl.time = cl.mtime[0];
        return 1;
    }
    if (f > LERP_MAX_INTERVAL) {
        // The older time is pulled up, so a long gap is crossed in its last tenth of a second:
        // updates at 5.0 and 5.5 are treated as 5.4 and 5.5.
        cl.mtime[1] = cl.mtime[0] - LERP_MAX_INTERVAL;
        f = LERP_MAX_INTERVAL;
    }
    double frac = (cl.time - cl.mtime[1]) / f;
    if (frac < 0) {
        // The clock may stray by one percent of the interval before it is pulled back to the
        // nearer update, so small drift causes no jumps. The fraction is cut to 0 or 1 either way.
        if (frac < -0.01) cl.time = cl.mtime[1];
        return 0;
    }
    if (frac > 1) {
        if (frac > 1.01) cl.time = cl.mtime[0];
        return 1;
    }
    return (float)frac;
}

static float CL_WrapDelta(float d) {
    // Takes the short way round: from 350 to 10 the difference of -340 becomes 20. A single
    // correction is enough for differences between -540 and 540.
    if (d > 180) return d - 360;
    if (d < -180) return d + 360;
    return d;
}

static void CL_ResetMotion(entity_t *ent) {
    ent->translate_start_time = 0;
    ent->rotate_start_time = 0;
    Vec_Clear(ent->light_offset);
}

// The lights here share the entity's key, so a later one replaces an earlier one: with both the
// bright and the dim bit set, the dim light remains.
static void CL_EffectBits(entity_t *ent, int key) {
    int fx = ent->effects;
    if (fx & EF_MUZZLEFLASH) {
        vec3_t forward, right, up, at;
        Math_AngleBasis(ent->angles, forward, right, up);
        Vec_Copy(ent->origin, at);
        // The flash sits 16 units up and 18 ahead: an entity at the origin facing along x gets its
        // light at (18, 0, 16).
        at[2] += 16;
        Vec_MA(at, 18, forward, at);
        dlight_t *d = CL_AllocDynamicLight(key);
        Vec_Copy(at, d->origin);
        d->radius = 130;
        d->minlight = 1.0f;
        d->die = (float)cl.time + LIGHT_BRIEF;
        Corona_AddWhite(ent->origin, 200, 0, 20);
    }
    if (fx & EF_BRIGHTLIGHT) {
        vec3_t at;
        Vec_Copy(ent->origin, at);
        at[2] += 16;
        CL_EntityLight(key, at, 300, 1, 1, 1, LIGHT_FLASH);
        Corona_AddWhite(ent->origin, 150, 0, 20);
    }
    if (fx & EF_DIMLIGHT) {
        // The random part makes the light flicker, with a radius from 230 to 261.
        CL_EntityLight(key, ent->origin, 230.0f + (COM_Random() & 31), 1, 1, 1, LIGHT_FLASH);
        Corona_AddWhite(ent->origin, (float)((COM_Random() + 190) & 31), 0, 20);
    }
    if (fx & EF_SPHERESHELL) Part_EntitySphereShell(ent);
    if (fx & EF_FLAMEGLOW) Part_FlameGlow(ent, 1);
    if (fx & EF_FLAMEONENTITY) Part_FlameOnEntity(ent);
    if (fx & EF_BIGFLAME) Part_BigFlame(ent);
}

static void CL_SecondEffectBits(entity_t *ent, float bob3) {
    int fx = ent->effects2;
    if (fx & EF2_PURPLETRAIL) Part_PurpleTrail(ent->origin1, ent->origin2, ent);
    if (fx & EF2_TORCHFLAME) Part_TorchFlame(ent, 1);
    if (fx & EF2_STEAMCOLUMN) Part_SteamColumn(ent->origin);
    if (fx & EF2_SMOKEFOUNTAIN) Part_SmokeFountain(ent->origin);
    if (fx & EF2_IMPACTPUFF) {
        const vec3_t up = {0, 0, 10};
        Part_ImpactPuff(ent->origin, up);
    }
    if (fx & EF2_LONGFLAME) Part_LongFlame(ent);
    if (fx & EF2_BUBBLEBURST) Part_BubbleBurst(ent);
    // Only the placed origin moves. The next relink starts again from msg_origins, so the bobbing
    // doesn't add up.
    if (fx & EF2_BOB) ent->origin[2] += bob3;
}

// An entity has a single effect number, so these cases exclude each other, unlike the effect bits.
// Several of them change the angles or origin and must therefore run after the interpolation,
// which would overwrite them.
static void CL_EffectNumber(entity_t *ent, int key, float r, float bob5, const vec3_t old_origin) {
    switch (ent->effect_number) {
    case 1: ent->angles[1] = r; break;
    case 2: ent->angles[2] = r; break;
    case 3: ent->angles[0] = r; break;
    case 4: ent->angles[0] = ent->angles[1] = ent->angles[2] = r; break;
    case 5: ent->origin[2] += bob5; break;
    case 6: Part_SnowInBox(ent->origin1, ent->origin2, 1); break;
    case 7: Part_SnowInBox2(ent->origin1, ent->origin2, 1); break;
    case 8: Part_SandInBox(ent->origin1, ent->origin2, 1); break;
    case 9: Part_SteamInBox(ent->origin1, ent->origin2, 1); break;
    case 10: Part_EntitySmokeShell(ent); break;
    case 11: Part_BigFlame(ent); break;
    // Bobs against case 5: while bob5 rises from 0 to 10, this offset falls from 10 to 0, and the
    // one in case 13 from 5 to -5.
    case 12: ent->origin[2] += 10 - bob5; break;
    case 13: ent->origin[2] += 5 - bob5; break;
    case 14: Part_FlameSmoke(ent); break;
    case 15: Part_SmokeInBox(ent->origin1, ent->origin2, 1); break;
    case 16: Part_DarkSmokeTrail(old_origin, ent->origin, ent, 0); break;
    case 17: Part_DarkSmokeTrail(old_origin, ent->origin, ent, 1); break;
    case 18: Part_SmallFlame(ent); break;
    case 19: Part_RingTrail(old_origin, ent->origin, ent); break;
    case 21: Part_RandomFireFlame(ent); break;
    case 27:
        // A random bit leaves the light out of about half the relinks, which makes it flicker.
        if (COM_Random() & 1) break;
        CL_EntityLight(key, ent->origin, 250.0f + (COM_Random() & 31), 1, 1, 1, 0);
        break;
    case 28: Part_SmokePuffLarge(ent); break;
    case 29: Vec_Set(ent->light_offset, 255, 255, 255); break;
    case 30: Vec_Set(ent->light_offset, -255, -255, -255); break;
    case 33: Part_SmokePuffMedium(ent); break;
    case 34: Part_SmokePuffSmall(ent); break;
    case 36:
        Part_SmokePuffSmall(ent);
        Part_FireBurst(ent, 1);
        if (COM_Random() & 1) Part_FireBurst(ent, 1);
        CL_EntityLight(key, ent->origin, 150.0f + (COM_Random() & 7), 1, 1, 1, 0);
        break;
    case 37: Part_BlueFlame(ent); break;
    case 49: Corona_AddWhite(ent->origin, 200, 0, 20); break;
    case 50: Corona_AddWhite(ent->origin, 2000, 0, 100); break;
    case 53: Part_ColourDotTrail(old_origin, ent->origin, ent, 63); break;
    default: break;
    }
}

static void CL_ModelFlags(entity_t *ent, int key, float r, float bob5, const vec3_t old_origin,
                          const vec3_t older_point) {
    int flags = ent->model->flags;
    if (flags & MODEL_ROTATE) {
        // Replaces the yaw the server sent with the shared spin angle, so all such models turn in
        // step.
        ent->angles[1] = r;
        if (CL_CvarOr("r_bobbing", 0)) ent->origin[2] += bob5;
    }
    // The trail flags form one chain and the first match wins: a model flagged as both rocket and
    // gib leaves only the missile trail. MODEL_ROTATE stands apart and combines with any of them.
    if (flags & MODEL_ROCKET) {
        Part_MissileTrail(ent);
        dlight_t *d = CL_AllocDynamicLight(key);
        Vec_Copy(ent->origin, d->origin);
        d->radius = 250;
        d->die = (float)cl.time + LIGHT_BRIEF;
    } else if (flags & MODEL_GRENADE) {
        Part_SmokeTrail(old_origin, ent->origin, ent);
    } else if (flags & MODEL_GIB) {
        Part_BloodTrail(old_origin, ent->origin, ent);
    } else if (flags & MODEL_ZOMGIB) {
        Part_BloodTrail(old_origin, ent->origin, ent);
    } else if (flags & MODEL_TRACER) {
        // Starts from the older point, so this trail covers the movement of two relinks where the
        // others cover one.
        Part_ColourDotTrail(older_point, ent->origin, ent, 63);
        CL_EntityLight(key, ent->origin, 250, 0.42f, 0.42f, 0.06f, LIGHT_BRIEF);
    } else if (flags & MODEL_TRACER2) {
        Part_SideSprayTrail(old_origin, ent->origin, ent, 236);
        CL_EntityLight(key, ent->origin, 250, 0.88f, 0.58f, 0.31f, LIGHT_BRIEF);
    } else if (flags & MODEL_TRACER3) {
        Part_PurpleTrail(old_origin, ent->origin, ent);
        CL_EntityLight(key, ent->origin, 250, 0.73f, 0.45f, 0.62f, LIGHT_BRIEF);
    }
}

void CL_LinkEntities(void) {
    // Has to come first, because it may also move cl.time, on which the wave and the light lives
    // below depend.
    float frac = CL_ComputeLerpFraction();
    vis_entity_count = 0;

    for (int i = 0; i < 3; i++)
        cl.velocity[i] = cl.mvelocity[1][i] + frac * (cl.mvelocity[0][i] - cl.mvelocity[1][i]);
    // The recorded angles replace the view, and the wrapped difference keeps a turn from 350 to 10
    // from swinging the long way round.
    if (cl_conn.demoplayback) {
        for (int i = 0; i < 3; i++) {
            float d = CL_WrapDelta(cl.mviewangles[0][i] - cl.mviewangles[1][i]);
            cl.viewangles[i] = cl.mviewangles[1][i] + frac * d;
        }
    }

    // The angle grows by 100 degrees a second. The sine runs through a full wave every 180 of
    // them, or 1.8 seconds, so bob3 moves between 0 and 6 and bob5 between 0 and 10.
    float r = Math_WrapAngle((float)(100.0 * cl.time));
    float wave = std::sin(r / 90.0f * (float)MATH_PI);
    float bob3 = 3 + 3 * wave, bob5 = 5 + 5 * wave;
    bool chase = CL_CvarOr("chase_active", 0) != 0;

    for (int n = 1; n < cl.num_entities; n++) {
        entity_t *ent = &cl_entities[n];
        if (!ent->model) {
            if (ent->force_link) R_UnlinkEntityEfrags(ent);
            continue;
        }
        // An entity that wasn't in the newest update loses its model and so disappears. The exact
        // comparison holds because CL_ComputeLerpFraction changes only mtime[1], never mtime[0].
        if (ent->msgtime != cl.mtime[0]) {
            ent->model = nullptr;
            CL_ResetMotion(ent);
            continue;
        }
        // Must run before trail_origin is overwritten below, or both points would be the same.
        if (ent->model->effect_type == MODEL_EFFECT_ZING && R_VectorAbsDiffSum(ent->origin, ent->trail_origin) < 100)
            Part_LightningZing(ent->origin, ent->trail_origin);

        vec3_t older_point, old_origin;
        // trail_origin still holds the place from one relink further back than origin does, so it
        // is saved before it takes the current origin.
        Vec_Copy(ent->trail_origin, older_point);
        Vec_Copy(ent->origin, ent->trail_origin);
        Vec_Copy(ent->origin, old_origin);

        // A newly linked entity has no older update worth moving from, so it takes the newest
        // place and angles directly.
        if (ent->force_link) {
            Vec_Copy(ent->msg_origins[0], ent->origin);
            Vec_Copy(ent->msg_angles[0], ent->angles);
        } else {
            float f = frac;
            vec3_t delta;
            for (int i = 0; i < 3; i++) {
                delta[i] = ent->msg_origins[0][i] - ent->msg_origins[1][i];
                // One axis is enough to move the whole entity at once, angles included: x going
                // from 0 to 150 lands on 150, while 0 to 80 at a fraction of 0.25 gives 20. All
                // axes are tested before any is moved.
                if (delta[i] > TELEPORT_DISTANCE || delta[i] < -TELEPORT_DISTANCE) f = 1;
            }
            // With a fraction of 1 this happens on every relink, so CL_EffectNumber, which sets
            // light_offset for some effects, has to run later.
            if (f >= 1) CL_ResetMotion(ent);
            for (int i = 0; i < 3; i++) {
                ent->origin[i] = ent->msg_origins[1][i] + f * delta[i];
                float d = CL_WrapDelta(ent->msg_angles[0][i] - ent->msg_angles[1][i]);
                ent->angles[i] = ent->msg_angles[1][i] + f * d;
            }
        }

        // These calls keep their order because later ones may bob the origin: effects started here
        // use the plain interpolated place, later ones the bobbed place.
        CL_EffectBits(ent, n);
        CL_SecondEffectBits(ent, bob3);
        CL_EffectNumber(ent, n, r, bob5, old_origin);
        if (mod_predator.value) Corona_AddWhite(ent->origin, 200, 0, 20);
        CL_ModelFlags(ent, n, r, bob5, old_origin, older_point);
        // Comes last, so the glow takes over any light the calls above gave this entity.
        if (ent->glow_size != 0)
            CL_EntityLight(n, ent->origin, ent->glow_size, ent->glow_red, ent->glow_green, ent->glow_blue, LIGHT_BRIEF);

        ent->force_link = 0;
        // The player's own entity stays out of the list unless the chase view is on. Its effects
        // and lights have already been made by now.
        if (n == cl.viewentity && !chase) continue;
        if (ent->effect_number == 20) continue;
        // Entities beyond the limit are left out of the list without a message.
        if (vis_entity_count < MAX_VISEDICTS) vis_entities[vis_entity_count++] = ent;
    }
}

// ---- the frame ----

void CL_ReadFromServer(void) {
    // Kept before the clock advances, since CL_FadeDynamicLights works out the elapsed time from
    // it.
    cl.oldtime = cl.time;
    cl.time += host_frame_seconds;
    // Takes every message that is ready in one frame. In playback, the 0 from CL_ReadDemoMessage
    // ends the loop until the next one is due.
    for (;;) {
        int got = CL_GetServerMessage();
        if (got == -1) Host_Error("CL_ReadFromServer: lost server connection");
        if (!got) break;
        cl.last_received_message = (float)host_wallclock;
        CL_ParseServerMessage();
        // A parsed message can end the connection, and reading on would then use a closed source.
        if (cl_conn.state != ca_connected) break;
    }
    if (cl_shownet.value) Con_Message("\n");
    // a disconnect in the stream leaves nothing to relink
    if (cl_conn.state != ca_connected) return;
    CL_LinkEntities();
    CL_UpdateTempEntities();
}

void CL_WriteToServer(void) {
    if (cl_conn.state != ca_connected) return;
    if (cl_conn.signon == SIGNON_STAGES) {
        movecmd_t cmd;
        // Signon is complete here, so this call fills cmd, which has no value before it.
        // IN_BuildMove must therefore come second.
        CL_BuildBaseMove(&cmd);
        IN_BuildMove(&cmd);
        CL_SendMove(&cmd);
        // CL_SendMove closes the connection when sending fails, which leaves no socket for the
        // rest.
        if (cl_conn.state != ca_connected) return;
    }
    if (cl_conn.demoplayback) {
        // Parsing a demo queues replies too, such as the signon texts. They have no server to go
        // to, and dropping them each frame keeps the message from filling up.
        SZ_Empty(&cl_conn.message);
        return;
    }
    if (!cl_conn.message.cursize) return;
    // The message is kept and tried again next frame, and text queued meanwhile is added behind
    // it.
    if (!NET_CanSendReliable(cl_conn.socket)) {
        Con_DevMessage("CL_WriteToServer: can't send\n");
        return;
    }
    if (NET_SendMessage(cl_conn.socket, &cl_conn.message) == -1) Host_Error("CL_WriteToServer: lost server connection");
    // Emptied only after the send was accepted, so queued text isn't lost while the connection
    // can't take it.
    SZ_Empty(&cl_conn.message);
}
