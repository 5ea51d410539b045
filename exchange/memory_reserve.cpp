#include "exchange/memory_reserve.h"

#include <cstdlib>
#include <utility>

#include <unistd.h>

namespace exchange {

namespace {

void* g_reserve = nullptr;
bool g_ranOut = false;
bool g_inLastResort = false;
std::function<void()>* g_lastResort = nullptr;

// Called by operator new when an allocation fails: the reserve goes, and
// the allocation is tried again; without a reserve, the last resort.
void releaseReserve() {
    g_ranOut = true;
    if (g_reserve != nullptr) {
        std::free(g_reserve);
        g_reserve = nullptr;
        return;
    }
    if (g_inLastResort || g_lastResort == nullptr || !*g_lastResort) ::_exit(1);
    g_inLastResort = true;
    (*g_lastResort)();
    ::_exit(1);
}

}  // namespace

MemoryReserve::MemoryReserve(std::function<void()> lastResort) : lastResort_(std::move(lastResort)) {
    // Not touched: it takes address space, not memory, until it is needed.
    for (std::size_t bytes = kReserveBytes; g_reserve == nullptr && bytes >= kReserveBytes / 8; bytes /= 2)
        g_reserve = std::malloc(bytes);
    g_ranOut = false;
    g_inLastResort = false;
    g_lastResort = &lastResort_;
    previous_ = std::set_new_handler(releaseReserve);
}

MemoryReserve::~MemoryReserve() {
    std::set_new_handler(previous_);
    g_lastResort = nullptr;
    std::free(g_reserve);
    g_reserve = nullptr;
}

bool MemoryReserve::held() const { return g_reserve != nullptr; }

bool memoryRanOut() noexcept { return g_ranOut; }

}  // namespace exchange
