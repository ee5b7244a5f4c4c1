// The host: start-up of every unit in a fixed order, the frame with its throttle and
// abort point, the recoverable errors, server stop, client removal, config.cfg, shutdown.
#include "core/host.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "client/client.h"
#include "core/cmd.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/host_cmd.h"
#include "core/keys.h"
#include "core/mathlib.h"
#include "core/sizebuf.h"
#include "core/wad.h"
#include "core/zone.h"
#include "net/net.h"
#include "render/model.h"
#include "render/render.h"
#include "server/progs.h"
#include "server/protocol.h"
#include "server/server.h"
#include "server/sv_send.h"
#include "sound/sound.h"

// The release's build stamp, printed at start-up and by "version"; fixed, so every
// build prints the same transcript.
const char host_build_text[] = "Exe: 22:53:36 Sep 17 2002\n";

hostparms_t host_params;
// Sum of all the seconds handed to Host_ThrottleFrame, including passes that ran no frame. The
// distance from host_lastframe_clock, which is moved up only when a frame runs, is the time the
// next frame has to cover.
double host_wallclock;
double host_lastframe_clock;
double host_frame_seconds;
// Starts at 1.0 and grows by host_frame_seconds, so it follows slowmo, host_framerate and the
// clamps and drifts away from host_wallclock.
double host_gametime;
int32_t host_frame_number;
// Low hunk mark taken at the end of Host_Init. While it is still zero, Host_ResetLevelMemory frees
// nothing from the hunk.
int32_t host_level_mark;
// Set as the last step of Host_Init but one. Host_SaveConfig refuses to write before then, so a
// start-up that fails halfway leaves the player's config.cfg alone.
int host_ready;
byte *host_palette;
byte *host_colormap;

// The numbers are set too, so the records read right even before registration.
cvar_t show_fps = {"show_fps", "0", 1, 0, 0, 0, nullptr};
cvar_t max_fps = {"max_fps", "80", 1, 0, 0, 80, nullptr};
cvar_t host_framerate = {"host_framerate", "0", 0, 0, 0, 0, nullptr};
cvar_t slowmo = {"slowmo", "1.0", 0, 0, 0, 1, nullptr};
cvar_t host_speeds = {"host_speeds", "0", 0, 0, 0, 0, nullptr};
cvar_t sys_ticrate = {"sys_ticrate", "0.05", 0, 0, 0, 0.05f, nullptr};
cvar_t serverprofile = {"serverprofile", "0", 0, 0, 0, 0, nullptr};
cvar_t fraglimit = {"fraglimit", "0", 0, 1, 0, 0, nullptr};
cvar_t timelimit = {"timelimit", "0", 0, 1, 0, 0, nullptr};
cvar_t teamplay = {"teamplay", "0", 0, 1, 0, 0, nullptr};
cvar_t samelevel = {"samelevel", "0", 0, 0, 0, 0, nullptr};
cvar_t noexit = {"noexit", "0", 0, 1, 0, 0, nullptr};
cvar_t skill = {"skill", "1", 0, 0, 0, 1, nullptr};
cvar_t developer = {"developer", "0", 0, 0, 0, 0, nullptr};
cvar_t debug_textures = {"debug_textures", "0", 0, 0, 0, 0, nullptr};
cvar_t deathmatch = {"deathmatch", "0", 0, 0, 0, 0, nullptr};
cvar_t coop = {"coop", "0", 0, 0, 0, 0, nullptr};
cvar_t pausable = {"pausable", "1", 0, 0, 0, 1, nullptr};
cvar_t temp1 = {"temp1", "0", 0, 0, 0, 0, nullptr};

// Longer text is cut to 1023 characters and a zero.
constexpr int HOST_TEXT_MAX = 1024;   // Host_Error, Host_EndGame and the server prints
constexpr int32_t MINIMUM_MEMORY = 0x550000;
constexpr int32_t MINIMUM_MEMORY_MISSION = 0x650000;
constexpr int DEFAULT_SLOTS = 8;
constexpr double SHUTDOWN_FLUSH_SECONDS = 3.0;
constexpr int SHUTDOWN_SENDALL_SECONDS = 5;
constexpr int PROFILE_FRAMES = 1000;

