// Hostile and broken imports on the real program. Inputs that once made
// the readers slow or huge stay within a budget of ten times what the
// linear reader needs (bench/README.md, exchange_bench: 0.2 s CPU and 5 to
// 21 MiB at most for these files), checked on the program's own CPU time
// and peak memory as the kernel counts them, so a busy machine stays green;
// the old readers needed minutes and gigabytes. Broken entries in the
// middle of files are refused alone, named with their line, and make the
// exit code 1.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include "store/check.h"
#include "tests/support/test_support.h"

#ifndef VELMOR_BINARY
#error "VELMOR_BINARY names the built program"
#endif

#if defined(__SANITIZE_ADDRESS__)
#define VELMOR_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELMOR_UNDER_ASAN 1
#endif
#endif

namespace {

namespace fs = std::filesystem;
using namespace testing_support;

// The sanitizer build (unoptimised, every access checked) runs the reader
// 20 to 50 times slower, and its shadow memory and quarantine decide the
// peak, not the reader: there the CPU budget is ten times the plain one
// and the memory budget is not checked.
#ifdef VELMOR_UNDER_ASAN
constexpr double kCpuBudgetSeconds = 20.0;
constexpr long kPeakBudgetMegabytes = 0;
#else
constexpr double kCpuBudgetSeconds = 2.0;
constexpr long kPeakBudgetMegabytes = 64;
#endif

struct Measured {
    int exitCode = -1;
    std::string err;
    double cpuSeconds = 0;
    long peakMegabytes = 0;
};

class ImportLimits : public ProgramCopyTest {
protected:
    void SetUp() override {
        copyProgram(VELMOR_BINARY);
        dropSettingsBlock();
    }

    // `velmor --import file` in work/, with its CPU time and peak memory.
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

