// The classic builtin functions the game code calls by number (0-78): models, sounds,
// traces, entity searches, texts, message writes, monster steps and level changes.
#include "server/pr_cmds.h"

#include <cmath>
#include <cstring>

#include "core/cmd.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/host.h"
#include "core/mathlib.h"
#include "core/zone.h"
#include "core/sys.h"
#include "client/client.h"
#include "particles/particles.h"
#include "render/model.h"
#include "render/render.h"
#include "server/progs.h"
#include "server/protocol.h"
#include "server/server.h"
#include "server/sv_move.h"
#include "server/sv_send.h"
#include "server/world.h"
#include "sound/sound.h"

// The builtin functions here take their parameters from the VM through the PR_Parm calls and hand
// results back through the PR_Return calls or the shared globals. classic_builtins ties each one
// to its number, and PR_InstallClassicBuiltins registers that table. The precache builtins fill
// the server's name lists while the level loads, and later calls look names up in those lists by
// position. Output for players goes into the server's or a client's message buffers, but some
// sounds, effects and texts are started directly when the player is local. Bad parameters mostly
// end in PR_Fault, which the code relies on not to return.
char pr_string_temp[PR_TEMP_STRING_SIZE];

const char pr_extension_list[] =
    "HZ_DLIGHTS HZ_RAIN HZ_SNOW HZ_RAILTRAIL HZ_PLASMA HZ_SLOWMO OV_ENT_ALPHA OV_ENT_SCALE "
    "OV_ZERAK2_MODEL OV_HALFLIFE_MAP OV_SV_DRAWONLYTOCLIENT OV_SV_NODRAWTOCLIENT VEL_EF_EXTRA "
    "VEL_EF2_EXTRA VEL_EF3_EXTRA VEL_MOVMAGNETIC VEL_MOVMAGNETICFOLLOW VEL_MOVRELATIVESTATIC "
    "VEL_MOD_PROGS VEL_AUTORAIN VEL_AUTOZING VEL_AUTOSNOW VEL_AUTOLIGHTDAY VEL_AUTOLAVA "
    "VEL_AUTOFLUOR VEL_AUTOFOGWATER VEL_BOB2 VEL_STATICFX VEL_MODPREDATOR VEL_TPAKLOAD "
    "VEL_MAPMODELS VEL_THEMEFOLDER VEL_SVSKY VEL_MENU_MISC2 VEL_STEPSIZE VEL_AUTOANIMATION "
    "VEL_AUTOVANISH VEL_TE_PARTICLEBLAST VEL_TE_IMPLOSIONFX VEL_TE_STATICFOG VEL_TE_LIGHTNINGX "
    "VEL_TE_LIGHTNING4 VEL_TE_TRAILS VEL_TE_ALIENEXPLOSION VEL_TE_EXPLOSIONSMALL3 "
    "VEL_TE_EXPLOSIONSMALL2 VEL_TE_EXPLOSIONSMALL VEL_TE_CUSTOMFX VEL_SHOWLMP2 VEL_SHOWLMP3 "
    "VEL_STATCOUNT VEL_HUDMANAGER VEL_ZONEFOGS";

namespace {

// One buffer serves every PF_ConcatParms call, so a joined text holds only until the next call.
char joined_text[PR_JOINED_TEXT_SIZE];
// Visibility row of the current check client's eye leaf, one bit per leaf. PF_PickCheckClient
// writes it and PF_CheckClient tests it until the next pick.
byte check_pvs[PR_CHECK_PVS_BYTES];
// Light style patterns are kept here: the game's own text may be a temporary buffer.
char light_style_text[MAX_LIGHTSTYLES][PR_LIGHTSTYLE_SIZE];

// A level-lived copy of a precached name, so the list never points at game text that
// a later builtin overwrites or frees.
const char *PF_KeepName(const char *name) {
    // The count includes the terminating zero, so the memcpy below copies a complete string.
    size_t n = std::strlen(name) + 1;
    char *copy = (char *)Hunk_AllocName((int)n, "precache");
    std::memcpy(copy, name, n);
    return copy;
}

// YAW in radians, with the engine's own constant for a full turn.
constexpr double YAW_TURN = 6.283186307179586;

edict_t *Self(void) { return PR_EdictFromValue(pr_global->self); }

// The number of an edict that came through the checked conversion (it may lie past
// num_edicts, where NUM_FOR_EDICT would end the program).
int EdictNumber(const edict_t *e) { return (int)(e - server.edicts); }

}  // namespace

// ---- shared helpers ----

const char *PF_ConcatParms(int first) {
    // Emptied first, so a call with no parameters from first on returns an empty string and not
    // the previous text.
    joined_text[0] = 0;
    size_t used = 0;
    for (int i = first; i < pr_argc && i < PR_MAX_PARMS; i++) {
        const char *s = PR_ParmString(i);
        size_t n = std::strlen(s);
        // Cuts the text to the space left, with one byte kept for the zero. Once the buffer is
        // full, n becomes 0 and the remaining parameters add nothing.
        if (used + n > sizeof(joined_text) - 1) n = sizeof(joined_text) - 1 - used;
        std::memcpy(joined_text + used, s, n);
        used += n;
        joined_text[used] = 0;
    }
    return joined_text;
}

// Judged by the two cvars alone, not by how many clients are connected; that is why
// PF_BroadcastLocally also looks at the clients.
bool PF_IsSinglePlayer(void) { return deathmatch.value == 0 && coop.value == 0; }

bool PF_LocalShortcut(const client_t *client) { return PF_IsSinglePlayer() && SV_IsLocalClient(client); }

bool PF_BroadcastLocally(void) {
    if (!PF_IsSinglePlayer()) return false;
    // the datagram reaches every client, the local one too: a sound or an effect is
    // started directly only while no remote client would miss it
    bool local = false;
    for (int i = 0; i < server_static.maxclients; i++) {
        const client_t *client = &server_static.clients[i];
        if (!client->active) continue;
        // A single active remote client is enough to force the message path.
        if (!SV_IsLocalClient(client)) return false;
        local = true;
    }
    // Still false when no client is active, so the caller then writes to the datagram.
    return local;
}

