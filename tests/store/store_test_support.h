// Helpers for the store tests: a fixture that runs each test in a fresh
// temporary directory and checks that no record file is left open, file
// access for looking at bytes on disk, and the decoding of index nodes as
// the file format states it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "store/check.h"
#include "store/lio.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace storetest {

namespace fs = std::filesystem;

// Each test runs in its own temporary directory, which is its working
// directory while it runs.
class InTempDir : public ::testing::Test {
protected:
    void SetUp() override { dir_.emplace("store"); }
    void TearDown() override {
        for (int file = 0; file < kLioFiles; ++file)
            EXPECT_EQ(lioFileName(file), nullptr) << "record file left open: " << lioFileName(file);
        for (int file = 0; file < kLioFiles; ++file)
            if (lioFileName(file) != nullptr) lioDiscard(file);
        dir_.reset();
    }
    const fs::path& dir() const { return dir_->path(); }

private:
    std::optional<velmor::testing::WorkingTempDir> dir_;
};

using velmor::testing::readFile;
using velmor::testing::writeFile;

// Little-endian and big-endian fields read and patched in a byte image.
inline int le16(const std::vector<std::uint8_t>& b, size_t at) { return b[at] | (b[at + 1] << 8); }
inline std::int32_t le32(const std::vector<std::uint8_t>& b, size_t at) {
    return static_cast<std::int32_t>(b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) |
                                     (static_cast<std::uint32_t>(b[at + 3]) << 24));
}
inline std::int32_t be24(const std::uint8_t* p) { return (p[0] << 16) | (p[1] << 8) | p[2]; }
inline void setLe16(std::vector<std::uint8_t>& b, size_t at, int v) {
    b[at] = static_cast<std::uint8_t>(v & 0xFF);
    b[at + 1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
}
inline void setLe32(std::vector<std::uint8_t>& b, size_t at, std::int32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>((static_cast<std::uint32_t>(v) >> (8 * i)) & 0xFF);
}
inline void setBe24(std::uint8_t* p, std::int32_t v) {
    p[0] = static_cast<std::uint8_t>((v >> 16) & 0xFF);
    p[1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
    p[2] = static_cast<std::uint8_t>(v & 0xFF);
}

// Header field offsets, from the file format table.
inline constexpr size_t kName = 0, kVersion = 65, kType = 67, kItem = 69, kFirstFree = 71, kRecLen = 75,
                        kRoot = 77, kKeys = 81, kInUse = 85, kDirty = 89, kDup = 151, kLastSeq = 153;
inline constexpr size_t kHeader = 157;

// One index node as stored.
struct NodeImage {
    int count = 0;
    std::int32_t left = 0;
    std::vector<std::string> keys;  // key bytes without the suffix, cut at the first NUL
    std::vector<std::int32_t> suffix;
    std::vector<std::int32_t> right;
    std::vector<std::int32_t> record;
};

// Decodes node n of an index file image with key length L and duplicates flag.
inline NodeImage decodeNode(const std::vector<std::uint8_t>& file, std::int32_t n, int keyLength, bool dup) {
    const int k = keyLength + (dup ? 3 : 0);
    const size_t recordLength = static_cast<size_t>(14 * k + 89);
    const std::uint8_t* p = file.data() + kHeader + (static_cast<size_t>(n) - 1) * recordLength;
    NodeImage node;
    node.count = p[0];
    node.left = be24(p + 1);
    for (int i = 0; i < node.count; ++i) {
        const std::uint8_t* e = p + 4 + i * (k + 6);
        node.keys.emplace_back(reinterpret_cast<const char*>(e), strnlen(reinterpret_cast<const char*>(e), keyLength));
        node.suffix.push_back(dup ? be24(e + keyLength) : 0);
        node.right.push_back(be24(e + k));
        node.record.push_back(be24(e + k + 3));
    }
    return node;
}

// The checker's faults as text, for assertion messages.
inline std::string faultsOf(const char* base) { return describeReport(checkStore(base)); }

}  // namespace storetest
