// The client's two global records: the connection state for the whole run (cl_conn)
// and the state of the current map (cl); its entity, light and score tables; entry points.
#pragma once

#include "core/common.h"
#include "core/sizebuf.h"
#include "server/protocol.h"
#include "server/server.h"

struct zsocket_t;
struct sfx_t;
struct model_t;
struct leaf_t;
struct nodebase_t;
struct efrag_t;

enum client_state_e { ca_dedicated = 0, ca_disconnected = 1, ca_connected = 2 };

// ---- limits ----
constexpr int MAX_DEMOS = 8;
constexpr int MAX_DEMONAME = 16;
constexpr int CL_MAP_COMMAND = 255;
constexpr int CL_SPAWNPARMS = 2048;
constexpr int CL_OUTGOING_SIZE = 1024;       // the reliable client-to-server buffer
constexpr int MAX_CL_STATS = 32;
constexpr int MAX_CL_ITEMS = 32;
constexpr int NUM_CSHIFTS = 4;
constexpr int MAX_LEVELNAME = 40;            // 39 characters and the terminator
constexpr int MAX_CL_ENTITIES = 512;         // network entities; entity 0 is the world
constexpr int MAX_TEMP_ENTITIES = 1024;
constexpr int MAX_STATIC_ENTITIES = 8192;
constexpr int MAX_VISEDICTS = 1024;
constexpr int MAX_DLIGHTS = 256;
constexpr int MAX_STYLESTRING = 64;          // 63 letters and the terminator
constexpr int MAX_EFRAGS = 640;
constexpr int MAX_SCOREBOARDNAME = 32;
constexpr int CL_MAX_SCOREBOARD = MAX_CLIENTS;   // 1-16 players from the server info
constexpr int CL_DEFAULT_VIEWHEIGHT = 22;

// ---- stats (cl.stats indices) ----
constexpr int STAT_HEALTH = 0;
constexpr int STAT_FRAGS = 1;
constexpr int STAT_WEAPON = 2;               // weapon model precache index
constexpr int STAT_AMMO = 3;
constexpr int STAT_ARMOR = 4;
constexpr int STAT_WEAPONFRAME = 5;
constexpr int STAT_SHELLS = 6;
constexpr int STAT_NAILS = 7;
constexpr int STAT_ROCKETS = 8;
constexpr int STAT_CELLS = 9;
constexpr int STAT_ACTIVEWEAPON = 10;
constexpr int STAT_TOTALSECRETS = 11;
constexpr int STAT_TOTALMONSTERS = 12;
constexpr int STAT_SECRETS = 13;             // also counted by svc_foundsecret
constexpr int STAT_MONSTERS = 14;            // also counted by svc_killedmonster

// ---- colour shifts (cl.cshifts indices) ----
constexpr int CSHIFT_CONTENTS = 0;
constexpr int CSHIFT_DAMAGE = 1;
constexpr int CSHIFT_BONUS = 2;
constexpr int CSHIFT_POWERUP = 3;

// ---- intermission kinds ----
constexpr int INTERMISSION_NONE = 0;
constexpr int INTERMISSION_SCORES = 1;
constexpr int INTERMISSION_FINALE = 2;
constexpr int INTERMISSION_CUTSCENE = 3;

struct clientstatic_t {
    int32_t state;                          // client_state_e
    char map_command[CL_MAP_COMMAND];       // for the host's map restart commands
    char spawnparms[CL_SPAWNPARMS];         // sent after "spawn " in the second reply
    int32_t demonum;                        // next demo of the loop; -1 = no demo loop
    char demos[MAX_DEMOS][MAX_DEMONAME];
    int32_t demorecording;
    int32_t demoplayback;
    int32_t timedemo;
    int32_t forcetrack;                     // -1 none, else the CD track a demo forces
    FILE *demofile;
    int32_t td_lastframe;
    int32_t td_startframe;
    float td_starttime;
    int32_t signon;                         // 0-4
    zsocket_t *socket;
    sizebuf_t message;                      // reliable text and commands, sent once per frame
    byte message_buf[CL_OUTGOING_SIZE];
};

