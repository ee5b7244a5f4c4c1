// The game menus: main, single player with load and save, multiplayer, player setup,
// the network choice, the LAN page, the new game's options, the server search and list.
#include "client/client.h"
#include "client/input.h"
#include "client/menu.h"

#include <dirent.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/cmd.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/host.h"
#include "core/keys.h"
#include "net/net.h"
#include "render/gl_vid.h"
#include "render/render.h"
#include "server/server.h"
#include "sound/sound.h"

// Runs the game pages: each has a draw routine and, where it takes keys, a key routine, both
// working on the cursors and edit fields in mg, which outlive the closing of a page. Games are
// started, loaded, saved and joined by queuing command text, while most options are written
// straight to console variables. The network path goes from multiplayer through the network choice
// to the LAN page, where mg.joining, set at the first step, decides between the server search and
// the new game's options. A failed connection comes back through Menu_ReturnToLan. The map scan at
// the end fills the list that the options page offers as extra maps.
char extra_maps[MAX_EXTRA_MAPS][EXTRA_MAP_NAME];
// Slots below this count hold names; the options page uses it as the length of the extra set.
int extra_map_count;

namespace {

// These counts bound the cursors, and some cursors index tables of row heights or help texts. A
// changed count needs the matching table and key cases changed with it.
constexpr int MAIN_ITEMS = 5, SINGLE_ITEMS = 3, MULTI_ITEMS = 3, SETUP_ITEMS = 5, NET_ITEMS = 4;
// SAVE_COMMENT includes the closing zero, so 39 characters of a comment are shown.
constexpr int MAX_SAVEGAMES = 20, SAVE_COMMENT = 40;
// The two text limits leave out the closing zero; the fields are declared one larger.
constexpr int SETUP_NAME_MAX = 15, LAN_ADDRESS_MAX = 21, GAME_OPTION_ITEMS = 9;

struct menu_game_t {
    // load_cursor serves both the load and the save page, so the chosen slot carries over from one
    // to the other.
    int main_cursor, single_cursor, load_cursor, multi_cursor, setup_cursor, net_cursor;
    char save_comment[MAX_SAVEGAMES][SAVE_COMMENT];
    // True once a version and a comment have been read from the slot's file; Menu_KeyLoad refuses
    // the other slots.
    bool save_loadable[MAX_SAVEGAMES];
    char setup_hostname[SETUP_NAME_MAX + 1], setup_myname[SETUP_NAME_MAX + 1];
    // The old pair holds the colours as they were when the page opened, so that only a real change
    // is sent.
    int setup_top, setup_bottom, setup_oldtop, setup_oldbottom;
    bool joining;                     // the multiplayer choice: join (else a new game)
    int lan_cursor;
    // The last port number in range; the text below is rebuilt from it after each key.
    int lan_port;
    char lan_port_text[6];
    char lan_join[LAN_ADDRESS_MAX + 1];
    int options_cursor, maxplayers, episode, level;
    // The wall clock time up to which the player limit notice is drawn.
    double warning_until;
    bool search_complete;
    double search_done_time;
    int slist_cursor;
    // Cleared when a search brings a new list and when a connection is started; the next drawing
    // of the list then sorts it.
    bool slist_sorted;
};
menu_game_t mg;

// Adding count before the remainder lets the cursor wrap upwards: with 5 rows, 0 - 1 + 5 gives 4.
// A count of 0 would divide by zero, so callers with a list that may be empty test it first.
void Menu_StepCursor(int *cursor, int count, int step) {
    S_LocalSound("misc/menu1.wav");
    *cursor = (*cursor + step + count) % count;
}

bool Menu_TcpipAvailable(void) { return my_tcpip_address[0] != 0; }
bool Menu_NetAvailable(void) { return Menu_TcpipAvailable(); }

}  // namespace

// The setup cursor starts on "Accept Changes"; the LAN cursor is chosen on first opening.
void Menu_InitGamePages(void) {
    mg.setup_cursor = 4;
    mg.lan_cursor = -1;
}

// The lower limit shuts out control codes. The upper one is the caller's: 127 for the setup names,
// 126 for the LAN address.
bool Menu_IsQuotableChar(int key, int last) { return key >= 32 && key <= last && key != '"'; }

// ---- main ----

void Menu_DrawMain(void) {
    Menu_DrawPlaque();
    Menu_DrawTitle("gfx/ttl_main.lmp");
    Menu_DrawPicture(72, 32, Draw_CachePic("gfx/mainmenu.lmp"));
    // the mouse cursor's place, from the screen into the window's 2D space
    const int width = window_rect.right - window_rect.left, height = window_rect.bottom - window_rect.top;
    // A window without width or height would divide by zero. Multiplying first keeps the
    // precision: in a window 1280 wide with a conwidth of 640, a cursor 320 pixels from the left
    // edge lands at 160. The result covers the whole screen, so it is drawn without the shift of
    // the 320-wide space.
    if (width > 0 && height > 0)
        Draw_PicQuad((mouse_cursor_x - window_rect.left) * (int)vid.conwidth / width,
                     (mouse_cursor_y - window_rect.top) * (int)vid.conheight / height, Draw_CachePic("gfx/menudot1.lmp"));
    Menu_DrawSpinningDot(mg.main_cursor);
}

