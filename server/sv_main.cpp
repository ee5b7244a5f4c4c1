// Server main: the cvars, the sound and particle writers, client slots and their first
// signon step, baselines, spawn parameters and SpawnServer, which builds a fresh level.
#include "server/server.h"

#include <cstring>

#include "client/client.h"
#include "core/cmd.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/host.h"
#include "core/mathlib.h"
#include "core/sys.h"
#include "net/net.h"
#include "render/gl_texman.h"
#include "render/model.h"
#include "render/render.h"
#include "server/pr_cmds.h"
#include "server/progs.h"
#include "server/protocol.h"
#include "server/sv_send.h"
#include "server/world.h"

// Holds the server's shared state, admits clients and replaces one level with the next.
// SpawnServer wipes the level record, loads the progs and the map, spawns the entities, runs two
// physics frames, records baselines in the signon buffer and then sends the server info to the
// active slots. A new connection takes the first inactive slot and gets the same server info.
// Sounds and particles go into the level's datagram and are dropped once it is past its limit.
// Clients must be told to reconnect before the old level is wiped, and the precache lists must be
// filled before the server info is written.
server_t server;
serverstatic_t server_static;
client_t *host_client;
int current_skill;
// Five bytes fit the longest name, "*255", with its terminator. The precache list points into this
// table, so the names must outlive each level.
char inline_model_names[MAX_INLINE_MODELS][5];

// A cvar needs an entry here with its default as text and a place in SV_InitServer's list, which
// is what registers it.
cvar_t sv_maxvelocity = {"sv_maxvelocity", "2000", 0, 0, 0, 0, nullptr};
cvar_t sv_gravity = {"sv_gravity", "800", 1, 1, 0, 0, nullptr};
cvar_t sv_friction = {"sv_friction", "4", 0, 1, 0, 0, nullptr};
cvar_t edgefriction = {"edgefriction", "2", 0, 0, 0, 0, nullptr};
cvar_t sv_stopspeed = {"sv_stopspeed", "100", 0, 0, 0, 0, nullptr};
cvar_t sv_maxspeed = {"sv_maxspeed", "320", 1, 1, 0, 0, nullptr};
cvar_t sv_accelerate = {"sv_accelerate", "10", 0, 0, 0, 0, nullptr};
cvar_t sv_idealpitchscale = {"sv_idealpitchscale", "0.8", 0, 0, 0, 0, nullptr};
cvar_t sv_aim = {"sv_aim", "1000", 0, 0, 0, 0, nullptr};
cvar_t sv_nostep = {"sv_nostep", "0", 0, 0, 0, 0, nullptr};
cvar_t impaim = {"impaim", "0", 1, 0, 0, 0, nullptr};
cvar_t sv_stepsize = {"sv_stepsize", "18", 0, 0, 0, 0, nullptr};
cvar_t sv_skyvalue = {"sv_skyvalue", "1", 0, 0, 0, 0, nullptr};
cvar_t sv_skydim = {"sv_skydim", "32", 0, 0, 0, 0, nullptr};
cvar_t sv_skyspeedscale = {"sv_skyspeedscale", "2", 0, 0, 0, 0, nullptr};
cvar_t sv_skyflattern = {"sv_skyflattern", "16", 0, 0, 0, 0, nullptr};
cvar_t sv_dismin = {"sv_dismin", "0.1", 0, 0, 0, 0, nullptr};
cvar_t r_autolava = {"r_autolava", "2", 0, 0, 0, 0, nullptr};
cvar_t r_autotele = {"r_autotele", "1", 0, 0, 0, 0, nullptr};
cvar_t r_autosnow = {"r_autosnow", "0", 0, 0, 0, 0, nullptr};
cvar_t r_autorain = {"r_autorain", "0", 0, 0, 0, 0, nullptr};
cvar_t r_autofogwater = {"r_autofogwater", "1", 0, 0, 0, 0, nullptr};
cvar_t r_autobubbleglobal = {"r_autobubbleglobal", "1", 0, 0, 0, 0, nullptr};
cvar_t r_autolightday = {"r_autolightday", "0", 0, 0, 0, 0, nullptr};
cvar_t r_autozing = {"r_autozing", "0", 0, 0, 0, 0, nullptr};
cvar_t r_autobubbles = {"r_autobubbles", "40", 0, 0, 0, 0, nullptr};
cvar_t r_autograss = {"r_autograss", "1", 0, 0, 0, 0, nullptr};
cvar_t r_grassdensity = {"r_grassdensity", "0.8", 0, 0, 0, 0, nullptr};
cvar_t r_grasspeed = {"r_grasspeed", "10", 0, 0, 0, 0, nullptr};

