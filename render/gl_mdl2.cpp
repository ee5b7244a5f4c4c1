// Second-generation alias models ("KVP2", version 8).
// Not built yet: the unit's entry points have empty bodies until its code lands here.
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "render/model.h"

void Mod_LoadZ2AliasModel(model_t *mod, const byte *data, int length) {
    mod->type = mod_alias;
    mod->alias_format = 2;
}
