// Cvar script commands and the condition stack.
// Not built yet: the unit's entry points have empty bodies until its code lands here.
#include "core/cvar_script.h"

void Cvar_RegisterScriptCommands(void) {}
bool Cond_FilterLine(void) { return false; }
