// Host console commands: status, map changes, connection and players. Typed locally
// they run here or go to the server as text; sent by a client they act on its slot.
#include "core/host_cmd.h"

#include "client/client.h"
#include "core/cmd.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/host.h"
#include "core/keys.h"
#include "core/sys.h"
#include "core/zone.h"
#include "net/net.h"
#include "render/gl_mdl.h"
#include "render/model.h"
#include "render/render.h"
#include "server/progs.h"
#include "server/protocol.h"
#include "server/server.h"
#include "server/sv_send.h"
#include "server/sv_user.h"

int noclip_view;

// Run locally, the command goes to the server as text and nothing else happens.
static bool Host_Forward(void) {
    if (cmd_origin != CMD_FROM_LOCAL) return false;
    Cmd_SendToServer();
    return true;
}

// The cheat-like commands do nothing in deathmatch, or without a player to act on.
static edict_t *Host_CheatPlayer(void) {
    if (!pr_global || pr_global->deathmatch != 0) return nullptr;
    return current_player;
}

static int Host_SlotOf(const client_t *c) { return (int)(c - server_static.clients); }

void Host_Quit_f(void) {
    if (key_dest != key_console && !sys_dedicated) {
        Menu_Quit_f();
        return;
    }
    CL_CloseConnection();
    Host_ShutdownServer(false);
    Sys_Leave();
}

// ---- status, version, ping, maps ----

void Host_Status_f(void) {
    void (*print)(const char *format, ...) = Con_Message;
    if (cmd_origin == CMD_FROM_LOCAL) {
        if (!server.active) {
            Cmd_SendToServer();
            return;
        }
    } else {
        print = SV_PrintToClient;
    }

    print("host:    %s\n", Cvar_GetString("hostname"));
    print("version: %4.2f\n", HOST_VERSION);
    if (my_tcpip_address[0]) print("tcp/ip:  %s\n", my_tcpip_address);
    if (my_ipx_address[0]) print("ipx:     %s\n", my_ipx_address);
    print("map:     %s\n", server.name);
    print("players: %i active (%i max)\n\n", net_activeconnections, server_static.maxclients);

    client_t *clients = server_static.clients;
    for (int i = 0; clients && i < server_static.maxclients; i++) {
        client_t *c = &clients[i];
        if (!c->active) continue;
        int seconds = c->socket ? (int)(net_time - c->socket->connect_time) : 0;
        int minutes = seconds / 60;
        int hours = 0;
        if (minutes) {
            seconds -= minutes * 60;
            hours = minutes / 60;
            if (hours) minutes -= hours * 60;
        }
        int frags = c->edict ? PR_FloatToInt(c->edict->v->frags) : 0;
        print("#%-2u %-16.16s  %3i  %2i:%02i:%02i\n", (unsigned)(i + 1), c->name, frags, hours, minutes, seconds);
        print("   %s\n", c->socket ? c->socket->address : "");
    }
}

void Host_Version_f(void) {
    Con_Message("Version %4.2f\n", HOST_VERSION);
    Con_Message("%s", host_build_text);
}

void Host_Ping_f(void) {
    if (Host_Forward()) return;
    SV_PrintToClient("Client ping times:\n");
    client_t *clients = server_static.clients;
    for (int i = 0; clients && i < server_static.maxclients; i++) {
        client_t *c = &clients[i];
        if (!c->active) continue;
        float total = 0;
        for (float t : c->ping_times) total += t;
        total /= NUM_PING_TIMES;
        SV_PrintToClient("%4i %s\n", COM_FloatToInt(total * 1000.0), c->name);
    }
}

// Blanks that bring a name of this length to 18 columns.
static void Host_PadTo18(const char *name) {
    static const char blanks[] = "                  ";
    int n = 18 - Str_Length(name);
    if (n > 0) Con_Message("%.*s", n, blanks);
}

void Host_Maps_f(void) {
    int count = extra_map_count;
    if (count > MAX_EXTRA_MAPS) count = MAX_EXTRA_MAPS;
    for (int i = 0; i < count; i += 3) {
        Con_Message("\n %s ", extra_maps[i]);
        if (i + 1 < count) {
            Host_PadTo18(extra_maps[i]);
            Con_Message("%s", extra_maps[i + 1]);
        }
        if (i + 2 < count) {
            Host_PadTo18(extra_maps[i + 1]);
            Con_Message("%s", extra_maps[i + 2]);
        }
    }
    Con_Message("\nFound %i extra maps\n", count);
}

