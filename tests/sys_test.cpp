// The system layer in-process: argument splitting, heap sizing, the clock's wrap and
// same-time rules, the file slots, the dedicated console's line assembly and the idle wait.
#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "core/cvar.h"
#include "core/host.h"
#include "core/sys.h"
#include "tests/support/inproc.h"
#include "platform/sys.h"
#include "tests/support/gametree.h"

namespace {

std::vector<std::string> Split(std::string text) {
    const char *out[MAX_SYS_ARGS];
    int count = Sys_SplitArgs(text.data(), out);
    return std::vector<std::string>(out, out + count);
}

}  // namespace

TEST(SysArgs, SplitsOnEveryByteOutsidePrintableAscii) {
    struct {
        std::string text;
        std::vector<std::string> args;
    } cases[] = {
        {"", {""}},
        {"   ", {""}},
        {"-dedicated -basedir /tmp/x", {"", "-dedicated", "-basedir", "/tmp/x"}},
        {"\"a b\"", {"", "\"a", "b\""}},                      // quotes do not group
        {"ab\xe9" "cd\x80\xff" "e", {"", "ab", "cd", "e"}},  // bytes 128-255 separate
        {"a\tb\x7f" "c\x01" "d\n", {"", "a", "b", "c", "d"}},
        {"~!", {"", "~!"}},
    };
    for (const auto &c : cases) EXPECT_EQ(Split(c.text), c.args) << c.text;
}

TEST(SysArgs, KeepsAtMostFortyNineAfterTheEmptyFirst) {
    std::string text;
    for (int i = 1; i <= 60; i++) text += "w" + std::to_string(i) + " ";
    std::vector<std::string> args = Split(text);
    ASSERT_EQ(args.size(), 50u);
    EXPECT_EQ(args[0], "");
    EXPECT_EQ(args[1], "w1");
    EXPECT_EQ(args[49], "w49");
}

TEST(SysHeap, SizedFromPhysicalMemory) {
    constexpr uint64_t MB = 1024 * 1024;
    struct {
        uint64_t total, available;
        int32_t heap;
    } cases[] = {
        {64 * MB, 8 * MB, 32 * MB},                  // raised to half the total
        {1024 * MB, 512 * MB, 0x4000000},            // capped
        {4 * MB, 1 * MB, 0x880000},                  // the floor
        {64 * 1024 * MB, 0, 0x4000000},              // half of 64 GiB does not wrap
        {23 * 1024 * MB, 22 * 1024 * MB, 0x4000000},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Sys_ChooseHeapSize(c.total, c.available), c.heap) << c.total << " " << c.available;
}

// ---- the clock, through a counter the test drives ----

namespace {
uint64_t fake_counter;
uint64_t FakeCounter() { return fake_counter; }
// The counter frequency is 1 GHz, reduced by 9 shifts to 1953125 Hz: 512 ns ticks.
constexpr uint64_t TICK = 512;
constexpr double TICK_SECONDS = 1.0 / 1953125.0;

void StartFakeClock(uint64_t counter) {
    fake_counter = counter;
    plat_counter_override = FakeCounter;
    Sys_Startup();
}
}  // namespace

TEST(SysClock, StartsAtZeroAndCountsTicks) {
    StartFakeClock(1000 * TICK);
    EXPECT_EQ(Sys_Seconds(), 0.0);   // the first two readings agree
    fake_counter += 1953125 * TICK;  // one second
    EXPECT_DOUBLE_EQ(Sys_Seconds(), 1.0);
    fake_counter += 10 * TICK + TICK / 2;   // parts of a tick are shifted away
    EXPECT_DOUBLE_EQ(Sys_Seconds(), 1.0 + 10 * TICK_SECONDS);
}

TEST(SysClock, WrapOfTheThirtyTwoBitSampleCountsForward) {
    StartFakeClock((0xFFFFFFF0ull) * TICK);
    EXPECT_EQ(Sys_Seconds(), 0.0);
    fake_counter = (0x100000010ull) * TICK;   // the sample wraps to 0x10
    EXPECT_DOUBLE_EQ(Sys_Seconds(), 32 * TICK_SECONDS);
}

