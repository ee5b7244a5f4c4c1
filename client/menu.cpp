// The menu framework.
// Not built yet: the unit's entry points have empty bodies until its code lands here.
#include "client/client.h"

void Menu_Startup(void) {}
void Menu_Toggle_f(void) {}
void Menu_OpenMain_f(void) {}
void Menu_Quit_f(void) {}
void Menu_DispatchKey(int) {}

const char *Menu_FormatSliderText(float maximum, float value) {
    static char text[11];
    text[0] = (char)128;
    for (int i = 1; i < 9; i++) text[i] = (char)129;
    text[9] = (char)130;
    text[10] = 0;
    // A maximum of 0 would divide by zero: the knob then stays first.
    float step = maximum / 10;
    int place = step != 0 ? COM_FloatToInt(value / step) : 0;
    if (place < 0) place = 0;
    if (place > 9) place = 9;
    text[place] = (char)131;
    return text;
}

void Menu_RenderFrame(void) {}
