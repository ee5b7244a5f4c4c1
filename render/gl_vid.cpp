// Window, video modes and GL set-up: the mode list and its choice, the window and its
// GL context, the start-up report, the palette, the frame's swap and the window procedure.
#include "render/gl_vid.h"

#include <GL/gl.h>
#include <array>
#include <SDL.h>
#include <cmath>
#include <cpuid.h>
#include <cstring>
#include <x86intrin.h>

#include "client/client.h"
#include "client/input.h"
#include "core/cmd.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/host.h"
#include "core/keys.h"
#include "core/sys.h"
#include "platform/sys.h"
#include "platform/video.h"
#include "server/pr_cmds.h"
#include "sound/sound.h"

// Brings up the display, keeps it in step with window events and shuts it down. VID_Startup builds
// vid_modelist, with the window in slot 0 and fullscreen modes from 1, lets VID_ChooseMode pick
// one from the saved file and the command line, opens it through VID_SetMode and then creates the
// GL context that GL_InitState needs. After that VID_WindowProc turns SDL events into keys, mouse
// buttons and activation changes, and GL_FinishFrame swaps and adjusts the mouse grab. Activation,
// sound and mouse state live in shared globals, so the order of the steps matters.
int app_active = 1, app_minimized = 0;
int console_enabled = 1;
vid_t vid;
uint32_t palette_rgba[256];

// Slot 0 is the window and slots 1 to vid_modecount - 1 are fullscreen modes. The searches start
// at 1 for that reason.
vidmode_t vid_modelist[MAX_VID_MODES];
int vid_modecount;
// What VID_ModeRecord returns for a number outside the list, so its callers need no null test.
vidmode_t bad_mode_record;
int vid_modenum = -1, vid_modestate = 3, vid_windowed, vid_desktop_mode;
int vid_startup_found, vid_startup_width, vid_startup_bpp;
// mode_rect starts at 0, 0 and has the mode's size; window_rect is the same area in desktop
// coordinates.
vid_rect_t mode_rect, window_rect;
int window_x, window_y, window_width, window_height;
int window_center_x, window_center_y;
// vid_started guards the shutdown, vid_initialized says that start-up is complete, and
// vid_sound_unblocked remembers the sound state so that blocking and unblocking alternate.
int vid_started, vid_initialized, vid_display_lost, vid_sound_unblocked, windowed_mouse_on;
vid_devmode_t display_devmode;

int mtex_available;
mtex_coord_fn_t mtex_coord_fn;
mtex_select_fn_t mtex_select_fn;
unsigned mtex_unit0, mtex_unit1;
// An empty string rather than null, so a search in it works before GL_InitState has run.
const char *gl_extensions = "";

cvar_t vid_mode = {"vid_mode", "0", 0, 0, 0, 0, nullptr};
cvar_t _windowed_mouse = {"_windowed_mouse", "1", 1, 0, 0, 1, nullptr};
static cvar_t _vid_default_mode = {"_vid_default_mode", "0", 1, 0, 0, 0, nullptr};
static cvar_t _vid_default_mode_win = {"_vid_default_mode_win", "3", 1, 0, 0, 3, nullptr};
static cvar_t vid_wait = {"vid_wait", "0", 0, 0, 0, 0, nullptr};
static cvar_t vid_nopageflip = {"vid_nopageflip", "0", 1, 0, 0, 0, nullptr};
static cvar_t _vid_wait_override = {"_vid_wait_override", "0", 1, 0, 0, 0, nullptr};
static cvar_t vid_config_x = {"vid_config_x", "800", 1, 0, 0, 800, nullptr};
static cvar_t vid_config_y = {"vid_config_y", "600", 1, 0, 0, 600, nullptr};
static cvar_t vid_stretch_by_2 = {"vid_stretch_by_2", "1", 1, 0, 0, 1, nullptr};

static const char STARTUP_FILE[] = "scripts/startup.txt";
static const char WINDOW_CLASS[] = "Morvasen";
constexpr int DEFAULT_WIDTH = 640;
// Just the first depth tried: without a depth from the user or the file, VID_ChooseMode goes on to
// 16, 32 and 24.
constexpr int DEFAULT_BPP = 15;
constexpr int REQUESTED_DEPTH_BITS = 32;

// ---------------------------------------------------------------- small helpers

static void VID_Describe(vidmode_t *mode) {
    // A window takes the desktop's depth, so its text leaves the depth out: "640x480" against
    // "640x480x16".
    if (mode->type == MODE_WINDOWED)
        snprintf(mode->modedesc, sizeof(mode->modedesc), "%dx%d", mode->width, mode->height);
    else
        snprintf(mode->modedesc, sizeof(mode->modedesc), "%dx%dx%d", mode->width, mode->height, mode->bpp);
}

// The record is cleared first, so halfscreen is 0 unless the caller sets it afterwards.
static void VID_FillFullscreen(vidmode_t *mode, int width, int height, int bpp) {
    *mode = vidmode_t{};
    mode->type = MODE_FULLSCREEN;
    mode->width = width;
    mode->height = height;
    mode->dib = 1;
    mode->fullscreen = 1;
    mode->bpp = bpp;
    VID_Describe(mode);
}

// The number after a switch, when the switch is there with a number after it.
static bool VID_ArgNumber(const char *name, int *out) {
    int i = COM_ArgIndex(name);
    // Index 0 means the switch is absent. In that case *out is left alone, which lets callers
    // preload their default.
    if (!i || i + 1 >= arg_count) return false;
    *out = Str_ToInt(arg_list[i + 1]);
    return true;
}

// Reports a refused value, so a size that was typed does not vanish without a word.
static bool VID_SizeInRange(const char *what, int value, int low) {
    if (value >= low && value <= VID_MAX_SIZE) return true;
    Con_Message("%s %d is outside %d to %d and is not used\n", what, value, low, VID_MAX_SIZE);
    return false;
}

// A width or height from the command line; out of range it is refused.
static bool VID_ArgSize(const char *name, int low, int *out) {
    int value;
    if (!VID_ArgNumber(name, &value)) return false;
    // On refusal *out keeps its old value, and the caller goes on with its default.
    if (!VID_SizeInRange(name, value, low)) return false;
    *out = value;
    return true;
}

// ---------------------------------------------------------------- startup.txt

