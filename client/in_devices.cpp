// Mouse and joystick input: the cursor captured and re-centred each frame (or read as
// buffered relative motion with "-dinput"), buttons, hat and wheel as keys, and the axes.
#include "client/input.h"

#include <SDL.h>
#include <cmath>
#include <cstdlib>

#include "client/client.h"
#include "core/cmd.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/host.h"
#include "core/host_cmd.h"
#include "core/keys.h"
#include "platform/input.h"
#include "render/gl_vid.h"
#include "server/server.h"

// Turns mouse and joystick state into key events, view angles and movement. IN_Startup registers
// the cvars and opens the devices; then IN_BuildMove applies the mouse and after it the joystick
// to one command and to cl.viewangles. Mouse motion is either the cursor's distance from the
// window centre, which IN_AccumulateMouse can also gather between moves, or SDL's relative counts.
// Buttons are compared with their last state, so that only changes become key events.
int mouse_active;
int mouse_cursor_x, mouse_cursor_y;

struct in_mouse_t {
    int initialized;
    // The last request to grab or release, kept even when the mouse is not initialized, so that a
    // later set-up or regrab can honour it.
    int capture_wanted;
    int dinput;            // buffered relative motion in place of the cursor
    int dinput_acquired;
    int button_count;
    // One bit per button as last reported; bit 0 is K_MOUSE1.
    int old_buttons;
    // Lets IN_ShowPointer and IN_HidePointer do nothing when the pointer is already in the wanted
    // state.
    int cursor_shown = 1;
    // Cursor motion gathered between moves; IN_ReadMouseMotion adds it to its own reading and
    // empties it.
    int accum_x, accum_y;
    // The previous move's counts before filtering, for the m_filter average.
    int old_x, old_y;
};
static in_mouse_t in_mouse;

struct in_joy_t {
    int available;
    int id;
    int buttons;
    bool has_pov;
    uint32_t old_buttons;
    // The hat as four direction bits, not as the angle the device gives.
    uint32_t old_pov;
    int advanced_done;
    // The last reading taken. IN_PollJoyButtons works from it and does not read the device itself.
    plat_joystate_t state;
    int axis_map[JOY_AXES];
    int axis_relative[JOY_AXES];
    uint32_t poll_flags;
};
static in_joy_t in_joy;

// These numbers are also what the low four bits of a joyadvaxis cvar select.
enum joy_axis_map_e { AXIS_NONE = 0, AXIS_FORWARD = 1, AXIS_LOOK = 2, AXIS_SIDE = 3, AXIS_TURN = 4 };
constexpr uint32_t JOY_RETURNCENTERED = 0x400, JOY_RETURNBUTTONS = 0x80, JOY_RETURNPOV = 0x40;
constexpr uint32_t JOY_AXIS_FLAGS[JOY_AXES] = {1, 2, 4, 8, 16, 32};
// Added to an axis number in a joyadvaxis cvar: 20 is 16 + 4, a turn axis read as relative.
constexpr int JOY_RELATIVE = 0x10;
// The first of four key codes in a row, 235 to 238, for hat angles 0, 9000, 18000 and 27000.
constexpr int K_HAT_UP = 235;

static cvar_t m_filter = {"m_filter", "1", 0, 0, 0, 1, nullptr};
cvar_t in_joystick = {"joystick", "0", 1, 0, 0, 0, nullptr};
static cvar_t joy_name = {"joyname", "joystick", 0, 0, 0, 0, nullptr};
static cvar_t joy_advanced = {"joyadvanced", "0", 0, 0, 0, 0, nullptr};
static cvar_t joy_advaxis[JOY_AXES] = {
    {"joyadvaxisx", "0", 0, 0, 0, 0, nullptr}, {"joyadvaxisy", "0", 0, 0, 0, 0, nullptr},
    {"joyadvaxisz", "0", 0, 0, 0, 0, nullptr}, {"joyadvaxisr", "0", 0, 0, 0, 0, nullptr},
    {"joyadvaxisu", "0", 0, 0, 0, 0, nullptr}, {"joyadvaxisv", "0", 0, 0, 0, 0, nullptr}};
