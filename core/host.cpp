// Host start-up, frame and shutdown.
// Not built yet: the unit's entry points have empty bodies until its code lands here.
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "core/host.h"
#include <cstdlib>
#include "core/cvar.h"

hostparms_t host_params;
double host_wallclock;
double host_lastframe_clock;
double host_frame_seconds;
double host_gametime;
int32_t host_frame_number;
int32_t host_level_mark;
int host_ready;
byte *host_palette;
byte *host_colormap;
cvar_t show_fps, max_fps, host_framerate, slowmo, host_speeds, sys_ticrate,
    serverprofile, fraglimit, timelimit, teamplay, samelevel, noexit, skill, developer,
    debug_textures, deathmatch, coop, pausable, temp1;

void Host_Init(const hostparms_t *parms) {}
void Host_RunFrame(float seconds) {}
MV_NORETURN void Host_Error(const char *format, ...) { std::abort(); }
MV_NORETURN void Host_EndGame(const char *format, ...) { std::abort(); }
void Host_ShutdownServer(bool crash) {}
void SV_RemoveClient(bool crash) {}
void Host_ResetLevelMemory(void) {}
void Host_SaveConfig(void) {}
void Host_Teardown(void) {}
void SV_PrintToClient(const char *format, ...) {}
void SV_PrintToAll(const char *format, ...) {}
void SV_StuffToClient(const char *format, ...) {}
void Host_ReadConsoleInput(void) {}
void Host_RunServerFrame(void) {}
bool Host_ThrottleFrame(float seconds) { return false; }
void Host_FrameBody(float seconds) {}
void Host_SetupClientSlots(void) {}
void Host_RegisterLocals(void) {}
