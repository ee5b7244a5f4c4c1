// Keys, bindings and the console line editor: every key event runs a binding, edits
// the console or chat line, or goes to the menus, by where the keyboard goes.
#include "core/keys.h"

#include <cstring>
#include <initializer_list>

#include "client/client.h"
#include "core/cmd.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/host.h"
#include "core/sys.h"
#include "core/zone.h"
#include "platform/clipboard.h"
#include "render/render.h"

// Takes each key press and release and decides whether it runs a binding, edits the console or
// chat line, or goes to the menus. Key_HandleEvent is the entry: it records the key's state,
// treats Escape and releases separately, and then chooses by key_dest and the tables that
// Key_Startup fills. Bindings and finished lines are not run here but queued as text in the
// command buffer. The console lines form a ring that serves both as the edit line and as its
// history. Key_Startup must run before the first event, or the tables and prompts are empty.
keydest_t key_dest;
// Each entry owns its string, made by Cmd_DupString and freed with Z_Free. Null means the key was
// never given a binding; an empty string means it was unbound.
char *key_bindings[256];

// Forgets the pointers without freeing them, so it fits only a heap whose blocks are already gone.
// With live blocks it would leak them, and without it the next assignment would free stale
// pointers.
void Key_ResetHeapState(void) {
    for (char *&binding : key_bindings) binding = nullptr;
}
int key_down[256];
// Presses since the last release: 1 is the first press, more is the keyboard repeating.
int key_repeats[256];
int key_last_pressed;
// Goes up with every event, and an event that leaves it at zero or below is swallowed. Set to -1,
// it swallows the next event, and the one after is handled normally.
int key_counter;
int key_insert_mode;
// A ring of lines, each with the ']' prompt at index 0 and its text from index 1. Indexes wrap
// with & (CON_EDIT_LINES - 1), so the count must be a power of two.
char key_lines[CON_EDIT_LINES][CON_EDIT_WIDTH];
// The cursor as an index into the line, prompt included, so the first text position is 1.
int key_linepos;
int key_edit_line;
// The ring line last recalled; equal to key_edit_line when no history is being browsed.
int key_history_line;
char chat_buffer[32];
int chat_bufferlen;

static bool key_shift_down;
// Keys the console editor takes for itself; other keys run their bindings even while the console
// is open.
static bool key_consolekeys[256];
// Keys whose bindings still run while a menu is up.
static bool key_menubound[256];
static int key_shifted[256];

// One less than chat_buffer's size, which leaves room for the zero.
constexpr int CHAT_MAX = 31;
constexpr int BIND_TEXT_SIZE = 2048;   // a binding queued with its key number

struct keyname_t {
    const char *name;
    int keynum;
};