// Two numbers, width then bits per pixel; anything else leaves the file unused.
void VID_ReadStartupFile(void) {
    // Cleared first, so each early return below means that no usable file was found.
    vid_startup_found = 0;
    vid_startup_width = 0;
    vid_startup_bpp = 0;
    FILE *stream = nullptr;
    int length = COM_OpenFileStream(STARTUP_FILE, &stream);
    if (length < 0 || !stream) return;
    char text[128];
    // Takes at most 127 bytes to leave room for the terminator, and no more than length, since the
    // stream may go on past this file.
    int count = length < (int)sizeof(text) - 1 ? length : (int)sizeof(text) - 1;
    count = (int)fread(text, 1, (size_t)count, stream);
    fclose(stream);
    text[count < 0 ? 0 : count] = 0;

    long numbers[2];
    const char *p = text;
    for (long &n : numbers) {
        while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') p++;
        char *end;
        n = strtol(p, &end, 10);
        // No digits where a number should be: the file is dropped as a whole, even when the first
        // number was fine.
        if (end == p) return;
        p = end;
    }
    // A depth of 0 stands for windowed mode; VID_SaveCurrentMode_f writes it that way.
    bool bpp_ok = numbers[1] == 0 || numbers[1] == 15 || numbers[1] == 16 || numbers[1] == 24 || numbers[1] == 32;
    if (numbers[0] < VID_MIN_WIDTH || numbers[0] > VID_MAX_SIZE || !bpp_ok) {
        Con_Message("%s holds %ld x %ld bits, not a usable mode; it is ignored\n", STARTUP_FILE, numbers[0],
                    numbers[1]);
        return;
    }
    // Set last, once both numbers have passed. Text after them, such as the comment line of a
    // saved file, is not looked at.
    vid_startup_found = 1;
    vid_startup_width = (int)numbers[0];
    vid_startup_bpp = (int)numbers[1];
}

static void VID_SaveCurrentMode_f(void) {
    const vidmode_t *mode = VID_ModeRecord(vid_modenum);
    // Writes the two numbers VID_ReadStartupFile expects. A window 800 wide is saved as 800 and 0,
    // and its height is worked out again as 600 at the next start.
    int bpp = vid_windowed || mode->type == MODE_WINDOWED ? 0 : mode->bpp;
    char text[64];
    int length = snprintf(text, sizeof(text), "%i\n%i\n// file generated by Zerak, do not modify", mode->width, bpp);
    // A game directory that cannot be written costs the saved mode, not the game.
    if (!COM_WriteFile(STARTUP_FILE, text, length))
        Con_Message("Could not write startup-resolution file, check diskspace or user-rights\n");
}

// ---------------------------------------------------------------- the mode list

static bool VID_IsListed(int width, int height, int bpp) {
    // Starts at 1 so that the windowed entry never counts as a duplicate of a fullscreen mode.
    for (int i = 1; i < vid_modecount; i++)
        if (vid_modelist[i].width == width && vid_modelist[i].height == height && vid_modelist[i].bpp == bpp)
            return true;
    return false;
}

// Appends what the display offers, then a few low resolutions the display accepts but may not have
// listed. VID_Startup must have set up slot 0 and the count before this runs.
void VID_EnumFullscreenModes(void) {
    int before = vid_modecount;
    bool adjust = !COM_ArgIndex("-noadjustaspect");
    plat_displaymode_t setting;
    for (int index = 0; Plat_DisplayModeAt(index, &setting); index++) {
        // Cheap tests on size and depth come before the display is asked to try the mode.
        if (setting.bpp < 15 || setting.width > VID_MAX_SIZE || setting.height > VID_MAX_SIZE) continue;
        if (vid_modecount >= MAX_VID_MODES) break;
        if (!Plat_DisplayModeTest(setting.width, setting.height, setting.bpp)) continue;
        vidmode_t mode;
        VID_FillFullscreen(&mode, setting.width, setting.height, setting.bpp);
        // More than twice as wide as high is taken as a double-width mode and listed at half
        // width: 1280 x 480 becomes 640 x 480 with halfscreen set. VID_EnterFullscreenMode doubles
        // the width again for the display.
        if (adjust && mode.width > mode.height * 2) {
            mode.width >>= 1;
            mode.halfscreen = 1;
            VID_Describe(&mode);
        }
        // Compared after the halving, so a halved mode is dropped when an equal one is already
        // there.
        if (!VID_IsListed(mode.width, mode.height, mode.bpp)) vid_modelist[vid_modecount++] = mode;
    }
    static const int low[4][2] = {{320, 200}, {320, 240}, {400, 300}, {512, 384}};
    static const int low_bpp[3] = {16, 32, 24};
    for (int b : low_bpp)
        for (const auto &size : low) {
            // Leaves just the inner loop; with the list full, the remaining depths stop here at
            // once as well.
            if (vid_modecount >= MAX_VID_MODES) break;
            if (!Plat_DisplayModeTest(size[0], size[1], b) || VID_IsListed(size[0], size[1], b)) continue;
            VID_FillFullscreen(&vid_modelist[vid_modecount++], size[0], size[1], b);
        }
    if (vid_modecount == before) Con_QuietMessage("No fullscreen DIB modes found\n");
}

// Returns the first match in list order. Without a wanted height the width and depth decide alone,
// so the order of the display's modes matters.
static int VID_SearchMode(int width, int height, bool match_height, int bpp) {
    for (int i = 1; i < vid_modecount; i++)
        if (vid_modelist[i].width == width && vid_modelist[i].bpp == bpp &&
            (!match_height || vid_modelist[i].height == height))
            return i;
    return -1;
}

// Returns an index for VID_SetMode and sets vid_windowed to match. The window switch or a saved
// depth of 0 comes first, then -mode, then -current, then a search by size and depth.
int VID_ChooseMode(void) {
    if (COM_ArgIndex("-window") || (vid_startup_found && vid_startup_bpp == 0)) {
        if (Plat_DesktopIsPalette()) Sys_Fatal("Can't run in non-RGB mode");
        vid_windowed = 1;
        return 0;
    }
    // A count of 1 is the window alone.
    if (vid_modecount <= 1) Sys_Fatal("No RGB fullscreen modes available");
    vid_windowed = 0;

    int number;
    if (VID_ArgNumber("-mode", &number)) return number;   // VID_SetMode checks it
    if (COM_ArgIndex("-current")) {
        // Slot 1 is overwritten with the desktop's size, and vid_desktop_mode tells the other
        // functions to treat it as the desktop itself.
        Plat_DesktopSize(&vid_modelist[1].width, &vid_modelist[1].height);
        vid_desktop_mode = 1;
        return 1;
    }

    // The saved width replaces the built-in default, and a valid -width replaces both.
    int width = vid_startup_found ? vid_startup_width : DEFAULT_WIDTH;
    VID_ArgSize("-width", VID_MIN_WIDTH, &width);
    bool fallback = false;
    int bpp;
    // A depth that was typed or saved is taken as an order and tried alone; just the built-in
    // default may fall back to other depths.
    if (!VID_ArgNumber("-bpp", &bpp)) {
        if (vid_startup_found) {
            bpp = vid_startup_bpp;
        } else {
            bpp = DEFAULT_BPP;
            fallback = true;
        }
    }
    // The computed height serves -force; the search below compares heights only when a valid
    // -height was given.
    int height = width * 3 / 4;
    bool match_height = VID_ArgSize("-height", VID_MIN_HEIGHT, &height);

    // Adds the requested mode without asking the display, so the search finds it; if the display
    // refuses it, opening the window fails later.
    if (COM_ArgIndex("-force") && vid_modecount < MAX_VID_MODES && !VID_IsListed(width, height, bpp))
        VID_FillFullscreen(&vid_modelist[vid_modecount++], width, height, bpp);

    static const int next_bpp[] = {16, 32, 24};
    int tried = 0;
    for (;;) {
        int found = VID_SearchMode(width, height, match_height, bpp);
        if (found >= 0) return found;
        // With the default depth the tries are 15, 16, 32 and 24; tried is then 3 and the search
        // gives up.
        if (!fallback || tried >= 3) break;
        bpp = next_bpp[tried++];
    }
    Sys_Fatal("Specified video mode not available");
}

