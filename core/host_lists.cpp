// Host listings, settings scripts, cheats, and the registration of every host command.
#include "core/cmd.h"
#include "core/host_cmd.h"

// Every host command in its real place; commands whose handlers are not built yet are
// added here, between their neighbours, by the units that build them:
// status, quit, god, notarget, fly, map, maps, restart, changelevel, connect, reconnect,
// name, noclip, version, say, say_team, tell, color, kill, pause, spawn, begin, prespawn,
// kick, ping, load, save, give, startdemos, demos, stopdemo, viewmodel, viewframe,
// viewnext, viewprev, mcache, zcexec, savemapcfg, savemenucfg, maplist, modlist, cfglist,
// demlist, hr, cheatme, cheat_jump, telecheat, teleclear; then the cvars telecheat_x,
// telecheat_y, telecheat_z.
void Host_RegisterCommands(void) {
    Cmd_AddCommand("quit", Host_Quit_f);
}