// Client slots sit at edicts 1 to maxclients, so edict 1 is clients[0]. The world (0) and higher
// numbers give null, which each caller must test.
client_t *PF_ClientForEdict(const edict_t *ent) {
    int n = EdictNumber(ent);
    if (n < 1 || n > server_static.maxclients) return nullptr;
    return &server_static.clients[n - 1];
}

// Parameter 0 picks the buffer for all the PF_Write builtins: 0 the datagram, 1 the reliable
// buffer of the client in message_entity, 2 the reliable datagram, 3 the signon data. For 1 the
// game code must set message_entity beforehand.
sizebuf_t *PF_WriteDest(void) {
    int dest = PR_FloatToInt(PR_ParmFloat(0));
    switch (dest) {
    case 0:
        return &server.datagram;
    case 1: {
        edict_t *ent = PR_EdictFromValueOrNull(pr_global->message_entity);
        client_t *cl = ent ? PF_ClientForEdict(ent) : nullptr;
        if (!cl) PR_Fault("WriteDest: not a client");
        return &cl->reliable_message;
    }
    case 2:
        return &server.reliable_datagram;
    case 3:
        return &server.signon;
    default:
        PR_Fault("WriteDest: bad destination");
    }
}

// Game code reads these globals after a trace, so the next trace overwrites them. Flags are stored
// as 1.0 or 0.0 because the globals are floats.
void PF_TraceToGlobals(const trace_t *trace) {
    progsglobals_t *g = pr_global;
    g->trace_all_solid = trace->all_solid ? 1.0f : 0.0f;
    g->trace_start_solid = trace->start_solid ? 1.0f : 0.0f;
    g->trace_fraction = trace->fraction;
    g->trace_in_water = trace->in_water ? 1.0f : 0.0f;
    g->trace_in_open = trace->in_open ? 1.0f : 0.0f;
    Vec_Copy(trace->end_pos, g->trace_end_pos);
    Vec_Copy(trace->plane_normal, g->trace_plane_normal);
    g->trace_plane_dist = trace->plane_dist;
    // A trace that met no entity reports the world, so game code gets a usable entity value in
    // either case.
    g->trace_ent = trace->ent ? PR_EdictToValue(trace->ent) : PR_EdictToValue(server.edicts);
}

// Sends the svc_changefov command followed by one byte of value over the client's reliable buffer;
// an entity that is not a client is a fault.
void PF_ClientByteMessage(edict_t *ent, int value) {
    client_t *cl = PF_ClientForEdict(ent);
    if (!cl) PR_Fault("Parm 0 not a client");
    Msg_PutByte(&cl->reliable_message, svc_changefov);
    Msg_PutByte(&cl->reliable_message, value);
}

// 0 is returned both for the name in slot 0 and for a name that is absent. The scan ends at the
// first empty slot, so the list must have no gaps; PF_PrecacheSound keeps it so by appending.
int PF_SoundIndexOf(const char *name) {
    for (int i = 0; i < MAX_SOUNDS && server.sound_names[i]; i++)
        if (Str_Compare(server.sound_names[i], name) == 0) return i;
    return 0;
}

bool PF_IsSafeLevelName(const char *name) {
    if (!name[0] || !COM_IsSafePath(name)) return false;
    for (const char *c = name; *c; c++) {
        // The unsigned copy keeps bytes from 128 up from comparing as negative, which the test for
        // control characters below 32 would reject.
        unsigned char b = (unsigned char)*c;
        if (b < 32 || b == 127 || b == ';' || b == '"' || b == '\\' || b == ':') return false;
    }
    return true;
}

