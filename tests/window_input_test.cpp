// The player's input route through a real X display: keys typed into the window reach
// the console line, the keypad folds onto the arrows, mouse buttons and the wheel reach
// their bindings, and closing the window quits.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/kit_files.h"
#include "tests/support/runner.h"
#include "tests/support/xdisplay.h"

namespace {

int CountLines(const std::string &log, const std::string &line) {
    int n = 0;
    for (const std::string &l : SplitLines(log)) n += l == line;
    return n;
}

// One run of the engine on the display, the log emptied first; what it logged.
std::string RunLogged(const XDisplay &display, const GameTree &tree, const std::vector<std::string> &args,
                      RunResult *result) {
    tree.Write("kv1/zconsole.log", std::string());
    RunOptions run;
    run.tree = &tree;
    run.env = X_EngineEnv(display);
    run.timeout_seconds = 180;   // bounds a hang only: a loaded machine starts slowly
    run.args = args;
    *result = RunEngine(run);
    return tree.Read("kv1/zconsole.log");
}

// "Viewpos: (x y z) pitch yaw roll" lines of the log, in order.
std::vector<std::vector<int>> ViewPositions(const std::string &log) {
    std::vector<std::vector<int>> out;
    for (const std::string &l : SplitLines(log)) {
        std::vector<int> v(6);
        if (sscanf(l.c_str(), "Viewpos: (%d %d %d) %d %d %d", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]) == 6)
            out.push_back(v);
    }
    return out;
}

class WindowInput : public XSampleTest {
protected:

    // Waits until the engine's log passes the test.
    bool WaitLogUntil(const std::function<bool(const std::string &)> &test, double seconds) {
        return X_WaitFile(tree, "kv1/zconsole.log", test, seconds);
    }
    bool WaitLog(const std::string &text, double seconds) {
        return WaitLogUntil([&](const std::string &log) { return log.find(text) != std::string::npos; }, seconds);
    }

    // Runs the engine on the display while the driver acts on its window (given its id).
    RunResult RunWith(const std::vector<std::string> &args, const std::function<void(const std::string &)> &driver) {
        RunOptions run;
        run.tree = &tree;
        run.args = args;
        return X_RunDriven(display, run, driver, &driver_error);
    }

    void Keys(const std::vector<std::string> &keys) { X_Keys(display, keys); }
};

TEST_F(WindowInput, TypedLinesRunAndTheKeypadRecallsHistory) {
    tree.Write("kv1/zerak.rc", std::string("stuffcmds\necho ready\n"));
    RunResult r = RunWith({"-window", "-width", "320", "-height", "240", "-condebug", "+toggleconsole"},
                          [&](const std::string &id) {
                              X_Tool(display, {"type", "--delay", "30", "echo typed"});
                              Keys({"Return"});
                              Keys({"KP_8", "Return"});      // the keypad's 8 is the up arrow
                              Keys({"Up", "BackSpace", "BackSpace", "BackSpace", "BackSpace", "BackSpace",
                                    "shift+1", "Return"});
                              X_Tool(display, {"type", "--delay", "30", "quit"});
                              Keys({"KP_Enter"});
                              // should the line have gone wrong, the run still ends soon
                              if (WaitLog("]quit", 60)) return;
                              driver_error = "the quit line never ran";
                              X_CloseWindow(display, id);
                          });
    EXPECT_EQ(driver_error, "");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::string log = tree.Read("kv1/zconsole.log");
    EXPECT_EQ(CountLines(log, "]echo typed"), 2) << log;
    EXPECT_EQ(CountLines(log, "]echo !"), 1) << log;   // shift with 1 types '!'
    EXPECT_EQ(CountLines(log, "]quit"), 1) << log;
}

