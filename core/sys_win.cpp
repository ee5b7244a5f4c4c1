// Entry and system layer: the command line, the heap block, the clock, fatal errors,
// the orderly quit, file slots and the dedicated console, over the platform layer.
#include "core/sys.h"

#include <SDL.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include "client/client.h"
#include "core/common.h"
#include "core/conlink.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/host.h"
#include "core/mathlib.h"
#include "net/net.h"
#include "platform/sys.h"
#include "render/render.h"
#include "server/server.h"
#include "sound/sound.h"

// Starts the program, runs its endless main loop and ends it. Sys_Main turns the process arguments
// into a list, allocates one heap block, starts the clock, hands these to Host_Init and then
// repeats Sys_LoopPass, where a wait and a host frame alternate. The argument list has to exist
// before the heap, the console and the clock are set up, since all three take options from it.
// Control leaves through Sys_Leave or Sys_Fatal; neither returns, and the latter may be entered
// again while it is still at work. Files are reached through slot numbers that index one table of
// streams.
char sys_basedir[1024];
int sys_dedicated;
int skip_screen_update;
void (*sys_fatal_hook)(const char *message) = nullptr;

constexpr int SYS_TEXT_MAX = 1024;             // fatal and console-output texts
constexpr int32_t HEAP_FLOOR = 0x880000;
constexpr int32_t HEAP_CEILING = 0x4000000;
// 2097151 kilobytes, which is 2147482624 bytes; one more kilobyte would overflow the int32 size.
constexpr int64_t HEAPSIZE_MAX_KB = 0x7fffffff / 1024;   // the size must fit an int32
constexpr double FATAL_WAIT_SECONDS = 60.0;
constexpr int CONSOLE_LINE_SIZE = 256;

static const char *sys_argv[MAX_SYS_ARGS];
static void *sys_heap;
static int32_t sys_heap_size;
static double sys_loop_previous;

// ---- command line ----

int Sys_SplitArgs(char *text, const char *out[MAX_SYS_ARGS]) {
    // The empty entry keeps real arguments at index 1 and up, so an index of 0 from COM_ArgIndex
    // can mean that an option is absent.
    static char empty[1] = "";
    int count = 0;
    out[count++] = empty;
    byte *p = (byte *)text;
    // "-dedicated -heapsize 8192" gives a count of 4: the empty text and three runs. Once the
    // table is full, the rest of the text is not read.
    while (*p && count < MAX_SYS_ARGS) {
        while (*p && (*p < 33 || *p > 126)) p++;
        if (!*p) break;
        // The entries point into text itself, so the caller must keep that buffer as long as it
        // uses the list.
        out[count++] = (const char *)p;
        while (*p >= 33 && *p <= 126) p++;
        // Ends the run and steps past its separator. At the terminator p stays put, so the outer
        // loop sees the end.
        if (*p) *p++ = 0;
    }
    return count;
}

// Joins the process arguments with blanks, as the original command-line text was.
static char *Sys_JoinArgs(int argc, char **argv) {
    // One byte for the terminator and one for each argument's blank. An argument with blanks
    // inside it is not kept whole: Sys_SplitArgs cuts it at them.
    size_t length = 1;
    for (int i = 1; i < argc; i++) length += strlen(argv[i]) + 1;
    char *text = (char *)malloc(length);
    if (!text) Sys_Fatal("Not enough memory free; check disk space\n");
    char *p = text;
    for (int i = 1; i < argc; i++) {
        size_t n = strlen(argv[i]);
        memcpy(p, argv[i], n);
        p += n;
        if (i + 1 < argc) *p++ = ' ';
    }
    *p = 0;
    return text;
}

// ---- heap size ----

int32_t Sys_ChooseHeapSize(uint64_t total_physical, uint64_t available_physical) {
    uint64_t size = available_physical;
    // With 4 MB available of 32 MB in total, the floor first lifts the size to 8.5 MB, then the
    // half-of-total rule to 16 MB. The ceiling comes last, so it wins over both and the result
    // fits an int32.
    if (size < (uint64_t)HEAP_FLOOR) size = HEAP_FLOOR;
    if (size < total_physical / 2) size = total_physical / 2;
    if (size > (uint64_t)HEAP_CEILING) size = HEAP_CEILING;
    return (int32_t)size;
}

