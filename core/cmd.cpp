// Command buffer, commands and aliases: text queued from every source is cut into lines
// and run as commands, alias expansions or cvar assignments.
#include "core/cmd.h"

#include <cstring>

#include "client/client.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/cvar_script.h"
#include "core/files.h"
#include "core/host.h"
#include "core/keys.h"
#include "core/sys.h"
#include "core/zone.h"
#include "render/render.h"

// Text waits in cbuf_text, added at the back by Cbuf_AddText or at the front by Cbuf_PrependText.
// Cbuf_Run cuts off one line at a time and passes it to Cmd_ExecuteLine, which splits it into
// cmd_args and looks its first word up among commands, then aliases, then cvars. Alias and script
// text is not run on the spot: it goes back to the front of the buffer, so it runs next, ahead of
// what was already pending. Cbuf_Setup has to come before any queueing, and commands must be
// registered before host_ready is set.
int cmd_origin;
sizebuf_t cbuf_text;
command_t *cmd_functions;
alias_t *cmd_aliases;

// Raised by the "wait" command and consumed by Cbuf_Run once that line has returned.
static int cbuf_wait;

// Command records: a fixed table rather than hunk blocks, so that registering "flush"
// inside Memory_Init leaves the zone the first block of the low hunk.
static command_t cmd_table[MAX_COMMANDS];
// Entries are handed out in order and taken back only all at once, by Cmd_ResetHeapState.
static int cmd_table_used;

// Expansion guard: counted per outermost run of the buffer.
static int cbuf_run_depth;
static int cbuf_expansions;
int cbuf_max_expansions = CBUF_MAX_EXPANSIONS;
static bool cbuf_runaway;

// Owns the argv strings, which are zone copies. The tail is only a pointer into the tokenized
// text, so it is good no longer than that text is.
struct cmd_args_t {
    int count;
    char *argv[MAX_ARGS];
    const char *tail;
};
static cmd_args_t cmd_args;
static int cmd_exec_depth;

// ---------------------------------------------------------------- the buffer

void Cmd_ResetHeapState(void) {
    // Nothing here is passed to Z_Free, because the old pointers belong to a heap that is gone.
    // Afterwards the buffer needs Cbuf_Setup again and every command has to be registered anew.
    cbuf_text = sizebuf_t{};
    cbuf_wait = 0;
    cbuf_run_depth = 0;
    cbuf_expansions = 0;
    cbuf_runaway = false;
    cmd_functions = nullptr;
    cmd_table_used = 0;
    cmd_aliases = nullptr;
    cmd_args = cmd_args_t{};
    cmd_exec_depth = 0;
}

void Cbuf_Setup(void) { SZ_Create(&cbuf_text, CBUF_SIZE); }

// No newline is added, so the caller supplies one: two texts queued without it join into one line.
// Text that does not fit is refused whole, so no half command gets in.
void Cbuf_AddText(const char *text) {
    if (!text) return;
    size_t length = strlen(text);
    // One byte stays unused: with a maxsize of 32768 and 32760 bytes pending, 7 more are accepted
    // and 8 are refused. The 64-bit sum cannot wrap.
    if ((uint64_t)length + (uint64_t)cbuf_text.cursize >= (uint64_t)cbuf_text.maxsize) {
        Con_Message("Cbuf_AddText: overflow\n");
        return;
    }
    if (length) SZ_Append(&cbuf_text, text, (int)length);
}

// The text needs its own final newline, or its last line fuses with the pending text: "echo a" put
// before "echo b" would run as "echo aecho b".
void Cbuf_PrependText(const char *text) {
    if (!text) return;
    if (!cbuf_text.cursize) {
        Cbuf_AddText(text);
        return;
    }
    size_t length = strlen(text);
    if ((uint64_t)length + (uint64_t)cbuf_text.cursize >= (uint64_t)cbuf_text.maxsize) {
        Con_Message("Cbuf_AddText: overflow\n");
        return;
    }
    // Same result as moving the pending text aside and appending it again, without
    // taking a zone block of up to 32 KB for the copy.
    memmove(cbuf_text.data + length, cbuf_text.data, cbuf_text.cursize);
    memcpy(cbuf_text.data, text, length);
    cbuf_text.cursize += (int)length;
}

