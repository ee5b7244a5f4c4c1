// The real program under a private X display, played from the main menu by keys typed
// with xdotool: the mouse speed and a binding set on the controls pages and kept in
// config.cfg after the quit page's 'y', a new game and the prompt before the next one,
// and a dedicated server of ours joined from the join page's server list.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/kit_files.h"
#include "tests/support/runner.h"
#include "tests/support/test_client.h"
#include "tests/support/xdisplay.h"

namespace {

int Count(const std::string &text, const std::string &part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
    return n;
}

class MenuWindow : public ::testing::Test {
protected:
    XDisplay display;
    GameTree tree;
    std::string driver_error;

    void SetUp() override {
        if (display.name.empty()) {
            if (X_MustRun()) FAIL() << "no X display: " << display.why_not;
            GTEST_SKIP() << display.why_not;
        }
        Kit_CopySample(tree);
    }
    std::string Log() { return tree.Read("kv1/zconsole.log"); }
    bool WaitLog(const std::string &text, int count, double seconds) {
        return X_WaitFile(tree, "kv1/zconsole.log", [&](const std::string &log) { return Count(log, text) >= count; },
                          seconds);
    }
    RunResult Run(const std::vector<std::string> &extra, const std::function<void(const std::string &)> &driver) {
        RunOptions run;
        run.tree = &tree;
        run.args = {"-window", "-width", "320", "-height", "240", "-condebug"};
        run.args.insert(run.args.end(), extra.begin(), extra.end());
        return X_RunDriven(display, run, driver, &driver_error);
    }
    void Keys(const std::vector<std::string> &keys) { X_Keys(display, keys); }
    // The quit writes config.cfg (the fresh tree has none before it).
    bool QuitSeen() {
        return X_WaitFile(tree, "kv1/config.cfg", [](const std::string &c) { return !c.empty(); }, 60);
    }
};

TEST_F(MenuWindow, MouseSpeedAndABindingAreKeptInTheConfigAfterTheQuitPage) {
    tree.Write("kv1/zerak.rc", std::string("stuffcmds\nsensitivity\necho ready\n"));
    RunResult r = Run({}, [&](const std::string &id) {
        Keys({"Escape", "Down", "Down", "Return", "Return"});   // options, controls
        Keys({"Down", "Right", "Right"});                      // mouse speed up twice
        Keys({"Up", "Return", "Down", "Down", "Down", "Return", "k"});   // walk forward: k
        Keys({"Escape", "Escape"});                            // the options, the main page
        Keys({"Down", "Down", "Return", "y"});                 // quit, and yes
        // should a key have gone astray, the run still ends soon
        if (!QuitSeen()) {
            driver_error = "no config.cfg was written";
            X_CloseWindow(display, id);
        }
    });
    EXPECT_EQ(driver_error, "") << Log();
    EXPECT_EQ(r.exit_code, 0) << r.err;
    float speed = 0;
    const std::string log = Log();
    const size_t said = log.find("\"sensitivity\" is \"");
    ASSERT_NE(said, std::string::npos) << log;
    ASSERT_EQ(sscanf(log.c_str() + said, "\"sensitivity\" is \"%f\"", &speed), 1);
    const std::string config = tree.Read("kv1/config.cfg");
    EXPECT_NE(config.find("bind \"k\" \"+forward\"\n"), std::string::npos) << config;
    const size_t at = config.find("\nsensitivity \"");
    ASSERT_NE(at, std::string::npos) << config;
    EXPECT_FLOAT_EQ(std::stof(config.substr(at + 14)), speed + 1) << config;
}

TEST_F(MenuWindow, ANewGameAndThePromptBeforeTheNext) {
    tree.Write("kv1/zerak.rc", std::string("developer 1\nstuffcmds\necho ready\n"));
    RunResult r = Run({}, [&](const std::string &id) {
        Keys({"Escape", "Return", "Return"});   // single player, new game
        if (!WaitLog("CL_SignonReply: 4", 1, 120)) {
            driver_error = "the first game never started";
            X_CloseWindow(display, id);
            return;
        }
        // a running game: the prompt asks, 'n' keeps the game, 'y' starts another
        Keys({"Escape", "Return", "Return", "n", "Escape", "Escape"});
        Keys({"Escape", "Return", "Return", "y"});
        if (!WaitLog("CL_SignonReply: 4", 2, 120)) driver_error = "the second game never started";
        Keys({"Escape", "Up", "Return", "y"});   // quit from the main page
        if (!QuitSeen()) X_CloseWindow(display, id);
    });
    EXPECT_EQ(driver_error, "");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(Count(Log(), "CL_SignonReply: 4"), 2) << Log();
}

TEST_F(MenuWindow, TheJoinPageFindsADedicatedServerAndJoinsIt) {
    ServerThread server("player entered the game", 4, {"+hostname", "Sample"});
    TestClient probe;   // the server answers a search once it is up
    bool up = false;
    for (int i = 0; i < 120 && !up; i++) up = probe.Search(server.port, 1.0);
    ASSERT_TRUE(up) << "the dedicated server never answered";
    tree.Write("kv1/zerak.rc", std::string("stuffcmds\necho ready\n"));
    // the game's own port number, not listening: the join page searches there
    RunResult r = Run({"-port", std::to_string(server.port)}, [&](const std::string &id) {
        Keys({"Escape", "Down", "Return", "Return", "Return"});   // multiplayer, join, TCP/IP
        Keys({"Up"});                                             // "Search for local games..."
        // Enter searches; once the list is up, Enter on its first line joins (keys are
        // ignored while the search runs, and a search that found nothing comes back here)
        for (int i = 0; i < 120 && !WaitLog("Connection accepted", 1, 0.5); i++) Keys({"Return"});
        if (!WaitLog("Connection accepted", 1, 1)) driver_error = "the client never connected";
        server.Finish();   // it quits once the player has come in
        Keys({"Escape", "Up", "Up", "Return", "y"});   // quit from the main page
        if (!QuitSeen()) X_CloseWindow(display, id);
    });
    EXPECT_EQ(driver_error, "");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const RunResult &s = server.Finish();
    EXPECT_NE(s.out.find("player entered the game"), std::string::npos) << s.out;
}

}  // namespace
