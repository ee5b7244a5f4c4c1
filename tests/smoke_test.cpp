// The binary on a game tree without any data: a clear fatal error, not a crash or a hang.
#include <gtest/gtest.h>
#include "tests/support/runner.h"

// Runs programs through RunEngine and checks what it reports: output, exit code, signal, timeout
// and files changed. The first test starts the engine itself on an empty game tree. The others use
// Shell() to put /bin/sh in its place, so a short script can provoke each situation the runner
// must handle.
TEST(Smoke, NoGameDataIsAFatalErrorNotACrash) {
    GameTree tree;
    RunOptions run;
    run.tree = &tree;
    run.timeout_seconds = 20;
    RunResult r = RunEngine(run);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_EQ(r.err, "W_LoadWadFile: couldn't load gfx.wad\n");
}

// The runner itself, driving a shell in place of the engine.
namespace {
RunOptions Shell(const std::string &script) {
    RunOptions run;
    run.binary = "/bin/sh";
    run.args = {"-c", script};
    run.timeout_seconds = 20;
    return run;
}
}  // namespace

TEST(Runner, LargeOutputBothWaysWithoutDeadlock) {
    // Both streams are far larger than a pipe holds, so the runner must feed input while it drains
    // output, or both sides would wait forever.
    RunOptions run = Shell("cat; head -c 3000000 /dev/zero >&2; exit 3");
    run.stdin_text = std::string(2000000, 'x');
    RunResult r = RunEngine(run);
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_EQ(r.out.size(), 2000000u);
    EXPECT_EQ(r.err.size(), 3000000u);
}

TEST(Runner, TimeoutKillsAndSignalsFollowOutput) {
    RunOptions hang = Shell("sleep 60");
    hang.timeout_seconds = 0.3;
    RunResult r = RunEngine(hang);
    EXPECT_TRUE(r.timed_out);
    EXPECT_EQ(r.signal, SIGKILL);

    // "ready" is printed after the trap is set, so the signal cannot arrive before its handler.
    // The loop never ends by itself, so exit code 7 proves the handler ran.
    RunOptions term = Shell("trap 'echo bye; exit 7' TERM; echo ready; while :; do sleep 0.01; done");
    term.term_after_output = "ready\n";
    r = RunEngine(term);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 7);
    EXPECT_EQ(r.out, "ready\nbye\n");

    RunOptions steps = Shell("read a; echo got $a; read b; echo got $b");
    steps.stdin_mode = StdinMode::Open;
    // The second line is sent only after the reply to the first has been seen.
    steps.steps = {{"", 0, "one\n", 0, false}, {"got one\n", 0.05, "two\n", 0, true}};
    r = RunEngine(steps);
    EXPECT_EQ(r.out, "got one\ngot two\n");
    EXPECT_EQ(r.steps_done, 2);
}

TEST(Runner, StdinModesAndFilesWritten) {
    struct {
        StdinMode mode;
        const char *expect;
    } cases[] = {
        {StdinMode::Text, "pipe\n"},
        {StdinMode::Closed, "closed\n"},
        {StdinMode::Terminal, "tty\n"},
    };
    for (const auto &c : cases) {
        RunResult r = RunEngine([&] {
            // The terminal test comes first because a terminal has an entry under /proc too.
            RunOptions run = Shell("if test -t 0; then echo tty; elif test -e /proc/$$/fd/0; then echo pipe; "
                                   "else echo closed; fi");
            run.stdin_mode = c.mode;
            return run;
        }());
        EXPECT_EQ(r.out, c.expect);
    }

    GameTree tree;
    tree.Write("kv1/old.txt", std::string("old"));
    tree.Write("kv1/same.txt", std::string("same"));
    RunOptions run = Shell("mkdir kv1/gfx && echo new > kv1/gfx/new.txt && echo changed > kv1/old.txt");
    run.tree = &tree;
    run.add_basedir = false;
    RunResult r = RunEngine(run);
    // The unchanged same.txt and the new directory itself are not listed.
    EXPECT_EQ(r.files_written, (std::vector<std::string>{"kv1/gfx/new.txt", "kv1/old.txt"}));
    EXPECT_EQ(tree.Read("kv1/old.txt"), "changed\n");
}
