// Dialog units to cells; the mapping is stated in ui/layout.h.
#include "ui/layout.h"

#include <algorithm>
#include <cstring>

namespace ui {
namespace {

// Turns a dialog template into cell rectangles, handling columns and rows separately. layoutDialog
// divides horizontal units directly, but groups controls of similar height on the page into bands,
// gives the gaps between bands whole rows, and takes rows away again while the dialog is too tall
// for the screen. Only then does growForText widen controls whose text is cut, because it needs
// the final rows to see which neighbours are in the way. The functions keep no state between
// calls; bands and segments are passed along, with one segment more than there are bands.
int floorDiv(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// Controls that share one top row although their y values differ slightly.
struct Band {
    int firstTop = 0;
    int anchor = 0;
    std::vector<int> members;   // control indices
};

std::vector<Band> bandsOf(const DialogTemplate& t) {
    std::vector<int> order(std::size_t(t.controlCount));
    for (int i = 0; i < t.controlCount; ++i) order[std::size_t(i)] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return t.controls[a].y < t.controls[b].y; });
    std::vector<Band> bands;
    for (int i : order) {
        const int y = t.controls[i].y;
        // Measured from the band's first top, not from the previous member, so a staircase of
        // small offsets cannot stretch a band without end.
        if (bands.empty() || y - bands.back().firstTop >= kBandTolerance) bands.push_back({y, y, {}});
        bands.back().members.push_back(i);
    }
    for (Band& b : bands) {
        std::vector<int> tops;
        for (int i : b.members) tops.push_back(t.controls[i].y);
        std::sort(tops.begin(), tops.end());
        // The lower median: tops 10, 12, 14, 15 give index 1, so 12. A single outlier hardly moves
        // it.
        b.anchor = tops[(tops.size() - 1) / 2];
    }
    return bands;
}

// Piecewise linear map from dialog units to rows through the anchors.
struct RowMap {
    std::vector<int> du;     // 0, anchors..., template height
    std::vector<int> rows;   // rows at those points

