// Console: the text ring, the print routes (dedicated console, log, ring), the logs,
// "condump" and the drawing of the panel, the edit line and the notify lines.
#include "core/console.h"

#include <cerrno>
#include <cstring>

#include "client/client.h"
#include "core/cmd.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/host.h"
#include "core/keys.h"
#include "core/sys.h"
#include "core/zone.h"
#include "platform/sys.h"
#include "render/render.h"
#include "sound/sound.h"

// Formats printed text and passes it through Con_Route to the dedicated console, the log file and
// a ring of fixed-width rows kept in con. Con_AddText breaks the text into rows; con.current is a
// running row number that Con_Row maps onto the ring's memory. The panel, the notify lines and the
// dump read the rows back the same way. Con_Startup must allocate the text before the ring can be
// used, and Con_FitToWidth must run again after vid.width changes.
console_t con;

// Forgets the ring's pointer along with all other console state, since the text lives in hunk
// memory. The stream in con_debuglog is not part of con and stays open.
void Con_ResetHeapState(void) { con = console_t{}; }
// How many seconds of host_wallclock a row stays among the notify lines.
cvar_t con_notifytime = {"con_notifytime", "3", 0, 0, 0, 0, nullptr};
int con_chat_team;

static FILE *con_debuglog;
static char con_rewrap[CON_TEXTSIZE];   // the old ring while a new width rewraps it

// The dedicated console and the log take formatted texts of at most 1023 characters;
// longer prints reach them in pieces instead of being cut.
constexpr int CON_ROUTE_PIECE = 1000;

// Only the console output is split into pieces; the log file and the ring get the whole text.
// Con_AddText looks for its colour mark in the first byte, which pieces after the first would not
// carry.
static void Con_Route(const char *text) {
    size_t length = strlen(text);
    for (size_t at = 0; at < length; at += CON_ROUTE_PIECE) {
        char piece[CON_ROUTE_PIECE + 1];
        size_t n = length - at < (size_t)CON_ROUTE_PIECE ? length - at : (size_t)CON_ROUTE_PIECE;
        memcpy(piece, text + at, n);
        piece[n] = 0;
        // The text goes through "%s" because it is already formatted and may hold percent signs.
        Sys_ConsoleOut("%s", piece);
    }
    // Nothing is logged until game_dir_path is set.
    if (COM_ArgIndex("-condebug") && game_dir_path[0]) {
        char path[MAX_OSPATH + 32];
        snprintf(path, sizeof(path), "%s/zconsole.log", game_dir_path);
        Plat_AppendFile(path, text, length);
    }
    // Before Con_Startup finishes, and on a dedicated server, prints bypass the ring.
    if (con.initialized && !sys_dedicated) Con_AddText(text);
}

static void Con_RouteFormatted(const char *format, va_list args) {
    char text[CON_PRINT_MAX];
    vsnprintf(text, sizeof(text), format, args);
    Con_Route(text);
}

void Con_Message(const char *format, ...) {
    va_list args;
    va_start(args, format);
    Con_RouteFormatted(format, args);
    va_end(args);
}

void Con_DevMessage(const char *format, ...) {
    if (!developer.value) return;
    va_list args;
    va_start(args, format);
    Con_RouteFormatted(format, args);
    va_end(args);
}

void Con_QuietMessage(const char *format, ...) {
    char text[1024];
    COM_FORMAT_ARGS(text, format);
    // Puts the old value back instead of 0, so a call made during loading does not switch drawing
    // on again.
    int saved = scr_disabled_for_loading;
    scr_disabled_for_loading = 1;
    Con_Route(text);
    scr_disabled_for_loading = saved;
}

void Con_AppendLogFile(const char *path, const char *format, ...) {
    char text[1024];
    COM_FORMAT_ARGS(text, format);
    Plat_AppendFile(path, text, strlen(text));
}