// Counts one alias or script put in front of the buffer; a run that keeps expanding
// without a "wait" is stopped at the end of the current line.
static void Cbuf_CountExpansion(void) {
    // With a limit of 10000 the 10001st expansion raises the flag. Cbuf_Run looks at it only after
    // the current line has returned.
    if (++cbuf_expansions > cbuf_max_expansions) cbuf_runaway = true;
}

// Runs lines until the buffer is empty, a "wait" was executed or the expansion limit was passed.
void Cbuf_Run(void) {
    // Only the outermost run starts a new count; a run started from inside a command handler goes
    // on spending the same allowance.
    if (cbuf_run_depth == 0) {
        cbuf_expansions = 0;
        cbuf_runaway = false;
    }
    cbuf_run_depth++;
    // Also when Host_Error unwinds through a command, or the guard never resets.
    struct depth_guard_t {
        ~depth_guard_t() { cbuf_run_depth--; }
    } depth_guard;
    // The line is copied out because its command may add to the buffer and move the bytes it came
    // from.
    char line[CMD_LINE_SIZE];
    while (cbuf_text.cursize) {
        char *text = (char *)cbuf_text.data;
        int quotes = 0;
        int i;
        for (i = 0; i < cbuf_text.cursize; i++) {
            if (text[i] == '"') quotes++;
            // A semicolon splits only after an even number of quotes: bind x "a;b"; echo c gives
            // the line bind x "a;b" first, then echo c.
            if (!(quotes & 1) && text[i] == ';') break;
            // Inside an open quote a line end becomes a space and the scan goes on, so an unpaired
            // quote draws the following lines into this one. Cmd_ScriptToken evens out its quotes
            // for this reason.
            if (text[i] == '\n') {
                if (quotes & 1)
                    text[i] = ' ';
                else
                    break;
            }
        }
        // An overlong line is cut to 1023 characters, but all i bytes leave the buffer below, so
        // the cut-off rest never runs as a command of its own.
        int copy = i < CMD_LINE_SIZE - 1 ? i : CMD_LINE_SIZE - 1;
        memcpy(line, text, copy);
        line[copy] = 0;

        // True when the separator is the last byte or none was found: "wait" with its newline
        // gives i 4 and cursize 5, without it 4 and 4. An unterminated last line therefore still
        // runs.
        if (i >= cbuf_text.cursize - 1) {
            cbuf_text.cursize = 0;
        } else {
            // Steps over the separator and closes the gap before the line runs, so that text the
            // command prepends lands directly ahead of the remaining lines. For "a;bcd", i becomes
            // 2 and the last 3 bytes move to the front.
            i++;
            cbuf_text.cursize -= i;
            memmove(text, text + i, cbuf_text.cursize);
        }

        Cmd_ExecuteLine(line, CMD_FROM_LOCAL);

        if (cbuf_runaway) {
            // Clearing both lets an outer run, if this one is nested, carry on with a fresh count
            // instead of stopping too.
            cbuf_runaway = false;
            cbuf_expansions = 0;
            SZ_Empty(&cbuf_text);
            Con_Message("Cbuf_Run: more than %i aliases and scripts expanded in one frame, "
                        "the rest of the command buffer is dropped\n",
                        cbuf_max_expansions);
            break;
        }
        // The rest stays queued for the next call: "echo a;wait;echo b" prints a in this run and b
        // in the next one.
        if (cbuf_wait) {
            cbuf_wait = 0;
            break;
        }
    }
}

// ---------------------------------------------------------------- arguments

static void Cmd_FreeArgs(cmd_args_t *args) {
    // The slots keep their old pointers, so count must drop to zero with them or the strings would
    // be freed twice.
    for (int i = 0; i < args->count; i++) Z_Free(args->argv[i]);
    args->count = 0;
    args->tail = nullptr;
}

