// Temporary directories for the tests: each test gets a directory of its
// own under $TMPDIR (or /tmp when it is unset or empty), so that two runs of
// the suite at once never touch each other's files. Every test that writes a
// file uses one of these.
//
//   velmor::testing::TempDir dir("store");   // $TMPDIR/velmor-store-XXXXXX
//   writeFile(dir / "adrdat.dt", ...);
//   // removed with everything in it when dir goes
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include <unistd.h>

namespace velmor::testing {

// The directory temporary files go into.
inline std::string temporaryRoot() {
    const char* tmp = std::getenv("TMPDIR");
    return tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
}

// A new, empty directory "velmor-<purpose>-XXXXXX" under temporaryRoot();
// "" when it cannot be created.
inline std::string makeTempDir(std::string_view purpose) {
    std::string pattern = temporaryRoot() + "/velmor-" + std::string(purpose) + "-XXXXXX";
    return ::mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
}

// Owns such a directory and removes it with its contents. A directory that
// cannot be created ends the test program: nothing after it could run.
class TempDir {
public:
    explicit TempDir(std::string_view purpose = "test") : path_(makeTempDir(purpose)) {
        if (path_.empty()) std::abort();
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }
    std::string str() const { return path_.string(); }
    std::string operator/(std::string_view name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

}  // namespace velmor::testing
