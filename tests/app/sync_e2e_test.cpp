// velmor --sync end to end: copies of the real program sync stores built
// here with a real Radicale on 127.0.0.1 (started by the test, a throwaway
// storage folder, a plain htpasswd file), changes made on the server with
// curl, faults from the tests' own proxy, and kill -9 in the middle.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>

#include "book/address.h"
#include "book/db.h"
#include "tests/support/address_store.h"
#include "tests/support/dav_server.h"
#include "tests/support/test_support.h"

#if !defined(VELMOR_BINARY) || !defined(VELMOR_CHECK_BINARY)
#error "VELMOR_BINARY and VELMOR_CHECK_BINARY name the built programs"
#endif

namespace {

namespace fs = std::filesystem;
using namespace testing_support;
using velmor::testing::RadicaleServer;

void put(char* field, std::size_t size, const char* text) {
    std::memset(field, 0, size);
    std::memcpy(field, text, std::min(std::strlen(text), size - 1));
}
#define PUT(r, f, text) put((r).f, sizeof (r).f, text)

// Every field, umlauts and ß (CP437), a 39-character value, a note with line
// breaks, a URL with a comma, 29 February.
AddressRecord everyField() {
    AddressRecord r = velmor::testing::addressRecord("Gro\xE1m\x81ller", "J\x94rg");
    PUT(r, matchcode, "GROSS");
    PUT(r, anrede, "Herr Dr.");
    PUT(r, geburtstag, "29.02.1960");
    PUT(r, strasse, "Stra\xE1" "e des 17. Juni 135 / Hinterhaus 4");   // 39 characters
    PUT(r, plz, "10623");
    PUT(r, ort, "K\x94ln");
    PUT(r, telefon1, "030 1234567");
    PUT(r, telefon2, "0171 7654321");
    PUT(r, btx, "https://example.org/a,b?x=1;y=2");
    PUT(r, telefax, "030 1234568");
    PUT(r, beruf, "Tischler; Meister");
    PUT(r, abteilung, "Werkstatt \"Nord\"");
    PUT(r, bankname, "Sparkasse \x84\x94\x81\x8E\x99\x9A");
    PUT(r, bankleitzahl, "200 505 50");
    PUT(r, kontonummer, "1234\\5678");
    PUT(r, notiz, "Erste Zeile\r\nzweite, mit Komma\r\n\r\nnach einer Leerzeile");
    PUT(r, picturePath, "/srv/bilder/j\x94rg.pcx");
    return r;
}

std::vector<AddressRecord> someAddresses() {
    AddressRecord a = velmor::testing::addressRecord("Abel", "Anna");
    PUT(a, ort, "Bonn");
    PUT(a, telefon1, "0228 1");
    AddressRecord b = velmor::testing::addressRecord("Meier", "Hans");
    PUT(b, ort, "Ulm");
    AddressRecord c = velmor::testing::addressRecord("Zander", "Zora");
    PUT(c, plz, "20095");
    return {everyField(), a, b, c};
}

std::string fieldsOf(const AddressRecord& r) {
    std::string out;
    for (const char* f : {r.matchcode, r.name, r.vorname, r.geburtstag, r.strasse, r.plz, r.ort, r.telefon1,
                          r.telefon2, r.btx, r.telefax, r.beruf, r.abteilung, r.bankname, r.bankleitzahl,
                          r.kontonummer, r.anrede, r.notiz, r.picturePath})
        out += std::string(f) + "|";
    return out;
}

class CardDavSync : public ProgramCopyTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(server_.ok()) << server_.failure();
        book_ = server_.createAddressBook("privat");
        ASSERT_FALSE(book_.empty()) << server_.failure();
        copyProgram(VELMOR_BINARY);
        dropSettingsBlock();
        writeText(dir_.path() / "netrc", std::string("machine 127.0.0.1 login ") + RadicaleServer::kUser +
                                             " password " + RadicaleServer::kPassword + "\n");
        fs::permissions(dir_.path() / "netrc", fs::perms::owner_read | fs::perms::owner_write);
        ::setenv("NETRC", (dir_.path() / "netrc").c_str(), 1);
        fs::create_directory(other_);
    }

    RunResult sync(const fs::path& dir, std::vector<std::string> args = {}) {
        args.insert(args.begin(), "--sync");
        return runProgram(program_, args, dir.string());
    }
    RunResult syncWith(const fs::path& dir, const std::string& url) { return sync(dir, {url}); }

    void store(const fs::path& dir, const std::vector<AddressRecord>& records) {
        ASSERT_TRUE(velmor::testing::createAddressStore((dir / "adrdat").string(), records));
    }

    // The addresses of a store (list records skipped), in name-key order.
    std::vector<AddressRecord> stored(const fs::path& dir) {
        std::vector<AddressRecord> out;
        const int s = dbOpenToRead((dir / "adrdat").c_str());
        EXPECT_NE(s, 0);
        if (s == 0) return out;
        AddressRecord r{};
        if (dbCount(s) > 0 && dbFirst(s, r) == 1) {
            for (std::int32_t left = dbCount(s); left > 0; --left) {
                if (!isMatchcodeListRecord(r)) out.push_back(r);
                if (dbNext(s, r) != 1 || dbAtLastRecord()) break;
            }
        }
        dbClose(s);
        return out;
    }

    // Changes the stored address named so: change(record) rewrites it,
    // nullptr deletes it.
    template <class Change>
    void changeStored(const fs::path& dir, const char* name, const char* vorname, Change change) {
        const int s = dbOpen((dir / "adrdat").c_str());
        ASSERT_NE(s, 0);
        AddressRecord key = velmor::testing::addressRecord(name, vorname), found{};
        ASSERT_TRUE(dbNameKeyStored(s, key.nameKey, found)) << name;
        if constexpr (std::is_same_v<Change, std::nullptr_t>) {
            EXPECT_EQ(dbDelete(s), 1);
        } else {
            change(found);
            buildNameKey(found);
            EXPECT_EQ(dbRewrite(s, dbCurrent(s), found), 1);
        }
        dbClose(s);
    }

    // curl against the server: the body, or the status with -w.
    RunResult curl(std::vector<std::string> args) {
        args.insert(args.begin(), {"-sS", "-u", std::string(RadicaleServer::kUser) + ":" + RadicaleServer::kPassword});
        return runProgram("/usr/bin/curl", args, dir_.path().string());
    }
    std::string putCard(const std::string& name, const std::string& card) {
        return curl({"-X", "PUT", "-H", "Content-Type: text/vcard", "--data-binary", card, "-o", "/dev/null", "-w",
                     "%{http_code}", book_ + name})
            .out;
    }
    // The names of the collection's cards, by PROPFIND.
    std::vector<std::string> cardNames() {
        const RunResult r = curl({"-X", "PROPFIND", "-H", "Depth: 1", book_});
        std::vector<std::string> names;
        for (std::size_t at = r.out.find(".vcf<"); at != std::string::npos; at = r.out.find(".vcf<", at + 1)) {
            const std::size_t start = r.out.rfind('/', at) + 1;
            names.push_back(r.out.substr(start, at + 4 - start));
        }
        return names;
    }
    std::string getCard(const std::string& name) { return curl({book_ + name}).out; }
    // The card whose text holds `text`.
    std::string cardWith(const std::string& text, std::string* name = nullptr) {
        for (const std::string& n : cardNames()) {
            const std::string card = getCard(n);
            if (card.find(text) != std::string::npos) {
                if (name) *name = n;
                return card;
            }
        }
        return "";
    }
    // The state names `url` as its server: the same book, reached through a proxy.
    void pointStateAt(const fs::path& dir, const std::string& url) {
        std::string state = readText(dir / "adrdat.sync");
        const std::size_t at = state.find("\nserver\t");
        ASSERT_NE(at, std::string::npos);
        state.replace(at, state.find('\n', at + 1) - at, "\nserver\t" + url);
        writeText(dir / "adrdat.sync", state);
    }
    int changesLogged() {
        const std::string log = server_.log();
        int n = 0;
        for (const char* method : {"PUT request", "DELETE request"})
            for (std::size_t at = log.find(method); at != std::string::npos; at = log.find(method, at + 1)) ++n;
        return n;
    }

    RadicaleServer server_;
    std::string book_;
    fs::path other_ = dir_.path() / "other";
};

