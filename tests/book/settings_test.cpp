#include "book/settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "store/fault_fileops.h"
#include "store/power_cut.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

// ---- calls of the save that fail on request ---------------------------------
// This program's own write, fsync and rename stand before the C library's,
// so the save's calls come here. Each passes the call on, unless it is the
// kind armed to fail and works on the save's temporary copy (a name with
// ".settings-" in it).
namespace {

using Bytes = std::vector<unsigned char>;

// The position in this list is the slot number in the block, so the order matters as much as the
// texts: "BTX" is slot 9, which the save test below overwrites.
const char* const kExpectedLabels[kFieldLabelCount] = {
    "Matchcode", "Name",      "Vorname",  "Geburtstag",   "Alter",       "Strasse",
    "Plz / Ort", "Telefon1",  "Telefon2", "BTX",          "Telefax",     "Beruf",
    "Abteilung", "Bankname",  "Bankleitzahl", "Kontonummer", "Sonstiges",
};

// The block a first load appends, written out byte by byte.
Bytes expectedDefaultBlock() {
    // Built without encodeSettings, so that a mistake in the encoder cannot hide in the
    // expectation. The parts add up to the block size: 7 bytes of magic with its NUL, 189
    // reserved, 4 of display flags, 4 of copy mask and 17 labels of 30 bytes make 714.
    Bytes b;
    for (char c : std::string("velmor")) b.push_back(static_cast<unsigned char>(c));
    b.push_back(0);
    b.insert(b.end(), 189, 0);
    // Two little-endian 32-bit numbers: display flags 9 at offset 196 and copy mask 15 at offset
    // 200.
    for (unsigned char c : {0x09, 0x00, 0x00, 0x00, 0x0F, 0x00, 0x00, 0x00}) b.push_back(c);
    for (const char* label : kExpectedLabels) {
        // The slot starts out as zeros, so the copied label is ended and the rest of its 30 bytes
        // is known. The longest label has 12 characters.
        Bytes slot(kFieldLabelSize, 0);
        std::memcpy(slot.data(), label, std::strlen(label));
        b.insert(b.end(), slot.begin(), slot.end());
    }
    return b;
}

using velmor::testing::readFile;
using velmor::testing::writeFile;

// The file must hold at least kSettingsBlockSize bytes; with fewer, the start would lie before the
// beginning of the vector. Callers check the size first or have just seen a load or save succeed.
Bytes tailOf(const Bytes& file) {
    return Bytes(file.end() - kSettingsBlockSize, file.end());
}

// Gives 3, 10, 17 and so on, modulo 256. Neighbouring bytes differ by 7, so content moved by a few
// bytes is noticed, and the pattern cannot contain the magic: from 'v' to 'e' is a step of -17.
Bytes programBytes(std::size_t size) {
    Bytes b(size);
    for (std::size_t i = 0; i < size; ++i) b[i] = static_cast<unsigned char>(i * 7 + 3);
    return b;
}

// Renaming a copy over the file gives the name another inode. Comparing inodes therefore shows a
// replacement that comparing bytes would miss when the copy has the same content.
ino_t inodeOf(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0);
    return st.st_ino;
}

// Gives each test a fresh directory with a path for the program file in it. The file itself is not
// created here; a test writes it with the size, mode and owner it needs.
class SettingsFile : public testing::Test {
protected:
    // An assertion that fails here keeps the test body from running, so no test works on an empty
    // path.
    void SetUp() override {
        const std::string made = velmor::testing::makeTempDir("settings");
        ASSERT_FALSE(made.empty()) << "no temporary directory";
        dir_ = made;
        program_ = dir_ / "velmor";
    }
    void TearDown() override {
        // Removing the entries needs write and search permission on the directory, so the owner's
        // rights are put back before remove_all.
        fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(dir_);
    }
    // Files of the directory other than the program file: temporary copies
    // must never be left behind.
    std::vector<std::string> strayFiles() const {
        // The names come in the order of the directory, which is unspecified; a test that expects
        // more than one has to sort them. Links and subdirectories a test made itself are listed
        // too.
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_))
            if (e.path() != program_) names.push_back(e.path().filename().string());
        return names;
    }

    fs::path dir_;
    fs::path program_;
};

// The size of 10 is the edge case: the file is shorter than a block, so there is no tail to look
// at, and the load must still append and give 724 bytes.
TEST_F(SettingsFile, FirstLoadAppendsTheDefaultBlockExactly) {
    for (std::size_t size : {std::size_t(5000), std::size_t(10)}) {
        const Bytes program = programBytes(size);
        writeFile(program_, program);
        SettingsBlock block{};
        EXPECT_EQ(loadSettings(program_.c_str(), block), 1) << size;

        // The three checks together pin the whole file: its length, the old bytes in front, and
        // the new 714 bytes behind them.
        const Bytes after = readFile(program_);
        ASSERT_EQ(after.size(), size + kSettingsBlockSize);
        EXPECT_TRUE(std::equal(program.begin(), program.end(), after.begin())) << "program bytes kept";
        EXPECT_EQ(tailOf(after), expectedDefaultBlock());

        EXPECT_EQ(block.displayFlags, 9u);
        EXPECT_EQ(block.copyFieldMask, 15u);
        for (int n = 0; n < kFieldLabelCount; ++n) EXPECT_STREQ(block.fieldLabels[n], kExpectedLabels[n]);
        EXPECT_TRUE(strayFiles().empty());
    }
}

TEST_F(SettingsFile, LoadingAgainOnlyReads) {
    writeFile(program_, programBytes(3000));
    SettingsBlock first{};
    ASSERT_EQ(loadSettings(program_.c_str(), first), 1);
    const Bytes once = readFile(program_);
    // Taken after the first load, which itself replaced the file in order to append the block.
    const ino_t inode = inodeOf(program_);

    SettingsBlock second{};
    EXPECT_EQ(loadSettings(program_.c_str(), second), 1);
    EXPECT_EQ(readFile(program_), once);
    EXPECT_EQ(inodeOf(program_), inode) << "a load with a block present must not rewrite the file";
    // Compares the whole structure, including the reserved bytes that it carries along from the
    // file.
    EXPECT_EQ(std::memcmp(&first, &second, sizeof first), 0);
}