// Returns the number of characters stored, not the length wanted: 10 characters into size 8 store
// 7 and return 7, after a console message. Formatting into a separate buffer first also lets an
// argument point into dest.
int Com_sprintf(char *dest, int size, const char *format, ...) {
    if (!dest || size <= 0) return 0;
    char text[65536];
    va_list args;
    va_start(args, format);
    int length = vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    if (length < 0) length = 0;
    if (length > (int)sizeof(text) - 1) length = (int)sizeof(text) - 1;
    if (length >= size) Con_Message("Com_sprintf: overflow of %i in %i\n", length, size);
    int copy = length < size - 1 ? length : size - 1;
    memcpy(dest, text, copy);
    dest[copy] = 0;
    return copy;
}

// ---------------------------------------------------------------- the ring

static char *Con_Row(int row) {
    int r = row % con.totallines;
    if (r < 0) r += con.totallines;
    return con.text + r * con.linewidth;
}

void Con_ResetNotify(void) {
    for (int i = 0; i < CON_NOTIFYLINES; i++) con.times[i] = 0;
}

// Does nothing while the width is unchanged, so it is cheap to call often. A width of 320 pixels
// gives 38 columns; 24 is the smallest that leaves at least one, which keeps the divisions below
// from dividing by zero.
void Con_FitToWidth(void) {
    // Below 24 pixels the ring keeps 78 columns; comparing against that width keeps a
    // narrow screen from blanking the ring on every call.
    int width = vid.width >= 24 ? (int)(vid.width / 8) - 2 : 78;
    if (width == con.linewidth) return;
    if (!con.text) return;

    if (vid.width >= 24 && con.linewidth > 0) {
        int old_width = con.linewidth, old_total = con.totallines;
        con.linewidth = width;
        con.totallines = CON_TEXTSIZE / width;
        int rows = old_total < con.totallines ? old_total : con.totallines;
        int chars = old_width < width ? old_width : width;
        // The ring is rewritten in place with a different row length, so the old rows must be read
        // from a copy.
        memcpy(con_rewrap, con.text, CON_TEXTSIZE);
        memset(con.text, ' ', CON_TEXTSIZE);
        for (int i = 0; i < rows; i++) {
            // Copies from the newest row backwards: i = 0 lands in the last row, which con.current
            // names at the end. When the new ring has fewer rows, the oldest are lost; longer rows
            // are cut and not wrapped again.
            int from = (con.current - i) % old_total;
            if (from < 0) from += old_total;
            memcpy(con.text + (con.totallines - 1 - i) * width, con_rewrap + from * old_width, chars);
        }
        // The rows have new numbers now, so the old times would belong to the wrong ones.
        Con_ResetNotify();
    } else if (vid.width >= 24) {
        con.linewidth = width;
        con.totallines = CON_TEXTSIZE / width;
        memset(con.text, ' ', CON_TEXTSIZE);
    } else {
        con.linewidth = 78;
        con.totallines = CON_TEXTSIZE / 78;
        memset(con.text, ' ', CON_TEXTSIZE);
    }
    con.backscroll = 0;
    con.current = con.totallines - 1;
}

void Con_AdvanceLine(void) {
    // Scrolled back, the view stays on the same text (within the ring).
    if (con.backscroll && con.backscroll < con.totallines - 1) con.backscroll++;
    con.x = 0;
    // The number keeps growing past con.totallines. The row it reaches may still hold the oldest
    // text, so it is blanked before use.
    con.current++;
    memset(Con_Row(con.current), ' ', con.linewidth);
}