TEST_F(CardDavSync, PushIntoAnEmptyBookAndPullIntoAnEmptyStoreKeepEveryField) {
    const std::vector<AddressRecord> addresses = someAddresses();
    store(work_, addresses);
    const RunResult first = syncWith(work_, book_);
    ASSERT_EQ(first.exitCode, 0) << first.err;
    EXPECT_NE(first.err.find("Abgleich: 4 gesendet, 0 geholt"), std::string::npos) << first.err;
    EXPECT_NE(first.out.find("gesendet: Gro\xC3\x9Fm\xC3\xBCller, J\xC3\xB6rg\n"), std::string::npos) << first.out;
    EXPECT_EQ(cardNames().size(), 4u);
    const std::string card = cardWith("Gro\xC3\x9Fm\xC3\xBCller");
    EXPECT_NE(card.find("VERSION:3.0"), std::string::npos) << card;
    EXPECT_NE(card.find("BDAY:1960-02-29"), std::string::npos) << card;
    EXPECT_NE(card.find("https://example.org/a\\,b?x=1\\;y=2"), std::string::npos) << card;

    store(other_, {});
    const RunResult pull = syncWith(other_, book_);
    ASSERT_EQ(pull.exitCode, 0) << pull.err;
    EXPECT_NE(pull.err.find("0 gesendet, 4 geholt"), std::string::npos) << pull.err;
    std::multiset<std::string> want, got;
    for (const AddressRecord& r : addresses) want.insert(fieldsOf(r));
    for (const AddressRecord& r : stored(other_)) got.insert(fieldsOf(r));
    EXPECT_EQ(got, want);

    // The pulled addresses keep the cards' UIDs: an export gives them again.
    const auto uidsOf = [](const std::string& cards) {
        std::set<std::string> uids;
        for (std::size_t at = cards.find("\nUID:"); at != std::string::npos; at = cards.find("\nUID:", at + 1))
            uids.insert(cards.substr(at + 5, cards.find_first_of("\r\n", at + 5) - at - 5));
        return uids;
    };
    std::string server;
    for (const std::string& name : cardNames()) server += getCard(name);
    const RunResult exported = runProgram(program_, {"--export", "vcard"}, other_.string());
    ASSERT_EQ(exported.exitCode, 0) << exported.err;
    EXPECT_EQ(uidsOf(exported.out), uidsOf(server));
    EXPECT_EQ(uidsOf(server).size(), 4u);

    // Nothing changed: nothing is written on either side.
    const int changes = changesLogged();
    const auto stateTime = fs::last_write_time(other_ / "adrdat.sync");
    const auto storeTime = fs::last_write_time(other_ / "adrdat.dt");
    const auto uidTime = fs::last_write_time(other_ / "adrdat.uid");
    for (const fs::path& dir : {work_, other_}) {
        const RunResult again = sync(dir);
        EXPECT_EQ(again.exitCode, 0) << again.err;
        EXPECT_NE(again.err.find("Abgleich: 0 gesendet, 0 geholt, 0 hier gel\xC3\xB6scht, 0 dort gel\xC3\xB6scht, 0 Konflikte"),
                  std::string::npos)
            << again.err;
        EXPECT_EQ(again.out, "");
    }
    EXPECT_EQ(changesLogged(), changes);
    EXPECT_EQ(fs::last_write_time(other_ / "adrdat.sync"), stateTime);
    EXPECT_EQ(fs::last_write_time(other_ / "adrdat.dt"), storeTime);
    EXPECT_EQ(fs::last_write_time(other_ / "adrdat.uid"), uidTime);
}