TEST_F(SettingsFile, SaveReplacesTheBlockAndChangesOnlyWhatChanged) {
    writeFile(program_, programBytes(3000));
    SettingsBlock block{};
    ASSERT_EQ(loadSettings(program_.c_str(), block), 1);
    const Bytes before = readFile(program_);

    EXPECT_EQ(saveSettings(program_.c_str(), block), 1);
    EXPECT_EQ(readFile(program_), before) << "saving the loaded block writes the same bytes";
    EXPECT_EQ(saveSettings(program_.c_str(), block), 1);
    EXPECT_EQ(readFile(program_), before);

    // Slot 9 begins at 204 + 9 * 30 = 474 within the block and ends at 503. These are the bounds
    // the loop below leaves out.
    setFieldLabel(block, 9, "Handy");
    EXPECT_EQ(saveSettings(program_.c_str(), block), 1);
    const Bytes after = readFile(program_);
    ASSERT_EQ(after.size(), before.size());
    const std::size_t blockStart = before.size() - kSettingsBlockSize;
    for (std::size_t i = 0; i < after.size(); ++i) {
        const bool inSlot9 = i >= blockStart + 474 && i <= blockStart + 503;
        if (!inSlot9) {
            ASSERT_EQ(after[i], before[i]) << "byte " << i << " outside slot 9 changed";
        }
    }
    // Looks at the label and the three bytes after it, so a text that is copied without its end
    // would show.
    EXPECT_EQ(std::memcmp(&after[blockStart + 474], "Handy\0\0\0", 8), 0);

    SettingsBlock reloaded{};
    ASSERT_EQ(loadSettings(program_.c_str(), reloaded), 1);
    EXPECT_STREQ(reloaded.fieldLabels[9], "Handy");
    EXPECT_TRUE(strayFiles().empty());
}

TEST_F(SettingsFile, SaveKeepsModeAndReservedBytes) {
    Bytes program = programBytes(2000);
    Bytes block = expectedDefaultBlock();
    // Fills the reserved bytes 7 to 195 with their own offset, so a lost, zeroed or shifted byte
    // is recognised by its value. 195 still fits into a byte.
    for (int i = 7; i < 196; ++i) block[std::size_t(i)] = static_cast<unsigned char>(i);
    program.insert(program.end(), block.begin(), block.end());
    writeFile(program_, program);
    fs::permissions(program_, fs::perms(0750));

    SettingsBlock loaded{};
    ASSERT_EQ(loadSettings(program_.c_str(), loaded), 1);
    // The flags must change from 9, or the save would find nothing to write, leave the file alone,
    // and the checks of mode and reserved bytes would prove nothing.
    loaded.displayFlags = kDisplaySortByPostcode | kDisplayPictureNever;
    ASSERT_EQ(saveSettings(program_.c_str(), loaded), 1);

    // The file is now the renamed copy, so the mode has to have been carried over to it.
    EXPECT_EQ(fs::status(program_).permissions(), fs::perms(0750));
    const Bytes tail = tailOf(readFile(program_));
    for (int i = 7; i < 196; ++i) ASSERT_EQ(tail[std::size_t(i)], i) << "reserved byte " << i;
    // The two flags together are 0x22, and the lowest byte of the number comes first in the file.
    EXPECT_EQ(tail[196], 0x22);
}

TEST_F(SettingsFile, SaveOnAFileWithoutBlockAppendsInsteadOfOverwriting) {
    const Bytes program = programBytes(4000);
    writeFile(program_, program);
    SettingsBlock block{};
    // The block comes from memory, not from a load, so the save itself has to notice that the last
    // 714 bytes are program code. Writing over them would leave 4000 bytes instead of 4714.
    setDefaultSettings(block);
    ASSERT_EQ(saveSettings(program_.c_str(), block), 1);
    const Bytes after = readFile(program_);
    ASSERT_EQ(after.size(), program.size() + kSettingsBlockSize);
    EXPECT_TRUE(std::equal(program.begin(), program.end(), after.begin()));
}

TEST_F(SettingsFile, ReadOnlyFileGivesDefaultsInMemoryAndStaysUnchanged) {
    const Bytes program = programBytes(2500);
    writeFile(program_, program);
    // Only the file loses its write permission. The directory still allows a copy and a rename, so
    // the refusal rests on the mode of the file.
    fs::permissions(program_, fs::perms(0555));

    SettingsBlock block{};
    EXPECT_EQ(loadSettings(program_.c_str(), block), 0) << "the append cannot be made";
    // A return of 0 does not mean an untouched block: for a readable file without a block the
    // defaults are filled in even though they could not be stored. A missing file is different,
    // see MissingOrUnusableFileLeavesTheCopyAsItWas.
    EXPECT_EQ(block.displayFlags, 9u);
    EXPECT_EQ(block.copyFieldMask, 15u);
    for (int n = 0; n < kFieldLabelCount; ++n) EXPECT_STREQ(block.fieldLabels[n], kExpectedLabels[n]);
    EXPECT_EQ(saveSettings(program_.c_str(), block), 0);
    EXPECT_EQ(readFile(program_), program);
    EXPECT_EQ(fs::status(program_).permissions(), fs::perms(0555));
    EXPECT_TRUE(strayFiles().empty());
}

