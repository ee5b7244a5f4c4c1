// Coronas, halos, centre print and the yes/no prompt.
// Not built yet: the unit's entry points have empty bodies until its code lands here.
#include "render/render.h"

void Corona_ClearAll(void) {}
void CenterPrint_Begin(const char *) {}
void CenterPrint_ClearTimer(void) {}
void Corona_AddWhite(const vec3_t, float, int, float) {}
void Corona_DrawAll(void) {}
void Glow_DrawEntityHalo(entity_t *) {}
void CenterPrint_Tick(void) {}
int Prompt_IsShown(void) { return 0; }
void Prompt_DrawText(void) {}
