// A program in a real terminal for end-to-end tests: tmux runs it in a
// detached session on a private server, keys go in with send-keys, the
// screen comes out with capture-pane.
//
//   velmor::testing::TmuxSession tmux;
//   ASSERT_TRUE(tmux.start({"/path/to/velmor-forms", "ADRESSENDB"})) << tmux.error();
//   ASSERT_TRUE(tmux.waitForText("Adressen-Informations-System")) << tmux.screen();
//   tmux.sendKeys({"F10", "Down"});
//   std::optional<int> status = tmux.waitForExit();
//
// - Every session has its own tmux server (tmux -L with a name of its own and
//   an empty configuration), so tests run in parallel and never touch the
//   user's tmux. The destructor kills the server.
// - The program runs as the child of a small /bin/sh that writes its exit
//   status into a file of the session (tmux's own record of it can lag);
//   programPid() finds the program. The pane stays after the program ends,
//   so its last screen remains readable. The status line is off: the
//   program gets the whole width x height.
// - The program's environment is the test's, without TMUX, plus
//   Options::environment (TERM=xterm-256color and LANG=C.UTF-8 by default).
// - Waiting polls the screen until a deadline; nothing sleeps a fixed time.
//   The screen after a program's end is read with screenShowing: the exit
//   may be seen before tmux has drawn the program's last output.
// - Key names are tmux's: "F10", "Up", "Escape", "Enter", "BTab", "C-a",
//   "M-x", "Home", "PPage", "NPage", "IC", "DC", "BSpace", "Tab".
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/support/temp_dir.h"

extern char** environ;

namespace velmor::testing {

using namespace std::chrono_literals;

struct TmuxOptions {
    int width = 80;
    int height = 25;
    std::vector<std::string> environment = {"TERM=xterm-256color", "LANG=C.UTF-8"};
    std::string directory;   // working directory of the program; empty: the test's
};

class TmuxSession {
public:
    using Options = TmuxOptions;

    TmuxSession() = default;
    TmuxSession(const TmuxSession&) = delete;
    TmuxSession& operator=(const TmuxSession&) = delete;
    ~TmuxSession() { kill(); }

    // Starts argv in a new session; false (reason in error()) when tmux
    // cannot be run or refuses.
    bool start(const std::vector<std::string>& argv, const Options& options = Options()) {
        kill();
        static int counter = 0;
        socket_ = "velmor-test-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
        directory_ = velmor::testing::makeTempDir("tmux");
        if (directory_.empty()) return failed("cannot create a directory for the tmux session");
        config_ = directory_ + "/tmux.conf";
        status_ = directory_ + "/status";
        const int fd = ::open(config_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0) return failed("cannot create the tmux configuration file");
        const std::string conf =
            "set -g status off\n"
            "set -g remain-on-exit on\n"
            "set -g remain-on-exit-format ''\n"
            "set -g history-limit 100\n";
        const bool written = ::write(fd, conf.data(), conf.size()) == ssize_t(conf.size());
        ::close(fd);
        if (!written) return failed("cannot write the tmux configuration file");

        std::vector<std::string> command = {"new-session", "-d", "-s", "velmor", "-x", std::to_string(options.width),
                                            "-y", std::to_string(options.height)};
        if (!options.directory.empty()) {
            command.push_back("-c");
            command.push_back(options.directory);
        }
        command.push_back("--");
        command.push_back("/usr/bin/env");
        for (const std::string& var : options.environment) command.push_back(var);
        command.push_back("/bin/sh");
        command.push_back("-c");
        command.push_back("\"$@\"; echo $? >\"$0\"");   // $0: the status file
        command.push_back(status_);
        for (const std::string& arg : argv) command.push_back(arg);
        std::string out;
        if (tmux(command, &out) != 0) return failed("tmux new-session failed: " + out);
        started_ = true;
        return true;
    }

    // Runs a /bin/sh script in the pane (to look at the terminal before and
    // after a program).
    bool startShell(const std::string& script, const Options& options = Options()) {
        return start({"/bin/sh", "-c", script}, options);
    }

    const std::string& error() const { return error_; }
    bool running() const { return started_; }

