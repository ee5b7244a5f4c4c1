// HUD pictures through the real parser and the real 2D drawing on llvmpipe: every anchor
// kind, the slot chosen by name, the drawing kinds, the full table, picture entities
// drawn for one frame; the overlay menu's commands and its drawing read back as text.
#include <GL/gl.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "client/client.h"
#include "core/cmd.h"
#include "core/cvar.h"
#include "core/host.h"
#include "core/mathlib.h"
#include "core/sizebuf.h"
#include "core/sys.h"
#include "render/gl_hud.h"
#include "render/model.h"
#include "render/render.h"
#include "server/protocol.h"
#include "tests/support/client_kit.h"
#include "tests/support/gl_context.h"
#include "tests/support/inproc.h"
#include "tests/support/screen_kit.h"
#include "tests/support/wad_writer.h"

namespace {

constexpr int W = 320, H = 240;

class HudTest : public ::testing::Test {
protected:
    GameTree tree;
    void SetUp() override {
        Kit_WriteCodeFontFiles(tree);
        tree.Write("kv1/gfx/a.lmp", Kit_PicLump(4, 4, std::vector<uint8_t>(16, 40)));
        tree.Write("kv1/gfx/b.lmp", Kit_PicLump(4, 4, std::vector<uint8_t>(16, 80)));
        tree.Write("kv1/pics/sign.lmp", Kit_PicLump(10, 6, std::vector<uint8_t>(60, 120)));
        sys_dedicated = 0;
        Test_StartVideo(tree, W, H);
        Test_StartDraw(tree);
        ASSERT_EQ(vid.width, (uint32_t)W);
        ASSERT_EQ(vid.height, (uint32_t)H);
        // loaded now, so the disc icon a load shows stays out of the frames read back
        for (const char *pic : {"gfx/a.lmp", "gfx/b.lmp"}) Draw_CachePic(pic);
        Output();
    }
    void TearDown() override { sys_fatal_hook = nullptr; }
    std::string Output() { return Test_ConsoleOutput(tree.Path("kv1")); }

    // The message through the client's real parser.
    static void Parse(SvcMessage &m) {
        net_msgbuf = m.buf;
        CL_ParseServerMessage();
        EXPECT_EQ(msg_read.readcount, m.buf.cursize) << "every field read";
    }
    // A cleared 2D frame with one layer drawn, read back.
    static std::vector<uint8_t> Draw(void (*layer)(void) = SCR_DrawHudPics) {
        Draw_Setup2DProjection();
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        layer();
        glFinish();
        return Test_ReadPixels(0, 0, W, H);
    }
    static uint32_t Rgb(const std::vector<uint8_t> &p, int x, int y) {
        const uint8_t *c = &p[((size_t)y * W + x) * 4];
        return c[0] | c[1] << 8 | c[2] << 16;
    }
    // The top-left pixel of the palette colour, (-1, -1) when none shows it.
    static std::pair<int, int> Find(const std::vector<uint8_t> &p, int index) {
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++)
                if (Rgb(p, x, y) == (palette_rgba[index] & 0xffffff)) return {x, y};
        return {-1, -1};
    }
    static int Count(const std::vector<uint8_t> &p, int index) {
        int n = 0;
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++) n += Rgb(p, x, y) == (palette_rgba[index] & 0xffffff);
        return n;
    }
};

TEST_F(HudTest, EveryAnchorKindPlacesThePictureFromItsEdgeCornerOrCentre) {
    const int B = HUD_ANCHOR_BIAS;
    struct {
        int kind, x, y, want_x, want_y;
    } cases[] = {
        {0, 10, 20, 10, 20},            {1, 30, 20, W - 30, 20},       {2, 10, 30, 10, H - 30},
        {3, 30, 30, W - 30, H - 30},    {4, B + 10, B - 10, 170, 110}, {5, B, 5, 160, 5},
        {6, B - 10, 30, 150, H - 30},   {7, 3, B + 4, 3, 124},         {8, 20, B, W - 20, 120},
        {9, 7, 8, 7, 8},                {200, 7, 9, 7, 9},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.kind);
        SvcMessage m;
        Proto_WriteShowHudPic(&m.buf, c.kind, "p", "gfx/a.lmp", c.x, c.y);
        Parse(m);
        std::vector<uint8_t> shot = Draw();
        EXPECT_EQ(Find(shot, 40), std::make_pair(c.want_x, c.want_y));
        EXPECT_EQ(Count(shot, 40), 16) << "one slot, drawn once";
    }
    // a move takes its own anchor kind
    SvcMessage move;
    Proto_WriteMoveHudPic(&move.buf, "p", 3, 50, 60);
    Parse(move);
    EXPECT_EQ(Find(Draw(), 40), std::make_pair(W - 50, H - 60));
}

