#include "card/picture.h"

#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "text/cp437.h"
#include "ui/user_file.h"

namespace {

constexpr const char* kMissing = "nicht gefunden";
constexpr const char* kUnreadable = "kann nicht gelesen werden";

// Something is there by this name (whether it can be read or not).
bool nameIsThere(const std::string& cp437Name) {
    struct stat info {};
    return ::stat(cp437::toUtf8(cp437Name).c_str(), &info) == 0;
}

// The name the window system's drawing operation opens: ".pcx" added to a
// name without a dot.
std::string drawnName(const char* path) {
    std::string name = path;
    const std::size_t slash = name.rfind('/');
    if (name.find('.', slash == std::string::npos ? 0 : slash + 1) == std::string::npos) name += ".pcx";
    return name;
}

// Lines of at most width characters, broken at blanks where a word fits.
std::vector<std::string> wrapped(const std::string& text, std::size_t width) {
    std::vector<std::string> lines;
    std::string line;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find(' ', at);
        if (end == std::string::npos) end = text.size();
        std::string word = text.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.size() + 1 + word.size() > width) {
            lines.push_back(line);
            line.clear();
        }
        if (!line.empty()) line += ' ';
        line += word;
        while (line.size() > width) {
            lines.push_back(line.substr(0, width));
            line.erase(0, width);
        }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

// The frame tells why it shows no picture: the file's name, then what is
// wrong, centred from its second row. Whatever it showed before is erased.
void tellPictureProblem(HWND form, const char* path, const char* problem) {
    HWND frame = GetDlgItem(form, kPictureFrameId);
    if (frame == nullptr) return;
    EraseWindowBackground(frame);
    RECT client{};
    GetClientRect(frame, &client);
    const int width = client.right - client.left;
    if (width <= 0) return;
    const char* slash = std::strrchr(path, '/');
    std::vector<std::string> lines = wrapped(slash != nullptr ? slash + 1 : path, std::size_t(width));
    for (const std::string& line : wrapped(problem, std::size_t(width))) lines.push_back(line);
    HDC dc = GetDC(frame);
    if (dc == nullptr) return;
    int row = 1;
    for (const std::string& line : lines) {
        const int x = (width - int(line.size())) / 2;
        TextOut(dc, x, 2 * row++, line.c_str(), int(line.size()));
    }
    ReleaseDC(frame, dc);
}

// Draws the file into the frame as drawPicture does, or tells why not.
void drawOrTell(HWND form, const char* path) {
    if (drawPicture(form, path)) return;
    tellPictureProblem(form, path, nameIsThere(drawnName(path)) ? kUnreadable : kMissing);
}

}  // namespace

bool pictureFileExists(const char* path) {
    if (path == nullptr || *path == '\0') return false;
    return ui::isReadableUserFile(cp437::toUtf8(path).c_str());
}

bool drawPicture(HWND form, const char* path) {
    bool drawn = false;
    HWND frame = GetDlgItem(form, kPictureFrameId);
    if (frame != nullptr) {
        HDC dc = GetDC(frame);
        if (dc != nullptr) {
            drawn = DrawPcxFile(dc, 0, 0, path) != 0;
            ReleaseDC(frame, dc);
        }
    }
    SetDlgItemText(form, kPictureNameId, path);
    return drawn;
}

bool isMenuItemChecked(HMENU menu, int id) {
    const UINT state = GetMenuState(menu, UINT(id), MF_BYCOMMAND);
    return state != UINT(-1) && (state & MF_CHECKED) != 0;
}

void choosePictureMode(HWND form, HMENU menu, int id) {
    for (int item : {kPictureAlwaysId, kPictureOnButtonId, kPictureNeverId})
        CheckMenuItem(menu, UINT(item), MF_BYCOMMAND | MF_UNCHECKED);
    CheckMenuItem(menu, UINT(id), MF_BYCOMMAND | MF_CHECKED);
    EnableWindow(GetDlgItem(form, kFotoButtonId), id == kPictureNeverId ? FALSE : TRUE);
    // No picture is shown in this mode, from now on.
    if (id == kPictureNeverId) {
        EraseWindowBackground(GetDlgItem(form, kPictureFrameId));
        SetDlgItemText(form, kPictureNameId, "");
    }
}

void showRecordPicture(HWND form, HMENU menu, const char* path) {
    SetDlgItemText(form, kPictureNameId, "");
    EraseWindowBackground(GetDlgItem(form, kPictureFrameId));
    const bool exists = pictureFileExists(path);
    if (isMenuItemChecked(menu, kPictureAlwaysId) && path != nullptr && *path != '\0') {
        // The file is looked for by the name as stored.
        if (!exists) {
            tellPictureProblem(form, path, nameIsThere(path) ? kUnreadable : kMissing);
        } else if (!drawPicture(form, path)) {
            SetDlgItemText(form, kPictureNameId, "");
            tellPictureProblem(form, path, kUnreadable);
        }
    }
    SetDlgItemText(form, kPictureMarkId, exists ? "√"_cp : "");
}

void fotoCommand(HWND form, HMENU menu, PictureState& state, const char* path, bool atStoreEnd) {
    if (isMenuItemChecked(menu, kPictureNeverId)) return;
    if (atStoreEnd) return;
    state.fotoToggle = !state.fotoToggle;
    if (!state.fotoToggle && path != nullptr && *path != '\0') drawOrTell(form, path);
}

void loadPictureCommand(HWND form, PictureState& state) {
    std::memset(state.pendingPath, 0, sizeof state.pendingPath);
    char title[kPendingPathSize] = {};
    OPENFILENAME ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = form;
    ofn.lpstrFilter = kOpenFileFilters;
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
    drawOrTell(form, state.pendingPath);
}