// Names for keys without a printable character, and for ';' and '"', which the command parser
// would otherwise act on when typed in a bind line.
static const keyname_t key_names[] = {
    {"TAB", K_TAB}, {"ENTER", K_ENTER}, {"ESCAPE", K_ESCAPE}, {"SPACE", K_SPACE},
    {"BACKSPACE", K_BACKSPACE}, {"UPARROW", K_UPARROW}, {"DOWNARROW", K_DOWNARROW},
    {"LEFTARROW", K_LEFTARROW}, {"RIGHTARROW", K_RIGHTARROW}, {"ALT", K_ALT}, {"CTRL", K_CTRL},
    {"SHIFT", K_SHIFT}, {"F1", K_F1}, {"F2", K_F2}, {"F3", K_F3}, {"F4", K_F4}, {"F5", K_F5},
    {"F6", K_F6}, {"F7", K_F7}, {"F8", K_F8}, {"F9", K_F9}, {"F10", K_F10}, {"F11", K_F11},
    {"F12", K_F12}, {"INS", K_INS}, {"DEL", K_DEL}, {"PGDN", K_PGDN}, {"PGUP", K_PGUP},
    {"HOME", K_HOME}, {"END", K_END}, {"MOUSE1", K_MOUSE1}, {"MOUSE2", K_MOUSE2},
    {"MOUSE3", K_MOUSE3}, {"JOY1", K_JOY1}, {"JOY2", K_JOY2}, {"JOY3", K_JOY3}, {"JOY4", K_JOY4},
    {"AUX1", 207}, {"AUX2", 208}, {"AUX3", 209}, {"AUX4", 210}, {"AUX5", 211}, {"AUX6", 212},
    {"AUX7", 213}, {"AUX8", 214}, {"AUX9", 215}, {"AUX10", 216}, {"AUX11", 217}, {"AUX12", 218},
    {"AUX13", 219}, {"AUX14", 220}, {"AUX15", 221}, {"AUX16", 222}, {"AUX17", 223}, {"AUX18", 224},
    {"AUX19", 225}, {"AUX20", 226}, {"AUX21", 227}, {"AUX22", 228}, {"AUX23", 229}, {"AUX24", 230},
    {"AUX25", 231}, {"AUX26", 232}, {"AUX27", 233}, {"AUX28", 234}, {"AUX29", 235}, {"AUX30", 236},
    {"AUX31", 237}, {"AUX32", 238}, {"PAUSE", K_PAUSE}, {"MWHEELUP", K_MWHEELUP},
    {"MWHEELDOWN", K_MWHEELDOWN}, {"SEMICOLON", 59}, {"DOUBLEQUOTE", 34},
};
constexpr int NUM_KEY_NAMES = sizeof(key_names) / sizeof(key_names[0]);
// Adding or removing a row means changing this number too.
static_assert(NUM_KEY_NAMES == 74, "the key name table has 74 rows");

// ---------------------------------------------------------------- names

int Key_NameToNum(const char *text) {
    if (!text || !text[0]) return -1;
    // A single character stands for its own code, so case counts: "a" is 97 and "A" is 65. The
    // cast keeps characters above 127 from turning negative. Longer names are matched without
    // regard to case.
    if (!text[1]) return (byte)text[0];
    for (const keyname_t &k : key_names)
        if (!Str_CompareNoCase(text, k.name)) return k.keynum;
    return -1;
}

// A printable key comes back in a static buffer that the next such call overwrites, so use or copy
// the result first.
const char *Key_NumToName(int key) {
    static char single[2];
    if (key == -1) return "<KEY NOT FOUND>";
    // a quote cannot stand inside a quoted name: that key goes by its name
    if (key > 32 && key < 127 && key != '"') {
        single[0] = (char)key;
        single[1] = 0;
        return single;
    }
    for (const keyname_t &k : key_names)
        if (k.keynum == key) return k.name;
    return "<UNKNOWN KEYNUM>";
}

// Ignores a key out of range or a null text. The text is copied, so the caller keeps its own.
void Key_AssignCommand(int key, const char *text) {
    if (key < 0 || key > 255 || !text) return;
    char *copy = Cmd_DupString(text);   // before the free: text may be the old binding
    if (key_bindings[key]) Z_Free(key_bindings[key]);
    key_bindings[key] = copy;
}

void Key_SaveBindings(FILE *file) {
    for (int i = 0; i < 256; i++) {
        // Unbound keys hold an empty string and are left out, like those never bound.
        if (!key_bindings[i] || !key_bindings[i][0]) continue;
        char name[64], value[BIND_TEXT_SIZE];
        // The key name has to come back in quotes and the value has to fit its buffer; otherwise
        // the key is reported and skipped, and the rest are still written.
        if (!Cmd_ScriptToken(name, sizeof(name), Key_NumToName(i), false) || name[0] != '"' ||
            !Cmd_ScriptToken(value, sizeof(value), key_bindings[i], false)) {
            Con_Message("Key_SaveBindings: binding of %s left out, it can't be written back safely\n",
                        Key_NumToName(i));
            continue;
        }
        fprintf(file, "bind %s %s\n", name, value);
    }
}

// ---------------------------------------------------------------- commands

