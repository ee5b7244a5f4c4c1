// A real X display for the few tests of the player's input route: a private Xvfb
// server, xdotool run against it, and the close request a window manager would send.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/runner.h"

struct XDisplay {
    // Starts Xvfb on a free display with one screen of that size and depth; the name
    // stays empty on failure.
    explicit XDisplay(const std::string &screen = "1024x768x24");
    ~XDisplay();   // ends it
    XDisplay(const XDisplay &) = delete;
    XDisplay &operator=(const XDisplay &) = delete;

    std::string name;   // ":N"
    int pid = -1;
    std::string why_not;   // why no display could be had
    std::string framebuffer_dir;   // where Xvfb keeps its screen as an XWD file
};

// What the window shows now, read from the display's screen file: RGBA rows from the
// top down; false when the window or the file cannot be read.
bool X_ReadWindow(const XDisplay &display, const std::string &window_id, std::vector<uint8_t> *rgba, int *width,
                  int *height);

// Whether Xvfb and xdotool are installed. Tests skip without them, except under CI=true,
// where a missing display is a failure.
bool X_ToolsPresent(void);
bool X_MustRun(void);

// Runs xdotool with the arguments on the display; its stdout goes to out. The exit code.
int X_Tool(const XDisplay &display, const std::vector<std::string> &args, std::string *out = nullptr);

// Waits up to `seconds` for a window of that name; its id, or an empty text.
std::string X_WaitWindow(const XDisplay &display, const std::string &title, double seconds);

// Sends the window the close request of the window manager's close button.
bool X_CloseWindow(const XDisplay &display, const std::string &window_id);

// The environment for an engine run on the display (the runner's env entries).
std::vector<std::string> X_EngineEnv(const XDisplay &display);

// xdotool's "key" with a 30 ms delay between the keys.
void X_Keys(const XDisplay &display, const std::vector<std::string> &keys);

// Waits up to `seconds` until the tree's file passes the test; whether it did.
bool X_WaitFile(const GameTree &tree, const std::string &relative,
                const std::function<bool(const std::string &)> &test, double seconds);

// Runs the engine on the display (run.env and a 240 s bound added) while the driver acts
// on its window: once the window is up and the log "kv1/zconsole.log" holds "ready", the
// window gets the focus and the driver its id. When the window or the ready line never
// comes, *error says so and the driver does not run.
RunResult X_RunDriven(const XDisplay &display, RunOptions run, const std::function<void(const std::string &)> &driver,
                      std::string *error);

// A test with a display of its own and a copy of the sample game in its tree; skipped
// without the tools, except under CI=true, where that fails.
class XSampleTest : public ::testing::Test {
protected:
    XDisplay display;
    GameTree tree;
    std::string driver_error;   // what went wrong on the driver's side of a run

    void SetUp() override;
};