static const char *const host_banner[8] = {
    "##   ##   #####   ######   ##   ##    ###     #####   #######  ##   ##\n",
    "### ###  ##   ##  ##   ##  ##   ##   ## ##   ##   ##  ##       ###  ##\n",
    "#######  ##   ##  ##   ##  ##   ##  ##   ##  ##       ##       #### ##\n",
    "## # ##  ##   ##  ######   ##   ##  ##   ##   #####   #####    ## ####\n",
    "##   ##  ##   ##  ## ##    ##   ##  #######       ##  ##       ##  ###\n",
    "##   ##  ##   ##  ##  ##    ## ##   ##   ##       ##  ##       ##   ##\n",
    "##   ##  ##   ##  ##   ##   ## ##   ##   ##  ##   ##  ##       ##   ##\n",
    "##   ##   #####   ##   ##    ###    ##   ##   #####   #######  ##   ##\n",
};

static bool host_in_error;
// Set once and never cleared here: a process gets one teardown.
static bool host_torn_down;
void (*host_teardown_hook)(void) = nullptr;
// When the last measured frame ended. The server figure of host_speeds counts from here, so it
// also holds the time spent between frames.
static double host_speeds_last_c;
static double host_profile_total;
static int host_profile_frames;

// ---- start-up ----

void Host_SetupClientSlots(void) {
    // COM_ArgIndex gives 0 for an absent switch, which leaves one slot and a disconnected client.
    // "-listen 4" gives four slots; a count below 1 becomes 8, and one above MAX_CLIENTS is cut to
    // it.
    server_static.maxclients = 1;
    int i = COM_ArgIndex("-dedicated");
    if (i) {
        cl_conn.state = ca_dedicated;
        // A switch that is the last argument has no number after it, so the default is used and
        // nothing past the end of the list is read.
        server_static.maxclients = (i == arg_count - 1) ? DEFAULT_SLOTS : Str_ToInt(arg_list[i + 1]);
    } else {
        cl_conn.state = ca_disconnected;
    }
    i = COM_ArgIndex("-listen");
    if (i) {
        if (cl_conn.state == ca_dedicated) Sys_Fatal("Only one of -dedicated or -listen can be specified");
        server_static.maxclients = (i == arg_count - 1) ? DEFAULT_SLOTS : Str_ToInt(arg_list[i + 1]);
    }
    if (server_static.maxclients < 1) server_static.maxclients = DEFAULT_SLOTS;
    else if (server_static.maxclients > MAX_CLIENTS) server_static.maxclients = MAX_CLIENTS;

    // The array gets at least 8 entries even in a one-player game, so maxclients can differ from
    // the size allocated. Loops over players use maxclients, while clearing the array uses
    // maxclients_limit. The block is taken before host_level_mark is set, so it outlives every
    // level.
    server_static.maxclients_limit = server_static.maxclients;
    if (server_static.maxclients_limit < DEFAULT_SLOTS) server_static.maxclients_limit = DEFAULT_SLOTS;
    server_static.clients =
        (client_t *)Hunk_AllocName(server_static.maxclients_limit * (int)sizeof(client_t), "clients");

    Cvar_SetNumber("deathmatch", server_static.maxclients > 1 ? 1.0f : 0.0f);
}

void Host_RegisterLocals(void) {
    Host_RegisterCommands();
    cvar_t *const locals[] = {&show_fps,  &max_fps,   &host_framerate, &slowmo,   &host_speeds,
                              &sys_ticrate, &serverprofile, &fraglimit, &timelimit, &teamplay,
                              &samelevel, &noexit,    &skill,          &developer, &debug_textures,
                              &deathmatch, &coop,     &pausable,       &temp1};
    for (cvar_t *var : locals) Cvar_RegisterVariable(var);
    // Must follow the registration loop, because it sets deathmatch by name through
    // Cvar_SetNumber.
    Host_SetupClientSlots();
    host_gametime = 1.0;
}

