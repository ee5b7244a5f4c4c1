// The screen in a real GL context: the view rectangle from viewsize and fov, the console
// slide, the full-screen console read back through the code font, and screenshots in
// TGA and PNG that decode to the frame, numbered, and failing without a trace; the
// centre print read back, and coronas and halos measured in the frame.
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
#include "core/sizebuf.h"
#include "core/sys.h"
#include "render/gl_vid.h"
#include "render/render.h"
#include "render/model.h"
#include "particles/particles.h"
#include "server/protocol.h"
#include "tests/support/bsp_writer.h"
#include "tests/support/client_kit.h"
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

// ---- centre print, coronas and halos ----

namespace {

class CenterPrintTest : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        EnterRoom();
        host_frame_seconds = 0;
        cl.time = 10;
        cl.intermission = 0;
    }
    // The frame after one screen refresh.
    std::vector<uint8_t> Refresh() {
        SCR_RefreshScreen();
        return Test_ReadPixels(0, 0, W, H);
    }
    // The frame after the centre print alone over black.
    std::vector<uint8_t> TickAlone() {
        Draw_Setup2DProjection();
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        CenterPrint_Tick();
        return Test_ReadPixels(0, 0, W, H);
    }
};

TEST_F(CenterPrintTest, LinesAreCentredAndLastScrCentertimeSeconds) {
    // from the server, through the client's parser
    Cvar_Set("print_center_to_console", "1");
    SvcMessage m;
    m.Byte(svc_centerprint).String("hello\nworld");
    net_msgbuf = m.buf;
    CL_ParseServerMessage();
    EXPECT_EQ(Output(), "hello\nworld\n");
    host_frame_seconds = 0.5;
    // 2 s by default: drawn while time is left after this frame's share
    for (int frame = 0; frame < 3; frame++) {
        SCOPED_TRACE(frame);
        std::vector<uint8_t> screen = Refresh();
        EXPECT_EQ(Kit_ReadText(screen, W, 140, 84), "hello");   // (320 - 40) / 2, 0.35 x 240
        EXPECT_EQ(Kit_ReadText(screen, W, 140, 92), "world");
    }
    EXPECT_EQ(Kit_ReadText(Refresh(), W, 140, 84), "");
    scr_copy_top = 0;   // the screen copies its top even once the text is gone
    CenterPrint_Tick();
    EXPECT_EQ(scr_copy_top, 1);

    // a loading plaque ends it
    Cvar_Set("print_center_to_console", "0");
    CenterPrint_Begin("gone");
    CenterPrint_ClearTimer();
    EXPECT_EQ(Kit_ReadText(Refresh(), W, 144, 84), "");
    EXPECT_EQ(Output(), "");
    // not while the keys go to the console
    CenterPrint_Begin("typing");
    key_dest = key_console;
    EXPECT_EQ(Kit_ReadText(TickAlone(), W, 136, 84), "");
}

TEST_F(CenterPrintTest, ManyLinesStartHigherAndLongLinesAreCut) {
    CenterPrint_Begin("a\nb\nc\nd");
    EXPECT_EQ(Kit_ReadText(TickAlone(), W, 156, 84 + 24), "d");
    CenterPrint_Begin("a\nb\nc\nd\ne");
    std::vector<uint8_t> screen = TickAlone();
    EXPECT_EQ(Kit_ReadText(screen, W, 156, 48), "a");
    EXPECT_EQ(Kit_ReadText(screen, W, 156, 48 + 32), "e");

    // 45 characters: 40 shown, the other five of that line skipped
    const std::string row = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHI";
    CenterPrint_Begin((row + "\nnext").c_str());
    screen = TickAlone();
    EXPECT_EQ(Kit_ReadText(screen, W, 0, 84), row.substr(0, 40));
    EXPECT_EQ(Kit_ReadText(screen, W, 144, 92), "next");

    // a hostile text longer than the buffer is cut to 1023 characters
    const std::string huge(5000, 'x');
    CenterPrint_Begin(huge.c_str());
    EXPECT_EQ(Kit_ReadText(TickAlone(), W, 0, 84), std::string(40, 'x'));
}

