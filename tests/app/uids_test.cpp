// The UIDs of the addresses on the real programs: every exported card has
// UID and FN (read by python3-vobject), the same UID on every export, kept
// by the import into another store and given out again there; a UID a
// card brings is kept; velmor-check finds and drops entries that belong to
// no address.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "book/address.h"
#include "store/bt.h"
#include "tests/support/address_store.h"
#include "tests/support/test_support.h"

#ifndef VELMOR_BINARY
#error "VELMOR_BINARY names the built program"
#endif

namespace {

namespace fs = std::filesystem;
using namespace testing_support;

constexpr auto address = &velmor::testing::addressRecord;

// file TAB UID TAB FN per card, as card_uids.py prints them.
struct Card {
    std::string file, uid, fn;
};

class Uids : public ProgramCopyTest {
protected:
    void SetUp() override {
        copyProgram(VELMOR_BINARY);
        dropSettingsBlock();
        fs::create_directory(other_);
        AddressRecord mueller = address("M\x81ller", "J\x81rgen");
        std::strcpy(mueller.telefon1, "040 123456");
        AddressRecord firma = address("", "");
        std::strcpy(firma.matchcode, "NUR-MATCHCODE");
        ASSERT_TRUE(velmor::testing::createAddressStore((work_ / "adrdat").string(),
                                                        {mueller, address("Meier", "Hans"), firma}));
    }

    RunResult run(const std::vector<std::string>& args, const fs::path& dir) {
        return runProgram(program_, args, dir.string());
    }
    RunResult check(const std::vector<std::string>& args, const fs::path& dir) {
        return runProgram(VELMOR_CHECK_BINARY, args, dir.string());
    }

    // The cards of the files or folders, read by python3-vobject.
    std::vector<Card> cards(const std::vector<std::string>& paths) {
        std::vector<std::string> args{CARD_UIDS};
        args.insert(args.end(), paths.begin(), paths.end());
        const RunResult r = runProgram("/usr/bin/python3", args, work_.string());
        EXPECT_EQ(r.exitCode, 0) << r.err;
        std::vector<Card> out;
        std::istringstream lines(r.out);
        for (std::string line; std::getline(lines, line);) {
            const std::size_t a = line.find('\t'), b = line.find('\t', a + 1);
            out.push_back({line.substr(0, a), line.substr(a + 1, b - a - 1), line.substr(b + 1)});
        }
        return out;
    }
    // FN to UID of one exported file.
    std::map<std::string, std::string> uidsByName(const fs::path& file) {
        std::map<std::string, std::string> out;
        for (const Card& c : cards({file.string()})) out[c.fn] = c.uid;
        return out;
    }