// A first byte of 1 or 2 is not printed but sets the high bit on every character stored; 1 also
// plays the talk sound.
void Con_AddText(const char *text) {
    if (!con.text || con.linewidth <= 0) return;
    int mask = 0;
    if (text[0] == 1 || text[0] == 2) {
        if (text[0] == 1) S_LocalSound("misc/talk.wav");
        mask = 128;
        text++;
    }
    bool word_start = true;
    for (; *text; text++) {
        int c = (byte)*text;
        // A word that does not fit the rest of the row starts a new one; a word as long
        // as a row or longer is broken at the row's end instead.
        if (word_start) {
            int l;
            // Measures the coming word up to one row. The end byte counts as a blank, so the scan
            // never leaves the text.
            for (l = 0; l < con.linewidth; l++)
                if ((signed char)text[l] <= ' ') break;
            // With 38 columns and con.x at 35, a five-letter word would end at 40, so it moves to
            // a new row.
            if (l != con.linewidth && con.x + l > con.linewidth) con.x = 0;
        }
        word_start = (signed char)c <= ' ';

        // After a carriage return the row number steps back, and the Con_AdvanceLine below,
        // reached because con.x is 0, returns to the same row and blanks it. The next text thus
        // replaces the line, as progress displays need.
        if (con.carriage_return) {
            con.current--;
            con.carriage_return = 0;
        }
        // A row is opened only when a character arrives for it, so a closing newline leaves
        // con.current on the last printed row. A newline that comes while con.x is 0 opens an
        // empty row.
        if (!con.x) {
            Con_AdvanceLine();
            // Con_DrawNotifyLines uses the same remainder to find this time.
            con.times[con.current % CON_NOTIFYLINES] = (float)host_wallclock;
        }
        switch (c) {
        case '\n':
            con.x = 0;
            break;
        case '\r':
            con.x = 0;
            con.carriage_return = 1;
            break;
        default:
            Con_Row(con.current)[con.x] = (char)(c | mask);
            con.x++;
            // A full row ends itself here, so a newline directly after it adds an empty row.
            if (con.x >= con.linewidth) con.x = 0;
            break;
        }
    }
}

// ---------------------------------------------------------------- commands

static void Con_MessageMode_f(void) {
    key_dest = key_message;
    con_chat_team = 0;
}

static void Con_MessageMode2_f(void) {
    key_dest = key_message;
    con_chat_team = 1;
}

static void Con_MessageMode3_f(void) {
    key_dest = key_cmdline;
    con_chat_team = 1;
}

static void Con_Clear_f(void) {
    if (con.text) memset(con.text, ' ', CON_TEXTSIZE);
}

static bool Con_RowIsBlank(const char *row) {
    for (int i = 0; i < con.linewidth; i++)
        if (row[i] != ' ') return false;
    return true;
}

// Passed to COM_WriteWhole by Con_Dump_f. Blank rows before the first text are skipped, later ones
// become empty lines. A short write is remembered and reported through the result.
static bool Con_WriteDump(FILE *file) {
    bool ok = true;
    if (con.text && con.linewidth > 0) {
        int row = con.current - con.totallines + 1;
        if (row < 0) row = 0;
        while (row <= con.current && Con_RowIsBlank(Con_Row(row))) row++;
        char line[CON_TEXTSIZE + 2];
        for (; row <= con.current; row++) {
            const char *text = Con_Row(row);
            int length = con.linewidth;
            while (length > 0 && (text[length - 1] & 0x7f) == ' ') length--;
            // Removes the high bit set by Con_AddText, so coloured text is written as plain
            // characters.
            for (int i = 0; i < length; i++) line[i] = (char)(text[i] & 0x7f);
            line[length] = '\n';
            if (fwrite(line, 1, length + 1, file) != (size_t)(length + 1)) ok = false;
        }
    }
    return ok;
}

static void Con_Dump_f(void) {
    char path[MAX_OSPATH + 32];
    snprintf(path, sizeof(path), "%s/condump.txt", game_dir_path);
    COM_MakePathDirs(path);
    if (COM_WriteWhole(path, Con_WriteDump) != whole_write_t::done) {
        Con_Message("ERROR: couldn't open file.\n");
        return;
    }
    Con_Message("Dumped console text to %s.\n", path);
}

// Leaving the console leads to the game only when connected; otherwise there is no game to return
// to and the main menu opens.
void Con_ToggleConsole_f(void) {
    if (!console_enabled) return;
    if (key_dest != key_console) {
        key_dest = key_console;
    } else if (cl_conn.state == ca_connected) {
        key_dest = key_game;
        Key_ClearEditLine();
    } else {
        Menu_OpenMain_f();
    }
    SCR_HideLoadingPlaque();
    Con_ResetNotify();
}

