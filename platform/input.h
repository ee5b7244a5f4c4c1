// Our layer in place of the system's cursor and joystick services, over SDL2: the
// cursor in screen coordinates, its capture to the game window, and joystick polls.
#pragma once

#include <cstdint>

// The cursor's place on the screen (the game window's origin plus its place inside).
bool Plat_CursorPos(int *x, int *y);
void Plat_SetCursorPos(int x, int y);
void Plat_ShowCursor(bool show);
// Keeps the cursor inside the game window (SDL confines a grabbed pointer to it).
void Plat_CaptureMouse(bool capture);

constexpr int PLAT_JOY_AXES = 6;          // X, Y, Z, R, U, V
constexpr int PLAT_JOY_MAX_BUTTONS = 32;
constexpr uint32_t PLAT_JOY_POV_CENTERED = 0xFFFF;

struct plat_joystate_t {
    uint32_t axes[PLAT_JOY_AXES];   // 0..65535, centre 32768
    uint32_t buttons;               // bit per button
    uint32_t pov;                   // hundredths of a degree clockwise from up, or centred
};

int Plat_JoystickCount(void);   // starts SDL's joystick system on first use
// Opens the device, giving its button count (at most 32) and whether it has a hat.
bool Plat_JoystickOpen(int index, int *buttons, bool *has_pov);
bool Plat_JoystickRead(plat_joystate_t *out);
void Plat_JoystickClose(void);
// Tests stand in a device of their own: read fills the state, false for a failed poll.
extern bool (*plat_joystick_override)(plat_joystate_t *out);
