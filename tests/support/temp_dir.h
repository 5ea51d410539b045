// Temporary directories for the tests: each test gets a directory of its
// own under $TMPDIR (or /tmp when it is unset or empty), so that two runs of
// the suite at once never touch each other's files. Every test that writes a
// file uses one of these.
//
//   velmor::testing::TempDir dir("store");   // $TMPDIR/velmor-store-XXXXXX
//   writeFile(dir / "adrdat.dt", ...);
//   // removed with everything in it when dir goes
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace velmor::testing {

// The directory temporary files go into.
std::string temporaryRoot();

// A new, empty directory "velmor-<purpose>-XXXXXX" under temporaryRoot();
// "" when it cannot be created.
std::string makeTempDir(std::string_view purpose);

// Owns such a directory and removes it with its contents. A directory that
// cannot be created ends the test program: nothing after it could run.
class TempDir {
public:
    explicit TempDir(std::string_view purpose = "test");
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir();
    const std::filesystem::path& path() const { return path_; }
    std::string str() const { return path_.string(); }
    std::string operator/(std::string_view name) const { return (path_ / name).string(); }
    // Removes everything in the directory.
    void empty() const;

private:
    std::filesystem::path path_;
};

// A TempDir that is the working directory while it lives; the previous
// working directory comes back before the directory goes.
class WorkingTempDir : public TempDir {
public:
    explicit WorkingTempDir(std::string_view purpose = "test");
    ~WorkingTempDir();

private:
    std::filesystem::path previous_;
};

}  // namespace velmor::testing
