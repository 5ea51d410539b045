/*
 * Rebuilds the indexes and the free list of a store from the records in its data file, which stay
 * in place. analyse() only reads and fills a Plan; repairStore() then backs up the files it finds,
 * marks the data file dirty, writes what the Plan says must change and fills new index files. A
 * failure before the data file is opened for writing leaves the store's own files as they were.
 * After that the header is marked dirty until the last step, so a repair that was broken off can
 * be recognised; storeLeftDirty() looks for that mark.
 */
#include "store/repair.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>

#include "store/bt.h"
#include "store/fileops.h"
#include "store/format.h"
#include "store/index.h"
#include "store/lio.h"

using namespace storefmt;

namespace {

constexpr int kMaxBase = 60;
// The plain .bak counts as number 0, so there are 100 possible suffixes.
constexpr int kMaxBackupNumber = 99;
constexpr long kCopyChunk = 1 << 16;

// What the old files say, before anything is written.
struct Plan {
    int recordLength = 0;
    bool headerRecordValid = false;
    HeaderRecord layout;                      // key count and descriptors
    int dupFlag[kMaxKeys] = {};               // of each index to be made
    std::int32_t records = 0;                 // whole records after the repair, HEADER included
    // The vectors have records + 1 entries, so that a record number indexes them directly. Entry 0
    // is unused, and entry 1, the HEADER record, is never marked free.
    std::vector<std::uint8_t> isFree;         // by record number
    std::vector<std::uint8_t> needsImage;     // free records whose bytes must be rewritten
    // writeFreeList() compares these with the new chain, so that a record whose link is already
    // right is not written again.
    std::vector<std::int32_t> freeLinks;      // the link each free record holds now
    std::vector<std::int32_t> kept;           // data records in ascending order
};

std::string dataPath(const std::string& base) { return btDataFileName(base); }
std::string indexPath(const std::string& base, int i) { return btIndexFileName(base, i); }

// A file opened through the file operations; closed on destruction.
class File {
public:
    File() = default;
    File(const std::string& path, bool writable) : handle_(fileOps().open(path.c_str(), writable)) {}
    ~File() { close(); }
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    static File created(const std::string& path) {
        File f;
        f.handle_ = fileOps().create(path.c_str(), false);
        return f;
    }
    // The source gives up its handle; otherwise both destructors would close it.
    File(File&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }

    bool isOpen() const { return handle_ >= 0; }
    std::int64_t size() const { return fileOps().size(handle_); }
    // A short read counts as a failure, so callers never work on a half-filled buffer. Like
    // writeAt, it moves the position of the handle.
    bool readAt(std::int64_t offset, void* buffer, long count) const {
        return fileOps().seek(handle_, offset) == 0 && fileOps().read(handle_, buffer, count) == count;
    }
    bool writeAt(std::int64_t offset, const void* buffer, long count) const {
        return fileOps().seek(handle_, offset) == 0 && fileOps().write(handle_, buffer, count) == count;
    }
    bool sync() const { return fileOps().sync(handle_) == 0; }
    // The handle is given up even when closing fails, so the destructor does not close it a second
    // time. Closing a file that is not open succeeds.
    bool close() {
        if (handle_ < 0) return true;
        const bool ok = fileOps().close(handle_) == 0;
        handle_ = -1;
        return ok;
    }

private:
    int handle_ = -1;
};

// Tells whether the file can be opened for reading; one that is there but cannot be opened counts
// as missing.
bool exists(const std::string& path) { return File(path, false).isOpen(); }

// Tells a repair's observer (none: nothing to do) of one stage at a time:
// its start, a step whenever `stride` more units are done, its end.
class Reporter {
public:
    explicit Reporter(RepairProgress* progress) : progress_(progress) {}
    void begin(RepairStage stage, std::int64_t total, std::int64_t stride) {
        stage_ = stage;
        total_ = total;
        stride_ = stride;
        next_ = stride;
        tell(0);
    }
    void step(std::int64_t done) {
        // With a stride of 1000 and 2500 units counted singly, the observer hears 0, 1000, 2000
        // and 2500. The total is left to end(), so a stage that fails halfway never reports itself
        // as complete.
        if (done < next_ || done >= total_) return;
        next_ = done + stride_;
        tell(done);
    }
    void end() { tell(total_); }

private:
    void tell(std::int64_t done) {
        if (progress_ != nullptr) progress_->advanced(stage_, done, total_);
    }
    RepairProgress* progress_;
    RepairStage stage_ = RepairStage::Reading;
    std::int64_t total_ = 0;
    std::int64_t stride_ = 1;
    std::int64_t next_ = 1;
};

constexpr std::int64_t kRecordStride = 1000;
// With kCopyChunk at 65536 bytes this means one report for every 16 full chunks.
constexpr std::int64_t kByteStride = std::int64_t(1) << 20;

// Rule 0: the first name of the store that is a symbolic link (or cannot be
// told not to be one), or "".
std::string firstLink(const std::string& base) {
    // Covers every possible index name, not just those in use, because later steps open, copy and
    // remove files under all of them.
    std::vector<std::string> names{dataPath(base)};
    for (int i = 0; i < kMaxKeys; ++i) names.push_back(indexPath(base, i));
    for (const std::string& name : names) {
        PathInfo info{};
        if (fileOps().inspect(name.c_str(), &info) != 0 || info.link) return name;
    }
    return "";
}

std::int64_t recordOffset(int recordLength, std::int32_t n) {
    // Records are numbered from 1, so record 1 follows the header directly and record 3 of length
    // 100 starts at kHeaderSize + 200. The product is formed in 64 bits, since it can exceed 32.
    return kHeaderSize + static_cast<std::int64_t>(n - 1) * recordLength;
}

// This is how the repair recognises a free record: nothing but zeros behind the four bytes of the
// link. The old chain is not followed, so it may be broken; a data record needs a non-zero byte
// behind its first four to be kept.
bool zeroAfterLink(const std::uint8_t* bytes, int length) {
    for (int i = 4; i < length; ++i)
        if (bytes[i] != 0) return false;
    return true;
}

RepairResult failed(RepairResult result, RepairStatus status, const std::string& file, const std::string& detail) {
    result.status = status;
    result.failedFile = file;
    result.detail = detail;
    return result;
}

// The key text of a record as the index compares it: at most `length`
// bytes, ending at the first NUL.
std::string keyText(const std::uint8_t* record, const KeyDesc& key) {
    // A field holding AB, NUL, X thus equals one holding AB, NUL, Y. Clashes must be found here as
    // the index would find them, because a refused insert in rebuildIndexes() comes after old
    // index files are gone.
    const auto* at = reinterpret_cast<const char*>(record + key.offset);
    return std::string(at, strnlen(at, static_cast<size_t>(key.length)));
}

bool readHeaderRecord(const std::uint8_t* bytes, int recordLength, Plan& plan) {
    // The decoded values stay in the plan even when the check fails; takeFallbackLayout() clears
    // them before it fills in its own.
    decodeHeaderRecord(bytes, recordLength, plan.layout);
    return headerRecordProblem(plan.layout, recordLength) == HeaderRecordProblem::None;
}

void takeFallbackLayout(const RepairLayout& fallback, Plan& plan) {
    plan.layout = HeaderRecord{};
    // The keys are a flat list of pairs ended by a negative number: {0, 10, 12, 4, -1} gives two
    // keys. A list of kMaxKeys pairs needs no end mark, since the count is tested first.
    for (int i = 0; i < kMaxKeys && fallback.keys[2 * i] >= 0; ++i)
        plan.layout.keys[plan.layout.keyCount++] = {fallback.keys[2 * i], fallback.keys[2 * i + 1]};
}

// Rule 5: the old header's duplicates flag when it fits the key.
int duplicatesFlag(const std::string& base, int i, int length) {
    File f(indexPath(base, i), false);
    std::uint8_t bytes[kHeaderSize];
    if (f.isOpen() && f.readAt(0, bytes, kHeaderSize)) {
        LioHeader h;
        lioDecodeHeader(bytes, &h);
        // The old flag counts only when the item size agrees with this key: for length 10 it must
        // be 10 with flag 0, or 10 + kSuffixSize with flag 1. An index made for a key of another
        // length fails this test.
        if (h.fileType == kIndexFile && lioHeaderProblem(h) == nullptr &&
            h.itemSize == length + kSuffixSize * h.dupFlag)
            return h.dupFlag;
    }
    // With no usable header, duplicates are allowed wherever the length permits, so that analyse()
    // releases no record on a mere guess. A longer key is taken as unique.
    return length <= kMaxDupKeyLength ? 1 : 0;
}

// Rules 2 and 3: layout, free records, kept records, key clashes.
RepairStatus analyse(const std::string& base, const RepairLayout& fallback, Plan& plan, RepairResult& result,
                     Reporter& reporter) {
    const std::string path = dataPath(base);
    File data(path, false);
    const std::int64_t size = data.isOpen() ? data.size() : -1;
    if (size < 0) return RepairStatus::NoDataFile;

    std::uint8_t bytes[kHeaderSize];
    LioHeader h{};
    result.noRecords = size < kHeaderSize + 6;  // the smallest record: a HEADER record of one key
    // The chain fixes the order: the header is decoded only after a full read and judged only
    // after it was decoded.
    const bool headerOk = size >= kHeaderSize && data.readAt(0, bytes, kHeaderSize) &&
                          (lioDecodeHeader(bytes, &h), h.fileType == kDataFile) && lioHeaderProblem(h) == nullptr;
    const int fallbackLength = fallback.recordLength;
    // The caller's length is accepted only when it divides the body evenly: for length 50 a body
    // of 150 bytes passes and one of 160 does not. A valid header takes precedence and may be
    // followed by a partial record.
    const bool fallbackBySize = fallbackLength > 0 && size >= kHeaderSize + fallbackLength &&
                                (size - kHeaderSize) % fallbackLength == 0;
    if (headerOk)
        plan.recordLength = h.recordLength;
    else if (fallbackBySize)
        plan.recordLength = fallbackLength;
    else
        return RepairStatus::UnknownLayout;
    const int length = plan.recordLength;
    // Also guarantees zeroAfterLink() some bytes to test: with 4 or fewer, every record would pass
    // as free.
    if (length < 2 + 4) return RepairStatus::UnknownLayout;

    std::vector<std::uint8_t> record(static_cast<size_t>(length));
    const std::int64_t body = size >= kHeaderSize ? size - kHeaderSize : 0;
    std::int64_t whole = body / length;
    // Bytes short of record 1 belong to the HEADER record, which is then
    // written anew; bytes short of a later record are a partial record.
    const bool partial = whole >= 1 && body % length != 0;
    if (whole + (partial ? 1 : 0) > kMaxRecordNumber) whole = kMaxRecordNumber - (partial ? 1 : 0);

    plan.headerRecordValid = whole >= 1 && data.readAt(kHeaderSize, record.data(), length) &&
                             readHeaderRecord(record.data(), length, plan);
    if (!plan.headerRecordValid) {
        // The caller's key positions belong to the caller's record length. If the header gave
        // another length they cannot be applied, and the repair ends before anything is written.
        if (length != fallbackLength || fallback.keys == nullptr) return RepairStatus::UnknownLayout;
        takeFallbackLayout(fallback, plan);
        if (headerRecordProblem(plan.layout, length) != HeaderRecordProblem::None) return RepairStatus::UnknownLayout;
        result.fallbackLayoutAssumed = true;
        result.headerRecordWritten = true;
    }
    // Settled before the scan, which releases records only for keys without duplicates, and before
    // rebuildIndexes() removes the old index files whose headers are read here.
    for (int i = 0; i < plan.layout.keyCount; ++i)
        plan.dupFlag[i] = duplicatesFlag(base, i, plan.layout.keys[i].length);

    // With length 100, a body of 250 bytes has 2 whole records and a partial one, so 3 in all. A
    // body of 50 has no whole record and counts as 1, the HEADER record.
    plan.records = static_cast<std::int32_t>(std::max<std::int64_t>(whole, 1) + (partial ? 1 : 0));
    plan.isFree.assign(static_cast<size_t>(plan.records) + 1, 0);
    plan.needsImage.assign(static_cast<size_t>(plan.records) + 1, 0);
    plan.freeLinks.assign(static_cast<size_t>(plan.records) + 1, 0);
    std::set<std::string> uniqueKeys[kMaxKeys];
    reporter.begin(RepairStage::Reading, std::max<std::int64_t>(whole - 1, 0), kRecordStride);
    // Starts behind the HEADER record. The ascending order decides who keeps a unique key: if
    // records 3 and 7 share one, 3 is kept and 7 released.
    for (std::int32_t r = 2; r <= static_cast<std::int32_t>(whole); ++r) {
        reporter.step(r - 2);
        // A record that cannot be read ends the repair instead of being dropped; nothing has been
        // written yet.
        if (!data.readAt(recordOffset(length, r), record.data(), length)) return RepairStatus::NoDataFile;
        if (zeroAfterLink(record.data(), length)) {
            plan.isFree[static_cast<size_t>(r)] = 1;
            plan.freeLinks[static_cast<size_t>(r)] = getLe32(record.data());
            continue;
        }
        bool clash = false;
        for (int i = 0; i < plan.layout.keyCount && !clash; ++i)
            if (plan.dupFlag[i] == 0) clash = uniqueKeys[i].count(keyText(record.data(), plan.layout.keys[i])) != 0;
        if (clash) {
            plan.isFree[static_cast<size_t>(r)] = 1;
            // The record still holds its old data, so it must be overwritten whatever its first
            // four bytes say.
            plan.needsImage[static_cast<size_t>(r)] = 1;
            result.released.push_back(r);
            continue;
        }
        // A separate loop, run only after all unique keys were tested: a released record must not
        // reserve its other keys, or a later record would be released for a key that no kept
        // record has.
        for (int i = 0; i < plan.layout.keyCount; ++i)
            if (plan.dupFlag[i] == 0) uniqueKeys[i].insert(keyText(record.data(), plan.layout.keys[i]));
        plan.kept.push_back(r);
    }
    reporter.end();
    if (partial) {
        // The cut-off record joins the free list, and its image is written at full record length.
        plan.isFree[static_cast<size_t>(plan.records)] = 1;
        plan.needsImage[static_cast<size_t>(plan.records)] = 1;
        result.tornRecord = true;
    }
    return RepairStatus::Repaired;
}

// Rule 1: the suffix free for every file, or "".
std::string backupSuffix(const std::vector<std::string>& files) {
    // One suffix has to serve every file, so that a set of backups stays together: if a single
    // index already has a .bak, all files get .bak1.
    for (int n = 0; n <= kMaxBackupNumber; ++n) {
        const std::string suffix = n == 0 ? ".bak" : ".bak" + std::to_string(n);
        bool free = true;
        for (const std::string& f : files)
            if (exists(f + suffix)) free = false;
        if (free) return suffix;
    }
    return "";
}

// `copied` counts the bytes of every backup so far.
bool copyFile(const std::string& from, const std::string& to, Reporter& reporter, std::int64_t& copied) {
    File source(from, false);
    if (!source.isOpen()) return false;
    File target = File::created(to);
    if (!target.isOpen()) return false;
    const std::int64_t size = source.size();
    if (size < 0) return false;
    std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[kCopyChunk]);
    for (std::int64_t at = 0; at < size; at += kCopyChunk) {
        const long n = static_cast<long>(std::min<std::int64_t>(kCopyChunk, size - at));
        if (!source.readAt(at, buffer.get(), n) || !target.writeAt(at, buffer.get(), n)) return false;
        copied += n;
        reporter.step(copied);
    }
    // Both results count, since a write error may show only at the sync or the close.
    return target.sync() && target.close();
}