// A card as a phone writes it, with what Velmor has no field for.
const std::string kPhoneCard =
    "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:phone-1\r\nN:Neu;Nina;;;\r\nFN:Nina Neu\r\n"
    "TEL;TYPE=CELL:0160 1\r\nEMAIL;TYPE=INTERNET:nina@example.org\r\nEMAIL;TYPE=WORK:nn@work.example\r\n"
    "CATEGORIES:Familie\r\nX-PHONE-RING:klingel3\r\n"
    "PHOTO;ENCODING=b;TYPE=JPEG:/9j/4AAQSkZJRgABAQAAAQABAAD/2wBDAAgGBgcGBQgHBwcJCQgKDBQNDAsLDBkSEw8UHSEf\r\n"
    " Hh0aHBwgJC4nICIsIxwcKDcpLDAxNDQ0Hyc5PTgyPC4zNDL/\r\n"
    "END:VCARD\r\n";

// The address of that surname, a copy (the list may be a temporary).
std::optional<AddressRecord> named(const std::vector<AddressRecord>& records, const char* name) {
    for (const AddressRecord& r : records)
        if (std::strcmp(r.name, name) == 0) return r;
    return std::nullopt;
}

TEST_F(CardDavSync, ChangesMadeOnTheServerArriveAndTheStoresLeave) {
    store(work_, someAddresses());
    ASSERT_EQ(syncWith(work_, book_).exitCode, 0);
    // On the server: a new card, a changed one, a deleted one.
    ASSERT_EQ(putCard("phone-1.vcf", kPhoneCard), "201");
    std::string meierName;
    std::string meier = cardWith("N:Meier;Hans", &meierName);
    ASSERT_FALSE(meier.empty());
    const std::size_t ulm = meier.find(";Ulm;");
    ASSERT_NE(ulm, std::string::npos) << meier;
    meier.replace(ulm, 5, ";Augsburg;");
    ASSERT_EQ(putCard(meierName, meier).substr(0, 2), "20");
    std::string zanderName;
    ASSERT_FALSE(cardWith("N:Zander", &zanderName).empty());
    ASSERT_EQ(curl({"-X", "DELETE", "-o", "/dev/null", "-w", "%{http_code}", book_ + zanderName}).out, "200");

    const RunResult r = sync(work_);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("0 gesendet, 2 geholt, 1 hier gel\xC3\xB6scht, 0 dort gel\xC3\xB6scht"), std::string::npos) << r.err;
    std::vector<AddressRecord> now = stored(work_);
    ASSERT_EQ(now.size(), 4u);
    ASSERT_TRUE(named(now, "Neu"));
    EXPECT_STREQ(named(now, "Neu")->telefon1, "0160 1");
    ASSERT_TRUE(named(now, "Meier"));
    EXPECT_STREQ(named(now, "Meier")->ort, "Augsburg");
    EXPECT_FALSE(named(now, "Zander"));

    // In the store: the phone's card changed (its unknown lines stay), Abel deleted.
    const std::string before = getCard("phone-1.vcf");
    changeStored(work_, "Neu", "Nina", [](AddressRecord& a) { PUT(a, ort, "Kiel"); });
    changeStored(work_, "Abel", "Anna", nullptr);
    const RunResult back = sync(work_);
    ASSERT_EQ(back.exitCode, 0) << back.err;
    EXPECT_NE(back.err.find("1 gesendet, 0 geholt, 0 hier gel\xC3\xB6scht, 1 dort gel\xC3\xB6scht"), std::string::npos)
        << back.err << back.out;
    const std::string phone = getCard("phone-1.vcf");
    EXPECT_NE(phone.find("ADR:;;;Kiel;;;\r\n"), std::string::npos) << phone;
    // Every line the server had stays as it was (Radicale writes its cards anew).
    for (std::size_t start = 0; start < before.size();) {
        const std::size_t end = before.find('\n', start) + 1;
        EXPECT_NE(phone.find(before.substr(start, end - start)), std::string::npos) << before.substr(start, end - start) << phone;
        start = end;
    }
    for (const char* value : {"0160 1", "nn@work.example", "CATEGORIES:Familie", "X-PHONE-RING:klingel3", "NDL/\r\n"})
        EXPECT_NE(phone.find(value), std::string::npos) << value << phone;
    EXPECT_EQ(cardWith("N:Abel"), "");
    EXPECT_EQ(cardNames().size(), 3u);
    const RunResult again = sync(work_);
    EXPECT_NE(again.err.find("Abgleich: 0 gesendet, 0 geholt, 0 hier"), std::string::npos) << again.err;
}

