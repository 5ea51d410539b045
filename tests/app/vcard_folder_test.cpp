// A folder of cards on the real program, judged by real programs: Debian's
// khard lists every card of the exported folder, python3-vobject reads
// every file (one card, its UID naming the file), and a Radicale started
// here takes every card with a PUT. A second export writes only what
// changed and removes the cards of deleted addresses; the import takes
// several files and folders at once.
#include <gtest/gtest.h>

#include <curl/curl.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "book/address.h"
#include "store/bt.h"
#include "tests/support/address_store.h"
#include "tests/support/dav_server.h"
#include "tests/support/test_support.h"

#ifndef VELMOR_BINARY
#error "VELMOR_BINARY names the built program"
#endif

namespace {

namespace fs = std::filesystem;
using namespace testing_support;

// A pointer to the helper, so the tests below can write address("Meier", "Hans"), last name first.
constexpr auto address = &velmor::testing::addressRecord;

// A final newline adds no empty last entry, and empty text gives an empty vector, so the size can
// be compared with the number of lines printed.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// Looks only at the folder itself, not below it, and throws when the folder is missing. A hidden
// name such as .x.vcf still counts, since its extension is .vcf. The set makes results comparable
// whatever order the directory is read in.
std::set<std::string> vcfFiles(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == ".vcf") names.insert(entry.path().filename().string());
    return names;
}

// Each test starts with its own store of three addresses in work_: one with several fields filled,
// one with just a name, and one with no name at all. The counts expected below rest on these
// three.
class VcardFolder : public ProgramCopyTest {
protected:
    void SetUp() override {
        copyProgram(VELMOR_BINARY);
        dropSettingsBlock();
        // The store holds its text in a DOS code page, where 0x81 is ü, while the cards are
        // compared with UTF-8 text. The escape ends by itself here, because neither l nor r is a
        // hex digit.
        AddressRecord mueller = address("M\x81ller", "J\x81rgen");
        std::strcpy(mueller.telefon1, "040 123456");
        std::strcpy(mueller.geburtstag, "09.03.1975");
        std::strcpy(mueller.anrede, "Herr");
        AddressRecord firma = address("", "");
        // With both names empty the card has to take its FN from the matchcode, which the khard
        // test relies on.
        std::strcpy(firma.matchcode, "NUR-MATCHCODE");
        ASSERT_TRUE(velmor::testing::createAddressStore((work_ / "adrdat").string(),
                                                        {mueller, address("Meier", "Hans"), firma}));
    }

    // The working directory decides which store is used: in work_ the program finds adrdat with
    // the three addresses, in a freshly made folder there is none yet.
    RunResult run(const std::vector<std::string>& args, const fs::path& dir) {
        return runProgram(program_, args, dir.string());
    }

    // khard with a configuration of its own that points at the folder.
    RunResult khard(const fs::path& folder) {
        const fs::path config = dir_.path() / "khard.conf";
        // The expected rows depend on these settings: show_uids puts the UID into the list,
        // display = first_name gives "Hans Meier" rather than the last name first, and the address
        // book's name velmor is the last column. With skip_unparsable = no, a card khard can't
        // read is an error instead of silently missing.
        writeText(config, "[addressbooks]\n[[velmor]]\npath = " + folder.string() +
                              "\n[general]\ndebug = no\ndefault_action = list\neditor = /bin/false\n"
                              "merge_editor = /bin/false\n[contact table]\ndisplay = first_name\n"
                              "group_by_addressbook = no\nreverse = no\nshow_nicknames = no\nshow_uids = yes\n"
                              "sort = last_name\nlocalize_dates = yes\n"
                              "preferred_phone_number_type = pref, cell, home\n"
                              "preferred_email_address_type = pref, work, home\n[vcard]\n"
                              "private_objects = Jabber,\npreferred_version = 3.0\nsearch_in_source_files = no\n"
                              "skip_unparsable = no\n");
        return runProgram("/usr/bin/khard", {"-c", config.string(), "list", "--parsable"}, dir_.path().string());
    }

    // UID per file as python3-vobject reads them (card_uids.py).
    std::map<std::string, std::string> uidsOfFiles(const fs::path& folder) {
        const RunResult r = runProgram("/usr/bin/python3", {CARD_UIDS, folder.string()}, work_.string());
        // EXPECT, not ASSERT: a fatal assertion returns without a value, so it can't stand in a
        // function that returns a map.
        EXPECT_EQ(r.exitCode, 0) << r.err;
        std::map<std::string, std::string> out;
        for (const std::string& line : lines(r.out)) {
            // For "a.vcf", TAB, "u1", TAB, "Hans" a is 5 and b is 8, so the file is the first 5
            // characters and the UID the 8 - 5 - 1 = 2 after the tab. The FN is dropped. The map
            // is keyed by file, so its size counts files, not cards.
            const std::size_t a = line.find('\t'), b = line.find('\t', a + 1);
            out[line.substr(0, a)] = line.substr(a + 1, b - a - 1);
        }
        return out;
    }
};

