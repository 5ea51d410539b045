// The first start in an empty directory, as the real program meets it:
// nine programs started at the same moment all find one whole new store
// (one of them creates it, the others wait until it is made).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "store/check.h"
#include "tests/support/test_support.h"

#ifndef VELMOR_BINARY
#error "VELMOR_BINARY names the built program"
#endif
#ifndef NO_LOCKS
#error "NO_LOCKS names the library that takes the locks away"
#endif

namespace {

namespace fs = std::filesystem;
using namespace testing_support;

class FirstStart : public ProgramCopyTest {
protected:
    void SetUp() override {
        copyProgram(VELMOR_BINARY);
        dropSettingsBlock();
    }
};

TEST_F(FirstStart, NineProgramsStartedTogetherAllFindOneWholeNewStore) {
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        fs::remove_all(work_);
        fs::create_directory(work_);
        // Each waits for the end of one pipe's input, then runs: closing the
        // pipe lets all nine go at once.
        int gate[2];
        ASSERT_EQ(::pipe2(gate, O_CLOEXEC), 0);
        TempDir io;
        std::vector<pid_t> pids;
        std::vector<std::string> errs;
        for (int i = 0; i < 9; ++i) {
            const std::vector<std::string> mode =
                i % 3 == 0 ? std::vector<std::string>{"Meier"}
                : i % 3 == 1 ? std::vector<std::string>{"--search", "hamburg"} : std::vector<std::string>{"--birthdays"};
            std::string script = "read gate; exec \"$0\"";
            for (const std::string& a : mode) script += " " + a;
            errs.push_back((io.path() / ("err" + std::to_string(i))).string());
            const int err = ::open(errs.back().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            const int out = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
            pids.push_back(spawnProgram("/bin/sh", {"-c", script, program_}, work_.string(), "C.UTF-8", gate[0], out, err));
            ::close(err);
            ::close(out);
        }
        ::close(gate[0]);
        ::close(gate[1]);
        for (std::size_t i = 0; i < pids.size(); ++i) {
            const int code = waitForExit(pids[i]);
            const std::string err = readText(errs[i]);
            EXPECT_EQ(code, 0) << "program " << i << ": " << err;
            EXPECT_EQ(err.find("beschädigt"), std::string::npos) << "program " << i << ": " << err;
        }
        const CheckReport report = checkStore((work_ / "adrdat").c_str());
        EXPECT_TRUE(report.ok()) << "the new store is not whole";
    }
}

// On a file system without locks every mode that reads beside a card says
// once that it cannot notice one writing; the import, which would change
// the store, is refused.
TEST_F(FirstStart, WithoutLocksEveryReadingModeWarnsAndTheImportIsRefused) {
    writeText(work_ / "a.csv", "Name,Vorname\nMeier,Hans\n");
    struct Mode {
        std::string args;
        int exitCode;
        const char* told;
    };
    const char* warning = "ohne Sperren: Ein Velmor, das gleichzeitig in sie schreibt, wird nicht bemerkt";
    for (const Mode& m : {Mode{"Meier", 0, warning}, Mode{"--search hamburg", 0, warning},
                          Mode{"--birthdays", 0, warning}, Mode{"--export vcard", 0, warning},
                          Mode{"--export csv out.csv", 0, warning},
                          Mode{"--import a.csv", 1, "nicht vor einem zweiten Programm schützen"}}) {
        SCOPED_TRACE(m.args);
        // The sanitizers' runtime must come first; the preloaded library
        // stands before it then, which they would refuse.
        const std::string script = "LD_PRELOAD='" + std::string(NO_LOCKS) +
                                   "' ASAN_OPTIONS=verify_asan_link_order=0 exec \"$0\" " + m.args;
        const RunResult r = runProgram("/bin/sh", {"-c", script, program_}, work_.string());
        EXPECT_EQ(r.exitCode, m.exitCode) << r.err;
        EXPECT_NE(r.err.find(m.told), std::string::npos) << r.err;
    }
}

}  // namespace