// ---------------------------------------------------------------- start-up and logs

void Con_OpenDebugLog(void) {
    char path[MAX_OSPATH + 32];
    snprintf(path, sizeof(path), "%s/morvasen.debug.log", game_dir_path);
    // Closes the stream of an earlier call, which would otherwise be lost.
    if (con_debuglog) fclose(con_debuglog);
    con_debuglog = Plat_OpenWriteStream(path, false);
}

void Con_DebugLogPrintf(const char *format, ...) {
    if (!con_debuglog) return;
    va_list args;
    va_start(args, format);
    vfprintf(con_debuglog, format, args);
    va_end(args);
    // Flushed after each print so that the text has left the program's buffer if it stops
    // abruptly.
    fflush(con_debuglog);
}

void Con_CloseDebugLog(void) {
    if (con_debuglog) fclose(con_debuglog);
    con_debuglog = nullptr;
}

void Con_Startup(void) {
    if (COM_ArgIndex("-condebug")) {
        con.log = 1;
        Con_OpenDebugLog();
    }
    con.text = (char *)Hunk_AllocName(CON_TEXTSIZE, "context");
    memset(con.text, ' ', CON_TEXTSIZE);
    // No real width equals -1, so Con_FitToWidth cannot return early, and a value below 1 makes it
    // blank the ring instead of rewrapping it.
    con.linewidth = -1;
    Con_FitToWidth();
    Con_Message("Console initialized.\n");
    Cvar_RegisterVariable(&con_notifytime);
    Cmd_AddCommand("toggleconsole", Con_ToggleConsole_f);
    Cmd_AddCommand("messagemode", Con_MessageMode_f);
    Cmd_AddCommand("messagemode2", Con_MessageMode2_f);
    Cmd_AddCommand("messagemode3", Con_MessageMode3_f);
    Cmd_AddCommand("clear", Con_Clear_f);
    Cmd_AddCommand("condump", Con_Dump_f);
    // Set last: while it is 0, Con_Route keeps prints out of the ring.
    con.initialized = 1;
}

// ---------------------------------------------------------------- drawing

// Draws one ring row glyph by glyph with its colour codes; codes take no place on
// screen and never read past the row.
static void Con_DrawRow(int x, int y, const char *text, int length) {
    for (int i = 0; i < length;) {
        byte c = (byte)text[i];
        if (c == '&' && i + 1 < length && text[i + 1] == 'f') {
            // Each digit from 0 to 9 is scaled to 0 to 1: "905" gives red 1, green 0 and blue
            // about 0.56. A code cut off by the row's end changes no colour.
            if (i + 4 < length)
                Draw_SetGlyphColor((text[i + 2] - '0') / 9.0f, (text[i + 3] - '0') / 9.0f,
                                   (text[i + 4] - '0') / 9.0f);
            i += 7;
            continue;
        }
        if (c == '&' && i + 1 < length && text[i + 1] == 'r') {
            Draw_SetGlyphColor(1, 1, 1);
            i += 3;
            continue;
        }
        Draw_GlyphMainFont(x, y, c);
        x += 8;
        i++;
    }
    // Back to white, so a colour left open in this row does not tint what is drawn next.
    Draw_SetGlyphColor(1, 1, 1);
}

