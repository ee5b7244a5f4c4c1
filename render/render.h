// The renderer's entry points that the host and the core reach: window and GL
// set-up, 2D drawing start-up, the screen refresh and the placeholder texture.
#pragma once

#include "core/common.h"

extern vec3_t r_origin, vpn, vright, vup;   // the last drawn view
extern int app_active, app_minimized;
extern int console_enabled;
extern int scr_disabled_for_loading;

void VID_Startup(byte *palette);
void VID_CloseDisplay(void);
void VID_UnlockMouse(void);
union SDL_Event;
void VID_WindowProc(const SDL_Event *event);   // the window procedure: one window event
void Draw_Startup(void);
void SCR_InitScreen(void);
void SCR_RefreshScreen(void);
void SCR_HideLoadingPlaque(void);
void R_InitRenderer(void);
void R_MakeNoTexture(void);
void Draw_DiscIcon(void);

// The size of the last image read (texture manager); the WAD3 reader sets it too.
extern int image_width, image_height;
