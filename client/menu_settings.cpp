// The settings menus: options, controls, key bindings, sound, video and misc pages over
// the cvars they name, the class selection and the quit confirmation.
#include "client/client.h"
#include "client/menu.h"

#include <cstdio>
#include <cstring>

#include "core/cmd.h"
#include "core/cvar.h"
#include "core/host_cmd.h"
#include "core/keys.h"
#include "render/render.h"
#include "sound/sound.h"

#include <GL/gl.h>

namespace {

// Draws the settings pages and turns key presses on them into cvar changes, key binds, class
// impulses or a quit. Sound, video and misc are tables of rows that one shared routine draws and
// one shared key handler edits. Controls uses the same key handler but draws its rows itself,
// since several show a value that is not a plain on/off cvar. Cvars are looked up by name at each
// use, so the pages hold only cursors and a little state for key grabbing and quitting. Opening
// the quit prompt must record the page beneath it first, because drawing and cancelling both
// depend on that record.
constexpr int OPTIONS_ITEMS = 4, BIND_ROWS = 24, CLASS_COUNT = 8;

// A row of a value page: a slider over a range, or an on/off toggle.
enum row_kind_t { row_slider, row_toggle, row_action };
enum row_colour_t { colour_none, colour_red, colour_green, colour_blue };
// The tables below fill this struct by position, so a new or moved field means editing each row.
// Toggle and action rows leave the numbers at 0 because only sliders read them.
struct value_row_t {
    const char *label;
    const char *cvar;
    row_kind_t kind;
    // A negative step makes the right arrow lower the value. Brightness uses this with scale -2
    // and offset 1: going right from 0.8 gives 0.75, and the knob moves from 0.4 to 0.5.
    float step, minimum, maximum;
    // Chosen so the knob runs from 0 to 1 over the range. For viewsize, 30 gives (30 - 30) / 90 =
    // 0 and 120 gives (120 - 30) / 90 = 1.
    float scale, offset;   // the knob at (value - offset) x scale
    row_colour_t colour;
};

// The order matters here: Menu_DrawControls picks what to show by row index, so inserting or
// moving a row means changing the index tests there too. The row with a null cvar is the one that
// opens the key bindings.
const value_row_t controls_rows[] = {
    {"             Bind Keys", nullptr, row_action, 0, 0, 0, 0, 0, colour_none},
    {"           Mouse Speed", "sensitivity", row_slider, 0.5f, 1, 11, 0.1f, 1, colour_none},
    {"            Always Run", "cl_forwardspeed", row_action, 0, 0, 0, 0, 0, colour_none},
    {"          Invert Mouse", "m_pitch", row_action, 0, 0, 0, 0, 0, colour_none},
    {"            Lookspring", "lookspring", row_toggle, 0, 0, 0, 0, 0, colour_none},
    {"            Lookstrafe", "lookstrafe", row_toggle, 0, 0, 0, 0, 0, colour_none},
};

const value_row_t sound_rows[] = {
    {"       CD Music Volume", "bgmvolume", row_slider, 0.05f, 0, 1, 1, 0, colour_none},
    {"          Sound Volume", "volume", row_slider, 0.05f, 0, 1, 1, 0, colour_none},
};

// Order is free on this page, as drawing and editing both go by the row's own data. The two fog
// distance rows are the exception in behaviour: Menu_ChangeValueRow recognises them by cvar name
// and keeps them apart.
const value_row_t video_rows[] = {
    {"           Screen size", "viewsize", row_slider, 10, 30, 120, 1 / 90.0f, 30, colour_none},
    {"            Brightness", "brightness", row_slider, -0.05f, 0.5f, 1, -2, 1, colour_none},
    {"               Shadows", "r_shadows", row_toggle, 0, 0, 0, 0, 0, colour_none},
    {"           Water Alpha", "r_wateralpha", row_slider, 0.05f, 0, 1, 1, 0, colour_none},
    {"         Console Alpha", "con_alpha", row_slider, 0.05f, 0, 1, 1, 0, colour_none},
    {"      Status Bar Alpha", "sbar_alpha", row_slider, 0.05f, 0, 1, 1, 0, colour_none},
    {"                 Glows", "gl_glows", row_toggle, 0, 0, 0, 0, 0, colour_none},
    {"           Fullbrights", "gl_fbr", row_toggle, 0, 0, 0, 0, 0, colour_none},
    {"    Enviroment Mapping", "gl_envmap", row_toggle, 0, 0, 0, 0, 0, colour_none},
    {"   Underwater Caustics", "gl_caustics", row_toggle, 0, 0, 0, 0, 0, colour_none},
    {"   Fading CenterPrints", "centerfade", row_toggle, 0, 0, 0, 0, 0, colour_none},
    {"                   Fog", "gl_fogenable", row_toggle, 0, 0, 0, 0, 0, colour_none},
    {"             Fog Start", "gl_fogstart", row_slider, 50, 0, 4096, 1 / 4096.0f, 0, colour_none},
    {"               Fog End", "gl_fogend", row_slider, 50, 500, 4096, 1 / 4096.0f, 0, colour_none},
    {"               Red Fog", "gl_fogred", row_slider, 0.05f, 0, 1, 1, 0, colour_red},
    {"             Green Fog", "gl_foggreen", row_slider, 0.05f, 0, 1, 1, 0, colour_green},
    {"              Blue Fog", "gl_fogblue", row_slider, 0.05f, 0, 1, 1, 0, colour_blue},
    {"             Crosshair", "crosshair", row_slider, 1, 0, 10, 0.1f, 0, colour_none},
    {"            GeoCaustic", "gl_geocaustics", row_toggle, 0, 0, 0, 0, 0, colour_none},
    {"          AutoLavaFire", "r_autolava", row_toggle, 0, 0, 0, 0, 0, colour_none},
    {"          AutoTeleport", "r_autotele", row_toggle, 0, 0, 0, 0, 0, colour_none},
    {"          AutoFogwater", "r_autofogwater", row_toggle, 0, 0, 0, 0, 0, colour_none},
    {"         ExtraFX Level", "extra_fx", row_slider, 1, 0, 10, 0.1f, 0, colour_none},
    {"   Particle Near Limit", "gl_particle_limiter", row_slider, 0.5f, 0, 20, 0.05f, 0, colour_none},
    {"   Weapon Bobing Style", "cl_bobq2", row_slider, 0.5f, 0, 4, 0.01f, 0, colour_none},
    {"              Sky Flat", "sv_skyflattern", row_slider, 0.5f, 0, 64, 0.01f, 0, colour_none},
    {"             Sky Speed", "sv_skyspeedscale", row_slider, 0.5f, 0, 64, 0.01f, 0, colour_none},
    {"              Sky Size", "sv_skydim", row_slider, 0.5f, 0, 64, 0.01f, 0, colour_none},
    {"              Sky Slow", "sv_skyvalue", row_slider, 0.5f, 0, 64, 0.01f, 0, colour_none},
};

const value_row_t misc_rows[] = {
    {"       Improved Aiming", "impaim", row_toggle, 0, 0, 0, 0, 0, colour_none},
    {"          Chase Camera", "chase_active", row_toggle, 0, 0, 0, 0, 0, colour_none},
    {"       Clear Clip Area", "gl_clear", row_toggle, 0, 0, 0, 0, 0, colour_none},
    {"           Show Weapon", "r_drawviewmodel", row_toggle, 0, 0, 0, 0, 0, colour_none},
    {"            Mouse Look", "in_mlook", row_toggle, 0, 0, 0, 0, 0, colour_none},
    {"           Fps Counter", "show_fps", row_toggle, 0, 0, 0, 0, 0, colour_none},
    {"         Boobing Items", "r_bobbing", row_toggle, 0, 0, 0, 0, 0, colour_none},
    {"             Wave Size", "r_wave", row_slider, 1, 0, 20, 0.05f, 0, colour_none},
    {"              MapShots", "mapshots", row_toggle, 0, 0, 0, 0, 0, colour_none},
};

// The table is shared and constant, while the cursor is live state that stays where it was when
// the page is left and opened again.
struct value_page_t {
    const value_row_t *rows;
    int count;
    int cursor;
};
value_page_t controls_page = {controls_rows, (int)(sizeof(controls_rows) / sizeof(controls_rows[0])), 0};
value_page_t sound_page = {sound_rows, (int)(sizeof(sound_rows) / sizeof(sound_rows[0])), 0};
value_page_t video_page = {video_rows, (int)(sizeof(video_rows) / sizeof(video_rows[0])), 0};
value_page_t misc_page = {misc_rows, (int)(sizeof(misc_rows) / sizeof(misc_rows[0])), 0};

// The first string is the console command that gets bound and searched for, the second the text
// shown. BIND_ROWS must match the number of pairs, since drawing and cursor wrapping use it and a
// shortfall would leave null pointers.
const char *const bind_commands[BIND_ROWS][2] = {
    {"+attack", "attack"},           {"impulse 10", "change weapon"}, {"+jump", "jump / swim up"},
    {"+forward", "walk forward"},    {"+back", "backpedal"},          {"+left", "turn left"},
    {"+right", "turn right"},        {"+speed", "run"},               {"+moveleft", "step left"},
    {"+moveright", "step right"},    {"+strafe", "sidestep"},         {"+lookup", "look up"},
    {"+lookdown", "look down"},      {"centerview", "center view"},   {"+mlook", "mouse look"},
    {"+klook", "keyboard look"},     {"+moveup", "swim up"},          {"+movedown", "swim down"},
    {"mod_focus", "flashlight"},     {"messagemode3", "fast command"}, {"toggleviewmode", "toggleviewmodes"},
    {"addbot", "add bot"},           {"delbot", "del bot"},           {"screenshot", "screenshot"},
};

// Each line is padded to 24 characters, the width given to the frame box in Menu_DrawQuit, so the
// text is centred by its spaces.
const char *const quit_messages[8][4] = {
    {"  I pity the fool who   ", "   tries to quit this   ", "         game.          ", "                        "},
    {"                        ", "    There is no lame    ", "     excuses allowed    ", "                        "},
    {"                        ", "    Don't quit......    ", "    I don't suck.       ", "                        "},
    {"                        ", "      If you leave,     ", "   you'll be branded a  ", "       QUITTER!         "},
    {"                        ", "      if (y)            ", "     self.netname =     ", "       'loser'          "},
    {"                        ", "       Not enough!      ", "   Go kill some more!   ", "                        "},
    {"                        ", " I am not through with  ", "        you yet.        ", "                        "},
    {"      Poll results:     ", "      0% say yes        ", "      100% say no       ", "                        "},
};

// The position in this list also decides the impulse sent on Enter, 33 plus the index, so
// reordering the pictures changes which class each one selects.
const char *const class_pictures[CLASS_COUNT] = {
    "gfx/mech/mech3.lmp", "gfx/mech/spider3.lmp", "gfx/mech/fallen3.lmp", "gfx/mech/harv3.lmp",
    "gfx/mech/zepe3.lmp", "gfx/mech/herc3.lmp",   "gfx/mech/mamu3.lmp",   "gfx/mech/heav3.lmp",
};

struct menu_settings_t {
    int options_cursor;
    int bind_cursor;
    bool grabbing;
    int class_cursor;
    int quit_message;
    // Read only when quit_prev_menu is true; otherwise there was no menu beneath the prompt to go
    // back to.
    menustate_t quit_prev_page;
    bool quit_prev_menu;
};
menu_settings_t ms;

// A cvar that does not exist reads as 0, so its row still draws instead of dereferencing null.
float Menu_CvarValue(const char *name) {
    const cvar_t *var = Cvar_Lookup(name);
    return var ? var->value : 0;
}

void Menu_MoveCursor(int *cursor, int count, int step) {
    S_LocalSound("misc/menu1.wav");
    *cursor = (*cursor + step + count) % count;
}

// Rows are 8 units apart from y = 32, and the cursor glyph uses the same sum so it lines up with
// its row. Action rows get only their label here.
void Menu_DrawValueRows(const value_page_t &page) {
    for (int i = 0; i < page.count; i++) {
        const value_row_t &row = page.rows[i];
        const int y = 32 + 8 * i;
        Menu_DrawTextPlain(16, y, row.label);
        if (row.kind == row_toggle) {
            Menu_DrawOnOffColored(220, y, (int)Menu_CvarValue(row.cvar) != 0);
        } else if (row.kind == row_slider) {
            const float position = (Menu_CvarValue(row.cvar) - row.offset) * row.scale;
            if (row.colour != colour_none) {
                // The texture mode has to be modulate for the glyph colour to tint the slider;
                // under replace the texture's own colour would win.
                glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
                Draw_SetGlyphColor(row.colour == colour_red ? 1.0f : 0.0f, row.colour == colour_green ? 1.0f : 0.0f,
                                   row.colour == colour_blue ? 1.0f : 0.0f);
            }
            Menu_DrawSliderBar(220, y, position);
            if (row.colour != colour_none) {
                // Puts back white and replace mode, so the tint does not leak into the rows and
                // pages drawn afterwards.
                Draw_SetGlyphColor(1, 1, 1);
                glColor4f(1, 1, 1, 1);
                glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
            }
        }
    }
    Menu_DrawGlyph(200, 32 + 8 * page.cursor, Menu_CursorGlyph());
}

// One step of a row; the controls page's own rows act here too.
void Menu_ChangeValueRow(const value_row_t &row, int step) {
    S_LocalSound("misc/menu3.wav");
    if (row.kind == row_toggle) {
        // The direction of the step plays no part: left, right and Enter all flip the value
        // between 0 and 1.
        Cvar_SetNumber(row.cvar, Menu_CvarValue(row.cvar) == 0 ? 1.0f : 0.0f);
        return;
    }
    if (row.kind == row_action) {
        if (!row.cvar) {
            Menu_OpenBindings_f();
        } else if (!strcmp(row.cvar, "cl_forwardspeed")) {
            // Uses the same threshold of 200 that Menu_DrawControls tests, so the display follows
            // the switch: 400 shows as on and goes to 200, while 200 shows as off and goes to 400.
            // The backward speed is set to match.
            const float speed = Menu_CvarValue("cl_forwardspeed") > 200 ? 200.0f : 400.0f;
            Cvar_SetNumber("cl_forwardspeed", speed);
            Cvar_SetNumber("cl_backspeed", speed);
        } else {
            // the text of the value negated, so two steps give back the text exactly
            const cvar_t *var = Cvar_Lookup(row.cvar);
            // Without the cvar there is no text to negate, so the key press changes nothing.
            if (!var) return;
            char text[64];
            // Working on the text avoids any rounding from a float: "0.022" becomes "-0.022" and
            // the next step strips the sign again.
            if (var->string[0] == '-')
                Str_CopyBounded(text, var->string + 1, sizeof(text));
            else
                snprintf(text, sizeof(text), "-%s", var->string);
            Cvar_Set(row.cvar, text);
        }
        return;
    }
    // The step is 1 or -1 and picks the direction. The result is clamped to the row's range, so a
    // slider stops at its ends and does not wrap.
    float value = Menu_CvarValue(row.cvar) + row.step * (float)step;
    if (value < row.minimum) value = row.minimum;
    if (value > row.maximum) value = row.maximum;
    if (!strcmp(row.cvar, "gl_fogstart")) {
        const float end = Menu_CvarValue("gl_fogend");
        // Keeps the fog start at least 500 below the end. With the end at 1000, stepping up from
        // 480 gives 530, which is pulled back to 500.
        if (value > end - 500) value = end - 500;
    } else if (!strcmp(row.cvar, "gl_fogend")) {
        const float start = Menu_CvarValue("gl_fogstart");
        // The same gap seen from the other side: with the start at 700, the end cannot be stepped
        // below 1200. The row being edited gives way, and the other cvar is left alone.
        if (value < start + 500) value = start + 500;
    }
    Cvar_SetNumber(row.cvar, value);
}

// Key handling shared by the four value pages. Enter acts as a step to the right, which is how
// action rows such as the key bindings are opened, though either arrow triggers them as well. Keys
// not listed are ignored.
void Menu_KeyValuePage(value_page_t &page, int key) {
    switch (key) {
    case K_ESCAPE:
        Menu_OpenOptions_f();
        return;
    case K_UPARROW:
        Menu_MoveCursor(&page.cursor, page.count, -1);
        return;
    case K_DOWNARROW:
        Menu_MoveCursor(&page.cursor, page.count, 1);
        return;
    case K_ENTER:
        menu.entersound = true;
        Menu_ChangeValueRow(page.rows[page.cursor], 1);
        return;
    case K_RIGHTARROW:
        Menu_ChangeValueRow(page.rows[page.cursor], 1);
        return;
    case K_LEFTARROW:
        Menu_ChangeValueRow(page.rows[page.cursor], -1);
        return;
    }
}

}  // namespace