void Menu_KeyMain(int key) {
    switch (key) {
    case K_ESCAPE:
        Menu_Close();
        cl_conn.demonum = menu.saved_demonum;
        // The place saved on opening is back by now. A demo starts only if the loop was running,
        // no demo is playing and there is no connection.
        if (cl_conn.demonum != -1 && !cl_conn.demoplayback && cl_conn.state != ca_connected) CL_PlayNextDemo();
        break;
    case K_DOWNARROW:
        Menu_StepCursor(&mg.main_cursor, MAIN_ITEMS, 1);
        break;
    case K_UPARROW:
        Menu_StepCursor(&mg.main_cursor, MAIN_ITEMS, -1);
        break;
    case K_ENTER:
        menu.entersound = true;
        // The cases follow the rows of the main menu picture from top to bottom.
        switch (mg.main_cursor) {
        case 0: Menu_OpenSinglePlayer_f(); break;
        case 1: Menu_OpenMultiPlayer_f(); break;
        case 2: Menu_OpenOptions_f(); break;
        case 3: Menu_OpenHelp_f(); break;
        case 4: Menu_Quit_f(); break;
        }
        break;
    }
}

// ---- single player, load and save ----

void Menu_OpenSinglePlayer_f(void) { Menu_Open(menu_singleplayer); }

void Menu_DrawSinglePlayer(void) {
    Menu_DrawPlaque();
    Menu_DrawTitle("gfx/ttl_sgl.lmp");
    Menu_DrawPicture(72, 32, Draw_CachePic("gfx/sp_menu.lmp"));
    Menu_DrawSpinningDot(mg.single_cursor);
}

void Menu_KeySinglePlayer(int key) {
    switch (key) {
    case K_ESCAPE:
        Menu_OpenMain_f();
        break;
    case K_DOWNARROW:
        Menu_StepCursor(&mg.single_cursor, SINGLE_ITEMS, 1);
        break;
    case K_UPARROW:
        Menu_StepCursor(&mg.single_cursor, SINGLE_ITEMS, -1);
        break;
    case K_ENTER:
        menu.entersound = true;
        if (mg.single_cursor == 0) {
            // A refusal leaves the page open and the running game untouched.
            if (server.active && !Prompt_AskYesNo("Are you sure you want to\nstart a new game?\n")) break;
            Menu_Close();
            // The queued commands run in this order: the old server ends before the player limit
            // becomes 1 and the start map is loaded.
            if (server.active) Cbuf_AddText("disconnect\n");
            Cbuf_AddText("maxplayers 1\n");
            Cbuf_AddText("map start\n");
        } else if (mg.single_cursor == 1) {
            Menu_OpenLoad_f();
        } else {
            // May refuse to open, in which case this page stays.
            Menu_OpenSave_f();
        }
        break;
    }
}

// Each slot first gets the unused text and the mark not loadable, and keeps them if its file is
// missing or its first two fields cannot be read.
void Menu_ReadSaveSlots(void) {
    for (int n = 0; n < MAX_SAVEGAMES; n++) {
        Str_CopyBounded(mg.save_comment[n], "--- UNUSED SLOT ---", SAVE_COMMENT);
        mg.save_loadable[n] = false;
        char path[MAX_OSPATH + 16];
        // The 16 extra bytes leave room for the slash, the file name, at most s19.sav, and the
        // closing zero.
        snprintf(path, sizeof(path), "%s/s%i.sav", game_dir_path, n);
        FILE *f = fopen(path, "rb");
        if (!f) continue;
        int version;
        char comment[80];
        // The %79s conversion stops at white space, so a comment must be one word in the file,
        // with underscores for blanks. Its limit leaves one byte of the buffer for the closing
        // zero.
        if (fscanf(f, "%i\n", &version) == 1 && fscanf(f, "%79s\n", comment) == 1) {
            int i = 0;
            // The_Hall becomes "The Hall". A longer comment is cut at 39 characters, and the zero
            // after the loop also ends the unused text copied before.
            for (; i < SAVE_COMMENT - 1 && comment[i]; i++) mg.save_comment[n][i] = comment[i] == '_' ? ' ' : comment[i];
            mg.save_comment[n][i] = 0;
            mg.save_loadable[n] = true;
        }
        fclose(f);
    }
}

void Menu_OpenLoad_f(void) {
    Menu_Open(menu_load);
    // The files are read at each opening, so saves made since the last one show up.
    Menu_ReadSaveSlots();
}

void Menu_OpenSave_f(void) {
    // Without a running server, during an intermission or with more than one client slot there is
    // nothing to save here; the page that was open stays.
    if (!server.active || cl.intermission || server_static.maxclients != 1) return;
    Menu_Open(menu_save);
    Menu_ReadSaveSlots();
}

static void Menu_DrawSlots(const char *title) {
    Menu_DrawTitle(title);
    // Twenty rows of 8 units run from y 32 to 184.
    for (int n = 0; n < MAX_SAVEGAMES; n++) Menu_DrawTextPlain(16, 32 + 8 * n, mg.save_comment[n]);
    Menu_DrawGlyph(8, 32 + 8 * mg.load_cursor, Menu_CursorGlyph());
}

void Menu_DrawLoad(void) { Menu_DrawSlots("gfx/p_load.lmp"); }
void Menu_DrawSave(void) { Menu_DrawSlots("gfx/p_save.lmp"); }

