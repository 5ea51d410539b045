// The lines of a list: the list box and the drop-down list of a combo box.
//
// Lines are CP437 text. A sorted list puts each new line after every line
// that does not sort after it, without regard to case (ASCII letters and
// ä ö ü). The selection (-1 for none) stays on its line when lines are put
// before it. `top` is the first shown line; a view of `rows` lines never
// scrolls past the last line.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "ui/windows.h"

namespace ui {

struct ListModel {
    std::vector<std::string> items;
    int selection = -1;
    int top = 0;

    static unsigned char foldCase(unsigned char c) {
        if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - 32);
        switch (c) {
        case 0x84: return 0x8E;
        case 0x94: return 0x99;
        case 0x81: return 0x9A;
        default: return c;
        }
    }

    static bool lessIgnoringCase(const std::string& a, const std::string& b) {
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
            return foldCase(static_cast<unsigned char>(x)) < foldCase(static_cast<unsigned char>(y));
        });
    }

    int count() const { return int(items.size()); }
    bool has(int i) const { return i >= 0 && i < count(); }

    // The index the line was put at.
    int add(const char* text, bool sorted) {
        std::string item = text != nullptr ? text : "";
        std::size_t at = items.size();
        if (sorted) at = std::size_t(std::upper_bound(items.begin(), items.end(), item, lessIgnoringCase) - items.begin());
        items.insert(items.begin() + std::ptrdiff_t(at), std::move(item));
        if (selection >= int(at)) ++selection;
        return int(at);
    }

    // LB_GETTEXT and LB_GETTEXTLEN (CB_GETLBTEXT, CB_GETLBTEXTLEN): the
    // length of line i, and with `copy` the whole line with its NUL in out.
    LRESULT text(int i, bool copy, char* out) const {
        if (!has(i)) return LB_ERR;
        const std::string& item = items[std::size_t(i)];
        if (copy) {
            if (out == nullptr) return LB_ERR;
            std::memcpy(out, item.c_str(), item.size() + 1);
        }
        return LRESULT(item.size());
    }

    // The next line after `from` (-1: from the start), going round, that
    // starts with the letter c without regard to case; -1 when none does.
    int nextStartingWith(int from, unsigned char c) const {
        const int n = count();
        for (int k = 1; k <= n; ++k) {
            const int i = (std::max(from, -1) + k) % n;
            const std::string& item = items[std::size_t(i)];
            if (!item.empty() && foldCase(static_cast<unsigned char>(item[0])) == foldCase(c)) return i;
        }
        return -1;
    }

    void clampTop(int rows) { top = std::clamp(top, 0, std::max(0, count() - rows)); }

    // Scrolls the least that brings line i into a view of `rows` lines.
    void scrollTo(int i, int rows) {
        if (i < top) top = i;
        if (i >= top + rows) top = i - rows + 1;
        clampTop(rows);
    }
};

}  // namespace ui