// Sets the size of the 2D screen, which may differ from the mode. It runs before VID_SetMode,
// whose VID_FinishEnter then cuts both sides down to the mode's own.
void VID_SetConsoleSize(const vidmode_t *mode) {
    int width = mode->width;
    VID_ArgNumber("-conwidth", &width);
    // Rounds down to a multiple of 8 and drops the bits from 65536 up: 1366 becomes 1360, and the
    // height follows as 1020.
    width &= 0xFFF8;
    if (width < 320) width = 320;
    int height = (int)(width * 0.75);
    VID_ArgNumber("-conheight", &height);
    // The height is limited after the switch is read, so a typed value is bounded too.
    if (height < 200) height = 200;
    if (height > VID_MAX_SIZE) height = VID_MAX_SIZE;
    vid.conwidth = (uint32_t)width;
    vid.conheight = (uint32_t)height;
}

int VID_ModeCount(void) { return vid_modecount; }

// Never null: a bad number gives bad_mode_record. The name functions below return null in that
// case instead.
const vidmode_t *VID_ModeRecord(int modenum) {
    if (modenum < 0 || modenum >= vid_modecount) return &bad_mode_record;
    return &vid_modelist[modenum];
}

// The text may be a static buffer that the next call overwrites, so it has to be used at once.
// While vid_desktop_mode is set, each valid number gives the desktop's text.
const char *VID_ModeName(int modenum) {
    static char text[64];
    if (modenum < 0 || modenum >= vid_modecount) return nullptr;
    if (vid_desktop_mode && vid_modecount > 1) {
        snprintf(text, sizeof(text), "Desktop resolution (%dx%d)", vid_modelist[1].width, vid_modelist[1].height);
        return text;
    }
    return vid_modelist[modenum].modedesc;
}

const char *VID_ModeLongName(int modenum) {
    static char text[64];
    if (modenum < 0 || modenum >= vid_modecount) return nullptr;
    const vidmode_t *mode = &vid_modelist[modenum];
    if (mode->type == MODE_FULLSCREEN) {
        if (vid_desktop_mode && vid_modecount > 1)
            snprintf(text, sizeof(text), "Desktop resolution (%dx%d)", vid_modelist[1].width,
                     vid_modelist[1].height);
        else
            snprintf(text, sizeof(text), "%s fullscreen", mode->modedesc);
    } else if (vid_modestate == MODE_WINDOWED) {
        snprintf(text, sizeof(text), "%s windowed", mode->modedesc);
    } else {
        snprintf(text, sizeof(text), "windowed");
    }
    return text;
}

// ---------------------------------------------------------------- console commands

static void VID_NumModes_f(void) {
    if (vid_modecount == 1)
        Con_Message("%d video mode is available\n", vid_modecount);
    else
        Con_Message("%d video modes are available\n", vid_modecount);
}

static void VID_PrintLongName(int modenum) {
    const char *name = VID_ModeLongName(modenum);
    // Covers the null that VID_ModeLongName returns for a number outside the list, which a user
    // can type.
    Con_Message("%s\n", name ? name : bad_mode_record.modedesc);
}

static void VID_DescribeCurrentMode_f(void) { VID_PrintLongName(vid_modenum); }

static void VID_DescribeMode_f(void) {
    // The desktop flag is switched off for the call, because with it set a fullscreen number would
    // describe slot 1 instead of its own mode. It is put back afterwards, since the mode is still
    // in use.
    int saved = vid_desktop_mode;
    vid_desktop_mode = 0;
    VID_PrintLongName(Str_ToInt(Cmd_ArgAt(1)));
    vid_desktop_mode = saved;
}

static void VID_DescribeModes_f(void) {
    int saved = vid_desktop_mode;
    vid_desktop_mode = 0;
    // The numbers printed are the ones -mode accepts. They stay inside the list, so the name is
    // never null here.
    for (int i = 1; i < vid_modecount; i++) Con_Message("%2d: %s\n", i, VID_ModeLongName(i));
    vid_desktop_mode = saved;
}

// ---------------------------------------------------------------- palette

void VID_ApplyGamma(byte *palette) {
    double gamma = 1.0;
    int i = COM_ArgIndex("-gamma");
    if (i && i + 1 < arg_count) gamma = Str_ToFloat(arg_list[i + 1]);
    for (int k = 0; k < 768; k++) {
        // Adding 1 keeps the base of the power above zero. With a gamma of 0.5 the byte 63 becomes
        // 64 / 256 = 0.25, its root 0.5, and so 128.
        double value = pow((palette[k] + 1) / 256.0, gamma) * 256.0;
        if (!(value >= 0)) value = 0;   // NaN from a hostile gamma too
        if (value > 255) value = 255;
        palette[k] = (byte)value;
    }
}

void VID_BuildPalette(const byte *palette) {
    for (int i = 0; i < 256; i++) {
        const byte *rgb = palette + i * 3;
        // Red goes into the lowest byte, so on a little-endian machine the bytes in memory read
        // red, green, blue, alpha, as the texture upload expects.
        palette_rgba[i] = (uint32_t)rgb[0] | (uint32_t)rgb[1] << 8 | (uint32_t)rgb[2] << 16 | 0xFF000000u;
    }
    // Index 255 becomes transparent black. GL_UploadPaletted looks for the same index to decide
    // whether a picture needs alpha.
    palette_rgba[255] = 0;
}

// ---------------------------------------------------------------- the window

