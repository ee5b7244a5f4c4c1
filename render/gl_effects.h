// Model effects, the laser sight, the focus light and the sun flare.
#pragma once

struct entity_t;

void R_RunModelEffects(entity_t *ent);
void R_DrawLaserSight(void);
void R_DrawFocusLight(void);
