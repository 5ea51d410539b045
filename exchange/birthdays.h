// Upcoming birthdays: which addresses have their birthday from today
// through the next days, soonest first.
//
// Contract
// - A birthday counts when parseDate accepts it (calendar.h); its day and
//   month are those of the normalised date (31.04.1990 is 01.05.1990).
// - Its anniversary in a year is that day and month; 29 February falls on
//   28 February in a common year.
// - nextBirthday gives the first anniversary on or after today when it is
//   at most `days` days away (0: today only) and the person is at least one
//   year old then; the age is the anniversary's year less the birth year.
// - upcomingBirthdays sorts by the days to go, then by name key, then by
//   the order given.
#pragma once

#include <string>
#include <vector>

#include "book/address.h"
#include "calendar/calendar.h"

namespace exchange {

inline constexpr int kDefaultBirthdayDays = 14;
inline constexpr int kMaxBirthdayDays = 365;

struct Birthday {
    int daysToGo;      // 0 = today
    CalendarDate on;   // the anniversary, with its weekday and text
    int age;           // the age reached that day
};

// today: a date parseDate accepted. days: 0 .. kMaxBirthdayDays.
bool nextBirthday(const char* birthText, const CalendarDate& today, int days, Birthday& out);

struct BirthdayEntry {
    Birthday birthday;
    AddressRecord record;
};

// Collects and sorts; feed every address with add, then take the result.
class BirthdayList {
public:
    BirthdayList(const CalendarDate& today, int days) : today_(today), days_(days) {}
    void add(const AddressRecord& record);
    std::vector<BirthdayEntry> sorted();

private:
    CalendarDate today_;
    int days_;
    std::vector<BirthdayEntry> entries_;
};

// "Mo" .. "So" for weekday 0 (Monday) .. 6: the weekday a birthday line
// shows.
const char* weekdayAbbreviation(int weekday);

// "Name, Vorname", or the Name alone, or the Matchcode for an address
// without a name: the name a list line shows (CP437).
std::string displayName(const AddressRecord& record);

}  // namespace exchange
