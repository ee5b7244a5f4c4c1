// The game window, display modes and GL context through SDL2; the message box of the
// close confirmation.
#include "platform/video.h"

#include <SDL.h>
#include <cstring>

#include "platform/sys.h"

// Runs the game's one SDL window, its display mode and its OpenGL context, with all state kept in
// the static plat_video. The order of calls is Plat_VideoStart, Plat_GLRequestFormat,
// Plat_WindowOpen, then Plat_GLCreateContext, because SDL reads the pixel format while it makes
// the window. The title, size, kind and depth of the last request are stored so that
// Plat_GLCreateContext can destroy the window and have Plat_WindowMake build it again. Teardown
// goes the other way: context, window, video. Failures that go through Plat_KeepError leave their
// text for Plat_VideoError.
struct plat_video_t {
    bool started;
    SDL_Window *window;
    SDL_GLContext context;
    int depth_bits;
    // what the window was made with, to make it again for a smaller depth
    char title[64];
    int width, height, bpp;
    plat_window_e kind;
    char error[256];
};
static plat_video_t plat_video;

// Copies SDL's message at once, since a later SDL call may replace it; text past 255 characters is
// cut off.
static void Plat_KeepError(const char *what) {
    snprintf(plat_video.error, sizeof(plat_video.error), "%s: %s", what, SDL_GetError());
}

const char *Plat_VideoError(void) { return plat_video.error; }
bool Plat_VideoRunning(void) { return plat_video.started; }

// A second call while video runs returns true and changes nothing. The hints and the environment
// variable are set before SDL_InitSubSystem so that the video driver sees them when it starts.
bool Plat_VideoStart(void) {
    if (plat_video.started) return true;
    // Our own SIGINT/SIGTERM handlers stay; closing the window is a message of its own.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    // Keeps a fullscreen window on screen when another window takes the focus.
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    // The last argument 0 means a value already in the environment wins.
    SDL_setenv("SDL_VIDEO_X11_WMCLASS", "Morvasen", 0);   // the window class
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        Plat_KeepError("SDL video");
        return false;
    }
    plat_video.started = true;
    return true;
}

// The context goes before the window it is bound to, and the window before the video subsystem.
// Each step checks its own state, so a repeated call does nothing.
void Plat_VideoStop(void) {
    Plat_GLDestroyContext();
    Plat_WindowClose();
    if (plat_video.started) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    plat_video.started = false;
}

// Bits per pixel as the display driver counts them: 24-bit colour in 32-bit pixels is 32.
static int Plat_FormatBpp(Uint32 format) {
    int bits = SDL_BITSPERPIXEL(format);
    // A format with 24 colour bits stored in 4 bytes gives 32, a packed 3-byte one stays 24, and a
    // 16-bit one stays 16.
    if (bits == 24 && SDL_BYTESPERPIXEL(format) == 4) return 32;
    return bits;
}

bool Plat_DisplayModeAt(int index, plat_displaymode_t *out) {
    // SDL returns a negative count on error, which makes the last test refuse every index.
    if (!plat_video.started || index < 0 || index >= SDL_GetNumDisplayModes(0)) return false;
    SDL_DisplayMode mode;
    if (SDL_GetDisplayMode(0, index, &mode) != 0) return false;
    out->width = mode.w;
    out->height = mode.h;
    out->bpp = Plat_FormatBpp(mode.format);
    return true;
}

// Takes the first listed mode whose size and counted depth both match exactly. The whole SDL mode
// is copied out, refresh rate included, since SDL_SetWindowDisplayMode needs it. A negative count
// from SDL skips the loop and ends in false.
static bool Plat_FindDisplayMode(int width, int height, int bpp, SDL_DisplayMode *found) {
    if (!plat_video.started) return false;
    int count = SDL_GetNumDisplayModes(0);
    for (int i = 0; i < count; i++) {
        SDL_DisplayMode mode;
        if (SDL_GetDisplayMode(0, i, &mode) != 0) continue;
        if (mode.w == width && mode.h == height && Plat_FormatBpp(mode.format) == bpp) {
            *found = mode;
            return true;
        }
    }
    return false;
}

bool Plat_DisplayModeTest(int width, int height, int bpp) {
    SDL_DisplayMode mode;
    return Plat_FindDisplayMode(width, height, bpp, &mode);
}

void Plat_DesktopSize(int *width, int *height) {
    SDL_DisplayMode mode;
    if (plat_video.started && SDL_GetDesktopDisplayMode(0, &mode) == 0) {
        *width = mode.w;
        *height = mode.h;
    } else {
        *width = *height = 0;
    }
}

bool Plat_DesktopIsPalette(void) {
    SDL_DisplayMode mode;
    if (!plat_video.started || SDL_GetDesktopDisplayMode(0, &mode) != 0) return false;
    return SDL_ISPIXELFORMAT_INDEXED(mode.format);
}

