// The binary runner of the fixture kit: fork and exec with pipes (or a pty) on the
// standard descriptors, one poll loop that never blocks on a full pipe.
#include "tests/support/runner.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/kit_files.h"

// Runs a program as a child process, feeds it scripted input, and gathers its output, its exit
// status and the game-tree files it changed. The RunEngine that takes RunOptions does the whole
// job and blocks its caller; the shorter overload only fills in options, and ServerThread makes
// the same call on a thread of its own. The tree is stamped before the fork and again once the
// loop has ended, and the difference becomes files_written. In between, a single loop fires steps,
// moves bytes and watches for the exit.
extern char **environ;

namespace {

using clock_type = std::chrono::steady_clock;

double SecondsSince(clock_type::time_point start) {
    return std::chrono::duration<double>(clock_type::now() - start).count();
}

// A rewrite that keeps the length still counts as a change, because the modification time is
// compared in nanoseconds.
struct stamp_t {
    long long size;
    long long mtime_ns;
    bool operator!=(const stamp_t &o) const { return size != o.size || mtime_ns != o.mtime_ns; }
};

// A null tree gives an empty map, so a run without one reports no written files.
std::map<std::string, stamp_t> SnapshotTree(const GameTree *tree) {
    std::map<std::string, stamp_t> files;
    if (!tree) return files;
    for (const std::string &name : tree->List()) {
        struct stat st;
        if (stat(tree->Path(name).c_str(), &st) == 0)
            files[name] = {(long long)st.st_size, (long long)st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec};
    }
    return files;
}

// Later assignments replace earlier ones: the inherited environment, then the three fixed values,
// then extra. An extra of "SDL_AUDIODRIVER=x" therefore beats "dummy". Entries split at the first
// '=', so "A=b=c" sets A to "b=c", and an entry with no '=' is ignored.
std::vector<std::string> BuildEnvironment(const std::vector<std::string> &extra) {
    std::map<std::string, std::string> vars;
    for (char **e = environ; *e; e++) {
        std::string entry = *e;
        size_t eq = entry.find('=');
        if (eq != std::string::npos) vars[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    vars["SDL_VIDEODRIVER"] = "offscreen";
    vars["SDL_AUDIODRIVER"] = "dummy";
    vars["MORVASEN_NO_MESSAGEBOX"] = "1";
    for (const std::string &entry : extra) {
        size_t eq = entry.find('=');
        if (eq != std::string::npos) vars[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    std::vector<std::string> env;
    for (const auto &[name, value] : vars) env.push_back(name + "=" + value);
    return env;
}

void SetNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Reads what is there; false at end of file or error.
bool Drain(int fd, std::string &into) {
    // The descriptor must be non-blocking, since the loop stops only when read reports nothing
    // left, end of file or an error.
    char buffer[65536];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof(buffer));
        if (n > 0) {
            into.append(buffer, (size_t)n);
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) return true;
        return false;   // 0 is end of file; EIO is a pty whose other side closed
    }
}

// The -1 left behind is what the run loop tests to see whether a stream is still open, and it
// makes a second call harmless.
void CloseFd(int &fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

}  // namespace

// "a\r\n\nb" gives "a", "" and "b". A final newline adds no empty last line, and empty text gives
// no lines.
std::vector<std::string> SplitLines(const std::string &text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

RunResult RunEngine(const std::vector<std::string> &args, const std::string &stdin_text, double timeout_seconds) {
    RunOptions options;
    options.args = args;
    options.stdin_text = stdin_text;
    options.timeout_seconds = timeout_seconds;
    return RunEngine(options);
}

// Binding to port 0 lets the kernel pick a free port, which getsockname then reads back. The
// socket is closed before returning so that the engine can bind the port itself. Returns 0 on
// failure.
int Runner_FreeUdpPort(void) {
    int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    socklen_t n = sizeof(a);
    int port = 0;
    if (s >= 0 && bind(s, reinterpret_cast<sockaddr *>(&a), sizeof(a)) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr *>(&a), &n) == 0)
        port = ntohs(a.sin_port);
    if (s >= 0) close(s);
    return port;
}

RunOptions Runner_SampleServer(int port, const std::string &quit_after, int slots,
                               const std::vector<std::string> &extra) {
    RunOptions options;
    options.args = {"-dedicated", std::to_string(slots), "-port", std::to_string(port), "-basedir", Kit_SampleDir()};
    options.args.insert(options.args.end(), extra.begin(), extra.end());
    options.args.insert(options.args.end(), {"+map", "start"});
    // The arguments already name a base directory.
    options.add_basedir = false;
    options.stdin_mode = StdinMode::Open;
    if (!quit_after.empty()) {
        options.timeout_seconds = 180;   // bounds a hang only
        // Once quit_after shows up in the output, waits 0.2 s and types "quit". With an empty
        // quit_after there is no such step, and the default timeout stays.
        options.steps = {{quit_after, 0.2, "quit\n", 0, false}};
    }
    return options;
}

ServerThread::ServerThread(const std::string &quit_after, int slots, const std::vector<std::string> &extra,
                           const std::vector<RunStep> &steps_first) {
    options = Runner_SampleServer(port, quit_after, slots, extra);
    // Steps run strictly in order, so the caller's steps must go ahead of the quit step, which
    // would otherwise hold them back.
    options.steps.insert(options.steps.begin(), steps_first.begin(), steps_first.end());
    // Started last, because the new thread reads options through this. The object must stay at its
    // address until the thread is joined.
    thread = std::thread([this] { result = RunEngine(options); });
}

ServerThread::~ServerThread() {
    // Destroying a joinable std::thread would terminate the process, so this waits for the run to
    // end.
    if (thread.joinable()) thread.join();
}

const RunResult &ServerThread::Finish() {
    // The join must precede any read of result, which the thread writes. Later calls skip it and
    // return the same result.
    if (thread.joinable()) thread.join();
    return result;
}

RunResult RunEngine(const RunOptions &options) {
    signal(SIGPIPE, SIG_IGN);   // writing to a stdin the engine closed must not end the test
    RunResult result;

    std::string binary = options.binary.empty() ? std::string(MORVASEN_BINARY) : options.binary;
    std::vector<std::string> argv_text = {binary};
    bool has_basedir = false;
    for (const std::string &a : options.args) has_basedir |= a == "-basedir";
    if (options.tree && options.add_basedir && !has_basedir) {
        argv_text.push_back("-basedir");
        argv_text.push_back(options.tree->root);
    }
    // runs go in parallel: each gets a network port of its own unless it names one
    bool has_port = false;
    // Any of the three port options suppresses the automatic one, as does a custom binary.
    for (const std::string &a : options.args) has_port |= a == "-port" || a == "-udpport" || a == "-ipxport";
    if (options.add_port && options.binary.empty() && !has_port) {
        argv_text.push_back("-port");
        argv_text.push_back(std::to_string(Runner_FreeUdpPort()));
    }
    argv_text.insert(argv_text.end(), options.args.begin(), options.args.end());
    std::vector<char *> argv;
    // These pointers refer into argv_text, which must not change from here to the exec. Arguments
    // and environment are built before the fork because the process may have other threads, and a
    // child forked from it should do very little before exec.
    for (std::string &a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);

    std::vector<std::string> env_text = BuildEnvironment(options.env);
    std::vector<char *> envp;
    for (std::string &e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);

    std::vector<RunStep> steps = options.steps;
    // Termination is just a last step, so SIGTERM goes out only after all the given steps. With
    // both settings, the delay counts from the moment the text is seen.
    if (!options.term_after_output.empty() || options.term_after_seconds > 0) {
        RunStep term;
        term.after_output = options.term_after_output;
        term.after_seconds = options.term_after_seconds;
        term.signal = SIGTERM;
        steps.push_back(term);
    }

    auto before = SnapshotTree(options.tree);

    int out_pipe[2], err_pipe[2], in_pipe[2] = {-1, -1};
    int pty_master = -1, pty_slave = -1;
    // Close-on-exec keeps children forked by parallel runs from inheriting these ends, which would
    // delay end of file here. dup2 clears the flag on the child's copies.
    if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) {
        result.err = "runner: pipe failed";
        return result;
    }
    if (options.stdin_mode == StdinMode::Text || options.stdin_mode == StdinMode::Open) {
        if (pipe2(in_pipe, O_CLOEXEC) != 0) {
            result.err = "runner: pipe failed";
            return result;
        }
    } else if (options.stdin_mode == StdinMode::Terminal) {
        // O_NOCTTY keeps the terminal from becoming the test process's controlling terminal.
        pty_master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (pty_master < 0 || grantpt(pty_master) != 0 || unlockpt(pty_master) != 0) {
            result.err = "runner: no pseudo-terminal";
            return result;
        }
        pty_slave = open(ptsname(pty_master), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (pty_slave < 0) {
            result.err = "runner: cannot open the pseudo-terminal";
            return result;
        }
    }
    std::string workdir = options.tree ? options.tree->root : std::string();

    pid_t pid = fork();
    if (pid == 0) {
        // Also done by the parent after the fork, so the group exists whichever side runs first;
        // the timeout kill targets the group.
        setpgid(0, 0);
        if (in_pipe[0] >= 0) dup2(in_pipe[0], 0);
        else if (pty_slave >= 0) dup2(pty_slave, 0);
        else close(0);
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        if (!workdir.empty() && chdir(workdir.c_str()) != 0) _exit(126);
        // No PATH search takes place, and a relative binary path resolves against the directory
        // just entered. Exit code 127 marks a failed exec, 126 a failed chdir.
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    // While the parent held a write end, its reads would never reach end of file.
    close(out_pipe[1]);
    close(err_pipe[1]);
    if (in_pipe[0] >= 0) close(in_pipe[0]);
    if (pty_slave >= 0) close(pty_slave);
    if (pid < 0) {
        result.err = "runner: fork failed";
        return result;
    }
    setpgid(pid, pid);

    int out_fd = out_pipe[0], err_fd = err_pipe[0];
    int in_fd = in_pipe[1] >= 0 ? in_pipe[1] : pty_master;
    SetNonBlocking(out_fd);
    SetNonBlocking(err_fd);
    if (in_fd >= 0) SetNonBlocking(in_fd);
    if (pty_master >= 0 && pty_master != in_fd) SetNonBlocking(pty_master);

    std::string pending = options.stdin_text;
    bool close_when_written = options.stdin_mode == StdinMode::Text;
    size_t step = 0;
    // Negative means the current step is still waiting for its trigger.
    double step_armed_at = -1;   // when the current step's output appeared
    bool exited = false;
    int status = 0;
    auto start = clock_type::now();

    std::string watched;
    // Goes on after the exit until both output pipes end, so that output still buffered in them is
    // collected.
    while (out_fd >= 0 || err_fd >= 0 || !exited) {
        double elapsed = SecondsSince(start);
        if (elapsed > options.timeout_seconds) {
            kill(-pid, SIGKILL);
            kill(pid, SIGKILL);
            result.timed_out = true;
            // A child already reaped must not be waited for again, and its status is kept.
            if (!exited) waitpid(pid, &status, 0);
            exited = true;
            // Either descriptor may be -1 by now; the read then just fails and adds nothing.
            Drain(out_fd, result.out);
            Drain(err_fd, result.err);
            break;
        }

        // Steps whose trigger has come.
        while (step < steps.size() && !exited) {
            const RunStep &s = steps[step];
            if (step_armed_at < 0) {
                if (!s.after_output.empty()) {
                    // The search covers everything printed since the start, so text that appeared
                    // during an earlier step triggers this one at once.
                    const std::string *seen = &result.out;
                    // A watched file takes the place of standard output and is read again on each
                    // pass. It needs options.tree to be set.
                    if (!options.watch_file.empty()) {
                        watched = options.tree->Read(options.watch_file);
                        seen = &watched;
                    }
                    if (seen->find(s.after_output) == std::string::npos) break;
                }
                step_armed_at = elapsed;
            }
            // With text seen at 1.5 s and a delay of 0.2, the step fires on the first pass from
            // 1.7 s on. A step without text is armed as soon as it becomes current.
            if (elapsed - step_armed_at < s.after_seconds) break;
            pending += s.input;
            if (s.signal) kill(pid, s.signal);
            if (s.close_stdin) close_when_written = true;
            step++;
            step_armed_at = -1;
            result.steps_done++;
        }

        if (in_fd >= 0 && !pending.empty()) {
            ssize_t n = write(in_fd, pending.data(), pending.size());
            // A full pipe may accept only part, and the rest waits for a later pass. On a real
            // error, such as a closed reader, the remaining input is dropped.
            if (n > 0) pending.erase(0, (size_t)n);
            else if (n < 0 && errno != EAGAIN && errno != EINTR) pending.clear();
        }
        // Closing the pipe is how the child sees end of input. The terminal master is left open
        // because output is read from it too.
        if (in_fd >= 0 && in_fd != pty_master && pending.empty() && close_when_written) CloseFd(in_fd);

        std::vector<pollfd> fds;
        if (out_fd >= 0) fds.push_back({out_fd, POLLIN, 0});
        if (err_fd >= 0) fds.push_back({err_fd, POLLIN, 0});
        if (pty_master >= 0) fds.push_back({pty_master, POLLIN, 0});
        if (in_fd >= 0 && !pending.empty()) fds.push_back({in_fd, POLLOUT, 0});
        // Caps how late a due step or an exit is noticed when no stream is active.
        int wait_ms = exited ? 50 : 10;
        if (!fds.empty()) poll(fds.data(), fds.size(), wait_ms);
        else usleep(wait_ms * 1000);

        if (out_fd >= 0 && !Drain(out_fd, result.out)) CloseFd(out_fd);
        if (err_fd >= 0 && !Drain(err_fd, result.err)) CloseFd(err_fd);
        if (pty_master >= 0 && !Drain(pty_master, result.terminal) && exited) CloseFd(pty_master);

        if (!exited && waitpid(pid, &status, WNOHANG) == pid) exited = true;
        // Once the engine has gone, its output pipes end at once (it has no children),
        // but give up waiting on them after a moment all the same.
        if (exited && SecondsSince(start) > options.timeout_seconds) break;
    }
    CloseFd(out_fd);
    CloseFd(err_fd);
    if (in_fd >= 0 && in_fd != pty_master) CloseFd(in_fd);
    if (pty_master >= 0) {
        Drain(pty_master, result.terminal);
        CloseFd(pty_master);
    }

    if (WIFEXITED(status)) {
        result.exit_code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        // A run killed on timeout normally ends up here, with signal set to SIGKILL.
        result.exit_code = -1;
        result.signal = WTERMSIG(status);
    }

    auto after = SnapshotTree(options.tree);
    // Reports new and changed files in name order; deleted ones are not listed.
    for (const auto &[name, stamp] : after) {
        auto old = before.find(name);
        if (old == before.end() || old->second != stamp) result.files_written.push_back(name);
    }
    return result;
}