// A colour shift toward a destination colour by a percent.
struct cshift_t {
    int32_t destcolor[3];   // 0-255
    int32_t percent;
};

// The client's and renderer's record of one drawable thing. The leading fields are
// written by the server's single-player shortcut too.
struct entity_t {
    int32_t force_link;                 // the next relink places it at its newest position
    entitystate_t baseline;             // defaults for every field an update leaves out
    double msgtime;                     // message time of the last update that carried it
    vec3_t msg_origins[2];              // [0] newest, [1] previous
    vec3_t origin;                      // drawn this frame
    vec3_t msg_angles[2];
    vec3_t angles;
    // second-generation model lerp state
    int32_t lerp_prev_frame;
    int32_t lerp_frame;
    float lerp_start_time;
    model_t *lerp_model;                // the model the lerp state belongs to
    // classic model lerp state: the two poses drawn and when the second began
    int32_t pose1, pose2;
    double frame_start_time;            // host_wallclock
    float frame_interval;
    model_t *model;                     // null = slot empty
    efrag_t *efrag;                     // fragments in the world's leaves
    int32_t frame;
    float syncbase;                     // 0-1 animation phase offset
    byte *colormap;                     // palette colour map or a player's translation table
    int32_t effects;
    int32_t skin;
    // renderer working fields
    int32_t visframe;
    nodebase_t *topnode;                // the node (or leaf) its box first splits on
    int32_t drawn;
    int32_t leaf_contents;
    float shadelight[3];                // smoothed light colour
    int32_t last_footstep_frame;
    float alpha;                        // 1 opaque
    float scale;                        // 1 normal size
    float glow_size;                    // a light the entity carries; 0 = none
    float glow_red, glow_green, glow_blue;
    // motion interpolation
    float translate_start_time;
    vec3_t origin1, origin2;            // previous and current position
    float rotate_start_time;
    vec3_t angles1, angles2;            // previous and current angles
    float particle_time;                // earliest time a trail spawner may emit again
    float trail_strength;               // 9 when it reappears after a missed update
    vec3_t light_offset;                // added to its lighting
    int32_t effects2;
    int32_t effect_number;              // 0-255
    vec3_t trail_origin;                // origin of the previous relink
    int32_t render_key;
    vec3_t absmin, absmax;              // bounds kept by the client trace's brush list
};

// A dynamic light.
struct dlight_t {
    int32_t reserved;
    vec3_t origin;
    float radius;
    float die;                          // cl time at which it goes out
    float decay;                        // radius lost per second
    float minlight;
    int32_t key;                        // owner entity number, 0 none
    float color[3];                     // 0-1
};

struct lightstyle_t {
    int32_t length;
    char map[MAX_STYLESTRING];          // letters "a" to "z"
};

struct scoreboard_t {
    char name[MAX_SCOREBOARDNAME];
    float entertime;                    // not read by the client
    int32_t frags;
    int32_t colors;                     // top << 4 | bottom
    byte translations[64][256];         // the colour map with the player's colours
};

// One piece of an entity's link into a world leaf.
struct efrag_t {
    leaf_t *leaf;
    efrag_t *leafnext;                  // next efrag in the leaf
    entity_t *entity;
    efrag_t *entnext;                   // next efrag of the entity; chains the free list
};