    bool sendKeys(std::initializer_list<std::string_view> keys) {
        std::vector<std::string> command = {"send-keys", "-t", "velmor"};
        for (std::string_view k : keys) command.emplace_back(k);
        return tmux(command) == 0;
    }
    // Literal text (UTF-8), not key names.
    bool sendText(std::string_view text) { return tmux({"send-keys", "-t", "velmor", "-l", std::string(text)}) == 0; }
    // Raw bytes, for sequences that have no key name (mouse reports).
    bool sendBytes(std::string_view bytes) {
        std::vector<std::string> command = {"send-keys", "-t", "velmor", "-H"};
        char hex[3];
        for (unsigned char b : bytes) {
            std::snprintf(hex, sizeof hex, "%02x", b);
            command.emplace_back(hex);
        }
        return tmux(command) == 0;
    }
    // A left click at cell (x, y), counted from 0, as an SGR mouse report.
    bool click(int x, int y) {
        const std::string at = std::to_string(x + 1) + ";" + std::to_string(y + 1);
        return sendBytes("\x1b[<0;" + at + "M\x1b[<0;" + at + "m");
    }
    bool resize(int width, int height) {
        return tmux({"resize-window", "-t", "velmor", "-x", std::to_string(width), "-y", std::to_string(height)}) == 0;
    }

    // The visible screen as UTF-8, one line per row (trailing blanks cut).
    std::string screen() {
        std::string out;
        if (tmux({"capture-pane", "-p", "-t", "velmor"}, &out) != 0) return "<capture-pane failed>";
        return out;
    }
    // One row of the screen, "" past the end.
    std::string line(int row) {
        std::istringstream in(screen());
        std::string text;
        for (int i = 0; std::getline(in, text); ++i)
            if (i == row) return text;
        return "";
    }
    // A tmux format evaluated for the pane, e.g. "#{alternate_on}".
    std::string format(const std::string& fmt) {
        std::string out;
        if (tmux({"display-message", "-p", "-t", "velmor", fmt}, &out) != 0) return "<display-message failed>";
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
        return out;
    }

    bool waitUntil(const std::function<bool(const std::string&)>& ready, std::chrono::milliseconds deadline = 10s) {
        const auto end = std::chrono::steady_clock::now() + deadline;
        for (;;) {
            if (ready(screen())) return true;
            if (std::chrono::steady_clock::now() >= end) return false;
            std::this_thread::sleep_for(20ms);
        }
    }
    bool waitForText(std::string_view text, std::chrono::milliseconds deadline = 10s) {
        return waitUntil([text](const std::string& s) { return s.find(text) != std::string::npos; }, deadline);
    }
    bool waitForTextGone(std::string_view text, std::chrono::milliseconds deadline = 10s) {
        return waitUntil([text](const std::string& s) { return s.find(text) == std::string::npos; }, deadline);
    }
    // The screen once `ready` holds for it (the last one read at the
    // deadline). tmux may draw a program's last output after its exit has
    // been seen: a test reads the screen it expects this way, never once.
    std::string screenWhen(const std::function<bool(const std::string&)>& ready,
                           std::chrono::milliseconds deadline = 10s) {
        std::string last;
        waitUntil(
            [&](const std::string& s) {
                last = s;
                return ready(s);
            },
            deadline);
        return last;
    }
    std::string screenShowing(std::string_view text, std::chrono::milliseconds deadline = 10s) {
        return screenWhen([text](const std::string& s) { return s.find(text) != std::string::npos; }, deadline);
    }

    // The exit status once the program has ended (128 + n when signal n
    // ended it); nullopt when it still runs at the deadline.
    std::optional<int> waitForExit(std::chrono::milliseconds deadline = 10s) {
        const auto end = std::chrono::steady_clock::now() + deadline;
        for (;;) {
            std::ifstream in(status_);
            std::string text;
            if (std::getline(in, text) && !in.fail() && !text.empty()) return std::atoi(text.c_str());
            if (std::chrono::steady_clock::now() >= end) return std::nullopt;
            std::this_thread::sleep_for(20ms);
        }
    }

    // The process the pane started: the shell that waits for the program.
    int panePid() { return std::atoi(format("#{pane_pid}").c_str()); }
    // The program's process id (for startShell: the shell running the
    // script); 0 when it is not found before the deadline.
    int programPid(std::chrono::milliseconds deadline = 10s) { return waitForChildOf(panePid(), deadline); }

