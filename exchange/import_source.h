// Where the vCard and CSV readers take their bytes from, and the limits
// that keep an import's time and memory linear in its file.
//
// Contract
// - A ByteSource hands out a file's bytes in bounded chunks: an import
//   never holds its file whole, only the entry it reads.
// - ImportFile reads an open regular file up to the size it had when it was
//   opened (a file that grows meanwhile, say one another program appends
//   to, is read to that size and grew() tells it), and keeps its first
//   kImportHeadBytes for the look at what the file is (head()).
// - LineReader cuts the bytes into physical lines numbered from 1: a line
//   ends at CR LF, LF or CR, the last one also at the end of the file. A
//   line longer than kEntryBytes keeps its first kEntryBytes and is marked
//   overlong; the rest of it is read and dropped. Lines handed back with
//   unread() come again, in their order, before the next new one.
// - kEntryBytes bounds one entry (a vCard, a CSV record): the text of an
//   entry longer than that is refused and named (kEntryTooLong), and the
//   reading goes on with the next entry. Embedded pictures, sounds and
//   keys (base64) count nothing: they are read past (at most kEntryBytes
//   of one held while it is looked at) and never kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>
#include <string_view>

namespace exchange {

// 1 MiB: a record holds less than 1 KiB and its note 399 characters, so no
// real address comes near it (long notes, many numbers and e-mail addresses
// take a few KiB), while an entry's memory stays a few MiB.
inline constexpr std::size_t kEntryBytes = std::size_t(1) << 20;
// The look at the file's start that tells vCard from CSV.
inline constexpr std::size_t kImportHeadBytes = 64 * 1024;
// The refusal of an entry over kEntryBytes (CP437).
extern const char* const kEntryTooLong;

class ByteSource {
public:
    // Up to `room` bytes into `into`; 0 at the end.
    virtual std::size_t read(char* into, std::size_t room) = 0;

protected:
    ~ByteSource() = default;
};

// Bytes held in memory (tests, fuzzing).
class MemorySource final : public ByteSource {
public:
    explicit MemorySource(std::string_view bytes) : bytes_(bytes) {}
    std::size_t read(char* into, std::size_t room) override;

private:
    std::string_view bytes_;
};

// An open regular file, owned (closed on destruction).
class ImportFile final : public ByteSource {
public:
    explicit ImportFile(std::FILE* file);
    ~ImportFile();
    ImportFile(const ImportFile&) = delete;
    ImportFile& operator=(const ImportFile&) = delete;

    // The first kImportHeadBytes (or the whole file when shorter), until
    // the reading begins.
    std::string_view head() const { return head_; }
    std::size_t read(char* into, std::size_t room) override;
    // A read failed: the bytes handed out end before the file's end.
    bool failed() const { return failed_; }
    // The file was longer at its end than when it was opened (checked once
    // the reading reached the size it had then).
    bool grew() const { return grew_; }
    std::uint64_t limit() const { return limit_; }

private:
    std::size_t readFile(char* into, std::size_t room);

    std::FILE* file_;
    std::uint64_t limit_ = 0;   // the size when opened
    std::uint64_t done_ = 0;    // bytes read from the file
    std::string head_;
    std::size_t headGiven_ = 0;
    bool failed_ = false, grew_ = false;
};

// False for a file's start (head) that is no text the readers take: a NUL
// byte (a binary file, UTF-16 without a mark) or a UTF-16 byte order mark.
bool holdsText(std::string_view head);

struct PhysicalLine {
    std::string text;        // without its line end; at most kEntryBytes
    std::string_view end;    // "\r\n", "\n", "\r" or "" (the file's end)
    std::int64_t number = 0;
    bool overlong = false;   // text is the first kEntryBytes of a longer line
};

class LineReader {
public:
    explicit LineReader(ByteSource& source) : source_(source) {}
    // The next line; false at the end.
    bool next(PhysicalLine& line);
    // The first byte of what comes next (a line end for an empty line), -1
    // at the end: enough to tell a folded line, and cheaper than the line.
    int peekByte();
    void unread(std::deque<PhysicalLine> lines);

private:
    bool fill();
    bool readLine(PhysicalLine& line);

    ByteSource& source_;
    std::string chunk_;
    std::size_t at_ = 0;
    bool ended_ = false;
    std::int64_t number_ = 0;
    std::deque<PhysicalLine> pending_;
};

}  // namespace exchange
