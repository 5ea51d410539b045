/*
 * Opens the data file first, decodes its header and follows its free list, because the marks this
 * leaves in isFree decide which records count as stored. The HEADER record then gives the key
 * layout, and each index is walked on its own against that layout and the still open data file.
 * Findings go through Checker::fault into one report, and a step returns early only when what
 * follows could not be read sensibly. The functions at the end turn a report into text.
 */
#include "store/check.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "store/bt.h"
#include "store/fileops.h"
#include "store/index.h"
#include "store/lio.h"

using namespace storefmt;

namespace {

// Shares one int with the index numbers, which start at 0, so a fault can name either kind of
// file.
constexpr int kDataIndex = -1;

// A record file opened for reading only.
class RecordFile {
public:
    // A directory, FIFO or device in the file's place is not opened.
    explicit RecordFile(const std::string& path) {
        // The path is inspected before it is opened, since opening a FIFO could block. If inspect
        // fails or finds nothing, the open is still tried, and its failure shows as a negative
        // handle_.
        PathInfo info{};
        notAFile_ = fileOps().inspect(path.c_str(), &info) == 0 && info.exists && !info.regular;
        if (!notAFile_) handle_ = fileOps().open(path.c_str(), false);
    }
    ~RecordFile() {
        if (handle_ >= 0) fileOps().close(handle_);
    }
    // The destructor closes handle_, so a copy would close the same handle twice.
    RecordFile(const RecordFile&) = delete;
    RecordFile& operator=(const RecordFile&) = delete;

    bool isOpen() const { return handle_ >= 0; }
    bool notAFile() const { return notAFile_; }
    std::int64_t size() const { return fileOps().size(handle_); }
    // A short read counts as failure, so callers never work on a partly filled buffer.
    bool readAt(std::int64_t offset, void* buffer, long count) const {
        const FileOps& ops = fileOps();
        return ops.seek(handle_, offset) == 0 && ops.read(handle_, buffer, count) == count;
    }
    // Record numbers start at 1, so with a record length of 100, record 3 begins 200 bytes after
    // the file header. The number is widened to 64 bits before the multiplication, which could
    // overflow 32 bits. The header must be decoded first, and callers check the range of n
    // themselves.
    bool readRecord(std::int32_t n, std::vector<std::uint8_t>& out) const {
        out.resize(static_cast<size_t>(header.recordLength));
        return readAt(kHeaderSize + static_cast<std::int64_t>(n - 1) * header.recordLength, out.data(),
                      header.recordLength);
    }

    LioHeader header{};
    std::int32_t records = 0;  // whole records in the file
    // Sized by openFile to records + 1 so a record number is the index directly and slot 0 stays
    // unused. walkFreeList sets the marks.
    std::vector<std::uint8_t> isFree;  // by record number

private:
    int handle_ = -1;
    bool notAFile_ = false;
};

class Checker {
public:
    // eachRecord_ is kept as a reference, so the visitor has to outlive the Checker.
    Checker(const char* base, size_t maxFaults, const CheckRecordVisitor& eachRecord)
        : base_(base), maxFaults_(maxFaults), eachRecord_(eachRecord) {}

    CheckReport run();

private:
    // The attribute counts the implicit this as argument 1, which makes the format argument 5 and
    // its values start at 6.
    void fault(CheckFaultKind kind, int file, std::int32_t record, const char* format, ...)
        __attribute__((format(printf, 5, 6)));
    bool openFile(RecordFile& f, int file, int expectedType);
    void walkFreeList(RecordFile& f, int file);
    bool readHeaderRecord(RecordFile& data);
    void checkIndex(int i);

    // State of one index walk, made anew for each index, because every index must name all the
    // data records by itself.
    struct Walk {
        RecordFile* f;
        int file;
        // keyLength is the key text alone; with dup set, itemSize also covers the sequence suffix
        // that follows the text.
        int itemSize, keyLength;
        bool dup;
        std::vector<std::uint8_t> visited;
        std::vector<std::uint8_t> seen;  // data records named
        std::int32_t nodes = 0, entries = 0;
        // Stays -1 until the first leaf is met; that leaf's depth is then the measure for the
        // others.
        int leafDepth = -1;
    };
    // low and high are the parent's keys around this subtree, both exclusive; null means no bound
    // on that side.
    void visit(Walk& w, std::int32_t b, int depth, const std::uint8_t* low, const std::uint8_t* high);
    bool checkShape(Walk& w, std::int32_t b, int depth, std::vector<std::uint8_t>& page, NodeImage& node);
    void checkEntry(Walk& w, std::int32_t b, const NodeImage& node, int i, const std::uint8_t* low,
                    const std::uint8_t* high);
    int compareKeys(const Walk& w, const std::uint8_t* x, const std::uint8_t* y) const;

