// The file-open dialog without its drawing: filter list, name patterns,
// directory listing, name resolution, the existence checks and the result
// written back into OPENFILENAME.
//
// Contract
// 1. Texts given to and taken from this model are CP437 (as everywhere in the
//    program); file names on disk are bytes, read as UTF-8. A name is
//    "representable" when its UTF-8 bytes convert to CP437 and back to the
//    very same bytes. A name that is not is listed with '?' for each
//    character CP437 lacks (and for each malformed byte), cannot be chosen
//    and cannot be entered (NameNotRepresentable): the program could not
//    open it again by its CP437 name.
// 2. The process's working directory is never changed. The dialog keeps its
//    own current directory (an absolute path), starting at lpstrInitialDir
//    when that names a directory, else at the working directory.
// 3. Listing: ".." first (except at "/"), then the subdirectories, then the
//    regular files that match the active patterns; each group sorted without
//    regard to case, then by bytes. Hidden names (starting with '.') are not
//    listed but can be typed. Entries that are neither directories nor
//    regular files (devices, pipes, sockets, dangling links) are left out.
// 4. Patterns: '*' and '?' wildcards, several patterns separated by ';',
//    letters compared without regard to case (ASCII and the CP437 accented
//    pairs such as ä/Ä), and "name.*" also matching "name" without a dot, so
//    "*.*" matches every name as on DOS. An empty pattern list matches all.
// 5. The chosen path is relative to the working directory when the file lies
//    below it ("bilder/anna.pcx"), else absolute ("/tmp/anna.pcx"); "." and
//    ".." are resolved by name (lexically). It is refused when it or its
//    title does not fit the caller's buffers, NUL included.
// 6. Every failure is a FileDialogError; fileDialogMessage gives the German
//    text (CP437) the dialog shows in a message box.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "ui/windows.h"

namespace ui {

enum class FileDialogError {
    None,
    NoName,                  // nothing typed
    FileNotFound,            // OFN_FILEMUSTEXIST and the file does not exist
    PathNotFound,            // the directory part does not exist (OFN_PATHMUSTEXIST, or a pattern/directory typed)
    NotAFile,                // exists, but is a device, pipe or socket
    NameNotRepresentable,    // the name has characters CP437 lacks (contract 1)
    DirectoryUnreadable,     // the directory cannot be listed
    PathTooLong,             // the result does not fit nMaxFile
    TitleTooLong,            // the file title does not fit nMaxFileTitle
};

// German message for the dialog's message box, CP437, static storage.
// "" for None.
const char* fileDialogMessage(FileDialogError error);

// ---- filter list -----------------------------------------------------------
struct FileFilter {
    std::string text;      // shown in the type list, e.g. "Grafik Datei (*.pcx)"
    std::string pattern;   // e.g. "*.pcx" or "*.txt;*.asc"
};

// Parses "text\0pattern\0...text\0pattern\0\0". A text without a pattern
// before the end is dropped. nullptr gives an empty list.
std::vector<FileFilter> parseFilterList(const char* filter);

// True when `name` matches one of the ';'-separated patterns (contract 4).
bool matchesPatternList(std::string_view name, std::string_view patterns);
// True when a typed text holds a wildcard ('*' or '?').
bool hasWildcard(std::string_view text);

// ---- names on disk ---------------------------------------------------------
// UTF-8 bytes -> CP437 for display. Returns false when the name is not
// representable (contract 1); `out` then holds the '?' form.
bool nativeNameToCp437(std::string_view native, std::string& out);
// CP437 -> UTF-8 bytes, for opening a file named in the program's texts.
std::string cp437NameToNative(std::string_view cp437);

// ---- directory listing -----------------------------------------------------
struct DirEntry {
    std::string name;      // CP437 display name ('?' for what CP437 lacks)
    std::string native;    // the name's bytes on disk
    bool directory = false;
    bool representable = true;
};

// Lists the directory `nativeDir` (an absolute path) as in contract 3.
// DirectoryUnreadable when it cannot be opened; `out` then holds ".." only
// (nothing at "/"), so the user can always go back.
FileDialogError listDirectory(const std::string& nativeDir, std::string_view patterns,
                              std::vector<DirEntry>& out);

// ---- paths -----------------------------------------------------------------
// "/a/./b//../c" -> "/a/c"; `path` relative paths are taken below `base`.
// Both absolute; the result is absolute, without a trailing '/' (except "/").
std::string normalizePath(const std::string& base, const std::string& path);
// The result form of contract 5: relative to `workingDir` when `path` lies
// below it, else `path` itself. Both absolute and normalized.
std::string pathForResult(const std::string& workingDir, const std::string& path);

// ---- the dialog's state ----------------------------------------------------
struct FileDialogResult {
    std::string path;          // CP437, as written into lpstrFile
    std::string title;         // CP437, the name without directory
    WORD fileOffset = 0;       // offset of the title in path
    WORD fileExtension = 0;    // offset of the extension (after the title's
                               // last '.'); path's length (its NUL) when the
                               // title has no '.' but a leading one; 0 when
                               // the title ends in '.'
};

enum class SubmitOutcome {
    Relisted,   // moved to a directory or took a new pattern; dialog stays
    Chosen,     // a file was chosen: result() holds it, close the dialog
    Failed,     // error() says why; show its message, dialog stays
};

class FileDialogModel {
public:
    // Reads filter list, filter index, initial directory, initial name, flags,
    // lpstrDefExt and the buffer sizes from `ofn` (which must outlive only this
    // call) and lists the starting directory. `workingDir` is the process's
    // working directory, absolute; the other constructor asks getcwd.
    explicit FileDialogModel(const OPENFILENAME& ofn);
    FileDialogModel(const OPENFILENAME& ofn, std::string workingDir);

