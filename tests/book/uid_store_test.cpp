// The UID file beside the store: its format read and written as the sheet
// of book/uid_store.h gives it (expected bytes written by hand), UIDs that
// follow their address by record number and name key, and the check
// against the store's records.
#include "book/uid_store.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "book/db.h"
#include "store/bt.h"
#include "tests/support/address_store.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::TempDir;

constexpr auto address = &velmor::testing::addressRecord;

// Builds the expected 40-byte name key: each part is padded with spaces to 20 bytes, or cut there
// if longer, so "Meier" becomes 5 letters and 15 spaces. Built here by hand, so the format is
// checked against something other than the store's own code.
std::string key40(const char* name, const char* vorname) {
    std::string key = name;
    key.resize(20, ' ');
    std::string first = vorname;
    first.resize(20, ' ');
    return key + first;
}

// Binary mode keeps line ends and control bytes as they lie on disk, which the byte-for-byte
// comparisons need. A file that can't be opened gives an empty string.
std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Replaces the whole file. The stream is a temporary, so it is flushed and closed at the end of
// the statement and a load right after it sees all the bytes.
void writeAll(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

TEST(UidStore, NewUidsAreRandomVersion4UrnUuids) {
    // The fixed 4 opens the third group (the version), and the fourth group must begin with 8, 9,
    // a or b (the variant).
    const std::regex form("urn:uuid:[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        const std::string uid = newUid();
        EXPECT_TRUE(std::regex_match(uid, form)) << uid;
        seen.insert(uid);
    }
    EXPECT_EQ(seen.size(), 200u);
}

TEST(UidStore, TheFileHasTheSheetsFormatAndReadsBack) {
    TempDir dir;
    const std::string file = dir / "adrdat.uid";
    UidStore uids;
    EXPECT_EQ(uids.load(file), UidLoad::Missing);
    // Taken as 7 then 3, but expected in the file as 3 then 7: the lines are ordered by record
    // number, not by order of entry.
    ASSERT_TRUE(uids.take(7, address("Meier", "Hans"), "urn:uuid:0000-b"));
    ASSERT_TRUE(uids.take(3, address("M\x81ller", "J\x81rgen"), "abc"));
    ASSERT_EQ(uids.save(file), OutputFault::None);
    // A header line, then record number, key and UID parted by TABs, each line ended by LF. The
    // byte 0x81 stands in the key unescaped.
    EXPECT_EQ(readAll(file), "velmor-uid 1\n"
                             "3\t" + key40("M\x81ller", "J\x81rgen") + "\tabc\n"
                             "7\t" + key40("Meier", "Hans") + "\turn:uuid:0000-b\n");
    UidStore again;
    ASSERT_EQ(again.load(file), UidLoad::Read);
    EXPECT_EQ(again.uidOf(7, address("Meier", "Hans")), "urn:uuid:0000-b");
    EXPECT_EQ(again.uidOf(3, address("M\x81ller", "J\x81rgen")), "abc");
    EXPECT_EQ(again.recordOf("abc"), 3);
    EXPECT_EQ(again.badLines(), 0);
}

TEST(UidStore, AnEntryCountsOnlyForItsRecordUnderItsNameKey) {
    UidStore uids;
    const std::string given = uids.assign(5, address("Meier", "Hans"));
    ASSERT_FALSE(given.empty());
    EXPECT_EQ(uids.assign(5, address("Meier", "Hans")), given);   // the same on every export
    EXPECT_EQ(uids.uidOf(6, address("Meier", "Hans")), "");        // another record
    // Record 5 reused by another address after a deletion: a UID of its own.
    const std::string other = uids.assign(5, address("Schulz", "Eva"));
    // Assigning under a new name key replaces the entry of record 5, so the old UID leads to no
    // record, which recordOf reports as 0.
    EXPECT_NE(other, given);
    EXPECT_EQ(uids.recordOf(given), 0);
}

TEST(UidStore, TheRenameCarriesTheUidAndAUidIsHeldByOneAddress) {
    UidStore uids;
    const std::string uid = uids.assign(5, address("Meier", "Hans"));
    // Source and target record are the same here: only the name key changes, and the UID stays.
    uids.carry(5, 5, address("Meyer", "Hans"));
    EXPECT_EQ(uids.uidOf(5, address("Meyer", "Hans")), uid);
    // Renamed onto the record of another address, which it replaces.
    uids.assign(9, address("Schulz", "Eva"));
    // Record 9 already has a UID of its own. The carried one replaces it and the entry of record 5
    // goes, which leaves one entry of the two.
    uids.carry(5, 9, address("Schulz", "Eva"));
    EXPECT_EQ(uids.uidOf(9, address("Schulz", "Eva")), uid);
    EXPECT_EQ(uids.entries().size(), 1u);
    // An imported UID another address holds is not taken.
    EXPECT_FALSE(uids.take(4, address("Abel", "Udo"), uid));
    EXPECT_FALSE(uids.take(4, address("Abel", "Udo"), "with\nline break"));
    // The limit is inclusive: kMaxUidBytes bytes are taken, one more is refused.
    EXPECT_FALSE(uids.take(4, address("Abel", "Udo"), std::string(kMaxUidBytes + 1, 'u')));
    EXPECT_TRUE(uids.take(4, address("Abel", "Udo"), std::string(kMaxUidBytes, 'u')));
}

TEST(UidStore, ANameKeyWithALineBreakAndBadLinesAreReadRight) {
    TempDir dir;
    const std::string file = dir / "adrdat.uid";
    AddressRecord odd = address("A\nB", "\tC");
    UidStore uids;
    ASSERT_TRUE(uids.take(2, odd, "u-odd"));
    ASSERT_TRUE(uids.take(3, address("Meier", "Hans"), "u-meier"));
    ASSERT_EQ(uids.save(file), OutputFault::None);
    // Control bytes of the key are written %XX: a line holds no other TAB or LF.
    EXPECT_NE(readAll(file).find("\n2\tA%0AB" + std::string(17, ' ') + "%09C" + std::string(18, ' ') + "\tu-odd\n"),
              std::string::npos)
        << readAll(file);
    writeAll(file, readAll(file) + "garbage\n" + "4\tshort\tu-x\n" + "3\t" + key40("Meier", "Hans") + "\tu-twice\n");
    UidStore again;
    ASSERT_EQ(again.load(file), UidLoad::Read);
    EXPECT_EQ(again.uidOf(2, odd), "u-odd");
    EXPECT_EQ(again.uidOf(3, address("Meier", "Hans")), "u-meier");
    EXPECT_EQ(again.badLines(), 2);
    EXPECT_EQ(again.firstBadLine(), 4);
    EXPECT_EQ(again.duplicates(), 1);
    writeAll(file, "not the header\n");
    EXPECT_EQ(again.load(file), UidLoad::Read);
    EXPECT_EQ(again.firstBadLine(), 1);
}

// Whatever the file holds, the load keeps only entries of the format, and
// what it kept is saved and read back the same.
TEST(UidStore, AnyBytesLoadSoundlyAndWhatIsKeptReadsBackTheSame) {
    TempDir dir;
    const std::string file = dir / "adrdat.uid";
    // The fixed seed gives the same bytes on every run, so the round number printed by a failure
    // is enough to reproduce it.
    std::mt19937 random(4711);
    const std::string good = "velmor-uid 1\n2\t" + key40("Meier", "Hans") + "\tu-1\n";
    std::string fortyLineBreaks;
    for (int i = 0; i < 40; ++i) fortyLineBreaks += "%0A";
    for (int round = 0; round < 400; ++round) {
        // Even rounds start from a valid file with a random tail, odd rounds from nothing, so that
        // the header is normally absent too.
        std::string bytes = round % 2 == 0 ? good : std::string();
        const int length = int(random() % 400);
        for (int i = 0; i < length; ++i) {
            // LF, TAB and digits get an eighth of the picks each, so that the noise often comes
            // close to the line format instead of failing at once.
            const unsigned pick = random() % 8;
            bytes += pick == 0 ? '\n' : pick == 1 ? '\t' : pick == 2 ? char('0' + random() % 10) : char(random() % 256);
        }
        // Now and then a line of the format (its key: 40 escaped bytes).
        if (round % 3 == 0) bytes += "\n77\t" + fortyLineBreaks + "\tu-odd\n";
        writeAll(file, bytes);
        UidStore uids;
        ASSERT_EQ(uids.load(file), UidLoad::Read);
        for (const auto& [record, entry] : uids.entries()) {
            EXPECT_GE(record, 2);
            EXPECT_EQ(entry.nameKey.size(), 40u);
            EXPECT_TRUE(isKeepableUid(entry.uid));
            // Looking up the UID must lead back to this record, which fails if two entries hold
            // the same UID.
            EXPECT_EQ(uids.recordOf(entry.uid), record);
        }
        if (round % 3 == 0) {
            // The line for record 77 must survive whatever stands before it, even in odd rounds
            // such as 3, where the file has no proper header.
            EXPECT_EQ(uids.entries().count(77), 1u) << round;
        }
        ASSERT_EQ(uids.save(file), OutputFault::None);
        UidStore again;
        ASSERT_EQ(again.load(file), UidLoad::Read);
        EXPECT_EQ(again.badLines(), 0) << round;
        // With equal sizes, finding each entry of the first store in the second proves that both
        // hold the same set.
        ASSERT_EQ(again.entries().size(), uids.entries().size()) << round;
        for (const auto& [record, entry] : uids.entries()) {
            const auto at = again.entries().find(record);
            ASSERT_NE(at, again.entries().end());
            EXPECT_EQ(at->second.nameKey, entry.nameKey);
            EXPECT_EQ(at->second.uid, entry.uid);
        }
    }
}

TEST(UidStore, TheAuditDropsEntriesOfFreeRecordsOtherNamesAndListRecords) {
    velmor::testing::WorkingTempDir dir{"uid"};
    ASSERT_TRUE(velmor::testing::createAddressStore("adrdat", {address("Meier", "Hans"), address("Abel", "Udo")}));
    const int store = btOpenToRead("adrdat");
    ASSERT_GT(store, 0);
    std::map<std::int32_t, StoredKey> records;
    ASSERT_TRUE(storedKeys(store, records));
    btClose(store);
    ASSERT_EQ(records.size(), 2u);
    std::int32_t meier = 0;
    // The record number is looked up by name key, so the test does not depend on the order in
    // which the store numbers its addresses.
    for (const auto& [n, k] : records)
        if (k.nameKey == key40("Meier", "Hans")) meier = n;
    ASSERT_GT(meier, 0);
    UidStore uids;
    uids.take(meier, address("Meier", "Hans"), "kept");
    // Picks the record of the other address, Abel, so the record exists but its name key does not
    // match the entry.
    uids.take(meier == 2 ? 3 : 2, address("Schulz", "Eva"), "other name");
    uids.take(40, address("Zander", "Ina"), "free record");
    // With false as last argument the audit only counts: two entries are stale, yet all three
    // remain. With true it drops them, and a further audit is then ok.
    UidAudit audit = auditUids(uids, UidLoad::Read, records, false);
    EXPECT_EQ(audit.stale, 2);
    EXPECT_FALSE(audit.ok());
    EXPECT_EQ(uids.entries().size(), 3u);
    audit = auditUids(uids, UidLoad::Read, records, true);
    ASSERT_EQ(uids.entries().size(), 1u);
    EXPECT_EQ(uids.entries().begin()->second.uid, "kept");
    EXPECT_TRUE(auditUids(uids, UidLoad::Read, records, false).ok());
}

}  // namespace
