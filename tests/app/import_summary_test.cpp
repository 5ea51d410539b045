// The command-line import's summary on the real program: every entry not
// taken over and every value not kept whole is named with its line and
// name, before the counts; on a terminal a long list goes to
// "importbericht.txt" in the working directory, which the summary names.
// The files are small and written by hand as other programs write them.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include "book/address.h"
#include "book/settings.h"
#include "store/bt.h"
#include "tests/support/address_store.h"
#include "tests/support/test_support.h"
#include "text/cp437.h"

#ifndef VELMOR_BINARY
#error "VELMOR_BINARY names the built program"
#endif

namespace {

namespace fs = std::filesystem;
using namespace testing_support;

std::string card(const std::string& lines) { return "BEGIN:VCARD\r\nVERSION:3.0\r\n" + lines + "END:VCARD\r\n"; }

std::string utf8(const char* cp437Text) { return cp437::toUtf8(cp437Text); }

class ImportSummary : public ProgramCopyTest {
protected:
    void SetUp() override {
        copyProgram(VELMOR_BINARY);
        dropSettingsBlock();
        SettingsBlock block{};
        setDefaultSettings(block);
        setFieldLabel(block, kLabelTelefon1 + 2, "E-Mail");
        ASSERT_EQ(saveSettings(program_.c_str(), block), 1);
        ASSERT_TRUE(velmor::testing::createAddressStore((work_ / "adrdat").string(), {}));
    }

    // The addresses in name-key order, the list records left out.
    std::vector<AddressRecord> stored() {
        std::vector<AddressRecord> out;
        const int fd = btOpen((work_ / "adrdat").c_str());
        EXPECT_GT(fd, 0);
        AddressRecord r{};
        if (btCount(fd) > 0 && btStart(fd, &r) == 1) {
            do
                if (!isMatchcodeListRecord(r)) out.push_back(r);
            while (btNext(fd, &r) == 1 && btStatus() != kBtEndReached);
        }
        btClose(fd);
        return out;
    }

    // The program with its standard error on a terminal (a pseudo
    // terminal): what the terminal showed, line ends as "\n".
    RunResult runOnTerminal(const std::vector<std::string>& args) {
        int master = -1, slave = -1;
        RunResult result;
        if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
            ADD_FAILURE() << "openpty: " << std::strerror(errno);
            return result;
        }
        const int none = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        const pid_t pid = spawnProgram(program_, args, work_.string(), "C.UTF-8", none, none, slave);
        ::close(slave);
        ::close(none);
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(master, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;   // EIO once the program closed the terminal
            result.err.append(buffer, std::size_t(n));
        }
        ::close(master);
        result.exitCode = waitForExit(pid);
        std::string shown;
        for (char c : result.err)
            if (c != '\r') shown += c;
        result.err = shown;
        return result;
    }
};

TEST_F(ImportSummary, NamesEveryEntryNotTakenOverAndEveryValueNotKeptWhole) {
    const std::string note395(395, 'n');
    writeText(work_ / "neu.vcf",
              card("N:Müller;Thomas\r\nADR:;;Leopoldstr. 1;München;;80802;\r\n") +             // line 1
                  card("N:Müller;Thomas\r\nADR:;;Holstenstr. 2;Kiel;;24103;\r\n") +         // line 6
                  card("N:Schmidt-Rottluff;Maximilian\r\n"                                  // line 11
                       "EMAIL:maximilian.alexander.schmidt-rottluff@bruecke.example\r\n"
                       "ADR:;;;Bremerhaven;;27613-3502;\r\n") +
                  card("N:Voll;Nora\r\nNOTE:" + note395 + "\r\nNICKNAME:Nori\r\n"          // line 17
                       "ADR:;;;Ulm;;89073-1234;\r\n") +
                  "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Ohne;Ende\r\n");                          // line 24
    const RunResult r = runProgram(program_, {"--import", "neu.vcf"}, work_.string());
    EXPECT_EQ(r.err,
              "Zeile 6, Müller, Thomas (Kiel): schon vorhanden, nicht übernommen\n"
              "Zeile 11, Schmidt-Rottluff, Maximilian (Bremerhaven): E-Mail zu lang für das Feld, ganz in der Notiz\n"
              "Zeile 11, Schmidt-Rottluff, Maximilian (Bremerhaven): Plz zu lang für das Feld, ganz in der Notiz\n"
              "Zeile 17, Voll, Nora (Ulm): Plz zu lang für das Feld und kein Platz mehr in der Notiz, nur gekürzt "
              "übernommen: 89073-1234\n"
              "Zeile 17, Voll, Nora (Ulm): kein Platz mehr in der Notiz, nicht übernommen: Spitzname: Nori\n"
              "Zeile 24, Ohne, Ende: abgelehnt: END:VCARD fehlt\n"
              "Import: 3 übernommen, 1 schon vorhanden, 1 abgelehnt; 0 Werte in die Notiz, 2 zu lang für ihr Feld "
              "(ganz in der Notiz), 2 ausgelassen, 0 Zeichen ersetzt.\n");

    const std::vector<AddressRecord> now = stored();
    ASSERT_EQ(now.size(), 3u);
    EXPECT_EQ(utf8(now[0].name), "Müller");
    EXPECT_EQ(utf8(now[0].ort), "München");
    EXPECT_STREQ(now[1].name, "Schmidt-Rottluff");
    EXPECT_STREQ(now[1].btx, "maximilian.alexander.schmidt-rottluff@b");
    EXPECT_STREQ(now[1].plz, "27613-35");
    EXPECT_STREQ(now[1].notiz,
                 "E-Mail: maximilian.alexander.schmidt-rottluff@bruecke.example\r\nPlz: 27613-3502");
    EXPECT_STREQ(now[2].name, "Voll");
    EXPECT_STREQ(now[2].plz, "89073-12");
    EXPECT_EQ(std::string(now[2].notiz), note395);
    EXPECT_FALSE(fs::exists(work_ / "importbericht.txt"));
}