static void Key_Bind_f(void) {
    int c = Cmd_ArgCount();
    // The command must be a single argument, so one with blanks needs quotes: bind x "say hi"
    // counts three arguments, while bind x say hi counts four and prints the usage.
    if (c != 2 && c != 3) {
        Con_Message("bind <key> [command] : attach a command to a key\n");
        return;
    }
    int key = Key_NameToNum(Cmd_ArgAt(1));
    if (key == -1) {
        Con_Message("\"%s\" isn't a valid key\n", Cmd_ArgAt(1));
        return;
    }
    if (c == 2) {
        if (key_bindings[key])
            Con_Message("\"%s\" = \"%s\"\n", Cmd_ArgAt(1), key_bindings[key]);
        else
            Con_Message("\"%s\" is not bound\n", Cmd_ArgAt(1));
        return;
    }
    Key_AssignCommand(key, Cmd_ArgAt(2));
}

static void Key_Unbind_f(void) {
    if (Cmd_ArgCount() != 2) {
        Con_Message("unbind <key> : remove commands from a key\n");
        return;
    }
    int key = Key_NameToNum(Cmd_ArgAt(1));
    if (key == -1) {
        Con_Message("\"%s\" isn't a valid key\n", Cmd_ArgAt(1));
        return;
    }
    // Stores an empty string rather than null, so a later "bind" query shows an empty command
    // instead of "is not bound".
    Key_AssignCommand(key, "");
}

static void Key_Unbindall_f(void) {
    // Keys that were never bound stay null, so no strings are allocated for them.
    for (int i = 0; i < 256; i++)
        if (key_bindings[i]) Key_AssignCommand(i, "");
}

// ---------------------------------------------------------------- start-up

void Key_Startup(void) {
    for (int i = 0; i < CON_EDIT_LINES; i++) {
        key_lines[i][0] = ']';
        key_lines[i][1] = 0;
    }
    // The cursor starts just after the prompt.
    key_linepos = 1;

    for (int i = 32; i < 128; i++) key_consolekeys[i] = true;
    // These two are printable but kept from the editor, so a binding on them, such as one that
    // toggles the console, still works while it is open.
    key_consolekeys[(byte)'`'] = false;
    key_consolekeys[(byte)'~'] = false;
    for (int k : {K_ENTER, K_TAB, K_LEFTARROW, K_RIGHTARROW, K_UPARROW, K_DOWNARROW, K_BACKSPACE,
                  K_DEL, K_INS, K_PGUP, K_PGDN, K_HOME, K_END, K_SHIFT, K_MWHEELUP, K_MWHEELDOWN})
        key_consolekeys[k] = true;

    key_menubound[K_ESCAPE] = true;
    // Lets the function keys run their bindings from inside a menu.
    for (int k = K_F1; k <= K_F12; k++) key_menubound[k] = true;

    // Every key first maps to itself, so keys without a shifted form pass through unchanged.
    // Key_HandleEvent also relies on this to tell whether a key has a second form.
    for (int i = 0; i < 256; i++) key_shifted[i] = i;
    for (int i = 'a'; i <= 'z'; i++) key_shifted[i] = i - 'a' + 'A';
    static const char pairs[][2] = {
        {'1', '!'}, {'2', '@'}, {'3', '#'}, {'4', '$'}, {'5', '%'}, {'6', '^'}, {'7', '&'},
        {'8', '*'}, {'9', '('}, {'0', ')'}, {'-', '_'}, {'=', '+'}, {',', '<'}, {'.', '>'},
        {'/', '?'}, {';', ':'}, {'\'', '"'}, {'[', '{'}, {']', '}'}, {'`', '~'}, {'\\', '|'},
    };
    // The pairs follow the US layout: '1' (49) maps to '!' (33).
    for (const auto &p : pairs) key_shifted[(byte)p[0]] = (byte)p[1];

    Cmd_AddCommand("bind", Key_Bind_f);
    Cmd_AddCommand("unbind", Key_Unbind_f);
    Cmd_AddCommand("unbindall", Key_Unbindall_f);
}

