// The sample game's start map through the whole program: the walker seen through the
// opened door moves between two pictures, and the view weapon fills part of the lower
// half of the view and nothing above it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/sample_view.h"

namespace {

void Waits(std::vector<std::string> &commands, int frames) {
    for (int i = 0; i < frames; i++) commands.push_back("wait");
}

// The walker's skin is a red band over a purple one; the view weapon is grey, and the
// world's textures are checked below to show neither colour in the hall.
bool Coloured(uint32_t rgb) {
    const int r = rgb & 0xff, g = (rgb >> 8) & 0xff, b = (rgb >> 16) & 0xff;
    return std::max({r, g, b}) - std::min({r, g, b}) > 40;
}
bool Red(uint32_t rgb) {
    const int r = rgb & 0xff, g = (rgb >> 8) & 0xff, b = (rgb >> 16) & 0xff;
    return r > 2 * g && r > 2 * b;
}
bool Purple(uint32_t rgb) {
    const int r = rgb & 0xff, g = (rgb >> 8) & 0xff, b = (rgb >> 16) & 0xff;
    return b > r && r > g + 20;
}

struct box_t {
    int x0 = 1 << 20, x1 = -1, y0 = 1 << 20, y1 = -1, count = 0, red = 0, purple = 0;
    bool operator==(const box_t &o) const {
        return x0 == o.x0 && x1 == o.x1 && y0 == o.y0 && y1 == o.y1 && count == o.count;
    }
};

bool WalkerColoured(uint32_t rgb) { return Coloured(rgb) && (Red(rgb) || Purple(rgb)); }

box_t ColouredPixels(const KitImage &shot) {
    box_t b;
    for (int y = 0; y < shot.height; y++)
        for (int x = 0; x < shot.width; x++) {
            const uint32_t rgb = Kit_PixelRgb(shot, x, y);
            if (!WalkerColoured(rgb)) continue;
            b.count++;
            b.red += Red(rgb);
            b.purple += Purple(rgb);
            b.x0 = std::min(b.x0, x), b.x1 = std::max(b.x1, x);
            b.y0 = std::min(b.y0, y), b.y1 = std::max(b.y1, y);
        }
    return b;
}

// The player walks into the door, which rises, and on into the hall where the walker
// goes its way; with the world's lightmaps held still only the models change.
TEST(SampleModelsBinary, TheWalkerMovesBetweenTwoPicturesAndTheWeaponFillsTheLowerView) {
    // under grey light of any level, no texture of the map is purple, and only the first
    // room's bricks, behind the player in the hall, are red
    const std::vector<std::string> names = Kit_SampleTextureNames("start");
    ASSERT_FALSE(names.empty());
    for (const std::string &name : names)
        for (const auto &t : Kit_SampleTextureColours("start", name))
            for (double light : {0.25, 0.5, 1.0, 1.5, 2.0}) {
                uint32_t rgb = 0;
                for (int k = 0; k < 3; k++) rgb |= (uint32_t)std::min(255, (int)(t[k] * light)) << (8 * k);
                EXPECT_FALSE(Purple(rgb) && Coloured(rgb)) << name;
                if (name != "brick") {
                    ASSERT_FALSE(WalkerColoured(rgb)) << name << " at " << light;
                }
            }

    SampleViewOptions options;
    options.args = {"+viewsize", "120", "+r_dynamic", "0", "+con_notifytime", "0"};
    options.join_frames = 5;
    options.commands = {"+forward"};
    Waits(options.commands, 70);
    options.commands.push_back("-forward");
    Waits(options.commands, 10);
    options.commands.push_back("screenshot");
    Waits(options.commands, 10);
    // the kit's last picture, a few frames on, is without the weapon; with con_notifytime 0
    // no line printed before a picture's frame shows in it
    options.commands.insert(options.commands.end(), {"screenshot", "r_drawviewmodel 0"});
    const SampleView view = Kit_RunSampleView(options);
    ASSERT_TRUE(view.done) << view.log;
    ASSERT_EQ(view.shots.size(), 3u) << view.log;
    const KitImage &first = view.shots[0], &second = view.shots[1], &bare = view.shots[2];
    const int W = first.width, H = first.height;

    // the walker, in both its colours, somewhere else half a second later
    const box_t a = ColouredPixels(first), b = ColouredPixels(second);
    for (const box_t &w : {a, b}) {
        EXPECT_GT(w.count, 50);
        EXPECT_GT(w.red, 10);
        EXPECT_GT(w.purple, 10);
    }
    EXPECT_FALSE(a == b) << "the walker's pixels moved";

    // the weapon: what the frame without it shows differently lies in the lower half,
    // apart from the walker (its shaded edge is hardly coloured), and covers a good part
    // of it; the view's own settling moves a few pixels by a step or two
    const box_t c = ColouredPixels(bare);
    int below = 0, above = 0;
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            const bool walker = (x >= std::min(b.x0, c.x0) - 4 && x <= std::max(b.x1, c.x1) + 4 &&
                                 y >= std::min(b.y0, c.y0) - 4 && y <= std::max(b.y1, c.y1) + 4);
            const uint32_t p = Kit_PixelRgb(second, x, y), q = Kit_PixelRgb(bare, x, y);
            int d = 0;
            for (int k = 0; k < 24; k += 8) d += std::abs((int)((p >> k) & 0xff) - (int)((q >> k) & 0xff));
            if (walker || d <= 12) continue;
            (y >= H / 2 ? below : above)++;
        }
    EXPECT_EQ(above, 0);
    EXPECT_GT(below, W * H / 20);
}

}  // namespace