// The keys common to loading and saving. True means that the key has been used up, so the callers
// are left with Enter alone.
static bool Menu_KeySlots(int key) {
    switch (key) {
    case K_ESCAPE:
        Menu_OpenSinglePlayer_f();
        return true;
    case K_UPARROW:
    case K_LEFTARROW:
        Menu_StepCursor(&mg.load_cursor, MAX_SAVEGAMES, -1);
        return true;
    case K_DOWNARROW:
    case K_RIGHTARROW:
        Menu_StepCursor(&mg.load_cursor, MAX_SAVEGAMES, 1);
        return true;
    }
    return false;
}

void Menu_KeyLoad(int key) {
    if (Menu_KeySlots(key) || key != K_ENTER) return;
    S_LocalSound("misc/menu2.wav");
    // An unused slot gives the sound but leaves the page open.
    if (!mg.save_loadable[mg.load_cursor]) return;
    Menu_Close();
    // The plaque goes up before the command is queued, so it is already requested when the load
    // runs.
    SCR_ShowLoadingPlaque();
    Cbuf_AddText(COM_TempFormat("load s%i\n", mg.load_cursor));
}

// An unused slot is a valid choice here, so save_loadable is not asked.
void Menu_KeySave(int key) {
    if (Menu_KeySlots(key) || key != K_ENTER) return;
    Menu_Close();
    Cbuf_AddText(COM_TempFormat("save s%i\n", mg.load_cursor));
}

// ---- multiplayer and player setup ----

void Menu_OpenMultiPlayer_f(void) { Menu_Open(menu_multiplayer); }

void Menu_DrawMultiPlayer(void) {
    Menu_DrawPlaque();
    Menu_DrawTitle("gfx/p_multi.lmp");
    Menu_DrawPicture(72, 32, Draw_CachePic("gfx/mp_menu.lmp"));
    Menu_DrawSpinningDot(mg.multi_cursor);
    if (!Menu_NetAvailable()) Menu_DrawTextPlain(52, 148, "No Communications Available");
}

static void Menu_OpenNetwork(void);

void Menu_KeyMultiPlayer(int key) {
    switch (key) {
    case K_ESCAPE:
        Menu_OpenMain_f();
        break;
    case K_DOWNARROW:
        Menu_StepCursor(&mg.multi_cursor, MULTI_ITEMS, 1);
        break;
    case K_UPARROW:
        Menu_StepCursor(&mg.multi_cursor, MULTI_ITEMS, -1);
        break;
    case K_ENTER:
        menu.entersound = true;
        if (mg.multi_cursor < 2) {
            if (!Menu_NetAvailable()) break;
            // Must be set before the network page opens, because the pages after it read it to
            // choose their rows, texts and next step.
            mg.joining = mg.multi_cursor == 0;
            Menu_OpenNetwork();
        } else {
            Menu_OpenSetup_f();
        }
        break;
    }
}

// The page edits copies of the settings, so leaving with Escape drops the changes and the next
// opening reads the live values again.
void Menu_OpenSetup_f(void) {
    Menu_Open(menu_setup);
    Str_CopyBounded(mg.setup_myname, cl_name.string, sizeof(mg.setup_myname));
    Str_CopyBounded(mg.setup_hostname, hostname.string, sizeof(mg.setup_hostname));
    // One number holds both colours, the shirt in the upper four bits and the trousers in the
    // lower: 77 gives 4 and 13.
    const int colour = (int)cl_color.value;
    mg.setup_top = mg.setup_oldtop = (colour >> 4) & 15;
    mg.setup_bottom = mg.setup_oldbottom = colour & 15;
}

void Menu_DrawSetup(void) {
    // One height for each cursor row, equal to the y at which its label is drawn below.
    static const int rows[SETUP_ITEMS] = {40, 56, 80, 104, 140};
    Menu_DrawPlaque();
    Menu_DrawTitle("gfx/p_multi.lmp");
    Menu_DrawTextPlain(64, 40, "Hostname");
    Menu_DrawFrameBox(160, 32, 16, 1);
    Menu_DrawTextPlain(168, 40, mg.setup_hostname);
    Menu_DrawTextPlain(64, 56, "Your name");
    Menu_DrawFrameBox(160, 48, 16, 1);
    Menu_DrawTextPlain(168, 56, mg.setup_myname);
    Menu_DrawTextPlain(64, 80, "Shirt color");
    Menu_DrawTextPlain(64, 104, "Pants color");
    Menu_DrawFrameBox(64, 132, 14, 1);
    Menu_DrawTextPlain(72, 140, "Accept Changes");
    Menu_DrawPicture(160, 64, Draw_CachePic("gfx/bigbox.lmp"));
    const glpic_t *player = Draw_CachePic("gfx/menuplyr.lmp");
    // Turns a colour number into the first palette index of its row, so colour 4 starts at 64. The
    // table is shared and the colours change with the keys, so it is built again for each frame.
    Menu_BuildPlayerTranslation(mg.setup_top * 16, mg.setup_bottom * 16);
    Menu_DrawPictureTranslated(172, 72, player);
    Menu_DrawGlyph(56, rows[mg.setup_cursor], Menu_CursorGlyph());
    if (mg.setup_cursor == 0)
        Menu_DrawGlyph(168 + 8 * (int)strlen(mg.setup_hostname), 40, Menu_TextCursorGlyph());
    if (mg.setup_cursor == 1) Menu_DrawGlyph(168 + 8 * (int)strlen(mg.setup_myname), 56, Menu_TextCursorGlyph());
}

