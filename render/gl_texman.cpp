// Texture manager and image readers.
// Not built yet: the unit's entry points have empty bodies until its code lands here.
#include "render/render.h"

int image_width, image_height;