void Con_DrawPanel(int lines, bool drawinput) {
    if (lines <= 0 || !con.text || con.linewidth <= 0) return;
    Draw_ConsoleBackdrop(lines);
    // Con_DrawEditLine places itself by this value, so it must be set before the call at the end.
    con.vislines = lines;

    int slots = (lines - 16) / 8;
    // The remainder goes to the top so that the rows end 16 pixels above the bottom, where the
    // edit line starts. For 100 lines there are 10 slots from y = 4, ending at 84.
    int y = lines % 8;
    // Scrolled back, the lowest two slots are given up for a gap and the row of arrows.
    int drawn = con.backscroll ? slots - 2 : slots;
    int oldest = con.current - con.totallines + 1;
    if (oldest < 0) oldest = 0;
    for (int s = 0; s < drawn; s++, y += 8) {
        int row = con.current - slots + 1 + s - con.backscroll;
        // Scrolling past the start of the ring repeats the oldest row; going on would wrap round
        // to the newest ones.
        if (row < oldest) row = oldest;
        Con_DrawRow(8, y, Con_Row(row), con.linewidth);
    }
    if (con.backscroll && slots >= 2) {
        y += 8;   // one empty row, then the arrows
        for (int x = 0; x < con.linewidth; x += 4) Draw_GlyphMainFont((x + 1) << 3, y, '^');
    }
    if (drawinput) Con_DrawEditLine();
}

void Con_DrawEditLine(void) {
    if (key_dest != key_console && !scr_con_forced_up) return;
    if (con.linewidth <= 0) return;
    char text[CON_EDIT_WIDTH + 1];
    const char *line = key_lines[key_edit_line];
    int length = (int)strnlen(line, CON_EDIT_WIDTH);
    // Works on a padded copy, so the blinking cursor never gets into the line being typed.
    memcpy(text, line, length);
    memset(text + length, ' ', CON_EDIT_WIDTH - length);
    text[CON_EDIT_WIDTH] = 0;

    int cursor = key_linepos < CON_EDIT_WIDTH ? key_linepos : CON_EDIT_WIDTH - 1;
    // The cursor changes between shown and hidden every quarter of a second, and its glyph tells
    // insert mode from overwriting.
    if ((int)(host_wallclock * 4) & 1) text[cursor] = (char)(key_insert_mode ? 141 : 11);

    // Scrolls sideways to keep the cursor in the last column: with 38 columns and the cursor at
    // 50, drawing starts at 13 and ends at 50.
    int start = cursor >= con.linewidth ? cursor - con.linewidth + 1 : 0;
    // A console wider than the edit line shows no more than the line holds.
    int count = con.linewidth < CON_EDIT_WIDTH - start ? con.linewidth : CON_EDIT_WIDTH - start;
    int y = con.vislines - 16;
    for (int i = 0; i < count; i++) Draw_GlyphMainFont((i + 1) << 3, y, (byte)text[start + i]);
}

static int Con_DrawPlain(int x, int y, const char *text) {
    for (; *text; text++, x += 8) Draw_GlyphMainFont(x, y, (byte)*text);
    return x;
}

void Con_DrawNotifyLines(void) {
    if (!con.text || con.linewidth <= 0) return;
    int y = 0;
    for (int row = con.current - CON_NOTIFYLINES + 1; row <= con.current; row++) {
        if (row < 0) continue;
        float time = con.times[row % CON_NOTIFYLINES];
        // Zero marks a slot cleared by Con_ResetNotify, which must stay hidden even while the
        // clock is still below con_notifytime.
        if (time == 0) continue;
        if (host_wallclock - time > con_notifytime.value) continue;
        Con_DrawRow(8, y, Con_Row(row), con.linewidth);
        y += 8;
    }
    if (key_dest == key_message || key_dest == key_cmdline) {
        const char *prompt = key_dest == key_cmdline ? "] " : con_chat_team ? "say_team:" : "say:";
        // Con_DrawPlain returns the x after its last glyph. "say:" from 8 ends at 40, and two
        // empty cells put the chat text at 56.
        int x = Con_DrawPlain(8, y, prompt) + 16;
        x = Con_DrawPlain(x, y, chat_buffer);
        Draw_GlyphMainFont(x, y, 10 + ((int)(host_wallclock * 4) & 1));
        y += 8;
    }
    Draw_SetGlyphColor(1, 1, 1);
    // Only ever raised here, so it keeps the tallest extent even after rows expire.
    if (y > con.notify_height) con.notify_height = y;
    scr_copy_top = 1;
}
