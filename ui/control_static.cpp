// Static text: left, right or centred, one row or word-wrapped over
// several; WS_BORDER shows it on a white field, SS_BLACKFRAME as a box.
// Takes neither focus nor clicks.
#include "ui/window_system.h"

namespace ui {
namespace {

void paintStatic(HWND hwnd, Painter& p) {
    WindowObject* w = hwnd;
    const int width = w->rect.w, height = w->rect.h;
    const DWORD align = w->style & 0x0F;
    const bool bordered = (w->style & WS_BORDER) != 0;
    const std::uint8_t bg = bordered ? colour::White : colour::LightGrey;
    const std::uint8_t fg = isUsable(w) ? colour::Black : colour::DarkGrey;
    if (align == SS_BLACKFRAME) {
        p.box({0, 0, width, height}, colour::Black, colour::LightGrey);
        return;
    }
    p.fill({0, 0, width, height}, ' ', fg, bg);
    const std::vector<std::string_view> lines =
        height > 1 ? wrapText(w->text, width) : std::vector<std::string_view>{w->text};
    for (int row = 0; row < height && row < int(lines.size()); ++row) {
        const std::string_view line = lines[std::size_t(row)];
        const int n = std::min(int(line.size()), width);
        int x = 0;
        if (align == SS_RIGHT) x = width - n;
        if (align == SS_CENTER) x = (width - n) / 2;
        p.text(x, row, line, fg, bg, n);
    }
}

LRESULT staticProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_GETDLGCODE: return DLGC_STATIC;
    case WM_CREATE: return 0;
    default: return DefWindowProc(hwnd, message, wParam, lParam);
    }
}

}  // namespace

const ClassRecord& staticClass() {
    static const ClassRecord record{"static", staticProc, paintStatic, Kind::Static};
    return record;
}

}  // namespace ui