struct clientstate_t {
    int32_t movemessages;               // movement commands since the connection
    movecmd_t cmd;                      // the last move built
    int32_t stats[MAX_CL_STATS];
    int32_t items;
    float item_gettime[MAX_CL_ITEMS];   // cl time each item bit last switched on
    float faceanimtime;
    cshift_t cshifts[NUM_CSHIFTS];
    cshift_t prev_cshifts[NUM_CSHIFTS];
    vec3_t mviewangles[2];              // received view angles; filled only by demo playback
    vec3_t viewangles;
    vec3_t mvelocity[2];                // received velocities: [0] newest, [1] previous
    vec3_t velocity;                    // interpolated each frame
    vec3_t punchangle;
    float idealpitch;
    float pitchvel;
    int32_t nodrift;
    float driftmove;
    double laststop;
    float viewheight;
    int32_t paused;
    int32_t onground;
    int32_t inwater;
    int32_t intermission;               // 0 none, 1 intermission, 2 finale, 3 cut scene
    int32_t completed_time;             // whole seconds of cl time when it started
    double mtime[2];                    // [0] newest server message time, [1] the one before
    double time;                        // kept between the two message times
    double oldtime;
    float last_received_message;        // real time
    model_t *model_precache[MAX_MODELS];   // 0 stays empty, 1 is the world
    sfx_t *sound_precache[MAX_SOUNDS];
    char levelname[MAX_LEVELNAME];
    int32_t viewentity;
    int32_t maxclients;
    int32_t gametype;                   // 1 deathmatch, else 0
    model_t *worldmodel;
    efrag_t *free_efrags;
    int32_t num_entities;
    int32_t num_statics;
    float weapon_sway_phase;
    float weapon_sway_strength;
    entity_t viewent;                   // the weapon model in front of the view
    int32_t cdtrack;
    int32_t looptrack;
    scoreboard_t *scores;               // cl.maxclients entries on the hunk ("scores")
};

extern clientstatic_t cl_conn;
extern clientstate_t cl;

// ---- the tables ----
extern entity_t cl_entities[MAX_CL_ENTITIES];       // network entities by number
extern entity_t cl_temp_entities[MAX_TEMP_ENTITIES];
extern int cl_num_temp_entities;
extern entity_t cl_static_entities[MAX_STATIC_ENTITIES];
extern entity_t *vis_entities[MAX_VISEDICTS];       // rebuilt every frame by the relink
extern int vis_entity_count;
extern dlight_t cl_dlights[MAX_DLIGHTS];
extern lightstyle_t cl_lightstyle[MAX_LIGHTSTYLES];
extern efrag_t cl_efrags[MAX_EFRAGS];

// The full-screen blend mixed from the colour shifts: red, green, blue, alpha, 0-1.
extern float screen_blend[4];

// The extra-maps list the menus' scan fills at start-up.
constexpr int MAX_EXTRA_MAPS = 127;
constexpr int EXTRA_MAP_NAME = 32;
extern char extra_maps[MAX_EXTRA_MAPS][EXTRA_MAP_NAME];
extern int extra_map_count;

// ---- client state and connection ----
void CL_InitClient(void);
// The cvars the server side reads too; registered on every start, a dedicated one included.
void CL_RegisterServerCvars(void);
void CL_ClearClientState(void);
// Forgets the map state and the entity tables, which point into the heap (an entry of
// Host_ResetHeapState).
void CL_ResetHeapState(void);
void CL_WriteToServer(void);
void CL_ReadFromServer(void);
void CL_CloseConnection(void);
void CL_Disconnect_f(void);
void CL_FadeDynamicLights(void);
void CL_PlayNextDemo(void);
void CL_EstablishConnection(const char *host);
void CL_SignonReply(void);
dlight_t *CL_AllocDynamicLight(int key);
float CL_ComputeLerpFraction(void);
void CL_LinkEntities(void);
// Queues a clc_textcmd; text that does not fit the outgoing buffer is cut, with a print.
// False when it was cut or dropped.
bool CL_PutTextCommand(const char *text);
// The value of a cvar that a unit not built yet registers, or the fallback until it does.
float CL_CvarOr(const char *name, float fallback);

// ---- server messages ----
void CL_ParseServerMessage(void);
entity_t *CL_EntityNum(int number);
void CL_NewTranslation(int slot);
void CL_KeepaliveMessage(void);

// ---- buttons and moves ----
struct keybutton_t {
    int32_t down[2];   // keys holding it down, 0 none
    int32_t state;     // 1 down, 2 went down, 4 went up since the last read
};
extern keybutton_t in_klook, in_moveup, in_movedown, in_left, in_right, in_forward, in_back, in_lookup, in_lookdown,
    in_moveleft, in_moveright, in_speed, in_strafe, in_attack, in_use, in_jump;