// ---- map changes ----

// Appends each argument from `first` on, followed by a blank, cut to fit `size`.
static void Host_JoinArgs(char *out, int size, int first) {
    out[0] = 0;
    int length = 0;
    for (int i = first; i < Cmd_ArgCount(); i++) {
        for (const char *s = Cmd_ArgAt(i); *s && length < size - 1; s++) out[length++] = *s;
        if (length < size - 1) out[length++] = ' ';
    }
    out[length] = 0;
}

void Host_Map_f(void) {
    if (cmd_origin != CMD_FROM_LOCAL) return;
    // Without a map name there is nothing to spawn; the running game stays.
    if (Cmd_ArgCount() < 2) return;

    char map[sizeof(server.name)];
    Str_CopyBounded(map, Cmd_ArgAt(1), sizeof(map));

    cl_conn.demonum = -1;
    CL_CloseConnection();
    Host_ShutdownServer(false);
    key_dest = key_game;
    SCR_ShowLoadingPlaque();

    char command[sizeof(cl_conn.map_command)];
    Host_JoinArgs(command, (int)sizeof(command) - 1, 0);
    Str_Append(command, "\n");
    Str_CopyBounded(cl_conn.map_command, command, sizeof(cl_conn.map_command));

    char parms[sizeof(cl_conn.spawnparms)];
    Host_JoinArgs(parms, (int)sizeof(parms), 2);

    server_static.server_flags = 0;
    SpawnServer(map);
    if (!server.active) return;

    if (!sys_dedicated) {
        Str_CopyBounded(cl_conn.spawnparms, parms, sizeof(cl_conn.spawnparms));
        Cmd_ExecuteLine("connect local", CMD_FROM_LOCAL);
    }
}

void Host_Changelevel_f(void) {
    if (Cmd_ArgCount() != 2) {
        Con_Message("changelevel <levelname> : continue game on a new level\n");
        return;
    }
    if (!server.active || cl_conn.demoplayback) {
        Con_Message("Only the server may changelevel\n");
        return;
    }
    char map[sizeof(server.name)];
    Str_CopyBounded(map, Cmd_ArgAt(1), sizeof(map));
    SV_StoreSpawnParms();
    SpawnServer(map);
}

void Host_Restart_f(void) {
    if (cl_conn.demoplayback || !server.active) return;
    if (cmd_origin != CMD_FROM_LOCAL) return;
    char map[sizeof(server.name)];
    Str_CopyBounded(map, server.name, sizeof(map));
    SpawnServer(map);
}

void Host_Reconnect_f(void) {
    SCR_ShowLoadingPlaque();
    cl_conn.signon = 0;
}

void Host_Connect_f(void) {
    // the tokenizer splits "host:port" at the colon: the pieces are joined again
    char target[NET_NAMELEN];
    int length = 0;
    for (int i = 1; i < Cmd_ArgCount(); i++)
        for (const char *s = Cmd_ArgAt(i); *s && length < (int)sizeof(target) - 1; s++) target[length++] = *s;
    target[length] = 0;
    cl_conn.demonum = -1;
    if (cl_conn.demoplayback) {
        CL_StopDemoPlayback();
        CL_CloseConnection();
    }
    CL_EstablishConnection(target);
    Host_Reconnect_f();
}

// ---- players ----

// Text a client has the server pass on: a byte 255 would end the string early in other
// clients' readers (and what follows would be read as commands), and a line end would
// fake console lines, so both become blanks.
static void Host_CleanClientText(char *text) {
    for (char *s = text; *s; s++)
        if ((byte)*s == 255 || *s == '\n' || *s == '\r') *s = ' ';
}

// Whether this client command comes from a client that has finished its signon; the
// others may not reach the other players yet.
static bool Host_FromSpawnedClient(void) { return host_client && host_client->spawned; }

