// Helpers of the reliability tests: a temporary working directory per test
// and a file layer over the system's that skips fsync (a crash of the
// process, not of the machine, is what these tests model, and the kernel
// keeps every completed write of a killed process).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include "store/fault_fileops.h"
#include "store/fileops.h"
#include "store/lio.h"
#include "tests/support/temp_dir.h"

namespace reliability {

namespace fs = std::filesystem;

class TempDir {
public:
    TempDir() {
        dir_ = velmor::testing::makeTempDir("rel");
        if (dir_.empty()) std::abort();
        previous_ = fs::current_path();
        fs::current_path(dir_);
    }
    ~TempDir() {
        fs::current_path(previous_);
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return dir_; }
    // Removes every file in the directory.
    void empty() const {
        for (const auto& entry : fs::directory_iterator(dir_)) fs::remove_all(entry.path());
    }

private:
    fs::path dir_;
    fs::path previous_;
};

class NoSyncFiles {
public:
    NoSyncFiles() : ops_(systemFileOps()) {
        ops_.sync = [](int) { return 0; };
        ops_.syncAll = [](const int*, int) { return 0; };
        previous_ = setFileOps(&ops_);
    }
    ~NoSyncFiles() { setFileOps(previous_); }
    NoSyncFiles(const NoSyncFiles&) = delete;
    NoSyncFiles& operator=(const NoSyncFiles&) = delete;

private:
    FileOps ops_;
    const FileOps* previous_;
};

inline std::vector<std::uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline const char* fileOpName(FileOp op) {
    switch (op) {
    case FileOp::Open: return "Open";
    case FileOp::Create: return "Create";
    case FileOp::Read: return "Read";
    case FileOp::Write: return "Write";
    case FileOp::Seek: return "Seek";
    case FileOp::Close: return "Close";
    case FileOp::Rename: return "Rename";
    case FileOp::Remove: return "Remove";
    case FileOp::Size: return "Size";
    case FileOp::Sync: return "Sync";
    case FileOp::Lock: return "Lock";
    case FileOp::Inspect: return "Inspect";
    }
    return "?";
}

// No record file may stay open after a test step.
inline ::testing::AssertionResult noFileOpen() {
    for (int file = 0; file < kLioFiles; ++file) {
        if (lioFileName(file) != nullptr) {
            const std::string name = lioFileName(file);
            lioDiscard(file);
            return ::testing::AssertionFailure() << "record file left open: " << name;
        }
    }
    return ::testing::AssertionSuccess();
}

}  // namespace reliability