// Replaces the current arguments. The old ones are freed before the text is read, so the text must
// not point into them. Reading stops at the first newline.
void Cmd_TokenizeLine(const char *text) {
    Cmd_FreeArgs(&cmd_args);
    if (!text) return;
    for (;;) {
        while (*text && *text != '\n' && ((byte)*text <= 32 || (byte)*text >= 128)) text++;
        if (*text == '\n' || !*text) return;
        // Taken before the second word is read, so quotes and spacing survive: for say "a  b" c
        // the tail is "a  b" c. With a single word it stays null.
        if (cmd_args.count == 1) cmd_args.tail = text;
        text = COM_NextToken(text);
        if (!text) return;
        // Words past MAX_ARGS are read but not stored; the tail still contains them.
        if (cmd_args.count < MAX_ARGS) cmd_args.argv[cmd_args.count++] = Cmd_DupString(token_text);
    }
}

int Cmd_ArgCount(void) { return cmd_args.count; }

// Gives an empty string, never null, for an index out of range, so handlers can use the result
// unchecked. The pointer dies when the arguments are next replaced.
const char *Cmd_ArgAt(int index) {
    if (index < 0 || index >= cmd_args.count) return "";
    return cmd_args.argv[index];
}

const char *Cmd_ArgTail(void) { return cmd_args.tail; }

int Cmd_CheckParm(const char *name) {
    if (!name) Sys_Fatal("Cmd_CheckParm: NULL");
    for (int i = 1; i < cmd_args.count; i++)
        if (!Str_CompareNoCase(name, cmd_args.argv[i])) return i;
    // Zero can mean "not found" because the search starts at 1, after the command's own name.
    return 0;
}

// The copy is a zone block that the caller must release with Z_Free. The text must not be null.
char *Cmd_DupString(const char *text) {
    size_t length = strlen(text);
    char *copy = (char *)Z_Malloc((int)length + 1);
    memcpy(copy, text, length + 1);
    return copy;
}

// ---------------------------------------------------------------- commands

void Cmd_AddCommand(const char *name, xcommand_t handler) {
    if (host_ready) Sys_Fatal("Cmd_AddCommand after host_initialized");
    if (Cvar_GetString(name)[0]) {
        Con_Message("Cmd_AddCommand: %s already defined as a var\n", name);
        return;
    }
    if (Cmd_Defined(name)) {
        Con_Message("Cmd_AddCommand: %s already defined\n", name);
        return;
    }
    if (cmd_table_used >= MAX_COMMANDS) Sys_Fatal("Cmd_AddCommand: more than %i commands", MAX_COMMANDS);
    command_t *cmd = &cmd_table[cmd_table_used++];
    // Only the pointer is kept, so the name must live as long as the command does; a string
    // literal will do.
    cmd->name = name;
    cmd->handler = handler;
    // New commands go to the head, so lookups and listings meet the latest registration first.
    cmd->next = cmd_functions;
    cmd_functions = cmd;
}

// Case counts here, whereas a local line finds its command regardless of case.
bool Cmd_Defined(const char *name) {
    for (command_t *cmd = cmd_functions; cmd; cmd = cmd->next)
        if (!Str_Compare(name, cmd->name)) return true;
    return false;
}

const char *Cmd_FirstMatch(const char *prefix) { return Cmd_FirstNameMatch(cmd_functions, prefix); }
int Cmd_CountMatches(const char *prefix) { return Cmd_CountNameMatches(cmd_functions, prefix); }
void Cmd_ListMatches(const char *prefix) { Cmd_ListNameMatches(cmd_functions, prefix); }

// The result points into the alias record and is gone once that alias is deleted.
const char *Alias_FirstMatch(const char *prefix) { return Cmd_FirstNameMatch(cmd_aliases, prefix); }
int Alias_CountMatches(const char *prefix) { return Cmd_CountNameMatches(cmd_aliases, prefix); }
void Alias_ListMatches(const char *prefix) { Cmd_ListNameMatches(cmd_aliases, prefix); }

// ---------------------------------------------------------------- column listing

void Cmd_ColumnsBegin(cmd_columns_t *cols) {
    cols->out[0] = 0;
    cols->length = 0;
    cols->counter = 0;
    // A vid.width of 640 gives rows of 640 / 8 - 3 = 77 characters.
    cols->width = (int)(vid.width / 8) - 3;
}

// Characters that no longer fit are dropped, and the text stays terminated after each one.
static void Cmd_ColumnsPut(cmd_columns_t *cols, char c) {
    if (cols->length < (int)sizeof(cols->out) - 1) {
        cols->out[cols->length++] = c;
        cols->out[cols->length] = 0;
    }
}

