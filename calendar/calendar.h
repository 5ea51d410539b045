// Dates and age: validation of birthdays written as "dd.mm.yyyy", today's
// date, and a person's age in whole years.
//
// Contract
// - parseDate cuts the day from characters 1-2, the month from 4-5 and the
//   year from 7-10 of the text (characters 3 and 6 are not looked at, nothing
//   after character 10 is read, a shorter text counts as empty there). Each
//   part converts like atoi: leading white space, an optional sign, digits.
// - Accepted: day 1..31, month 1..12, year 1900..2100, February up to day 29.
//   A day past the end of its month rolls into the next month (31.04.1990 is
//   01.05.1990). Success returns the weekday 0..6 (Monday = 0) and fills the
//   date; failure returns DATE_BAD_DAY_OR_MONTH or DATE_BAD_YEAR (tested in
//   that order) and leaves the date unchanged.
// - Today's date comes from the system clock unless a test installs its own
//   source with setTodaySource.
// - No state besides the today source; no input or output besides reading
//   the system date.
#pragma once

#include <cstdint>

struct CalendarDate {
    std::int16_t day;      // 1..31 after a successful parse
    std::int16_t month;    // 1..12
    std::int16_t year;     // 1900..2100 after a successful parse
    std::int16_t weekday;  // 0 = Monday .. 6 = Sunday
    char text[11];         // "dd.mm.yyyy" and a NUL
};

constexpr int DATE_BAD_DAY_OR_MONTH = -3;
constexpr int DATE_BAD_YEAR = -6;

// Size of a date text buffer: "dd.mm.yyyy" and the NUL.
constexpr int kDateTextSize = 11;

bool isLeapYear(int year);

// The day plus the lengths of January .. month-1 of that year. No range
// check: callers pass a month 1..12; a day beyond its month's end gives an
// ordinal inside a later month.
int dayOfYear(int day, int month, int year);

// Sets day, month and year of date from an ordinal day n of year; n may lie
// before or after that year.
void setFromDayOfYear(CalendarDate& date, int year, int n);

// 0 = Monday .. 6 = Sunday, proleptic Gregorian calendar.
int weekdayOf(int day, int month, int year);

// Writes date.text from day, month and year: "dd.mm." and the year.
void formatDate(CalendarDate& date);

// Weekday 0..6 on success (date filled and normalised), else an error code.
int parseDate(CalendarDate& date, const char* text);

// Writes today's date as "dd.mm.yyyy" into buffer (kDateTextSize bytes) and
// returns parseDate of it.
int todayText(char* buffer);

// Age in whole years on today's date of a person born on birthText (a text
// that parseDate accepted). Negative for a birthday after today.
int ageInYears(const char* birthText);

// The source of today's date. The default reads the local system date.
struct SystemDate {
    int day;
    int month;
    int year;
};
using TodaySource = SystemDate (*)();

// Installs a source of today's date (nullptr restores the system clock) and
// returns the one it replaces.
TodaySource setTodaySource(TodaySource source);