namespace {

// ---- models and boxes ----

void PF_ApplyMinMax(edict_t *e, const float *mins, const float *maxs) {
    // All three axes are checked before anything is stored. Equal values pass, so a box of no size
    // is allowed.
    for (int i = 0; i < 3; i++)
        if (mins[i] > maxs[i]) PR_Fault("backwards mins/maxs");
    Vec_Copy(mins, e->v->mins);
    Vec_Copy(maxs, e->v->maxs);
    Vec_Subtract(maxs, mins, e->v->size);
    // Linking comes after the box is stored, so the entity is placed in the world with its new
    // bounds.
    SV_LinkEntity(e, false);
}

// Index of a name in the model precache, from entry 0; -1 when absent.
int PF_ModelSlot(const char *name) {
    // Slot 0 is a valid answer here, hence -1 for absent. As with sounds, the first empty slot
    // ends the search.
    for (int i = 0; i < MAX_MODELS && server.model_names[i]; i++)
        if (Str_Compare(server.model_names[i], name) == 0) return i;
    return -1;
}

// Flame models become fire models when the particle fire is on and the fire is precached.
const char *PF_FireModel(const char *name) {
    // The cvar is read at each call, so the swap can differ between precaching a model and setting
    // it.
    if (Cvar_GetValue("gl_particle_fire") == 0) return name;
    if (Str_Compare(name, "progs/flame.mdl") == 0) {
        // The swap needs the fire model in the list already. If game code precaches
        // progs/flame.mdl first, the flame name is stored; after progs/fire.mdl has been added,
        // PF_SetModel swaps the flame for it.
        if (PF_ModelSlot("progs/fire.mdl") >= 0) return "progs/fire.mdl";
    } else if (Str_Compare(name, "progs/flame2.mdl") == 0 || Str_Compare(name, "progs/flame3.mdl") == 0) {
        if (PF_ModelSlot("progs/fire2.mdl") >= 0) return "progs/fire2.mdl";
    }
    return name;
}

// Fills the numbers of the table that have no function, so calling one ends in a clear fault.
void PF_Unimplemented(void) { PR_Fault("unimplemented builtin"); }

// The results go only to the three global vectors. PF_AutoAim reads forward_vector, so game code
// calls this first to aim along an angle.
void PF_MakeVectors(void) {
    Math_AngleBasis(PR_ParmVector(0), pr_global->forward_vector, pr_global->right_vector, pr_global->up_vector);
}

void PF_SetOrigin(void) {
    edict_t *e = PR_ParmEdict(0);
    Vec_Copy(PR_ParmVector(1), e->v->origin);
    // Setting the origin alone would leave the entity linked at its old place.
    SV_LinkEntity(e, false);
}

void PF_SetModel(void) {
    edict_t *e = PR_ParmEdict(0);
    const char *name = PF_FireModel(PR_ParmString(1));
    int slot = PF_ModelSlot(name);
    if (slot < 0) PR_Fault("no precache: %s\n", name);
    // The entity's model string refers to the server's kept copy and not to the parameter, which
    // may be a temporary text.
    e->v->model = PR_SetEngineString(server.model_names[slot]);
    e->v->model_index = (float)slot;
    // Names and models share their index. A slot without a model gives the entity a box of no
    // size, while its model name and index stay set.
    model_t *mod = server.models[slot];
    if (mod) {
        PF_ApplyMinMax(e, mod->mins, mod->maxs);
    } else {
        vec3_t zero = {0, 0, 0};
        PF_ApplyMinMax(e, zero, zero);
    }
}

void PF_SetSize(void) {
    edict_t *e = PR_ParmEdict(0);
    PF_ApplyMinMax(e, PR_ParmVector(1), PR_ParmVector(2));
}

// Only prints; the game code carries on afterwards.
void PF_Break(void) { Con_Message("break statement\n"); }

// The mask leaves 0 to 32767, so the result runs from 0 to 1 with both ends possible.
void PF_Random(void) { PR_ReturnFloat((float)(COM_Random() & 32767) / 32767.0f); }

void PF_Sound(void) {
    edict_t *e = PR_ParmEdict(0);
    // The remainder folds large channel numbers back: channel 9 becomes 1.
    int channel = PR_FloatToInt(PR_ParmFloat(1)) % 8;
    const char *sample = PR_ParmString(2);
    // Volume 1.0 becomes 255. Larger values wrap around: 2.0 gives 510, and 510 % 256 is 254.
    int volume = PR_FloatToInt(PR_ParmFloat(3) * 255) % 256;
    float attenuation = PR_ParmFloat(4);
    // Written as a negated range test so that a NaN, which fails every comparison, is stopped too.
    // This ends the program and not just the game code.
    if (!(attenuation >= 0 && attenuation <= 4)) Sys_Fatal("SV_StartSound: attenuation = %f", attenuation);
    if (!PF_BroadcastLocally()) {
        SV_StartSound(e, channel, sample, volume, attenuation);
        return;
    }
    vec3_t origin;
    int index = SV_SoundSource(e, sample, origin);
    // Index 0 means there is nothing to play, so the sound is dropped.
    if (!index) return;
    // The local path bypasses the datagram, so the volume goes back from 0-255 to a fraction.
    S_StartSfx(EdictNumber(e), channel, cl.sound_precache[index], origin, volume / 255.0f, attenuation);
}

void PF_Normalize(void) {
    const float *v = PR_ParmVector(0);
    float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    vec3_t out = {0, 0, 0};
    // The zero vector has no direction; it comes back as zero without a division by zero.
    if (length != 0) {
        float scale = 1 / length;
        Vec_Scale(v, scale, out);
    }
    PR_ReturnVector(out);
}

// For error texts; empty when no function is running.
const char *PF_FunctionName(void) {
    return pr_xfunction ? PR_GetStringOrEmpty(pr_xfunction->s_name) : "";
}

void PF_Error(void) {
    const char *text = PF_ConcatParms(0);
    Con_Message("======SERVER ERROR in %s:\n%s\n", PF_FunctionName(), text);
    // Self is printed before Host_Error, which ends the run of the game code.
    ED_Dump(Self());
    Host_Error("Program error");
}

void PF_ObjError(void) {
    const char *text = PF_ConcatParms(0);
    Con_Message("======OBJECT ERROR in %s:\n%s\n", PF_FunctionName(), text);
    edict_t *e = Self();
    // Dumped before the release, so the printout shows the entity as it was when the error arose.
    ED_Dump(e);
    ED_Release(e);
    Host_Error("Program error");
}

void PF_VectorLength(void) {
    const float *v = PR_ParmVector(0);
    PR_ReturnFloat(std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]));
}

void PF_VectorToYaw(void) {
    const float *v = PR_ParmVector(0);
    float yaw = 0;
    if (v[0] != 0 || v[1] != 0) {
        // Whole degrees, cut toward zero, then moved into 0 to 360. For (3, -4, 0) atan2 gives
        // -53.13, cut to -53, returned as 307. A vector with no horizontal part returns 0.
        yaw = (float)std::trunc(std::atan2((double)v[1], (double)v[0]) * 180 / MATH_PI);
        if (yaw < 0) yaw += 360;
    }
    PR_ReturnFloat(yaw);
}

void PF_Spawn(void) { PR_ReturnEdict(ED_Alloc()); }

void PF_Remove(void) { ED_Release(PR_ParmEdict(0)); }

void PF_TraceLine(void) {
    const float *start = PR_ParmVector(0);
    const float *end = PR_ParmVector(1);
    int type = PR_FloatToInt(PR_ParmFloat(2));
    edict_t *ignore = PR_ParmEdict(3);
    // Zero mins and maxs make the trace a thin line. The entity of parameter 3 is passed as the
    // one to ignore, and the result reaches game code through the trace globals.
    vec3_t zero = {0, 0, 0};
    trace_t trace = SV_TraceMove(start, zero, zero, end, type, ignore);
    PF_TraceToGlobals(&trace);
}

// The leaf index (position in the world's leaf array minus 1) of a point.
int PF_LeafIndex(const vec3_t point) {
    model_t *world = server.world_model;
    leaf_t *leaf = Mod_PointInLeaf(point, world);
    // Visibility rows leave out leaf 0, so leaf 1 has bit 0. A point in leaf 0 gives -1, which
    // PF_CheckClient treats as not seen.
    return (int)(leaf - world->leafs) - 1;
}

