// Input buttons and movement commands: the "+"/"-" button commands, the impulse, the
// view turn from the keys, and the movement command sent to the server each frame.
#include "client/client.h"

#include "core/cmd.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/host.h"
#include "core/mathlib.h"
#include "net/net.h"

// Turns key presses into button states and those into one movement command per frame. The "+" and
// "-" commands reach CL_ButtonDown and CL_ButtonUp, which keep the holding keys, a down bit and
// two edge bits for a press or release not yet read. CL_BuildBaseMove first turns the view through
// CL_TurnViewAngles, then fills the move, and CL_SendMove packs it with the attack and jump bits
// and the impulse. CL_ButtonFraction clears the edges as it reads them, so a button must be read
// once per frame.
enum button_bits_e { BUTTON_DOWN = 1, BUTTON_WENT_DOWN = 2, BUTTON_WENT_UP = 4 };

keybutton_t in_klook, in_moveup, in_movedown, in_left, in_right, in_forward, in_back, in_lookup, in_lookdown,
    in_moveleft, in_moveright, in_speed, in_strafe, in_attack, in_use, in_jump;
int in_impulse;

constexpr int MOVE_MESSAGE_SIZE = 128;
constexpr int MOVES_NOT_SENT = 2;   // the first moves after a connection
constexpr float ROLL_LIMIT = 50;

// The key number follows the command name. A command without one gives -1, which is nonzero and so
// takes a slot like a real key.
static int CL_ButtonKey(void) {
    const char *arg = Cmd_ArgAt(1);
    return arg[0] ? Str_ToInt(arg) : -1;
}

void CL_ButtonDown(keybutton_t *b) {
    int key = CL_ButtonKey();
    // Zero marks a free slot. A key that already holds the button is a repeat and changes nothing.
    if (key == b->down[0] || key == b->down[1]) return;
    if (!b->down[0]) b->down[0] = key;
    else if (!b->down[1]) b->down[1] = key;
    else {
        Con_Message("Three keys down for a button!\n");
        return;
    }
    // A second key takes its slot but makes no new press edge, since the button is down already.
    if (b->state & BUTTON_DOWN) return;
    b->state |= BUTTON_DOWN | BUTTON_WENT_DOWN;
}

void CL_ButtonUp(keybutton_t *b) {
    const char *arg = Cmd_ArgAt(1);
    if (!arg[0]) {
        // typed at the console: released whatever holds it
        b->down[0] = b->down[1] = 0;
        // The whole state is replaced, so the down bit and an unread press edge go as well.
        b->state = BUTTON_WENT_UP;
        return;
    }
    int key = Str_ToInt(arg);
    if (b->down[0] == key) b->down[0] = 0;
    else if (b->down[1] == key) b->down[1] = 0;
    else return;
    // With keys 32 and 200 both holding the button, releasing 32 leaves it down until 200 is
    // released too.
    if (b->down[0] || b->down[1]) return;
    if (!(b->state & BUTTON_DOWN)) return;
    b->state &= ~BUTTON_DOWN;
    b->state |= BUTTON_WENT_UP;
}

// Estimates the share of the frame a button was held: 1 when held throughout, 0.5 when pressed and
// still down, 0.75 when released and pressed again, 0.25 when pressed and released, 0 when only
// released.
float CL_ButtonFraction(keybutton_t *b) {
    bool went_down = b->state & BUTTON_WENT_DOWN, went_up = b->state & BUTTON_WENT_UP;
    bool down = b->state & BUTTON_DOWN;
    float value = 0;
    if (went_down && went_up) value = down ? 0.75f : 0.25f;
    else if (went_down) value = down ? 0.5f : 0;
    else if (!went_up) value = down ? 1.0f : 0;
    // Only the down bit survives the read, so the next frame doesn't count the same edge again.
    b->state &= BUTTON_DOWN;
    return value;
}

// A command function gets no button argument, so each button needs its own pair of functions. A
// new button takes a line here and a row in the table of CL_InitInputCommands.
#define CL_BUTTON_COMMANDS(name, button)                  \
    static void CL_##name##Down_f(void) { CL_ButtonDown(&button); } \
    static void CL_##name##Up_f(void) { CL_ButtonUp(&button); }
