// velmor_fuzz_seeds DIR: writes the seed inputs of every fuzz target to
// DIR/store, DIR/pcx, DIR/settings, DIR/import and DIR/exchange (seed-00, seed-01, ...).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz/targets.h"

namespace {

// Stops at the first failure and leaves the seeds already written. A directory that exists is no
// error to create_directories, so a second run into the same DIR works.
bool writeSeeds(const std::filesystem::path& dir, const std::vector<fuzzing::Bytes>& seeds) {
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    if (error) return false;
    for (std::size_t i = 0; i < seeds.size(); ++i) {
        char name[16];
        // Two digits at least, so names sort in seed order up to seed-99.
        std::snprintf(name, sizeof name, "seed-%02zu", i);
        // A rerun overwrites a seed of the same number; files with higher numbers stay.
        std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(seeds[i].data()), static_cast<std::streamsize>(seeds[i].size()));
        // A failed open also leaves the stream in a failed state, so one test covers open and
        // write.
        if (!out) return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: velmor_fuzz_seeds DIR\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    // && ends the work at the first set that fails, and later directories are not made.
    const bool ok = writeSeeds(dir / "store", fuzzing::storeSeeds()) && writeSeeds(dir / "pcx", fuzzing::pcxSeeds()) &&
                    writeSeeds(dir / "settings", fuzzing::settingsSeeds()) &&
                    writeSeeds(dir / "import", fuzzing::importSeeds()) &&
                    writeSeeds(dir / "exchange", fuzzing::exchangeSeeds());
    if (!ok) std::fprintf(stderr, "velmor_fuzz_seeds: cannot write the seeds to %s\n", argv[1]);
    return ok ? 0 : 1;
}