    // The file imported into an empty store within the budget; its standard
    // error. The bytes are let go first: the program's peak counts the
    // test's memory it was forked from.
    std::string importWithinBudget(const std::string& name, std::string bytes, int exitCode) {
        writeText(work_ / name, bytes);
        std::string().swap(bytes);
        ::malloc_trim(0);   // glibc keeps freed heap resident otherwise
        for (const char* file : {"adrdat.dt", "adrdat.nx0", "adrdat.nx1", "adrdat.nx2"}) fs::remove(work_ / file);
        const Measured m = import(name);
        EXPECT_EQ(m.exitCode, exitCode) << name << ": " << m.err;
        EXPECT_LT(m.cpuSeconds, kCpuBudgetSeconds) << name;
        if (kPeakBudgetMegabytes > 0) {
            EXPECT_LT(m.peakMegabytes, kPeakBudgetMegabytes) << name;
        }
        fs::remove(work_ / name);
        return m.err;
    }
};

const std::string kCardAfter = "BEGIN:VCARD\r\nN:Danach;Dora\r\nEND:VCARD\r\n";

std::string cardWithTelParameters(int count) {
    std::string card = "BEGIN:VCARD\r\nN:Viele;Parameter\r\nTEL";
    for (int i = 0; i < count; ++i) card += ";X-P" + std::to_string(i) + "=v";
    return card + ":040 1\r\nEND:VCARD\r\n";
}

TEST_F(ImportLimits, HostileVcardsReadInLinearTimeAndBoundedMemory) {
    // 90,000 parameters (under 1 MiB): read and taken; compared pairwise
    // they took minutes.
    EXPECT_NE(importWithinBudget("parameter.vcf", cardWithTelParameters(90000), 0).find("1 übernommen"),
              std::string::npos);
    // The 200,000 parameters (2.2 MiB) exceed the entry limit: refused and named, the next card read.
    std::string err = importWithinBudget("mehr.vcf", cardWithTelParameters(200000) + kCardAfter, 1);
    EXPECT_NE(err.find("Zeile 1, Viele, Parameter: abgelehnt: Eintrag länger als 1 MiB\n"), std::string::npos) << err;
    EXPECT_NE(err.find("1 übernommen"), std::string::npos) << err;

    // BEGIN:<1 MiB> and 100,000 lines behind it, then the next card.
    std::string nested = "BEGIN:VCARD\r\nN:Eingebettet;Eva\r\nBEGIN:" + std::string(1 << 20, 'x') + "\r\n";
    for (int i = 0; i < 100000; ++i) nested += "NOTE:x\r\n";
    nested.append("END:VCARD\r\n").append(kCardAfter);
    err = importWithinBudget("eingebettet.vcf", std::move(nested), 1);
    EXPECT_NE(err.find("1 übernommen"), std::string::npos) << err;
    EXPECT_NE(err.find("Zeile 1, Eingebettet, Eva: abgelehnt: "), std::string::npos) << err;

    // 4 MiB of blank lines inside one card: nothing kept of them, the card
    // taken (the whole file read in and each line kept twice took 370 MiB).
    std::string blank = "BEGIN:VCARD\r\nN:Leer;Zeilen\r\n";
    blank.append(4 << 20, '\n').append("END:VCARD\r\n");
    err = importWithinBudget("leer.vcf", std::move(blank), 0);
    EXPECT_NE(err.find("1 übernommen"), std::string::npos) << err;

    // A note of 64 MiB: refused, the card after it taken. (Each file is
    // built in a statement of its own: a temporary would outlive the call.)
    std::string note = "BEGIN:VCARD\r\nN:Lange;Notiz\r\nNOTE:";
    note.append(64 << 20, 'n').append("\r\nEND:VCARD\r\n").append(kCardAfter);
    err = importWithinBudget("notiz.vcf", std::move(note), 1);
    EXPECT_NE(err.find("1 übernommen"), std::string::npos) << err;
    EXPECT_NE(err.find("Zeile 1, Lange, Notiz: abgelehnt: Eintrag länger als 1 MiB\n"), std::string::npos) << err;

    // A CSV line of 64 MiB in quotes that never close, then a whole line.
    std::string csv = "Name;Vorname\nLang;\"";
    csv.append(64 << 20, 'q').append("\nKurz;Karl\n");
    err = importWithinBudget("lang.csv", std::move(csv), 1);
    EXPECT_NE(err.find("1 übernommen"), std::string::npos) << err;
    EXPECT_NE(err.find("Zeile 2: abgelehnt: Eintrag länger als 1 MiB\n"), std::string::npos) << err;
}

// A file that grows while it is read (another program appends to it) is
// read to the size it had when the import opened it, and that is told.
TEST_F(ImportLimits, AGrowingFileIsReadToItsSizeAtTheStartAndTold) {
    std::string cards;
    for (int n = 1; n <= 2000; ++n) cards += "BEGIN:VCARD\r\nN:Wachsend" + std::to_string(n) + ";W\r\nEND:VCARD\r\n";
    writeText(work_ / "wachsend.vcf", cards);
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        std::FILE* f = std::fopen((work_ / "wachsend.vcf").c_str(), "ab");
        ASSERT_NE(f, nullptr);
        const std::string y(4096, 'y');
        for (std::size_t written = 0; !stop && written < (std::size_t(256) << 20); written += y.size()) {
            std::fwrite(y.data(), 1, y.size(), f);
            std::fflush(f);
        }
        std::fclose(f);
    });
    const std::uintmax_t atStart = fs::file_size(work_ / "wachsend.vcf");
    const Measured m = import("wachsend.vcf");
    stop = true;
    writer.join();
    EXPECT_EQ(m.exitCode, 1) << m.err;
    EXPECT_NE(m.err.find("2000 übernommen"), std::string::npos) << m.err;
    EXPECT_NE(m.err.find("wachsend.vcf ist während des Imports gewachsen"), std::string::npos) << m.err;
    EXPECT_GE(fs::file_size(work_ / "wachsend.vcf"), atStart);
    EXPECT_LT(m.cpuSeconds, kCpuBudgetSeconds);
    if (kPeakBudgetMegabytes > 0) {
        EXPECT_LT(m.peakMegabytes, kPeakBudgetMegabytes);
    }
}

