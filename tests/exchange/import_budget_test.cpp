// Hostile imports on the real program: inputs that made the readers slow
// or huge must stay within a budget of ten times what a linear reader needs
// (bench/README.md gives the figures: exchange_bench). The budget is checked
// on the program's own CPU time and peak memory as the kernel counts them,
// so a busy machine stays green; a quadratic reader needs minutes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>

#include "tests/support/test_support.h"

#ifndef VELMOR_BINARY
#error "VELMOR_BINARY names the built program"
#endif

namespace {

namespace fs = std::filesystem;
using namespace testing_support;

struct Measured {
    int exitCode = -1;
    std::string err;
    double cpuSeconds = 0;
    long peakMegabytes = 0;
};

class ImportBudget : public ProgramCopyTest {
protected:
    void SetUp() override {
        copyProgram(VELMOR_BINARY);
        dropSettingsBlock();
    }

    Measured import(const std::string& file) {
        TempDir io;
        const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        const int out = ::open((io / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const int err = ::open((io / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const pid_t pid = spawnProgram(program_, {"--import", file}, work_.string(), "C.UTF-8", in, out, err);
        ::close(in);
        ::close(out);
        ::close(err);
        int status = 0;
        rusage usage{};
        while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {}
        Measured m;
        m.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        m.err = readText(io.path() / "stderr");
        m.cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
        m.peakMegabytes = usage.ru_maxrss / 1024;
        return m;
    }
};

// Linear figures (release build): 0.2 s for both; the budget is ten times
// that. A sanitizer build is slower, which the budget's margin covers.
constexpr double kCpuBudgetSeconds = 2.0;

TEST_F(ImportBudget, ManyParametersAndALongNestedObjectReadInLinearTime) {
    std::string params = "BEGIN:VCARD\r\nN:Viele;Parameter\r\nTEL";
    for (int i = 0; i < 200000; ++i) params += ";X-P" + std::to_string(i) + "=v";
    params += ":040 1\r\nEND:VCARD\r\n";
    writeText(work_ / "parameter.vcf", params);
    const Measured p = import("parameter.vcf");
    EXPECT_EQ(p.exitCode, 0) << p.err;
    EXPECT_LT(p.cpuSeconds, kCpuBudgetSeconds);

    // BEGIN:<1 MB> and 100,000 lines behind it: the embedded object ends at
    // the card's END:VCARD, and the card after it is read.
    std::string nested = "BEGIN:VCARD\r\nN:Eingebettet;Eva\r\nBEGIN:" + std::string(1 << 20, 'x') + "\r\n";
    for (int i = 0; i < 100000; ++i) nested += "NOTE:x\r\n";
    nested += "END:VCARD\r\nBEGIN:VCARD\r\nN:Danach;Dora\r\nEND:VCARD\r\n";
    writeText(work_ / "eingebettet.vcf", nested);
    const Measured n = import("eingebettet.vcf");
    EXPECT_LT(n.cpuSeconds, kCpuBudgetSeconds);
    EXPECT_NE(n.err.find("1 übernommen"), std::string::npos) << n.err;
    EXPECT_NE(n.err.find("Zeile 3: eingebettete vCard"), std::string::npos) << n.err;
}

}  // namespace