// Must run before the window is made, as these attributes do not change an existing window. The
// depth is also stored, because Plat_GLCreateContext steps down from it when no context can be
// had.
void Plat_GLRequestFormat(int depth_bits) {
    plat_video.depth_bits = depth_bits;
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_ACCUM_RED_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, depth_bits);
}

// The program's icon: an "M" in an 8 x 8 cell, drawn 4 times larger.
static void Plat_SetIcon(SDL_Window *window) {
    static const unsigned char letter[8] = {0x00, 0xC6, 0xEE, 0xFE, 0xD6, 0xC6, 0xC6, 0x00};
    static Uint32 pixels[32 * 32];
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 32; x++) {
            // Each bit covers 4 x 4 pixels, the highest bit leftmost: x = 9, y = 5 looks at
            // letter[1] with mask 0x80 >> 2 = 0x20.
            bool on = letter[y / 4] & (0x80 >> (x / 4));
            pixels[y * 32 + x] = on ? 0xFFE0C060u : 0xFF302018u;   // ARGB
        }
    // The surface borrows the pixel array instead of copying it. The pitch is 32 x 4 = 128 bytes,
    // and the masks match the ARGB words written above.
    SDL_Surface *icon = SDL_CreateRGBSurfaceFrom(pixels, 32, 32, 32, 32 * 4, 0x00FF0000, 0x0000FF00, 0x000000FF,
                                                 0xFF000000);
    if (!icon) return;
    SDL_SetWindowIcon(window, icon);
    // SDL keeps its own copy of the icon, so the surface can go at once.
    SDL_FreeSurface(icon);
}

// Builds the window from the stored request alone, which lets Plat_WindowOpen and the retry in
// Plat_GLCreateContext share it. Both call it with no window in place, since the old pointer is
// overwritten.
static bool Plat_WindowMake(void) {
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN;
    if (plat_video.kind == plat_window_e::fullscreen) flags |= SDL_WINDOW_FULLSCREEN;
    if (plat_video.kind == plat_window_e::desktop) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    plat_video.window = SDL_CreateWindow(plat_video.title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                         plat_video.width, plat_video.height, flags);
    if (!plat_video.window) {
        Plat_KeepError("SDL window");
        return false;
    }
    Plat_SetIcon(plat_video.window);
    // The window starts fullscreen before its exact mode is chosen. If that mode is not listed or
    // is refused, the window is destroyed and the pointer cleared, so a failed call leaves no
    // half-made window behind.
    if (plat_video.kind == plat_window_e::fullscreen) {
        SDL_DisplayMode mode;
        if (!Plat_FindDisplayMode(plat_video.width, plat_video.height, plat_video.bpp, &mode) ||
            SDL_SetWindowDisplayMode(plat_video.window, &mode) != 0) {
            Plat_KeepError("SDL display mode");
            SDL_DestroyWindow(plat_video.window);
            plat_video.window = nullptr;
            return false;
        }
    }
    return true;
}

// The request is stored before anything is tried, since Plat_WindowMake reads it from there. The
// stored title holds at most 63 characters. With a window already open, a new depth request has no
// effect until the window is made again.
bool Plat_WindowOpen(const char *title, int width, int height, plat_window_e kind, int bpp) {
    if (!plat_video.started || width <= 0 || height <= 0) return false;
    snprintf(plat_video.title, sizeof(plat_video.title), "%s", title);
    plat_video.width = width;
    plat_video.height = height;
    plat_video.kind = kind;
    plat_video.bpp = bpp;
    if (plat_video.window) {
        // A switch keeps the window and its context: resize it and change its state.
        SDL_SetWindowTitle(plat_video.window, title);
        // Dropping to the windowed state first lets the new size apply before either kind of
        // fullscreen is entered.
        SDL_SetWindowFullscreen(plat_video.window, 0);
        SDL_SetWindowSize(plat_video.window, width, height);
        if (kind == plat_window_e::desktop)
            return SDL_SetWindowFullscreen(plat_video.window, SDL_WINDOW_FULLSCREEN_DESKTOP) == 0;
        // The mode is set before the fullscreen flag because SDL switches to the window's stored
        // mode. On failure the window stays open, unlike in Plat_WindowMake.
        if (kind == plat_window_e::fullscreen) {
            SDL_DisplayMode mode;
            if (!Plat_FindDisplayMode(width, height, bpp, &mode) ||
                SDL_SetWindowDisplayMode(plat_video.window, &mode) != 0 ||
                SDL_SetWindowFullscreen(plat_video.window, SDL_WINDOW_FULLSCREEN) != 0) {
                Plat_KeepError("SDL display mode");
                return false;
            }
        }
        return true;
    }
    return Plat_WindowMake();
}

// Leaves the context alone, so a caller holding one calls Plat_GLDestroyContext first, while the
// window still exists.
void Plat_WindowClose(void) {
    if (plat_video.window) SDL_DestroyWindow(plat_video.window);
    plat_video.window = nullptr;
}