// The "-heapsize" value read as Str_ToInt reads it, but in 64 bits and saturated,
// so that no value can wrap into a small or negative heap.
static int64_t Sys_ParseKilobytes(const char *text) {
    // Capping after each digit keeps the next multiplication far inside 64 bits, and the cap is
    // still well above HEAPSIZE_MAX_KB, so Sys_Main refuses such a value.
    const int64_t limit = (int64_t)1 << 40;
    int64_t sign = 1, value = 0;
    if (*text == '-') {
        sign = -1;
        text++;
    }
    // "0x2000" reads as 8192. Reading stops at the first byte that is no digit, so text without
    // digits gives 0, which Sys_Main refuses as well.
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        for (text += 2;; text++) {
            int c = *text, digit;
            if (c >= '0' && c <= '9') digit = c - '0';
            else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
            else break;
            value = value * 16 + digit;
            if (value > limit) value = limit;
        }
        return sign * value;
    }
    // A quote yields the code of the character after it: 'A gives 65.
    if (*text == '\'') return sign * (signed char)text[1];
    for (; *text >= '0' && *text <= '9'; text++) {
        value = value * 10 + (*text - '0');
        if (value > limit) value = limit;
    }
    return sign * value;
}

// ---- clock ----

struct sysclock_t {
    int32_t shift;
    double tick_seconds;
    uint32_t last_sample;
    // Set until the first reading, which only stores a sample because there is nothing yet to
    // measure from.
    bool first = true;
    double seconds;
    double previous;
    // Readings in a row that left the time unchanged.
    int32_t same_count;
};
static sysclock_t sys_clock;

void Sys_Startup(void) {
    uint64_t frequency = Plat_PerfFrequency();
    if (frequency == 0) Sys_Fatal("No hardware timer available");
    sys_clock.shift = 0;
    // Halves the rate until it is at most 2000000 ticks a second, so the low 32 bits last longer
    // before wrapping. A 10 MHz counter ends at 1250000 with a shift of 3; Sys_Seconds must shift
    // its samples by the same amount.
    while ((frequency >> 32) != 0 || frequency > 2000000) {
        frequency >>= 1;
        sys_clock.shift++;
    }
    sys_clock.tick_seconds = 1.0 / (double)frequency;
    // Needs shift and tick_seconds in place, because it takes a reading at once.
    Sys_StartClock();
    // The OS version check of the original platform always passes here.
    Math_InitConstants();
}

void Sys_StartClock(void) {
    // Takes the base sample first; the time is then set outright, so later readings count on from
    // the chosen start.
    Sys_Seconds();
    int i = COM_ArgIndex("-starttime");
    sys_clock.seconds = i ? Str_ToFloat(arg_list[i + 1]) : 0.0;
    sys_clock.previous = sys_clock.seconds;
}

double Sys_Seconds(void) {
    // The shift comes before the cut to 32 bits, so the sample's unit matches tick_seconds.
    uint32_t sample = (uint32_t)(Plat_PerfCounter() >> sys_clock.shift);
    if (sys_clock.first) {
        sys_clock.first = false;
        sys_clock.last_sample = sample;
        return sys_clock.seconds;
    }
    // A sample a little behind the last one is jitter: time never runs backwards. One
    // far behind is the 32-bit counter wrapping and counts forward.
    if (sample < sys_clock.last_sample && sys_clock.last_sample - sample < 0x10000000u) {
        // The base moves back with the sample, so the next reading is measured from here. A last
        // sample of 1000 followed by 990 takes this path.
        sys_clock.last_sample = sample;
        return sys_clock.seconds;
    }
    // A sample equal to the last one is counted as a same-time reading too, so a
    // counter that stands still still moves the clock on by a second now and then.
    uint32_t delta = sample - sys_clock.last_sample;
    // Unsigned subtraction makes a wrap come out right: from 0xfffffff0 to 0x10 the delta is 32
    // ticks.
    sys_clock.seconds += (double)delta * sys_clock.tick_seconds;
    sys_clock.last_sample = sample;
    if (sys_clock.seconds == sys_clock.previous) {
        // The 100001st unchanged reading in a row adds the second. Without it, loops that wait for
        // time to pass would never end on a stopped counter.
        if (++sys_clock.same_count > 100000) {
            sys_clock.seconds += 1.0;
            sys_clock.same_count = 0;
        }
    } else {
        sys_clock.same_count = 0;
    }
    sys_clock.previous = sys_clock.seconds;
    return sys_clock.seconds;
}

