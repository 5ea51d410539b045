// What the printing modes of the real program write: a name holding
// terminal control sequences (OSC title, BEL, clear screen) never reaches a
// terminal or a pipe as control characters, and output that is lost (a full
// disk) ends every mode with 1 and a message.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include "book/address.h"
#include "tests/support/address_store.h"
#include "tests/support/test_support.h"

#ifndef VELMOR_BINARY
#error "VELMOR_BINARY names the built program"
#endif

namespace {

namespace fs = std::filesystem;
using namespace testing_support;

// ESC ] 0 ; PWNED BEL ESC [ 2 J: sets the title, clears the screen.
const std::string kHostile = "Evil\x1b]0;PWNED\x07\x1b[2J";
const std::string kShown = "Evil^[]0;PWNED^G^[[2J";

std::string todayThen(int year) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[48];
    std::snprintf(text, sizeof text, "%02d.%02d.%04d", local.tm_mday, local.tm_mon + 1, year);
    return text;
}

bool holdsControls(const std::string& bytes) {
    for (char c : bytes)
        if (c == '\x1b' || c == '\x07') return true;
    return false;
}

class ConsoleOutput : public ProgramCopyTest {
protected:
    void SetUp() override {
        copyProgram(VELMOR_BINARY);
        dropSettingsBlock();
        // Stored as it stands, as an import of another program's file could.
        AddressRecord r = velmor::testing::addressRecord(kHostile.c_str(), ("Vor" + kHostile).c_str());
        std::strcpy(r.geburtstag, todayThen(1980).c_str());
        std::strcpy(r.ort, "Hamburg");
        std::strcpy(r.notiz, "E-Mail: evil@example.org");
        ASSERT_TRUE(velmor::testing::createAddressStore((work_ / "adrdat").string(), {r}));
    }

    // The program with its standard output on a terminal (a pseudo
    // terminal in raw mode), standard input empty; what the terminal got.
    RunResult onTerminal(const std::vector<std::string>& args) {
        RunResult result;
        const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
        EXPECT_GE(master, 0);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return result;
        const int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
        termios mode{};
        ::tcgetattr(slave, &mode);
        ::cfmakeraw(&mode);
        ::tcsetattr(slave, TCSANOW, &mode);
        const int in = ::open("/dev/null", O_RDONLY);
        TempDir io;
        const int err = ::open((io / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const pid_t pid = spawnProgram(program_, args, work_.string(), "C.UTF-8", in, slave, err);
        ::close(slave);
        ::close(in);
        ::close(err);
        char buffer[4096];
        for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR);)
            if (n > 0) result.out.append(buffer, std::size_t(n));
        ::close(master);
        result.exitCode = waitForExit(pid);
        result.err = readText(io.path() / "stderr");
        return result;
    }
};

struct Mode {
    const char* what;
    std::vector<std::string> args;
    bool data;   // an export: its bytes go to a pipe as they are
};

const Mode kModes[] = {
    {"lookup", {"Evil"}, false},
    {"--search", {"--search", "pwned"}, false},
    {"--birthdays", {"--birthdays", "0"}, false},
    {"--mutt-query", {"--mutt-query", "pwned"}, false},
    {"--aerc-query", {"--aerc-query", "pwned"}, false},
    {"--export vcard", {"--export", "vcard"}, true},
    {"--export csv", {"--export", "csv"}, true},
};

TEST_F(ConsoleOutput, ControlCharactersOfTheStoreAreShownNeverSent) {
    for (const Mode& m : kModes) {
        SCOPED_TRACE(m.what);
        const RunResult terminal = onTerminal(m.args);
        EXPECT_EQ(terminal.exitCode, 0) << terminal.err;
        EXPECT_FALSE(holdsControls(terminal.out)) << terminal.out;
        EXPECT_NE(terminal.out.find("PWNED"), std::string::npos) << terminal.out;
        const RunResult piped = runProgram(program_, m.args, work_.string());
        EXPECT_EQ(piped.exitCode, 0) << piped.err;
        if (m.data) continue;   // an export to a pipe keeps its bytes (its writer's rules)
        EXPECT_FALSE(holdsControls(piped.out)) << piped.out;
        EXPECT_NE(piped.out.find(kShown), std::string::npos) << piped.out;
    }
}

TEST_F(ConsoleOutput, OutputLostInAFullDiskEndsEveryModeWithOne) {
    for (const Mode& m : kModes) {
        SCOPED_TRACE(m.what);
        std::string script = "exec \"$0\"";
        for (const std::string& a : m.args) script += " '" + a + "'";
        script += " >/dev/full";
        const RunResult r = runProgram("/bin/sh", {"-c", script, program_}, work_.string());
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_NE(r.err.find("nicht vollständig geschrieben"), std::string::npos) << r.err;
    }
}

}  // namespace
