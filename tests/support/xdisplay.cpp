// Xvfb, xdotool and the window manager's close request for input tests.
#include "tests/support/xdisplay.h"

#include "tests/support/kit_files.h"

#include <X11/Xlib.h>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

static bool X_OnPath(const char *program) {
    const char *path = getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    // The last entry has no colon after it: end becomes the text's size, and start then steps one
    // past it, which ends the loop.
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string candidate = dirs.substr(start, end - start) + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

bool X_ToolsPresent(void) { return X_OnPath("Xvfb") && X_OnPath("xdotool"); }

bool X_MustRun(void) {
    const char *ci = getenv("CI");
    // Only the exact text "true" counts; CI=1 leaves the tests free to skip.
    return ci && strcmp(ci, "true") == 0;
}

// The name is set as the very last step, so an empty name marks every kind of failure. By then pid
// and framebuffer_dir may already be set, and the destructor cleans up whichever of them are.
XDisplay::XDisplay(const std::string &screen) {
    if (!X_ToolsPresent()) {
        why_not = "Xvfb or xdotool is not installed";
        return;
    }
    int fds[2];
    // A plain pipe without close-on-exec, because Xvfb must inherit the write end across the exec:
    // -displayfd makes it choose a free display and write the number there.
    if (pipe(fds) != 0) {
        why_not = "no pipe";
        return;
    }
    std::string fd = std::to_string(fds[1]);
    char dir_template[] = "/tmp/morvasen-fb-XXXXXX";
    // A directory for each display keeps their screen files apart, since every server names its
    // file Xvfb_screen0. If none can be made, /tmp is used and framebuffer_dir stays empty, so the
    // destructor deletes nothing.
    if (mkdtemp(dir_template)) framebuffer_dir = dir_template;
    const std::string fbdir = framebuffer_dir.empty() ? "/tmp" : framebuffer_dir;
    pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        int devnull = open("/dev/null", O_RDWR);
        if (devnull >= 0) {
            dup2(devnull, 0);
            dup2(devnull, 1);
            dup2(devnull, 2);
        }
        // no auto-repeat: a loaded machine must not turn one slow key press into several;
        // no reset when the last client leaves: a program started meanwhile would find no
        // server to connect to
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp", "-r",
               "-fbdir", fbdir.c_str(), "-noreset", (char *)nullptr);
        // Reached only when the exec failed. _exit skips the exit handlers and stdio buffers
        // copied from the test process, and closes the pipe, which the parent reads as an end
        // without a number.
        _exit(127);
    }
    // The parent's copy of the write end has to go, or a server that dies early would never show
    // as end of file on the read side.
    close(fds[1]);
    if (child < 0) {
        close(fds[0]);
        why_not = "no fork";
        return;
    }
    pid = (int)child;
    std::string number;
    struct pollfd p = {fds[0], POLLIN, 0};
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        // Short polls let the 20 s deadline be checked even while the server is silent.
        if (poll(&p, 1, 100) <= 0) continue;
        char c;
        ssize_t n = read(fds[0], &c, 1);
        if (n <= 0) break;
        // The newline ends the number: the bytes "9", "9", "\n" give the name ":99".
        if (c == '\n') break;
        number += c;
    }
    close(fds[0]);
    if (number.empty()) {
        why_not = "Xvfb gave no display number";
        return;
    }
    name = ":" + number;
}

XDisplay::~XDisplay() {
    if (pid > 0) {
        // The server is stopped and reaped before its screen file is removed, so it no longer uses
        // the file. rmdir takes only an empty directory, hence the unlink first.
        kill(pid, SIGTERM);
        int status;
        waitpid(pid, &status, 0);
    }
    if (!framebuffer_dir.empty()) {
        unlink((framebuffer_dir + "/Xvfb_screen0").c_str());
        rmdir(framebuffer_dir.c_str());
    }
}