    // Children of a process, from /proc.
    static std::vector<int> childrenOf(int parent) {
        std::vector<int> children;
        DIR* proc = ::opendir("/proc");
        if (proc == nullptr) return children;
        while (const dirent* entry = ::readdir(proc)) {
            const int pid = std::atoi(entry->d_name);
            if (pid <= 0) continue;
            std::ifstream stat("/proc/" + std::string(entry->d_name) + "/stat");
            std::string text;
            std::getline(stat, text);
            const std::size_t close = text.rfind(')');   // the name may hold blanks
            if (close == std::string::npos) continue;
            std::istringstream rest(text.substr(close + 1));
            std::string state;
            int ppid = 0;
            rest >> state >> ppid;
            if (ppid == parent) children.push_back(pid);
        }
        ::closedir(proc);
        return children;
    }
    // Polls `done` until it holds; false at the deadline.
    static bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds deadline = 10s) {
        const auto end = std::chrono::steady_clock::now() + deadline;
        for (;;) {
            if (done()) return true;
            if (std::chrono::steady_clock::now() >= end) return false;
            std::this_thread::sleep_for(20ms);
        }
    }

    // Waits for the first child of `parent`; 0 at the deadline.
    static int waitForChildOf(int parent, std::chrono::milliseconds deadline = 10s) {
        const auto end = std::chrono::steady_clock::now() + deadline;
        for (;;) {
            const std::vector<int> children = childrenOf(parent);
            if (!children.empty()) return children.front();
            if (std::chrono::steady_clock::now() >= end) return 0;
            std::this_thread::sleep_for(20ms);
        }
    }

    void kill() {
        if (!socket_.empty()) tmux({"kill-server"});
        if (!directory_.empty()) {
            ::unlink(config_.c_str());
            ::unlink(status_.c_str());
            ::rmdir(directory_.c_str());
        }
        socket_.clear();
        directory_.clear();
        config_.clear();
        status_.clear();
        started_ = false;
    }

    // Runs `tmux -L socket -f config args...`; returns its exit status and,
    // when asked, its output (stdout and stderr).
    int tmux(const std::vector<std::string>& args, std::string* output = nullptr) {
        std::vector<std::string> argv = {"tmux", "-u", "-L", socket_, "-f", config_};
        argv.insert(argv.end(), args.begin(), args.end());
        return run(argv, output);
    }

private:
    bool failed(const std::string& why) {
        error_ = why;
        return false;
    }

    static int run(const std::vector<std::string>& argv, std::string* output) {
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string_view var(*e);
            if (var.rfind("TMUX=", 0) == 0 || var.rfind("TMUX_PANE=", 0) == 0 || var.rfind("LANG=", 0) == 0 ||
                var.rfind("LC_ALL=", 0) == 0)
                continue;
            env.emplace_back(var);
        }
        env.emplace_back("LANG=C.UTF-8");   // tmux itself speaks UTF-8
        std::vector<char*> args, envp;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);

        int pipeFds[2];
        if (::pipe(pipeFds) != 0) return -1;
        const pid_t pid = ::fork();
        if (pid < 0) return -1;
        if (pid == 0) {
            const int devNull = ::open("/dev/null", O_RDONLY);
            if (devNull >= 0) ::dup2(devNull, STDIN_FILENO);
            ::dup2(pipeFds[1], STDOUT_FILENO);
            ::dup2(pipeFds[1], STDERR_FILENO);
            ::close(pipeFds[0]);
            ::close(pipeFds[1]);
            ::execvpe("tmux", args.data(), envp.data());
            ::_exit(127);
        }
        ::close(pipeFds[1]);
        std::string out;
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
            if (n > 0) {
                out.append(buffer, std::size_t(n));
            } else if (n == 0 || errno != EINTR) {
                break;
            }
        }
        ::close(pipeFds[0]);
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        if (output != nullptr) *output = out;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string socket_;
    std::string directory_;   // holds the configuration and the status file
    std::string config_;
    std::string status_;
    std::string error_;
    bool started_ = false;
};

}  // namespace velmor::testing