TEST_F(HudTest, SlotsAreFoundByNameChangedHiddenAndCleared) {
    SvcMessage m;
    m.Byte(svc_showlmp).String("one").String("gfx/a.lmp").Short(10).Short(10);
    Proto_WriteShowHudPic(&m.buf, 0, "two", "gfx/a.lmp", 100, 10);
    Proto_WriteUpdateHudPic(&m.buf, "two", "gfx/b.lmp");
    Proto_WriteUpdateHudPic(&m.buf, "nobody", "gfx/b.lmp");   // changes nothing
    Proto_WriteMoveHudPic(&m.buf, "nobody", 0, 0, 0);
    Parse(m);
    std::vector<uint8_t> shot = Draw();
    EXPECT_EQ(Find(shot, 40), std::make_pair(10, 10));
    EXPECT_EQ(Find(shot, 80), std::make_pair(100, 10));
    EXPECT_EQ(Count(shot, 40) + Count(shot, 80), 32);

    SvcMessage hide;
    Proto_WriteHideHudPic(&hide.buf, "one");
    Proto_WriteHideHudPic(&hide.buf, "one");   // already free
    Parse(hide);
    shot = Draw();
    EXPECT_EQ(Count(shot, 40), 0);
    EXPECT_EQ(Count(shot, 80), 16);

    // names keep 31 characters: two long names alike that far share a slot
    const std::string long_a = std::string(31, 'n') + "a", long_b = std::string(31, 'n') + "b";
    SvcMessage longs;
    Proto_WriteShowHudPic(&longs.buf, 0, long_a.c_str(), "gfx/a.lmp", 0, 100);
    Proto_WriteShowHudPic(&longs.buf, 0, long_b.c_str(), "gfx/a.lmp", 50, 100);
    Parse(longs);
    EXPECT_EQ(Find(Draw(), 40), std::make_pair(50, 100));

    // a full table ignores a further name but still updates the names it holds
    SCR_ClearHudPics();
    EXPECT_EQ(Count(Draw(), 80), 0);
    for (int i = 0; i < MAX_HUD_PICS; i++) {
        SvcMessage fill;
        Proto_WriteShowHudPic(&fill.buf, 0, COM_TempFormat("s%d", i), "gfx/a.lmp", 200, 200);
        Parse(fill);
    }
    SvcMessage late;
    Proto_WriteShowHudPic(&late.buf, 0, "late", "gfx/b.lmp", 0, 0);
    Proto_WriteShowHudPic(&late.buf, 0, "s7", "gfx/b.lmp", 20, 20);
    Parse(late);
    shot = Draw();
    EXPECT_EQ(Find(shot, 80), std::make_pair(20, 20));
    EXPECT_EQ(Count(shot, 80), 16);
}

TEST_F(HudTest, DrawingKindsRepeatWriteTextBlendAndShowOnce) {
    auto ex = [](SvcMessage &m, const char *name, const char *pic, int x, int y, int kind, int count, int xs,
                 int ys) {
        m.Byte(svc_showlmpext).Byte(0).String(name).String(pic).Short(x).Short(y).Byte(kind).Short(count).Short(xs).Short(ys);
    };
    SvcMessage m;
    ex(m, "row", "gfx/a.lmp", 10, 10, HUD_REPEATED, 3, 10, 5);
    ex(m, "text", "HP 42", 8, 200, HUD_TEXT, 0, 0, 0);
    ex(m, "half", "gfx/b.lmp", 100, 100, HUD_ALPHA_COUNT, 50, 0, 0);
    ex(m, "once", "gfx/b.lmp", 200, 100, HUD_ONE_FRAME, 0, 0, 0);
    ex(m, "odd", "gfx/b.lmp", 250, 100, 77, 0, 0, 0);   // an unknown kind draws plain
    Parse(m);
    EXPECT_EQ(Output(), " x: 10, y: 10 \n x: 8, y: 200 \n x: 100, y: 100 \n x: 200, y: 100 \n x: 250, y: 100 \n");

    std::vector<uint8_t> shot = Draw();
    EXPECT_EQ(Count(shot, 40), 3 * 16);
    for (int j = 0; j < 3; j++) EXPECT_EQ(Rgb(shot, 10 + 10 * j, 10 + 5 * j), palette_rgba[40] & 0xffffff) << j;
    EXPECT_EQ(Kit_ReadText(shot, W, 8, 200), "HP 42");
    const uint32_t b = palette_rgba[80];
    for (int c = 0; c < 3; c++) EXPECT_NEAR((Rgb(shot, 101, 101) >> (8 * c)) & 0xff, ((b >> (8 * c)) & 0xff) / 2.0, 3);
    EXPECT_EQ(Rgb(shot, 201, 101), b & 0xffffff);
    EXPECT_EQ(Rgb(shot, 251, 101), b & 0xffffff);

    shot = Draw();
    EXPECT_EQ(Rgb(shot, 201, 101), 0u) << "a one-frame picture is drawn once";
    EXPECT_EQ(Rgb(shot, 251, 101), b & 0xffffff);
    EXPECT_EQ(Count(shot, 40), 3 * 16);

    // a repeat count from the wire draws at most MAX_HUD_REPEAT copies; a negative one none
    SCR_ClearHudPics();
    SvcMessage many;
    ex(many, "many", "gfx/a.lmp", 0, 230, HUD_REPEATED, 30000, 1, 0);
    ex(many, "none", "gfx/b.lmp", 0, 100, HUD_REPEATED, -5, 1, 0);
    Parse(many);
    shot = Draw();
    EXPECT_EQ(Rgb(shot, MAX_HUD_REPEAT + 2, 231), palette_rgba[40] & 0xffffff);
    EXPECT_EQ(Rgb(shot, MAX_HUD_REPEAT + 3, 231), 0u);
    EXPECT_EQ(Count(shot, 80), 0);
}

