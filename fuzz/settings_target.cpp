/*
 * Checks that settings kept at the end of a program file survive loading and saving. Each input is
 * written out as the program file, then loaded twice, changed, saved, loaded and saved again, with
 * the file's bytes read back between steps. The order matters: the bytes after the first load are
 * the reference for the second load and for the first save. A broken rule ends in abort, which a
 * fuzzer records as a crash.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <unistd.h>

#include "book/settings.h"
#include "fuzz/targets.h"

namespace fuzzing {

namespace {

[[noreturn]] void broken(const char* what) {
    std::fprintf(stderr, "settings target: %s\n", what);
    std::abort();
}

// A directory of this process for the program file, removed at exit.
const std::string& workDirectory() {
    static const std::string dir = [] {
        const char* shm = "/dev/shm";
        const char* tmp = std::getenv("TMPDIR");
        // Prefers shared memory, which spares the disk, then TMPDIR, then /tmp.
        std::string pattern = std::string(::access(shm, W_OK) == 0 ? shm : tmp != nullptr ? tmp : "/tmp") +
                              "/velmor-fuzz-settings-XXXXXX";
        // mkdtemp writes the final name over the X's in place, so `pattern` then holds the real
        // directory.
        if (::mkdtemp(pattern.data()) == nullptr) broken("no temporary directory");
        return pattern;
    }();
    static const bool cleanup = [] {
        // Registered after `dir` is built, so at exit the handler runs before that string is
        // destroyed. abort skips such handlers, so the directory stays after a failed check.
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(workDirectory(), ignored);
        });
        return true;
    }();
    (void)cleanup;
    return dir;
}

Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Goes field by field, so padding between the fields can't make equal blocks differ.
bool sameBlock(const SettingsBlock& a, const SettingsBlock& b) {
    return std::memcmp(a.magic, b.magic, sizeof a.magic) == 0 &&
           std::memcmp(a.reserved, b.reserved, sizeof a.reserved) == 0 && a.displayFlags == b.displayFlags &&
           a.copyFieldMask == b.copyFieldMask && std::memcmp(a.fieldLabels, b.fieldLabels, sizeof a.fieldLabels) == 0;
}

bool labelsEnded(const SettingsBlock& block) {
    for (const auto& slot : block.fieldLabels)
        if (std::memchr(slot, '\0', sizeof slot) == nullptr) return false;
    return true;
}

}  // namespace

int settingsTarget(const std::uint8_t* data, std::size_t size) {
    const std::string path = workDirectory() + "/velmor";
    {
        // The braces close the stream, which flushes the bytes before loadSettings opens the file.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        if (!out) broken("cannot write the program file");
    }
    SettingsBlock loaded{};
    if (loadSettings(path.c_str(), loaded) != 1) broken("a writable program file does not load");
    if (!labelsEnded(loaded)) broken("a label without its NUL");
    const Bytes afterLoad = readFile(path);
    // Holds for an empty input too, and keeps the subtraction of the block size below within the
    // file.
    if (afterLoad.size() < static_cast<std::size_t>(kSettingsBlockSize)) broken("no block after the load");

    SettingsBlock again{};
    if (loadSettings(path.c_str(), again) != 1 || !sameBlock(loaded, again)) broken("a second load differs");
    if (readFile(path) != afterLoad) broken("a load of a file with its block changed the file");

    // Flips flags chosen by the input: a first byte of 5 flips bits 0 and 2, while 0 saves the
    // block unchanged.
    if (size > 0) loaded.displayFlags ^= data[0];
    if (saveSettings(path.c_str(), loaded) != 1) broken("save failed");
    const Bytes afterSave = readFile(path);
    // Must precede the comparison below, which reads afterLoad without a bound of its own.
    if (afterSave.size() != afterLoad.size()) broken("save changed the file's length");
    if (!std::equal(afterSave.begin(), afterSave.end() - kSettingsBlockSize, afterLoad.begin()))
        broken("save changed the program before the block");
    SettingsBlock saved{};
    if (loadSettings(path.c_str(), saved) != 1) broken("the saved block does not load");
    if (saveSettings(path.c_str(), saved) != 1 || readFile(path) != afterSave) broken("saving a loaded block is not idempotent");
    return 0;
}

}  // namespace fuzzing
