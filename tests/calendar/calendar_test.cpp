/*
 * Checks the date functions that parse, normalise and format texts, find weekdays, count days of
 * the year and compute ages. A table of single texts pins down the edge cases of parseDate, and a
 * sweep over the years 1900 to 2100 compares it with std::chrono. Smaller tests call the helpers
 * directly with known results. Where the outcome depends on today, a fixture installs a fixed date
 * source and puts the old one back, since that setting outlives a single test. Weekdays run from 0
 * for Monday to 6 for Sunday.
 */
#include "calendar/calendar.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// One row of the parse table. The sign of result picks the branch in the test: zero or more is a
// weekday, below zero an error code, and then normalised is null and not read.
struct ParseCase {
    const char* text;
    int result;              // weekday or error code
    const char* normalised;  // expected date.text on success
};

class ParseDateTest : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseDateTest, ResultAndNormalisedText) {
    const ParseCase& c = GetParam();
    CalendarDate date{};
    // Marker values that show whether a failed parse wrote anything: 77 is no day a successful
    // parse could store.
    std::strcpy(date.text, "untouched");
    date.day = 77;
    EXPECT_EQ(parseDate(date, c.text), c.result) << "'" << c.text << "'";
    if (c.result >= 0) {
        EXPECT_STREQ(date.text, c.normalised);
        EXPECT_EQ(date.weekday, c.result);
    } else {
        EXPECT_STREQ(date.text, "untouched") << "a failed parse leaves the date as it was";
        EXPECT_EQ(date.day, 77);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ParseDateTest,
    testing::Values(
        ParseCase{"29.02.2000", 1, "29.02.2000"},
        ParseCase{"29.02.1999", 0, "01.03.1999"},  // no day-of-month check besides February
        ParseCase{"29.02.1900", 3, "01.03.1900"},  // 1900 is no leap year
        ParseCase{"30.02.2000", DATE_BAD_DAY_OR_MONTH, nullptr},
        ParseCase{"31.04.1990", 1, "01.05.1990"},
        ParseCase{"31.06.2100", 3, "01.07.2100"},
        ParseCase{"1.1.1990", DATE_BAD_DAY_OR_MONTH, nullptr},  // month is ".1"
        ParseCase{"00.05.1990", DATE_BAD_DAY_OR_MONTH, nullptr},
        ParseCase{"15.13.1990", DATE_BAD_DAY_OR_MONTH, nullptr},
        ParseCase{"15.00.1990", DATE_BAD_DAY_OR_MONTH, nullptr},
        ParseCase{"32.01.1800", DATE_BAD_DAY_OR_MONTH, nullptr},  // day tested before year
        ParseCase{"01.01.1899", DATE_BAD_YEAR, nullptr},
        ParseCase{"01.01.2101", DATE_BAD_YEAR, nullptr},
        ParseCase{"15.06.19", DATE_BAD_YEAR, nullptr},
        ParseCase{"31.12.2100", 4, "31.12.2100"},
        ParseCase{"01.01.1900", 0, "01.01.1900"},
        ParseCase{"31.12.1999", 4, "31.12.1999"},
        ParseCase{"", DATE_BAD_DAY_OR_MONTH, nullptr},
        ParseCase{"15", DATE_BAD_DAY_OR_MONTH, nullptr},
        ParseCase{"15/06/1990", 4, "15.06.1990"},  // separators are not examined
        ParseCase{"15x06y1990 trailing", 4, "15.06.1990"},
        ParseCase{" 5.06.1990", 1, "05.06.1990"},  // leading blank skipped
        ParseCase{"+5.06.1990", 1, "05.06.1990"},
        ParseCase{"-1.06.1990", DATE_BAD_DAY_OR_MONTH, nullptr},
        ParseCase{"ab.06.1990", DATE_BAD_DAY_OR_MONTH, nullptr},
        ParseCase{"15.06.199x", DATE_BAD_YEAR, nullptr},  // year 199
        ParseCase{"15.06.20245", 5, "15.06.2024"}));     // nothing after character 10 is read

// Every text dd.mm.yyyy of the accepted range, including days past the end
// of their month, against the standard library's calendar.
TEST(ParseDate, AgreesWithStandardCalendarOverTheWholeRange) {
    using namespace std::chrono;
    int checked = 0;
    for (int y = 1900; y <= 2100; ++y) {
        for (int m = 1; m <= 12; ++m) {
            for (int d = 1; d <= 31; ++d) {
                char text[16];
                std::snprintf(text, sizeof text, "%02d.%02d.%04d", d, m, y);
                CalendarDate date{};
                const int result = parseDate(date, text);
                // 30 and 31 February are refused in every year, while 29 February goes on to the
                // comparison and rolls over to 1 March in common years.
                if (m == 2 && d > 29) {
                    ASSERT_EQ(result, DATE_BAD_DAY_OR_MONTH) << text;
                    continue;
                }
                // Counting on from the first of the month gives the expected rollover: 31.04.1990
                // is 1 April plus 30 days, so 1 May.
                const sys_days expected = sys_days(year(y) / month(unsigned(m)) / day(1)) + days(d - 1);
                const year_month_day ymd(expected);
                // c_encoding counts from Sunday as 0; adding 6 modulo 7 moves Monday to 0, so
                // Tuesday goes from 2 to 1 and Sunday from 0 to 6.
                const int expectedWeekday = int((weekday(expected).c_encoding() + 6) % 7);
                ASSERT_EQ(result, expectedWeekday) << text;
                ASSERT_EQ(date.day, int(unsigned(ymd.day()))) << text;
                ASSERT_EQ(date.month, int(unsigned(ymd.month()))) << text;
                ASSERT_EQ(date.year, int(ymd.year())) << text;
                ++checked;
            }
        }
    }
    // Guards against a sweep that compares next to nothing: 201 years of 12 times 31 texts are
    // 74772, less 402 refused February texts, leaves 74370.
    EXPECT_GT(checked, 70000);
}

TEST(Calendar, LeapYearsAndOrdinals) {
    EXPECT_TRUE(isLeapYear(2000));
    EXPECT_TRUE(isLeapYear(2024));
    EXPECT_FALSE(isLeapYear(1900));
    EXPECT_FALSE(isLeapYear(2100));
    EXPECT_FALSE(isLeapYear(2023));

    EXPECT_EQ(dayOfYear(1, 1, 2023), 1);
    EXPECT_EQ(dayOfYear(1, 3, 2023), 60);
    EXPECT_EQ(dayOfYear(1, 3, 2024), 61);
    EXPECT_EQ(dayOfYear(31, 12, 2024), 366);
    EXPECT_EQ(dayOfYear(32, 1, 2023), 32);  // no range check
}

TEST(Calendar, SetFromDayOfYearCrossesYearBoundaries) {
    struct Case {
        int year, n;
        int day, month, resultYear;
    };
    // Day 0 is 31 December of the year before, and negative numbers go further back. Day 800 of
    // 2023 crosses two year ends: 800 - 365 - 366 = 69, and day 69 of 2025 is 10 March.
    const Case cases[] = {
        {2024, 1, 1, 1, 2024},    {2024, 60, 29, 2, 2024},   {2023, 60, 1, 3, 2023},
        {2024, 366, 31, 12, 2024}, {2023, 366, 1, 1, 2024},  {2024, 0, 31, 12, 2023},
        {2024, -365, 31, 12, 2022}, {2023, 800, 10, 3, 2025},
    };
    for (const Case& c : cases) {
        CalendarDate date{};
        setFromDayOfYear(date, c.year, c.n);
        EXPECT_EQ(date.day, c.day) << c.year << " day " << c.n;
        EXPECT_EQ(date.month, c.month) << c.year << " day " << c.n;
        EXPECT_EQ(date.year, c.resultYear) << c.year << " day " << c.n;
    }
}

TEST(Calendar, Weekdays) {
    EXPECT_EQ(weekdayOf(1, 1, 2024), 0);
    EXPECT_EQ(weekdayOf(1, 1, 1900), 0);
    EXPECT_EQ(weekdayOf(1, 1, 1), 0);
    EXPECT_EQ(weekdayOf(7, 1, 2024), 6);
    // The day count is negative here, where a plain C++ remainder would give -1 instead of 6 for
    // Sunday.
    EXPECT_EQ(weekdayOf(31, 12, 0), 6);  // the day before day 0
}

TEST(Calendar, FormatDateStaysInsideItsText) {
    CalendarDate date{};
    date.day = 5;
    date.month = 3;
    date.year = 2024;
    formatDate(date);
    EXPECT_STREQ(date.text, "05.03.2024");

    // Written out, these values need 20 characters, more than the text holds. The expected length
    // means the output is cut to fit and the last byte stays the terminator.
    date.day = -32768;
    date.month = -32768;
    date.year = -32768;
    formatDate(date);
    EXPECT_EQ(std::strlen(date.text), sizeof date.text - 1);
}

// Today's date for the tests, set through the seam.
SystemDate gFixedToday{15, 6, 2024};
// Reads the variable on each call, so a test can change the date without installing the source
// again.
SystemDate fixedToday() { return gFixedToday; }

class TodayFixed : public testing::Test {
protected:
    // setTodaySource hands back the source it replaces; TearDown needs it so that later tests see
    // the earlier source again. The fixed date itself is not reset, so each test sets its own.
    void SetUp() override { previous_ = setTodaySource(fixedToday); }
    void TearDown() override { setTodaySource(previous_); }
    static void setToday(int d, int m, int y) { gFixedToday = {d, m, y}; }

private:
    TodaySource previous_ = nullptr;
};

TEST_F(TodayFixed, TodayTextIsDayMonthYearWithItsWeekday) {
    char buffer[kDateTextSize];
    setToday(5, 3, 2024);
    EXPECT_EQ(todayText(buffer), 1);
    EXPECT_STREQ(buffer, "05.03.2024");
    setToday(31, 12, 2100);
    EXPECT_EQ(todayText(buffer), 4);
    EXPECT_STREQ(buffer, "31.12.2100");
}

TEST_F(TodayFixed, AgeInYears) {
    struct Case {
        SystemDate today;
        const char* birthday;
        int age;
    };
    // The age is the difference of the years, less one while this year's birthday is still ahead:
    // 16.06.1990 on 15.6.2024 gives 34 - 1 = 33, and on the birthday itself the full 34 counts.
    const Case cases[] = {
        {{15, 6, 2024}, "16.06.1990", 33},
        {{15, 6, 2024}, "15.06.1990", 34},
        {{15, 6, 2024}, "14.07.1990", 33},
        {{15, 6, 2024}, "14.06.1990", 34},
        {{15, 6, 2024}, "15.05.1990", 34},
        {{15, 6, 2024}, "01.01.2050", -26},  // shown as computed
        {{15, 6, 2024}, "15.06.2024", 0},
        {{28, 2, 2024}, "29.02.2000", 23},
        {{1, 3, 2024}, "29.02.2000", 24},
        {{30, 4, 2024}, "31.04.1990", 33},  // the values as written, not normalised
        {{1, 5, 2024}, "31.04.1990", 34},
    };
    for (const Case& c : cases) {
        gFixedToday = c.today;
        char birthday[kDateTextSize];
        std::strcpy(birthday, c.birthday);
        EXPECT_EQ(ageInYears(birthday), c.age) << c.birthday << " on " << c.today.day << "."
                                               << c.today.month << "." << c.today.year;
        EXPECT_STREQ(birthday, c.birthday) << "the birthday text is only read";
    }
}

// Runs without the fixture, so the date is not known beforehand and only the weekday range and the
// text length can be checked.
TEST(Calendar, SystemClockGivesAValidToday) {
    char buffer[kDateTextSize];
    const int weekday = todayText(buffer);
    EXPECT_GE(weekday, 0) << buffer;
    EXPECT_LE(weekday, 6);
    EXPECT_EQ(std::strlen(buffer), 10u);
}

}  // namespace
