// Texture and model scripts.
// Not built yet: the unit's entry points have empty bodies until its code lands here.
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "render/gl_scripts.h"

int Rscript_FindByName(const char *name) { return 0; }
void Mscript_FindForModel(const char *name, model_t *mod) {}
void Rscript_LoadScripts(void) {}
void Mscript_LoadScripts(void) {}
