// Dialog units to character cells: where a template's window and controls
// stand on the 80 x 25 screen.
//
// The mapping (one place, a pure function of the template):
//
// Columns: a dialog unit across is a quarter of a character, so a control
//   from x to x + w covers the cells [floor((x + 2) / 4), floor((x + w) / 4)),
//   at least one cell. Controls that touch in dialog units stay apart by a
//   cell when the rounding allows; the client area is floor((w + 2) / 4)
//   cells wide.
//
// Rows: a uniform y / 8 gives the address card 27 client rows, too many for
//   25 lines with caption and menu bar, and puts a label one row off its
//   field. So the tops of the controls are grouped into bands: a top less
//   than kBandTolerance units below the first top of a band joins that band,
//   and every control of a band stands on the band's row. The band's anchor
//   is the median of its tops. Between the anchors of two bands lie
//   max(1, floor((gap + 2) / 8)) rows, above the first band
//   floor((anchor + 2) / 8) rows, and below the last band max(1,
//   floor((h - anchor + 2) / 8)) rows, which together give the client
//   height. When the window does not fit the screen, rows are taken away one
//   at a time from the most generous gap (fewest dialog units per row) until
//   it fits or every gap is at its minimum (the template then does not fit).
//
// Heights: buttons, check boxes, radio buttons, combo boxes (closed) and
//   edits and statics lower than 24 and 16 units take one row. List boxes,
//   multi-line edits, edits from 24 units and statics from 16 units span
//   from their band's row to the row that their bottom maps to, found by
//   linear interpolation between the anchors, at least one row.
//
// Readable texts: a static, button, check box or radio button whose template
//   text needs more cells than it got grows into free cells of its row: to
//   the right (a right-aligned static to the left) first keeping a blank cell
//   to its neighbour, then the other way, then without the blank.
//
// The window: a frame of one cell on each side when the client area plus
//   two columns fits the screen width (its top line carries the caption);
//   otherwise no side and bottom frame, just a caption bar. A menu bar takes
//   the row below the caption. The window's top-left corner is the
//   template's position mapped as x / 4 and y / 8 (relative to the screen
//   with DS_ABSALIGN, else to the owner's client area), then moved left and
//   up as far as needed to lie inside the screen.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ui/resource.h"

namespace ui {

struct CellRect {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
    int right() const { return x + w; }
    int bottom() const { return y + h; }
    bool contains(int px, int py) const { return px >= x && py >= y && px < x + w && py < y + h; }
    bool intersects(const CellRect& o) const {
        return x < o.right() && o.x < right() && y < o.bottom() && o.y < bottom();
    }
    bool operator==(const CellRect&) const = default;
};

inline constexpr int kScreenWidth = 80;
inline constexpr int kScreenHeight = 25;
inline constexpr int kBandTolerance = 6;
// Cells in front of a check box's or radio button's text: "[X] ", "(•) ".
inline constexpr int kMarkCells = 4;

struct DialogLayout {
    CellRect window;                 // screen cells, frame and caption included
    CellRect client;                 // screen cells
    bool framed = false;             // frame on the sides and at the bottom
    bool caption = false;            // a caption row on top
    bool menuBar = false;            // a menu bar row below the caption
    std::vector<CellRect> controls;  // relative to the client area, in template order
    bool fits = false;               // the window lies inside the screen
};

// The window's non-client rows and columns for a client area of
// clientWidth cells.
struct WindowChrome {
    bool framed = false;
    bool caption = false;
    bool menuBar = false;
    int topRows() const { return (caption || framed ? 1 : 0) + (menuBar ? 1 : 0); }
    int bottomRows() const { return framed ? 1 : 0; }
    int sideColumns() const { return framed ? 1 : 0; }
};
WindowChrome chromeFor(DWORD style, bool hasMenu, int clientWidth, int screenWidth);

// Lays out `t`. ownerClientX/Y: the owner's client origin on the screen,
// used unless the template has DS_ABSALIGN.
DialogLayout layoutDialog(const DialogTemplate& t, int ownerClientX = 0, int ownerClientY = 0,
                          int screenWidth = kScreenWidth, int screenHeight = kScreenHeight);

// Cells a control needs to show its text on one row (0 when it shows none).
int textCellsNeeded(const ControlTemplate& c);
// Lines `text` takes when wrapped at word boundaries into `width` cells.
int wrappedLineCount(std::string_view text, int width);
// Word wrap: the lines of `text` within `width` cells. A word longer than
// the width is cut. Line breaks ("\r\n" or "\n") end a line.
std::vector<std::string_view> wrapText(std::string_view text, int width);
// A text as one row shows it: a line break (CR, LF; an imported value may
// hold one) becomes a blank, never the DOS glyphs of the control bytes. For
// the screen only: the control keeps its text's bytes.
std::string oneLineText(std::string_view text);
// True when `rect` of a control shows its template text completely.
bool textFits(const ControlTemplate& c, const CellRect& rect);
// True for controls that span several rows.
bool isMultiRow(const ControlTemplate& c);
// Rows of a combo box's drop-down list for a template height.
int comboListRows(int templateHeight);

}  // namespace ui
