// Walks over a damaged store on the real program: a data file cut short
// (truncate) and one flipped bit in a leaf of the name index. Every walk
// (the lookup, --search, --birthdays, both exports) stops with the damage
// named and velmor-check, exit 1; an export keeps the old file whole and
// leaves nothing beside it. A read that fails is never taken for the end.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "book/address.h"
#include "tests/support/address_store.h"
#include "tests/support/test_support.h"

#ifndef VELMOR_BINARY
#error "VELMOR_BINARY names the built program"
#endif

namespace {

namespace fs = std::filesystem;
using namespace testing_support;

constexpr int kAddresses = 300;

std::string surname(int i) {
    char text[16];
    std::snprintf(text, sizeof text, "Name%03d", i);
    return text;
}

// Added in order, so the data file holds them in order: cutting it loses
// the last ones.
std::vector<AddressRecord> addresses() {
    std::vector<AddressRecord> records;
    for (int i = 0; i < kAddresses; ++i) {
        AddressRecord r = velmor::testing::addressRecord(surname(i).c_str(), "Eva");
        std::snprintf(r.geburtstag, sizeof r.geburtstag, "%02d.%02d.1970", 1 + i % 28, 1 + i % 12);
        std::strcpy(r.ort, "Hamburg");
        records.push_back(r);
    }
    return records;
}

std::uint32_t le(const std::string& bytes, std::size_t at, int size) {
    std::uint32_t v = 0;
    for (int i = size - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[at + std::size_t(i)]);
    return v;
}

// The record-file layout: a 157-byte header (record length at 75, root
// node at 77), records from 1 on. A node: its entry count, the leftmost
// child (3 bytes, 0 in a leaf), then entries from offset 4 whose key begins
// with the name key. Flips the top bit of the entry count of a leaf that is
// neither the root nor in the first half of the names, and gives the
// surname its first entry begins with.
std::string flipALeaf(const fs::path& index) {
    std::string bytes = readText(index);
    const std::size_t length = le(bytes, 75, 2), root = le(bytes, 77, 4);
    for (std::size_t n = 1; 157 + n * length <= bytes.size(); ++n) {
        const std::size_t at = 157 + (n - 1) * length;
        const bool leaf = bytes[at + 1] == 0 && bytes[at + 2] == 0 && bytes[at + 3] == 0;
        const std::string first = bytes.substr(at + 4, 7);
        if (n == root || !leaf || bytes[at] == 0 || first < surname(kAddresses / 2)) continue;
        bytes[at] = char(bytes[at] ^ 0x80);
        writeText(index, bytes);
        return first;
    }
    ADD_FAILURE() << "no leaf to flip";
    return "";
}

struct Damage {
    const char* what;
    // Damages the store in dir; the surname of an address the damage hides.
    std::string (*apply)(const fs::path& dir);
};

const Damage kDamages[] = {
    {"the data file cut short",
     [](const fs::path& dir) {
         fs::resize_file(dir / "adrdat.dt", fs::file_size(dir / "adrdat.dt") / 2);
         return surname(kAddresses - 1);
     }},
    {"one bit flipped in a leaf of the name index", [](const fs::path& dir) { return flipALeaf(dir / "adrdat.nx0"); }},
};

class DamagedStore : public ProgramCopyTest {
protected:
    void SetUp() override {
        copyProgram(VELMOR_BINARY);
        dropSettingsBlock();
    }
    RunResult run(const std::vector<std::string>& args) { return runProgram(program_, args, work_.string()); }
};

void expectDamageTold(const RunResult& r, const std::string& mode) {
    EXPECT_EQ(r.exitCode, 1) << mode << ": " << r.err;
    EXPECT_NE(r.err.find("beschädigt"), std::string::npos) << mode << ": " << r.err;
    EXPECT_NE(r.err.find("velmor-check"), std::string::npos) << mode << ": " << r.err;
    EXPECT_EQ(r.err.find("Keine Adresse gefunden"), std::string::npos) << mode << ": " << r.err;
}

TEST_F(DamagedStore, EveryWalkTellsTheDamageAndEndsWithOne) {
    for (const Damage& damage : kDamages) {
        SCOPED_TRACE(damage.what);
        fs::remove_all(work_);
        fs::create_directory(work_);
        ASSERT_TRUE(velmor::testing::createAddressStore((work_ / "adrdat").string(), addresses()));
        {   // whole, every walk reaches the end
            const RunResult all = run({"--search", "hamburg"});
            ASSERT_EQ(all.exitCode, 0) << all.err;
            ASSERT_NE(all.out.find(surname(kAddresses - 1)), std::string::npos);
        }
        const std::string hidden = damage.apply(work_);
        ASSERT_FALSE(hidden.empty());

        expectDamageTold(run({hidden}), "lookup " + hidden);
        const RunResult search = run({"--search", "hamburg"});
        expectDamageTold(search, "--search");
        EXPECT_EQ(search.out.find(hidden), std::string::npos);
        const RunResult birthdays = run({"--birthdays", "365"});
        expectDamageTold(birthdays, "--birthdays");
        EXPECT_EQ(birthdays.out, "") << "a birthday list that lacks some is never printed";

        for (const char* format : {"vcard", "csv"}) {
            writeText(work_ / "alt.txt", "the old export\n");
            expectDamageTold(run({"--export", format, "alt.txt"}), std::string("--export ") + format);
            EXPECT_EQ(readText(work_ / "alt.txt"), "the old export\n");
            for (const auto& e : fs::directory_iterator(work_))
                EXPECT_EQ(e.path().filename().string().rfind(".alt.txt", 0), std::string::npos)
                    << "left beside: " << e.path();
            const RunResult toStdout = run({"--export", format});
            expectDamageTold(toStdout, std::string("--export ") + format + " to standard output");
        }
    }
}

}  // namespace
