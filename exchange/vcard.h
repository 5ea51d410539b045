// vCard: addresses out as vCard 4.0 (RFC 6350), and vCards 2.1, 3.0 and
// 4.0 in.
//
// Output, one card per address:
//   BEGIN:VCARD / VERSION:4.0 / PRODID
//   N:Name;Vorname;;Anrede;     (Anrede as honorific prefix when it is a
//                                personal one: Herr, Frau, Dr., Prof., ...)
//   FN:Vorname Name             (the Matchcode for an address without names)
//   UID:<uid>                   its UID (book/uid_store.h), when given
//   X-VELMOR-MATCHCODE, X-VELMOR-ANREDE (any other Anrede)
//   BDAY:yyyymmdd               when Geburtstag is a real date written
//                               dd.mm.yyyy; any other text as X-VELMOR-GEBURTSTAG
//   ADR:;;Strasse;Ort;;Plz;
//   free fields by their labels' meaning (field_roles.h): TEL (TYPE voice,
//   cell, fax, pager, home, work; VALUE=text), EMAIL, URL, TITLE, ORG
//   (organisation;department); each with X-VELMOR-FELD=<field> so that our
//   own import puts it back where it was; the others as X-VELMOR-<field>
//   NOTE, PHOTO (file URI, absolute), X-VELMOR-BILD (a relative path as stored)
//   END:VCARD
// - Empty fields are left out. Lines end with CR LF and are folded before
//   75 octets are exceeded, never inside a UTF-8 sequence; text values
//   escape \ , ; and line breaks (the Notiz's CR LF is \n). Control bytes
//   are written as their DOS glyphs (exchange_text.h).
//
// vCard 3.0 (RFC 2426) is the same card with VERSION:3.0, TEL without
// VALUE=text, BDAY as yyyy-mm-dd and PHOTO;VALUE=uri.
//
// Input: see VcardReader.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "book/address.h"
#include "book/settings.h"
#include "exchange/field_roles.h"
#include "exchange/import_entry.h"
#include "exchange/import_source.h"

namespace exchange {

inline constexpr std::size_t kVcardLineOctets = 75;

// What the writer needs besides the record: the current labels and the
// working directory (UTF-8, for the picture's file URI; "" leaves PHOTO
// out for relative paths).
enum class VcardVersion { V4, V3 };

struct VcardContext {
    VcardContext(const SettingsBlock& settings, std::string workingDirectory, VcardVersion version = VcardVersion::V4);
    std::array<FieldRole, 9> roles;   // of the free fields, by their labels
    std::string workingDirectory;
    VcardVersion version;
};

// Appends the card of one address; uid "" leaves UID out.
void appendVcard(const AddressRecord& record, const VcardContext& context, std::string& out,
                 std::string_view uid = {});

// The file of a card in a folder of cards (khard, vdirsyncer): the UID
// made a safe name + ".vcf". Letters, digits and - _ . @ : + = ~ stay;
// every other byte becomes "_" and a leading "." too; a UID changed so, or
// longer than kVcardFileUidBytes, is cut to that and followed by "-" and
// 16 hex digits of its hash, so different UIDs keep different names.
inline constexpr std::size_t kVcardFileUidBytes = 120;
std::string vcardFileName(std::string_view uid);

// Appends one content line, folded, with its CR LF. `line` is UTF-8.
void appendFolded(std::string_view line, std::string& out);

// A text value escaped for vCard 4.0.
std::string escapeText(std::u32string_view text);

// Reads the cards of a file, a line at a time (import_source.h). Every
// card gives one ImportEntry (or a refusal with the card's first line
// number and the reason) through the builder.
//
// - Lines end with CR LF, LF or CR. A line that begins with a blank or a
//   tab continues the one before (folding). A quoted-printable value that
//   ends with "=" continues on the next line (vCard 2.1).
// - Content line: [group.]NAME *(;param) : value. Parameters as NAME=v1,v2
//   (quoted values, RFC 6868 ^n ^^ ^') or bare values (2.1: TEL;CELL;VOICE,
//   QUOTED-PRINTABLE). Values are UTF-8 unless CHARSET says ISO-8859-1,
//   ISO-8859-15 or Windows-1252 (a value that is no UTF-8 reads as
//   Windows-1252). ENCODING=b / BASE64 values are not text.
// - A card ends at its END:VCARD, or at the next BEGIN:VCARD (then it has
//   no end). It is refused whole when a line in it has no ":", when it
//   holds an embedded BEGIN: (passed over to its END:, never past the
//   card's end), when it has no end, when its text is longer than
//   kEntryBytes, or when it holds nothing at all; the reading goes on with
//   the next card.
// - Text outside cards is ignored.
class VcardReader {
public:
    explicit VcardReader(const SettingsBlock& settings) : settings_(settings) {}
    // Calls entry(builder's result) per card; returns the number of cards
    // seen (taken or refused).
    std::int64_t read(ByteSource& source, EntrySink& sink);
    std::int64_t read(std::string_view file, EntrySink& sink);

private:
    const SettingsBlock& settings_;
};

// True when the bytes look like vCards: the first line that is not empty
// is BEGIN:VCARD (any case, after a byte order mark).
bool looksLikeVcard(std::string_view file);

}  // namespace exchange