TEST_F(CardDavSync, AFieldChangedOnBothSidesKeepsBothValuesOnBothSides) {
    store(work_, someAddresses());
    ASSERT_EQ(syncWith(work_, book_).exitCode, 0);
    std::string name;
    std::string card = cardWith("N:Meier;Hans", &name);
    card.replace(card.find(";Ulm;"), 5, ";Augsburg;");
    ASSERT_EQ(putCard(name, card).substr(0, 2), "20");
    changeStored(work_, "Meier", "Hans", [](AddressRecord& a) { PUT(a, ort, "M\x81nchen"); });

    const RunResult r = sync(work_);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("1 Konflikte"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("Konflikt: Meier, Hans (Ort"), std::string::npos) << r.out;
    const std::optional<AddressRecord> meier = named(stored(work_), "Meier");
    ASSERT_TRUE(meier);
    EXPECT_STREQ(meier->ort, "M\x81nchen");
    EXPECT_STREQ(meier->notiz, "Abgleich: Ort: Augsburg");
    const std::string there = getCard(name);
    EXPECT_NE(there.find(";M\xC3\xBCnchen;"), std::string::npos) << there;
    EXPECT_NE(there.find("NOTE:Abgleich: Ort: Augsburg"), std::string::npos) << there;
    EXPECT_NE(sync(work_).err.find("Abgleich: 0 gesendet, 0 geholt"), std::string::npos);
}

TEST_F(CardDavSync, ADeleteAgainstAChangeKeepsTheChangedAddress) {
    store(work_, someAddresses());
    ASSERT_EQ(syncWith(work_, book_).exitCode, 0);
    // Deleted in the store, changed on the server: it comes back.
    std::string meierName;
    std::string meier = cardWith("N:Meier;Hans", &meierName);
    meier.replace(meier.find(";Ulm;"), 5, ";Augsburg;");
    ASSERT_EQ(putCard(meierName, meier).substr(0, 2), "20");
    changeStored(work_, "Meier", "Hans", nullptr);
    // Deleted on the server, changed in the store: it goes up again.
    std::string abelName;
    ASSERT_FALSE(cardWith("N:Abel", &abelName).empty());
    ASSERT_EQ(curl({"-X", "DELETE", "-o", "/dev/null", "-w", "%{http_code}", book_ + abelName}).out, "200");
    changeStored(work_, "Abel", "Anna", [](AddressRecord& a) { PUT(a, ort, "Berlin"); });

    const RunResult r = sync(work_);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::vector<AddressRecord> now = stored(work_);
    ASSERT_TRUE(named(now, "Meier"));
    EXPECT_STREQ(named(now, "Meier")->ort, "Augsburg");
    ASSERT_TRUE(named(now, "Abel"));
    EXPECT_NE(cardWith("N:Abel").find(";Berlin;"), std::string::npos);
    EXPECT_EQ(cardNames().size(), 4u);
    EXPECT_NE(sync(work_).err.find("Abgleich: 0 gesendet, 0 geholt"), std::string::npos);
}

TEST_F(CardDavSync, TheFirstSyncOfTwoFullBooksMakesNoPersonTwice) {
    store(work_, someAddresses());
    ASSERT_EQ(syncWith(work_, book_).exitCode, 0);
    // Another store with two of the same people (one with another phone) and one of its own.
    AddressRecord meier = velmor::testing::addressRecord("Meier", "Hans");
    PUT(meier, ort, "Ulm");
    PUT(meier, telefon2, "0731 9");
    AddressRecord abel = velmor::testing::addressRecord("Abel", "Anna");
    PUT(abel, ort, "Hamburg");
    AddressRecord own = velmor::testing::addressRecord("Eigen", "Emil");
    store(other_, {meier, abel, own});
    const RunResult r = syncWith(other_, book_);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(cardNames().size(), 5u);
    const std::vector<AddressRecord> now = stored(other_);
    EXPECT_EQ(now.size(), 5u);
    ASSERT_TRUE(named(now, "Meier") && named(now, "Abel"));
    EXPECT_STREQ(named(now, "Meier")->telefon2, "0731 9");
    EXPECT_STREQ(named(now, "Abel")->ort, "Hamburg");
    EXPECT_STREQ(named(now, "Abel")->notiz, "Abgleich: Ort: Bonn");
    EXPECT_NE(r.out.find("Konflikt: Abel, Anna (Ort"), std::string::npos) << r.out;
}

