// The screen in a real GL context: the view rectangle from viewsize and fov, the console
// slide, the full-screen console read back through the code font, and screenshots in
// TGA and PNG that decode to the frame, numbered, and failing without a trace.
#include <GL/gl.h>

#include <cstdio>
#include <cstring>

#include "client/client.h"
#include "core/cmd.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/host.h"
#include "core/keys.h"
#include "core/mathlib.h"
#include "core/sys.h"
#include "render/gl_vid.h"
#include "render/render.h"
#include "render/model.h"
#include "tests/support/bsp_writer.h"
#include "tests/support/gl_context.h"
#include "tests/support/image_writer.h"
#include "tests/support/inproc.h"
#include "tests/support/screen_kit.h"

#include <gtest/gtest.h>

namespace {

constexpr int W = 320, H = 240;

class ScreenTest : public ::testing::Test {
protected:
    GameTree tree;
    void SetUp() override {
        Kit_WriteCodeFontFiles(tree);
        sys_dedicated = 0;
        Test_StartVideo(tree, W, H);
        Host_RegisterLocals();
        R_InitRenderer();
        V_Startup();
        Chase_InitCvars();
        Test_StartDraw(tree);
        SCR_InitScreen();
        cl_conn.state = ca_disconnected;
        Output();
    }
    void TearDown() override { sys_fatal_hook = nullptr; }
    std::string Output() { return Test_ConsoleOutput(tree.Path("kv1")); }
    // A box room as the client's map, signed on, the player in its middle.
    void EnterRoom() {
        bspw_map_t map;
        BspW_AddBox(&map, {-256, -256, -64}, {256, 256, 128}, BSPW_EMPTY);
        tree.Write("kv1/maps/room.bsp", BspW_Write(map, 29));
        Mod_Setup();
        R_MakeNoTexture();
        cl.worldmodel = Mod_LoadByName("maps/room.bsp", true);
        R_BeginMap();
        cl_conn.state = ca_connected;
        cl_conn.signon = 4;
        cl.viewentity = 1;
        cl_entities[1].model = nullptr;
        Vec_Set(cl_entities[1].origin, 0, 0, 0);
        cl.stats[STAT_HEALTH] = 100;
        cl.viewheight = 22;
        key_dest = key_game;
        Output();
    }
    std::string Run(const std::string &text) {
        Output();
        Cbuf_AddText(text.c_str());
        Cbuf_Run();
        return Output();
    }
    // The file as RGB rows from the top down.
    static std::vector<uint8_t> TgaRows(const std::string &file, int *w, int *h) {
        *w = (uint8_t)file[12] | (uint8_t)file[13] << 8;
        *h = (uint8_t)file[14] | (uint8_t)file[15] << 8;
        std::vector<uint8_t> rows((size_t)*w * *h * 3);
        for (int r = 0; r < *h; r++)
            for (int x = 0; x < *w; x++) {
                const size_t from = 18 + ((size_t)(*h - 1 - r) * *w + x) * 3, to = ((size_t)r * *w + x) * 3;
                rows[to] = (uint8_t)file[from + 2];
                rows[to + 1] = (uint8_t)file[from + 1];
                rows[to + 2] = (uint8_t)file[from];
            }
        return rows;
    }
};

TEST_F(ScreenTest, ViewRectangleFollowsViewsizeAndFov) {
    struct Case {
        const char *viewsize;
        int sbar, width, height, x, y;
        const char *kept;
    } cases[] = {
        {"100", 48, 320, 240, 0, 0, "100"},   {"110", 24, 320, 240, 0, 0, "110"},
        {"120", 0, 320, 240, 0, 0, "120"},    {"130", 0, 320, 240, 0, 0, "120"},
        {"90", 48, 288, 216, 16, 12, "90"},   {"30", 48, 96, 72, 112, 84, "30"},
        {"20", 48, 96, 72, 112, 84, "30"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.viewsize);
        Cvar_Set("viewsize", c.viewsize);
        SCR_RefreshScreen();
        EXPECT_EQ(scr_sbar_lines, c.sbar);
        EXPECT_EQ(r_view.width, c.width);
        EXPECT_EQ(r_view.height, c.height);
        EXPECT_EQ(r_view.x, c.x);
        EXPECT_EQ(r_view.y, c.y);
        EXPECT_EQ(Run("viewsize\n"), std::string("\"viewsize\" is \"") + c.kept + "\"\n");
    }
    Cvar_Set("viewsize", "100");
    Cvar_Set("fov", "200");
    SCR_RefreshScreen();
    EXPECT_EQ(Run("fov\n"), "\"fov\" is \"170\"\n");
    Cvar_Set("fov", "90");
    SCR_RefreshScreen();
    EXPECT_FLOAT_EQ(r_view.fov_x, 90);
    EXPECT_NEAR(r_view.fov_y, 73.74f, 0.01f);   // atan(240 / 320) * 2

    // sizedown shrinks by 10 per step down to 30; sizeup grows to 120
    Run("sizedown\n");
    SCR_RefreshScreen();
    EXPECT_EQ(viewsize.value, 90);
    EXPECT_EQ(r_view.width, 288);
    for (int i = 0; i < 8; i++) Run("sizedown\n"), SCR_RefreshScreen();
    EXPECT_EQ(viewsize.value, 30);
    EXPECT_EQ(r_view.width, 96);
    for (int i = 0; i < 10; i++) Run("sizeup\n"), SCR_RefreshScreen();
    EXPECT_EQ(viewsize.value, 120);
    EXPECT_EQ(SCR_VerticalFov(90, 100, 100), 90);
    EXPECT_EQ(Test_FatalText([] { SCR_VerticalFov(0.5f, 100, 100); }), "Bad fov: 0.500000");
}

TEST_F(ScreenTest, TheForcedUpConsoleShowsWhatWasPrintedAndSlidesAwayBySteps) {
    for (int i = 0; i < 5; i++) Con_Message("row %i\n", i);
    key_dest = key_console;
    Str_Copy(key_lines[key_edit_line], "]echo hi");
    key_linepos = 8;
    host_wallclock = 0.5;   // cursor off
    SCR_RefreshScreen();
    EXPECT_EQ(scr_con_forced_up, 1);
    EXPECT_EQ(scr_con_current, (float)H);
    std::vector<uint8_t> screen = Test_ReadPixels(0, 0, W, H);
    const int bottom = H % 8 + ((H - 16) / 8 - 1) * 8;
    EXPECT_EQ(Kit_ReadText(screen, W, 8, bottom), "row 4");
    EXPECT_EQ(Kit_ReadText(screen, W, 8, bottom - 8), "row 3");
    EXPECT_EQ(Kit_ReadText(screen, W, 8, H - 16).substr(0, 8), "]echo hi");

    // in a game the console slides toward half the screen by scr_conspeed a refresh
    EnterRoom();
    key_dest = key_console;
    Cvar_Set("scr_conspeed", "50");
    SCR_RefreshScreen();   // no longer forced: from 240 toward 120
    EXPECT_EQ(scr_con_forced_up, 0);
    EXPECT_EQ(scr_con_current, 190);
    SCR_RefreshScreen();
    EXPECT_EQ(scr_con_current, 140);
    SCR_RefreshScreen();
    EXPECT_EQ(scr_con_current, 120);
    key_dest = key_game;
    SCR_RefreshScreen();
    SCR_RefreshScreen();
    SCR_RefreshScreen();
    EXPECT_EQ(scr_con_current, 0);
}

TEST_F(ScreenTest, ScreenshotsDecodeToTheFrameAndTakeTheFirstFreeNumber) {
    Con_Message("shot text\n");
    SCR_RefreshScreen();
    const std::vector<uint8_t> frame = Test_ReadPixels(0, 0, W, H);
    EXPECT_EQ(Run("screenshot_tga\n"), "Wrote morvasen_000.tga\n");
    EXPECT_EQ(Run("screenshot\n"), "Wrote morvasen_000.png\n");
    EXPECT_EQ(Run("screenshot_png\n"), "Wrote morvasen_001.png\n");
    EXPECT_EQ(Run("screenshot_tga\n"), "Wrote morvasen_001.tga\n");

    const std::string tga = tree.Read("kv1/shots/morvasen_000.tga");
    ASSERT_EQ(tga.size(), 18u + W * H * 3);
    const uint8_t header[18] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, W & 255, W >> 8, H & 255, H >> 8, 24, 0};
    EXPECT_EQ(memcmp(tga.data(), header, 18), 0);
    int w, h;
    std::vector<uint8_t> rows = TgaRows(tga, &w, &h);
    KitImage png;
    ASSERT_TRUE(Kit_DecodePngReference(tree.Read("kv1/shots/morvasen_000.png"), &png));
    ASSERT_EQ(png.width, W);
    ASSERT_EQ(png.height, H);
    for (size_t p = 0; p < (size_t)W * H; p++) {
        for (int c = 0; c < 3; c++) {
            ASSERT_EQ(rows[p * 3 + c], frame[p * 4 + c]) << p;
            ASSERT_EQ(png.rgba[p * 4 + c], frame[p * 4 + c]) << p;
        }
    }
    // the console text is in the shot
    EXPECT_EQ(Kit_ReadText(png.rgba, W, 8, H % 8 + ((H - 16) / 8 - 1) * 8), "shot text");

