// Alias model drawing.
// Not built yet: the unit's entry points have empty bodies until its code lands here.
#include "render/gl_alias.h"

float alias_shade_rows[ALIAS_SHADE_ROWS][ALIAS_SHADE_NORMALS];
vec3_t alias_shadelight;
const float *alias_shadedots = alias_shade_rows[0], *alias_shadedots_next = alias_shade_rows[0];
float alias_shadedots_blend;
vec3_t alias_lightspot;

void GL_DrawAliasBlendedFrame(int, aliasheader_t *, entity_t *) {}
void GL_DrawAliasBlendedShadow(aliasheader_t *, int, int, entity_t *) {}
void R_SetupZ2AliasFrame(int, void *, entity_t *) {}
int Z2Alias_SkinTexture(void *, int) { return 0; }