// Pads names to 20 characters and tracks the position in the row. With a width of 77 the counter
// reaches 20, 40, 60; as 60 exceeds 77 - 24 = 53, spaces fill the row to 77 and the counter
// restarts, giving three names a row. Rows are made by this filling alone, as no newline is
// written between them.
void Cmd_ColumnsAdd(cmd_columns_t *cols, const char *name) {
    char padded[32];
    Str_CopyBounded(padded, name, sizeof(padded));
    int length = (int)strlen(padded);
    cols->counter += length;
    for (int i = length; i < 20; i++) {
        if (cols->counter < cols->width && length < (int)sizeof(padded) - 1) {
            padded[length++] = ' ';
            padded[length] = 0;
        }
        cols->counter++;
    }
    for (const char *p = padded; *p; p++) Cmd_ColumnsPut(cols, *p);
    if (cols->counter > cols->width - 24) {
        while (cols->counter < cols->width) {
            Cmd_ColumnsPut(cols, ' ');
            cols->counter++;
        }
    }
    if (cols->counter >= cols->width) cols->counter = 0;
}

void Cmd_ColumnsPrint(cmd_columns_t *cols) { Con_Message("%s\n\n", cols->out); }

// ---------------------------------------------------------------- execution

static alias_t *Alias_FindExact(const char *name) {
    // Case matters when defining, so "Foo" and "foo" are separate aliases, although running a line
    // ignores case and takes the one nearer the head.
    for (alias_t *a = cmd_aliases; a; a = a->next)
        if (!Str_Compare(name, a->name)) return a;
    return nullptr;
}

static void Cmd_ExecuteTokenized(void) {
    // There must be at least one argument; Cmd_ExecuteLine checks this before calling.
    const char *word = cmd_args.argv[0];

    // A line a client sent reaches registered commands only, never aliases or cvars.
    if (cmd_origin == CMD_FROM_CLIENT) {
        for (command_t *cmd = cmd_functions; cmd; cmd = cmd->next)
            if (!Str_Compare(word, cmd->name)) {
                cmd->handler();
                return;
            }
        Con_Message("Unknown command \"%s\"\n", word);
        return;
    }

    // A true result means the line is already dealt with, so no lookup follows.
    if (Cond_FilterLine()) return;

    // Commands are searched before aliases and aliases before cvars, so an alias sharing a
    // command's name is never reached from here.
    for (command_t *cmd = cmd_functions; cmd; cmd = cmd->next)
        if (!Str_CompareNoCase(word, cmd->name)) {
            // Returns straight after the handler and does not touch the lists again, since a
            // handler may have changed them.
            cmd->handler();
            return;
        }
    for (alias_t *a = cmd_aliases; a; a = a->next)
        if (!Str_CompareNoCase(word, a->name)) {
            Cbuf_CountExpansion();
            // The buffer takes a copy, so the alias may delete or redefine itself while its text
            // is running.
            Cbuf_PrependText(a->value);
            return;
        }
    if (Cvar_TryCommand()) return;
    Con_Message("Unknown command \"%s\"\n", word);
}

// Runs one line at once, without the buffer. After an outermost call the arguments and origin stay
// as they were set; after a nested one the caller's are restored.
void Cmd_ExecuteLine(const char *text, int origin) {
    // A handler may run a line itself; its own arguments and origin come back after.
    cmd_args_t saved;
    int saved_origin = cmd_origin;
    bool nested = cmd_exec_depth > 0;
    if (nested) {
        saved = cmd_args;
        // The strings now belong to saved. Without zeroing the count, Cmd_TokenizeLine would free
        // the outer handler's arguments.
        cmd_args.count = 0;
        cmd_args.tail = nullptr;
    }
    cmd_exec_depth++;
    struct depth_guard_t {   // Host_Error may unwind through the handler
        ~depth_guard_t() { cmd_exec_depth--; }
    };
    {
        depth_guard_t depth_guard;
        cmd_origin = origin;
        Cmd_TokenizeLine(text);
        if (cmd_args.count) Cmd_ExecuteTokenized();
    }
    if (nested) {
        // Frees the inner line's strings before the saved set overwrites the only pointers to
        // them.
        Cmd_FreeArgs(&cmd_args);
        cmd_args = saved;
        cmd_origin = saved_origin;
    }
}

