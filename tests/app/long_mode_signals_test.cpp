// SIGINT and SIGTERM during the long modes of the real program: --import
// stops between two entries, commits and settles what it took, prints its
// summary and exits 130 / 143, and the store is clean (the checker finds
// nothing, the lookup answers); --export keeps no half file and exits the
// same way, also while its write waits for a pipe nobody reads.
//
// The program is caught in the middle of its run: the test waits until the
// store (or the export's new file) grows, stops the program with SIGSTOP,
// sends the signal and lets it go on, so the signal always arrives while
// entries remain, however fast the machine is.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "book/address.h"
#include "store/bt.h"
#include "store/check.h"
#include "tests/support/address_store.h"
#include "tests/support/test_support.h"

#ifndef VELMOR_BINARY
#error "VELMOR_BINARY names the built program"
#endif

namespace {

namespace fs = std::filesystem;
using namespace testing_support;

constexpr int kEntries = 20000;

struct Signal {
    int number;
    int exitCode;
};
constexpr Signal kSignals[] = {{SIGINT, 130}, {SIGTERM, 143}};

// Every name N000000 .. beside one matchcode, so one list record; a street
// and a note make each export's piece of 1 MiB a small part of the whole.
std::string numberedCsv(int entries) {
    std::string csv = "Matchcode;Name;Vorname;Strasse;Ort;Notiz\n";
    const std::string note(120, 'x');
    char line[256];
    for (int n = 0; n < entries; ++n) {
        std::snprintf(line, sizeof line, "VIELE;N%06d;Vera;Lange Strasse der Einheit %d;Wilhelmshaven-Voslapp;%s\n", n,
                      n, note.c_str());
        csv += line;
    }
    return csv;
}

std::uintmax_t sizeOf(const fs::path& file) {
    std::error_code error;
    const std::uintmax_t size = fs::file_size(file, error);
    return error ? 0 : size;
}

// A new file in dir beside `known` that holds bytes: the export's copy.
bool newFileWritten(const fs::path& dir, const std::vector<std::string>& known) {
    std::error_code error;
    for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (std::find(known.begin(), known.end(), name) == known.end() && sizeOf(it->path()) > 0) return true;
    }
    return false;
}

