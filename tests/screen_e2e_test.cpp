// The screen through the real program on llvmpipe: numbered screenshots that hold the
// console's text, the view blend of damage sent by the server and of water, the view
// rectangle shrunk by "sizedown" inside the tiled border, the chase camera, the sample's
// crosshair and pause picture, and (on a private X display) the edit line with what was
// typed and its blinking cursor.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/bsp_writer.h"
#include "tests/support/image_writer.h"
#include "tests/support/kit_files.h"
#include "tests/support/mdl_writer.h"
#include "tests/support/progs_builder.h"
#include "tests/support/runner.h"
#include "tests/support/sample_view.h"
#include "tests/support/screen_kit.h"
#include "tests/support/xdisplay.h"

namespace {

constexpr int W = 320, H = 240;

std::string Frames(int count) {
    std::string out;
    for (int i = 0; i < count; i++) out += "wait\n";
    return out;
}

// The program on the tree, windowed W x H, running kv1/t.cfg and then quitting; what its
// console log got. For the console alone: no map is loaded.
std::string RunScript(const GameTree &tree, const std::string &script, RunResult *result) {
    tree.Write("kv1/t.cfg", script + "toggleconsole\nquit\n");
    tree.Write("kv1/zconsole.log", "");
    RunOptions run;
    run.tree = &tree;
    run.args = {"-condebug", "-window", "-width", std::to_string(W), "-height", std::to_string(H), "+exec", "t.cfg"};
    run.timeout_seconds = 120;   // bounds a hang only
    *result = RunEngine(run);
    return tree.Read("kv1/zconsole.log");
}

KitImage Shot(const GameTree &tree, int n) {
    KitImage image;
    char name[64];
    snprintf(name, sizeof(name), "kv1/shots/morvasen_%03d.png", n);
    EXPECT_TRUE(Kit_DecodePngReference(tree.Read(name), &image)) << name;
    EXPECT_EQ(image.width, W) << name;
    EXPECT_EQ(image.height, H) << name;
    return image;
}

// The program joined to the map of the tree, running the lines at a fixed frame time;
// shots[n] is morvasen_00n, and the kit's own last one follows the lines' shots.
SampleView RunView(const GameTree &tree, const std::string &map, const std::vector<std::string> &lines) {
    SampleViewOptions options;
    options.tree = &tree;
    options.map = map;
    options.commands = lines;
    SampleView view = Kit_RunSampleView(options);
    EXPECT_TRUE(view.done) << view.log << view.run.err;
    EXPECT_EQ(view.log.find("Host_Error"), std::string::npos) << view.log;
    return view;
}

void AddFrames(std::vector<std::string> *lines, int count) { lines->insert(lines->end(), count, "wait"); }

// The RGB sums of a rectangle of the picture.
struct rgb_sum_t {
    double r = 0, g = 0, b = 0;
};
rgb_sum_t Sum(const KitImage &image, int x0, int y0, int x1, int y1) {
    rgb_sum_t s;
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++) {
            const uint8_t *p = &image.rgba[((size_t)y * image.width + x) * 4];
            s.r += p[0], s.g += p[1], s.b += p[2];
        }
    return s;
}
// The middle of the 3D view, clear of the notify lines, the view model and the status bar.
rgb_sum_t ViewMiddle(const KitImage &image) { return Sum(image, W / 4, H / 4, 3 * W / 4, H / 2); }

// The sample with game code of its own beside the sample's: impulse 1 hurts the player.
void WriteHurtingProgs(const GameTree &tree) {
    std::string source = Kit_ReadFile(std::string(MORVASEN_SOURCE_DIR) + "/tools/sample/game.qasm");
    const std::string think = "set player_pre_think_func PlayerPreThink";
    const size_t at = source.find(think);
    ASSERT_NE(at, std::string::npos);
    source.replace(at, think.size(), "set player_pre_think_func HurtingPreThink");
    source += R"(
function HurtingPreThink()
    local float i
    local float t
    call PlayerPreThink
    load self.impulse, i
    eq_f i, 1, t
    ifnot t, unhurt
    store 100, self.damage_taken
    store world, self.damage_inflictor
    store 0, self.impulse
unhurt:
end
)";
    tree.Write("kv1/progs.dat", Progs_Assemble(source, "hurting.qasm"));
}

}  // namespace

