// The store's file formats, shared by its layers, its checker and its
// repair: integer coding in the two byte orders the files use, the fixed
// sizes of the record-file header and of index nodes, and the one decoder of
// each record kind (HEADER record, index node) with the judgement of what
// the engine accepts. The layouts themselves are stated in lio.h (file
// header, free record), index.h (node) and bt.h (HEADER record).
#pragma once

#include <cstdint>

#include "store/limits.h"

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
inline constexpr int kMaxKeys = kBtMaxKeys;  // index files of a store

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

// ---- HEADER record (record 1 of a data file, bt.h has the table) ----------

struct KeyDesc {
    int offset;  // of the key in the record
    int length;  // 1..60
};

struct HeaderRecord {
    int keyCount = 0;  // as stored; the descriptors are read only when it fits
    KeyDesc keys[kBtMaxKeys] = {};
};

enum class HeaderRecordProblem {
    None,
    KeyCount,       // not 1..10, or the descriptors do not fit the record
    KeyDescriptor,  // a key of length outside 1..60 or reaching beyond the record
};

// The HEADER record of a data file whose records are recordLength bytes.
void decodeHeaderRecord(const std::uint8_t* bytes, int recordLength, HeaderRecord& out);
// Writes the record whole: descriptors, then zero up to recordLength.
void encodeHeaderRecord(const HeaderRecord& header, int recordLength, std::uint8_t* bytes);
bool keyCountFits(int keyCount, int recordLength);
bool keyFits(const KeyDesc& key, int recordLength);
// The first problem; *badKey is then the first key that does not fit.
HeaderRecordProblem headerRecordProblem(const HeaderRecord& header, int recordLength, int* badKey = nullptr);

// Key `key` of a record as the store hands it to an index: 61 bytes, the key
// bytes and zero behind them.
void extractKey(const std::uint8_t* record, const KeyDesc& key, std::uint8_t* out);

// ---- index node (index.h has the table) ----------------------------------

struct NodeImage {
    int count = 0;                          // entries, 1..14
    std::int32_t left = 0;                  // leftmost child, 0 in a leaf
    const std::uint8_t* key[kMaxEntries]{};  // item-size bytes inside the page
    std::int32_t right[kMaxEntries]{};      // right child of entry i, 0 in a leaf
    std::int32_t record[kMaxEntries]{};     // data record number of entry i
};

// Decodes a node of an index with item size itemSize. nullptr when the
// engine reads it, else why it refuses it: an entry count outside 1..14, leaf
// and inner entries mixed, or an entry without a record number.
const char* decodeNode(const std::uint8_t* page, int itemSize, NodeImage& out);

}  // namespace storefmt
