// Host listings, settings scripts, cheats, and the registration of every host command.
#include <dirent.h>
#include <fnmatch.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "core/cmd.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/host_cmd.h"
#include "render/gl_sky.h"
#include "render/model.h"
#include "server/progs.h"
#include "server/server.h"

// Handles the host's console listings, settings scripts and small cheats, and ties each command
// name to its handler. The listings turn a file pattern into sorted names and print them in
// columns under a ruled heading. The two settings commands gather cvar names, and a shared writer
// checks all their values before it opens the script. The cheats first fetch the entity in the
// game's self, which also refreshes the shared name buffer they print and compare. The three cvars
// here hold one teleport spot, shared by telecheat and teleclear. Host_RegisterCommands has to run
// before any of this can be reached from the console.
cvar_t telecheat_x = {"telecheat_x", "0", 0, 0, 0, 0, nullptr};
cvar_t telecheat_y = {"telecheat_y", "0", 0, 0, 0, 0, nullptr};
cvar_t telecheat_z = {"telecheat_z", "0", 0, 0, 0, 0, nullptr};

// Refilled by Host_Cheater on each successful call; a refused call leaves the previous name in
// place.
static char host_cheater[32];

// ---------------------------------------------------------------- listings

// The names matching the pattern's last part in its directory, sorted; a pattern "*."
// asks for names without an extension, as the file search of the original platform does.
static std::vector<std::string> Host_Matches(const char *pattern) {
    std::string dir = ".", mask = pattern;
    if (const char *slash = strrchr(pattern, '/')) {
        dir.assign(pattern, (size_t)(slash - pattern));
        mask = slash + 1;
    }
    bool bare = mask == "*.";
    std::vector<std::string> names;
    DIR *d = opendir(dir.c_str());
    // A directory that can't be opened gives an empty list, so callers print no names and no
    // error.
    if (!d) return names;
    while (dirent *e = readdir(d)) {
        const char *name = e->d_name;
        if (!strcmp(name, ".") || !strcmp(name, "..")) continue;
        // The bare mask takes names with no dot at all, plain files as well as directories. The
        // name is copied into the vector because the next readdir may overwrite the entry.
        if (bare ? strchr(name, '.') == nullptr : fnmatch(mask.c_str(), name, 0) == 0) names.push_back(name);
    }
    closedir(d);
    // readdir promises no order, so the listing is sorted by byte value, which puts capitals
    // before small letters.
    std::sort(names.begin(), names.end());
    return names;
}

void Host_ListFiles(const char *pattern) {
    int column = 0;
    for (const std::string &name : Host_Matches(pattern)) {
        Con_Message("%s", name.c_str());
        // Three names make a row. The first two are padded to 16 characters, so "e1m1.bsp" gets 8
        // blanks; a name of 16 or more gets none and runs into its neighbour.
        if (++column == 3) {
            Con_Message("\n");
            column = 0;
        } else {
            for (int i = (int)name.size(); i < 16; i++) Con_Message(" ");
        }
    }
    // Ends an unfinished row. After a full row of three, or with no names, it shows as a blank
    // line.
    Con_Message("\n");
}

// Glyph 29, count of glyph 30, glyph 31.
static void Host_PrintRule(int count) {
    char rule[64];
    int length = 0;
    rule[length++] = (char)29;
    // The limit of 62 leaves the last two of the 64 bytes for the closing glyph and the zero,
    // whatever count is asked for.
    for (int i = 0; i < count && length < 62; i++) rule[length++] = (char)30;
    rule[length++] = (char)31;
    rule[length] = 0;
    Con_Message("%s", rule);
}

static void Host_Heading(const char *title, int count) {
    Con_Message("%s", title);
    Host_PrintRule(count);
    Con_Message("\n\n");
}

void Host_Modlist_f(void) {
    Host_Heading("\n\nDirectories ", 25);
    // The pattern has no slash, so this lists the process's current directory, not the game
    // directory.
    Host_ListFiles("*.");
}

void Host_Cfglist_f(void) {
    Host_Heading("\n\nCfg ", 25);
    Host_ListFiles("*.cfg");
}

void Host_Maplist_f(void) {
    Host_Heading("\n\nMap List ", 26);
    char pattern[MAX_OSPATH + 16];
    snprintf(pattern, sizeof(pattern), "%s/maps/*.bsp", game_dir_path);
    Host_ListFiles(pattern);
}

void Host_Demlist_f(void) {
    Host_Heading("\n\nDem List ", 26);
    char pattern[MAX_OSPATH + 16];
    snprintf(pattern, sizeof(pattern), "%s/*.dem", game_dir_path);
    Host_ListFiles(pattern);
}

void Host_Hr_f(void) {
    Host_PrintRule(26);
    Con_Message("\n");
}

// ---------------------------------------------------------------- settings scripts

// A value written into a script that runs again must not plant commands in it.
static bool Host_ScriptValueSafe(const char *name) {
    // Cvar_IsValidInfo covers the ';' and '"' named in the caller's message; line ends are tested
    // here because each would start a new command in the script.
    const char *text = Cvar_GetString(name);
    return Cvar_IsValidInfo(text) && !strchr(text, '\n') && !strchr(text, '\r');
}