TEST_F(CenterPrintTest, PrefixesChooseTheLayout) {
    struct Case {
        const char *text;
        int x, y;
        const char *read;
    } cases[] = {
        {"plain", 140, 84, "plain"},
        {"/N55abcde", 192, 120, "abcde"},   // from 32 right of the centre, half the height
        {"/Hxyz", 36, 180, "xyz"},          // 20 + 8 j, 0.35 x 240 + 0.4 x 240
        {"/Axyz", 36, 180, "xyz"},
        {"/Oabc", 20, 96, "abc"},           // wrapped paragraph, 0.4 x 240
        {"/Qabc", 156, 84, "abc"},          // another letter: centred, prefix hidden
        {"/1abc", 140, 84, "/1abc"},        // not a prefix
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        CenterPrint_Begin(c.text);
        EXPECT_EQ(Kit_ReadText(TickAlone(), W, c.x, c.y), c.read);
    }
    // D: the main font 16 pixels apart
    CenterPrint_Begin("/Dxy");
    std::vector<uint8_t> screen = TickAlone();
    EXPECT_EQ(Kit_ReadGlyph(screen, W, 52, 180).c, 'x');
    EXPECT_EQ(Kit_ReadGlyph(screen, W, 68, 180).c, 'y');
    // Y: x and y exchanged, so the line runs down the screen
    CenterPrint_Begin("/Yab");
    screen = TickAlone();
    EXPECT_EQ(Kit_ReadGlyph(screen, W, 84, 160).c, 'a');
    EXPECT_EQ(Kit_ReadGlyph(screen, W, 84, 168).c, 'b');
    // O on a wrapped paragraph: m = 320 / 8 - 16 = 24 columns, 12 pixels per row
    const std::string paragraph = "/O" + std::string(22, 'p') + "qrs";
    CenterPrint_Begin(paragraph.c_str());
    screen = TickAlone();
    EXPECT_EQ(Kit_ReadText(screen, W, 4 + 8 * 21, 96), "ppp");
    EXPECT_EQ(Kit_ReadText(screen, W, 4, 108), "qrs");
}

TEST_F(CenterPrintTest, TypewriterRevealsCountPlusOneCharacters) {
    // the T prefix: scr_printspeed 8 x 0.25 s = 2, and the two prefix characters count
    CenterPrint_Begin("/Tabcdef");
    cl.time = 10.25;
    EXPECT_EQ(Kit_ReadText(TickAlone(), W, 144, 84), "a");
    cl.time = 10.75;
    EXPECT_EQ(Kit_ReadText(TickAlone(), W, 144, 84), "abcde");

    // an intermission reveals any text and keeps it past its time
    cl.intermission = 1;
    cl.time = 10;
    CenterPrint_Begin("the end");
    host_frame_seconds = 5;
    cl.time = 10.5;   // 4 + 1 characters
    EXPECT_EQ(Kit_ReadText(TickAlone(), W, 132, 84), "the e");
    cl.time = 20;
    EXPECT_EQ(Kit_ReadText(TickAlone(), W, 132, 84), "the end");
    cl.intermission = 0;
}

TEST_F(CenterPrintTest, CenterfadeRisesThenFadesOut) {
    Cvar_Set("centerfade", "1");
    Cvar_Set("scr_centertime", "3");
    CenterPrint_Begin("fade");
    // in an intermission the text stays at full strength
    cl.intermission = 1;
    cl.time = 12.5;
    EXPECT_NEAR(Kit_ReadGlyph(TickAlone(), W, 144, 84).r, 255, 1);
    cl.intermission = 0;
    struct Case {
        double at;
        int level;   // the glyph's lit level, 0 when not drawn
    } cases[] = {{10.5, 128}, {11.5, 128}, {11.75, 64}, {12.5, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.at);
        cl.time = c.at;
        const ReadGlyph g = Kit_ReadGlyph(TickAlone(), W, 144, 84, 20);
        if (c.level == 0) {
            EXPECT_EQ(g.c, 0);
        } else {
            EXPECT_EQ(g.c, 'f');
            EXPECT_NEAR(g.r, c.level, 3);
        }
    }
}

