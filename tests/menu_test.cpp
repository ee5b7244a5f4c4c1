// The status bar and the menus in a real GL context on llvmpipe: the bar's numbers
// read back through digit pictures that encode their characters, the frag order, the
// menu pages driven by key events, their queued commands and the cvars they set.
#include <GL/gl.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "client/client.h"
#include "client/menu.h"
#include "core/cmd.h"
#include "core/cvar.h"
#include "core/host.h"
#include "core/keys.h"
#include "core/sys.h"
#include "render/render.h"
#include "tests/core_fixture.h"
#include "tests/support/gl_context.h"
#include "tests/support/inproc.h"
#include "tests/support/screen_kit.h"
#include "tests/support/wad_writer.h"

#include <gtest/gtest.h>

namespace {

// The screen size in pixels. The reading positions below count from the top left corner, so the
// 24-pixel bar at the bottom starts at y = 216.
constexpr int W = 320, H = 240;

// A 32 x 32 digit picture (a size the textures keep as it is) whose top-left cell is the code font's glyph of c, lit in the
// given colour, so the glyph reader names the digit drawn there.
std::string DigitPicture(int c, uint8_t r, uint8_t g, uint8_t b) {
    const KitImage font = Kit_CodeFont();
    KitImage pic;
    pic.width = pic.height = 32;
    pic.rgba.assign(32 * 32 * 4, 0);
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++) {
            // The font picture holds 16 glyphs to a row, each 8 x 8: the high bits of c choose the
            // row and the low four the column. '5' is 0x35, so its cell starts at x = 40, y = 24.
            const size_t from = (size_t)(((c >> 4) * 8 + y) * font.width + (c & 15) * 8 + x) * 4;
            const size_t to = (size_t)(y * 32 + x) * 4;
            // Clear font pixels are skipped and stay fully transparent, so whatever lies behind
            // the digit shows through.
            if (!font.rgba[from + 3]) continue;
            pic.rgba[to] = r;
            pic.rgba[to + 1] = g;
            pic.rgba[to + 2] = b;
            pic.rgba[to + 3] = 255;
        }
    return Kit_TgaBytes(pic, 32, false);
}