void Key_ReleaseAll(void) {
    // Only the records are cleared; no '-' command is queued for keys that were held.
    for (int i = 0; i < 256; i++) {
        key_down[i] = 0;
        key_repeats[i] = 0;
    }
}

void Key_ClearEditLine(void) {
    key_lines[key_edit_line][0] = ']';
    key_lines[key_edit_line][1] = 0;
    key_linepos = 1;
}

// ---------------------------------------------------------------- console line

static int Key_ConsoleBackscrollMax(void) {
    // Text rows are 8 pixels high. With 1000 lines and a height of 200 the limit is 1000 - 25 - 1
    // = 974; a console with fewer lines than the screen gives 0.
    int most = con.totallines - (int)(vid.height / 8) - 1;
    return most > 0 ? most : 0;
}

// One kind of completion's heading and names, when the prefix matches any.
static void Key_ListMatches(int count, const char *one, const char *many, void (*list)(const char *prefix),
                            const char *prefix) {
    if (!count) return;
    if (count == 1)
        Con_Message("1 possible %s:\n", one);
    else
        Con_Message("%i possible %s:\n", count, many);
    list(prefix);
}

// Completes the text after the prompt. Several matches among commands and variables are listed and
// the line is left alone; otherwise one name replaces the text. With no match nothing changes.
static void Key_CompleteLine(void) {
    char prefix[CON_EDIT_WIDTH];
    Str_CopyBounded(prefix, key_lines[key_edit_line] + 1, sizeof(prefix));
    int commands = Cmd_CountMatches(prefix);
    int variables = Cvar_CountMatches(prefix);
    int aliases = Alias_CountMatches(prefix);
    if (!commands && !variables && !aliases) return;

    if (commands + variables > 1) {
        // Holds 1 + 35 + 1 glyphs and the zero, 38 bytes in all.
        char rule[40];
        int n = 0;
        rule[n++] = 29;
        for (int i = 0; i < 35; i++) rule[n++] = 30;
        rule[n++] = 31;
        rule[n] = 0;
        Con_Message("\n%s\n", rule);
        Key_ListMatches(commands, "command", "commands", Cmd_ListMatches, prefix);
        Key_ListMatches(variables, "variable", "variables", Cvar_ListMatches, prefix);
        Key_ListMatches(aliases, "alias", "aliases", Alias_ListMatches, prefix);
        return;
    }

    const char *name = Cmd_FirstMatch(prefix);
    // Later kinds win: a matching variable replaces the command, and a matching alias replaces
    // both.
    if (const char *v = Cvar_FirstMatch(prefix)) name = v;
    if (const char *a = Alias_FirstMatch(prefix)) name = a;
    if (!name) return;
    // The name and its blank must fit the line after the prompt.
    char *line = key_lines[key_edit_line];
    int length = (int)strlen(name);
    // The three bytes held back are for the prompt, the blank and the zero. A 5-letter name fills
    // indexes 1 to 5, the blank goes to 6, the zero to 7, and the cursor stands at 7.
    if (length > CON_EDIT_WIDTH - 3) length = CON_EDIT_WIDTH - 3;
    memcpy(line + 1, name, length);
    line[1 + length] = ' ';
    line[2 + length] = 0;
    key_linepos = 2 + length;
}

static void Key_PasteClipboard(void) {
    char text[CON_EDIT_WIDTH];
    if (!Plat_ClipboardText(text, sizeof(text))) return;
    char *line = key_lines[key_edit_line];
    int length = (int)strlen(line);
    // Counts the free bytes less one for the zero; text beyond that is cut, and a full line takes
    // nothing.
    int room = CON_EDIT_WIDTH - 1 - length;
    int add = (int)strlen(text);
    if (add > room) add = room;
    if (add <= 0) return;
    memcpy(line + length, text, add);
    line[length + add] = 0;
    key_linepos += add;
    if (key_linepos > length + add) key_linepos = length + add;
}

