// One imported entry (a vCard, a CSV line) on its way into an address
// record: values into fields, what has no field into the Notiz, and the
// counts the import reports.
//
// Contract
// - setField puts a value (Unicode) into a field as CP437: characters
//   CP437 lacks become their nearest letter without the accent, else "?"
//   (counted as replaced). Control characters, which no one can type into
//   a field (C0, DEL, C1: an ESC sequence that would drive a terminal),
//   become "?" (counted as replaced, noticed as ValueFate::Controls); the
//   entry is kept. A character whose CP437 form is a control byte (the
//   DOS glyphs: the bullet, the arrows) becomes "?" as well (counted as
//   replaced). A line break in a one-line field becomes a blank; the Notiz
//   keeps its line breaks and tabs. A value longer than the field is cut there and
//   kept whole in the Notiz as "label: value" (counted as cut, noticed as
//   ValueFate::CutIntoNote). A field set twice keeps the first value, the
//   second goes to the note under the field's label.
// - toNote keeps "label: value" for the Notiz; the Notiz is the entry's own
//   note first, then these lines, each on a line of its own (CR LF). A line
//   is kept whole or not at all: one that finds no room is left out
//   (NoRoomInNote; a cut value's line: CutNoRoom) and a later, shorter one
//   may still fit. An own note longer than the Notiz loses its end
//   (NoteCut), never half of a CR LF. Each of these counts as left out.
// - finish builds the name key and hands back the record, or a refusal
//   when the entry holds nothing; notices() then names every value that
//   was not kept whole where it belonged.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "book/address.h"
#include "book/settings.h"
#include "exchange/field_roles.h"

namespace exchange {

struct ImportTally {
    std::int64_t taken = 0;         // added to the store, and synced
    std::int64_t stored = 0;        // name key stored already: not taken over
    std::int64_t updated = 0;       // --update: a stored address rewritten
    std::int64_t intoNote = 0;      // values without a field of their own moved into the Notiz
    std::int64_t cut = 0;           // values cut to their field, whole in the Notiz
    std::int64_t leftOut = 0;       // values (or a note's end) kept whole nowhere
    std::int64_t replaced = 0;      // characters CP437 lacks
    std::int64_t refused = 0;       // entries refused whole
    std::int64_t failed = 0;        // not stored: the add refused, the disk full, a sync failed
};

// A value of an entry that was not kept whole where it belonged.
enum class ValueFate {
    CutIntoNote,    // longer than its field: the field holds what fits, the Notiz the whole value
    CutNoRoom,      // the same, but its line found no room in the Notiz: kept only cut
    NoRoomInNote,   // its "label: value" line found no room in the Notiz
    NoteCut,        // the entry's own note is longer than the Notiz: its end is lost
    LeftOut,        // a value no field can hold (an embedded picture)
    Controls,       // it held control characters, each kept as "?" (value: as kept)
};

struct ValueNotice {
    ValueFate fate;
    std::string label;   // CP437: the field's or the line's label
    std::string value;   // CP437: the whole value (NoteCut: the lost end; LeftOut: "")
};

class EntryBuilder {
public:
    // Breaks::Normalise: a line break (LF, CR LF or CR) becomes CR LF in the
    // Notiz and a blank elsewhere (vCard). Breaks::Literal keeps CR and LF
    // bytes of one-line fields as they are and makes only a lone LF of the
    // Notiz CR LF (CSV).
    enum class Breaks { Normalise, Literal };
    explicit EntryBuilder(std::int64_t line, Breaks breaks = Breaks::Normalise) : line_(line), breaks_(breaks) {}

    std::int64_t line() const { return line_; }
    bool isSet(int field) const;
    // False when the field held a value already (the value went to the note).
    bool setField(int field, std::u32string_view value, std::string_view noteLabelCp437 = {});
    // The entry's own note, before the "label: value" lines.
    void addNote(std::u32string_view text);
    void toNote(std::string_view labelCp437, std::u32string_view value);
    // The card's UID (UTF-8), which goes beside the store with the address
    // (book/uid_store.h); the first one counts.
    void setUid(std::u32string_view uid);
    const std::string& uid() const { return uid_; }
    // A value that cannot be kept at all (an embedded picture), named by
    // its label.
    void leftOut(std::string_view labelCp437 = "Bild");
    void refuse(std::string reasonCp437);
    bool refused() const { return !refusal_.empty(); }
    // Builds the record; false (with a reason) when the entry is refused or
    // leaves every field empty.
    bool finish(AddressRecord& record, std::string& reason);
    const ImportTally& tally() const { return tally_; }
    const std::vector<ValueNotice>& notices() const { return notices_; }
    // A field as set so far (CP437): the name of a refused entry.
    std::string_view field(int field) const;

private:
    struct NoteLine {
        std::string text;        // "label: value"
        std::size_t valueAt;     // where the value begins in text
        int cutNotice;           // the CutIntoNote notice of a cut value, else -1
    };
    // controls: set to the number of control characters replaced.
    std::string toCp437(std::u32string_view value, bool oneLine, bool path, int& controls);
    // toCp437, noticing the control characters replaced under `label`.
    std::string toCp437Noticed(std::u32string_view value, bool oneLine, bool path, std::string_view label);
    void keepLine(std::string_view label, std::string value, int cutNotice);
    void buildNote();

    std::int64_t line_;
    Breaks breaks_;
    AddressRecord record_{};
    std::string ownNote_;
    std::vector<NoteLine> noteLines_;
    std::vector<ValueNotice> notices_;
    std::string refusal_;
    std::string uid_;
    ImportTally tally_;
};

// Puts values that have a meaning (a mobile number, an e-mail address, a
// job title) into the first empty free field whose label means it
// (field_roles.h), a mobile number into a phone field when no field means
// mobile; else into the note under noteLabel. A place (home, work) is
// matched first where the labels tell one.
class FreeFieldPlacer {
public:
    explicit FreeFieldPlacer(const SettingsBlock& settings);
    void place(EntryBuilder& builder, Role role, Place place, std::u32string_view value,
               std::string_view noteLabelCp437) const;

private:
    int freeField(const EntryBuilder& builder, Role role, Place place) const;
    std::array<FieldRole, 9> roles_{};
};

// Where the readers deliver entries. A reader asks stopRequested() before
// each entry and reads no further once it says so.
class EntrySink {
public:
    virtual void entry(EntryBuilder& builder) = 0;
    virtual bool stopRequested() { return false; }

protected:
    ~EntrySink() = default;
};

}  // namespace exchange