// Runs the real bar code on a made-up game directory. SetUp writes the pictures, starts video and
// drawing and resets the client state; a test then fills in cl, calls Frame() and reads the
// characters back from the pixels. A digit can be recognised because its picture is a glyph of the
// code font, and its colour tells which of the two digit sets was used.
class SbarTest : public ::testing::Test {
protected:
    GameTree tree;
    // cl.scores points at this array, so it has to live as long as the test and not just SetUp.
    scoreboard_t scores[4] = {};
    void SetUp() override {
        Kit_WriteCodeFontFiles(tree);
        std::vector<KitLump> lumps = Kit_StandardGfxLumps();
        // the shotgun's seven picture rows read back as '0'-'6'
        const std::string shotgun_rows[7] = {"inv_shotgun", "inv2_shotgun", "inva1_shotgun", "inva2_shotgun",
                                             "inva3_shotgun", "inva4_shotgun", "inva5_shotgun"};
        // compare() gives 0 on a match, hence the negations. The matching lumps become 32 x 32,
        // the same size as the .tga pictures written for them below.
        for (KitLump &lump : lumps)
            if (!lump.name.compare(0, 4, "num_") || !lump.name.compare(0, 5, "anum_") ||
                std::find(shotgun_rows, shotgun_rows + 7, lump.name) != shotgun_rows + 7)
                lump.data = Kit_PicLump(32, 32);
        tree.Write("kv1/gfx.wad", Kit_WadBytes("WAD2", lumps));
        for (int i = 0; i < 10; i++) {
            // The normal digits are white and the warning digits red, so the green channel alone
            // tells them apart.
            tree.Write("kv1/gfx/wad/num_" + std::to_string(i) + ".tga", DigitPicture('0' + i, 255, 255, 255));
            tree.Write("kv1/gfx/wad/anum_" + std::to_string(i) + ".tga", DigitPicture('0' + i, 255, 0, 0));
        }
        // Row 0 is the weapon held but not in hand, row 1 the weapon in hand, and rows 2 to 6 are
        // the five pictures of the pick-up flash.
        for (int row = 0; row < 7; row++)
            tree.Write("kv1/gfx/wad/" + shotgun_rows[row] + ".tga", DigitPicture('0' + row, 255, 255, 255));
        for (const KitPicFile &file : Kit_MenuPictureFiles()) tree.Write("kv1/" + file.path, file.data);
        // the backgrounds and faces clear, so only the numbers and texts show
        KitImage clear;
        clear.width = 320;
        clear.height = 24;
        clear.rgba.assign(320 * 24 * 4, 0);
        for (const char *name : {"sbar", "ibar", "scorebar", "face1", "face2", "face3", "face4", "face5",
                                 "face_p1", "face_p2", "face_p3", "face_p4", "face_p5", "face_invis",
                                 "face_invul2", "face_inv2", "face_quad", "disc", "sb_armor1", "sb_armor2",
                                 "sb_armor3", "ibar", "num_colon", "num_slash"})
            tree.Write(std::string("kv1/gfx/wad/") + name + ".tga", Kit_TgaBytes(clear, 32, false));
        // The minus sign needs a readable picture in both sets, as a negative number can be drawn
        // in either colour.
        tree.Write("kv1/gfx/wad/num_minus.tga", DigitPicture('-', 255, 255, 255));
        tree.Write("kv1/gfx/wad/anum_minus.tga", DigitPicture('-', 255, 0, 0));
        sys_dedicated = 0;
        Test_StartVideo(tree, W, H);
        Test_StartDraw(tree);
        Sbar_Startup();
        // cl is global, so stats, items and times from an earlier test are wiped before the
        // defaults are set.
        memset(&cl, 0, sizeof(cl));
        cl.maxclients = 1;
        cl.scores = scores;
        // Entity numbers start at 1, so entity 1 is the player in score slot 0.
        cl.viewentity = 1;
        // 24 lines leave room for the bar alone; tests that need the inventory row above it raise
        // this to 48.
        scr_sbar_lines = 24;
        scr_con_current = 0;
    }
    void TearDown() override { sys_fatal_hook = nullptr; }
    // Draws one bar from the current cl and returns the whole screen. Clearing to black first
    // keeps the digits of an earlier call from being read again.
    static std::vector<uint8_t> Frame() {
        Draw_Setup2DProjection();
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        Sbar_Render();
        return Test_ReadPixels(0, 0, W, H);
    }
};

TEST_F(SbarTest, BarShowsHealthArmourAndAmmoInTheirColours) {
    struct Case {
        int health, armor, ammo;
        const char *health_text;
        bool health_red;
        const char *ammo_text;
        bool ammo_red;
    } cases[] = {
        {25, 0, 10, " 25", true, " 10", true},
        {26, 200, 11, " 26", false, " 11", false},
        {1234, 50, -5, "234", false, " -5", true},
    };
    for (const Case &c : cases) {
        cl.stats[STAT_HEALTH] = c.health;
        cl.stats[STAT_ARMOR] = c.armor;
        cl.stats[STAT_AMMO] = c.ammo;
        const std::vector<uint8_t> screen = Frame();
        const int y = H - 24;
        for (int k = 0; k < 3; k++) {
            // Digits are 24 pixels apart, so health is read at x = 136, 160 and 184, and ammo at
            // 248, 272 and 296.
            ReadGlyph health = Kit_ReadGlyph(screen, W, 136 + 24 * k, y);
            ReadGlyph ammo = Kit_ReadGlyph(screen, W, 248 + 24 * k, y);
            if (c.health_text[k] != ' ') {
                EXPECT_EQ(health.c, c.health_text[k]) << c.health << " digit " << k;
                // White digits have green at 255 and red ones at 0, so any limit in between
                // separates them.
                EXPECT_EQ(health.g < 64, c.health_red) << c.health;
            }
            if (c.ammo_text[k] != ' ') {
                EXPECT_EQ(ammo.c, c.ammo_text[k]) << c.ammo << " digit " << k;
                EXPECT_EQ(ammo.g < 64, c.ammo_red) << c.ammo;
            }
        }
    }
}

