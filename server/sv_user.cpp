// Player movement and client messages: the server reads every client's messages and
// turns movement commands into the player's velocity.
#include "server/sv_user.h"

#include <cmath>
#include <cstring>

#include "client/client.h"
#include "core/cmd.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/host.h"
#include "core/keys.h"
#include "core/mathlib.h"
#include "core/sys.h"
#include "net/net.h"
#include "server/progs.h"
#include "server/protocol.h"
#include "server/server.h"
#include "server/world.h"

// Reads the waiting messages of each active client, removes a client whose reading fails, and
// turns the last movement command into that player's velocity. SV_ReadAllClients sets host_client
// and current_player, then calls SV_ReadClientMessage and, for a spawned client, SV_PlayerThink.
// SV_PlayerThink aims the static move state at the player's entity fields, and the friction,
// acceleration and swim functions work through those statics, so they must not run before it.
// Velocity and angles change here, but the origin does not. SV_ComputeIdealPitch takes its player
// as an argument, and SV_SendCommandText writes to host_client.
constexpr int TELEPORT_TIME_FIELD = 80;    // the entity field word of teleport_time
constexpr float EDGE_LOOKAHEAD = 16;       // ground is looked for this far ahead
constexpr float EDGE_DROP = 34;
constexpr float AIR_WISH_CAP = 30;
constexpr int MAX_CLIENT_TEXT = 2048 + 16;   // a received string and the command word
// What one frame reads of one client: a client playing sends a move or two a frame,
// and what a flood sends beyond this waits for later frames instead of holding this one.
constexpr int MAX_CLIENT_MESSAGES_PER_FRAME = 64;
// Both limits are tested before a message is read, so the last one may run past this: with 4000
// bytes read, one more message is still taken whole.
constexpr int MAX_CLIENT_BYTES_PER_FRAME = 4096;
constexpr double IDEAL_PITCH_TURN = 6.283186307179586;   // kept as the game has it

edict_t *current_player;

// The spelling here is what gets executed, whatever case the client typed.
const char *const sv_client_commands[] = {"status", "god",    "notarget", "fly",      "name",  "noclip", "say",
                                          "say_team", "tell", "color",    "kill",     "pause", "spawn",  "begin",
                                          "prespawn", "kick", "ping",     "give",     "ban",   "zcexec"};
const int sv_num_client_commands = (int)(sizeof(sv_client_commands) / sizeof(sv_client_commands[0]));

// The move state of the player being processed.
static bool on_ground;
// These two point into the entity's own fields, so a write through them changes the player at
// once.
static float *player_origin;
static float *player_velocity;
static movecmd_t move_cmd;
static vec3_t wish_dir;
// SV_PlayerAirMove sets this and wish_dir for the ground and air functions. SV_SwimMove keeps its
// own local wish speed instead.
static float wish_speed;
static vec3_t forward, right, up;

static float Frame_Seconds(void) { return (float)host_frame_seconds; }

// Game fields hold flags as a float, so they must become an int before bits can be tested.
static int Player_Flags(const entvars_t *v) { return PR_FloatToInt(v->flags); }

static float &Teleport_Time(edict_t *ent) { return ED_FieldWords(ent)[TELEPORT_TIME_FIELD].f; }

// ---- reading the clients ----