void Sys_Nap(void) { Plat_Sleep(1); }

// ---- dedicated console ----

static char sys_console_line[CONSOLE_LINE_SIZE];
// Kept between calls, so a half-typed line survives until the rest of it arrives.
static int sys_console_pos;
// Set by Sys_Fatal so that Enter on an empty line also ends its wait.
static bool sys_return_on_enter;

void Sys_ConsoleOut(const char *format, ...) {
    if (!sys_dedicated) return;
    char text[SYS_TEXT_MAX];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    if (n < 0) return;
    // vsnprintf returns the length the whole text would have had, so a cut text is written as the
    // 1023 characters that fit.
    if (n >= (int)sizeof(text)) n = (int)sizeof(text) - 1;
    Plat_ConsoleWrite(text, n);
}

// Echoes only at a terminal, so piped input does not turn up in the output.
static void Sys_Echo(const char *text, int length) {
    if (Plat_ConsoleIsTerminal()) Plat_ConsoleWrite(text, length);
}

// Takes whatever bytes are waiting and returns a line once Enter completes it, or null when the
// input runs dry first. The result is the static buffer, which the next typed characters
// overwrite.
const char *Sys_ReadConsoleLine(void) {
    if (!sys_dedicated) return nullptr;
    for (;;) {
        int c = Plat_ConsoleReadByte();
        if (c < 0) return nullptr;
        if (c == 8) {
            if (sys_console_pos > 0) {
                // Steps back, blanks the character and steps back again.
                Sys_Echo("\b \b", 3);
                sys_console_pos--;
            }
        } else if (c == 13) {
            Sys_Echo("\r\n", 2);
            if (sys_console_pos > 0) {
                sys_console_line[sys_console_pos] = 0;
                // Resetting the position starts the next line afresh while the finished text stays
                // readable for the caller.
                sys_console_pos = 0;
                return sys_console_line;
            }
            if (sys_return_on_enter) return "\r";
        } else if (c >= 32 && c < 128) {
            // A line longer than the buffer keeps its first 255 characters instead of
            // wrapping over its own start.
            if (sys_console_pos < CONSOLE_LINE_SIZE - 1) {
                char ch = (char)c;
                Sys_Echo(&ch, 1);
                sys_console_line[sys_console_pos++] = ch;
            }
        }
    }
}

// ---- window messages ----

bool Sys_PumpOneMessage(void) {
    SDL_Event event;
    if (!Plat_PollWindowEvent(&event)) return false;
    // Undoes the flag Sys_WaitForFrame sets while paused or minimized, so any window message lets
    // the screen be drawn again.
    skip_screen_update = 0;
    if (event.type == SDL_QUIT) Sys_Leave();
    VID_WindowProc(&event);
    return true;
}

void Sys_PumpMessages(void) {
    while (Sys_PumpOneMessage()) {
    }
}

void Sys_WaitForInput(int milliseconds) {
    double end = Sys_Seconds() + milliseconds / 1000.0;
    for (;;) {
        if (Plat_WindowInputPending() || Plat_QuitRequested()) return;
        double left = end - Sys_Seconds();
        if (left <= 0) return;
        // Rounds up, so a remainder under a millisecond still waits 1 ms instead of spinning with
        // a step of 0.
        int step = (int)(left * 1000.0) + 1;
        // Such events cannot end Plat_EventWait, so short steps bring the pending-input test round
        // at least about every 5 ms.
        if (SDL_WasInit(SDL_INIT_VIDEO) && step > 5) step = 5;   // SDL events have no descriptor
        if (Plat_EventWait(step)) return;
    }
}