TEST_F(SbarTest, InvulnerabilityShowsRedSixesAndTheConsoleHidesTheBar) {
    cl.stats[STAT_HEALTH] = 100;
    cl.stats[STAT_ARMOR] = 80;
    // With this item bit set, the armour places at x = 24, 48 and 72 show 666 in red in place of
    // the 80 set above.
    cl.items = 0x100000;
    std::vector<uint8_t> screen = Frame();
    for (int k = 0; k < 3; k++) {
        ReadGlyph g = Kit_ReadGlyph(screen, W, 24 + 24 * k, H - 24);
        EXPECT_EQ(g.c, '6');
        EXPECT_LT(g.g, 64);
    }
    // A console as tall as the screen covers the bar, so nothing is drawn, and the reader gives 0
    // where it finds no glyph.
    scr_con_current = (float)vid.conheight;
    screen = Frame();
    EXPECT_EQ(Kit_ReadGlyph(screen, W, 136, H - 24).c, 0);
}

TEST_F(SbarTest, ScorePanelWhenDeadOrAskedFor) {
    cl.stats[STAT_HEALTH] = 50;
    cl.stats[STAT_MONSTERS] = 3;
    cl.stats[STAT_TOTALMONSTERS] = 12;
    // 125 seconds is 2 * 60 + 5, shown as 2:05 with the seconds padded to two digits.
    cl.time = 125;
    Str_CopyBounded(cl.levelname, "hall", sizeof(cl.levelname));
    Cmd_ExecuteLine("+showscores", CMD_FROM_LOCAL);
    std::vector<uint8_t> screen = Frame();
    EXPECT_EQ(Kit_ReadText(screen, W, 8, H - 20), "Monsters:  3 / 12     Time :  2:05");
    // The level name is centred on x = 232: "hall" is 4 * 8 = 32 pixels wide, so it starts 16 to
    // the left.
    EXPECT_EQ(Kit_ReadText(screen, W, 232 - 16, H - 12), "hall");
    Cmd_ExecuteLine("-showscores", CMD_FROM_LOCAL);
    screen = Frame();
    // The panel goes when the key is released, and health 50 is back with its 5 in the middle
    // place.
    EXPECT_EQ(Kit_ReadGlyph(screen, W, 136 + 24, H - 24).c, '5');
    // At zero health the panel shows without the key being held.
    cl.stats[STAT_HEALTH] = 0;
    screen = Frame();
    EXPECT_EQ(Kit_ReadText(screen, W, 8, H - 20), "Monsters:  3 / 12     Time :  2:05");
}

TEST_F(SbarTest, AWeaponFlashesAfterItsPickUpThenShowsWhetherItIsInHand) {
    Cvar_RegisterVariable(&sbar_weaponsalpha);   // 0.5, as the renderer has it
    scr_sbar_lines = 48;                         // the inventory row above the bar
    cl.stats[STAT_HEALTH] = 100;
    cl.items = 1;   // the shotgun
    // The pick-up time is indexed by the item's bit number, and the shotgun is bit 0.
    cl.item_gettime[0] = 10;
    struct Case {
        double since;
        int active;
        int row;
    } cases[] = {
        {0.0, 1, 2},   {0.3, 1, 5}, {0.75, 2, 4},   // the flash: tenths % 5 + 2, in hand or not
        {1.0, 1, 1},   {1.0, 2, 0},                  // then in hand, or only held
        {-0.5, 1, 1},                                // a pick-up ahead of the clock flashes no more
    };
    for (const Case &c : cases) {
        cl.time = 10 + c.since;
        cl.stats[STAT_ACTIVEWEAPON] = c.active;
        // The inventory row starts at H - 48, and the weapon pictures lie 8 pixels below its top.
        EXPECT_EQ(Kit_ReadGlyph(Frame(), W, 0, H - 40).c, '0' + c.row) << c.since << " " << c.active;
    }
}