TEST(SysClock, NeverRunsBackwards) {
    StartFakeClock(0x20000000ull * TICK);
    fake_counter += 1000 * TICK;
    double t = Sys_Seconds();
    fake_counter -= 500 * TICK;   // a little behind: unchanged
    EXPECT_EQ(Sys_Seconds(), t);
    fake_counter -= 0x0FFFF000ull * TICK;   // still less than 0x10000000 ticks behind the last
    EXPECT_EQ(Sys_Seconds(), t);
    fake_counter += 100 * TICK;   // forward again from the recorded sample
    EXPECT_DOUBLE_EQ(Sys_Seconds(), t + 100 * TICK_SECONDS);
}

TEST(SysClock, ACounterStandingStillStillAdvancesBySeconds) {
    StartFakeClock(5000 * TICK);
    double t = Sys_Seconds();   // the first same-time reading
    for (int i = 0; i < 99999; i++) ASSERT_EQ(Sys_Seconds(), t);
    EXPECT_DOUBLE_EQ(Sys_Seconds(), t + 1.0);   // the 100001st
    EXPECT_DOUBLE_EQ(Sys_Seconds(), t + 1.0);
    fake_counter += TICK;   // any change resets the count
    double moved = Sys_Seconds();
    for (int i = 0; i < 100000; i++) ASSERT_EQ(Sys_Seconds(), moved);
}

// ---- file slots ----

TEST(SysFiles, TwentyNineSlotsThenOutOfHandles) {
    GameTree tree;
    tree.Write("kv1/a.txt", std::string("hello"));
    sys_fatal_hook = Test_ThrowOnFatal;
    std::vector<int> handles;
    for (int i = 0; i < 29; i++) {
        int h = -2;
        ASSERT_EQ(Sys_OpenRead(tree.Path("kv1/a.txt").c_str(), &h), 5);
        handles.push_back(h);
    }
    for (int i = 0; i < 29; i++) EXPECT_EQ(handles[i], i + 1);   // slot 0 is never handed out
    int h = -2;
    try {
        Sys_OpenRead(tree.Path("kv1/a.txt").c_str(), &h);
        FAIL() << "a 30th file opened";
    } catch (const test_fatal_t &e) {
        EXPECT_STREQ(e.what(), "out of handles");
    }
    Sys_CloseHandle(handles[6]);
    EXPECT_EQ(Sys_TakeHandle(), 7);   // the lowest free slot again
}

TEST(SysFiles, ReadWriteSeekAndFailures) {
    GameTree tree;
    sys_fatal_hook = Test_ThrowOnFatal;
    std::string path = tree.Path("kv1/data.bin");
    int w = Sys_OpenWrite(path.c_str());
    EXPECT_EQ(Sys_WriteHandle(w, "0123456789", 10), 10);
    Sys_CloseHandle(w);

    int r = -2;
    ASSERT_EQ(Sys_OpenRead(path.c_str(), &r), 10);
    char buffer[16] = {};
    Sys_SeekHandle(r, 6);
    EXPECT_EQ(Sys_StreamLength(Sys_HandleStream(r)), 10);   // the position stays put
    EXPECT_EQ(Sys_ReadHandle(r, buffer, 16), 4);
    EXPECT_STREQ(buffer, "6789");
    Sys_CloseHandle(r);

    int missing = -2;
    EXPECT_EQ(Sys_OpenRead(tree.Path("kv1/nothing").c_str(), &missing), -1);
    EXPECT_EQ(missing, -1);
    EXPECT_EQ(Sys_OpenRead(tree.Path("kv1").c_str(), &missing), -1);   // a directory is no file
    EXPECT_EQ(Sys_FileStamp(path.c_str()), 1);
    EXPECT_EQ(Sys_FileStamp(tree.Path("kv1/nothing").c_str()), -1);

    std::string bad = tree.Path("no/such/dir/file");
    try {
        Sys_OpenWrite(bad.c_str());
        FAIL() << "opened " << bad;
    } catch (const test_fatal_t &e) {
        EXPECT_EQ(std::string(e.what()), "Error opening " + bad + ": No such file or directory");
    }
    try {
        Sys_ReadHandle(12, buffer, 1);
        FAIL() << "read through an empty slot";
    } catch (const test_fatal_t &e) {
        EXPECT_STREQ(e.what(), "Sys_ReadHandle: bad handle 12");
    }
}

// ---- the dedicated console, on a pipe in place of stdin ----

namespace {
// Puts a pipe holding text on descriptor 0; the write end is closed when close_after.
void PipeIntoStdin(const std::string &text, bool close_after, int *write_end) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(write(fds[1], text.data(), text.size()), (ssize_t)text.size());
    dup2(fds[0], 0);
    close(fds[0]);
    if (close_after) {
        close(fds[1]);
        *write_end = -1;
    } else {
        *write_end = fds[1];
    }
}