void Sys_WakeUp(void) { Plat_EventSignal(); }

// ---- fatal errors and the orderly quit ----

static bool sys_fatal_box_shown, sys_fatal_host_down, sys_fatal_link_stopped, sys_fatal_logged;

// Reports the error, shuts down and exits with code 1. Each of the static flags is set before the
// call it guards, so an error raised inside that call comes back here, skips the step and still
// reaches Plat_Exit. The heap is not freed on this path.
MV_NORETURN void Sys_Fatal(const char *format, ...) {
    char text[SYS_TEXT_MAX];
    COM_FORMAT_ARGS(text, format);
    if (sys_fatal_hook) sys_fatal_hook(text);

    // stderr gets every fatal text; one raised while a fatal error is being handled is
    // marked there too, as its message box is when a display shows it.
    if (!sys_dedicated && sys_fatal_box_shown) {
        char marked[SYS_TEXT_MAX + 32];
        snprintf(marked, sizeof(marked), "Double Zerak Error: %s", text);
        Plat_ErrorWrite(marked);
    } else {
        Plat_ErrorWrite(text);
    }
    if (sys_dedicated) {
        Sys_ConsoleOut("\n");
        Sys_ConsoleOut("***********************************\n");
        Sys_ConsoleOut("ERROR: %s\n", text);
        Sys_ConsoleOut("Press Enter to exit\n");
        Sys_ConsoleOut("***********************************\n");
        // Someone at a terminal gets time to read it; a pipe or a closed stdin does not
        // keep the process waiting.
        sys_return_on_enter = true;
        if (Plat_ConsoleIsTerminal()) {
            double start = Sys_Seconds();
            // Ends on Enter, end of input, a quit request or after 60 seconds, whichever comes
            // first.
            while (!Sys_ReadConsoleLine() && !Plat_ConsoleAtEnd() && !Plat_QuitRequested() &&
                   Sys_Seconds() - start < FATAL_WAIT_SECONDS)
                Plat_ConsoleWaitInput(10);
        }
    } else {
        if (!sys_fatal_logged) {
            // Set first, because printing to the console could itself raise a fatal error.
            sys_fatal_logged = true;
            Con_Message("%s\n", text);
        }
        if (!sys_fatal_box_shown) {
            sys_fatal_box_shown = true;
            // Gives the mouse back before the box appears, so the user can click it.
            VID_UnlockMouse();
            Plat_MessageBox("Zerak Error", text);
        } else {
            Plat_MessageBox("Double Zerak Error", text);
        }
    }
    if (!sys_fatal_host_down) {
        sys_fatal_host_down = true;
        Host_Teardown();
    }
    if (!sys_fatal_link_stopped) {
        sys_fatal_link_stopped = true;
        ConLink_Stop();
    }
    Plat_Exit(1);
}

// The host goes down first, while the heap it was given still exists; the block is freed only
// after the console link has stopped.
MV_NORETURN void Sys_Leave(void) {
    Host_Teardown();
    Plat_EventClose();
    if (sys_dedicated) Plat_ConsoleClose();
    ConLink_Stop();
    free(sys_heap);
    sys_heap = nullptr;
    Plat_Exit(0);
}

// ---- file slots ----

static FILE *sys_handles[MAX_SYS_HANDLES];

// Accepts slots 1 to 29 that hold an open stream; anything else is fatal, with the caller's name
// in the message.
static FILE *Sys_CheckedStream(int handle, const char *who) {
    if (handle < 1 || handle >= MAX_SYS_HANDLES || !sys_handles[handle])
        Sys_Fatal("%s: bad handle %i", who, handle);
    return sys_handles[handle];
}

// Finds a free slot but does not reserve it: it counts as taken only once the caller stores a
// stream there.
int Sys_TakeHandle(void) {
    for (int i = 1; i < MAX_SYS_HANDLES; i++)
        if (!sys_handles[i]) return i;
    Sys_Fatal("out of handles");
}