TEST(ScreenE2E, ScreenshotsAreNumberedAndHoldTheConsolesTextAndColours) {
    GameTree tree;
    Kit_CopySample(tree);
    Kit_WriteCodeFontFiles(tree);
    std::string script;
    for (int i = 1; i <= 40; i++) script += "echo line " + std::to_string(i) + "\n";
    script += "echo \"A&f0900 BC&r D\"\n" + Frames(10) + "screenshot\nscreenshot_tga\nscreenshot\n" + Frames(2);
    RunResult r;
    const std::string log = RunScript(tree, script, &r);
    EXPECT_EQ(r.exit_code, 0) << log << r.err;
    EXPECT_NE(log.find("Wrote morvasen_000.png\nWrote morvasen_000.tga\nWrote morvasen_001.png\n"), std::string::npos)
        << log;
    EXPECT_EQ(Kit_ListDirectory(tree.Path("kv1/shots")),
              (std::vector<std::string>{"morvasen_000.png", "morvasen_000.tga", "morvasen_001.png"}));

    const KitImage png = Shot(tree, 0);
    // the TGA of the same frame holds the same pixels, bottom row first, as BGR
    const std::string tga = tree.Read("kv1/shots/morvasen_000.tga");
    ASSERT_EQ(tga.size(), 18u + W * H * 3);
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++)
            for (int c = 0; c < 3; c++)
                ASSERT_EQ((uint8_t)tga[18 + ((size_t)(H - 1 - y) * W + x) * 3 + 2 - c],
                          png.rgba[((size_t)y * W + x) * 4 + c])
                    << x << "," << y;

    // the forced-up console: the last rows printed above the edit line, the colour codes
    // taking no place, the prompt and the build string on the edit line's row
    std::vector<std::string> rows;
    for (int y = H % 8; y + 8 <= H - 16; y += 8) rows.push_back(Kit_ReadText(png.rgba, W, 8, y));
    ASSERT_GE(rows.size(), 3u);
    EXPECT_EQ(rows[rows.size() - 1], "ABCD");
    EXPECT_EQ(rows[rows.size() - 2], "line 40");
    EXPECT_EQ(rows[rows.size() - 3], "line 39");
    const int coded_y = H % 8 + 8 * (int)(rows.size() - 1);
    const int colours[4][3] = {{255, 255, 255}, {0, 255, 0}, {0, 255, 0}, {255, 255, 255}};
    for (int k = 0; k < 4; k++) {
        const ReadGlyph g = Kit_ReadGlyph(png.rgba, W, 8 + 8 * k, coded_y);
        EXPECT_EQ(g.c, "ABCD"[k]);
        EXPECT_EQ(g.r, colours[k][0]) << k;
        EXPECT_EQ(g.g, colours[k][1]) << k;
        EXPECT_EQ(g.b, colours[k][2]) << k;
    }
    const std::string edit_row = Kit_ReadText(png.rgba, W, 8, H - 16);
    EXPECT_EQ(edit_row.substr(0, 1), "]") << edit_row;
    const std::string build = "VelZ 22:53:46 Sep 17 2002";
    EXPECT_EQ(Kit_ReadText(png.rgba, W, W - 8 * (int)build.size() - 8, H - 16), build);
}

