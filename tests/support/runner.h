// Runs the real morvasen binary on a temporary game tree: arguments, piped stdin
// (text, kept open, closed, or a terminal), captured output, exit code, a time-out
// that kills it, signals or input sent once some output appears or after a delay,
// and the files the run wrote.
#pragma once

#include <string>
#include <thread>
#include <vector>

#include "tests/support/gametree.h"

enum class StdinMode {
    Text,       // stdin_text through a pipe, then end of input
    Open,       // stdin_text through a pipe that stays open until the engine ends
    Closed,     // descriptor 0 closed
    Terminal,   // a pseudo-terminal; stdin_text is typed into it, and it stays open
};

// One action during the run: once stdout holds after_output (any text when empty)
// and after_seconds more have passed, write input to stdin, then send the signal
// (0 for none), then close stdin when asked. Steps run in order.
struct RunStep {
    std::string after_output;
    double after_seconds = 0;
    std::string input;
    int signal = 0;
    bool close_stdin = false;
};

struct RunOptions {
    std::vector<std::string> args;
    const GameTree *tree = nullptr;   // the run's working directory, and its -basedir:
    bool add_basedir = true;          // "-basedir ROOT" is put first unless args hold -basedir
    bool add_port = true;             // the engine gets "-port N" (a free port) unless args name a port
    std::string stdin_text;
    StdinMode stdin_mode = StdinMode::Text;
    double timeout_seconds = 30.0;
    // Shorthands for a last step: SIGTERM once stdout holds this text / after this delay.
    std::string term_after_output;
    double term_after_seconds = 0;
    std::vector<RunStep> steps;
    // A program with a window prints nothing on stdout: when set, the steps' after_output
    // texts are looked for in this file of the tree instead (e.g. "kv1/zconsole.log"
    // with -condebug), so a step waits for the program however slowly it runs.
    std::string watch_file;
    std::vector<std::string> env;     // NAME=value, over the defaults below
    std::string binary;               // build/morvasen when empty
};

struct RunResult {
    int exit_code = -1;   // -1 when ended by a signal
    int signal = 0;
    bool timed_out = false;
    std::string out;
    std::string err;
    std::string terminal;   // what the pseudo-terminal showed (StdinMode::Terminal)
    std::vector<std::string> files_written;   // files of the tree made or changed by the run
    int steps_done = 0;
};

// The child always gets SDL_VIDEODRIVER=offscreen, SDL_AUDIODRIVER=dummy and
// MORVASEN_NO_MESSAGEBOX=1 unless env says otherwise.
RunResult RunEngine(const RunOptions &options);
RunResult RunEngine(const std::vector<std::string> &args, const std::string &stdin_text = "",
                    double timeout_seconds = 30.0);

// A UDP port nobody holds at the moment of the call.
int Runner_FreeUdpPort(void);

// A dedicated server of `slots` on the sample's start map at the port, its stdin kept
// open: "-dedicated SLOTS -port PORT -basedir <sample> [extra] +map start". With
// quit_after, "quit" is typed 0.2 s after the output holds that text, and the run may
// last 180 s.
RunOptions Runner_SampleServer(int port, const std::string &quit_after = "", int slots = 4,
                               const std::vector<std::string> &extra = {});

// A run of the engine in a thread of its own, so that the test's clients talk to it
// meanwhile; Finish (or the end of the object) waits for it.
struct ServerThread {
    int port = Runner_FreeUdpPort();
    RunOptions options;
    RunResult result;
    std::thread thread;

    // Runner_SampleServer on the free port; steps_first run before its quit step.
    explicit ServerThread(const std::string &quit_after, int slots = 4, const std::vector<std::string> &extra = {},
                          const std::vector<RunStep> &steps_first = {});
    ~ServerThread();
    ServerThread(const ServerThread &) = delete;
    ServerThread &operator=(const ServerThread &) = delete;
    const RunResult &Finish();
};

// Lines of a text, without their line ends ("\r\n" or "\n").
std::vector<std::string> SplitLines(const std::string &text);
