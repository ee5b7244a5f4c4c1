// The status bar and the score panel of the real program on the sample's start map, read
// back from its screenshots: the numbers through the sample's own seven-segment digits,
// the texts through the code font; the player hurt and killed by the game's hurting zone.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "tests/support/kit_files.h"
#include "tests/support/sample_view.h"
#include "tests/support/screen_kit.h"
#include "tests/support/status_kit.h"

namespace {

constexpr int W = 320, H = 240;
constexpr int BAR_Y = H - 24;

void AddFrames(std::vector<std::string> *commands, int count) {
    for (int i = 0; i < count; i++) commands->push_back("wait");
}

// The healths of the log's "EDICT 1:" dumps in order (a zero field is not shown).
std::vector<int> DumpedHealths(const std::string &log) {
    std::vector<int> healths;
    for (size_t at = log.find("\nEDICT 1:\n"); at != std::string::npos; at = log.find("\nEDICT 1:\n", at + 1)) {
        const size_t end = log.find("\nEDICT ", at + 1);
        const std::string dump = log.substr(at, end == std::string::npos ? std::string::npos : end - at);
        std::smatch m;
        healths.push_back(std::regex_search(dump, m, std::regex("\nhealth +(-?[0-9]+)\\.0\n")) ? std::stoi(m[1]) : 0);
    }
    return healths;
}

// The inventory row's count of ammunition i: "%3i" in the font's small digits (glyph =
// character - 30), white over the row.
std::string AmmoCount(const KitImage &shot, int i) {
    std::string text;
    for (int k = 0; k < 3; k++) {
        const int c = Kit_ReadGlyph(shot.rgba, W, 48 * i + 10 + 8 * k, H - 48, 600).c;
        text += c ? (char)(c + 30) : ' ';
    }
    return text;
}

TEST(SbarE2E, TheBarShowsTheHealthTheGameGivesAndTakes) {
    GameTree tree;
    Kit_CopySample(tree);
    Kit_WriteCodeFontFiles(tree);
    SampleViewOptions options;
    options.tree = &tree;
    options.commands = {"screenshot", "edict 1", "+back"};
    // into the zone behind the start, walking backward, and out again well within the
    // second after which it would hurt again
    AddFrames(&options.commands, 8);
    options.commands.insert(options.commands.end(), {"-back", "+forward"});
    AddFrames(&options.commands, 12);
    options.commands.push_back("-forward");
    AddFrames(&options.commands, 10);
    options.commands.push_back("edict 1");
    const SampleView view = Kit_RunSampleView(options);
    ASSERT_TRUE(view.done) << view.log;
    ASSERT_EQ(view.shots.size(), 2u);
    const KitImage &fresh = view.shots[0], &hurt = view.shots[1];

    bool red = true;
    EXPECT_EQ(Kit_ReadBarNumber(fresh.rgba, W, 24, BAR_Y, 3, &red), " 50");   // armour
    EXPECT_FALSE(red);
    EXPECT_EQ(Kit_ReadBarNumber(fresh.rgba, W, 136, BAR_Y, 3, &red), "100");
    EXPECT_FALSE(red);
    EXPECT_EQ(Kit_ReadBarNumber(fresh.rgba, W, 248, BAR_Y, 3, &red), " 25");   // shells
    EXPECT_FALSE(red);
    // the shells' icon beside them (a red shell), and their count in the inventory row
    const uint32_t shell = Kit_PixelRgb(fresh, 224 + 5, BAR_Y + 10);
    EXPECT_GT(shell & 0xff, 150u);
    EXPECT_LT(shell >> 8 & 0xff, 100u);
    EXPECT_EQ(AmmoCount(fresh, 0), " 25");
    EXPECT_EQ(AmmoCount(fresh, 1), "  0");
    // the zone took 25 once: the bar shows what the server holds
    EXPECT_EQ(DumpedHealths(view.log), (std::vector<int>{100, 75})) << view.log;
    EXPECT_EQ(Kit_ReadBarNumber(hurt.rgba, W, 136, BAR_Y, 3, &red), " 75");
    EXPECT_FALSE(red);
    EXPECT_EQ(Kit_ReadBarNumber(hurt.rgba, W, 24, BAR_Y, 3), " 50");   // the zone spares the armour
}

TEST(SbarE2E, ADeathInDeathmatchShowsTheRankingWithTheFragLostAndAttackRespawns) {
    GameTree tree;
    Kit_CopySample(tree);
    Kit_WriteCodeFontFiles(tree);
    SampleViewOptions options;
    options.tree = &tree;
    // the world is not drawn, so the ranking's glyphs stand on black
    options.args = {"+deathmatch", "1", "+name", "tester", "+color", "0", "+r_norefresh", "1"};
    options.commands = {"+back"};
    AddFrames(&options.commands, 100);   // five seconds: four hurts of 25, a second apart
    // then attack brings the player back at the start
    options.commands.insert(options.commands.end(), {"screenshot", "-back", "+attack", "wait", "wait", "-attack"});
    const SampleView view = Kit_RunSampleView(options);
    ASSERT_TRUE(view.done) << view.log;
    ASSERT_NE(view.log.find("tester was hurt to death\n"), std::string::npos) << view.log;
    ASSERT_EQ(view.shots.size(), 2u);
    const KitImage &dead = view.shots[0];
    EXPECT_EQ(Kit_ReadBarNumber(view.shots[1].rgba, W, 136, BAR_Y, 3), "100");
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

// In deathmatch on a screen wider than 512 the frag list stands right of the bar, which
// moves to the left edge.
TEST(SbarE2E, AWideDeathmatchScreenListsTheFragsBesideTheBar) {
    GameTree tree;
    Kit_CopySample(tree);
    Kit_WriteCodeFontFiles(tree);
    SampleViewOptions options;
    options.tree = &tree;
    options.width = 640;
    options.height = 480;
    // the world is not drawn, so the list's glyphs stand on black
    options.args = {"+deathmatch", "1", "+name", "tester", "+color", "0", "+r_norefresh", "1"};
    const SampleView view = Kit_RunSampleView(options);
    ASSERT_TRUE(view.done) << view.log;
    const KitImage &shot = view.Shot();
    ASSERT_EQ(shot.width, 640);
    // the status lines are 48: the list starts at their top, the local player bracketed
    EXPECT_EQ(Kit_ReadText(shot.rgba, 640, 324, 480 - 48, 600), "\x10  0\x11 tester");
    EXPECT_EQ(Kit_ReadBarNumber(shot.rgba, 640, 136, 480 - 24, 3), "100");
}

// Each mission pack's status bar loads pictures of its own at start, where a missing one
// ends the program: the sample has them all.
TEST(SbarE2E, TheSampleStartsInEitherMissionPackMode) {
    for (const char *mode : {"calvorin", "pelth"}) {
        SampleViewOptions options;
        options.args = {std::string("-") + mode};
        options.game_dir = mode;
        const SampleView view = Kit_RunSampleView(options);
        ASSERT_TRUE(view.done) << mode << view.log << view.run.err;
        EXPECT_EQ(Kit_ReadBarNumber(view.Shot().rgba, W, 136, BAR_Y, 3), "100") << mode;
    }
}

}  // namespace