TEST_F(VcardFolder, KhardAndVobjectReadEveryCardOfTheFolderByItsUid) {
    const fs::path folder = work_ / "karten";
    // The trailing slash asks for a folder, which doesn't exist yet here; the next test leaves it
    // out because it makes the folder first.
    const RunResult r = run({"--export", "vcard", "karten/"}, work_);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "Export: 3 geschrieben, 0 unverändert, 0 entfernt.\n");
    const std::map<std::string, std::string> uids = uidsOfFiles(folder);
    ASSERT_EQ(uids.size(), 3u);
    for (const auto& [file, uid] : uids) EXPECT_EQ(file, uid + ".vcf");

    const RunResult listed = khard(folder);
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    std::set<std::string> rows;
    for (const std::string& line : lines(listed.out)) rows.insert(line);
    std::set<std::string> want;
    const std::map<std::string, std::string> byFile = uids;
    for (const auto& [file, uid] : byFile) {
        const std::string card = readText(folder / file);
        // The name comes from the card's own text, so the row expected from khard joins the UID
        // vobject read with the FN in the same file. A card with neither name is taken for the
        // matchcode one; if it weren't, the comparison of the rows would fail.
        const std::string name = card.find("FN:Jürgen Müller") != std::string::npos ? "Jürgen Müller"
                                 : card.find("FN:Hans Meier") != std::string::npos ? "Hans Meier"
                                                                                   : "NUR-MATCHCODE";
        want.insert(uid + "\t" + name + "\tvelmor");
    }
    EXPECT_EQ(rows, want) << listed.out;
}

TEST_F(VcardFolder, ASecondExportWritesWhatChangedAndRemovesOnlyOurCardsOfDeletedAddresses) {
    const fs::path folder = work_ / "karten";
    fs::create_directory(folder);
    ASSERT_EQ(run({"--export", "vcard", "karten"}, work_).exitCode, 0);
    const std::set<std::string> first = vcfFiles(folder);
    ASSERT_EQ(first.size(), 3u);
    const std::string foreign = "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Fremd\r\nN:Fremd;;;;\r\nUID:fremd\r\nEND:VCARD\r\n";
    // Put in after the first export, so the program has never written it. It has to survive both
    // later exports and appears in none of their three counts.
    writeText(folder / "fremd.vcf", foreign);
    RunResult again = run({"--export", "vcard", "karten"}, work_);
    EXPECT_EQ(again.err, "Export: 0 geschrieben, 3 unverändert, 0 entfernt.\n");

    // Meier deleted, Müller's Ort changed.
    const int store = btOpen((work_ / "adrdat").c_str());
    ASSERT_GT(store, 0);
    AddressRecord r = address("Meier", "Hans");
    // Reads now search by name: r carries the key in and comes back filled with the stored record.
    btSelect(store, kNameIndex);
    ASSERT_EQ(btRead(store, &r), 1);
    // btDelete takes no record; it acts on the one the read before it found, so the two must stay
    // together.
    ASSERT_EQ(btDelete(store), 1);
    r = address("M\x81ller", "J\x81rgen");
    ASSERT_EQ(btRead(store, &r), 1);
    // Changed on the record just read, so the write keeps the telephone and the other fields.
    std::strcpy(r.ort, "Hamburg");
    ASSERT_EQ(btWrite(store, &r), 1);
    // Closed before the program opens the same store itself.
    ASSERT_EQ(btClose(store), 1);
    again = run({"--export", "vcard", "karten"}, work_);
    EXPECT_EQ(again.exitCode, 0) << again.err;
    // Written is Müller, unchanged the matchcode address, removed Meier.
    EXPECT_EQ(again.err, "Export: 1 geschrieben, 1 unverändert, 1 entfernt.\n");
    const std::set<std::string> now = vcfFiles(folder);
    EXPECT_EQ(now.size(), 3u);   // two of ours and the foreign one
    EXPECT_EQ(readText(folder / "fremd.vcf"), foreign);
    int withHamburg = 0;
    for (const std::string& name : now) withHamburg += readText(folder / name).find("Hamburg") != std::string::npos;
    EXPECT_EQ(withHamburg, 1);
    // A changed card goes back into its own file, because its UID and so its name stay the same;
    // no new name may turn up.
    for (const std::string& name : now) EXPECT_TRUE(first.count(name) || name == "fremd.vcf") << name;
}