static cvar_t joy_forwardthreshold = {"joyforwardthreshold", "0.15", 0, 0, 0, 0.15f, nullptr};
static cvar_t joy_sidethreshold = {"joysidethreshold", "0.15", 0, 0, 0, 0.15f, nullptr};
static cvar_t joy_pitchthreshold = {"joypitchthreshold", "0.15", 0, 0, 0, 0.15f, nullptr};
static cvar_t joy_yawthreshold = {"joyyawthreshold", "0.15", 0, 0, 0, 0.15f, nullptr};
static cvar_t joy_forwardsensitivity = {"joyforwardsensitivity", "-1.0", 0, 0, 0, -1, nullptr};
static cvar_t joy_sidesensitivity = {"joysidesensitivity", "-1.0", 0, 0, 0, -1, nullptr};
static cvar_t joy_pitchsensitivity = {"joypitchsensitivity", "1.0", 0, 0, 0, 1, nullptr};
static cvar_t joy_yawsensitivity = {"joyyawsensitivity", "-1.0", 0, 0, 0, -1, nullptr};
static cvar_t joy_wwhack1 = {"joywwhack1", "0.0", 0, 0, 0, 0, nullptr};
static cvar_t joy_wwhack2 = {"joywwhack2", "0.0", 0, 0, 0, 0, nullptr};
// Pitch is positive looking down, so this bounds the positive side and cl_viewangles_up, negated,
// the other.
cvar_t cl_viewangles_down = {"cl_viewangles_down", "80", 1, 0, 0, 80, nullptr};
cvar_t cl_viewangles_up = {"cl_viewangles_up", "70", 1, 0, 0, 70, nullptr};

// ---------------------------------------------------------------- the pointer

void IN_ShowPointer(void) {
    if (in_mouse.cursor_shown) return;
    in_mouse.cursor_shown = 1;
    Plat_ShowCursor(true);
}

void IN_HidePointer(void) {
    if (!in_mouse.cursor_shown) return;
    in_mouse.cursor_shown = 0;
    Plat_ShowCursor(false);
}

void IN_ReclipCursor(void) {
    // Relative mode is skipped because it does not work from the cursor's position.
    if (in_mouse.initialized && mouse_active && !in_mouse.dinput) Plat_CaptureMouse(true);
}

void IN_GrabMouse(void) {
    // Recorded before the initialized test, so a grab asked for before start-up is carried out by
    // IN_SetupMouse.
    in_mouse.capture_wanted = 1;
    if (!in_mouse.initialized) return;
    if (in_mouse.dinput) {
        // SDL returns 0 on success; after a failure the flag stays 0 and the next grab tries
        // again.
        if (!in_mouse.dinput_acquired) in_mouse.dinput_acquired = SDL_SetRelativeMouseMode(SDL_TRUE) == 0;
    } else {
        // Motion is measured from the centre, so without this the cursor's old offset would count
        // as a turn.
        if (key_dest == key_game) Plat_SetCursorPos(window_center_x, window_center_y);
        Plat_CaptureMouse(true);
    }
    mouse_active = 1;
}

void IN_ReleaseMouse(void) {
    in_mouse.capture_wanted = 0;
    if (!in_mouse.initialized) return;
    if (in_mouse.dinput) {
        if (in_mouse.dinput_acquired) SDL_SetRelativeMouseMode(SDL_FALSE);
        in_mouse.dinput_acquired = 0;
    } else {
        Plat_CaptureMouse(false);
    }
    mouse_active = 0;
}

void IN_RegrabMouse(void) {
    if (in_mouse.capture_wanted) IN_GrabMouse();
}

void IN_RestorePointer(void) {
    if (in_mouse.capture_wanted) {
        IN_ReleaseMouse();
        // IN_ReleaseMouse has just cleared the request; setting it again lets IN_RegrabMouse take
        // the mouse back later.
        in_mouse.capture_wanted = 1;
    }
    Plat_ShowCursor(true);
    Plat_ShowCursor(false);
}

// ---------------------------------------------------------------- mouse buttons and motion

static void IN_ButtonKeys(int state) {
    // Only bits that differ from the last state send a key: going from 1 to 3 presses K_MOUSE1 + 1
    // and leaves the held first button alone.
    for (int i = 0; i < in_mouse.button_count; i++) {
        int bit = 1 << i;
        if ((state & bit) && !(in_mouse.old_buttons & bit)) Key_HandleEvent(K_MOUSE1 + i, true);
        if (!(state & bit) && (in_mouse.old_buttons & bit)) Key_HandleEvent(K_MOUSE1 + i, false);
    }
    in_mouse.old_buttons = state;
}

