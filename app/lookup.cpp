#include "app/lookup.h"

#include "app/console.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "book/address.h"
#include "book/copy_fields.h"
#include "book/db.h"
#include "exchange/search_match.h"
#include "text/cp437.h"

namespace {

class RecordPrinter {
public:
    RecordPrinter(std::uint32_t mask, Console& console) : mask_(mask), console_(console) {}

    void print(const AddressRecord& r) {
        forEachCopyLine(r, mask_, [this](std::string_view text, CopyLineKind kind) {
            std::string line = visibleText(text);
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
        if (lines_ <= kPauseAfterLines || !console_.pauses()) return;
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
    PausingConsole(StoreWalk& walk, Console& inner) : walk_(walk), inner_(inner) {}
    void write(std::string_view cp437Text) override { inner_.write(cp437Text); }
    bool pauses() const override { return inner_.pauses(); }
    void waitForKey() override {
        walk_.pause();
        inner_.waitForKey();
        walk_.resume();
    }

private:
    StoreWalk& walk_;
    Console& inner_;
};

bool nameKeyBeginsWith(const AddressRecord& r, std::string_view search) {
    return search.size() <= std::size_t(kNameKeyLength) &&
           std::memcmp(r.nameKey, search.data(), search.size()) == 0;
}

using cp437::sameLetters;

bool beginsWithLetters(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && sameLetters(text.substr(0, prefix.size()), prefix);
}

// True when the text splits at one of its blanks into a part that is the
// whole of `whole` and a part that begins `begun`, both regardless of case.
bool splitsInto(std::string_view search, std::string_view whole, std::string_view begun) {
    for (std::size_t blank = search.find(' '); blank != std::string_view::npos;
         blank = search.find(' ', blank + 1)) {
        const std::string_view first = search.substr(0, blank), rest = search.substr(blank + 1);
        if (!first.empty() && !rest.empty() && sameLetters(whole, first) && beginsWithLetters(begun, rest))
            return true;
    }
    return false;
}

// The forgiving reading of the search text: the name key begins with it
// regardless of case, or the text splits at a blank into the whole surname
// and the beginning of the first name ("Bauer Klaus", "de Vries Anna").
bool matchesForgivingly(const AddressRecord& r, std::string_view search) {
    const std::string_view key(r.nameKey, strnlen(r.nameKey, kNameKeyLength));
    return beginsWithLetters(key, search) || splitsInto(search, copyFieldText(r.name), copyFieldText(r.vorname));
}

// First name first: the whole first name, then the beginning of the
// surname ("Anna Müller", "Anna de Vr").
bool matchesFirstNameFirst(const AddressRecord& r, std::string_view search) {
    return splitsInto(search, copyFieldText(r.vorname), copyFieldText(r.name));
}

// The walk from the record dbFind delivered: prints every address whose
// name key begins with the search text, byte for byte.
int exactPass(std::string_view searchText, RecordPrinter& printer, StoreWalk& walk) {
    AddressRecord record{};
    const std::size_t keyed = std::min(searchText.size(), std::size_t(42));
    std::memcpy(record.nameKey, searchText.data(), keyed);
    if (!walk.find(record)) return 0;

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

// A shape of name key that every forgiving match has: at position i one of
// the bytes of shape[i] (a character in every case, cp437::foldCase).
// Keys of other shapes are skipped in the index instead of read.
using KeyShape = std::vector<std::string>;

std::string spellings(unsigned char c) {
    std::string bytes;
    for (int b = 1; b < 256; ++b)
        if (cp437::foldCase(static_cast<unsigned char>(b)) == cp437::foldCase(c)) bytes += char(b);
    return bytes;  // ascending
}

// The shapes of the two rules of matchesForgivingly, read through
// buildNameKey: the key begins with the text; or, for a blank that splits
// the text into surname and first name, the key holds the surname (its
// first kNameKeyPart characters), blanks up to kNameKeyPart, then the
// beginning of the first name.
std::vector<KeyShape> forgivingShapes(std::string_view search) {
    std::vector<KeyShape> shapes;
    if (search.size() <= std::size_t(kNameKeyLength)) {
        KeyShape whole;
        for (char c : search) whole.push_back(spellings(static_cast<unsigned char>(c)));
        shapes.push_back(whole);
    }
    for (std::size_t blank = search.find(' '); blank != std::string_view::npos; blank = search.find(' ', blank + 1)) {
        const std::string_view surname = search.substr(0, blank), firstName = search.substr(blank + 1);
        if (surname.empty() || firstName.empty()) continue;
        KeyShape split;
        for (std::size_t i = 0; i < std::size_t(kNameKeyPart); ++i)
            split.push_back(i < surname.size() ? spellings(static_cast<unsigned char>(surname[i])) : " ");
        for (std::size_t i = 0; i < firstName.size() && i < std::size_t(kNameKeyPart); ++i)
            split.push_back(spellings(static_cast<unsigned char>(firstName[i])));
        shapes.push_back(split);
    }
    return shapes;
}

using KeyBytes = std::array<unsigned char, kNameKeyLength>;

KeyBytes keyOf(const AddressRecord& r) {
    KeyBytes key{};
    std::memcpy(key.data(), r.nameKey, strnlen(r.nameKey, kNameKeyLength));
    return key;
}

bool hasShape(const KeyBytes& key, const KeyShape& shape) {
    for (std::size_t i = 0; i < shape.size(); ++i)
        if (shape[i].find(char(key[i])) == std::string::npos) return false;
    return true;
}

// The smallest key above `key` that has the shape, or false when there is
// none: at the last position where a larger spelling exists, take it, and
// the smallest spellings behind it.
bool nextWithShape(const KeyBytes& key, const KeyShape& shape, KeyBytes& next) {
    std::size_t differs = 0;
    while (differs < shape.size() && shape[differs].find(char(key[differs])) != std::string::npos) ++differs;
    for (std::size_t i = std::min(differs + 1, shape.size()); i-- > 0;) {
        const std::string& choice = shape[i];
        const auto larger = std::find_if(choice.begin(), choice.end(),
                                         [&](char c) { return static_cast<unsigned char>(c) > key[i]; });
        if (larger == choice.end()) continue;
        next = KeyBytes{};
        std::copy(key.begin(), key.begin() + std::ptrdiff_t(i), next.begin());
        next[i] = static_cast<unsigned char>(*larger);
        for (std::size_t j = i + 1; j < shape.size(); ++j) next[j] = static_cast<unsigned char>(shape[j][0]);
        return true;
    }
    return false;
}

// The shapes of matchesFirstNameFirst: for a blank that splits the text
// into first name and surname, the key begins with the beginning of the
// surname (its first kNameKeyPart characters).
std::vector<KeyShape> firstNameFirstShapes(std::string_view search) {
    std::vector<KeyShape> shapes;
    for (std::size_t blank = search.find(' '); blank != std::string_view::npos; blank = search.find(' ', blank + 1)) {
        const std::string_view firstName = search.substr(0, blank), surname = search.substr(blank + 1);
        if (surname.empty() || firstName.empty()) continue;
        KeyShape begun;
        for (std::size_t i = 0; i < surname.size() && i < std::size_t(kNameKeyPart); ++i)
            begun.push_back(spellings(static_cast<unsigned char>(surname[i])));
        shapes.push_back(begun);
    }
    return shapes;
}

// One reading of the search text beyond the exact one: the shapes of key
// every match has, and the test of a record.
struct Reading {
    std::vector<KeyShape> (*shapes)(std::string_view search);
    bool (*matches)(const AddressRecord& r, std::string_view search);
};

// Every address of the name index, in its order, that matches the reading.
// Only keys of its shapes are read; from any other key the walk jumps
// (dbFind) to the next key that may have one. Every jump lands on a larger
// key and every step is taken once, so a damaged store never loops.
int forgivingPass(int store, std::string_view searchText, const Reading& reading, RecordPrinter& printer,
                  StoreWalk& walk) {
    const std::int32_t count = dbCount(store);
    if (count <= 0 || searchText.empty()) return 0;
    const std::vector<KeyShape> shapes = reading.shapes(searchText);
    AddressRecord record{};
    KeyBytes at{};  // below every key: the walk starts with a jump
    bool onRecord = false;
    int printed = 0;
    for (std::int64_t left = 2 * std::int64_t(count) + 2; left > 0; --left) {
        if (onRecord && std::any_of(shapes.begin(), shapes.end(), [&](const KeyShape& s) { return hasShape(at, s); })) {
            if (!isMatchcodeListRecord(record) && reading.matches(record, searchText)) {
                printer.print(record);
                ++printed;
            }
            if (!walk.next(record)) return printed;
        } else {
            KeyBytes target{}, candidate;
            bool any = false;
            for (const KeyShape& s : shapes)
                if (nextWithShape(at, s, candidate) && (!any || candidate < target)) target = candidate, any = true;
            if (!any) return printed;
            record = AddressRecord{};
            std::memcpy(record.nameKey, target.data(), target.size());
            if (!walk.find(record) || keyOf(record) < target) return printed;  // none at or above the target
        }
        const KeyBytes seen = keyOf(record);
        if (onRecord && seen < at) {  // keys out of order: a damaged index
            walk.foundDamage();
            break;
        }
        at = seen;
        onRecord = true;
    }
    return printed;
}

// Every address of the name index, in its order, that matches.
template <class Matches>
int walkPass(StoreWalk& walk, RecordPrinter& printer, Matches&& matches) {
    int printed = 0;
    walk.forEach([&](const AddressRecord& record) {
        if (!matches(record)) return;
        printer.print(record);
        ++printed;
    });
    return printed;
}

}  // namespace

WalkOutcome consoleLookup(int store, std::string_view searchText, std::uint32_t copyFieldMask, Console& console) {
    StoreWalk walk(store);
    PausingConsole pausing(walk, console);
    RecordPrinter printer(copyFieldMask, pausing);
    int printed = exactPass(searchText, printer, walk);
    for (const Reading& reading : {Reading{forgivingShapes, matchesForgivingly},
                                   Reading{firstNameFirstShapes, matchesFirstNameFirst}}) {
        if (printed > 0 || walk.damaged()) break;
        printed = forgivingPass(store, searchText, reading, printer, walk);
    }
    return {printed, walk.damaged()};
}

WalkOutcome consoleSearch(int store, const exchange::SearchPattern& pattern, std::uint32_t copyFieldMask,
                          Console& console) {
    StoreWalk walk(store);
    PausingConsole pausing(walk, console);
    RecordPrinter printer(copyFieldMask, pausing);
    const int printed = walkPass(walk, printer, [&](const AddressRecord& r) { return pattern.matches(r); });
    return {printed, walk.damaged()};
}

// ---- the walk ----------------------------------------------------------------

void StoreWalk::pause() { dbPause(store_); }

void StoreWalk::resume() {
    bound_ += std::max<std::int32_t>(dbCount(store_), 0);   // what was added meanwhile may follow
    const int resumed = dbResume(store_);
    if (resumed == 0) movedOn_ = true;
    if (resumed < 0) damaged_ = true;
}

bool StoreWalk::first(AddressRecord& record) {
    movedOn_ = false;
    bound_ = std::max<std::int32_t>(dbCount(store_), 0);
    return !damaged_ && take(dbWalkFirst(store_, record));
}

// When the record just visited was deleted or changed during a pause, the
// one after it is current and not yet visited; else the walk steps on.
bool StoreWalk::next(AddressRecord& record) {
    if (damaged_) return false;
    if (movedOn_) {
        movedOn_ = false;
        return dbCurrent(store_, record) > 0;
    }
    return take(dbWalkNext(store_, record));
}

bool StoreWalk::find(AddressRecord& record) {
    movedOn_ = false;
    return !damaged_ && take(dbWalkFind(store_, record));
}

bool StoreWalk::take(DbStep step) {
    if (step == DbStep::Damaged) damaged_ = true;
    return step == DbStep::Record;
}