void VID_UpdateWindowRect(void) {
    window_rect.left = window_x;
    window_rect.top = window_y;
    window_rect.right = window_x + window_width;
    window_rect.bottom = window_y + window_height;
    window_center_x = (window_rect.left + window_rect.right) / 2;
    window_center_y = (window_rect.top + window_rect.bottom) / 2;
    IN_ReclipCursor();
}

static void VID_CenterOnDesktop(int width, int height) {
    int screen_w, screen_h;
    Plat_DesktopSize(&screen_w, &screen_h);
    int x = (int)((screen_w - width) * 0.5);
    int y = (int)((screen_h - height) * 0.5);
    // On a very wide desktop the window moves left of the centre. A 640 x 480 window on 2560 x
    // 1024 gives x 960 and y 272; 960 is above 544, so x becomes 480.
    if (x > 2 * y) x /= 2;
    // A window larger than the desktop would get a negative origin and a title bar out of reach.
    if (x < 0) x = 0;
    if (y < 0) y = 0;
    Plat_WindowMove(x, y);
    window_x = x;
    window_y = y;
}

// What both kinds of mode do once the window is there.
static void VID_FinishEnter(const vidmode_t *mode) {
    // At start-up the window opens before the GL context exists, and GL calls without a context
    // are not allowed.
    if (Plat_GLIsCurrent()) {
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    // The 2D screen may not be larger than the mode: a 1280 x 720 mode starts with a console of
    // 1280 x 960, which is cut to 720 here.
    if (vid.conheight > (uint32_t)mode->height) vid.conheight = (uint32_t)mode->height;
    if (vid.conwidth > (uint32_t)mode->width) vid.conwidth = (uint32_t)mode->width;
    vid.width = vid.conwidth;
    vid.height = vid.conheight;
    vid.numpages = 2;
}

static void VID_EnterWindowedMode(const vidmode_t *mode) {
    mode_rect = {0, 0, mode->width, mode->height};
    // Asked for before the window opens, because a window's pixel format is settled when it is
    // created.
    Plat_GLRequestFormat(REQUESTED_DEPTH_BITS);
    if (!Plat_WindowOpen("VelZerak", mode->width, mode->height, plat_window_e::windowed, 0)) {
        Con_DevMessage("%s\n", Plat_VideoError());
        Sys_Fatal("Couldn't create DIB window");
    }
    // Also stores window_x and window_y, which VID_SetMode needs for VID_UpdateWindowRect.
    VID_CenterOnDesktop(mode->width, mode->height);
    vid_modestate = MODE_WINDOWED;
    VID_FinishEnter(mode);
}

static void VID_EnterFullscreenMode(const vidmode_t *mode) {
    if (!vid_desktop_mode) {
        display_devmode.bpp = mode->bpp;
        // Undoes the halving made while listing: a 640-wide entry with halfscreen 1 sets the
        // display to 640 << 1 = 1280.
        display_devmode.width = mode->width << mode->halfscreen;
        display_devmode.height = mode->height;
    }
    mode_rect = {0, 0, mode->width, mode->height};
    Plat_GLRequestFormat(REQUESTED_DEPTH_BITS);
    // In desktop mode the entry already holds the true size, so no doubling applies and
    // display_devmode is not used.
    int width = vid_desktop_mode ? mode->width : display_devmode.width;
    plat_window_e kind = vid_desktop_mode ? plat_window_e::desktop : plat_window_e::fullscreen;
    if (!Plat_WindowOpen(WINDOW_CLASS, width, mode->height, kind, mode->bpp)) {
        Con_DevMessage("%s\n", Plat_VideoError());
        // Whether a window exists tells which step failed, the window itself or the change of
        // mode.
        Sys_Fatal(Plat_WindowIsOpen() ? "Couldn't set fullscreen DIB mode" : "Couldn't create DIB window");
    }
    vid_modestate = MODE_FULLSCREEN;
    // A fullscreen window starts at the desktop's corner; VID_UpdateWindowRect relies on this
    // origin.
    window_x = window_y = 0;
    VID_FinishEnter(mode);
}

// Opens the mode, then brings the globals in line with it: rectangle, palette, mode number,
// activation and keys. Failures end the program, so the return value is always 1.
int VID_SetMode(int modenum, byte *palette) {
    // With vid_windowed set only slot 0 is valid, otherwise only the fullscreen slots. This is
    // where an unchecked number from -mode is caught.
    if (vid_windowed ? modenum != 0 : (modenum < 1 || modenum >= vid_modecount)) Sys_Fatal("Bad video mode\n");
    const vidmode_t *mode = &vid_modelist[modenum];

    // Saved rather than simply cleared afterwards, so a caller that had already disabled drawing
    // keeps it disabled.
    int saved_disabled = scr_disabled_for_loading;
    scr_disabled_for_loading = 1;
    if (mode->type == MODE_WINDOWED) {
        // When the mouse should stay free it is released before the window opens. In the other
        // case the grab waits until there is a window to hold it.
        if (_windowed_mouse.value == 0 || key_dest != key_game) {
            IN_ReleaseMouse();
            IN_ShowPointer();
            VID_EnterWindowedMode(mode);
        } else {
            VID_EnterWindowedMode(mode);
            IN_GrabMouse();
            IN_HidePointer();
        }
    } else if (mode->type == MODE_FULLSCREEN) {
        VID_EnterFullscreenMode(mode);
        IN_GrabMouse();
        IN_HidePointer();
    } else {
        Sys_Fatal("VID_SetMode: Bad mode type in modelist");
    }
    // The size is stored after the origin was set by the functions above, and just then can the
    // rectangle be computed.
    window_width = mode->width;
    window_height = mode->height;
    VID_UpdateWindowRect();
    scr_disabled_for_loading = saved_disabled;

    Plat_WindowRaise();
    VID_BuildPalette(palette);
    vid_modenum = modenum;
    Cvar_SetNumber("vid_mode", (float)modenum);

    // Handles the events the new window has caused and gives the system a moment before the window
    // is raised again.
    Sys_PumpMessages();
    Plat_Sleep(100);
    Plat_WindowRaise();
    // Bringing the window to the front activates it; with no window manager (or no
    // display at all) no activation event ever comes, so the raise counts as one.
    if (!app_active || !vid_sound_unblocked) VID_OnActivate(true, false);
    // A key held during the switch may never report its release, so all of them are let go.
    VID_ReleaseAllKeys();

    Con_QuietMessage("Video mode %s initialized.\n", VID_ModeName(vid_modenum));
    VID_BuildPalette(palette);
    vid.recalc_refdef = 1;
    return 1;
}

// Taken from mode_rect because a viewport is relative to the window, while window_rect is in
// desktop coordinates.
void GL_GetViewport(int *x, int *y, int *width, int *height) {
    *x = *y = 0;
    *width = mode_rect.right - mode_rect.left;
    *height = mode_rect.bottom - mode_rect.top;
}

// ---------------------------------------------------------------- the start-up report

static void Sys_MeasureCpuMhz(void) {
    uint64_t frequency = Plat_PerfFrequency();
    uint64_t counter0 = Plat_PerfCounter();
    uint64_t tsc0 = __rdtsc();
    // volatile keeps the compiler from removing a loop that has no other effect.
    volatile int spin = 0;
    for (int i = 0; i < 5000000; i++) spin = i;
    (void)spin;
    uint64_t counter1 = Plat_PerfCounter();
    uint64_t tsc1 = __rdtsc();
    uint64_t counter_delta = counter1 - counter0;
    if (counter_delta == 0 || frequency == 0) return;   // a clock too coarse to tell
    // With a frequency of 1000000000 the product passes 64 bits from about 18 billion ticks on, so
    // it is formed in 128.
    unsigned __int128 product = (unsigned __int128)(tsc1 - tsc0) * frequency;
    uint64_t mhz = (uint64_t)(product / counter_delta) / 1000000;
    Con_Message("\nCPU Speed: %d MHz\n", (int)mhz);
}

static void Sys_DetectCpu(void) {
    plat_memstatus_t memory;
    Plat_MemoryStatus(&memory);
    // Limited to the largest int, because the report prints it as one.
    int kilobytes = (int)(memory.total_physical / 1024 > 0x7fffffff ? 0x7fffffff : memory.total_physical / 1024);

    char vendor[13] = "";
    int family = 0;
    bool mmx = false, amd3dnow = false, amd3dnow_ext = false, mmx_ext = false;
    unsigned a, b, c, d;
    if (__get_cpuid(0, &a, &b, &c, &d)) {
        // The processor returns the vendor text in the order EBX, EDX, ECX, four bytes each, with
        // no terminator.
        memcpy(vendor, &b, 4);
        memcpy(vendor + 4, &d, 4);
        memcpy(vendor + 8, &c, 4);
        vendor[12] = 0;
        unsigned edx1 = 0;
        // A leaf the processor does not have returns 0 and leaves the defaults, so the report
        // still prints.
        if (__get_cpuid(1, &a, &b, &c, &d)) {
            family = (int)((a >> 8) & 0xF);
            mmx = (d >> 23) & 1;
            edx1 = d;
        }
        // The first call gives the highest extended leaf; the feature leaf is read only when it
        // exists.
        if (__get_cpuid(0x80000000, &a, &b, &c, &d) && a > 0x80000000 &&
            __get_cpuid(0x80000001, &a, &b, &c, &d)) {
            amd3dnow = (d >> 31) & 1;
            amd3dnow_ext = (d >> 30) & 1;
            mmx_ext = (d >> 22) & 1;
        }
        if (edx1 & (1u << 4)) Sys_MeasureCpuMhz();   // the time-stamp counter is there
    }
    Con_Message("CPU Family: %i\n", family);
    Con_Message("CPU Vendor: %s\n", vendor);
    Con_Message("Memory: %i Kb\n\n", kilobytes);
    Con_Message("Detecting CPU extensions:\n");
    if (amd3dnow) Con_Message(" *3DNow detected\n");
    if (amd3dnow_ext) Con_Message(" *3DNow extensions detected\n");
    if (mmx) Con_Message(" *MMX detected\n");
    if (mmx_ext) Con_Message(" *MMX extensions detected\n");
}

static const char *GL_Text(GLenum name) {
    const GLubyte *text = glGetString(name);
    // glGetString returns null when there is no current context, and the callers print or search
    // the result directly.
    return text ? (const char *)text : "";
}

// Checks that texture objects can be used and keeps no pointer. The -gl11 switch skips the
// extension and asks for the core function instead.
static void GL_BindTextureObjects(void) {
    if (strstr(gl_extensions, "GL_EXT_texture_object") && !COM_ArgIndex("-gl11")) {
        if (!Plat_GLProcAddress("glBindTextureEXT")) Sys_Fatal("GetProcAddress for BindTextureEXT failed");
    } else if (!Plat_GLProcAddress("glBindTexture")) {
        Sys_Fatal("No texture objects!");
    }
}

// One multitexture extension's entry points and texture units.
static void GL_TakeMultitexture(const char *message, const char *coord, const char *select, unsigned unit0) {
    Con_Message("%s", message);
    mtex_coord_fn = (mtex_coord_fn_t)Plat_GLProcAddress(coord);
    mtex_select_fn = (mtex_select_fn_t)Plat_GLProcAddress(select);
    mtex_unit0 = unit0;
    mtex_unit1 = unit0 + 1;
    // Both entry points are needed; with just one of them multitexture stays off. The two units
    // are consecutive.
    mtex_available = mtex_coord_fn && mtex_select_fn;
}

static void GL_BindMultitexture(void) {
    // Cleared first, so the disabled and not-found branches need not touch it.
    mtex_available = 0;
    if (COM_ArgIndex("-nomtex"))
        Con_Message("&f9001 Multitexture Disabled\n\n &r");
    else if (strstr(gl_extensions, "GL_ARB_multitexture "))
        GL_TakeMultitexture("&f9001 GL_ARB_multitexture enabled &r \n\n", "glMultiTexCoord2fARB",
                            "glActiveTextureARB", 0x84C0);
    else if (strstr(gl_extensions, "GL_SGIS_multitexture "))
        GL_TakeMultitexture("&f9001 GL_SGIS_multitexture enabled\n\n &r", "glMTexCoord2fSGIS",
                            "glSelectTextureSGIS", 0x835E);
    else
        Con_Message("\n&f9001 Multitexture Not Found\n &r");
}

// Needs a current GL context. The extension string is read before the two binding functions, which
// search it, and the rest sets the state that drawing starts from.
void GL_InitState(void) {
    Sys_DetectCpu();
    Con_Message("\nGL_VENDOR: %s\n", GL_Text(GL_VENDOR));
    Con_Message("GL_RENDERER: %s\n", GL_Text(GL_RENDERER));
    Con_Message("GL_VERSION: %s\n\n", GL_Text(GL_VERSION));
    gl_extensions = GL_Text(GL_EXTENSIONS);
    Con_Message("GL_EXTENSIONS:\n%s\n", gl_extensions);
    Con_Message("\nVAD extensions: %s\n", pr_extension_list);
    if (COM_ArgIndex("-console")) console_enabled = 1;
    GL_BindTextureObjects();
    GL_BindMultitexture();

    glLineWidth(2);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    glClearColor(0, 0, 0, 0);
    // Front faces are the ones discarded, so by GL's default winding the visible polygons are
    // those given clockwise.
    glCullFace(GL_FRONT);
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_DITHER);
    // The alpha test is switched off further down; the function set here takes effect for drawing
    // code that enables it.
    glAlphaFunc(GL_GREATER, 0);
    glDepthFunc(GL_LEQUAL);
    glShadeModel(GL_SMOOTH);
    // These four settings belong to the texture bound at this moment, not to all textures. The
    // upload functions set the filters of each texture themselves.
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
    glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glEnable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glDisable(GL_ALPHA_TEST);

    Con_Message("Forcing glFinish\n");
    // Waits until GL has carried out everything issued so far.
    glFinish();
}

