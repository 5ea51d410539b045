// The console lookup: prints the addresses whose name key begins with the
// search text, page by page.
//
// Contract
// - Texts are CP437 here; the Console converts them for the terminal.
// - Starting from dbFind of the search text in the name index, every record
//   whose name key begins with the search text (byte for byte, case
//   sensitive; a text of more than 40 characters never matches) prints its
//   fields selected by copyFieldMask, one per line, and an empty line.
//   Line order: Matchcode, Anrede, Name, Vorname, Geburtstag, Strasse,
//   "Plz Ort", the nine free fields; an empty field prints nothing.
// - Every printed field line counts 1 and is followed by the pause test, the
//   Plz-and-Ort line counts 2 without a test; the empty line counts nothing.
//   The pause: when more than 20 lines are counted, the prompt, one key, and
//   the count starts again from 0; only on a Console that pauses().
// - Stops at the first record that does not match, at the end of the store,
//   or at a read that fails or makes no progress (a damaged store never
//   loops), which the result tells as damage: never taken for the end.
//   Never changes the store. Around each pause the store is let go (dbPause,
//   dbResume), so that the card in another terminal can save meanwhile; when
//   the record being printed was deleted or changed then, the lookup goes on
//   with the record that now follows its old key.
// - Matchcode list records (name key "?" + matchcode) are never printed.
// - Only when that walk prints no address, a second pass over the whole
//   name index prints, in its order, every address whose name key begins
//   with the search text without regard to case (cp437::foldCase), or whose
//   surname equals the text before a blank and whose first name begins with
//   the text after it, both without regard to case. Only when that prints
//   no address either, a third pass takes the words the other way round:
//   the first name equals the text before a blank and the surname begins
//   with the text after it ("Anna Müller"). So wherever an earlier pass
//   finds an address its output is the same. The second and third passes
//   read only the addresses whose name key can match (they skip through the
//   index from one possible key to the next), so a text that finds little
//   costs about what an exact hit costs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "book/address.h"
#include "book/db.h"
#include "exchange/search_match.h"

// Where the lookup writes and waits.
class Console {
public:
    virtual ~Console() = default;
    virtual void write(std::string_view cp437Text) = 0;
    virtual void waitForKey() = 0;
    // False where nobody reads the screen page by page (output or input
    // redirected): the lookup then prints every address without a pause.
    virtual bool pauses() const { return true; }
};

inline constexpr int kSearchTextSize = 128;  // the search text holds at most 127 characters
inline constexpr int kPauseAfterLines = 20;

// What a walk over the store printed, and whether it stopped at damage (a
// read that failed, no end in reach) instead of the end: the output is then
// incomplete.
struct WalkOutcome {
    int printed = 0;
    bool damaged = false;
};

// The lookup on the open store `store` with the given field selection.
WalkOutcome consoleLookup(int store, std::string_view searchText, std::uint32_t copyFieldMask, Console& console);

// A walk over every address of the store's current index, from the first
// record, that lets a program changing the store go ahead while the walk
// waits (pause, resume: dbPause, dbResume). When the record the walk stood
// on was deleted or changed meanwhile, it goes on with the record that now
// follows its old key. Bounded by the store's size, so a damaged store
// never loops; stops for good when the store was left damaged or a read
// failed (damaged() then), which is never taken for the end. Matchcode
// list records are stepped over.
class StoreWalk {
public:
    explicit StoreWalk(int store) : store_(store) {}
    bool first(AddressRecord& record);
    bool next(AddressRecord& record);
    // dbFind as a step of the walk (dbWalkFind).
    bool find(AddressRecord& record);
    // The walk found the store out of order (keys that do not ascend).
    void foundDamage() { damaged_ = true; }
    void pause();
    void resume();
    bool damaged() const { return damaged_; }
    // fn(const AddressRecord&) for every address; an fn that gives bool
    // ends the walk by giving false (a stop was asked).
    template <class Fn>
    void forEach(Fn&& fn) {
        AddressRecord record{};
        if (!first(record)) return;
        for (std::int64_t visited = 1;; ++visited) {
            if (!isMatchcodeListRecord(record)) {
                if constexpr (std::is_same_v<std::invoke_result_t<Fn&, const AddressRecord&>, bool>) {
                    if (!fn(record)) return;
                } else {
                    fn(record);
                }
            }
            if (!next(record)) return;
            if (visited >= bound_) {  // more records than the store holds
                damaged_ = true;
                return;
            }
        }
    }

private:
    bool take(DbStep step);

    int store_;
    std::int64_t bound_ = 0;   // records the walk may meet: the store's count, grown at each resume
    bool movedOn_ = false;
    bool damaged_ = false;
};

// Every address that holds the pattern in a field or its note, in the name
// index's order, printed as the lookup prints.
WalkOutcome consoleSearch(int store, const exchange::SearchPattern& pattern, std::uint32_t copyFieldMask, Console& console);