void IN_MouseButtons(int state) {
    // In relative mode IN_ReadMouseMotion gets the buttons from SDL, so states passed in here are
    // ignored.
    if (mouse_active && !in_mouse.dinput) IN_ButtonKeys(state);
}

void IN_AccumulateMouse(void) {
    if (!mouse_active || in_mouse.dinput) return;
    int x, y;
    if (!Plat_CursorPos(&x, &y)) return;
    mouse_cursor_x = x;
    mouse_cursor_y = y;
    if (key_dest == key_game) {
        // With the centre at 320, a cursor at 330 adds 10. Putting the cursor back afterwards
        // keeps the same 10 from being counted on the next call.
        in_mouse.accum_x += x - window_center_x;
        in_mouse.accum_y += y - window_center_y;
        Plat_SetCursorPos(window_center_x, window_center_y);
    } else {
        // Motion made outside the game, in a menu for example, must not turn the view later.
        in_mouse.accum_x = in_mouse.accum_y = 0;
    }
}

void IN_ClearMouseAccum(void) {
    if (!mouse_active) return;
    in_mouse.accum_x = in_mouse.accum_y = 0;
    // A button still held afterwards counts as newly pressed at the next report.
    in_mouse.old_buttons = 0;
}

// This frame's raw motion; the cursor is left where it is when nothing moved.
static void IN_ReadMouseMotion(int *mx, int *my) {
    *mx = *my = 0;
    if (in_mouse.dinput) {
        SDL_PumpEvents();
        // SDL gives the motion since the previous call, so each count is used once and no
        // accumulator is needed.
        Uint32 buttons = SDL_GetRelativeMouseState(mx, my);
        int state = 0;
        // SDL's masks run left, middle, right, while the key order here is left, right, middle, so
        // the bits are set one by one.
        if (buttons & SDL_BUTTON_LMASK) state |= 1;
        if (buttons & SDL_BUTTON_RMASK) state |= 2;
        if (buttons & SDL_BUTTON_MMASK) state |= 4;
        IN_ButtonKeys(state);
        return;
    }
    int x, y;
    bool read = Plat_CursorPos(&x, &y);
    if (read) {
        mouse_cursor_x = x;
        mouse_cursor_y = y;
    }
    // If the cursor cannot be read, or the keys go elsewhere than the game, the motion stays zero
    // and the gathered counts are dropped below.
    if (read && key_dest == key_game) {
        *mx = x - window_center_x + in_mouse.accum_x;
        *my = y - window_center_y + in_mouse.accum_y;
    }
    in_mouse.accum_x = in_mouse.accum_y = 0;
}

// ---------------------------------------------------------------- start-up and close

static bool IN_OpenDirectInput(void) {
    // Relative motion needs the window's pointer to itself: try it once.
    if (SDL_SetRelativeMouseMode(SDL_TRUE) != 0) {
        Con_QuietMessage("Couldn't set DI coop level\n");
        return false;
    }
    // The trial is undone at once; IN_GrabMouse turns the mode on when the mouse is really wanted.
    SDL_SetRelativeMouseMode(SDL_FALSE);
    return true;
}

static void IN_SetupMouse(void) {
    // This leaves initialized at 0, so grabbing and releasing only record the request and
    // mouse_active stays 0.
    if (COM_ArgIndex("-nomouse")) return;
    in_mouse.initialized = 1;
    if (COM_ArgIndex("-dinput")) {
        // If relative mode cannot be set, dinput stays 0 and the mouse works through the cursor.
        in_mouse.dinput = IN_OpenDirectInput();
        Con_QuietMessage(in_mouse.dinput ? "DirectInput initialized\n" : "DirectInput not initialized\n");
    }
    in_mouse.button_count = MOUSE_BUTTONS;
    if (in_mouse.capture_wanted) IN_GrabMouse();
}

static void IN_SetupJoystick(void) {
    in_joy.available = 0;
    if (COM_ArgIndex("-nojoy")) return;
    int count = Plat_JoystickCount();
    if (count <= 0) {
        Con_Message("\njoystick not found -- driver not present\n\n");
        return;
    }
    int id = -1;
    for (int i = 0; i < count; i++) {
        int buttons;
        bool pov;
        // The first device that both opens and gives a reading is taken; the test also fills
        // in_joy.state.
        if (Plat_JoystickOpen(i, &buttons, &pov) && Plat_JoystickRead(&in_joy.state)) {
            id = i;
            in_joy.buttons = buttons;
            in_joy.has_pov = pov;
            break;
        }
    }
    if (id < 0) {
        Con_Message("\njoystick not found -- no valid joysticks (%x)\n\n", 0xA7);
        return;
    }
    in_joy.id = id;
    in_joy.old_buttons = 0;
    in_joy.old_pov = 0;
    in_joy.available = 1;
    // Makes the next IN_ApplyJoystick build the axis mapping from the cvars as they stand then.
    in_joy.advanced_done = 0;
    Con_Message("\njoystick detected\n\n");
}

