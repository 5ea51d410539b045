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
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace reliability {

namespace fs = std::filesystem;

// A temporary directory that is the working directory while it lives.
class TempDir : public velmor::testing::WorkingTempDir {
public:
    TempDir() : velmor::testing::WorkingTempDir("rel") {}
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

using velmor::testing::readFile;
using velmor::testing::writeFile;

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
    case FileOp::Map: return "Map";
    case FileOp::Truncate: return "Truncate";
    case FileOp::SyncDir: return "SyncDir";
    case FileOp::SetMode: return "SetMode";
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
