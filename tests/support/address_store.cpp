/*
 * Builds address stores on disk for tests, either filled from a list of records and closed again,
 * or empty and left open for a fixture. Both use the same record size, keys and duplicates
 * setting, so the layouts agree.
 */
#include "tests/support/address_store.h"

#include <cstring>

#include "book/db.h"
#include "store/bt.h"

namespace velmor::testing {

::testing::AssertionResult createAddressStore(const std::string& base, const std::vector<AddressRecord>& records) {
    if (btCreate(base.c_str(), kAddressRecordSize, kAddressKeys, kAddressDuplicates) != 1)
        return ::testing::AssertionFailure() << "btCreate: " << btErrorText();
    const int store = btOpen(base.c_str());
    if (store <= 0) return ::testing::AssertionFailure() << "btOpen: " << btErrorText();
    for (const AddressRecord& r : records) {
        if (btAdd(store, &r) != 1) {
            // Copied before btClose runs, so the report keeps the add's error whatever the close
            // does to the text.
            const std::string why = btErrorText();
            btClose(store);
            return ::testing::AssertionFailure() << "btAdd: " << why;
        }
    }
    if (btClose(store) != 1) return ::testing::AssertionFailure() << "btClose: " << btErrorText();
    return ::testing::AssertionSuccess();
}

AddressRecord addressRecord(const char* name, const char* vorname) {
    AddressRecord r{};
    std::strcpy(r.name, name);
    std::strcpy(r.vorname, vorname);
    // Built last, once both names are in the record.
    buildNameKey(r);
    return r;
}

void AddressStoreTest::SetUp() {
    ASSERT_EQ(btCreate(kAddressStore, kAddressRecordSize, kAddressKeys, kAddressDuplicates), 1);
    openStore();
}

void AddressStoreTest::TearDown() {
    // After a failed btCreate, SetUp stops with store still 0 and nothing is closed here.
    if (store != 0) btClose(store);
}

// Overwrites the handle, so a test that reopens must close the old store first.
void AddressStoreTest::openStore() {
    store = dbOpen(kAddressStore);
    ASSERT_GT(store, 0) << btErrorText();
}

// Matchcode order differs: VERSAND would come fifth, between SCHULZ and ZANDER.
const std::vector<Address> kSixAddresses = {
    {"VERSAND", "0815 Versand", "", "50667", "Köln"},
    {"ABEL", "Abel", "Anna", "10115", "Berlin"},
    {"MEIER", "Meier", "Otto", "20095", "Hamburg"},
    {"MUELLER", "Müller", "Hans", "80331", "München"},
    {"SCHULZ", "Schulz", "Eva", "70173", "Stuttgart"},
    {"ZANDER", "Zander", "Uwe", "01067", "Dresden"},
};

}  // namespace velmor::testing