CL_BUTTON_COMMANDS(KLook, in_klook)
CL_BUTTON_COMMANDS(MoveUp, in_moveup)
CL_BUTTON_COMMANDS(MoveDown, in_movedown)
CL_BUTTON_COMMANDS(Left, in_left)
CL_BUTTON_COMMANDS(Right, in_right)
CL_BUTTON_COMMANDS(Forward, in_forward)
CL_BUTTON_COMMANDS(Back, in_back)
CL_BUTTON_COMMANDS(LookUp, in_lookup)
CL_BUTTON_COMMANDS(LookDown, in_lookdown)
CL_BUTTON_COMMANDS(MoveLeft, in_moveleft)
CL_BUTTON_COMMANDS(MoveRight, in_moveright)
CL_BUTTON_COMMANDS(Speed, in_speed)
CL_BUTTON_COMMANDS(Strafe, in_strafe)
CL_BUTTON_COMMANDS(Attack, in_attack)
CL_BUTTON_COMMANDS(Use, in_use)
CL_BUTTON_COMMANDS(Jump, in_jump)
#undef CL_BUTTON_COMMANDS

static void CL_Impulse_f(void) { in_impulse = Str_ToInt(Cmd_ArgAt(1)); }
static void CL_MouseLook_f(void) {}

void CL_InitInputCommands(void) {
    struct button_commands_t {
        const char *down_name, *up_name;
        xcommand_t down, up;
    };
    static const button_commands_t buttons[] = {
        {"+klook", "-klook", CL_KLookDown_f, CL_KLookUp_f},
        {"+moveup", "-moveup", CL_MoveUpDown_f, CL_MoveUpUp_f},
        {"+movedown", "-movedown", CL_MoveDownDown_f, CL_MoveDownUp_f},
        {"+left", "-left", CL_LeftDown_f, CL_LeftUp_f},
        {"+right", "-right", CL_RightDown_f, CL_RightUp_f},
        {"+forward", "-forward", CL_ForwardDown_f, CL_ForwardUp_f},
        {"+back", "-back", CL_BackDown_f, CL_BackUp_f},
        {"+lookup", "-lookup", CL_LookUpDown_f, CL_LookUpUp_f},
        {"+lookdown", "-lookdown", CL_LookDownDown_f, CL_LookDownUp_f},
        {"+moveleft", "-moveleft", CL_MoveLeftDown_f, CL_MoveLeftUp_f},
        {"+moveright", "-moveright", CL_MoveRightDown_f, CL_MoveRightUp_f},
        {"+speed", "-speed", CL_SpeedDown_f, CL_SpeedUp_f},
        {"+strafe", "-strafe", CL_StrafeDown_f, CL_StrafeUp_f},
        {"+attack", "-attack", CL_AttackDown_f, CL_AttackUp_f},
        {"+use", "-use", CL_UseDown_f, CL_UseUp_f},
        {"+jump", "-jump", CL_JumpDown_f, CL_JumpUp_f},
    };
    for (const button_commands_t &b : buttons) {
        Cmd_AddCommand(b.down_name, b.down);
        Cmd_AddCommand(b.up_name, b.up);
    }
    Cmd_AddCommand("impulse", CL_Impulse_f);
    Cmd_AddCommand("i", CL_Impulse_f);
    Cmd_AddCommand("+mlook", CL_MouseLook_f);
    Cmd_AddCommand("-mlook", CL_MouseLook_f);
}

void CL_TurnViewAngles(void) {
    float t = (float)host_frame_seconds;
    // Scaling the time speeds up yaw and pitch alike: at the default 1.5, a frame of 0.02 seconds
    // turns the view as 0.03 would, 4.2 degrees at a yaw speed of 140.
    if (in_speed.state & BUTTON_DOWN) t *= cl_anglespeedkey.value;

    if (!(in_strafe.state & BUTTON_DOWN)) {
        cl.viewangles[1] -= t * cl_yawspeed.value * CL_ButtonFraction(&in_right);
        cl.viewangles[1] += t * cl_yawspeed.value * CL_ButtonFraction(&in_left);
        cl.viewangles[1] = Math_WrapAngle(cl.viewangles[1]);
    }
    // While klook is held, forward and back pitch the view, and CL_BuildBaseMove leaves them out
    // of the move.
    if (in_klook.state & BUTTON_DOWN) {
        V_CancelPitchDrift();
        cl.viewangles[0] -= t * cl_pitchspeed.value * CL_ButtonFraction(&in_forward);
        cl.viewangles[0] += t * cl_pitchspeed.value * CL_ButtonFraction(&in_back);
    }
    // Kept in locals because the read clears the edges and both values are needed again for the
    // drift test.
    float up = CL_ButtonFraction(&in_lookup), down = CL_ButtonFraction(&in_lookdown);
    cl.viewangles[0] -= t * cl_pitchspeed.value * up;
    cl.viewangles[0] += t * cl_pitchspeed.value * down;
    if (up || down) V_CancelPitchDrift();

    // Both limits are positive sizes. With the fallbacks, pitch stays between -70 (up) and 80
    // (down).
    float pitch_down = CL_CvarOr("cl_viewangles_down", 80), pitch_up = CL_CvarOr("cl_viewangles_up", 70);
    if (cl.viewangles[0] > pitch_down) cl.viewangles[0] = pitch_down;
    if (cl.viewangles[0] < -pitch_up) cl.viewangles[0] = -pitch_up;
    if (cl.viewangles[2] > ROLL_LIMIT) cl.viewangles[2] = ROLL_LIMIT;
    if (cl.viewangles[2] < -ROLL_LIMIT) cl.viewangles[2] = -ROLL_LIMIT;
}

