// The real program saving the sample's start map after the door opened and the monster
// walked, then, in a second run, loading it: the same edict dumps and light styles.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/kit_files.h"
#include "tests/support/runner.h"

namespace {

std::string Frames(int count) {
    std::string out;
    for (int i = 0; i < count; i++) out += "wait\n";
    return out;
}

std::string RunClient(const GameTree &tree, const std::string &script) {
    tree.Write("kv1/t.cfg", script + "toggleconsole\nquit\n");
    RunOptions run;
    run.tree = &tree;
    run.args = {"-condebug", "-window", "-width", "320", "-height", "240", "+exec", "t.cfg"};
    run.timeout_seconds = 90;
    tree.Write("kv1/zconsole.log", "");
    RunEngine(run);
    return tree.Read("kv1/zconsole.log");
}

// The text from "EDICT n:" up to the next edict's or the marker.
std::string DumpOf(const std::string &out, int n) {
    std::string head = "\nEDICT " + std::to_string(n) + ":\n";
    size_t at = out.find(head);
    if (at == std::string::npos) return "";
    size_t end = out.find("\nEDICT ", at + head.size());
    size_t mark = out.find("dumps end", at);
    if (end == std::string::npos || (mark != std::string::npos && mark < end)) end = mark;
    return out.substr(at, end - at);
}

// The 64 light-style lines of a save file.
std::string StylesOf(const std::string &save) {
    size_t at = 0;
    for (int line = 0; line < 21; line++) at = save.find('\n', at) + 1;
    size_t end = at;
    for (int line = 0; line < 64; line++) end = save.find('\n', end) + 1;
    return save.substr(at, end - at);
}

TEST(SaveE2E, ALoadAfterARestartGivesTheSameLevel) {
    GameTree tree;
    Kit_CopySample(tree);
    const std::string dumps = "edict 1\nedict 3\nedict 6\necho dumps end\n";
    std::string first = RunClient(tree, "map start\n" + Frames(40) + "+forward\n" + Frames(200) + "-forward\n" +
                                            "save s0\n" + dumps);
    ASSERT_NE(first.find("done.\n"), std::string::npos) << first;
    std::string door = DumpOf(first, 3), walker = DumpOf(first, 6);
    ASSERT_NE(door.find("func_door"), std::string::npos) << first;
    EXPECT_NE(door.find("\norigin "), std::string::npos) << door;   // it rose: a zero origin is not shown
    ASSERT_NE(walker.find("monster_walker"), std::string::npos) << first;
    EXPECT_EQ(walker.find("origin        '320.0 0.0 24.0'"), std::string::npos) << walker;   // it walked

    std::string second = RunClient(tree, "load s0\n" + dumps + "save s1\n" + Frames(60));
    for (int n : {1, 3, 6}) {
        EXPECT_FALSE(DumpOf(second, n).empty()) << second;
        EXPECT_EQ(DumpOf(second, n), DumpOf(first, n)) << n;
    }
    EXPECT_EQ(StylesOf(tree.Read("kv1/s1.sav")), StylesOf(tree.Read("kv1/s0.sav")));
    EXPECT_EQ(second.find("Couldn't load map"), std::string::npos);
}

}  // namespace
