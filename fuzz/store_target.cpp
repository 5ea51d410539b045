#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "book/address.h"
#include "check/messages.h"
#include "fuzz/memory_files.h"
#include "fuzz/targets.h"
#include "store/bt.h"
#include "store/check.h"
#include "store/format.h"
#include "store/lio.h"
#include "store/repair.h"

namespace fuzzing {

namespace {

constexpr const char* kBase = "f";
constexpr std::uint32_t kAbsent = 0xFFFFFF;
constexpr int kWalkSteps = 300;
constexpr long kMaxRepairRecords = 120;
// A full disk for the store: a file may not grow beyond 16 MiB.
constexpr std::int64_t kFileSizeLimit = 16 << 20;

std::string fileName(int i) { return i < 0 ? btDataFileName(kBase) : btIndexFileName(kBase, i); }

[[noreturn]] void broken(const char* what, const std::string& detail = "") {
    std::fprintf(stderr, "store target: %s\n%s\n", what, detail.c_str());
    std::abort();
}

void unpack(const std::uint8_t* data, std::size_t size, MemoryFiles& files) {
    if (size == 0) return;
    const int k = data[0] % 11;
    std::size_t at = 1;
    std::uint32_t lengths[kBtMaxKeys + 1];
    for (int i = 0; i < k; ++i) {
        lengths[i] = 0;
        for (int b = 0; b < 3; ++b)
            if (at < size) lengths[i] |= static_cast<std::uint32_t>(data[at++]) << (8 * b);
    }
    for (int i = 0; i <= k; ++i) {  // file i: -1 the data file, then the index files
        const std::size_t left = size - at;
        const bool last = i == k;
        if (!last && lengths[i] == kAbsent) continue;
        const std::size_t n = last ? left : std::min<std::size_t>(lengths[i], left);
        files.put(fileName(i - 1), Bytes(data + at, data + at + n));
        at += n;
    }
}

// The data size the data file's header states, 0 when it is out of range.
int statedDataSize(const MemoryFiles& files) {
    const Bytes* dt = files.get(fileName(-1));
    if (dt == nullptr || dt->size() < static_cast<std::size_t>(storefmt::kHeaderSize)) return 0;
    const int size = storefmt::getLe16s(dt->data() + storefmt::kHdrRecordLength);
    return size >= 1 && size <= storefmt::kMaxDataSize ? size : 0;
}

bool outOfRange() { return std::strstr(btErrorText(), "out of range") != nullptr; }

// Walks index k forward from the start and back from the end: the records
// delivered, bounded.
long walk(int store, std::uint8_t* record) {
    long seen = 0;
    int rc = btStart(store, record);
    for (int steps = 0; rc == kBtSuccess && steps < kWalkSteps; ++steps) {
        ++seen;
        rc = btNext(store, record);
        if (rc == kBtSuccess && btStatus() == kBtEndReached) break;
    }
    rc = btEnd(store, record);
    for (int steps = 0; rc == kBtSuccess && steps < 20 && btStatus() != kBtAtFirst; ++steps) rc = btPrev(store, record);
    return seen;
}

// Open, walk every index, search, change, close: none of it may crash or
// hang, whatever the files hold.
void exercise(const MemoryFiles& files, const std::uint8_t* data, std::size_t size) {
    static std::uint8_t record[storefmt::kMaxDataSize + 64];
    const int store = btOpen(kBase);
    if (store <= 0) return;
    btCount(store);
    for (int k = 0; k < kBtMaxKeys; ++k) {
        if (btSelect(store, k) == kBtFailure && outOfRange()) break;
        walk(store, record);
        btFind(store, record);
        btRead(store, record);
    }
    btSelect(store, 0);
    const int dataSize = statedDataSize(files);
    if (dataSize > 0) {
        if (btStart(store, record) == kBtSuccess) {
            record[0] ^= 0x01;
            record[dataSize - 1] ^= 0x80;
            btWrite(store, record);
            btNext(store, record);
            btDelete(store);
        }
        std::memset(record, 0, static_cast<std::size_t>(dataSize));
        std::memcpy(record, data, std::min<std::size_t>(size, static_cast<std::size_t>(dataSize)));
        record[0] |= 0x01;  // not a free record's image
        btAdd(store, record);
        btSync(store);
    }
    btClose(store);
}

void noFileLeftOpen(const char* when) {
    for (int file = 0; file < kLioFiles; ++file)
        if (lioFileName(file) != nullptr) broken(when, std::string("record file left open: ") + lioFileName(file));
}

// A repair that succeeds leaves a sound store (the checker has walked every
// index entry and the free lists) that opens and counts what was kept.
void repairAndVerify() {
    const RepairResult r = repairStore(kBase, kAddressRepairLayout);
    noFileLeftOpen("after the repair");
    if (r.status == RepairStatus::NoDataFile || r.status == RepairStatus::UnknownLayout) return;
    if (r.status != RepairStatus::Repaired) broken("repair failed", r.failedFile + ": " + r.detail);
    const CheckReport after = checkStore(kBase);
    if (!after.ok()) broken("faults after the repair", describeReport(after));
    const int store = btOpen(kBase);
    if (store <= 0) broken("the repaired store does not open", btErrorText());
    if (btCount(store) != r.records) broken("btCount differs from the records kept", btErrorText());
    if (btClose(store) != kBtSuccess) broken("the repaired store does not close", btErrorText());
}

// The records the data file holds by its length, as the repair would see
// them; bounds the work of one input.
long dataRecords(const MemoryFiles& files) {
    const Bytes* dt = files.get(fileName(-1));
    if (dt == nullptr || dt->size() < static_cast<std::size_t>(storefmt::kHeaderSize)) return 0;
    const int stated = statedDataSize(files);
    const long length = stated >= 6 ? stated : 1191;
    return static_cast<long>(dt->size() - storefmt::kHeaderSize) / length;
}

}  // namespace

Bytes packStore(const std::map<std::string, Bytes>& files) {
    int k = 0;
    for (int i = 0; i < kBtMaxKeys; ++i)
        if (files.count("nx" + std::to_string(i)) != 0) k = i + 1;
    Bytes out{static_cast<std::uint8_t>(k)};
    auto nameOf = [](int i) { return i < 0 ? std::string("dt") : "nx" + std::to_string(i); };
    for (int i = -1; i < k - 1; ++i) {
        const auto it = files.find(nameOf(i));
        const std::uint32_t length = it == files.end() ? kAbsent : static_cast<std::uint32_t>(it->second.size());
        for (int b = 0; b < 3; ++b) out.push_back(static_cast<std::uint8_t>(length >> (8 * b)));
    }
    for (int i = -1; i < k; ++i) {
        const auto it = files.find(nameOf(i));
        if (it != files.end()) out.insert(out.end(), it->second.begin(), it->second.end());
    }
    return out;
}

int storeTarget(const std::uint8_t* data, std::size_t size) {
    MemoryFiles files;
    files.setSizeLimit(kFileSizeLimit);
    unpack(data, size, files);
    exercise(files, data, size);
    noFileLeftOpen("after btClose");
    // Inputs of a few kilobytes never need 16 MiB: a larger write is one
    // far behind the end of a file.
    if (files.refusedWrites() != 0) broken("a write far behind the end of a file");
    // What velmor-check prints for each fault.
    const CheckReport report = checkStore(kBase);
    for (const CheckFault& fault : report.faults)
        if (faultSentence(fault)[0] == '\0' || faultLocation(fault).empty()) broken("a fault without words");
    // Large stores are the repair tests' part; here they would only slow the
    // search down.
    if (dataRecords(files) <= kMaxRepairRecords) repairAndVerify();
    return 0;
}

}  // namespace fuzzing
