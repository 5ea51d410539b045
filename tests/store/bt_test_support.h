// Records and stores for the tests of the store interface.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "store/bt.h"
#include "store/check.h"
#include "store_test_support.h"

namespace storetest {

// A 32-byte record: name (key 0, offset 0, 8 bytes), code (key 1, offset 8,
// 4 bytes), town (key 2, offset 12, 6 bytes), an id at offset 20.
struct Rec {
    char bytes[32];
};
inline constexpr int kRecSize = 32;
inline constexpr std::int16_t kRecKeys[] = {0, 8, 8, 4, 12, 6, -1};

inline Rec rec(const std::string& name, const std::string& code = "", const std::string& town = "", int id = 0) {
    Rec r{};
    std::memcpy(r.bytes, name.data(), std::min<size_t>(name.size(), 8));
    std::memcpy(r.bytes + 8, code.data(), std::min<size_t>(code.size(), 4));
    std::memcpy(r.bytes + 12, town.data(), std::min<size_t>(town.size(), 6));
    std::memcpy(r.bytes + 20, &id, sizeof id);
    return r;
}
inline int idOf(const Rec& r) {
    int id;
    std::memcpy(&id, r.bytes + 20, sizeof id);
    return id;
}
inline std::string nameOf(const Rec& r) { return std::string(r.bytes, strnlen(r.bytes, 8)); }

// A fresh store "s" with the three keys, open for the test.
class StoreFixture : public InTempDir {
protected:
    void SetUp() override {
        InTempDir::SetUp();
        create(1);
    }
    void create(int dupFlag) {
        ASSERT_EQ(btCreate("s", kRecSize, kRecKeys, dupFlag), 1) << btErrorText();
        store = btOpen("s");
        ASSERT_GT(store, 0) << btErrorText();
    }
    void TearDown() override {
        if (store > 0) {
            EXPECT_EQ(btClose(store), 1) << btErrorText();
            const CheckReport report = checkStore("s");
            EXPECT_TRUE(report.ok()) << describeReport(report);
        }
        InTempDir::TearDown();
    }
    void reopen() {
        ASSERT_EQ(btClose(store), 1) << btErrorText();
        store = btOpen("s");
        ASSERT_GT(store, 0) << btErrorText();
    }
    void add(const Rec& r) { ASSERT_EQ(btAdd(store, &r), 1) << btErrorText(); }
    // Ids of the records in the order of the current index, from the start.
    std::vector<int> order() {
        std::vector<int> ids;
        Rec r;
        for (int rc = btStart(store, &r); rc == 1; rc = btNext(store, &r)) {
            if (btStatus() == -1) break;  // the last record again
            ids.push_back(idOf(r));
        }
        return ids;
    }
    int store = 0;
};

}  // namespace storetest
