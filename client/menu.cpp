// The menu framework: the open page, drawing in a 320-wide menu space centred on the
// screen, the shared marks and boxes, the menu sounds, the key dispatch and the commands.
#include "client/client.h"
#include "client/menu.h"

#include <cstdio>
#include <cstring>

#include "core/cmd.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/host.h"
#include "core/host_cmd.h"
#include "core/keys.h"
#include "render/render.h"
#include "sound/sound.h"

#include <GL/gl.h>

// Keeps track of the open menu page and passes each frame's drawing and each key press to it
// through a table indexed by the page number. Menu_Open and Menu_Close change menu_state together
// with key_dest, and Menu_RenderFrame draws only while both say that a menu is up. The drawing
// helpers take x in a 320-wide space and shift it to the middle of the screen. The pages share the
// menu struct, whose flags entersound and skip_backdrop are set by one routine and used up by the
// next rendered frame. Menu_Startup registers the commands that open the pages and prepares the
// game pages.
menustate_t menu_state = menu_none;
menu_shared_t menu;

static cvar_t samplerate = {"samplerate", "0", CVAR_ARCHIVE, 0, 0, 0, nullptr};

// With a conwidth of 640 the shift is 160. The cast makes the subtraction signed, so a width under
// 320 gives a negative shift and not a huge one.
static int Menu_XOffset(void) { return ((int)vid.conwidth - 320) / 2; }

void Menu_DrawGlyph(int x, int y, int glyph) { Draw_Glyph(x + Menu_XOffset(), y, glyph); }

void Menu_DrawTextHigh(int x, int y, const char *text) { Draw_TextHighSet(x + Menu_XOffset(), y, text, 0); }

void Menu_DrawTextPlain(int x, int y, const char *text) { Draw_Text(x + Menu_XOffset(), y, text, 0); }

void Menu_DrawPicture(int x, int y, const glpic_t *pic) {
    if (pic) Draw_PicQuad(x + Menu_XOffset(), y, pic);
}

// The colours come from menu.translation, so Menu_BuildPlayerTranslation has to fill the table
// first.
void Menu_DrawPictureTranslated(int x, int y, const glpic_t *pic) {
    if (pic) Draw_PlayerPicRecoloured(x + Menu_XOffset(), y, pic, menu.translation);
}

void Menu_DrawTitle(const char *path) {
    const glpic_t *pic = Draw_CachePic(path);
    // A picture 200 wide lands at x 60.
    Menu_DrawPicture((320 - pic->width) / 2, 4, pic);
}

void Menu_DrawPlaque(void) { Menu_DrawPicture(16, 4, Draw_CachePic("gfx/zplaque.lmp")); }

void Menu_DrawSpinningDot(int cursor) {
    char path[32];
    // Ten steps a second through six pictures numbered from 1: at 2.35 seconds 23 % 6 + 1 picks
    // number 6. The rows are 20 units apart, starting at y 32.
    snprintf(path, sizeof(path), "gfx/menudot%i.lmp", (int)(host_gametime * 10) % 6 + 1);
    Menu_DrawPicture(54, 32 + 20 * cursor, Draw_CachePic(path));
}

int Menu_CursorGlyph(void) { return 12 + ((int)(host_wallclock * 4) & 1); }

int Menu_TextCursorGlyph(void) { return 10 + ((int)(host_wallclock * 4) & 1); }

static void Menu_TranslateRange(int first, int base) {
    // Fills 16 neighbouring entries from the colour row starting at base. Rows from 128 up are
    // taken backwards: base 64 gives 64 to 79, base 208 gives 223 down to 208.
    for (int j = 0; j < 16; j++) menu.translation[first + j] = (byte)(base < 128 ? base + j : base + 15 - j);
}

// Top and bottom are the first palette index of a colour row, so the setup page passes its colour
// times 16. Starting from the identity leaves everything outside 16-31 and 96-111 unchanged.
void Menu_BuildPlayerTranslation(int top, int bottom) {
    for (int i = 0; i < 256; i++) menu.translation[i] = (byte)i;
    Menu_TranslateRange(16, top);
    Menu_TranslateRange(96, bottom);
}

