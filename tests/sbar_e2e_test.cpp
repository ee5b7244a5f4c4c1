// The status bar and the score panel of the real program on the sample's start map, read
// back from its screenshots: the numbers through the sample's own seven-segment digits,
// the texts through the code font; the player hurt and killed by the game's hurting zone.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "tests/support/image_writer.h"
#include "tests/support/kit_files.h"
#include "tests/support/runner.h"
#include "tests/support/screen_kit.h"
#include "tests/support/status_kit.h"

namespace {

constexpr int W = 320, H = 240;
constexpr int BAR_Y = H - 24;

std::string Frames(int count) {
    std::string out;
    for (int i = 0; i < count; i++) out += "wait\n";
    return out;
}

std::string RunClient(const GameTree &tree, const std::string &script) {
    tree.Write("kv1/t.cfg", script + "toggleconsole\nquit\n");
    RunOptions run;
    run.tree = &tree;
    run.args = {"-condebug", "-window", "-width", std::to_string(W), "-height", std::to_string(H), "+exec", "t.cfg"};
    run.timeout_seconds = 90;
    tree.Write("kv1/zconsole.log", "");
    RunEngine(run);
    return tree.Read("kv1/zconsole.log");
}

KitImage Shot(const GameTree &tree, int n) {
    KitImage image;
    const std::string name = "kv1/shots/morvasen_00" + std::to_string(n) + ".png";
    EXPECT_TRUE(Kit_DecodePngReference(tree.Read(name), &image)) << name;
    EXPECT_EQ(image.width, W);
    return image;
}

// The health of the first "EDICT 1:" dump after `from`; -1000 when there is none. A zero
// field is not shown.
int DumpedHealth(const std::string &out, size_t from = 0) {
    size_t at = out.find("\nEDICT 1:\n", from);
    if (at == std::string::npos) return -1000;
    size_t end = out.find("\nEDICT ", at + 1);
    std::smatch m;
    std::string dump = out.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (!std::regex_search(dump, m, std::regex("\nhealth +(-?[0-9]+)\\.0\n"))) return 0;
    return std::stoi(m[1]);
}

// Into the zone behind the start (walking backward) and out again.
const std::string walk_into_zone = "+back\n" + Frames(30) + "-back\n+forward\n" + Frames(60) + "-forward\n" + Frames(20);

TEST(SbarE2E, TheBarShowsTheHealthTheGameGivesAndTakes) {
    GameTree tree;
    Kit_CopySample(tree);
    const std::string out = RunClient(tree, "map start\n" + Frames(60) + "screenshot\nedict 1\n" + walk_into_zone +
                                                "screenshot\nedict 1\n");
    const KitImage fresh = Shot(tree, 0), hurt = Shot(tree, 1);
    ASSERT_FALSE(hurt.rgba.empty()) << out;

    bool red = true;
    EXPECT_EQ(Kit_ReadBarNumber(fresh.rgba, W, 24, BAR_Y, 3, &red), " 50");   // armour
    EXPECT_FALSE(red);
    EXPECT_EQ(Kit_ReadBarNumber(fresh.rgba, W, 136, BAR_Y, 3, &red), "100");
    EXPECT_FALSE(red);
    EXPECT_EQ(Kit_ReadBarNumber(fresh.rgba, W, 248, BAR_Y, 3, &red), " 25");   // shells
    EXPECT_FALSE(red);
    EXPECT_EQ(DumpedHealth(out), 100);

    // the zone takes 25 a hurt: what the bar shows is what the server holds
    const int health = DumpedHealth(out, out.find("\nEDICT 1:\n") + 1);
    ASSERT_LT(health, 100) << out;
    ASSERT_GT(health, 0) << out;
    EXPECT_EQ((100 - health) % 25, 0) << health;
    char text[8];
    snprintf(text, sizeof(text), "%3i", health);
    EXPECT_EQ(Kit_ReadBarNumber(hurt.rgba, W, 136, BAR_Y, 3, &red), text);
    EXPECT_EQ(red, health <= 25);
    EXPECT_EQ(Kit_ReadBarNumber(hurt.rgba, W, 24, BAR_Y, 3), " 50");   // the zone spares the armour
}

TEST(SbarE2E, ADeathInDeathmatchShowsTheRankingWithTheFragLost) {
    GameTree tree;
    Kit_CopySample(tree);
    Kit_WriteCodeFontFiles(tree);
    // four hurts of 25 a second apart kill; the frames last more than four seconds. The
    // world is not drawn, so the ranking's glyphs stand on black.
    const std::string out =
        RunClient(tree, "deathmatch 1\nname tester\ncolor 0\nr_norefresh 1\nmap start\n" + Frames(60) + "+back\n" +
                            Frames(400) + "screenshot\n");
    ASSERT_NE(out.find("tester was hurt to death\n"), std::string::npos) << out;
    const KitImage dead = Shot(tree, 0);
    ASSERT_FALSE(dead.rgba.empty());
    // the ranking: the frags over the player's colours (white glyphs over a grey fill), the
    // local player's mark before them, the name after
    const int x = (W - 320) / 2 + 80, y = 40, white = 600;
    EXPECT_EQ(Kit_ReadText(dead.rgba, W, x + 8, y, white), " -1    tester");
    EXPECT_EQ(Kit_ReadGlyph(dead.rgba, W, x - 8, y, white).c, 12);
    EXPECT_EQ(Kit_ReadText(dead.rgba, W, x, y + 10, white), "");   // one player
    // the score panel in place of the bar: the walker counted, none killed
    EXPECT_EQ(Kit_ReadText(dead.rgba, W, 8, BAR_Y + 4, white).substr(0, 17), "Monsters:  0 /  1");
    EXPECT_EQ(Kit_ReadBarNumber(dead.rgba, W, 136, BAR_Y, 3), "   ");
}

}  // namespace
