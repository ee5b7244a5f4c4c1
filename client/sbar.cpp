// Status bar, scoreboard and intermission.
// Not built yet: the unit's entry points have empty bodies until its code lands here.
#include "client/client.h"

void Sbar_Startup(void) {}
void Sbar_Render(void) {}
void Sbar_DrawIntermission(void) {}
void Sbar_DrawFinale(void) {}
