/*
 * Creates uniquely named directories and ties their removal, and for WorkingTempDir the
 * process-wide working directory, to the lifetime of an object.
 */
#include "tests/support/temp_dir.h"

#include <cstdlib>
#include <system_error>

#include <unistd.h>

namespace velmor::testing {

std::string temporaryRoot() {
    const char* tmp = std::getenv("TMPDIR");
    return tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
}

std::string makeTempDir(std::string_view purpose) {
    std::string pattern = temporaryRoot() + "/velmor-" + std::string(purpose) + "-XXXXXX";
    // mkdtemp replaces the six X's in place, so pattern itself becomes the path of the new
    // directory.
    return ::mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
}

TempDir::TempDir(std::string_view purpose) : path_(makeTempDir(purpose)) {
    if (path_.empty()) std::abort();
}

TempDir::~TempDir() {
    // With an error_code a failed removal does not throw, which in a destructor would end the
    // program.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

void TempDir::empty() const {
    for (const auto& entry : std::filesystem::directory_iterator(path_)) std::filesystem::remove_all(entry.path());
}

WorkingTempDir::WorkingTempDir(std::string_view purpose) : TempDir(purpose) {
    // Must be read before the switch below, or the destructor would have nowhere to return to.
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(path());
}

WorkingTempDir::~WorkingTempDir() {
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
}

}  // namespace velmor::testing