// Steps through 0 to 13 and wraps at both ends. The mask in Menu_OpenSetup_f can also let 14 or 15
// in; one step in either direction brings those back into the range.
static void Menu_StepColour(int *colour, int step) {
    S_LocalSound("misc/menu3.wav");
    *colour += step;
    if (*colour > 13) *colour = 0;
    if (*colour < 0) *colour = 13;
}

void Menu_KeySetup(int key) {
    // Null on the colour and accept rows, so typing and Backspace do nothing there.
    char *field = mg.setup_cursor == 0 ? mg.setup_hostname : mg.setup_cursor == 1 ? mg.setup_myname : nullptr;
    switch (key) {
    case K_ESCAPE:
        Menu_OpenMultiPlayer_f();
        return;
    case K_UPARROW:
        Menu_StepCursor(&mg.setup_cursor, SETUP_ITEMS, -1);
        return;
    case K_DOWNARROW:
        Menu_StepCursor(&mg.setup_cursor, SETUP_ITEMS, 1);
        return;
    case K_LEFTARROW:
    case K_RIGHTARROW:
    case K_ENTER: {
        // Enter counts as a step to the right on the colour rows; on the two name rows it does
        // nothing.
        const int step = key == K_LEFTARROW ? -1 : 1;
        if (mg.setup_cursor == 2) {
            Menu_StepColour(&mg.setup_top, step);
        } else if (mg.setup_cursor == 3) {
            Menu_StepColour(&mg.setup_bottom, step);
        } else if (key == K_ENTER && mg.setup_cursor == 4) {
            // Only values that differ are sent. The name and colours go through queued commands,
            // while the host name is set at once.
            if (strcmp(cl_name.string, mg.setup_myname))
                Cbuf_AddText(COM_TempFormat("name \"%s\"\n", mg.setup_myname));
            if (strcmp(hostname.string, mg.setup_hostname)) Cvar_Set("hostname", mg.setup_hostname);
            if (mg.setup_top != mg.setup_oldtop || mg.setup_bottom != mg.setup_oldbottom)
                Cbuf_AddText(COM_TempFormat("color %i %i\n", mg.setup_top, mg.setup_bottom));
            menu.entersound = true;
            Menu_OpenMultiPlayer_f();
        }
        return;
    }
    case K_BACKSPACE:
        if (field && field[0]) field[strlen(field) - 1] = 0;
        return;
    }
    // a '"' would end the quoted name of the queued command early
    if (field && Menu_IsQuotableChar(key, 127)) {
        const size_t length = strlen(field);
        // Holds the name to 15 characters, leaving the last byte of the field for the zero.
        if (length < SETUP_NAME_MAX) {
            field[length] = (char)key;
            field[length + 1] = 0;
        }
    }
}

// ---- network choice ----

static const char *const net_help[NET_ITEMS][4] = {
    {"                        ", " Two computers connected", "   through two modems.  ", "                        "},
    {"                        ", " Two computers connected", " by a null-modem cable. ", "                        "},
    {" Novell network LANs    ", " or Windows 95 DOS-box. ", "                        ", "(LAN=Local Area Network)"},
    {" Commonly used to play  ", " over the Internet, but ", " also used on a Local   ", " Area Network.          "},
};

// Entries 0 to 2 are never available; only the TCP/IP row can be chosen, and only when there is an
// address.
static bool Menu_NetEntryAvailable(int entry) { return entry == 3 && Menu_TcpipAvailable(); }

static void Menu_OpenNetwork(void) {
    Menu_Open(menu_net);
    if (mg.net_cursor > 3) mg.net_cursor = 0;
    // Moves down to the first row that can be chosen: with TCP/IP a cursor at 0 stops at 3. The
    // count of tries ends the walk after one full round when no row is available.
    for (int tries = 0; tries < NET_ITEMS && !Menu_NetEntryAvailable(mg.net_cursor); tries++)
        mg.net_cursor = (mg.net_cursor + 1) % NET_ITEMS;
}

void Menu_DrawNetwork(void) {
    Menu_DrawPlaque();
    Menu_DrawTitle("gfx/p_multi.lmp");
    Menu_DrawPicture(72, 70, Draw_CachePic("gfx/dim_ipx.lmp"));
    Menu_DrawPicture(72, 89, Draw_CachePic(Menu_TcpipAvailable() ? "gfx/netmen4.lmp" : "gfx/dim_tcp.lmp"));
    Menu_DrawFrameBox(56, 134, 24, 4);
    for (int i = 0; i < 4; i++) Menu_DrawTextPlain(64, 142 + 8 * i, net_help[mg.net_cursor][i]);
    Menu_DrawSpinningDot(mg.net_cursor);
}

static void Menu_OpenLanConfig(void);

void Menu_KeyNetwork(int key) {
    switch (key) {
    case K_ESCAPE:
        Menu_OpenMultiPlayer_f();
        return;
    case K_DOWNARROW:
    case K_UPARROW: {
        const int step = key == K_DOWNARROW ? 1 : -1;
        int tries = 0;
        // Moves at least once and then skips rows that cannot be chosen. Going up from 3 passes 2,
        // 1 and 0 and comes back to 3, with a sound for each step. Without an available row it
        // stops after four steps, where it began.
        do Menu_StepCursor(&mg.net_cursor, NET_ITEMS, step);
        while (!Menu_NetEntryAvailable(mg.net_cursor) && ++tries < NET_ITEMS);
        return;
    }
    case K_ENTER:
        menu.entersound = true;
        if (mg.net_cursor >= 2 && Menu_NetEntryAvailable(mg.net_cursor)) Menu_OpenLanConfig();
        return;
    }
}

