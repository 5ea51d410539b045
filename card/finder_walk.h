// What SUCHEN and GEBURTSTAGE (card/finder_dialogs.h) share: the walk over
// the store in slices between messages, the address each line stands for,
// showing the picked one on the card, and the dialog procedure around the
// steps each dialog does its own way.
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include "book/address.h"
#include "card/control_ids.h"
#include "card/dialog_state.h"
#include "card/finder_dialogs.h"
#include "ui/windows.h"

// Posted by a finder dialog to itself: the next slice of its walk.
inline constexpr UINT kFinderSlice = WM_USER + 0x200;

// The address a line stands for: found again by its name key, and only
// when the record of that key is still the one numbered so.
struct FoundAddress {
    char nameKey[sizeof AddressRecord::nameKey] = {};
    std::int32_t number = 0;
};
FoundAddress foundAddress(const AddressRecord& record, std::int32_t number);

enum class WalkState {
    Idle,      // not started
    Going,     // more to come
    End,       // every address visited
    Stopped,   // stopped by the user or by its visitor
    Damaged,   // a read failed: the store could not be walked on
};

// The walk over the name index, a slice at a time. Matchcode list records
// are stepped over. Bounded by the store's size, so a damaged index that
// leads round in a circle ends as Damaged.
class SliceWalk {
public:
    // About this long per slice, so that the screen and the keys keep up.
    static constexpr std::chrono::milliseconds kSliceTime{40};

    // Starts afresh; slices posted for an earlier walk are then stale.
    void start(int store);
    void stop() {
        if (state_ == WalkState::Going) state_ = WalkState::Stopped;
    }
    WalkState state() const { return state_; }
    bool going() const { return state_ == WalkState::Going; }
    std::int32_t visited() const { return visited_; }   // addresses so far
    std::int32_t total() const { return total_; }       // records of the store when it started
    WPARAM generation() const { return generation_; }  // kFinderSlice's wParam for this walk

    // One slice: visit(record, number) for each address until the slice's
    // time is up or the walk ends; a visit that gives false stops the walk.
    template <class Visit>
    WalkState slice(Visit&& visit) {
        const auto until = std::chrono::steady_clock::now() + kSliceTime;
        for (int n = 1; state_ == WalkState::Going; ++n) {
            if (!isMatchcodeListRecord(record_)) {
                ++visited_;
                if (!visit(static_cast<const AddressRecord&>(record_), number_)) {
                    state_ = WalkState::Stopped;
                    break;
                }
            }
            stepOn();
            if (n % 64 == 0 && std::chrono::steady_clock::now() >= until) break;
        }
        return state_;
    }

private:
    void stepOn();

    int store_ = 0;
    AddressRecord record_{};
    std::int32_t number_ = 0;
    std::int32_t visited_ = 0;
    std::int32_t total_ = 0;
    std::int64_t stepsLeft_ = 0;
    WalkState state_ = WalkState::Idle;
    WPARAM generation_ = 0;
};

// Posts the walk's next slice to the dialog (kFinderSlice, wParam the
// walk's generation).
void postSlice(HWND dialog, const SliceWalk& walk);
// True for a kFinderSlice of the walk now running.
bool isCurrentSlice(const SliceWalk& walk, WPARAM wParam);

// After a slice: while the walk goes on, takes the input waiting (Esc
// stops the walk) and posts the next slice; draws the dialog either way,
// for no wait for input comes to draw it while slices follow one another.
void afterSlice(HWND dialog, SliceWalk& walk);

// The status line's texts, CP437.
void showWalkStatus(HWND dialog, int statusId, const char* text);
// The message box of a walk that could not read on, and its status line.
void tellDamagedWalk(HWND dialog, int statusId);

// The selected line of `listId` onto the card after mayLeave: true when it
// was shown. A record that is no longer what the line found is told in the
// status line.
bool showPickedAddress(HWND dialog, int listId, int statusId, const std::vector<FoundAddress>& lines,
                       MayLeaveCard mayLeave);

// What every finder dialog keeps; each dialog's state derives from it with
// what its own walk needs.
struct FinderState {
    MayLeaveCard mayLeave = nullptr;
    SliceWalk walk;
    std::vector<FoundAddress> lines;   // one per line of the list
    bool picked = false;
};

// The selected line onto the card (showPickedAddress); when it was shown
// the dialog closes, and its run function gives true.
void showPickedAndClose(HWND dialog, FinderState& st);

// Esc: stops the walk going on and gives true (the dialog then shows what
// it found); with none going it closes the dialog, as "Zurück" does.
bool stopOrClose(HWND dialog, FinderState& st);

// The procedure of a finder dialog whose own steps are Finder's static
// functions on its state (Finder::State, derived from FinderState): init
// (WM_INITDIALOG), start (the start button and Enter), slice (the slice of
// the walk now running), show (a double click on a line and "Anzeigen")
// and cancel (Esc). "Zurück" closes the dialog.
template <class Finder>
BOOL finderDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    FinderState* state = dialogState<FinderState>(dialog, message, lParam);
    if (state == nullptr) return FALSE;
    auto& st = static_cast<typename Finder::State&>(*state);
    switch (message) {
    case WM_INITDIALOG:
        Finder::init(dialog, st);
        return TRUE;
    case kFinderSlice:
        if (isCurrentSlice(st.walk, wParam)) Finder::slice(dialog, st);
        return TRUE;
    case WM_COMMAND: {
        const int id = int(wParam);
        const WORD notification = HIWORD(DWORD(lParam));
        if (id == form::finder::kLines) {
            if (notification == LBN_DBLCLK) Finder::show(dialog, st);
        } else if (id == form::finder::kStart || id == IDOK) {
            Finder::start(dialog, st);
        } else if (id == form::finder::kShow) {
            Finder::show(dialog, st);
        } else if (id == IDCANCEL) {
            Finder::cancel(dialog, st);
        } else if (id == form::kBack) {
            EndDialog(dialog, 1);
        }
        return TRUE;
    }
    default:
        return FALSE;
    }
}

// Runs the finder dialog of that template with `proc` (its
// finderDialogProc) and `st` (of its Finder::State): modal, the card its
// owner. True when an address was shown.
bool runFinderDialog(const char* templateName, DLGPROC proc, FinderState& st, MayLeaveCard mayLeave);
