// Classic alias models: the loader of "KVPO" files into a cached block.
// Not built yet: the unit's entry points have empty bodies until its code lands here.
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "render/gl_mdl.h"

stvert_t alias_stverts[MAX_ALIAS_VERTS];
dtriangle_t alias_triangles[MAX_ALIAS_TRIS];
const trivertx_t *alias_poseverts[MAX_ALIAS_POSES];
int alias_posenum;

void Mod_LoadAliasModel(model_t *mod, const byte *buffer, int length) {}
void Mod_FillSkinBackground(byte *pixels, int width, int height) {}
void Mod_ApplyAliasNameTable(model_t *mod) {}