// The units whose state lives in the heap, in start-up order (see host.h).
static void (*const host_heap_resets[])(void) = {
    Cmd_ResetHeapState,
    Cvar_ResetHeapState,
    Key_ResetHeapState,
    Con_ResetHeapState,
    S_ResetHeapState,
    CL_ResetHeapState,
};

void Host_ResetHeapState(void) {
    for (auto reset : host_heap_resets) reset();
}

void Host_Init(const hostparms_t *parms) {
    // The two limits are 5.3125 and 6.3125 megabytes (0x550000 and 0x650000 over 1048576).
    int32_t minimum = (COM_ArgIndex("-calvorin") || COM_ArgIndex("-pelth")) ? MINIMUM_MEMORY_MISSION : MINIMUM_MEMORY;
    host_params = *parms;
    // Replaces whatever size the caller gave, and comes before the check, which it therefore
    // passes.
    if (COM_ArgIndex("-minmemory")) host_params.memsize = minimum;
    if (host_params.memsize < minimum)
        Sys_Fatal("Only %4.1f megs of memory available, can't execute game", host_params.memsize / 1048576.0);

    if (host_params.argv != arg_list) {
        int count = host_params.argc;
        // One entry is held back for the blank string stored after the last argument; arguments
        // beyond that are dropped.
        if (count > MAX_ARG_LIST - 1) count = MAX_ARG_LIST - 1;
        for (int i = 0; i < count; i++) arg_list[i] = host_params.argv[i];
        arg_list[count] = " ";
        arg_count = count;
    }

    // The order matters. Memory comes first because later units allocate from it, and the command
    // buffer precedes the units that use it. COM_Startup receives the base directory before
    // gfx.wad is loaded. Host_RegisterLocals settles cl_conn.state, which decides below whether
    // the display, sound and input units start at all.
    Memory_Init(host_params.membase, host_params.memsize);
    Cbuf_Setup();
    Cmd_RegisterBuiltins();
    V_Startup();
    Chase_InitCvars();
    COM_Startup(host_params.basedir);
    Host_RegisterLocals();
    W_LoadWadFile("gfx.wad");
    Key_Startup();
    Con_Startup();
    Menu_Startup();
    PR_Setup();
    Mod_Setup();
    NET_Init();
    SV_InitServer();
    Menu_ScanExtraMaps();

    Con_Message("%s", host_build_text);
    Con_Message("%4.1f megabyte heap\n", host_params.memsize / 1048576.0);
    R_MakeNoTexture();
    for (const char *line : host_banner) Con_Message("%s", line);

    if (cl_conn.state != ca_dedicated) {
        // Each load overwrites com_filesize, so the length has to be tested before the next file
        // is loaded. Both tables are taken from the hunk below host_level_mark and stay valid
        // through level changes.
        host_palette = COM_LoadIntoHunk("gfx/palette.lmp");
        // VID_Startup reads 768 bytes from it, so a short file is as good as none.
        if (!host_palette || com_filesize < 768) Sys_Fatal("Couldn't load gfx/palette.lmp");
        host_colormap = COM_LoadIntoHunk("gfx/colormap.lmp");
        // the client copies its 64 rows of 256 into every player's colours
        if (!host_colormap || com_filesize < 64 * 256) Sys_Fatal("Couldn't load gfx/colormap.lmp");
        VID_Startup(host_palette);
        Draw_Startup();
        SCR_InitScreen();
        R_InitRenderer();
        S_InitSystem();
        CDAudio_Init();
        Sbar_Startup();
        CL_InitClient();
        IN_Startup();
    } else {
        CL_RegisterServerCvars();
    }

    // Put in front of any text already waiting in the buffer, so the script runs before it.
    Cbuf_PrependText("exec zerak.rc\n");
    // A block of no bytes that only labels the boundary. The mark is read after it, so everything
    // allocated during start-up lies below the mark and survives Host_FreeToLowMark calls made for
    // a new level.
    Hunk_AllocName(0, "-HOST_HUNKLEVEL-");
    host_level_mark = Hunk_LowUsed();
    host_ready = 1;
    Sys_ConsoleOut("========Zerak Initialized=========\n");
}

