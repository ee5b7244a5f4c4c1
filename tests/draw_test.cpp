// 2D drawing in a real GL context on llvmpipe: text with the colour codes read back
// through a font whose glyphs encode their characters, the console panel, its edit and
// notify lines, the picture cache and hostile pictures, the crosshair and the fills.
#include <GL/gl.h>

#include <cstring>

#include "core/cmd.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/host.h"
#include "core/keys.h"
#include "core/sys.h"
#include "core/wad.h"
#include "render/gl_vid.h"
#include "render/render.h"
#include "tests/support/gl_context.h"
#include "tests/support/inproc.h"
#include "tests/support/screen_kit.h"
#include "tests/support/wad_writer.h"

#include <gtest/gtest.h>

namespace {

constexpr int W = 320, H = 240;

class DrawTest : public ::testing::Test {
protected:
    GameTree tree;
    void SetUp() override { Kit_WriteCodeFontFiles(tree); }
    void TearDown() override { sys_fatal_hook = nullptr; }
    void Start() {
        sys_dedicated = 0;
        Test_StartVideo(tree, W, H);
        Test_StartDraw(tree);
        Output();
        Frame();
    }
    std::string Output() { return Test_ConsoleOutput(tree.Path("kv1")); }
    static void Frame() {
        Draw_Setup2DProjection();
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    static std::vector<uint8_t> Screen() { return Test_ReadPixels(0, 0, W, H); }
    static std::string TextAt(int x, int y) { return Kit_ReadText(Screen(), W, x, y); }
};

TEST_F(DrawTest, TextReadsBackWithColourCodesTakingNoPlace) {
    Start();
    EXPECT_EQ(vid.conwidth, (uint32_t)W);
    struct Case {
        const char *text;
        int count;
        const char *shown;
    } cases[] = {
        {"hello world", 0, "hello world"},
        {"&f9000 red&r white", 0, "red white"},
        {"ab&f900", 0, "ab"},          // ends inside a code
        {"ab&r", 0, "ab"},             // "&r" with nothing after it ends the text
        {"ab&rc", 0, "ab"},            // one character after it is not enough
        {"a&b&&c", 0, "a&b&&c"},       // "&" before anything else is a character
        {"abcdef", 3, "abc"},          // a count stops early
        {"&f9000 xy", 8, "x"},         // the code's characters count
    };
    int y = 0;
    for (const Case &c : cases) {
        Draw_Text(8, y, c.text, c.count);
        y += 16;
    }
    std::vector<uint8_t> screen = Screen();
    y = 0;
    for (const Case &c : cases) {
        EXPECT_EQ(Kit_ReadText(screen, W, 8, y), c.shown) << c.text;
        y += 16;
    }
    // red from "&f900", white again after "&r"; the next text starts white
    ReadGlyph red = Kit_ReadGlyph(screen, W, 8, 16), white = Kit_ReadGlyph(screen, W, 40, 16);
    EXPECT_EQ(red.c, 'r');
    EXPECT_GE(red.r, 250);
    EXPECT_LE(red.g, 5);
    EXPECT_GE(white.g, 250);
    ReadGlyph after = Kit_ReadGlyph(screen, W, 8, 48);   // "ab" after "ab&f900"
    EXPECT_GE(after.g, 250);
    ReadGlyph next = Kit_ReadGlyph(screen, W, 8, 64);
    EXPECT_GE(next.g, 250) << "the colour is white for the next text";

    // letters as colour digits: (c - '0') / 9 unclamped, so 'A' is full and '0' none
    Frame();
    Draw_Text(8, 8, "&fA0A0 q", 0);
    ReadGlyph q = Kit_ReadGlyph(Screen(), W, 8, 8);
    EXPECT_EQ(q.c, 'q');
    EXPECT_GE(q.r, 250);
    EXPECT_LE(q.g, 5);
    EXPECT_GE(q.b, 250);
}

TEST_F(DrawTest, HighSetScaledTextAndTheStaircaseAtTheRightEdge) {
    Start();
    Draw_TextHighSet(8, 8, "AB", 0);
    std::vector<uint8_t> screen = Screen();
    EXPECT_EQ(Kit_ReadGlyph(screen, W, 8, 8).c, 'A' | 128);
    EXPECT_EQ(Kit_ReadGlyph(screen, W, 16, 8).c, 'B' | 128);

    // size 4 gives 8-pixel glyphs, 10 gives 16-pixel ones
    Frame();
    Draw_TextScaled(8, 8, "M", 0, 4);
    Draw_TextScaled(8, 40, "M", 0, 10);
    screen = Screen();
    EXPECT_EQ(Kit_ReadGlyph(screen, W, 8, 8).c, 'M');
    auto lit = [&](int x, int y) { return screen[((size_t)y * W + x) * 4] > 100; };
    EXPECT_TRUE(lit(15, 8));
    EXPECT_FALSE(lit(16, 8));
    EXPECT_TRUE(lit(23, 40));   // 16 wide
    EXPECT_TRUE(lit(23, 41));   // rows two pixels high
    EXPECT_FALSE(lit(24, 40));

    // past the width - 16 every further glyph steps down a row
    Frame();
    std::string line(40, 'x');
    Draw_Text(8, 8, line.c_str(), 0);
    screen = Screen();
    EXPECT_EQ(Kit_ReadGlyph(screen, W, 296, 8).c, 'x');    // x = 296 is not past 304
    EXPECT_EQ(Kit_ReadGlyph(screen, W, 304, 8).c, 'x');
    EXPECT_EQ(Kit_ReadGlyph(screen, W, 312, 16).c, 'x');   // drawn after x passed 304
}

TEST_F(DrawTest, ConsolePanelShowsTheLastLinesTheEditLineAndTheBuildString) {
    Start();
    for (int i = 0; i < 30; i++) Con_Message("line %i\n", i);
    Con_Message("&f9000 warned &r plain\n");
    key_dest = key_console;
    Str_Copy(key_lines[key_edit_line], "]map start");
    key_linepos = 4;
    key_insert_mode = 1;
    host_wallclock = 0.25;   // the cursor's blink phase is on
    Con_DrawPanel(H, true);
    std::vector<uint8_t> screen = Screen();
    // the edit line two rows from the bottom, with the insert cursor over its fifth character
    EXPECT_EQ(Kit_ReadText(screen, W, 8, H - 16).substr(0, 10), std::string("]map") + (char)141 + "start");
    // the printed rows above it, newest last; the codes take no place
    int slots = (H - 16) / 8, y = H % 8 + (slots - 1) * 8;
    EXPECT_EQ(Kit_ReadText(screen, W, 8, y), "warned plain");
    EXPECT_EQ(Kit_ReadText(screen, W, 8, y - 8), "line 29");
    EXPECT_EQ(Kit_ReadText(screen, W, 8, y - 16), "line 28");
    ReadGlyph warned = Kit_ReadGlyph(screen, W, 8, y), plain = Kit_ReadGlyph(screen, W, 8 + 7 * 8, y);
    EXPECT_GE(warned.r, 250);
    EXPECT_LE(warned.g, 5);
    EXPECT_GE(plain.g, 250);
    // the build string at the bottom right
    const int length = (int)strlen(draw_build_string);
    EXPECT_EQ(Kit_ReadText(screen, W, W - 8 * length - 8, H - 16).substr(0, length), draw_build_string);

    // blink off and insert off: no cursor; insert off shows glyph 11
    Frame();
    host_wallclock = 0.5;
    Con_DrawPanel(H, true);
    EXPECT_EQ(Kit_ReadText(Screen(), W, 8, H - 16).substr(0, 11), "]map start ");
    Frame();
    host_wallclock = 0.75;
    key_insert_mode = 0;
    Con_DrawPanel(H, true);
    EXPECT_EQ(Kit_ReadGlyph(Screen(), W, 8 + 4 * 8, H - 16).c, 11);

    // a half-height panel shows its last rows at the bottom of its own height
    Frame();
    Con_DrawPanel(H / 2, false);
    screen = Screen();
    EXPECT_EQ(Kit_ReadText(screen, W, 8, H / 2 % 8 + ((H / 2 - 16) / 8 - 1) * 8), "warned plain");
    EXPECT_EQ(Kit_ReadText(screen, W, 8, H / 2 + 8), "");
}

TEST_F(DrawTest, NotifyLinesShowRecentRowsAndTheChatPrompt) {
    Start();
    Con_ResetNotify();
    host_wallclock = 10;
    Con_Message("first\n");
    Con_Message("second\n");
    key_dest = key_message;
    con_chat_team = 0;
    Str_Copy(chat_buffer, "hi");
    host_wallclock = 12.9;
    Con_DrawNotifyLines();
    std::vector<uint8_t> screen = Screen();
    EXPECT_EQ(Kit_ReadText(screen, W, 8, 0), "first");
    EXPECT_EQ(Kit_ReadText(screen, W, 8, 8), "second");
    // "say:" then the buffer 16 pixels on, then the blinking cursor (10 or 11)
    EXPECT_EQ(Kit_ReadText(screen, W, 8, 16).substr(0, 4), "say:");
    EXPECT_EQ(Kit_ReadText(screen, W, 8 + 4 * 8 + 16, 16).substr(0, 2), "hi");
    EXPECT_EQ(Kit_ReadGlyph(screen, W, 8 + 6 * 8 + 16, 16).c, 11);
    // past con_notifytime the rows are gone
    Frame();
    key_dest = key_game;
    host_wallclock = 13.5;
    Con_DrawNotifyLines();
    EXPECT_EQ(Kit_ReadText(Screen(), W, 8, 0), "");
}

TEST_F(DrawTest, CachedPicturesAreLoadedOnceAndBadFilesGiveEmptyPictures) {
    tree.Write("kv1/gfx/a.lmp", Kit_PicLump(16, 8, std::vector<uint8_t>(16 * 8, 40)));
    std::string lump = Kit_PicLump(4, 4);
    auto patched = [&](size_t at, int32_t v) {
        std::string s = lump;
        memcpy(&s[at], &v, 4);
        return s;
    };
    tree.Write("kv1/gfx/short.lmp", lump.substr(0, lump.size() - 1));
    tree.Write("kv1/gfx/header.lmp", lump.substr(0, 6));
    tree.Write("kv1/gfx/negative.lmp", patched(0, -4));
    tree.Write("kv1/gfx/zero.lmp", patched(4, 0));
    tree.Write("kv1/gfx/huge.lmp", patched(0, 0x40000000));
    tree.Write("kv1/gfx/wrap.lmp", patched(0, 65536) + std::string(16, '\0'));
    Start();

    glpic_t *a = Draw_CachePic("gfx/a.lmp");
    EXPECT_EQ(a->width, 16);
    EXPECT_EQ(a->height, 8);
    EXPECT_NE(a->texnum, 0u);
    tree.Write("kv1/gfx/a.lmp", std::string());   // never read again
    EXPECT_EQ(Draw_CachePic("gfx/a.lmp"), a);
    Draw_PicQuad(100, 100, a);
    const uint32_t colour = Test_ReadPixel(100, 100);
    EXPECT_EQ(colour, palette_rgba[40]);
    EXPECT_EQ(Test_ReadPixel(116, 100) & 0xffffff, 0u);
    Output();

    for (const char *bad : {"gfx/short.lmp", "gfx/header.lmp", "gfx/negative.lmp", "gfx/zero.lmp", "gfx/huge.lmp",
                            "gfx/wrap.lmp", "gfx/missing.lmp"}) {
        SCOPED_TRACE(bad);
        glpic_t *pic = Draw_CachePic(bad);
        EXPECT_EQ(pic->width, 0);
        EXPECT_EQ(pic->texnum, 0u);
        EXPECT_NE(Output().find(std::string("'") + bad + "'"), std::string::npos);
        Draw_PicQuad(0, 0, pic);   // draws nothing
        EXPECT_EQ(Draw_CachePic(bad), pic);
        EXPECT_EQ(Output(), "") << "reported once";
    }

    // the cache fills at 128 names; later names are refused with one message
    for (int i = 8; i < MAX_CACHED_PICS; i++) Draw_CachePic(COM_TempFormat("gfx/n%i.lmp", i));
    Output();
    tree.Write("kv1/gfx/late.lmp", Kit_PicLump(4, 4));
    glpic_t *late = Draw_CachePic("gfx/late.lmp");
    EXPECT_EQ(late->texnum, 0u);
    EXPECT_EQ(Output(), "menu_numcachepics == MAX_CACHED_PICS: 'gfx/late.lmp' not loaded\n");
    Draw_CachePic("gfx/late2.lmp");
    EXPECT_EQ(Output(), "");
    EXPECT_EQ(Draw_CachePic("gfx/a.lmp"), a) << "cached names still answer";
}

TEST_F(DrawTest, PicturesFromImagesWadAndThePlayerPicture) {
    // a loose image replaces a picture's texture; only "pics/" takes its size too
    KitImage blue;
    blue.width = blue.height = 32;
    blue.rgba.assign(32 * 32 * 4, 0);
    for (size_t i = 0; i < blue.rgba.size(); i += 4) blue.rgba[i + 2] = blue.rgba[i + 3] = 255;
    tree.Write("kv1/gfx/b.lmp", Kit_PicLump(8, 8));
    tree.Write("kv1/gfx/b.tga", Kit_TgaBytes(blue, 32, false));
    tree.Write("kv1/pics/c.lmp", Kit_PicLump(8, 8));
    tree.Write("kv1/pics/c.tga", Kit_TgaBytes(blue, 32, false));
    std::vector<uint8_t> player(10 * 20);
    for (int y = 0; y < 20; y++)
        for (int x = 0; x < 10; x++) player[y * 10 + x] = x < 5 ? 255 : (uint8_t)(y < 10 ? 1 : 2);
    tree.Write("kv1/gfx/menuplyr.lmp", Kit_PicLump(10, 20, player));
    Start();

    glpic_t *b = Draw_CachePic("gfx/b.lmp"), *c = Draw_CachePic("pics/c.lmp");
    EXPECT_EQ(b->width, 8);
    EXPECT_EQ(c->width, 32);
    Draw_PicQuad(0, 0, b);
    EXPECT_EQ(Test_ReadPixel(4, 4) & 0xffffff, 0xff0000u);

    // a wad picture keeps the lump's size; the same lump gives the same picture
    glpic_t *disc = Draw_LoadWadPic("disc");
    EXPECT_EQ(disc->width, 24);
    EXPECT_EQ(Draw_LoadWadPic("disc"), disc);

    // the recoloured player picture: 255 transparent, others through the translation
    Frame();
    glpic_t *pic = Draw_CachePic("gfx/menuplyr.lmp");
    byte translation[256];
    for (int i = 0; i < 256; i++) translation[i] = (byte)i;
    translation[1] = 100;
    Draw_PlayerPicRecoloured(50, 50, pic, translation);
    EXPECT_EQ(Test_ReadPixel(51, 55) & 0xffffff, 0u);
    EXPECT_EQ(Test_ReadPixel(58, 52), palette_rgba[100]);
    EXPECT_EQ(Test_ReadPixel(58, 67), palette_rgba[2]);
}

TEST_F(DrawTest, CrosshairDefaultScriptAndEmptySlots) {
    Start();
    EXPECT_EQ(Output(), "");
    // no script: slot 1's white plus at (w/2 - 16, h/2 - 8), alpha 214 over black
    Draw_ScriptedCrosshair(5);
    const int x = W / 2 - 16, y = H / 2 - 8;
    const uint32_t centre = Test_ReadPixel(x + 15, y + 15);
    EXPECT_NEAR((int)(centre & 0xff), 214, 2);
    EXPECT_EQ(Test_ReadPixel(x + 10, y + 15) & 0xffffff, 0u);
    EXPECT_EQ(Test_ReadPixel(x + 15, y + 10) & 0xffffff, 0u);
}

TEST_F(DrawTest, CrosshairScriptSetsSlotsAndIgnoresNamesThatAreNotDigits) {
    KitImage green;
    green.width = green.height = 8;
    green.rgba.assign(8 * 8 * 4, 255);
    tree.Write("kv1/gfx/ch.tga", Kit_TgaBytes(green, 32, false));
    tree.Write("kv1/scripts/crosshair.txt",
               "1 { file gfx/ch set xsize 8 set ysize 4 set red 0 set green 1 set blue 0 set alpha 1 set glow 5 }\n"
               "A { set xsize 99 file gfx/ch }\n# { set alpha 1 }\n");
    sys_dedicated = 0;
    Test_StartVideo(tree, W, H);
    Test_StartDraw(tree);
    EXPECT_NE(Output().find(" *Loaded crosshair script\n"), std::string::npos);
    Frame();
    Draw_ScriptedCrosshair(1);
    const int x = W / 2 - 16, y = H / 2 - 8;
    EXPECT_EQ(Test_ReadPixel(x + 1, y + 1) & 0xffffff, 0x00ff00u);
    EXPECT_EQ(Test_ReadPixel(x + 7, y + 3) & 0xffffff, 0x00ff00u);
    EXPECT_EQ(Test_ReadPixel(x + 8, y + 1) & 0xffffff, 0u);
    EXPECT_EQ(Test_ReadPixel(x + 1, y + 4) & 0xffffff, 0u);
    // slot 2 was never set: nothing shows
    Frame();
    Draw_ScriptedCrosshair(2);
    std::vector<uint8_t> screen = Screen();
    for (size_t i = 0; i < screen.size(); i += 4) ASSERT_EQ(screen[i] | screen[i + 1] | screen[i + 2], 0) << i;
}

TEST_F(DrawTest, FillsDimTileAndTheMissingScriptMessage) {
    Start();
    Draw_FillPaletteRect(10, 10, 4, 4, 200);
    EXPECT_EQ(Test_ReadPixel(11, 11) & 0xffffff, host_palette[600] | host_palette[601] << 8 | host_palette[602] << 16);
    EXPECT_EQ(Test_ReadPixel(14, 11) & 0xffffff, 0u);
    // the dim is black at 0.75 over what is there
    Frame();
    Draw_FillPaletteRect(0, 0, W, H, 200);
    Draw_DimScreen();
    EXPECT_NEAR((int)(Test_ReadPixel(5, 5) & 0xff), host_palette[600] / 4, 2);
    // the tile repeats every 64 pixels from the screen's origin: the kit's backtile
    // pixel (x, y) is palette index x + y + 2
    Frame();
    Draw_TileBackground(0, 0, W, H);
    EXPECT_EQ(Test_ReadPixel(3, 4), Test_ReadPixel(67, 132));
    EXPECT_EQ(Test_ReadPixel(3, 4), palette_rgba[9]);

}

TEST(DrawStartup, AMissingConsoleBackgroundIsFatalAndAMissingCrosshairScriptIsNot) {
    GameTree tree;
    sys_dedicated = 0;
    tree.Write("kv1/gfx.wad", Kit_GfxWadBytes());
    EXPECT_EQ(Test_FatalText([&] {
                  Test_StartVideo(tree, W, H);
                  W_LoadWadFile("gfx.wad");
                  Draw_Startup();
              }),
              "Couldn't load gfx/conback.lmp");
    const std::string log = Test_ConsoleOutput(tree.Path("kv1"));
    EXPECT_NE(log.find("Loading Scripts\n"), std::string::npos);
    EXPECT_NE(log.find(" &f9000 *Failed to load crosshair script &r\n"), std::string::npos);
    sys_fatal_hook = nullptr;
}

}  // namespace