// Measures by seeking to the end, then puts the position back, so it can be used on a stream in
// mid-read. A failure gives -1.
int Sys_StreamLength(FILE *stream) {
    long position = ftell(stream);
    fseek(stream, 0, SEEK_END);
    long end = ftell(stream);
    fseek(stream, position, SEEK_SET);
    if (end < 0) return -1;
    return end > 0x7fffffffL ? 0x7fffffff : (int)end;
}

// Returns the file's length, or -1 with the handle set to -1. The slot is sought first, so a full
// table is fatal even for a file that does not exist.
int Sys_OpenRead(const char *path, int *handle) {
    int i = Sys_TakeHandle();
    FILE *f = fopen(path, "rb");
    if (f) {
        // Lengths and positions are 32-bit: a file that does not fit is not opened.
        struct stat st;
        // fopen can succeed on a directory in read mode, hence the explicit test.
        if (fstat(fileno(f), &st) != 0 || S_ISDIR(st.st_mode) || st.st_size > 0x7fffffffLL) {
            fclose(f);
            f = nullptr;
        }
    }
    if (!f) {
        *handle = -1;
        return -1;
    }
    sys_handles[i] = f;
    *handle = i;
    return Sys_StreamLength(f);
}

// A failure to open is fatal here, unlike in Sys_OpenRead, so the returned slot is always usable.
int Sys_OpenWrite(const char *path) {
    int i = Sys_TakeHandle();
    FILE *f = Plat_OpenWriteStream(path, false);
    if (!f) Sys_Fatal("Error opening %s: %s", path, strerror(errno));
    sys_handles[i] = f;
    return i;
}

void Sys_CloseHandle(int handle) {
    fclose(Sys_CheckedStream(handle, "Sys_CloseHandle"));
    sys_handles[handle] = nullptr;
}

void Sys_SeekHandle(int handle, int position) {
    fseek(Sys_CheckedStream(handle, "Sys_SeekHandle"), position, SEEK_SET);
}

int Sys_ReadHandle(int handle, void *dest, int count) {
    FILE *f = Sys_CheckedStream(handle, "Sys_ReadHandle");
    // A negative count would turn into a huge size_t.
    if (count <= 0) return 0;
    return (int)fread(dest, 1, (size_t)count, f);
}

int Sys_WriteHandle(int handle, const void *data, int count) {
    FILE *f = Sys_CheckedStream(handle, "Sys_WriteHandle");
    if (count <= 0) return 0;
    return (int)fwrite(data, 1, (size_t)count, f);
}

// Tells only whether the file can be opened for reading: 1 if so, -1 if not. The result is no
// time.
int Sys_FileStamp(const char *path) {
    FILE *f = fopen(path, "rb");
    if (!f) return -1;
    fclose(f);
    return 1;
}

// The result is ignored, so a directory that already exists is no error.
void Sys_MakeDir(const char *path) { mkdir(path, 0777); }

FILE *Sys_HandleStream(int handle) {
    // Answers a bad or empty slot with null instead of a fatal error, so callers must test the
    // result.
    if (handle < 1 || handle >= MAX_SYS_HANDLES) return nullptr;
    return sys_handles[handle];
}

// ---- the entry and the main loop ----

double Sys_WaitForFrame(double previous) {
    if (sys_dedicated) {
        for (;;) {
            if (Plat_QuitRequested()) Sys_Leave();
            double now = Sys_Seconds();
            // With a tick rate of 0.05 and a previous time of 10.00, the first reading of 10.05 or
            // more ends the wait.
            if (now - previous >= sys_ticrate.value) return now;
            if (server.active) NET_ScreenControlRequests();
            Sys_Nap();
        }
    }
    if (Plat_QuitRequested()) Sys_Leave();
    // Paused in the background or minimized, the pass waits up to 50 ms and drawing is skipped;
    // merely in the background it waits up to 20 ms; in the foreground it does not wait.
    if ((cl.paused && !app_active) || app_minimized) {
        Sys_WaitForInput(50);
        skip_screen_update = 1;
    } else if (!app_active) {
        Sys_WaitForInput(20);
    }
    return Sys_Seconds();
}