// ---------------------------------------------------------------- start-up and shutdown

static void VID_RegisterVariables(void) {
    cvar_t *vars[] = {&vid_mode,       &_windowed_mouse,    &_vid_default_mode, &_vid_default_mode_win,
                      &vid_wait,       &vid_nopageflip,     &_vid_wait_override, &vid_config_x,
                      &vid_config_y,   &vid_stretch_by_2};
    // Comes before the mode is set, because VID_SetMode writes vid_mode by name.
    for (cvar_t *var : vars) Cvar_RegisterVariable(var);
    Cmd_AddCommand("vid_nummodes", VID_NumModes_f);
    Cmd_AddCommand("vid_describecurrentmode", VID_DescribeCurrentMode_f);
    Cmd_AddCommand("vid_describemode", VID_DescribeMode_f);
    Cmd_AddCommand("vid_describemodes", VID_DescribeModes_f);
    Cmd_AddCommand("vid_savecurrentmode", VID_SaveCurrentMode_f);
}

// The order is fixed: variables, platform, mode list, choice, console size, palette, window, GL
// context, GL state. Each step uses results of earlier ones, and a failure to start the platform,
// open the window or create the context is fatal.
void VID_Startup(byte *palette) {
    VID_RegisterVariables();
    if (!Plat_VideoStart()) {
        Con_DevMessage("%s\n", Plat_VideoError());
        Sys_Fatal("Couldn't register window class");
    }

    VID_ReadStartupFile();
    vidmode_t *window = &vid_modelist[0];
    *window = vidmode_t{};
    window->type = MODE_WINDOWED;
    // The window takes its width from the file or the default, then from -width. Its height is
    // three quarters of that, 800 giving 600, unless -height says otherwise.
    window->width = vid_startup_found ? vid_startup_width : DEFAULT_WIDTH;
    VID_ArgSize("-width", VID_MIN_WIDTH, &window->width);
    window->height = window->width * 3 / 4;
    VID_ArgSize("-height", VID_MIN_HEIGHT, &window->height);
    window->dib = 1;
    VID_Describe(window);
    // Slot 0 is taken from here on, so the enumeration begins at 1.
    vid_modecount = 1;

    VID_EnumFullscreenModes();
    int chosen = VID_ChooseMode();
    // From this point VID_CloseDisplay has work to do; before it, the function returns at once.
    vid_started = 1;
    VID_SetConsoleSize(VID_ModeRecord(chosen));

    vid.colormap = host_colormap;
    // Gamma changes the palette itself, so the later rebuilds in VID_SetMode include it without
    // applying it again.
    VID_ApplyGamma(palette);
    VID_BuildPalette(palette);

    VID_SetMode(chosen, palette);

    // The context needs the window that VID_SetMode has just opened.
    if (!Plat_GLCreateContext()) {
        Con_DevMessage("%s\n", Plat_VideoError());
        Sys_Fatal("Could not initialize GL (wglCreateContext failed).\n\nMake sure you in are 65535 color mode, "
                  "and try running -window.");
    }
    if (!Plat_GLIsCurrent()) Sys_Fatal("wglMakeCurrent failed");
    SDL_GL_SetSwapInterval(0);   // the frame throttle paces frames, not the display
    SDL_StopTextInput();         // keys come as scan codes only
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);

    GL_InitState();
    snprintf(bad_mode_record.modedesc, sizeof(bad_mode_record.modedesc), "Bad mode");
    // Set last. Until then VID_OnActivate leaves the display mode alone, even if activation events
    // arrive during start-up.
    vid_initialized = 1;
}