// ---- options ----

void Menu_OpenOptions_f(void) { Menu_Open(menu_options); }

void Menu_DrawOptions(void) {
    // The order must match the switch in Menu_KeyOptions, which opens a page by cursor position.
    static const char *const labels[OPTIONS_ITEMS] = {"              Controls", "                 Sound",
                                                      "                 Video", "                  Misc"};
    Menu_DrawPlaque();
    Menu_DrawTitle("gfx/p_option.lmp");
    for (int i = 0; i < OPTIONS_ITEMS; i++) Menu_DrawTextPlain(16, 32 + 8 * i, labels[i]);
    Menu_DrawGlyph(200, 32 + 8 * ms.options_cursor, Menu_CursorGlyph());
}

void Menu_KeyOptions(int key) {
    switch (key) {
    case K_ESCAPE:
        Menu_OpenMain_f();
        return;
    case K_UPARROW:
        Menu_MoveCursor(&ms.options_cursor, OPTIONS_ITEMS, -1);
        return;
    case K_DOWNARROW:
        Menu_MoveCursor(&ms.options_cursor, OPTIONS_ITEMS, 1);
        return;
    case K_ENTER:
        menu.entersound = true;
        switch (ms.options_cursor) {
        case 0: Menu_OpenControls_f(); break;
        case 1: Menu_OpenSound_f(); break;
        case 2: Menu_OpenVideo_f(); break;
        case 3: Menu_OpenMisc_f(); break;
        }
        return;
    }
}

