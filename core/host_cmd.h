// Host console commands: status, map changes, connection, players, saves,
// listings, settings scripts and cheats.
#pragma once

#include "core/common.h"

struct edict_t;
struct model_t;

constexpr double HOST_VERSION = 1.09;
constexpr int HOST_CHAT_LINE = 62;    // characters of a chat line before its newline
constexpr int HOST_NAME_CHARS = 15;   // a player name keeps this many
constexpr int HOST_MAX_COLOR = 13;

extern int noclip_view;

void Host_RegisterCommands(void);

constexpr int SAVE_COMMENT_LENGTH = 39;
// The save file's comment line: level name, kills, blanks as '_' (a 40-byte buffer).
void Host_BuildSaveComment(char *comment);
void Host_Save_f(void);
void Host_ListFiles(const char *pattern);
bool Host_CheaterNameIs(const char *name);
void Host_Modlist_f(void);
void Host_Cfglist_f(void);
void Host_Maplist_f(void);
void Host_Demlist_f(void);
void Host_Hr_f(void);
void Host_Savemapcfg_f(void);
void Host_Savemenucfg_f(void);
void Host_Cheatme_f(void);
void Host_CheatJump_f(void);
void Host_Telecheat_f(void);
void Host_Teleclear_f(void);
void Host_Load_f(void);

void Host_Quit_f(void);
void Host_Status_f(void);
void Host_Zcexec_f(void);
void Host_God_f(void);
void Host_Notarget_f(void);
void Host_Noclip_f(void);
void Host_Fly_f(void);
void Host_Ping_f(void);
void Host_Maps_f(void);
void Host_Map_f(void);
void Host_Changelevel_f(void);
void Host_Restart_f(void);
void Host_Reconnect_f(void);
void Host_Connect_f(void);
void Host_Name_f(void);
void Host_Version_f(void);
void Host_Say_f(void);
void Host_SayTeam_f(void);
void Host_SayCommon(bool team_only);
void Host_Tell_f(void);
void Host_Color_f(void);
void Host_Kill_f(void);
void Host_Pause_f(void);
void Host_Prespawn_f(void);
void Host_Spawn_f(void);
void Host_Begin_f(void);
void Host_Kick_f(void);
void Host_Give_f(void);
void Host_Viewmodel_f(void);
void Host_Viewframe_f(void);
void Host_Viewnext_f(void);
void Host_Viewprev_f(void);
void Host_Startdemos_f(void);
void Host_Demos_f(void);
void Host_Stopdemo_f(void);

edict_t *Host_FindViewthing(void);
void Host_PrintModelFrame(model_t *model, int frame);
