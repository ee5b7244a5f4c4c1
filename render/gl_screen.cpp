// Screen composition and screenshots.
// Not built yet: the unit's entry points have empty bodies until its code lands here.
#include "render/render.h"

int scr_disabled_for_loading = 0;
int scr_con_forced_up = 0;
int scr_copy_top = 0;

int scr_copy_everything = 0;
int scr_sbar_lines = 0;
float scr_con_current = 0;

void SCR_InitScreen(void) {}
void SCR_RefreshScreen(void) {}
void SCR_HideLoadingPlaque(void) {}
void SCR_ShowLoadingPlaque(void) {}
void SCR_ClearHudPics(void) {}