// ---- LAN configuration ----

static void Menu_ReturnToLan(void) {
    // Goes back to the page that started the connection. It uses Menu_Open and not
    // Menu_OpenLanConfig, which would clear net_return_reason before the page could show it.
    Menu_Open(net_return_on_error == menu_slist ? menu_slist : menu_lanconfig);
    // Reset only after the line above has read it.
    net_return_on_error = 0;
}

static void Menu_OpenLanConfig(void) {
    Menu_Open(menu_lanconfig);
    // On the first opening the cursor goes to the address row when joining over TCP/IP, otherwise
    // to the search or OK row.
    if (mg.lan_cursor == -1) mg.lan_cursor = mg.joining && mg.net_cursor == 3 ? 2 : 1;
    // The address row exists only when joining, and the cursor may still stand there from an
    // earlier visit.
    if (!mg.joining && mg.lan_cursor == 2) mg.lan_cursor = 1;
    // Starts from the port in use, so an edit that was never confirmed with Enter is dropped.
    mg.lan_port = net_hostport;
    snprintf(mg.lan_port_text, sizeof(mg.lan_port_text), "%u", (unsigned)mg.lan_port);
    net_return_reason[0] = 0;
}

// Runs before a search, a new game or a connection, since the port typed on the page takes effect
// only here.
static void Menu_ReadyNetDriver(void) {
    Cbuf_AddText("stopdemo\n");
    net_hostport = mg.lan_port;
}

void Menu_DrawLanConfig(void) {
    const glpic_t *title = Draw_CachePic("gfx/p_multi.lmp");
    // The left edge of the centred title is also the margin from which the other rows are placed.
    const int x = (320 - title->width) / 2;
    Menu_DrawPicture(x, 4, title);
    Menu_DrawTextPlain(x, 32, COM_TempFormat("%s - %s", mg.joining ? "Join Game" : "New Game", "TCP/IP"));
    Menu_DrawTextPlain(x + 8, 52, "Address:");
    Menu_DrawTextPlain(x + 80, 52, my_tcpip_address);
    Menu_DrawTextPlain(x + 8, 72, "Port");
    Menu_DrawFrameBox(x + 72, 64, 6, 1);
    Menu_DrawTextPlain(x + 80, 72, mg.lan_port_text);
    if (mg.joining) {
        Menu_DrawTextPlain(x + 8, 92, "Search for local games...");
        Menu_DrawTextPlain(x + 8, 108, "Join game at:");
        Menu_DrawFrameBox(x + 16, 116, 22, 1);
        Menu_DrawTextPlain(x + 24, 124, mg.lan_join);
    } else {
        Menu_DrawFrameBox(x + 8, 84, 2, 1);
        Menu_DrawTextPlain(x + 16, 92, "OK");
    }
    // The port, the search or OK row, and the address, which is drawn only when joining.
    static const int rows[3] = {72, 92, 124};
    // A cursor still at -1 would read in front of the table.
    const int cursor = mg.lan_cursor < 0 ? 0 : mg.lan_cursor;
    Menu_DrawGlyph(x, rows[cursor], Menu_CursorGlyph());
    if (cursor == 0) Menu_DrawGlyph(x + 80 + 8 * (int)strlen(mg.lan_port_text), 72, Menu_TextCursorGlyph());
    if (cursor == 2) Menu_DrawGlyph(x + 24 + 8 * (int)strlen(mg.lan_join), 124, Menu_TextCursorGlyph());
    if (net_return_reason[0]) Menu_DrawTextPlain(x + 8, 148, net_return_reason);
}

static void Menu_OpenGameOptions(void);
static void Menu_OpenSearch(void);

static void Menu_KeyLanRow(int key) {
    // A new game has no address row, so the cursor wraps after two rows.
    const int rows = mg.joining ? 3 : 2;
    switch (key) {
    case K_ESCAPE:
        Menu_OpenNetwork();
        return;
    case K_UPARROW:
        Menu_StepCursor(&mg.lan_cursor, rows, -1);
        return;
    case K_DOWNARROW:
        Menu_StepCursor(&mg.lan_cursor, rows, 1);
        return;
    case K_ENTER:
        // Enter on the port row does nothing; the number is already taken over after each key.
        if (mg.lan_cursor == 0) return;
        menu.entersound = true;
        Menu_ReadyNetDriver();
        if (mg.lan_cursor == 1) {
            if (mg.joining)
                Menu_OpenSearch();
            else
                Menu_OpenGameOptions();
        } else {
            // Set before the connection is queued, so that Menu_ReturnToLan knows which page to
            // reopen.
            net_return_on_error = menu_lanconfig;
            net_return_menu_hook = Menu_ReturnToLan;
            Menu_Close();
            Cbuf_AddText(COM_TempFormat("connect \"%s\"\n", mg.lan_join));
        }
        return;
    case K_BACKSPACE:
        if (mg.lan_cursor == 0 && mg.lan_port_text[0]) mg.lan_port_text[strlen(mg.lan_port_text) - 1] = 0;
        if (mg.lan_cursor == 2 && mg.lan_join[0]) mg.lan_join[strlen(mg.lan_join) - 1] = 0;
        return;
    }
    if (mg.lan_cursor == 0 && key >= '0' && key <= '9') {
        const size_t length = strlen(mg.lan_port_text);
        // Five digits are enough for 65535 and fill the text field together with its zero.
        if (length < 5) {
            mg.lan_port_text[length] = (char)key;
            mg.lan_port_text[length + 1] = 0;
        }
    }
    // a '"' would end the quoted address of the queued command early
    if (mg.lan_cursor == 2 && Menu_IsQuotableChar(key, 126)) {
        const size_t length = strlen(mg.lan_join);
        if (length < LAN_ADDRESS_MAX) {
            mg.lan_join[length] = (char)key;
            mg.lan_join[length + 1] = 0;
        }
    }
}