// The copy exists and then its write, its sync or its rename over the file
// fails: the save reports it, the copy is gone, the file is as it was.
TEST_F(SettingsFile, ASaveThatFailsAfterTheCopyExistsLeavesTheFileAndNoCopy) {
    writeFile(program_, programBytes(5000));
    SettingsBlock block{};
    ASSERT_EQ(loadSettings(program_.c_str(), block), 1);
    const Bytes before = readFile(program_);
    const ino_t inode = inodeOf(program_);
    // Changes the block once for all three rounds. Since each round fails, the file keeps the old
    // block, and the next round again has something to write.
    block.displayFlags = kDisplaySortByMatchcode | kDisplayPictureNever;
    setFieldLabel(block, kLabelSonstiges, "Hobbys");
    FaultyFiles files;
    for (FileOp call : {FileOp::Write, FileOp::Sync, FileOp::Rename}) {
        SCOPED_TRACE("call " + std::to_string(int(call)));
        FaultPlan plan;
        plan.op = call;
        // Limits the fault to calls on the temporary copy, so that other file operations go
        // through.
        plan.pathPart = ".settings-";   // the copy
        files.arm(plan);
        const int saved = saveSettings(program_.c_str(), block);
        // Disarmed before the checks, which read files themselves. fired() then shows that the
        // fault was really met; without it a save that skipped the call would look like a good
        // result.
        files.disarm();
        ASSERT_TRUE(files.fired()) << "the save made no such call on its copy";
        EXPECT_EQ(saved, 0);
        EXPECT_EQ(readFile(program_), before);
        EXPECT_EQ(inodeOf(program_), inode) << "the file was replaced";
        EXPECT_EQ(strayFiles(), std::vector<std::string>{});
    }
    // The same block as in the failed rounds must now be written, so a failure leaves nothing
    // behind that blocks later saves.
    ASSERT_EQ(saveSettings(program_.c_str(), block), 1) << "the next save goes through";
    SettingsBlock again{};
    ASSERT_EQ(loadSettings(program_.c_str(), again), 1);
    EXPECT_EQ(again.displayFlags, kDisplaySortByMatchcode | kDisplayPictureNever);
    EXPECT_STREQ(again.fieldLabels[kLabelSonstiges], "Hobbys");
}

// A save is reported only once its rename lasts: a power cut right after
// it, losing whatever was not synced (the copy's bytes, its name, the
// rename), leaves the program file with the new block.
TEST_F(SettingsFile, ASavedBlockLastsAPowerCutRightAfterTheSave) {
    writeFile(program_, programBytes(5000));
    SettingsBlock block{};
    ASSERT_EQ(loadSettings(program_.c_str(), block), 1);
    block.displayFlags = kDisplaySortByMatchcode | kDisplayPictureNever;
    // The recorder, the replay and the lookup below share this one string as their key, so it is
    // the resolved path, free of links in the temporary directory's own path.
    const std::string target = fs::canonical(program_).string();
    // Starts from the file's bytes after the first load, so only the save that follows is
    // recorded. The replay has to be built before the recorder is deleted.
    auto* recorder = new PowerCutRecorder({{target, readFile(program_)}});
    ASSERT_EQ(saveSettings(program_.c_str(), block), 1);
    PowerCutReplay replay(*recorder);
    delete recorder;
    // Runs through all recorded steps, so that durable() is asked for the state right after the
    // last one.
    while (replay.step()) {
    }
    const FileImages lasting = replay.durable();
    ASSERT_EQ(lasting.count(target), 1u);
    const fs::path restored = dir_ / "after-the-cut";
    writeFile(restored, lasting.at(target));
    SettingsBlock again{};
    // A return of 1 is not enough here, as a load also succeeds by appending defaults to a file
    // without a block. The flags decide it: a default block would give 9.
    ASSERT_EQ(loadSettings(restored.c_str(), again), 1);
    EXPECT_EQ(again.displayFlags, kDisplaySortByMatchcode | kDisplayPictureNever);
}

TEST_F(SettingsFile, MissingOrUnusableFileLeavesTheCopyAsItWas) {
    // Starts from values that are not the defaults: flags 0x22 and empty labels. If the load
    // filled in defaults for a file it cannot read, the flags would become 9 and label 0 would
    // start with 'M'.
    SettingsBlock block{};
    block.displayFlags = 0x22;
    EXPECT_EQ(loadSettings((dir_ / "absent").c_str(), block), 0);
    EXPECT_EQ(loadSettings(dir_.c_str(), block), 0) << "a directory is no program file";
    EXPECT_EQ(block.displayFlags, 0x22u);
    EXPECT_EQ(block.fieldLabels[0][0], '\0');
    EXPECT_EQ(saveSettings((dir_ / "absent").c_str(), block), 0);
    EXPECT_EQ(saveSettings(dir_.c_str(), block), 0);
    // A failed save must not create the file either.
    EXPECT_FALSE(fs::exists(dir_ / "absent"));
}

TEST_F(SettingsFile, SaveThroughASymlinkReplacesItsTarget) {
    writeFile(program_, programBytes(1000));
    const fs::path link = dir_ / "link";
    fs::create_symlink(program_, link);
    SettingsBlock block{};
    // This load has to append, so it goes through the whole replacement. If the rename hit the
    // link, the link would turn into a regular file and the program file would stay at 1000 bytes.
    ASSERT_EQ(loadSettings(link.c_str(), block), 1);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(readFile(program_).size(), 1000u + kSettingsBlockSize);
}