namespace {

// The folders a map is searched in, in order.
const char *const map_folders[] = {"maps/%s.bsp", "maps/cs/%s.bsp", "maps/tfc/%s.bsp", "maps/hl/%s.bsp"};

// Tested before a write, not after, so the last message accepted may end past the limit. The room
// between the limit and MAX_DATAGRAM has to hold it.
bool DatagramFull(void) { return server.datagram.cursize > PROTO_DATAGRAM_LIMIT; }

// The buffer only borrows the storage, which must live as long as the buffer does. Overflow is off
// by default, and a caller that wants it sets the flag afterwards.
void SetupBuffer(sizebuf_t *buf, byte *data, int size) {
    buf->data = data;
    buf->maxsize = size;
    buf->cursize = 0;
    buf->allow_overflow = 0;
    buf->overflowed = 0;
}

}  // namespace

// The inline names are written once here and not per map. SpawnServer relies on them being ready
// when it lists a map's submodels.
void SV_InitServer(void) {
    cvar_t *const cvars[] = {
        &sv_maxvelocity, &sv_gravity, &sv_friction, &edgefriction, &sv_stopspeed, &sv_maxspeed,
        &sv_accelerate, &sv_idealpitchscale, &sv_aim, &sv_nostep, &impaim, &sv_stepsize, &sv_skyvalue,
        &sv_skydim, &sv_skyspeedscale, &sv_skyflattern, &sv_dismin, &r_autolava, &r_autotele,
        &r_autosnow, &r_autorain, &r_autofogwater, &r_autobubbleglobal, &r_autolightday, &r_autozing,
        &r_autobubbles, &r_autograss, &r_grassdensity, &r_grasspeed,
    };
    for (cvar_t *v : cvars) Cvar_RegisterVariable(v);
    for (int i = 0; i < MAX_INLINE_MODELS; i++)
        Com_sprintf(inline_model_names[i], sizeof(inline_model_names[i]), "*%i", i);
    PR_InstallClassicBuiltins();
}

void SV_ClearUnreliable(void) { SZ_Empty(&server.datagram); }

// An effect is dropped without notice when the datagram is full. Note that the writer takes count
// before colour, the reverse of this function's own order.
void SV_SendParticleEffect(const vec3_t origin, const vec3_t direction, int colour, int count) {
    if (DatagramFull()) return;
    Proto_WriteParticle(&server.datagram, origin, direction, count, colour);
}

// Index 0 is reserved to mean "not found", so the search starts at 1. It stops at the first null,
// so the list must have no gaps or later sounds become unreachable. When 0 is returned, origin has
// not been written.
int SV_SoundSource(const edict_t *entity, const char *sample, vec3_t origin) {
    int index = 0;
    for (int i = 1; i < MAX_SOUNDS && server.sound_names[i]; i++)
        if (Str_Compare(sample, server.sound_names[i]) == 0) {
            index = i;
            break;
        }
    if (!index) {
        Con_Message("SV_StartSound: %s not precacheed\n", sample);
        return 0;
    }
    // The middle of the box is not the entity's origin. With origin z 100, mins z -24 and maxs z
    // 32 the sound starts at 100 + 8 * 0.5 = 104.
    for (int i = 0; i < 3; i++)
        origin[i] = entity->v->origin[i] + (entity->v->mins[i] + entity->v->maxs[i]) * 0.5f;
    return index;
}

// Bad arguments are fatal even when the datagram is full, because the ranges are checked first. A
// full datagram or a sound that is not precached just drops the sound.
void SV_StartSound(edict_t *entity, int channel, const char *sample, int volume, float attenuation) {
    if (volume < 0 || volume > 255) Sys_Fatal("SV_StartSound: volume = %i", volume);
    // Written as a negated range so that a NaN, which fails both comparisons, is caught as well.
    if (!(attenuation >= 0 && attenuation <= 4)) Sys_Fatal("SV_StartSound: attenuation = %f", attenuation);
    if (channel < 0 || channel > 7) Sys_Fatal("SV_StartSound: channel = %i", channel);
    if (DatagramFull()) return;
    vec3_t position;
    int index = SV_SoundSource(entity, sample, position);
    if (!index) return;
    // The entity number is its position in the edict array, so the entity must belong to
    // server.edicts.
    Proto_WriteSound(&server.datagram, (int)(entity - server.edicts), channel, index, volume, attenuation, position);
}

