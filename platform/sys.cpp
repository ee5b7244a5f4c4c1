// Our layer in place of the operating system services of the system layer: memory
// status, the clock counter, sleeping, the console on stdin/stdout, events, signals.
#include "platform/sys.h"

#include <SDL.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <termios.h>
#include <unistd.h>

// ---- process ----

static void Plat_RestoreTerminal(void);

// Gives any closed standard descriptor /dev/null. Otherwise the next file or socket opened would
// take number 0, 1 or 2 and receive console output or be read as input.
void Plat_PrepareProcess(void) {
    for (int fd = 0; fd <= 2; fd++) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        int null_fd = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        // open returns the lowest free number, normally fd itself since the lower ones are already
        // filled; any other result is moved there.
        if (null_fd >= 0 && null_fd != fd) {
            dup2(null_fd, fd);
            close(null_fd);
        }
    }
    // A console or log reader that goes away must not kill the server.
    signal(SIGPIPE, SIG_IGN);
}

void Plat_Exit(int code) {
    fflush(stdout);
    fflush(stderr);
    Plat_RestoreTerminal();
    std::exit(code);
}

// ---- memory status and directory ----

static bool Plat_ReadMeminfo(uint64_t *total, uint64_t *available) {
    FILE *f = fopen("/proc/meminfo", "r");
    if (!f) return false;
    char line[256];
    bool have_total = false, have_avail = false;
    // The file counts in kB, so 2048 becomes 2097152 bytes. Both lines must be found, or the
    // caller falls back to sysinfo.
    while (fgets(line, sizeof(line), f)) {
        unsigned long long kb;
        if (sscanf(line, "MemTotal: %llu kB", &kb) == 1) {
            *total = (uint64_t)kb * 1024;
            have_total = true;
        } else if (sscanf(line, "MemAvailable: %llu kB", &kb) == 1) {
            *available = (uint64_t)kb * 1024;
            have_avail = true;
        }
    }
    fclose(f);
    return have_total && have_avail;
}

void Plat_MemoryStatus(plat_memstatus_t *out) {
    out->total_physical = 0;
    out->available_physical = 0;
    if (Plat_ReadMeminfo(&out->total_physical, &out->available_physical)) return;
    struct sysinfo info;
    if (sysinfo(&info) == 0) {
        uint64_t unit = info.mem_unit ? info.mem_unit : 1;
        out->total_physical = (uint64_t)info.totalram * unit;
        out->available_physical = ((uint64_t)info.freeram + (uint64_t)info.bufferram) * unit;
    }
}

bool Plat_CurrentDirectory(char *out, int size) {
    if (size <= 0) return false;
    return getcwd(out, (size_t)size) != nullptr;
}

// ---- clock ----

uint64_t (*plat_counter_override)(void) = nullptr;

uint64_t Plat_PerfCounter(void) {
    if (plat_counter_override) return plat_counter_override();
    struct timespec ts;
    // Monotonic, so setting the system clock does not move it. 2 s and 5 ns give 2000000005.
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint64_t)ts.tv_sec * 1000000000ull + (uint64_t)ts.tv_nsec;
}

// Plat_PerfCounter counts nanoseconds, so the rate is fixed; clock_getres only tells whether the
// clock exists, with 0 for none. The override is not asked, so it must count in nanoseconds too.
uint64_t Plat_PerfFrequency(void) {
    struct timespec res;
    if (clock_getres(CLOCK_MONOTONIC, &res) != 0) return 0;
    return 1000000000ull;
}

