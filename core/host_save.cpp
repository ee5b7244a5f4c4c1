// Save games: "save" writes the running single-player level as text (header, light
// styles, globals, every edict); "load" checks a whole file before the level is replaced.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "client/client.h"
#include "core/cmd.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/host.h"
#include "core/host_cmd.h"
#include "core/sys.h"
#include "core/zone.h"
#include "server/progs.h"
#include "server/server.h"
#include "server/world.h"

constexpr int SAVEGAME_VERSION = 5;
constexpr int SAVE_BLOCK_SIZE = 32768;      // one globals or edict block, with its zero
constexpr int SAVE_WORD_SIZE = 64;          // a map name or light style, with its zero
constexpr int SAVE_FILE_LIMIT = (MAX_EDICTS + 1) * SAVE_BLOCK_SIZE + 65536;

void Host_BuildSaveComment(char *comment) {
    Mem_Fill(comment, ' ', SAVE_COMMENT_LENGTH);
    int length = Str_Length(cl.levelname);
    if (length > SAVE_COMMENT_LENGTH) length = SAVE_COMMENT_LENGTH;
    Mem_Copy(comment, cl.levelname, (size_t)length);
    char kills[32];
    int count = snprintf(kills, sizeof(kills), "kills:%3i/%3i", cl.stats[STAT_MONSTERS], cl.stats[STAT_TOTALMONSTERS]);
    // Large counts are cut at the comment's end rather than written past it.
    if (count > SAVE_COMMENT_LENGTH - 22) count = SAVE_COMMENT_LENGTH - 22;
    Mem_Copy(comment + 22, kills, (size_t)count);
    for (int i = 0; i < SAVE_COMMENT_LENGTH; i++)
        if (comment[i] == ' ') comment[i] = '_';
    comment[SAVE_COMMENT_LENGTH] = 0;
}

// A save name stays inside the game directory.
static bool Host_SaveNameAllowed(const char *name) {
    if (strstr(name, "..") || name[0] == '/' || name[0] == '\\' || strchr(name, ':')) {
        Con_Message("Relative pathnames are not allowed.\n");
        return false;
    }
    return true;
}

// False when the path would not fit.
static bool Host_SavePath(char *path, int size, const char *name) {
    if (snprintf(path, (size_t)size, "%s/%s", game_dir_path, name) >= size - 4) {
        Con_Message("The save name is too long.\n");
        return false;
    }
    if (!*COM_ExtensionOf(name)) Str_Append(path, ".sav");
    return true;
}

static bool Host_WriteSave(FILE *f, const char *comment) {
    fprintf(f, "%i\n", SAVEGAME_VERSION);
    fprintf(f, "%s\n", comment);
    for (int i = 0; i < NUM_SPAWN_PARMS; i++) fprintf(f, "%f\n", server_static.clients[0].spawn_parms[i]);
    fprintf(f, "%d\n", current_skill);
    fprintf(f, "%s\n", server.name);
    fprintf(f, "%f\n", server.time);
    for (int i = 0; i < MAX_LIGHTSTYLES; i++)
        fprintf(f, "%s\n", server.light_styles[i] && server.light_styles[i][0] ? server.light_styles[i] : "m");
    ED_SaveGlobals(f);
    for (int i = 0; i < server.num_edicts; i++) ED_Save(f, EDICT_NUM(i));
    return !ferror(f);
}

void Host_Save_f(void) {
    if (cmd_origin != CMD_FROM_LOCAL) return;
    if (!server.active) {
        Con_Message("Not playing a local game.\n");
        return;
    }
    if (cl.intermission) {
        Con_Message("Can't save in intermission.\n");
        return;
    }
    if (server_static.maxclients != 1) {
        Con_Message("Can't save multiplayer games.\n");
        return;
    }
    if (Cmd_ArgCount() != 2) {
        Con_Message("save <savename> : save a game\n");
        return;
    }
    if (!Host_SaveNameAllowed(Cmd_ArgAt(1))) return;
    for (int i = 0; i < server_static.maxclients; i++) {
        client_t *c = &server_static.clients[i];
        if (c->active && c->edict && c->edict->v->health <= 0) {
            Con_Message("Can't savegame with a dead player\n");
            return;
        }
    }
    char path[MAX_OSPATH];
    if (!Host_SavePath(path, sizeof(path), Cmd_ArgAt(1))) return;
    Con_Message("Saving game to %s...\n", path);
    char comment[SAVE_COMMENT_LENGTH + 1];
    Host_BuildSaveComment(comment);
    switch (COM_WriteWhole(path, [&](FILE *f) { return Host_WriteSave(f, comment); })) {
    case whole_write_t::done: Con_Message("done.\n"); break;
    case whole_write_t::not_opened: Con_Message("ERROR: couldn't open.\n"); break;
    case whole_write_t::failed: Con_Message("ERROR: couldn't write the save; the old file is kept.\n"); break;
    }
}