// Shared by the size count and the sender so that both see the same text. Taking the array by
// reference keeps sizeof at the full buffer size instead of a pointer's.
static void SV_VersionText(char (&text)[PROTO_MAX_STRING + 1]) {
    Com_sprintf(text, sizeof(text), "%c\nVERSION %4.2f SERVER (%i CRC)\n", 2, SERVER_VERSION, (int)progs.file_crc);
}

// Bytes SV_SendServerInfoMessage writes for the lists as they stand (keep the two in step).
int64_t SV_ServerInfoSize(void) {
    char text[PROTO_MAX_STRING + 1];
    SV_VersionText(text);
    // One command byte, the text and its terminator.
    int64_t size = 1 + (int64_t)strlen(text) + 1;
    // The svc_serverinfo byte, the four-byte protocol number, the client limit and the game mode:
    // 7 bytes.
    size += 1 + 4 + 1 + 1;
    // Capped at PROTO_MAX_STRING because the sender first copies the message into a buffer of that
    // size plus the terminator.
    size += (int64_t)strnlen(PR_GetStringOrEmpty(server.edicts->v->message), PROTO_MAX_STRING) + 1;
    // Each name costs its length plus a terminator, so "*12" takes 4 bytes. The single byte added
    // after each list is its empty closing string.
    for (int i = 1; i < MAX_MODELS && server.model_names[i]; i++) size += (int64_t)strlen(server.model_names[i]) + 1;
    size += 1;
    for (int i = 1; i < MAX_SOUNDS && server.sound_names[i]; i++) size += (int64_t)strlen(server.sound_names[i]) + 1;
    size += 1;
    return size + 3 + 3 + 2;   // the CD track, the view entity and the signon stage
}

// Puts a client at the start of signon, whether it has just connected or the map has changed under
// it. The client's edict must already be set, since its number is sent as the view entity. Any
// field added here must be counted in SV_ServerInfoSize too.
void SV_SendServerInfoMessage(client_t *client) {
    SV_AbandonSignon(client);
    sizebuf_t *msg = &client->reliable_message;
    char text[PROTO_MAX_STRING + 1];
    SV_VersionText(text);
    Proto_WriteString(msg, svc_print, text);

    Msg_PutByte(msg, svc_serverinfo);
    Msg_PutLong(msg, PROTOCOL_VERSION);
    Msg_PutByte(msg, server_static.maxclients);
    // Coop wins over deathmatch: the byte is 1 only when deathmatch is set and coop is not.
    Msg_PutByte(msg, deathmatch.value != 0 && coop.value == 0 ? 1 : 0);
    edict_t *world = server.edicts;
    Str_CopyBounded(text, PR_GetStringOrEmpty(world->v->message), sizeof(text));
    Msg_PutString(msg, text);
    // Entry 0 is the empty name and is skipped, because an empty string is what ends the list for
    // the reader. Names therefore arrive in index order starting from 1, and both sides count the
    // same way.
    for (int i = 1; i < MAX_MODELS && server.model_names[i]; i++) Msg_PutString(msg, server.model_names[i]);
    Msg_PutByte(msg, 0);
    for (int i = 1; i < MAX_SOUNDS && server.sound_names[i]; i++) Msg_PutString(msg, server.sound_names[i]);
    Msg_PutByte(msg, 0);

    // the CD track: the world's "sounds" field when the progs has one
    int sounds = 0;
    // Offset 0 means the progs has no such field, and the track then stays 0.
    int offset = ED_FieldOffset("sounds");
    if (offset) sounds = PR_FloatToInt(ED_OptField(world, offset)->f);
    Msg_PutByte(msg, svc_cdtrack);
    Msg_PutByte(msg, sounds);
    Msg_PutByte(msg, sounds);

    Msg_PutByte(msg, svc_setview);
    Msg_PutShort(msg, NUM_FOR_EDICT(client->edict));
    Proto_WriteSignonNum(msg, SIGNON_SERVERINFO);
    // Resets the slot's signon progress: it is not spawned, and the signon commands have to be
    // taken again from prespawn on.
    client->send_signon = 1;
    client->spawned = 0;
    client->signon_step = SIGNON_STEP_NONE;
    client->signon_start = NET_UpdateTime();
}