void Sys_LoopPass(void) {
    double now = Sys_WaitForFrame(sys_loop_previous);
    // The frame gets the time since the last pass began its frame, so the length of the frame
    // itself counts towards the next one.
    Host_RunFrame((float)(now - sys_loop_previous));
    sys_loop_previous = now;
}

int Sys_Main(int argc, char **argv) {
    Plat_PrepareProcess();

    plat_memstatus_t memory;
    Plat_MemoryStatus(&memory);

    if (!Plat_CurrentDirectory(sys_basedir, sizeof(sys_basedir)))
        Sys_Fatal("Couldn't determine current directory");
    size_t length = strlen(sys_basedir);
    // Paths are built by adding a slash, so a trailing one is dropped; the root directory becomes
    // an empty text.
    if (length > 0 && sys_basedir[length - 1] == '/') sys_basedir[length - 1] = 0;

    // The joined text is deliberately kept allocated, since sys_argv points into it for the whole
    // run.
    int count = Sys_SplitArgs(Sys_JoinArgs(argc, argv), sys_argv);
    COM_SetupArgs(count, sys_argv);
    // Until this is set, Sys_Fatal and Sys_ConsoleOut behave as in a windowed game.
    sys_dedicated = COM_ArgIndex("-dedicated") != 0;

    // The start-up splash of the original platform has no counterpart here.

    sys_heap_size = Sys_ChooseHeapSize(memory.total_physical, memory.available_physical);
    int i = COM_ArgIndex("-heapsize");
    // Without a value after it the option is ignored and the computed size stands.
    if (i && i + 1 < arg_count) {
        int64_t kilobytes = Sys_ParseKilobytes(arg_list[i + 1]);
        if (kilobytes < 1 || kilobytes > HEAPSIZE_MAX_KB)
            Sys_Fatal("-heapsize %s: the heap size must be from 1 to %lld kilobytes", arg_list[i + 1],
                      (long long)HEAPSIZE_MAX_KB);
        // An explicit size bypasses the floor and the ceiling: 8192 gives 8388608 bytes.
        sys_heap_size = (int32_t)(kilobytes * 1024);
    }
    sys_heap = malloc((size_t)sys_heap_size);
    if (!sys_heap) Sys_Fatal("Not enough memory free; check disk space\n");

    if (!Plat_EventCreate()) Sys_Fatal("Couldn't create event");
    Plat_InstallQuitSignals();

    if (sys_dedicated) {
        if (!Plat_ConsoleOpen()) Sys_Fatal("Couldn't create dedicated server console");
        int hfile = 0, hparent = 0, hchild = 0;
        if ((i = COM_ArgIndex("-HFILE")) != 0) hfile = Str_ToInt(arg_list[i + 1]);
        if ((i = COM_ArgIndex("-HPARENT")) != 0) hparent = Str_ToInt(arg_list[i + 1]);
        if ((i = COM_ArgIndex("-HCHILD")) != 0) hchild = Str_ToInt(arg_list[i + 1]);
        ConLink_Start(hfile, hparent, hchild);
    }

    Sys_Startup();
    S_BlockOutput();
    Sys_ConsoleOut("Host_Init\n");

    hostparms_t parms;
    parms.basedir = sys_basedir;
    parms.cachedir = nullptr;
    parms.argc = arg_count;
    parms.argv = arg_list;
    parms.membase = sys_heap;
    parms.memsize = sys_heap_size;
    try {
        Host_Init(&parms);
    } catch (const host_abort_t &) {
        // No frame is running yet to return to: a game abandoned this early ends here.
        Sys_Fatal("Host_Init: the game was abandoned during start-up");
    }

    // Taken after Host_Init, so the first frame is not charged with the loading time.
    sys_loop_previous = Sys_Seconds();
    for (;;) Sys_LoopPass();
}