LioHeader dataHeader(const std::string& base, const Plan& plan, std::int32_t firstFree, int dirty) {
    LioHeader h{};
    // A path longer than the field is cut to fit and still ends in NUL.
    std::snprintf(h.fileName, sizeof h.fileName, "%s", dataPath(base).c_str());
    h.version = kFormatVersion;
    h.fileType = kDataFile;
    h.itemSize = plan.recordLength;
    h.recordLength = plan.recordLength;
    h.firstFree = firstFree;
    // The HEADER record counts as in use: 5 kept records give 6.
    h.inUse = 1 + static_cast<std::int32_t>(plan.kept.size());
    h.dirty = dirty;
    return h;
}

bool writeHeader(const File& f, const LioHeader& h) {
    std::uint8_t bytes[kHeaderSize];
    lioEncodeHeader(h, bytes);
    return f.writeAt(0, bytes, kHeaderSize);
}

bool writeHeaderRecord(const File& f, const Plan& plan) {
    std::vector<std::uint8_t> image(static_cast<size_t>(plan.recordLength));
    encodeHeaderRecord(plan.layout, plan.recordLength, image.data());
    return f.writeAt(kHeaderSize, image.data(), plan.recordLength);
}

// Rule 4: links the free records in ascending order; writes the images
// that differ. Returns the head, or -1 on a failed write.
std::int32_t writeFreeList(const File& f, const Plan& plan) {
    std::vector<std::uint8_t> image(static_cast<size_t>(plan.recordLength), 0);
    std::int32_t head = 0;
    // Runs from the last record down, so the next free record is known when a link is written.
    // With 3, 5 and 9 free, 9 gets 0 as the end mark, 5 gets 9, 3 gets 5, and the head is 3.
    // Without free records the head is 0.
    for (std::int32_t r = plan.records; r >= 2; --r) {
        const auto at = static_cast<size_t>(r);
        if (!plan.isFree[at]) continue;
        if (plan.needsImage[at] || plan.freeLinks[at] != head) {
            // The rest of the image stays zero, the form zeroAfterLink() looks for, so a later
            // repair finds the record free again.
            putLe32(image.data(), head);
            if (!f.writeAt(recordOffset(plan.recordLength, r), image.data(), plan.recordLength)) return -1;
        }
        head = r;
    }
    return head;
}