// Changes to joyadvanced or the joyadvaxis cvars take effect only when this runs: on the first
// move, or by the command.
static void IN_JoyAdvancedUpdate_f(void) {
    for (int i = 0; i < JOY_AXES; i++) {
        in_joy.axis_map[i] = AXIS_NONE;
        in_joy.axis_relative[i] = 0;
    }
    if (joy_advanced.value == 0) {
        // The plain mapping uses two axes, the first to turn and the second to move forward; the
        // rest stay unused.
        in_joy.axis_map[0] = AXIS_TURN;
        in_joy.axis_map[1] = AXIS_FORWARD;
    } else {
        if (Str_Compare(joy_name.string, "joystick") != 0) Con_Message("\n%s configured\n\n", joy_name.string);
        for (int i = 0; i < JOY_AXES; i++) {
            int bits = COM_FloatToInt(joy_advaxis[i].value);
            in_joy.axis_map[i] = bits & 0x0F;
            in_joy.axis_relative[i] = bits & JOY_RELATIVE;
        }
    }
    in_joy.poll_flags = JOY_RETURNCENTERED | JOY_RETURNBUTTONS | JOY_RETURNPOV;
    for (int i = 0; i < JOY_AXES; i++)
        if (in_joy.axis_map[i] != AXIS_NONE) in_joy.poll_flags |= JOY_AXIS_FLAGS[i];
}

// Levels the view at once, with no drift.
static void IN_ForceCenterView_f(void) { cl.viewangles[0] = 0; }

void IN_Startup(void) {
    cvar_t *vars[] = {&m_filter,
                      &in_joystick,
                      &joy_name,
                      &joy_advanced,
                      &joy_advaxis[0],
                      &joy_advaxis[1],
                      &joy_advaxis[2],
                      &joy_advaxis[3],
                      &joy_advaxis[4],
                      &joy_advaxis[5],
                      &joy_forwardthreshold,
                      &joy_sidethreshold,
                      &joy_pitchthreshold,
                      &joy_yawthreshold,
                      &joy_forwardsensitivity,
                      &joy_sidesensitivity,
                      &joy_pitchsensitivity,
                      &joy_yawsensitivity,
                      &joy_wwhack1,
                      &joy_wwhack2,
                      &cl_viewangles_down,
                      &cl_viewangles_up};
    for (cvar_t *var : vars) Cvar_RegisterVariable(var);
    Cmd_AddCommand("force_centerview", IN_ForceCenterView_f);
    Cmd_AddCommand("joyadvancedupdate", IN_JoyAdvancedUpdate_f);
    IN_SetupMouse();
    IN_SetupJoystick();
}

void IN_Close(void) {
    // Must come before dinput is cleared, because the release uses that flag to choose which kind
    // of capture to end.
    IN_ReleaseMouse();
    IN_ShowPointer();
    in_mouse.dinput = 0;
    Plat_JoystickClose();
}

// ---------------------------------------------------------------- joystick buttons

static bool IN_ReadJoystick(void) {
    if (!Plat_JoystickRead(&in_joy.state)) return false;
    // Shifts the raw reading of the fifth axis, before IN_ApplyJoystick limits and centres it.
    if (joy_wwhack1.value != 0) in_joy.state.axes[4] += 100;
    return true;
}

