// GEBURTSTAGE: the addresses whose birthday falls from today through the
// next days (14 to begin with), as the command line's birthdays list them:
// exchange's nextBirthday decides, soonest first and, on one day, in the
// name index's order. Each line: weekday, date, the age reached and the
// name ("Mo 16.06.2025  wird 34  Meier, Hans"). The order is known only
// when the walk has seen every address, so the lines come at its end (or
// when it is stopped: the soonest among the addresses seen).
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "calendar/calendar.h"
#include "card/card.h"
#include "card/control_ids.h"
#include "card/finder_dialogs.h"
#include "card/finder_walk.h"
#include "exchange/birthdays.h"
#include "text/cp437.h"

namespace {

using namespace form::birthdays;

constexpr int kDaysChars = 3;   // 0 .. kMaxBirthdayDays

struct BirthdayLine {
    exchange::Birthday birthday;
    FoundAddress address;
    std::string name;   // exchange::displayName
};

struct BirthdayState : FinderState {
    CalendarDate today{};
    int days = exchange::kDefaultBirthdayDays;
    std::vector<BirthdayLine> found;   // in the walk's order until sorted
};

// The walk goes in name key order, so a stable sort by the days to go gives
// the order of the command line's list; only the soonest kMaxFoundLines
// are kept, which keeps memory bounded on any store.
void keepSoonest(std::vector<BirthdayLine>& found) {
    std::stable_sort(found.begin(), found.end(), [](const BirthdayLine& a, const BirthdayLine& b) {
        return a.birthday.daysToGo < b.birthday.daysToGo;
    });
    if (found.size() > std::size_t(kMaxFoundLines)) found.resize(std::size_t(kMaxFoundLines));
}

std::string lineText(const BirthdayLine& b) {
    return std::string(exchange::weekdayAbbreviation(b.birthday.on.weekday)) + " " + b.birthday.on.text + "  wird " +
           std::to_string(b.birthday.age) + "  " + b.name;
}

std::string daysText(int days) {
    return "in den nächsten "_cp + std::to_string(days) + " Tagen";
}

void showStatus(HWND dialog, const BirthdayState& st) {
    const std::size_t n = st.found.size();
    std::string text;
    switch (st.walk.state()) {
    case WalkState::Going:
        text = "Durchsucht: "_cp + std::to_string(st.walk.visited()) + " von " + std::to_string(st.walk.total()) +
               " (Esc hält an)"_cp;
        break;
    case WalkState::End:
        if (n == 0)
            text = st.days == 0 ? std::string("Heute hat niemand Geburtstag.") : "Keine Geburtstage " + daysText(st.days) + ".";
        else
            text = (n == 1 ? std::string("1 Geburtstag ") : std::to_string(n) + " Geburtstage ") +
                   (st.days == 0 ? std::string("heute") : daysText(st.days)) + ".";
        break;
    case WalkState::Stopped:
        text = "Angehalten nach " + std::to_string(st.walk.visited()) + " von " + std::to_string(st.walk.total()) +
               " Adressen: " + std::to_string(n) + " gefunden.";
        break;
    case WalkState::Damaged: tellDamagedWalk(dialog, kStatus); return;
    case WalkState::Idle: break;
    }
    showWalkStatus(dialog, kStatus, text.c_str());
}

// The lines, once the walk has ended or was stopped.
void showLines(HWND dialog, BirthdayState& st) {
    keepSoonest(st.found);
    SendDlgItemMessage(dialog, kLines, LB_RESETCONTENT, 0, 0);
    st.lines.clear();
    for (const BirthdayLine& b : st.found) {
        SendDlgItemMessage(dialog, kLines, LB_ADDSTRING, 0, LPARAM(lineText(b).c_str()));
        st.lines.push_back(b.address);
    }
}

// The days typed: 0 .. kMaxBirthdayDays, digits only; -1 otherwise.
int typedDays(HWND dialog) {
    char typed[kDaysChars + 2] = {};
    GetDlgItemText(dialog, kDays, typed, sizeof typed);
    if (typed[0] == '\0' || std::strspn(typed, "0123456789") != std::strlen(typed)) return -1;
    const int days = std::atoi(typed);
    return days <= exchange::kMaxBirthdayDays ? days : -1;
}

void startWalk(HWND dialog, BirthdayState& st) {
    st.walk.stop();
    const int days = typedDays(dialog);
    if (days < 0) {
        showWalkStatus(dialog, kStatus,
                       ("Bitte eine Zahl der Tage von 0 bis " + std::to_string(exchange::kMaxBirthdayDays) + " eingeben.")
                           .c_str());
        return;
    }
    st.days = days;
    char today[kDateTextSize];
    todayText(today);
    parseDate(st.today, today);
    SendDlgItemMessage(dialog, kLines, LB_RESETCONTENT, 0, 0);
    st.found.clear();
    st.lines.clear();
    st.walk.start(cardStore());
    if (st.walk.going())
        postSlice(dialog, st.walk);
    else
        showLines(dialog, st);
    showStatus(dialog, st);
}

void birthdaySlice(HWND dialog, BirthdayState& st) {
    st.walk.slice([&](const AddressRecord& r, std::int32_t number) {
        char birth[sizeof r.geburtstag + 1] = {};
        std::memcpy(birth, r.geburtstag, sizeof r.geburtstag);
        exchange::Birthday birthday{};
        if (!exchange::nextBirthday(birth, st.today, st.days, birthday)) return true;
        st.found.push_back({birthday, foundAddress(r, number), exchange::displayName(r)});
        if (st.found.size() >= std::size_t(2 * kMaxFoundLines)) keepSoonest(st.found);
        return true;
    });
    afterSlice(dialog, st.walk);   // may take an Esc
    if (!st.walk.going()) showLines(dialog, st);
    showStatus(dialog, st);
}

// Esc stops a walk that goes on; with none it closes, as "Zurück" does.
void cancelWalk(HWND dialog, BirthdayState& st) {
    if (!stopOrClose(dialog, st)) return;
    showLines(dialog, st);
    showStatus(dialog, st);
}

void initDialog(HWND dialog, BirthdayState& st) {
    SendDlgItemMessage(dialog, kDays, EM_LIMITTEXT, kDaysChars, 0);
    SetDlgItemInt(dialog, kDays, UINT(exchange::kDefaultBirthdayDays), FALSE);
    startWalk(dialog, st);
}

// GEBURTSTAGE's own steps (finderDialogProc).
struct Birthdays {
    using State = BirthdayState;
    static constexpr auto init = initDialog;
    static constexpr auto start = startWalk;
    static constexpr auto slice = birthdaySlice;
    static constexpr auto show = showPickedAndClose;
    static constexpr auto cancel = cancelWalk;
};

}  // namespace

bool runBirthdayDialog(MayLeaveCard mayLeave) {
    BirthdayState st;
    return runFinderDialog("GEBURTSTAGE", finderDialogProc<Birthdays>, st, mayLeave);
}
