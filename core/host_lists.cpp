// Host listings, settings scripts, cheats, and the registration of every host command.
#include "core/cmd.h"
#include "core/host_cmd.h"
#include "render/model.h"

// Every host command in its real place; commands whose handlers are not built yet are
// added here, between their neighbours, by the units that build them: after zcexec
// savemapcfg, savemenucfg, maplist, modlist, cfglist, demlist, hr, cheatme, cheat_jump, telecheat, teleclear; then the cvars
// telecheat_x, telecheat_y, telecheat_z.
void Host_RegisterCommands(void) {
    Cmd_AddCommand("status", Host_Status_f);
    Cmd_AddCommand("quit", Host_Quit_f);
    Cmd_AddCommand("god", Host_God_f);
    Cmd_AddCommand("notarget", Host_Notarget_f);
    Cmd_AddCommand("fly", Host_Fly_f);
    Cmd_AddCommand("map", Host_Map_f);
    Cmd_AddCommand("maps", Host_Maps_f);
    Cmd_AddCommand("restart", Host_Restart_f);
    Cmd_AddCommand("changelevel", Host_Changelevel_f);
    Cmd_AddCommand("connect", Host_Connect_f);
    Cmd_AddCommand("reconnect", Host_Reconnect_f);
    Cmd_AddCommand("name", Host_Name_f);
    Cmd_AddCommand("noclip", Host_Noclip_f);
    Cmd_AddCommand("version", Host_Version_f);
    Cmd_AddCommand("say", Host_Say_f);
    Cmd_AddCommand("say_team", Host_SayTeam_f);
    Cmd_AddCommand("tell", Host_Tell_f);
    Cmd_AddCommand("color", Host_Color_f);
    Cmd_AddCommand("kill", Host_Kill_f);
    Cmd_AddCommand("pause", Host_Pause_f);
    Cmd_AddCommand("spawn", Host_Spawn_f);
    Cmd_AddCommand("begin", Host_Begin_f);
    Cmd_AddCommand("prespawn", Host_Prespawn_f);
    Cmd_AddCommand("kick", Host_Kick_f);
    Cmd_AddCommand("ping", Host_Ping_f);
    Cmd_AddCommand("load", Host_Load_f);
    Cmd_AddCommand("save", Host_Save_f);
    Cmd_AddCommand("give", Host_Give_f);
    Cmd_AddCommand("startdemos", Host_Startdemos_f);
    Cmd_AddCommand("demos", Host_Demos_f);
    Cmd_AddCommand("stopdemo", Host_Stopdemo_f);
    Cmd_AddCommand("viewmodel", Host_Viewmodel_f);
    Cmd_AddCommand("viewframe", Host_Viewframe_f);
    Cmd_AddCommand("viewnext", Host_Viewnext_f);
    Cmd_AddCommand("viewprev", Host_Viewprev_f);
    Cmd_AddCommand("mcache", Mod_Mcache_f);
    Cmd_AddCommand("zcexec", Host_Zcexec_f);
}
