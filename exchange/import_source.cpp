/*
 * Delivers an import's bytes in chunks and cuts them into lines. ImportFile reads the head in
 * advance and hands it out again before it goes on with the file, so looking at the head costs the
 * reader nothing. LineReader draws chunks through fill() and gives out lines put back by unread()
 * before it cuts new ones. For all of them a read of 0 bytes means the end, while a short read
 * does not.
 */
#include "exchange/import_source.h"

#include <algorithm>
#include <cstring>

#include <sys/stat.h>

#include "text/cp437.h"

namespace exchange {

const char* const kEntryTooLong = "Eintrag länger als 1 MiB"_cp;
static_assert(kEntryBytes == std::size_t(1) << 20, "kEntryTooLong names the limit");

namespace {

constexpr std::size_t kChunkBytes = 64 * 1024;

}  // namespace

std::size_t MemorySource::read(char* into, std::size_t room) {
    const std::size_t n = std::min(room, bytes_.size());
    std::memcpy(into, bytes_.data(), n);
    bytes_.remove_prefix(n);
    return n;
}

ImportFile::ImportFile(std::FILE* file) : file_(file) {
    struct stat s {};
    // On failure limit_ stays 0 and head_ empty, so read() yields 0 bytes and only failed() tells
    // this from an empty file.
    if (file_ == nullptr || ::fstat(::fileno(file_), &s) != 0) {
        failed_ = true;
        return;
    }
    limit_ = std::uint64_t(s.st_size);
    head_.resize(std::size_t(std::min<std::uint64_t>(limit_, kImportHeadBytes)));
    head_.resize(readFile(head_.data(), head_.size()));
}

ImportFile::~ImportFile() {
    if (file_ != nullptr) std::fclose(file_);
}

std::size_t ImportFile::readFile(char* into, std::size_t room) {
    if (failed_ || done_ >= limit_) return 0;
    // Never asks past the size at opening: with a limit of 100000, 65536 bytes done and room for
    // 65536, it wants 34464.
    const std::size_t want = std::size_t(std::min<std::uint64_t>(room, limit_ - done_));
    const std::size_t n = std::fread(into, 1, want, file_);
    done_ += n;
    if (n < want) {
        // Shorter than when opened (cut meanwhile), or a read error.
        failed_ = std::ferror(file_) != 0;
        // Lowering the limit makes later calls return 0 at once, and lets a file that was merely
        // cut end normally, with failed_ false.
        limit_ = done_;
    }
    if (done_ == limit_ && !failed_) {
        struct stat s {};
        grew_ = ::fstat(::fileno(file_), &s) == 0 && std::uint64_t(s.st_size) > limit_;
    }
    return n;
}

std::size_t ImportFile::read(char* into, std::size_t room) {
    if (headGiven_ < head_.size()) {
        const std::size_t n = std::min(room, head_.size() - headGiven_);
        std::memcpy(into, head_.data() + headGiven_, n);
        headGiven_ += n;
        if (headGiven_ == head_.size()) {
            // From here head() is empty too, and with both sizes at 0 the next call goes on to
            // readFile().
            head_ = std::string();   // handed out whole: its memory goes
            headGiven_ = 0;
        }
        return n;
    }
    return readFile(into, room);
}

bool holdsText(std::string_view head) {
    const bool utf16 = head.rfind("\xFF\xFE", 0) == 0 || head.rfind("\xFE\xFF", 0) == 0;
    return !utf16 && head.find('\0') == std::string_view::npos;
}

bool LineReader::fill() {
    // Once the source has returned 0 it is not asked again. Callers come here only with the chunk
    // used up, as its bytes are overwritten.
    if (ended_) return false;
    chunk_.resize(kChunkBytes);
    chunk_.resize(source_.read(chunk_.data(), chunk_.size()));
    at_ = 0;
    ended_ = chunk_.empty();
    return !ended_;
}

bool LineReader::readLine(PhysicalLine& line) {
    line.text.clear();
    line.end = {};
    line.overlong = false;
    // Tells an empty line from the end of the input: "a\n" gives one line, not a second empty one.
    bool any = false;
    for (;;) {
        if (at_ >= chunk_.size() && !fill()) break;
        any = true;
        // One pass to the line's end: a search for CR and then for LF
        // would look through the rest of the chunk for every line.
        const char* start = chunk_.data() + at_;
        const char* const last = chunk_.data() + chunk_.size();
        const char* stop = start;
        while (stop < last && *stop != '\r' && *stop != '\n') ++stop;
        const std::size_t n = std::size_t(stop - start);
        // Room left in the line; the inner min keeps the unsigned subtraction from wrapping. With
        // 1040000 bytes held and 20000 more found, 8576 are kept and the line is marked overlong.
        const std::size_t keep = std::min(n, kEntryBytes - std::min(kEntryBytes, line.text.size()));
        line.text.append(start, keep);
        line.overlong = line.overlong || keep < n;
        at_ += n;
        if (at_ >= chunk_.size()) continue;   // the line goes on in the next chunk
        const char c = chunk_[at_++];
        if (c == '\n') {
            line.end = "\n";
        } else {
            // CR, and an LF right behind it, perhaps in the next chunk.
            line.end = "\r";
            // fill() replaces the chunk and sets at_ to 0, so start and stop are not valid after
            // it. A byte other than LF is left for the next line.
            if (at_ < chunk_.size() || fill()) {
                if (chunk_[at_] == '\n') {
                    ++at_;
                    line.end = "\r\n";
                }
            }
        }
        break;
    }
    if (!any) return false;
    line.number = ++number_;
    return true;
}

bool LineReader::next(PhysicalLine& line) {
    if (!pending_.empty()) {
        line = std::move(pending_.front());
        pending_.pop_front();
        return true;
    }
    return readLine(line);
}

int LineReader::peekByte() {
    if (!pending_.empty()) {
        const PhysicalLine& line = pending_.front();
        if (!line.text.empty()) return static_cast<unsigned char>(line.text[0]);
        return line.end.empty() ? -1 : line.end[0];
    }
    if (at_ >= chunk_.size() && !fill()) return -1;
    // Through unsigned char, so that a byte 0xFF gives 255 and not the -1 of the end.
    return static_cast<unsigned char>(chunk_[at_]);
}

void LineReader::unread(std::deque<PhysicalLine> lines) {
    // Pushed from the last to the first, which keeps their order: A and B put back before a
    // waiting C come out as A, B, C.
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) pending_.push_front(std::move(*it));
}

}  // namespace exchange