std::vector<std::string> ReadLines() {
    std::vector<std::string> lines;
    while (const char *line = Sys_ReadConsoleLine()) lines.push_back(line);
    return lines;
}
}  // namespace

TEST(SysConsole, AssemblesLinesFromStdin) {
    int writer;
    std::string text = "status\r\nmap e1m1\n\nab\bc\x7f" "d\n\xc3\xa9x\ty\n";
    text += std::string(300, 'q') + "\n";
    PipeIntoStdin(text, true, &writer);
    sys_dedicated = 1;
    ASSERT_TRUE(Plat_ConsoleOpen());
    EXPECT_FALSE(Plat_ConsoleIsTerminal());

    std::vector<std::string> lines = ReadLines();
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "status");   // CRLF and LF both end a line
    EXPECT_EQ(lines[1], "map e1m1");  // an empty line is no line
    EXPECT_EQ(lines[2], "ad");        // backspace and DEL both rub out
    EXPECT_EQ(lines[3], "xy");        // bytes 128-255 and control bytes are dropped
    EXPECT_EQ(lines[4], std::string(255, 'q'));   // a long line keeps its start
    EXPECT_TRUE(Plat_ConsoleAtEnd());
    EXPECT_EQ(Sys_ReadConsoleLine(), nullptr);
}

TEST(SysConsole, APartLineWaitsForItsEnd) {
    int writer;
    PipeIntoStdin("sta", false, &writer);
    sys_dedicated = 1;
    ASSERT_TRUE(Plat_ConsoleOpen());
    EXPECT_EQ(Sys_ReadConsoleLine(), nullptr);
    EXPECT_FALSE(Plat_ConsoleAtEnd());
    ASSERT_EQ(write(writer, "tus\n", 4), 4);
    const char *line = Sys_ReadConsoleLine();
    ASSERT_NE(line, nullptr);
    EXPECT_STREQ(line, "status");
    close(writer);
    EXPECT_EQ(Sys_ReadConsoleLine(), nullptr);
    EXPECT_TRUE(Plat_ConsoleAtEnd());
}

TEST(SysConsole, NothingWhenNotDedicated) {
    int writer;
    PipeIntoStdin("status\n", true, &writer);
    sys_dedicated = 0;
    Plat_ConsoleOpen();
    EXPECT_EQ(Sys_ReadConsoleLine(), nullptr);
}

// ---- the dedicated main loop's pace ----

namespace {
int counter_reads;
uint64_t MillisecondPerRead() {
    counter_reads++;
    return fake_counter += 1000000;
}
}  // namespace

TEST(SysLoop, DedicatedWaitsForTheTicrate) {
    StartFakeClock(0);
    plat_counter_override = MillisecondPerRead;
    sys_dedicated = 1;
    struct {
        float ticrate;
        int reads;
    } cases[] = {{0.05f, 50}, {0.1f, 100}, {0, 1}};
    for (const auto &c : cases) {
        sys_ticrate.value = c.ticrate;
        double start = Sys_Seconds();
        counter_reads = 0;
        double now = Sys_WaitForFrame(start);
        EXPECT_GE(now - start, c.ticrate) << c.ticrate;
        EXPECT_LT(now - start, c.ticrate + 0.0015) << c.ticrate;
        EXPECT_NEAR(counter_reads, c.reads, 1) << c.ticrate;   // one reading per 1 ms nap
    }
}

TEST(SysLoop, TheWakeUpEventEndsAnIdleWait) {
    plat_counter_override = nullptr;   // the real clock
    Sys_Startup();
    ASSERT_TRUE(Plat_EventCreate());
    auto seconds_of = [](int milliseconds) {
        auto start = std::chrono::steady_clock::now();
        Sys_WaitForInput(milliseconds);
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };

    Sys_WakeUp();   // signalled before the wait: it returns at once
    EXPECT_LT(seconds_of(20000), 5.0);
    EXPECT_GE(seconds_of(30), 0.029);   // the wait took the signal: the next one runs its time

    std::thread waker([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        Sys_WakeUp();
    });
    double waited = seconds_of(20000);   // signalled during the wait
    waker.join();
    EXPECT_GE(waited, 0.04);
    EXPECT_LT(waited, 5.0);
    Plat_EventClose();
}