TEST_F(CardDavSync, ABogusTokenFallsBackToAFullComparison) {
    store(work_, someAddresses());
    ASSERT_EQ(syncWith(work_, book_).exitCode, 0);
    std::string state = readText(work_ / "adrdat.sync");
    const std::size_t token = state.find("\ntoken\t");
    ASSERT_NE(token, std::string::npos);
    state.replace(token, state.find('\n', token + 1) - token, "\ntoken\thttp://radicale.org/ns/sync/bogus");
    writeText(work_ / "adrdat.sync", state);
    const RunResult r = sync(work_);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("alle Karten werden verglichen"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Abgleich: 0 gesendet, 0 geholt"), std::string::npos) << r.err;
    EXPECT_EQ(cardNames().size(), 4u);
    EXPECT_EQ(stored(work_).size(), 4u);
    EXPECT_EQ(readText(work_ / "adrdat.sync").find("bogus"), std::string::npos);
}

TEST_F(CardDavSync, AnotherServerIsTakenOnlyWhenSaid) {
    store(work_, someAddresses());
    ASSERT_EQ(syncWith(work_, book_).exitCode, 0);
    const std::string second = server_.createAddressBook("zweit");
    const RunResult refused = syncWith(work_, second);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("--neuer-server"), std::string::npos) << refused.err;
    const RunResult moved = sync(work_, {second, "--neuer-server"});
    EXPECT_EQ(moved.exitCode, 0) << moved.err;
    EXPECT_NE(moved.err.find("4 gesendet"), std::string::npos) << moved.err;
    EXPECT_NE(readText(work_ / "adrdat.sync").find(second), std::string::npos);
}

// A second sync with nothing changed sends one request; faults leave the
// store as it was and the next sync converges.
TEST_F(CardDavSync, FaultsOfTheServerLeaveTheStoreWholeAndTheNextSyncConverges) {
    store(work_, someAddresses());
    ASSERT_EQ(syncWith(work_, book_).exitCode, 0);
    {
        velmor::testing::FaultProxy quiet(server_.port(), {});
        ASSERT_TRUE(quiet.ok());
        pointStateAt(work_, quiet.url("/anna/privat/"));
        EXPECT_EQ(sync(work_).exitCode, 0);
        ASSERT_EQ(quiet.requests().size(), 1u);
        EXPECT_EQ(quiet.requests()[0].substr(0, 7), "REPORT ");
    }
    ASSERT_EQ(putCard("phone-1.vcf", kPhoneCard), "201");
    changeStored(work_, "Abel", "Anna", [](AddressRecord& a) { PUT(a, ort, "Kiel"); });
    const std::string dataBefore = readText(work_ / "adrdat.dt");
    struct Case {
        std::vector<std::string> rules;
        const char* says;
    };
    const Case cases[] = {
        {{"REPORT 1 cut"}, "Server antwortet nicht"},
        {{"REPORT 2 cut"}, "Server antwortet nicht"},             // the multiget
        {{"REPORT 1 status:500"}, "HTTP 500"},
        {{"* * status:401"}, "Anmeldung abgelehnt (401)"},
        {{"REPORT 1 stall"}, "timed out"},
    };
    for (const Case& c : cases) {
        velmor::testing::FaultProxy proxy(server_.port(), c.rules);
        ASSERT_TRUE(proxy.ok());
        ::setenv("VELMOR_SYNC_STALL_SECONDS", "2", 1);
        pointStateAt(work_, proxy.url("/anna/privat/"));
        const RunResult r = sync(work_);
        ::unsetenv("VELMOR_SYNC_STALL_SECONDS");
        EXPECT_EQ(r.exitCode, 1) << c.rules[0] << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.rules[0] << r.err;
        EXPECT_EQ(readText(work_ / "adrdat.dt"), dataBefore) << c.rules[0];
    }
    // 412 on the PUT: the card is fetched, merged and sent again.
    velmor::testing::FaultProxy proxy(server_.port(), {"PUT 1 status:412"});
    pointStateAt(work_, proxy.url("/anna/privat/"));
    const RunResult r = sync(work_);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("1 gesendet, 1 geholt"), std::string::npos) << r.err;
    EXPECT_NE(cardWith("N:Abel").find(";Kiel;"), std::string::npos);
    EXPECT_EQ(stored(work_).size(), 5u);
    EXPECT_EQ(cardNames().size(), 5u);
}


// kill -9 at random moments of a sync of a few hundred addresses, each
// followed by another (after velmor-check --repair when the kill left the
// store dirty); at the end both sides hold every address once.
class SyncKilled : public CardDavSync {
protected:
    // Starts a sync and kills it after `delay`; true when it was still running.
    bool killedSync(const fs::path& dir, std::vector<std::string> args, std::chrono::milliseconds delay) {
        args.insert(args.begin(), "--sync");
        const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        const pid_t pid = spawnProgram(program_, args, dir.string(), "C.UTF-8", null, null, null);
        std::this_thread::sleep_for(delay);
        const bool running = ::kill(pid, SIGKILL) == 0;
        waitForExit(pid);
        ::close(null);
        return running;
    }
    RunResult syncRepairing(const fs::path& dir, const std::vector<std::string>& args = {}) {
        RunResult r = sync(dir, args);
        if (r.exitCode == 1 && r.err.find("velmor-check --repair") != std::string::npos) {
            const RunResult repair = runProgram(VELMOR_CHECK_BINARY, {"--repair"}, dir.string());
            EXPECT_EQ(repair.exitCode, 0) << repair.err << repair.out;
            r = sync(dir, args);
        }
        return r;
    }
    void expectOnceEach(const fs::path& dir, std::size_t count) {
        std::set<std::string> names;
        for (const AddressRecord& r : stored(dir)) EXPECT_TRUE(names.insert(r.nameKey).second) << r.nameKey;
        EXPECT_EQ(names.size(), count);
        const std::vector<std::string> cards = cardNames();
        EXPECT_EQ(cards.size(), count);
        EXPECT_EQ(std::set<std::string>(cards.begin(), cards.end()).size(), cards.size());
    }
};