// Width counts 8-unit characters but is laid in 16-unit columns, so an odd width is rounded up. A
// width of 16 gives 8 columns, 144 units across with both 8-unit sides. Each line adds 8 units of
// height between the top and bottom edges.
void Menu_DrawFrameBox(int x, int y, int width, int lines) {
    int cx = x;
    int cy = y;
    Menu_DrawPicture(cx, cy, Draw_CachePic("gfx/box_tl.lmp"));
    const glpic_t *pic = Draw_CachePic("gfx/box_ml.lmp");
    for (int n = 0; n < lines; n++) {
        cy += 8;
        Menu_DrawPicture(cx, cy, pic);
    }
    Menu_DrawPicture(cx, cy + 8, Draw_CachePic("gfx/box_bl.lmp"));
    cx += 8;
    while (width > 0) {
        cy = y;
        Menu_DrawPicture(cx, cy, Draw_CachePic("gfx/box_tm.lmp"));
        pic = Draw_CachePic("gfx/box_mm.lmp");
        for (int n = 0; n < lines; n++) {
            cy += 8;
            // The second row and those below it use the other middle piece; the first piece is
            // fetched again for each column.
            if (n == 1) pic = Draw_CachePic("gfx/box_mm2.lmp");
            Menu_DrawPicture(cx, cy, pic);
        }
        Menu_DrawPicture(cx, cy + 8, Draw_CachePic("gfx/box_bm.lmp"));
        width -= 2;
        cx += 16;
    }
    cy = y;
    Menu_DrawPicture(cx, cy, Draw_CachePic("gfx/box_tr.lmp"));
    pic = Draw_CachePic("gfx/box_mr.lmp");
    for (int n = 0; n < lines; n++) {
        cy += 8;
        Menu_DrawPicture(cx, cy, pic);
    }
    Menu_DrawPicture(cx, cy + 8, Draw_CachePic("gfx/box_br.lmp"));
}

void Menu_DrawSliderBar(int x, int y, float position) {
    if (position < 0) position = 0;
    if (position > 1) position = 1;
    Menu_DrawGlyph(x - 8, y, 128);
    for (int i = 0; i < 10; i++) Menu_DrawGlyph(x + 8 * i, y, 129);
    Menu_DrawGlyph(x + 80, y, 130);
    // The knob travels 72 units and not 80, so that at position 1 it covers the tenth cell and not
    // the right end at x + 80.
    Menu_DrawGlyph(x + (int)(position * 72), y, 131);
}

// Builds the slider as ten characters with the same glyph codes as Menu_DrawSliderBar. The buffer
// is static, so the next call overwrites the text. With a maximum of 10 and a value of 3 the knob
// is at index 3; at 0 or 9 it replaces an end piece.
const char *Menu_FormatSliderText(float maximum, float value) {
    static char text[11];
    text[0] = (char)128;
    for (int i = 1; i < 9; i++) text[i] = (char)129;
    text[9] = (char)130;
    text[10] = 0;
    // A maximum of 0 would divide by zero: the knob then stays first.
    float step = maximum / 10;
    int place = step > 0 ? COM_FloatToInt(value / step) : 0;
    if (place < 0) place = 0;
    if (place > 9) place = 9;
    text[place] = (char)131;
    return text;
}

void Menu_DrawOnOffColored(int x, int y, int on) {
    // GL_REPLACE would ignore the tint, so the mode is GL_MODULATE while the word is drawn. The
    // white colour and GL_REPLACE are set again afterwards, or later drawing would be tinted too.
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    if (on)
        Draw_SetGlyphColor(0, 1, 0);
    else
        Draw_SetGlyphColor(1, 0, 0);
    Menu_DrawTextHigh(x, y, on ? "on" : "off");
    Draw_SetGlyphColor(1, 1, 1);
    glColor4f(1, 1, 1, 1);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
}

void Menu_Open(menustate_t page) {
    key_dest = key_menu;
    menu_state = page;
    menu.entersound = true;
}

void Menu_Close(void) {
    // The demo loop's place is left alone here; Menu_KeyMain puts it back after calling this.
    key_dest = key_game;
    menu_state = menu_none;
}

void Menu_Toggle_f(void) {
    menu.entersound = true;
    // Only the main page is closed by the toggle; from a deeper page it leads back to the main
    // page, and from the console it toggles the console.
    if (key_dest == key_menu && menu_state == menu_main) {
        Menu_Close();
        return;
    }
    if (key_dest == key_console)
        Con_ToggleConsole_f();
    else
        Menu_OpenMain_f();
}

void Menu_OpenMain_f(void) {
    // Coming back from a deeper page must not save again: demonum is already -1 by then and the
    // real place would be lost.
    if (key_dest != key_menu) {
        menu.saved_demonum = cl_conn.demonum;
        cl_conn.demonum = -1;
    }
    Menu_Open(menu_main);
}

// ---- help ----

static constexpr int NUM_HELP_PAGES = 6;

void Menu_OpenHelp_f(void) {
    Menu_Open(menu_help);
    menu.help_page = 0;
}

static void Menu_DrawHelp(void) {
    char path[32];
    snprintf(path, sizeof(path), "gfx/help%i.lmp", menu.help_page);
    Menu_DrawPicture(0, 0, Draw_CachePic(path));
}

static void Menu_KeyHelp(int key) {
    switch (key) {
    case K_ESCAPE:
        Menu_OpenMain_f();
        break;
    case K_UPARROW:
    case K_RIGHTARROW:
        menu.entersound = true;
        menu.help_page = (menu.help_page + 1) % NUM_HELP_PAGES;
        break;
    case K_DOWNARROW:
    case K_LEFTARROW:
        menu.entersound = true;
        // Adding 5 in place of subtracting 1 keeps the dividend from going negative: page 0 goes
        // to 5.
        menu.help_page = (menu.help_page + NUM_HELP_PAGES - 1) % NUM_HELP_PAGES;
        break;
    }
}