void Menu_OpenControls_f(void) { Menu_Open(menu_controls); }
void Menu_OpenSound_f(void) { Menu_Open(menu_sound); }
void Menu_OpenVideo_f(void) { Menu_Open(menu_video); }
void Menu_OpenMisc_f(void) { Menu_Open(menu_misc); }

void Menu_DrawControls(void) {
    Menu_DrawPlaque();
    Menu_DrawTitle("gfx/p_option.lmp");
    // the controls page's own rows show through the same table
    for (int i = 0; i < controls_page.count; i++) {
        const value_row_t &row = controls_rows[i];
        const int y = 32 + 8 * i;
        Menu_DrawTextPlain(16, y, row.label);
        // Repeats the offset and scale from the sensitivity row in the table, so both have to
        // change together. A sensitivity of 3 puts the knob at (3 - 1) x 0.1 = 0.2.
        if (i == 1) Menu_DrawSliderBar(220, y, (Menu_CvarValue("sensitivity") - 1) * 0.1f);
        if (i == 2) Menu_DrawOnOffColored(220, y, Menu_CvarValue("cl_forwardspeed") > 200);
        // Inversion is stored as the sign of the pitch factor, so a negative value shows as on.
        if (i == 3) Menu_DrawOnOffColored(220, y, Menu_CvarValue("m_pitch") < 0);
        if (i >= 4) Menu_DrawOnOffColored(220, y, (int)Menu_CvarValue(row.cvar) != 0);
    }
    Menu_DrawGlyph(200, 32 + 8 * controls_page.cursor, Menu_CursorGlyph());
}