// Does nothing before start-up or on a second call, so it may be called from more than one exit
// path.
void VID_CloseDisplay(void) {
    if (!vid_started) return;
    // Cleared before VID_OnActivate below, which would otherwise restore the desktop mode a second
    // time and mark the display as lost.
    vid_initialized = 0;
    Plat_GLDestroyContext();
    if (vid_modestate == MODE_FULLSCREEN) Plat_DesktopModeRestore();
    // Reuses the deactivation path to block the sound and, where the mode calls for it, to free
    // the mouse.
    VID_OnActivate(false, false);
    Plat_VideoStop();
    vid_started = 0;
}

void VID_UnlockMouse(void) { IN_ReleaseMouse(); }

// ---------------------------------------------------------------- the frame's end

void GL_FinishFrame(void) {
    // The mouse handling below still runs in a frame whose swap is skipped.
    if (!skip_screen_update) Plat_GLSwap();
    // In fullscreen the grab is managed by VID_SetMode and VID_OnActivate, so the rest is for
    // windows.
    if (vid_modestate != MODE_WINDOWED) return;
    if (_windowed_mouse.value == 0) {
        // Releases the mouse once, when the variable goes to 0, and not again in each later frame.
        if (windowed_mouse_on) {
            IN_ReleaseMouse();
            IN_ShowPointer();
        }
        windowed_mouse_on = 0;
        return;
    }
    windowed_mouse_on = 1;
    // The grab follows the keyboard's target: taken when the game has the keys and the window is
    // active, given back when something else, such as the console, takes them.
    if (key_dest == key_game && !mouse_active && app_active) {
        IN_GrabMouse();
        IN_HidePointer();
    } else if (mouse_active && key_dest != key_game) {
        IN_ReleaseMouse();
        IN_ShowPointer();
    }
}

// ---------------------------------------------------------------- keys and activation

