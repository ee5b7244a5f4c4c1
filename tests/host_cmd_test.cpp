// The host commands: typed at a dedicated server's console (the real binary), and run for
// client slots in-process through the command layer with the sender's origin.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/runner.h"
#include "tests/support/wad_writer.h"

namespace {

RunOptions DedicatedRun(const GameTree &tree, const std::string &input) {
    tree.Write("kv1/gfx.wad", Kit_GfxWadBytes());
    RunOptions run;
    run.tree = &tree;
    run.args = {"-dedicated"};
    run.stdin_text = input;
    run.stdin_mode = StdinMode::Open;
    run.timeout_seconds = 20;
    return run;
}

}  // namespace

// Without a map: the refusals, usages and forwards print the engine's own texts.
TEST(HostCmdRun, TextsWithoutAMap) {
    GameTree tree;
    RunOptions run = DedicatedRun(tree,
                                  "version\nchangelevel\nchangelevel e1m1\nprespawn\nspawn\nbegin\n"
                                  "color\nstatus\nkick bob\ngod\nhostname Srv\nsay hello there\n"
                                  "startdemos a b\nquit\n");
    RunResult r = RunEngine(run);
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    const std::string &out = r.out;
    for (const char *text : {
             "Version 1.09\nExe: ",
             "changelevel <levelname> : continue game on a new level\n",
             "Only the server may changelevel\n",
             "prespawn is not valid from the console\n",
             "spawn is not valid from the console\n",
             "begin is not valid from the console\n",
             "\"color\" is \"0 0\"\ncolor <0-13> [0-13]\n",
             "Can't \"status\", not connected\n",
             "Can't \"kick\", not connected\n",
             "Can't \"god\", not connected\n",
             "<Srv> hello there\n",
         })
        EXPECT_NE(out.find(text), std::string::npos) << text << "\n---\n" << out;
}