    // 000-998 taken: the next is 999; all taken: nothing written
    for (int n = 2; n < 999; n++) tree.Write(COM_TempFormat("kv1/shots/morvasen_%03d.tga", n), std::string("x"));
    EXPECT_EQ(Run("screenshot_tga\n"), "Wrote morvasen_999.tga\n");
    const size_t files = tree.List().size();
    EXPECT_EQ(Run("screenshot_tga\n"), "SCR_ScreenShot_f: Couldn't create a TGA file\n");
    EXPECT_EQ(tree.List().size(), files);
}

TEST_F(ScreenTest, AScreenshotThatCannotBeWrittenLeavesNoFileAndTheGameGoesOn) {
    // a file where the shots folder should be: nothing can be made inside it
    tree.Write("kv1/shots", std::string("x"));
    const std::vector<std::string> before = tree.List();
    EXPECT_EQ(Run("screenshot\n"), "SCR_ScreenShotPNG_f: Couldn't write morvasen_000.png\n");
    EXPECT_EQ(Run("screenshot_tga\n"), "SCR_ScreenShot_f: Couldn't write morvasen_000.tga\n");
    EXPECT_EQ(tree.List(), before);
    std::remove(tree.Path("kv1/shots").c_str());
    EXPECT_EQ(Run("screenshot\n"), "Wrote morvasen_000.png\n");
}