TEST_F(SettingsFile, CorruptedBlockIsReadSafely) {
    Bytes program = programBytes(1500);
    Bytes block(kSettingsBlockSize, 0xFF);  // no NUL in any label slot, every bit set
    // Copies 7 bytes, the magic with its NUL; without a valid magic the block would count as
    // absent and defaults would be appended.
    std::memcpy(block.data(), "velmor", 7);
    program.insert(program.end(), block.begin(), block.end());
    writeFile(program_, program);

    SettingsBlock loaded{};
    ASSERT_EQ(loadSettings(program_.c_str(), loaded), 1);
    // All 30 bytes of a slot are 0xFF, so the decoder has to put the NUL into the last one itself,
    // which leaves 29 characters.
    for (int n = 0; n < kFieldLabelCount; ++n) EXPECT_EQ(std::strlen(loaded.fieldLabels[n]), 29u) << n;
    // Six bits of the flags and, below, the 17 bits 0 to 16 of the copy mask survive out of 32 set
    // ones.
    EXPECT_EQ(loaded.displayFlags, 0x3Fu) << "bits without meaning are dropped";
    EXPECT_EQ(loaded.copyFieldMask, 0x1FFFFu);

    // The cleaned values differ from the file's bytes, so this save writes. The mask 0x1FFFF then
    // stands as FF FF 01 00 from offset 200.
    ASSERT_EQ(saveSettings(program_.c_str(), loaded), 1);
    const Bytes tail = tailOf(readFile(program_));
    EXPECT_EQ(tail[196], 0x3F);
    EXPECT_EQ(tail[197] | tail[198] | tail[199], 0);
    EXPECT_EQ(tail[200], 0xFF);
    EXPECT_EQ(tail[201], 0xFF);
    EXPECT_EQ(tail[202], 0x01);
    EXPECT_EQ(tail[203], 0x00);
    // The last byte of slot n lies at 204 + n * 30 + 29: 233 for the first slot and 713, the end
    // of the block, for the last.
    for (int n = 0; n < kFieldLabelCount; ++n) EXPECT_EQ(tail[std::size_t(204 + n * 30 + 29)], 0) << n;
}

TEST(SettingsBlockFormat, EitherTelefon1BitSelectsTelefon1AndBothAreWritten) {
    struct Case {
        std::uint32_t inMemory, written;
    };
    // Telefon1 has two bits, 0x40 and 0x8000. Either of them in memory gives 0x8040 in the file; a
    // mask with neither, such as 0x0F or the neighbouring bit 0x10000, passes unchanged.
    const Case cases[] = {{0x40, 0x8040}, {0x8000, 0x8040}, {0x8040, 0x8040}, {0x0F, 0x0F}, {0x10000, 0x10000}};
    for (const Case& c : cases) {
        SettingsBlock block{};
        setDefaultSettings(block);
        block.copyFieldMask = c.inMemory;
        unsigned char bytes[kSettingsBlockSize];
        encodeSettings(block, bytes);
        std::uint32_t written = 0;
        // Puts the number together byte by byte, lowest first, so the test does not depend on the
        // byte order of the machine: 40 80 00 00 becomes 0x8040.
        for (int i = 0; i < 4; ++i) written |= std::uint32_t(bytes[200 + i]) << (8 * i);
        EXPECT_EQ(written, c.written) << std::hex << c.inMemory;
        SettingsBlock decoded{};
        ASSERT_TRUE(decodeSettings(bytes, decoded));
        // What was written is read back with both bits, even where memory had only one before, so
        // a mask can differ from the one that was saved.
        EXPECT_EQ(decoded.copyFieldMask, c.written);
    }
}

TEST(SettingsBlockFormat, DecodeRejectsAWrongMagicAndLeavesTheBlock) {
    unsigned char bytes[kSettingsBlockSize] = {};
    // Only the last letter differs, so a comparison that stops early would accept it.
    std::memcpy(bytes, "velmox", 7);
    SettingsBlock block{};
    block.displayFlags = 5;
    EXPECT_FALSE(decodeSettings(bytes, block));
    EXPECT_EQ(block.displayFlags, 5u);
    std::memcpy(bytes, "velmor", 6);
    // All six letters are right now, and just the seventh byte is wrong. A longer word that begins
    // with the magic must not pass.
    bytes[6] = 'X';  // the magic includes its NUL
    EXPECT_FALSE(decodeSettings(bytes, block));
}

// Any 714 bytes that carry the magic decode to a block that encodes to
// bytes which decode and encode again unchanged.
TEST(SettingsBlockFormat, RandomBlocksReachAFixedPointAfterOneRound) {
    // The fixed seed makes mt19937 give the same numbers in each run, so a failing round can be
    // repeated by its number.
    std::mt19937 random(1234);
    for (int round = 0; round < 500; ++round) {
        unsigned char bytes[kSettingsBlockSize];
        // At least about one byte in four becomes zero, so label slots end at many different
        // lengths, and some have no NUL within reach.
        for (auto& b : bytes) b = static_cast<unsigned char>(random() % 4 == 0 ? 0 : random());
        std::memcpy(bytes, "velmor", 7);
        SettingsBlock block{};
        ASSERT_TRUE(decodeSettings(bytes, block));
        unsigned char once[kSettingsBlockSize];
        encodeSettings(block, once);
        SettingsBlock again{};
        ASSERT_TRUE(decodeSettings(once, again));
        unsigned char twice[kSettingsBlockSize];
        encodeSettings(again, twice);
        // Compares the first encoding with the second, not with the random input: the first
        // decoding may drop flag bits, complete the Telefon1 pair and cut labels, and after that
        // nothing may change any more.
        ASSERT_EQ(std::memcmp(once, twice, sizeof once), 0) << "round " << round;
        // The 189 reserved bytes are the exception and have to match the random input from the
        // first round on.
        ASSERT_EQ(std::memcmp(bytes + 7, once + 7, 189), 0) << "reserved bytes kept";
        for (int n = 0; n < kFieldLabelCount; ++n) ASSERT_LE(std::strlen(block.fieldLabels[n]), 29u);
    }
}

