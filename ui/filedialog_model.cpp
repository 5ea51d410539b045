/*
 * Holds the rules of a file-open dialog without drawing anything: it splits filter lists, lists
 * directories, resolves names and prepares the result. The constructor of FileDialogModel settles
 * patterns and directory and lists once; after that submit takes typed text and activate a list
 * line. Both end in enterDirectory, in choose, or in fail, which leaves the reason in error_.
 * Paths are kept absolute and in UTF-8 for the system calls, with CP437 forms for display and for
 * the caller. writeResult copies what the last successful choose stored, so it belongs after
 * SubmitOutcome::Chosen.
 */
#include "ui/filedialog_model.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "text/cp437.h"

namespace ui {

const char* fileDialogMessage(FileDialogError error) {
    switch (error) {
    case FileDialogError::None: return "";
    case FileDialogError::NoName: return "Bitte einen Dateinamen eingeben."_cp;
    case FileDialogError::FileNotFound: return "Datei nicht gefunden."_cp;
    case FileDialogError::PathNotFound: return "Pfad nicht gefunden."_cp;
    case FileDialogError::NotAFile: return "Das ist keine gewöhnliche Datei."_cp;
    case FileDialogError::NameNotRepresentable:
        return "Der Name enthält Zeichen, die hier nicht dargestellt werden können."_cp;
    case FileDialogError::DirectoryUnreadable: return "Verzeichnis kann nicht gelesen werden."_cp;
    case FileDialogError::PathTooLong:
        return "Der Pfad ist zu lang. Bitte eine Datei näher am Arbeitsverzeichnis wählen."_cp;
    case FileDialogError::TitleTooLong: return "Der Dateiname ist zu lang."_cp;
    }
    return "";
}

// ---- filter list and patterns -------------------------------------------------

std::vector<FileFilter> parseFilterList(const char* filter) {
    // The list is pairs of NUL-terminated strings closed by an empty one: "Text", "*.txt", ""
    // gives one filter. The caller must supply that closing empty string, as nothing else ends the
    // walk.
    std::vector<FileFilter> out;
    if (filter == nullptr) return out;
    for (const char* p = filter; *p != '\0';) {
        FileFilter f;
        f.text = p;
        p += f.text.size() + 1;
        if (*p == '\0') break;   // a text without its pattern
        f.pattern = p;
        p += f.pattern.size() + 1;
        out.push_back(std::move(f));
    }
    return out;
}

namespace {

// The casts keep characters from 0x80 up from becoming negative where char is signed.
bool sameLetter(char a, char b) {
    return cp437::foldCase(static_cast<unsigned char>(a)) == cp437::foldCase(static_cast<unsigned char>(b));
}

// '*' and '?' glob; backtracks only to the last '*', so it stays linear in
// practice and never recurses.
bool globMatch(std::string_view name, std::string_view pattern) {
    // For "a.b.txt" and "*.txt" the star first takes nothing, then grows past "a"; the dot fits
    // but "b" does not, so it grows on to "a.b", after which ".txt" matches to the end.
    std::size_t n = 0, p = 0;
    std::size_t starP = std::string_view::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || (pattern[p] != '*' && sameLetter(pattern[p], name[n])))) {
            ++n;
            ++p;
        } else if (p < pattern.size() && pattern[p] == '*') {
            // The star starts out empty; starP and starN remember where to resume if the rest does
            // not fit.
            starP = p++;
            starN = n;
        } else if (starP != std::string_view::npos) {
            // Lets the last star take one more character and tries again behind it. Earlier stars
            // need no new try, since the last one can take up any characters they would have.
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    // The name is used up here, so the pattern must be too, apart from trailing stars, which match
    // nothing.
    return p == pattern.size();
}

// "*.*" fails on "README" at first for want of a dot; the second try with "*" then accepts it.
bool matchesPattern(std::string_view name, std::string_view pattern) {
    if (globMatch(name, pattern)) return true;
    // As on DOS, "name.*" also takes "name" without any extension.
    if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" &&
        name.find('.') == std::string_view::npos)
        return globMatch(name, pattern.substr(0, pattern.size() - 2));
    return false;
}

std::string_view trimBlanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

}  // namespace

