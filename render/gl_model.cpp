// Model cache and model kinds.
// Not built yet: the unit's entry points have empty bodies until its code lands here.
#include "render/model.h"

void Mod_Setup(void) {}
void Mod_MarkAllForReload(void) {}