void Host_Name_f(void) {
    Con_DevMessage("\"name\" is \"%s\"\n", Cvar_GetString("_cl_name"));
    if (Cmd_ArgCount() == 1) {
        // a client asking is told its own name, not the server's console
        if (cmd_origin == CMD_FROM_CLIENT)
            SV_PrintToClient("\"name\" is \"%s\"\n", host_client ? host_client->name : "");
        else
            Con_Message("\"name\" is \"%s\"\n", Cvar_GetString("_cl_name"));
        return;
    }

    char name[HOST_NAME_CHARS + 1];
    Str_CopyBounded(name, Cmd_ArgCount() == 2 ? Cmd_ArgAt(1) : Cmd_ArgTail(), sizeof(name));

    if (cmd_origin == CMD_FROM_LOCAL) {
        if (!Str_Compare(Cvar_GetString("_cl_name"), name)) return;
        Cvar_Set("_cl_name", name);
        if (cl_conn.state == ca_connected) Cmd_SendToServer();
        return;
    }

    client_t *c = host_client;
    if (!c) return;
    Host_CleanClientText(name);
    // a spawned player's new name goes to everyone at the end of the frame; one still
    // signing on is announced when it begins
    bool spawned = Host_FromSpawnedClient();
    int bytes = 3 + Str_Length(name);
    if (!SV_TakeBroadcastRoom(c, bytes, spawned)) return;
    Con_DevMessage("host_client->name is '%s'\n", c->name);
    if (c->name[0] && Str_Compare(c->name, "unconnected") && Str_Compare(c->name, name))
        Con_Message("%s renamed to %s\n", c->name, name);
    Str_CopyBounded(c->name, name, sizeof(c->name));
    if (c->edict) c->edict->v->net_name = PR_SetEngineString(c->name);
    Con_DevMessage("Sending new name to server...\n");
    if (spawned) Proto_WriteUpdateName(&server.reliable_datagram, Host_SlotOf(c), c->name);
}

// The chat line: prefix, then the text (one surrounding pair of quotes dropped) cut so that
// the line holds at most 62 characters, then a newline.
static void Host_BuildChatLine(char *line, int size, const char *prefix, const char *tail) {
    char body[CMD_LINE_SIZE];
    Str_CopyBounded(body, tail ? tail : "", sizeof(body));
    Host_CleanClientText(body);
    char *text = body;
    if (*text == '"') {
        text++;
        int n = Str_Length(text);
        // a lone quote leaves nothing to drop
        if (n > 0) text[n - 1] = 0;
    }
    int limit = HOST_CHAT_LINE < size - 2 ? HOST_CHAT_LINE : size - 2;
    int length = 0;
    for (const char *s = prefix; *s && length < limit; s++) line[length++] = *s;
    for (const char *s = text; *s && length < limit; s++) line[length++] = *s;
    line[length++] = '\n';
    line[length] = 0;
}

// The line to each spawned client that hears it (only the first with first_only), printed
// as if that client were being served. A client's chat past its bound for the frame goes
// to nobody (false), and a receiver whose message is nearly full misses it rather than
// being dropped for it. The speaker is null for the server's own console.
template <typename Hears>
static bool Host_SendChatLine(client_t *speaker, const char *line, bool first_only, Hears hears) {
    int bytes = 2 + Str_Length(line);
    if (!SV_TakeBroadcastRoom(speaker, bytes, false)) return false;
    client_t *saved = host_client;
    client_t *clients = server_static.clients;
    for (int j = 0; clients && j < server_static.maxclients; j++) {
        client_t *c = &clients[j];
        if (!c->active || !c->spawned || !hears(c)) continue;
        if (SV_HasRoomForChat(c, bytes)) {
            host_client = c;
            SV_PrintToClient("%s", line);
        }
        if (first_only) break;
    }
    host_client = saved;
    return true;
}