// A picture model stands for its picture; an entity of it becomes a one-frame HUD picture
// placed by its origin: x and y on the screen, z the anchor kind.
TEST_F(HudTest, PictureEntitiesAreDrawnForOneFrameAtTheirAnchoredOrigin) {
    Mod_Setup();
    // the file's bytes are not read: a model's magic makes it no other kind
    tree.Write("kv1/pics/odd.lmp", std::string("KVPO") + std::string(80, '\0'));
    model_t *odd = Mod_LoadByName("pics/odd.lmp", true);
    EXPECT_EQ(odd->type, mod_picture);
    model_t *m = Mod_LoadByName("pics/sign.lmp", true);
    ASSERT_EQ(m->type, mod_picture);
    ASSERT_NE(m->picture, nullptr);
    EXPECT_EQ(m->picture, Draw_CachePic("pics/sign.lmp"));
    EXPECT_EQ(m->picture->width, 10);

    struct {
        float x, y, kind, alpha;
        int want_x, want_y;
    } cases[] = {
        {12, 30, 0, 1, 12, 30},
        {20, 40, 3, 1, W - 30, H - 46},            // the picture's size is taken in
        {2000, 2000, 4, 1, 155, 117},              // centred on the screen's centre
        {2000, 9, 5.7f, 1, 155, 9},                // the kind is truncated
        {20, 2000, 8, 1, W - 30, 117},
        {5, 6, -3, 0.5f, 5, 6},                    // kinds out of range draw as 0
    };
    entity_t ent{};
    ent.model = m;
    ent.scale = 1;
    for (auto &c : cases) {
        SCOPED_TRACE(c.kind);
        Vec_Set(ent.origin, c.x, c.y, c.kind);
        ent.alpha = c.alpha;
        SCR_AddEntityPic(&ent);
        std::vector<uint8_t> shot = Draw();
        const uint32_t want = palette_rgba[120];
        if (c.alpha == 1) {
            EXPECT_EQ(Find(shot, 120), std::make_pair(c.want_x, c.want_y));
            EXPECT_EQ(Count(shot, 120), 60);
        } else {
            for (int ch = 0; ch < 3; ch++)
                EXPECT_NEAR((Rgb(shot, c.want_x + 1, c.want_y + 1) >> (8 * ch)) & 0xff,
                            ((want >> (8 * ch)) & 0xff) * c.alpha, 3);
        }
        EXPECT_EQ(Count(Draw(), 120), 0) << "gone the next frame";
    }

    // a full table takes no picture entity
    for (int i = 0; i < MAX_HUD_PICS; i++) {
        SvcMessage fill;
        Proto_WriteShowHudPic(&fill.buf, 0, COM_TempFormat("s%d", i), "gfx/a.lmp", 200, 200);
        Parse(fill);
    }
    Vec_Set(ent.origin, 0, 0, 0);
    SCR_AddEntityPic(&ent);
    EXPECT_EQ(Count(Draw(), 120), 0);
}