// ---- the page table ----

struct menu_page_t {
    // Either pointer may be null; Menu_DrawPage and Menu_DispatchKey test it before the call.
    void (*draw)(void);
    void (*key)(int key);
};

// Indexed by menustate_t, so the rows must stay in the order of the enum; a row added in only one
// of them would send later pages to the wrong routines.
static const menu_page_t menu_pages[MENU_PAGE_COUNT] = {
    {nullptr, nullptr},                                  // none
    {Menu_DrawMain, Menu_KeyMain},                       // main
    {Menu_DrawSinglePlayer, Menu_KeySinglePlayer},       // single player
    {Menu_DrawLoad, Menu_KeyLoad},                       // load
    {Menu_DrawSave, Menu_KeySave},                       // save
    {Menu_DrawMultiPlayer, Menu_KeyMultiPlayer},         // multiplayer
    {Menu_DrawSetup, Menu_KeySetup},                     // player setup
    {Menu_DrawNetwork, Menu_KeyNetwork},                 // network choice
    {Menu_DrawOptions, Menu_KeyOptions},                 // options
    {Menu_DrawControls, Menu_KeyControls},               // controls
    {Menu_DrawBindings, Menu_KeyBindings},               // key bindings
    {Menu_DrawSound, Menu_KeySound},                     // sound
    {Menu_DrawVideo, Menu_KeyVideo},                     // video
    {Menu_DrawMisc, Menu_KeyMisc},                       // misc
    {Menu_DrawClassSelect, Menu_KeyClassSelect},         // class select
    {Menu_DrawHelp, Menu_KeyHelp},                       // help
    {Menu_DrawQuit, Menu_KeyQuit},                       // quit
    {nullptr, nullptr},                                  // serial config: no serial driver
    {nullptr, nullptr},                                  // modem config: no serial driver
    {Menu_DrawLanConfig, Menu_KeyLanConfig},             // LAN config
    {Menu_DrawGameOptions, Menu_KeyGameOptions},         // game options
    {Menu_DrawSearch, nullptr},                          // server search ignores keys
    {Menu_DrawServerList, Menu_KeyServerList},           // server list
};

void Menu_DrawPage(menustate_t page) {
    if (page > menu_none && page < MENU_PAGE_COUNT && menu_pages[page].draw) menu_pages[page].draw();
}

void Menu_RenderFrame(void) {
    if (menu_state == menu_none || key_dest != key_menu) return;
    // The flag holds for one frame only and must be set again for each frame that wants no
    // backdrop.
    if (menu.skip_backdrop) {
        menu.skip_backdrop = false;
    } else {
        scr_copy_everything = 1;
        if (scr_con_current) {
            Draw_ConsoleBackdrop((int)vid.conheight);
            S_UpdateExtraMix();
        } else {
            Draw_DimScreen();
        }
    }
    Menu_DrawPage(menu_state);
    // Comes after the page is drawn, so fetching its pictures is over before the sound starts. A
    // page opened while drawing, as Menu_DrawSearch does, is also heard in this frame.
    if (menu.entersound) {
        S_LocalSound("misc/menu2.wav");
        menu.entersound = false;
    }
    S_UpdateExtraMix();
}

void Menu_DispatchKey(int key) {
    if (menu_state > menu_none && menu_state < MENU_PAGE_COUNT && menu_pages[menu_state].key)
        menu_pages[menu_state].key(key);
}

void Menu_Startup(void) {
    Cmd_AddCommand("togglemenu", Menu_Toggle_f);
    Cmd_AddCommand("menu_main", Menu_OpenMain_f);
    Cmd_AddCommand("menu_singleplayer", Menu_OpenSinglePlayer_f);
    Cmd_AddCommand("menu_load", Menu_OpenLoad_f);
    Cmd_AddCommand("menu_save", Menu_OpenSave_f);
    Cmd_AddCommand("menu_multiplayer", Menu_OpenMultiPlayer_f);
    Cmd_AddCommand("menu_setup", Menu_OpenSetup_f);
    Cmd_AddCommand("menu_options", Menu_OpenOptions_f);
    Cmd_AddCommand("menu_controls", Menu_OpenControls_f);
    Cmd_AddCommand("menu_keys", Menu_OpenBindings_f);
    Cmd_AddCommand("menu_sound", Menu_OpenSound_f);
    Cmd_AddCommand("menu_video", Menu_OpenVideo_f);
    Cmd_AddCommand("menu_misc", Menu_OpenMisc_f);
    Cmd_AddCommand("help", Menu_OpenHelp_f);
    Cmd_AddCommand("menu_quit", Menu_Quit_f);
    Cmd_AddCommand("menu_misc2", Menu_OpenClassSelect_f);
    Cvar_RegisterVariable(&samplerate);
    // Sets the cursors that must not start at 0, so it has to run before a game page opens.
    Menu_InitGamePages();
}
