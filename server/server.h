// The server's state records: the level (server), what lasts across maps
// (server_static) and the client slots; the entry points the host calls.
#pragma once

#include "core/common.h"
#include "core/sizebuf.h"
#include "server/entity_values.h"

struct model_t;
struct edict_t;
struct zsocket_t;
struct cvar_t;

constexpr int MAX_CLIENTS = 16;
constexpr int MAX_MODELS = 256;
constexpr int MAX_SOUNDS = 256;
constexpr int MAX_LIGHTSTYLES = 64;
constexpr int MAX_EDICTS = 512;
constexpr int NUM_SPAWN_PARMS = 16;
constexpr int NUM_PING_TIMES = 16;
constexpr int MAX_DATAGRAM = 1024;
constexpr int MAX_SIGNON = 32768;
constexpr int CLIENT_RELIABLE_SIZE = 8000;

// A movement command: view angles and the three speeds (shared with the client).
struct movecmd_t {
    vec3_t viewangles;
    float forwardmove;
    float sidemove;
    float upmove;
};

struct server_t {
    int32_t active;
    int32_t paused;
    int32_t loading_game;
    double time;
    int32_t check_client;
    double check_time;
    char name[64];
    char model_path[64];
    model_t *world_model;
    const char *model_names[MAX_MODELS];
    model_t *models[MAX_MODELS];
    const char *sound_names[MAX_SOUNDS];
    const char *light_styles[MAX_LIGHTSTYLES];
    int32_t num_edicts;
    int32_t max_edicts;
    edict_t *edicts;
    int32_t state;   // SERVER_LOADING or SERVER_ACTIVE
    sizebuf_t datagram;
    byte datagram_buf[MAX_DATAGRAM];
    sizebuf_t reliable_datagram;
    byte reliable_datagram_buf[MAX_DATAGRAM];
    sizebuf_t signon;
    byte signon_buf[MAX_SIGNON];
};

struct client_t {
    int32_t active;
    int32_t spawned;
    int32_t send_signon;
    double last_message;
    zsocket_t *socket;
    movecmd_t cmd;
    sizebuf_t reliable_message;
    byte reliable_buf[CLIENT_RELIABLE_SIZE];
    edict_t *edict;
    char name[32];
    int32_t colors;
    float ping_times[NUM_PING_TIMES];
    int32_t num_pings;
    float spawn_parms[NUM_SPAWN_PARMS];
    int32_t old_frags;
    int32_t signon_pending;   // pieces of the signon buffer are still to go (sv_send.h)
    int32_t signon_offset;    // the signon byte the next piece starts at
    int32_t signon_step;      // signon commands taken since the server info (SIGNON_STEP_*)
    double signon_start;      // host wall-clock time of the server info
    int32_t frame_broadcast;  // bytes this client's commands added for others this frame
    int32_t frame_refused;    // a command was refused this frame for going past that bound
};

// The signon commands a slot has taken, in their one order.
constexpr int SIGNON_STEP_NONE = 0;
constexpr int SIGNON_STEP_PRESPAWN = 1;
constexpr int SIGNON_STEP_SPAWN = 2;
constexpr int SIGNON_STEP_BEGIN = 3;

struct serverstatic_t {
    int32_t maxclients;
    int32_t maxclients_limit;
    client_t *clients;
    int32_t server_flags;
    int32_t changelevel_issued;
};

constexpr int MAX_INLINE_MODELS = 256;

extern server_t server;
extern serverstatic_t server_static;
extern client_t *host_client;
extern int current_skill;   // 0-3, fixed at map spawn
extern char inline_model_names[MAX_INLINE_MODELS][5];   // "*0" to "*255"

extern cvar_t sv_maxvelocity, sv_gravity, sv_friction, edgefriction, sv_stopspeed, sv_maxspeed,
    sv_accelerate, sv_idealpitchscale, sv_aim, sv_nostep, impaim, sv_stepsize, sv_skyvalue, sv_skydim,
    sv_skyspeedscale, sv_skyflattern, sv_dismin, r_autolava, r_autotele, r_autosnow, r_autorain,
    r_autofogwater, r_autobubbleglobal, r_autolightday, r_autozing, r_autobubbles, r_autograss,
    r_grassdensity, r_grasspeed;

// Entry points the host calls each frame and at start-up.
void SV_InitServer(void);
void SV_ClearUnreliable(void);
void Host_CheckForNewClients(void);
void SV_InitNewClient(int slot);
void SV_SendServerInfoMessage(client_t *client);
// The size of that message with the precache lists as they stand.
int64_t SV_ServerInfoSize(void);
void SV_SendParticleEffect(const vec3_t origin, const vec3_t direction, int colour, int count);
void SV_StartSound(edict_t *entity, int channel, const char *sample, int volume, float attenuation);
// The precache index of a sound an entity starts (0, with the console's "not precacheed"
// line, when it has none) and where it starts: the middle of the entity's box.
int SV_SoundSource(const edict_t *entity, const char *sample, vec3_t origin);
int SV_ModelIndex(const char *name);
void SV_BuildBaselines(void);
void SV_BroadcastReconnect(void);
void SV_StoreSpawnParms(void);
void SpawnServer(const char *map);
void SV_ReadAllClients(void);
void SV_Physics(void);
void SV_SendAllClientMessages(void);
