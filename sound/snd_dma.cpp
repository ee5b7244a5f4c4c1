// Sound output devices.
// Not built yet: the unit's entry points have empty bodies until its code lands here.
#include "sound/sound.h"

void S_BlockOutput(void) {}
void S_UnblockOutput(void) {}