// Expects a key already shifted by Key_HandleEvent, and returns with the line ended by a zero and
// the cursor after the prompt.
void Key_EditConsoleLine(int key) {
    char *line = key_lines[key_edit_line];

    switch (key) {
    case K_ENTER: {
        char text[CON_EDIT_WIDTH + 2];
        // Skips the prompt, since only the text is a command. The newline ends the command in the
        // buffer; without it the next queued text would join on.
        snprintf(text, sizeof(text), "%s\n", line + 1);
        Cbuf_AddText(text);
        Con_Message("%s\n", line);
        // The entered line stays in the ring as history, and the next slot, the oldest, becomes
        // the edit line. Key_ClearEditLine must come after this step, or it would wipe the line
        // just entered.
        key_edit_line = (key_edit_line + 1) & (CON_EDIT_LINES - 1);
        key_history_line = key_edit_line;
        Key_ClearEditLine();
        if (cl_conn.state == ca_disconnected) SCR_RefreshScreen();
        return;
    }
    case K_TAB:
        Key_CompleteLine();
        return;
    case K_LEFTARROW:
        if (key_linepos > 1) key_linepos--;
        return;
    case K_BACKSPACE:
        if (key_linepos > 1) {
            // The extra byte moves the closing zero along with the tail.
            memmove(line + key_linepos - 1, line + key_linepos, strlen(line + key_linepos) + 1);
            key_linepos--;
        }
        return;
    case K_DEL:
        if (key_linepos < (int)strlen(line))
            memmove(line + key_linepos, line + key_linepos + 1, strlen(line + key_linepos + 1) + 1);
        return;
    case K_RIGHTARROW: {
        int length = (int)strlen(line);
        if (key_linepos < length) {
            key_linepos++;
        } else if (key_linepos < CON_EDIT_WIDTH - 1) {
            // At the end of the line, Right copies one character from the previous entry. With
            // "]map e1m1" before and "]map" now, the cursor is at 4 and the blank at index 4 is
            // added, then 'e', and so on.
            const char *previous = key_lines[(key_edit_line - 1) & (CON_EDIT_LINES - 1)];
            if ((int)strlen(previous) > key_linepos) {
                line[key_linepos] = previous[key_linepos];
                key_linepos++;
                line[key_linepos] = 0;
            }
        }
        return;
    }
    case K_INS:
        key_insert_mode = !key_insert_mode;
        return;
    case K_UPARROW:
        // Goes back over slots that hold only the prompt. The test against the edit line stops the
        // loop when the whole ring is empty.
        do {
            key_history_line = (key_history_line - 1) & (CON_EDIT_LINES - 1);
        } while (key_history_line != key_edit_line && !key_lines[key_history_line][1]);
        // Back at the edit line there is no older entry, so the slot after it, the oldest in the
        // ring, is used.
        if (key_history_line == key_edit_line) key_history_line = (key_edit_line + 1) & (CON_EDIT_LINES - 1);
        // Works on a copy, so editing a recalled line leaves the history entry as it was.
        memcpy(line, key_lines[key_history_line], CON_EDIT_WIDTH);
        line[CON_EDIT_WIDTH - 1] = 0;
        key_linepos = (int)strlen(line);
        return;
    case K_DOWNARROW:
        // Without an earlier Up there is nothing newer to go to, and the typed text is kept.
        if (key_history_line == key_edit_line) return;
        do {
            key_history_line = (key_history_line + 1) & (CON_EDIT_LINES - 1);
        } while (key_history_line != key_edit_line && !key_lines[key_history_line][1]);
        if (key_history_line == key_edit_line) {
            line[0] = ']';
            key_linepos = 1;
        } else {
            memcpy(line, key_lines[key_history_line], CON_EDIT_WIDTH);
            line[CON_EDIT_WIDTH - 1] = 0;
            key_linepos = (int)strlen(line);
        }
        return;
    case K_PGUP:
    case K_MWHEELUP:
        con.backscroll += 20;
        if (con.backscroll > Key_ConsoleBackscrollMax()) con.backscroll = Key_ConsoleBackscrollMax();
        return;
    case K_PGDN:
    case K_MWHEELDOWN:
        con.backscroll -= 2;
        if (con.backscroll < 0) con.backscroll = 0;
        return;
    case K_HOME:
        con.backscroll = Key_ConsoleBackscrollMax();
        return;
    case K_END:
        con.backscroll = 0;
        return;
    default:
        break;
    }

    // Tested before the printable range, or Ctrl+V would type a 'v'. Both cases are accepted
    // because Shift may already have changed the key.
    if ((key == 'v' || key == 'V') && key_down[K_CTRL]) {
        Key_PasteClipboard();
        return;
    }
    if (key < 32 || key > 127) return;
    // The last byte is kept for the zero, so typing stops at CON_EDIT_WIDTH - 1.
    if (key_linepos < 1 || key_linepos >= CON_EDIT_WIDTH - 1) return;

    int length = (int)strlen(line);
    // Opens a gap by moving the tail one place right. Typing 'x' at cursor 1 of "]ab" moves "ab"
    // to index 2, sets the zero at 4, and the write below gives "]xab".
    if (key_insert_mode && key_linepos < length) {
        if (length >= CON_EDIT_WIDTH - 1) length = CON_EDIT_WIDTH - 2;   // the last one falls off
        memmove(line + key_linepos + 1, line + key_linepos, (size_t)(length - key_linepos));
        line[length + 1] = 0;
    }
    // Has to be read before the character is stored, since that may overwrite the closing zero.
    // Overwriting in mid-line must not add a zero, or the rest would be cut off.
    bool at_end = line[key_linepos] == 0;
    line[key_linepos++] = (char)key;
    if (at_end) line[key_linepos] = 0;
}

