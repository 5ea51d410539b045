/*
 * Picks the addresses whose next birthday is near and puts them in order. For an address given to
 * add, nextBirthday parses the birth date, tries the anniversary in today's year and then in the
 * next, and measures the distance as the difference of two day counts. Hits gather with a copy of
 * their record until sorted hands them over, which leaves the list empty.
 */
#include "exchange/birthdays.h"

#include <algorithm>
#include <cstring>

namespace exchange {

namespace {

// Days since 1 January of year 1 (proleptic Gregorian).
long serialDay(int day, int month, int year) {
    // Whole years before this one, plus their leap days. For 1 January 2024, y is 2023: 738395 +
    // 505 - 20 + 5 + 0 = 738885.
    const long y = year - 1;
    return 365 * y + y / 4 - y / 100 + y / 400 + dayOfYear(day, month, year) - 1;
}

CalendarDate anniversary(const CalendarDate& birth, int year) {
    CalendarDate on{};
    on.day = birth.day;
    on.month = birth.month;
    on.year = std::int16_t(year);
    // Must come before the weekday is worked out, which needs a day that exists in that year.
    if (on.month == 2 && on.day == 29 && !isLeapYear(year)) on.day = 28;
    on.weekday = std::int16_t(weekdayOf(on.day, on.month, on.year));
    formatDate(on);
    return on;
}

}  // namespace

bool nextBirthday(const char* birthText, const CalendarDate& today, int days, Birthday& out) {
    CalendarDate birth{};
    if (birthText == nullptr || parseDate(birth, birthText) < 0) return false;
    const long now = serialDay(today.day, today.month, today.year);
    // Two years suffice: if this year's day is past, next year's lies ahead. On 20.12.2024 with
    // days 14, a birth on 03.01.1990 gives -352 for 2024, then 14 for 2025, so age 35. out is
    // written only on success.
    for (int year = today.year; year <= today.year + 1; ++year) {
        const CalendarDate on = anniversary(birth, year);
        const long toGo = serialDay(on.day, on.month, on.year) - now;
        if (toGo < 0) continue;
        if (toGo > days || year - birth.year < 1) return false;
        out = {int(toGo), on, year - birth.year};
        return true;
    }
    return false;
}

void BirthdayList::add(const AddressRecord& record) {
    // The field may fill its whole width without a NUL; the extra zero byte ends the text.
    char text[sizeof record.geburtstag + 1] = {};
    std::memcpy(text, record.geburtstag, sizeof record.geburtstag);
    Birthday birthday{};
    if (!isMatchcodeListRecord(record) && nextBirthday(text, today_, days_, birthday))
        entries_.push_back({birthday, record});
}

std::vector<BirthdayEntry> BirthdayList::sorted() {
    std::stable_sort(entries_.begin(), entries_.end(), [](const BirthdayEntry& a, const BirthdayEntry& b) {
        if (a.birthday.daysToGo != b.birthday.daysToGo) return a.birthday.daysToGo < b.birthday.daysToGo;
        return std::memcmp(a.record.nameKey, b.record.nameKey, kNameKeyLength) < 0;
    });
    return std::move(entries_);
}

const char* weekdayAbbreviation(int weekday) {
    static constexpr const char* kWeekdays[7] = {"Mo", "Di", "Mi", "Do", "Fr", "Sa", "So"};
    // The second step lifts negative remainders: -1 becomes 6, "So".
    return kWeekdays[((weekday % 7) + 7) % 7];
}

std::string displayName(const AddressRecord& r) {
    const std::string name(r.name, strnlen(r.name, sizeof r.name));
    const std::string vorname(r.vorname, strnlen(r.vorname, sizeof r.vorname));
    if (name.empty() && vorname.empty()) return std::string(r.matchcode, strnlen(r.matchcode, sizeof r.matchcode));
    if (vorname.empty()) return name;
    if (name.empty()) return vorname;
    return name + ", " + vorname;
}

}  // namespace exchange
