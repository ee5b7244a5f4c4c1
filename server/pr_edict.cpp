// Progs loading, definitions and edicts.
// Not built yet: the unit's entry points have empty bodies until its code lands here.
#include "server/progs.h"

void PR_Setup(void) {}
void PR_SetFrameTime(double) {}
void PR_CallClientDisconnect(edict_t *) {}
