// The host: the frame throttle, the abort point, client slots and removal, the server
// prints, config.cfg, server stop over real UDP, and the real binary's runs.
#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>
#include <stdexcept>
#include <string>
#include <thread>

#include "client/client.h"
#include "core/cvar.h"
#include "core/cmd.h"
#include "core/console.h"
#include "core/keys.h"
#include "core/common.h"
#include "core/files.h"
#include "core/host.h"
#include "core/sys.h"
#include "tests/support/inproc.h"
#include "core/zone.h"
#include "net/net.h"
#include "server/protocol.h"
#include "server/server.h"
#include "tests/net_fixture.h"
#include "tests/support/runner.h"
#include "tests/support/wad_writer.h"

namespace {

// Both clocks start at 100.0, so the next Host_ThrottleFrame(elapsed) sees exactly that much time
// since the last frame. The four settings are globals that keep their values between cases, so
// each case has to set every one of them.
void SetThrottle(float fps, float slow, float framerate, int timedemo) {
    max_fps.value = fps;
    slowmo.value = slow;
    host_framerate.value = framerate;
    cl_conn.timedemo = timedemo;
    host_wallclock = 100.0;
    host_lastframe_clock = 100.0;
}

}  // namespace

// Each row gives the settings, one elapsed time, whether a frame should run and how long it should
// be. At 80 fps the shortest wait is 1/80 = 0.0125 s, so 0.010 is refused and 0.030 runs. With
// slowmo 0.5, a 5 s stall becomes 2.5 s and is still cut to 0.1, because the scaling comes before
// the clamp. A host_framerate above zero is used as it stands, whatever time really passed.
TEST(HostThrottle, FrameStepFigures) {
    struct {
        const char *what;
        float max_fps, slowmo, framerate;
        int timedemo;
        float elapsed;
        bool runs;
        double step;
    } cases[] = {
        {"too soon for 80 fps", 80, 1, 0, 0, 0.010f, false, 0},
        {"the whole elapsed time", 80, 1, 0, 0, 0.030f, true, 0.030f},
        {"a long stall is clamped", 80, 1, 0, 0, 5.0f, true, 0.1},
        {"host_framerate replaces the step", 80, 1, 0.05f, 0, 0.013f, true, 0.05f},
        {"host_framerate ignores a stall", 80, 1, 0.05f, 0, 3.0f, true, 0.05f},
        {"slowmo halves before the clamp", 80, 0.5f, 0, 0, 0.05f, true, 0.025f},
        {"slowmo does not escape the clamp", 80, 0.5f, 0, 0, 5.0f, true, 0.1},
        {"slowmo 0 is not applied", 80, 0, 0, 0, 0.05f, true, 0.05f},
        {"timedemo skips no frame", 80, 1, 0, 1, 0.0001f, true, 0.001},
        {"a tiny step is raised", 100000, 1, 0, 0, 0.0002f, true, 0.001},
    };
    for (const auto &c : cases) {
        SetThrottle(c.max_fps, c.slowmo, c.framerate, c.timedemo);
        // A step of -1 can't match any row, so a step left over from the previous case can't pass
        // for a fresh one.
        host_frame_seconds = -1;
        EXPECT_EQ(Host_ThrottleFrame(c.elapsed), c.runs) << c.what;
        // The wall clock moves on even when the frame is refused, while host_lastframe_clock stays
        // put. That is how short passes add up until a frame is due.
        EXPECT_DOUBLE_EQ(host_wallclock, 100.0 + c.elapsed) << c.what;
        if (c.runs) {
            EXPECT_NEAR(host_frame_seconds, c.step, 1e-6) << c.what;
            EXPECT_EQ(host_lastframe_clock, host_wallclock) << c.what;
        } else {
            // The last-frame mark must not move on a refused pass. If it did, a loop of passes
            // shorter than 12.5 ms would never gather enough time to run a frame.
            EXPECT_EQ(host_lastframe_clock, 100.0) << c.what;
        }
    }
}