// ---- the frame ----

bool Host_ThrottleFrame(float seconds) {
    host_wallclock += seconds;
    // Also keeps the division below from meeting zero.
    if (max_fps.value < 1) Cvar_SetNumber("max_fps", 80);
    // At 80 frames a second a frame needs 12.5 ms. Passes of 5 ms each are refused at 5 and 10 and
    // accepted at 15, and that frame then covers the full 15 ms, so refused time is not lost. A
    // timedemo runs every pass.
    if (!cl_conn.timedemo && host_wallclock - host_lastframe_clock < 1.0 / max_fps.value) return false;

    host_frame_seconds = host_wallclock - host_lastframe_clock;
    // A slowmo of 0 is ignored and does not stop the game. Only the frame's length is scaled; the
    // clocks used for throttling stay in real time.
    if (slowmo.value != 0) host_frame_seconds *= slowmo.value;
    host_lastframe_clock = host_wallclock;

    // A fixed step replaces the measured time, slowmo included, and is not clamped.
    if (host_framerate.value > 0) {
        host_frame_seconds = host_framerate.value;
    } else {
        // A stall of half a second moves the game on by only 0.1, which keeps one physics step
        // from growing too large; the lower bound keeps the step above zero.
        if (host_frame_seconds > 0.1) host_frame_seconds = 0.1;
        if (host_frame_seconds < 0.001) host_frame_seconds = 0.001;
    }
    return true;
}

void Host_ReadConsoleInput(void) {
    // Each line ends with a newline of its own, so two lines read in one frame stay
    // two commands.
    while (const char *line = Sys_ReadConsoleLine()) {
        Cbuf_AddText(line);
        Cbuf_AddText("\n");
    }
}

void Host_RunServerFrame(void) {
    // The progs get their frame time before any client is handled. Clients are read before
    // SV_Physics, so their input counts in this frame, and messages go out last, so they carry its
    // results. While paused, reading and sending still go on.
    PR_SetFrameTime(host_frame_seconds);
    SV_ClearUnreliable();
    Host_CheckForNewClients();
    SV_DropStalledSignons();
    SV_ReadAllClients();
    // A single-player game stands still while a menu or the console has the keyboard.
    if (!server.paused && (server_static.maxclients > 1 || key_dest == key_game)) SV_Physics();
    SV_SendAllClientMessages();
}

static int Host_Milliseconds(double seconds) { return COM_FloatToInt(seconds * 1000.0); }

void Host_FrameBody(float seconds) {
    try {
        COM_Random();   // every loop pass advances the shared random sequence
        if (!Host_ThrottleFrame(seconds)) return;

        Sys_PumpMessages();
        IN_PollJoyButtons();
        Cbuf_Run();
        NET_RunPolls();
        // With a local server the client writes first, so Host_RunServerFrame can read its input
        // in the same frame. Without one, the write waits until the console input has been read.
        if (server.active) CL_WriteToServer();
        // Cbuf_Run has already been called above, so lines typed here stay in the buffer for a
        // later run of it.
        Host_ReadConsoleInput();
        if (server.active) Host_RunServerFrame();
        if (!server.active) CL_WriteToServer();
        host_gametime += host_frame_seconds;
        if (cl_conn.state == ca_connected) CL_ReadFromServer();

        double time_a = 0, time_b = 0;
        if (host_speeds.value) time_a = Sys_Seconds();
        SCR_RefreshScreen();
        if (host_speeds.value) time_b = Sys_Seconds();

        // Until signon reaches 4 the sound unit is given zero vectors in place of the view's
        // position and axes.
        if (cl_conn.signon == 4) {
            S_UpdateFrame(r_origin, vpn, vright, vup);
            CL_FadeDynamicLights();
        } else {
            S_UpdateFrame(vec3_origin, vec3_origin, vec3_origin, vec3_origin);
        }
        CDAudio_Frame();

        if (host_speeds.value) {
            double time_c = Sys_Seconds();
            // The total is added up from the three converted parts, so it always agrees with them.
            int server_ms = Host_Milliseconds(time_a - host_speeds_last_c);
            int gfx_ms = Host_Milliseconds(time_b - time_a);
            int snd_ms = Host_Milliseconds(time_c - time_b);
            host_speeds_last_c = time_c;
            Con_Message("%3i tot %3i server %3i gfx %3i snd\n", server_ms + gfx_ms + snd_ms, server_ms, gfx_ms,
                        snd_ms);
        }
        // Not reached by a throttled pass or an abandoned frame, so neither is counted.
        host_frame_number++;
    } catch (const host_abort_t &) {
        // The game was abandoned; the next frame starts afresh.
    }
}