TEST(ScreenE2E, DamageFromTheServerTurnsTheViewRedAndTheRedFades) {
    GameTree tree;
    Kit_CopySample(tree);
    WriteHurtingProgs(tree);
    // a room of plain white walls, so the damage kick's turn of the view cannot change
    // the hue of what the blend covers
    tree.Write("kv1/maps/plain.bsp", BspW_Write(BspW_RoomMap(), 29));
    // one shot before the hurt, six while the red is fresh, one long after
    std::vector<std::string> lines = {"screenshot", "impulse 1"};
    for (int i = 0; i < 6; i++) lines.insert(lines.end(), {"wait", "screenshot"});
    AddFrames(&lines, 60);
    lines.push_back("screenshot");
    const SampleView view = RunView(tree, "plain", lines);
    ASSERT_GE(view.shots.size(), 8u) << view.log;

    // green against red over the white walls
    auto green_to_red = [&](int n) {
        const rgb_sum_t s = ViewMiddle(view.shots[n]);
        return s.g / s.r;
    };
    const double before = green_to_red(0), after = green_to_red(7);
    double reddest = 1e9;
    for (int n = 1; n <= 6; n++) reddest = std::min(reddest, green_to_red(n));
    EXPECT_LT(reddest, before * 0.7) << before;   // pure red at up to 150 percent
    EXPECT_NEAR(after, before, 0.03);
    // blood without armour is pure red: green and blue fall alike
    for (int n = 1; n <= 6; n++) {
        const rgb_sum_t s = ViewMiddle(view.shots[n]);
        EXPECT_NEAR(s.b / s.r, s.g / s.r, 0.05) << n;
    }
}

TEST(ScreenE2E, TheSamplesCrosshairAndPausePictureShow) {
    GameTree tree;
    Kit_CopySample(tree);
    const SampleView view = RunView(tree, "start",
                                    {"crosshair 1", "wait", "wait", "screenshot", "crosshair 0", "pause", "wait",
                                     "wait", "screenshot", "pause", "wait", "wait", "screenshot"});
    ASSERT_GE(view.shots.size(), 3u) << view.log;
    // crosshair 1: the script's dot in yellow at the middle of the screen
    const uint32_t dot = Kit_PixelRgb(view.shots[0], W / 2, H / 2);
    EXPECT_EQ(dot & 255, 255u);
    EXPECT_GT((dot >> 8) & 255, 200u);
    EXPECT_LT(dot >> 16, 100u);
    EXPECT_NE(Kit_PixelRgb(view.shots[1], W / 2, H / 2), dot);
    // paused: the sample's 128 x 32 plaque, centred 48 lines above the middle, gold at its
    // rim; gone once the game goes on
    const int x = (W - 128) / 2, y = (H - 32 - 48) / 2;
    auto gold = [&](int n) {   // palette entry 108, (242 205 56), through the start-up's gamma
        const uint32_t p = Kit_PixelRgb(view.shots[n], x, y);
        return std::abs((int)(p & 255) - 242) <= 2 && std::abs((int)((p >> 8) & 255) - 205) <= 2 &&
               std::abs((int)(p >> 16) - 56) <= 2;
    };
    EXPECT_TRUE(gold(1));
    EXPECT_FALSE(gold(2));
}

TEST(ScreenE2E, UnderWaterTheViewIsTinted) {
    GameTree tree;
    Kit_CopySample(tree);
    bspw_map_t dry = BspW_WaterMap(), wet = BspW_WaterMap();
    // the pool is (-256 -128 -64)-(-64 128 0): one player stands beside it, one on its floor
    wet.entities = "{\n\"classname\" \"worldspawn\"\n}\n{\n\"classname\" \"info_player_start\"\n"
                   "\"origin\" \"-160 0 -40\"\n}\n";
    tree.Write("kv1/maps/dry.bsp", BspW_Write(dry, 29));
    tree.Write("kv1/maps/wet.bsp", BspW_Write(wet, 29));
    std::vector<std::string> lines = {"screenshot", "map wet"};
    AddFrames(&lines, 30);
    lines.push_back("screenshot");
    const SampleView view = RunView(tree, "dry", lines);
    ASSERT_GE(view.shots.size(), 2u) << view.log;
    const rgb_sum_t above = ViewMiddle(view.shots[0]), below = ViewMiddle(view.shots[1]);
    // white walls under a brown shift of 64 percent: blue falls most, then green
    EXPECT_GT(above.b / above.r, 0.97);
    EXPECT_LT(below.b / below.r, 0.95);
    EXPECT_LT(below.b / below.r, below.g / below.r);
}