static void Host_WriteSettingsScript(const char *path, const std::vector<std::string> &names,
                                     const std::function<void(FILE *)> &write, const char *saved,
                                     const char *failed) {
    Con_Message("%s--\n", path);
    // Every value is checked before the path is touched, so one bad value leaves an existing
    // script as it was.
    for (const std::string &name : names)
        if (!Host_ScriptValueSafe(name.c_str())) {
            Con_Message("%s holds ';', '\"' or a line end; nothing was written.\n", name.c_str());
            Con_Message("%s", failed);
            return;
        }
    // The directories must exist before the write, since maps/cfgs may not be there the first
    // time.
    COM_MakePathDirs(path);
    // The callback's result reports stream errors to COM_WriteWhole. Anything but done, a failed
    // open included, ends in the caller's failed message.
    whole_write_t result = COM_WriteWhole(path, [&](FILE *f) {
        write(f);
        return !ferror(f);
    });
    Con_Message("%s", result == whole_write_t::done ? saved : failed);
}

void Host_Savemapcfg_f(void) {
    if (!server.active) {
        Con_Message("No map loaded.\n");
        return;
    }
    // Each row is a cvar name and the blanks that line its value up in the file. The same rows
    // supply the names to check and the lines to write, so a cvar added here gets both.
    static const char *const lines[][2] = {
        {"gl_fogenable", "\t\t"}, {"gl_fogred", "\t\t\t"}, {"gl_foggreen", "\t\t"}, {"gl_fogblue", "\t\t\t"},
        {"gl_fogstart", "\t\t"}, {"gl_fogend", "\t\t\t"}, {"r_wateralpha", "\t\t"}, {"sv_skyvalue", "\t\t"},
        {"sv_skydim", "\t\t\t"}, {"sv_skyspeedscale", "\t"}, {"sv_skyflattern", "\t\t"}, {"r_autolava", "\t\t"},
        {"r_autotele", "\t\t"}, {"r_autosnow", "\t\t"}, {"r_autorain", "\t\t"}, {"r_autofogwater", "\t"},
        {"r_autobubbleglobal", "\t"}, {"r_autolightday", "\t"}, {"r_autozing", "\t\t"}, {"r_autofluor", "\t"},
        {"r_autobubbles", "  "}, {"gl_sun", "\t\t\t"}, {"gl_sun_x", "\t\t"}, {"gl_sun_y", "\t\t"}, {"gl_sun_z", "\t\t"},
    };
    std::vector<std::string> names;
    for (auto &line : lines) names.push_back(line[0]);
    // The script is named after the running map: on "e1m1" it is maps/cfgs/e1m1.cfg in the game
    // directory.
    char path[MAX_OSPATH + 96];
    snprintf(path, sizeof(path), "%s/maps/cfgs/%s.cfg", game_dir_path, server.name);
    // The sky name comes from map data: it is checked like the cvar values.
    if (!Cvar_IsValidInfo(sky_box_name) || strpbrk(sky_box_name, "\n\r")) {
        Con_Message("%s--\nThe sky name holds ';', '\"' or a line end; nothing was written.\n", path);
        Con_Message("\nCouldn't save map settings.\n");
        return;
    }
    Host_WriteSettingsScript(path, names, [&](FILE *f) {
        fprintf(f, "// Autogenerated\n");
        // Values are written without quotes, for example "gl_fogenable", two tabs and "1".
        for (auto &line : lines) fprintf(f, "%s%s%s\n", line[0], line[1], Cvar_GetString(line[0]));
        // An empty sky name writes no loadsky line.
        if (sky_box_name[0]) fprintf(f, "loadsky %s\n", sky_box_name);
        // The script ends by running a second one named after the map, such as e1m1.user.cfg.
        // Coming last, its settings override the generated ones, and saving again does not
        // overwrite it.
        fprintf(f, "exec  %s.user.cfg\n", server.name);
    }, "\nSaved map settings.\n", "\nCouldn't save map settings.\n");
}

void Host_Savemenucfg_f(void) {
    // Without a map the name would be "<game>/.txt".
    if (!server.active) {
        Con_Message("No map loaded.\n");
        return;
    }
    std::vector<std::string> names;
    // The pairs go in as menu_0, xmenu_0, menu_1 and so on; the writer below finds them by
    // position, so this order must stay.
    for (int k = 0; k < 10; k++) {
        names.push_back("menu_" + std::to_string(k));
        names.push_back("xmenu_" + std::to_string(k));
    }
    names.insert(names.end(), {"menu_items", "menu_select", "menu_image"});
    char path[MAX_OSPATH + 96];
    snprintf(path, sizeof(path), "%s/%s.txt", game_dir_path, server.name);
    Host_WriteSettingsScript(path, names, [&](FILE *f) {
        fprintf(f, "// Autogenerated\n\n menu_mode 1\n menu_clear\n");
        for (int k = 0; k < 10; k++) {
            // Slot k sits at k * 2 and its xmenu partner one after: k = 3 reads names[6],
            // "menu_3", and names[7], "xmenu_3".
            fprintf(f, "menu_%d\t\"%s\"\n", k, Cvar_GetString(names[k * 2].c_str()));
            fprintf(f, "xmenu_%d\t\"%s\"\n", k, Cvar_GetString(names[k * 2 + 1].c_str()));
        }
        fprintf(f, "menu_items\t\"%s\"\n", Cvar_GetString("menu_items"));
        fprintf(f, "menu_select\t\"%s\"\n", Cvar_GetString("menu_select"));
        fprintf(f, "menu_image\t\"%s\"\n", Cvar_GetString("menu_image"));
    }, "\nSaved menu settings.\n", "\nCouldn't save menu settings.\n");
}

