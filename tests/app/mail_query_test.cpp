// What mutt's query_command and aerc's address-book-cmd get from the real
// program: the exact lines (written out here from mutt's query format:
// a first line, then address TAB name TAB other), two matching addresses,
// none, a name with an umlaut, the e-mail addresses of a labelled field and
// of the Notiz, and lost output.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "book/address.h"
#include "book/settings.h"
#include "tests/support/address_store.h"
#include "tests/support/test_support.h"

#ifndef VELMOR_BINARY
#error "VELMOR_BINARY names the built program"
#endif

namespace {

namespace fs = std::filesystem;
using namespace testing_support;

constexpr auto address = &velmor::testing::addressRecord;

class MailQuery : public ProgramCopyTest {
protected:
    void SetUp() override {
        copyProgram(VELMOR_BINARY);
        dropSettingsBlock();
        SettingsBlock block{};
        setDefaultSettings(block);
        setFieldLabel(block, 9, "E-Mail");   // the BTX field
        ASSERT_EQ(saveSettings(program_.c_str(), block), 1);
        AddressRecord oezdemir = address("\x99zdemir", "Ayse");   // Özdemir
        std::strcpy(oezdemir.matchcode, "OEZDEMIR");
        std::strcpy(oezdemir.btx, "ayse@example.org");
        std::strcpy(oezdemir.notiz, "Kennt uns seit 1999\r\nE-Mail 2: a.oezdemir@firma.example\r\nWeb: x@y z");
        AddressRecord meier = address("Meier", "Hans");
        std::strcpy(meier.matchcode, "MEIER");
        std::strcpy(meier.notiz, "E-Mail: hans@meier.example");
        AddressRecord schulz = address("Schulz", "Eva");   // no e-mail address at all
        std::strcpy(schulz.matchcode, "SCHULZ-EMAIL");
        ASSERT_TRUE(velmor::testing::createAddressStore((work_ / "adrdat").string(), {oezdemir, meier, schulz}));
    }
    RunResult run(const std::vector<std::string>& args) { return runProgram(program_, args, work_.string()); }
};

TEST_F(MailQuery, MuttGetsAFirstLineThenOneLinePerEmailAddress) {
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string out;
    };
    const std::vector<Case> cases = {
        {{"--mutt-query", "özdemir"}, 0,
         "Velmor: 2 E-Mail-Adressen\n"
         "ayse@example.org\tAyse Özdemir\tOEZDEMIR\n"
         "a.oezdemir@firma.example\tAyse Özdemir\tOEZDEMIR\n"},
        {{"--mutt-query", "OZDEMIR"}, 0,
         "Velmor: 2 E-Mail-Adressen\n"
         "ayse@example.org\tAyse Özdemir\tOEZDEMIR\n"
         "a.oezdemir@firma.example\tAyse Özdemir\tOEZDEMIR\n"},
        {{"--mutt-query", "example"}, 0,
         "Velmor: 3 E-Mail-Adressen\n"
         "hans@meier.example\tHans Meier\tMEIER\n"
         "ayse@example.org\tAyse Özdemir\tOEZDEMIR\n"
         "a.oezdemir@firma.example\tAyse Özdemir\tOEZDEMIR\n"},
        {{"--mutt-query", "meier"}, 0, "Velmor: 1 E-Mail-Adresse\nhans@meier.example\tHans Meier\tMEIER\n"},
        // Only names, matchcode and e-mail addresses are searched: not the
        // rest of the Notiz, nor an address without e-mail.
        {{"--mutt-query", "1999"}, 1, "Keine E-Mail-Adresse gefunden.\n"},
        {{"--mutt-query", "schulz"}, 1, "Keine E-Mail-Adresse gefunden.\n"},
        {{"--aerc-query", "Ayse"}, 0,
         "ayse@example.org\tAyse Özdemir\tOEZDEMIR\na.oezdemir@firma.example\tAyse Özdemir\tOEZDEMIR\n"},
        {{"--aerc-query", "niemand"}, 0, ""},
    };
    for (const Case& c : cases) {
        const RunResult r = run(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.args[1] << r.err;
        EXPECT_EQ(r.out, c.out) << c.args[1];
        EXPECT_EQ(r.err, "") << c.args[1];
    }
}

TEST_F(MailQuery, LostOutputEndsWithOneAndItsMessage) {
    for (const char* mode : {"--mutt-query", "--aerc-query"}) {
        const RunResult r = runProgram("/bin/sh", {"-c", "exec \"$0\" " + std::string(mode) + " meier >/dev/full", program_},
                                       work_.string());
        EXPECT_EQ(r.exitCode, 1) << mode;
        EXPECT_EQ(r.err, "velmor: Die Ausgabe konnte nicht vollständig geschrieben werden.\n") << mode;
    }
}

}  // namespace