// Runs the program directly, without a shell, so arguments need no quoting. The result is its exit
// code, 127 when it could not be started, and -1 when the pipe failed or a signal ended it.
int X_Tool(const XDisplay &display, const std::vector<std::string> &args, std::string *out) {
    // Everything the child needs is made before the fork: with other threads running, an
    // allocation in the child can wait forever on a lock one of them held.
    std::vector<char *> argv;
    argv.push_back((char *)"xdotool");
    // These point into the caller's strings, which outlive the call; the exec does not change
    // them.
    for (const std::string &a : args) argv.push_back((char *)a.c_str());
    argv.push_back(nullptr);
    std::string display_var = "DISPLAY=" + display.name;
    std::vector<char *> envp;
    // The inherited DISPLAY is dropped rather than followed by a second one, since a lookup could
    // find the old entry first.
    for (char **e = environ; *e; e++)
        if (strncmp(*e, "DISPLAY=", 8) != 0) envp.push_back(*e);
    envp.push_back(display_var.data());
    envp.push_back(nullptr);
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return -1;   // no other child keeps the pipe open
    pid_t child = fork();
    if (child == 0) {
        // The duplicate on descriptor 1 does not carry close-on-exec, so stdout survives the exec
        // while both pipe ends close.
        dup2(fds[1], 1);
        int devnull = open("/dev/null", O_RDWR);
        if (devnull >= 0) dup2(devnull, 2);
        execvpe("xdotool", argv.data(), envp.data());
        _exit(127);
    }
    close(fds[1]);
    // The output is read to its end before the wait: a child blocked on a full pipe would never
    // exit.
    std::string text;
    char buffer[256];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof(buffer))) > 0) text.append(buffer, (size_t)n);
    close(fds[0]);
    int status = 0;
    if (child > 0) waitpid(child, &status, 0);
    if (out) *out = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Searches again every 50 ms until the deadline. The title sits between ^ and $ as a regular
