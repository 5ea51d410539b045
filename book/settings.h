// The settings block: the user's settings, kept as the last 714 bytes of the
// program's own file.
//
// Block format (integers little-endian):
//
//   offset  size  field
//        0     7  magic "velmor" and a NUL
//        7   189  reserved: zero in a new block, written back as loaded
//      196     4  displayFlags  (kDisplay* bits; bits 6..31 written as 0)
//      200     4  copyFieldMask (kCopy* bits; bit 15 written equal to bit 6,
//                 bits 17..31 written as 0)
//      204   510  fieldLabels: 17 slots of 30 bytes, each a NUL-terminated
//                 CP437 text of at most 29 characters
//
// Contract
// - The program file is the file that holds the running program's code,
//   fixed once at start by resolveProgramFile; the settings load from and
//   save to it wherever the program was started from. argv[0] never names
//   it: a start with a made-up argv[0] writes into no other file.
// - Loading only reads. A file whose last 714 bytes lack the magic (or that
//   is shorter) gets the defaults in memory at once; then the block is
//   appended to the file. A file that cannot be written keeps its defaults
//   in memory only. The default labels are kDefaultFieldLabels.
// - Saving never writes into the file in place (Linux refuses to open a
//   running executable for writing): a full copy with the new block is
//   written beside it with the file's mode and renamed over it, so the file
//   is replaced whole or not at all. A file that ends with the very block is
//   not replaced; nor is a file without write permission bits, or one owned
//   by another user (the block then stays in memory only).
// - A program file that belongs to another user (an installed program)
//   keeps no block of this user's: the same 714 bytes then live in the
//   user's own file userSettingsFile(), which holds nothing else. It is
//   read whenever the program file is not the user's; while it is missing
//   or no block, the program file's block (only read) or the defaults
//   stand in. It is saved as safely as the program file (a copy renamed
//   over it), its directory made with mode 0700 when missing; loading never
//   writes it. The *Of functions choose the place; the path functions work
//   on the file they are given.
// - Every save through saveSettingsOf of a block that lives in the program
//   file also keeps a copy in userSettingsFile() (written the same way; a
//   copy that cannot be written is no failure of the save). A program file
//   without a block yet (a new build, a new install) then takes that copy
//   instead of the defaults and gets it appended; a program file with its
//   block never looks at the copy.
// - The user's file is written beside its name and renamed over it. A
//   symbolic link under the name is followed only when it leads to a
//   settings block (714 bytes with the magic); a link to anything else or
//   to nothing is refused (Failed), so no other file is ever overwritten.
// - Every settings file is opened for reading one way, with O_NONBLOCK: a
//   FIFO under any of the names never stops the program.
// - A block read from the file is input: a label slot without a NUL is cut
//   at 29 characters; bits without a meaning are dropped; either Telefon1
//   bit of copyFieldMask selects Telefon1 (both are set in memory).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

constexpr int kSettingsBlockSize = 714;
constexpr int kFieldLabelCount = 17;
constexpr int kFieldLabelSize = 30;  // a label holds at most 29 characters

// displayFlags: the sort order and the picture mode of the main form.
constexpr std::uint32_t kDisplaySortByName = 0x01;
constexpr std::uint32_t kDisplaySortByPostcode = 0x02;
constexpr std::uint32_t kDisplaySortByMatchcode = 0x04;
constexpr std::uint32_t kDisplayPictureAlways = 0x08;
constexpr std::uint32_t kDisplayPictureOnButton = 0x10;
constexpr std::uint32_t kDisplayPictureNever = 0x20;

// copyFieldMask: the fields written by "Disk" and printed by the console
// lookup.
constexpr std::uint32_t kCopyMatchcode = 0x1;
constexpr std::uint32_t kCopyName = 0x2;
constexpr std::uint32_t kCopyVorname = 0x4;
constexpr std::uint32_t kCopyGeburtstag = 0x8;
constexpr std::uint32_t kCopyStrasse = 0x10;
constexpr std::uint32_t kCopyPlzOrt = 0x20;
constexpr std::uint32_t kCopyTelefon1 = 0x40;     // bits 6 .. 14: the nine free fields
constexpr std::uint32_t kCopyTelefon1Too = 0x8000;  // written equal to kCopyTelefon1
constexpr std::uint32_t kCopyAnrede = 0x10000;
// The bit of free field i (0 = Telefon1 .. 8 = Kontonummer).
constexpr std::uint32_t copyFreeFieldBit(int i) { return kCopyTelefon1 << i; }

