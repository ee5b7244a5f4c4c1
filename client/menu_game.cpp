// The game menus.
// Not built yet: the unit's entry points have empty bodies until its code lands here.
#include "client/client.h"

void Menu_ScanExtraMaps(void) {}

char extra_maps[MAX_EXTRA_MAPS][EXTRA_MAP_NAME];
int extra_map_count;