void Menu_KeyLanConfig(int key) {
    // The row's key is handled first, then the port text is read back and rewritten, so lan_port
    // is up to date before a later Enter uses it.
    Menu_KeyLanRow(key);
    // an emptied text reads as 0, so the next digit typed starts a fresh number
    const long port = strtol(mg.lan_port_text, nullptr, 10);
    // A number past 65535 leaves the old port: typing 7 after 6553 gives 65537, which is refused,
    // and the next line puts 6553 back.
    if (port < 65536) mg.lan_port = (int)port;
    // Rewriting the text also removes leading zeros: 0 followed by 2 is read as 2.
    snprintf(mg.lan_port_text, sizeof(mg.lan_port_text), "%u", (unsigned)mg.lan_port);
}

// ---- game options of a new network game ----

struct level_t {
    // The name goes into the map command, the title is what the page shows.
    const char *name, *title;
};
struct episode_t {
    const char *title;
    // A set is a run of count entries in levels, beginning at index first.
    int first, count;
};

// The sample game's levels: the first of every set is the start map.
static const level_t levels[] = {{"start", "Entrance"}, {"second", "The Second Hall"}};
// The extra maps must stay the last set, because EXTRA_EPISODE is taken from the end of the table.
// Their count is 0 here since the real one comes from extra_map_count.
static const episode_t episodes[] = {{"Welcome", 0, 1}, {"The Halls", 1, 1}, {"Extra Maps", 0, 0}};
static constexpr int NUM_EPISODES = (int)(sizeof(episodes) / sizeof(episodes[0]));
static constexpr int EXTRA_EPISODE = NUM_EPISODES - 1;

static int Menu_EpisodeLevels(int episode) { return episode == EXTRA_EPISODE ? extra_map_count : episodes[episode].count; }

static const char *Menu_LevelMap(void) {
    // An empty extra set falls back to the start map, so the map command always gets a name.
    if (mg.episode == EXTRA_EPISODE) return mg.level < extra_map_count ? extra_maps[mg.level] : "start";
    // Set 1 with level 0 reads levels[1], the map "second".
    return levels[episodes[mg.episode].first + mg.level].name;
}

static void Menu_OpenGameOptions(void) {
    Menu_Open(menu_gameoptions);
    // On the first opening the present player limit is taken over. If that is below 2, as in a
    // single player game, the highest allowed number is offered.
    if (mg.maxplayers == 0) mg.maxplayers = server_static.maxclients;
    if (mg.maxplayers < 2) mg.maxplayers = server_static.maxclients_limit;
}

void Menu_DrawGameOptions(void) {
    Menu_DrawPlaque();
    Menu_DrawTitle("gfx/p_multi.lmp");
    Menu_DrawFrameBox(152, 32, 10, 1);
    Menu_DrawTextPlain(160, 40, "begin game");
    Menu_DrawTextPlain(0, 56, "      Max players");
    Menu_DrawTextPlain(160, 56, COM_TempFormat("%i", mg.maxplayers));
    Menu_DrawTextPlain(0, 64, "        Game Type");
    Menu_DrawTextPlain(160, 64, coop.value ? "Cooperative" : "Deathmatch");
    Menu_DrawTextPlain(0, 72, "        Teamplay");
    const int team = (int)teamplay.value;
    static const char *const pelth_team[7] = {"Off", "No Friendly Fire", "Friendly Fire", "Tag",
                                              "Capture the Flag", "One Flag CTF", "Three Team CTF"};
    // The setting can hold a number outside the table, so it is checked before it is used as an
    // index and otherwise shown as off.
    const char *team_text = game_pelth ? (team >= 1 && team <= 6 ? pelth_team[team] : "Off")
                                       : (team == 1 ? "No Friendly Fire" : team == 2 ? "Friendly Fire" : "Off");
    Menu_DrawTextPlain(160, 72, team_text);
    Menu_DrawTextPlain(0, 80, "            Skill");
    const int level = (int)skill.value;
    // Anything other than 0, 1 or 2 is shown as the hardest level.
    Menu_DrawTextPlain(160, 80,
                       level == 0   ? "Easy difficulty"
                       : level == 1 ? "Normal difficulty"
                       : level == 2 ? "Hard difficulty"
                                    : "Nightmare difficulty");
    Menu_DrawTextPlain(0, 88, "       Frag Limit");
    Menu_DrawTextPlain(160, 88, fraglimit.value ? COM_TempFormat("%i frags", (int)fraglimit.value) : "none");
    Menu_DrawTextPlain(0, 96, "       Time Limit");
    Menu_DrawTextPlain(160, 96, timelimit.value ? COM_TempFormat("%i minutes", (int)timelimit.value) : "none");
    Menu_DrawTextPlain(0, 112, "         Episode");
    Menu_DrawTextPlain(160, 112, episodes[mg.episode].title);
    Menu_DrawTextPlain(0, 120, "           Level");
    // Extra maps have no titles, only the map name on the line below.
    if (mg.episode == EXTRA_EPISODE)
        Menu_DrawTextPlain(160, 120, "Extra Map");
    else
        Menu_DrawTextPlain(160, 120, levels[episodes[mg.episode].first + mg.level].title);
    Menu_DrawTextPlain(160, 128, Menu_LevelMap());
    // Must match the heights of the rows drawn above, including the gaps after the first and the
    // seventh.
    static const int rows[GAME_OPTION_ITEMS] = {40, 56, 64, 72, 80, 88, 96, 112, 120};
    Menu_DrawGlyph(144, rows[mg.options_cursor], Menu_CursorGlyph());
    if (mg.warning_until > host_wallclock) {
        static const char *const lines[4] = {"  More than 4 players   ", " requires using command ",
                                             "line parameters; please ", "   see techinfo.txt.    "};
        Menu_DrawFrameBox(56, 138, 24, 4);
        for (int i = 0; i < 4; i++) Menu_DrawTextPlain(64, 146 + 8 * i, lines[i]);
    }
}