// ---------------------------------------------------------------- chat line

void Key_EditChatLine(int key) {
    if (key == K_ENTER) {
        // A double quote would end the quoted text early and let the rest run as
        // commands; it becomes an apostrophe.
        char text[CHAT_MAX + 1];
        // The bound includes chat_bufferlen itself, so the closing zero is copied too.
        for (int i = 0; i <= chat_bufferlen && i <= CHAT_MAX; i++)
            text[i] = chat_buffer[i] == '"' ? '\'' : chat_buffer[i];
        text[CHAT_MAX] = 0;
        // The longest line is 9 characters of "say_team ", two quotes, 31 of text and a newline:
        // 43, plus the zero.
        char line[64];
        snprintf(line, sizeof(line), "%s\"%s\"\n", con_chat_team ? "say_team " : "say ", text);
        Cbuf_AddText(line);
        // Sending ends like cancelling: the branch below clears the text and gives the keyboard
        // back to the game.
        key = K_ESCAPE;
    }
    if (key == K_ESCAPE) {
        key_dest = key_game;
        chat_bufferlen = 0;
        chat_buffer[0] = 0;
        return;
    }
    if (key == K_BACKSPACE) {
        if (chat_bufferlen) chat_buffer[--chat_bufferlen] = 0;
        return;
    }
    if (key < 32 || key > 126) return;
    // Further characters are dropped once 31 are held.
    if (chat_bufferlen >= CHAT_MAX) return;
    chat_buffer[chat_bufferlen++] = (char)key;
    chat_buffer[chat_bufferlen] = 0;
}

// ---------------------------------------------------------------- events

// Queues a binding as one line: "%s %i\n" with its key number for a '+' or '-'
// command, else the binding and a newline.
static void Key_QueueBinding(const char *sign, const char *binding, int key, bool numbered) {
    char text[BIND_TEXT_SIZE];
    // With "+forward" on 'w' (119), the press queues "+forward 119" and the release "-forward
    // 119", so both commands carry the same key number.
    int n = numbered ? snprintf(text, sizeof(text), "%s%s %i\n", sign, binding, key)
                     : snprintf(text, sizeof(text), "%s\n", binding);
    // snprintf returns the full length it needed, so a value this large means the text was cut.
    // The newline replaces the last character before the zero; without it the next queued command
    // would run into this one.
    if (n >= (int)sizeof(text)) text[sizeof(text) - 2] = '\n';   // cut, but still one line
    Cbuf_AddText(text);
}