std::vector<std::string> namesIn(const fs::path& dir) {
    std::vector<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class LongModeSignals : public ProgramCopyTest {
protected:
    void SetUp() override {
        copyProgram(VELMOR_BINARY);
        dropSettingsBlock();
        ASSERT_TRUE(velmor::testing::createAddressStore((work_ / "adrdat").string(), {}));
    }

    // Starts the program; its standard output and error go to files of
    // the test's (or out, when given).
    pid_t start(const std::vector<std::string>& args, int out = -1) {
        const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        const int err = ::open((dir_.path() / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const int stdoutFile =
            out >= 0 ? out : ::open((dir_.path() / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const pid_t pid = spawnProgram(program_, args, work_.string(), "C.UTF-8", in, stdoutFile, err);
        ::close(in);
        ::close(err);
        if (out < 0) ::close(stdoutFile);
        return pid;
    }

    // Waits (at most 20 s) until caught() holds, then stops the program,
    // sends the signal and lets it go on; its exit code.
    int signalWhen(pid_t pid, int signal, const std::function<bool()>& caught) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        bool seen = false;
        while (!(seen = caught()) && std::chrono::steady_clock::now() < until) {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                ADD_FAILURE() << "the program ended before the signal";
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        ::kill(pid, SIGSTOP);
        EXPECT_TRUE(seen) << "the run was never caught in its middle";
        ::kill(pid, signal);
        ::kill(pid, SIGCONT);
        return waitForExit(pid);
    }

    std::string err() { return readText(dir_.path() / "stderr"); }

    std::int64_t storedAddresses() {
        std::int64_t n = 0;
        const int fd = btOpen((work_ / "adrdat").c_str());
        EXPECT_GT(fd, 0) << "the store does not open: " << btErrorText();
        AddressRecord r{};
        if (fd > 0 && btCount(fd) > 0 && btStart(fd, &r) == 1) {
            do n += isMatchcodeListRecord(r) ? 0 : 1;
            while (btNext(fd, &r) == 1 && btStatus() != kBtEndReached);
        }
        if (fd > 0) btClose(fd);
        return n;
    }

    // The store as a user finds it next: sound, and the lookup answers.
    void expectCleanStore(const std::string& name) {
        const CheckReport report = checkStore((work_ / "adrdat").c_str());
        EXPECT_TRUE(report.ok()) << describeReport(report);
        const RunResult lookup = runProgram(program_, {name}, work_.string());
        EXPECT_EQ(lookup.exitCode, 0) << lookup.err;
        EXPECT_NE(lookup.out.find(name), std::string::npos) << lookup.out << lookup.err;
    }
};

TEST_F(LongModeSignals, AnImportStopsBetweenTwoEntriesSettledWithItsSummary) {
    writeText(work_ / "viele.csv", numberedCsv(kEntries));
    for (const Signal& s : kSignals) {
        SCOPED_TRACE(s.number);
        fs::remove(work_ / "adrdat.dt");
        fs::remove(work_ / "adrdat.nx0");
        fs::remove(work_ / "adrdat.nx1");
        fs::remove(work_ / "adrdat.nx2");
        ASSERT_TRUE(velmor::testing::createAddressStore((work_ / "adrdat").string(), {}));
        const std::uintmax_t empty = sizeOf(work_ / "adrdat.dt");
        const pid_t pid = start({"--import", "viele.csv"});
        const int exitCode = signalWhen(pid, s.number, [&] {
            return sizeOf(work_ / "adrdat.dt") > empty + 100 * std::uintmax_t(kAddressRecordSize);
        });
        EXPECT_EQ(exitCode, s.exitCode) << err();

        // "Import abgebrochen nach dem Eintrag aus Zeile L: T übernommen, ...":
        // T addresses stored, the entries of lines 2 .. L looked at.
        const std::string text = err();
        const std::string head = "Import abgebrochen nach dem Eintrag aus Zeile ";
        ASSERT_EQ(text.rfind(head, 0), 0u) << text;
        const long line = std::stol(text.substr(head.size()));
        const std::size_t colon = text.find(": ");
        ASSERT_NE(colon, std::string::npos) << text;
        const long taken = std::stol(text.substr(colon + 2));
        EXPECT_NE(text.find(" übernommen, 0 schon vorhanden, 0 abgelehnt;"), std::string::npos) << text;
        EXPECT_EQ(text.find('\n'), text.size() - 1) << "one line: " << text;
        EXPECT_GT(taken, 0);
        EXPECT_LT(line, kEntries + 1) << "the run read to the end";
        EXPECT_EQ(taken, line - 1) << "every entry looked at is taken over";
        EXPECT_EQ(storedAddresses(), taken);
        expectCleanStore("N000000");
    }
}

TEST_F(LongModeSignals, AnExportStopsAndKeepsNoHalfFile) {
    writeText(work_ / "viele.csv", numberedCsv(kEntries));
    ASSERT_EQ(runProgram(program_, {"--import", "viele.csv"}, work_.string()).exitCode, 0);
    // The UIDs given once, so that no later export writes their file first.
    ASSERT_EQ(runProgram(program_, {"--export", "vcard", "erste.vcf"}, work_.string()).exitCode, 0);
    for (const char* format : {"vcard", "csv"}) {
        for (const Signal& s : kSignals) {
            SCOPED_TRACE(std::string(format) + " " + std::to_string(s.number));
            writeText(work_ / "alle.txt", "alt\n");
            const std::vector<std::string> before = namesIn(work_);
            const pid_t pid = start({"--export", format, "alle.txt"});
            const int exitCode = signalWhen(pid, s.number, [&] { return newFileWritten(work_, before); });
            EXPECT_EQ(exitCode, s.exitCode) << err();
            EXPECT_EQ(err(), "velmor: Export abgebrochen; alle.txt bleibt, wie sie war.\n");
            EXPECT_EQ(readText(work_ / "alle.txt"), "alt\n");
            EXPECT_EQ(namesIn(work_), before) << "the new file is left behind";
        }
    }
    expectCleanStore("N000000");
}

// Nobody reads the pipe: the export's write waits, and SIGTERM still ends
// it between two pieces.
TEST_F(LongModeSignals, AnExportWaitingForAPipeStops) {
    writeText(work_ / "einige.csv", numberedCsv(3000));
    ASSERT_EQ(runProgram(program_, {"--import", "einige.csv"}, work_.string()).exitCode, 0);
    int pipeEnds[2];
    ASSERT_EQ(::pipe2(pipeEnds, O_CLOEXEC), 0);
    const pid_t pid = start({"--export", "vcard"}, pipeEnds[1]);
    ::close(pipeEnds[1]);
    const int exitCode = signalWhen(pid, SIGTERM, [&] {
        int waiting = 0;
        return ::ioctl(pipeEnds[0], FIONREAD, &waiting) == 0 && waiting >= 65536;
    });
    ::close(pipeEnds[0]);
    EXPECT_EQ(exitCode, 143) << err();
    EXPECT_EQ(err(), "velmor: Export abgebrochen; die Ausgabe ist unvollständig.\n");
}

}  // namespace