// Feeds one second of 1 ms passes, none of them long enough alone, to check that refused time is
// carried over to later passes.
TEST(HostThrottle, EightyFramesASecondFromAMillisecondLoop) {
    SetThrottle(80, 1, 0, 0);
    int frames = 0;
    for (int pass = 0; pass < 1000; pass++) {
        if (!Host_ThrottleFrame(0.001f)) continue;
        frames++;
        EXPECT_NEAR(host_frame_seconds, 0.013, 1e-6);   // the first pass at or past 12.5 ms
    }
    // The limit is 12.5 ms but time arrives in whole milliseconds, so a frame runs on each 13th
    // pass: 76 * 13 = 988, and the last 12 passes are too few for another. Hence 76 and not 80.
    EXPECT_EQ(frames, 76);
}

// Walks Host_SaveConfig through its two refusals, one successful save and one failing save. The
// "old" text planted first is what shows whether the file was touched.
TEST(HostConfig, ReplacedWholeAndOnlyByAClient) {
    GameTree tree;
    tree.Write("kv1/config.cfg", std::string("old\n"));
    snprintf(game_dir_path, sizeof(game_dir_path), "%s", tree.Path("kv1").c_str());

    host_ready = 1;
    sys_dedicated = 1;
    Host_SaveConfig();
    EXPECT_EQ(tree.Read("kv1/config.cfg"), "old\n");   // a dedicated server never writes it

    sys_dedicated = 0;
    host_ready = 0;
    Host_SaveConfig();
    EXPECT_EQ(tree.Read("kv1/config.cfg"), "old\n");   // nor before start-up has finished

    host_ready = 1;
    Host_SaveConfig();
    EXPECT_NE(tree.Read("kv1/config.cfg"), "old\n");
    EXPECT_EQ(tree.List(), std::vector<std::string>{"kv1/config.cfg"});   // no temporary left behind

    // The target directory does not exist here. The save must come back without ending the
    // process, creating the directory or dropping a file elsewhere, so the listing is the same as
    // before.
    snprintf(game_dir_path, sizeof(game_dir_path), "%s", tree.Path("missing").c_str());
    Host_SaveConfig();
    EXPECT_EQ(tree.List(), std::vector<std::string>{"kv1/config.cfg"});
}

// ---- the abort point ----

namespace {

// Counts runs of the "mark" command for the whole process. StartCommands does not clear it, so a
// test that needs to count from zero after earlier use sets it to 0 itself, as the new-heap test
// does.
int marks;
// Raises Host_Error from inside a command, the way a real failure would come up from the depths of
// a frame. The argument lets a test recognise its own message.
void Boom_f() { Host_Error("boom %s", Cmd_ArgAt(1)); }
void Mark_f() { marks++; }

// Just enough of start-up for frames that run commands.
void StartCommands() {
    // Static, because the engine keeps using this memory after the function returns. Memory_Init
    // must come before the command set-up: starting a heap forgets the registered commands, so
    // anything added earlier would be lost.
    static byte heap[0x400000];
    const char *args[] = {""};
    COM_SetupArgs(1, args);
    Memory_Init(heap, sizeof(heap));
    Cbuf_Setup();
    Cmd_RegisterBuiltins();
    Cmd_AddCommand("boom", Boom_f);
    Cmd_AddCommand("mark", Mark_f);
    cl_conn.state = ca_disconnected;
    sys_dedicated = 0;
}

}  // namespace

