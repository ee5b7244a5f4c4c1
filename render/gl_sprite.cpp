// Sprite and picture models.
// Not built yet: the unit's entry points have empty bodies until its code lands here.
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "render/model.h"
#include "render/render.h"

void Mod_LoadSpriteModel(model_t *mod, const byte *data, int length) { mod->type = mod_sprite; }
void Mod_LoadPicModel(model_t *mod, const byte *data, int length) { mod->type = mod_picture; }
void R_DrawSpriteEntity(entity_t *ent) {}
void R_DrawPictureEntity(entity_t *ent) {}