// Over the inventory row in a game of several: at most four players by frags, equal
// frags in slot order, each over its colours, the local player's between brackets.
TEST_F(SbarTest, TopFragsListTheLeadersAndMarkTheLocalPlayer) {
    scr_sbar_lines = 48;
    cl.maxclients = 4;
    cl.stats[STAT_HEALTH] = 100;
    scoreboard_t five[5] = {};
    // Slot 4 has the most frags on purpose: if it were counted, 12 would head the list and push
    // out slot 3.
    const int frags[5] = {3, 7, 3, -2, 12};
    for (int i = 0; i < 5; i++) {
        five[i].frags = frags[i];
        snprintf(five[i].name, sizeof(five[i].name), "p%i", i);
    }
    cl.scores = five;
    cl.viewentity = 3;   // slot 2
    const std::vector<uint8_t> screen = Frame();
    const int white = 600;   // white glyphs over the colour fills
    auto frags_at = [&](int x) {
        std::string text;
        for (int k = 0; k < 3; k++) {
            const int c = Kit_ReadGlyph(screen, W, x + 8 * k, H - 48, white).c;
            // The reader's 0 for an empty place becomes a space, so a short number keeps its
            // padding and can be compared as text.
            text += c ? (char)c : ' ';
        }
        return text;
    };
    // slot 4 is not counted: maxclients is 4
    const char *expected[4] = {"  7", "  3", "  3", " -2"};
    // Each player takes 32 pixels, so the numbers start at x = 196, 228, 260 and 292. In order
    // they belong to slots 1, 0, 2 and 3.
    for (int i = 0; i < 4; i++) EXPECT_EQ(frags_at(8 * (23 + 4 * i) + 12), expected[i]) << i;
    // the local player (slot 2) is third, after slot 0 with the same frags (its right
    // bracket lies over its last digit, so only the left one reads back alone)
    EXPECT_EQ(Kit_ReadGlyph(screen, W, 8 * (23 + 8) + 6, H - 48, white).c, 16);
    // Slot 0 has the same 3 frags but no bracket, so the mark follows the player's slot and not
    // the score.
    EXPECT_EQ(Kit_ReadGlyph(screen, W, 8 * (23 + 4) + 6, H - 48, white).c, 0);
}

TEST_F(SbarTest, IntermissionShowsTheTimeSecretsAndMonstersInBigDigits) {
    // The clock is drawn in parts: the minutes as a three-place number, then the tens and the ones
    // of the seconds each at their own place. 125 gives 2, 0 and 5.
    cl.completed_time = 125;
    cl.stats[STAT_SECRETS] = 1;
    cl.stats[STAT_TOTALSECRETS] = 3;
    cl.stats[STAT_MONSTERS] = 12;
    cl.stats[STAT_TOTALMONSTERS] = 40;
    Draw_Setup2DProjection();
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    Sbar_DrawIntermission();
    const std::vector<uint8_t> screen = Test_ReadPixels(0, 0, W, H);
    // Reads a number of three big digits 24 pixels apart. The time, secrets and monsters rows
    // start at y = 64, 104 and 144.
    auto number = [&](int x, int y) {
        std::string text;
        for (int k = 0; k < 3; k++) {
            const int c = Kit_ReadGlyph(screen, W, x + 24 * k, y).c;
            text += c ? (char)c : ' ';
        }
        return text;
    };
    const int cx = W / 2, cy = H / 2;
    EXPECT_EQ(number(cx, cy - 56), "  2");   // 2:05
    EXPECT_EQ(Kit_ReadGlyph(screen, W, cx + 86, cy - 56).c, '0');
    EXPECT_EQ(Kit_ReadGlyph(screen, W, cx + 106, cy - 56).c, '5');
    EXPECT_EQ(number(cx, cy - 16), "  1");
    EXPECT_EQ(number(cx + 80, cy - 16), "  3");
    EXPECT_EQ(number(cx, cy + 24), " 12");
    EXPECT_EQ(number(cx + 80, cy + 24), " 40");
}

TEST(SbarNumbers, TextOfNumbersAndTheFragOrder) {
    struct Case {
        int32_t number;
        const char *text;
    } cases[] = {{0, "0"}, {-5, "-5"}, {1234, "1234"}, {INT_MIN, "-2147483648"}, {INT_MAX, "2147483647"}};
    for (const Case &c : cases) {
        // The longest text, "-2147483648", has 11 characters, and with the closing zero it fills
        // this buffer exactly. INT_MIN is also the one value whose negative does not fit in 32
        // bits.
        char text[12];
        EXPECT_EQ(Sbar_IntToText(c.number, text), (int)strlen(c.text));
        EXPECT_STREQ(text, c.text);
    }
    scoreboard_t scores[5] = {};
    const int frags[5] = {3, 7, 3, 0, 7};
    for (int i = 0; i < 5; i++) {
        scores[i].frags = frags[i];
        snprintf(scores[i].name, sizeof(scores[i].name), "p%i", i);
    }
    scores[3].name[0] = 0;   // an empty slot is not listed
    // There is no fixture here, so the test clears the global client state itself.
    memset(&cl, 0, sizeof(cl));
    cl.scores = scores;
    cl.maxclients = 5;
    int order[CL_MAX_SCOREBOARD];
    ASSERT_EQ(Sbar_OrderFrags(order), 4);
    // The two 7s in slots 1 and 4 come first, then the two 3s in slots 0 and 2. Slot 3 has no name
    // and is left out, which makes the count 4 and not 5.
    const int expected[4] = {1, 4, 0, 2};   // equal frags keep slot order
    for (int i = 0; i < 4; i++) EXPECT_EQ(order[i], expected[i]) << i;
}