void Host_RunFrame(float seconds) {
    if (!serverprofile.value) {
        Host_FrameBody(seconds);
        return;
    }
    // Adds up the time of 1000 calls, throttled ones included, and prints the average: 2 seconds
    // in total reads as 2 msec. An abandoned game is caught inside Host_FrameBody, so its time is
    // counted too.
    double start = Sys_Seconds();
    Host_FrameBody(seconds);
    host_profile_total += Sys_Seconds() - start;
    if (++host_profile_frames < PROFILE_FRAMES) return;

    int active = 0;
    for (int i = 0; server_static.clients && i < server_static.maxclients; i++)
        if (server_static.clients[i].active) active++;
    Con_Message("serverprofile: %2i clients %2i msec\n", active,
                Host_Milliseconds(host_profile_total / host_profile_frames));
    host_profile_total = 0;
    host_profile_frames = 0;
}

// ---- errors ----

// Clears the in-error mark however Host_Error is left (a test's fatal hook may throw).
struct host_error_mark_t {
    ~host_error_mark_t() { host_in_error = false; }
};

// Never returns: the throw unwinds to the catch in Host_FrameBody. Callers need no code after it,
// but anything they hold must be released by destructors.
MV_NORETURN void Host_Error(const char *format, ...) {
    // An error raised while another is being handled, such as during the server stop below, ends
    // the program and cannot loop.
    if (host_in_error) Sys_Fatal("Host_Error: recursively entered");
    host_in_error = true;
    host_error_mark_t mark;
    SCR_HideLoadingPlaque();

    char text[HOST_TEXT_MAX];
    // Formatted before the server is stopped, since the arguments may point into data that
    // Host_ShutdownServer clears.
    COM_FORMAT_ARGS(text, format);
    Con_Message("Host_Error: %s\n", text);

    if (server.active) Host_ShutdownServer(false);
    // A dedicated server has no client to fall back to, so the error is final.
    if (sys_dedicated) Sys_Fatal("Host_Error: %s\n", text);
    CL_CloseConnection();
    // With -1 here, a later Host_EndGame closes the connection and does not go on to another demo.
    cl_conn.demonum = -1;
    throw host_abort_t{};
}

// The quieter way out: a developer message only, and a running demo loop moves on to its next
// demo. It leaves through the same throw as Host_Error.
MV_NORETURN void Host_EndGame(const char *format, ...) {
    char text[HOST_TEXT_MAX];
    COM_FORMAT_ARGS(text, format);
    Con_DevMessage("Host_EndGame: %s\n", text);

    if (server.active) Host_ShutdownServer(false);
    if (sys_dedicated) Sys_Fatal("Host_EndGame: %s\n", text);
    if (cl_conn.demonum == -1) CL_CloseConnection();
    else CL_PlayNextDemo();
    throw host_abort_t{};
}

// ---- server stop and client removal ----