void SV_ReadMoveCommand(void) {
    client_t *client = host_client;
    // The fields are read in the order they lie in the message, and nothing is stored until the
    // whole command has been read.
    float stamp = Msg_GetFloat();
    vec3_t angles;
    // The two readers expect different encodings, so the sender must have written the one impaim
    // selects, or the fields after the angles are misread.
    for (int i = 0; i < 3; i++) angles[i] = impaim.value ? Msg_GetFloat() : Msg_GetAngle();
    int forward_move = Msg_GetShort();
    int side_move = Msg_GetShort();
    int up_move = Msg_GetShort();
    int buttons = Msg_GetByte();
    int impulse = Msg_GetByte();
    // a cut message changes nothing: the reader drops the client
    if (msg_read.badread) return;

    // a stamp that is not a number or lies ahead of the server's clock says nothing of
    // the ping, and would spread into its mean
    if (std::isfinite(stamp) && stamp <= server.time) {
        // The ring wraps by modulo: once num_pings reaches NUM_PING_TIMES the index is 0 again and
        // the oldest sample is overwritten.
        client->ping_times[client->num_pings % NUM_PING_TIMES] = (float)(server.time - stamp);
        client->num_pings++;
    }
    // angles that are not numbers would spread into every update of the player
    for (int i = 0; i < 3; i++)
        if (!std::isfinite(angles[i])) angles[i] = 0;
    entvars_t *v = client->edict->v;
    Vec_Copy(angles, v->view_angles);
    Vec_Copy(angles, client->cmd.viewangles);
    client->cmd.forwardmove = (float)forward_move;
    client->cmd.sidemove = (float)side_move;
    client->cmd.upmove = (float)up_move;
    // Bit 0 is attack and bit 1 is jump. A value of 3 sets both fields to 1.
    v->attack_button = (float)(buttons & 1);
    v->jump_button = (float)((buttons & 2) >> 1);
    // Zero leaves the field alone, so when two moves arrive in one frame with impulses 7 and 0,
    // the 7 survives.
    if (impulse) v->impulse = (float)impulse;
}

void SV_RunClientText(const char *text) {
    // the first word alone decides, and it must name a command allowed from clients;
    // a longer word that starts like one is never run
    Cmd_TokenizeLine(text);
    // Stays null for an empty line as well, which is then refused like an unknown word.
    const char *allowed = nullptr;
    if (Cmd_ArgCount())
        for (int i = 0; i < sv_num_client_commands && !allowed; i++)
            if (!Str_CompareNoCase(Cmd_ArgAt(0), sv_client_commands[i])) allowed = sv_client_commands[i];
    if (!allowed) {
        Con_DevMessage("%s tried to %s\n", host_client->name, text);
        return;
    }
    // the command layer runs a client's line only as a registered command of exactly
    // that name, so the word goes in the way the command is registered
    char line[MAX_CLIENT_TEXT];
    // The tail is null when the command has no arguments, so no trailing space is added. "SAY
    // hello" becomes "say hello" and "GOD" becomes "god".
    const char *tail = Cmd_ArgTail();
    Com_sprintf(line, sizeof(line), "%s%s%s", allowed, tail ? " " : "", tail ? tail : "");
    // Running the command may change the global host_client, and the message loop that called this
    // goes on using it, so it is put back.
    client_t *self = host_client;
    Cmd_ExecuteLine(line, CMD_FROM_CLIENT);
    host_client = self;
}

// Returns 0 when the client is to be dropped and 1 when it stays, be it because nothing more waits
// or because the frame's limits were reached.
int SV_ReadClientMessage(void) {
    int messages = 0, bytes = 0;
    host_client->frame_broadcast = 0;
    host_client->frame_refused = 0;
    for (;;) {
        if (messages >= MAX_CLIENT_MESSAGES_PER_FRAME || bytes >= MAX_CLIENT_BYTES_PER_FRAME) return 1;
        int result = NET_GetMessage(host_client->socket);
        if (result == -1) {
            Sys_ConsoleOut("SV_ReadClientMessage: NET_GetMessage failed\n");
            return 0;
        }
        if (result == 0) return 1;
        messages++;
        bytes += net_msgbuf.cursize;
        Msg_RewindRead();
        for (bool more = true; more;) {
            // Tested before each command, because a text command run on the previous pass may have
            // removed this client.
            if (!host_client->active) return 0;
            if (msg_read.badread) {
                Sys_ConsoleOut("SV_ReadClientMessage: badread\n");
                return 0;
            }
            int command = Msg_GetChar();
            switch (command) {
            // The message ends here, and the loop stops without testing badread again. A command
            // cut short in its middle leaves badread set and is caught on the next pass.
            case -1:
                more = false;
                break;
            case clc_nop:
                // a stream of these would grow the log at the client's will
                if (developer.value) Sys_ConsoleOut("clc_nop\n");
                break;
            case clc_disconnect:
                return 0;
            case clc_movecmd:
                SV_ReadMoveCommand();
                break;
            case clc_textcmd:
                SV_RunClientText(Msg_GetString());
                break;
            default:
                Sys_ConsoleOut("SV_ReadClientMessage: unknown command char, val %d\n", command);
                return 0;
            }
        }
    }
}

