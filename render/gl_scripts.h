// Texture and model scripts ("scripts/textures.txt", "scripts/models.txt"): scripted
// stages of map textures and the effect settings of models.
#pragma once

#include "core/common.h"

struct model_t;

// The texture script index of a map texture name, 0 when it has none.
int Rscript_FindByName(const char *name);
// Applies the model script entry of the name, if any, to the model.
void Mscript_FindForModel(const char *name, model_t *mod);
// Reads "scripts/textures.txt" and "scripts/models.txt" (the 2D drawing's start-up).
void Rscript_LoadScripts(void);
void Mscript_LoadScripts(void);