void Host_SayCommon(bool team_only) {
    bool from_server = false;
    if (cmd_origin == CMD_FROM_LOCAL) {
        if (!sys_dedicated) {
            Cmd_SendToServer();
            return;
        }
        from_server = true;
        team_only = false;
    }
    if (Cmd_ArgCount() < 2) return;
    client_t *speaker = from_server ? nullptr : host_client;
    if (!from_server && !Host_FromSpawnedClient()) return;

    char prefix[64];
    if (from_server)
        snprintf(prefix, sizeof(prefix), "%c<%s> ", 1, Cvar_GetString("hostname"));
    else
        snprintf(prefix, sizeof(prefix), "%c%s: ", 1, speaker->name);
    char line[HOST_CHAT_LINE + 2];
    Host_BuildChatLine(line, (int)sizeof(line), prefix, Cmd_ArgTail());

    bool sent = Host_SendChatLine(speaker, line, false, [&](const client_t *c) {
        return !(teamplay.value != 0 && team_only && speaker && speaker->edict && c->edict &&
                 c->edict->v->team != speaker->edict->v->team);
    });
    if (sent) Sys_ConsoleOut("%s", line + 1);
}

void Host_Say_f(void) { Host_SayCommon(false); }
void Host_SayTeam_f(void) { Host_SayCommon(true); }

void Host_Tell_f(void) {
    if (Host_Forward()) return;
    if (Cmd_ArgCount() < 3) return;
    client_t *speaker = host_client;
    if (!Host_FromSpawnedClient()) return;

    char prefix[64];
    snprintf(prefix, sizeof(prefix), "%s: ", speaker->name);
    char line[HOST_CHAT_LINE + 2];
    Host_BuildChatLine(line, (int)sizeof(line), prefix, Cmd_ArgTail());

    Host_SendChatLine(speaker, line, true,
                      [](const client_t *c) { return !Str_CompareNoCase(c->name, Cmd_ArgAt(1)); });
}

static int Host_ColorPart(const char *text) {
    int value = (byte)Str_ToInt(text) & 15;
    return value > HOST_MAX_COLOR ? HOST_MAX_COLOR : value;
}

void Host_Color_f(void) {
    if (Cmd_ArgCount() == 1) {
        // a client asking is told its own colours, not the server's console
        bool from_client = cmd_origin == CMD_FROM_CLIENT;
        if (from_client && !host_client) return;
        int color = from_client ? host_client->colors : PR_FloatToInt(Cvar_GetValue("_cl_color"));
        void (*print)(const char *format, ...) = from_client ? SV_PrintToClient : Con_Message;
        print("\"color\" is \"%i %i\"\n", color / 16, color % 16);
        print("color <0-13> [0-13]\n");
        return;
    }
    int top = Host_ColorPart(Cmd_ArgAt(1));
    int bottom = Cmd_ArgCount() == 2 ? top : Host_ColorPart(Cmd_ArgAt(2));
    int colors = top * 16 + bottom;

    if (cmd_origin == CMD_FROM_LOCAL) {
        Cvar_SetNumber("_cl_color", (float)colors);
        if (cl_conn.state == ca_connected) Cmd_SendToServer();
        return;
    }

    client_t *c = host_client;
    if (!c) return;
    bool spawned = Host_FromSpawnedClient();
    if (!SV_TakeBroadcastRoom(c, 3, spawned)) return;
    c->colors = colors;
    if (c->edict) c->edict->v->team = (float)(bottom + 1);
    // one still signing on is announced when it begins
    if (spawned) Proto_WriteUpdateColors(&server.reliable_datagram, Host_SlotOf(c), colors);
}

void Host_Kill_f(void) {
    if (Host_Forward()) return;
    edict_t *player = current_player;
    if (!player || !pr_global || !Host_FromSpawnedClient()) return;
    if (player->v->health <= 0) {
        SV_PrintToClient("Can't suicide -- allready dead!\n");
        return;
    }
    pr_global->time = (float)server.time;
    pr_global->self = PR_EdictToValue(player);
    PR_ExecuteProgram(pr_global->client_kill_func);
}

void Host_Pause_f(void) {
    if (Host_Forward()) return;
    if (pausable.value == 0 || !Host_FromSpawnedClient()) {
        SV_PrintToClient("Pause not allowed.\n");
        return;
    }
    const char *name = current_player ? PR_GetStringOrEmpty(current_player->v->net_name) : "";
    if (!SV_TakeBroadcastRoom(host_client, 2 + Str_Length(name) + 20, true)) return;
    server.paused ^= 1;
    if (server.paused)
        SV_PrintToAll("%s paused the game\n", name);
    else
        SV_PrintToAll("%s unpaused the game\n", name);
    Msg_PutByte(&server.reliable_datagram, svc_setpause);
    Msg_PutByte(&server.reliable_datagram, server.paused);
}

