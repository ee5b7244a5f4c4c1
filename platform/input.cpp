// The cursor and the joystick through SDL2.
#include "platform/input.h"

#include <SDL.h>

#include "platform/video.h"

// Converts between screen coordinates and SDL's window-relative mouse position, and packs one SDL
// joystick into plat_joystate_t. The cursor calls that need the game window look it up each time
// and give up without it. One joystick handle is held from a successful Plat_JoystickOpen until
// the next open or Plat_JoystickClose, and Plat_JoystickRead polls it. While the override is set,
// count, open and read answer without SDL.
bool (*plat_joystick_override)(plat_joystate_t *out) = nullptr;

static SDL_Window *Plat_InputWindow(void) {
    if (!SDL_WasInit(SDL_INIT_VIDEO) || !Plat_WindowId()) return nullptr;
    return SDL_GetWindowFromID(Plat_WindowId());
}

bool Plat_CursorPos(int *x, int *y) {
    *x = *y = 0;
    SDL_Window *window = Plat_InputWindow();
    if (!window) return false;
    int wx, wy, mx, my;
    SDL_GetWindowPosition(window, &wx, &wy);
    // SDL gives the mouse relative to the window: a window at 100,50 with the mouse at 20,30
    // inside gives 120,80.
    SDL_GetMouseState(&mx, &my);
    *x = wx + mx;
    *y = wy + my;
    return true;
}

void Plat_SetCursorPos(int x, int y) {
    SDL_Window *window = Plat_InputWindow();
    if (!window) return;
    int wx, wy;
    SDL_GetWindowPosition(window, &wx, &wy);
    SDL_WarpMouseInWindow(window, x - wx, y - wy);
}

void Plat_ShowCursor(bool show) {
    if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE);
}

void Plat_CaptureMouse(bool capture) {
    SDL_Window *window = Plat_InputWindow();
    if (window) SDL_SetWindowGrab(window, capture ? SDL_TRUE : SDL_FALSE);
}

// ---- joystick ----

static SDL_Joystick *plat_joystick;

int Plat_JoystickCount(void) {
    if (plat_joystick_override) return 1;
    // A joystick system that will not start counts as no devices.
    if (!SDL_WasInit(SDL_INIT_JOYSTICK) && SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) return 0;
    int count = SDL_NumJoysticks();
    return count > 0 ? count : 0;
}

bool Plat_JoystickOpen(int index, int *buttons, bool *has_pov) {
    if (plat_joystick_override) {
        *buttons = 16;
        *has_pov = true;
        return true;
    }
    // Only one handle is kept, so the previous one is released even when the new open fails.
    Plat_JoystickClose();
    plat_joystick = SDL_JoystickOpen(index);
    if (!plat_joystick) return false;
    int count = SDL_JoystickNumButtons(plat_joystick);
    *buttons = count < 0 ? 0 : count > PLAT_JOY_MAX_BUTTONS ? PLAT_JOY_MAX_BUTTONS : count;
    *has_pov = SDL_JoystickNumHats(plat_joystick) > 0;
    return true;
}

bool Plat_JoystickRead(plat_joystate_t *out) {
    if (plat_joystick_override) return plat_joystick_override(out);
    if (!plat_joystick || !SDL_JoystickGetAttached(plat_joystick)) return false;
    // The getters below return SDL's cached state, so it is refreshed first.
    SDL_JoystickUpdate();
    int axes = SDL_JoystickNumAxes(plat_joystick);
    for (int i = 0; i < PLAT_JOY_AXES; i++) {
        // An axis the device lacks reads 0, which becomes the centre, 32768.
        int value = i < axes ? SDL_JoystickGetAxis(plat_joystick, i) : 0;
        out->axes[i] = (uint32_t)(value + 32768);   // -32768..32767 to 0..65535
    }
    out->buttons = 0;
    int buttons = SDL_JoystickNumButtons(plat_joystick);
    for (int i = 0; i < buttons && i < PLAT_JOY_MAX_BUTTONS; i++)
        if (SDL_JoystickGetButton(plat_joystick, i)) out->buttons |= 1u << i;
    out->pov = PLAT_JOY_POV_CENTERED;
    if (SDL_JoystickNumHats(plat_joystick) > 0) {
        // Only the first hat counts; at rest, no case matches and the centred value set above
        // stays.
        switch (SDL_JoystickGetHat(plat_joystick, 0)) {
        case SDL_HAT_UP: out->pov = 0; break;
        case SDL_HAT_RIGHT: out->pov = 9000; break;
        case SDL_HAT_DOWN: out->pov = 18000; break;
        case SDL_HAT_LEFT: out->pov = 27000; break;
        case SDL_HAT_RIGHTUP: out->pov = 4500; break;
        case SDL_HAT_RIGHTDOWN: out->pov = 13500; break;
        case SDL_HAT_LEFTDOWN: out->pov = 22500; break;
        case SDL_HAT_LEFTUP: out->pov = 31500; break;
        default: break;
        }
    }
    return true;
}

void Plat_JoystickClose(void) {
    if (plat_joystick) SDL_JoystickClose(plat_joystick);
    plat_joystick = nullptr;
}