// The abort point is in Host_FrameBody: an error raised by a command ends that frame there and
// returns normally to the caller. What must survive is the unread command text; what must not is
// the mark that an error is being handled.
TEST(HostError, AbandonsOnlyTheFrameItIsRaisedIn) {
    StartCommands();
    cl_conn.demonum = 2;
    // Both commands are in the buffer before the frame starts. The first one aborts, so "mark" is
    // left waiting and serves to show that the buffer was kept.
    Cbuf_AddText("boom now\nmark\n");
    Host_FrameBody(0.05f);
    EXPECT_EQ(host_frame_number, 0);   // the rest of the frame was skipped
    EXPECT_EQ(host_gametime, 0.0);
    EXPECT_EQ(cl_conn.demonum, -1);    // the demo loop is off
    EXPECT_EQ(marks, 0);

    Host_FrameBody(0.05f);   // the next frame runs what was left
    EXPECT_EQ(host_frame_number, 1);
    EXPECT_EQ(marks, 1);

    Cbuf_AddText("boom again\n");   // not "recursively entered": the mark was cleared
    Host_FrameBody(0.05f);
    // This was the third frame and it was abandoned too, so the count stays at the 1 left by the
    // second.
    EXPECT_EQ(host_frame_number, 1);

    // Unwinding left the command buffer's per-frame guard as it was: thousands of
    // alias expansions spread over frames are no runaway.
    Cbuf_AddText("alias m mark\n");
    // Three frames of 6000 expansions each make 18000 in total. If the guard counted across
    // frames, or an abandoned frame left it out of step, the later batches would be stopped as a
    // runaway alias.
    for (int frame = 0; frame < 3; frame++) {
        std::string text;
        for (int i = 0; i < 6000; i++) text += "m\n";
        Cbuf_AddText(text.c_str());
        Host_FrameBody(0.05f);
    }
    // The extra 1 is the "mark" that ran in the second frame, before the loop.
    EXPECT_EQ(marks, 1 + 18000);
}

TEST(HostError, IsFatalOnADedicatedServer) {
    StartCommands();
    sys_dedicated = 1;
    // The hook throws test_fatal_t in place of ending the process, so the test can catch the fatal
    // error and read its text.
    sys_fatal_hook = Test_ThrowOnFatal;
    Cbuf_AddText("boom loudly\n");
    try {
        Host_FrameBody(0.05f);
        // Reached only if the fatal error did not leave the frame. FAIL ends the test at once, so
        // a missing error can't pass unnoticed.
        FAIL() << "the frame went on";
    } catch (const test_fatal_t &e) {
        EXPECT_STREQ(e.what(), "Host_Error: boom loudly\n");
    }
}

// ---- fatal errors raised while shutting down ----

namespace {

// Installed as the teardown hook, it raises a second fatal error from within the shutdown itself.
// The line it prints first appears once per teardown, so the output shows how often the host was
// shut down.
void FatalDuringShutdown() {
    fputs("shutting down\n", stderr);
    Sys_Fatal("second");
}

// What a death test's child runs: stdout joins stderr, so one text shows both.
void StartChild() {
    dup2(STDERR_FILENO, STDOUT_FILENO);
    StartCommands();
    host_teardown_hook = FatalDuringShutdown;
}

}  // namespace

// EXPECT_EXIT runs the block in a child process, so neither the hook nor the redirected output
// reaches the other tests. The pattern is anchored at both ends and must cover the whole output; a
// second "shutting down" would break the match.
TEST(HostFatal, ARecurringFatalErrorIsMarkedAndTheHostShutsDownOnce) {
    EXPECT_EXIT(
        {
            StartChild();
            Sys_Fatal("first");
        },
        ::testing::ExitedWithCode(1), "^first\nshutting down\nDouble Zerak Error: second\n$");
}

// Here shutdown starts from a normal quit, and the fatal error arrives in the middle of it. The
// error's own attempt to shut down is refused as recursive, and the exit code becomes 1 although
// the quit began without an error.
TEST(HostFatal, AFatalErrorWhileQuittingShutsDownOnlyOnce) {
    EXPECT_EXIT(
        {
            StartChild();
            Sys_Leave();
        },
        ::testing::ExitedWithCode(1), "^shutting down\nsecond\nrecursive shutdown\n$");
}

// ---- client slots sized from the command line ----

