// The client's two global records: the connection state for the whole run (cl_conn)
// and the state of the current map (cl); the entry points the host calls.
#pragma once

#include "core/common.h"
#include "core/sizebuf.h"
#include "server/protocol.h"
#include "server/server.h"

struct zsocket_t;
struct sfx_t;

enum client_state_e { ca_dedicated = 0, ca_disconnected = 1, ca_connected = 2 };

constexpr int MAX_DEMOS = 8;
constexpr int MAX_DEMONAME = 16;

struct clientstatic_t {
    int32_t state;
    char map_command[255];
    char spawnparms[2048];
    int32_t demonum;          // -1 = no demo loop
    char demos[MAX_DEMOS][MAX_DEMONAME];
    int32_t demorecording;
    int32_t demoplayback;
    int32_t timedemo;
    int32_t forcetrack;
    FILE *demofile;
    int32_t td_lastframe;
    int32_t td_startframe;
    float td_starttime;
    int32_t signon;
    zsocket_t *socket;
    sizebuf_t message;
    byte message_buf[1024];
};

struct clientstate_t {
    int32_t movemessages;
    movecmd_t cmd;
    int32_t paused;
    int32_t maxclients;
    int32_t viewentity;
    sfx_t *sound_precache[MAX_SOUNDS];
};

// The client's and renderer's record of one drawable thing: the leading fields, which
// the server's single-player shortcut writes; the client unit completes the record.
struct entity_t {
    int32_t force_link;
    entitystate_t baseline;
    double msgtime;
    vec3_t msg_origins[2];
    vec3_t origin;
    vec3_t msg_angles[2];
    vec3_t angles;
};
constexpr int MAX_CL_ENTITIES = 512;
extern entity_t cl_entities[MAX_CL_ENTITIES];   // network entities by number

// The extra-maps list the menus' scan fills at start-up.
constexpr int MAX_EXTRA_MAPS = 127;
constexpr int EXTRA_MAP_NAME = 32;
extern char extra_maps[MAX_EXTRA_MAPS][EXTRA_MAP_NAME];
extern int extra_map_count;

extern clientstatic_t cl_conn;
extern clientstate_t cl;

void CL_InitClient(void);
void CL_WriteToServer(void);
void CL_ReadFromServer(void);
void CL_CloseConnection(void);
void CL_FadeDynamicLights(void);
void CL_PlayNextDemo(void);
void CL_EstablishConnection(const char *host);
void CL_StopDemoPlayback(void);
void CL_ClearStaticFX(void);
void V_Startup(void);
// The roll of a view moving sideways (the server's player movement uses it too).
float V_RollFromVelocity(const vec3_t angles, const vec3_t velocity);
void Chase_InitCvars(void);
void CL_InitTraceBoxHull(void);   // the client's box hull for its own traces
void Menu_Startup(void);
void Menu_Toggle_f(void);          // "togglemenu"
void Menu_OpenMain_f(void);        // "menu_main"
void Menu_Quit_f(void);            // "menu_quit"
void Menu_DispatchKey(int key);
void Menu_ScanExtraMaps(void);
void Sbar_Startup(void);
void IN_Startup(void);
void IN_PollJoyButtons(void);
void IN_Close(void);

// Reads the first block of a map's entity text: the "wad" key's texture wads, and the
// sky box when world is set (the level's world, not a box model loaded after it).
void CL_ParseWorldspawnKeys(const char *text, bool world);

// The temporary-entity sounds the client registers at start-up (null until then).
struct sfx_t;
extern sfx_t *cl_sfx_tink1, *cl_sfx_ric1, *cl_sfx_ric2, *cl_sfx_ric3;
void CL_InitTempEntities(void);
