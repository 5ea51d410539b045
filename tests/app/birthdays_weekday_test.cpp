// --birthdays judged by the system's calendar, not ours: the dates of the
// coming week are made with the C library (localtime, strftime), and the
// weekday the real program prints for each is checked against
// `date -d YYYY-MM-DD +%u`.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "book/address.h"
#include "tests/support/address_store.h"
#include "tests/support/test_support.h"

#ifndef VELMOR_BINARY
#error "VELMOR_BINARY names the built program"
#endif

namespace {

namespace fs = std::filesystem;
using namespace testing_support;

// Noon of today + days, local time, by the C library.
std::tm dayFromToday(int days) {
    const std::time_t now = std::time(nullptr);
    std::tm day{};
    ::localtime_r(&now, &day);
    day.tm_mday += days;
    day.tm_hour = 12;
    day.tm_min = day.tm_sec = 0;
    day.tm_isdst = -1;
    std::mktime(&day);
    return day;
}

std::string formatted(const std::tm& day, const char* format) {
    char text[32];
    std::strftime(text, sizeof text, format, &day);
    return text;
}

class BirthdaysWeekday : public ProgramCopyTest {
protected:
    void SetUp() override {
        copyProgram(VELMOR_BINARY);
        dropSettingsBlock();
    }
};

TEST_F(BirthdaysWeekday, EachWeekdayIsTheSystemCalendars) {
    // One birthday on each of the next seven days (so every weekday once),
    // born 1990: the system's date of this year's birthday is what counts.
    std::vector<AddressRecord> records;
    std::map<std::string, std::string> isoOf;   // dd.mm.yyyy this year -> yyyy-mm-dd
    for (int d = 0; d < 7; ++d) {
        const std::tm day = dayFromToday(d);
        AddressRecord r = velmor::testing::addressRecord(("Tag" + std::to_string(d)).c_str(), "Eva");
        std::strcpy(r.geburtstag, formatted(day, "%d.%m.1990").c_str());
        records.push_back(r);
        isoOf[formatted(day, "%d.%m.%Y")] = formatted(day, "%Y-%m-%d");
    }
    ASSERT_TRUE(velmor::testing::createAddressStore((work_ / "adrdat").string(), records));
    const RunResult r = runProgram(program_, {"--birthdays", "6"}, work_.string());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const char* const names[8] = {"", "Mo", "Di", "Mi", "Do", "Fr", "Sa", "So"};
    std::istringstream lines(r.out);
    int seen = 0;
    for (std::string line; std::getline(lines, line); ++seen) {
        ASSERT_GE(line.size(), 13u) << line;
        const std::string date = line.substr(3, 10);
        ASSERT_EQ(isoOf.count(date), 1u) << line;
        const RunResult system = runProgram("/bin/date", {"-d", isoOf[date], "+%u"}, work_.string());
        ASSERT_EQ(system.exitCode, 0) << system.err;
        const int weekday = std::stoi(system.out);   // 1 Monday .. 7 Sunday
        EXPECT_EQ(line.substr(0, 2), names[weekday]) << line << " (date says " << weekday << ")";
    }
    EXPECT_EQ(seen, 7) << r.out;
}

}  // namespace