void SV_ReadAllClients(void) {
    for (int i = 0; i < server_static.maxclients; i++) {
        host_client = &server_static.clients[i];
        if (!host_client->active) continue;
        // Set before the messages are read, so it already names this client's entity while they
        // are handled.
        current_player = host_client->edict;
        if (!SV_ReadClientMessage()) {
            // a command of the client's may have removed it already
            if (host_client->active) SV_RemoveClient(false);
            continue;
        }
        if (!host_client->spawned) {
            // A client still joining must not carry an old movement command into its first frame
            // of play.
            std::memset(&host_client->cmd, 0, sizeof(host_client->cmd));
            continue;
        }
        // With a single client slot the player stands still unless the keys go to the game. With
        // more slots the others play on, so this player keeps thinking.
        if (!server.paused && (server_static.maxclients > 1 || key_dest == key_game)) SV_PlayerThink();
    }
}

// ---- movement ----

void SV_DecayPunchAngle(void) {
    entvars_t *v = current_player->v;
    // Math_Normalize leaves the direction in place and returns the old length, which shrinks by 10
    // a second. A kick of length 2 is 1.5 after a 0.05 second frame.
    float length = Math_Normalize(v->punch_angle);
    length -= 10 * Frame_Seconds();
    if (length < 0) length = 0;
    Vec_Scale(v->punch_angle, length, v->punch_angle);
}

void SV_GroundFriction(void) {
    entvars_t *v = current_player->v;
    float *vel = player_velocity;
    // Horizontal speed alone. A player with none returns here, which also keeps the divisions by
    // speed below from dividing by zero.
    float speed = std::sqrt(vel[0] * vel[0] + vel[1] * vel[1]);
    if (!speed) return;

    vec3_t start, stop;
    // The probe starts at foot height, 16 units along the direction of travel. Velocity (300, 400)
    // has speed 500 and moves it by (9.6, 12.8).
    start[0] = player_origin[0] + vel[0] / speed * EDGE_LOOKAHEAD;
    start[1] = player_origin[1] + vel[1] / speed * EDGE_LOOKAHEAD;
    start[2] = player_origin[2] + v->mins[2];
    Vec_Copy(start, stop);
    stop[2] = start[2] - EDGE_DROP;
    trace_t trace = SV_TraceMove(start, vec3_origin, vec3_origin, stop, MOVE_NOMONSTERS, current_player);
    // A fraction of 1 means no floor within EDGE_DROP below the probe, so the player nears a ledge
    // and edgefriction scales the friction.
    float friction = trace.fraction == 1.0f ? sv_friction.value * edgefriction.value : sv_friction.value;

    // Below the stop speed the loss no longer shrinks with speed, so the player comes to a full
    // stop. With stop speed 100, friction 4 and a 0.05 second frame, speed 50 loses 20 and the
    // factor is 0.6.
    float control = speed < sv_stopspeed.value ? sv_stopspeed.value : speed;
    float newspeed = speed - Frame_Seconds() * control * friction;
    if (newspeed < 0) newspeed = 0;
    newspeed /= speed;
    Vec_Scale(vel, newspeed, vel);
}

void SV_GroundAccelerate(void) {
    // Only the part of the velocity along wish_dir counts against the wish speed. At 300 of a
    // wished 320, at most 20 is added, however large the acceleration step.
    float current = Vec_Dot(player_velocity, wish_dir);
    float add = wish_speed - current;
    if (add <= 0) return;
    float accel = sv_accelerate.value * Frame_Seconds() * wish_speed;
    if (accel > add) accel = add;
    Vec_MA(player_velocity, accel, wish_dir, player_velocity);
}