// ---------------------------------------------------------------- cheats

// The entity the game's self holds, unless in deathmatch; its name becomes the cheater's.
static edict_t *Host_Cheater(void) {
    // pr_global is tested first because the deathmatch test reads through it.
    if (!pr_global || pr_global->deathmatch != 0 || !server.active) return nullptr;
    edict_t *ent = PR_EdictFromValueOrNull(pr_global->self);
    if (!ent) return nullptr;
    // Copied rather than pointed to, so the name can still be compared and printed after this
    // returns.
    Str_CopyBounded(host_cheater, PR_GetStringOrEmpty(ent->v->net_name), sizeof(host_cheater));
    return ent;
}

// Compares with the name left by the last successful Host_Cheater, so call that first.
bool Host_CheaterNameIs(const char *name) { return !Str_Compare(host_cheater, name); }

void Host_Cheatme_f(void) {
    edict_t *ent = Host_Cheater();
    if (!ent) return;
    Con_Message("Cheater! %s\n", host_cheater);
    // Health depends on the player's name: "doomed" gets -300, "lastbreath" gets 1, and anyone
    // else gains one point per call.
    if (Host_CheaterNameIs("doomed"))
        ent->v->health = -300;
    else if (Host_CheaterNameIs("lastbreath"))
        ent->v->health = 1;
    else
        ent->v->health += 1;
}

void Host_CheatJump_f(void) {
    edict_t *ent = Host_Cheater();
    if (!ent) return;
    Con_Message("Cheater! %s\n", host_cheater);
    // The upward speed is set, not added to, so repeated calls do not build up beyond 500.
    ent->v->velocity[2] = 500;
}

void Host_Telecheat_f(void) {
    edict_t *ent = Host_Cheater();
    if (!ent) return;
    // All three at zero means no spot is stored. The first call therefore stores the position, and
    // later calls return there until teleclear. Setting any of the cvars by hand also counts as a
    // stored spot.
    if (telecheat_x.value != 0 || telecheat_y.value != 0 || telecheat_z.value != 0) {
        ent->v->origin[0] = telecheat_x.value;
        ent->v->origin[1] = telecheat_y.value;
        ent->v->origin[2] = telecheat_z.value;
        Con_Message("[%s] Teleported! %f %f %f\n", host_cheater, telecheat_x.value, telecheat_y.value,
                    telecheat_z.value);
        return;
    }
    Con_Message("[%s] Drop teleport landing!\n", host_cheater);
    telecheat_x.value = ent->v->origin[0];
    telecheat_y.value = ent->v->origin[1];
    telecheat_z.value = ent->v->origin[2];
}

void Host_Teleclear_f(void) {
    // Zeroing all three makes the next telecheat store a new spot instead of teleporting.
    Cvar_SetNumber("telecheat_x", 0);
    Cvar_SetNumber("telecheat_y", 0);
    Cvar_SetNumber("telecheat_z", 0);
}

// Every host command in its real place.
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
    // This handler comes from the model code; the others are declared in host_cmd.h.
    Cmd_AddCommand("mcache", Mod_Mcache_f);
    Cmd_AddCommand("zcexec", Host_Zcexec_f);
    Cmd_AddCommand("savemapcfg", Host_Savemapcfg_f);
    Cmd_AddCommand("savemenucfg", Host_Savemenucfg_f);
    Cmd_AddCommand("maplist", Host_Maplist_f);
    Cmd_AddCommand("modlist", Host_Modlist_f);
    Cmd_AddCommand("cfglist", Host_Cfglist_f);
    Cmd_AddCommand("demlist", Host_Demlist_f);
    Cmd_AddCommand("hr", Host_Hr_f);
    Cmd_AddCommand("cheatme", Host_Cheatme_f);
    Cmd_AddCommand("cheat_jump", Host_CheatJump_f);
    Cmd_AddCommand("telecheat", Host_Telecheat_f);
    Cmd_AddCommand("teleclear", Host_Teleclear_f);
    // Registration makes the spot visible as console variables, which teleclear then sets by name.
    Cvar_RegisterVariable(&telecheat_x);
    Cvar_RegisterVariable(&telecheat_y);
    Cvar_RegisterVariable(&telecheat_z);
}