// Leaving the range jumps to its other end: with a maximum of 100, 100 + 10 gives 0 and 0 - 10
// gives 100.
static float Menu_Wrap(float value, float step, float maximum) {
    value += step;
    if (value > maximum) return 0;
    if (value < 0) return maximum;
    return value;
}

// Step is 1 or -1. Row 0 begins the game and has no value, so the callers keep it away from here.
static void Menu_ChangeGameOption(int step) {
    S_LocalSound("misc/menu3.wav");
    switch (mg.options_cursor) {
    case 1:
        mg.maxplayers += step;
        // Going over the limit puts the number back and shows the notice for five seconds.
        if (mg.maxplayers > server_static.maxclients_limit) {
            mg.maxplayers = server_static.maxclients_limit;
            mg.warning_until = host_wallclock + 5;
        }
        // Comes after the upper limit and so has the last word.
        if (mg.maxplayers < 2) mg.maxplayers = 2;
        break;
    case 2:
        Cvar_SetNumber("coop", coop.value ? 0 : 1);
        break;
    case 3:
        // The maximum follows the number of team modes that the page can name for the game in use.
        Cvar_SetNumber("teamplay", Menu_Wrap(teamplay.value, (float)step, game_pelth ? 6.0f : 2.0f));
        break;
    case 4: {
        // Skill stops at 0 and 3 and does not wrap like the limits below.
        float value = skill.value + step;
        if (value > 3) value = 3;
        if (value < 0) value = 0;
        Cvar_SetNumber("skill", value);
        break;
    }
    case 5:
        Cvar_SetNumber("fraglimit", Menu_Wrap(fraglimit.value, 10.0f * step, 100));
        break;
    case 6:
        Cvar_SetNumber("timelimit", Menu_Wrap(timelimit.value, 5.0f * step, 60));
        break;
    case 7:
        mg.episode = (mg.episode + step + NUM_EPISODES) % NUM_EPISODES;
        // The new set may have fewer levels, so the old index could lie past its end.
        mg.level = 0;
        break;
    case 8: {
        const int count = Menu_EpisodeLevels(mg.episode);
        // Without extra maps the count is 0 and the remainder would divide by zero.
        mg.level = count > 0 ? (mg.level + step + count) % count : 0;
        break;
    }
    }
}

void Menu_KeyGameOptions(int key) {
    switch (key) {
    case K_ESCAPE:
        Menu_OpenNetwork();
        return;
    case K_UPARROW:
        Menu_StepCursor(&mg.options_cursor, GAME_OPTION_ITEMS, -1);
        return;
    case K_DOWNARROW:
        Menu_StepCursor(&mg.options_cursor, GAME_OPTION_ITEMS, 1);
        return;
    case K_LEFTARROW:
        if (mg.options_cursor) Menu_ChangeGameOption(-1);
        return;
    case K_RIGHTARROW:
        if (mg.options_cursor) Menu_ChangeGameOption(1);
        return;
    case K_ENTER:
        S_LocalSound("misc/menu2.wav");
        // On the value rows Enter works like the right arrow.
        if (mg.options_cursor) {
            Menu_ChangeGameOption(1);
            return;
        }
        // The order matters: a running server ends first, then the player limit is set, and the
        // map that starts the new game comes last.
        if (server.active) Cbuf_AddText("disconnect\n");
        Cbuf_AddText("listen 0\n");
        Cbuf_AddText(COM_TempFormat("maxplayers %u\n", (unsigned)mg.maxplayers));
        SCR_ShowLoadingPlaque();
        Cbuf_AddText(COM_TempFormat("map %s\n", Menu_LevelMap()));
        return;
    }
}

// ---- server search and list ----

static void Menu_OpenSearch(void) {
    // Sets the page without Menu_Open, so a search started with Space from the list asks for no
    // enter sound.
    key_dest = key_menu;
    menu_state = menu_search;
    slist_silent = 1;
    // Cleared before the search begins, so that Menu_DrawSearch notes the time at which this one
    // ends.
    mg.search_complete = false;
    Net_Slist_f();
}