void SV_AirAccelerateCapped(vec3_t wishvel) {
    // Normalizes the caller's vector in place, so wishvel is a direction from here on.
    float capped = Math_Normalize(wishvel);
    if (capped > AIR_WISH_CAP) capped = AIR_WISH_CAP;
    float current = Vec_Dot(player_velocity, wishvel);
    float add = capped - current;
    if (add <= 0) return;
    // The step uses the uncapped wish_speed while the target is capped. With wish speed 320,
    // acceleration 10 and 0.05 seconds, the step of 160 is cut to at most 30 when nothing yet
    // moves that way.
    float accel = sv_accelerate.value * wish_speed * Frame_Seconds();
    if (accel > add) accel = add;
    Vec_MA(player_velocity, accel, wishvel, player_velocity);
}

void SV_SwimMove(void) {
    entvars_t *v = current_player->v;
    // View angles include the full pitch, so looking down and pressing forward swims down.
    Math_AngleBasis(v->view_angles, forward, right, up);
    vec3_t wishvel;
    for (int i = 0; i < 3; i++) wishvel[i] = forward[i] * move_cmd.forwardmove + right[i] * move_cmd.sidemove;
    if (!move_cmd.forwardmove && !move_cmd.sidemove && !move_cmd.upmove)
        wishvel[2] -= 60;   // sinking
    else
        wishvel[2] += move_cmd.upmove;

    float wishspeed = Vec_Length(wishvel);
    if (wishspeed > sv_maxspeed.value) {
        Vec_Scale(wishvel, sv_maxspeed.value / wishspeed, wishvel);
        wishspeed = sv_maxspeed.value;
    }
    // Applied after the cap, so with a maximum of 320 the fastest wished swim is 224.
    wishspeed *= 0.7f;

    float *vel = player_velocity;
    float speed = Vec_Length(vel);
    float newspeed = 0;
    if (speed) {
        newspeed = speed - Frame_Seconds() * speed * sv_friction.value;
        if (newspeed < 0) newspeed = 0;
        Vec_Scale(vel, newspeed / speed, vel);
    }

    if (!wishspeed) return;
    // Compared with the whole speed left after friction, not with its part along the wished
    // direction as on the ground.
    float add = wishspeed - newspeed;
    if (add <= 0) return;
    Math_Normalize(wishvel);
    float accel = sv_accelerate.value * wishspeed * Frame_Seconds();
    if (accel > add) accel = add;
    Vec_MA(vel, accel, wishvel, vel);
}

void SV_EndWaterJump(void) {
    entvars_t *v = current_player->v;
    // The teleport time doubles as the jump's time limit. Leaving the water ends the jump early.
    if (server.time > Teleport_Time(current_player) || !v->water_level) {
        v->flags = (float)(Player_Flags(v) & ~FL_WATERJUMP);
        Teleport_Time(current_player) = 0;
    }
    // Replaces the horizontal velocity while the jump lasts, and also in the frame that ends it.
    // The vertical part is untouched.
    player_velocity[0] = v->move_direction[0];
    player_velocity[1] = v->move_direction[1];
}

void SV_PlayerAirMove(void) {
    entvars_t *v = current_player->v;
    Math_AngleBasis(v->angles, forward, right, up);
    float fmove = move_cmd.forwardmove;
    float smove = move_cmd.sidemove;
    // no backing out of a teleporter
    if (server.time < Teleport_Time(current_player) && fmove < 0) fmove = 0;

    vec3_t wishvel;
    for (int i = 0; i < 3; i++) wishvel[i] = forward[i] * fmove + right[i] * smove;
    // Walkers get no vertical wish, so looking up or down cannot lift them. Other move types take
    // it from upmove alone.
    wishvel[2] = PR_FloatToInt(v->movetype) == MOVETYPE_WALK ? 0 : move_cmd.upmove;

    Vec_Copy(wishvel, wish_dir);
    wish_speed = Math_Normalize(wish_dir);
    if (wish_speed > sv_maxspeed.value) {
        Vec_Scale(wishvel, sv_maxspeed.value / wish_speed, wishvel);
        wish_speed = sv_maxspeed.value;
    }

    if (PR_FloatToInt(v->movetype) == MOVETYPE_NOCLIP) {
        // No friction or acceleration applies: the velocity is the wish itself, and releasing the
        // keys stops the player at once.
        Vec_Copy(wishvel, player_velocity);
    } else if (on_ground) {
        // Friction comes first, so the acceleration can make up the speed it took, as far as the
        // wish speed.
        SV_GroundFriction();
        SV_GroundAccelerate();
    } else {
        SV_AirAccelerateCapped(wishvel);
    }
}

