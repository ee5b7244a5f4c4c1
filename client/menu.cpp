// The menu framework.
// Not built yet: the unit's entry points have empty bodies until its code lands here.
#include "client/client.h"

void Menu_Startup(void) {}
void Menu_Toggle_f(void) {}
void Menu_OpenMain_f(void) {}
void Menu_Quit_f(void) {}
void Menu_DispatchKey(int) {}
