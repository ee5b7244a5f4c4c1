// Screen composition and screenshots.
// Not built yet: the unit's entry points have empty bodies until its code lands here.
#include "render/render.h"

int scr_disabled_for_loading = 0;

void SCR_InitScreen(void) {}
void SCR_RefreshScreen(void) {}
void SCR_HideLoadingPlaque(void) {}
