// The real program under a private X display, played from the main menu by keys typed
// with xdotool: the mouse speed and a binding set on the controls pages and kept in
// config.cfg after the quit page's 'y', a new game and the prompt before the next one
// (read back from the screen), and a dedicated server of ours joined from the join
// page's server list.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/kit_files.h"
#include "tests/support/runner.h"
#include "tests/support/screen_kit.h"
#include "tests/support/test_client.h"
#include "tests/support/xdisplay.h"

namespace {

int Count(const std::string &text, const std::string &part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
    return n;
}

class MenuWindow : public XSampleTest {
protected:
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
    // The 320 x 240 window as the screen shows it now.
    bool Window(const std::string &id, std::vector<uint8_t> *rgba) {
        int w = 0, h = 0;
        return X_ReadWindow(display, id, rgba, &w, &h) && w == 320 && h == 240;
    }
    // The text of a glyph row drawn in white over a dimmed picture: only white counts.
    static std::string WhiteText(std::vector<uint8_t> rgba, int x, int y) {
        for (size_t p = 0; p < rgba.size(); p += 4)
            if (rgba[p] < 200 || rgba[p + 1] < 200 || rgba[p + 2] < 200) rgba[p] = rgba[p + 1] = rgba[p + 2] = 0;
        return Kit_ReadText(rgba, 320, x, y);
    }
    // The mean of the red, green and blue of rows first to last of a 320-wide frame.
    static double Brightness(const std::vector<uint8_t> &rgba, int first, int last) {
        double sum = 0;
        for (int y = first; y < last; y++)
            for (int x = 0; x < 320; x++)
                for (int c = 0; c < 3; c++) sum += rgba[((size_t)y * 320 + x) * 4 + c];
        return sum / ((last - first) * 320.0 * 3);
    }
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
    // the start room's light flickers by its style: r_dynamic 0 holds its lightmaps still,
    // so the two pictures differ by the dimming alone
    tree.Write("kv1/zerak.rc", std::string("developer 1\nr_dynamic 0\nstuffcmds\necho ready\n"));
    Kit_WriteCodeFontFiles(tree);   // the question reads back from the screen
    std::vector<uint8_t> asking, before;   // under the prompt, and the game after it
    std::string question;
    RunResult r = Run({}, [&](const std::string &id) {
        Keys({"Escape", "Return", "Return"});   // single player, new game
        if (!WaitLog("CL_SignonReply: 4", 1, 120)) {
            driver_error = "the first game never started";
            X_CloseWindow(display, id);
            return;
        }
        // a running game: the prompt asks over the dimmed game, 'n' keeps the game, 'y' starts another
        Keys({"Escape", "Return", "Return"});
        for (int i = 0; i < 600 && question.empty(); i++) {
            if (Window(id, &asking) && WhiteText(asking, 64, 84) == "Are you sure you want to")
                question = WhiteText(asking, 64, 84) + "\n" + WhiteText(asking, 92, 92);
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        Keys({"n", "Escape", "Escape"});
        // the game again, undimmed: well above the dimmed picture (a menu is dimmed too)
        const double dimmed = asking.empty() ? 0 : Brightness(asking, 0, 80);
        for (int i = 0; i < 300; i++) {
            if (Window(id, &before) && Brightness(before, 0, 80) > dimmed * 2.5 + 4) break;
            before.clear();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        Keys({"Escape", "Return", "Return", "y"});
        if (!WaitLog("CL_SignonReply: 4", 2, 120)) driver_error = "the second game never started";
        Keys({"Escape", "Up", "Return", "y"});   // quit from the main page
        if (!QuitSeen()) X_CloseWindow(display, id);
    });
    EXPECT_EQ(driver_error, "");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(Count(Log(), "CL_SignonReply: 4"), 2) << Log();
    EXPECT_EQ(question, "Are you sure you want to\nstart a new game?");
    // the game shows through at a quarter of its brightness, above the question
    ASSERT_FALSE(asking.empty());
    ASSERT_FALSE(before.empty()) << "the game never came back brighter than under the prompt";
    const double lit = Brightness(before, 0, 80), dimmed = Brightness(asking, 0, 80);
    EXPECT_NEAR(dimmed, lit * 0.25, lit * 0.05 + 1) << lit << " " << dimmed;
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
