// The address book's workload for the benchmark: deterministic German
// addresses in the 1191-byte address record, and the lookups made on them.
//
// - Record i depends only on (seed, i), so a run can regenerate any record
//   without keeping the whole set in memory (peak memory then measures the
//   engines, not the data).
// - Texts are CP437, NUL-terminated, as the program stores them; the name
//   key is surname and first name, each cut or blank-padded to 20
//   characters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace bench {

// Field offsets and sizes of the address record.
inline constexpr int kRecordSize = 1191;
inline constexpr int kMatchcodeAt = 0, kMatchcodeSize = 40;
inline constexpr int kNameAt = 40, kNameSize = 40;
inline constexpr int kFirstNameAt = 80, kFirstNameSize = 40;
inline constexpr int kBirthdayAt = 120, kBirthdaySize = 11;
inline constexpr int kStreetAt = 131, kStreetSize = 40;
inline constexpr int kPostcodeAt = 171, kPostcodeSize = 9;
inline constexpr int kTownAt = 180, kTownSize = 40;
inline constexpr int kPhoneAt = 220, kPhoneSize = 40;
inline constexpr int kSalutationAt = 580, kSalutationSize = 40;
inline constexpr int kNameKeyAt = 620, kNameKeySize = 43;
inline constexpr int kNamePartLength = 20;

// The three keys of the address store: (offset, length), ended by -1.
inline constexpr std::int16_t kStoreKeys[] = {620, 42, 171, 8, 0, 39, -1, 0};
inline constexpr int kNameKeyLength = 42;
inline constexpr int kPostcodeKeyLength = 8;
inline constexpr int kMatchcodeKeyLength = 39;

using Record = std::vector<char>;  // kRecordSize bytes

// Fills record (kRecordSize bytes) with address number i of the set.
void makeAddress(std::uint64_t seed, std::int64_t i, char* record);

// A name-key field: the kNameKeySize bytes at kNameKeyAt, zero-filled behind
// the text.
struct NameKey {
    char bytes[kNameKeySize];
};

// The lookups of one run, chosen before any timing starts.
struct Queries {
    std::vector<NameKey> readKeys;      // name keys of existing addresses
    std::vector<NameKey> findPrefixes;  // the first letters of existing surnames
};
Queries makeQueries(std::uint64_t seed, std::int64_t count, int reads, int finds);

// Length of the text in a fixed field (up to its first NUL).
std::size_t fieldLength(const char* field, std::size_t size);

// Order-sensitive checksum of delivered records: the phone field is unique
// per address, so two engines agree only on the same records in the same
// order.
std::uint64_t mixRecord(std::uint64_t sum, const char* record);

}  // namespace bench
