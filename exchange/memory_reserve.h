// A reserve of memory that lets an import that runs out of memory end as a
// failure with its store settled, instead of dying in the allocator with
// the store's run of changes open (a dirty store).
//
// Contract
// - While a MemoryReserve lives, an allocation that fails frees the
//   reserve and is tried again (std::set_new_handler), and memoryRanOut()
//   is true from then on. The import run polls it between two entries
//   (ImportRun::stopRequested) and stops as for a signal: it commits and
//   settles what it took; the program tells it and ends with 1.
// - kReserveBytes is far more than an entry can take after the failure
//   (an entry's text is at most kEntryBytes) plus the commit and the
//   summary; where that much cannot be had, a quarter, an eighth of it.
//   held() is false when not even that could be had: the import does not
//   begin. A second failure, with the reserve spent, calls lastResort,
//   which settles the store and ends the program at once (the summary is
//   not told then); a failure inside it ends the program with 1.
// - The destructor puts the earlier handler back and frees what is left.
#pragma once

#include <cstddef>
#include <functional>
#include <new>

namespace exchange {

inline constexpr std::size_t kReserveBytes = std::size_t(32) << 20;

class MemoryReserve {
public:
    explicit MemoryReserve(std::function<void()> lastResort);
    ~MemoryReserve();
    MemoryReserve(const MemoryReserve&) = delete;
    MemoryReserve& operator=(const MemoryReserve&) = delete;
    bool held() const;

private:
    std::function<void()> lastResort_;
    std::new_handler previous_;
};

bool memoryRanOut() noexcept;

}  // namespace exchange
