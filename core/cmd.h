// The command buffer, registered commands, aliases and the current command's arguments.
#pragma once

#include <cstring>

#include "core/common.h"
#include "core/sizebuf.h"

typedef void (*xcommand_t)(void);

struct command_t {
    command_t *next;
    const char *name;
    xcommand_t handler;
};

struct alias_t {
    alias_t *next;
    char name[32];
    char *value;   // zone text ending in a newline
};

constexpr int CBUF_SIZE = 32768;
constexpr int MAX_ARGS = 80;
constexpr int MAX_COMMANDS = 512;   // the program registers about 200
constexpr int MAX_ALIAS_NAME = 32;
constexpr int CMD_LINE_SIZE = 1024;     // a line of the buffer, an alias value, a menu name
// Alias and script expansions allowed in one run of the buffer; past it the program
// would be caught in a loop that never yields the frame.
constexpr int CBUF_MAX_EXPANSIONS = 10000;

enum cmd_origin_e { CMD_FROM_CLIENT = 0, CMD_FROM_LOCAL = 1 };
extern int cmd_origin;
extern sizebuf_t cbuf_text;
// CBUF_MAX_EXPANSIONS; a fuzz target lowers it so that a runaway input ends soon.
extern int cbuf_max_expansions;
extern command_t *cmd_functions;
extern alias_t *cmd_aliases;

// The buffer, commands, aliases and arguments of an earlier heap are forgotten
// (an entry of Host_ResetHeapState).
void Cmd_ResetHeapState(void);

void Cbuf_Setup(void);
void Cbuf_AddText(const char *text);
void Cbuf_PrependText(const char *text);
void Cbuf_Run(void);

void Cmd_RegisterBuiltins(void);
void Cmd_ExecuteLine(const char *text, int origin);
void Cmd_AddCommand(const char *name, xcommand_t handler);
int Cmd_ArgCount(void);
const char *Cmd_ArgAt(int index);
const char *Cmd_ArgTail(void);
int Cmd_CheckParm(const char *name);
bool Cmd_Defined(const char *name);
char *Cmd_DupString(const char *text);
void Cmd_TokenizeLine(const char *text);   // splits a line into the current arguments
const char *Cmd_FirstMatch(const char *prefix);
int Cmd_CountMatches(const char *prefix);
void Cmd_ListMatches(const char *prefix);
const char *Alias_FirstMatch(const char *prefix);
int Alias_CountMatches(const char *prefix);
void Alias_ListMatches(const char *prefix);
void Cmd_SendToServer(void);

// The column listing of completion matches (commands, aliases, cvars): names are added
// in list order and the whole listing is printed at the end.
struct cmd_columns_t {
    char out[2048];
    int length;
    int counter;
    int width;
};
void Cmd_ColumnsBegin(cmd_columns_t *cols);
void Cmd_ColumnsAdd(cmd_columns_t *cols, const char *name);
void Cmd_ColumnsPrint(cmd_columns_t *cols);

// Completion over one list of named records (commands, aliases or cvars, each with
// `name` and `next`), in list order: names beginning with the prefix, case-sensitive.
// An empty prefix finds and counts nothing; the listing of an empty prefix holds all.
template <typename record_t>
const char *Cmd_FirstNameMatch(const record_t *list, const char *prefix) {
    int length = (int)strlen(prefix);
    if (!length) return nullptr;
    for (; list; list = list->next)
        if (!Str_CompareN(prefix, list->name, length)) return list->name;
    return nullptr;
}

template <typename record_t>
int Cmd_CountNameMatches(const record_t *list, const char *prefix) {
    int length = (int)strlen(prefix), count = 0;
    if (!length) return 0;
    for (; list; list = list->next)
        if (!Str_CompareN(prefix, list->name, length)) count++;
    return count;
}

template <typename record_t>
void Cmd_ListNameMatches(const record_t *list, const char *prefix) {
    int length = (int)strlen(prefix);
    cmd_columns_t cols;
    Cmd_ColumnsBegin(&cols);
    for (; list; list = list->next)
        if (!Str_CompareN(prefix, list->name, length)) Cmd_ColumnsAdd(&cols, list->name);
    Cmd_ColumnsPrint(&cols);
}

// Writes text into out as one script token that the command reader gives back exactly
// (for "config.cfg"). A name is written bare when it is a plain word, else quoted; a
// value is quoted, or, when it holds a double quote, written as a bare word that the
// reader keeps whole. The result is meant to end its line. False when no form can hold
// the text: such a text would change or plant commands when read back.
bool Cmd_ScriptToken(char *out, int size, const char *text, bool is_name);