TEST_F(HudTest, OverlayMenuCommandsMoveTheSelectionScaleAndRunItsItems) {
    ScriptMenu_Init();
    auto run = [&](const std::string &text) {
        Cbuf_AddText((text + "\n").c_str());
        Cbuf_Run();
    };
    struct {
        const char *set, *command, *cvar;
        float want;
    } cases[] = {
        {"menu_items 5; menu_select 1", "menu_up", "menu_select", 5},
        {"menu_items 5; menu_select 5", "menu_down", "menu_select", 1},
        {"menu_items 5; menu_select 2", "menu_down", "menu_select", 3},
        {"menu_items 5; menu_select 2", "menu_up", "menu_select", 1},
        {"menu_scale 2", "menu_big", "menu_scale", 3},
        {"menu_scale 2", "menu_small", "menu_scale", 1},
        {"menu_scale 1", "menu_small", "menu_scale", 1},
    };
    for (auto &c : cases) {
        run(c.set);
        run(c.command);
        EXPECT_EQ(Cvar_GetValue(c.cvar), c.want) << c.set << "; " << c.command;
    }

    run("menu_items 2; xmenu_1 \"echo picked one\"; xmenu_2 \"echo picked two\"; menu_select 1");
    Output();
    run("menu_mode 0; menu_exec");
    EXPECT_EQ(Output(), "") << "a hidden menu runs nothing";
    run("menu_mode 1; menu_exec");
    EXPECT_EQ(Output(), "picked one \n");
    run("menu_down; menu_exec");
    EXPECT_EQ(Output(), "picked two \n");
    for (const char *none : {"menu_select 3", "menu_select 0", "menu_items 12; menu_select 10"}) {
        run(std::string(none) + "; menu_exec");
        EXPECT_EQ(Output(), "") << none;
    }
    run("menu_0 T; menu_9 N; menu_clear");
    for (const char *name : {"menu_0", "menu_9", "xmenu_1", "xmenu_2"}) EXPECT_STREQ(Cvar_GetString(name), "") << name;
}

// Title at y 20, item n at 20 + 6 s n with s the scale, the selected item over its own row
// in white with the cursor glyph 4 s to its left, all from x = 32.5 s, over the backdrop.
TEST_F(HudTest, OverlayMenuDrawsItsBackdropTitleItemsAndSelection) {
    ScriptMenu_Init();
    tree.Write("kv1/gfx/mback.lmp", Kit_PicLump(4, 4, std::vector<uint8_t>(16, 0)));
    Draw_CachePic("gfx/mback.lmp");
    Cbuf_AddText("menu_image gfx/mback.lmp; menu_0 Title; menu_1 One; menu_2 Two; menu_items 2; menu_select 2\n");
    Cbuf_Run();
    auto draw = [] { return Draw(ScriptMenu_Draw); };
    std::vector<uint8_t> shot = draw();
    EXPECT_EQ(Rgb(shot, 10, 10), 0u) << "menu_mode 0 draws nothing";

    Cbuf_AddText("menu_mode 1\n");
    Cbuf_Run();
    shot = draw();
    const int lit = 400;   // the backdrop's pixels stay below, the texts' above
    EXPECT_EQ(Kit_ReadText(shot, W, 65, 20, lit), "Title");
    EXPECT_EQ(Kit_ReadText(shot, W, 65, 32, lit), "One");
    EXPECT_EQ(Kit_ReadText(shot, W, 57, 44, lit), std::string("\x8d") + "Two");
    const ReadGlyph title = Kit_ReadGlyph(shot, W, 65, 20, lit), one = Kit_ReadGlyph(shot, W, 65, 32, lit),
                    two = Kit_ReadGlyph(shot, W, 65, 44, lit);
    EXPECT_NEAR(title.r, 127.5, 1);
    EXPECT_EQ(title.g, 255);
    EXPECT_NEAR(one.r, 102, 1);
    EXPECT_EQ(std::vector<int>({two.r, two.g, two.b}), std::vector<int>({255, 255, 255})) << "the selection is white";
    // the backdrop, 160 s x 102.5 s at alpha 0.9
    const uint32_t back = palette_rgba[0];
    for (int c = 0; c < 3; c++) EXPECT_NEAR((Rgb(shot, 2, 150) >> (8 * c)) & 0xff, ((back >> (8 * c)) & 0xff) * 0.9, 3);
    EXPECT_NE(Rgb(shot, 319, 204), 0u);
    EXPECT_EQ(Rgb(shot, 319, 206), 0u);

    // a missing backdrop leaves the texts
    Cbuf_AddText("menu_image gfx/nothere.lmp; menu_big\n");
    Cbuf_Run();
    shot = draw();
    EXPECT_EQ(Rgb(shot, 2, 150), 0u);
    // at scale 3 the glyphs are 16 pixels wide from x 97, the first item's row at 38
    for (int y : {20, 38}) {
        EXPECT_NE(Rgb(shot, 97, y), 0u) << y;
        EXPECT_EQ(Rgb(shot, 96, y), 0u) << y;
        EXPECT_NE(Rgb(shot, 97 + 15, y), 0u) << y;
    }
}

}  // namespace