TEST(ScreenE2E, SizedownShrinksTheViewInsideTheTiledBorder) {
    GameTree tree;
    Kit_CopySample(tree);
    // a backtile of one colour that no scene here has
    KitImage magenta;
    magenta.width = magenta.height = 64;
    for (int i = 0; i < 64 * 64; i++) magenta.rgba.insert(magenta.rgba.end(), {255, 0, 255, 255});
    tree.Write("kv1/gfx/wad/backtile.tga", Kit_TgaBytes(magenta, 32, false));
    // a line printed shows as a notify line in the frame of its print: each shot is of a
    // frame after one without prints
    std::vector<std::string> lines = {"con_notifytime 0", "sizedown", "sizedown", "wait", "wait", "screenshot",
                                      "viewsize"};
    lines.insert(lines.end(), 8, "sizedown");
    lines.insert(lines.end(), {"wait", "wait", "screenshot", "viewsize"});
    const SampleView view = RunView(tree, "start", lines);
    ASSERT_GE(view.shots.size(), 2u) << view.log;
    EXPECT_NE(view.log.find("\"viewsize\" is \"80.000000\"\n"), std::string::npos) << view.log;
    EXPECT_NE(view.log.find("\"viewsize\" is \"30\"\n"), std::string::npos) << view.log;   // held at its least

    // above the status bar's 48 lines, the view is the one rectangle that is not tile
    struct {
        int shot, x, y, width, height;
    } views[] = {{0, 32, 24, 256, 192}, {1, 112, 84, 96, 72}};
    for (const auto &v : views) {
        const KitImage &shot = view.shots[v.shot];
        int tile_inside = 0, scene_outside = 0;
        for (int y = 0; y < H - 48; y++)
            for (int x = 0; x < W; x++) {
                const uint32_t p = Kit_PixelRgb(shot, x, y);
                const bool tile = p == 0xFF00FFu;
                const bool inside = x >= v.x && x < v.x + v.width && y >= v.y && y < v.y + v.height;
                tile_inside += inside && tile;
                scene_outside += !inside && !tile;
            }
        EXPECT_EQ(tile_inside, 0) << "shot " << v.shot;
        EXPECT_EQ(scene_outside, 0) << "shot " << v.shot;
    }
}

TEST(ScreenE2E, TheChaseCameraShowsThePlayerFromBehindAndStopsAtAWall) {
    GameTree tree;
    Kit_CopySample(tree);
    // a red player in a long white room, once in its middle and once with its back to a wall
    const float mins[3] = {-16, -16, -24}, maxs[3] = {16, 16, 32};
    MdlSpec red = Mdl_Box(mins, maxs, 4, 73);
    red.skins[0].images[0][0] = 0;   // the skin's background fill starts at its corner: keep it to the corner
    tree.Write("kv1/progs/player.mdl", Mdl_Write(red));
    for (const char *place : {"open", "near"}) {
        bspw_map_t map;
        BspW_AddBox(&map, {-512, -256, 0}, {512, 256, 256}, BSPW_EMPTY);
        map.entities = std::string("{\n\"classname\" \"worldspawn\"\n}\n{\n\"classname\" \"info_player_start\"\n") +
                       "\"origin\" \"" + (place[0] == 'o' ? "0" : "-480") + " 0 24\"\n\"angle\" \"0\"\n}\n";
        tree.Write(std::string("kv1/maps/") + place + ".bsp", BspW_Write(map, 29));
    }
    std::vector<std::string> lines = {"chase_active 1", "wait", "wait", "screenshot", "chase_active 0", "wait",
                                      "wait", "screenshot", "map near"};
    AddFrames(&lines, 30);
    lines.insert(lines.end(), {"chase_active 1", "wait", "wait", "screenshot"});
    const SampleView view = RunView(tree, "open", lines);
    ASSERT_GE(view.shots.size(), 3u) << view.log;
    auto red_pixels = [&](int n) {
        int count = 0;
        for (int y = 0; y < H - 48; y++)
            for (int x = 0; x < W; x++) {
                const uint32_t p = Kit_PixelRgb(view.shots[n], x, y);
                const int r = p & 255, g = (p >> 8) & 255, b = p >> 16;
                count += r > 50 && r > 2 * g + 20 && r > 2 * b + 20;
            }
        return count;
    };
    const int chased = red_pixels(0), first_person = red_pixels(1), at_wall = red_pixels(2);
    EXPECT_GT(chased, 200);
    EXPECT_EQ(first_person, 0);
    // 100 units behind in the open; in front of the wall about 40 behind, so much nearer
    EXPECT_GT(at_wall, 3 * chased);
}

