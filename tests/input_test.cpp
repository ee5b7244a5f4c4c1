// Mouse and joystick input over the real window: capture, mouse look and movement with
// the filter and the pitch limits, the joystick's axes, dead zones, buttons and hat.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cmath>

#include "client/client.h"
#include "client/input.h"
#include "core/cmd.h"
#include "core/cvar.h"
#include "core/host.h"
#include "core/keys.h"
#include "platform/input.h"
#include "render/gl_vid.h"
#include "server/server.h"
#include "tests/support/gl_context.h"
#include "tests/support/inproc.h"

namespace {

plat_joystate_t fake_joystick;
bool fake_joystick_answers = true;
bool FakeJoystick(plat_joystate_t *out) {
    *out = fake_joystick;
    return fake_joystick_answers;
}

class MouseInput : public ::testing::Test {
protected:
    GameTree tree;
    void SetUp() override {
        Test_StartVideo(tree, 320, 240);
        sensitivity.value = 1;
        m_yaw.value = 0.022f;
        m_pitch.value = 0.022f;
        m_side.value = 0.8f;
        m_forward.value = 1;
        in_mlook.value = 0;
        lookstrafe.value = 0;
        in_strafe.state = 0;
        in_speed.state = 0;
        cl.viewangles[0] = cl.viewangles[1] = 0;
        key_dest = key_game;
    }
    void TearDown() override {
        plat_joystick_override = nullptr;
        VID_CloseDisplay();
        sys_fatal_hook = nullptr;
    }
    // The unit started, its motion filter off unless a test wants it.
    void StartInput() {
        IN_Startup();
        Cvar_Set("m_filter", "0");
    }
    // Puts the cursor at an offset from the window's centre, as a hand on the mouse does.
    void MoveBy(int dx, int dy) {
        SDL_Window *window = SDL_GetWindowFromID(1);
        ASSERT_NE(window, nullptr);
        SDL_WarpMouseInWindow(window, window_width / 2 + dx, window_height / 2 + dy);
    }
    movecmd_t Frame() {
        movecmd_t cmd{};
        IN_BuildMove(&cmd);
        return cmd;
    }
    void CursorOffset(int *dx, int *dy) {
        int x, y;
        Plat_CursorPos(&x, &y);
        *dx = x - window_center_x;
        *dy = y - window_center_y;
    }
};

TEST_F(MouseInput, MouseTurnsTheViewAndIsRecentred) {
    StartInput();
    ASSERT_TRUE(mouse_active);
    MoveBy(10, 0);
    Frame();
    EXPECT_FLOAT_EQ(cl.viewangles[1], -0.22f);
    int dx, dy;
    CursorOffset(&dx, &dy);
    EXPECT_EQ(dx, 0);
    EXPECT_EQ(dy, 0);

    // Vertical motion walks without mouse look, looks with it, within the pitch limits.
    MoveBy(0, 5);
    movecmd_t cmd = Frame();
    EXPECT_FLOAT_EQ(cmd.forwardmove, -5);
    in_mlook.value = 1;
    sensitivity.value = 1000;
    MoveBy(0, 5);
    Frame();
    EXPECT_FLOAT_EQ(cl.viewangles[0], 80);
    MoveBy(0, -10);
    Frame();
    EXPECT_FLOAT_EQ(cl.viewangles[0], -70);

    // The strafe button turns sideways motion into side speed.
    sensitivity.value = 1;
    in_strafe.state = 1;
    MoveBy(-10, 0);
    cmd = Frame();
    EXPECT_FLOAT_EQ(cmd.sidemove, -8);
    EXPECT_FLOAT_EQ(cl.viewangles[1], -0.22f);
}

TEST_F(MouseInput, FilterAveragesAndOtherDestinationsDiscard) {
    StartInput();
    Cvar_Set("m_filter", "1");
    Frame();   // a frame of no motion
    MoveBy(10, 0);
    Frame();
    EXPECT_FLOAT_EQ(cl.viewangles[1], -0.022f * 5);   // (10 + 0) / 2

    Cvar_Set("m_filter", "0");
    cl.viewangles[1] = 0;
    key_dest = key_console;
    MoveBy(30, 0);
    Frame();
    EXPECT_FLOAT_EQ(cl.viewangles[1], 0);
    int dx, dy;
    CursorOffset(&dx, &dy);
    EXPECT_EQ(dx, 30);   // not re-centred outside the game

    // An inactive window adds nothing at all.
    key_dest = key_game;
    app_active = 0;
    Frame();
    EXPECT_FLOAT_EQ(cl.viewangles[1], 0);
}

TEST_F(MouseInput, MouseButtonsOnlyWhileCaptured) {
    StartInput();
    IN_MouseButtons(1 | 4);
    EXPECT_TRUE(key_down[K_MOUSE1]);
    EXPECT_TRUE(key_down[K_MOUSE3]);
    IN_MouseButtons(4);
    EXPECT_FALSE(key_down[K_MOUSE1]);
    IN_MouseButtons(0);
    IN_ReleaseMouse();
    EXPECT_FALSE(mouse_active);
    IN_MouseButtons(2);
    EXPECT_FALSE(key_down[K_MOUSE2]);
}

// Relative motion needs a pointer the window can keep (the offscreen driver has none);
// without one the cursor route stays.
TEST_F(MouseInput, RelativeMotionFallsBackToTheCursor) {
    Test_SetArgs({"-condebug", "-dinput"});
    Test_ConsoleOutput(tree.root + "/kv1");
    StartInput();
    std::string log = Test_ConsoleOutput(tree.root + "/kv1");
    EXPECT_NE(log.find("Couldn't set DI coop level\nDirectInput not initialized\n"), std::string::npos) << log;
    MoveBy(10, 0);
    Frame();
    EXPECT_FLOAT_EQ(cl.viewangles[1], -0.22f);
}

class JoystickInput : public MouseInput {
protected:
    void SetUp() override {
        MouseInput::SetUp();
        fake_joystick = {};
        for (uint32_t &a : fake_joystick.axes) a = 32768;
        fake_joystick.pov = PLAT_JOY_POV_CENTERED;
        fake_joystick_answers = true;
        plat_joystick_override = FakeJoystick;
        StartInput();
        Cvar_Set("joystick", "1");
        host_frame_seconds = 0.1;
    }
};

TEST_F(JoystickInput, AxesTurnMoveAndLook) {
    EXPECT_NE(Test_ConsoleOutput(tree.root + "/kv1").find("\njoystick detected\n\n"), std::string::npos);
    fake_joystick.axes[0] = 65535;   // X full right: turn
    Frame();
    EXPECT_NEAR(cl.viewangles[1], -14.0f, 0.01f);   // value x -1 x 0.1 s x 140

    // Y full forward moves without mouse look and looks with it (no advanced set-up).
    fake_joystick.axes[0] = 32768;
    fake_joystick.axes[1] = 0;
    movecmd_t cmd = Frame();
    EXPECT_FLOAT_EQ(cmd.forwardmove, 200);
    in_mlook.value = 1;
    cmd = Frame();
    EXPECT_FLOAT_EQ(cmd.forwardmove, 0);
    EXPECT_NEAR(cl.viewangles[0], -15.0f, 0.01f);
    for (int i = 0; i < 10; i++) Frame();
    EXPECT_FLOAT_EQ(cl.viewangles[0], -70);   // the pitch limit

    // Inside the dead zone nothing moves; a failed poll skips the frame.
    cl.viewangles[0] = cl.viewangles[1] = 0;
    fake_joystick.axes[1] = 32768 - 3000;
    fake_joystick.axes[0] = 32768 + 3000;
    Frame();
    EXPECT_FLOAT_EQ(cl.viewangles[0], 0);
    EXPECT_FLOAT_EQ(cl.viewangles[1], 0);
    fake_joystick.axes[0] = 65535;
    fake_joystick_answers = false;
    Frame();
    EXPECT_FLOAT_EQ(cl.viewangles[1], 0);

    // Values past the device's range are clamped before they count.
    fake_joystick_answers = true;
    fake_joystick.axes[0] = 0xFFFFFFFFu;
    Frame();
    EXPECT_NEAR(cl.viewangles[1], -14.0f, 0.01f);
}

TEST_F(JoystickInput, AdvancedAxesFromTheirCvars) {
    Cvar_Set("joyadvanced", "1");
    Cvar_Set("joyadvaxisz", "3");         // Z strafes
    Cvar_Set("joyadvaxisr", "20");        // R turns, relative (0x10 | 4)
    Cvar_Set("joyname", "pad");
    Cbuf_AddText("joyadvancedupdate\n");
    Cbuf_Run();
    EXPECT_NE(Test_ConsoleOutput(tree.root + "/kv1").find("\npad configured\n\n"), std::string::npos);
    fake_joystick.axes[0] = 65535;        // X maps to nothing now
    fake_joystick.axes[2] = 0;
    fake_joystick.axes[3] = 49152;        // half right
    movecmd_t cmd = Frame();
    EXPECT_FLOAT_EQ(cmd.sidemove, 350);   // -1 x -1 x 350
    EXPECT_NEAR(cl.viewangles[1], -90.0f, 0.01f);   // 0.5 x -1 x 180
}

TEST_F(JoystickInput, ButtonsAndHatBecomeKeys) {
    Frame();   // the poll the buttons are read from
    fake_joystick.buttons = 1u << 0 | 1u << 5;
    fake_joystick.pov = 9000;
    Frame();
    IN_PollJoyButtons();
    EXPECT_TRUE(key_down[K_JOY1]);
    EXPECT_TRUE(key_down[212]);   // button 5
    EXPECT_TRUE(key_down[236]);   // hat right
    fake_joystick.buttons = 0;
    fake_joystick.pov = 4500;     // a diagonal is no hat key
    Frame();
    IN_PollJoyButtons();
    EXPECT_FALSE(key_down[K_JOY1]);
    EXPECT_FALSE(key_down[212]);
    for (int k = 235; k <= 238; k++) EXPECT_FALSE(key_down[k]) << k;
}

// A real SDL joystick of more buttons than there are key numbers for: each button that
// has a key presses it, the rest press nothing, and nothing lands past the key tables.
TEST_F(MouseInput, AJoystickOfManyButtonsStaysWithinItsKeyNumbers) {
    // the offscreen window never has the keyboard focus the joystick's input waits for
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
    const int device = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 40, 1);
    ASSERT_GE(device, 0) << SDL_GetError();
    StartInput();
    ASSERT_NE(Test_ConsoleOutput(tree.root + "/kv1").find("\njoystick detected\n\n"), std::string::npos);
    Cvar_Set("joystick", "1");
    SDL_Joystick *stick = SDL_JoystickOpen(device);
    ASSERT_NE(stick, nullptr);
    for (int b = 0; b < 40; b++) SDL_JoystickSetVirtualButton(stick, b, 1);
    Frame();   // the poll the buttons are read from
    IN_PollJoyButtons();
    for (int k = 0; k < 256; k++) {
        const bool button = (k >= K_JOY1 && k <= K_JOY4) || (k >= K_AUX1 + 4 && k <= K_AUX32);
        EXPECT_EQ(key_down[k] != 0, button) << k;
    }
    for (int b = 0; b < 40; b++) SDL_JoystickSetVirtualButton(stick, b, 0);
    Frame();
    IN_PollJoyButtons();
    for (int k = K_JOY1; k <= K_AUX32; k++) EXPECT_FALSE(key_down[k]) << k;
    SDL_JoystickClose(stick);
}

}  // namespace