TEST_F(SyncKilled, ConvergesWithNoAddressTwiceOnEitherSide) {
    constexpr std::size_t kAddresses = 300;
    std::vector<AddressRecord> many;
    for (std::size_t i = 0; i < kAddresses; ++i) {
        AddressRecord r = velmor::testing::addressRecord(("Name" + std::to_string(i)).c_str(), "Vorname");
        PUT(r, ort, ("Ort " + std::to_string(i)).c_str());
        many.push_back(r);
    }
    store(work_, many);
    store(other_, {});
    const unsigned seed = std::random_device{}();
    std::mt19937 random(seed);
    SCOPED_TRACE("seed " + std::to_string(seed));
    const auto moment = [&] { return std::chrono::milliseconds(std::uniform_int_distribution<int>(20, 1500)(random)); };
    int killed = 0;
    // The first push and the first pull are killed, then run whole.
    for (const fs::path& dir : {work_, other_}) {
        killed += killedSync(dir, {book_}, moment());
        const RunResult r = syncRepairing(dir, {book_});
        ASSERT_EQ(r.exitCode, 0) << r.err;
    }
    for (int round = 0; round < 6; ++round) {
        // Changes on both sides between the rounds.
        changeStored(work_, ("Name" + std::to_string(round)).c_str(), "Vorname",
                     [&](AddressRecord& a) { PUT(a, telefon1, ("runde " + std::to_string(round)).c_str()); });
        const fs::path& dir = round % 2 == 0 ? work_ : other_;
        killed += killedSync(dir, {}, moment());
        const RunResult r = syncRepairing(dir);
        ASSERT_EQ(r.exitCode, 0) << "round " << round << r.err;
    }
    for (const fs::path& dir : {work_, other_, work_}) ASSERT_EQ(syncRepairing(dir).exitCode, 0);
    expectOnceEach(work_, kAddresses);
    expectOnceEach(other_, kAddresses);
    std::set<std::string> here, there;
    for (const AddressRecord& r : stored(work_)) here.insert(fieldsOf(r));
    for (const AddressRecord& r : stored(other_)) there.insert(fieldsOf(r));
    EXPECT_EQ(here, there);
    ASSERT_TRUE(named(stored(other_), "Name5"));
    EXPECT_STREQ(named(stored(other_), "Name5")->telefon1, "runde 5");
    const int changes = changesLogged();
    for (const fs::path& dir : {work_, other_}) EXPECT_NE(sync(dir).err.find("Abgleich: 0 gesendet, 0 geholt"), std::string::npos);
    EXPECT_EQ(changesLogged(), changes);
    EXPECT_GT(killed, 0);
}


// vdirsyncer and khard as independent peers: vdirsyncer copies the
// collection into a folder, khard reads it; a card vdirsyncer sends up
// after another program edited it in the folder comes into the store.
TEST_F(CardDavSync, VdirsyncerAndKhardReadWhatTheSyncWroteAndItReadsTheirs) {
    if (::access("/usr/bin/vdirsyncer", X_OK) != 0 || ::access("/usr/bin/khard", X_OK) != 0)
        GTEST_SKIP() << "vdirsyncer or khard missing (dev.sh installs them)";
    store(work_, someAddresses());
    ASSERT_EQ(syncWith(work_, book_).exitCode, 0);
    const fs::path peer = dir_.path() / "peer";
    fs::create_directories(peer / "ordner");
    fs::create_directories(peer / "status");
    writeText(peer / "vdirsyncer", "[general]\nstatus_path = \"" + (peer / "status").string() + "/\"\n"
                                   "[pair kontakte]\na = \"server\"\nb = \"ordner\"\ncollections = null\n"
                                   "[storage server]\ntype = \"carddav\"\nurl = \"" + book_ + "\"\n"
                                   "username = \"" + RadicaleServer::kUser + "\"\npassword = \"" +
                                   RadicaleServer::kPassword + "\"\n"
                                   "[storage ordner]\ntype = \"filesystem\"\npath = \"" + (peer / "ordner").string() +
                                   "/\"\nfileext = \".vcf\"\n");
    writeText(peer / "khard", "[addressbooks]\n[[kontakte]]\npath = " + (peer / "ordner").string() +
                              "/\n[general]\ndefault_action = list\neditor = /bin/true\nmerge_editor = /bin/true\n");
    const std::string config = (peer / "vdirsyncer").string();
    ASSERT_EQ(runProgram("/usr/bin/vdirsyncer", {"-c", config, "discover"}, peer.string(), "y\n").exitCode, 0);
    const RunResult pulled = runProgram("/usr/bin/vdirsyncer", {"-c", config, "sync"}, peer.string());
    ASSERT_EQ(pulled.exitCode, 0) << pulled.err << pulled.out;
    const RunResult listed = runProgram("/usr/bin/khard", {"-c", (peer / "khard").string(), "list", "-p"}, peer.string());
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    for (const char* name : {"Anna Abel", "Hans Meier", "Zora Zander", "J\xC3\xB6rg Gro\xC3\x9Fm\xC3\xBCller"})
        EXPECT_NE(listed.out.find(name), std::string::npos) << name << "\n" << listed.out << listed.err;
    EXPECT_EQ(listed.err.find("has no UID"), std::string::npos) << listed.err;

    // Another program edits Meier's card in the folder; vdirsyncer sends it up.
    fs::path meier;
    for (const auto& entry : fs::directory_iterator(peer / "ordner"))
        if (readText(entry.path()).find("N:Meier;Hans") != std::string::npos) meier = entry.path();
    ASSERT_FALSE(meier.empty());
    std::string card = readText(meier);
    card.replace(card.find(";Ulm;"), 5, ";Regensburg;");
    writeText(meier, card);
    const RunResult pushed = runProgram("/usr/bin/vdirsyncer", {"-c", config, "sync"}, peer.string());
    ASSERT_EQ(pushed.exitCode, 0) << pushed.err << pushed.out;
    const RunResult r = sync(work_);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ASSERT_TRUE(named(stored(work_), "Meier"));
    EXPECT_STREQ(named(stored(work_), "Meier")->ort, "Regensburg");
}

