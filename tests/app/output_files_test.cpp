// The files the real program writes beside their names: an export keeps
// the mode of the file it replaces, a new one takes the umask's; a copy left
// by a kill -9 is removed by the next export of that name.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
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

// lstat looks at the name itself and does not follow a link. The mask keeps the permission,
// setuid, setgid and sticky bits; a missing file gives 0, which matches none of the modes expected
// here.
unsigned modeOf(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? unsigned(info.st_mode & 07777) : 0u;
}

// A copy is known by its name alone: for "a.vcf" anything starting with ".a.vcf." counts, while
// "a.vcf" itself does not.
std::vector<fs::path> copiesOf(const fs::path& dir, const std::string& name) {
    std::vector<fs::path> copies;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().rfind("." + name + ".", 0) == 0) copies.push_back(e.path());
    return copies;
}

class OutputFiles : public ProgramCopyTest {
protected:
    void SetUp() override {
        copyProgram(VELMOR_BINARY);
        dropSettingsBlock();
    }
    // Counting from 100000 keeps all the names equally long, and the last one is easy to compute:
    // Name100002 for 3 records, Name119999 for 20000. The 300-byte note makes a large store slow
    // enough to export that a test can catch the program at work.
    void storeOf(int count) {
        std::vector<AddressRecord> records;
        for (int i = 0; i < count; ++i) {
            AddressRecord r = velmor::testing::addressRecord(("Name" + std::to_string(100000 + i)).c_str(), "Eva");
            std::strcpy(r.notiz, std::string(300, 'n').c_str());
            std::strcpy(r.ort, "Hamburg");
            records.push_back(r);
        }
        ASSERT_TRUE(velmor::testing::createAddressStore((work_ / "adrdat").string(), records));
    }
    // With sh -c the argument after the script becomes $0, so a script starts the program as "$0".
    // Using exec there puts the program in the shell's place, and the exit code is its own.
    RunResult shell(const std::string& script) {
        return runProgram("/bin/sh", {"-c", script, program_}, work_.string());
    }
};

TEST_F(OutputFiles, AnExportKeepsTheOldModeAndANewOneTakesTheUmasks) {
    storeOf(3);
    struct Case {
        const char* what;
        int oldMode;   // -1: no file yet
        const char* umask;
        unsigned expected;
    };
    // A new file gets 0666 without the umask's bits, so 077 gives 0600, 022 gives 0644 and 002
    // gives 0664. The two kept cases use a umask that would lead to another mode (0644 and 0666),
    // so they fail if the old mode is ignored.
    for (const Case& c : {Case{"0600 kept", 0600, "022", 0600}, Case{"0640 kept", 0640, "000", 0640},
                          Case{"new, umask 077", -1, "077", 0600}, Case{"new, umask 022", -1, "022", 0644},
                          Case{"new, umask 002", -1, "002", 0664}}) {
        for (const char* format : {"vcard", "csv"}) {
            SCOPED_TRACE(std::string(c.what) + ", " + format);
            const fs::path out = work_ / "a.out";
            // Without this the file from the previous round would still be there, and a "new" case
            // would test a replacement instead.
            fs::remove(out);
            if (c.oldMode >= 0) {
                writeText(out, "old");
                // Set explicitly, so the old mode does not depend on the umask the test itself
                // runs under.
                ASSERT_EQ(::chmod(out.c_str(), mode_t(c.oldMode)), 0);
            }
            const RunResult r = shell(std::string("umask ") + c.umask + "; exec \"$0\" --export " + format + " a.out");
            ASSERT_EQ(r.exitCode, 0) << r.err;
            EXPECT_NE(readText(out).find("Name100002"), std::string::npos);
            EXPECT_EQ(modeOf(out), c.expected);
        }
    }
}