void SV_PlayerThink(void) {
    entvars_t *v = current_player->v;
    if (PR_FloatToInt(v->movetype) == MOVETYPE_NONE) return;
    on_ground = (Player_Flags(v) & FL_ONGROUND) != 0;
    player_origin = v->origin;
    player_velocity = v->velocity;
    SV_DecayPunchAngle();
    // A dead player's view kick still fades, but movement commands no longer act.
    if (v->health <= 0) return;

    move_cmd = host_client->cmd;
    vec3_t view;
    Vec_Add(v->view_angles, v->punch_angle, view);
    // Worked out before the pitch and yaw below are replaced, so the roll follows the previous
    // facing.
    v->angles[2] = V_RollFromVelocity(v->angles, v->velocity) * 4;
    if (!v->fix_angle) {
        // The body shows a third of the view pitch, with its sign turned: a pitch of 30 gives -10.
        v->angles[0] = -view[0] / 3;
        v->angles[1] = view[1];
    }

    // Tested before swimming, since a player in a water jump may still be deep enough for
    // SV_SwimMove to take over.
    if (Player_Flags(v) & FL_WATERJUMP) {
        SV_EndWaterJump();
        return;
    }
    if (v->water_level >= 2 && PR_FloatToInt(v->movetype) != MOVETYPE_NOCLIP) {
        SV_SwimMove();
        return;
    }
    SV_PlayerAirMove();
}

// ---- the ideal pitch sent with the player data ----

void SV_ComputeIdealPitch(edict_t *player) {
    entvars_t *v = player->v;
    if (!(Player_Flags(v) & FL_ONGROUND)) return;
    double angle = v->angles[1] * IDEAL_PITCH_TURN / 360;
    float sine = (float)std::sin(angle), cosine = (float)std::cos(angle);
    float z[6];
    for (int i = 0; i < 6; i++) {
        vec3_t top, bottom;
        // Six probes, 36 to 96 units ahead in steps of 12, start at eye height and look 160 units
        // down for the floor.
        top[0] = v->origin[0] + cosine * (i + 3) * 12;
        top[1] = v->origin[1] + sine * (i + 3) * 12;
        top[2] = v->origin[2] + v->view_offset[2];
        Vec_Copy(top, bottom);
        bottom[2] -= 160;
        trace_t trace = SV_TraceMove(top, vec3_origin, vec3_origin, bottom, MOVE_NOMONSTERS, player);
        if (trace.all_solid) return;   // looking at a wall
        if (trace.fraction == 1) return;   // a drop-off
        // Turns the fraction back into a height: from an eye at 100, a fraction of 0.5 puts the
        // floor at 20.
        z[i] = top[2] + trace.fraction * (bottom[2] - top[2]);
    }
    int dir = 0, steps = 0;
    for (int j = 1; j < 6; j++) {
        // Level pairs are skipped and the rest must agree exactly. Heights 0, 0, 8, 8, 16, 16 give
        // two steps of 8, and a scale of 0.8 then makes the pitch -6.4.
        int step = PR_FloatToInt(z[j] - z[j - 1]);
        if (step == 0) continue;
        if (dir && step != dir) return;   // a mixed slope
        steps++;
        dir = step;
    }
    if (!dir) {
        v->ideal_pitch = 0;
        return;
    }
    // A single step is no slope, so the earlier ideal pitch stays.
    if (steps < 2) return;
    v->ideal_pitch = -dir * sv_idealpitchscale.value;
}

void SV_SendCommandText(const char *format, ...) {
    char text[1024];
    COM_FORMAT_ARGS(text, format);
    // The type byte must come before the string. Both go to host_client's reliable message, so
    // host_client must be the intended receiver.
    Msg_PutByte(&host_client->reliable_message, svc_rexec);
    Msg_PutString(&host_client->reliable_message, text);
}