// Walks round the client slots, beginning after the current one, and takes the first that is in
// use, alive and without FL_NOTARGET. With 4 clients and 3 current it tries 4, 1 and 2, then falls
// back to 3.
int PF_PickCheckClient(void) {
    int maxclients = server_static.maxclients;
    int c = server.check_client;
    if (c < 1) c = 1;
    if (c > maxclients) c = maxclients;
    int i = c == maxclients ? 1 : c + 1;
    edict_t *ent = nullptr;
    for (;; i++) {
        if (i == maxclients + 1) i = 1;
        ent = EDICT_NUM(i);
        // This test must come before the filters: if no client qualifies, it is what ends the
        // loop. The client kept this way may be dead, which PF_CheckClient checks again.
        if (i == c) break;   // back where we started: keep it
        if (ent->free || ent->v->health <= 0) continue;
        if (PR_FloatToInt(ent->v->flags) & FL_NOTARGET) continue;
        break;
    }
    // the visibility row of the check client's eye leaf
    model_t *world = server.world_model;
    vec3_t eye;
    Vec_Add(ent->v->origin, ent->v->view_offset, eye);
    leaf_t *leaf = Mod_PointInLeaf(eye, world);
    const byte *row = Mod_VisForLeaf(leaf, world);
    // One bit per leaf, rounded up to whole bytes: 100 leaves need 13. The clamps below keep the
    // copy inside check_pvs.
    int bytes = (world->numleafs + 7) / 8;
    if (bytes > PR_CHECK_PVS_BYTES) bytes = PR_CHECK_PVS_BYTES;
    if (bytes < 0) bytes = 0;
    std::memcpy(check_pvs, row, (size_t)bytes);
    return i;
}

void PF_CheckClient(void) {
    // A new client is picked at most every 0.1 seconds of server time. Calls in between share the
    // same client and visibility row, so the cost does not grow with the number of monsters
    // asking.
    if (server.time - server.check_time >= 0.1) {
        server.check_client = PF_PickCheckClient();
        server.check_time = server.time;
    }
    edict_t *world = server.edicts;
    edict_t *ent = EDICT_NUM(server.check_client);
    // Tested at each call, since the client may have died or left after it was picked.
    if (ent->free || ent->v->health <= 0) {
        PR_ReturnEdict(world);
        return;
    }
    edict_t *self = Self();
    vec3_t eye;
    Vec_Add(self->v->origin, self->v->view_offset, eye);
    int l = PF_LeafIndex(eye);
    // Byte l >> 3, bit l & 7: leaf index 19 is bit 3 of byte 2. The range tests come first so the
    // array is never read outside its bounds. A set bit means the leaf of self's eye may be seen
    // from the client's; no line is traced.
    if (l < 0 || l >= PR_CHECK_PVS_BYTES * 8 || !(check_pvs[l >> 3] & (1 << (l & 7)))) {
        PR_ReturnEdict(world);
        return;
    }
    PR_ReturnEdict(ent);
}

// A field value from the VM: a word offset that must lie inside the field block.
int PF_FieldWord(int32_t field) {
    // The offset comes from game code and indexes the entity's words directly, so it is checked
    // before use.
    if (field < 0 || field >= progs.field_block_words) PR_Fault("bad field offset %d", field);
    return field;
}

void PF_Find(void) {
    int start = EdictNumber(PR_ParmEdict(0));
    int field = PF_FieldWord(PR_ParmInt(1));
    const char *match = PR_ParmString(2);
    // The search starts after the given entity, so game code begins with the world and passes each
    // result back in to get the next match. Getting the world back means there are no more.
    for (int n = start + 1; n < server.num_edicts; n++) {
        edict_t *ed = EDICT_NUM(n);
        if (ed->free) continue;
        const char *text = PR_GetStringOrEmpty(ED_FieldWords(ed)[field].i);
        if (Str_Compare(text, match) == 0) {
            PR_ReturnEdict(ed);
            return;
        }
    }
    PR_ReturnEdict(server.edicts);
}

void PF_RejectBlankName(const char *name) {
    // Refuses an empty name, whose first byte is zero, and one that starts with a space or control
    // character. Later characters are not looked at here.
    if ((unsigned char)name[0] <= ' ') PR_Fault("Bad string");
}

void PF_CheckPrecacheAllowed(void) {
    // The lists may grow only while the level loads; PF_LightStyle, by contrast, also works on a
    // running server.
    if (server.state != SERVER_LOADING) PR_Fault("PF_Precache_*: Precache can only be done in spawn functions");
}

// Every client opens a precached name, and gets the whole list in one message that
// must fit its reliable buffer.
static void PF_CheckPrecacheName(const char *builtin, const char *name) {
    if (!COM_IsSafePath(name)) PR_Fault("%s: %s: absolute paths and \"..\" are not allowed", builtin, name);
}
static void PF_CheckPrecacheRoom(const char *builtin, const char *name) {
    // Counts the name and its zero on top of the present message size. An exact fit is still
    // accepted.
    if (SV_ServerInfoSize() + (int64_t)std::strlen(name) + 1 > CLIENT_RELIABLE_SIZE)
        PR_Fault("%s: no room for %s in the %i-byte server info message", builtin, name, CLIENT_RELIABLE_SIZE);
}

void PF_PrecacheSound(void) {
    PF_CheckPrecacheAllowed();
    const char *name = PR_ParmString(0);
    // The return value is the caller's own string, set before the checks and the same for a new
    // name and a repeated one.
    pr_globals[OFS_RETURN] = *PR_Parm(0);
    PF_RejectBlankName(name);
    PF_CheckPrecacheName("PF_precache_sound", name);
    // Either finds the name, and does nothing more, or appends it at the first empty slot. Room is
    // checked only for a new name, as a repeat adds nothing to the message.
    for (int i = 0; i < MAX_SOUNDS; i++) {
        if (!server.sound_names[i]) {
            PF_CheckPrecacheRoom("PF_precache_sound", name);
            server.sound_names[i] = PF_KeepName(name);
            return;
        }
        if (Str_Compare(server.sound_names[i], name) == 0) return;
    }
    // Reached only when all the slots hold other names.
    PR_Fault("PF_precache_sound: overflow");
}