// The export stopped by SIGINT, SIGTERM or SIGHUP while it writes: the old
// file stays whole and no copy is left beside it.
TEST_F(OutputFiles, AnExportEndedByASignalLeavesNoCopy) {
    storeOf(20000);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        writeText(work_ / "a.vcf", "old");
        bool caught = false;
        // An export may finish between two looks at the directory, so a missed one is started
        // again, up to five times.
        for (int attempt = 0; attempt < 5 && !caught; ++attempt) {
            const int none = ::open("/dev/null", O_RDWR);
            const pid_t pid = spawnProgram(program_, {"--export", "vcard", "a.vcf"}, work_.string(), "C.UTF-8", none,
                                           none, none);
            ::close(none);
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (!caught && std::chrono::steady_clock::now() < until) {
                // The copy beside the name is the sign that the export has begun and has not yet
                // replaced the old file.
                if (!copiesOf(work_, "a.vcf").empty()) {
                    ::kill(pid, signal);
                    // Ends the polling and the attempts alike.
                    caught = true;
                } else if (::waitpid(pid, nullptr, WNOHANG) == pid) {
                    break;   // ended before it was seen at work
                } else {
                    std::this_thread::sleep_for(std::chrono::microseconds(100));
                }
            }
            if (caught) {
                // The program was not reaped in the loop above, so this wait collects it and also
                // makes sure it has ended before the directory is checked.
                int status = 0;
                ::waitpid(pid, &status, 0);
                // Both death by the signal and a non-zero exit are accepted; only exit code 0
                // fails.
                EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a stopped export is no success";
            } else {
                // The export that got away has replaced the file, so the old content is put back
                // for the next attempt.
                writeText(work_ / "a.vcf", "old");
            }
        }
        // Without this stop the checks below could pass on the restored file although no signal
        // was ever sent.
        ASSERT_TRUE(caught) << "the export was never seen at work";
        EXPECT_EQ(readText(work_ / "a.vcf"), "old");
        EXPECT_TRUE(copiesOf(work_, "a.vcf").empty());
    }
}

// The export killed with SIGKILL while it writes (seen by its copy beside
// the name, which nobody else may read): the copy stays, the old file is
// whole; the next export of that name removes the copy.
TEST_F(OutputFiles, ACopyLeftByKillNineIsRemovedByTheNextExport) {
    storeOf(20000);
    writeText(work_ / "a.vcf", "old");
    // SIGKILL cannot be handled, so the program gets no chance to clean up, and the copy must
    // outlive it.
    bool caught = false;
    for (int attempt = 0; attempt < 5 && !caught; ++attempt) {
        const int none = ::open("/dev/null", O_RDWR);
        const pid_t pid = spawnProgram(program_, {"--export", "vcard", "a.vcf"}, work_.string(), "C.UTF-8", none, none,
                                       none);
        ::close(none);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < until) {
            if (!copiesOf(work_, "a.vcf").empty()) {
                ::kill(pid, SIGKILL);
                caught = true;
                break;
            }
            if (::waitpid(pid, nullptr, WNOHANG) == pid) break;   // ended before it was seen
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        // Waits until the killed process is gone, so that nothing changes in the directory while
        // it is examined. An export that ended by itself was already reaped in the loop.
        if (caught) ::waitpid(pid, nullptr, 0);
        if (!caught) writeText(work_ / "a.vcf", "old");
    }
    ASSERT_TRUE(caught) << "the export was never seen at work";
    const std::vector<fs::path> left = copiesOf(work_, "a.vcf");
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(modeOf(left[0]), 0600u);
    EXPECT_EQ(readText(work_ / "a.vcf"), "old");

    // This run is left undisturbed: it must clear the dead export's copy, leave none of its own
    // and replace the old file. Name119999 is the last of the 20000 records, so finding it shows
    // the new content reaches the end of the store.
    const RunResult again = shell("exec \"$0\" --export vcard a.vcf");
    ASSERT_EQ(again.exitCode, 0) << again.err;
    EXPECT_TRUE(copiesOf(work_, "a.vcf").empty());
    EXPECT_NE(readText(work_ / "a.vcf").find("Name119999"), std::string::npos);
}

}  // namespace