// ---- the signon steps ----

void Host_Prespawn_f(void) {
    if (cmd_origin == CMD_FROM_LOCAL) {
        Con_Message("prespawn is not valid from the console\n");
        return;
    }
    client_t *c = host_client;
    if (!c) return;
    if (c->spawned) {
        Con_Message("prespawn not valid -- allready spawned\n");
        return;
    }
    // each signon step is taken once and in order: a replayed one would queue the
    // signon again or run the game's connect function again
    if (c->signon_step != SIGNON_STEP_NONE) {
        Con_DevMessage("prespawn out of signon order\n");
        return;
    }
    c->signon_step = SIGNON_STEP_PRESPAWN;
    // The signon buffer, in pieces when it does not fit, then svc_signonnum 2.
    SV_QueueSignon(c);
}

void Host_Spawn_f(void) {
    if (cmd_origin == CMD_FROM_LOCAL) {
        Con_Message("spawn is not valid from the console\n");
        return;
    }
    client_t *c = host_client;
    if (!c || !c->edict || !pr_global) return;
    if (c->spawned) {
        Con_Message("Spawn not valid -- allready spawned\n");
        return;
    }
    if (c->signon_step != SIGNON_STEP_PRESPAWN) {
        Con_DevMessage("spawn out of signon order\n");
        return;
    }
    c->signon_step = SIGNON_STEP_SPAWN;

    SZ_Empty(&c->reliable_message);
    c->signon_pending = 0;
    edict_t *ent = c->edict;

    if (server.loading_game) {
        server.paused = 0;
    } else {
        ED_ResetFields(ent);
        ent->v->colormap = (float)NUM_FOR_EDICT(ent);
        ent->v->team = (float)((c->colors & 15) + 1);
        ent->v->net_name = PR_SetEngineString(c->name);
        for (int i = 0; i < NUM_SPAWN_PARMS; i++) pr_global->spawn_parms[i] = c->spawn_parms[i];
        pr_global->time = (float)server.time;
        pr_global->self = PR_EdictToValue(ent);
        PR_ExecuteProgram(pr_global->client_connect_func);
        double connected = c->socket ? NET_UpdateTime() - c->socket->connect_time : 0;
        if (connected <= server.time) Sys_ConsoleOut("%s entered the game\n", c->name);
        PR_ExecuteProgram(pr_global->put_client_in_server_func);
    }

    sizebuf_t *msg = &c->reliable_message;
    Proto_WriteTime(msg, (float)server.time);
    client_t *clients = server_static.clients;
    for (int i = 0; i < server_static.maxclients; i++) {
        client_t *other = &clients[i];
        Proto_WriteUpdateName(msg, i, other->name);
        Proto_WriteUpdateFrags(msg, i, other->old_frags);
        Proto_WriteUpdateColors(msg, i, other->colors);
    }
    for (int i = 0; i < MAX_LIGHTSTYLES; i++) {
        const char *style = server.light_styles[i];
        Proto_WriteLightStyle(msg, i, style ? style : "");
    }
    Proto_WriteUpdateStat(msg, 11, PR_FloatToInt(pr_global->total_secrets));
    Proto_WriteUpdateStat(msg, 12, PR_FloatToInt(pr_global->total_monsters));
    Proto_WriteUpdateStat(msg, 13, PR_FloatToInt(pr_global->found_secrets));
    Proto_WriteUpdateStat(msg, 14, PR_FloatToInt(pr_global->killed_monsters));

    edict_t *view = EDICT_NUM(1 + Host_SlotOf(c));
    vec3_t angles = {view->v->angles[0], view->v->angles[1], 0};
    Proto_WriteSetAngle(msg, angles);
    SV_WritePlayerData(ent, msg);
    Proto_WriteSignonNum(msg, SIGNON_SPAWN);
    c->send_signon = 1;
    Proto_WriteString(msg, svc_stufftext, "echo Running Morvasen Server\n");
}