// ---------------------------------------------------------------- loading

// The save read back and checked whole before anything of the running game changes.
struct save_file_t {
    char *data;           // the whole file, owned
    const char *body;     // after the version line
    float spawn_parms[NUM_SPAWN_PARMS];
    float skill;
    char map[SAVE_WORD_SIZE];
    float time;
    char light_styles[MAX_LIGHTSTYLES][SAVE_WORD_SIZE];
    const char *blocks;   // the first block
    int num_blocks;       // the globals block and the edict blocks
    ~save_file_t() { free(data); }
};

static char save_block[SAVE_BLOCK_SIZE];

static bool Host_IsBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The next blank-separated word, at most size - 1 characters; false when there is none
// or it is longer.
static bool Host_ReadWord(const char **cursor, char *out, int size) {
    const char *p = *cursor;
    while (*p && Host_IsBlank(*p)) p++;
    int length = 0;
    while (*p && !Host_IsBlank(*p)) {
        if (length >= size - 1) return false;
        out[length++] = *p++;
    }
    out[length] = 0;
    *cursor = p;
    return length > 0;
}

static bool Host_ReadNumber(const char **cursor, float *value) {
    char word[SAVE_WORD_SIZE];
    if (!Host_ReadWord(cursor, word, sizeof(word))) return false;
    char *end;
    *value = strtof(word, &end);
    return *end == 0;
}

// The next block as the loader reads it, into save_block: up to and including the next
// '}', the end or a zero. Null when too long; *next is where the following one starts.
static const char *Host_TakeBlock(const char *p, const char **next) {
    const char *end = p;
    while (*end && *end != '}') end++;
    if (*end) end++;
    if (end - p > SAVE_BLOCK_SIZE - 1) return nullptr;
    Mem_Copy(save_block, p, (size_t)(end - p));
    save_block[end - p] = 0;
    *next = end;
    return save_block;
}

// The block in save_block holds "{", key-value pairs and "}".
static const char *Host_CheckBlock(void) {
    const char *p = COM_NextToken(save_block);
    if (strcmp(token_text, "{")) return "a block does not start with a brace";
    for (;;) {
        p = COM_NextToken(p);
        if (!p) return "a block lacks its closing brace";
        if (!strcmp(token_text, "}")) return nullptr;
        p = COM_NextToken(p);
        if (!p || !strcmp(token_text, "}")) return "a key has no value";
    }
}

static const char *Host_ParseSave(save_file_t *save) {
    const char *p = save->body;
    char word[SAVE_WORD_SIZE];
    if (!Host_ReadWord(&p, word, SAVE_COMMENT_LENGTH + 1)) return "the comment is missing or too long";
    for (float &parm : save->spawn_parms)
        if (!Host_ReadNumber(&p, &parm)) return "a spawn parameter is not a number";
    if (!Host_ReadNumber(&p, &save->skill)) return "the skill is not a number";
    if (!Host_ReadWord(&p, save->map, sizeof(save->map))) return "the map name is missing or too long";
    if (!Host_ReadNumber(&p, &save->time)) return "the time is not a number";
    for (auto &style : save->light_styles)
        if (!Host_ReadWord(&p, style, sizeof(style))) return "a light style is missing or too long";
    save->blocks = p;
    save->num_blocks = 0;
    for (;;) {
        const char *next;
        if (!Host_TakeBlock(p, &next)) return "a block is too long";
        if (!COM_NextToken(save_block)) break;   // nothing but blanks left
        if (const char *fault = Host_CheckBlock()) return fault;
        if (++save->num_blocks > MAX_EDICTS + 1) return "it holds more edicts than a level can";
        p = next;
    }
    if (save->num_blocks < 2) return "it holds no world";
    return nullptr;
}