void Plat_Sleep(int milliseconds) {
    if (milliseconds < 0) milliseconds = 0;
    struct timespec ts;
    ts.tv_sec = milliseconds / 1000;
    ts.tv_nsec = (long)(milliseconds % 1000) * 1000000L;
    // nanosleep writes the time left back into ts, so a signal does not shorten the sleep: it goes
    // on with the remainder.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

// ---- dedicated console ----

struct plat_console_t {
    bool open;
    bool terminal;
    // No more will be read from stdin; bytes already in the buffer are still handed out.
    bool at_end;
    bool termios_saved;
    struct termios saved;
    int escape;   // 0 none, 1 after ESC, 2 inside a control sequence
    unsigned char buffer[4096];
    // Bytes pos to len - 1 are unread; the buffer is refilled only once pos reaches len.
    int pos, len;
};
static plat_console_t plat_console;

// Called from Plat_Exit, Plat_ConsoleClose and at exit; clearing the flag makes the first call
// after an open the only one that acts.
static void Plat_RestoreTerminal(void) {
    if (plat_console.termios_saved) {
        tcsetattr(STDIN_FILENO, TCSANOW, &plat_console.saved);
        plat_console.termios_saved = false;
    }
}

bool Plat_ConsoleOpen(void) {
    if (plat_console.open) return true;
    plat_console = plat_console_t{};
    plat_console.open = true;
    // A closed stdin still gives an open console, one that is at its end; output does not depend
    // on it.
    if (fcntl(STDIN_FILENO, F_GETFD) == -1) {
        plat_console.at_end = true;
        return true;
    }
    plat_console.terminal = isatty(STDIN_FILENO) == 1;
    if (plat_console.terminal && tcgetattr(STDIN_FILENO, &plat_console.saved) == 0) {
        struct termios raw = plat_console.saved;
        // Bytes arrive as they are typed, without waiting for Enter, and the terminal no longer
        // echoes them, so showing them is up to the caller. ISIG is left alone, so Ctrl-C can
        // still raise SIGINT.
        raw.c_lflag &= ~(tcflag_t)(ICANON | ECHO);
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0) {
            plat_console.termios_saved = true;
            atexit(Plat_RestoreTerminal);
        }
    }
    return true;
}

void Plat_ConsoleClose(void) {
    Plat_RestoreTerminal();
    plat_console.open = false;
}

bool Plat_ConsoleAtEnd(void) { return plat_console.open && plat_console.at_end && plat_console.pos >= plat_console.len; }
bool Plat_ConsoleIsTerminal(void) { return plat_console.open && plat_console.terminal; }

// Reads whatever is waiting on stdin without blocking; false when nothing came.
static bool Plat_ConsoleFill(int timeout_ms) {
    if (plat_console.at_end) return false;
    struct pollfd p = {STDIN_FILENO, POLLIN, 0};
    int ready = poll(&p, 1, timeout_ms);
    if (ready <= 0) return false;
    if (p.revents & POLLNVAL) {
        plat_console.at_end = true;
        return false;
    }
    // poll has reported data or a hang-up, so this read does not wait. A hang-up with nothing left
    // reads 0 bytes and falls through to the end of input.
    ssize_t n = read(STDIN_FILENO, plat_console.buffer, sizeof(plat_console.buffer));
    if (n > 0) {
        plat_console.pos = 0;
        plat_console.len = (int)n;
        return true;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return false;
    plat_console.at_end = true;   // end of input or a broken descriptor
    return false;
}

// Gives the next typed byte, or -1 when none is waiting, without blocking. Enter comes out as 13
// and Backspace (127) as 8; carriage returns are dropped, so a CR LF pair gives a single 13.
int Plat_ConsoleReadByte(void) {
    if (!plat_console.open) return -1;
    for (;;) {
        if (plat_console.pos >= plat_console.len && !Plat_ConsoleFill(0)) return -1;
        int c = plat_console.buffer[plat_console.pos++];
        if (plat_console.terminal) {
            // Arrow and function keys arrive as escape sequences: they type nothing.
            if (plat_console.escape == 1) {
                // Any other byte after ESC ends the escape and is handled as typed. The state
                // outlives the call, so a sequence split over two reads is still swallowed.
                plat_console.escape = (c == '[' || c == 'O') ? 2 : 0;
                if (plat_console.escape == 2) continue;
            } else if (plat_console.escape == 2) {
                // A byte from 0x40 to 0x7e closes the sequence: ESC [ 5 ~ stays inside for 5
                // (0x35) and ends at ~ (0x7e), typing nothing.
                if (c >= 0x40 && c <= 0x7e) plat_console.escape = 0;
                continue;
            }
            if (c == 27) {
                plat_console.escape = 1;
                continue;
            }
        }
        if (c == '\r') continue;
        if (c == '\n') return 13;
        if (c == 127) return 8;
        return c;
    }
}

void Plat_ConsoleWaitInput(int milliseconds) {
    if (!plat_console.open || plat_console.pos < plat_console.len) return;
    // poll returns at once on an ended stdin, so the wait is slept instead; otherwise a caller's
    // loop would spin.
    if (plat_console.at_end) {
        Plat_Sleep(milliseconds);
        return;
    }
    struct pollfd p = {STDIN_FILENO, POLLIN, 0};
    // A signal ends the wait early, so a quit request can be seen without delay.
    if (poll(&p, 1, milliseconds) < 0 && errno != EINTR) Plat_Sleep(milliseconds);
}

// write may take only part of the text, so it loops until all is out. A full non-blocking output
// is waited on and tried again; any other error drops the rest.
static void Plat_WriteAll(int fd, const char *text, size_t length) {
    while (length > 0) {
        ssize_t n = write(fd, text, length);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN) {
                struct pollfd p = {fd, POLLOUT, 0};
                poll(&p, 1, 100);
                continue;
            }
            return;   // the reader is gone; the server carries on
        }
        text += n;
        length -= (size_t)n;
    }
}

