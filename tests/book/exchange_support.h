// The export's and the import's tests: a fresh working directory with an
// empty address store, the default settings block in memory, and helpers to
// add addresses and read the store back. Texts given in UTF-8 become CP437.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "book/address.h"
#include "book/db.h"
#include "book/settings.h"
#include "store/bt.h"
#include "tests/support/address_store.h"
#include "tests/support/every_field.h"
#include "tests/support/test_support.h"
#include "text/cp437.h"

namespace exchange_testing {

inline std::string cp(const std::string& utf8) {
    std::string out;
    EXPECT_TRUE(cp437::fromUtf8(utf8, out)) << utf8;
    return out;
}

inline std::string utf8(const std::string& cp437Text) { return cp437::toUtf8(cp437Text); }

inline void put(char* field, std::size_t size, const std::string& utf8Text) {
    const std::string text = cp(utf8Text);
    std::memset(field, 0, size);
    std::memcpy(field, text.data(), std::min(text.size(), size - 1));
}

#define EXCHANGE_PUT(record, field, text) ::exchange_testing::put((record).field, sizeof (record).field, text)

using testing_support::dataFields;
using testing_support::everyFieldAddress;
using testing_support::kEveryFieldLine;

// The rows of a delimited file as Python's csv module reads it (RFC 4180
// quoting), the file's bytes taken as CP437; every field in UTF-8.
inline std::vector<std::vector<std::string>> csvRows(const std::string& file, const std::string& delimiter) {
    static const char* const kScript =
        "import csv, sys\n"
        "with open(sys.argv[1], newline='', encoding='cp437') as f:\n"
        "    for row in csv.reader(f, delimiter=sys.argv[2], strict=True):\n"
        "        print(' '.join(field.encode('utf-8').hex() for field in row))\n";
    const testing_support::RunResult run =
        testing_support::runProgram("/usr/bin/python3", {"-c", kScript, file, delimiter}, ".");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string>& row = rows.emplace_back();
        std::size_t begin = 0;
        for (;;) {
            const std::size_t end = std::min(line.find(' ', begin), line.size());
            std::string field;
            for (std::size_t i = begin; i + 1 < end; i += 2) field += char(std::stoi(line.substr(i, 2), nullptr, 16));
            row.push_back(field);
            if (end == line.size()) break;
            begin = end + 1;
        }
    }
    return rows;
}

class StoreTest : public velmor::testing::AddressStoreTest {
protected:
    void SetUp() override {
        AddressStoreTest::SetUp();
        if (HasFatalFailure()) return;
        setDefaultSettings(settings());
    }

    std::string path(const std::string& name) const { return dir_ / name; }
    std::string file(const std::string& name) const { return testing_support::readText(path(name)); }
    void write(const std::string& name, const std::string& bytes) const { testing_support::writeText(path(name), bytes); }

    void add(const AddressRecord& r) {
        AddressRecord copy = r;
        buildNameKey(copy);
        ASSERT_EQ(dbAdd(store, copy), 1) << btErrorText();
    }

    // Every stored record in name-key order (matchcode list records too).
    // The addresses in name-key order; the matchcode list records are
    // listed().
    std::vector<AddressRecord> stored() {
        std::vector<AddressRecord> addresses;
        for (const AddressRecord& r : everyRecord())
            if (!isMatchcodeListRecord(r)) addresses.push_back(r);
        return addresses;
    }

    // The matchcodes of the list records, in name-key order.
    std::vector<std::string> listed() {
        std::vector<std::string> matchcodes;
        for (const AddressRecord& r : everyRecord())
            if (isMatchcodeListRecord(r)) matchcodes.push_back(utf8(r.nameKey + 1));
        return matchcodes;
    }

    std::vector<AddressRecord> everyRecord() {
        std::vector<AddressRecord> all;
        btSelect(store, kNameIndex);
        AddressRecord r{};
        if (btCount(store) == 0 || btStart(store, &r) != 1) return all;
        for (;;) {
            all.push_back(r);
            if (btNext(store, &r) != 1 || btStatus() == kBtEndReached) break;
        }
        return all;
    }

};

}  // namespace exchange_testing
