// Demo recording and playback: the client's one message source (network or demo file),
// the demo blocks, and the record, stop, playdemo and timedemo commands.
#include "client/client.h"

#include <cstring>

#include "core/cmd.h"
#include "core/console.h"
#include "core/files.h"
#include "core/host.h"
#include "core/mathlib.h"
#include "core/sys.h"
#include "net/net.h"

// Records and replays the stream of server messages. CL_GetServerMessage picks the source: during
// playback it hands over to CL_ReadDemoMessage, otherwise it takes messages from the network and
// copies those it returns to the demo while recording. A block is a 16-byte head, the message
// length and three view angles, then the message itself. Recording and playback share
// cl_conn.demofile, and the demorecording and demoplayback flags tell which of them is using it.
constexpr int DEMO_MAX_MSGLEN = 8000;
constexpr int DEMO_HEADER_DIGITS = 8;   // more could overflow the track number

static long demo_remaining;   // bytes of the demo left to read (a demo in a pack ends with its entry)

// ---- blocks ----

static void CL_PutLong(byte *out, uint32_t v) {
    // Lowest byte first whatever the machine's own order: a length of 300 is stored as 44, 1, 0,
    // 0.
    out[0] = (byte)v;
    out[1] = (byte)(v >> 8);
    out[2] = (byte)(v >> 16);
    out[3] = (byte)(v >> 24);
}

// Each byte is widened to unsigned before its shift, so a top byte of 128 or more can't run into a
// sign bit.
static uint32_t CL_GetLong(const byte *in) {
    return (uint32_t)in[0] | ((uint32_t)in[1] << 8) | ((uint32_t)in[2] << 16) | ((uint32_t)in[3] << 24);
}

void CL_WriteDemoBlock(void) {
    if (!cl_conn.demofile) return;
    byte head[16];
    CL_PutLong(head, (uint32_t)net_msgbuf.cursize);
    // The angles are stored as bit patterns at offsets 4, 8 and 12, so playback gets the exact
    // floats back.
    for (int i = 0; i < 3; i++) CL_PutLong(head + 4 + 4 * i, Float_ToBits(cl.viewangles[i]));
    fwrite(head, 1, sizeof(head), cl_conn.demofile);
    if (net_msgbuf.cursize > 0) fwrite(net_msgbuf.data, 1, (size_t)net_msgbuf.cursize, cl_conn.demofile);
    fflush(cl_conn.demofile);
}

static bool CL_DemoRead(void *dest, size_t count) {
    // All or nothing. The limit is tested before the read, so a demo inside a pack can't run on
    // into the next entry's bytes.
    if ((long)count > demo_remaining) return false;
    if (fread(dest, 1, count, cl_conn.demofile) != count) return false;
    demo_remaining -= (long)count;
    return true;
}

// ---- playback ----

void CL_ReportTimedemo(void) {
    cl_conn.timedemo = 0;
    // Neither the starting frame nor the current one counts: started in frame 100 and ended in
    // frame 351 gives 250.
    int frames = host_frame_number - cl_conn.td_startframe - 1;
    float seconds = (float)(host_wallclock - cl_conn.td_starttime);
    // A run too short for the clock counts as one second, which keeps the division below from a
    // zero divisor.
    if (!seconds) seconds = 1;
    Con_Message("%i frames %5.7f seconds %5.7f fps\n", frames, seconds, frames / seconds);
}

void CL_StopDemoPlayback(void) {
    if (!cl_conn.demoplayback) return;
    fclose(cl_conn.demofile);
    cl_conn.demofile = nullptr;
    cl_conn.demoplayback = 0;
    // CL_ReadFromServer tests this state after its read loop and skips relinking once the demo has
    // ended.
    cl_conn.state = ca_disconnected;
    if (cl_conn.timedemo) CL_ReportTimedemo();
}