    int operator()(int v) const {
        // Finds the stretch that contains v. The search stops at the last stretch, so values below
        // the template's end are extrapolated along it.
        const std::size_t n = du.size();
        std::size_t k = 0;
        while (k + 2 < n && v >= du[k + 1]) ++k;
        const int span = du[k + 1] - du[k];
        const int rowSpan = rows[k + 1] - rows[k];
        // An empty stretch arises when the last anchor lies at or beyond the template height; it
        // must not reach the division.
        if (span <= 0) return rows[k + 1];
        // Rounded to the nearest row, halves up.
        const int num = (v - du[k]) * rowSpan * 2 + span;
        // Example: 20 units over 3 rows, v 10 units in: (10 * 3 * 2 + 20) / 40 = 2, the exact 1.5
        // rounded up.
        return rows[k] + floorDiv(num, 2 * span);
    }
};

// The stretch before the first anchor, between two anchors, or after the last one. Compression may
// lower steps down to minSteps.
struct Segment {
    int du = 0;        // dialog units the segment covers
    int steps = 0;     // rows it gets
    int minSteps = 0;
};

std::vector<Segment> naturalSegments(const DialogTemplate& t, const std::vector<Band>& bands) {
    std::vector<Segment> segs;
    // A template without controls still gets one segment, so that rowMapOf can rely on
    // segs.back().
    if (bands.empty()) {
        segs.push_back({t.h, std::max(1, floorDiv(t.h + 2, 8)), 1});
        return segs;
    }
    // The space above the first band may shrink to nothing; later segments keep at least one row,
    // so two bands never land on the same row.
    segs.push_back({bands[0].anchor, std::max(0, floorDiv(bands[0].anchor + 2, 8)), 0});
    for (std::size_t i = 1; i < bands.size(); ++i) {
        const int gap = bands[i].anchor - bands[i - 1].anchor;
        // A started row counts from 6 units on: a gap of 13 gives 1 row, a gap of 14 gives 2.
        segs.push_back({gap, std::max(1, floorDiv(gap + 2, 8)), 1});
    }
    const int tail = t.h - bands.back().anchor;
    segs.push_back({tail, std::max(1, floorDiv(tail + 2, 8)), 1});
    return segs;
}

RowMap rowMapOf(const std::vector<Band>& bands, const std::vector<Segment>& segs, int templateHeight) {
    RowMap m;
    m.du.push_back(0);
    m.rows.push_back(0);
    int row = 0;
    for (std::size_t i = 0; i < bands.size(); ++i) {
        row += segs[i].steps;
        m.du.push_back(bands[i].anchor);
        m.rows.push_back(row);
    }
    row += segs.back().steps;
    // Controls may lie below the template's stated height; the max keeps the points from running
    // backwards.
    m.du.push_back(std::max(templateHeight, m.du.back()));
    m.rows.push_back(row);
    return m;
}

// Takes one row from the most generous gap; false when none can give one.
bool compressOnce(std::vector<Segment>& segs) {
    int best = -1;
    for (std::size_t i = 0; i < segs.size(); ++i) {
        // Also ensures that the steps compared below are above zero, which the
        // cross-multiplication needs.
        if (segs[i].steps <= segs[i].minSteps) continue;
        if (best < 0) {
            best = int(i);
            continue;
        }
        const Segment& b = segs[std::size_t(best)];
        // Fewer units per row is more generous: compare du_i / steps_i.
        if (segs[i].du * b.steps < b.du * segs[i].steps) best = int(i);
    }
    if (best < 0) return false;
    --segs[std::size_t(best)].steps;
    return true;
}

struct Rows {
    std::vector<int> top;
    std::vector<int> height;
    int clientRows = 0;
};

// Top rows come straight from the band, so members line up whatever their own y. Multi-row
// controls get their bottom edge through the same map, which keeps it in step with the bands
// beside them.
Rows placeRows(const DialogTemplate& t, const std::vector<Band>& bands, const std::vector<Segment>& segs) {
    const RowMap map = rowMapOf(bands, segs, t.h);
    Rows r;
    r.top.assign(std::size_t(t.controlCount), 0);
    r.height.assign(std::size_t(t.controlCount), 1);
    for (std::size_t b = 0; b < bands.size(); ++b)
        for (int i : bands[b].members) r.top[std::size_t(i)] = map.rows[b + 1];
    r.clientRows = map.rows.back();
    for (int i = 0; i < t.controlCount; ++i) {
        const ControlTemplate& c = t.controls[i];
        if (isMultiRow(c)) r.height[std::size_t(i)] = std::max(1, map(c.y + c.h) - r.top[std::size_t(i)]);
        // A control reaching below the template's last row enlarges the client area instead of
        // being cut.
        r.clientRows = std::max(r.clientRows, r.top[std::size_t(i)] + r.height[std::size_t(i)]);
    }
    return r;
}

// Tests one column over the rows of rowsOf against the other controls; right and bottom edges are
// exclusive, so touching rectangles do not collide.
bool cellTaken(const std::vector<CellRect>& rects, std::size_t self, int col, const CellRect& rowsOf) {
    for (std::size_t j = 0; j < rects.size(); ++j) {
        if (j == self) continue;
        const CellRect& o = rects[j];
        if (col >= o.x && col < o.right() && o.y < rowsOf.bottom() && rowsOf.y < o.bottom()) return true;
    }
    return false;
}

// Grows rects[i] by one column on one side if that cell (and, with a gap,
// the one beyond it) is free and inside the client width.
bool growOnce(std::vector<CellRect>& rects, std::size_t i, bool toRight, bool keepGap, int clientWidth) {
    CellRect& r = rects[i];
    const int col = toRight ? r.right() : r.x - 1;
    if (col < 0 || col >= clientWidth) return false;
    if (cellTaken(rects, i, col, r)) return false;
    if (keepGap) {
        const int beyond = toRight ? col + 1 : col - 1;
        // At the client edge there is no neighbour to keep apart from, so no gap is asked for.
        if (beyond >= 0 && beyond < clientWidth && cellTaken(rects, i, beyond, r)) return false;
    }
    if (toRight) {
        ++r.w;
    } else {
        --r.x;
        ++r.w;
    }
    return true;
}

// Tries up to four rounds per control: the preferred side, then the other, both leaving a free
// column to neighbours, then both again without it. Right-aligned labels start on the left so that
// their right edge stays put. Earlier controls take free cells first, and the text may still not
// fit at the end.
void growForText(const DialogTemplate& t, std::vector<CellRect>& rects, int clientWidth) {
    for (int i = 0; i < t.controlCount; ++i) {
        const ControlTemplate& c = t.controls[i];
        const std::size_t k = std::size_t(i);
        if (textFits(c, rects[k])) continue;
        const bool rightAligned = c.kind == ControlClass::Static && (c.style & 0x0F) == SS_RIGHT;
        for (bool keepGap : {true, false}) {
            for (bool toRight : {!rightAligned, rightAligned}) {
                while (!textFits(c, rects[k]) && growOnce(rects, k, toRight, keepGap, clientWidth)) {
                }
            }
        }
    }
}

}  // namespace

