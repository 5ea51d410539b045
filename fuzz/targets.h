// The fuzz targets as plain functions, so that the fuzzers (fuzzer_entry.cpp)
// and the replay test (tests/reliability) run the same code, and their seed
// inputs.
//
// A target returns 0 for every input it handles soundly; it aborts (a crash
// libFuzzer records) when a property fails:
// - store: the input is split into the files of a store "f" (format below),
//   kept in memory; the store is opened and walked in every index, changed,
//   closed, and no file may have grown towards 16 MiB; then
//   checkStore and (for data files of up to 120 records) repairStore run on
//   the files. A repair that reports success must leave a store that
//   checkStore finds sound, that opens, and whose btCount is the number of
//   records kept. No record file may stay open.
// - pcx: decodePcx either fails with an empty picture or delivers width x
//   height pixels.
// - import: the input is an import file with its mapping (format below); its
//   separator is detected as the dialog does it, the field names are read,
//   then every line into an address record, which is also formatted as an
//   export line. Every field must end within its size, the name key must be
//   40 characters, a line must have 1 to field count + 1 fields and take at
//   least one byte, an export line must end with CR LF and hold no NUL, and
//   the export line (CP437, the detected separator, behind a field-name
//   line) must read back to the record's 17 values byte for byte.
// - exchange: byte 0 bit 0 chooses the vCard reader (else CSV), bit 1
//   renamed labels (Handy, E-Mail, Firma); the rest is the file. Every entry
//   read has its fields within their sizes and a 40-character name key, a
//   refusal has its reason; the records read are written in the same
//   format and read back to the same fields.
// - settings: the input is a program file. loadSettings either fails or
//   leaves a block that a second load reads back unchanged; saving that
//   block and loading again gives the same block.
//
// Import input: byte 0 bit 0 is "Nach OEM"; byte 1 % 32 is n, then n pairs
// (field position, target % 17); then one byte whose bits 0..7 give
// targets 0..7 the fixed text "Fest"; the rest is the file.
//
// Store input: byte 0 holds k, the number of index files (k = byte % 11).
// Then follow k 3-byte little-endian lengths: of the data file "f.dt" and
// of the index files "f.nx0" .. "f.nx(k-2)"; the last file ("f.nx(k-1)",
// or "f.dt" when k is 0) takes the rest. A length of 0xFFFFFF leaves that
// file out. Then the files' bytes, in that order; files are cut where the
// input ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace fuzzing {

using Bytes = std::vector<std::uint8_t>;

int storeTarget(const std::uint8_t* data, std::size_t size);
int pcxTarget(const std::uint8_t* data, std::size_t size);
int settingsTarget(const std::uint8_t* data, std::size_t size);
int importTarget(const std::uint8_t* data, std::size_t size);
int exchangeTarget(const std::uint8_t* data, std::size_t size);

// The store input holding these files ("dt", "nx0", ... as keys; a missing
// name is left out).
Bytes packStore(const std::map<std::string, Bytes>& files);

std::vector<Bytes> storeSeeds();
std::vector<Bytes> pcxSeeds();
std::vector<Bytes> settingsSeeds();
std::vector<Bytes> importSeeds();
std::vector<Bytes> exchangeSeeds();

}  // namespace fuzzing