// expression, so it must match the whole window name and its special characters keep their pattern
// meaning.
std::string X_WaitWindow(const XDisplay &display, const std::string &title, double seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds((long)(seconds * 1000));
    while (std::chrono::steady_clock::now() < deadline) {
        std::string out;
        if (X_Tool(display, {"search", "--onlyvisible", "--name", "^" + title + "$"}, &out) == 0) {
            size_t end = out.find('\n');
            // xdotool prints one id per line; with several matches the first is taken.
            std::string id = out.substr(0, end);
            if (!id.empty()) return id;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return "";
}

// A window that is gone already must not end the test process (Xlib's own handler exits).
static int X_IgnoreError(Display *, XErrorEvent *) { return 0; }

bool X_CloseWindow(const XDisplay &display, const std::string &window_id) {
    // The handler is process-wide and stays installed after this call.
    XSetErrorHandler(X_IgnoreError);
    Display *dpy = XOpenDisplay(display.name.c_str());
    if (!dpy) return false;
    // The id is in decimal, as xdotool's search prints it.
    Window window = (Window)strtoul(window_id.c_str(), nullptr, 10);
    XEvent event;
    memset(&event, 0, sizeof(event));
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
    // Format 32 says the data is a list of longs, which is why l[] is filled.
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long)XInternAtom(dpy, "WM_DELETE_WINDOW", False);
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the event to the client that created the
    // window. The status says only that the request could be sent, not that the window closed.
    Status sent = XSendEvent(dpy, window, False, NoEventMask, &event);
    // Waits until the server has handled the request, so an error for a vanished window reaches
    // the handler before the connection closes.
    XSync(dpy, False);
    XCloseDisplay(dpy);
    return sent != 0;
}

std::vector<std::string> X_EngineEnv(const XDisplay &display) {
    return {"SDL_VIDEODRIVER=x11", "DISPLAY=" + display.name};
}

// All keys go to one xdotool run, in the order given; its exit code is not passed on.
void X_Keys(const XDisplay &display, const std::vector<std::string> &keys) {
    std::vector<std::string> args = {"key", "--delay", "30"};
    args.insert(args.end(), keys.begin(), keys.end());
    X_Tool(display, args);
}

bool X_WaitFile(const GameTree &tree, const std::string &relative,
                const std::function<bool(const std::string &)> &test, double seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds((long)(seconds * 1000));
    while (std::chrono::steady_clock::now() < deadline) {
        // The file is read afresh on each try, so the test may see one that is still being
        // written.
        if (test(tree.Read(relative))) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// RunEngine blocks this thread while a second one acts on the window. That thread captures locals
// by reference and writes *error, so it is joined before the return, and the caller may read
// *error afterwards. The run options are a copy; the caller's stay as they were.
RunResult X_RunDriven(const XDisplay &display, RunOptions run, const std::function<void(const std::string &)> &driver,
                      std::string *error) {
    const std::vector<std::string> env = X_EngineEnv(display);
    run.env.insert(run.env.end(), env.begin(), env.end());
    // The two waits below take at most about 180 s together, which leaves the driver around 60 s.
    run.timeout_seconds = 240;   // bounds a hang only; the driver's waits end first
    std::thread acting([&] {
        std::string id = X_WaitWindow(display, "VelZerak", 90);
        if (id.empty()) {
            *error = "the window never appeared";
            return;
        }
        auto ready = [](const std::string &log) { return log.find("ready") != std::string::npos; };
        if (!X_WaitFile(*run.tree, "kv1/zconsole.log", ready, 90)) {
            *error = "the engine never got ready";
            return;
        }
        // --sync returns once the window has the focus, so the driver's first keys do not go
        // elsewhere.
        X_Tool(display, {"windowfocus", "--sync", id});
        driver(id);
    });
    RunResult r = RunEngine(run);
    acting.join();
    return r;
}

namespace {

uint32_t X_Big32(const std::string &bytes, size_t at) {
    // Each char passes through uint8_t first, as a signed char of 0x80 or more would spread ones
    // over the higher bytes. 00 00 00 A0 gives 160. The caller makes sure at + 3 is inside the
    // text.
    return (uint32_t)(uint8_t)bytes[at] << 24 | (uint32_t)(uint8_t)bytes[at + 1] << 16 |
           (uint32_t)(uint8_t)bytes[at + 2] << 8 | (uint32_t)(uint8_t)bytes[at + 3];
}

// "KEY=value" lines of xdotool's --shell output.
int X_ShellValue(const std::string &text, const std::string &key) {
    const size_t at = text.find(key + "=");
    // atoi stops at the line's end: "WIDTH=640" gives 640. A missing key gives -1, which the
    // caller rejects along with negative positions.
    return at == std::string::npos ? -1 : atoi(text.c_str() + at + key.size() + 1);
}

}  // namespace

// Finds the window's place with xdotool, then cuts that rectangle out of the screen file. The
// outputs are touched only after every check has passed, so a false return leaves them unchanged.
bool X_ReadWindow(const XDisplay &display, const std::string &window_id, std::vector<uint8_t> *rgba, int *width,
                  int *height) {
    std::string geometry;
    if (X_Tool(display, {"getwindowgeometry", "--shell", window_id}, &geometry) != 0) return false;
    const int wx = X_ShellValue(geometry, "X"), wy = X_ShellValue(geometry, "Y");
    const int ww = X_ShellValue(geometry, "WIDTH"), wh = X_ShellValue(geometry, "HEIGHT");
    if (wx < 0 || wy < 0 || ww <= 0 || wh <= 0) return false;
    // The screen file: a big-endian XWD header, its colours, then the pixel rows.
    const std::string file = Kit_ReadFile(display.framebuffer_dir + "/Xvfb_screen0");
    // The fixed part of the header is 25 fields of 4 bytes; the fields read below lie within it.
    if (file.size() < 100) return false;
    const uint32_t header = X_Big32(file, 0), bits = X_Big32(file, 44), stride = X_Big32(file, 48);
    const uint32_t screen_w = X_Big32(file, 16), screen_h = X_Big32(file, 20), colours = X_Big32(file, 76);
    const uint32_t byte_order = X_Big32(file, 28);
    // The pixel loop relies on 4-byte pixels and on a window wholly on the screen; a window partly
    // outside is refused, not clipped.
    if (bits != 32 || header < 100 || colours > 65536 || wx + ww > (int)screen_w || wy + wh > (int)screen_h)
        return false;
    // Each colour entry takes 12 bytes: a 160-byte header with 256 colours puts the first pixel at
    // 3232.
    const size_t pixels = (size_t)header + (size_t)colours * 12;
    if (file.size() < pixels + (size_t)stride * screen_h) return false;
    rgba->assign((size_t)ww * wh * 4, 0);
    for (int y = 0; y < wh; y++)
        for (int x = 0; x < ww; x++) {
            // Rows are stride bytes apart, which may be more than the width needs. With stride
            // 4096, the first pixel of a window at (10, 20) lies 81920 + 40 bytes after pixels.
            const size_t at = pixels + (size_t)(wy + y) * stride + (size_t)(wx + x) * 4;
            // Byte order 0 means the lowest byte comes first. Either way red ends up in bits
            // 16-23, green in 8-15 and blue in 0-7, so 0x112233 becomes 11 22 33.
            uint32_t v = byte_order == 0 ? (uint32_t)(uint8_t)file[at] | (uint32_t)(uint8_t)file[at + 1] << 8 |
                                               (uint32_t)(uint8_t)file[at + 2] << 16
                                         : X_Big32(file, at);
            uint8_t *out = &(*rgba)[((size_t)y * ww + x) * 4];
            out[0] = (uint8_t)(v >> 16);
            out[1] = (uint8_t)(v >> 8);
            out[2] = (uint8_t)v;
            // The screen's fourth byte is not used as alpha; every pixel is made opaque.
            out[3] = 255;
        }
    *width = ww;
    *height = wh;
    return true;
}

void XSampleTest::SetUp() {
    if (display.name.empty()) {
        // FAIL and GTEST_SKIP both return from SetUp, so the sample is copied only when there is a
        // display, and googletest then leaves the test body out.
        if (X_MustRun()) FAIL() << "no X display: " << display.why_not;
        GTEST_SKIP() << display.why_not;
    }
    Kit_CopySample(tree);
}