static int CL_ReadDemoMessage(void) {
    if (cl_conn.signon == SIGNON_STAGES) {
        if (cl_conn.timedemo) {
            // A timed run reads one message per host frame: a second call in the same frame
            // returns 0 and so ends the caller's loop.
            if (host_frame_number == cl_conn.td_lastframe) return 0;
            cl_conn.td_lastframe = host_frame_number;
            if (host_frame_number == cl_conn.td_startframe + 1) cl_conn.td_starttime = (float)host_wallclock;
        } else if (cl.time <= cl.mtime[0]) {
            // Normal playback waits for the clock: with the newest message at 10.1 and cl.time at
            // 10.05, nothing is read yet. Until signon is complete neither wait applies.
            return 0;
        }
    }

    byte head[16];
    if (!CL_DemoRead(head, sizeof(head))) {
        CL_StopDemoPlayback();
        return 0;
    }
    // Taken as signed, so a value with the top bit set turns negative and fails the range test
    // before anything is read into net_msgbuf.
    int32_t length = (int32_t)CL_GetLong(head);
    // The last angles move to slot 1 before slot 0 is overwritten, because CL_LinkEntities turns
    // the view from slot 1 to slot 0.
    Vec_Copy(cl.mviewangles[0], cl.mviewangles[1]);
    for (int i = 0; i < 3; i++) cl.mviewangles[0][i] = Float_FromBits(CL_GetLong(head + 4 + 4 * i));
    if (length < 0 || length > DEMO_MAX_MSGLEN) Host_Error("Demo message > MAX_MSGLEN");
    net_msgbuf.cursize = length;
    if (length && !CL_DemoRead(net_msgbuf.data, (size_t)length)) {
        // A block cut short ends the demo, and the emptied buffer leaves no half message to parse.
        net_msgbuf.cursize = 0;
        CL_StopDemoPlayback();
        return 0;
    }
    return 1;
}

int CL_GetServerMessage(void) {
    if (cl_conn.demoplayback) return CL_ReadDemoMessage();
    for (;;) {
        int got = NET_GetMessage(cl_conn.socket);
        if (got != 1 && got != 2) return got;
        // A keepalive is dropped here, neither recorded nor returned, and the loop asks for the
        // next message.
        if (net_msgbuf.cursize == 1 && net_msgbuf.data[0] == svc_nop) {
            Con_Message("<-- server to client keepalive\n");
            continue;
        }
        if (cl_conn.demorecording) CL_WriteDemoBlock();
        return got;
    }
}

// ---- commands ----

static void CL_StopRecording(void) {
    // The closing block is built in net_msgbuf itself, so the message it held is lost.
    SZ_Empty(&net_msgbuf);
    Msg_PutByte(&net_msgbuf, svc_disconnect);
    CL_WriteDemoBlock();
    fclose(cl_conn.demofile);
    cl_conn.demofile = nullptr;
    cl_conn.demorecording = 0;
    Con_Message("Completed demo\n");
}

void CL_Stop_f(void) {
    if (cmd_origin != CMD_FROM_LOCAL) return;
    if (!cl_conn.demorecording) {
        Con_Message("Not recording a demo.\n");
        return;
    }
    CL_StopRecording();
}

void CL_EndDemoRecording(void) {
    if (cl_conn.demorecording) CL_StopRecording();
}

