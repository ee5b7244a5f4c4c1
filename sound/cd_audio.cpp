// CD audio.
// Not built yet: the unit's entry points have empty bodies until its code lands here.
#include "sound/sound.h"

void CDAudio_Init(void) {}
void CDAudio_Frame(void) {}
void CDAudio_Shutdown(void) {}
void CDAudio_PlayTrack(int, bool) {}
void CDAudio_PauseTrack(void) {}
void CDAudio_ResumeTrack(void) {}