void Host_Begin_f(void) {
    if (cmd_origin == CMD_FROM_LOCAL) {
        Con_Message("begin is not valid from the console\n");
        return;
    }
    Con_DevMessage("Begin a game\n");
    client_t *c = host_client;
    if (!c || c->spawned) return;
    if (c->signon_step != SIGNON_STEP_SPAWN) {
        Con_DevMessage("begin out of signon order\n");
        return;
    }
    c->signon_step = SIGNON_STEP_BEGIN;
    c->spawned = 1;
    // the others learn the name and colours chosen while signing on
    int slot = Host_SlotOf(c);
    client_t *clients = server_static.clients;
    for (int i = 0; i < server_static.maxclients; i++) {
        client_t *other = &clients[i];
        if (!other->active || other == c) continue;
        Proto_WriteUpdateName(&other->reliable_message, slot, c->name);
        Proto_WriteUpdateColors(&other->reliable_message, slot, c->colors);
    }
}

// ---- kick ----

void Host_Kick_f(void) {
    if (cmd_origin == CMD_FROM_LOCAL) {
        if (!server.active) {
            Cmd_SendToServer();
            return;
        }
    } else {
        if (pr_global && pr_global->deathmatch != 0) return;
        // Only the player at this machine may kick from a client: a remote player
        // could otherwise throw anyone off a coop or single-player game.
        if (!SV_IsLocalClient(host_client)) return;
    }

    client_t *clients = server_static.clients;
    if (!clients) return;
    client_t *sender = host_client;
    client_t *target = nullptr;
    bool by_number = false;

    if (Cmd_ArgCount() > 2 && !Str_Compare(Cmd_ArgAt(1), "#")) {
        int slot = Str_ToInt(Cmd_ArgAt(2)) - 1;
        if (slot < 0 || slot >= server_static.maxclients) return;
        if (!clients[slot].active) return;
        target = &clients[slot];
        by_number = true;
    } else {
        for (int i = 0; i < server_static.maxclients; i++) {
            if (!clients[i].active) continue;
            if (!Str_CompareNoCase(clients[i].name, Cmd_ArgAt(1))) {
                target = &clients[i];
                break;
            }
        }
        if (!target) return;
    }

    char who[32];
    if (cmd_origin == CMD_FROM_LOCAL) {
        Str_CopyBounded(who, sys_dedicated ? "Console" : Cvar_GetString("_cl_name"), sizeof(who));
    } else {
        if (target == sender) return;   // a client cannot kick itself
        Str_CopyBounded(who, sender->name, sizeof(who));
    }

    const char *reason = nullptr;
    if (Cmd_ArgCount() > 2) {
        reason = COM_NextToken(Cmd_ArgTail());
        if (by_number && reason) reason = COM_NextToken(reason);
        if (!reason) reason = "";
        while (*reason == ' ') reason++;
    }

    host_client = target;
    if (reason && *reason)
        SV_PrintToClient("Kicked by %s: %s\n", who, reason);
    else
        SV_PrintToClient("Kicked by %s\n", who);
    SV_RemoveClient(false);
    host_client = sender;
}

// ---- cheats ----

static void Host_ToggleFlag(int flag, const char *on, const char *off) {
    if (Host_Forward()) return;
    edict_t *player = Host_CheatPlayer();
    if (!player) return;
    int flags = PR_FloatToInt(player->v->flags) ^ flag;
    player->v->flags = (float)flags;
    SV_PrintToClient("%s", (flags & flag) ? on : off);
}

void Host_God_f(void) { Host_ToggleFlag(FL_GODMODE, "godmode ON\n", "godmode OFF\n"); }
void Host_Notarget_f(void) { Host_ToggleFlag(FL_NOTARGET, "notarget ON\n", "notarget OFF\n"); }

void Host_Noclip_f(void) {
    if (Host_Forward()) return;
    edict_t *player = Host_CheatPlayer();
    if (!player) return;
    // The view flag belongs to the player at this machine.
    bool local = SV_IsLocalClient(host_client);
    if (PR_FloatToInt(player->v->movetype) != MOVETYPE_NOCLIP) {
        if (local) noclip_view = 1;
        player->v->movetype = MOVETYPE_NOCLIP;
        SV_PrintToClient("noclip ON\n");
    } else {
        if (local) noclip_view = 0;
        player->v->movetype = MOVETYPE_WALK;
        SV_PrintToClient("noclip OFF\n");
    }
}