void Menu_KeyControls(int key) { Menu_KeyValuePage(controls_page, key); }

void Menu_DrawSound(void) {
    Menu_DrawPlaque();
    Menu_DrawTitle("gfx/p_option.lmp");
    Menu_DrawValueRows(sound_page);
}

void Menu_KeySound(int key) { Menu_KeyValuePage(sound_page, key); }

void Menu_DrawVideo(void) {
    Menu_DrawPlaque();
    Menu_DrawTitle("gfx/p_option.lmp");
    Menu_DrawValueRows(video_page);
}

void Menu_KeyVideo(int key) { Menu_KeyValuePage(video_page, key); }

void Menu_DrawMisc(void) {
    Menu_DrawPlaque();
    Menu_DrawTitle("gfx/p_option.lmp");
    Menu_DrawValueRows(misc_page);
}

void Menu_KeyMisc(int key) { Menu_KeyValuePage(misc_page, key); }

// ---- key bindings ----

void Menu_LookupKeysForCommand(const char *command, int *twokeys) {
    twokeys[0] = twokeys[1] = -1;
    const size_t length = strlen(command);
    int count = 0;
    for (int key = 0; key < 256 && count < 2; key++) {
        const char *binding = key_bindings[key];
        if (binding && !strncmp(binding, command, length)) twokeys[count++] = key;
    }
}