TEST(HostSlots, SizedFromDedicatedAndListen) {
    // The count after the switch becomes maxclients, held to at most 16; with no usable number it
    // is 8. The limit is the size of the slot array and never falls below 8: "-listen 1" gives 1
    // client but 8 slots, "-listen 12" gives 12 and 12. Deathmatch is 1 exactly when there is more
    // than one client.
    struct {
        std::vector<const char *> args;
        int maxclients, limit;
        int state;
        float deathmatch_value;
    } cases[] = {
        {{""}, 1, 8, ca_disconnected, 0},
        {{"", "-listen"}, 8, 8, ca_disconnected, 1},
        {{"", "-listen", "32"}, 16, 16, ca_disconnected, 1},
        {{"", "-listen", "1"}, 1, 8, ca_disconnected, 0},
        {{"", "-listen", "12"}, 12, 12, ca_disconnected, 1},
        {{"", "-listen", "-game", "x"}, 8, 8, ca_disconnected, 1},   // a switch reads as 0
        {{"", "-dedicated"}, 8, 8, ca_dedicated, 1},
        {{"", "-dedicated", "1"}, 1, 8, ca_dedicated, 0},
        {{"", "-dedicated", "-basedir", "/x"}, 8, 8, ca_dedicated, 1},
    };
    static byte heap[0x400000];
    for (const auto &c : cases) {
        // The case is const, so its data() would give pointers that can't be written through. The
        // copy supplies a plain array and lives until the end of this pass, past the last use made
        // of it here.
        std::vector<const char *> args = c.args;
        COM_SetupArgs((int)args.size(), args.data());
        Memory_Init(heap, sizeof(heap));
        // The cvar is put back to "0" and registered again for each case, because the new heap has
        // just emptied the cvar list and the previous case may have left the value at 1.
        deathmatch.string = "0";
        Cvar_RegisterVariable(&deathmatch);
        Host_SetupClientSlots();
        EXPECT_EQ(server_static.maxclients, c.maxclients) << c.args.back();
        EXPECT_EQ(server_static.maxclients_limit, c.limit) << c.args.back();
        EXPECT_EQ(cl_conn.state, c.state) << c.args.back();
        EXPECT_EQ(deathmatch.value, c.deathmatch_value) << c.args.back();
        ASSERT_NE(server_static.clients, nullptr);
        // Reads the last slot the limit promises, for example index 7 when maxclients is 1. The
        // array must be sized and cleared by the limit, not by the current client count.
        EXPECT_EQ(server_static.clients[c.limit - 1].active, 0);
    }
}

// ---- client slots and the server prints ----

namespace {

client_t test_clients[8];

// Three active slots with empty reliable messages; slot 2 has not spawned yet.
void SetupSlots() {
    // Points the server at this fixed array, so no heap is needed. Calling it again empties all
    // messages, which the print test relies on between its parts.
    server_static.clients = test_clients;
    server_static.maxclients = 3;
    server_static.maxclients_limit = 8;
    for (int i = 0; i < 8; i++) {
        client_t &c = test_clients[i];
        // Clearing comes first, since it also wipes the message's data pointer. That pointer is
        // then aimed at the slot's own buffer; without it a write to the message would have
        // nowhere to go.
        c = client_t{};
        c.reliable_message.data = c.reliable_buf;
        c.reliable_message.maxsize = CLIENT_RELIABLE_SIZE;
        c.active = i < 3;
        c.spawned = i < 2;
        snprintf(c.name, sizeof(c.name), "player%d", i);
        c.old_frags = 5;
    }
}

std::string Message(int slot) {
    // Taken by length and not as a C string, because these messages hold zero bytes: slot numbers,
    // shorts and string terminators.
    const sizebuf_t &m = test_clients[slot].reliable_message;
    return std::string((const char *)m.data, (size_t)m.cursize);
}

}  // namespace

// Removing slot 1 of three must free that slot and tell the remaining active ones to blank its
// name, frags and colours on their side. The old_frags of 5 from SetupSlots makes the reset to
// -999999 visible.
TEST(HostClients, RemovalTellsEveryActiveSlot) {
    SetupSlots();
    net_activeconnections = 3;
    host_client = &test_clients[1];
    SV_RemoveClient(true);

    const client_t &gone = test_clients[1];
    EXPECT_EQ(gone.active, 0);
    EXPECT_EQ(gone.name[0], 0);
    EXPECT_EQ(gone.old_frags, -999999);
    EXPECT_EQ(gone.socket, nullptr);
    EXPECT_EQ(net_activeconnections, 2);
    // svc_updatename, slot, ""; svc_updatefrags, slot, short 0; svc_updatecolors, slot, 0
    const std::string told("\x0d\x01\x00\x0e\x01\x00\x00\x11\x01\x00", 10);
    // The expected text is 3 + 4 + 3 = 10 bytes. Its length is given explicitly because the
    // literal holds zero bytes and would otherwise end after the second one.
    EXPECT_EQ(Message(0), told);
    EXPECT_EQ(Message(2), told);   // spawned or not
    EXPECT_EQ(Message(1), "");
    EXPECT_EQ(Message(3), "");     // an inactive slot hears nothing
}