void Host_Fly_f(void) {
    if (Host_Forward()) return;
    edict_t *player = Host_CheatPlayer();
    if (!player) return;
    if (PR_FloatToInt(player->v->movetype) != MOVETYPE_FLY) {
        player->v->movetype = MOVETYPE_FLY;
        SV_PrintToClient("flymode ON\n");
    } else {
        player->v->movetype = MOVETYPE_WALK;
        SV_PrintToClient("flymode OFF\n");
    }
}

static void Host_SetOptField(edict_t *ent, int32_t offset, float value) {
    if (offset) ED_OptField(ent, offset)->f = value;
}

// Ammo the second mission pack keeps in two kinds: the letter of the first kind and that
// of the second, the count the status bar shows and the pack's own field of each kind.
struct give_ammo_t {
    char first, second;
    float entvars_t::*count;
    int32_t pr_optfields_t::*first_field;
    int32_t pr_optfields_t::*second_field;
};
static const give_ammo_t give_ammo[] = {
    {'n', 'l', &entvars_t::ammo_nails, &pr_optfields_t::ammo_nails1, &pr_optfields_t::ammo_lava_nails},
    {'r', 'm', &entvars_t::ammo_rockets, &pr_optfields_t::ammo_rockets1, &pr_optfields_t::ammo_multi_rockets},
    {'c', 'p', &entvars_t::ammo_cells, &pr_optfields_t::ammo_cells1, &pr_optfields_t::ammo_plasma},
};

// Without the pack only the first letter counts; with it the shown count follows the kind of
// weapon in hand (a second-pack one when its number is above 64).
static void Host_GiveAmmo(edict_t *player, const give_ammo_t &ammo, bool first, float value) {
    entvars_t *v = player->v;
    if (!game_pelth) {
        if (first) v->*ammo.count = value;
        return;
    }
    Host_SetOptField(player, pr_optfields.*(first ? ammo.first_field : ammo.second_field), value);
    bool extended = v->weapon > 64;
    if (first != extended) v->*ammo.count = value;
}

void Host_Give_f(void) {
    if (Host_Forward()) return;
    edict_t *player = Host_CheatPlayer();
    if (!player) return;
    entvars_t *v = player->v;
    const char *t = Cmd_ArgAt(1);
    float value = (float)Str_ToInt(Cmd_ArgAt(2));
    int items = PR_FloatToInt(v->items);

    if (t[0] >= '0' && t[0] <= '9') {
        if (game_calvorin) {
            if (t[0] == '6') {
                v->items = (float)(items | (t[1] == 'a' ? 65536 : 16));
                return;
            }
            if (t[0] == '9') {
                v->items = (float)(items | 8388608);
                return;
            }
            if (t[0] == '0') {
                v->items = (float)(items | 128);
                return;
            }
        }
        if (t[0] >= '2') v->items = (float)(items | (1 << (t[0] - '2')));
        return;
    }
    if (t[0] == 's') {
        v->ammo_shells = value;
        if (game_pelth) Host_SetOptField(player, pr_optfields.ammo_shells1, value);
        return;
    }
    if (t[0] == 'h') {
        v->health = value;
        return;
    }
    for (const give_ammo_t &ammo : give_ammo) {
        if (t[0] == ammo.first || t[0] == ammo.second) {
            Host_GiveAmmo(player, ammo, t[0] == ammo.first, value);
            return;
        }
    }
}

void Host_Zcexec_f(void) {
    if (Host_Forward()) return;
    if (developer.value == 0) return;
    // Running any game function by name is for the player at this machine alone.
    if (!SV_IsLocalClient(host_client) || !current_player || !pr_global) return;
    dfunction_t *f = ED_FunctionByName(Cmd_ArgAt(1));
    if (!f) {
        Con_Message("bad function\n");
        return;
    }
    pr_global->self = PR_EdictToValue(current_player);
    PR_ExecuteProgram(ED_FunctionNumber(f));
}

