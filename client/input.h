// Mouse and joystick input: capture of the cursor, mouse look and movement, joystick
// axes and buttons, and the mouse and joystick buttons as key events.
#pragma once

#include "core/common.h"

constexpr int MOUSE_BUTTONS = 3;
constexpr int JOY_AXES = 6;

extern int mouse_active;   // the mouse is captured now
// Where the cursor stood on the screen when the mouse code last read it.
extern int mouse_cursor_x, mouse_cursor_y;

void IN_Startup(void);
void IN_Close(void);
void IN_PollJoyButtons(void);
void IN_MouseButtons(int state);
void IN_AccumulateMouse(void);
void IN_ClearMouseAccum(void);
void IN_GrabMouse(void);
void IN_ReleaseMouse(void);
void IN_ShowPointer(void);
void IN_HidePointer(void);
void IN_ReclipCursor(void);
void IN_RegrabMouse(void);
void IN_RestorePointer(void);
