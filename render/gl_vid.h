// The game window's unit: the video-mode list, the chosen mode, the window's place on
// the screen, the multitexture binding and the window procedure's helpers.
#pragma once

#include "core/common.h"
#include "render/render.h"

constexpr int MAX_VID_MODES = 30;
constexpr int VID_DESC_SIZE = 20;
// Sizes a mode may have: smaller would make a useless (or zero) 2D view.
constexpr int VID_MIN_WIDTH = 320, VID_MIN_HEIGHT = 200, VID_MAX_SIZE = 10000;

enum vid_modekind_e { MODE_WINDOWED = 0, MODE_FULLSCREEN = 2 };

struct vidmode_t {
    int32_t type;
    int32_t width;
    int32_t height;
    int32_t modenum;
    int32_t dib;
    int32_t fullscreen;
    int32_t bpp;
    int32_t halfscreen;
    char modedesc[VID_DESC_SIZE];
};

struct vid_rect_t {
    int32_t left, top, right, bottom;
};

extern vidmode_t vid_modelist[MAX_VID_MODES];
extern int vid_modecount;
extern vidmode_t bad_mode_record;
extern int vid_modenum, vid_modestate, vid_windowed, vid_desktop_mode;
extern int vid_startup_found, vid_startup_width, vid_startup_bpp;
extern vid_rect_t mode_rect, window_rect;
extern int window_x, window_y, window_width, window_height;
extern int window_center_x, window_center_y;
extern int vid_started, vid_initialized, vid_display_lost, vid_sound_unblocked, windowed_mouse_on;

// The display setting of a fullscreen switch (the doubled width of a halved mode).
struct vid_devmode_t {
    int32_t bpp, width, height;
};
extern vid_devmode_t display_devmode;

// Multitexture entry points, found at start-up when the GL offers them.
typedef void (*mtex_coord_fn_t)(unsigned target, float s, float t);
typedef void (*mtex_select_fn_t)(unsigned target);
extern int mtex_available;
extern mtex_coord_fn_t mtex_coord_fn;
extern mtex_select_fn_t mtex_select_fn;
extern unsigned mtex_unit0, mtex_unit1;
extern const char *gl_extensions;   // kept after the start-up report prints it

extern struct cvar_t vid_mode, _windowed_mouse;

int VID_SetMode(int modenum, byte *palette);
void VID_BuildPalette(const byte *palette);
void VID_ApplyGamma(byte *palette);
void GL_GetViewport(int *x, int *y, int *width, int *height);
int VID_ModeCount(void);
const vidmode_t *VID_ModeRecord(int modenum);
const char *VID_ModeName(int modenum);
const char *VID_ModeLongName(int modenum);
int VID_ScanToKey(uint32_t lparam);
void VID_ReleaseAllKeys(void);
void VID_OnActivate(bool active, bool minimized);
void VID_UpdateWindowRect(void);

// Start-up steps, also reached by tests.
void VID_ReadStartupFile(void);
void VID_EnumFullscreenModes(void);
int VID_ChooseMode(void);   // the mode number start-up enters
void VID_SetConsoleSize(const vidmode_t *mode);
void GL_InitState(void);

// The set-1 scan code of an SDL scan code (0 when the keyboard has no such key there).
int VID_SdlScanToSet1(int sdl_scancode);