// ---- the view model commands ----

edict_t *Host_FindViewthing(void) {
    for (int i = 0; server.edicts && i < server.num_edicts; i++) {
        edict_t *e = EDICT_NUM(i);
        if (!Str_Compare(PR_GetStringOrEmpty(e->v->classname), "viewthing")) return e;
    }
    Con_Message("No viewthing on map\n");
    return nullptr;
}

// The model slot the viewthing's model index names, or null when it names none.
static model_t **Host_ViewthingSlot(edict_t *e) {
    int index = PR_FloatToInt(e->v->model_index);
    if (index < 0 || index >= MAX_MODELS) return nullptr;
    return &server.models[index];
}

static int Host_LastFrame(const model_t *m) { return m->numframes > 0 ? m->numframes - 1 : 0; }

void Host_PrintModelFrame(model_t *model, int frame) {
    if (!model || model->type != mod_alias) return;
    const aliasheader_t *header = static_cast<const aliasheader_t *>(Cache_Use(&model->cache));
    if (!header || frame < 0 || frame >= header->num_frames) return;
    const char *name = header->frames[frame].name;
    Con_Message("frame %i: %.*s\n", frame, (int)sizeof(header->frames[frame].name), name);
}

void Host_Viewmodel_f(void) {
    edict_t *e = Host_FindViewthing();
    if (!e) return;
    model_t *m = Mod_LoadByName(Cmd_ArgAt(1), false);
    if (!m) {
        Con_Message("Can't load %s\n", Cmd_ArgAt(1));
        return;
    }
    model_t **slot = Host_ViewthingSlot(e);
    if (!slot) return;
    e->v->frame = 0;
    *slot = m;
}

void Host_Viewframe_f(void) {
    edict_t *e = Host_FindViewthing();
    if (!e) return;
    model_t **slot = Host_ViewthingSlot(e);
    if (!slot || !*slot) return;
    int frame = Str_ToInt(Cmd_ArgAt(1));
    if (frame > Host_LastFrame(*slot)) frame = Host_LastFrame(*slot);
    if (frame < 0) frame = 0;   // a negative frame would index before the frame table
    e->v->frame = (float)frame;
}

static void Host_StepViewFrame(int step) {
    edict_t *e = Host_FindViewthing();
    if (!e) return;
    model_t **slot = Host_ViewthingSlot(e);
    if (!slot || !*slot) return;
    int frame = PR_FloatToInt(e->v->frame) + step;
    if (frame > Host_LastFrame(*slot)) frame = Host_LastFrame(*slot);
    if (frame < 0) frame = 0;
    e->v->frame = (float)frame;
    Host_PrintModelFrame(*slot, frame);
}

void Host_Viewnext_f(void) { Host_StepViewFrame(1); }
void Host_Viewprev_f(void) { Host_StepViewFrame(-1); }

// ---- demos ----

void Host_Startdemos_f(void) {
    if (sys_dedicated && !server.active) {
        Cbuf_AddText("map start\n");
        return;
    }
    int count = Cmd_ArgCount() - 1;
    if (count > MAX_DEMOS) {
        Con_Message("Max %i demos in demoloop\n", MAX_DEMOS);
        count = MAX_DEMOS;
    }
    Con_Message("\n%i demo(s) in loop\n", count);
    for (int i = 1; i <= count; i++) Str_CopyBounded(cl_conn.demos[i - 1], Cmd_ArgAt(i), MAX_DEMONAME);

    if (!server.active && cl_conn.demonum != -1 && !cl_conn.demoplayback) {
        cl_conn.demonum = 0;
        CL_PlayNextDemo();
    } else {
        cl_conn.demonum = -1;
    }
}

void Host_Demos_f(void) {
    if (sys_dedicated) return;
    if (cl_conn.demonum == -1) cl_conn.demonum = 1;
    CL_CloseConnection();
    Host_ShutdownServer(false);
    CL_PlayNextDemo();
}

void Host_Stopdemo_f(void) {
    if (sys_dedicated) return;
    if (!cl_conn.demoplayback) return;
    CL_StopDemoPlayback();
    CL_CloseConnection();
}