// ---------------------------------------------------------------- to the server

void Cmd_SendToServer(void) {
    if (cl_conn.state != ca_connected) {
        Con_Message("Can't \"%s\", not connected\n", Cmd_ArgAt(0));
        return;
    }
    Con_DevMessage("Sending cmd '%s' to server...\n", Cmd_ArgAt(0));
    // During demo playback the state is connected too, but nothing is to be sent.
    if (cl_conn.demoplayback) return;
    // one text, so a line too long for the outgoing buffer is cut rather than ending the program
    const char *tail = Cmd_ArgCount() > 1 && Cmd_ArgTail() ? Cmd_ArgTail() : "";
    char text[CMD_LINE_SIZE * 2];
    // A leading "cmd" is stripped, so "cmd say hi" and a forwarded "say hi" both send "say hi".
    if (Str_CompareNoCase(Cmd_ArgAt(0), "cmd")) snprintf(text, sizeof(text), "%s %s", Cmd_ArgAt(0), tail);
    else snprintf(text, sizeof(text), "%s", tail);
    // Without arguments the text gets its own line end: "status" goes out as "status " plus a
    // newline.
    if (!tail[0]) Str_Append(text, "\n");
    CL_PutTextCommand(text);
}

// ---------------------------------------------------------------- script tokens

static bool Cmd_IsTokenChar(byte c) {
    // A text holding one of these is never written bare.
    return c == '{' || c == '}' || c == '(' || c == ')' || c == '\'' || c == ':';
}

bool Cmd_ScriptToken(char *out, int size, const char *text, bool is_name) {
    if (size < 1) return false;
    // From here on, a false result leaves out as an empty string.
    out[0] = 0;
    size_t length = strlen(text);
    // An empty text does not count as plain, so an empty name is written as a pair of quotes.
    bool quote = false, newline = false, plain = length > 0;
    for (const byte *p = (const byte *)text; *p; p++) {
        if (*p == '"') quote = true;
        if (*p == '\n') newline = true;
        if (*p <= 32 || *p >= 128 || *p == '"' || *p == ';' || Cmd_IsTokenChar(*p)) plain = false;
    }
    // A bare word starting this way would be read back as a comment.
    if (text[0] == '/' && text[1] == '/') plain = false;

    if (is_name && plain) {
        if (length + 1 > (size_t)size) return false;
        memcpy(out, text, length + 1);
        return true;
    }
    if (!quote && !newline) {
        // Two quotes and the terminator come on top: a 3-character text needs a size of 6.
        if (length + 3 > (size_t)size) return false;
        out[0] = '"';
        memcpy(out + 1, text, length);
        out[length + 1] = '"';
        out[length + 2] = 0;
        return true;
    }
    // A name holding a quote or newline has no form that reads back unchanged.
    if (is_name) return false;

    // A bare word keeps double quotes inside it. The line reader must not end it early:
    // every ';' needs an odd number of quotes before it, and an odd total is evened out
    // by a comment holding one quote, so the newline after it still ends the line.
    if (!length || text[0] == '"' || (text[0] == '/' && text[1] == '/')) return false;
    // a"b;c"d passes as it is, since one quote precedes the semicolon and the total is even. a"b
    // becomes a"b //" to even the count. a;"b is refused, as its semicolon would split the line.
    int quotes = 0;
    for (const byte *p = (const byte *)text; *p; p++) {
        if (*p <= 32 || *p >= 128 || Cmd_IsTokenChar(*p)) return false;
        if (*p == '"') quotes++;
        if (*p == ';' && !(quotes & 1)) return false;
    }
    const char *balance = (quotes & 1) ? " //\"" : "";
    if (length + strlen(balance) + 1 > (size_t)size) return false;
    memcpy(out, text, length);
    Str_CopyBounded(out + length, balance, size - length);
    return true;
}

// ---------------------------------------------------------------- built-in commands

