// The address record and the layout of the address store.
//
// Contract
// - AddressRecord is the one record of the program: the data record of the
//   store (stored byte for byte), the main form's working record and the
//   record of every tool dialog. 1191 bytes, no padding.
// - Every field is a CP437 text ended by a NUL; the bytes behind the NUL
//   mean nothing. A field of n bytes holds at most n - 1 characters. A new
//   record is all zero bytes.
// - The name key is the first 20 characters of name and the first 20 of
//   vorname, each padded with blanks to 20: always 40 characters and a NUL.
// - A matchcode list record has the name key "?" followed by a matchcode and
//   every other byte zero; the matchcode list of the main form is made of
//   them, and paging and export step over them.
// - The store: base name "adrdat" in the current directory, data size 1191,
//   three indexes (name key, postcode, matchcode), equal keys allowed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "store/repair.h"

struct AddressRecord {
    char matchcode[40];     //    0
    char name[40];          //   40  surname
    char vorname[40];       //   80  first name
    char geburtstag[11];    //  120  birthday, dd.mm.yyyy
    char strasse[40];       //  131
    char plz[9];            //  171  postcode
    char ort[40];           //  180  town
    char telefon1[40];      //  220  free fields 220 .. 579, labels 7 .. 15
    char telefon2[40];      //  260
    char btx[40];           //  300
    char telefax[40];       //  340
    char beruf[40];         //  380
    char abteilung[40];     //  420
    char bankname[40];      //  460
    char bankleitzahl[40];  //  500
    char kontonummer[40];   //  540
    char anrede[40];        //  580  salutation
    char nameKey[43];       //  620  key of the name index (its first 42 bytes)
    char notiz[400];        //  663  note
    char picturePath[128];  // 1063  picture file
};

static_assert(sizeof(AddressRecord) == 1191);
static_assert(offsetof(AddressRecord, matchcode) == 0);
static_assert(offsetof(AddressRecord, name) == 40);
static_assert(offsetof(AddressRecord, vorname) == 80);
static_assert(offsetof(AddressRecord, geburtstag) == 120);
static_assert(offsetof(AddressRecord, strasse) == 131);
static_assert(offsetof(AddressRecord, plz) == 171);
static_assert(offsetof(AddressRecord, ort) == 180);
static_assert(offsetof(AddressRecord, telefon1) == 220);
static_assert(offsetof(AddressRecord, telefon2) == 260);
static_assert(offsetof(AddressRecord, btx) == 300);
static_assert(offsetof(AddressRecord, telefax) == 340);
static_assert(offsetof(AddressRecord, beruf) == 380);
static_assert(offsetof(AddressRecord, abteilung) == 420);
static_assert(offsetof(AddressRecord, bankname) == 460);
static_assert(offsetof(AddressRecord, bankleitzahl) == 500);
static_assert(offsetof(AddressRecord, kontonummer) == 540);
static_assert(offsetof(AddressRecord, anrede) == 580);
static_assert(offsetof(AddressRecord, nameKey) == 620);
static_assert(offsetof(AddressRecord, notiz) == 663);
static_assert(offsetof(AddressRecord, picturePath) == 1063);

// The nine free fields in card order, Telefon1 .. Kontonummer; free field i
// carries label 7 + i.
using FreeField = char (AddressRecord::*)[40];
inline constexpr std::array<FreeField, 9> kFreeFields = {
    &AddressRecord::telefon1, &AddressRecord::telefon2,    &AddressRecord::btx,
    &AddressRecord::telefax,  &AddressRecord::beruf,       &AddressRecord::abteilung,
    &AddressRecord::bankname, &AddressRecord::bankleitzahl, &AddressRecord::kontonummer,
};

// ---- the address store -----------------------------------------------------
inline constexpr const char* kAddressStore = "adrdat";
inline constexpr int kAddressRecordSize = int(sizeof(AddressRecord));
inline constexpr int kNameIndex = 0;
inline constexpr int kPostcodeIndex = 1;
inline constexpr int kMatchcodeIndex = 2;
inline constexpr int kAddressDuplicates = 1;  // every index may hold equal keys

// Key descriptors for btCreate: (offset, length) pairs ended by offset -1.
inline constexpr std::int16_t kAddressKeys[] = {
    620, 42,  // 0: name key
    171, 8,   // 1: Plz
    0,   39,  // 2: Matchcode
    -1,
};

// What a repair assumes when the store's HEADER record cannot be read.
inline constexpr RepairLayout kAddressRepairLayout = {kAddressRecordSize, kAddressKeys};

// ---- name key ----------------------------------------------------------------
inline constexpr int kNameKeyPart = 20;    // characters of name and of vorname
inline constexpr int kNameKeyLength = 40;  // the built key, without its NUL

// Appends blanks to text until it has exactly n characters and puts a NUL
// behind them; a longer text is cut to n. text must hold n + 1 bytes.
void padRight(char* text, int n);

// Builds record.nameKey from record.name and record.vorname.
void buildNameKey(AddressRecord& record);

// ---- matchcode list records --------------------------------------------------
inline constexpr char kMatchcodeListMark = '?';

bool isMatchcodeListRecord(const AddressRecord& record);

// True when an address with this surname would look like a matchcode list
// record: its name key would begin with "?", so the card could not find it
// and its name would turn up in the Matchcode list. The card refuses to
// save such an address; the import counts such a line as not taken over.
bool nameLooksLikeListRecord(const char* surname);

// Makes record the list record of matchcode (cut to 39 characters): every
// byte zero except the name key "?" + matchcode.
void makeMatchcodeListRecord(AddressRecord& record, const char* matchcode);

// ---- matchcode of an imported address ------------------------------------------
// An address without a matchcode gets the one the card's users type: its
// surname (else its first name) in capitals without accents, the umlauts
// and ß written out as in German (Müller: MUELLER, Straße: STRASSE, Çelik:
// CELIK), other characters as they are, cut to the field. An address with
// a matchcode, or with neither name, is left as it is.
void fillMissingMatchcode(AddressRecord& record);
