#include "app/lookup.h"

#include <algorithm>
#include <cstring>

#include "book/address.h"
#include "book/copy_fields.h"
#include "book/db.h"
#include "ui/cp437.h"

namespace {

class RecordPrinter {
public:
    RecordPrinter(std::uint32_t mask, Console& console) : mask_(mask), console_(console) {}

    void print(const AddressRecord& r) {
        forEachCopyLine(r, mask_, [this](std::string_view text, CopyLineKind kind) {
            std::string line(text);
            line += '\n';
            console_.write(line);
            if (kind == CopyLineKind::PlzOrt) {
                lines_ += 2;
            } else {
                ++lines_;
                pauseTest();
            }
        });
        console_.write("\n");
    }

private:
    void pauseTest() {
        if (lines_ <= kPauseAfterLines) return;
        console_.write("\n\nBitte drücken Sie eine Taste ..."_cp);
        console_.waitForKey();
        lines_ = 0;
    }

    std::uint32_t mask_;
    Console& console_;
    int lines_ = 0;
};

// The pause lets a program that changes the store go ahead while the user
// reads; afterwards the store may have moved on from the current record.
class PausingConsole final : public Console {
public:
    PausingConsole(int store, Console& inner) : store_(store), inner_(inner) {}
    void write(std::string_view cp437Text) override { inner_.write(cp437Text); }
    void waitForKey() override {
        dbPause(store_);
        inner_.waitForKey();
        const int resumed = dbResume(store_);
        if (resumed == 0) movedOn_ = true;
        if (resumed < 0) damaged_ = true;
    }
    bool damaged() const { return damaged_; }
    // After the record just printed: false when the walk must stop; else
    // the next record is in `record`, read from the store's current record
    // when the record printed was deleted or changed during a pause (the one
    // after it is then current and not yet printed), or by dbNext.
    bool next(AddressRecord& record) {
        if (damaged_) return false;
        if (movedOn_) {
            movedOn_ = false;
            return dbCurrent(store_, record) > 0;
        }
        const std::int32_t before = dbCurrent(store_);
        dbNext(store_, record);
        return !dbAtLastRecord() && dbCurrent(store_) != before;
    }

private:
    int store_;
    Console& inner_;
    bool movedOn_ = false;
    bool damaged_ = false;
};

bool nameKeyBeginsWith(const AddressRecord& r, std::string_view search) {
    return search.size() <= std::size_t(kNameKeyLength) &&
           std::memcmp(r.nameKey, search.data(), search.size()) == 0;
}

bool sameLetters(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (cp437::foldCase(static_cast<unsigned char>(a[i])) != cp437::foldCase(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

bool beginsWithLetters(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && sameLetters(text.substr(0, prefix.size()), prefix);
}

// The forgiving reading of the search text: the name key begins with it
// regardless of case, or the text splits at a blank into the whole surname
// and the beginning of the first name ("Bauer Klaus", "de Vries Anna").
bool matchesForgivingly(const AddressRecord& r, std::string_view search) {
    const std::string_view key(r.nameKey, strnlen(r.nameKey, kNameKeyLength));
    if (beginsWithLetters(key, search)) return true;
    const std::string_view name = copyFieldText(r.name), vorname = copyFieldText(r.vorname);
    for (std::size_t blank = search.find(' '); blank != std::string_view::npos;
         blank = search.find(' ', blank + 1)) {
        const std::string_view surname = search.substr(0, blank), firstName = search.substr(blank + 1);
        if (!surname.empty() && !firstName.empty() && sameLetters(name, surname) &&
            beginsWithLetters(vorname, firstName))
            return true;
    }
    return false;
}

// The walk from the record dbFind delivered: prints every address whose
// name key begins with the search text, byte for byte.
int exactPass(int store, std::string_view searchText, RecordPrinter& printer, PausingConsole& walk) {
    AddressRecord record{};
    const std::size_t keyed = std::min(searchText.size(), std::size_t(42));
    std::memcpy(record.nameKey, searchText.data(), keyed);
    if (!dbFind(store, record)) return 0;

    int printed = 0;
    while (nameKeyBeginsWith(record, searchText)) {
        // A matchcode list record is no address.
        if (!isMatchcodeListRecord(record)) {
            printer.print(record);
            ++printed;
        }
        if (!walk.next(record)) break;
    }
    return printed;
}

// Every address of the name index, in its order, that matches forgivingly.
// Bounded by the store's size, so a damaged store never loops.
int forgivingPass(int store, std::string_view searchText, RecordPrinter& printer, PausingConsole& walk) {
    const std::int32_t count = dbCount(store);
    if (count <= 0 || searchText.empty()) return 0;
    AddressRecord record{};
    if (!dbFirst(store, record)) return 0;
    int printed = 0;
    for (std::int32_t left = count; left > 0; --left) {
        if (!isMatchcodeListRecord(record) && matchesForgivingly(record, searchText)) {
            printer.print(record);
            ++printed;
        }
        if (!walk.next(record)) break;
    }
    return printed;
}

}  // namespace

int consoleLookup(int store, std::string_view searchText, std::uint32_t copyFieldMask, Console& console) {
    PausingConsole pausing(store, console);
    RecordPrinter printer(copyFieldMask, pausing);
    const int printed = exactPass(store, searchText, printer, pausing);
    if (printed > 0 || pausing.damaged()) return printed;
    return forgivingPass(store, searchText, printer, pausing);
}

std::string joinWords(int argc, const char* const* argv) {
    std::string text;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) text += ' ';
        text += argv[i];
    }
    return text;
}

CommandLine readCommandLine(int argc, const char* const* argv) {
    CommandLine line;
    int first = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string_view word = argv[i];
        if (word == "--") {
            first = i + 1;
            break;
        }
        if (word == "--help" || word == "-h") return {ProgramMode::Help, {}};
        if (word == "--version") return {ProgramMode::Version, {}};
    }
    line.words = joinWords(argc - (first - 1), argv + (first - 1));
    line.mode = line.words.empty() ? ProgramMode::Card : ProgramMode::Lookup;
    return line;
}