TEST_F(WindowInput, ButtonsAndWheelReachBindingsAndClosingQuits) {
    tree.Write("kv1/zerak.rc", std::string("bind mwheelup \"echo wheel-up\"\nbind mwheeldown \"echo wheel-down\"\n"
                                           "bind mouse1 \"echo click-one\"\nbind mouse2 \"echo click-two\"\n"
                                           "bind p viewpos\nstuffcmds\necho ready\n"));
    // in a game: while no map is up the console covers the screen and takes the wheel
    RunResult r = RunWith({"-window", "-width", "320", "-height", "240", "-condebug", "+map", "start"},
                          [&](const std::string &id) {
        for (int i = 0; i < 100; i++) {
            Keys({"p"});
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            auto seen = ViewPositions(tree.Read("kv1/zconsole.log"));
            if (!seen.empty() && (seen.back()[0] || seen.back()[1])) break;
        }
        X_Tool(display, {"mousemove", "--window", id, "100", "100"});
        for (const char *button : {"1", "3", "4", "5", "5"}) {
            X_Tool(display, {"click", button});
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // every click handled before the close, however slowly the frames run
        WaitLogUntil(
            [](const std::string &log) {
                return CountLines(log, "click-one ") >= 1 && CountLines(log, "click-two ") >= 1 &&
                       CountLines(log, "wheel-up ") >= 1 && CountLines(log, "wheel-down ") >= 2;
            },
            60);
        if (!X_CloseWindow(display, id)) driver_error = "no close request sent";
    });
    EXPECT_EQ(driver_error, "");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_FALSE(r.timed_out);
    std::string log = tree.Read("kv1/zconsole.log");
    EXPECT_EQ(CountLines(log, "click-one "), 1) << log;
    EXPECT_EQ(CountLines(log, "click-two "), 1) << log;
    EXPECT_EQ(CountLines(log, "wheel-up "), 1) << log;
    EXPECT_EQ(CountLines(log, "wheel-down "), 2) << log;
}

// Fullscreen from the display's own modes: Xvfb lists 1024x768 in 32-bit pixels, which
// the depth fall-back reaches; the saved mode is what the next start enters.
TEST_F(WindowInput, FullscreenModesFromTheDisplay) {
    tree.Write("kv1/zerak.rc", std::string("stuffcmds\n"));
    RunResult r;
    std::string log = RunLogged(display, tree,
                                {"-width", "1024", "-condebug", "+vid_describemodes", "+vid_describecurrentmode",
                                 "+vid_savecurrentmode", "+toggleconsole", "+quit"},
                                &r);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(log.find("Video mode 1024x768x32 initialized.\n"), std::string::npos) << log;
    EXPECT_NE(log.find(" 1: 1024x768x32 fullscreen\n"), std::string::npos) << log;
    EXPECT_EQ(tree.Read("kv1/scripts/startup.txt"), "1024\n32\n// file generated by Zerak, do not modify");

    log = RunLogged(display, tree, {"-condebug", "+vid_describecurrentmode", "+toggleconsole", "+quit"}, &r);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(log.find("\n1024x768x32 fullscreen\n"), std::string::npos) << log;

    // The desktop's own mode, named as such except where a listing asks for the modes.
    log = RunLogged(display, tree,
                    {"-current", "-condebug", "+vid_describecurrentmode", "+vid_describemodes", "+toggleconsole",
                     "+quit"},
                    &r);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(log.find("Video mode Desktop resolution (1024x768) initialized.\n"), std::string::npos) << log;
    EXPECT_NE(log.find("\nDesktop resolution (1024x768)\n 1: 1024x768x32 fullscreen\n"), std::string::npos) << log;

    // No 640-wide mode: the default fullscreen start has nothing to enter.
    tree.Write("kv1/scripts/startup.txt", std::string());
    RunLogged(display, tree, {"-condebug"}, &r);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("Specified video mode not available"), std::string::npos) << r.err;
}

// A display twice as wide as high is listed at half its width unless asked not to; the
// switch still sets the display's own width.
TEST(WindowModes, WideDisplayModesAreHalved) {
    XDisplay display("2048x768x24");
    if (display.name.empty()) {
        if (X_MustRun()) FAIL() << "no X display: " << display.why_not;
        GTEST_SKIP() << display.why_not;
    }
    GameTree tree;
    Kit_CopySample(tree);
    tree.Write("kv1/zerak.rc", std::string("stuffcmds\n"));
    RunResult r;
    std::string log = RunLogged(
        display, tree,
        {"-width", "1024", "-condebug", "+vid_describemodes", "+vid_savecurrentmode", "+toggleconsole", "+quit"}, &r);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(log.find("Video mode 1024x768x32 initialized.\n"), std::string::npos) << log;
    EXPECT_NE(log.find(" 1: 1024x768x32 fullscreen\n"), std::string::npos) << log;
    EXPECT_EQ(tree.Read("kv1/scripts/startup.txt"), "1024\n32\n// file generated by Zerak, do not modify");

    log = RunLogged(display, tree,
                    {"-noadjustaspect", "-width", "2048", "-condebug", "+vid_describemodes", "+toggleconsole", "+quit"},
                    &r);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(log.find(" 1: 2048x768x32 fullscreen\n"), std::string::npos) << log;
}

