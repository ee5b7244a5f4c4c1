// Models found or added by name: brush, alias, second-generation alias, sprite and
// picture; the brush records that the server's collision also uses.
#pragma once

#include "core/common.h"
#include "core/zone.h"

struct plane_t {
    vec3_t normal;
    float dist;
    byte type;       // 0-2 axial on x, y, z; 3-5 non-axial, nearest to x, y, z
    byte signbits;   // bit i set when normal[i] is negative
    byte pad[2];
};

struct model_t;

void Mod_Setup(void);
void Mod_MarkAllForReload(void);