// ---- the menus, by key events ----

class MenuTest : public CoreTest {
protected:
    // The base fixture comes first, then the cvars the pages read and change, then the menu. The
    // command buffer is emptied last, so that Queued() shows only what the test's own keys add,
    // and menu_state is reset because it is global.
    void SetUp() override {
        CoreTest::SetUp();
        Cvar_RegisterVariable(&cl_forwardspeed);
        Cvar_RegisterVariable(&cl_backspeed);
        Cvar_RegisterVariable(&sensitivity);
        Cvar_RegisterVariable(&m_pitch);
        Cvar_RegisterVariable(&cl_name);
        Cvar_RegisterVariable(&cl_color);
        Menu_Startup();
        SZ_Empty(&cbuf_text);
        menu_state = menu_none;
    }
    // Sends a press and a release for each key, so none is still held when the next one arrives.
    static void Keys(std::initializer_list<int> keys) {
        for (int k : keys) {
            Key_HandleEvent(k, true);
            Key_HandleEvent(k, false);
        }
    }
    // Commands waiting in the buffer, not yet run. The length is passed because the buffer's text
    // need not end in a zero.
    static std::string Queued() { return std::string((const char *)cbuf_text.data, cbuf_text.cursize); }
};

TEST_F(MenuTest, ToggleOpensClosesAndLeavesTheConsoleToItself) {
    Cmd_ExecuteLine("togglemenu", CMD_FROM_LOCAL);
    EXPECT_EQ(key_dest, key_menu);
    EXPECT_EQ(menu_state, menu_main);
    Cmd_ExecuteLine("togglemenu", CMD_FROM_LOCAL);
    EXPECT_EQ(key_dest, key_game);
    EXPECT_EQ(menu_state, menu_none);
    Cmd_ExecuteLine("menu_options", CMD_FROM_LOCAL);
    // From a page below the main one the toggle goes to the main page and does not close the menu.
    Cmd_ExecuteLine("togglemenu", CMD_FROM_LOCAL);
    EXPECT_EQ(menu_state, menu_main);
    Keys({K_ESCAPE});
    EXPECT_EQ(key_dest, key_game);
}

TEST_F(MenuTest, NewGameFromTheMainPageByKeys) {
    Keys({K_ESCAPE});   // Escape in the game opens the main page
    ASSERT_EQ(menu_state, menu_main);
    // The first Enter opens the single player page and the second picks New Game. Nothing runs the
    // buffer here, so both commands can be read back in order.
    Keys({K_ENTER, K_ENTER});
    EXPECT_EQ(key_dest, key_game);
    EXPECT_EQ(Queued(), "maxplayers 1\nmap start\n");
}

TEST_F(MenuTest, ControlsChangeTheirCvars) {
    Cmd_ExecuteLine("menu_controls", CMD_FROM_LOCAL);
    Keys({K_DOWNARROW});   // Mouse Speed
    // More presses than the range needs: the speed must stop at 11 and stay there.
    for (int i = 0; i < 30; i++) Keys({K_RIGHTARROW});
    EXPECT_EQ(Cvar_GetValue("sensitivity"), 11);
    Keys({K_DOWNARROW, K_ENTER});   // Always Run
    EXPECT_EQ(Cvar_GetValue("cl_forwardspeed"), 400);
    EXPECT_EQ(Cvar_GetValue("cl_backspeed"), 400);
    Keys({K_ENTER});
    EXPECT_EQ(Cvar_GetValue("cl_forwardspeed"), 200);
    // Kept as a copy to compare with later. Inverting twice must give back the very same text, not
    // just a nearby number.
    const std::string pitch = Cvar_GetString("m_pitch");
    Keys({K_DOWNARROW, K_ENTER});   // Invert Mouse
    EXPECT_LT(Cvar_GetValue("m_pitch"), 0);
    Keys({K_ENTER});
    EXPECT_EQ(std::string(Cvar_GetString("m_pitch")), pitch);
}