TEST_F(CenterPrintTest, LargeTextIsSpacedTwentyByThirty) {
    Draw_Setup2DProjection();
    glClear(GL_COLOR_BUFFER_BIT);
    CenterPrint_DrawLarge("ab\nc");
    std::vector<uint8_t> screen = Test_ReadPixels(0, 0, W, H);
    EXPECT_EQ(Kit_ReadGlyph(screen, W, 140, 84).c, 'a');   // (320 - 40) / 2
    EXPECT_EQ(Kit_ReadGlyph(screen, W, 160, 84).c, 'b');
    EXPECT_EQ(Kit_ReadGlyph(screen, W, 150, 114).c, 'c');
}

// A view looking down -z with an orthographic projection: world x, y are the pixels
// from the window's centre, right and up are the axes.
class CoronaTest : public ScreenTest {
protected:
    GLuint white = 0;
    void SetUp() override {
        ScreenTest::SetUp();
        EnterRoom();
        glViewport(0, 0, W, H);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(-W / 2, W / 2, -H / 2, H / 2, -1000, 1000);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        Vec_Set(r_origin, 0, 0, 22);
        Vec_Set(vright, 1, 0, 0);
        Vec_Set(vup, 0, 1, 0);
        Vec_Set(vpn, 0, 0, -1);
        glDisable(GL_CULL_FACE);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        const uint8_t texel[4] = {255, 255, 255, 255};
        glGenTextures(1, &white);
        glBindTexture(GL_TEXTURE_2D, white);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
        glEnable(GL_TEXTURE_2D);
        Corona_ClearAll();
    }
    // The pixel at world (x, y).
    static uint32_t At(int x, int y) { return Test_ReadPixel(W / 2 + x, H / 2 - y); }
    static int Red(uint32_t p) { return (int)(p & 0xff); }
    static int Green(uint32_t p) { return (int)(p >> 8 & 0xff); }
    static int Blue(uint32_t p) { return (int)(p >> 16 & 0xff); }
};

TEST_F(CoronaTest, AdditiveGlowOfColourTimesAlphaOverItsBillboard) {
    const vec3_t origin = {0, 0, 0};
    // the alpha's low byte: 128 + 256
    Corona_AddTextured(origin, 40, 2, 384, 200, 300.7f, 60, white);
    Corona_DrawAll();
    const uint32_t centre = At(0, 0);
    EXPECT_NEAR(Red(centre), 200 * 128 / 255, 2);
    EXPECT_NEAR(Green(centre), (300 - 256) * 128 / 255, 2);   // 300.7 truncated to a byte
    EXPECT_NEAR(Blue(centre), 60 * 128 / 255, 2);
    // corners at 0.75 x size: inside at 28, nothing at 32
    EXPECT_NE(Red(At(28, 28)), 0);
    EXPECT_EQ(Red(At(32, 0)), 0);
    EXPECT_EQ(Red(At(0, -32)), 0);
    // added to what is there
    Corona_AddTextured(origin, 40, 2, 128, 200, 0, 0, white);
    Corona_DrawAll();
    EXPECT_NEAR(Red(At(0, 0)), 2 * (200 * 128 / 255), 3);
    // drawn once: the next pass draws nothing more
    Corona_DrawAll();
    EXPECT_NEAR(Red(At(0, 0)), 2 * (200 * 128 / 255), 3);

    // the flare billboard is white at its alpha
    glClear(GL_COLOR_BUFFER_BIT);
    part_flare_texture = white;
    R_DrawFlareBillboard(origin, 20, 0, 100);
    EXPECT_NEAR(Red(At(0, 0)), 100, 2);
    EXPECT_NEAR(Blue(At(0, 0)), 100, 2);
    EXPECT_EQ(Red(At(16, 0)), 0);
    // without a flare texture nothing is drawn
    glClear(GL_COLOR_BUFFER_BIT);
    part_flare_texture = 0;
    R_DrawFlareBillboard(origin, 20, 0, 100);
    Corona_AddWhite(origin, 20, 2, 255);
    Corona_DrawAll();
    EXPECT_EQ(Red(At(0, 0)), 0);
}