// Scan codes to key numbers; entries not given are 0 (no key).
static constexpr std::array<byte, 128> VID_BuildScanTable() {
    std::array<byte, 128> t{};
    t[0x01] = 27;
    for (int i = 0; i < 9; i++) t[0x02 + i] = (byte)('1' + i);
    // Zero follows 9 on the keyboard, so it cannot be part of the loop that counts up from '1'.
    t[0x0B] = '0';
    t[0x0C] = '-';
    t[0x0D] = '=';
    t[0x0E] = 127;
    t[0x0F] = 9;
    const char *row1 = "qwertyuiop", *row2 = "asdfghjkl", *row3 = "zxcvbnm";
    for (int i = 0; i < 10; i++) t[0x10 + i] = (byte)row1[i];
    t[0x1A] = '[';
    t[0x1B] = ']';
    t[0x1C] = 13;
    t[0x1D] = 133;
    for (int i = 0; i < 9; i++) t[0x1E + i] = (byte)row2[i];
    t[0x27] = ';';
    t[0x28] = 39;
    t[0x29] = 96;
    t[0x2A] = 134;
    t[0x2B] = '\\';
    for (int i = 0; i < 7; i++) t[0x2C + i] = (byte)row3[i];
    t[0x33] = ',';
    t[0x34] = '.';
    t[0x35] = '/';
    t[0x36] = 134;
    t[0x37] = '*';
    t[0x38] = 132;
    t[0x39] = ' ';
    // Ten function keys get consecutive key numbers, 135 to 144.
    for (int i = 0; i < 10; i++) t[0x3B + i] = (byte)(135 + i);
    t[0x45] = 255;
    t[0x47] = 151;
    t[0x48] = 128;
    t[0x49] = 150;
    t[0x4A] = '-';
    t[0x4B] = 130;
    t[0x4C] = '5';
    t[0x4D] = 131;
    t[0x4E] = '+';
    t[0x4F] = 152;
    t[0x50] = 129;
    t[0x51] = 149;
    t[0x52] = 147;
    t[0x53] = 148;
    t[0x57] = 145;
    t[0x58] = 146;
    return t;
}
static constexpr std::array<byte, 128> vid_scantokey = VID_BuildScanTable();

int VID_ScanToKey(uint32_t lparam) {
    // The scan code sits in bits 16 to 23, as in a Windows key message. The code 0x1E there gives
    // 'a'.
    int scan = (int)((lparam >> 16) & 255);
    if (scan > 127) return 0;
    int key = vid_scantokey[scan];
    // The caller still gets 0 for no key; the message helps to find codes that the table lacks.
    if (key == 0) Con_DevMessage("key 0x%02x has no translation\n", scan);
    return key;
}

// The keyboard's set-1 codes; keypad keys and their extended twins share one code.
int VID_SdlScanToSet1(int sc) {
    // SDL numbers letters by the alphabet, while set-1 codes follow the rows of the keyboard, so
    // letters need a table.
    if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z) {
        static const byte letters[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                         0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                         0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
        return letters[sc - SDL_SCANCODE_A];
    }
    // Both numberings run 1 to 9 and then 0, so an offset is enough: the 0 key gives 0x02 + 9 =
    // 0x0B.
    if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_0) return 0x02 + (sc - SDL_SCANCODE_1);
    // F11 and F12 do not continue the run of codes and are handled in the switch.
    if (sc >= SDL_SCANCODE_F1 && sc <= SDL_SCANCODE_F10) return 0x3B + (sc - SDL_SCANCODE_F1);
    switch (sc) {
    case SDL_SCANCODE_RETURN: case SDL_SCANCODE_KP_ENTER: return 0x1C;
    case SDL_SCANCODE_ESCAPE: return 0x01;
    case SDL_SCANCODE_BACKSPACE: return 0x0E;
    case SDL_SCANCODE_TAB: return 0x0F;
    case SDL_SCANCODE_SPACE: return 0x39;
    case SDL_SCANCODE_MINUS: return 0x0C;
    case SDL_SCANCODE_EQUALS: return 0x0D;
    case SDL_SCANCODE_LEFTBRACKET: return 0x1A;
    case SDL_SCANCODE_RIGHTBRACKET: return 0x1B;
    case SDL_SCANCODE_BACKSLASH: return 0x2B;
    case SDL_SCANCODE_NONUSHASH: return 0x2B;
    case SDL_SCANCODE_SEMICOLON: return 0x27;
    case SDL_SCANCODE_APOSTROPHE: return 0x28;
    case SDL_SCANCODE_GRAVE: return 0x29;
    case SDL_SCANCODE_COMMA: return 0x33;
    case SDL_SCANCODE_PERIOD: return 0x34;
    case SDL_SCANCODE_SLASH: case SDL_SCANCODE_KP_DIVIDE: return 0x35;
    // The scan table has no entry for this code, so the key ends up as 0 with a developer message.
    // The same goes for scroll lock, the extra backslash key and the system keys further down.
    case SDL_SCANCODE_CAPSLOCK: return 0x3A;
    case SDL_SCANCODE_F11: return 0x57;
    case SDL_SCANCODE_F12: return 0x58;
    case SDL_SCANCODE_PRINTSCREEN: case SDL_SCANCODE_KP_MULTIPLY: return 0x37;
    case SDL_SCANCODE_SCROLLLOCK: return 0x46;
    case SDL_SCANCODE_PAUSE: case SDL_SCANCODE_NUMLOCKCLEAR: return 0x45;
    case SDL_SCANCODE_INSERT: case SDL_SCANCODE_KP_0: return 0x52;
    case SDL_SCANCODE_HOME: case SDL_SCANCODE_KP_7: return 0x47;
    case SDL_SCANCODE_PAGEUP: case SDL_SCANCODE_KP_9: return 0x49;
    case SDL_SCANCODE_DELETE: case SDL_SCANCODE_KP_PERIOD: return 0x53;
    case SDL_SCANCODE_END: case SDL_SCANCODE_KP_1: return 0x4F;
    case SDL_SCANCODE_PAGEDOWN: case SDL_SCANCODE_KP_3: return 0x51;
    case SDL_SCANCODE_RIGHT: case SDL_SCANCODE_KP_6: return 0x4D;
    case SDL_SCANCODE_LEFT: case SDL_SCANCODE_KP_4: return 0x4B;
    case SDL_SCANCODE_DOWN: case SDL_SCANCODE_KP_2: return 0x50;
    case SDL_SCANCODE_UP: case SDL_SCANCODE_KP_8: return 0x48;
    case SDL_SCANCODE_KP_MINUS: return 0x4A;
    case SDL_SCANCODE_KP_PLUS: return 0x4E;
    case SDL_SCANCODE_KP_5: return 0x4C;
    case SDL_SCANCODE_NONUSBACKSLASH: return 0x56;
    case SDL_SCANCODE_LCTRL: case SDL_SCANCODE_RCTRL: return 0x1D;
    case SDL_SCANCODE_LSHIFT: return 0x2A;
    case SDL_SCANCODE_RSHIFT: return 0x36;
    case SDL_SCANCODE_LALT: case SDL_SCANCODE_RALT: return 0x38;
    case SDL_SCANCODE_LGUI: return 0x5B;
    case SDL_SCANCODE_RGUI: return 0x5C;
    case SDL_SCANCODE_APPLICATION: return 0x5D;
    // Unknown keys become code 0, which VID_ScanToKey also turns into no key.
    default: return 0;
    }
}