// Matches bindings the same way as Menu_LookupKeysForCommand but without stopping at two, so keys
// beyond those shown on the page are cleared as well.
void Menu_UnbindAllFor(const char *command) {
    const size_t length = strlen(command);
    for (int key = 0; key < 256; key++) {
        const char *binding = key_bindings[key];
        if (binding && binding[0] && !strncmp(binding, command, length)) Key_AssignCommand(key, "");
    }
}

void Menu_OpenBindings_f(void) { Menu_Open(menu_keys); }

void Menu_DrawBindings(void) {
    Menu_DrawTitle("gfx/ttl_cstm.lmp");
    if (ms.grabbing)
        Menu_DrawTextPlain(12, 32, "Press a key or button for this action");
    else
        Menu_DrawTextPlain(18, 32, "Enter to change, backspace to clear");
    for (int i = 0; i < BIND_ROWS; i++) {
        const int y = 48 + 8 * i;
        Menu_DrawTextPlain(16, y, bind_commands[i][1]);
        int keys[2];
        Menu_LookupKeysForCommand(bind_commands[i][0], keys);
        if (keys[0] == -1) {
            Menu_DrawTextPlain(140, y, "???");
            continue;
        }
        const char *name = Key_NumToName(keys[0]);
        Menu_DrawTextPlain(140, y, name);
        if (keys[1] != -1) {
            // Glyphs are 8 wide, so the second name follows the length of the first. For a
            // five-letter name x is 180, "or" goes at 188 and the second key at 212, one blank
            // glyph on each side of "or".
            const int x = 140 + 8 * (int)strlen(name);
            Menu_DrawTextPlain(x + 8, y, "or");
            Menu_DrawTextPlain(x + 32, y, Key_NumToName(keys[1]));
        }
    }
    Menu_DrawGlyph(130, 48 + 8 * ms.bind_cursor, ms.grabbing ? '=' : Menu_CursorGlyph());
}