// The caller must have stored the socket in the slot, since it is read before the record is
// cleared. Slot n always owns edict n + 1, because edict 0 is the world.
void SV_InitNewClient(int slot) {
    client_t *client = &server_static.clients[slot];
    Con_DevMessage("Client %s connected\n", client->socket->address);
    edict_t *ent = EDICT_NUM(slot + 1);
    float spawn_parms[NUM_SPAWN_PARMS];
    // A loaded game has already put the spawn parameters in the slot, so they are carried over the
    // memset below. Otherwise the progs makes new ones.
    if (server.loading_game) std::memcpy(spawn_parms, client->spawn_parms, sizeof(spawn_parms));
    zsocket_t *socket = client->socket;
    std::memset(client, 0, sizeof(*client));
    client->socket = socket;
    Str_CopyBounded(client->name, "unconnected", sizeof(client->name));
    client->active = 1;
    client->spawned = 0;
    client->edict = ent;
    SetupBuffer(&client->reliable_message, client->reliable_buf, CLIENT_RELIABLE_SIZE);
    // SetupBuffer has just turned overflow off, so this must come after it.
    client->reliable_message.allow_overflow = 1;
    if (server.loading_game) {
        std::memcpy(client->spawn_parms, spawn_parms, sizeof(spawn_parms));
    } else {
        // The progs function leaves its result in the global spawn_parms, which must be copied
        // before another program call can replace it.
        PR_ExecuteProgram(pr_global->set_new_parms_func);
        for (int i = 0; i < NUM_SPAWN_PARMS; i++) client->spawn_parms[i] = pr_global->spawn_parms[i];
    }
    SV_SendServerInfoMessage(client);
}

// Takes every waiting connection in one call and stops when none is left. SV_InitNewClient marks
// the slot active, so the next pass finds a different one.
void Host_CheckForNewClients(void) {
    for (;;) {
        zsocket_t *socket = NET_AcceptNewConnection();
        if (!socket) return;
        int slot = 0;
        while (slot < server_static.maxclients && server_static.clients[slot].active) slot++;
        // The scan ends at maxclients only if every slot is in use. Carrying on would index past
        // the slots in play, so this is fatal.
        if (slot == server_static.maxclients) Sys_Fatal("Host_CheckForNewClients: no free clients");
        server_static.clients[slot].socket = socket;
        SV_InitNewClient(slot);
        net_activeconnections++;
    }
}

// A null or empty name gives 0, which means no model. Any other name must already be in the list,
// because a miss ends the program instead of returning an error.
int SV_ModelIndex(const char *name) {
    if (!name || !name[0]) return 0;
    for (int i = 0; i < MAX_MODELS && server.model_names[i]; i++)
        if (Str_Compare(server.model_names[i], name) == 0) return i;
    Sys_Fatal("SV_ModelIndex: model %s not precached", name);
}

// Writes each entity's starting state into the signon buffer. It must run after the entities have
// spawned, and every model named here must be precached or SV_ModelIndex is fatal.
void SV_BuildBaselines(void) {
    int maxclients = server_static.maxclients;
    for (int n = 0; n < server.num_edicts; n++) {
        edict_t *ent = EDICT_NUM(n);
        if (ent->free) continue;
        // The world and the client edicts pass even without a model. Other entities with model
        // index 0 are left out.
        if (n > maxclients && ent->v->model_index == 0) continue;
        entitystate_t *b = &ent->baseline;
        Vec_Copy(ent->v->origin, b->origin);
        Vec_Copy(ent->v->angles, b->angles);
        b->frame = PR_FloatToInt(ent->v->frame);
        b->skin = PR_FloatToInt(ent->v->skin);
        // A client edict gets the player model whatever its own field says, and its own number as
        // colormap: slot 0, edict 1, has colormap 1.
        if (n >= 1 && n <= maxclients) {
            b->colormap = n;
            b->model_index = SV_ModelIndex("progs/player.mdl");
        } else {
            b->colormap = 0;
            b->model_index = SV_ModelIndex(PR_GetStringOrEmpty(ent->v->model));
        }
        b->effects = b->effects2 = b->effect_number = 0;
        Proto_WriteBaseline(&server.signon, n, b);
    }
}