void PF_PrecacheModel(void) {
    PF_CheckPrecacheAllowed();
    const char *given = PR_ParmString(0);
    // Game code gets back the name it gave, even if a fire model is precached in its place.
    pr_globals[OFS_RETURN] = *PR_Parm(0);
    PF_RejectBlankName(given);
    PF_CheckPrecacheName("PF_precache_model", given);
    const char *name = PF_FireModel(given);
    for (int i = 0; i < MAX_MODELS; i++) {
        if (!server.model_names[i]) {
            PF_CheckPrecacheRoom("PF_precache_model", name);
            server.model_names[i] = PF_KeepName(name);
            // Loaded at once into the same index as its name; PF_SetModel relies on that pairing
            // for the entity's box.
            server.models[i] = Mod_LoadByName(name, true);
            return;
        }
        if (Str_Compare(server.model_names[i], name) == 0) return;
    }
    PR_Fault("PF_precache_model: overflow");
}

void PF_SendClientCommand(void) {
    edict_t *e = PR_ParmEdict(0);
    client_t *cl = PF_ClientForEdict(e);
    if (!cl) PR_Fault("Parm 0 not a client");
    const char *text = PR_ParmString(1);
    // SV_StuffToClient takes its target from host_client, so that is switched for the call and put
    // back afterwards; code that runs later would otherwise act on the wrong client.
    client_t *old = host_client;
    host_client = cl;
    // The text goes through "%s" so that a percent sign in it is not read as a format.
    SV_StuffToClient("%s", text);
    host_client = old;
}

void PF_FindRadius(void) {
    const float *origin = PR_ParmVector(0);
    float radius = PR_ParmFloat(1);
    // The chain ends at the world, which is also the result when nothing is found. Entities are
    // added at the front, so the highest number comes first. Another call rewrites the chain
    // fields, so game code must walk one chain before asking for the next.
    edict_t *chain = server.edicts;
    for (int n = 1; n < server.num_edicts; n++) {
        edict_t *ent = EDICT_NUM(n);
        if (ent->free || ent->v->solid == SOLID_NOT) continue;
        vec3_t d;
        // Distance is measured to the centre of the box, not to the origin: with mins -24 and maxs
        // 32 the centre lies 4 above the origin.
        for (int j = 0; j < 3; j++)
            d[j] = origin[j] - (ent->v->origin[j] + (ent->v->mins[j] + ent->v->maxs[j]) * 0.5f);
        if (Vec_Length(d) > radius) continue;
        ent->v->chain = PR_EdictToValue(chain);
        chain = ent;
    }
    PR_ReturnEdict(chain);
}

void PF_BroadcastPrint(void) {
    const char *text = PF_ConcatParms(0);
    // Outside single player everyone gets the text by message and the direct console path is not
    // used.
    if (!PF_IsSinglePlayer()) {
        SV_PrintToAll("%s", text);
        return;
    }
    // the console is the local player's; remote players still get the text
    Con_Message("%s", text);
    for (int i = 0; i < server_static.maxclients; i++) {
        client_t *cl = &server_static.clients[i];
        if (cl->active && cl->spawned && !SV_IsLocalClient(cl)) Proto_WriteString(&cl->reliable_message, svc_print, text);
    }
}

// Gives Con_Message the plain signature that PF_TextToClient expects of its show_locally.
static void PF_ConsoleText(const char *text) { Con_Message("%s", text); }

// The text of parameters 1 on, for the client of parameter 0: shown directly when that is
// the local single player, else sent to it as the message svc.
static void PF_TextToClient(int svc, void (*show_locally)(const char *text)) {
    client_t *cl = PF_ClientForEdict(PR_ParmEdict(0));
    const char *text = PF_ConcatParms(1);
    // Printing to an entity that is not a client is only reported and the game code goes on,
    // unlike the fault in PF_SendClientCommand.
    if (!cl) {
        Con_Message("tried to sprint to a non-client\n");
        return;
    }
    if (PF_LocalShortcut(cl)) {
        show_locally(text);
        return;
    }
    Proto_WriteString(&cl->reliable_message, svc, text);
}

void PF_ClientPrint(void) { PF_TextToClient(svc_print, PF_ConsoleText); }

void PF_DevPrint(void) { Con_DevMessage("%s", PF_ConcatParms(0)); }

void PF_FloatToString(void) {
    // 5 gives "5" and 2.5 gives "2.5". An integer too large for an int takes the other path:
    // 3000000000 gives "3000000000.0". The text lies in pr_string_temp, which the next conversion
    // overwrites.
    float v = PR_ParmFloat(0);
    // "%d" only where the value is an integer that an int holds
    if (v == std::floor(v) && v >= -2147483648.0f && v < 2147483648.0f) {
        std::snprintf(pr_string_temp, sizeof(pr_string_temp), "%d", (int)v);
    } else {
        std::snprintf(pr_string_temp, sizeof(pr_string_temp), "%1f", v);
        // Trailing zeros are cut but one digit stays after the point: "2.500000" becomes "2.5" and
        // "0.000000" becomes "0.0".
        size_t n = std::strlen(pr_string_temp);
        while (n > 1 && pr_string_temp[n - 1] == '0' && pr_string_temp[n - 2] != '.') pr_string_temp[--n] = 0;
    }
    PR_ReturnString(pr_string_temp);
}

void PF_VectorToString(void) {
    const float *v = PR_ParmVector(0);
    // Each number is padded to five characters, so (1, 2, 3) gives '  1.0   2.0   3.0' with the
    // quotes included.
    std::snprintf(pr_string_temp, sizeof(pr_string_temp), "'%5.1f %5.1f %5.1f'", v[0], v[1], v[2]);
    PR_ReturnString(pr_string_temp);
}

