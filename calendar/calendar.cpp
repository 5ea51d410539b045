/*
 * Checks, normalises and prints dates by way of the ordinal day of the year. parseDate cuts the
 * text into numbers, tests their ranges, sends them through dayOfYear and setFromDayOfYear so that
 * surplus days roll over, then adds weekday and text. todayText and ageInYears use the same
 * cutting on a date from gTodaySource, the one piece of shared state.
 */
#include "calendar/calendar.h"

#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

// Month lengths: row 0 common years, row 1 leap years.
constexpr std::uint8_t kMonthLength[2][12] = {
    {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
    {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
};

// month must be 1..12, as it indexes the table unchecked.
int monthLength(int month, int year) {
    return kMonthLength[isLeapYear(year) ? 1 : 0][month - 1];
}

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The number in characters [first, first + count) of text, read like atoi.
// Stops at the text's NUL, so it never reads past the end of a shorter text.
int numberAt(const char* text, int first, int count) {
    // Room for four characters and a NUL, so count may be at most 4. Conversion stops at the first
    // non-digit and gives 0 if there was none: "5.1.1990" has ".1" in the month's place, so its
    // month is 0 and parseDate refuses it.
    char part[5] = {};
    const int length = int(strnlen(text, std::size_t(first + count)));
    for (int i = 0; i < count && first + i < length; ++i) part[i] = text[first + i];

    int i = 0;
    while (isSpace(part[i])) ++i;
    bool negative = false;
    if (part[i] == '+' || part[i] == '-') negative = part[i++] == '-';
    int value = 0;
    while (part[i] >= '0' && part[i] <= '9') value = value * 10 + (part[i++] - '0');
    return negative ? -value : value;
}

struct DateParts {
    int day, month, year;
};

DateParts cutDate(const char* text) {
    return {numberAt(text, 0, 2), numberAt(text, 3, 2), numberAt(text, 6, 4)};
}

int floorDiv(int a, int b) {
    // C++ division rounds towards zero; one is taken off when the signs differ and a remainder is
    // left, so -1 / 4 gives -1 instead of 0. weekdayOf needs this for years before 1.
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

SystemDate systemToday() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return {local.tm_mday, local.tm_mon + 1, local.tm_year + 1900};
}

TodaySource gTodaySource = systemToday;

}  // namespace

bool isLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int dayOfYear(int day, int month, int year) {
    int n = day;
    // 31.04.1990 gives 31 + 31 + 28 + 31 = 121, one more than 30 April.
    for (int m = 1; m < month && m <= 12; ++m) n += monthLength(m, year);
    return n;
}

void setFromDayOfYear(CalendarDate& date, int year, int n) {
    // Day 0 of 1991 becomes day 365 of 1990, which the loop below turns into 31.12.
    while (n < 1) {
        --year;
        n += dayOfYear(31, 12, year);
    }
    int month = 1;
    // Day 121 of 1990 loses 31, 28, 31 and 30 and stops at day 1 of May. Weekday and text are left
    // alone, so the caller must renew them.
    while (monthLength(month, year) < n) {
        n -= monthLength(month, year);
        if (++month > 12) {
            month = 1;
            ++year;
        }
    }
    date.day = std::int16_t(n);
    date.month = std::int16_t(month);
    date.year = std::int16_t(year);
}

int weekdayOf(int day, int month, int year) {
    // Counts the days since 01.01.0001, a Monday: for that date y and n are both 0.
    const int y = year - 1;
    const std::int32_t n = 365 * y + floorDiv(y, 4) - floorDiv(y, 100) + floorDiv(y, 400) +
                           dayOfYear(day, month, year) - 1;
    const int weekday = n % 7;
    return weekday < 0 ? weekday + 7 : weekday;
}

// Values outside the accepted range are cut to the text's ten characters.
void formatDate(CalendarDate& date) {
    char full[32] = {};
    std::snprintf(full, sizeof full, "%02d.%02d.%d", date.day, date.month, date.year);
    std::memcpy(date.text, full, sizeof date.text - 1);
    date.text[sizeof date.text - 1] = '\0';
}

int parseDate(CalendarDate& date, const char* text) {
    const DateParts p = cutDate(text);
    if (p.day < 1 || p.day > 31 || p.month < 1 || p.month > 12) return DATE_BAD_DAY_OR_MONTH;
    if (p.year < 1900 || p.year > 2100) return DATE_BAD_YEAR;
    // 29 February passes in every year and rolls over in a common one: 29.02.2023 becomes
    // 01.03.2023. Coming after the year test, 30.02.1800 reports the bad year.
    if (p.month == 2 && p.day > 29) return DATE_BAD_DAY_OR_MONTH;

    setFromDayOfYear(date, p.year, dayOfYear(p.day, p.month, p.year));
    date.weekday = std::int16_t(weekdayOf(date.day, date.month, date.year));
    formatDate(date);
    return date.weekday;
}

int todayText(char* buffer) {
    const SystemDate today = gTodaySource();
    char full[48] = {};
    // The remainders hold day and month to two digits, so the year starts where cutDate looks for
    // it.
    std::snprintf(full, sizeof full, "%02d.%02d.%d", today.day % 100, today.month % 100, today.year);
    std::memcpy(buffer, full, kDateTextSize - 1);  // dd.mm. and the year's first four characters
    buffer[kDateTextSize - 1] = '\0';
    CalendarDate date{};
    return parseDate(date, buffer);
}

int ageInYears(const char* birthText) {
    const DateParts birth = cutDate(birthText);
    char todayBuffer[kDateTextSize];
    todayText(todayBuffer);
    const DateParts today = cutDate(todayBuffer);

    // At most one of the two tests applies. Born 29.02.2000, a person is 22 on 28.02.2023 and 23
    // on 01.03.2023.
    int age = today.year - birth.year;
    if (today.month < birth.month) --age;
    if (today.month == birth.month && today.day < birth.day) --age;
    return age;
}

TodaySource setTodaySource(TodaySource source) {
    const TodaySource previous = gTodaySource;
    // The pointer is never null, so todayText calls it without a test.
    gTodaySource = source ? source : systemToday;
    return previous;
}