void IN_PollJoyButtons(void) {
    if (!in_joy.available) return;
    uint32_t buttons = in_joy.state.buttons;
    for (int i = 0; i < in_joy.buttons; i++) {
        uint32_t bit = 1u << i;
        // The index carries on across the two key ranges: button index 3 is K_JOY1 + 3 and index 4
        // is K_AUX1 + 4.
        int key = i < 4 ? K_JOY1 + i : K_AUX1 + i;
        if (key > K_AUX32) break;
        if ((buttons & bit) && !(in_joy.old_buttons & bit)) Key_HandleEvent(key, true);
        if (!(buttons & bit) && (in_joy.old_buttons & bit)) Key_HandleEvent(key, false);
    }
    in_joy.old_buttons = buttons;
    if (!in_joy.has_pov) return;
    // Hat angles are in hundredths of a degree. Any value but the four listed gives no bits, which
    // releases a direction held before.
    uint32_t pov = 0;
    switch (in_joy.state.pov) {
    case 0: pov = 1; break;
    case 9000: pov = 2; break;
    case 18000: pov = 4; break;
    case 27000: pov = 8; break;
    default: break;
    }
    for (int i = 0; i < 4; i++) {
        uint32_t bit = 1u << i;
        if ((pov & bit) && !(in_joy.old_pov & bit)) Key_HandleEvent(K_HAT_UP + i, true);
        if (!(pov & bit) && (in_joy.old_pov & bit)) Key_HandleEvent(K_HAT_UP + i, false);
    }
    in_joy.old_pov = pov;
}

// ---------------------------------------------------------------- the movement command

static float IN_ClampPitch(float pitch) {
    // With the default limits a pitch of 95 becomes 80 and one of -90 becomes -70.
    if (pitch > cl_viewangles_down.value) pitch = cl_viewangles_down.value;
    if (pitch < -cl_viewangles_up.value) pitch = -cl_viewangles_up.value;
    return pitch;
}

// A motion count of any size in a float-safe range before it is scaled.
static int IN_ClampMotion(long value) {
    // 1048576 is below 2 to the 24th, so a limited count converts to float exactly.
    constexpr long MOTION_LIMIT = 1 << 20;
    return (int)(value > MOTION_LIMIT ? MOTION_LIMIT : value < -MOTION_LIMIT ? -MOTION_LIMIT : value);
}

static void IN_ApplyMouse(movecmd_t *cmd) {
    if (!mouse_active) return;
    int raw_x, raw_y;
    IN_ReadMouseMotion(&raw_x, &raw_y);
    raw_x = IN_ClampMotion(raw_x);
    raw_y = IN_ClampMotion(raw_y);

    int mx = raw_x, my = raw_y;
    // Averages this move with the last: counts of 10 and then 4 give 7 for the second. After a
    // stop, half of the last count still follows, so 10 and then 0 give 5.
    if (m_filter.value != 0) {
        mx = (raw_x + in_mouse.old_x) / 2;
        my = (raw_y + in_mouse.old_y) / 2;
    }
    // The unfiltered counts are kept, so a movement affects two moves at most and does not trail
    // on.
    in_mouse.old_x = raw_x;
    in_mouse.old_y = raw_y;
    float motion_x = (float)COM_FloatToInt(mx * sensitivity.value);
    float motion_y = (float)COM_FloatToInt(my * sensitivity.value);

    bool strafe = in_strafe.state & 1;
    // Sideways motion strafes while the strafe key is down, or when lookstrafe and mouse look are
    // both on; otherwise it turns the view.
    if (strafe || (lookstrafe.value && in_mlook.value))
        cmd->sidemove += m_side.value * motion_x;
    else
        cl.viewangles[1] -= m_yaw.value * motion_x;
    // Stops the automatic centring from working against the pitch the mouse sets.
    if (in_mlook.value) V_CancelPitchDrift();
    // Vertical motion goes to one place: pitch under mouse look, up and down when strafing in
    // noclip, else forward. Counts grow downwards, so the subtractions make a pull towards the
    // player move down or back.
    if (in_mlook.value && !strafe) {
        cl.viewangles[0] = IN_ClampPitch(cl.viewangles[0] + m_pitch.value * motion_y);
    } else if (strafe && noclip_view) {
        cmd->upmove -= m_forward.value * motion_y;
    } else {
        cmd->forwardmove -= m_forward.value * motion_y;
    }
    // The next reading starts from the centre; left where it is, the cursor would give the same
    // offset again. Relative mode has no offset to reset.
    if ((raw_x || raw_y) && key_dest == key_game && !in_mouse.dinput)
        Plat_SetCursorPos(window_center_x, window_center_y);
}

// Pitch from an axis past its threshold; below it the view drifts back unless held.
static void IN_JoyPitch(float value, float amount) {
    // The threshold is tested on the axis position, while amount is the finished change in
    // degrees. The caller limits the pitch afterwards.
    if (fabsf(value) > joy_pitchthreshold.value) {
        cl.viewangles[0] += amount;
        V_CancelPitchDrift();
    } else if (lookspring.value == 0) {
        V_CancelPitchDrift();
    }
}

