// Address stores for the tests: one made through the store itself in a
// directory of the test's, a fixture with an empty one in a fresh working
// directory, and the six addresses the card's tests type.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "book/address.h"
#include "tests/support/temp_dir.h"

namespace velmor::testing {

// Creates the address store `base` (base + ".dt", ".nx0" ..) and adds the
// records through the store, then closes it.
::testing::AssertionResult createAddressStore(const std::string& base, const std::vector<AddressRecord>& records);

// A record with surname and first name, its name key built.
AddressRecord addressRecord(const char* name, const char* vorname);

// A fresh working directory with the empty address store kAddressStore made
// in it and opened through the database layer as `store`; TearDown closes
// it unless a test has set it to 0.
class AddressStoreTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    void openStore();  // dbOpen into `store`

    WorkingTempDir dir_{"app"};
    int store = 0;
};

// An address as the card's tests type it (UTF-8).
struct Address {
    std::string matchcode;
    std::string name;
    std::string vorname = "";
    std::string plz = "";
    std::string ort = "";
};

// Six addresses whose surnames sort in this order in the name index:
// 0815 Versand, Abel, Meier, Müller, Schulz, Zander. The first begins with a
// digit and so lies before the matchcode list records.
extern const std::vector<Address> kSixAddresses;

}  // namespace velmor::testing
