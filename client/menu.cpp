// The menu framework.
// Not built yet: the unit's entry points have empty bodies until its code lands here.
#include "client/client.h"

void Menu_Startup(void) {}