static void IN_ApplyJoystick(movecmd_t *cmd) {
    if (!in_joy.advanced_done) {
        IN_JoyAdvancedUpdate_f();
        in_joy.advanced_done = 1;
    }
    // The tests run in this order, so the device is read only when it is present and switched on.
    if (!in_joy.available || in_joystick.value == 0 || !IN_ReadJoystick()) return;

    float speed = (in_speed.state & 1) ? cl_movespeedkey.value : 1;
    // Includes the frame time, so an axis held still turns the view at a steady rate whatever the
    // frame rate. Movement amounts use speed without it, as they are speeds already.
    float aspeed = speed * (float)host_frame_seconds;
    bool strafe = in_strafe.state & 1;
    for (int i = 0; i < JOY_AXES; i++) {
        uint32_t position = in_joy.state.axes[i] > 65535 ? 65535 : in_joy.state.axes[i];
        // Limits the reading to 0 to 65535 before centring it. A reading of 49152 becomes 16384
        // here and 0.5 after the division below.
        float value = (float)((int)position - 32768);
        if (joy_wwhack2.value != 0 && in_joy.axis_map[i] == AXIS_TURN) {
            // A curve in place of the straight response: an offset of 800 gives 300, and large
            // ones stop at 14000, about 0.43 of full scale. It works on the magnitude, so the sign
            // is put back after.
            float scaled = 300.0f * powf(fabsf(value) / 800.0f, 1.3f);
            if (scaled > 14000) scaled = 14000;
            value = value < 0 ? -scaled : scaled;
        }
        value /= 32768.0f;
        bool relative = in_joy.axis_relative[i] != 0;
        switch (in_joy.axis_map[i]) {
        case AXIS_FORWARD:
            // In the plain mapping, mouse look turns the forward axis into pitch. A negative
            // m_pitch reverses it too, so stick and mouse agree.
            if (joy_advanced.value == 0 && in_mlook.value) {
                float amount = value * joy_pitchsensitivity.value * aspeed * cl_pitchspeed.value;
                IN_JoyPitch(value, m_pitch.value < 0 ? -amount : amount);
            } else if (fabsf(value) > joy_forwardthreshold.value) {
                cmd->forwardmove += value * joy_forwardsensitivity.value * speed * cl_forwardspeed.value;
            }
            break;
        case AXIS_SIDE:
            if (fabsf(value) > joy_sidethreshold.value)
                cmd->sidemove += value * joy_sidesensitivity.value * speed * cl_sidespeed.value;
            break;
        case AXIS_TURN:
            // Under the same conditions as the mouse, the turn axis strafes, and then it uses the
            // side threshold and sensitivity, not the yaw ones.
            if (strafe || (lookstrafe.value && in_mlook.value)) {
                if (fabsf(value) > joy_sidethreshold.value)
                    cmd->sidemove -= value * joy_sidesensitivity.value * speed * cl_sidespeed.value;
            } else if (fabsf(value) > joy_yawthreshold.value) {
                // A relative axis turns by an amount per move with no frame time: 0.5 at
                // sensitivity -1 and speed 1 is -90 degrees. An absolute one sets a turning rate.
                if (relative)
                    cl.viewangles[1] += value * joy_yawsensitivity.value * speed * 180.0f;
                else
                    cl.viewangles[1] += value * joy_yawsensitivity.value * aspeed * cl_yawspeed.value;
            }
            break;
        case AXIS_LOOK:
            // Without mouse look this axis does nothing, and does not cancel the pitch drift.
            if (in_mlook.value) {
                float amount = relative ? value * joy_pitchsensitivity.value * speed * 180.0f
                                        : value * joy_pitchsensitivity.value * aspeed * cl_pitchspeed.value;
                IN_JoyPitch(value, amount);
            }
            break;
        default:
            break;
        }
    }
    // IN_JoyPitch adds without a limit and more than one axis may add pitch, so the sum is limited
    // once here.
    cl.viewangles[0] = IN_ClampPitch(cl.viewangles[0]);
}

void IN_BuildMove(movecmd_t *cmd) {
    // While the window is inactive or minimized neither device is read here, so the command and
    // view angles stay as they were.
    if (!app_active || app_minimized) return;
    // Both add to the same command, so mouse and stick can be used together.
    IN_ApplyMouse(cmd);
    IN_ApplyJoystick(cmd);
}
