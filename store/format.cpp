/*
 * Turns raw record bytes into HeaderRecord and NodeImage, and a HeaderRecord back into bytes.
 * Decoding a header does not judge it: headerRecordProblem does, and must pass before extractKey,
 * which copies unchecked. decodeNode judges while it decodes, so its output counts only when it
 * returns nullptr.
 */
#include "store/format.h"

#include <cstring>

namespace storefmt {

namespace {

// Doubles as the end of i descriptors: 3 keys need 2 + 4 * 3 = 14 bytes.
constexpr int descriptorOffset(int i) { return 2 + 4 * i; }

}  // namespace

void decodeHeaderRecord(const std::uint8_t* bytes, int recordLength, HeaderRecord& out) {
    out = HeaderRecord{};
    out.keyCount = getLe16s(bytes);
    // A refused count stays in out, so headerRecordProblem can still report it.
    if (!keyCountFits(out.keyCount, recordLength)) return;
    for (int i = 0; i < out.keyCount; ++i) {
        const std::uint8_t* at = bytes + descriptorOffset(i);
        out.keys[i] = {getLe16s(at), getLe16s(at + 2)};
    }
}

// The caller ensures keyCountFits: nothing else bounds the loop.
void encodeHeaderRecord(const HeaderRecord& header, int recordLength, std::uint8_t* bytes) {
    std::memset(bytes, 0, static_cast<size_t>(recordLength));
    putLe16(bytes, header.keyCount);
    for (int i = 0; i < header.keyCount; ++i) {
        putLe16(bytes + descriptorOffset(i), header.keys[i].offset);
        putLe16(bytes + descriptorOffset(i) + 2, header.keys[i].length);
    }
}

bool keyCountFits(int keyCount, int recordLength) {
    return keyCount >= 1 && keyCount <= kBtMaxKeys && descriptorOffset(keyCount) <= recordLength;
}

bool keyFits(const KeyDesc& key, int recordLength) {
    return key.offset >= 0 && key.length >= 1 && key.length <= kMaxKeyLength &&
           key.offset + key.length <= recordLength;
}

HeaderRecordProblem headerRecordProblem(const HeaderRecord& header, int recordLength, int* badKey) {
    if (!keyCountFits(header.keyCount, recordLength)) return HeaderRecordProblem::KeyCount;
    for (int i = 0; i < header.keyCount; ++i) {
        if (keyFits(header.keys[i], recordLength)) continue;
        if (badKey != nullptr) *badKey = i;
        return HeaderRecordProblem::KeyDescriptor;
    }
    return HeaderRecordProblem::None;
}

void extractKey(const std::uint8_t* record, const KeyDesc& key, std::uint8_t* out) {
    // A key of at most 60 bytes leaves a zero at the end.
    std::memset(out, 0, kKeyBufferSize);
    std::memcpy(out, record + key.offset, static_cast<size_t>(key.length));
}

const char* decodeNode(const std::uint8_t* page, int itemSize, NodeImage& out) {
    out.count = page[0];
    if (out.count < 1 || out.count > kMaxEntries) return "entry count outside 1..14";
    out.left = getBe24(page + 1);
    const bool leaf = out.left == 0;
    for (int i = 0; i < out.count; ++i) {
        const std::uint8_t* at = page + entryOffset(itemSize, i);
        // Points into page, which must outlive out. With item size 10, entry 1 starts at 4 + 16 =
        // 20, its right child at 30, its record number at 33.
        out.key[i] = at;
        out.right[i] = getBe24(at + itemSize);
        out.record[i] = getBe24(at + itemSize + 3);
        if ((out.right[i] == 0) != leaf) return "leaf and inner entries mixed";
        if (out.record[i] == 0) return "an entry without a record number";
    }
    return nullptr;
}

}  // namespace storefmt