TEST_F(ScreenTest, ACrosshairAboveTenIsResetAndThatFrameIsNotShown) {
    EnterRoom();
    Cvar_Set("crosshair", "1");
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    SCR_RefreshScreen();
    // the default plus sign at the centre, in the frame drawn before the swap
    Draw_Setup2DProjection();
    glClear(GL_COLOR_BUFFER_BIT);
    Draw_ScriptedCrosshair(0);
    EXPECT_NE(Test_ReadPixel(W / 2 - 1, H / 2 + 7) & 0xff, 0u);

    Cvar_Set("crosshair", "11");
    SCR_RefreshScreen();
    EXPECT_EQ(crosshair.value, 0);
}

TEST_F(ScreenTest, ALoadingPlaqueFreezesTheScreenUntilHiddenOrSixtySeconds) {
    EnterRoom();
    host_wallclock = 100;
    SCR_ShowLoadingPlaque();
    EXPECT_EQ(scr_disabled_for_loading, 1);
    host_wallclock = 159;
    SCR_RefreshScreen();
    EXPECT_EQ(scr_disabled_for_loading, 1);
    EXPECT_EQ(Output(), "");
    host_wallclock = 161;
    SCR_RefreshScreen();
    EXPECT_EQ(scr_disabled_for_loading, 0);
    EXPECT_EQ(Output(), "load failed.\n");
    SCR_ShowLoadingPlaque();
    SCR_HideLoadingPlaque();
    EXPECT_EQ(scr_disabled_for_loading, 0);
    // not signed on: no plaque
    cl_conn.signon = 3;
    SCR_ShowLoadingPlaque();
    EXPECT_EQ(scr_disabled_for_loading, 0);
    cl_conn.state = ca_disconnected;
}

}  // namespace
