// The sample game's start map through the whole program at fixed views: what the
// player sees, and what "r_speeds" counts as the view turns.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/support/bsp_writer.h"
#include "tests/support/kit_files.h"
#include "tests/support/sample_view.h"

namespace {

// The world-polygon counts of the "r_speeds" lines of a log, in order.
std::vector<int> WorldPolygonCounts(const std::string &log) {
    std::vector<int> counts;
    for (const std::string &line : SplitLines(log)) {
        int ms, wpoly, epoly;
        if (sscanf(line.c_str(), "%d ms %d wpoly %d epoly", &ms, &wpoly, &epoly) == 3) counts.push_back(wpoly);
    }
    return counts;
}

int StartMapFaces(void) {
    const std::string bytes = Kit_ReadFile(Kit_SampleDir() + "/kv1/maps/start.bsp");
    std::vector<uint8_t> bsp(bytes.begin(), bytes.end());
    int32_t offset, length;
    BspW_LumpRange(bsp, BSPW_LUMP_FACES, &offset, &length);
    return length / 20;
}

// Red bricks, and the grey of the mortar, as the texture or a picture of it counts them.
bool IsBrickRed(int r, int g, int b) { return r > 2 * std::max(g, b) + 8; }
bool IsMortarGrey(int r, int g, int b) {
    return std::max({r, g, b}) - std::min({r, g, b}) <= std::max(6, std::max({r, g, b}) / 10);
}

// At the start the player faces the doorway into the hall; turned round, the first
// room's back wall fills the view and the hall is behind.
TEST(SampleWorldBinary, TheStartMapFillsTheViewWithLitBricksAndCountsWhatFacesThePlayer) {
    SampleViewOptions options;
    options.args = {"+viewsize", "120", "+r_drawviewmodel", "0", "+gl_clear", "1", "+con_notifytime", "0"};
    options.commands = {"r_speeds 1", "wait", "r_speeds 0", "screenshot"};
    for (const std::string &line : Kit_TurnCommands(180, options.host_framerate)) options.commands.push_back(line);
    options.commands.insert(options.commands.end(), {"wait", "wait", "r_speeds 1", "wait", "r_speeds 0"});
    const SampleView view = Kit_RunSampleView(options);
    ASSERT_TRUE(view.done) << view.log;
    ASSERT_EQ(view.shots.size(), 2u) << view.log;

    for (const KitImage &shot : view.shots) {
        ASSERT_EQ(shot.width, 320);
        ASSERT_EQ(shot.height, 240);
        // the colour buffer is cleared to black each frame: inside the world every
        // pixel is covered by a lit surface
        int cleared = 0;
        for (int y = 0; y < shot.height; y++)
            for (int x = 0; x < shot.width; x++) cleared += Kit_PixelRgb(shot, x, y) == 0;
        EXPECT_EQ(cleared, 0);
    }

    // The back wall, 128 away, is the brick texture under grey light baked from the
    // room's lights: its texels' red over green and blue stays, bricks and mortar show
    // about as often as in the texture (the filter blends some mortar into its bricks),
    // and the wall is brighter straight ahead, nearer the light 64 in front of it, than
    // at the sides of the view.
    const std::vector<std::array<int, 3>> texels = Kit_SampleTextureColours("start", "brick");
    ASSERT_FALSE(texels.empty());
    int texel_red = 0, texel_grey = 0;
    for (const auto &t : texels) {
        ASSERT_GE(t[0], std::max(t[1], t[2]));
        texel_red += IsBrickRed(t[0], t[1], t[2]);
        texel_grey += IsMortarGrey(t[0], t[1], t[2]);
    }
    ASSERT_GT(texel_grey, 0);
    int red = 0, grey = 0, total = 0;
    double middle = 0, sides = 0;
    const KitImage &wall = view.shots[1];
    for (int y = 60; y < 180; y++)
        for (int x = 0; x < 320; x++, total++) {
            const uint32_t p = Kit_PixelRgb(wall, x, y);
            const int r = p & 0xff, g = p >> 8 & 0xff, b = p >> 16 & 0xff;
            ASSERT_GE(r + 2, std::max(g, b)) << x << "," << y;
            red += IsBrickRed(r, g, b);
            grey += IsMortarGrey(r, g, b);
            if (y >= 100 && y < 140 && x >= 130 && x < 190) middle += r + g + b;
            if (y >= 100 && y < 140 && (x < 30 || x >= 290)) sides += r + g + b;
        }
    EXPECT_GT(red, total * 0.6 * texel_red / (double)texels.size());
    EXPECT_LT(red, total * 1.1 * texel_red / (double)texels.size());
    EXPECT_GT(grey, total * 0.3 * texel_grey / (double)texels.size());
    EXPECT_GT(middle, 1.25 * sides);   // two blocks of 60 x 40

    const std::vector<int> counts = WorldPolygonCounts(view.log);
    ASSERT_EQ(counts.size(), 2u) << view.log;
    const int faces = StartMapFaces();
    for (int count : counts) {
        EXPECT_GE(count, 5);   // at least the floor, ceiling and the walls in sight
        EXPECT_LT(count, faces);
    }
    // the doorway shows part of the hall; the back wall hides everything else
    EXPECT_GT(counts[0], counts[1]);
}

// The two-pass form the program falls back to without multitexture paints the same view.
TEST(SampleWorldBinary, WithoutMultitextureTheStartMapLooksTheSame) {
    KitImage shots[2];
    for (int form = 0; form < 2; form++) {
        SampleViewOptions options;
        options.args = {"+viewsize", "120", "+r_drawviewmodel", "0", "+con_notifytime", "0"};
        if (form) options.args.insert(options.args.begin(), "-nomtex");
        const SampleView view = Kit_RunSampleView(options);
        ASSERT_TRUE(view.done) << view.log;
        EXPECT_EQ(view.log.find("Multitexture Disabled") != std::string::npos, form == 1) << view.log;
        shots[form] = view.Shot();
    }
    ASSERT_EQ(shots[0].rgba.size(), shots[1].rgba.size());
    int apart = 0;
    for (size_t i = 0; i < shots[0].rgba.size(); i++) apart += std::abs(shots[0].rgba[i] - shots[1].rgba[i]) > 2;
    EXPECT_EQ(apart, 0);
}

}  // namespace
