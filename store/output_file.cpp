/*
 * Writes a file under a fixed name by way of a temporary one. The constructor checks the name and
 * creates the temporary, write appends to it, and commit syncs, closes, checks the name again and
 * renames. A failure in write, or in commit up to the rename, goes through fail, which keeps the
 * first fault and removes the temporary; after that both calls do nothing.
 */
#include "store/output_file.h"

#include <cerrno>

#include <unistd.h>

#include "store/fileops.h"

namespace {

// The name may be written: missing, or a regular file of one link that is
// the user's.
bool mayReplace(const std::string& name) {
    // An inspect that fails counts as a refusal. The link test comes before the existence test, so
    // a link is refused even if its target is missing.
    PathInfo info;
    if (fileOps().inspect(name.c_str(), &info) != 0) return false;
    if (info.link) return false;
    if (!info.exists) return true;
    return info.regular && info.links == 1 && info.ownedByUser;
}

// A name beside `name` in the same directory: ".kopie.txt.<pid>-<n>".
std::string besideName(const std::string& name, int n) {
    // The directory part keeps its slash: "a/b.txt" with process 12 and n 0 gives "a/.b.txt.12-0".
    const std::size_t slash = name.find_last_of('/');
    const std::string dir = slash == std::string::npos ? "" : name.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    return dir + "." + base + "." + std::to_string(::getpid()) + "-" + std::to_string(n);
}

}  // namespace

OutputFile::OutputFile(std::string name) : name_(std::move(name)) {
    if (!mayReplace(name_)) {
        fault_ = OutputFault::Refused;
        return;
    }
    // A name of ours left behind by an earlier run that ended abruptly is
    // skipped, never opened.
    for (int n = 0; n < 100 && handle_ < 0; ++n) {
        temporary_ = besideName(name_, n);
        handle_ = fileOps().create(temporary_.c_str());
        if (handle_ < 0 && errno != EEXIST) break;
    }
    if (handle_ < 0) {
        // The last name tried may be a file that was already there; left set, it would be removed
        // by abandon when the destructor runs.
        temporary_.clear();
        fault_ = OutputFault::CannotCreate;
    }
}

OutputFile::~OutputFile() {
    if (!committed_) abandon();
}

void OutputFile::fail(OutputFault fault) {
    if (fault_ == OutputFault::None) fault_ = fault;
    abandon();
}

// May run twice, from fail and then from the destructor; the reset handle and name make the second
// run do nothing.
void OutputFile::abandon() {
    if (handle_ >= 0) fileOps().close(handle_);
    handle_ = -1;
    if (!temporary_.empty()) fileOps().remove(temporary_.c_str());
    temporary_.clear();
}

bool OutputFile::write(std::string_view bytes) {
    if (!ok()) return false;
    if (bytes.empty()) return true;
    const long count = static_cast<long>(bytes.size());
    // A short count need not set errno, so an older error must not decide the fault.
    errno = 0;
    if (fileOps().write(handle_, bytes.data(), count) == count) return true;
    fail(fileWriteFoundNoRoom(errno) ? OutputFault::NoRoom : OutputFault::WriteFailed);
    return false;
}

bool OutputFile::commit() {
    if (!ok()) return false;
    const FileOps& ops = fileOps();
    errno = 0;
    if (ops.sync(handle_) != 0) {
        fail(fileWriteFoundNoRoom(errno) ? OutputFault::NoRoom : OutputFault::WriteFailed);
        return false;
    }
    const int handle = handle_;
    // Given up before the close, so that fail cannot close the same number a second time.
    handle_ = -1;
    errno = 0;
    if (ops.close(handle) != 0) {
        fail(fileWriteFoundNoRoom(errno) ? OutputFault::NoRoom : OutputFault::WriteFailed);
        return false;
    }
    // Something may have been put under the name meanwhile.
    if (!mayReplace(name_)) {
        fail(OutputFault::Refused);
        return false;
    }
    if (ops.rename(temporary_.c_str(), name_.c_str()) != 0) {
        fail(OutputFault::WriteFailed);
        return false;
    }
    temporary_.clear();
    // From here the new content stands under the name; a failed directory sync is reported, but
    // nothing is taken back.
    committed_ = true;
    if (ops.syncDir(name_.c_str()) != 0) {
        fault_ = OutputFault::WriteFailed;
        return false;
    }
    return true;
}

OutputFault writeOutputFile(const std::string& name, std::string_view bytes) {
    OutputFile file(name);
    file.write(bytes);
    file.commit();
    return file.fault();
}