bool backedUp(const std::string& name, const RepairResult& result) {
    // Asks the list of this run, not the disk: a backup from an earlier repair does not entitle
    // the caller to remove a file.
    for (const std::string& b : result.backups)
        if (b == name + result.backupSuffix) return true;
    return false;
}

// Removes a file of the store that has its backup. A file that is there
// without one (it could not be seen when the backups were made) is left
// alone: false, as when it cannot be removed.
bool removeBackedUp(const std::string& name, const RepairResult& result) {
    // A failed removal still counts as done when the file can no longer be opened.
    if (backedUp(name, result)) return fileOps().remove(name.c_str()) == 0 || !exists(name);
    return !exists(name);
}

// Index files opened through the record-file layer; discarded unless closed.
struct IndexFiles {
    // Only the first `count` entries are set. A negative one failed to open or was closed already,
    // and the destructor passes over it.
    int file[kMaxKeys];
    int count = 0;
    ~IndexFiles() {
        for (int i = 0; i < count; ++i)
            if (file[i] >= 0) lioDiscard(file[i]);
    }
};

// Rule 5, over the data file as rewritten (still dirty, read directly).
bool rebuildIndexes(const std::string& base, const Plan& plan, const File& data, RepairResult& result,
                    Reporter& reporter) {
    IndexFiles files;
    for (int i = 0; i < plan.layout.keyCount; ++i) {
        const std::string name = indexPath(base, i);
        // Set before each step, so that it names the right file whenever one fails; repairStore()
        // copies it into its report.
        result.failedFile = name;
        // The old index must be gone before lioCreate() makes the new one under the same name.
        if (!removeBackedUp(name, result)) return false;
        if (lioCreate(name.c_str(), plan.layout.keys[i].length, kIndexFile, plan.dupFlag[i]) != 0) return false;
        files.file[files.count++] = lioOpen(name.c_str());
        if (files.file[i] < 0) return false;
    }
    std::vector<std::uint8_t> record(static_cast<size_t>(plan.recordLength));
    std::uint8_t key[kKeyBufferSize];
    reporter.begin(RepairStage::Indexes, static_cast<std::int64_t>(plan.kept.size()), kRecordStride);
    std::int64_t inserted = 0;
    // Released records are not in this list, so an index without duplicates is not given the same
    // key twice.
    for (const std::int32_t r : plan.kept) {
        reporter.step(inserted++);
        result.failedFile = dataPath(base);
        if (!data.readAt(recordOffset(plan.recordLength, r), record.data(), plan.recordLength)) return false;
        for (int i = 0; i < plan.layout.keyCount; ++i) {
            result.failedFile = indexPath(base, i);
            extractKey(record.data(), plan.layout.keys[i], key);
            // A successful insert returns the record number it was given; any other result ends
            // the rebuild.
            if (nxInsert(files.file[i], key, r) != r) return false;
        }
    }
    for (int i = 0; i < plan.layout.keyCount; ++i) {
        result.failedFile = indexPath(base, i);
        if (lioClose(files.file[i]) != 0) return false;  // still open: discarded by `files`
        // Takes the closed file out of the destructor's reach, so that it is not discarded.
        files.file[i] = -1;
    }
    result.failedFile.clear();
    reporter.end();
    return true;
}

}  // namespace