TEST(HostClients, PrintsAreCutAndReachTheRightSlots) {
    SetupSlots();
    host_client = &test_clients[2];
    std::string longtext(3000, 'x');
    SV_PrintToClient("%s", longtext.c_str());
    // The message is the type byte, 1023 characters and the terminator: the 3000 characters are
    // cut to fit 1024 bytes with their ending zero. Slot 2 has not spawned, yet a print aimed at a
    // single client still reaches it.
    EXPECT_EQ(Message(2), "\x08" + std::string(1023, 'x') + std::string(1, '\0'));

    SetupSlots();
    host_client = &test_clients[0];
    SV_StuffToClient("bf %s\n", "%s%n");   // an argument is text, never a format
    // The literal is split after \x09 because a hex escape takes in every hex digit that follows,
    // and "b" and "f" are both digits. The 9 counts the type byte and the 8 characters after it.
    EXPECT_EQ(Message(0), std::string("\x09" "bf %s%n\n", 9) + std::string(1, '\0'));

    SetupSlots();
    SV_PrintToAll("%d frags\n", 3);
    const std::string print = std::string("\x08" "3 frags\n") + std::string(1, '\0');
    EXPECT_EQ(Message(0), print);
    EXPECT_EQ(Message(1), print);
    EXPECT_EQ(Message(2), "");   // not spawned yet
    EXPECT_EQ(Message(3), "");
}

// ---- the real binary ----

namespace {

const std::string STARS = "***********************************\n";
const std::string INITIALIZED = "========Zerak Initialized=========\n";

// The whole block a fatal error writes to standard output. Comparing it in one piece also checks
// the order and the line breaks.
std::string FatalBanner(const std::string &text) {
    return "\n" + STARS + "ERROR: " + text + "\n" + "Press Enter to exit\n" + STARS;
}

// Extra arguments come straight after -dedicated, so a leading number such as "4" is read as its
// client count. The result keeps only a pointer to the tree, which therefore has to outlive the
// run.
RunOptions Dedicated(const GameTree &tree, std::vector<std::string> args) {
    tree.Write("kv1/gfx.wad", Kit_GfxWadBytes());   // start-up loads it
    RunOptions run;
    run.tree = &tree;
    run.args = {"-dedicated"};
    run.args.insert(run.args.end(), args.begin(), args.end());
    run.timeout_seconds = 20;   // far below the 60 seconds a wrong wait for Enter would take
    return run;
}

}  // namespace

// Each step waits for a text in the output, pauses, then sends input or a signal. An exit code of
// 0 shows that the process handled the signal and left by its normal way out.
TEST(HostRun, DedicatedStartsRunsAndStopsInOrderOnSignals) {
    for (int sig : {SIGTERM, SIGINT}) {
        GameTree tree;
        RunOptions run = Dedicated(tree, {});
        run.stdin_mode = StdinMode::Open;   // no end of input: the signal alone stops it
        run.steps = {{INITIALIZED, 0.3, "", sig, false}};
        RunResult r = RunEngine(run);
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.exit_code, 0) << sig << r.out << r.err;
        EXPECT_EQ(r.out.rfind("Host_Init\n", 0), 0u) << r.out;
        EXPECT_NE(r.out.find(INITIALIZED), std::string::npos) << r.out;
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(r.files_written.empty());   // a dedicated server writes no config.cfg
    }
}

TEST(HostRun, DedicatedKeepsRunningAfterItsInputEnds) {
    GameTree tree;
    RunOptions run = Dedicated(tree, {});
    run.stdin_mode = StdinMode::Closed;
    run.steps = {{INITIALIZED, 0.3, "", SIGTERM, false}};
    RunResult r = RunEngine(run);
    EXPECT_EQ(r.steps_done, 1);   // still there 0.3 s after start-up
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
}