void Menu_DrawSearch(void) {
    Menu_DrawTitle("gfx/p_multi.lmp");
    Menu_DrawFrameBox(108, 32, 12, 1);
    Menu_DrawTextPlain(116, 40, "Searching...");
    // The drawing itself drives the search: each frame runs the network polls until the search is
    // over, and the page takes no keys.
    if (slist_in_progress) {
        NET_RunPolls();
        return;
    }
    // Notes the end of the search once; later frames must not move the time, or the wait below
    // would not run out.
    if (!mg.search_complete) {
        mg.search_complete = true;
        mg.search_done_time = host_wallclock;
    }
    // Servers were found: the list starts at the top, unsorted and without the message of an
    // earlier failed connection.
    if (hostcache_count) {
        Menu_Open(menu_slist);
        mg.slist_cursor = 0;
        mg.slist_sorted = false;
        net_return_on_error = 0;
        net_return_reason[0] = 0;
        return;
    }
    Menu_DrawTextPlain(72, 64, "No Zerak servers found");
    // The message stays for three seconds, then the LAN page returns by itself.
    if (host_wallclock - mg.search_done_time >= 3) Menu_OpenLanConfig();
}

void Menu_DrawServerList(void) {
    // Sorts by name on the first drawing only. The host cache itself is reordered, so slist_cursor
    // points at the same entry that is drawn in its row.
    if (!mg.slist_sorted) {
        for (int i = 0; i < hostcache_count; i++)
            for (int j = i + 1; j < hostcache_count; j++)
                if (strcmp(hostcache[j].name, hostcache[i].name) < 0) {
                    const hostcache_t swap = hostcache[j];
                    hostcache[j] = hostcache[i];
                    hostcache[i] = swap;
                }
        mg.slist_sorted = true;
    }
    Menu_DrawTitle("gfx/p_multi.lmp");
    for (int n = 0; n < hostcache_count; n++) {
        const hostcache_t &h = hostcache[n];
        // A server with a maximum of 0 is listed without player numbers. Names and maps are padded
        // or cut to 15 characters to keep the columns straight.
        const char *line = h.maxusers ? COM_TempFormat("%-15.15s %-15.15s %2u/%2u\n", h.name, h.map,
                                                       (unsigned)h.users, (unsigned)h.maxusers)
                                      : COM_TempFormat("%-15.15s %-15.15s\n", h.name, h.map);
        Menu_DrawTextPlain(16, 32 + 8 * n, line);
    }
    Menu_DrawGlyph(0, 32 + 8 * mg.slist_cursor, Menu_CursorGlyph());
    if (net_return_reason[0]) Menu_DrawTextPlain(16, 148, net_return_reason);
}

void Menu_KeyServerList(int key) {
    switch (key) {
    case K_ESCAPE:
        Menu_OpenLanConfig();
        return;
    case K_SPACE:
        Menu_OpenSearch();
        return;
    case K_UPARROW:
    case K_LEFTARROW:
        // With an empty list Menu_StepCursor would divide by zero.
        if (hostcache_count) Menu_StepCursor(&mg.slist_cursor, hostcache_count, -1);
        return;
    case K_DOWNARROW:
    case K_RIGHTARROW:
        if (hostcache_count) Menu_StepCursor(&mg.slist_cursor, hostcache_count, 1);
        return;
    case K_ENTER:
        // True for an empty list too, where the cursor is 0, so no entry past the count is read.
        if (mg.slist_cursor >= hostcache_count) return;
        S_LocalSound("misc/menu2.wav");
        net_return_on_error = menu_slist;
        net_return_menu_hook = Menu_ReturnToLan;
        // The list is sorted again if a failed connection reopens the page. The order does not
        // change before the command below reads the chosen entry, since sorting happens only while
        // drawing.
        mg.slist_sorted = false;
        Menu_Close();
        Cbuf_AddText(COM_TempFormat("connect \"%s\"\n", hostcache[mg.slist_cursor].cname));
        return;
    }
}

// ---- the extra maps ----

static void Menu_ScanMapDirectory(const char *dir) {
    DIR *listing = opendir(dir);
    // A missing directory simply adds no maps.
    if (!listing) return;
    // The count is tested before a name is read, so a full list ends the scan without writing past
    // the array.
    while (extra_map_count < MAX_EXTRA_MAPS) {
        const dirent *entry = readdir(listing);
        if (!entry) break;
        const char *name = entry->d_name;
        const size_t length = strlen(name);
        // At least one character must stand before the ending, which is compared without regard to
        // case. The length test also keeps the pointer inside a short name.
        if (length < 5 || strcasecmp(name + length - 4, ".bsp")) continue;
        // The name is taken up to its first dot: second.bsp gives a stem of 6 characters.
        const size_t stem = strcspn(name, ".");
        // a cut name would not load: names too long for a slot are left out
        if (stem == 0 || stem >= EXTRA_MAP_NAME) continue;
        memcpy(extra_maps[extra_map_count], name, stem);
        extra_maps[extra_map_count][stem] = 0;
        extra_map_count++;
    }
    closedir(listing);
}

void Menu_ScanExtraMaps(void) {
    // Starts over, so a repeated scan replaces the list. Slots are filled in the order of the
    // directories, the base maps before those of the chosen game, and a map found in both takes
    // two slots.
    extra_map_count = 0;
    const char *base = base_dir_path[0] ? base_dir_path : ".";
    Menu_ScanMapDirectory(COM_TempFormat("%s/kv1/maps", base));
    const char *game = COM_SwitchValue("-game");
    // Game names beginning with kv1, in either case, are skipped, so the base directory is not
    // listed twice.
    if (game && strncasecmp(game, "kv1", 3)) Menu_ScanMapDirectory(COM_TempFormat("%s/%s/maps", base, game));
}