TEST_F(CoronaTest, KindsChooseLifetimeVisibilityAndSlots) {
    // inside the room it is seen; below the floor the trace meets the world
    const vec3_t seen = {-60, 0, 0}, hidden = {60, 0, -500};
    Corona_AddTextured(seen, 20, 0, 255, 255, 255, 255, white);
    Corona_AddTextured(hidden, 20, 0, 255, 255, 255, 255, white);
    EXPECT_TRUE(Corona_IsActive(254));
    EXPECT_TRUE(Corona_IsActive(253));
    Corona_DrawAll();
    EXPECT_EQ(Red(At(-60, 0)), 255);
    EXPECT_EQ(Red(At(60, 0)), 0);
    EXPECT_FALSE(Corona_IsActive(254));
    EXPECT_FALSE(Corona_IsActive(253));
    // kind 2 skips the test
    Corona_AddTextured(hidden, 20, 2, 255, 255, 255, 255, white);
    Corona_DrawAll();
    EXPECT_EQ(Red(At(60, 0)), 255);

    // kind 1 stays until cleared; once every slot is taken more are dropped
    glClear(GL_COLOR_BUFFER_BIT);
    for (int i = 0; i < 254; i++) Corona_AddTextured(seen, 20, 1, 255, 1, 0, 0, white);
    const vec3_t elsewhere = {60, 60, 0};
    Corona_AddTextured(elsewhere, 20, 2, 255, 255, 255, 255, white);
    Corona_DrawAll();
    Corona_DrawAll();
    for (int slot = 1; slot < 255; slot++) ASSERT_TRUE(Corona_IsActive(slot)) << slot;
    EXPECT_EQ(Red(At(60, 60)), 0);
    EXPECT_GT(Red(At(-60, 0)), 0);
    Corona_ClearAll();
    for (int slot = 1; slot < 255; slot++) ASSERT_FALSE(Corona_IsActive(slot)) << slot;
    EXPECT_FALSE(Corona_IsActive(0));
    EXPECT_FALSE(Corona_IsActive(255));

    // 666 keeps the depth test: hidden behind a nearer surface
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glDisable(GL_TEXTURE_2D);
    glColor3f(0, 0, 0);
    glBegin(GL_QUADS);
    glVertex3f(-100, -20, 10), glVertex3f(100, -20, 10), glVertex3f(100, 20, 10), glVertex3f(-100, 20, 10);
    glEnd();
    glEnable(GL_TEXTURE_2D);
    Corona_AddTextured(seen, 20, 666, 255, 255, 255, 255, white);
    Corona_AddTextured(elsewhere, 20, 666, 255, 255, 255, 255, white);
    Corona_DrawAll();
    EXPECT_EQ(Red(At(-60, 0)), 0);
    EXPECT_EQ(Red(At(60, 60)), 255);
}

TEST_F(CoronaTest, HaloFansFromTheGlowColourToABlackRim) {
    static model_t model;
    model.glow_radius = 40;
    model.glow_color[0] = 1, model.glow_color[1] = 0.5f, model.glow_color[2] = 0;
    entity_t ent{};
    ent.model = &model;
    Vec_Set(ent.origin, 0, 0, -1002);   // 1024 from the view
    Glow_DrawEntityHalo(&ent);
    EXPECT_NEAR(Red(At(0, 0)), 255, 8);   // the pixel's centre is half a pixel off the fan's
    EXPECT_NEAR(Green(At(0, 0)), 128, 4);
    EXPECT_NEAR(Red(At(20, 0)), 128, 8);   // halfway to the rim
    EXPECT_EQ(Red(At(44, 0)), 0);
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));

    // a flame's halo: raised 4 units, (1, 0.7, 0.4) x 0.75 x distance / 1024
    glClear(GL_COLOR_BUFFER_BIT);
    model.effect_type = 15;
    Glow_DrawEntityHalo(&ent);
    EXPECT_NEAR(Red(At(0, 0)), 191, 6);
    EXPECT_NEAR(Green(At(0, 0)), 134, 4);
    EXPECT_NEAR(Blue(At(0, 0)), 77, 3);

    // nothing from within the radius
    glClear(GL_COLOR_BUFFER_BIT);
    Vec_Set(ent.origin, 0, 0, 0);
    Glow_DrawEntityHalo(&ent);
    EXPECT_EQ(Red(At(0, 0)), 0);
}

}  // namespace
