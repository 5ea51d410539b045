/*
 * Shows a record's PCX picture in a form and lets the user choose when it appears. The mode is
 * kept nowhere but in the menu's check marks: choosePictureMode sets them, and showRecordPicture
 * and fotoCommand read them back. Drawing goes through drawPicture, which also fills in the name
 * field.
 */
#include "picture/picture.h"

#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "store/bt.h"
#include "ui/cp437.h"

namespace {

// The file dialog's type list; the fourth pair is preselected.
constexpr char kPictureFilters[] =
    "Alle Dateien (*.*)\0*.*\0"
    "Import-Datei (*.txt)\0*.txt\0"
    "ASCII-Datei (*.asc)\0*.asc\0"
    "Grafik Datei (*.pcx)\0*.pcx\0";
constexpr DWORD kPcxFilterIndex = 4;

}  // namespace

bool pictureFileExists(const char* path) {
    if (path == nullptr || *path == '\0') return false;
    const std::string name = cp437::toUtf8(path);
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info {};
    // A directory can be opened with O_RDONLY too, so only the file type rules it out.
    const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    ::close(fd);
    return regular;
}

void drawPicture(HWND form, const char* path) {
    HWND frame = GetDlgItem(form, kPictureFrameId);
    if (frame != nullptr) {
        HDC dc = GetDC(frame);
        if (dc != nullptr) {
            DrawPcxFile(dc, 0, 0, path);
            ReleaseDC(frame, dc);
        }
    }
    SetDlgItemText(form, kPictureNameId, path);
}

bool isMenuItemChecked(HMENU menu, int id) {
    const UINT state = GetMenuState(menu, UINT(id), MF_BYCOMMAND);
    // GetMenuState gives -1 for a missing item; with all bits set, that would otherwise pass as
    // checked.
    return state != UINT(-1) && (state & MF_CHECKED) != 0;
}

void choosePictureMode(HWND form, HMENU menu, int id) {
    for (int item : {kPictureAlwaysId, kPictureOnButtonId, kPictureNeverId})
        CheckMenuItem(menu, UINT(item), MF_BYCOMMAND | MF_UNCHECKED);
    CheckMenuItem(menu, UINT(id), MF_BYCOMMAND | MF_CHECKED);
    EnableWindow(GetDlgItem(form, kFotoButtonId), id == kPictureNeverId ? FALSE : TRUE);
}

void showRecordPicture(HWND form, HMENU menu, const char* path) {
    // The name stays empty unless drawPicture runs, while the mark below shows an existing picture
    // in every mode.
    SetDlgItemText(form, kPictureNameId, "");
    EraseWindowBackground(GetDlgItem(form, kPictureFrameId));
    const bool exists = pictureFileExists(path);
    if (exists && isMenuItemChecked(menu, kPictureAlwaysId)) drawPicture(form, path);
    SetDlgItemText(form, kPictureMarkId, exists ? "√"_cp : "");
}

void fotoCommand(HWND form, HMENU menu, PictureState& state, const char* path, int cursorStatus) {
    if (isMenuItemChecked(menu, kPictureNeverId)) return;
    if (cursorStatus == kBtAtFirst || cursorStatus == kBtEndReached) return;
    // Only calls that pass both guards flip the toggle, and only a flip to false draws: starting
    // from false, the first call draws nothing and the second draws.
    state.fotoToggle = !state.fotoToggle;
    if (!state.fotoToggle) drawPicture(form, path);
}

void loadPictureCommand(HWND form, PictureState& state) {
    // The dialog reads this buffer as its initial file name, so it must start empty.
    std::memset(state.pendingPath, 0, sizeof state.pendingPath);
    char title[kPendingPathSize] = {};
    OPENFILENAME ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = form;
    // The list ends with two NULs: the last one written and the literal's own terminator.
    ofn.lpstrFilter = kPictureFilters;
    ofn.nFilterIndex = kPcxFilterIndex;
    ofn.lpstrFile = state.pendingPath;
    ofn.nMaxFile = sizeof state.pendingPath;
    ofn.lpstrFileTitle = title;
    ofn.nMaxFileTitle = sizeof title;
    ofn.lpstrTitle = "Bild einladen";
    ofn.Flags = OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST;
    if (!GetOpenFileName(&ofn)) {
        // Whatever the dialog left in the buffer was not chosen.
        std::memset(state.pendingPath, 0, sizeof state.pendingPath);
        return;
    }
    state.pendingPath[sizeof state.pendingPath - 1] = '\0';
    drawPicture(form, state.pendingPath);
}