// Decides which controls get a height from the row map; the others take exactly one row, whatever
// their h says.
bool isMultiRow(const ControlTemplate& c) {
    switch (c.kind) {
    case ControlClass::ListBox: return true;
    case ControlClass::Edit: return (c.style & ES_MULTILINE) != 0 || c.h >= 24;
    case ControlClass::Static: return c.h >= 16;
    default: return false;
    }
}

// Example: height 60 gives 52 / 8 = 6 rows; 10 is raised to 2 and 200 is cut to 12.
int comboListRows(int templateHeight) { return std::clamp((templateHeight - 8) / 8, 2, 12); }

// 0 means the control makes no demand on its width, as for edits and lists, and textFits then
// accepts it as it is.
int textCellsNeeded(const ControlTemplate& c) {
    const int length = c.text != nullptr ? int(std::strlen(c.text)) : 0;
    if (c.kind == ControlClass::Button) {
        const DWORD type = c.style & 0x0F;
        const bool mark = type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_RADIOBUTTON ||
                          type == BS_AUTORADIOBUTTON;
        // Without a label the mark takes one cell less.
        if (mark) return length > 0 ? kMarkCells + length : kMarkCells - 1;
        return length;
    }
    if (c.kind == ControlClass::Static) return length;
    return 0;
}

// Replaces one character by one, so the length still agrees with textCellsNeeded; "\r\n" becomes
// two spaces.
std::string oneLineText(std::string_view text) {
    std::string shown(text);
    std::replace_if(shown.begin(), shown.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
    return shown;
}

// The lines are views into text, which must outlive them. Empty text gives one empty line, and a
// final '\n' adds another; a width of 0 or less gives none.
std::vector<std::string_view> wrapText(std::string_view text, int width) {
    std::vector<std::string_view> lines;
    if (width <= 0) return lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        // Without a further '\n', next goes past text.size() and ends the outer loop.
        std::size_t next = end == std::string_view::npos ? text.size() + 1 : end + 1;
        if (end == std::string_view::npos) end = text.size();
        std::size_t lineEnd = end;
        if (lineEnd > start && text[lineEnd - 1] == '\r') --lineEnd;
        std::string_view para = text.substr(start, lineEnd - start);
        // The body runs at least once, so that an empty paragraph yields its empty line.
        do {
            if (int(para.size()) <= width) {
                lines.push_back(para);
                break;
            }
            // The search includes index width itself, since a space there is dropped: "ab cd" at
            // width 2 gives "ab" and "cd". Without a usable space the word is cut hard: "abcdef"
            // at width 4 gives "abcd" and "ef".
            std::size_t cut = para.rfind(' ', std::size_t(width));
            if (cut == std::string_view::npos || cut == 0) {
                lines.push_back(para.substr(0, std::size_t(width)));
                para.remove_prefix(std::size_t(width));
            } else {
                lines.push_back(para.substr(0, cut));
                para.remove_prefix(cut + 1);
            }
        } while (!para.empty());
        start = next;
    }
    return lines;
}