    std::string base_;
    size_t maxFaults_;
    const CheckRecordVisitor& eachRecord_;
    CheckReport report_;
    // Points to a local of run(), so it is valid only while run() is active.
    RecordFile* data_ = nullptr;
    HeaderRecord layout_;
    // Scratch buffer shared by readHeaderRecord and checkEntry; each read overwrites the last, so
    // no pointer into it may be kept across calls.
    std::vector<std::uint8_t> record_;
};

std::string fileLabel(int file) {
    if (file == kDataIndex) return "dt";
    return "nx" + std::to_string(file);
}

// Once maxFaults are listed, further ones only set truncated, and the checks themselves run on.
// vsnprintf cuts a message to 159 characters and the terminator.
void Checker::fault(CheckFaultKind kind, int file, std::int32_t record, const char* format, ...) {
    if (report_.faults.size() >= maxFaults_) {
        report_.truncated = true;
        return;
    }
    char text[160];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    report_.faults.push_back({kind, file, record, text});
}

// Returns true when the records can be walked, even if faults were listed on the way. A dirty
// flag, a partial last record or a wrong inUse is reported and passed over; an unusable header
// ends the work on this file.
bool Checker::openFile(RecordFile& f, int file, int expectedType) {
    const char* name = file == kDataIndex ? "data file" : "index file";
    // Asked before isOpen(), because a path that is no regular file was never opened and would
    // otherwise be reported as missing.
    if (f.notAFile()) {
        fault(CheckFaultKind::NotAFile, file, 0, "the %s is no regular file (a directory, FIFO or device)", name);
        return false;
    }
    if (!f.isOpen()) {
        fault(CheckFaultKind::MissingFile, file, 0, "the %s cannot be opened", name);
        return false;
    }
    std::uint8_t bytes[kHeaderSize];
    const std::int64_t size = f.size();
    if (size < kHeaderSize || !f.readAt(0, bytes, kHeaderSize)) {
        fault(CheckFaultKind::ShortFile, file, 0, "the %s is shorter than its header", name);
        return false;
    }
    lioDecodeHeader(bytes, &f.header);
    const LioHeader& h = f.header;
    if (h.dirty != 0) fault(CheckFaultKind::DirtyFile, file, 0, "dirty flag set: written and not flushed");
    // The header is judged before recordLength serves as a divisor and a buffer size below.
    if (const char* problem = lioHeaderProblem(h)) {
        fault(CheckFaultKind::BadHeader, file, 0, "%s", problem);
        return false;
    }
    if (h.fileType != expectedType) {
        fault(CheckFaultKind::BadHeader, file, 0, "file type %d, expected %d", h.fileType, expectedType);
        return false;
    }
    const std::int64_t body = size - kHeaderSize;
    // A body of 250 bytes with a record length of 100 leaves 50 bytes over; the check goes on with
    // the 2 whole records.
    if (body % h.recordLength != 0)
        fault(CheckFaultKind::PartialRecord, file, 0, "%lld bytes after the last whole record",
              static_cast<long long>(body % h.recordLength));
    std::int64_t records = body / h.recordLength;
    // The cap also makes the cast to 32 bits below lossless and limits the size of the mark
    // vectors.
    if (records > kMaxRecordNumber) {
        fault(CheckFaultKind::BadHeader, file, 0, "the file holds more records than 24-bit numbers reach");
        records = kMaxRecordNumber;
    }
    f.records = static_cast<std::int32_t>(records);
    f.isFree.assign(static_cast<size_t>(f.records) + 1, 0);
    if (h.inUse > f.records)
        fault(CheckFaultKind::BadHeader, file, 0, "%d records in use, the file holds %d", h.inUse, f.records);
    return true;
}

// Follows the free list, at most as many steps as the file has records.
void Checker::walkFreeList(RecordFile& f, int file) {
    std::int32_t n = f.header.firstFree;
    std::int32_t length = 0;
    std::vector<std::uint8_t> bytes;
    while (n != 0) {
        // The range is tested before n indexes isFree; this also catches a negative number read as
        // a link.
        if (n < 1 || n > f.records) {
            fault(CheckFaultKind::FreeListBroken, file, n, "free list names record %d beyond the file", n);
            break;
        }
        // Every pass marks a record not marked before, which is what bounds the loop. With links
        // 5, 9, 5 the second arrival at 5 finds its mark and stops.
        if (f.isFree[static_cast<size_t>(n)]) {
            fault(CheckFaultKind::FreeListBroken, file, n, "free list runs in a cycle through record %d", n);
            break;
        }
        // Only in the data file is record 1 special; in an index file it may be free like any
        // other node.
        if (file == kDataIndex && n == 1) {
            fault(CheckFaultKind::FreeListBroken, file, n, "free list names the HEADER record");
            break;
        }
        if (!f.readRecord(n, bytes)) {
            fault(CheckFaultKind::FreeListBroken, file, n, "free record %d cannot be read", n);
            break;
        }
        f.isFree[static_cast<size_t>(n)] = 1;
        ++length;
        // The first four bytes hold the link to the next free record, so the zero test starts
        // behind them. The break leaves only this inner loop: one fault per record, and the walk
        // goes on.
        for (size_t i = 4; i < bytes.size(); ++i) {
            if (bytes[i] != 0) {
                fault(CheckFaultKind::FreeListBroken, file, n, "free record %d is not zero-filled", n);
                break;
            }
        }
        n = getLe32(bytes.data());
    }
    // With 10 records and 7 in use the list must hold 3. A walk broken off above usually comes out
    // short here too, so this fault often accompanies FreeListBroken.
    const std::int32_t notInUse = f.records - f.header.inUse;
    if (length != notInUse)
        fault(CheckFaultKind::FreeCountWrong, file, 0, "free list holds %d records, %d are not in use", length,
              notInUse);
}

// Fills layout_, which the index checks rely on. False stops run() before any index file is
// opened.
bool Checker::readHeaderRecord(RecordFile& data) {
    if (data.records < 1 || !data.readRecord(1, record_)) {
        fault(CheckFaultKind::BadHeaderRecord, kDataIndex, 1, "the HEADER record cannot be read");
        return false;
    }
    const int size = data.header.recordLength;
    decodeHeaderRecord(record_.data(), size, layout_);
    const HeaderRecordProblem problem = headerRecordProblem(layout_, size);
    // A bad key count has to return here, since the loop below uses it as the bound for
    // layout_.keys.
    if (problem == HeaderRecordProblem::KeyCount) {
        fault(CheckFaultKind::BadHeaderRecord, kDataIndex, 1, "key count %d", layout_.keyCount);
        return false;
    }
    // headerRecordProblem gives a single verdict; this loop lists every key that does not fit,
    // with its numbers.
    for (int i = 0; i < layout_.keyCount; ++i) {
        const KeyDesc& k = layout_.keys[i];
        if (!keyFits(k, size))
            fault(CheckFaultKind::BadHeaderRecord, kDataIndex, 1, "key %d: offset %d, length %d", i, k.offset,
                  k.length);
    }
    // Set even when a key does not fit, so the report can carry a key count although no index was
    // checked.
    report_.keyCount = layout_.keyCount;
    return problem == HeaderRecordProblem::None;
}

// The text decides first; with dup, equal texts are ordered by the 24-bit big-endian suffix behind
// them, so suffix 4 sorts before 9. Without dup equal texts give 0, which checkEntry reports as a
// break in the order.
int Checker::compareKeys(const Walk& w, const std::uint8_t* x, const std::uint8_t* y) const {
    const int d = nxCompareText(x, y, w.keyLength);
    if (d != 0 || !w.dup) return d;
    const std::int32_t sx = getBe24(x + w.keyLength), sy = getBe24(y + w.keyLength);
    return sx < sy ? -1 : sx > sy ? 1 : 0;
}

// Shape: the node is within the file, met once, not free, and decodes as
// the engine reads it; leaves lie at one depth.
bool Checker::checkShape(Walk& w, std::int32_t b, int depth, std::vector<std::uint8_t>& page, NodeImage& node) {
    const int file = w.file;
    // Limits the recursion of visit(), whatever the child numbers say.
    if (depth > kMaxDepth) {
        fault(CheckFaultKind::DepthWrong, file, b, "path longer than %d nodes", kMaxDepth);
        return false;
    }
    if (b < 1 || b > w.f->records) {
        fault(CheckFaultKind::BadNode, file, b, "child number %d beyond the file", b);
        return false;
    }
    // Tested after the range check, which makes the index valid. Stopping at a node already met
    // ends cycles and keeps a shared subtree from being counted twice.
    if (w.visited[static_cast<size_t>(b)]) {
        fault(CheckFaultKind::NodeReused, file, b, "node %d reached twice", b);
        return false;
    }
    w.visited[static_cast<size_t>(b)] = 1;
    // Reported without returning: the tree does reach this node, so its entries are still checked
    // and counted.
    if (w.f->isFree[static_cast<size_t>(b)])
        fault(CheckFaultKind::NodeReused, file, b, "node %d is in the tree and on the free list", b);
    // Counted before the read, so an unreadable node still counts when checkIndex compares the
    // total with inUse.
    ++w.nodes;
    if (!w.f->readRecord(b, page)) {
        fault(CheckFaultKind::BadNode, file, b, "node %d cannot be read", b);
        return false;
    }
    if (const char* problem = decodeNode(page.data(), w.itemSize, node)) {
        fault(CheckFaultKind::BadNode, file, b, "%s (%d entries)", problem, page[0]);
        return false;
    }
    // Depth 1 is the root, which may hold fewer entries.
    if (depth > 1 && node.count < kMinEntries)
        fault(CheckFaultKind::UnderfullNode, file, b, "%d entries", node.count);
    // A left child of 0 marks a leaf.
    if (node.left == 0) {
        if (w.leafDepth < 0)
            w.leafDepth = depth;
        else if (w.leafDepth != depth)
            fault(CheckFaultKind::DepthWrong, file, b, "leaf at depth %d, others at %d", depth, w.leafDepth);
    }
    return true;
}

// Entry i: in order between its neighbours and the parent's bounds, its
// suffix handed out, naming a data record in use once, with that record's key.
void Checker::checkEntry(Walk& w, std::int32_t b, const NodeImage& node, int i, const std::uint8_t* low,
                         const std::uint8_t* high) {
    const int file = w.file;
    const std::uint8_t* key = node.key[i];
    // The first entry has no left neighbour in its node, so it is held against the parent's key
    // instead.
    const std::uint8_t* before = i == 0 ? low : node.key[i - 1];
    if (before != nullptr && compareKeys(w, before, key) >= 0)
        fault(CheckFaultKind::KeyOrder, file, b, "entry %d does not ascend", i);
    // Only the last entry is compared with high; the others lie below it when the node itself
    // ascends.
    if (i + 1 == node.count && high != nullptr && compareKeys(w, key, high) >= 0)
        fault(CheckFaultKind::KeyOrder, file, b, "entry %d is not below its parent's next key", i);
    if (w.dup) {
        const std::int32_t lastSequence = w.f->header.lastSequence;
        const std::int32_t suffix = getBe24(key + w.keyLength);
        // Skipped when lastSequence is outside the usable range; the used-up case is reported once
        // by checkIndex rather than at every entry.
        if (lastSequence >= 0 && lastSequence < kMaxRecordNumber && suffix > lastSequence)
            fault(CheckFaultKind::SequenceAhead, file, b, "suffix %d above the last sequence number %d", suffix,
                  lastSequence);
    }
    // Counted before the record number is judged, since the total is compared with the header's
    // key count, not with valid entries.
    ++w.entries;
    const std::int32_t rec = node.record[i];
    // Record 1 is HEADER, so data records start at 2. The range tests come first to keep the
    // isFree index within bounds.
    if (rec < 2 || rec > data_->records || data_->isFree[static_cast<size_t>(rec)]) {
        fault(CheckFaultKind::BadRecordNumber, file, b, "entry %d names data record %d", i, rec);
        return;
    }
    if (w.seen[static_cast<size_t>(rec)]) {
        fault(CheckFaultKind::RecordTwice, file, b, "data record %d named twice", rec);
        return;
    }
    // Marked before the read, so a record that cannot be read is not also reported as having no
    // entry.
    w.seen[static_cast<size_t>(rec)] = 1;
    if (!data_->readRecord(rec, record_)) {
        fault(CheckFaultKind::BadRecordNumber, file, b, "data record %d cannot be read", rec);
        return;
    }
    // The key is built again from the data record and compared over keyLength only; the suffix
    // exists just in the index and has no counterpart in the record.
    std::uint8_t expected[kKeyBufferSize];
    extractKey(record_.data(), layout_.keys[file], expected);
    if (nxCompareText(key, expected, w.keyLength) != 0)
        fault(CheckFaultKind::KeyContent, file, b, "entry %d: key differs from data record %d", i, rec);
}

// Checks a node, then its subtrees. When checkShape refuses a node, everything below it is
// skipped, so count faults and missing records may follow from that one fault.
void Checker::visit(Walk& w, std::int32_t b, int depth, const std::uint8_t* low, const std::uint8_t* high) {
    std::vector<std::uint8_t> page;
    NodeImage node;
    if (!checkShape(w, b, depth, page, node)) return;
    for (int i = 0; i < node.count; ++i) checkEntry(w, b, node, i, low, high);
    if (node.left == 0) return;
    // Descent: the keys stay valid in `page` while the children are visited;
    // each child lies between the keys on either side of it.
    visit(w, node.left, depth + 1, low, node.key[0]);
    // With keys 10 and 20 the left child lies below 10, right[0] between 10 and 20, and right[1]
    // between 20 and the bound inherited from above.
    for (int i = 0; i < node.count; ++i)
        visit(w, node.right[i], depth + 1, node.key[i], i + 1 < node.count ? node.key[i + 1] : high);
}

void Checker::checkIndex(int i) {
    RecordFile f(btIndexFileName(base_, i));
    if (!openFile(f, i, kIndexFile)) return;
    const LioHeader& h = f.header;
    const int length = layout_.keys[i].length;
    // A key of length 8 needs an item size of 8, or 8 + kSuffixSize when equal keys are allowed.
    // Node decoding and key comparison both build on this size, so a mismatch ends the check of
    // this index.
    if (h.itemSize != length + (h.dupFlag == 1 ? kSuffixSize : 0)) {
        fault(CheckFaultKind::KeyMismatch, i, 0, "item size %d for a key of length %d", h.itemSize, length);
        return;
    }
    // Equal keys take the next sequence number; once all are handed out
    // such an add fails until the repair numbers them anew from 1.
    if (h.dupFlag == 1 && h.lastSequence >= kMaxRecordNumber)
        fault(CheckFaultKind::SequenceUsedUp, i, 0, "all %d sequence numbers for equal keys are handed out",
              kMaxRecordNumber);
    // Has to precede the tree walk, because checkShape looks up the free marks set here.
    walkFreeList(f, i);
    Walk w;
    w.f = &f;
    w.file = i;
    w.itemSize = h.itemSize;
    w.dup = h.dupFlag == 1;
    w.keyLength = h.itemSize - (w.dup ? kSuffixSize : 0);
    w.visited.assign(static_cast<size_t>(f.records) + 1, 0);
    w.seen.assign(static_cast<size_t>(data_->records) + 1, 0);
    // A root of 0 is an empty tree; the counts below are still compared, with 0 nodes and 0
    // entries.
    if (h.root != 0) visit(w, h.root, 1, nullptr, nullptr);
    if (w.entries != h.keyCount)
        fault(CheckFaultKind::KeyCountWrong, i, 0, "key count %d, the tree holds %d entries", h.keyCount, w.entries);
    if (report_.storedRecords >= 0 && h.keyCount != report_.storedRecords)
        fault(CheckFaultKind::KeyCountWrong, i, 0, "key count %d, %d data records in use", h.keyCount,
              report_.storedRecords);
    if (w.nodes != h.inUse)
        fault(CheckFaultKind::NodeCountWrong, i, 0, "%d nodes in use, the tree holds %d", h.inUse, w.nodes);
    // With 25 records missing, 20 are listed singly and one more line gives the total of 25, so a
    // ruined index does not use up the fault limit.
    int missing = 0;
    for (std::int32_t r = 2; r <= data_->records; ++r) {
        if (data_->isFree[static_cast<size_t>(r)] || w.seen[static_cast<size_t>(r)]) continue;
        if (++missing <= 20) fault(CheckFaultKind::RecordMissing, i, r, "data record %d has no entry", r);
    }
    if (missing > 20)
        fault(CheckFaultKind::RecordMissing, i, 0, "%d data records in all have no entry", missing);
}

// The order matters: free marks first, then the stored count, the visitor, the HEADER record and
// finally the indexes, which use all of these except the visitor.
CheckReport Checker::run() {
    RecordFile data(btDataFileName(base_));
    data_ = &data;
    if (!openFile(data, kDataIndex, kDataFile)) return report_;
    walkFreeList(data, kDataIndex);
    std::int32_t stored = 0;
    for (std::int32_t r = 2; r <= data.records; ++r)
        if (!data.isFree[static_cast<size_t>(r)]) ++stored;
    // inUse includes HEADER. With 10 records of which 3 are free, 6 data records are stored and
    // inUse must be 7.
    if (stored != data.header.inUse - 1)
        fault(CheckFaultKind::BadHeader, kDataIndex, 0, "%d records in use, %d data records and HEADER found",
              data.header.inUse, stored + 1);
    report_.storedRecords = stored;
    // Runs before the HEADER record is judged, so the visitor gets the records even when the key
    // layout is unusable. An empty visitor is skipped.
    if (eachRecord_) {
        std::vector<std::uint8_t> bytes;
        for (std::int32_t r = 2; r <= data.records; ++r)
            if (!data.isFree[static_cast<size_t>(r)] && data.readRecord(r, bytes))
                eachRecord_(bytes.data(), int(bytes.size()));
    }
    if (!readHeaderRecord(data)) return report_;
    for (int i = 0; i < report_.keyCount; ++i) checkIndex(i);
    // Each RecordFile closes at the end of its pass, so at most one of these files is open at a
    // time.
    for (int i = report_.keyCount; i < kMaxKeys; ++i) {
        RecordFile stray(btIndexFileName(base_, i));
        if (stray.isOpen() || stray.notAFile()) fault(CheckFaultKind::StrayIndexFile, i, 0, "index file beyond the key count");
    }
    return report_;
}

}  // namespace