void PF_DumpAllEdicts(void) { ED_Edicts_f(); }
void PF_TraceOn(void) { pr_trace = 1; }
void PF_TraceOff(void) { pr_trace = 0; }
void PF_DumpEdict(void) { ED_Dump(PR_ParmEdict(0)); }

void PF_WalkMove(void) {
    edict_t *ent = Self();
    float yaw = PR_ParmFloat(0);
    float dist = PR_ParmFloat(1);
    int flags = PR_FloatToInt(ent->v->flags);
    // An entity in the air that neither flies nor swims cannot step; it gets 0 without a move
    // being tried.
    if (!(flags & (FL_FLY | FL_SWIM | FL_ONGROUND))) {
        PR_ReturnFloat(0);
        return;
    }
    // Degrees to radians: yaw 90 becomes a quarter turn, so the whole distance goes along y. The
    // move has no vertical part.
    double a = yaw * YAW_TURN / 360;
    vec3_t move = {(float)(std::cos(a) * dist), (float)(std::sin(a) * dist), 0};
    // the move may run touch functions, which change these
    dfunction_t *old_function = pr_xfunction;
    entval_t old_self = pr_global->self;
    int moved = SV_TryStepMove(ent, move, true);
    pr_xfunction = old_function;
    pr_global->self = old_self;
    PR_ReturnFloat(moved ? 1.0f : 0.0f);
}

void PF_DropToFloor(void) {
    edict_t *ent = Self();
    vec3_t end;
    Vec_Copy(ent->v->origin, end);
    // The floor is looked for at most 256 units down.
    end[2] -= 256;
    trace_t trace = SV_TraceMove(ent->v->origin, ent->v->mins, ent->v->maxs, end, 0, ent);
    // Fraction 1 means nothing was hit on the way, all_solid that the box is stuck. Both return 0
    // and leave the entity where it was.
    if (trace.fraction == 1 || trace.all_solid) {
        PR_ReturnFloat(0);
        return;
    }
    Vec_Copy(trace.end_pos, ent->v->origin);
    SV_LinkEntity(ent, false);
    // Flags are kept in a float field, so they go through an int to set one bit and keep the
    // others.
    ent->v->flags = (float)(PR_FloatToInt(ent->v->flags) | FL_ONGROUND);
    ent->v->ground_entity = PR_EdictToValue(trace.ent ? trace.ent : server.edicts);
    PR_ReturnFloat(1);
}

void PF_LightStyle(void) {
    int style = PR_FloatToInt(PR_ParmFloat(0));
    const char *pattern = PR_ParmString(1);
    // A bad style number only prints a developer message; the game code goes on.
    if (style < 0 || style >= MAX_LIGHTSTYLES) {
        Con_DevMessage("PF_LightStyle: style %d out of range\n", style);
        return;
    }
    Str_CopyBounded(light_style_text[style], pattern, sizeof(light_style_text[style]));
    server.light_styles[style] = light_style_text[style];
    // From here on the shortened copy is used, so running clients receive the same text that the
    // server keeps.
    pattern = light_style_text[style];
    // While the level loads, storing the pattern is enough; clients are sent a change only once
    // the server is active.
    if (server.state != SERVER_ACTIVE) return;
    for (int i = 0; i < server_static.maxclients; i++) {
        client_t *cl = &server_static.clients[i];
        if (cl->active || cl->spawned) Proto_WriteLightStyle(&cl->reliable_message, style, pattern);
    }
}

void PF_Round(void) {
    double f = PR_ParmFloat(0);
    // Halves go away from zero: 2.5 gives 3 and -2.5 gives -3.
    PR_ReturnFloat((float)(f > 0 ? std::trunc(f + 0.5) : std::trunc(f - 0.5)));
}

void PF_Floor(void) { PR_ReturnFloat(std::floor(PR_ParmFloat(0))); }
void PF_Ceil(void) { PR_ReturnFloat(std::ceil(PR_ParmFloat(0))); }
void PF_CheckBottom(void) { PR_ReturnFloat(SV_HasFullSupport(PR_ParmEdict(0)) ? 1.0f : 0.0f); }

void PF_PointContents(void) { PR_ReturnFloat((float)SV_WorldContents(PR_ParmVector(0))); }

void PF_Fabs(void) { PR_ReturnFloat(std::fabs(PR_ParmFloat(0))); }

bool PF_IsTeamMate(const edict_t *shooter, const edict_t *target) {
    // Team 0 never counts as a team, so two players without one are not mates.
    return teamplay.value != 0 && shooter->v->team > 0 && shooter->v->team == target->v->team;
}

void PF_AutoAim(void) {
    edict_t *shooter = PR_ParmEdict(0);
    const float *forward = pr_global->forward_vector;
    vec3_t start, end, zero = {0, 0, 0};
    Vec_Copy(shooter->v->origin, start);
    // The shot is taken to start 20 units above the origin.
    start[2] += 20;
    Vec_MA(start, 2048, forward, end);
    trace_t trace = SV_TraceMove(start, zero, zero, end, 0, shooter);
    // If the straight line already hits an enemy that can be aimed at, the aim is left as it is.
    if (trace.ent && trace.ent->v->take_damage == DAMAGE_AIM && !PF_IsTeamMate(shooter, trace.ent)) {
        PR_ReturnVector(forward);
        return;
    }
    // The limit is the cosine of the widest angle accepted, so larger is stricter: 0.93 would
    // allow about 21 degrees off the view direction. Each better target raises it.
    float best_dist = sv_aim.value;
    edict_t *best = nullptr;
    for (int n = 1; n < server.num_edicts; n++) {
        edict_t *check = EDICT_NUM(n);
        if (check->v->take_damage != DAMAGE_AIM || check == shooter || PF_IsTeamMate(shooter, check)) continue;
        vec3_t aim, dir;
        for (int j = 0; j < 3; j++) aim[j] = check->v->origin[j] + (check->v->mins[j] + check->v->maxs[j]) * 0.5f;
        Vec_Subtract(aim, start, dir);
        Math_Normalize(dir);
        float d = Vec_Dot(dir, forward);
        // The cheap angle test comes before the trace, so only targets that could win cost one.
        if (d < best_dist) continue;
        trace = SV_TraceMove(start, zero, zero, aim, 0, shooter);
        // The target counts only if the trace ends on it; anything in between rules it out.
        if (trace.ent == check) {
            best = check;
            best_dist = d;
        }
    }
    if (!best) {
        PR_ReturnVector(forward);
        return;
    }
    vec3_t dir, v;
    Vec_Subtract(best->v->origin, shooter->v->origin, dir);
    float along = Vec_Dot(dir, forward);
    Vec_Scale(forward, along, v);
    // Keeps the shooter's horizontal direction and takes only the height from the target. With
    // forward (1, 0, 0) and a target at (100, 20, 50), v is (100, 0, 50) before normalising: the
    // aim is raised but not turned sideways.
    v[2] = dir[2];
    Math_Normalize(v);
    PR_ReturnVector(v);
}