// A display with no window manager has no one to answer a box: neither the close
// confirmation nor a fatal error waits for one, even when boxes are allowed.
TEST_F(WindowInput, NoBoxBlocksOnADisplayWithoutAWindowManager) {
    tree.Write("kv1/zerak.rc", std::string("echo ready\n"));
    RunOptions run;
    run.tree = &tree;
    run.env = X_EngineEnv(display);
    run.env.push_back("MORVASEN_NO_MESSAGEBOX=");
    run.timeout_seconds = 180;   // a waiting box would hold it until this ends it
    run.args = {"-mode", "7", "-condebug"};
    RunResult r = RunEngine(run);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("Bad video mode"), std::string::npos) << r.err;

    driver_error.clear();
    std::thread closing([&] {
        std::string id = X_WaitWindow(display, "VelZerak", 90);
        if (id.empty() || !WaitLog("ready", 90)) {
            driver_error = "the engine never got ready";
            return;
        }
        X_CloseWindow(display, id);
    });
    run.args = {"-window", "-width", "320", "-height", "240", "-condebug"};
    r = RunEngine(run);
    closing.join();
    EXPECT_EQ(driver_error, "");
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 0) << r.err;
}

TEST_F(WindowInput, AHeldKeyMovesThePlayerAndTheMouseTurnsTheView) {
    tree.Write("kv1/zerak.rc", std::string("bind p viewpos\nbind w +forward\nstuffcmds\necho ready\n"));
    std::vector<int> before, turned, moved;
    RunResult r = RunWith({"-window", "-width", "320", "-height", "240", "-condebug", "+map", "start"},
                          [&](const std::string &id) {
                              // one more view position in the log, however slowly the frames run
                              auto view_now = [&](double seconds) -> std::vector<int> {
                                  size_t had = ViewPositions(tree.Read("kv1/zconsole.log")).size();
                                  Keys({"p"});
                                  std::vector<int> v;
                                  WaitLogUntil(
                                      [&](const std::string &log) {
                                          auto seen = ViewPositions(log);
                                          if (seen.size() <= had) return false;
                                          v = seen.back();
                                          return true;
                                      },
                                      seconds);
                                  return v;
                              };
                              // the player is in once its view stands somewhere
                              auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(120);
                              while (std::chrono::steady_clock::now() < give_up) {
                                  before = view_now(2);
                                  if (!before.empty() && (before[0] || before[1])) break;
                                  std::this_thread::sleep_for(std::chrono::milliseconds(100));
                              }
                              if (before.empty()) {
                                  driver_error = "the player never came in";
                                  X_CloseWindow(display, id);
                                  return;
                              }
                              // a motion that comes before the game takes the mouse is lost:
                              // move again, to and fro, until the view has turned
                              for (int i = 0; i < 100; i++) {
                                  X_Tool(display, {"mousemove", "--window", id, i % 2 ? "120" : "200", "120"});
                                  turned = view_now(30);
                                  if (turned.empty() || turned[4] != before[4]) break;
                                  std::this_thread::sleep_for(std::chrono::milliseconds(100));
                              }
                              // held until the player has moved, however few frames a second run
                              X_Tool(display, {"keydown", "w"});
                              std::this_thread::sleep_for(std::chrono::milliseconds(800));
                              for (int i = 0; i < 100; i++) {
                                  moved = view_now(30);
                                  if (moved.empty() || moved[0] != turned[0] || moved[1] != turned[1]) break;
                                  std::this_thread::sleep_for(std::chrono::milliseconds(100));
                              }
                              X_Tool(display, {"keyup", "w"});
                              X_CloseWindow(display, id);
                          });
    EXPECT_EQ(driver_error, "");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    ASSERT_EQ(before.size(), 6u) << tree.Read("kv1/zconsole.log");
    ASSERT_EQ(turned.size(), 6u) << tree.Read("kv1/zconsole.log");
    ASSERT_EQ(moved.size(), 6u) << tree.Read("kv1/zconsole.log");
    EXPECT_NE(turned[4], before[4]) << "the yaw did not change";
    EXPECT_EQ(turned[0], before[0]);
    EXPECT_NE(moved[0] * 1000 + moved[1], turned[0] * 1000 + turned[1]) << "the player did not move";
}

}  // namespace
