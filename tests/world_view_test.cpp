// The sample game's start map through the whole program at fixed views: what the
// player sees, and what "r_speeds" counts as the view turns.
#include <gtest/gtest.h>

#include <cstdio>
#include <algorithm>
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

// The grey of a palette entry of the sample.
int SampleGrey(int index) {
    const std::string palette = Kit_ReadFile(Kit_SampleDir() + "/kv1/gfx/palette.lmp");
    return index * 3 < (int)palette.size() ? (uint8_t)palette[(size_t)index * 3] : -1;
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

    // The back wall, 128 away: bricks (grey 12) in lines of mortar (grey 8) one texel wide,
    // both times the room's light of 88 under style "m" (300): 88 x 300 >> 7 = 206 of 255.
    // The filter blends the thin mortar into its bricks, but nothing is darker than the
    // lit mortar or brighter than the lit brick.
    const int light = 88 * 300 >> 7;
    const int brick = SampleGrey(12) * light / 255, mortar = SampleGrey(8) * light / 255;
    int bricks = 0, dark = 0, darkest = 255, brightest = 0, total = 0;
    const KitImage &wall = view.shots[1];
    for (int y = 60; y < 180; y++)
        for (int x = 40; x < 280; x++, total++) {
            const uint32_t p = Kit_PixelRgb(wall, x, y);
            const int r = p & 0xff, g = p >> 8 & 0xff, b = p >> 16 & 0xff;
            ASSERT_TRUE(r == g && g == b) << x << "," << y;   // grey texture, white light
            bricks += std::abs(r - brick) <= 3;
            dark += r < (brick + mortar) / 2;
            darkest = std::min(darkest, r);
            brightest = std::max(brightest, r);
        }
    EXPECT_GT(bricks, total / 2);
    EXPECT_GT(dark, total / 20);
    EXPECT_NEAR(brightest, brick, 3);
    EXPECT_GE(darkest, mortar - 3);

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