TEST(HostRun, FatalStartsEndWithTheirTextsAndNoWait) {
    // The accepted range ends at 2097151 because 2097152 KB is 2^31 bytes, one more than a signed
    // 32-bit size can hold. 4294971392 is 2^32 + 4096: cut to 32 bits it would read as 4096 and
    // give the "Only  4.0 megs" text, so the full number must be checked. "-64" shows that a value
    // starting with a dash is still taken as the number.
    struct {
        std::vector<std::string> args;
        std::string text;
    } cases[] = {
        {{"-listen"}, "Only one of -dedicated or -listen can be specified"},
        {{"-heapsize", "4096"}, "Only  4.0 megs of memory available, can't execute game"},
        {{"-heapsize", "0"}, "-heapsize 0: the heap size must be from 1 to 2097151 kilobytes"},
        {{"-heapsize", "-64"}, "-heapsize -64: the heap size must be from 1 to 2097151 kilobytes"},
        {{"-heapsize", "4294971392"}, "-heapsize 4294971392: the heap size must be from 1 to 2097151 kilobytes"},
        {{"-heapsize", "2097152"}, "-heapsize 2097152: the heap size must be from 1 to 2097151 kilobytes"},
    };
    for (const auto &c : cases) {
        // Neither an open pipe nor a closed input is a terminal, so the process must exit by
        // itself in both, even though the banner asks for Enter.
        for (StdinMode mode : {StdinMode::Open, StdinMode::Closed}) {
            GameTree tree;
            RunOptions run = Dedicated(tree, c.args);
            run.stdin_mode = mode;
            RunResult r = RunEngine(run);
            EXPECT_FALSE(r.timed_out) << c.text;
            EXPECT_EQ(r.exit_code, 1) << c.text;
            EXPECT_NE(r.out.find(FatalBanner(c.text)), std::string::npos) << r.out;
            // Standard error carries the bare message as well, for whoever reads only that stream.
            EXPECT_NE(r.err.find(c.text + "\n"), std::string::npos) << r.err;
            EXPECT_EQ(r.out.find(INITIALIZED), std::string::npos) << r.out;
        }
    }
}

TEST(HostRun, FatalAtATerminalWaitsForEnter) {
    GameTree tree;
    RunOptions run = Dedicated(tree, {"-listen"});
    run.stdin_mode = StdinMode::Terminal;
    // Still waiting half a second after the banner; Enter ends the wait.
    run.steps = {{"Press Enter to exit\n", 0.5, "\n", 0, false}};
    RunResult r = RunEngine(run);
    EXPECT_EQ(r.steps_done, 1);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.out.find(FatalBanner("Only one of -dedicated or -listen can be specified")), std::string::npos);
}

TEST(HostRun, StartTranscriptAndHeapLines) {
    // -heapsize is in kilobytes, so 16384 / 1024 prints as 16.0. The number is padded to four
    // characters, which is where the blank before 5.3 comes from.
    struct {
        std::vector<std::string> args;
        std::string heap;
    } cases[] = {
        {{}, "64.0 megabyte heap\n"},   // from the physical memory, capped
        {{"-heapsize", "16384"}, "16.0 megabyte heap\n"},
        {{"-minmemory"}, " 5.3 megabyte heap\n"},
    };
    for (const auto &c : cases) {
        GameTree tree;
        RunOptions run = Dedicated(tree, c.args);
        run.term_after_output = INITIALIZED;
        RunResult r = RunEngine(run);
        EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
        std::vector<std::string> lines = SplitLines(r.out);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.front(), "Host_Init");

        // Gives the index of the line equal to the text, or -1. SplitLines drops the line ends, so
        // one is added back before comparing with texts that carry theirs.
        auto at = [&](const std::string &text) {
            for (size_t i = 0; i < lines.size(); i++)
                if (lines[i] + "\n" == text) return (int)i;
            return -1;
        };
        int exe = -1;
        for (size_t i = 0; i < lines.size(); i++)
            if (lines[i].rfind("Exe: ", 0) == 0) exe = (int)i;
        ASSERT_GE(exe, 0) << r.out;
        // The stamp is expected as a fixed text; it must not follow the time of the build.
        EXPECT_EQ(lines[exe], "Exe: 22:53:36 Sep 17 2002");
        int heap = at(c.heap);
        EXPECT_EQ(heap, exe + 1) << r.out;
        int done = at(INITIALIZED);
        // These two checks stop the test on failure because the last one indexes the line after
        // the heap line, which has to exist.
        ASSERT_GT(done, heap) << r.out;
        // Eight banner lines between the heap line and the end of start-up.
        ASSERT_EQ(done - heap - 1, 8) << r.out;
        EXPECT_EQ(lines[heap + 1].substr(0, 7), "##   ##");
    }
}