TEST_F(MenuTest, BindingsGrabAKeyAndTheQuoteKeyReadsBack) {
    Cmd_ExecuteLine("menu_keys", CMD_FROM_LOCAL);
    // Enter starts the grab and the next key is the one bound. The menu only queues a bind
    // command, so the buffer has to run before the binding can be seen.
    Keys({K_ENTER, 'k'});
    Cbuf_Run();
    ASSERT_TRUE(key_bindings['k']);
    EXPECT_STREQ(key_bindings['k'], "+attack");
    Keys({K_ENTER, '`'});   // the grave accent cancels a grab
    Cbuf_Run();
    // A key never bound has a null entry and an unbound one may have an empty text; both count as
    // no binding.
    EXPECT_FALSE(key_bindings['`'] && key_bindings['`'][0]);
    // A bare quote would end the quoted key name in a bind command, so this key has to go by a
    // name, the one looked for in the saved text below.
    Keys({K_ENTER, '"'});
    Cbuf_Run();
    ASSERT_TRUE(key_bindings['"']);
    EXPECT_STREQ(key_bindings['"'], "+attack");
    FILE *f = tmpfile();
    Key_SaveBindings(f);
    rewind(f);
    char text[512] = {};
    // Reading one byte less than the zeroed buffer holds leaves a closing zero for strstr.
    fread(text, 1, sizeof(text) - 1, f);
    fclose(f);
    EXPECT_NE(strstr(text, "bind \"DOUBLEQUOTE\" \"+attack\""), nullptr) << text;
    Keys({K_BACKSPACE});   // removes every binding of the row
    // Clearing a row leaves an empty text and not a null pointer, which reading the first
    // character here relies on.
    EXPECT_FALSE(key_bindings['k'][0]);
    EXPECT_FALSE(key_bindings['"'][0]);
}

TEST_F(MenuTest, SetupNameRefusesAQuote) {
    Cmd_ExecuteLine("menu_setup", CMD_FROM_LOCAL);
    Keys({K_UPARROW, K_UPARROW, K_UPARROW});   // from "Accept Changes" up to the player name
    // Far more presses than the name needs, so the field is empty whatever it held; extra ones
    // must do no harm.
    for (int i = 0; i < 40; i++) Keys({K_BACKSPACE});
    // The name is sent inside quotes, so a quote in it would end it early and is dropped. A
    // semicolon within quotes does not split the command, so it is kept.
    for (int c : {'a', '"', ';', 'b'}) Keys({c});
    Keys({K_DOWNARROW, K_DOWNARROW, K_DOWNARROW, K_ENTER});
    EXPECT_EQ(Queued(), "name \"a;b\"\n");
}

TEST_F(MenuTest, QuitFromTheGameWithNoClosesTheMenus) {
    Cmd_ExecuteLine("menu_quit", CMD_FROM_LOCAL);
    EXPECT_EQ(menu_state, menu_quit);
    // Refusing goes back to where the quit page was opened from: the game here, the options page
    // in the second half, where a capital N answers as well.
    Keys({'n'});
    EXPECT_EQ(key_dest, key_game);
    Cmd_ExecuteLine("menu_options", CMD_FROM_LOCAL);
    Cmd_ExecuteLine("menu_quit", CMD_FROM_LOCAL);
    Keys({'N'});
    EXPECT_EQ(menu_state, menu_options);
    EXPECT_EQ(key_dest, key_menu);
}

TEST(MenuSlider, KnobPlaceWithAnyMaximum) {
    struct Case {
        float maximum, value;
        int place;
    } cases[] = {{10, 10, 9}, {10, 0, 0}, {10, 5, 5}, {0, 5, 0}, {-3, 5, 0}, {10, -4, 0}};
    for (const Case &c : cases) {
        const char *text = Menu_FormatSliderText(c.maximum, c.value);
        ASSERT_EQ(strlen(text), 10u);
        // Checks every cell, so exactly one knob must appear. The cast to byte matters: where char
        // is signed, 131 would read as -125 and never match.
        for (int i = 0; i < 10; i++)
            EXPECT_EQ((byte)text[i] == 131, i == c.place) << c.maximum << " " << c.value << " " << i;
    }
}

}  // namespace