// True at the first pattern that fits. A list without any pattern, such as "" or " ; ", accepts
// each name.
bool matchesPatternList(std::string_view name, std::string_view patterns) {
    bool anyPattern = false;
    while (true) {
        const std::size_t semi = patterns.find(';');
        // Without a semicolon semi is npos, and substr then takes the whole rest.
        const std::string_view one = trimBlanks(patterns.substr(0, semi));
        if (!one.empty()) {
            anyPattern = true;
            if (matchesPattern(name, one)) return true;
        }
        if (semi == std::string_view::npos) break;
        patterns.remove_prefix(semi + 1);
    }
    return !anyPattern;
}

bool hasWildcard(std::string_view text) { return text.find_first_of("*?") != std::string_view::npos; }

// ---- names on disk ------------------------------------------------------------

bool nativeNameToCp437(std::string_view native, std::string& out) {
    out.clear();
    // The loop has no step of its own; nextUtf8 moves i forward.
    for (std::size_t i = 0; i < native.size();) {
        const int c = cp437::fromUnicode(unicode::nextUtf8(native, i));
        // The '?' keeps an unrepresentable name showable although the result is false. A real '?'
        // in the name converts back unchanged and stays representable.
        out += c < 0 ? '?' : char(c);
    }
    // Representable only when the CP437 form names the same bytes again
    // (this also refuses malformed UTF-8 and the aliases CP437 folds).
    return cp437::toUtf8(out) == native;
}

std::string cp437NameToNative(std::string_view cp437Text) { return cp437::toUtf8(cp437Text); }

// ---- directory listing --------------------------------------------------------

namespace {

// Owns the directory stream and closes it on each way out of listDirectory. Copying is barred
// because two owners would close the same stream twice. get() is null if opening failed.
class DirHandle {
public:
    explicit DirHandle(const std::string& path) : dir_(opendir(path.c_str())) {}
    ~DirHandle() {
        if (dir_ != nullptr) closedir(dir_);
    }
    DirHandle(const DirHandle&) = delete;
    DirHandle& operator=(const DirHandle&) = delete;
    DIR* get() const { return dir_; }

private:
    DIR* dir_;
};

std::string foldedName(const std::string& name) {
    std::string f = name;
    for (char& c : f) c = char(cp437::foldCase(static_cast<unsigned char>(c)));
    return f;
}

// Each name is folded once instead of at each comparison. "A.txt" and "a.txt" share a key, so the
// native bytes decide and the order does not depend on the one readdir delivers.
void sortEntries(std::vector<DirEntry>& entries) {
    std::vector<std::pair<std::string, DirEntry>> keyed;
    keyed.reserve(entries.size());
    // Reading e.name beside std::move(e) works because the move is only a cast; the entry is
    // emptied inside emplace_back, after foldedName has returned.
    for (auto& e : entries) keyed.emplace_back(foldedName(e.name), std::move(e));
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        if (a.first != b.first) return a.first < b.first;
        return a.second.native < b.second.native;
    });
    entries.clear();
    for (auto& k : keyed) entries.push_back(std::move(k.second));
}

// name may contain '?' in place of characters; representable records that, and activate refuses
// such an entry.
DirEntry makeEntry(const std::string& native, bool directory) {
    DirEntry e;
    e.native = native;
    e.directory = directory;
    e.representable = nativeNameToCp437(native, e.name);
    return e;
}

// stat follows links, so a link to a directory counts as one. Any failure counts as no directory.
bool isDirectory(const std::string& native) {
    struct stat st {};
    return stat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// "/a/b" gives "/a", while "/a" and "/" both give "/".
std::string parentOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

}  // namespace

// The order is "..", then directories, then files; the patterns apply to files only. Even when the
// directory cannot be read, out holds ".." unless it is the root, so there is a way out.
FileDialogError listDirectory(const std::string& nativeDir, std::string_view patterns, std::vector<DirEntry>& out) {
    out.clear();
    const bool atRoot = nativeDir == "/";
    DirHandle dir(nativeDir);
    if (dir.get() == nullptr) {
        if (!atRoot) out.push_back(makeEntry("..", true));
        return FileDialogError::DirectoryUnreadable;
    }
    std::vector<DirEntry> dirs, files;
    // The descriptor belongs to the stream and is closed with it, so it must not be closed
    // separately.
    const int fd = dirfd(dir.get());
    while (const dirent* d = readdir(dir.get())) {
        const std::string name = d->d_name;
        if (name.empty() || name[0] == '.') continue;   // ".", ".." and hidden names
        struct stat st {};
        // Flag 0 follows links, so a link is listed as what it points to.
        if (fstatat(fd, name.c_str(), &st, 0) != 0) continue;   // dangling link, vanished
        if (S_ISDIR(st.st_mode)) {
            dirs.push_back(makeEntry(name, true));
        } else if (S_ISREG(st.st_mode)) {
            DirEntry e = makeEntry(name, false);
            // Matched against the CP437 name, because the patterns come from the caller or the
            // name edit in that form.
            if (matchesPatternList(e.name, patterns)) files.push_back(std::move(e));
        }
    }
    sortEntries(dirs);
    sortEntries(files);
    if (!atRoot) out.push_back(makeEntry("..", true));
    for (auto& e : dirs) out.push_back(std::move(e));
    for (auto& e : files) out.push_back(std::move(e));
    return FileDialogError::None;
}

