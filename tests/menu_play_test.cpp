// The whole program in-process, played from the main menu by key events only: a new
// game on the sample's start map and the yes/no prompt before the next one, the mouse
// speed and a binding set on the controls pages, the cursor's dot on the main page, and
// a dedicated server found by the join page's search and joined.
#include <SDL.h>
#include <GL/gl.h>

#include <cstring>

#include "client/client.h"
#include "client/input.h"
#include "client/menu.h"
#include "core/cvar.h"
#include "core/host.h"
#include "core/keys.h"
#include "render/gl_vid.h"
#include "render/render.h"
#include "server/server.h"
#include "tests/support/gl_context.h"
#include "tests/support/player_host.h"
#include "tests/support/runner.h"
#include "tests/support/screen_kit.h"

#include <gtest/gtest.h>

namespace {

bool InGame(void) { return cl_conn.state == ca_connected && cl_conn.signon == 4; }

TEST(MenuPlay, NewGameFromTheMainMenuThenThePromptBeforeAnother) {
    PlayerHost host;
    host.Frames(5);   // the start-up script runs   // the start-up script runs
    host.Keys({K_ESCAPE});   // the console gives way to the main page
    ASSERT_EQ(menu_state, menu_main);
    host.Keys({K_ENTER, K_ENTER});   // single player, new game
    ASSERT_TRUE(host.RunUntil(InGame, 120)) << host.Log();
    EXPECT_STREQ(server.name, "start");
    EXPECT_EQ(key_dest, key_game);

    // With the game running, a new game asks first; the key that answers goes no further.
    struct Case {
        int scancode;
        bool restarts;
    } cases[] = {{SDL_SCANCODE_N, false}, {SDL_SCANCODE_ESCAPE, false}, {SDL_SCANCODE_Y, true}};
    for (const Case &c : cases) {
        // long enough into the level that a fresh one is seen by its clock
        ASSERT_TRUE(host.RunUntil([] { return server.time > 5; }, 120));
        host.Keys({K_ESCAPE, K_ENTER});
        ASSERT_EQ(menu_state, menu_singleplayer);
        const double spawned = server.time;
        host.QueueKey(SDL_SCANCODE_X);   // not an answer
        host.QueueKey(c.scancode);
        host.Key(K_ENTER);
        EXPECT_FALSE(Prompt_IsShown());
        if (!c.restarts) {
            EXPECT_EQ(key_dest, key_menu) << c.scancode;
            EXPECT_EQ(menu_state, menu_singleplayer);
            host.Frame();
            EXPECT_GE(server.time, spawned);   // the same level runs on
            host.Keys({K_ESCAPE, K_ESCAPE});
            EXPECT_EQ(key_dest, key_game);
            continue;
        }
        EXPECT_EQ(key_dest, key_game);
        ASSERT_TRUE(host.RunUntil([&] { return server.active && server.time < spawned; }, 120)) << host.Log();
        ASSERT_TRUE(host.RunUntil(InGame, 120)) << host.Log();
        EXPECT_STREQ(server.name, "start");
    }
    EXPECT_FALSE(key_down['x'] || key_down['y'] || key_down['n']);

    // The question: lines centred from 0.35 of the height, 8 pixels apart.
    Draw_Setup2DProjection();
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    Prompt_DrawText();
    EXPECT_EQ(host.Text(64, 84), "Are you sure you want to");
    EXPECT_EQ(host.Text(92, 92), "start a new game?");

    // Lines are cut at 40 characters, and an empty line draws nothing.
    host.QueueKey(SDL_SCANCODE_Y);
    EXPECT_EQ(Prompt_AskYesNo(("A\n\n" + std::string(45, 'B') + "\nC").c_str()), 1);
    glClear(GL_COLOR_BUFFER_BIT);
    Draw_Setup2DProjection();
    Prompt_DrawText();
    EXPECT_EQ(host.Text(156, 84), "A");
    EXPECT_EQ(host.Text(0, 92), "");
    // the text's own wrap puts a glyph drawn past 304 on the row below
    EXPECT_EQ(host.Text(0, 100) + host.Text(312, 108), std::string(40, 'B'));
    EXPECT_EQ(host.Text(156, 108).substr(0, 1), "C");
}

TEST(MenuPlay, MouseSpeedAndABindingFromTheControlsPagesReachTheConfig) {
    PlayerHost host;
    host.Frames(5);   // the start-up script runs
    const float speed = Cvar_GetValue("sensitivity");
    host.Keys({K_ESCAPE, K_DOWNARROW, K_DOWNARROW, K_ENTER});   // options
    ASSERT_EQ(menu_state, menu_options);
    host.Keys({K_ENTER, K_DOWNARROW, K_RIGHTARROW, K_RIGHTARROW});   // controls, mouse speed up twice
    ASSERT_EQ(menu_state, menu_controls);
    EXPECT_FLOAT_EQ(Cvar_GetValue("sensitivity"), speed + 1);
    host.Keys({K_UPARROW, K_ENTER});   // bind keys
    ASSERT_EQ(menu_state, menu_keys);
    host.Keys({K_DOWNARROW, K_DOWNARROW, K_DOWNARROW, K_ENTER, 'k'});   // walk forward: k
    host.Frames(1);   // the binding command runs
    ASSERT_TRUE(key_bindings['k']);
    EXPECT_STREQ(key_bindings['k'], "+forward");
    Host_SaveConfig();
    const std::string config = host.tree.Read("kv1/config.cfg");
    EXPECT_NE(config.find("bind \"k\" \"+forward\"\n"), std::string::npos) << config;
    const size_t at = config.find("\nsensitivity \"");
    ASSERT_NE(at, std::string::npos) << config;
    EXPECT_FLOAT_EQ(std::stof(config.substr(at + 14)), speed + 1) << config;
}

// The main page shows a dot where the mouse code last saw the cursor (a windowed game
// lets the mouse go in the menus, so the test captures it for one reading).
TEST(MenuPlay, TheMainPageDrawsTheCursorDot) {
    PlayerHost host;
    host.Frames(5);   // the start-up script runs
    host.Keys({K_ESCAPE});
    ASSERT_EQ(menu_state, menu_main);
    SDL_Window *window = SDL_GL_GetCurrentWindow();
    ASSERT_NE(window, nullptr);
    // How many pixels of the dot's square show the dot's own colour.
    auto dot_pixels = [&](uint32_t colour) {
        int n = 0;
        for (int y = 200; y < 216; y++)
            for (int x = 260; x < 276; x++) n += (Test_ReadPixel(x, y) & 0xffffff) == colour;
        return n;
    };
    uint32_t dot_colour = 0;
    for (int place : {1, 0, 1}) {
        IN_GrabMouse();
        SDL_WarpMouseInWindow(window, place ? 260 : 20, 200);
        IN_AccumulateMouse();
        const int seen = host_frame_number;
        host.RunUntil([&] { return host_frame_number > seen + 3; }, 30);
        if (!dot_colour) dot_colour = Test_ReadPixel(267, 207) & 0xffffff;
        EXPECT_EQ(dot_pixels(dot_colour), place ? 256 : 0) << place;
    }
}

// A dedicated server of ours on 127.0.0.1: the join page's search lists it, read back
// from the screen, and Enter on its line joins it.
TEST(MenuPlay, TheJoinPageListsADedicatedServerAndJoinsIt) {
    ServerThread server("player entered the game", 4, {"+hostname", "Sample"});
    PlayerHost host;
    host.Frames(5);   // the start-up script runs
    host.Keys({K_ESCAPE, K_DOWNARROW, K_ENTER});   // multiplayer
    ASSERT_EQ(menu_state, menu_multiplayer);
    host.Keys({K_ENTER, K_ENTER});   // join, over TCP/IP
    ASSERT_EQ(menu_state, menu_lanconfig);
    host.Keys({K_UPARROW, K_UPARROW});   // from the join address up to the port
    for (int i = 0; i < 5; i++) host.Key(K_BACKSPACE);
    for (char c : std::to_string(server.port)) host.Key(c);
    host.Keys({K_DOWNARROW});   // "Search for local games..."
    // the server may not answer yet: search again until it is listed
    std::string line;
    for (int attempt = 0; attempt < 20 && line.empty(); attempt++) {
        ASSERT_EQ(menu_state, menu_lanconfig);
        host.Key(K_ENTER);
        ASSERT_TRUE(host.RunUntil([] { return menu_state != menu_search; }, 60));
        if (menu_state != menu_slist) {
            ASSERT_TRUE(host.RunUntil([] { return menu_state == menu_lanconfig; }, 60));
            continue;
        }
        host.Frames(1);
        line = host.Text(16, 32);
    }
    char expected[64];
    snprintf(expected, sizeof(expected), "%-15.15s %-15.15s %2u/%2u", "Sample", "start", 0u, 4u);
    EXPECT_EQ(line.substr(0, strlen(expected)), expected) << line;
    host.Key(K_ENTER);
    EXPECT_EQ(key_dest, key_game);
    EXPECT_TRUE(host.RunUntil(InGame, 120)) << host.Log();
    // the server quits once it has seen the player come in
    const RunResult &r = server.Finish();
    EXPECT_NE(r.out.find("player entered the game"), std::string::npos) << r.out;
}

}  // namespace