// What is refused before any request: no server yet, a URL the policy refuses.
TEST_F(CardDavSync, AWrongServerIsRefusedBeforeAnyRequest) {
    store(work_, someAddresses());
    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    const Case cases[] = {
        {{}, "Mit welchem Server?"},
        {{"http://dav.example.org/anna/privat/"}, "http:// nur zum eigenen Rechner"},
        {{"https://anna:geheim@dav.example.org/anna/privat/"}, "nicht in die URL, sondern in ~/.netrc"},
        {{"ftp://dav.example.org/"}, "keine Adresse eines CardDAV-Adressbuchs"},
    };
    for (const Case& c : cases) {
        const RunResult r = sync(work_, c.args);
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("Abgleich:"), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(work_ / "adrdat.sync"));
    }
}

// Ctrl+C (SIGINT) stops between two cards with 130; the next sync goes on.
TEST_F(SyncKilled, AnInterruptStopsBetweenTwoCardsAndTheNextSyncGoesOn) {
    std::vector<AddressRecord> many;
    for (int i = 0; i < 300; ++i) many.push_back(velmor::testing::addressRecord(("Name" + std::to_string(i)).c_str(), "V"));
    store(work_, many);
    TempDir io;
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    const int err = ::open((io.path() / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const pid_t pid = spawnProgram(program_, {"--sync", book_}, work_.string(), "C.UTF-8", null, null, err);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    ::kill(pid, SIGINT);
    const int code = waitForExit(pid);
    ::close(null);
    ::close(err);
    const std::string said = readText(io.path() / "err");
    if (code == 0) GTEST_SKIP() << "the sync ended before the interrupt: " << said;
    EXPECT_EQ(code, 130) << said;
    EXPECT_NE(said.find("Der Abgleich wurde angehalten."), std::string::npos) << said;
    const std::size_t sent = cardNames().size();
    EXPECT_LT(sent, 300u);
    const RunResult r = syncRepairing(work_, {book_});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    expectOnceEach(work_, 300);
}


// A full disk during a pull: the sync ends with what it committed, the
// store opens, and once there is room the next one takes the rest, each once.
TEST_F(CardDavSync, AFullDiskDuringAPullEndsWithWholeChangesAndTheNextSyncTakesTheRest) {
    std::vector<AddressRecord> many;
    for (int i = 0; i < 40; ++i) many.push_back(velmor::testing::addressRecord(("Name" + std::to_string(i)).c_str(), "V"));
    store(work_, many);
    ASSERT_EQ(syncWith(work_, book_).exitCode, 0);
    store(other_, {});
    // Room for about ten records in the data file.
    const auto limit = fs::file_size(other_ / "adrdat.dt") + 10 * std::uintmax_t(kAddressRecordSize);
    const RunResult full = runProgram("/usr/bin/prlimit", {"--fsize=" + std::to_string(limit), program_, "--sync", book_},
                                      other_.string());
    EXPECT_EQ(full.exitCode, 1) << full.err;
    EXPECT_NE(full.err.find("Der Datentr\xC3\xA4ger ist voll"), std::string::npos) << full.err;
    const std::size_t kept = stored(other_).size();
    EXPECT_GT(kept, 0u);
    EXPECT_LT(kept, 40u);
    const RunResult rest = syncWith(other_, book_);
    ASSERT_EQ(rest.exitCode, 0) << rest.err;
    std::set<std::string> names;
    for (const AddressRecord& r : stored(other_)) EXPECT_TRUE(names.insert(r.nameKey).second) << r.nameKey;
    EXPECT_EQ(names.size(), 40u);
    EXPECT_EQ(cardNames().size(), 40u);
}

// A netrc file others may read is worth a warning; the password is never shown.
TEST_F(CardDavSync, ANetrcOthersMayReadIsToldAndThePasswordNeverShown) {
    store(work_, someAddresses());
    fs::permissions(dir_.path() / "netrc", fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
    const RunResult r = syncWith(work_, book_);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("chmod 600"), std::string::npos) << r.err;
    for (const std::string& text : {r.out, r.err, readText(work_ / "adrdat.sync")})
        EXPECT_EQ(text.find(RadicaleServer::kPassword), std::string::npos);
}


// A sync state that does not read whole: velmor-check tells it, --repair
// sets it aside, and the next sync compares every card, making none twice.
TEST_F(CardDavSync, ADamagedStateIsToldSetAsideAndCostsAFullComparison) {
    store(work_, someAddresses());
    ASSERT_EQ(syncWith(work_, book_).exitCode, 0);
    std::string state = readText(work_ / "adrdat.sync");
    writeText(work_ / "adrdat.sync", state.substr(0, state.size() - 7));   // cut in its last line
    const RunResult checked = runProgram(VELMOR_CHECK_BINARY, {}, work_.string());
    EXPECT_EQ(checked.exitCode, 1) << checked.out << checked.err;
    EXPECT_NE(checked.out.find("adrdat.sync: der Stand des Abgleichs ist besch\xC3\xA4" "digt"), std::string::npos)
        << checked.out;
    const RunResult repaired = runProgram(VELMOR_CHECK_BINARY, {"--repair"}, work_.string());
    EXPECT_EQ(repaired.exitCode, 0) << repaired.out << repaired.err;
    EXPECT_TRUE(fs::exists(work_ / "adrdat.sync.bak"));
    EXPECT_FALSE(fs::exists(work_ / "adrdat.sync"));
    const RunResult r = syncWith(work_, book_);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("Abgleich: 0 gesendet, 0 geholt"), std::string::npos) << r.err;
    EXPECT_EQ(cardNames().size(), 4u);
    EXPECT_EQ(stored(work_).size(), 4u);
    EXPECT_EQ(runProgram(VELMOR_CHECK_BINARY, {}, work_.string()).exitCode, 0);
}


// A data file cut short: the store's walk stops at a read that fails, which
// must never pass for the end of a shorter book (that would delete the
// missing addresses' cards). The sync ends before any change on either side.
TEST_F(CardDavSync, ADamagedStoreIsToldAndNothingIsSentOrDeleted) {
    std::vector<AddressRecord> addresses;
    for (int i = 0; i < 40; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "Name%02d", i);
        addresses.push_back(velmor::testing::addressRecord(name, "Eva"));
    }
    store(work_, addresses);   // added in order: the cut loses the last ones
    ASSERT_EQ(syncWith(work_, book_).exitCode, 0);
    std::vector<std::string> names = cardNames();
    ASSERT_EQ(names.size(), 40u);
    const int changes = changesLogged();
    const std::string state = readText(work_ / "adrdat.sync");
    fs::resize_file(work_ / "adrdat.dt", fs::file_size(work_ / "adrdat.dt") / 2);

    const RunResult r = sync(work_);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find("besch\xC3\xA4" "digt"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("velmor-check"), std::string::npos) << r.err;
    EXPECT_EQ(changesLogged(), changes) << server_.log();
    std::vector<std::string> now = cardNames();
    std::sort(names.begin(), names.end());
    std::sort(now.begin(), now.end());
    EXPECT_EQ(now, names);
    EXPECT_EQ(readText(work_ / "adrdat.sync"), state);
}


