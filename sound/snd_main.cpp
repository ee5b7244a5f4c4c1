// Sound channels and the sound interface.
// Not built yet: the unit's entry points have empty bodies until its code lands here.
#include "sound/sound.h"

void S_InitSystem(void) {}
void S_UpdateFrame(const vec3_t, const vec3_t, const vec3_t, const vec3_t) {}
void S_ShutdownDevice(void) {}
void S_LocalSound(const char *) {}
void S_StartSfx(int, int, sfx_t *, const vec3_t, float, float) {}