void CL_Record_f(void) {
    if (cmd_origin != CMD_FROM_LOCAL) return;
    int argc = Cmd_ArgCount();
    if (argc < 2 || argc > 4) {
        Con_Message("record <demoname> [<map> [cd track]]\n");
        return;
    }
    // a server's text can run "record" too: nothing outside the game directory
    if (!COM_IsSafePath(Cmd_ArgAt(1))) {
        Con_Message("Relative pathnames are not allowed.\n");
        return;
    }
    // Playback starts with signon at 0 and needs the signon messages, so a recording can't begin
    // in the middle of a connection.
    if (argc == 2 && cl_conn.state == ca_connected) {
        Con_Message("Can not record - already connected to server\nClient demo recording must be started before "
                    "connecting\n");
        return;
    }
    int track = -1;
    if (argc == 4) {
        track = Str_ToInt(Cmd_ArgAt(3));
        Con_Message("Forcing CD track to %i\n", track);
    }
    char path[MAX_OSPATH];
    // Four bytes are held back for the ".dem" added below. A name that doesn't fit is refused, not
    // cut.
    int n = snprintf(path, sizeof(path) - 4, "%s/%s", game_dir_path, Cmd_ArgAt(1));
    if (n < 0 || n >= (int)sizeof(path) - 4) {
        Con_Message("ERROR: couldn't open.\n");
        return;
    }
    if (argc > 2) {
        char command[MAX_OSPATH + 8];
        snprintf(command, sizeof(command), "map %s", Cmd_ArgAt(2));
        Cmd_ExecuteLine(command, CMD_FROM_LOCAL);
    }
    COM_AddDefaultExtension(path, ".dem");
    Con_Message("recording to %s.\n", path);
    cl_conn.demofile = fopen(path, "wb");
    if (!cl_conn.demofile) {
        Con_Message("ERROR: couldn't open.\n");
        return;
    }
    cl_conn.forcetrack = track;
    fprintf(cl_conn.demofile, "%i\n", track);
    cl_conn.demorecording = 1;
}

// Reads the header line: the forced CD track. False when the file ends first.
static bool CL_ReadDemoHeader(void) {
    int64_t value = 0;
    int digits = 0;
    bool negative = false;
    for (;;) {
        char c;
        if (!CL_DemoRead(&c, 1)) return false;
        if (c == '\n') break;
        // any other byte counts as a digit, as far as the track number's width goes
        if (c == '-') negative = true;
        else if (digits++ < DEMO_HEADER_DIGITS) value = value * 10 + ((unsigned char)c - '0');
    }
    // The header "-12" gives 1, then 12, then -12. Digits past the width are read but dropped, so
    // the file still stands at the first block.
    cl_conn.forcetrack = (int32_t)(negative ? -value : value);
    return true;
}

static bool CL_StartPlayback(void) {
    if (Cmd_ArgCount() != 2) {
        Con_Message("playdemo <demoname> : plays a demo\n");
        return false;
    }
    // Closing comes first: it ends a demo still playing and clears the demoplayback, timedemo and
    // signon values that the new playback starts from.
    CL_CloseConnection();
    char name[MAX_OSPATH];
    Str_CopyBounded(name, Cmd_ArgAt(1), sizeof(name) - 4);
    COM_AddDefaultExtension(name, ".dem");
    Con_Message("Playing demo from %s.\n", name);
    FILE *file = nullptr;
    int length = COM_IsSafePath(name) ? COM_OpenFileStream(name, &file) : -1;
    if (length < 0 || !file) {
        if (file) fclose(file);
        Con_Message("ERROR: couldn't open.\n");
        cl_conn.demonum = -1;
        return false;
    }
    cl_conn.demofile = file;
    demo_remaining = length;
    if (!CL_ReadDemoHeader()) {
        fclose(file);
        cl_conn.demofile = nullptr;
        Con_Message("ERROR: %s is not a demo.\n", name);
        cl_conn.demonum = -1;
        return false;
    }
    cl_conn.demoplayback = 1;
    // Playback counts as connected though it opens no socket, so the sending code tests
    // demoplayback before it uses one.
    cl_conn.state = ca_connected;
    return true;
}

void CL_PlayDemo_f(void) {
    if (cmd_origin != CMD_FROM_LOCAL) return;
    CL_StartPlayback();
}

void CL_TimeDemo_f(void) {
    if (cmd_origin != CMD_FROM_LOCAL) return;
    if (Cmd_ArgCount() != 2) {
        Con_Message("timedemo <demoname> : gets demo speeds\n");
        return;
    }
    // only a playback that started is timed: a failed one leaves the host throttled
    if (!CL_StartPlayback()) return;
    // Set after CL_StartPlayback, whose CL_CloseConnection would clear it again.
    cl_conn.timedemo = 1;
    cl_conn.td_startframe = host_frame_number;
    cl_conn.td_lastframe = -1;
}