void VID_ReleaseAllKeys(void) {
    // Every key, held or not: a "+" binding's release command reaches the game even when
    // its press went elsewhere.
    for (int key = 0; key < 256; key++) Key_HandleEvent(key, false);
    // Comes after the single releases, so their bindings have run before the key state is reset;
    // mouse movement gathered so far is dropped as well.
    Key_ReleaseAll();
    IN_ClearMouseAccum();
}

// The single place where gaining or losing the foreground takes effect. It may be called twice
// with the same state: the flags keep sound and display changes from being repeated.
void VID_OnActivate(bool active, bool minimized) {
    app_active = active;
    app_minimized = minimized;
    // The flag starts at 0, so the first activation unblocks the sound, and each block is matched
    // by one unblock.
    if (!active && vid_sound_unblocked) {
        S_BlockOutput();
        vid_sound_unblocked = 0;
    } else if (active && !vid_sound_unblocked) {
        S_UnblockOutput();
        vid_sound_unblocked = 1;
    }
    if (active) {
        if (vid_modestate == MODE_FULLSCREEN) {
            IN_GrabMouse();
            IN_HidePointer();
            // Only a display given up by an earlier deactivation is restored, so an ordinary
            // activation does not switch the mode again.
            if (vid_initialized && vid_display_lost) {
                vid_display_lost = 0;
                Plat_WindowFullscreen();
                Plat_WindowRestore();
                Plat_WindowMove(0, 0);
            }
        } else if (vid_modestate == MODE_WINDOWED && _windowed_mouse.value && key_dest == key_game) {
            IN_GrabMouse();
            IN_HidePointer();
        }
    } else {
        if (vid_modestate == MODE_FULLSCREEN) {
            IN_ReleaseMouse();
            IN_ShowPointer();
            // Gives the desktop its own mode back while another program is in front, and notes
            // that the mode must be set again on return.
            if (vid_initialized) {
                Plat_DesktopModeRestore();
                vid_display_lost = 1;
            }
        } else if (vid_modestate == MODE_WINDOWED && _windowed_mouse.value) {
            IN_ReleaseMouse();
            IN_ShowPointer();
        }
    }
}

// ---------------------------------------------------------------- the window procedure

// The button bits as the message carried them: SDL's current state may already hold
// the release of a quick click that is still queued.
static int VID_ButtonBits(Uint32 sdl_mask) {
    // SDL orders its bits left, middle, right, while the input code wants left 1, right 2, middle
    // 4. Left and right held together are 5 in SDL and 3 here.
    int state = 0;
    if (sdl_mask & SDL_BUTTON_LMASK) state |= 1;
    if (sdl_mask & SDL_BUTTON_RMASK) state |= 2;
    if (sdl_mask & SDL_BUTTON_MMASK) state |= 4;
    return state;
}
// The buttons as of the last mouse event handled. Motion events replace the whole mask, button
// events change one bit.
static Uint32 vid_button_mask;

static void VID_WindowEvent(const SDL_WindowEvent &w) {
    switch (w.event) {
    case SDL_WINDOWEVENT_MOVED:
        // the window's origin, as the 16-bit unsigned words a move message carries
        window_x = (int)(uint16_t)w.data1;
        window_y = (int)(uint16_t)w.data2;
        // The clip area and the centre depend on the origin, so they are worked out again after
        // each move.
        VID_UpdateWindowRect();
        break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        VID_OnActivate(true, false);
        VID_ReleaseAllKeys();
        break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        VID_OnActivate(false, false);
        // Releases follow the change of state, since the key-up events of held keys will now go to
        // another window.
        VID_ReleaseAllKeys();
        // Done after the deactivation, which has already put the desktop mode back. A fullscreen
        // window would otherwise stay in front of the desktop.
        if (vid_modestate == MODE_FULLSCREEN) Plat_WindowMinimize();
        break;
    case SDL_WINDOWEVENT_MINIMIZED:
        VID_OnActivate(false, true);
        VID_ReleaseAllKeys();
        break;
    case SDL_WINDOWEVENT_RESTORED:
        VID_OnActivate(true, false);
        VID_ReleaseAllKeys();
        break;
    case SDL_WINDOWEVENT_CLOSE:
        // Closing the window quits only after the user agrees; otherwise the event has no effect.
        if (Plat_ConfirmBox("Confirm Exit", "Are you sure you want to quit?")) Sys_Leave();
        break;
    default:
        break;
    }
}

void VID_WindowProc(const SDL_Event *event) {
    switch (event->type) {
    case SDL_WINDOWEVENT:
        VID_WindowEvent(event->window);
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        // The code is put where a Windows key message would carry it, because VID_ScanToKey reads
        // it from there.
        uint32_t lparam = (uint32_t)VID_SdlScanToSet1(event->key.keysym.scancode) << 16;
        Key_HandleEvent(VID_ScanToKey(lparam), event->type == SDL_KEYDOWN);
        break;
    }
    case SDL_MOUSEMOTION:
        // Motion events carry the full button state, which also corrects the mask if a button
        // event was missed.
        vid_button_mask = event->motion.state;
        IN_MouseButtons(VID_ButtonBits(vid_button_mask));
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        // SDL_BUTTON shifts 1 by the number less one, so numbers outside 1 to 32 would shift by an
        // invalid amount. Such a button leaves the mask as it was.
        if (event->button.button >= 1 && event->button.button <= 32) {
            Uint32 bit = SDL_BUTTON(event->button.button);
            vid_button_mask = event->type == SDL_MOUSEBUTTONDOWN ? vid_button_mask | bit : vid_button_mask & ~bit;
        }
        IN_MouseButtons(VID_ButtonBits(vid_button_mask));
        break;
    case SDL_MOUSEWHEEL: {
        int y = event->wheel.y;
        // With reversed scrolling SDL delivers negated values; this turns them back so that up
        // stays up.
        if (event->wheel.direction == SDL_MOUSEWHEEL_FLIPPED) y = -y;
        if (y == 0 && event->wheel.x != 0) break;   // sideways scrolling is no wheel turn
        int key = (int16_t)y > 0 ? K_MWHEELUP : K_MWHEELDOWN;
        Key_HandleEvent(key, true);
        // A wheel has no held state, so the press is released at once. One event gives one press,
        // however large its step is.
        Key_HandleEvent(key, false);
        break;
    }
    default:
        break;
    }
}