// Label numbers of fieldLabels.
enum FieldLabel {
    kLabelMatchcode = 0,
    kLabelName = 1,
    kLabelVorname = 2,
    kLabelGeburtstag = 3,
    kLabelAlter = 4,
    kLabelStrasse = 5,
    kLabelPlzOrt = 6,
    kLabelTelefon1 = 7,  // 7 .. 15: the nine free fields
    kLabelKontonummer = 15,
    kLabelSonstiges = 16,
};

// The labels of a new block, by label number; the card's string table
// holds them as strings 0..16.
inline constexpr const char* kDefaultFieldLabels[kFieldLabelCount] = {
    "Matchcode", "Name",     "Vorname",   "Geburtstag",   "Alter",       "Strasse",
    "Plz / Ort", "Telefon1", "Telefon2",  "BTX",          "Telefax",     "Beruf",
    "Abteilung", "Bankname", "Bankleitzahl", "Kontonummer", "Sonstiges",
};

constexpr std::uint32_t kDefaultDisplayFlags = kDisplaySortByName | kDisplayPictureAlways;  // 9
constexpr std::uint32_t kDefaultCopyFieldMask =
    kCopyMatchcode | kCopyName | kCopyVorname | kCopyGeburtstag;  // 15

// The block in memory. Its file form is written and read by
// encodeSettings / decodeSettings, never by copying the struct.
struct SettingsBlock {
    char magic[7];
    unsigned char reserved[189];
    std::uint32_t displayFlags;
    std::uint32_t copyFieldMask;
    char fieldLabels[kFieldLabelCount][kFieldLabelSize];
};

// The program's one copy (all zero until the first load).
SettingsBlock& settings();

// Fixes the program file: the file mapped where the program's code runs,
// also when the program was started through the dynamic loader; the
// running executable (/proc/self/exe) when that cannot be told; "" when
// neither names the running file any more. Call once at start, before the
// first load or save.
void resolveProgramFile();
// The resolved program file; "" before resolveProgramFile.
const char* programFile();

// Load settings: 1 when the block was read, or was missing and has been
// appended with the defaults; 0 on failure. When the file cannot be read the
// copy is left as it was; when the block is missing the copy holds the
// defaults even if the append fails.
int loadSettings(const char* path);
int loadSettings(const char* path, SettingsBlock& block);
// What a save did.
enum class SettingsSave {
    Written,       // the file was replaced by a copy that ends with the block
    Unchanged,     // the file ends with these bytes already; nothing written
    OwnedByOther,  // another user owns the file: not replaced
    Failed,        // cannot be read or written (the file is unchanged)
};
// Save settings. A file whose last 714 bytes are no block gets the block
// appended instead of losing its own last bytes.
SettingsSave saveSettingsBlock(const char* path, const SettingsBlock& block);
// 1 when the file now ends with the block (Written or Unchanged), else 0.
int saveSettings(const char* path);
int saveSettings(const char* path, const SettingsBlock& block);
// The user is told once per program run that the settings stay in memory:
// true the first time this is asked after a save of saveSettingsOf failed
// for another user's program file (or saveSettingsBlock refused one),
// false ever after.
bool settingsNotKeptNoticeDue();

// The user's own settings file: $XDG_CONFIG_HOME/velmor/einstellungen (an
// absolute XDG_CONFIG_HOME only), else ~/.config/velmor/einstellungen with
// $HOME or the user's home directory; "" when there is no home.
std::string userSettingsFile();
// True when the block lives in the program file: it belongs to the
// effective user (or cannot be told, as with "").
bool programFileKeepsSettings(const char* program);
// The file the block of this program file is kept in: the program file
// itself or userSettingsFile().
std::string settingsFileOf(const char* program);
// Load and save for the program file `program`, in the place above. Load
// gives 1 when a block was read or the defaults stand in; 0 as loadSettings.
int loadSettingsOf(const char* program, SettingsBlock& block);
SettingsSave saveSettingsOf(const char* program, const SettingsBlock& block);

// A new block: magic, reserved zero, the default flags and mask and the
// 17 default labels.
void setDefaultSettings(SettingsBlock& block);
// Label n (0..16), cut to 29 characters; the rest of the slot is zeroed.
void setFieldLabel(SettingsBlock& block, int n, const char* text);

// The file form of a block, and back. decodeSettings returns false (and
// leaves block unchanged) when the bytes do not begin with the magic.
void encodeSettings(const SettingsBlock& block, unsigned char (&bytes)[kSettingsBlockSize]);
bool decodeSettings(const unsigned char (&bytes)[kSettingsBlockSize], SettingsBlock& block);
