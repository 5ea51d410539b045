// The program's start, end to end: a copy of the real velmor binary in a
// temporary directory. A store whose files are there but do not open stops
// the program before any screen, with a hint at the repair tool, and leaves
// the files as they were. (Run without a terminal, as here, the card cannot
// offer to repair a store left dirty either: repair_e2e_test asks it.)
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

#include "book/address.h"
#include "store/bt.h"
#include "tests/support/address_store.h"
#include "tests/support/test_support.h"

#ifndef VELMOR_BINARY
#error "VELMOR_BINARY names the built program"
#endif

namespace {

namespace fs = std::filesystem;
using namespace testing_support;

constexpr long kDirtyFlagOffset = 89;
constexpr std::size_t kFileNameSize = 65;

const std::vector<std::string> kStoreFiles = {"adrdat.dt", "adrdat.nx0", "adrdat.nx1", "adrdat.nx2"};

class ProgramStart : public ProgramCopyTest {
protected:
    void SetUp() override { copyProgram(VELMOR_BINARY); }

    void storeWithOneAddress() {
        AddressRecord r{};
        std::strcpy(r.name, "Meier");
        std::strcpy(r.matchcode, "MEIER");
        buildNameKey(r);
        ASSERT_TRUE(velmor::testing::createAddressStore((work_ / "adrdat").string(), {r}));
    }

    // Each file's bytes after the header's file name, which every open
    // rewrites with the path it was opened by.
    std::vector<std::string> storeBytes() {
        std::vector<std::string> bytes;
        for (const std::string& name : kStoreFiles) {
            const std::string text = fs::exists(work_ / name) ? readText(work_ / name) : "<none>";
            bytes.push_back(text.size() > kFileNameSize ? text.substr(kFileNameSize) : text);
        }
        return bytes;
    }
};

void setDirtyFlag(const fs::path& file) {
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(kDirtyFlagOffset);
    f.put('\1');
}

TEST_F(ProgramStart, AStoreThatDoesNotOpenEndsTheProgramWithTheRepairHint) {
    struct Case {
        const char* damage;
        std::function<void(const fs::path&)> apply;
    };
    const std::vector<Case> cases = {
        {"data file left dirty", [](const fs::path& w) { setDirtyFlag(w / "adrdat.dt"); }},
        {"index file left dirty", [](const fs::path& w) { setDirtyFlag(w / "adrdat.nx1"); }},
        {"data file cut short", [](const fs::path& w) { fs::resize_file(w / "adrdat.dt", 10); }},
        {"index file missing", [](const fs::path& w) { fs::remove(w / "adrdat.nx2"); }},
    };
    for (const Case& c : cases) {
        for (const std::vector<std::string>& args : {std::vector<std::string>{}, std::vector<std::string>{"Meier"}}) {
            SCOPED_TRACE(std::string(c.damage) + (args.empty() ? ", windowed" : ", lookup"));
            for (const std::string& name : kStoreFiles) fs::remove(work_ / name);
            storeWithOneAddress();
            c.apply(work_);
            const std::vector<std::string> before = storeBytes();
            const RunResult run = runProgram(program_, args, work_.string());
            EXPECT_EQ(run.exitCode, 1);
            EXPECT_EQ(run.out, "");
            EXPECT_NE(run.err.find("Die Adressendatei ist beschädigt oder wurde nicht ordnungsgemäß geschlossen."),
                      std::string::npos)
                << run.err;
            EXPECT_NE(run.err.find("velmor-check --repair"), std::string::npos) << run.err;
            const std::vector<std::string> after = storeBytes();
            for (std::size_t i = 0; i < kStoreFiles.size(); ++i)
                EXPECT_TRUE(after[i] == before[i]) << kStoreFiles[i] << " was changed";
        }
    }
}

// Files the user may not write are no damage, and a repair would not help:
// the card, which changes the store, says so; the lookup, which only reads,
// works and leaves every file byte for byte as it was.
TEST_F(ProgramStart, AStoreTheUserMayNotWriteIsNotCalledDamaged) {
    storeWithOneAddress();
    const fs::perms readOnly = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
    std::vector<std::string> whole;
    for (const std::string& name : kStoreFiles) {
        fs::permissions(work_ / name, readOnly);
        whole.push_back(readText(work_ / name));
    }
    std::string program = program_;
    std::vector<std::string> prefix;
    if (::geteuid() == 0) {  // root may write anything: run as nobody
        for (const fs::path& d : {dir_.path(), dir_.path() / "bin", work_}) fs::permissions(d, fs::perms::all);
        program = "/usr/bin/setpriv";
        prefix = {"--reuid=65534", "--regid=65534", "--clear-groups", program_};
    }
    fs::permissions(work_, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                               fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    const RunResult run = runProgram(program, prefix, work_.string());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("Ihnen fehlt das Recht, sie zu lesen und zu schreiben."), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("--repair"), std::string::npos) << run.err;

    std::vector<std::string> words = prefix;
    words.push_back("Meier");
    const RunResult lookup = runProgram(program, words, work_.string());
    EXPECT_EQ(lookup.exitCode, 0) << lookup.err;
    EXPECT_EQ(lookup.out, "MEIER\nMeier\n\n");
    for (std::size_t i = 0; i < kStoreFiles.size(); ++i)
        EXPECT_TRUE(readText(work_ / kStoreFiles[i]) == whole[i]) << kStoreFiles[i] << " was changed";
    fs::permissions(work_, fs::perms::all);
}

TEST_F(ProgramStart, ASoundStoreIsNotTakenForADamagedOne) {
    storeWithOneAddress();
    const RunResult run = runProgram(program_, {"Meier"}, work_.string());
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_NE(run.out.find("Meier"), std::string::npos) << run.out;
}

}  // namespace