// After "two" appears, the 0.2 s pause lets further frames run before max_fps is asked for, so the
// answer shows the mended value and not the 0 just typed.
TEST(HostRun, EachConsoleLineIsACommandOfItsOwn) {
    GameTree tree;
    RunOptions run = Dedicated(tree, {});
    run.stdin_mode = StdinMode::Open;
    // Two lines in one write reach the same frame; max_fps 0 is mended at the next frame.
    run.steps = {{INITIALIZED, 0, "echo one\necho two\nmax_fps 0\n", 0, false},
                 {"two", 0.2, "max_fps\n", 0, false},
                 {"\"max_fps\" is", 0, "", SIGTERM, false}};
    RunResult r = RunEngine(run);
    EXPECT_EQ(r.exit_code, 0) << r.out;
    std::vector<std::string> lines = SplitLines(r.out);
    auto has = [&](const std::string &prefix) {
        for (const std::string &line : lines)
            if (line.rfind(prefix, 0) == 0) return true;
        return false;
    };
    EXPECT_TRUE(has("one")) << r.out;
    EXPECT_TRUE(has("two")) << r.out;
    // If the line ends were lost between the two commands, the first echo would swallow the second
    // and print "oneecho two".
    EXPECT_FALSE(has("oneecho")) << r.out;
    EXPECT_NE(r.out.find("\"max_fps\" is \"80.000000\"\n"), std::string::npos) << r.out;
}

TEST(HostRun, DeathmatchFollowsTheSlotCount) {
    // The slot count is the number after -dedicated. Typing the bare cvar name makes the server
    // print its value, and that reply is also what triggers the signal.
    for (auto [slots, value] : {std::pair<const char *, const char *>{"4", "1.000000"}, {"1", "0.000000"}}) {
        GameTree tree;
        RunOptions run = Dedicated(tree, {slots});
        run.stdin_mode = StdinMode::Open;
        run.steps = {{INITIALIZED, 0, "deathmatch\n", 0, false}, {"\"deathmatch\" is", 0, "", SIGTERM, false}};
        RunResult r = RunEngine(run);
        EXPECT_NE(r.out.find(std::string("\"deathmatch\" is \"") + value + "\"\n"), std::string::npos) << r.out;
    }
}

TEST(HostRun, ATerminalConsoleEchoesWhatIsTyped) {
    GameTree tree;
    RunOptions run = Dedicated(tree, {});
    run.stdin_mode = StdinMode::Terminal;
    // \x7f is the rub-out key, so "hx", rub-out, "i" leaves "echo hi". The echoed keystrokes never
    // contain "hi" in one piece, so the next step can only be set off by the command's own output.
    run.steps = {{INITIALIZED, 0, "echo hx\x7fi\n", 0, false}, {"hi", 0, "", SIGTERM, false}};
    RunResult r = RunEngine(run);
    EXPECT_EQ(r.exit_code, 0) << r.out;
    // The server echoes for itself (the terminal's own echo is off) and runs the
    // line as it stands after the rub-out.
    EXPECT_NE(r.out.find("echo hx\b \bi\r\nhi"), std::string::npos) << r.out;
    EXPECT_EQ(r.terminal.find("echo"), std::string::npos) << r.terminal;
}

// ---- server stop, with a client on real UDP ----

class HostShutdownTest : public NetTest {};