// Works in two modes. While grabbing, the next key is taken as the new binding and returns before
// the switch, so arrows and Enter can be bound like other keys; otherwise keys move the cursor,
// clear a row or start a grab.
void Menu_KeyBindings(int key) {
    const char *command = bind_commands[ms.bind_cursor][0];
    if (ms.grabbing) {
        S_LocalSound("misc/menu1.wav");
        ms.grabbing = false;
        // Escape and the backquote cancel the grab and so cannot be bound from here. Numbers
        // outside 0 to 255 have no slot in the binding table.
        if (key == K_ESCAPE || key == '`' || key < 0 || key > 255) return;
        char line[CMD_LINE_SIZE];
        // The quotes keep a command with a space, such as impulse 10, together as one argument.
        // The line goes to the front of the command buffer, ahead of commands already waiting.
        snprintf(line, sizeof(line), "bind \"%s\" \"%s\"\n", Key_NumToName(key), command);
        Cbuf_PrependText(line);
        return;
    }
    switch (key) {
    case K_ESCAPE:
        Menu_OpenOptions_f();
        return;
    case K_ENTER: {
        S_LocalSound("misc/menu2.wav");
        int keys[2];
        Menu_LookupKeysForCommand(command, keys);
        // The page shows two keys per command, so when both are taken the old ones are cleared to
        // make room. With one key bound it is kept and the new key is added beside it.
        if (keys[1] != -1) Menu_UnbindAllFor(command);
        ms.grabbing = true;
        return;
    }
    case K_BACKSPACE:
    case K_DEL:
        S_LocalSound("misc/menu2.wav");
        Menu_UnbindAllFor(command);
        return;
    case K_UPARROW:
    case K_LEFTARROW:
        Menu_MoveCursor(&ms.bind_cursor, BIND_ROWS, -1);
        return;
    case K_DOWNARROW:
    case K_RIGHTARROW:
        Menu_MoveCursor(&ms.bind_cursor, BIND_ROWS, 1);
        return;
    }
}