extern int in_impulse;
void CL_InitInputCommands(void);
void CL_ButtonDown(keybutton_t *b);
void CL_ButtonUp(keybutton_t *b);
float CL_ButtonFraction(keybutton_t *b);
void CL_TurnViewAngles(void);
void CL_BuildBaseMove(movecmd_t *cmd);
void CL_SendMove(const movecmd_t *cmd);
void IN_BuildMove(movecmd_t *cmd);   // the mouse and joystick's share of the move

// ---- demos ----
// -1 failure, 0 nothing now, 1 reliable, 2 unreliable; the message is in net_msgbuf.
int CL_GetServerMessage(void);
void CL_WriteDemoBlock(void);
void CL_StopDemoPlayback(void);
void CL_ReportTimedemo(void);
void CL_EndDemoRecording(void);   // closes a recording with its final block
void CL_Record_f(void);
void CL_Stop_f(void);
void CL_PlayDemo_f(void);
void CL_TimeDemo_f(void);

// ---- temporary entities ----
void CL_ParseTEnt(void);
void CL_UpdateTempEntities(void);
// The next temporary entity, cleared and made visible this frame; null when none is left.
entity_t *CL_AllocTempEntity(void);
void CL_ClearTempEntities(void);   // the beams (the temporary-entity table is the caller's)

// ---- the client's cvars ----
struct cvar_t;
extern cvar_t cl_name, cl_color, cl_upspeed, cl_forwardspeed, cl_backspeed, cl_sidespeed, cl_movespeedkey,
    cl_yawspeed, cl_pitchspeed, cl_anglespeedkey, cl_shownet, cl_nolerp, cl_grenclassic, lookspring, lookstrafe,
    sensitivity, in_mlook, m_pitch, m_yaw, m_forward, m_side, autofovmax, mod_predator, mod_lsig, mod_focus,
    mod_extendedparticle, mod_showlight, mod_duskwater, r_autofluor, mod_progs, gamedir;

void CL_ClearStaticFX(void);
void V_Startup(void);
void V_ReadDamageMessage(void);   // svc_damage
void V_CancelPitchDrift(void);
void V_CenterView_f(void);
// Places the camera in r_view and draws the 3D view (from the screen's refresh).
void V_DrawView(void);
void V_ComputeView(void);
void V_IntermissionView(void);
// The colour shifts' fades and the powerup shift, then the blend when anything changed.
void V_UpdateBlend(void);
void V_MixShifts(void);
void V_ContentsShift(int contents);   // the contents of the view's leaf (renderer)
float V_BobOffset(void);
void V_AutoPitch(void);
float V_AngleDelta(float a);   // into (-180, 180]
extern cshift_t cshift_empty;  // "v_cshift" sets it
extern cvar_t v_centermove, v_centerspeed, v_iyaw_cycle, v_iroll_cycle, v_ipitch_cycle, v_iyaw_level,
    v_iroll_level, v_ipitch_level, v_idlescale, crosshair, cl_crossx, cl_crossy, gl_cshiftpercent, scr_ofsx,
    scr_ofsy, scr_ofsz, cl_rollspeed, cl_rollangle, cl_bob, cl_bobq2, cl_stepsound, cl_bobcycle, cl_bobup,
    v_kicktime, v_kickroll, v_kickpitch, v_gamma;