void Plat_ConsoleWrite(const char *text, int length) {
    if (length <= 0) return;
    fflush(stdout);   // keep the order of anything printed through stdio
    Plat_WriteAll(STDOUT_FILENO, text, (size_t)length);
}

void Plat_ErrorWrite(const char *text) {
    size_t length = strlen(text);
    fflush(stderr);
    Plat_WriteAll(STDERR_FILENO, text, length);
    if (length == 0 || text[length - 1] != '\n') Plat_WriteAll(STDERR_FILENO, "\n", 1);
}

// ---- the wake-up event ----

static int plat_event_fd = -1;

bool Plat_EventCreate(void) {
    if (plat_event_fd >= 0) return true;
    // Non-blocking, so neither a signal handler's write nor a read that another thread got to
    // first can hang.
    plat_event_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    return plat_event_fd >= 0;
}

void Plat_EventSignal(void) {
    if (plat_event_fd < 0) return;
    uint64_t one = 1;
    // Adds to a counter: three signals before a wait make one wake-up, not three.
    ssize_t n = write(plat_event_fd, &one, sizeof(one));
    (void)n;
}

bool Plat_EventWait(int milliseconds) {
    if (plat_event_fd < 0) {
        Plat_Sleep(milliseconds);
        return false;
    }
    struct pollfd p = {plat_event_fd, POLLIN, 0};
    if (poll(&p, 1, milliseconds) <= 0) return false;
    uint64_t count;
    // Reading resets the counter to 0. If a signal cut poll short, the function has returned false
    // above and the count stays for the next wait.
    return read(plat_event_fd, &count, sizeof(count)) == (ssize_t)sizeof(count);
}

void Plat_EventClose(void) {
    if (plat_event_fd >= 0) close(plat_event_fd);
    plat_event_fd = -1;
}

// ---- signals ----

static volatile sig_atomic_t plat_quit_requested = 0;

// A signal handler may do very little: setting a sig_atomic_t and calling write are allowed. The
// write wakes a thread in Plat_EventWait.
static void Plat_QuitSignal(int) {
    plat_quit_requested = 1;
    if (plat_event_fd >= 0) {
        uint64_t one = 1;
        ssize_t n = write(plat_event_fd, &one, sizeof(one));
        (void)n;
    }
}

