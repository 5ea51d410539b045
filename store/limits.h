// Limits of a store, shared by its interface (bt.h) and its file formats
// (format.h) without either including the other.
#pragma once

#include <cstdint>

inline constexpr int kBtMaxKeys = 10;                          // keys (index files) of a store
inline constexpr std::int32_t kBtMaxRecordNumber = 0xFFFFFF;  // record numbers are 24 bits in nodes
