// Our layer in place of the system's window, display-mode and GL-context services,
// over SDL2: one game window with a compatibility-profile OpenGL context.
#pragma once

struct plat_displaymode_t {
    int width, height, bpp;
};

// Starts SDL's video (and its events); false with the reason in Plat_VideoError.
bool Plat_VideoStart(void);
void Plat_VideoStop(void);
const char *Plat_VideoError(void);
bool Plat_VideoRunning(void);

// The display's settings by index, 0 upward; false past the last.
bool Plat_DisplayModeAt(int index, plat_displaymode_t *out);
// Whether a fullscreen switch to this setting would work (the display lists it).
bool Plat_DisplayModeTest(int width, int height, int bpp);
void Plat_DesktopSize(int *width, int *height);
bool Plat_DesktopIsPalette(void);

// The window is made with the GL pixel format requested here: double buffered, 24
// colour bits, no alpha, stencil or accumulation, the depth bits given.
void Plat_GLRequestFormat(int depth_bits);
// A window on the desktop; the whole display switched to the window's size and depth;
// or the whole display at the desktop's own mode.
enum class plat_window_e { windowed, fullscreen, desktop };
// Makes the game window (or resizes the one there is). False when the window cannot be
// made or the display cannot be switched.
bool Plat_WindowOpen(const char *title, int width, int height, plat_window_e kind, int bpp);
void Plat_WindowClose(void);
bool Plat_WindowIsOpen(void);
void Plat_WindowMove(int x, int y);
void Plat_WindowPosition(int *x, int *y);
void Plat_WindowRaise(void);
void Plat_WindowMinimize(void);
void Plat_WindowRestore(void);
void Plat_WindowSetTitle(const char *title);
// Leaves fullscreen for the desktop's own mode; Plat_WindowFullscreen enters it again.
void Plat_DesktopModeRestore(void);
bool Plat_WindowFullscreen(void);
unsigned Plat_WindowId(void);   // SDL's id of the game window, 0 when none

// Creates the GL context on the window and makes it current. When the requested depth
// cannot be had the window is made again with 24, then 16 depth bits. Returns the
// depth bits obtained, 0 on failure.
int Plat_GLCreateContext(void);
bool Plat_GLIsCurrent(void);
void Plat_GLDestroyContext(void);
void Plat_GLSwap(void);
void *Plat_GLProcAddress(const char *name);

// A yes/no question box; with no real display it is answered yes at once.
bool Plat_ConfirmBox(const char *caption, const char *text);