void PF_CvarValue(void) { PR_ReturnFloat(Cvar_GetValue(PR_ParmString(0))); }
void PF_LocalCmd(void) { Cbuf_AddText(PR_ParmString(0)); }

void PF_NextEnt(void) {
    int n = EdictNumber(PR_ParmEdict(0));
    // Game code starts from the world and passes each result back in; free slots are skipped, and
    // getting the world back marks the end.
    for (n++; n < server.num_edicts; n++) {
        edict_t *ed = EDICT_NUM(n);
        if (!ed->free) {
            PR_ReturnEdict(ed);
            return;
        }
    }
    PR_ReturnEdict(server.edicts);
}

void PF_Particle(void) {
    const float *origin = PR_ParmVector(0);
    const float *dir = PR_ParmVector(1);
    int colour = PR_FloatToInt(PR_ParmFloat(2));
    int count = PR_FloatToInt(PR_ParmFloat(3));
    // Same rule as in PF_Sound: the effect is started directly only if no remote client would miss
    // it.
    if (!PF_BroadcastLocally()) {
        SV_SendParticleEffect(origin, dir, colour, count);
        return;
    }
    Part_GenericEffect(origin, dir, colour, count);
}

void PF_TurnTowardIdealYawBuiltin(void) { PF_TurnTowardIdealYaw(); }

void PF_VectorToAngles(void) {
    const float *v = PR_ParmVector(0);
    float yaw, pitch;
    // With no horizontal part the angle is set by hand: pitch 90 for up, 270 for down and also for
    // the zero vector.
    if (v[0] == 0 && v[1] == 0) {
        yaw = 0;
        pitch = v[2] > 0 ? 90 : 270;
    } else {
        yaw = (float)std::trunc(std::atan2((double)v[1], (double)v[0]) * 180 / MATH_PI);
        if (yaw < 0) yaw += 360;
        double forward = std::sqrt((double)v[0] * v[0] + (double)v[1] * v[1]);
        // Pitch is cut to whole degrees and made positive like the yaw: (3, 0, -4) gives -53,
        // returned as 307.
        pitch = (float)std::trunc(std::atan2((double)v[2], forward) * 180 / MATH_PI);
        if (pitch < 0) pitch += 360;
    }
    vec3_t out = {pitch, yaw, 0};
    PR_ReturnVector(out);
}

void PF_WriteByte(void) { Msg_PutByte(PF_WriteDest(), PR_FloatToInt(PR_ParmFloat(1))); }
void PF_WriteChar(void) { Msg_PutChar(PF_WriteDest(), PR_FloatToInt(PR_ParmFloat(1))); }
void PF_WriteShort(void) { Msg_PutShort(PF_WriteDest(), PR_FloatToInt(PR_ParmFloat(1))); }
void PF_WriteLong(void) { Msg_PutLong(PF_WriteDest(), PR_FloatToInt(PR_ParmFloat(1))); }
void PF_WriteCoord(void) { Msg_PutCoord(PF_WriteDest(), PR_ParmFloat(1)); }
void PF_WriteAngle(void) { Msg_PutAngle(PF_WriteDest(), PR_ParmFloat(1)); }
void PF_WriteString(void) {
    sizebuf_t *dest = PF_WriteDest();
    Msg_PutString(dest, PR_ParmString(1));
}
void PF_WriteEntity(void) {
    sizebuf_t *dest = PF_WriteDest();
    // Entities travel as their edict number in a short.
    Msg_PutShort(dest, EdictNumber(PR_ParmEdict(1)));
}

void PF_MoveTowardGoal(void) { SV_MoveTowardGoal(); }

// Returns its parameter and does nothing else: no file is loaded or listed, and calls are accepted
// at any time.
void PF_PrecacheFile(void) { pr_globals[OFS_RETURN] = *PR_Parm(0); }

void PF_MakeStaticEntity(void) {
    edict_t *ent = PR_ParmEdict(0);
    entitystate_t s{};
    s.model_index = SV_ModelIndex(PR_GetStringOrEmpty(ent->v->model));
    s.frame = PR_FloatToInt(ent->v->frame);
    s.colormap = PR_FloatToInt(ent->v->colormap);
    s.skin = PR_FloatToInt(ent->v->skin);
    Vec_Copy(ent->v->origin, s.origin);
    Vec_Copy(ent->v->angles, s.angles);
    // The entity's look and place are written once into the signon data; later changes by game
    // code cannot reach it.
    Proto_WriteSpawnStatic(&server.signon, &s);
    // The edict is given back, so game code must not use the entity after this call.
    ED_Release(ent);
}

void PF_ChangeLevel(void) {
    const char *map = PR_ParmString(0);
    // Several triggers may ask for a change; while the flag is set, only the first one counts.
    if (server_static.changelevel_issued) return;
    // the name goes into the command buffer: refuse anything that could add commands
    if (!PF_IsSafeLevelName(map)) {
        Con_Message("PF_ChangeLevel: refused a level name holding unsafe characters\n");
        return;
    }
    // Set only after the name has passed, so a refused name does not block a later good one.
    server_static.changelevel_issued = 1;
    Cbuf_AddText(COM_TempFormat("changelevel %s\n", map));
}