// A server without sync-collection (501 to the REPORT): the collection is
// listed by PROPFIND and compared by ETag, and a second sync writes nothing.
TEST_F(CardDavSync, WithoutSyncCollectionTheCardsAreComparedByEtag) {
    store(work_, someAddresses());
    ASSERT_EQ(syncWith(work_, book_).exitCode, 0);
    store(other_, {});
    for (int round = 0; round < 2; ++round) {
        velmor::testing::FaultProxy proxy(server_.port(), {"REPORT 1 status:501"});
        ASSERT_TRUE(proxy.ok());
        const RunResult r = round == 0 ? syncWith(other_, proxy.url("/anna/privat/"))
                                       : (pointStateAt(other_, proxy.url("/anna/privat/")), sync(other_));
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NE(r.err.find(round == 0 ? "0 gesendet, 4 geholt" : "Abgleich: 0 gesendet, 0 geholt"), std::string::npos)
            << r.err;
        bool listed = false;
        for (const std::string& request : proxy.requests()) listed = listed || request.rfind("PROPFIND", 0) == 0;
        EXPECT_TRUE(listed);
    }
    EXPECT_EQ(stored(other_).size(), 4u);
    EXPECT_NE(readText(other_ / "adrdat.sync").find("\ntoken\t\n"), std::string::npos);
}


// Like --import, the sync holds the store as the card does: beside a program
// that holds it (here this test, as a running card would), it is refused.
TEST_F(CardDavSync, BesideARunningCardTheSyncIsRefused) {
    store(work_, someAddresses());
    const int held = dbOpen((work_ / "adrdat").c_str());
    ASSERT_NE(held, 0);
    const RunResult r = syncWith(work_, book_);
    dbClose(held);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("schon von einem anderen Velmor benutzt"), std::string::npos) << r.err;
    EXPECT_EQ(cardNames().size(), 0u);
    EXPECT_FALSE(fs::exists(work_ / "adrdat.sync"));
}

}  // namespace
