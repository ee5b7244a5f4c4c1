// Sound channels and the sound interface.
// Not built yet: the unit's entry points have empty bodies until its code lands here.
#include "sound/sound.h"

void S_InitSystem(void) {}
void S_UpdateFrame(const vec3_t, const vec3_t, const vec3_t, const vec3_t) {}
void S_ShutdownDevice(void) {}
void S_LocalSound(const char *) {}
void S_StartSfx(int, int, sfx_t *, const vec3_t, float, float) {}
void S_StopEntitySfx(int, int) {}
void S_StopAllChannels(bool) {}
void S_AddStaticSfx(sfx_t *, const vec3_t, float, float) {}
void S_TouchSfx(const char *) {}
sfx_t *S_RegisterSfx(const char *) { return nullptr; }
void S_PrecacheOpen(void) {}
void S_PrecacheClose(void) {}
