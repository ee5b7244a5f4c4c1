// Window, video modes and GL set-up.
// Not built yet: the unit's entry points have empty bodies until its code lands here.
#include "render/render.h"

int app_active = 1, app_minimized = 0;
int console_enabled = 1;
vid_t vid;

void VID_Startup(byte *) {}
void VID_CloseDisplay(void) {}
void VID_UnlockMouse(void) {}
void VID_WindowProc(const SDL_Event *) {}

uint32_t palette_rgba[256];