static void Cmd_CmdList_f(void) {
    const char *prefix = Cmd_ArgCount() > 1 ? Cmd_ArgAt(1) : nullptr;
    int length = prefix ? (int)strlen(prefix) : 0;
    int saved = scr_disabled_for_loading;
    // Held for the whole listing and then put back to its earlier value, not to zero, in case it
    // was already set.
    scr_disabled_for_loading = 1;
    int count = 0;
    for (command_t *cmd = cmd_functions; cmd; cmd = cmd->next) {
        if (prefix && Str_CompareN(prefix, cmd->name, length)) continue;
        Con_Message("   %s\n", cmd->name);
        count++;
    }
    Con_Message("%i commands", count);
    if (prefix) Con_Message(" beginning with \"%s\"", prefix);
    Con_Message("\n");
    scr_disabled_for_loading = saved;
}

static void Cmd_Unalias_f(void) {
    if (Cmd_ArgCount() != 2) {
        Con_Message("unalias <name> : delete alias\n");
        return;
    }
    // Walking the links rather than the records lets the first alias be removed like any other. An
    // unknown name is passed over silently.
    for (alias_t **link = &cmd_aliases; *link; link = &(*link)->next) {
        alias_t *a = *link;
        if (!Str_Compare(Cmd_ArgAt(1), a->name)) {
            *link = a->next;
            Z_Free(a->value);
            Z_Free(a);
            return;
        }
    }
}

static void Cmd_UnaliasAll_f(void) {
    while (cmd_aliases) {
        alias_t *a = cmd_aliases;
        cmd_aliases = a->next;
        Z_Free(a->value);
        Z_Free(a);
    }
}

// Turns the program's "+" parameters into lines: "-game x +map start +skill 2" yields "map start "
// and "skill 2". Text outside a "+" group is skipped, and a "-" ends a group even in the middle of
// a word.
static void Cmd_StuffCmds_f(void) {
    if (Cmd_ArgCount() != 1) {
        Con_Message("stuffcmds : execute command line parameters\n");
        return;
    }
    constexpr int STUFF_SIZE = 8192;
    char joined[STUFF_SIZE];
    int length = 0;
    joined[0] = 0;
    for (int i = 1; i < arg_count; i++) {
        if (!arg_list[i]) continue;
        if (i > 1 && length < STUFF_SIZE - 1) joined[length++] = ' ';
        for (const char *p = arg_list[i]; *p && length < STUFF_SIZE - 1; p++) joined[length++] = *p;
    }
    joined[length] = 0;

    char build[STUFF_SIZE + 64];
    int out = 0;
    for (int i = 0; i < length; i++) {
        if (joined[i] != '+') continue;
        i++;
        int j = i;
        while (j < length && joined[j] != '+' && joined[j] != '-') j++;
        // Stops two bytes short so that the newline and the terminator always fit.
        for (int k = i; k < j && out < (int)sizeof(build) - 2; k++) build[out++] = joined[k];
        if (out < (int)sizeof(build) - 1) build[out++] = '\n';
        // The loop's own increment then lands on j, which may be the "+" of the next command.
        i = j - 1;
    }
    build[out] = 0;
    if (out) Cbuf_PrependText(build);
}

// Loads a script through the search path onto the low hunk and puts it in front of the
// buffer; `before` runs first when the script is there. False when the file is missing.
// A script the command buffer could never hold is refused unread, whatever its size.
static bool Cmd_PrependScript(const char *name, void (*before)(void) = nullptr) {
    int mark = Hunk_LowUsed();
    int length;
    // The limit is the most that Cbuf_AddText and Cbuf_PrependText accept into an empty buffer.
    byte *file = COM_LoadIntoHunkUpTo(name, CBUF_SIZE - 1, &length);
    if (!file) {
        // A negative length marks a missing file. A script that is too large was found and has
        // been reported here, so true keeps the caller from adding its own "couldn't exec".
        if (length < 0) return false;
        Con_Message("Can't exec %s: %i bytes is more than the command buffer holds\n", name, length);
        return true;
    }
    if (before) before();
    Cbuf_CountExpansion();
    Cbuf_PrependText((const char *)file);
    // The buffer holds its own copy by now, so the hunk goes back to where it stood before
    // loading.
    Hunk_FreeToLowMark(mark);
    return true;
}

// True means refused and already reported, so the caller just returns.
static bool Cmd_RefuseUnsafe(const char *name) {
    if (COM_IsSafePath(name)) return false;
    Con_Message("Can't exec %s: absolute paths and \"..\" are not allowed\n", name);
    return true;
}