void Host_ShutdownServer(bool crash) {
    if (!server.active) return;
    // Cleared before anything else, so a nested call, for instance from closing the connection,
    // returns at once.
    server.active = 0;
    if (cl_conn.state == ca_connected) CL_CloseConnection();

    client_t *clients = server_static.clients;
    if (clients) {
        // Flush what each client still has to receive, collecting acknowledgements
        // from those that cannot take more yet.
        double start = Sys_Seconds();
        // Clients that can take data get their pending message and are then skipped, as it is
        // empty. The others are polled, the result being ignored, and counted as waiting. The loop
        // ends when nobody waits or after 3 seconds, so a dead connection cannot hold up the stop.
        for (;;) {
            int waiting = 0;
            for (int i = 0; i < server_static.maxclients; i++) {
                client_t *c = &clients[i];
                if (!c->active || !c->reliable_message.cursize) continue;
                if (NET_CanSendReliable(c->socket)) {
                    NET_SendMessage(c->socket, &c->reliable_message);
                    SZ_Empty(&c->reliable_message);
                } else {
                    NET_GetMessage(c->socket);
                    waiting++;
                }
            }
            if (!waiting || Sys_Seconds() - start > SHUTDOWN_FLUSH_SECONDS) break;
            Sys_Nap();
        }
    }

    byte data[4];
    sizebuf_t message = {};
    message.data = data;
    message.maxsize = (int32_t)sizeof(data);
    Msg_PutByte(&message, svc_disconnect);
    int failed = NET_SendToAll(&message, SHUTDOWN_SENDALL_SECONDS);
    if (failed) Con_Message("Host_ShutdownServer: NET_SendToAll failed for %u clients\n", (unsigned)failed);

    if (clients) {
        for (int i = 0; i < server_static.maxclients; i++) {
            if (!clients[i].active) continue;
            // SV_RemoveClient takes its client from this global, not from a parameter.
            host_client = &clients[i];
            SV_RemoveClient(crash);
        }
    }

    // Comes last, because the removals above still need the sockets and messages. All allocated
    // slots are cleared, not just the first maxclients.
    Mem_Fill(&server, 0, sizeof(server));
    if (clients) Mem_Fill(clients, 0, (size_t)server_static.maxclients_limit * sizeof(client_t));
}

void SV_RemoveClient(bool crash) {
    client_t *c = host_client;
    if (!c) return;
    // After a crash nothing is sent and no progs code is run; only the slot is released.
    if (!crash) {
        if (NET_CanSendReliable(c->socket)) {
            Msg_PutByte(&c->reliable_message, svc_disconnect);
            NET_SendMessage(c->socket, &c->reliable_message);
        }
        // Skipped for a client that never finished spawning, and during Host_ShutdownServer, which
        // has already cleared server.active.
        if (server.active && c->edict && c->spawned) PR_CallClientDisconnect(c->edict);
        Sys_ConsoleOut("Client %.*s removed\n", (int)sizeof(c->name), c->name);
    }

    NET_CloseSocket(c->socket);
    c->socket = nullptr;
    // Cleared before the loop below, which thereby passes over the departing client.
    c->active = 0;
    c->name[0] = 0;
    c->old_frags = -999999;
    net_activeconnections--;

    client_t *clients = server_static.clients;
    if (!clients) return;
    // Clients know each other by slot number, which is the position in the array. An empty name,
    // zero frags and zero colours blank that slot for everyone still active. The updates are only
    // queued here.
    int slot = (int)(c - clients);
    for (int i = 0; i < server_static.maxclients; i++) {
        client_t *other = &clients[i];
        if (!other->active) continue;
        Msg_PutByte(&other->reliable_message, svc_updatename);
        Msg_PutByte(&other->reliable_message, slot);
        Msg_PutString(&other->reliable_message, "");
        Msg_PutByte(&other->reliable_message, svc_updatefrags);
        Msg_PutByte(&other->reliable_message, slot);
        Msg_PutShort(&other->reliable_message, 0);
        Msg_PutByte(&other->reliable_message, svc_updatecolors);
        Msg_PutByte(&other->reliable_message, slot);
        Msg_PutByte(&other->reliable_message, 0);
    }
}