// Files that hold no addresses are refused whole before the store is
// touched; entries without a name are refused one by one and named.
TEST_F(ImportLimits, FilesAndEntriesWithoutNamesAreRefusedAndNothingIsStored) {
    struct Case {
        const char* name;
        std::string bytes;
        const char* message;
    };
    std::string utf16 = "\xFF\xFE";
    for (char c : std::string("Name;Vorname\r\nMeier;Hans\r\n")) utf16 += std::string{c, '\0'};
    std::string binary;
    for (int i = 0; i < 4096; ++i) binary += char((i * 7919) % 256);
    const Case files[] = {
        // abook's CSV: no header, the first line is an address.
        {"abook.csv", "Meier,Hans,hans@example.org\nSchulz,Eva,eva@example.org\n",
         "velmor: abook.csv: Die erste Zeile nennt keine bekannte Spalte (etwa Name, Vorname, Ort); eine CSV-Datei "
         "braucht eine Kopfzeile mit den Spaltennamen.\n"},
        {"utf16.csv", utf16, "velmor: utf16.csv ist keine Textdatei (UTF-16 oder binär); gelesen werden vCard und "
                             "CSV in UTF-8 oder Windows-1252.\n"},
        {"utf16.vcf", utf16.substr(2), "velmor: utf16.vcf ist keine Textdatei"},
        {"binaer.dat", binary, "velmor: binaer.dat ist keine Textdatei"},
        {"binaer.csv", "Nummer;Wert\n" + binary.substr(1), "velmor: binaer.csv ist keine Textdatei"},
    };
    for (const Case& c : files) {
        writeText(work_ / c.name, c.bytes);
        const Measured m = import(c.name);
        EXPECT_EQ(m.exitCode, 1) << c.name;
        EXPECT_EQ(m.err.rfind(c.message, 0), 0u) << c.name << ": " << m.err;
        EXPECT_FALSE(fs::exists(work_ / "adrdat.dt")) << c.name;   // the store was never opened
    }

    writeText(work_ / "namenlos.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nTEL:123\r\nEND:VCARD\r\n"
                                      "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Meier;Hans\r\nEND:VCARD\r\n"
                                      "BEGIN:VCARD\r\nVERSION:3.0\r\nEMAIL:x@example.org\r\nEND:VCARD\r\n");
    const Measured m = import("namenlos.vcf");
    EXPECT_EQ(m.exitCode, 1);
    EXPECT_NE(m.err.find("1 übernommen"), std::string::npos) << m.err;
    EXPECT_NE(m.err.find("Zeile 1: abgelehnt: weder Name noch Vorname\nZeile 9: abgelehnt: weder Name noch Vorname\n"),
              std::string::npos)
        << m.err;

    // A CSV line refused for its field count is named by the names it holds.
    writeText(work_ / "kurz.csv", "Name;Vorname;Ort;Strasse\nKurz;Carl;Bonn\nLang;Lisa;Linz;Weg 1\n");
    const Measured k = import("kurz.csv");
    EXPECT_EQ(k.exitCode, 1);
    EXPECT_NE(k.err.find("Zeile 2, Kurz, Carl: abgelehnt: 3 statt 4 Felder\n"), std::string::npos) << k.err;
}

// Under a limit of the address space that lets the import run out of
// memory at one point or another (the limits a machine meets differ: a
// table of them): never a crash, never a dirty store. The reserve lets the
// run stop and settle with its summary; when even the reserve is spent,
// the store is closed and the program ends with 1; when no reserve can be
// had, the import does not begin.
TEST_F(ImportLimits, RunningOutOfMemoryEndsWithOneAndTheStoreSettled) {
#ifdef VELMOR_UNDER_ASAN
    GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit leaves";
#endif
    std::string file;
    for (int n = 0; n < 50; ++n) file += "BEGIN:VCARD\r\nN:Vorher" + std::to_string(n) + ";V\r\nEND:VCARD\r\n";
    file += cardWithTelParameters(90000);   // some 20 MiB while it is read
    for (int n = 0; n < 50; ++n) file += "BEGIN:VCARD\r\nN:Nachher" + std::to_string(n) + ";N\r\nEND:VCARD\r\n";
    writeText(work_ / "speicher.vcf", file);
    int stoppedWithSummary = 0, endedAtOnce = 0, notBegun = 0, whole = 0;
    for (int megabytes = 16; megabytes <= 128; megabytes += 4) {
        for (const char* name : {"adrdat.dt", "adrdat.nx0", "adrdat.nx1", "adrdat.nx2"}) fs::remove(work_ / name);
        const RunResult r = runProgram("/usr/bin/prlimit", {"--as=" + std::to_string(megabytes << 20), program_,
                                                            "--import", "speicher.vcf"},
                                       work_.string());
        SCOPED_TRACE(std::to_string(megabytes) + " MiB: " + r.err);
        if (r.err.find("error while loading shared libraries") != std::string::npos) continue;   // never started
        ASSERT_TRUE(r.exitCode == 0 || r.exitCode == 1);   // never a crash
        if (fs::exists(work_ / "adrdat.dt")) {
            const CheckReport report = checkStore((work_ / "adrdat").c_str());
            EXPECT_TRUE(report.ok()) << describeReport(report);
        }
        if (r.exitCode == 0) {
            EXPECT_NE(r.err.find("101 übernommen"), std::string::npos);
            ++whole;
        } else if (r.err.find("Der Import endet hier; was oben als übernommen gezählt ist, ist gespeichert.") !=
                   std::string::npos) {
            EXPECT_NE(r.err.find("Import abgebrochen"), std::string::npos);
            ++stoppedWithSummary;
        } else if (r.err.find("Der Import endet hier; gespeichert ist, was bis dahin gelesen war.") !=
                   std::string::npos) {
            ++endedAtOnce;
        } else {
            EXPECT_NE(r.err.find("reicht nicht"), std::string::npos);   // no start, or the store's own message
            ++notBegun;
        }
    }
    EXPECT_GT(stoppedWithSummary, 0);
    EXPECT_GT(whole, 0);
    std::printf("memory limits: %d whole, %d stopped with the summary, %d ended at once, %d not begun\n", whole,
                stoppedWithSummary, endedAtOnce, notBegun);
}

}  // namespace