int wrappedLineCount(std::string_view text, int width) { return int(wrapText(text, width).size()); }

bool textFits(const ControlTemplate& c, const CellRect& rect) {
    const int need = textCellsNeeded(c);
    // Must come first: it also covers a null text, which the wrapping below could not take.
    if (need == 0) return true;
    if (c.kind == ControlClass::Static && rect.h > 1) return wrappedLineCount(c.text, rect.w) <= rect.h;
    return need <= rect.w;
}

WindowChrome chromeFor(DWORD style, bool hasMenu, int clientWidth, int screenWidth) {
    WindowChrome ch;
    // The frame costs one column on either side: on 80 columns a client width of 78 is framed, 79
    // is not.
    ch.framed = (style & WS_CHILD) == 0 && clientWidth + 2 <= screenWidth;
    // WS_CAPTION consists of several bits, so a window with just a border must not pass as
    // captioned.
    ch.caption = (style & WS_CAPTION) == WS_CAPTION;
    ch.menuBar = hasMenu;
    return ch;
}

DialogLayout layoutDialog(const DialogTemplate& t, int ownerClientX, int ownerClientY, int screenWidth,
                          int screenHeight) {
    DialogLayout out;
    // Columns.
    std::vector<CellRect> rects(std::size_t(t.controlCount));
    int clientWidth = std::max(1, floorDiv(t.w + 2, 4));
    for (int i = 0; i < t.controlCount; ++i) {
        const ControlTemplate& c = t.controls[i];
        const int left = floorDiv(c.x + 2, 4);
        // Example: x 10 and width 33 give left 12 / 4 = 3 and right 43 / 4 = 10, seven columns.
        // Very narrow controls keep one column.
        const int right = std::max(left + 1, floorDiv(c.x + c.w, 4));
        rects[std::size_t(i)].x = left;
        rects[std::size_t(i)].w = right - left;
        clientWidth = std::max(clientWidth, right);
    }
    // Needs the final client width, as that decides about the frame; growForText later stays
    // inside this width.
    const WindowChrome chrome = chromeFor(t.style, t.menu != nullptr, clientWidth, screenWidth);
    const int available = screenHeight - chrome.topRows() - chrome.bottomRows();

    // Rows, compressed until the client area fits.
    const std::vector<Band> bands = bandsOf(t);
    std::vector<Segment> segs = naturalSegments(t, bands);
    Rows rows = placeRows(t, bands, segs);
    while (rows.clientRows > available && compressOnce(segs)) rows = placeRows(t, bands, segs);
    for (int i = 0; i < t.controlCount; ++i) {
        rects[std::size_t(i)].y = rows.top[std::size_t(i)];
        rects[std::size_t(i)].h = rows.height[std::size_t(i)];
    }
    growForText(t, rects, clientWidth);

    out.framed = chrome.framed;
    out.caption = chrome.caption;
    out.menuBar = chrome.menuBar;
    out.controls = rects;
    out.window.w = clientWidth + 2 * chrome.sideColumns();
    out.window.h = rows.clientRows + chrome.topRows() + chrome.bottomRows();
    const bool absolute = (t.style & DS_ABSALIGN) != 0;
    int x = (absolute ? 0 : ownerClientX) + floorDiv(t.x + 2, 4);
    int y = (absolute ? 0 : ownerClientY) + floorDiv(t.y + 2, 8);
    // The max comes last, so a window larger than the screen starts at 0 and loses its far edge,
    // not its near one. On 80 columns, a 30 wide window asked for at 60 moves to 50.
    x = std::max(0, std::min(x, screenWidth - out.window.w));
    y = std::max(0, std::min(y, screenHeight - out.window.h));
    out.window.x = x;
    out.window.y = y;
    // In screen cells, whereas the rectangles in out.controls count from this client corner.
    out.client = {x + chrome.sideColumns(), y + chrome.topRows(), clientWidth, rows.clientRows};
    // False when even the fully compressed layout is too tall, or the columns, which are not
    // compressed, are too wide.
    out.fits = out.window.w <= screenWidth && out.window.h <= screenHeight;
    return out;
}

}  // namespace ui