static void Cmd_Exec_f(void) {
    if (Cmd_ArgCount() != 2) {
        Con_Message("exec <filename> : execute a script file\n");
        Con_Message("%d ,exec <%s>\n", Cmd_ArgCount(), Cmd_ArgAt(1));
        return;
    }
    if (Cmd_RefuseUnsafe(Cmd_ArgAt(1))) return;
    if (!Cmd_PrependScript(Cmd_ArgAt(1))) Con_Message("couldn't exec %s\n", Cmd_ArgAt(1));
}

static void Cmd_Menu_f(void) {
    if (Cmd_ArgCount() != 2) {
        Con_Message("menu <filename> : execute a menu file\n");
        Con_Message(" Will automatically append .menu.txt as extension\n");
        return;
    }
    char name[CMD_LINE_SIZE];
    snprintf(name, sizeof(name), "%s.menu.txt", Cmd_ArgAt(1));
    // Checks the name with its extension, exactly as it will be opened.
    if (Cmd_RefuseUnsafe(name)) return;
    // menu_mode is set only once the file has been loaded, so a missing or oversized menu leaves
    // it alone.
    if (!Cmd_PrependScript(name, [] { Cvar_Set("menu_mode", "1"); })) Con_DevMessage("couldn't exec %s\n", name);
}

static void Cmd_Echo_f(void) {
    for (int i = 1; i < Cmd_ArgCount(); i++) Con_Message("%s ", Cmd_ArgAt(i));
    Con_Message("\n");
}

static void Cmd_Alias_f(void) {
    if (Cmd_ArgCount() == 1) {
        Con_Message("Current alias commands:\n");
        for (alias_t *a = cmd_aliases; a; a = a->next) Con_Message("%s : %s\n", a->name, a->value);
        return;
    }
    const char *name = Cmd_ArgAt(1);
    // Leaves at most 31 characters, which fit the record's name with the terminator.
    if (strlen(name) >= MAX_ALIAS_NAME) {
        Con_Message("Alias name is too long\n");
        return;
    }
    // The value keeps its newline even when cut, so it never runs into what follows it.
    char value[CMD_LINE_SIZE];
    // The value is rebuilt from the split words with single spaces, so outer quotes vanish: alias
    // a "echo x; wait" stores echo x; wait, which splits into two commands when expanded.
    int length = 0;
    for (int i = 2; i < Cmd_ArgCount(); i++) {
        if (i > 2 && length < CMD_LINE_SIZE - 2) value[length++] = ' ';
        for (const char *p = Cmd_ArgAt(i); *p && length < CMD_LINE_SIZE - 2; p++) value[length++] = *p;
    }
    // The loops stop at 1022 characters, leaving the last two bytes for the newline and
    // terminator.
    value[length++] = '\n';
    value[length] = 0;

    // Redefining swaps only the value, so the record keeps its place in the list. A name with no
    // value stores a lone newline, an alias that does nothing.
    alias_t *a = Alias_FindExact(name);
    if (a) {
        Z_Free(a->value);
    } else {
        a = (alias_t *)Z_Malloc(sizeof(alias_t));
        Str_CopyBounded(a->name, name, sizeof(a->name));
        a->next = cmd_aliases;
        cmd_aliases = a;
    }
    a->value = Cmd_DupString(value);
}

static void Cmd_Wait_f(void) { cbuf_wait = 1; }

// Must run before host_ready is set, since Cmd_AddCommand ends the program after that, and again
// after each Cmd_ResetHeapState.
void Cmd_RegisterBuiltins(void) {
    Cmd_AddCommand("cmdlist", Cmd_CmdList_f);
    Cmd_AddCommand("unalias", Cmd_Unalias_f);
    Cmd_AddCommand("unaliasall", Cmd_UnaliasAll_f);
    Cmd_AddCommand("stuffcmds", Cmd_StuffCmds_f);
    Cmd_AddCommand("exec", Cmd_Exec_f);
    Cmd_AddCommand("menu", Cmd_Menu_f);
    Cmd_AddCommand("echo", Cmd_Echo_f);
    Cmd_AddCommand("alias", Cmd_Alias_f);
    Cmd_AddCommand("cmd", Cmd_SendToServer);
    Cmd_AddCommand("wait", Cmd_Wait_f);
}