// ---- paths ----------------------------------------------------------------------

std::string normalizePath(const std::string& base, const std::string& path) {
    // Works on the text alone: ".." drops the part before it without asking the disk, so links are
    // not resolved. "/home/a" with "../b//./c" gives "/home/b/c", and ".." at the root has no
    // effect. The parts are views into base and path.
    std::vector<std::string_view> parts;
    const auto add = [&parts](std::string_view s) {
        while (!s.empty()) {
            const std::size_t slash = s.find('/');
            const std::string_view part = s.substr(0, slash);
            if (part == "..") {
                if (!parts.empty()) parts.pop_back();
            } else if (!part.empty() && part != ".") {
                parts.push_back(part);
            }
            if (slash == std::string_view::npos) break;
            s.remove_prefix(slash + 1);
        }
    };
    // An absolute path ignores the base.
    if (path.empty() || path[0] != '/') add(base);
    add(path);
    std::string out;
    for (const auto& p : parts) {
        out += '/';
        out += p;
    }
    return out.empty() ? "/" : out;
}

// Expects normalized paths. With working directory "/home/a", "/home/a/x.txt" becomes "x.txt", but
// "/home/ab/x.txt" stays whole because the prefix must end at a slash.
std::string pathForResult(const std::string& workingDir, const std::string& path) {
    if (workingDir == "/") return path.size() > 1 ? path.substr(1) : path;
    if (path.size() > workingDir.size() + 1 && path.compare(0, workingDir.size(), workingDir) == 0 &&
        path[workingDir.size()] == '/')
        return path.substr(workingDir.size() + 1);
    return path;
}

// ---- the dialog's state -----------------------------------------------------------

namespace {

std::string currentDirectory() {
    std::vector<char> buffer(4096);
    while (getcwd(buffer.data(), buffer.size()) == nullptr) {
        // Only a buffer that is too small is worth another try. Other errors, or a failure with
        // more than 1 MiB, fall back to the root.
        if (errno != ERANGE || buffer.size() > (1u << 20)) return "/";
        buffer.resize(buffer.size() * 2);
    }
    return buffer.data();
}

// The caller's text in a buffer of `size` bytes, read up to its NUL but
// never past the buffer.
std::string boundedText(const char* text, DWORD size) {
    if (text == nullptr) return {};
    const void* nul = std::memchr(text, '\0', size);
    return std::string(text, nul != nullptr ? static_cast<const char*>(nul) - text : std::ptrdiff_t(size));
}

// Cuts the text to fit and ends it with NUL: size 4 turns "abcdef" into "abc". Size 0 must leave
// first, since size - 1 would wrap around.
void copyBounded(char* to, DWORD size, const std::string& text) {
    if (to == nullptr || size == 0) return;
    const std::size_t n = std::min<std::size_t>(text.size(), size - 1);
    std::memcpy(to, text.data(), n);
    to[n] = '\0';
}

}  // namespace

FileDialogModel::FileDialogModel(const OPENFILENAME& ofn) : FileDialogModel(ofn, currentDirectory()) {}

