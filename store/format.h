// The store's file formats, the one sheet for them: the files of a store,
// their byte order, the record-file header, records and the free list, the
// HEADER record of a data file and the nodes of an index file. Below the
// sheet: the named offsets and sizes, integer coding in the two byte orders,
// and the one decoder of each record kind (HEADER record, index node) with
// the judgement of what the engine accepts, shared by the store's layers
// (lio.h, index.h, bt.h), its checker and its repair.
//
// FILES OF A STORE
// A store is named by a base name (bt.h builds the names):
//   base + ".dt"            the data file, a record file of type 6
//   base + ".nx0" .. ".nx9" index file i, a record file of type 1: a B-tree
//                           over key i of the HEADER record
//   index file + ".drop"    an index file set aside while btDelInx renumbers
//                           the files above it
// Every index holds one key per stored record; the data file's records in
// use are the stored records + 1 (the HEADER record).
//
// BYTE ORDER
// Every integer of a record-file header, of a free record and of the HEADER
// record is little-endian and signed. The 3-byte numbers inside index nodes
// (child nodes, data record numbers, sequence suffixes) are big-endian and
// unsigned. Nothing else in the files is a number.
//
// RECORD FILE
// A 157-byte header at offset 0, then fixed-length records numbered from 1:
// record n occupies record-length bytes at offset 157 + (n - 1) * record
// length (computed in 64 bits). Nothing else is stored.
//
//   OFFSET SIZE DESCRIPTION
//   0      65   file name: the path under which the file was last opened,
//               written at every flush; NUL-terminated, zero-filled
//   65     2    format version: 7, written at creation, not tested
//   67     2    file type: 6 data file, 1 index file
//   69     2    item size: data: the data size; index: the key length,
//               + 3 when the index holds duplicates
//   71     4    first free record: head of the free list, 0 = empty
//   75     2    record length: data: the item size; index: 14 * item
//               size + 89
//   77     4    root node: index: root of the B-tree, 0 = empty; data: 0
//   81     4    key count: index: keys in the tree; data: 0
//   85     4    records in use: records handed out and not released
//   89     2    dirty flag: 1 from the first record write after an open or
//               a flush until the next flush; a dirty file is not opened
//   91     60   reserved, zero
//   151    2    duplicates flag: index: 1 = keys carry a 3-byte sequence
//               suffix; 0 otherwise
//   153    4    last sequence: index: the last sequence number handed to a
//               duplicate key
//
// Free record: record-length zero bytes except the first 4, which hold the
// number of the next free record (0 ends the list). The header's first free
// record is the record released last. Record numbers never exceed
// 16,777,215, the largest 24-bit number.
//
// DATA FILE
// Record 1 is the HEADER record, records from 2 on are the stored records,
// data-size bytes each, as the caller gave them.
//
// HEADER record (n keys, 1..10):
//   OFFSET  SIZE DESCRIPTION
//   0       2    key count n
//   2 + 4i  2    offset of key i in the record
//   4 + 4i  2    length of key i, 1..60
//   2 + 4n  ...  zero up to the data size
//
// INDEX FILE
// Key length L is 1..60. The item size k is L + 3 when the index holds
// duplicates (then L <= 57), else L. One node per record of 14 * k + 89
// bytes; a stored node holds n entries, 1..14.
//   OFFSET               SIZE DESCRIPTION
//   0                    1    number of entries n
//   1                    3    leftmost child node, 0 in a leaf
//   4 + i*(k+6)          k    stored key of entry i (i < n)
//   4 + i*(k+6) + k      3    right child of entry i, 0 in a leaf
//   4 + i*(k+6) + k + 3  3    data record number of entry i
//   4 + n*(k+6)          ...  zero
//
// Stored key: the L key bytes of the record, followed in an index with
// duplicates by a 3-byte sequence suffix. Keys compare as texts of at most L
// unsigned bytes ending at a NUL; equal texts compare by suffix. The first
// key of a text gets suffix 0; a later one gets the index's next sequence
// number (header offset 153), so equal texts keep their order of insertion.
// Entries ascend within a node; the leftmost child holds the keys below
// entry 0, the right child of entry i those between entry i and i + 1;
// every node but the root holds 7 to 14 entries, and all leaves lie at one
// depth (at most 10 levels).
#pragma once

#include <cstdint>

#include "store/limits.h"

namespace storefmt {

// Record-file header (RECORD FILE above).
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

// Index nodes (INDEX FILE above).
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

// ---- HEADER record (DATA FILE above) ---------------------------------------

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

// ---- index node (INDEX FILE above) -----------------------------------------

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
