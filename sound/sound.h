// Sound and CD audio entry points the host reaches.
#pragma once

#include "core/common.h"

struct sfx_t;

void S_InitSystem(void);
void S_UpdateFrame(const vec3_t origin, const vec3_t forward, const vec3_t right, const vec3_t up);
void S_ShutdownDevice(void);
void S_BlockOutput(void);
void S_UnblockOutput(void);
void S_LocalSound(const char *name);
void CDAudio_Init(void);
void CDAudio_Frame(void);
void CDAudio_Shutdown(void);
void S_StartSfx(int entity, int channel, sfx_t *sfx, const vec3_t origin, float volume, float attenuation);
void S_StopEntitySfx(int entity, int channel);
void S_StopAllChannels(bool clear);
void S_AddStaticSfx(sfx_t *sfx, const vec3_t origin, float volume, float attenuation);
void S_TouchSfx(const char *name);
sfx_t *S_RegisterSfx(const char *name);
void S_PrecacheOpen(void);
void S_PrecacheClose(void);
void CDAudio_PlayTrack(int track, bool looping);
void CDAudio_PauseTrack(void);
void CDAudio_ResumeTrack(void);