TEST(ScreenE2E, TheEditLineShowsWhatWasTypedWithItsBlinkingCursor) {
    XDisplay display;
    if (display.name.empty()) {
        if (X_MustRun()) FAIL() << "no X display: " << display.why_not;
        GTEST_SKIP() << display.why_not;
    }
    GameTree tree;
    Kit_CopySample(tree);
    Kit_WriteCodeFontFiles(tree);
    // a function key runs its binding while the console has the keyboard
    tree.Write("kv1/zerak.rc", std::string("bind F12 screenshot\nstuffcmds\necho ready\n"));
    tree.Write("kv1/zconsole.log", "");
    constexpr int MAX_SHOTS = 24;
    std::string driver_error;
    auto wait_log = [&](const std::string &text, double seconds) {
        for (int i = 0; i < (int)(seconds * 20); i++) {
            if (tree.Read("kv1/zconsole.log").find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    };
    // the cell after "]hello": the cursor's block (overwrite mode) or nothing, by its phase
    auto cursor_in = [&](const KitImage &shot) { return Kit_ReadGlyph(shot.rgba, W, 8 + 6 * 8, H - 16).c; };
    int shots = 0, on = 0, off = 0;
    std::thread driver([&] {
        const std::string id = X_WaitWindow(display, "VelZerak", 90);
        if (id.empty() || !wait_log("ready", 90)) {
            driver_error = "the engine never got ready";
            if (!id.empty()) X_CloseWindow(display, id);
            return;
        }
        X_Tool(display, {"windowfocus", "--sync", id});
        X_Tool(display, {"type", "--delay", "30", "hello"});
        // the cursor blinks four times a second: shots at uneven steps until both phases show
        while (shots < MAX_SHOTS && !(on && off)) {
            X_Tool(display, {"key", "F12"});
            char name[40];
            snprintf(name, sizeof(name), "Wrote morvasen_%03d.png", shots);
            if (!wait_log(name, 30)) break;
            KitImage shot;
            snprintf(name, sizeof(name), "kv1/shots/morvasen_%03d.png", shots++);
            if (Kit_DecodePngReference(tree.Read(name), &shot)) {
                on += cursor_in(shot) == 11;
                off += cursor_in(shot) == 0;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(60 + 37 * (shots % 5)));
        }
        X_CloseWindow(display, id);
    });
    RunOptions run;
    run.tree = &tree;
    run.args = {"-window", "-width", std::to_string(W), "-height", std::to_string(H), "-condebug"};
    run.env = X_EngineEnv(display);
    run.timeout_seconds = 240;   // bounds a hang only
    const RunResult r = RunEngine(run);
    driver.join();
    ASSERT_EQ(driver_error, "");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    ASSERT_GT(shots, 0);
    for (int n = 0; n < shots; n++) {
        const KitImage shot = Shot(tree, n);
        if (shot.rgba.empty()) continue;
        EXPECT_EQ(Kit_ReadText(shot.rgba, W, 8, H - 16).substr(0, 6), "]hello") << n;
        const int cursor = cursor_in(shot);
        EXPECT_TRUE(cursor == 11 || cursor == 0) << cursor;
    }
    EXPECT_GT(on, 0);
    EXPECT_GT(off, 0);
}
