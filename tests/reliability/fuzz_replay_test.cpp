// Replays the fuzz targets' inputs as unit tests: the seeds, and every input
// committed under fuzz/regressions/TARGET (each a crash or hang a fuzzer
// found, kept once its cause was fixed). A target aborts on a broken
// property, so a regression fails this test under any build.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "fuzz/targets.h"
#include "support.h"
#include "ui/pcx.h"

namespace reliability {
namespace {

using Target = int (*)(const std::uint8_t*, std::size_t);

// Replays the inputs kept for a target and returns their number. Every
// target has its folder (one without inputs yet holds only ".gitkeep";
// names beginning with '.' are not inputs), so a folder that went missing
// fails here instead of replaying nothing.
int replayRegressions(const char* name, Target target) {
    const fs::path dir = fs::path(VELMOR_FUZZ_DIR) / "regressions" / name;
    EXPECT_TRUE(fs::is_directory(dir)) << dir << " is missing";
    if (!fs::is_directory(dir)) return 0;
    int replayed = 0;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.path().filename().string().front() == '.') continue;
        SCOPED_TRACE(entry.path().string());
        const auto bytes = readFile(entry.path());
        EXPECT_EQ(target(bytes.data(), bytes.size()), 0);
        ++replayed;
    }
    return replayed;
}

TEST(FuzzReplay, StoreSeedsAndRegressions) {
    for (const auto& seed : fuzzing::storeSeeds()) EXPECT_EQ(fuzzing::storeTarget(seed.data(), seed.size()), 0);
    EXPECT_GE(replayRegressions("store", fuzzing::storeTarget), 1) << "the store's kept inputs";
}

TEST(FuzzReplay, PcxSeedsAndRegressions) {
    for (const auto& seed : fuzzing::pcxSeeds()) {
        ui::PcxImage image;
        EXPECT_TRUE(ui::decodePcx(seed.data(), seed.size(), image)) << "a seed should be a picture";
        EXPECT_EQ(fuzzing::pcxTarget(seed.data(), seed.size()), 0);
    }
    replayRegressions("pcx", fuzzing::pcxTarget);
}

TEST(FuzzReplay, SettingsSeedsAndRegressions) {
    for (const auto& seed : fuzzing::settingsSeeds()) EXPECT_EQ(fuzzing::settingsTarget(seed.data(), seed.size()), 0);
    replayRegressions("settings", fuzzing::settingsTarget);
}

TEST(FuzzReplay, ImportSeedsAndRegressions) {
    for (const auto& seed : fuzzing::importSeeds()) EXPECT_EQ(fuzzing::importTarget(seed.data(), seed.size()), 0);
    replayRegressions("import", fuzzing::importTarget);
}

TEST(FuzzReplay, ExchangeSeedsAndRegressions) {
    for (const auto& seed : fuzzing::exchangeSeeds()) EXPECT_EQ(fuzzing::exchangeTarget(seed.data(), seed.size()), 0);
    replayRegressions("exchange", fuzzing::exchangeTarget);
}

TEST(FuzzReplay, AStoreInputHoldsItsFiles) {
    // The split of a store input: what packStore joins, the target takes
    // apart again; an image of a sound store passes the whole target.
    const fuzzing::Bytes input = fuzzing::packStore({{"dt", {1, 2, 3}}, {"nx1", {4}}, {"nx2", {5, 6}}});
    const fuzzing::Bytes expected = {3, 3, 0, 0, 0xFF, 0xFF, 0xFF, 1, 0, 0, 1, 2, 3, 4, 5, 6};
    EXPECT_EQ(input, expected);
    EXPECT_EQ(fuzzing::storeTarget(input.data(), input.size()), 0);
}

}  // namespace
}  // namespace reliability