void Plat_InstallQuitSignals(void) {
    struct sigaction action;
    // The zeroed flags leave out SA_RESTART, so a blocking call that a signal interrupts returns
    // with EINTR.
    memset(&action, 0, sizeof(action));
    action.sa_handler = Plat_QuitSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool Plat_QuitRequested(void) { return plat_quit_requested != 0; }

// ---- message box ----

// Whether an X display has a window manager (it names itself on the root window). A
// display without one (Xvfb, a bare server) has no one to answer a box. Xlib is taken
// from SDL's own loading of it, so the engine does not link it.
static bool Plat_XHasWindowManager(const char *name) {
    typedef void *(*open_fn)(const char *);
    typedef int (*close_fn)(void *);
    typedef unsigned long (*atom_fn)(void *, const char *, int);
    typedef unsigned long (*root_fn)(void *);
    typedef int (*property_fn)(void *, unsigned long, unsigned long, long, long, int, unsigned long,
                               unsigned long *, int *, unsigned long *, unsigned long *, unsigned char **);
    typedef int (*free_fn)(void *);
    void *lib = SDL_LoadObject("libX11.so.6");
    if (!lib) return true;   // cannot tell: a box it is
    auto x_open = (open_fn)SDL_LoadFunction(lib, "XOpenDisplay");
    auto x_close = (close_fn)SDL_LoadFunction(lib, "XCloseDisplay");
    auto x_atom = (atom_fn)SDL_LoadFunction(lib, "XInternAtom");
    auto x_root = (root_fn)SDL_LoadFunction(lib, "XDefaultRootWindow");
    auto x_property = (property_fn)SDL_LoadFunction(lib, "XGetWindowProperty");
    auto x_free = (free_fn)SDL_LoadFunction(lib, "XFree");
    bool found = true;
    if (x_open && x_close && x_atom && x_root && x_property && x_free) {
        if (void *dpy = x_open(name)) {
            // The 1 asks for the atom only if it already exists; 0 means no client has named it,
            // so there is no window manager.
            unsigned long check = x_atom(dpy, "_NET_SUPPORTING_WM_CHECK", 1);
            unsigned long type = 0, items = 0, after = 0;
            int format = 0;
            unsigned char *data = nullptr;
            found = check != 0 && x_property(dpy, x_root(dpy), check, 0, 1, 0, 0 /* any type */, &type, &format,
                                             &items, &after, &data) == 0 &&
                    items > 0;
            if (data) x_free(data);
            x_close(dpy);
        } else {
            found = false;   // no display to show a box on
        }
    }
    SDL_UnloadObject(lib);
    return found;
}

bool Plat_HaveRealDisplay(void) {
    const char *no_box = getenv("MORVASEN_NO_MESSAGEBOX");
    if (no_box && *no_box) return false;
    // Once video is up SDL knows the driver in use; before that only the environment's choice can
    // be asked.
    const char *driver = SDL_WasInit(SDL_INIT_VIDEO) ? SDL_GetCurrentVideoDriver() : getenv("SDL_VIDEODRIVER");
    if (driver && (strcmp(driver, "offscreen") == 0 || strcmp(driver, "dummy") == 0 ||
                   strcmp(driver, "evdev") == 0))
        return false;
    const char *x11 = getenv("DISPLAY");
    const char *wayland = getenv("WAYLAND_DISPLAY");
    if (wayland && *wayland) return true;
    if (!x11 || !*x11) return false;
    static int has_manager = -1;   // asked once: the answer does not change
    if (has_manager < 0) has_manager = Plat_XHasWindowManager(x11);
    return has_manager == 1;
}

void Plat_MessageBox(const char *caption, const char *text) {
    // The box blocks until it is answered, so it is left out where no one could.
    if (!Plat_HaveRealDisplay()) return;
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, caption, text, nullptr);
}

// ---- window input ----

bool Plat_PollWindowEvent(SDL_Event *event) {
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return false;
    return SDL_PollEvent(event) == 1;
}

bool Plat_WindowInputPending(void) {
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return false;
    // Pumping fetches what the system has waiting; SDL_HasEvents leaves it queued for
    // Plat_PollWindowEvent.
    SDL_PumpEvents();
    return SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT) == SDL_TRUE;
}