TEST(SettingsBlockFormat, SetFieldLabelCutsAndClearsTheSlot) {
    SettingsBlock block{};
    // Filled with 'x' so that bytes a call leaves behind can be seen; in a zeroed block a slot
    // that was not cleared would go unnoticed.
    std::memset(block.fieldLabels, 'x', sizeof block.fieldLabels);
    setFieldLabel(block, 3, "a label much longer than twenty-nine characters");
    // 29 characters remain, and the thirtieth byte of the slot is the NUL.
    EXPECT_EQ(std::string(block.fieldLabels[3]), std::string("a label much longer than twen"));
    setFieldLabel(block, 4, "");
    // Looks at all 30 bytes: an empty label must clear the slot, not just put a NUL at its start.
    for (char c : block.fieldLabels[4]) EXPECT_EQ(c, '\0');
    EXPECT_EQ(block.fieldLabels[5][0], 'x') << "other slots untouched";

    // A label number outside 0..16 changes nothing: not the block's other
    // fields, not the bytes on either side of it.
    struct Guarded {
        // Each margin of 64 bytes has room for two slots of 30, to match the numbers tried below,
        // two under the range and two above it.
        unsigned char before[64];
        SettingsBlock block;
        unsigned char after[64];
    } guarded;
    std::memset(&guarded, 0x5A, sizeof guarded);
    setDefaultSettings(guarded.block);
    for (int n : {-2, -1, 17, 18}) {
        unsigned char snapshot[sizeof guarded];
        // The comparison covers block and margins in one piece, so a stray write is found wherever
        // in the structure it lands.
        std::memcpy(snapshot, &guarded, sizeof guarded);
        setFieldLabel(guarded.block, n, "out of range");
        EXPECT_EQ(std::memcmp(snapshot, &guarded, sizeof guarded), 0) << "label " << n;
    }
}

TEST(ProgramFile, IsTheRunningExecutable) {
    // Has to come first: programFile() is asked for what this call found out.
    resolveProgramFile();
    const fs::path resolved = programFile();
    EXPECT_TRUE(resolved.is_absolute()) << resolved;
    // On Linux /proc/self/exe leads to the running executable. equivalent() compares the files
    // themselves, so another spelling of the path does no harm.
    EXPECT_TRUE(fs::equivalent(resolved, "/proc/self/exe")) << resolved;
}

// Saving what the file holds already writes nothing: the file keeps its
// inode, so a second hard link to the program keeps seeing the same block.
TEST_F(SettingsFile, SavingAnUnchangedBlockLeavesTheFileAndItsLinksAlone) {
    writeFile(program_, programBytes(3000));
    SettingsBlock block{};
    ASSERT_EQ(loadSettings(program_.c_str(), block), 1);
    const fs::path link = dir_ / "velmor-link";
    fs::create_hard_link(program_, link);
    const ino_t inode = inodeOf(program_);

    // saveSettingsBlock tells Unchanged and Written apart, while saveSettings reports 1 for both:
    // having nothing to write counts as success.
    EXPECT_EQ(saveSettingsBlock(program_.c_str(), block), SettingsSave::Unchanged);
    EXPECT_EQ(saveSettings(program_.c_str(), block), 1);
    EXPECT_EQ(inodeOf(program_), inode) << "an unchanged block must not replace the file";
    EXPECT_EQ(fs::hard_link_count(program_), 2u);

    block.copyFieldMask = kCopyName;
    EXPECT_EQ(saveSettingsBlock(program_.c_str(), block), SettingsSave::Written);
    // After a real change the name has a new inode, and the second link still names the old file.
    EXPECT_NE(inodeOf(program_), inode);
    SettingsBlock reloaded{};
    ASSERT_EQ(loadSettings(program_.c_str(), reloaded), 1);
    EXPECT_EQ(reloaded.copyFieldMask, std::uint32_t(kCopyName));
    // The link lies in the same directory and would be counted as a stray file.
    fs::remove(link);
    EXPECT_TRUE(strayFiles().empty());
}