// Stops a server that still has an unsent reliable message, with a real peer answering over UDP.
// The message must arrive before the disconnect, and the slot, its socket and the connection count
// must all be cleared afterwards.
TEST_F(HostShutdownTest, FlushesThenEveryClientHearsTheDisconnect) {
    Sys_Startup();
    StartNet(true, 2);
    net_clock_hook = nullptr;   // the real clock: resends and the time limits run

    TestClient peer;
    bool connected = false;
    // Connect blocks until the server answers, so it runs on its own thread while this one polls
    // for the new connection, for about 2 s at 1 ms a try.
    std::thread connecting([&] { connected = peer.Connect(port, 5.0); });
    zsocket_t *socket = nullptr;
    for (int i = 0; i < 2000 && !socket; i++) {
        socket = NET_AcceptNewConnection();
        if (!socket) usleep(1000);
    }
    // Joined before any ASSERT: a failing ASSERT returns from the test, and destroying a thread
    // that is still joinable ends the whole process. The join also makes it correct to read
    // "connected" here.
    connecting.join();
    ASSERT_TRUE(connected);
    ASSERT_NE(socket, nullptr);

    client_t &c = server_static.clients[0];
    c.active = 1;
    c.socket = socket;
    c.reliable_message.data = c.reliable_buf;
    c.reliable_message.maxsize = CLIENT_RELIABLE_SIZE;
    snprintf(c.name, sizeof(c.name), "alice");
    // Queued but deliberately not sent, so only the flush during shutdown can deliver it.
    Msg_PutByte(&c.reliable_message, svc_print);
    Msg_PutString(&c.reliable_message, "bye soon\n");
    net_activeconnections = 1;
    server.active = 1;

    // The peer has to be listening while the server shuts down, because a reliable message is
    // complete only when the other side acknowledges it. The 10 s limit makes sure the later join
    // returns.
    std::thread listening([&] { peer.WaitUntil([&] { return peer.disconnected; }, 10.0); });
    testing::internal::CaptureStdout();
    Host_ShutdownServer(false);
    std::string out = testing::internal::GetCapturedStdout();
    listening.join();

    EXPECT_EQ(peer.prints, "bye soon\n");   // what was pending went first
    EXPECT_TRUE(peer.disconnected);
    EXPECT_EQ(out, "Client alice removed\n");
    EXPECT_EQ(server.active, 0);
    EXPECT_EQ(server_static.clients[0].active, 0);
    EXPECT_EQ(server_static.clients[0].socket, nullptr);
    EXPECT_EQ(net_activeconnections, 0);
}

// Each unit forgets its heap-resident state when a new heap starts, so the next one
// starts clean and nothing points into the discarded heap.
TEST(HostHeap, ANewHeapForgetsEveryUnitsHeapState) {
    StartCommands();
    Key_Startup();
    Con_Startup();
    Cbuf_AddText("bind a \"echo x\"\nalias hi echo\n");
    Cbuf_Run();
    Cvar_FindOrCreate("made", "1", 0);
    // These checks prove that every unit really holds something on the first heap. Without them
    // the null checks below could pass on state that was never there.
    ASSERT_NE(key_bindings['a'], nullptr);
    ASSERT_NE(Cvar_Lookup("made"), nullptr);
    ASSERT_TRUE(Cmd_Defined("mark"));
    ASSERT_NE(cmd_aliases, nullptr);
    ASSERT_NE(con.text, nullptr);

    // A second array, so that the new heap does not lie over the old one and a pointer kept by
    // mistake would still differ from null.
    static byte second[0x400000];
    Memory_Init(second, sizeof(second));
    for (char *binding : key_bindings) EXPECT_EQ(binding, nullptr);
    EXPECT_EQ(cvar_vars, nullptr);
    EXPECT_FALSE(Cmd_Defined("mark"));
    EXPECT_TRUE(Cmd_Defined("flush"));   // the new heap's own
    EXPECT_EQ(cmd_aliases, nullptr);
    EXPECT_EQ(con.text, nullptr);
    EXPECT_FALSE(con.initialized);

    // and start-up runs again on the new heap as on the first
    Cbuf_Setup();
    Cmd_RegisterBuiltins();
    Cmd_AddCommand("mark", Mark_f);
    // Earlier tests may have raised the counter, so it is cleared to make the single run below
    // count as exactly 1.
    marks = 0;
    Cbuf_AddText("mark\n");
    Cbuf_Run();
    EXPECT_EQ(marks, 1);
}