// The order of the checks matters: state is recorded first, then come swallowed events, repeats,
// Escape, releases and demo playback, and only then the choice between binding and editor.
void Key_HandleEvent(int key, bool down) {
    if (key < 0 || key > 255) return;   // the input layers only know 0-255

    key_down[key] = down;
    if (!down) key_repeats[key] = 0;
    key_last_pressed = key;
    key_counter++;
    if (key_counter <= 0) return;   // a yes/no prompt waits for this key

    if (down) {
        key_repeats[key]++;
        // Held keys act once; only Backspace and Pause go on with repeats. The release sets the
        // count back to zero, so the next press counts as the first.
        if (key_repeats[key] > 1 && key != K_BACKSPACE && key != K_PAUSE) return;
        if (key >= 200 && key_repeats[key] == 1 && !key_bindings[key])
            Con_DevMessage("%s is unbound, hit F4 to set.\n", Key_NumToName(key));
    }

    // Must come before the release branch returns, or letting go of Shift would never be noticed.
    if (key == K_SHIFT) key_shift_down = down;

    // Handled ahead of the bindings, so no binding on Escape can take away the way into or out of
    // the menus. In a chat line it drops the text.
    if (key == K_ESCAPE) {
        if (!down) return;
        switch (key_dest) {
        case key_game:
        case key_console:
            Menu_Toggle_f();
            return;
        case key_message:
        case key_cmdline:
            Key_EditChatLine(key);
            return;
        case key_menu:
            Menu_DispatchKey(key);
            return;
        default:
            Sys_Fatal("Bad key_dest");
        }
    }

    // Runs whatever key_dest is, so a '+' command started in the game still ends if the console or
    // a menu opened while the key was held.
    if (!down) {
        const char *kb = key_bindings[key];
        if (kb && kb[0] == '+') Key_QueueBinding("-", kb + 1, key, true);
        // The binding of the shifted form gets its '-' command as well: letting go of 'w' also
        // ends a '+' command bound to 'W'.
        if (key_shifted[key] != key) {
            kb = key_bindings[key_shifted[key]];
            if (kb && kb[0] == '+') Key_QueueBinding("-", kb + 1, key, true);
        }
        return;
    }

    // While a demo plays, keys the console would take open the menu instead of running their
    // bindings.
    if (cl_conn.demoplayback && key_consolekeys[key] && key_dest == key_game) {
        Menu_Toggle_f();
        return;
    }

    // Bindings run for function keys in a menu, for non-console keys in the console, and for every
    // key in the game. The exception is a console forced up during the game, which leaves the
    // console keys to the editor.
    if ((key_dest == key_menu && key_menubound[key]) ||
        (key_dest == key_console && !key_consolekeys[key]) ||
        (key_dest == key_game && (!scr_con_forced_up || !key_consolekeys[key]))) {
        const char *kb = key_bindings[key];
        // A key without a binding is still used up here and does not reach the editors.
        if (kb) {
            Key_QueueBinding("", kb, key, kb[0] == '+');
        }
        return;
    }

    // Applied only after the binding lookup, so bindings go by the unshifted key while the editors
    // and menus get the typed character.
    if (key_shift_down) key = key_shifted[key];

    switch (key_dest) {
    case key_message:
        Key_EditChatLine(key);
        return;
    case key_menu:
        Menu_DispatchKey(key);
        return;
    // The game state gets this far only with the console forced up, so its keys edit the console
    // line.
    case key_game:
    case key_console:
        Key_EditConsoleLine(key);
        return;
    case key_cmdline:
        Key_EditChatLine(key);
        Key_EditConsoleLine(key);
        return;
    default:
        Sys_Fatal("Bad key_dest");
    }
}