RepairResult repairStore(const char* baseName, const RepairLayout& fallback, RepairProgress* progress) {
    RepairResult result;
    Reporter reporter(progress);
    const std::string base = baseName != nullptr ? baseName : "";
    if (base.empty() || base.size() > static_cast<size_t>(kMaxBase))
        return failed(result, RepairStatus::BadName, base, "base name empty or longer than 60 characters");

    const std::string link = firstLink(base);
    if (!link.empty()) return failed(result, RepairStatus::LinkedFile, link, "a symbolic link, or it cannot be told");

    Plan plan;
    // Layout, kept records and free records are all settled here, before the first write.
    const RepairStatus analysed = analyse(base, fallback, plan, result, reporter);
    if (analysed != RepairStatus::Repaired) {
        return failed(result, analysed, dataPath(base),
                      analysed == RepairStatus::NoDataFile ? "the data file cannot be read"
                                                           : "neither header nor layout can be told");
    }
    result.dataSize = plan.recordLength;
    result.keyCount = plan.layout.keyCount;
    result.records = static_cast<std::int32_t>(plan.kept.size());
    // Counts records that were free already, released ones and the partial one. Together with
    // result.records they make plan.records - 1, because the HEADER record is in neither.
    for (std::int32_t r = 2; r <= plan.records; ++r)
        if (plan.isFree[static_cast<size_t>(r)]) ++result.freeRecords;

    // Rule 1.
    std::vector<std::string> present{dataPath(base)};
    // Includes indexes the layout has no key for: they are removed further down, and
    // removeBackedUp() removes only what has a backup.
    for (int i = 0; i < kMaxKeys; ++i)
        if (exists(indexPath(base, i))) present.push_back(indexPath(base, i));
    result.backupSuffix = backupSuffix(present);
    if (result.backupSuffix.empty())
        return failed(result, RepairStatus::BackupFailed, dataPath(base), "every backup name up to .bak99 is taken");
    std::int64_t backupBytes = 0, copied = 0;
    for (const std::string& f : present) backupBytes += std::max<std::int64_t>(File(f, false).size(), 0);
    reporter.begin(RepairStage::Backups, backupBytes, kByteStride);
    for (const std::string& f : present) {
        if (!copyFile(f, f + result.backupSuffix, reporter, copied)) {
            fileOps().remove((f + result.backupSuffix).c_str());
            // The copies already finished go too, and the list is emptied, so the result names no
            // backup set that is incomplete.
            for (const std::string& done : result.backups) fileOps().remove(done.c_str());
            result.backups.clear();
            return failed(result, RepairStatus::BackupFailed, f + result.backupSuffix, "the backup cannot be written");
        }
        result.backups.push_back(f + result.backupSuffix);
    }
    // The backups' names last before the first file of the store changes.
    if (fileOps().syncDir(dataPath(base).c_str()) != 0) {
        for (const std::string& done : result.backups) fileOps().remove(done.c_str());
        result.backups.clear();
        return failed(result, RepairStatus::BackupFailed, dataPath(base), "the directory cannot be synced");
    }
    reporter.end();

    // Rules 3, 4 and 7: the data file in place, dirty until the end.
    const std::string path = dataPath(base);
    // Opened, not created: the kept records stay where they are and only the header, the HEADER
    // record if needed, and changed free records are written.
    File data(path, true);
    if (!data.isOpen()) return failed(result, RepairStatus::RebuildFailed, path, "cannot open for writing");
    // The free list is left empty in this header; its head is known only after writeFreeList() and
    // goes into the final one.
    if (!writeHeader(data, dataHeader(base, plan, 0, 1)))
        return failed(result, RepairStatus::RebuildFailed, path, "header write failed");
    if (result.headerRecordWritten && !writeHeaderRecord(data, plan))
        return failed(result, RepairStatus::RebuildFailed, path, "HEADER record write failed");
    const std::int32_t head = writeFreeList(data, plan);
    if (head < 0) return failed(result, RepairStatus::RebuildFailed, path, "free record write failed");
    // Covers the dirty header and the free records at once. It must come before the indexes are
    // rebuilt: if the program stops after old index files are gone, the header on disk already
    // says dirty.
    if (!data.sync()) return failed(result, RepairStatus::RebuildFailed, path, "sync failed");

    // Rule 5.
    if (!rebuildIndexes(base, plan, data, result, reporter))
        return failed(result, RepairStatus::RebuildFailed, result.failedFile, "index rebuild failed");

    // Rule 6.
    for (int i = plan.layout.keyCount; i < kMaxKeys; ++i) {
        const std::string name = indexPath(base, i);
        // Tells whether there was a file to back up. A name without a file passes the removal as
        // well, but must not be reported as a stray index.
        const bool stray = backedUp(name, result);
        if (!removeBackedUp(name, result))
            return failed(result, RepairStatus::RebuildFailed, name, "stray index file cannot be removed");
        if (stray) result.strayIndexes.push_back(i);
    }

    // The rebuilt index files' names last before the clean header can.
    if (fileOps().syncDir(path.c_str()) != 0)
        return failed(result, RepairStatus::RebuildFailed, path, "the directory cannot be synced");

    // Rule 7: the clean header last. Once it is synced the repair is done; a
    // failing close cannot take it back. A header that cannot be synced may
    // not last, so the store is locked again and the repair reports failure.
    if (!writeHeader(data, dataHeader(base, plan, head, 0)))
        return failed(result, RepairStatus::RebuildFailed, path, "final header write failed");
    if (!data.sync()) {
        // The outcome of this write is not looked at, since the repair has failed either way.
        writeHeader(data, dataHeader(base, plan, head, 1));
        return failed(result, RepairStatus::RebuildFailed, path, "final header sync failed");
    }
    data.close();
    result.status = RepairStatus::Repaired;
    return result;
}