bool Plat_WindowIsOpen(void) { return plat_video.window != nullptr; }

void Plat_WindowMove(int x, int y) {
    if (plat_video.window) SDL_SetWindowPosition(plat_video.window, x, y);
}

void Plat_WindowPosition(int *x, int *y) {
    *x = *y = 0;
    if (plat_video.window) SDL_GetWindowPosition(plat_video.window, x, y);
}

void Plat_WindowRaise(void) {
    if (plat_video.window) SDL_RaiseWindow(plat_video.window);
}

void Plat_WindowMinimize(void) {
    if (plat_video.window) SDL_MinimizeWindow(plat_video.window);
}

void Plat_WindowRestore(void) {
    if (plat_video.window) SDL_RestoreWindow(plat_video.window);
}

void Plat_WindowSetTitle(const char *title) {
    if (plat_video.window) SDL_SetWindowTitle(plat_video.window, title);
}

// The stored kind is left as it was, which is how Plat_WindowFullscreen knows which fullscreen
// state to enter again.
void Plat_DesktopModeRestore(void) {
    if (plat_video.window && plat_video.kind != plat_window_e::windowed) SDL_SetWindowFullscreen(plat_video.window, 0);
}

bool Plat_WindowFullscreen(void) {
    if (!plat_video.window || plat_video.kind == plat_window_e::windowed) return false;
    Uint32 flag = plat_video.kind == plat_window_e::desktop ? SDL_WINDOW_FULLSCREEN_DESKTOP : SDL_WINDOW_FULLSCREEN;
    return SDL_SetWindowFullscreen(plat_video.window, flag) == 0;
}

unsigned Plat_WindowId(void) { return plat_video.window ? SDL_GetWindowID(plat_video.window) : 0; }

// Each failed try lowers the stored depth, so the loop ends: a request for 32 tries 32, 24 and 16,
// and one for 16 tries once. A retry destroys the window, so its id may change, and if it cannot
// be made again no window is left.
int Plat_GLCreateContext(void) {
    if (!plat_video.window) return 0;
    static const int smaller[] = {24, 16};
    for (;;) {
        plat_video.context = SDL_GL_CreateContext(plat_video.window);
        if (plat_video.context && SDL_GL_MakeCurrent(plat_video.window, plat_video.context) == 0) {
            int depth = 0;
            SDL_GL_GetAttribute(SDL_GL_DEPTH_SIZE, &depth);
            // A reported depth of 0 is replaced by the requested one, since a result of 0 tells
            // the caller that creation failed.
            return depth > 0 ? depth : plat_video.depth_bits;
        }
        Plat_KeepError("SDL GL context");
        if (plat_video.context) SDL_GL_DeleteContext(plat_video.context);
        plat_video.context = nullptr;
        // The pixel format is fixed with the window: make it again with fewer depth bits.
        int next = -1;
        for (int d : smaller)
            if (d < plat_video.depth_bits) {
                next = d;
                break;
            }
        // No smaller depth is left; the window stays open without a context.
        if (next < 0) return 0;
        SDL_DestroyWindow(plat_video.window);
        plat_video.window = nullptr;
        Plat_GLRequestFormat(next);
        if (!Plat_WindowMake()) return 0;
    }
}

// The null test matters because SDL also returns null when no context is current, and two nulls
// would compare equal.
bool Plat_GLIsCurrent(void) { return plat_video.context != nullptr && SDL_GL_GetCurrentContext() == plat_video.context; }

// Unbinds the context before deleting it, so the thread is not left with a deleted one current.
void Plat_GLDestroyContext(void) {
    if (!plat_video.context) return;
    SDL_GL_MakeCurrent(plat_video.window, nullptr);
    SDL_GL_DeleteContext(plat_video.context);
    plat_video.context = nullptr;
}

void Plat_GLSwap(void) {
    if (plat_video.window && plat_video.context) SDL_GL_SwapWindow(plat_video.window);
}

void *Plat_GLProcAddress(const char *name) {
    if (!plat_video.context) return nullptr;
    return SDL_GL_GetProcAddress(name);
}

// Returns true for Yes, and also when there is no real display or the box fails, so closing the
// game cannot hang on a question nobody sees. No or Escape gives button id 0, which returns false.
bool Plat_ConfirmBox(const char *caption, const char *text) {
    if (!Plat_HaveRealDisplay()) return true;
    const SDL_MessageBoxButtonData buttons[] = {
        {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 0, "No"},
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 1, "Yes"},
    };
    SDL_MessageBoxData data = {};
    data.flags = SDL_MESSAGEBOX_INFORMATION;
    data.window = plat_video.window;
    data.title = caption;
    data.message = text;
    data.numbuttons = 2;
    data.buttons = buttons;
    // Stays different from 1 unless Yes is picked, so a box dismissed without a button counts as
    // no.
    int chosen = -1;
    if (SDL_ShowMessageBox(&data, &chosen) != 0) return true;   // no box could be shown
    return chosen == 1;
}
