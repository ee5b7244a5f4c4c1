// Alias mesh building: triangle strips and fans into a GL command list and pose data.
// Not built yet: the unit's entry points have empty bodies until its code lands here.
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "render/gl_mdl.h"

void Mesh_BuildAliasCommands(model_t *mod, aliasheader_t *header) {}