void SV_BroadcastReconnect(void) {
    byte data[128];
    sizebuf_t msg{};
    // The message needs only 12 bytes: the command, ten characters and the terminator.
    SetupBuffer(&msg, data, sizeof(data));
    Proto_WriteString(&msg, svc_stufftext, "reconnect\n");
    NET_SendToAll(&msg, 5);
    // Without a dedicated server there is also a client in this process, which gets the command
    // directly.
    if (!sys_dedicated) Cmd_ExecuteLine("reconnect\n", CMD_FROM_LOCAL);
}

// Must run while the old level's progs and edicts still exist, since SpawnServer replaces both.
// The flags and parameters are kept in server_static, which SpawnServer does not clear.
void SV_StoreSpawnParms(void) {
    server_static.server_flags = PR_FloatToInt(pr_global->server_flags);
    for (int i = 0; i < server_static.maxclients; i++) {
        client_t *client = &server_static.clients[i];
        if (!client->active) continue;
        // The progs function works on self, so self has to be set anew for each client before the
        // call.
        pr_global->self = PR_EdictToValue(client->edict);
        PR_ExecuteProgram(pr_global->set_change_parms_func);
        for (int j = 0; j < NUM_SPAWN_PARMS; j++) client->spawn_parms[j] = pr_global->spawn_parms[j];
    }
}

namespace {

// The loading screen's two pictures: the map's own shot and name plate, or the blank ones.
void SV_LoadMapShots(const char *map) {
    // A texture number of 0 means the picture was not found, and the blank one takes its place.
    // The two pictures fall back independently.
    int shot = GL_LoadTextureFile(COM_TempFormat("gfx/mapshots/%s", map), false, false);
    if (!shot) shot = GL_LoadTextureFile("gfx/mapshots/blankpic", false, false);
    int plate = GL_LoadTextureFile(COM_TempFormat("gfx/mapshots/%sname", map), false, false);
    if (!plate) plate = GL_LoadTextureFile("gfx/mapshots/blankname", false, false);
    draw_mapshot_texture = shot;
    draw_mapname_texture = plate;
}

// A map name that stays inside the game tree and fits the server's name fields.
bool SV_IsSafeMapName(const char *map) {
    // The name may have at most 63 characters, which leaves room for the terminator in
    // server.name. Backslashes and colons are refused on top of what COM_IsSafePath checks.
    return map[0] && Str_Length(map) < (int)sizeof(server.name) && COM_IsSafePath(map) &&
           !std::strchr(map, '\\') && !std::strchr(map, ':');
}

// The first folder with a loadable map wins. On success server.model_path holds the path that
// worked, and SpawnServer then uses that buffer as the name of model 1.
model_t *SV_FindWorldModel(const char *map) {
    if (!SV_IsSafeMapName(map)) return nullptr;
    for (const char *folder : map_folders) {
        char path[sizeof(server.model_path) + 16];
        Com_sprintf(path, sizeof(path), folder, map);
        // A path too long for model_path is skipped rather than cut, since a cut path would name
        // another file. A 52-character name gives 61 characters under "maps/" but 64 under
        // "maps/cs/", so only the first is tried.
        if (Str_Length(path) >= (int)sizeof(server.model_path)) continue;
        Str_CopyBounded(server.model_path, path, sizeof(server.model_path));
        model_t *mod = Mod_LoadByName(server.model_path, false);
        if (mod) return mod;
    }
    return nullptr;
}

}  // namespace