void Host_ResetLevelMemory(void) {
    Con_DevMessage("Clearing memory\n");
    // Models are marked before the hunk is cut back. The server and client records are zeroed
    // afterwards, so no pointer to freed level data is left in them; server_static is kept, so the
    // player slots remain.
    Mod_MarkAllForReload();
    if (host_level_mark) Hunk_FreeToLowMark(host_level_mark);
    cl_conn.signon = 0;
    Mem_Fill(&server, 0, sizeof(server));
    Mem_Fill(&cl, 0, sizeof(cl));
}

// ---- config.cfg ----

void Host_SaveConfig(void) {
    if (!host_ready || sys_dedicated) return;
    char path[MAX_OSPATH + 16];
    // The longest directory, 1023 characters, plus the 11 of "/config.cfg" and a zero makes 1035
    // bytes, which fits the 1040.
    snprintf(path, sizeof(path), "%s/config.cfg", game_dir_path);
    // The callback never gives up by itself; COM_WriteWhole reports a failed open or write, and
    // the old config.cfg then stays in place.
    whole_write_t result = COM_WriteWhole(path, [](FILE *f) {
        Key_SaveBindings(f);
        Cvar_SaveArchived(f);
        return true;
    });
    if (result != whole_write_t::done) Con_Message("Couldn't write config.cfg.\n");
}

// ---- shutdown ----

void Host_Teardown(void) {
    if (host_torn_down) {
        fputs("recursive shutdown\n", stdout);
        fflush(stdout);
        return;
    }
    // Set before the first step, so an error in any step that leads back here prints a line and
    // returns without repeating the work.
    host_torn_down = true;
    if (host_teardown_hook) host_teardown_hook();
    scr_disabled_for_loading = 1;
    // Saved before the units are closed, so trouble in closing one of them cannot cost the
    // player's settings.
    Host_SaveConfig();
    CDAudio_Shutdown();
    NET_Teardown();
    S_ShutdownDevice();
    IN_Close();
    // Mirrors Host_Init, which starts the display only when not dedicated.
    if (cl_conn.state != ca_dedicated) VID_CloseDisplay();
    Con_CloseDebugLog();
}

// ---- server prints ----

static void Host_FormatPrint(sizebuf_t *dest, int command, const char *format, va_list args) {
    char text[HOST_TEXT_MAX];
    // Cuts overlong text and still ends it with a zero, which Msg_PutString needs.
    vsnprintf(text, sizeof(text), format, args);
    Msg_PutByte(dest, command);
    Msg_PutString(dest, text);
}

void SV_PrintToClient(const char *format, ...) {
    // With no current client the text is dropped. The message is queued on the reliable buffer and
    // leaves with a later send.
    if (!host_client) return;
    va_list args;
    va_start(args, format);
    Host_FormatPrint(&host_client->reliable_message, svc_print, format, args);
    va_end(args);
}

void SV_PrintToAll(const char *format, ...) {
    char text[HOST_TEXT_MAX];
    // Formatted once for all receivers; clients still signing on are passed over.
    COM_FORMAT_ARGS(text, format);
    client_t *clients = server_static.clients;
    for (int i = 0; clients && i < server_static.maxclients; i++) {
        if (!clients[i].active || !clients[i].spawned) continue;
        Msg_PutByte(&clients[i].reliable_message, svc_print);
        Msg_PutString(&clients[i].reliable_message, text);
    }
}

void SV_StuffToClient(const char *format, ...) {
    if (!host_client) return;
    va_list args;
    va_start(args, format);
    // Same path as SV_PrintToClient with another command byte, so the same length limit holds and
    // a longer command arrives cut short.
    Host_FormatPrint(&host_client->reliable_message, svc_stufftext, format, args);
    va_end(args);
}
