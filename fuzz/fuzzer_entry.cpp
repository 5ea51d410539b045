// The libFuzzer entry of one target; VELMOR_FUZZ_TARGET names its function
// in targets.h.
#include "fuzz/targets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return fuzzing::VELMOR_FUZZ_TARGET(data, size);
}
