// Byte-level helpers shared by the store's layers and its checker: integer
// coding in the two byte orders the files use, and the fixed sizes of the
// record-file header and of index nodes. The layouts themselves are stated in
// lio.h (file header, free record) and index.h (node).
#pragma once

#include <cstdint>

#include "store/bt.h"

namespace storefmt {

// Record-file header (lio.h has the table).
inline constexpr int kHeaderSize = 157;
inline constexpr int kHdrFileName = 0;       // 65 bytes
inline constexpr int kHdrVersion = 65;       // 2
inline constexpr int kHdrFileType = 67;      // 2
inline constexpr int kHdrItemSize = 69;      // 2
inline constexpr int kHdrFirstFree = 71;     // 4
inline constexpr int kHdrRecordLength = 75;  // 2
inline constexpr int kHdrRoot = 77;          // 4
inline constexpr int kHdrKeyCount = 81;      // 4
inline constexpr int kHdrInUse = 85;         // 4
inline constexpr int kHdrDirty = 89;         // 2
inline constexpr int kHdrReserved = 91;      // 60
inline constexpr int kHdrDupFlag = 151;      // 2
inline constexpr int kHdrLastSequence = 153; // 4
inline constexpr int kFileNameSize = 65;     // longest path: 64 characters
inline constexpr int kFormatVersion = 7;
inline constexpr int kDataFile = 6;
inline constexpr int kIndexFile = 1;
inline constexpr int kMaxDataSize = 32767;   // 16-bit record length

// Index nodes (index.h has the table).
inline constexpr int kMaxEntries = 14;
inline constexpr int kMinEntries = 7;
inline constexpr int kNodeOverhead = 89;     // record length = 14 * item size + 89
inline constexpr int kMaxKeyLength = 60;
inline constexpr int kSuffixSize = 3;
inline constexpr int kMaxDupKeyLength = kMaxKeyLength - kSuffixSize;  // 57
inline constexpr int kMaxItemSize = 60;
inline constexpr int kMaxRecordLength = kMaxEntries * kMaxItemSize + kNodeOverhead;  // 929
inline constexpr int kKeyBufferSize = 61;    // longest stored key and a NUL
inline constexpr int kMaxDepth = 10;         // node numbers on an index path
inline constexpr std::int32_t kMaxRecordNumber = kBtMaxRecordNumber;  // 24 bits in nodes

inline constexpr int nodeRecordLength(int itemSize) { return kMaxEntries * itemSize + kNodeOverhead; }
inline constexpr int entryOffset(int itemSize, int i) { return 4 + i * (itemSize + 6); }

inline std::uint16_t getLe16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::int16_t getLe16s(const std::uint8_t* p) { return static_cast<std::int16_t>(getLe16(p)); }
inline std::int32_t getLe32(const std::uint8_t* p) {
    const std::uint32_t v = static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
                            (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
    return static_cast<std::int32_t>(v);
}
inline void putLe16(std::uint8_t* p, int v) {
    const auto u = static_cast<std::uint16_t>(v);
    p[0] = static_cast<std::uint8_t>(u & 0xFF);
    p[1] = static_cast<std::uint8_t>(u >> 8);
}
inline void putLe32(std::uint8_t* p, std::int32_t v) {
    const auto u = static_cast<std::uint32_t>(v);
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>((u >> (8 * i)) & 0xFF);
}
inline std::int32_t getBe24(const std::uint8_t* p) {
    return static_cast<std::int32_t>((static_cast<std::uint32_t>(p[0]) << 16) |
                                     (static_cast<std::uint32_t>(p[1]) << 8) | p[2]);
}
inline void putBe24(std::uint8_t* p, std::int32_t v) {
    const auto u = static_cast<std::uint32_t>(v);
    p[0] = static_cast<std::uint8_t>((u >> 16) & 0xFF);
    p[1] = static_cast<std::uint8_t>((u >> 8) & 0xFF);
    p[2] = static_cast<std::uint8_t>(u & 0xFF);
}

}  // namespace storefmt