// The steps build on each other: the filter gives the patterns, lpstrInitialDir the directory, and
// a wildcard in lpstrFile may then replace both. The listing comes last because it needs the final
// pair.
FileDialogModel::FileDialogModel(const OPENFILENAME& ofn, std::string workingDir)
    : workingDir_(normalizePath("/", workingDir)),
      filters_(parseFilterList(ofn.lpstrFilter)),
      flags_(ofn.Flags),
      maxFile_(ofn.nMaxFile),
      maxFileTitle_(ofn.nMaxFileTitle),
      wantsTitle_(ofn.lpstrFileTitle != nullptr) {
    if (!filters_.empty()) {
        const DWORD n = ofn.nFilterIndex;
        // nFilterIndex counts from 1; 0 or a number beyond the list selects the first filter.
        filterIndex_ = n >= 1 && n <= filters_.size() ? int(n - 1) : 0;
        patterns_ = filters_[std::size_t(filterIndex_)].pattern;
    }
    if (ofn.lpstrDefExt != nullptr) {
        defaultExtension_ = ofn.lpstrDefExt;
        // choose adds the dot itself, so ".txt" is stored as "txt".
        if (!defaultExtension_.empty() && defaultExtension_[0] == '.') defaultExtension_.erase(0, 1);
    }

    directory_ = workingDir_;
    if (ofn.lpstrInitialDir != nullptr && ofn.lpstrInitialDir[0] != '\0') {
        const std::string initial = normalizePath(workingDir_, cp437NameToNative(ofn.lpstrInitialDir));
        // An initial directory that does not exist is passed over, and the working directory
        // stays.
        if (isDirectory(initial)) directory_ = initial;
    }

    nameText_ = boundedText(ofn.lpstrFile, ofn.nMaxFile);
    if (hasWildcard(nameText_)) {
        // A preset pattern ("*.txt", "bilder/*.pcx") filters the listing.
        const std::size_t slash = nameText_.rfind('/');
        if (slash != std::string::npos) {
            const std::string dir =
                normalizePath(directory_, cp437NameToNative(std::string_view(nameText_).substr(0, slash + 1)));
            if (isDirectory(dir)) directory_ = dir;
            nameText_.erase(0, slash + 1);
        }
        patterns_ = nameText_;
    }
    // The result can be ignored, as '?' is good enough for display; system calls use directory_.
    nativeNameToCp437(directory_, directoryText_);
    relist();
}

void FileDialogModel::relist() { listError_ = listDirectory(directory_, patterns_, entries_); }

void FileDialogModel::selectFilter(int index) {
    if (index < 0 || std::size_t(index) >= filters_.size()) return;
    filterIndex_ = index;
    patterns_ = filters_[std::size_t(index)].pattern;
    // A pattern in the name gives way to the new filter's, while a plain file name is kept.
    if (nameText_.empty() || hasWildcard(nameText_)) nameText_ = patterns_;
    relist();
}

SubmitOutcome FileDialogModel::fail(FileDialogError error) {
    error_ = error;
    return SubmitOutcome::Failed;
}

SubmitOutcome FileDialogModel::enterDirectory(const std::string& native) {
    // Listed aside first, so after a failure directory_ and entries_ still describe the same old
    // place.
    std::vector<DirEntry> listed;
    const FileDialogError e = listDirectory(native, patterns_, listed);
    if (e != FileDialogError::None) return fail(e);   // stay where the user can go on
    directory_ = native;
    nativeNameToCp437(directory_, directoryText_);
    entries_ = std::move(listed);
    listError_ = FileDialogError::None;
    error_ = FileDialogError::None;
    return SubmitOutcome::Relisted;
}

// Order matters: wildcards first, then directories, and what is left is taken as a file name.
// Relative text is resolved against the dialog's directory, not the working directory.
SubmitOutcome FileDialogModel::submit(std::string_view typed) {
    const std::string_view text = trimBlanks(typed);
    if (text.empty()) return fail(FileDialogError::NoName);

    const std::size_t slash = text.rfind('/');
    // The slash stays with the directory part: "bilder/x.txt" splits into "bilder/" and "x.txt",
    // and "/x.txt" keeps "/" so that it remains absolute.
    const std::string_view dirPart = slash == std::string_view::npos ? std::string_view() : text.substr(0, slash + 1);
    const std::string_view lastPart = slash == std::string_view::npos ? text : text.substr(slash + 1);

    if (hasWildcard(text)) {
        if (hasWildcard(dirPart) || lastPart.empty()) return fail(FileDialogError::PathNotFound);
        const std::string dir = normalizePath(directory_, cp437NameToNative(dirPart));
        if (!isDirectory(dir)) return fail(FileDialogError::PathNotFound);
        // enterDirectory lists with patterns_, so the new pattern must be set before the call and
        // taken back if it fails.
        const std::string previous = patterns_;
        patterns_ = std::string(lastPart);
        const SubmitOutcome o = enterDirectory(dir);
        if (o == SubmitOutcome::Failed) {
            patterns_ = previous;
            return o;
        }
        nameText_ = patterns_;
        return o;
    }

    const std::string full = normalizePath(directory_, cp437NameToNative(text));
    // Tested before choose can add the default extension, so typing "docs" enters a directory of
    // that name rather than looking for "docs.txt".
    if (isDirectory(full)) {
        const SubmitOutcome o = enterDirectory(full);
        if (o != SubmitOutcome::Failed) nameText_ = patterns_;
        return o;
    }
    // normalizePath has dropped the final slash, so without this test the text would be taken as a
    // file called "name".
    if (lastPart.empty()) return fail(FileDialogError::PathNotFound);   // "name/" that is no directory
    return choose(full, true);
}