// ---- class selection ----

void Menu_OpenClassSelect_f(void) { Menu_Open(menu_class); }

void Menu_DrawClassSelect(void) {
    Menu_DrawTextPlain(16, 22, ".:: Select your Class ::.");
    // Guards the array index below; a cursor out of range falls back to the first class.
    if (ms.class_cursor < 0 || ms.class_cursor >= CLASS_COUNT) ms.class_cursor = 0;
    const glpic_t *pic = Draw_CachePic(class_pictures[ms.class_cursor]);
    // Centres the picture on a 320-wide menu: a picture 200 wide starts at x = 60.
    Menu_DrawPicture((320 - pic->width) / 2, 60, pic);
}

void Menu_KeyClassSelect(int key) {
    switch (key) {
    case K_ESCAPE:
        Menu_Close();
        return;
    case K_UPARROW:
        Menu_MoveCursor(&ms.class_cursor, CLASS_COUNT, -1);
        return;
    case K_DOWNARROW:
        Menu_MoveCursor(&ms.class_cursor, CLASS_COUNT, 1);
        return;
    case K_LEFTARROW:
    case K_RIGHTARROW:
        S_LocalSound("misc/menu3.wav");
        return;
    case K_ENTER:
        menu.entersound = true;
        Menu_Close();
        // Maps cursor 0 to 7 onto impulses 33 to 40, so the third picture sends impulse 35. The
        // text is queued as a console command and not run on the spot.
        Cbuf_AddText(COM_TempFormat("impulse %i\n", 33 + ms.class_cursor));
        return;
    }
}

// ---- quit ----

void Menu_Quit_f(void) {
    // A second call while the prompt is up must not get past here, or the prompt would record
    // itself as the page to return to.
    if (menu_state == menu_quit && key_dest == key_menu) return;
    // Both values are taken before Menu_Open makes the quit prompt the current page.
    ms.quit_prev_menu = key_dest == key_menu;
    ms.quit_prev_page = menu_state;
    Menu_Open(menu_quit);
    // Keeps the low three bits, giving 0 to 7 for the eight messages; 13, for example, selects
    // message 5. The mask relies on the number of messages being a power of two.
    ms.quit_message = COM_Random() & 7;
}

void Menu_DrawQuit(void) {
    if (ms.quit_prev_menu) {
        // The page beneath is drawn with itself as the current page, then the state goes back to
        // the quit prompt. Leaving out the restore would make the earlier page current again while
        // the prompt is still on screen.
        menu_state = ms.quit_prev_page;
        Menu_DrawPage(ms.quit_prev_page);
        menu_state = menu_quit;
        menu.skip_backdrop = true;
    }
    Menu_DrawFrameBox(56, 76, 24, 4);
    // The text starts 8 units in from the corner of the frame on both axes, which leaves one glyph
    // for the border.
    for (int i = 0; i < 4; i++) Menu_DrawTextPlain(64, 84 + 8 * i, quit_messages[ms.quit_message][i]);
}

// Cancelling returns to the recorded page, or closes the menu if none was open. Only y or Y
// confirms; Enter does nothing here, so it cannot quit by accident.
void Menu_KeyQuit(int key) {
    switch (key) {
    case K_ESCAPE:
    case 'n':
    case 'N':
        if (ms.quit_prev_menu) {
            Menu_Open(ms.quit_prev_page);
        } else {
            Menu_Close();
        }
        return;
    case 'y':
    case 'Y':
        // Input is moved from the menu to the console before the quit command runs, so that
        // command no longer sees the menu as the key destination.
        key_dest = key_console;
        Host_Quit_f();
        return;
    }
}