void CL_BuildBaseMove(movecmd_t *cmd) {
    // The command is left unwritten before signon is complete, so a caller has to test signon
    // itself, as CL_WriteToServer does.
    if (cl_conn.signon != SIGNON_STAGES) return;
    CL_TurnViewAngles();
    *cmd = movecmd_t{};
    // CL_TurnViewAngles reads left and right only without strafe and this branch only with it, so
    // their edges are used once.
    if (in_strafe.state & BUTTON_DOWN) {
        cmd->sidemove += cl_sidespeed.value * CL_ButtonFraction(&in_right);
        cmd->sidemove -= cl_sidespeed.value * CL_ButtonFraction(&in_left);
    }
    cmd->sidemove += cl_sidespeed.value * CL_ButtonFraction(&in_moveright);
    cmd->sidemove -= cl_sidespeed.value * CL_ButtonFraction(&in_moveleft);
    cmd->upmove += cl_upspeed.value * CL_ButtonFraction(&in_moveup);
    cmd->upmove -= cl_upspeed.value * CL_ButtonFraction(&in_movedown);
    if (!(in_klook.state & BUTTON_DOWN)) {
        cmd->forwardmove += cl_forwardspeed.value * CL_ButtonFraction(&in_forward);
        cmd->forwardmove -= cl_backspeed.value * CL_ButtonFraction(&in_back);
    }
    // The factor comes after all the sums: a forward speed of 200 becomes 400 at the default 2.
    if (in_speed.state & BUTTON_DOWN) {
        cmd->forwardmove *= cl_movespeedkey.value;
        cmd->sidemove *= cl_movespeedkey.value;
        cmd->upmove *= cl_movespeedkey.value;
    }
}

// A speed as a short: cut to the range first, so no value is out of the conversion's reach.
static int CL_SpeedShort(float value) {
    // The test is negated so that a NaN, which fails every comparison, lands here too and gives 0.
    if (!(value > -32768.0f)) return value != value ? 0 : -32768;
    if (value > 32767.0f) return 32767;
    return (int)value;
}

void CL_SendMove(const movecmd_t *cmd) {
    cl.cmd = *cmd;
    byte data[MOVE_MESSAGE_SIZE];
    sizebuf_t msg = {};
    msg.data = data;
    msg.maxsize = (int32_t)sizeof(data);

    int buttons = 0;
    // The press edge counts as well as the down bit, so a tap pressed and released between two
    // moves still goes into one of them.
    if (in_attack.state & (BUTTON_DOWN | BUTTON_WENT_DOWN)) buttons |= BUTTON_ATTACK;
    in_attack.state &= ~BUTTON_WENT_DOWN;
    if (in_jump.state & (BUTTON_DOWN | BUTTON_WENT_DOWN)) buttons |= BUTTON_JUMP;
    in_jump.state &= ~BUTTON_WENT_DOWN;
    bool float_angles = CL_CvarOr("impaim", 0) != 0;
    Proto_WriteMoveCmd(&msg, (float)cl.mtime[0], cl.viewangles, CL_SpeedShort(cmd->forwardmove),
                       CL_SpeedShort(cmd->sidemove), CL_SpeedShort(cmd->upmove), buttons, in_impulse & 255,
                       float_angles);
    // An impulse goes into one move only. It is cleared before the playback test, so one given
    // during a demo isn't kept for the next connection.
    in_impulse = 0;

    if (cl_conn.demoplayback) return;
    // The count is part of cl and restarts when that is cleared. The third move is the first one
    // sent.
    if (++cl.movemessages <= MOVES_NOT_SENT) return;
    if (NET_SendUnreliable(cl_conn.socket, &msg) == -1) {
        Con_Message("CL_SendMove: lost server connection\n");
        CL_CloseConnection();
    }
}