// The roll of a view moving sideways (the server's player movement uses it too).
float V_RollFromVelocity(const vec3_t angles, const vec3_t velocity);
// ---- client traces and the chase camera ----
// A trace's result; the hit entity is one of the client's.
struct cltrace_t {
    int32_t all_solid, start_solid, in_open, in_water;
    float fraction;
    vec3_t end_pos;
    vec3_t plane_normal;
    float plane_dist;
    entity_t *ent;
};
struct hull_t;
struct cltrace_work_t {
    const hull_t *hull;
    cltrace_t *trace;
    double start[3], end[3], delta[3];   // the whole segment
};
extern cvar_t chase_back, chase_up, chase_right, chase_active, firstperson;
extern entity_t *cl_brush_entities[MAX_CL_ENTITIES];
extern int cl_num_brush_entities;
void Chase_InitCvars(void);
void CL_InitTraceBoxHull(void);   // the client's box hull for its own traces
hull_t *CL_BoxHullForBounds(const vec3_t mins, const vec3_t maxs);
// 0 empty so far, 1 solid, 2 a hit was found and the trace is complete.
int CL_RecursiveHullTrace(cltrace_work_t *work, int node, double p1f, double p2f, const double *p1,
                          const double *p2);
hull_t *CL_SelectEntityHull(model_t *model, const vec3_t mins, const vec3_t maxs, vec3_t offset);
void CL_TraceAgainstEntity(cltrace_t *trace, entity_t *ent, model_t *model, const vec3_t origin,
                           const vec3_t angles, const vec3_t ent_mins, const vec3_t ent_maxs, const vec3_t start,
                           const vec3_t mins, const vec3_t maxs, const vec3_t end);
// The fraction of a point trace through the world (1 with none) and, with the flag, the
// collected brush entities.
float CL_TraceWorldAndBrushes(const vec3_t start, const vec3_t end, vec3_t end_pos, vec3_t normal,
                              bool with_entities);
void CL_CollectBrushEntities(void);
float Chase_TraceWithEntities(const vec3_t start, const vec3_t end);
float Chase_TraceWorld(const vec3_t start, const vec3_t end, vec3_t end_pos, vec3_t normal);
float Chase_TraceWorldAndEntities(const vec3_t start, const vec3_t end, vec3_t end_pos, vec3_t normal);
void Chase_UpdateCamera(void);
void Menu_Startup(void);
void Menu_Toggle_f(void);          // "togglemenu"
void Menu_OpenMain_f(void);        // "menu_main"
void Menu_Quit_f(void);            // "menu_quit"
void Menu_DispatchKey(int key);
// The slider bar as 10 glyphs (128, 129 x 8, 130) with the knob glyph 131 at the value's
// place; one static buffer.
const char *Menu_FormatSliderText(float maximum, float value);
void Menu_ScanExtraMaps(void);
void Sbar_Startup(void);
void Sbar_Render(void);
void Sbar_DrawIntermission(void);
void Sbar_DrawFinale(void);
void Menu_RenderFrame(void);   // the open menu, over everything
// The status bar's number helpers: the decimal text (12 bytes hold any value) and its
// length; the last `digits` digits in the normal (0) or red (1) set; the frag order.
int Sbar_IntToText(int32_t number, char *text);
void Sbar_NumberAt(int x, int y, int number, int digits, int colour);
int Sbar_OrderFrags(int *order);
struct glpic_t;
// A picture in the menus' 320-wide space, centred on the screen.
void Menu_DrawPicture(int x, int y, const glpic_t *pic);
void IN_Startup(void);
void IN_PollJoyButtons(void);
void IN_Close(void);

// Reads the first block of a map's entity text: the "wad" key's texture wads, and the
// sky box when world is set (the level's world, not a box model loaded after it).
void CL_ParseWorldspawnKeys(const char *text, bool world);

// The temporary-entity sounds the client registers at start-up (null until then).
extern sfx_t *cl_sfx_tink1, *cl_sfx_ric1, *cl_sfx_ric2, *cl_sfx_ric3;
// The sky's lightning sounds; null until the temporary-entity start-up loads them.
extern sfx_t *cl_sfx_lhit, *cl_sfx_lstart, *cl_sfx_thunder;
// A jagged crackling line of zings from one point to another.
void CL_SparkTrail(const vec3_t from, const vec3_t to);
void CL_InitTempEntities(void);

// The contents shift from the view leaf's contents, and the blend mixed from the shifts.
void V_ContentsShift(int contents);
void V_MixShifts(void);