    const std::vector<FileFilter>& filters() const { return filters_; }
    // 0-based index of the active filter pair; -1 when the list is empty.
    int filterIndex() const { return filterIndex_; }
    // Makes pair `index` active (ignored when out of range), takes its
    // pattern and relists. The name text becomes the pattern when it is
    // empty or holds a wildcard.
    void selectFilter(int index);
    // The patterns the listing is filtered with (CP437).
    const std::string& patterns() const { return patterns_; }

    // The text for the name field: the initial lpstrFile, or the pattern.
    const std::string& nameText() const { return nameText_; }
    // The dialog's current directory: absolute, CP437 for display.
    const std::string& directoryText() const { return directoryText_; }
    const std::string& directoryNative() const { return directory_; }
    const std::vector<DirEntry>& entries() const { return entries_; }
    // Error of the last listing (None or DirectoryUnreadable).
    FileDialogError listError() const { return listError_; }

    // The typed name (CP437): a directory enters it, a name with wildcards
    // becomes the pattern (its directory part entered), anything else is
    // checked against the flags and, when it passes, chosen.
    SubmitOutcome submit(std::string_view typed);
    // Enter or double click on entries()[index]: enters a directory, chooses
    // a file. Out of range: Failed with NoName.
    SubmitOutcome activate(std::size_t index);

    FileDialogError error() const { return error_; }
    const FileDialogResult& result() const { return result_; }

    // Writes the chosen result into lpstrFile, lpstrFileTitle (when not
    // null), nFileOffset and nFileExtension. Call only after Chosen; the
    // sizes were checked then.
    void writeResult(OPENFILENAME& ofn) const;

private:
    SubmitOutcome fail(FileDialogError error);
    SubmitOutcome enterDirectory(const std::string& native);
    SubmitOutcome choose(std::string native, bool typed);
    void relist();

    std::string workingDir_;
    std::vector<FileFilter> filters_;
    int filterIndex_ = -1;
    std::string patterns_;
    std::string nameText_;
    std::string directory_;
    std::string directoryText_;
    std::vector<DirEntry> entries_;
    FileDialogError listError_ = FileDialogError::None;
    FileDialogError error_ = FileDialogError::None;
    FileDialogResult result_;
    DWORD flags_ = 0;
    std::string defaultExtension_;
    DWORD maxFile_ = 0;
    DWORD maxFileTitle_ = 0;
    bool wantsTitle_ = false;
};

}  // namespace ui