void SpawnServer(const char *map_name) {
    char map[64];
    Str_CopyBounded(map, map_name, sizeof(map));   // the caller's text may live in what we clear

    SV_LoadMapShots(map);
    if (!Cvar_GetString("hostname")[0]) Cvar_Set("hostname", "UNNAMED");
    CenterPrint_ClearTimer();
    Con_DevMessage("SpawnServer: %s\n", map);
    server_static.changelevel_issued = 0;

    // Has to come before the memset, which clears server.active along with everything else.
    if (server.active) SV_BroadcastReconnect();
    if (coop.value != 0) Cvar_SetNumber("deathmatch", 0);
    // Adding a half rounds to the nearest level before the clamp to 0-3. The result is written
    // back to the cvar, so a skill of 7 reads as 3 afterwards.
    current_skill = COM_FloatToInt(skill.value + 0.5);
    if (current_skill < 0) current_skill = 0;
    if (current_skill > 3) current_skill = 3;
    Cvar_SetNumber("skill", (float)current_skill);

    Host_ResetLevelMemory();
    std::memset(&server, 0, sizeof(server));
    Str_CopyBounded(server.name, map, sizeof(server.name));
    CL_ClearStaticFX();
    Corona_ClearAll();

    PR_LoadProgs();
    // The limit was zeroed by the memset and is set again before the edict table is allocated.
    server.max_edicts = MAX_EDICTS;
    ED_AllocTable();
    SetupBuffer(&server.datagram, server.datagram_buf, MAX_DATAGRAM);
    SetupBuffer(&server.reliable_datagram, server.reliable_datagram_buf, MAX_DATAGRAM);
    SetupBuffer(&server.signon, server.signon_buf, MAX_SIGNON);

    // Edict 0 and one edict per slot are reserved before any map entity. With 4 slots the count
    // starts at 5 and the clients own edicts 1 to 4. The table is new, so each slot's pointer must
    // be renewed.
    server.num_edicts = server_static.maxclients + 1;
    for (int i = 0; i < server_static.maxclients; i++) server_static.clients[i].edict = EDICT_NUM(i + 1);

    server.state = SERVER_LOADING;
    server.paused = 0;
    server.time = 1.0;
    Str_CopyBounded(server.name, map, sizeof(server.name));

    model_t *world = SV_FindWorldModel(map);
    server.world_model = world;
    if (!world) {
        // The search may have left the last path tried, or nothing at all, in model_path. It is
        // filled in here for the message.
        Com_sprintf(server.model_path, sizeof(server.model_path), "%s.bsp", map);
        Con_Message("Couldn't spawn server %s\n", server.model_path);
        server.active = 0;
        return;
    }
    server.models[1] = world;
    // a map the loader refused, a file of another model kind under a map's name, or a
    // map with more submodels than the precache can list
    if (world->numvertexes == -1 || world->type != mod_brush || world->numsubmodels > MAX_MODELS - 1) {
        Con_Message("Couldn't spawn server %s\n", server.model_path);
        server.active = 0;
        return;
    }

    SV_ResetWorld();

    server.sound_names[0] = "";
    server.model_names[0] = "";
    // Points into the server record rather than at a copy, so model_path must not change while the
    // level runs.
    server.model_names[1] = server.model_path;
    for (int i = 1; i < world->numsubmodels; i++) {
        server.model_names[i + 1] = inline_model_names[i];
        server.models[i + 1] = Mod_LoadByName(inline_model_names[i], false);
    }

    // The world's edict is filled in by hand before the entity text is read. Its model index 1
    // matches the list entry made above.
    edict_t *ent = EDICT_NUM(0);
    ED_ResetFields(ent);
    ent->free = 0;
    ent->v->model = PR_SetEngineString(world->name);
    ent->v->model_index = 1;
    ent->v->solid = SOLID_BSP;
    ent->v->movetype = MOVETYPE_PUSH;

    // Only one of the two globals is set, so the progs never sees both modes on from here.
    if (coop.value != 0)
        pr_global->coop = coop.value;
    else
        pr_global->deathmatch = deathmatch.value;
    pr_global->map_name = PR_SetEngineString(server.name);
    pr_global->server_flags = (float)server_static.server_flags;

    // The mode, map name and flags are set before this call so that they are in place when
    // entities spawn.
    ED_LoadFromFile(world->entities);
    // Done after loading, because the entity text may have given the world angles.
    Vec_Clear(EDICT_NUM(0)->v->angles);

    server.active = 1;
    server.state = SERVER_ACTIVE;
    // Two steps of a tenth of a second let entities settle before their baselines are taken, so
    // the recorded positions are those after the drop to the floor.
    host_frame_seconds = 0.1;
    SV_Physics();
    SV_Physics();

    SV_BuildBaselines();

    // Comes last because the message carries the precache lists, which entities extend while they
    // spawn. Inactive slots are skipped, and host_client is left on the last slot.
    for (int i = 0; i < server_static.maxclients; i++) {
        host_client = &server_static.clients[i];
        if (host_client->active) SV_SendServerInfoMessage(host_client);
    }
    Con_DevMessage("Server spawned.\n");
}