SubmitOutcome FileDialogModel::activate(std::size_t index) {
    if (index >= entries_.size()) return fail(FileDialogError::NoName);
    const DirEntry& e = entries_[index];
    if (!e.representable) return fail(FileDialogError::NameNotRepresentable);
    if (e.directory) {
        // target is a string of its own, because e refers into entries_, which enterDirectory
        // replaces.
        const std::string target = e.native == ".." ? parentOf(directory_) : normalizePath(directory_, e.native);
        return enterDirectory(target);
    }
    // A listed file is taken exactly as it is named, without the default extension.
    return choose(normalizePath(directory_, e.native), false);
}

SubmitOutcome FileDialogModel::choose(std::string native, bool typed) {
    std::string title = native.substr(native.rfind('/') + 1);
    // The search starts at 1, so a leading dot is no extension: with "txt", "brief" becomes
    // "brief.txt" and ".rc" becomes ".rc.txt", while "a.b" stays.
    if (typed && !defaultExtension_.empty() && title.find('.', 1) == std::string::npos) {
        native += '.' + defaultExtension_;
        title += '.' + defaultExtension_;
    }

    struct stat st {};
    // Checked after the extension was added, so the test applies to the very name that is
    // returned.
    if (stat(native.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) return fail(FileDialogError::NotAFile);
    } else {
        const bool pathMustExist = (flags_ & (OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST)) != 0;
        // The directory is checked before the file, so a wrong path is reported as such even with
        // OFN_FILEMUSTEXIST. With neither flag a new name is accepted.
        if (pathMustExist && !isDirectory(parentOf(native))) return fail(FileDialogError::PathNotFound);
        if ((flags_ & OFN_FILEMUSTEXIST) != 0) return fail(FileDialogError::FileNotFound);
    }

    FileDialogResult r;
    // The caller gets CP437 text, so it must convert back to the same bytes; otherwise it would
    // name a different file.
    if (!nativeNameToCp437(pathForResult(workingDir_, native), r.path) || !nativeNameToCp437(title, r.title))
        return fail(FileDialogError::NameNotRepresentable);
    // The offsets are WORDs; a path longer than that never fits anyway.
    if (r.path.size() + 1 > maxFile_ || r.path.size() > 0xFFFF) return fail(FileDialogError::PathTooLong);
    // The title's length matters only if the caller gave a title buffer; the 1 is for the NUL.
    if (wantsTitle_ && r.title.size() + 1 > maxFileTitle_) return fail(FileDialogError::TitleTooLong);

    // The path ends with the title, so "bilder/a.pcx" gives 12 - 5 = 7.
    r.fileOffset = WORD(r.path.size() - r.title.size());
    const std::size_t dot = r.title.rfind('.');
    // Without a dot, or with a leading one only, the offset points at the closing NUL; a dot at
    // the very end gives 0. For "bilder/a.pcx" it is 7 + 1 + 1 = 9, the "p".
    if (dot == std::string::npos || dot == 0) r.fileExtension = WORD(r.path.size());
    else if (dot + 1 == r.title.size()) r.fileExtension = 0;
    else r.fileExtension = WORD(r.fileOffset + dot + 1);

    // Stored only after the checks have passed, so a refused name leaves an earlier result as it
    // was.
    result_ = std::move(r);
    error_ = FileDialogError::None;
    return SubmitOutcome::Chosen;
}

// The sizes are read from ofn again, so it should carry the same buffers as the structure given to
// the constructor; otherwise the length checks in choose do not apply and the texts may be cut. A
// null title buffer is skipped.
void FileDialogModel::writeResult(OPENFILENAME& ofn) const {
    copyBounded(ofn.lpstrFile, ofn.nMaxFile, result_.path);
    copyBounded(ofn.lpstrFileTitle, ofn.nMaxFileTitle, result_.title);
    ofn.nFileOffset = result_.fileOffset;
    ofn.nFileExtension = result_.fileExtension;
}

}  // namespace ui