// Only reads. False does not always mean that no dirty mark is set: an unusable base name, a link,
// a name that cannot be inspected and something other than a regular file give it too.
bool storeLeftDirty(const char* baseName) {
    const std::string base = baseName != nullptr ? baseName : "";
    if (base.empty() || base.size() > static_cast<size_t>(kMaxBase)) return false;
    std::vector<std::string> names{dataPath(base)};
    for (int i = 0; i < kMaxKeys; ++i) names.push_back(indexPath(base, i));
    // A mark is remembered instead of returned at once, because a link under a later name must
    // still turn the answer to false.
    bool dirty = false;
    for (const std::string& name : names) {
        PathInfo info{};
        if (fileOps().inspect(name.c_str(), &info) != 0 || info.link) return false;
        if (!info.exists) continue;
        // Tested before the file is opened, since opening a FIFO can wait for a writer.
        if (!info.regular) return false;
        const File f(name, false);
        std::uint8_t bytes[kHeaderSize];
        LioHeader h{};
        // The data file and the index files each have a mark of their own, and one is enough. A
        // file that cannot be opened or is too short for a header has no say.
        if (f.isOpen() && f.readAt(0, bytes, kHeaderSize) && (lioDecodeHeader(bytes, &h), h.dirty != 0)) dirty = true;
    }
    return dirty;
}