// A null base becomes an empty name, because a std::string must not be built from null.
CheckReport checkStore(const char* base, std::size_t maxFaults, const CheckRecordVisitor& eachRecord) {
    Checker checker(base != nullptr ? base : "", maxFaults, eachRecord);
    return checker.run();
}

const char* checkFaultName(CheckFaultKind kind) {
    // Without a default case, compilers can warn when a new kind is added but not named here; the
    // return behind the switch catches values outside the enum.
    switch (kind) {
    case CheckFaultKind::MissingFile: return "MissingFile";
    case CheckFaultKind::ShortFile: return "ShortFile";
    case CheckFaultKind::BadHeader: return "BadHeader";
    case CheckFaultKind::DirtyFile: return "DirtyFile";
    case CheckFaultKind::PartialRecord: return "PartialRecord";
    case CheckFaultKind::BadHeaderRecord: return "BadHeaderRecord";
    case CheckFaultKind::KeyMismatch: return "KeyMismatch";
    case CheckFaultKind::FreeListBroken: return "FreeListBroken";
    case CheckFaultKind::FreeCountWrong: return "FreeCountWrong";
    case CheckFaultKind::BadNode: return "BadNode";
    case CheckFaultKind::NodeReused: return "NodeReused";
    case CheckFaultKind::DepthWrong: return "DepthWrong";
    case CheckFaultKind::UnderfullNode: return "UnderfullNode";
    case CheckFaultKind::KeyOrder: return "KeyOrder";
    case CheckFaultKind::BadRecordNumber: return "BadRecordNumber";
    case CheckFaultKind::RecordTwice: return "RecordTwice";
    case CheckFaultKind::RecordMissing: return "RecordMissing";
    case CheckFaultKind::KeyContent: return "KeyContent";
    case CheckFaultKind::KeyCountWrong: return "KeyCountWrong";
    case CheckFaultKind::NodeCountWrong: return "NodeCountWrong";
    case CheckFaultKind::SequenceAhead: return "SequenceAhead";
    case CheckFaultKind::StrayIndexFile: return "StrayIndexFile";
    case CheckFaultKind::NotAFile: return "NotAFile";
    case CheckFaultKind::SequenceUsedUp: return "SequenceUsedUp";
    }
    return "Unknown";
}

std::string describeFault(const CheckFault& fault) {
    std::string line = fileLabel(fault.file);
    // Record 0 means the fault concerns the file as a whole, so the number is left out.
    if (fault.record != 0) line += " record " + std::to_string(fault.record);
    line += ": ";
    line += checkFaultName(fault.kind);
    line += ": ";
    line += fault.detail;
    return line;
}

std::string describeReport(const CheckReport& report) {
    std::string text;
    for (const CheckFault& f : report.faults) text += describeFault(f) + "\n";
    if (report.truncated) text += "(more faults not listed)\n";
    return text;
}