void PF_CvarSet(void) { Cvar_Set(PR_ParmString(0), PR_ParmString(1)); }

void PF_CenterPrint(void) { PF_TextToClient(svc_centerprint, CenterPrint_Begin); }

void PF_AmbientSound(void) {
    const float *origin = PR_ParmVector(0);
    const char *sample = PR_ParmString(1);
    float volume = PR_ParmFloat(2);
    float attenuation = PR_ParmFloat(3);
    // Starts at -1 because slot 0 is a valid hit here, which PF_SoundIndexOf could not tell from a
    // missing name.
    int index = -1;
    for (int i = 0; i < MAX_SOUNDS && server.sound_names[i]; i++)
        if (Str_Compare(server.sound_names[i], sample) == 0) {
            index = i;
            break;
        }
    // An unknown sample is reported and skipped, without a fault.
    if (index < 0) {
        Con_Message("no precache: %s\n", sample);
        return;
    }
    Proto_WriteStaticSound(&server.signon, origin, index, volume, attenuation);
}

void PF_SetSpawnParms(void) {
    client_t *cl = PF_ClientForEdict(PR_ParmEdict(0));
    if (!cl) PR_Fault("Entity is not a client");
    // Copies the values saved with the client into the globals, where game code reads them.
    for (int i = 0; i < NUM_SPAWN_PARMS; i++) pr_global->spawn_parms[i] = cl->spawn_parms[i];
}

// The position in the table is the number that game code calls, so entries must keep their places
// and unused numbers need a filler. Numbers 75 to 77 repeat the precache functions.
const builtin_t classic_builtins[PR_CLASSIC_BUILTINS] = {
    PF_Unimplemented,      // 0
    PF_MakeVectors,        // 1
    PF_SetOrigin,          // 2
    PF_SetModel,           // 3
    PF_SetSize,            // 4
    PF_Unimplemented,      // 5
    PF_Break,              // 6
    PF_Random,             // 7
    PF_Sound,              // 8
    PF_Normalize,          // 9
    PF_Error,              // 10
    PF_ObjError,           // 11
    PF_VectorLength,       // 12
    PF_VectorToYaw,        // 13
    PF_Spawn,              // 14
    PF_Remove,             // 15
    PF_TraceLine,          // 16
    PF_CheckClient,        // 17
    PF_Find,               // 18
    PF_PrecacheSound,      // 19
    PF_PrecacheModel,      // 20
    PF_SendClientCommand,  // 21
    PF_FindRadius,         // 22
    PF_BroadcastPrint,     // 23
    PF_ClientPrint,        // 24
    PF_DevPrint,           // 25
    PF_FloatToString,      // 26
    PF_VectorToString,     // 27
    PF_DumpAllEdicts,      // 28
    PF_TraceOn,            // 29
    PF_TraceOff,           // 30
    PF_DumpEdict,          // 31
    PF_WalkMove,           // 32
    PF_Unimplemented,      // 33
    PF_DropToFloor,        // 34
    PF_LightStyle,         // 35
    PF_Round,              // 36
    PF_Floor,              // 37
    PF_Ceil,               // 38
    PF_Unimplemented,      // 39
    PF_CheckBottom,        // 40
    PF_PointContents,      // 41
    PF_Unimplemented,      // 42
    PF_Fabs,               // 43
    PF_AutoAim,            // 44
    PF_CvarValue,          // 45
    PF_LocalCmd,           // 46
    PF_NextEnt,            // 47
    PF_Particle,           // 48
    PF_TurnTowardIdealYawBuiltin,   // 49
    PF_Unimplemented,      // 50
    PF_VectorToAngles,     // 51
    PF_WriteByte,          // 52
    PF_WriteChar,          // 53
    PF_WriteShort,         // 54
    PF_WriteLong,          // 55
    PF_WriteCoord,         // 56
    PF_WriteAngle,         // 57
    PF_WriteString,        // 58
    PF_WriteEntity,        // 59
    PF_Unimplemented,      // 60
    PF_Unimplemented,      // 61
    PF_Unimplemented,      // 62
    PF_Unimplemented,      // 63
    PF_Unimplemented,      // 64
    PF_Unimplemented,      // 65
    PF_Unimplemented,      // 66
    PF_MoveTowardGoal,     // 67
    PF_PrecacheFile,       // 68
    PF_MakeStaticEntity,   // 69
    PF_ChangeLevel,        // 70
    PF_Unimplemented,      // 71
    PF_CvarSet,            // 72
    PF_CenterPrint,        // 73
    PF_AmbientSound,       // 74
    PF_PrecacheModel,      // 75 = 20
    PF_PrecacheSound,      // 76 = 19
    PF_PrecacheFile,       // 77 = 68
    PF_SetSpawnParms,      // 78
};

}  // namespace

void PF_TurnTowardIdealYaw(void) {
    edict_t *ent = Self();
    float current = Math_WrapAngle(ent->v->angles[1]);
    float ideal = ent->v->ideal_yaw;
    // Already facing the right way, so the angle is not written at all.
    if (current == ideal) return;
    float move = ideal - current;
    if (ideal > current) {
        // Takes the shorter way round: from 10 to 350 the difference is 340, which becomes -20.
        if (move >= 180) move -= 360;
    } else {
        // The same in the other direction: from 350 to 10 the difference is -340, which becomes
        // 20.
        if (move <= -180) move += 360;
    }
    // Limits the turn of one call to yaw_speed degrees. With a speed of 15, the turn of 20 from
    // 350 is cut to 15, and the resulting 365 is wrapped again below.
    float speed = ent->v->yaw_speed;
    if (move > 0) {
        if (move > speed) move = speed;
    } else {
        if (move < -speed) move = -speed;
    }
    ent->v->angles[1] = Math_WrapAngle(current + move);
}

// The table itself is private to this source, so this call is the way its functions become
// reachable by number.
void PR_InstallClassicBuiltins(void) { PR_InstallBuiltins(classic_builtins, PR_CLASSIC_BUILTINS); }