TEST_F(VcardFolder, RadicaleTakesEveryCardOfBothVersionsWithAPut) {
    velmor::testing::RadicaleServer server;
    ASSERT_TRUE(server.ok()) << server.failure();
    for (const char* version : {"vcard", "vcard3"}) {
        SCOPED_TRACE(version);
        // Both rounds export the same UIDs and so the same file names. A book for each version
        // makes every PUT create a new entry, which the 201 below stands for.
        const std::string book = server.createAddressBook(std::string("buch-") + version);
        ASSERT_FALSE(book.empty()) << server.failure();
        const fs::path folder = work_ / version;
        ASSERT_EQ(run({"--export", version, folder.string() + "/"}, work_).exitCode, 0);
        const std::set<std::string> files = vcfFiles(folder);
        ASSERT_EQ(files.size(), 3u);
        for (const std::string& name : files) {
            const std::string card = readText(folder / name);
            CURL* curl = curl_easy_init();
            ASSERT_NE(curl, nullptr);
            curl_slist* headers = curl_slist_append(nullptr, "Content-Type: text/vcard; charset=utf-8");
            // The name is appended as it is, so the book's URL has to end with a slash.
            const std::string url = book + name;
            curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
            // This replaces only the method's name; the body still comes from the POSTFIELDS
            // options. libcurl copies neither that body nor the header list, so card and headers
            // must live until the transfer is over.
            curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "PUT");
            curl_easy_setopt(curl, CURLOPT_POSTFIELDS, card.c_str());
            curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, long(card.size()));
            curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
            curl_easy_setopt(curl, CURLOPT_USERNAME, velmor::testing::RadicaleServer::kUser);
            curl_easy_setopt(curl, CURLOPT_PASSWORD, velmor::testing::RadicaleServer::kPassword);
            // The plus turns the lambda into a plain function pointer, which a variadic call
            // needs. Returning the full size tells libcurl that the reply was taken; any other
            // number would end the transfer with an error, and without a callback the reply would
            // land on stdout.
            curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, +[](char*, size_t size, size_t n, void*) { return size * n; });
            curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
            const CURLcode code = curl_easy_perform(curl);
            long status = 0;
            // The status has to be fetched before the cleanup frees the handle. It stays 0 if no
            // reply came.
            curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
            curl_slist_free_all(headers);
            curl_easy_cleanup(curl);
            EXPECT_EQ(code, CURLE_OK) << name;
            EXPECT_EQ(status, 201) << name << "\n" << card << server.log();
        }
    }
}

TEST_F(VcardFolder, TheImportTakesSeveralFilesAndFoldersAndKeepsTheirUids) {
    ASSERT_EQ(run({"--export", "vcard", "karten/"}, work_).exitCode, 0);
    const std::map<std::string, std::string> exported = uidsOfFiles(work_ / "karten");
    const fs::path other = dir_.path() / "anderswo";
    fs::create_directory(other);
    writeText(other / "dazu.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Dawson;Frank;;;\r\nFN:Frank Dawson\r\n"
                                  "UID:frank@example.org\r\nEND:VCARD\r\n");
    // One folder by absolute path and one file relative to the working directory: 3 cards in files
    // of their own plus dazu.vcf give the 4 summary lines.
    const RunResult in = run({"--import", (work_ / "karten").string(), "dazu.vcf"}, other);
    ASSERT_EQ(in.exitCode, 0) << in.err;
    const std::vector<std::string> summary = lines(in.err);
    ASSERT_EQ(summary.size(), 4u) << in.err;   // one line per file
    for (const auto& [file, uid] : exported) {
        const std::string head = (work_ / "karten" / file).string() + ": Import: 1 übernommen, 0 schon vorhanden";
        EXPECT_NE(in.err.find(head), std::string::npos) << head << "\n" << in.err;
    }
    // rfind from position 0 tests for a prefix. The summaries follow the order of the arguments,
    // so dazu.vcf comes last.
    EXPECT_EQ(summary.back().rfind("dazu.vcf: Import: 1 übernommen", 0), 0u) << in.err;
    ASSERT_EQ(run({"--export", "vcard", "aus/"}, other).exitCode, 0);
    std::map<std::string, std::string> want = exported;
    // The characters @ and . are kept in a file name, so this UID appears in it unchanged.
    want["frank@example.org.vcf"] = "frank@example.org";
    EXPECT_EQ(uidsOfFiles(other / "aus"), want);
}

// A UID that came from elsewhere never leaves the folder nor hides.
TEST_F(VcardFolder, AUidIsMadeASafeFileName) {
    const fs::path other = dir_.path() / "anderswo";
    fs::create_directory(other);
    // Used as it is, the first UID would lead from aus/ two levels up to x.vcf in dir_, which is
    // looked for below. The second would give a name of 250 + 4 = 254 characters.
    writeText(other / "boese.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Punkt;;;;\r\nFN:Punkt\r\nUID:../../x\r\n"
                                   "END:VCARD\r\nBEGIN:VCARD\r\nVERSION:3.0\r\nN:Lang;;;;\r\nFN:Lang\r\nUID:" +
                                       std::string(250, 'u') + "\r\nEND:VCARD\r\n");
    ASSERT_EQ(run({"--import", "boese.vcf"}, other).exitCode, 0);
    ASSERT_EQ(run({"--export", "vcard", "aus/"}, other).exitCode, 0);
    const std::set<std::string> files = vcfFiles(other / "aus");
    // Neither card may be dropped because of its UID; both need a file.
    ASSERT_EQ(files.size(), 2u);
    for (const std::string& name : files) {
        EXPECT_NE(name[0], '.');
        // At most 141 characters, the last 4 being ".vcf".
        EXPECT_LE(name.size(), 120u + 17u + 4u) << name;
    }
    EXPECT_FALSE(fs::exists(dir_.path() / "x.vcf"));
    // Catches a card that got out of the folder under some other name, too.
    EXPECT_EQ(vcfFiles(dir_.path()).size(), 0u);
}

}  // namespace
