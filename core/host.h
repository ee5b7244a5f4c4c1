// The host: start-up of every unit in a fixed order, the frame with its throttle,
// the recoverable errors, server stop, client removal, config.cfg and shutdown.
#pragma once

#include "core/common.h"
#include "core/sys.h"

struct cvar_t;

// Thrown by Host_Error and Host_EndGame; the frame body's abort point catches it.
struct host_abort_t {};

extern hostparms_t host_params;
extern const char host_build_text[];
extern double host_wallclock;
extern double host_lastframe_clock;
extern double host_frame_seconds;
extern double host_gametime;
extern int32_t host_frame_number;
extern int32_t host_level_mark;
extern int host_ready;
extern byte *host_palette;
extern byte *host_colormap;

extern cvar_t show_fps, max_fps, host_framerate, slowmo, host_speeds, sys_ticrate,
    serverprofile, fraglimit, timelimit, teamplay, samelevel, noexit, skill, developer,
    debug_textures, deathmatch, coop, pausable, temp1;

// Memory_Init starts a new heap (tests start one per case), and every unit whose
// globals point into the heap forgets them here, so nothing keeps a pointer into a
// discarded heap. A unit with such state adds one entry: a function X_ResetHeapState
// declared in its own header that clears its own records only, put in the list in
// host.cpp in start-up order. Units start from their reset state, so it must be safe
// to run before anything is registered.
void Host_ResetHeapState(void);
void Host_Init(const hostparms_t *parms);
void Host_RunFrame(float seconds);
MV_NORETURN void Host_Error(const char *format, ...) MV_PRINTF(1, 2);
MV_NORETURN void Host_EndGame(const char *format, ...) MV_PRINTF(1, 2);
void Host_ShutdownServer(bool crash);
void SV_RemoveClient(bool crash);
void Host_ResetLevelMemory(void);
void Host_SaveConfig(void);
void Host_Teardown(void);
// Runs as the shutdown starts its work; tests raise errors during shutdown with it.
extern void (*host_teardown_hook)(void);
void SV_PrintToClient(const char *format, ...) MV_PRINTF(1, 2);
void SV_PrintToAll(const char *format, ...) MV_PRINTF(1, 2);
void SV_StuffToClient(const char *format, ...) MV_PRINTF(1, 2);
void Host_ReadConsoleInput(void);
void Host_RunServerFrame(void);
bool Host_ThrottleFrame(float seconds);
void Host_FrameBody(float seconds);
void Host_SetupClientSlots(void);
void Host_RegisterLocals(void);