// A short list is shown above the summary; a long one goes whole into the
// report file, the terminal shows the summary and the file's name.
TEST_F(ImportSummary, OnATerminalALongListGoesToTheReportFile) {
    writeText(work_ / "kurz.csv", "Name;Vorname\nMeier;Hans\nMeier;Hans\n");
    const RunResult shortList = runOnTerminal({"--import", "kurz.csv"});
    EXPECT_EQ(shortList.exitCode, 0);
    EXPECT_EQ(shortList.err,
              "Zeile 3, Meier, Hans: schon vorhanden, nicht übernommen\n"
              "Import: 1 übernommen, 1 schon vorhanden, 0 abgelehnt; 0 Werte in die Notiz, 0 zu lang für ihr Feld "
              "(ganz in der Notiz), 0 ausgelassen, 0 Zeichen ersetzt.\n");
    EXPECT_FALSE(fs::exists(work_ / "importbericht.txt"));

    std::string csv = "Name;Vorname\n";
    for (int n = 0; n < 25; ++n) csv += "Meier;Hans\n";
    writeText(work_ / "lang.csv", csv);
    const RunResult longList = runOnTerminal({"--import", "lang.csv"});
    EXPECT_EQ(longList.exitCode, 0);
    const std::string summary = "Import: 0 übernommen, 25 schon vorhanden, 0 abgelehnt; 0 Werte in die Notiz, 0 zu "
                                "lang für ihr Feld (ganz in der Notiz), 0 ausgelassen, 0 Zeichen ersetzt.\n";
    EXPECT_EQ(longList.err, summary + "Alle 25 Meldungen stehen in importbericht.txt.\n");
    std::string report = "Import aus lang.csv:\n";
    for (int line = 2; line <= 26; ++line)
        report += "Zeile " + std::to_string(line) + ", Meier, Hans: schon vorhanden, nicht übernommen\n";
    EXPECT_EQ(readText(work_ / "importbericht.txt"), report + summary);
}

// Several files: each line of the list and each summary after its file's
// name, file by file.
TEST_F(ImportSummary, SeveralFilesNameTheirFileOnEachLine) {
    writeText(work_ / "a.csv", "Name;Vorname\nMeier;Hans\nMeier;Hans\n");
    writeText(work_ / "b.vcf", card("N:Meier;Hans\r\n"));
    const RunResult r = runProgram(program_, {"--import", "a.csv", "b.vcf"}, work_.string());
    const std::string counts = "0 Werte in die Notiz, 0 zu lang für ihr Feld (ganz in der Notiz), 0 ausgelassen, "
                               "0 Zeichen ersetzt.\n";
    EXPECT_EQ(r.err, "a.csv: Zeile 3, Meier, Hans: schon vorhanden, nicht übernommen\n"
                     "a.csv: Import: 1 übernommen, 1 schon vorhanden, 0 abgelehnt; " + counts +
                     "b.vcf: Zeile 1, Meier, Hans: schon vorhanden, nicht übernommen\n"
                     "b.vcf: Import: 0 übernommen, 1 schon vorhanden, 0 abgelehnt; " + counts);
}

}  // namespace