    fs::path other_ = dir_.path() / "anderswo";
};

const std::regex kUrnUuid("urn:uuid:[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");

TEST_F(Uids, EveryCardHasAUidThatStaysOnEveryExportAndAfterTheImportElsewhere) {
    ASSERT_EQ(run({"--export", "vcard", "a.vcf"}, work_).exitCode, 0);
    const std::map<std::string, std::string> first = uidsByName(work_ / "a.vcf");
    ASSERT_EQ(first.size(), 3u);
    std::set<std::string> distinct;
    for (const auto& [fn, uid] : first) {
        EXPECT_TRUE(std::regex_match(uid, kUrnUuid)) << fn << ": " << uid;
        distinct.insert(uid);
    }
    EXPECT_EQ(distinct.size(), 3u);
    EXPECT_TRUE(first.count("Jürgen Müller") && first.count("Hans Meier") && first.count("NUR-MATCHCODE"));
    EXPECT_TRUE(fs::exists(work_ / "adrdat.uid"));

    ASSERT_EQ(run({"--export", "vcard", "b.vcf"}, work_).exitCode, 0);
    EXPECT_EQ(uidsByName(work_ / "b.vcf"), first);
    const RunResult sound = check({}, work_);
    EXPECT_EQ(sound.exitCode, 0) << sound.out;

    // Into another store: the cards keep their UIDs, which go out again.
    const RunResult in = run({"--import", (work_ / "a.vcf").string()}, other_);
    ASSERT_EQ(in.exitCode, 0) << in.err;
    ASSERT_EQ(run({"--export", "vcard", "c.vcf"}, other_).exitCode, 0);
    EXPECT_EQ(uidsByName(other_ / "c.vcf"), first);
    ASSERT_EQ(run({"--export", "vcard3", "d.vcf"}, other_).exitCode, 0);
    EXPECT_EQ(uidsByName(other_ / "d.vcf"), first);
}

TEST_F(Uids, AUidACardBringsIsKeptOnceAndGoesOutAsItCame) {
    writeText((other_ / "fremd.vcf").string(),
              "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Dawson;Frank;;;\r\nFN:Frank Dawson\r\n"
              "UID:frank-1@example.org\\;x\r\nEND:VCARD\r\n"
              "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Howes;Tim;;;\r\nFN:Tim Howes\r\n"
              "UID:frank-1@example.org\\;x\r\nEND:VCARD\r\n");
    const RunResult in = run({"--import", "fremd.vcf"}, other_);
    ASSERT_EQ(in.exitCode, 0) << in.err;
    ASSERT_EQ(run({"--export", "vcard", "aus.vcf"}, other_).exitCode, 0);
    const std::string out = readText((other_ / "aus.vcf").string());
    EXPECT_NE(out.find("FN:Frank Dawson\r\nUID:frank-1@example.org\\;x\r\n"), std::string::npos) << out;
    // A UID stands for one address: the second card's is not taken.
    const std::map<std::string, std::string> uids = uidsByName(other_ / "aus.vcf");
    EXPECT_EQ(uids.at("Frank Dawson"), "frank-1@example.org;x");
    EXPECT_TRUE(std::regex_match(uids.at("Tim Howes"), kUrnUuid)) << uids.at("Tim Howes");
}

TEST_F(Uids, TheCheckerNamesEntriesOfNoAddressAndTheRepairDropsThem) {
    ASSERT_EQ(run({"--export", "vcard", "a.vcf"}, work_).exitCode, 0);
    const std::map<std::string, std::string> before = uidsByName(work_ / "a.vcf");
    const std::string kept = readText((work_ / "adrdat.uid").string());
    // An entry of a record that does not exist, and a line in no format.
    writeText((work_ / "adrdat.uid").string(),
              kept + "99\t" + std::string("Weg", 3) + std::string(37, ' ') + "\turn:uuid:weg\n" + "kaputt\n");
    const RunResult found = check({}, work_);
    EXPECT_EQ(found.exitCode, 1) << found.out;
    EXPECT_NE(found.out.find("adrdat.uid: 1 Zeile ist nicht lesbar (die erste: Zeile 6)."), std::string::npos)
        << found.out;
    EXPECT_NE(found.out.find("adrdat.uid: 1 Eintrag gehört zu keiner Adresse"), std::string::npos) << found.out;
    const RunResult repaired = check({"--repair"}, work_);
    EXPECT_EQ(repaired.exitCode, 0) << repaired.out << repaired.err;
    EXPECT_NE(repaired.out.find("adrdat.uid wurde bereinigt: 3 UIDs bleiben."), std::string::npos) << repaired.out;
    EXPECT_EQ(readText((work_ / "adrdat.uid").string()), kept);
    EXPECT_EQ(check({}, work_).exitCode, 0);
    ASSERT_EQ(run({"--export", "vcard", "b.vcf"}, work_).exitCode, 0);
    EXPECT_EQ(uidsByName(work_ / "b.vcf"), before);

    // Without the file every address simply gets a new UID.
    fs::remove(work_ / "adrdat.uid");
    EXPECT_EQ(check({}, work_).exitCode, 0);
    ASSERT_EQ(run({"--export", "vcard", "c.vcf"}, work_).exitCode, 0);
    const std::map<std::string, std::string> fresh = uidsByName(work_ / "c.vcf");
    ASSERT_EQ(fresh.size(), 3u);
    EXPECT_NE(fresh.at("Hans Meier"), before.at("Hans Meier"));
}

// --update: the entry whose UID is known (else whose name is stored)
// replaces the fields it carries and keeps the rest; the address keeps its
// UID, also under a new name. Without --update nothing stored changes.
TEST_F(Uids, TheUpdateRewritesTheStoredAddressAndItKeepsItsUid) {
    {
        const int store = btOpen((work_ / "adrdat").c_str());
        ASSERT_GT(store, 0);
        AddressRecord r = address("Meier", "Hans");
        btSelect(store, kNameIndex);
        ASSERT_EQ(btRead(store, &r), 1);
        std::strcpy(r.ort, "Hamburg");
        std::strcpy(r.telefon1, "040 1");
        std::strcpy(r.notiz, "alt");
        ASSERT_EQ(btWrite(store, &r), 1);
        ASSERT_EQ(btClose(store), 1);
    }
    ASSERT_EQ(run({"--export", "vcard", "a.vcf"}, work_).exitCode, 0);
    const std::map<std::string, std::string> before = uidsByName(work_ / "a.vcf");
    // Edited elsewhere: Meier renamed and moved (found by UID), Müller's
    // telephone (found by name, no UID), and one new address.
    writeText(work_ / "b.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Meyer;Hans;;;\r\nFN:Hans Meyer\r\nUID:" +
                                   before.at("Hans Meier") +
                                   "\r\nADR:;;Weg 2;Berlin;;10115;\r\nEND:VCARD\r\n"
                                   "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Müller;Jürgen;;;\r\nFN:Jürgen Müller\r\n"
                                   "TEL;TYPE=HOME:040 999\r\nEND:VCARD\r\n"
                                   "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Neu;Nina;;;\r\nFN:Nina Neu\r\nEND:VCARD\r\n");
    // Without --update, in a copy of the store: the stored ones stay.
    for (const char* name : {"adrdat.dt", "adrdat.nx0", "adrdat.nx1", "adrdat.nx2", "adrdat.uid"})
        fs::copy_file(work_ / name, other_ / name);
    const RunResult plain = run({"--import", (work_ / "b.vcf").string()}, other_);
    EXPECT_EQ(plain.exitCode, 0) << plain.err;
    EXPECT_EQ(plain.err, "Zeile 8, Müller, Jürgen: schon vorhanden, nicht übernommen\n"
                         "Import: 2 übernommen, 1 schon vorhanden, 0 abgelehnt; 0 Werte in die Notiz, 0 zu lang für "
                         "ihr Feld (ganz in der Notiz), 0 ausgelassen, 0 Zeichen ersetzt.\n");
    {
        const int copy = btOpenToRead((other_ / "adrdat").c_str());
        ASSERT_GT(copy, 0);
        btSelect(copy, kNameIndex);
        AddressRecord r = address("Meier", "Hans");
        EXPECT_EQ(btRead(copy, &r), 1);
        EXPECT_STREQ(r.ort, "Hamburg");
        r = address("M\x81ller", "J\x81rgen");
        EXPECT_EQ(btRead(copy, &r), 1);
        EXPECT_STREQ(r.telefon1, "040 123456");
        btClose(copy);
    }

    const RunResult updated = run({"--import", "--update", "b.vcf"}, work_);
    ASSERT_EQ(updated.exitCode, 0) << updated.err;
    EXPECT_EQ(updated.err, "Import: 1 übernommen, 2 aktualisiert (Meyer, Hans; Müller, Jürgen), 0 schon vorhanden, "
                           "0 abgelehnt; 0 Werte in die Notiz, 0 zu lang für ihr Feld (ganz in der Notiz), "
                           "0 ausgelassen, 0 Zeichen ersetzt.\n");
    const int store = btOpenToRead((work_ / "adrdat").c_str());
    ASSERT_GT(store, 0);
    AddressRecord r = address("Meyer", "Hans");
    btSelect(store, kNameIndex);
    ASSERT_EQ(btRead(store, &r), 1);
    EXPECT_STREQ(r.strasse, "Weg 2");
    EXPECT_STREQ(r.ort, "Berlin");
    EXPECT_STREQ(r.plz, "10115");
    EXPECT_STREQ(r.telefon1, "040 1");   // kept: the entry carries no telephone
    EXPECT_STREQ(r.notiz, "alt");
    r = address("Meier", "Hans");
    EXPECT_NE(btRead(store, &r), 1);
    r = address("M\x81ller", "J\x81rgen");
    ASSERT_EQ(btRead(store, &r), 1);
    EXPECT_STREQ(r.telefon1, "040 999");
    btClose(store);

    ASSERT_EQ(run({"--export", "vcard", "c.vcf"}, work_).exitCode, 0);
    const std::map<std::string, std::string> after = uidsByName(work_ / "c.vcf");
    EXPECT_EQ(after.at("Hans Meyer"), before.at("Hans Meier"));
    EXPECT_EQ(after.at("Jürgen Müller"), before.at("Jürgen Müller"));
    EXPECT_EQ(after.size(), 4u);
    const RunResult sound = check({}, work_);
    EXPECT_EQ(sound.exitCode, 0) << sound.out;
    // Once more: nothing left to take over.
    const RunResult again = run({"--import", "--update", "b.vcf"}, work_);
    EXPECT_NE(again.err.find("0 übernommen, 0 aktualisiert, 3 schon vorhanden"), std::string::npos) << again.err;
}

TEST_F(Uids, AUidFileThatCannotBeReadStopsTheExportBeforeAnythingIsWritten) {
    fs::create_directory(work_ / "adrdat.uid");
    const RunResult r = run({"--export", "vcard", "a.vcf"}, work_);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "velmor: adrdat.uid (die UIDs der Adressen) kann nicht gelesen werden; velmor-check --repair "
                     "baut sie neu auf.\n");
    EXPECT_FALSE(fs::exists(work_ / "a.vcf"));
    // The CSV export needs no UIDs.
    EXPECT_EQ(run({"--export", "csv", "a.csv"}, work_).exitCode, 0);
}

}  // namespace
