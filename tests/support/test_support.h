// Helpers for the application tests: temporary directories, captured
// standard error, a copy of the built program to run, and running a program
// with scripted input; the screen and file helpers of the library beside it.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "book/settings.h"
#include "tests/support/files.h"
#include "tests/support/screen.h"
#include "tests/support/temp_dir.h"

namespace testing_support {

using velmor::testing::cellsBefore;
using velmor::testing::clickText;
using velmor::testing::linesOf;
using velmor::testing::readText;
using velmor::testing::writeText;

namespace fs = std::filesystem;

class TempDir : public velmor::testing::TempDir {
public:
    TempDir() : velmor::testing::TempDir("app") {}
};

// A fixture with a copy of the built program in bin/ of its own temporary
// directory and an empty work/ beside it to run in. The copy matters: the
// program appends its settings block to the file it runs from.
class ProgramCopyTest : public testing::Test {
protected:
    // The programs started by the test keep a user settings file (that of
    // a program file of another user) in config/ of the temporary
    // directory, never in the real home.
    void copyProgram(const char* built) {
        fs::create_directory(dir_.path() / "bin");
        fs::create_directory(work_);
        fs::copy_file(built, program_);
        ::setenv("XDG_CONFIG_HOME", config_.c_str(), 1);
    }

    // A build that was run by hand carries a block already: the copy starts
    // without.
    void dropSettingsBlock() {
        const std::string bytes = readText(program_);
        if (bytes.size() > std::size_t(kSettingsBlockSize) &&
            bytes.compare(bytes.size() - kSettingsBlockSize, 7, std::string("velmor\0", 7)) == 0)
            fs::resize_file(program_, bytes.size() - kSettingsBlockSize);
    }

    TempDir dir_;
    fs::path work_ = dir_.path() / "work";
    std::string program_ = (dir_.path() / "bin" / "velmor").string();
    std::string config_ = (dir_.path() / "config").string();
    fs::path userSettings_ = dir_.path() / "config" / "velmor" / "einstellungen";
};

// Everything written to standard error between construction and text().
class StderrCapture {
public:
    StderrCapture() {
        std::fflush(stderr);
        file_ = std::fopen((dir_ / "stderr").c_str(), "w+");
        if (file_ == nullptr) std::abort();
        saved_ = ::dup(STDERR_FILENO);
        ::dup2(::fileno(file_), STDERR_FILENO);
    }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;
    ~StderrCapture() { restore(); }

    std::string text() {
        restore();
        std::string out;
        std::rewind(file_);
        char buffer[512];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, file_)) > 0) out.append(buffer, n);
        return out;
    }

private:
    void restore() {
        if (saved_ < 0) return;
        std::fflush(stderr);
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
        saved_ = -1;
    }
    TempDir dir_;
    std::FILE* file_ = nullptr;
    int saved_ = -1;
};

// Starts program with args in cwd, its standard streams on the given
// descriptors. A program that waits longer than 30 seconds is ended by
// SIGALRM, so a broken pause fails instead of hanging the test.
inline pid_t spawnProgram(const std::string& program, const std::vector<std::string>& args,
                          const std::string& cwd, const std::string& locale, int in, int out, int err) {
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    ::dup2(in, STDIN_FILENO);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(err, STDERR_FILENO);
    ::setenv("LC_ALL", locale.c_str(), 1);
    ::alarm(30);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
}

// The exit code, or -1 when the program did not exit normally.
inline int waitForExit(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct RunResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs program to its end with input as standard input.
inline RunResult runProgram(const std::string& program, const std::vector<std::string>& args,
                            const std::string& cwd, const std::string& input = "",
                            const std::string& locale = "C.UTF-8") {
    TempDir io;
    writeText(io.path() / "stdin", input);
    const int in = ::open((io / "stdin").c_str(), O_RDONLY | O_CLOEXEC);
    const int out = ::open((io / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int err = ::open((io / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    RunResult result;
    result.exitCode = waitForExit(spawnProgram(program, args, cwd, locale, in, out, err));
    ::close(in);
    ::close(out);
    ::close(err);
    result.out = readText(io.path() / "stdout");
    result.err = readText(io.path() / "stderr");
    return result;
}

}  // namespace testing_support