// The file into save->data, and its version checked.
static bool Host_ReadSave(const char *path, save_file_t *save) {
    FILE *f = fopen(path, "rb");
    if (!f) {
        Con_Message("ERROR: couldn't open.\n");
        return false;
    }
    long length = -1;
    if (fseek(f, 0, SEEK_END) == 0) length = ftell(f);
    fseek(f, 0, SEEK_SET);
    if (length < 0 || length > SAVE_FILE_LIMIT) {
        fclose(f);
        Con_Message("Savegame is damaged: the file is too large.\n");
        return false;
    }
    save->data = (char *)malloc((size_t)length + 1);
    size_t got = save->data ? fread(save->data, 1, (size_t)length, f) : 0;
    fclose(f);
    if (!save->data || got != (size_t)length) {
        Con_Message("ERROR: couldn't read.\n");
        return false;
    }
    save->data[length] = 0;   // a zero byte inside ends the text, as the block reader stops at one
    const char *p = save->data;
    char word[SAVE_WORD_SIZE];
    int version = 0;
    if (!Host_ReadWord(&p, word, sizeof(word)) || sscanf(word, "%i", &version) != 1) {
        Con_Message("Savegame is damaged: no version.\n");
        return false;
    }
    if (version != SAVEGAME_VERSION) {
        Con_Message("Savegame is version %i, not %i\n", version, SAVEGAME_VERSION);
        return false;
    }
    save->body = p;
    return true;
}

// The checked blocks: the globals, then edicts from 0, each unlinked, cleared, parsed and
// linked again without touching triggers.
static void Host_ApplyBlocks(const save_file_t *save) {
    int old_edicts = server.num_edicts;
    const char *p = save->blocks;
    for (int n = -1; n < save->num_blocks - 1; n++) {
        Host_TakeBlock(p, &p);
        const char *text = COM_NextToken(save_block);   // the checked "{"
        if (n < 0) {
            ED_ParseGlobals(text);
            continue;
        }
        edict_t *ent = EDICT_NUM(n);
        SV_UnlinkEntity(ent);
        Mem_Fill(ent->v, 0, (size_t)progs.field_block_words * 4);
        ent->free = 0;
        ED_ParseEdict(text, ent);
        if (!ent->free) SV_LinkEntity(ent, false);
    }
    int count = save->num_blocks - 1;
    // Edicts the fresh spawn made past the saved ones would stay in the world unseen.
    for (int n = count; n < old_edicts; n++) {
        edict_t *ent = EDICT_NUM(n);
        SV_UnlinkEntity(ent);
        ent->free = 1;
    }
    server.num_edicts = count;
}

void Host_Load_f(void) {
    if (cmd_origin != CMD_FROM_LOCAL) return;
    if (Cmd_ArgCount() != 2) {
        Con_Message("load <savename> : load a game\n");
        return;
    }
    if (!Host_SaveNameAllowed(Cmd_ArgAt(1))) return;
    cl_conn.demonum = -1;
    char path[MAX_OSPATH];
    if (!Host_SavePath(path, sizeof(path), Cmd_ArgAt(1))) return;
    Con_Message("Loading game from %s...\n", path);

    save_file_t save{};
    if (!Host_ReadSave(path, &save)) return;
    if (const char *fault = Host_ParseSave(&save)) {
        Con_Message("Savegame is damaged: %s; nothing was loaded.\n", fault);
        return;
    }
    char bsp[MAX_OSPATH];
    snprintf(bsp, sizeof(bsp), "maps/%s.bsp", save.map);
    if (strstr(save.map, "..") || save.map[0] == '/' || !COM_FileIsPresent(bsp)) {
        Con_Message("Couldn't load map\n");
        return;
    }

    current_skill = COM_FloatToInt(save.skill + 0.1);
    Cvar_SetNumber("skill", (float)current_skill);
    if (!sys_dedicated)
        CL_Disconnect_f();
    else if (server.active)
        Host_ShutdownServer(false);
    SpawnServer(save.map);
    if (!server.active) {
        Con_Message("Couldn't load map\n");
        return;
    }
    server.paused = 1;
    server.loading_game = 1;
    for (int i = 0; i < MAX_LIGHTSTYLES; i++) {
        int size = Str_Length(save.light_styles[i]) + 1;
        char *copy = (char *)Hunk_AllocName(size, "lightstyle");
        Mem_Copy(copy, save.light_styles[i], (size_t)size);
        server.light_styles[i] = copy;
    }
    Host_ApplyBlocks(&save);
    server.time = save.time;
    for (int i = 0; i < NUM_SPAWN_PARMS; i++) server_static.clients[0].spawn_parms[i] = save.spawn_parms[i];
    if (!sys_dedicated) Cmd_ExecuteLine("connect local", CMD_FROM_LOCAL);
}