// Another user's program file is never replaced: the replacement would be
// the saver's own file. The file stays byte for byte and keeps its owner.
// A normal user cannot give a file away; the files root owns are another
// user's that such a user can name. One the user can neither write nor
// replace, so that nothing can come of a save that goes wrong; "" when
// there is none.
std::string aFileOfAnotherUser() {
    for (const char* path : {"/etc/passwd", "/bin/sh", "/usr/bin/env"}) {
        char resolved[PATH_MAX];
        // Resolved first, since /bin/sh is often a symbolic link: the owner and the directory that
        // matter are those of the file it leads to.
        if (::realpath(path, resolved) == nullptr) continue;
        struct stat info {};
        const std::string dir = fs::path(resolved).parent_path();
        if (::stat(resolved, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid != ::geteuid() &&
            ::access(resolved, W_OK) != 0 && ::access(dir.c_str(), W_OK) != 0)
            return resolved;
    }
    return "";
}

// Runs `save` in a child dropped to uid and gid 65534 (a normal user, to
// whom the access checks apply); its exit code, 125 when it cannot drop.
int asNobody(int (*save)(const char* path), const fs::path& path) {
    // The drop happens in a child because it cannot be taken back; the test itself stays root and
    // can go on to check and clean up.
    const pid_t child = ::fork();
    if (child == 0) {
        // The order is needed: groups first, then the gid, the uid last. Once the uid is given up,
        // the process may no longer change its groups.
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(125);
        ::_exit(save(path.c_str()));
    }
    int status = 0;
    // A signal may interrupt the wait, which is then simply repeated; otherwise status would be
    // read without having been set.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal gives 128 plus its number, for example 139 for signal 11, and so
    // cannot be taken for a result of the save.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

SettingsBlock changedBlock() {
    // Differs from the default block in its flags, 0x22 instead of 9, so saving it over a default
    // block is a real change and does not end as Unchanged.
    SettingsBlock block{};
    setDefaultSettings(block);
    block.displayFlags = kDisplaySortByPostcode | kDisplayPictureNever;
    return block;
}

TEST_F(SettingsFile, AFileOwnedByAnotherUserIsNotReplaced) {
    // Only root can give a file away, so a normal user tests the refusal on a system file and
    // leaves the rest out.
    if (::geteuid() != 0) {
        // Refused for its owner, not merely because it cannot be written.
        const std::string other = aFileOfAnotherUser();
        if (other.empty()) GTEST_SKIP() << "no file of another user that this user cannot write";
        const Bytes before = readFile(other);
        EXPECT_EQ(saveSettingsBlock(other.c_str(), changedBlock()), SettingsSave::OwnedByOther) << other;
        EXPECT_EQ(readFile(other), before);
        return;
    }
    writeFile(program_, programBytes(3000));
    SettingsBlock block{};
    ASSERT_EQ(loadSettings(program_.c_str(), block), 1);
    // Given away after the load, so the file already holds a block and the save below can compare
    // with it.
    ASSERT_EQ(::chown(program_.c_str(), 65534, 65534), 0);
    const Bytes before = readFile(program_);
    const ino_t inode = inodeOf(program_);

    // The comparison comes before the question of the owner: an equal block is no error, even in a
    // file that may not be replaced.
    EXPECT_EQ(saveSettingsBlock(program_.c_str(), block), SettingsSave::Unchanged) << "nothing to write";
    block.displayFlags = kDisplaySortByPostcode | kDisplayPictureNever;
    EXPECT_EQ(saveSettingsBlock(program_.c_str(), block), SettingsSave::OwnedByOther);
    EXPECT_EQ(saveSettings(program_.c_str(), block), 0);
    EXPECT_EQ(readFile(program_), before);
    EXPECT_EQ(inodeOf(program_), inode);
    struct stat info {};
    ASSERT_EQ(::stat(program_.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, uid_t(65534));
    EXPECT_TRUE(strayFiles().empty());

    // Without a block the first load cannot append one either: the
    // defaults stay in memory.
    writeFile(program_, programBytes(2000));
    // The file was written anew, so its owner is set again and does not depend on how writeFile
    // treats an existing file.
    ASSERT_EQ(::chown(program_.c_str(), 65534, 65534), 0);
    SettingsBlock fresh{};
    EXPECT_EQ(loadSettings(program_.c_str(), fresh), 0);
    EXPECT_EQ(fresh.displayFlags, kDefaultDisplayFlags);
    EXPECT_EQ(readFile(program_), programBytes(2000));

    // A normal user meets root's file, which everyone may write, in a
    // directory everyone may write: still not the user's to replace.
    fs::remove(program_);
    // The old file is removed first, so this one is created by root and belongs to root.
    writeFile(program_, programBytes(3000));
    ASSERT_EQ(loadSettings(program_.c_str(), block), 1);
    fs::permissions(program_, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                  fs::perms::group_write | fs::perms::others_read | fs::perms::others_write);
    // With mode 0777 and no sticky bit, the system itself would let uid 65534 rename a copy over
    // the file. The refusal can then come only from the save's check of the owner.
    fs::permissions(dir_, fs::perms::all);
    const Bytes rootsFile = readFile(program_);
    const ino_t rootsInode = inodeOf(program_);
    // The lambda captures nothing, so it converts to the plain function pointer that asNobody
    // takes; the result comes back as the child's exit code.
    const int saved = asNobody(
        [](const char* path) {
            // A directory further up may be closed to uid 65534. The save would then fail for
            // another reason, so 124 marks this case and the test is skipped.
            if (::access(path, W_OK) != 0) return 124;   // the file is out of reach
            return int(saveSettingsBlock(path, changedBlock()));
        },
        program_);
    if (saved == 124) GTEST_SKIP() << "uid 65534 cannot reach " << program_;
    EXPECT_EQ(saved, int(SettingsSave::OwnedByOther));
    EXPECT_EQ(readFile(program_), rootsFile);
    EXPECT_EQ(inodeOf(program_), rootsInode);
    EXPECT_TRUE(strayFiles().empty());
}

// ---- the user's own settings file ---------------------------------------------

// XDG_CONFIG_HOME and HOME as the environment has them, put back afterwards.
class Environment {
public:
    // Remembers whether a variable was set at all, as unset and empty are different states. The
    // value is copied because a later setenv may invalidate the pointer from getenv.
    Environment() {
        for (const char* name : {"XDG_CONFIG_HOME", "HOME"}) {
            const char* value = std::getenv(name);
            saved_.push_back({name, value != nullptr, value != nullptr ? value : ""});
        }
    }
    // Runs also when an assertion leaves the test early, so later tests find the environment as it
    // was.
    ~Environment() {
        for (const Saved& v : saved_) {
            if (v.set)
                ::setenv(v.name, v.value.c_str(), 1);
            else
                ::unsetenv(v.name);
        }
    }
    // A null value removes the variable, which lets a table of cases express "unset" beside
    // "empty".
    static void put(const char* name, const char* value) {
        if (value != nullptr)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }

private:
    struct Saved {
        const char* name;
        bool set;
        std::string value;
    };
    std::vector<Saved> saved_;
};

TEST(UserSettingsFile, LiesInTheConfigurationDirectoryOfTheEnvironment) {
    const Environment environment;
    const passwd* user = ::getpwuid(::geteuid());
    ASSERT_NE(user, nullptr);
    // Copied at once: getpwuid returns static storage that a later call, such as one made by the
    // code under test, may overwrite.
    const std::string ofUser = std::string(user->pw_dir) + "/.config/velmor/einstellungen";
    // The cases follow the order of choice: an absolute XDG_CONFIG_HOME, then .config under HOME,
    // then .config under the home directory of the user database. An empty variable counts like an
    // unset one.
    struct Case {
        const char* config;
        const char* home;
        std::string file;
    } cases[] = {
        {"/x/conf", "/h", "/x/conf/velmor/einstellungen"},
        {"relative", "/h", "/h/.config/velmor/einstellungen"},   // only an absolute one counts
        {"", "/h", "/h/.config/velmor/einstellungen"},
        {nullptr, "/h", "/h/.config/velmor/einstellungen"},
        {nullptr, nullptr, ofUser},
        {nullptr, "", ofUser},
    };
    for (const Case& c : cases) {
        Environment::put("XDG_CONFIG_HOME", c.config);
        Environment::put("HOME", c.home);
        EXPECT_EQ(userSettingsFile(), c.file) << (c.config ? c.config : "(unset)") << " " << (c.home ? c.home : "(unset)");
    }
}

// A program file of another user (an installed program) keeps nothing of
// this user's: the block goes to the user's own file, 714 bytes and nothing
// else, written only when it changes; the program file's own block stands
// in until then. The program file stays byte for byte.
TEST_F(SettingsFile, AnotherUsersProgramFileKeepsItsSettingsInTheUsersOwnFile) {
    const Environment environment;
    // Not created here; the save has to make both directories itself.
    const fs::path config = dir_ / "config";
    const fs::path user = config / "velmor" / "einstellungen";
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    writeFile(program_, programBytes(3000));
    SettingsBlock installed{};
    ASSERT_EQ(loadSettings(program_.c_str(), installed), 1);
    EXPECT_TRUE(programFileKeepsSettings(program_.c_str())) << "the user's own program file";
    EXPECT_EQ(settingsFileOf(program_.c_str()), program_.string());
    // Marks the program file's block with a label that is not the default, so that the load
    // further down shows whether it came from there.
    setFieldLabel(installed, kLabelTelefon1, "Handy");
    ASSERT_EQ(saveSettings(program_.c_str(), installed), 1);

    // Placed here so that the part above, on the user's own program file, runs for a normal user
    // too.
    if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
    ASSERT_EQ(::chown(program_.c_str(), 65534, 65534), 0);
    // Taken after the last permitted save; the end of the test compares with it.
    const Bytes program = readFile(program_);
    EXPECT_FALSE(programFileKeepsSettings(program_.c_str()));
    EXPECT_EQ(settingsFileOf(program_.c_str()), user.string());

    SettingsBlock block{};
    EXPECT_EQ(loadSettingsOf(program_.c_str(), block), 1);
    EXPECT_STREQ(block.fieldLabels[kLabelTelefon1], "Handy") << "the program file's block stands in";
    EXPECT_FALSE(fs::exists(config)) << "loading writes nothing";
    // Written although the block equals the one in the program file: the comparison is with the
    // user's own file, which does not exist yet.
    EXPECT_EQ(saveSettingsOf(program_.c_str(), block), SettingsSave::Written) << "no file of the user's yet";

    block.displayFlags = kDisplaySortByPostcode | kDisplayPictureNever;
    EXPECT_EQ(saveSettingsOf(program_.c_str(), block), SettingsSave::Written);
    unsigned char expected[kSettingsBlockSize];
    encodeSettings(block, expected);
    // The user's file is the encoded block alone, with no program bytes before it.
    EXPECT_EQ(readFile(user), Bytes(std::begin(expected), std::end(expected)));
    // The directory made by the save is open to its owner only, mode 0700.
    EXPECT_EQ(fs::status(config / "velmor").permissions(), fs::perms::owner_all);
    const ino_t inode = inodeOf(user);
    EXPECT_EQ(saveSettingsOf(program_.c_str(), block), SettingsSave::Unchanged);
    EXPECT_EQ(inodeOf(user), inode);
    SettingsBlock again{};
    EXPECT_EQ(loadSettingsOf(program_.c_str(), again), 1);
    EXPECT_EQ(again.displayFlags, block.displayFlags);

    // A file that is no block is input: the program's block stands in, and
    // the next save replaces it whole.
    writeFile(user, Bytes(10, 'x'));
    SettingsBlock fromProgram{};
    EXPECT_EQ(loadSettingsOf(program_.c_str(), fromProgram), 1);
    // The program file still has flags 9, while the user's file held 0x22 before it was
    // overwritten, so the value shows which of the two was read.
    EXPECT_EQ(fromProgram.displayFlags, installed.displayFlags);
    // The block is the one saved last, yet the ten bytes in the file do not match it, so the save
    // has to write.
    EXPECT_EQ(saveSettingsOf(program_.c_str(), block), SettingsSave::Written);
    EXPECT_EQ(readFile(user), Bytes(std::begin(expected), std::end(expected)));

    // A link is followed: the file it names is replaced, the link stays.
    const fs::path elsewhere = dir_ / "elsewhere";
    fs::rename(user, elsewhere);
    fs::create_symlink(elsewhere, user);
    // The new mask gives the save something to write; an unchanged block would leave link and
    // target alone and prove nothing.
    block.copyFieldMask = kCopyName;
    EXPECT_EQ(saveSettingsOf(program_.c_str(), block), SettingsSave::Written);
    EXPECT_TRUE(fs::is_symlink(user));
    EXPECT_EQ(fs::file_size(elsewhere), std::uintmax_t(kSettingsBlockSize));

    // A failed write leaves the file as it was and no copy behind.
    const Bytes before = readFile(elsewhere);
    {
        FaultyFiles files;
        FaultPlan plan;
        plan.op = FileOp::Write;
        plan.pathPart = ".settings-";   // the copy
        files.arm(plan);
        // Changed once more so that the save gets as far as the write that is to fail.
        block.copyFieldMask = kCopyStrasse;
        EXPECT_EQ(saveSettingsOf(program_.c_str(), block), SettingsSave::Failed);
        EXPECT_TRUE(files.fired());
    }
    EXPECT_EQ(readFile(elsewhere), before);
    // The one entry is the link. A copy left beside the link's target would show up in the list of
    // the outer directory below.
    EXPECT_EQ(std::distance(fs::directory_iterator(config / "velmor"), fs::directory_iterator()), 1);
    EXPECT_EQ(readFile(program_), program) << "another user's program file was changed";
    EXPECT_EQ(std::vector<std::string>({"config", "elsewhere"}), [&] {
        std::vector<std::string> names = strayFiles();
        // Sorted because a directory gives its entries in no fixed order.
        std::sort(names.begin(), names.end());
        return names;
    }());
}

// Every save of a block that lives in the program file keeps a copy in the
// user's file; a program file without a block (a new build, a new install)
// takes the copy instead of the defaults; one with its block ignores it.
TEST_F(SettingsFile, ANewProgramFileTakesTheCopyOfTheLastSave) {
    const Environment environment;
    const fs::path config = dir_ / "config";
    const fs::path user = config / "velmor" / "einstellungen";
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    writeFile(program_, programBytes(3000));
    SettingsBlock block{};
    ASSERT_EQ(loadSettingsOf(program_.c_str(), block), 1);
    EXPECT_FALSE(fs::exists(user)) << "appending the defaults is no save";
    setFieldLabel(block, 9, "E-Mail");
    ASSERT_EQ(saveSettingsOf(program_.c_str(), block), SettingsSave::Written);
    unsigned char expected[kSettingsBlockSize];
    encodeSettings(block, expected);
    EXPECT_EQ(readFile(user), Bytes(std::begin(expected), std::end(expected)));
    EXPECT_EQ(tailOf(readFile(program_)), Bytes(std::begin(expected), std::end(expected)));

    writeFile(program_, programBytes(4000));   // a new build, without a block
    SettingsBlock fresh{};
    ASSERT_EQ(loadSettingsOf(program_.c_str(), fresh), 1);
    EXPECT_STREQ(fresh.fieldLabels[9], "E-Mail");
    const Bytes program = readFile(program_);
    ASSERT_EQ(program.size(), 4000u + kSettingsBlockSize);
    EXPECT_EQ(tailOf(program), Bytes(std::begin(expected), std::end(expected))) << "the copy is appended";

    // A program file with its own block keeps it, whatever the copy says.
    SettingsBlock other{};
    setDefaultSettings(other);
    setFieldLabel(other, 9, "Pager");
    unsigned char otherBytes[kSettingsBlockSize];
    encodeSettings(other, otherBytes);
    writeFile(user, Bytes(std::begin(otherBytes), std::end(otherBytes)));
    SettingsBlock again{};
    ASSERT_EQ(loadSettingsOf(program_.c_str(), again), 1);
    EXPECT_STREQ(again.fieldLabels[9], "E-Mail");
    EXPECT_EQ(readFile(program_), program);
}

// The user's file under a symbolic link: followed only to a settings block;
// a link to a text file or to nothing is refused and the file it names stays
// as it was. The program file's save is not hurt by a copy refused.
TEST_F(SettingsFile, TheUsersFileIsNeverWrittenThroughALinkToAnotherFile) {
    const Environment environment;
    const fs::path config = dir_ / "config";
    const fs::path user = config / "velmor" / "einstellungen";
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    fs::create_directories(user.parent_path());
    writeFile(program_, programBytes(3000));
    const fs::path text = dir_ / "notes.txt";
    const Bytes notes(24, 'n');
    writeFile(text, notes);
    fs::create_symlink(text, user);
    SettingsBlock block{};
    ASSERT_EQ(loadSettingsOf(program_.c_str(), block), 1);
    EXPECT_STREQ(block.fieldLabels[9], "BTX") << "a text file is no copy";
    block.displayFlags = kDisplaySortByPostcode | kDisplayPictureNever;
    EXPECT_EQ(saveSettingsOf(program_.c_str(), block), SettingsSave::Written);
    EXPECT_EQ(readFile(text), notes);
    EXPECT_TRUE(fs::is_symlink(user));

    fs::remove(user);
    fs::create_symlink(dir_ / "nowhere", user);
    block.displayFlags = kDisplaySortByName | kDisplayPictureNever;
    EXPECT_EQ(saveSettingsOf(program_.c_str(), block), SettingsSave::Written);
    EXPECT_FALSE(fs::exists(dir_ / "nowhere"));

    // A link to a block is followed: its target gets the new one.
    fs::remove(user);
    const fs::path kept = dir_ / "kept-block";
    unsigned char old[kSettingsBlockSize];
    encodeSettings(block, old);
    writeFile(kept, Bytes(std::begin(old), std::end(old)));
    fs::create_symlink(kept, user);
    block.copyFieldMask = kCopyName;
    EXPECT_EQ(saveSettingsOf(program_.c_str(), block), SettingsSave::Written);
    unsigned char now[kSettingsBlockSize];
    encodeSettings(block, now);
    EXPECT_EQ(readFile(kept), Bytes(std::begin(now), std::end(now)));
    EXPECT_TRUE(fs::is_symlink(user));
}

// A FIFO under the name of a settings file: every open of it comes back at
// once (load and save, the program file and the user's file), nothing waits
// for a writer.
TEST_F(SettingsFile, AFifoUnderASettingsNameNeverBlocks) {
    const Environment environment;
    const fs::path config = dir_ / "config";
    const fs::path user = config / "velmor" / "einstellungen";
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    fs::create_directories(user.parent_path());
    ASSERT_EQ(::mkfifo(program_.c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(user.c_str(), 0600), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::alarm(5);   // a blocked open ends the child by SIGALRM
        SettingsBlock block{};
        const bool refused = loadSettings(program_.c_str(), block) == 0 &&
                             saveSettings(program_.c_str(), block) == 0 &&
                             loadSettingsOf(program_.c_str(), block) == 0;
        setDefaultSettings(block);
        writeFile(dir_ / "other", programBytes(100));
        const std::string other = (dir_ / "other").string();
        const bool copyRefused = saveSettingsOf(other.c_str(), block) == SettingsSave::Written;
        ::_exit(refused && copyRefused ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status)) << "an open waited for a writer";
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0);
    EXPECT_EQ(fs::status(user).type(), fs::file_type::fifo);
}

}  // namespace
