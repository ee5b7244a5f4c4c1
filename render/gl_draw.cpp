// 2D drawing, pictures and text.
// Not built yet: the unit's entry points have empty bodies until its code lands here.
#include "render/render.h"

void Draw_Startup(void) {}
void Draw_DiscIcon(void) {}
